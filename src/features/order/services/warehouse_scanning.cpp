/*
 * Turns a scanned or typed text into a warehouse article and puts it on the seat's cart. Both ways
 * in ask the lookup service, refuse an article that is missing or out of stock, and share
 * addWarehouseLookupToCart(). After that handleScannedCode() saves the cart through CartSync,
 * while submitDirectSaleSearch() leaves it at the change signals and hands the focus back to the
 * search field. m_searching admits one typed search at a time; scans do not look at it.
 */
#include "order/services/warehouse_scanning.h"

#include "order/services/cart_sync.h"

#include "services/warehouse_lookup_service.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcScan, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

WarehouseScanning::WarehouseScanning(OrderScreenCore &core, CartSync &sync, QObject *parent)
    : QObject(parent), m_core(core), m_sync(sync)
{
}

bool WarehouseScanning::looksLikeCode(const QString &text)
{
    // "90123" has five characters and goes straight to the text search; "901234" is tried as a
    // barcode first. A plain word such as "Wasser" passes as well, and submitDirectSaleSearch()
    // falls back to the text search when no barcode matches.
    if (text.size() < 6)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'-';
    });
}

void WarehouseScanning::addWarehouseLookupToCart(const WarehouseLookupItem &item)
{
    auto &items = m_core.cart.items;
    // Only a line without sides and notes takes another unit, since a unit added to any other line
    // would take on its extras. Scanning the same plain article twice gives one line with quantity
    // 2.
    const auto plain = std::find_if(items.begin(), items.end(), [&](const LocalCartItem &l) {
        return l.sourceWarehouseId == item.id && l.sides.empty() && (!l.notes || l.notes->isEmpty());
    });
    if (plain != items.end()) {
        *plain = plain->copyWith(plain->quantity + 1, std::nullopt, std::nullopt, localTimestamp());
    } else {
        LocalCartItem line;
        line.lineId = newLineId();
        line.productId = item.id;
        line.name = item.name;
        line.price = item.sellPrice;
        line.quantity = 1;
        // Kept on the line because SpecialBooking::buildBody() falls back to it when the product
        // is not in the catalogue.
        line.tax = item.sellTax;
        line.addedAt = localTimestamp();
        line.sourceWarehouseId = item.id;
        items.push_back(std::move(line));
    }
    m_core.linesChanged();
    emit lineAdded();
}

QCoro::Task<void> WarehouseScanning::handleScannedCode(QString code)
{
    QPointer<WarehouseScanning> self(this);
    OrderScreenCore &core = m_core;
    try {
        const auto item = co_await core.uses.warehouseLookupService.findByBarcode(code, core.seat.branchId.key());
        if (!self || !core.isShown())
            co_return;
        if (!item) {
            core.showSnack(QStringLiteral("Kein Artikel mit Barcode \"%1\" gefunden.").arg(code), MessageKind::Warning);
            co_return;
        }
        if (!item->available) {
            core.showSnack(QStringLiteral("\"%1\" ist nicht auf Lager.").arg(item->name), MessageKind::Warning);
            co_return;
        }
        addWarehouseLookupToCart(*item);
        // Inside the try, so a failed save is reported like a failed lookup, with the line already
        // on the cart.
        co_await m_sync.saveCart();
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qCWarning(lcScan).noquote() << "Scan-Lookup fehlgeschlagen:" << error;
        if (self && core.isShown())
            core.showSnack(QStringLiteral("Scan fehlgeschlagen: ") + error, MessageKind::Error);
    }
}

void WarehouseScanning::setSearching(bool on)
{
    if (m_searching == on)
        return;
    m_searching = on;
    emit searchingChanged();
}

QCoro::Task<void> WarehouseScanning::submitDirectSaleSearch(QString query)
{
    if (m_searching)
        co_return;
    query = query.trimmed();
    if (query.isEmpty())
        co_return;
    // Set before the first wait, so a second submit in the meantime returns at the check above.
    setSearching(true);
    QPointer<WarehouseScanning> self(this);
    OrderScreenCore &core = m_core;
    WarehouseLookupService &service = core.uses.warehouseLookupService;
    const QString branch = core.seat.branchId.key();
    std::optional<WarehouseLookupItem> item;
    try {
        if (looksLikeCode(query))
            item = co_await service.findByBarcode(query, branch);
        if (!item) {
            const auto hits = co_await service.search(query, branch);
            // Only a single hit is taken. Two or more leave item empty and end in the same message
            // as none.
            if (hits.size() == 1)
                item = hits.front();
        }
    } catch (...) {
        // The lookups answer "nothing" on their own failures; anything
        // else still ends the run.
        if (self && core.isShown())
            setSearching(false);
        throw;
    }
    if (!self || !core.isShown())
        co_return;
    if (!item) {
        core.showSnack(QStringLiteral("Kein eindeutiger Artikel gefunden für \"%1\"").arg(query), MessageKind::Warning);
    } else if (!item->available) {
        core.showSnack(QStringLiteral("\"%1\" ist nicht auf Lager.").arg(item->name), MessageKind::Warning);
    } else {
        addWarehouseLookupToCart(*item);
        emit clearSearchField();
    }
    // The field is usable again before it takes the focus back.
    setSearching(false);
    emit focusSearchField();
}

}  // namespace velquarin
