/*
 * Keeps the category choice of the catalogue panel and fills the product list from it. Changes of
 * the choice, the settings or the search text each end in refreshProducts, which gathers the
 * choice, the session's query and the seat into a filter, lets filterProducts select and hands the
 * tiles to the model. The first choice is made by ensureInitialSelection as soon as a catalogue
 * with categories is there. The query belongs to the session, so this part only forwards it.
 */
#include "order/presentation/order_catalog_part.h"

#include "order/presentation/order_catalog.h"

namespace velquarin {

OrderCatalogPart::OrderCatalogPart(QObject *parent)
    : OrderScreenPart(parent), m_products(makeProductTileModel())
{
    // The three signals cover the choice, the display mode and the query, which all go into the
    // product filter. Code that changes one of them only has to emit its signal.
    connect(this, &OrderCatalogPart::categoryChanged, this, &OrderCatalogPart::refreshProducts);
    connect(this, &OrderCatalogPart::settingsChanged, this, &OrderCatalogPart::refreshProducts);
    connect(this, &OrderCatalogPart::searchChanged, this, &OrderCatalogPart::refreshProducts);
}

OrderCatalogPart::~OrderCatalogPart() = default;

void OrderCatalogPart::connectSession(OrderSession &session)
{
    connect(&session, &OrderSession::catalogChanged, this, [this] {
        ensureInitialSelection();
        // Needed besides the call above, which emits nothing once a category is chosen; new
        // products would otherwise not reach the list.
        refreshProducts();
    });
    connect(&session, &OrderSession::settingsChanged, this, &OrderCatalogPart::settingsChanged);
    connect(&session, &OrderSession::searchChanged, this, &OrderCatalogPart::searchChanged);
    connect(&session, &OrderSession::searchFieldCleared, this, &OrderCatalogPart::searchFieldCleared);
}

void OrderCatalogPart::refresh()
{
    // Runs first, so that the signals below are answered with a choice already made.
    ensureInitialSelection();
    emit settingsChanged();
    emit categoryChanged();
}

void OrderCatalogPart::ensureInitialSelection()
{
    const CatalogData *catalog = session() ? session()->catalog() : nullptr;
    // An existing choice is kept when the catalogue is reloaded. With an empty catalogue nothing
    // is set, so a later call can still choose.
    if (m_selectedCategoryId || !catalog || catalog->categories.empty())
        return;
    if (!catalog->metaCategories.empty()) {
        const MetaCategory &meta = catalog->metaCategories.front();
        m_selectedMetaCategoryId = meta.id;
        // Takes the first category in catalogue order that belongs to the meta-category, not the
        // first id in the meta-category's own list.
        const auto inMeta = std::find_if(catalog->categories.begin(), catalog->categories.end(),
                                         [&](const Category &c) { return meta.categoryIds.contains(c.id); });
        // A meta-category that matches no category falls back to the first one of the catalogue,
        // so a choice is made in any case.
        m_selectedCategoryId = inMeta != catalog->categories.end() ? inMeta->id : catalog->categories.front().id;
    } else {
        m_selectedCategoryId = catalog->categories.front().id;
    }
    emit categoryChanged();
}

QVariantList OrderCatalogPart::categories() const
{
    QVariantList out;
    const CatalogData *catalog = session() ? session()->catalog() : nullptr;
    if (!catalog)
        return out;
    for (const Category *c : barCategories(*catalog, m_selectedMetaCategoryId)) {
        // The choice is optional: while it is unset, the comparison is false and no entry is
        // marked selected.
        out.append(QVariantMap{{QStringLiteral("id"), c->id},
                               {QStringLiteral("name"), c->name},
                               {QStringLiteral("color"), c->color.value_or(QString())},
                               {QStringLiteral("selected"), m_selectedCategoryId == c->id}});
    }
    return out;
}

QVariantList OrderCatalogPart::metaCategories() const
{
    QVariantList out;
    const CatalogData *catalog = session() ? session()->catalog() : nullptr;
    if (!catalog)
        return out;
    for (const auto &m : catalog->metaCategories) {
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("name"), m.name},
                               {QStringLiteral("selected"), m_selectedMetaCategoryId == m.id}});
    }
    return out;
}

void OrderCatalogPart::selectMetaCategory(const QString &id)
{
    // Set before barCategories is called below, which reads it. When all categories are shown, the
    // single category stays as it was, because filterProducts does not use it in that mode.
    m_selectedMetaCategoryId = id;
    // In category mode the first category of the meta-category comes with it.
    if (const CatalogData *catalog = session() ? session()->catalog() : nullptr; catalog && !showAllCategories()) {
        const auto categories = barCategories(*catalog, m_selectedMetaCategoryId);
        // The bar holds only active categories; if the meta-category has none, the first category
        // of the catalogue is taken.
        if (!categories.empty())
            m_selectedCategoryId = categories.front()->id;
        else if (!catalog->categories.empty())
            m_selectedCategoryId = catalog->categories.front().id;
    }
    emit categoryChanged();
}

void OrderCatalogPart::selectCategory(const QString &id)
{
    m_selectedCategoryId = id;
    // A category tap ends a search (the text in the field stays).
    if (OrderSession *s = session())
        s->clearQuery();
    emit categoryChanged();
}

void OrderCatalogPart::setSearchText(const QString &text)
{
    if (OrderSession *s = session())
        s->setSearchText(text);
}

void OrderCatalogPart::clearSearch()
{
    if (OrderSession *s = session())
        s->clearSearch();
    // Goes through the setter, so that searchFocusChanged is emitted if the field had the focus.
    setSearchHasFocus(false);
}

void OrderCatalogPart::setSearchHasFocus(bool focus)
{
    // Without this check, a binding that writes the value back would set off the signal again.
    if (focus == m_searchHasFocus)
        return;
    m_searchHasFocus = focus;
    emit searchFocusChanged();
}

void OrderCatalogPart::refreshProducts()
{
    std::vector<ProductTile> tiles;
    const CatalogData *catalog = session() ? session()->catalog() : nullptr;
    // Without a catalogue the list stays empty, and applying it clears tiles of an earlier one.
    if (catalog) {
        CatalogFilter filter;
        filter.depositReturn = session()->seat().isDepositReturn();
        filter.query = session()->searchQuery();
        filter.metaMode = showAllCategories();
        filter.categoryId = m_selectedCategoryId;
        filter.metaCategoryId = m_selectedMetaCategoryId;
        for (const Product *p : filterProducts(*catalog, filter)) {
            // A product holds only its category's id, so the name for the tile is looked up here.
            // filterProducts has already dropped products whose category is missing.
            QString categoryName;
            for (const auto &c : catalog->categories) {
                if (c.id == p->category)
                    categoryName = c.name;
            }
            tiles.push_back(productTile(*p, categoryName));
        }
    }
    m_products->apply(std::move(tiles));
}

}  // namespace velquarin
