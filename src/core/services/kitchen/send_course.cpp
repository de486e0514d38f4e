// A send to the kitchen and the bar: kept at its tap, claimed on the server
// cart with its stamp, printed station by station, settled or given back, and
// finished or named at the next start; the cancellations of its lines held
// while it prints; the printed-state write.
#include "services/kitchen/send_course.h"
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

namespace velquarin::kitchen_parts {

namespace {

// Ends a send kept at its tap on every way out but its claim: it is done,
// or the waiter was told on the screen.
struct EndKeptSend {
    QPointer<QObject> dispatcher;
    SendCourse *course = nullptr;
    quint64 id = 0;
    ~EndKeptSend()
    {
        if (dispatcher && id != 0)
            course->dropSend(id);
    }
};

}  // namespace

SendCourse::SendCourse(Common common, Links links)
    : Part(std::move(common)), m_links(std::move(links)), m_claims(m_uses.carts)
{
}

QCoro::Task<KitchenPrintResult> SendCourse::printKitchenReceipts(POSSettings settings, QString staffName, TicketSeat seat,
                                                                 std::vector<CartItem> lines, bool useExactQuantities,
                                                                 QString owner)
{
    return m_links.printKitchenReceipts(std::move(settings), std::move(staffName), std::move(seat), std::move(lines),
                                        useExactQuantities, std::move(owner));
}

bool SendCourse::busy(const QString &seatKey) const
{
    if (m_sendingSeats.contains(seatKey))
        return true;
    for (const UnfinishedSend &send : m_sends) {
        if (send.seat.key() == seatKey)
            return true;
    }
    return false;
}

QCoro::Task<SendResult> SendCourse::sendOrder(TicketSeat seat, QString staffName,
                                              std::optional<QString> cartId, CartSnapshot cart, LiveCart live,
                                              ClaimedCounts claimed, quint64 sendId)
{
    const KitchenJob job = countJob();
    SendResult result;
    if (const auto kept = m_sends.find(sendId); sendId != 0 && kept != m_sends.end()) {
        // The staff name is known now: a crash from here on prints with it.
        kept->staffName = staffName;
        storeUnfinished();
    }
    // Every way out but the claim ends the kept send: it is done, or the
    // waiter was told on the screen.
    const EndKeptSend endKept{&m_common.dispatcher, this, sendId};
    SeatTurn turn = co_await takeSeatTurn(seat, cartId, cart);
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(seat.branchId);
        m_links.startPendingCancellations(seat, staffName);
        if (settings.isFallback) {
            // Without the branch's real settings nobody knows where the order
            // must go; recording it as sent would keep it from the kitchen.
            qCWarning(lcKitchen).noquote() << "Einstellungen nicht geladen — nichts als gesendet markiert";
            co_return result;
        }
        const QString mode = resolveOutputMode(settings);
        if (outputModeIsMonitorOnly(mode)) {
            result.outcome = SendResult::Outcome::Monitor;
            std::vector<PrintedUnits> printed;
            for (const CartItem &line : cart.lines) {
                if (unprintedUnits(line) > 0)
                    printed.push_back(printedUnitsOf(line, unprintedUnits(line)));
            }
            if (cartId && !printed.empty())
                result.marked = co_await markItemsAsPrinted(*cartId, seat, cart, printed, live);
        } else if (!cartId) {
            // No server cart to claim on: print, nothing to record.
            const KitchenPrintResult print = co_await printKitchenReceipts(settings, staffName, seat, cart.lines);
            result.outcome = print.ok ? SendResult::Outcome::Printed : SendResult::Outcome::PrintFailed;
            result.failureText = stationFailureText(print.failed);
        } else {
            const std::optional<std::vector<PrintedUnits>> fromCart;
            const ClaimedPrint sent =
                co_await claimAndPrint(seat, staffName, *cartId, cart, settings, claimed, fromCart, sendId);
            const bool ok = sent.failureText.isEmpty() && sent.print.ok;
            // Every station that failed took its bytes: nothing is left to send again.
            const bool named = sent.named || (!sent.print.failed.empty() &&
                                              std::all_of(sent.print.failed.begin(), sent.print.failed.end(),
                                                          [](const StationFailure &f) { return f.atPrinter; }));
            result.outcome = named              ? SendResult::Outcome::Named
                             : !ok              ? SendResult::Outcome::PrintFailed
                             : sent.nothingLeft ? SendResult::Outcome::NothingLeft
                                                : SendResult::Outcome::Printed;
            result.failureText = sent.failureText.isEmpty() ? stationFailureText(sent.print.failed) : sent.failureText;
            result.marked = sent.marked;
        }
        if (result.marked)
            m_links.startPendingCancellations(seat, staffName);  // units taken off while the tickets printed
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Senden fehlgeschlagen:" << errorText(std::current_exception());
    }
    co_return result;
}

void SendCourse::sendInBackground(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                  CartSnapshot cart, quint64 sendId)
{
    track(sendInBackgroundJob(std::move(seat), std::move(staffName), std::move(cartId), std::move(cart), sendId));
}

QCoro::Task<void> SendCourse::sendInBackgroundJob(TicketSeat seat, QString staffName,
                                                  std::optional<QString> cartId, CartSnapshot cart,
                                                  quint64 sendId)
{
    if (const auto kept = m_sends.find(sendId); sendId != 0 && kept != m_sends.end()) {
        kept->staffName = staffName;
        storeUnfinished();
    }
    const EndKeptSend endKept{&m_common.dispatcher, this, sendId};
    SeatTurn turn = co_await takeSeatTurn(seat, cartId, cart);
    const POSSettings settings = co_await m_uses.settings.loadSettings(seat.branchId);
    m_links.startPendingCancellations(seat, staffName);
    if (settings.isFallback) {
        qCInfo(lcKitchen).noquote() << "Auto-print on navigate back failed — items bleiben unboniert";
        co_return;
    }
    if (outputModeIsMonitorOnly(resolveOutputMode(settings)))
        co_return;
    KitchenPrintResult print;
    QString failure;
    if (cartId) {
        const ClaimedCounts noOne;
        const std::optional<std::vector<PrintedUnits>> fromCart;
        const ClaimedPrint sent =
            co_await claimAndPrint(seat, staffName, *cartId, std::move(cart), settings, noOne, fromCart, sendId);
        print = sent.print;
        failure = sent.failureText;
        if (sent.marked)
            m_links.startPendingCancellations(seat, staffName);
        if (sent.named)
            co_return;  // named on the map with its units already
    } else {
        print = co_await printKitchenReceipts(settings, staffName, seat, cart.lines);
    }
    if (!failure.isEmpty() || !print.ok) {
        qCInfo(lcKitchen).noquote() << "Auto-print on navigate back failed — items bleiben unboniert";
        // The screen is gone: the waiter learns it on the map, with the table.
        emit failureNotice(seat.tableName + QStringLiteral(": ") +
                           (failure.isEmpty() ? stationFailureText(print.failed) : failure));
    }
}

std::optional<quint64> SendCourse::beginSend(const TicketSeat &seat, const std::optional<QString> &cartId,
                                             const CartSnapshot &cart)
{
    std::vector<PrintedUnits> wanted;
    std::vector<CartItem> lines;
    for (const CartItem &line : cart.lines) {
        if (unprintedUnits(line) <= 0)
            continue;
        wanted.push_back(printedUnitsOf(line, unprintedUnits(line)));
        lines.push_back(line);
    }
    const quint64 id = ++m_lastMarkId;
    UnfinishedSend send{ClaimRecord{ClaimPhase::Claiming,
                                    CountedCart{cartId.value_or(QString()), seat.seatId, QString(CartStatus::checkout),
                                                std::move(lines), cart.updatedAt},
                                    std::move(wanted)},
                        seat, QString(), {}, true, newOwner()};
    if (keepSend(id, send))
        return id;
    qCWarning(lcKitchen).noquote() << "Bestellung nicht gespeichert — nicht gesendet";
    forgetSend(id);
    return std::nullopt;
}

void SendCourse::dropSend(quint64 sendId)
{
    const auto it = m_sends.find(sendId);
    if (it != m_sends.end() && it->beforeClaim)
        forgetSend(sendId);
}

// ---- claim, print, give back -------------------------------------------------------

QCoro::Task<SendCourse::ClaimedPrint> SendCourse::claimAndPrint(TicketSeat seat, QString staffName,
                                                                QString cartId, CartSnapshot cart,
                                                                POSSettings settings,
                                                                ClaimedCounts onClaimed,
                                                                std::optional<std::vector<PrintedUnits>> given,
                                                                quint64 sendId)
{
    ClaimedPrint out;
    std::vector<PrintedUnits> wanted;
    if (given) {
        wanted = std::move(*given);
    } else {
        for (const CartItem &line : cart.lines) {
            if (unprintedUnits(line) > 0)
                wanted.push_back(printedUnitsOf(line, unprintedUnits(line)));
        }
    }
    if (wanted.empty()) {
        out.print.ok = true;
        out.nothingLeft = true;
        co_return out;
    }
    // The send kept at its tap becomes this claim (same id), so the store
    // holds it all the way.
    const quint64 id = sendId != 0 && m_sends.contains(sendId) ? sendId : ++m_lastMarkId;
    const ClaimRecord claiming{ClaimPhase::Claiming,
                               CountedCart{cartId, seat.seatId, QString(CartStatus::checkout), cart.lines, cart.updatedAt},
                               wanted};
    const QString owner = m_sends.contains(id) ? m_sends.value(id).owner : newOwner();
    m_sends.insert(id, UnfinishedSend{claiming, seat, staffName, {}, false, owner});
    KitchenPrintResult print;
    ClaimCycle::Steps steps = claimSteps(id, settings, &print);
    steps.claimed = [&out, onClaimed](const CountWriteResult &written) {
        out.marked = printedState(written);
        if (onClaimed)
            onClaimed(*out.marked);
    };
    const ClaimCycle::Outcome outcome = co_await m_claims.run(claiming, steps);
    if (!outcome.kept) {
        out.failureText = kNotKept;
        co_return out;
    }
    if (!outcome.claim) {
        out.failureText = kNotSent;
        co_return out;
    }
    if (!outcome.unconfirmed.empty()) {
        // Named and the claim forgotten in one write of the store.
        m_stations.forgetOwner(m_sends.value(id).owner);
        m_sends.remove(id);
        m_links.keepUnconfirmedClaim(seat, staffName, claimedCopies(outcome.claim->lines, outcome.unconfirmed),
                                     outcome.claim->cartId, {}, outcome.unconfirmed);
        storeUnfinished();
        out.failureText = kClaimNamed;
        out.named = true;
        co_return out;
    }
    if (outcome.claimed.empty()) {
        out.print.ok = true;  // nothing was left to print here
        out.nothingLeft = true;
        co_return out;
    }
    if (!outcome.printStarted)
        out.failureText = kNotKept;
    out.print = print;
    // Units of a line a named entry holds that this send put on paper are
    // surely at their station.
    m_links.sentToStation(seat, print.printed);
    if (outcome.released && outcome.released->written)
        out.marked = printedState(*outcome.released);
    if (outcome.releaseGivenUp)
        emit failureNotice(seat.tableName + QStringLiteral(": ") + kPrintedStateFailed);
    co_return out;
}

ClaimCycle::Steps SendCourse::claimSteps(quint64 id, POSSettings settings, KitchenPrintResult *print)
{
    ClaimCycle::Steps steps;
    steps.journal.keep = [this, id](const ClaimRecord &claim) {
        UnfinishedSend send = m_sends.value(id);  // its seat, staff and held cancellations stay
        send.claim = claim;
        return keepSend(id, send);
    };
    steps.journal.forget = [this, id] { forgetSend(id); };
    steps.rules = countRules(m_sends.value(id).seat, [this, id] { return m_sends.value(id).claim.records; });
    steps.ending = [this] { return m_stations.ending(); };
    steps.print = [this, id, settings, print](const ClaimRecord &claimed) -> QCoro::Task<std::vector<PrintedUnits>> {
        const UnfinishedSend send = m_sends.value(id);
        const std::vector<CartItem> copies = claimedCopies(claimed.cart.lines, claimed.records);
        KitchenPrintResult result =
            co_await printKitchenReceipts(settings, send.staffName, send.seat, copies, true, send.owner);
        // A station whose job failed after its first byte may have printed
        // it: named, never given back for the next send to print again.
        if (!m_stations.ending())
            m_links.keepUnconfirmedJobs(send.owner, claimed.cart.id, &result, claimed.records);
        if (print)
            *print = result;
        co_return result.printed;
    };
    // Units cancelled while their ticket printed: owed as STORNO only for
    // what their station printed.
    steps.unprinted = [this, id](std::vector<PrintedUnits> &notPrinted) {
        const auto it = m_sends.find(id);
        if (it != m_sends.end())
            settleHeld(*it, notPrinted);
    };
    return steps;
}

bool SendCourse::keepSend(quint64 id, const UnfinishedSend &send)
{
    m_sends.insert(id, send);
    return storeUnfinished();
}

void SendCourse::forgetSend(quint64 id)
{
    // Its station tickets are settled with it, in the same write.
    if (const auto it = m_sends.constFind(id); it != m_sends.constEnd())
        m_stations.forgetOwner(it->owner);
    m_sends.remove(id);
    storeUnfinished();
}

CountWriteRules SendCourse::countRules(const TicketSeat &seat,
                                       std::function<std::vector<PrintedUnits>()> follow)
{
    CountWriteRules rules;
    rules.conflicts = kPrintedStateAttempts;
    rules.failures = kPrintedStateAttempts;
    rules.pause = m_retryDelay;
    rules.status = QString(CartStatus::checkout);
    rules.whenClosed = [this, branch = seat.branchId, follow] { return cartHoldingLines(m_uses.maps, branch, follow()); };
    return rules;
}

PrintedStateResult SendCourse::printedState(const CountWriteResult &written)
{
    PrintedStateResult result;
    result.conflicts = written.conflicts;
    result.retries = written.retries;
    if (written.written) {
        result.written = true;
        result.cartId = written.cartId;
        result.cart = CartSnapshot{written.lines,
                                   written.updatedAt.value_or(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))};
    }
    return result;
}

QCoro::Task<PrintedStateResult> SendCourse::writeCounts(QString cartId, TicketSeat seat, CartSnapshot base,
                                                        CountChange change, std::vector<PrintedUnits> follow)
{
    CountedCart cart{cartId, seat.seatId, QString(CartStatus::checkout), std::move(base.lines), base.updatedAt};
    const CountWriteRules rules = countRules(seat, [follow] { return follow; });
    const CountWriteResult written = co_await m_uses.carts.writePrintedCounts(std::move(cart), change, rules);
    co_return printedState(written);
}

QCoro::Task<PrintedStateResult> SendCourse::markItemsAsPrinted(QString cartId, TicketSeat seat,
                                                               CartSnapshot cart,
                                                               std::vector<PrintedUnits> printed,
                                                               LiveCart live)
{
    PrintedStateResult result;
    const std::vector<CartItem> printedLines = cart.lines;
    // Kept in the store until written: after a quit or crash the next start
    // records these units instead of printing them again.
    const quint64 markId = ++m_lastMarkId;
    m_marks.insert(markId, UnfinishedMark{cartId, seat, cart, printed});
    storeUnfinished();
    bool keep = false;  // given up on a server that may answer later: finish at the next start
    std::optional<CartSnapshot> base;
    if (live)
        base = live();
    if (!base)
        base = std::move(cart);
    std::vector<UnitsWithoutLine> left;
    const CountChange mark = [&left, &printed](std::vector<CartItem> &lines) { left = applyPrintedUnits(lines, printed); };
    try {
        result = co_await writeCounts(cartId, seat, std::move(*base), mark, printed);
        if (result.written)
            queueUnitsWithoutLine(seat, printedLines, left);
    } catch (...) {
        keep = isTransientFailure(std::current_exception());
        qCWarning(lcKitchen).noquote() << "Druckmengen nicht gespeichert:" << errorText(std::current_exception());
        emit failureNotice(kPrintedStateFailed);
    }
    if (!keep) {
        m_marks.remove(markId);
        storeUnfinished();
    }
    co_return result;
}

QCoro::Task<std::optional<Cart>> cartHoldingLines(MapService &maps, BranchId branch, std::vector<PrintedUnits> printed)
{
    const MapData map = co_await maps.getMapData(branch);
    for (const Cart &cart : map.carts) {
        if (cart.status != CartStatus::active && cart.status != CartStatus::checkout)
            continue;
        for (const CartItem &line : cart.items) {
            const bool named = line.lineId && !line.lineId->isEmpty() &&
                               std::any_of(printed.begin(), printed.end(),
                                           [&](const PrintedUnits &p) { return p.lineId == line.lineId; });
            if (named) {
                qCInfo(lcKitchen).noquote() << "Positionen umgebucht — Druckmengen gehen an" << cart.id;
                co_return cart;
            }
        }
    }
    co_return std::nullopt;
}

void SendCourse::queueUnitsWithoutLine(const TicketSeat &seat, const std::vector<CartItem> &printedLines,
                                       const std::vector<UnitsWithoutLine> &left)
{
    for (const UnitsWithoutLine &units : left) {
        const auto line = std::find_if(printedLines.begin(), printedLines.end(), [&](const CartItem &l) {
            return l.lineId == units.record.lineId && l.productId == units.record.productId &&
                   sideIdKey(l) == units.record.sideKey && l.notes == units.record.notes;
        });
        if (line == printedLines.end())
            continue;
        qCInfo(lcKitchen).noquote() << units.units << "x" << line->productName
                                    << "während des Drucks entfernt — Storno vorgemerkt";
        m_links.queueCancellation(seat, *line, units.units);
    }
}

SendCourse::SeatTurn::~SeatTurn()
{
    if (course) {
        course->m_sendingSeats.remove(key);
        course->m_links.seatReleased(key);
    }
}

QCoro::Task<SendCourse::SeatTurn> SendCourse::takeSeatTurn(const TicketSeat &seat,
                                                           const std::optional<QString> &cartId,
                                                           CartSnapshot &cart)
{
    const QString key = seat.key();
    bool waited = false;
    while (m_sendingSeats.contains(key)) {
        waited = true;
        // Two sends of one seat can end in one turn: only nextSignal wakes
        // this waiter once. False only when the dispatcher itself is gone.
        const bool released = co_await m_links.nextSeatReleased();
        if (!released)
            throw DomainError("Bondruck beendet");
    }
    m_sendingSeats.insert(key);
    SeatTurn turn;
    turn.course = this;
    turn.key = key;
    if (waited && cartId) {
        // The send before this one has printed and recorded its units: only
        // what is still unprinted on the server may go out now.
        try {
            const std::optional<Cart> server = co_await m_uses.carts.getCart(seat.seatId, seat.branchId);
            if (server && server->id == *cartId)
                takePrintedCounts(cart.lines, server->items);
        } catch (...) {
            qCWarning(lcKitchen).noquote() << "Warenkorb nach dem vorigen Senden nicht lesbar:"
                                           << errorText(std::current_exception());
        }
    }
    co_return turn;
}

void SendCourse::takePrintedCounts(std::vector<CartItem> &lines, const std::vector<CartItem> &server)
{
    const std::vector<std::ptrdiff_t> pairs = pairLines(lines, server);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (pairs[i] < 0)
            continue;
        CartItem &line = lines[i];
        const CartItem &theirs = server[size_t(pairs[i])];
        if (theirs.printedQuantity.value_or(0) > line.printedQuantity.value_or(0))
            line.printedQuantity = std::min(line.quantity, *theirs.printedQuantity);
    }
}

// ---- cancellations held while their claim prints ------------------------------------

SendCourse::UnfinishedSend *SendCourse::claimUnderWay(const TicketSeat &seat, const CartItem &line)
{
    for (UnfinishedSend &send : m_sends) {
        const bool underWay = send.claim.phase == ClaimPhase::Claimed || send.claim.phase == ClaimPhase::Printing;
        if (underWay && send.seat.key() == seat.key() &&
            std::any_of(send.claim.records.begin(), send.claim.records.end(),
                        [&](const PrintedUnits &record) { return namesLine(record, line); }))
            return &send;
    }
    return nullptr;
}

bool SendCourse::holdWhilePrinting(const TicketSeat &seat, const CartItem &line, qint64 quantity)
{
    UnfinishedSend *send = claimUnderWay(seat, line);
    if (!send)
        return false;
    send->held.append(CancellationEntry{line, quantity});
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
    return true;
}

void SendCourse::settleHeld(UnfinishedSend &send, std::vector<PrintedUnits> &notPrinted)
{
    if (send.held.isEmpty())
        return;
    QList<CancellationEntry> owed;
    for (CancellationEntry entry : std::as_const(send.held)) {
        for (PrintedUnits &record : notPrinted) {
            if (!namesLine(record, entry.line))
                continue;
            const qint64 neverPrinted = std::min(entry.quantity, record.units);
            entry.quantity -= neverPrinted;
            record.units -= neverPrinted;
            record.target -= neverPrinted;  // the count before the claim stays what it was
        }
        if (entry.quantity > 0)
            owed.append(entry);
    }
    send.held.clear();
    std::erase_if(notPrinted, [](const PrintedUnits &record) { return record.units <= 0; });
    const QString key = send.seat.key();
    m_links.addCancellations(send.seat, owed);
    storeUnfinished();
    emit pendingCancellationsChanged(key);
    m_links.startPendingCancellations(send.seat, send.staffName);
}

QList<CancellationEntry> SendCourse::heldCancellations(const TicketSeat &seat) const
{
    QList<CancellationEntry> held;
    for (const UnfinishedSend &send : m_sends) {
        if (send.seat.key() == seat.key())
            held += send.held;
    }
    return held;
}

// ---- what survives a quit ------------------------------------------------------------


QCoro::Task<void> SendCourse::resumeSend(quint64 id)
{
    UnfinishedSend send = m_sends.value(id);
    // Its station tickets of the last run, taken before anything else
    // looks at the journal's leftovers.
    const std::vector<StationEntry> stations = m_stations.takeLeft(send.owner);
    if (send.beforeClaim) {
        co_await resumeBeforeClaim(id);
        co_return;
    }
    const QString table = send.seat.tableName + QStringLiteral(": ");
    try {
        if (send.claim.phase == ClaimPhase::Releasing && !send.owner.isEmpty()) {
            // A station failed and its units were being given back: they
            // print with the next send.
            const ClaimCycle::GiveBack given = co_await m_claims.giveBack(send.claim, claimSteps(id, {}, nullptr));
            if (given.givenUp)
                emit failureNotice(table + kPrintedStateFailed);
            emit failureNotice(table + kPrintFailed);
            co_return;
        }
        if ((send.claim.phase == ClaimPhase::Printing || send.claim.phase == ClaimPhase::Releasing) &&
            send.owner.isEmpty()) {
            // Kept by a version before the station journal: which station's
            // ticket came out is not known. Printing it again could have the
            // kitchen cook twice, so its units are given back as unprinted
            // and the waiter asks at the station and sends again.
            std::vector<PrintedUnits> records = send.claim.records;
            if (const auto it = m_sends.find(id); it != m_sends.end())
                settleHeld(*it, records);
            if (records.empty()) {
                forgetSend(id);
            } else {
                const ClaimRecord back{ClaimPhase::Releasing, send.claim.cart, records};
                const ClaimCycle::GiveBack given = co_await m_claims.giveBack(back, claimSteps(id, {}, nullptr));
                if (given.givenUp)
                    emit failureNotice(table + kPrintedStateFailed);
            }
            qCWarning(lcKitchen).noquote() << table + kPrintUnconfirmed;
            emit failureNotice(table + kPrintUnconfirmed);
            co_return;
        }
        if (send.claim.phase == ClaimPhase::Printing) {
            // Each station's ticket settles its own units (printed: done; at
            // the printer: kept for the waiter's word; not begun: printed as
            // any other). Units no station's ticket held yet print now.
            std::vector<PrintedUnits> rest = send.claim.records;
            for (const StationEntry &entry : stations) {
                std::erase_if(rest, [&](const PrintedUnits &record) {
                    return std::any_of(entry.records.begin(), entry.records.end(),
                                       [&](const PrintedUnits &p) { return sameLine(p, record); });
                });
                m_links.takeOverLeft(entry, send.claim.cart.id, send.claim.records);
            }
            if (!rest.empty() && m_stationsSetAside) {
                // A station ticket of the last run did not read and was set
                // aside: it may have held these units and come out.
                const QList<CancellationEntry> held = send.held;
                forgetSend(id);
                m_links.nameSetAside(send.seat, send.staffName, claimedCopies(send.claim.cart.lines, rest),
                                     send.claim.cart.id, rest);
                // Cancellations made while it printed take its units first.
                for (const CancellationEntry &entry : held)
                    m_links.queueCancellation(send.seat, entry.line, entry.quantity);
                m_links.startPendingCancellations(send.seat, send.staffName);
                co_return;
            }
            if (rest.empty()) {
                // Units taken off while the tickets printed: their STORNO is owed.
                std::vector<PrintedUnits> none;
                if (const auto it = m_sends.find(id); it != m_sends.end())
                    settleHeld(*it, none);
                forgetSend(id);
                co_return;
            }
            send.claim.phase = ClaimPhase::Claimed;
            send.claim.records = std::move(rest);
            keepSend(id, send);
        }
        if (send.claim.phase == ClaimPhase::Claiming) {
            // The claim's answer never came: the server's cart tells whether it
            // landed (a newer stamp whose lines hold every claimed unit).
            const std::optional<Cart> server = co_await m_uses.carts.getCart(send.seat.seatId, send.seat.branchId);
            if (!ClaimCycle::landed(send.claim, server)) {
                forgetSend(id);
                qCWarning(lcKitchen).noquote() << table + kNotSent;
                emit failureNotice(table + kNotSent);
                co_return;
            }
            // Units shown printed are what another till's send leaves too:
            // whether this claim won them (and its ticket never printed) or
            // the other till's (whose ticket did) cannot be told from the cart.
            m_links.keepUnconfirmedClaim(send.seat, send.staffName, claimedCopies(send.claim.cart.lines, send.claim.records),
                                         server->id, {}, send.claim.records);
            forgetSend(id);
            co_return;
        }
        // Claimed, its print not begun: print it now.
        const POSSettings settings = co_await m_uses.settings.loadSettings(send.seat.branchId);
        if (settings.isFallback)
            throw DomainError("Einstellungen nicht geladen");
        KitchenPrintResult print;
        const ClaimCycle::Steps steps = claimSteps(id, settings, &print);
        const ClaimRecord claimed = m_sends.value(id).claim;
        const ClaimCycle::Outcome outcome = co_await m_claims.printAndSettle(claimed, steps);
        if (!outcome.printStarted)
            emit failureNotice(table + kNotKept);
        else if (!print.ok)
            emit failureNotice(table + stationFailureText(print.failed));
        if (outcome.releaseGivenUp)
            emit failureNotice(table + kPrintedStateFailed);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Offene Bestellung nicht abgeschlossen:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> SendCourse::resumeBeforeClaim(quint64 id)
{
    const UnfinishedSend send = m_sends.value(id);
    const QString table = send.seat.tableName + QStringLiteral(": ");
    const QString staff = send.staffName.isEmpty() ? unknownStaffName() : send.staffName;
    // The units of `records` as the tap saw them, for the waiter.
    auto unitsText = [&send](const std::vector<PrintedUnits> &records) {
        QStringList units;
        for (const PrintedUnits &record : records) {
            const auto line = std::find_if(send.claim.cart.lines.begin(), send.claim.cart.lines.end(),
                                           [&](const CartItem &l) { return namesLine(record, l); });
            units << QStringLiteral("%1x %2").arg(record.units).arg(line != send.claim.cart.lines.end()
                                                                      ? line->productName
                                                                      : record.productId);
        }
        return units.join(QStringLiteral(", "));
    };
    auto name = [&](const std::vector<PrintedUnits> &records) {
        const QString text = table + kSendCutShort.arg(unitsText(records));
        qCWarning(lcKitchen).noquote() << text;
        emit failureNotice(text);
    };
    try {
        // The send's save may or may not have landed: the table's cart as it
        // is now tells what is still owed.
        const std::optional<Cart> server = co_await m_uses.carts.getCart(send.seat.seatId, send.seat.branchId);
        const bool open = server && (server->status == CartStatus::active || server->status == CartStatus::checkout) &&
                          (send.claim.cart.id.isEmpty() || server->id == send.claim.cart.id);
        if (!open) {
            // Closed, paid or moved meanwhile: the waiter decides.
            forgetSend(id);
            name(send.claim.records);
            co_return;
        }
        // Units whose line is not on the cart (its save never landed, or it
        // was taken off elsewhere) are named; the others are claimed, and a
        // unit another till sent meanwhile is not claimed twice.
        std::vector<PrintedUnits> here;
        std::vector<PrintedUnits> gone;
        for (const PrintedUnits &record : send.claim.records) {
            const bool found = std::any_of(server->items.begin(), server->items.end(),
                                           [&](const CartItem &l) { return namesLine(record, l); });
            (found ? here : gone).push_back(record);
        }
        if (!gone.empty())
            name(gone);
        if (here.empty()) {
            forgetSend(id);
            co_return;
        }
        const POSSettings settings = co_await m_uses.settings.loadSettings(send.seat.branchId);
        if (settings.isFallback)
            throw DomainError("Einstellungen nicht geladen");  // kept: the next start tries again
        const CartSnapshot cart{server->items, server->updatedAt};
        if (outputModeIsMonitorOnly(resolveOutputMode(settings))) {
            co_await markItemsAsPrinted(server->id, send.seat, cart, here);
            forgetSend(id);
            co_return;
        }
        qCInfo(lcKitchen).noquote() << "Vom letzten Lauf offen: Bestellung für" << send.seat.tableName << "wird gesendet";
        const ClaimedCounts noOne;
        const std::optional<std::vector<PrintedUnits>> wanted = std::move(here);
        const ClaimedPrint sent = co_await claimAndPrint(send.seat, staff, server->id, cart, settings, noOne, wanted, id);
        if (m_sends.contains(id) && m_sends.value(id).beforeClaim)
            forgetSend(id);
        if (!sent.failureText.isEmpty() || !sent.print.ok)
            emit failureNotice(table + (sent.failureText.isEmpty() ? stationFailureText(sent.print.failed) : sent.failureText));
        else if (sent.marked)
            m_links.startPendingCancellations(send.seat, staff);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Offene Bestellung nicht abgeschlossen:" << errorText(std::current_exception());
    }
}

}  // namespace velquarin::kitchen_parts
