// Cancellations ("STORNO"): queued per seat, printed one ticket per station
// and kept until printed; units at a station a minus took off, settled once
// the table's cart tells.
#include "services/kitchen/cancellations.h"
#include "services/kitchen/kitchen_parts.h"
#include "services/kitchen/send_course.h"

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

namespace velquarin::kitchen_parts {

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

Cancellations::Cancellations(Common common, Links links) : Part(std::move(common)), m_links(std::move(links))
{
    m_atStationRetry.setSingleShot(true);
    QObject::connect(&m_atStationRetry, &QTimer::timeout, &m_common.dispatcher, [this] { retryKept(); });
}

void Cancellations::retryKept()
{
    // By key: a settle that ends at once takes its seat out of the hash;
    // seats a screen holds are left to it by the settle itself.
    for (const QString &seatKey : m_atStation.keys())
        track(settleAtStation(seatKey));
    for (const QString &cartId : m_clears.keys())
        track(settleClear(cartId));
}

void Cancellations::addCancellations(const TicketSeat &seat, const QList<CancellationEntry> &entries)
{
    m_seats.insert(seat.key(), seat);
    m_cancellations[seat.key()] += entries;
}

void Cancellations::queueCancellation(const TicketSeat &seat, CartItem line, qint64 quantity)
{
    if (quantity <= 0)
        return;
    // Units a named ticket holds may never have reached the station: their
    // STORNO waits on the ticket's answer.
    quantity = m_links.waitOnNamed(seat, line, quantity);
    if (quantity <= 0)
        return;
    if (m_links.holdWhilePrinting(seat, line, quantity))
        return;
    m_seats.insert(seat.key(), seat);
    m_cancellations[seat.key()].append(CancellationEntry{std::move(line), quantity});
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
}

QList<CancellationEntry> Cancellations::pendingCancellations(const TicketSeat &seat) const
{
    return m_cancellations.value(seat.key());
}

qint64 Cancellations::pendingCancellationCount(const TicketSeat &seat, const QString &productId) const
{
    qint64 sum = 0;
    for (const CancellationEntry &entry : m_cancellations.value(seat.key()) + m_links.heldCancellations(seat)) {
        if (entry.line.productId == productId)
            sum += entry.quantity;
    }
    return sum;
}

bool Cancellations::hasPendingCancellations(const TicketSeat &seat) const
{
    return !m_cancellations.value(seat.key()).isEmpty() || !m_links.heldCancellations(seat).isEmpty();
}

void Cancellations::startPendingCancellations(const TicketSeat &seat, const QString &staffName)
{
    if (!hasPendingCancellations(seat))
        return;
    track([](Cancellations *self, TicketSeat seat, QString staffName) -> QCoro::Task<void> {
        co_await self->printPendingCancellations(std::move(seat), std::move(staffName));
    }(this, seat, staffName));
}

void Cancellations::requeue(const TicketSeat &seat, const QList<CancellationEntry> &entries)
{
    if (entries.isEmpty())
        return;
    m_seats.insert(seat.key(), seat);
    QList<CancellationEntry> &queue = m_cancellations[seat.key()];
    queue = entries + queue;
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
}

QCoro::Task<bool> Cancellations::printPendingCancellations(TicketSeat seat, QString staffName)
{
    QList<CancellationEntry> taken = m_cancellations.take(seat.key());
    if (taken.isEmpty()) {
        qCInfo(lcKitchen).noquote() << "No pending cancellations to print";
        co_return true;
    }
    co_return co_await printStornoBatch(std::move(seat), std::move(taken), std::move(staffName), true);
}

QCoro::Task<bool> Cancellations::printStornoBatch(TicketSeat seat, QList<CancellationEntry> entries,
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

QCoro::Task<bool> Cancellations::isCleared(std::optional<Cart> cart, BranchId branch, std::vector<CartItem> lines)
{
    if (!cart || cart->status == CartStatus::active || cart->status == CartStatus::checkout || cart->status == kPaid ||
        !cart->items.empty())
        co_return false;
    // Closed without lines: cleared, unless its lines moved to another table.
    std::vector<PrintedUnits> records;
    for (const CartItem &line : lines)
        records.push_back(printedUnitsOf(line, line.quantity));
    co_return !(co_await cartHoldingLines(m_uses.maps, branch, records));
}

namespace {

// A clear the server answered, even with an error, has ended: a cart still
// as it found it was not cleared. One whose answer never came, or came from
// a gateway (502, 504), may reach the server yet.
bool clearMayStillLand(const std::exception_ptr &failed)
{
    try {
        std::rethrow_exception(failed);
    } catch (const ApiError &e) {
        const std::optional<int> status = e.status();
        return !status || *status == 502 || *status == 504;
    } catch (...) {
        return false;
    }
}

QString clearUnconfirmedText(const TicketSeat &seat)
{
    return kClearUnconfirmed.arg(seat.tableName);
}

}  // namespace

QCoro::Task<void> Cancellations::clearSeat(TicketSeat seat, std::vector<CartItem> lines, QString staffName,
                                           std::optional<QString> expectedUpdatedAt, std::optional<QString> cartId)
{
    const QString seatKey = seat.key();
    // Kept before the request leaves: a till that ends before the answer
    // owes the STORNO of a clear that landed all the same. Kept by its cart:
    // the next guests' clear of the seat is another one.
    if (cartId) {
        KeptClear kept{seat, *cartId, lines, staffName, expectedUpdatedAt};
        kept.unanswered.start();
        if (const auto earlier = m_clears.constFind(*cartId); earlier != m_clears.constEnd() && earlier->named)
            noticeWithdrawn(clearNoticeKey(*cartId));  // this clear answers for the cart now
        m_clears.insert(*cartId, std::move(kept));
        storeUnfinished();
    }
    // Until its answer the table's cart may change by it unseen: no read of
    // the table's named units may take it for another till's.
    ++m_clearsUnderWay[seatKey];
    std::exception_ptr failed;
    bool refused = false;
    CartService::ClearedCarts answer;
    try {
        answer = co_await m_uses.carts.clearSeat(seat.seatId, expectedUpdatedAt, seat.branchId);
    } catch (const CartConflictException &) {
        failed = std::current_exception();
        refused = true;  // the table is as the server says
    } catch (...) {
        failed = std::current_exception();
    }
    ClearFate fate = !failed ? ClearFate::Cleared : ClearFate::NotCleared;
    const auto readKept = [&](bool mayLand) -> QCoro::Task<ClearFate> {
        const auto kept = cartId ? m_clears.constFind(*cartId) : m_clears.constEnd();
        if (kept == m_clears.constEnd())
            co_return ClearFate::NotCleared;
        co_return co_await readClear(*kept, mayLand);
    };
    if (!failed && answer.count == 0) {
        // The seat had no open cart any more (paid, moved or cleared since,
        // at another till): nothing was cleared, unless the network sent the
        // request twice and the first one did.
        fate = answer.resent ? co_await readKept(false) : ClearFate::NotCleared;
    } else if (failed && !refused) {
        // The clear landed with its answer lost: its STORNO is owed all the same.
        fate = co_await readKept(clearMayStillLand(failed));
    }
    if (--m_clearsUnderWay[seatKey] <= 0)
        m_clearsUnderWay.remove(seatKey);
    if (m_stations.ending())
        co_return;  // the store keeps the clear for the next start
    if (fate == ClearFate::Unknown) {
        // Neither landed nor refused as far as anything here can tell: kept,
        // read again while the till runs (and at the next start).
        clearUnanswered(*cartId);
        throw DomainError(clearUnconfirmedText(seat));
    }
    if (cartId && m_clears.contains(*cartId))
        clearSettled(*cartId, fate);
    if (fate == ClearFate::NotCleared) {
        storeUnfinished();
        if (failed)
            std::rethrow_exception(failed);
        throw DomainError(kClearedNothing.arg(seat.tableName));
    }
    if (failed || answer.resent)
        qCInfo(lcKitchen).noquote() << "Tisch geleert, Antwort fehlte:" << seat.tableName;
    oweCleared(std::move(seat), lines, std::move(staffName));
}

QString Cancellations::clearNoticeKey(const QString &cartId)
{
    return QStringLiteral("clear|") + cartId;
}

void Cancellations::oweCleared(TicketSeat seat, const std::vector<CartItem> &lines, QString staffName)
{
    // The seat is empty on the server: now the kitchen must hear of every
    // printed unit, on the lines and taken off earlier.
    QList<CancellationEntry> entries;
    for (const CartItem &line : lines) {
        // The clear went on these lines: a cancellation of another till
        // since the last read of the table took its named units first.
        m_links.seenOnTable(seat, line);
        const qint64 printed = std::min(line.printedQuantity.value_or(0), line.quantity);
        // What a named ticket holds waits on its answer, as for a minus.
        const qint64 owed = printed > 0 ? m_links.waitOnNamed(seat, line, printed) : 0;
        if (owed > 0 && !m_links.holdWhilePrinting(seat, line, owed))
            entries.append(CancellationEntry{line, owed});
    }
    entries += m_cancellations.take(seat.key());
    if (entries.isEmpty()) {
        storeUnfinished();
        emit pendingCancellationsChanged(seat.key());
        return;
    }
    // Out of the queue and into the printing batch in one store.
    track(printFullCancellation(std::move(seat), std::move(entries), std::move(staffName)));
}

QCoro::Task<Cancellations::ClearFate> Cancellations::readClear(KeptClear kept, bool mayLand)
{
    try {
        const std::optional<Cart> cart = co_await m_uses.carts.getCartById(kept.cartId);
        // A cart this server does not give by id is not a cleared one, nor
        // a kept one: nothing is known yet.
        if (!cart)
            throw DomainError("Warenkorb nicht gefunden");
        const bool open = cart->status == CartStatus::active || cart->status == CartStatus::checkout;
        // As the clear found it: its request may land yet.
        if (open && mayLand && kept.stamp && cart->updatedAt == *kept.stamp)
            co_return ClearFate::Unknown;
        co_return co_await isCleared(cart, kept.seat.branchId, kept.lines) ? ClearFate::Cleared
                                                                            : ClearFate::NotCleared;
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Tisch nach dem Leeren nicht lesbar:" << errorText(std::current_exception());
        co_return ClearFate::Unknown;
    }
}

void Cancellations::clearUnanswered(const QString &cartId)
{
    settleAtStationLater();
    const auto kept = m_clears.find(cartId);
    if (kept == m_clears.end())
        return;
    if (!kept->unanswered.isValid())
        kept->unanswered.start();
    if (kept->named || kept->unanswered.elapsed() < m_clearNamedAfter.count())
        return;
    kept->named = true;
    const QString text = clearUnconfirmedText(kept->seat);
    qCWarning(lcKitchen).noquote() << text;
    emit failureNotice(text, clearNoticeKey(cartId));
}

void Cancellations::clearSettled(const QString &cartId, ClearFate fate)
{
    const KeptClear kept = m_clears.take(cartId);
    if (!kept.named)
        return;
    noticeWithdrawn(clearNoticeKey(cartId));
    if (fate == ClearFate::NotCleared)
        emit failureNotice(kClearNotLanded.arg(kept.seat.tableName));
}

bool Cancellations::clearing(const QString &seatKey) const
{
    return m_clearsUnderWay.contains(seatKey) ||
           std::any_of(m_clears.cbegin(), m_clears.cend(), [&](const KeptClear &kept) { return kept.seat.key() == seatKey; });
}

QCoro::Task<void> Cancellations::settleClear(QString cartId)
{
    const auto found = m_clears.constFind(cartId);
    if (found == m_clears.constEnd() || m_clearsUnderWay.contains(found->seat.key()))
        co_return;  // a clear under way settles its own
    const KeptClear kept = *found;
    // The last run's request, or this one's whose answer failed, may land yet.
    const ClearFate fate = co_await readClear(kept, true);
    // A clear of the cart since (its answer failed again) is its own.
    const auto now = m_clears.constFind(cartId);
    if (now == m_clears.constEnd() || m_clearsUnderWay.contains(kept.seat.key()))
        co_return;
    if (fate == ClearFate::Unknown) {
        clearUnanswered(cartId);  // kept: read again while the till runs, and at the next start
        co_return;
    }
    clearSettled(cartId, fate);
    storeUnfinished();
    if (fate == ClearFate::NotCleared) {
        qCInfo(lcKitchen).noquote() << "Leeren des Tischs nicht angekommen:" << kept.seat.tableName;
        co_return;
    }
    qCInfo(lcKitchen).noquote() << "Tisch geleert, Antwort fehlte:" << kept.seat.tableName;
    oweCleared(kept.seat, kept.lines, kept.staffName);
}

QCoro::Task<void> Cancellations::printFullCancellation(TicketSeat seat, QList<CancellationEntry> entries,
                                                       QString staffName)
{
    const bool showTableName = !seat.kioskMode;
    co_await printStornoBatch(std::move(seat), std::move(entries), std::move(staffName), showTableName);
}

// ---- a batch printing ----------------------------------------------------------------

Cancellations::InFlight::InFlight(Cancellations &part, const TicketSeat &seat, const QList<CancellationEntry> &entries)
    : m_part(part), m_id(++part.m_lastMarkId), m_owner(newOwner())
{
    part.m_seats.insert(seat.key(), seat);
    part.m_printing.insert(
        m_id, PrintingStorno{seat.key(), entries, QList<StornoStep>(entries.size(), StornoStep::Waiting)});
    part.storeUnfinished();
}

Cancellations::InFlight::~InFlight()
{
    if (m_part.m_stations.ending())
        return;  // the store keeps the batch as the end found it
    m_part.m_printing.remove(m_id);
    m_part.storeUnfinished();
}

std::function<void(const QList<qsizetype> &, bool, bool)> Cancellations::InFlight::progress()
{
    return [this](const QList<qsizetype> &positions, bool atStation, bool printed) {
        auto it = m_part.m_printing.find(m_id);
        if (it == m_part.m_printing.end())
            return;
        for (const qsizetype i : positions) {
            // A station that failed owes its STORNO still: kept as not yet
            // printed until it is queued again.
            it->steps[i] = atStation ? StornoStep::AtStation : printed ? StornoStep::Settled : StornoStep::Waiting;
        }
        // Handed to the station journal, the entries are stored by its write.
        if (!atStation)
            m_part.storeUnfinished();
    };
}

void Cancellations::InFlight::settleAll()
{
    auto it = m_part.m_printing.find(m_id);
    if (it != m_part.m_printing.end())
        it->steps.fill(StornoStep::Settled);
}

std::function<bool(const QString &)> Cancellations::stornoAtPrinter()
{
    return [this](const QString &stationOwner) {
        const std::vector<StationEntry> entries = m_stations.entriesOf(stationOwner);
        if (std::none_of(entries.begin(), entries.end(),
                         [](const StationEntry &e) { return e.state == PrintState::AtPrinter; }))
            return false;
        m_links.keepUnconfirmedJobs(stationOwner, std::nullopt, nullptr, {});
        return true;
    };
}

// ---- units at a station a minus took off ----------------------------------------------

void Cancellations::keepAtStation(const TicketSeat &seat, const QString &cartId,
                                  const QList<CancellationEntry> &units, QSet<QString> inDoubt, bool store)
{
    if (units.isEmpty())
        m_atStation.remove(seat.key());
    else
        m_atStation.insert(seat.key(), AtStation{seat, cartId, units, true, std::move(inDoubt), ++m_atStationTurn});
    if (store)
        storeUnfinished();
}

QList<CancellationEntry> Cancellations::keptAtStation(const TicketSeat &seat, const QString &cartId) const
{
    const auto it = m_atStation.constFind(seat.key());
    return it == m_atStation.constEnd() || it->cartId != cartId ? QList<CancellationEntry>() : it->units;
}

void Cancellations::releaseAtStation(const TicketSeat &seat, const QString &cartId, QSet<QString> inDoubt)
{
    const auto it = m_atStation.find(seat.key());
    if (it == m_atStation.end() || it->cartId != cartId)
        return;
    it->screen = false;
    it->inDoubt = std::move(inDoubt);
    it->turn = ++m_atStationTurn;
    track(settleAtStation(seat.key()));
}

void Cancellations::settleAtStationLater()
{
    if (!m_atStationRetry.isActive())
        m_atStationRetry.start(m_links.retryInterval());
}

QCoro::Task<void> Cancellations::settleAtStation(QString seatKey)
{
    const auto found = m_atStation.constFind(seatKey);
    if (found == m_atStation.constEnd() || found->screen)
        co_return;
    const AtStation kept = *found;
    const QString table = kept.seat.tableName + QStringLiteral(": ");
    std::optional<Cart> server;
    try {
        server = co_await m_uses.carts.getCart(kept.seat.seatId, kept.seat.branchId);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Warenkorb für offenen Storno nicht lesbar:" << errorText(std::current_exception());
        settleAtStationLater();  // kept: read again while the till runs, and at the next start
        co_return;
    }
    // A screen took the units over meanwhile, or another read settled them.
    const auto now = m_atStation.constFind(seatKey);
    if (now == m_atStation.constEnd() || now->turn != kept.turn)
        co_return;
    const bool open = server && server->id == kept.cartId &&
                      (server->status == CartStatus::active || server->status == CartStatus::checkout);
    if (open && kept.inDoubt.contains(server->updatedAt)) {
        // The cart is as the screen's unanswered write found it: that write
        // may still land with fewer units.
        settleAtStationLater();
        co_return;
    }
    m_atStation.remove(seatKey);
    if (!open) {
        // Paid, cleared or moved since: whether the minus landed first is
        // not known here (a paid cart keeps no lines). The waiter asks at
        // the station.
        const QString text = table + kAtStationUnknown.arg(stornoEntriesText(kept.units));
        qCWarning(lcKitchen).noquote() << text;
        storeUnfinished();
        emit failureNotice(text);
        co_return;
    }
    bool queued = false;
    for (const CancellationEntry &entry : std::as_const(kept.units)) {
        const std::ptrdiff_t at = pairLines({entry.line}, server->items).front();
        const qint64 saved = at < 0 ? 0 : std::clamp<qint64>(server->items[size_t(at)].quantity, 0, entry.quantity);
        if (entry.quantity > saved) {
            queueCancellation(kept.seat, entry.line, entry.quantity - saved);
            queued = true;
        }
    }
    storeUnfinished();
    if (queued)
        startPendingCancellations(kept.seat, unknownStaffName());
}

}  // namespace velquarin::kitchen_parts
