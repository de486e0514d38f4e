/*
 * Picks what the direct sale screen offers: the category chips, and the articles and products
 * matching a chosen chip or a search text. Warehouse articles and catalogue products are filtered
 * separately, since a choice may name a category of either source. The results hold pointers into
 * the catalogue and the warehouse data, so both must outlive them unchanged.
 */
#include "order/presentation/direct_sale_catalog.h"

#include <QSet>

#include <cmath>

namespace velquarin {

std::vector<const Category *> quickCategories(const CatalogData *catalog)
{
    std::vector<const Category *> out;
    if (!catalog)
        return out;
    for (const auto &c : catalog->categories) {
        if (c.isActive && c.isQuickSection)
            out.push_back(&c);
    }
    // A stable sort keeps the catalogue's order among categories with equal positions, so the
    // chips do not swap places.
    std::stable_sort(out.begin(), out.end(), [](const Category *a, const Category *b) { return a->position < b->position; });
    return out;
}

std::vector<DirectSaleChip> directSaleChips(const CatalogData *catalog, const WarehouseCatalog &warehouse)
{
    std::vector<DirectSaleChip> chips;
    const auto quick = quickCategories(catalog);
    // With no category from either source there are no chips at all, not even the one for all
    // articles.
    if (warehouse.categories.empty() && quick.empty())
        return chips;
    chips.push_back({QString(), QStringLiteral("Alle Artikel")});
    for (const auto &c : warehouse.categories)
        chips.push_back({c.id, c.name});
    for (const Category *c : quick)
        chips.push_back({c->id, c->name});
    return chips;
}

bool isKnownDirectSaleChoice(const CatalogData *catalog, const WarehouseCatalog &warehouse, const QString &choice)
{
    for (const auto &c : warehouse.categories) {
        if (c.id == choice)
            return true;
    }
    const auto quick = quickCategories(catalog);
    return std::any_of(quick.begin(), quick.end(), [&](const Category *c) { return c->id == choice; });
}

DirectSaleView directSaleView(const CatalogData *catalog, const WarehouseCatalog &warehouse,
                              const std::optional<QString> &choice, const QString &rawQuery)
{
    DirectSaleView view;
    const QString query = rawQuery.trimmed().toLower();
    const auto quick = quickCategories(catalog);
    const auto isQuick = [&](const QString &id) {
        return std::any_of(quick.begin(), quick.end(), [&](const Category *c) { return c->id == id; });
    };
    // A quick category belongs to the catalogue, so choosing one leaves out the warehouse
    // articles, even during a search.
    const bool quickChoice = choice && isQuick(*choice);

    if (!quickChoice) {
        for (const auto &item : warehouse.items) {
            // A search text replaces the warehouse category filter: articles of other categories
            // match too.
            if (!query.isEmpty() ? item.matchesQuery(query) : (!choice || item.posCategory == *choice))
                view.articles.push_back(&item);
        }
    }
    if (!catalog)
        return view;
    // The search covers products of every active category, not just the quick ones, and ignores
    // the choice.
    if (!query.isEmpty()) {
        QSet<QString> active;
        for (const auto &c : catalog->categories) {
            if (c.isActive)
                active.insert(c.id);
        }
        for (const auto &p : catalog->products) {
            if (p.isActive && active.contains(p.category) && p.name.toLower().contains(query))
                view.products.push_back(&p);
        }
    } else if (!choice || quickChoice) {
        // Reached without a search text: no choice shows the products of all quick categories, a
        // quick choice its own. A choice that is no quick category adds no products.
        for (const auto &p : catalog->products) {
            if (p.isActive && (choice ? p.category == *choice : isQuick(p.category)))
                view.products.push_back(&p);
        }
    }
    return view;
}

QString stockLine(const WarehouseLookupItem &item)
{
    // std::round takes halves away from zero, so 2.5 is shown as 3. Trimming removes the space
    // left over when the unit is empty.
    return (QStringLiteral("Bestand: ") + QString::number(std::round(item.stock), 'f', 0) + u' ' + item.unit).trimmed();
}

}  // namespace velquarin
