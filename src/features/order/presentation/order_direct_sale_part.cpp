/*
 * Feeds the direct-sale catalogue to QML and passes searches and article taps on to the session's
 * scanning. The session's signals arrive in connectSession; changed makes the properties be read
 * again and also runs refreshTiles, which rebuilds both tile models from the two catalogues, the
 * chosen category, the search text and the cart lines. The category is the only choice kept here;
 * the rest is read from the session on each call, with fallbacks while there is none.
 */
#include "order/presentation/order_direct_sale_part.h"

#include "order/presentation/direct_sale_catalog.h"
#include "models/warehouse.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "utils/async.h"
#include "utils/checked_math.h"
#include "utils/money.h"

#include <QTimer>

namespace velquarin {

// One article tile of the warehouse grid.
struct WarehouseTile {
    // Doubles as the row key of the tile model and as the argument tapWarehouseArticle expects.
    QString warehouseId;
    QString name;
    QString supplier;
    QString stockText;  // empty without stock tracking
    QString priceText;
    qint64 inCart = 0;
    bool available = false;
    bool tappable = false;
    // Compares every field, so a change in stock text or cart count alone makes two tiles differ.
    bool operator==(const WarehouseTile &) const = default;
};

OrderDirectSalePart::OrderDirectSalePart(QObject *parent)
    : OrderScreenPart(parent),
      m_products(makeProductTileModel()),
      m_tiles(std::make_unique<DiffingListModel<WarehouseTile, QString>>(
          [](const WarehouseTile &t) { return t.warehouseId; },
          QList<DiffingListModel<WarehouseTile, QString>::Role>{
              {"warehouseId", [](const WarehouseTile &t) { return QVariant(t.warehouseId); }},
              {"name", [](const WarehouseTile &t) { return QVariant(t.name); }},
              {"supplier", [](const WarehouseTile &t) { return QVariant(t.supplier); }},
              {"stockText", [](const WarehouseTile &t) { return QVariant(t.stockText); }},
              {"priceText", [](const WarehouseTile &t) { return QVariant(t.priceText); }},
              {"inCart", [](const WarehouseTile &t) { return QVariant(t.inCart); }},
              {"available", [](const WarehouseTile &t) { return QVariant(t.available); }},
              {"tappable", [](const WarehouseTile &t) { return QVariant(t.tappable); }}}))
{
    // Ties the tiles to the properties: whoever emits changed, such as refresh or selectCategory,
    // need not call refreshTiles as well.
    connect(this, &OrderDirectSalePart::changed, this, &OrderDirectSalePart::refreshTiles);
}

OrderDirectSalePart::~OrderDirectSalePart() = default;

void OrderDirectSalePart::connectSession(OrderSession &session)
{
    connect(&session, &OrderSession::directSaleChanged, this, &OrderDirectSalePart::changed);
    connect(&session, &OrderSession::catalogChanged, this, &OrderDirectSalePart::changed);
    // Cart lines and the search text go straight to refreshTiles, without changed, so the chips
    // and the other properties are not read again for each new line.
    connect(&session, &OrderSession::linesChanged, this, &OrderDirectSalePart::refreshTiles);
    connect(&session, &OrderSession::searchChanged, this, &OrderDirectSalePart::refreshTiles);
    connect(&session, &OrderSession::searchFieldCleared, this, &OrderDirectSalePart::searchFieldCleared);
    connect(&session, &OrderSession::searchFieldFocusRequested, this,
            &OrderDirectSalePart::searchFieldFocusRequested);
}

void OrderDirectSalePart::refresh() { emit changed(); }

const WarehouseCatalog *OrderDirectSalePart::warehouse() const
{
    return session() ? session()->warehouseCatalog() : nullptr;
}

bool OrderDirectSalePart::isSearching() const { return session() && session()->scanning().isDirectSaleSearching(); }

OrderDirectSalePart::Status OrderDirectSalePart::status() const
{
    OrderSession *s = session();
    // On a seat of another kind the warehouse provider is not consulted at all, and the status
    // stays Loading.
    if (!s || !s->seat().isDirectSale())
        return Status::Loading;
    const auto &provider = s->uses().warehouseCatalog;
    // An error wins over a value the provider may still hold.
    if (provider.hasError())
        return Status::Error;
    // A value that is being reloaded counts as Loading, not as Ready.
    return provider.value() && !provider.isLoading() ? Status::Ready : Status::Loading;
}

QString OrderDirectSalePart::error() const
{
    OrderSession *s = session();
    if (!s || !s->seat().isDirectSale())
        return {};
    const auto &provider = s->uses().warehouseCatalog;
    return provider.hasError() ? errorText(provider.error()) : QString();
}

bool OrderDirectSalePart::stockTracking() const
{
    const WarehouseCatalog *w = warehouse();
    // Tracking is assumed to be on until a catalogue says otherwise.
    return w ? w->stockTrackingEnabled : true;
}

QVariantList OrderDirectSalePart::chips() const
{
    QVariantList out;
    const WarehouseCatalog *w = warehouse();
    if (!w)
        return out;
    for (const auto &chip : directSaleChips(session()->catalog(), *w)) {
        // The chip with the empty id stands for no category, so it is selected when m_categoryId
        // is unset; the others compare their own id.
        out.append(QVariantMap{{QStringLiteral("id"), chip.id},
                               {QStringLiteral("name"), chip.name},
                               {QStringLiteral("selected"), chip.id.isEmpty() ? !m_categoryId : m_categoryId == chip.id}});
    }
    return out;
}

QObject *OrderDirectSalePart::productsModel() const { return m_products.get(); }
QObject *OrderDirectSalePart::warehouseTilesModel() const { return m_tiles.get(); }

void OrderDirectSalePart::submitSearch(const QString &text)
{
    OrderSession *s = session();
    // A submitted code can book an article, so it is refused while the cart is being moved.
    // setSearchText only changes the query and has no such check.
    if (!s || s->isMoving())
        return;
    runDetached(s->scanning().submitDirectSaleSearch(text));
}

void OrderDirectSalePart::setSearchText(const QString &text)
{
    if (OrderSession *s = session())
        s->setSearchText(text);
}

void OrderDirectSalePart::clearSearch()
{
    if (OrderSession *s = session())
        s->clearSearch();
}

void OrderDirectSalePart::selectCategory(const QString &id)
{
    std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    // An empty id was turned into none above, so choosing "Alle Artikel" twice also ends here,
    // without another rebuild.
    if (next == m_categoryId)
        return;
    m_categoryId = next;
    emit changed();
}

void OrderDirectSalePart::reload()
{
    OrderSession *s = session();
    if (!s || !s->seat().isDirectSale())
        return;
    // Both catalogues are dropped, because the grid mixes products from one with articles from the
    // other.
    s->uses().warehouseCatalog.invalidate();
    s->uses().catalog.invalidate();
    emit searchFieldFocusRequested();
}

void OrderDirectSalePart::tapWarehouseArticle(const QString &warehouseId)
{
    OrderSession *s = session();
    const WarehouseCatalog *w = warehouse();
    if (!s || s->isMoving() || !w)
        return;
    for (const auto &item : w->items) {
        if (item.id == warehouseId) {
            // The same condition as the tile's tappable, asked again of the current catalogue
            // because the tile may be older.
            if (!w->stockTrackingEnabled || item.available)
                s->scanning().addWarehouseLookupToCart(item);
            return;
        }
    }
}

void OrderDirectSalePart::refreshTiles()
{
    const WarehouseCatalog *w = warehouse();
    if (!w) {
        // Without a catalogue both models are emptied, so no tile of an earlier one can be tapped.
        m_products->apply({});
        m_tiles->apply({});
        return;
    }
    // warehouse() gives a catalogue only when there is a session, so the pointer is set here.
    OrderSession &s = *session();
    const CatalogData *catalog = s.catalog();
    // A choice that a reload removed falls back to "Alle Artikel".
    if (m_categoryId && !isKnownDirectSaleChoice(catalog, *w, *m_categoryId)) {
        QPointer<OrderDirectSalePart> self(this);
        // Put off to the event loop because selectCategory emits changed, which would re-enter
        // this function in the middle of the rebuild. The condition is tested again inside, since
        // the choice or the catalogue may have changed by then. Until it runs, the view below
        // still uses the old choice.
        QTimer::singleShot(0, this, [this, self] {
            if (self && m_categoryId && warehouse() &&
                !isKnownDirectSaleChoice(session()->catalog(), *warehouse(), *m_categoryId))
                selectCategory(QString());
        });
    }
    const DirectSaleView view = directSaleView(catalog, *w, m_categoryId, s.searchQuery());
    std::vector<ProductTile> products;
    for (const Product *p : view.products)
        products.push_back(productTile(*p));
    m_products->apply(std::move(products));
    std::vector<WarehouseTile> tiles;
    for (const WarehouseLookupItem *item : view.articles) {
        WarehouseTile tile;
        tile.warehouseId = item->id;
        tile.name = item->name;
        tile.supplier = item->supplierName.value_or(QString()).trimmed();
        tile.stockText = w->stockTrackingEnabled ? stockLine(*item) : QString();
        tile.priceText = formatCurrency(item->sellPrice);
        // Adds up all cart lines taken from this article: lines of 2 and 3 show 5. The sum stops
        // at the limit of the type instead of wrapping round.
        for (const auto &line : s.core().cart.items) {
            if (line.sourceWarehouseId == item->id)
                tile.inCart = saturatingAdd(tile.inCart, line.quantity);
        }
        tile.available = item->available;
        // With stock tracking off an article can be tapped even when available is false.
        tile.tappable = !w->stockTrackingEnabled || item->available;
        tiles.push_back(std::move(tile));
    }
    m_tiles->apply(std::move(tiles));
}

}  // namespace velquarin
