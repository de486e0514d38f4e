// Cancellations ("STORNO"): queued per seat, held while their claim prints,
// printed one ticket per station and kept until printed.
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/kitchen/kitchen_parts.h"

#include <array>

#include "error/domain_error.h"
#include "models/catalog.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "services/printing/printer_provider.h"
#include "services/cart/cart_service.h"
#include "services/pos_settings_service.h"
#include "services/map_service.h"
#include "models/map_data.h"
#include "models/user.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUuid>


VQ_LOGGER(lcKitchen, "KitchenDispatcher")

namespace velquarin {

using namespace kitchen_parts;

namespace {

// Told when a station's STORNO is handed to the station journal (in the
// journal's own write) and when that job has ended: printed, or owed still.
using StornoProgress = std::function<void(const QList<qsizetype> &positions, bool atStation, bool printed)>;
// A station's STORNO whose printer took its bytes but did not confirm them:
// kept for the waiter's word (true), never queued to print again by itself.
using StornoAtPrinter = std::function<bool(const QString &stationOwner)>;

QCoro::Task<QList<CancellationEntry>> printCancellationJobs(StationJournal &stations, POSSettings settings,
                                                            std::array<StationJob, 2> jobs, TicketSeat seat,
                                                            QString staffName, bool showTableName, QString owner,
                                                            StornoProgress progress, StornoAtPrinter atPrinter)
{
    // One station after the other, kitchen first, by the same rule as the
    // order: no printer is a failed station unless the monitor shows it.
    const bool monitor = outputModeUsesMonitor(resolveOutputMode(settings));
    seat.kioskMode = !showTableName;
    QList<CancellationEntry> failed;
    for (Station station : {Station::Kitchen, Station::Bar}) {
        const StationJob &job = jobs[int(station)];
        if (job.items.isEmpty())
            continue;
        // Each station's STORNO is an entry of its own, so that one station's
        // failure never gives back what the other printed.
        const QString stationOwner = owner + u'/' + stationTitle(station);
        StationEntry entry{stationOwner, TicketKind::Storno, station, seat, staffName, job.lines, {}};
        const TicketPrinter::Outcome outcome =
            co_await stations.print(TicketPrinter::stationPrinter(settings, station), std::move(entry),
                                    [&] { progress(job.positions, true, false); });
        if (stations.ending())
            co_return failed;  // the store keeps each entry where the end found it
        const bool owed =
            (outcome == TicketPrinter::Outcome::Failed && !atPrinter(stationOwner)) ||
            (outcome == TicketPrinter::Outcome::NoPrinter && !monitor);
        stations.forgetOwner(stationOwner);
        progress(job.positions, false, !owed);
        if (owed)
            failed += job.entries;
    }
    co_return failed;
}

}  // namespace

void KitchenDispatcher::queueCancellation(const TicketSeat &seat, CartItem line, qint64 quantity)
{
    if (quantity <= 0)
        return;
    // Units a named ticket holds may never have reached the station: their
    // STORNO waits on the ticket's answer.
    quantity = waitOnNamed(seat, line, quantity);
    if (quantity <= 0)
        return;
    if (m_send.holdWhilePrinting(seat, line, quantity))
        return;
    m_seats.insert(seat.key(), seat);
    m_cancellations[seat.key()].append(CancellationEntry{std::move(line), quantity});
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
}

QList<CancellationEntry> KitchenDispatcher::pendingCancellations(const TicketSeat &seat) const
{
    return m_cancellations.value(seat.key());
}

qint64 KitchenDispatcher::pendingCancellationCount(const TicketSeat &seat, const QString &productId) const
{
    qint64 sum = 0;
    for (const CancellationEntry &entry : m_cancellations.value(seat.key()) + m_send.heldCancellations(seat)) {
        if (entry.line.productId == productId)
            sum += entry.quantity;
    }
    return sum;
}

bool KitchenDispatcher::hasPendingCancellations(const TicketSeat &seat) const
{
    return !m_cancellations.value(seat.key()).isEmpty() || !m_send.heldCancellations(seat).isEmpty();
}

void KitchenDispatcher::addCancellations(const TicketSeat &seat, const QList<CancellationEntry> &entries)
{
    m_seats.insert(seat.key(), seat);
    m_cancellations[seat.key()] += entries;
}

void KitchenDispatcher::startPendingCancellations(const TicketSeat &seat, const QString &staffName)
{
    if (!hasPendingCancellations(seat))
        return;
    track([](KitchenDispatcher *self, TicketSeat seat, QString staffName) -> QCoro::Task<void> {
        co_await self->printPendingCancellations(std::move(seat), std::move(staffName));
    }(this, seat, staffName));
}

void KitchenDispatcher::requeue(const TicketSeat &seat, const QList<CancellationEntry> &entries)
{
    if (entries.isEmpty())
        return;
    m_seats.insert(seat.key(), seat);
    QList<CancellationEntry> &queue = m_cancellations[seat.key()];
    queue = entries + queue;
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
}

QCoro::Task<bool> KitchenDispatcher::printPendingCancellations(TicketSeat seat, QString staffName)
{
    QList<CancellationEntry> taken = m_cancellations.take(seat.key());
    if (taken.isEmpty()) {
        qCInfo(lcKitchen).noquote() << "No pending cancellations to print";
        co_return true;
    }
    co_return co_await printStornoBatch(std::move(seat), std::move(taken), std::move(staffName), true);
}

QCoro::Task<bool> KitchenDispatcher::printStornoBatch(TicketSeat seat, QList<CancellationEntry> entries,
                                                      QString staffName, bool showTableName)
{
    // Stored until printed: a quit in the middle prints them at the next start.
    InFlight inFlight(*this, seat, entries);
    emit pendingCancellationsChanged(seat.key());

    QList<CancellationEntry> failed;
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(seat.branchId);
        if (settings.isFallback)
            throw DomainError("Einstellungen nicht geladen");
        const CatalogData catalog = co_await m_uses.catalog.future();
        const std::array<StationJob, 2> jobs = cancellationJobs(entries, catalog);
        // One station after the other, kitchen first; a station without a
        // printer has nowhere to print and its entries are done.
        failed = co_await printCancellationJobs(m_stations, settings, jobs, seat, staffName, showTableName,
                                                inFlight.owner(), inFlight.progress(), stornoAtPrinter());
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Stornobon nicht gedruckt:" << errorText(std::current_exception());
        failed = entries;
    }
    if (m_stations.ending())
        co_return false;  // the store keeps the batch as the end found it
    inFlight.settleAll();
    if (failed.isEmpty())
        co_return true;
    requeue(seat, failed);
    emit failureNotice(seat.tableName + QStringLiteral(": ") + kCancellationFailed);
    co_return false;
}

QCoro::Task<void> KitchenDispatcher::clearSeat(TicketSeat seat, std::vector<CartItem> lines, QString staffName,
                                               std::optional<QString> expectedUpdatedAt)
{
    co_await m_uses.carts.clearSeat(seat.seatId, expectedUpdatedAt, seat.branchId);
    // The seat is empty on the server: now the kitchen must hear of every
    // printed unit, on the lines and taken off earlier.
    QList<CancellationEntry> entries;
    for (const CartItem &line : lines) {
        const qint64 printed = std::min(line.printedQuantity.value_or(0), line.quantity);
        // What a named ticket holds waits on its answer, as for a minus.
        const qint64 owed = printed > 0 ? waitOnNamed(seat, line, printed) : 0;
        if (owed > 0 && !m_send.holdWhilePrinting(seat, line, owed))
            entries.append(CancellationEntry{line, owed});
    }
    entries += m_cancellations.take(seat.key());
    if (entries.isEmpty()) {
        storeUnfinished();
        emit pendingCancellationsChanged(seat.key());
        co_return;
    }
    // Out of the queue and into the printing batch in one store.
    track(printFullCancellation(std::move(seat), std::move(entries), std::move(staffName)));
}

QCoro::Task<void> KitchenDispatcher::printFullCancellation(TicketSeat seat, QList<CancellationEntry> entries,
                                                           QString staffName)
{
    const bool showTableName = !seat.kioskMode;
    co_await printStornoBatch(std::move(seat), std::move(entries), std::move(staffName), showTableName);
}

// ---- the tickets of a booking -------------------------------------------------------

KitchenDispatcher::InFlight::InFlight(KitchenDispatcher &dispatcher, const TicketSeat &seat,
                                      const QList<CancellationEntry> &entries)
    : m_dispatcher(dispatcher), m_id(++dispatcher.m_lastMarkId), m_owner(newOwner())
{
    dispatcher.m_seats.insert(seat.key(), seat);
    dispatcher.m_printing.insert(
        m_id, PrintingStorno{seat.key(), entries, QList<StornoStep>(entries.size(), StornoStep::Waiting)});
    dispatcher.storeUnfinished();
}

KitchenDispatcher::InFlight::~InFlight()
{
    if (m_dispatcher.m_stations.ending())
        return;  // the store keeps the batch as the end found it
    m_dispatcher.m_printing.remove(m_id);
    m_dispatcher.storeUnfinished();
}

std::function<void(const QList<qsizetype> &, bool, bool)> KitchenDispatcher::InFlight::progress()
{
    return [this](const QList<qsizetype> &positions, bool atStation, bool printed) {
        auto it = m_dispatcher.m_printing.find(m_id);
        if (it == m_dispatcher.m_printing.end())
            return;
        for (const qsizetype i : positions) {
            // A station that failed owes its STORNO still: kept as not yet
            // printed until it is queued again.
            it->steps[i] = atStation ? StornoStep::AtStation : printed ? StornoStep::Settled : StornoStep::Waiting;
        }
        // Handed to the station journal, the entries are stored by its write.
        if (!atStation)
            m_dispatcher.storeUnfinished();
    };
}

void KitchenDispatcher::InFlight::settleAll()
{
    auto it = m_dispatcher.m_printing.find(m_id);
    if (it != m_dispatcher.m_printing.end())
        it->steps.fill(StornoStep::Settled);
}

std::function<bool(const QString &)> KitchenDispatcher::stornoAtPrinter()
{
    return [this](const QString &stationOwner) {
        const std::vector<StationEntry> entries = m_stations.entriesOf(stationOwner);
        if (std::none_of(entries.begin(), entries.end(),
                         [](const StationEntry &e) { return e.state == PrintState::AtPrinter; }))
            return false;
        keepUnconfirmedJobs(stationOwner, std::nullopt, nullptr);
        return true;
    };
}

}  // namespace velquarin
