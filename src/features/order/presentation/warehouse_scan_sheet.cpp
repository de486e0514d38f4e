/*
 * Looks up warehouse articles for the scan sheet and holds what it shows. A submitted text that
 * looks like a code is tried as a barcode first, and a hit ends in finish(); otherwise a text
 * search fills the list for choose(). Lookups run as coroutines, and m_generation ties each answer
 * to the sheet that asked for it.
 */
#include "order/presentation/warehouse_scan_sheet.h"

#include "order/presentation/direct_sale_catalog.h"
#include "utils/money.h"
#include "order/services/warehouse_scanning.h"
#include "services/warehouse_lookup_service.h"
#include "utils/async.h"

#include <QPointer>

namespace velquarin {

WarehouseScanSheetState::WarehouseScanSheetState(QObject *parent) : QObject(parent) {}

void WarehouseScanSheetState::setService(WarehouseLookupService *service, BranchId branch)
{
    m_service = service;
    m_branch = std::move(branch);
}

QString WarehouseScanSheetState::subtitleFor(const WarehouseLookupItem &item)
{
    QStringList parts;
    if (item.barcode && !item.barcode->isEmpty())
        parts << QStringLiteral("Code: ") + *item.barcode;
    parts << stockLine(item);
    if (!item.available)
        parts << QStringLiteral("Ausverkauft");
    return parts.join(QStringLiteral(" · "));
}

QVariantList WarehouseScanSheetState::resultRows() const
{
    QVariantList rows;
    for (const auto &item : m_results)
        rows.append(QVariantMap{{QStringLiteral("name"), item.name},
                                {QStringLiteral("subtitle"), subtitleFor(item)},
                                {QStringLiteral("priceText"), formatCurrency(item.sellPrice)}});
    return rows;
}

void WarehouseScanSheetState::open()
{
    ++m_generation;
    m_busy = false;
    m_error.reset();
    m_results.clear();
    m_chosen.reset();
    emit changed();
}

// A pending lookup leaves m_busy set here, so further submits are ignored until open() clears it.
void WarehouseScanSheetState::close() { ++m_generation; }

void WarehouseScanSheetState::submit(const QString &text) { runDetached(onSubmit(text)); }

void WarehouseScanSheetState::choose(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_results.size())
        finish(m_results[static_cast<size_t>(index)]);
}

void WarehouseScanSheetState::finish(const WarehouseLookupItem &item)
{
    // Outdates a lookup still under way, so its answer cannot alter the sheet after the choice.
    ++m_generation;
    m_chosen = item;
    m_busy = false;
    emit changed();
    emit finished();
}

QCoro::Task<void> WarehouseScanSheetState::onSubmit(QString text)
{
    if (m_busy || !m_service)
        co_return;
    text = text.trimmed();
    if (text.isEmpty())
        co_return;
    m_busy = true;
    m_error.reset();
    // With the old rows gone, choose() finds no index in range while the lookup runs.
    m_results.clear();
    emit changed();
    QPointer<WarehouseScanSheetState> self(this);
    const quint64 generation = m_generation;
    // self is tested first: the sheet may be destroyed during an await, and m_generation must not
    // be read then.
    const auto current = [&] { return self && m_generation == generation; };
    // A code without a match is no error yet; the same text goes on to the search below.
    if (WarehouseScanning::looksLikeCode(text)) {
        const auto item = co_await m_service->findByBarcode(text, m_branch.key());
        if (!current())
            co_return;
        if (item) {
            finish(*item);
            co_return;
        }
    }
    auto found = co_await m_service->search(text, m_branch.key());
    // An outdated answer leaves m_busy alone, since a sheet opened meanwhile may have its own
    // lookup running.
    if (!current())
        co_return;
    m_busy = false;
    m_results = std::move(found);
    if (m_results.empty())
        m_error = QStringLiteral("Kein Artikel gefunden für „") + text + u'"';
    emit changed();
    emit inputReset();
}

}  // namespace velquarin
