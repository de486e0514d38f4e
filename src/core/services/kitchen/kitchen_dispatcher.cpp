#include "services/kitchen/kitchen_dispatcher.h"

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

namespace {

const QString kPrintFailed = QStringLiteral("Druck fehlgeschlagen – bitte erneut senden");
const QString kCancellationFailed =
    QStringLiteral("Stornobon konnte nicht gedruckt werden – er wird beim nächsten Senden erneut gedruckt");
const QString kPrintedStateFailed =
    QStringLiteral("Gedruckte Mengen konnten nicht gespeichert werden – bitte Bons prüfen");
const QString kNotSent = QStringLiteral("Bestellung wurde nicht gesendet – bitte erneut senden");
const QString kClaimNamed = QStringLiteral(
    "Antwort des Servers fehlte – Bon möglicherweise schon gedruckt, nicht erneut gedruckt: bitte im Tischplan prüfen");
const QString kNotKept =
    QStringLiteral("Bestellung nicht gesendet – der Speicher des Geräts nimmt nichts an, bitte Gerät prüfen");
// A station's ticket whose bytes went out as the till ended: "Bon" or
// "Stornobon", the station, where to ask, the units.
const QString kCutShort = QStringLiteral(
    "%1 %2 beim Beenden unterbrochen – bitte %3 nachfragen, ob er ankam: %4 – im Tischplan bei ihm „Drucken“, "
    "falls nicht, „Angekommen“, falls ja");
const QString kSendCutShort = QStringLiteral(
    "Bestellung beim Beenden nicht gesendet – bitte am Tisch prüfen und erneut senden: %1");
const QString kOwedCutShort = QStringLiteral(
    "Bon einer bezahlten Rechnung beim Beenden unterbrochen – bitte in Küche und Theke nachfragen, ob er ankam: %1"
    " – im Tischplan bei ihm „Drucken“, falls nicht, „Angekommen“, falls ja");
// A ticket whose bytes went out but whose printer did not say it printed
// (a bad, late or missing status): where to ask, the units.
const QString kNotConfirmed = QStringLiteral(
    "%1 vom Drucker nicht bestätigt – bitte %2 nachfragen, ob er ankam: %3 – im Tischplan bei ihm „Drucken“, "
    "falls nicht, „Angekommen“, falls ja");
// A named ticket's print that reached no printer.
const QString kNamedNotPrinted = QStringLiteral(
    "Bon nicht gedruckt, der Drucker ist nicht bereit: %1 – bleibt im Tischplan, dort „Drucken“, sobald der Drucker "
    "bereit ist, „Angekommen“, falls er doch ankam");
const QString kOwedAskFirst = QStringLiteral(" (beim Beenden unterbrochen – erst %1 nachfragen)");
const QString kOwedNotPrinted = QStringLiteral(
    "Nicht an Küche/Theke: %1 – wird nachgedruckt, sobald der Drucker wieder antwortet");
const QString kClaimUnconfirmed = QStringLiteral(
    "Antwort des Servers fehlte – Bestellung möglicherweise schon von einer anderen Kasse gedruckt: %1 – "
    "bitte in Küche und Theke nachfragen, im Tischplan bei ihm „Drucken“, falls nicht, „Angekommen“, falls ja");
// A minus whose write's fate the last run did not learn, on a table closed since.
const QString kAtStationUnknown = QStringLiteral(
    "Storno möglicherweise offen (beim Beenden unterbrochen): %1 – der Tisch ist inzwischen geschlossen, bitte an der "
    "Station nachfragen");
// Units cancelled while a named ticket's fate is unknown.
const QString kStornoOnArrival = QStringLiteral(" · storniert: %1 (Stornobon bei „Angekommen“)");
// A cart the server booked as paid.
const QLatin1String kPaid{"paid"};
// A named ticket's "Drucken" whose table was cleared since: its units.
const QString kNamedCancelledElsewhere =
    QStringLiteral("%1 wurde an einer anderen Kasse storniert – nichts gedruckt");
const QString kNamedCancelledHere = QStringLiteral("%1 storniert – nichts gedruckt");
const QString kNamedNothingLeft = QStringLiteral("%1 inzwischen storniert – nichts mehr zu drucken");
const QString kPrintUnconfirmed = QStringLiteral(
    "Bon beim Beenden unterbrochen – bitte in Küche und Theke nachfragen und, falls er fehlt, erneut senden");

// The lines of one station's ticket and the queue entries or printed
// records they stand for.
struct StationJob {
    QList<ReceiptItem> items;
    std::vector<CartItem> lines;  // quantity: the units on the ticket
    std::vector<PrintedUnits> printed;
    QList<CancellationEntry> entries;
    QList<qsizetype> positions;  // of `entries` in the list they were split from
};

// Cancelled units split into one STORNO job per station (kitchen, bar).
std::array<StationJob, 2> cancellationJobs(const QList<CancellationEntry> &entries, const CatalogData &catalog)
{
    std::array<StationJob, 2> jobs;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CancellationEntry &entry = entries[i];
        StationJob &job = jobs[size_t(stationOf(entry.line, &catalog))];
        job.items.append(ticketLine(entry.line, entry.quantity));
        CartItem units = entry.line;
        units.quantity = entry.quantity;
        job.lines.push_back(std::move(units));
        job.entries.append(entry);
        job.positions.append(i);
    }
    return jobs;
}

// "in der Küche" / "an der Theke": where the waiter asks.
QString stationPlace(Station station)
{
    return station == Station::Bar ? QStringLiteral("an der Theke") : QStringLiteral("in der Küche");
}

// "2x Kaiserschmarrn": the units of a STORNO, as its notices have named them.
QString stornoUnitsText(const std::vector<CartItem> &lines)
{
    QStringList parts;
    for (const CartItem &line : lines)
        parts << QStringLiteral("%1x %2").arg(line.quantity).arg(line.productName);
    return parts.join(QStringLiteral(", "));
}

QString stornoEntriesText(const QList<CancellationEntry> &entries)
{
    std::vector<CartItem> lines;
    for (const CancellationEntry &entry : entries) {
        CartItem line = entry.line;
        line.quantity = entry.quantity;
        lines.push_back(std::move(line));
    }
    return lineUnitsText(lines);
}

QJsonArray entriesToJson(const QList<CancellationEntry> &entries)
{
    QJsonArray out;
    for (const CancellationEntry &entry : entries)
        out.append(QJsonObject{{QStringLiteral("line"), entry.line.toJson()}, {QStringLiteral("quantity"), entry.quantity}});
    return out;
}

// Strict: a damaged entry fails the record that holds it.
QList<CancellationEntry> entriesFromJson(const QJsonArray &array)
{
    QList<CancellationEntry> out;
    for (const QJsonValue &value : array) {
        const JsonReader r(value.toObject(), QStringLiteral("Storno"));
        out.append(CancellationEntry{CartItem::fromJson(r.requireObject(QStringLiteral("line"))),
                                     r.requireInt<qint64>(QStringLiteral("quantity"))});
    }
    return out;
}

}  // namespace

KitchenDispatcher::KitchenDispatcher(Uses uses, QObject *parent)
    : QObject(parent),
      m_uses(uses),
      m_tickets(uses.printers),
      m_journal(uses.preferences, QStringLiteral("kitchen_unfinished_work")),
      m_stations(
          m_tickets, [this] { return storeUnfinished(); }, [this] { return m_uses.printers.hub().stopped(); }),
      m_claims(uses.carts)
{
    m_owedRetry.setInterval(kOwedRetryInterval);
    connect(&m_owedRetry, &QTimer::timeout, this, [this] { retryOwed(); });
}

KitchenDispatcher::~KitchenDispatcher()
{
    if (m_running > 0)
        qCWarning(lcKitchen).noquote() << QStringLiteral("%1 Druckaufträge laufen beim Beenden noch").arg(m_running);
}

// ---- sending ------------------------------------------------------------------

namespace {

// Ends a send kept at its tap on every way out but its claim: it is done,
// or the waiter was told on the screen.
struct EndKeptSend {
    QPointer<KitchenDispatcher> dispatcher;
    quint64 id = 0;
    ~EndKeptSend()
    {
        if (dispatcher && id != 0)
            dispatcher->dropSend(id);
    }
};

}  // namespace

QCoro::Task<SendResult> KitchenDispatcher::sendOrder(TicketSeat seat, QString staffName,
                                                     std::optional<QString> cartId, CartSnapshot cart, LiveCart live,
                                                     ClaimedCounts claimed, quint64 sendId)
{
    const Job job(*this);
    SendResult result;
    if (const auto kept = m_sends.find(sendId); sendId != 0 && kept != m_sends.end()) {
        // The staff name is known now: a crash from here on prints with it.
        kept->staffName = staffName;
        storeUnfinished();
    }
    // Every way out but the claim ends the kept send: it is done, or the
    // waiter was told on the screen.
    const EndKeptSend endKept{this, sendId};
    SeatTurn turn = co_await takeSeatTurn(seat, cartId, cart);
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(seat.branchId);
        startPendingCancellations(seat, staffName);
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
            startPendingCancellations(seat, staffName);  // units taken off while the tickets printed
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Senden fehlgeschlagen:" << errorText(std::current_exception());
    }
    co_return result;
}

void KitchenDispatcher::sendInBackground(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                         CartSnapshot cart, quint64 sendId)
{
    track(sendInBackgroundJob(std::move(seat), std::move(staffName), std::move(cartId), std::move(cart), sendId));
}

QCoro::Task<void> KitchenDispatcher::sendInBackgroundJob(TicketSeat seat, QString staffName,
                                                         std::optional<QString> cartId, CartSnapshot cart,
                                                         quint64 sendId)
{
    if (const auto kept = m_sends.find(sendId); sendId != 0 && kept != m_sends.end()) {
        kept->staffName = staffName;
        storeUnfinished();
    }
    const EndKeptSend endKept{this, sendId};
    SeatTurn turn = co_await takeSeatTurn(seat, cartId, cart);
    const POSSettings settings = co_await m_uses.settings.loadSettings(seat.branchId);
    startPendingCancellations(seat, staffName);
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
            startPendingCancellations(seat, staffName);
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

std::optional<quint64> KitchenDispatcher::beginSend(const TicketSeat &seat, const std::optional<QString> &cartId,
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

void KitchenDispatcher::dropSend(quint64 sendId)
{
    const auto it = m_sends.find(sendId);
    if (it != m_sends.end() && it->beforeClaim)
        forgetSend(sendId);
}

QString KitchenDispatcher::notKeptText()
{
    return kNotKept;
}

// ---- claim, print, give back -------------------------------------------------------

QCoro::Task<KitchenDispatcher::ClaimedPrint> KitchenDispatcher::claimAndPrint(TicketSeat seat, QString staffName,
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
        keepUnconfirmedClaim(seat, staffName, claimedCopies(outcome.claim->lines, outcome.unconfirmed),
                             outcome.claim->cartId);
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
    if (outcome.released && outcome.released->written)
        out.marked = printedState(*outcome.released);
    if (outcome.releaseGivenUp)
        emit failureNotice(seat.tableName + QStringLiteral(": ") + kPrintedStateFailed);
    co_return out;
}

ClaimCycle::Steps KitchenDispatcher::claimSteps(quint64 id, POSSettings settings, KitchenPrintResult *print)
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
            keepUnconfirmedJobs(send.owner, claimed.cart.id, &result);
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

bool KitchenDispatcher::keepSend(quint64 id, const UnfinishedSend &send)
{
    m_sends.insert(id, send);
    return storeUnfinished();
}

void KitchenDispatcher::forgetSend(quint64 id)
{
    // Its station tickets are settled with it, in the same write.
    if (const auto it = m_sends.constFind(id); it != m_sends.constEnd())
        m_stations.forgetOwner(it->owner);
    m_sends.remove(id);
    storeUnfinished();
}

QString KitchenDispatcher::newOwner()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

CountWriteRules KitchenDispatcher::countRules(const TicketSeat &seat,
                                              std::function<std::vector<PrintedUnits>()> follow)
{
    CountWriteRules rules;
    rules.conflicts = kPrintedStateAttempts;
    rules.failures = kPrintedStateAttempts;
    rules.pause = m_retryDelay;
    rules.status = QString(CartStatus::checkout);
    rules.whenClosed = [this, branch = seat.branchId, follow] { return cartHoldingLines(branch, follow()); };
    return rules;
}

PrintedStateResult KitchenDispatcher::printedState(const CountWriteResult &written)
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

QCoro::Task<PrintedStateResult> KitchenDispatcher::writeCounts(QString cartId, TicketSeat seat, CartSnapshot base,
                                                               CountChange change, std::vector<PrintedUnits> follow)
{
    CountedCart cart{cartId, seat.seatId, QString(CartStatus::checkout), std::move(base.lines), base.updatedAt};
    const CountWriteRules rules = countRules(seat, [follow] { return follow; });
    const CountWriteResult written = co_await m_uses.carts.writePrintedCounts(std::move(cart), change, rules);
    co_return printedState(written);
}

QCoro::Task<KitchenPrintResult> KitchenDispatcher::printKitchenReceipts(POSSettings settings, QString staffName,
                                                                        TicketSeat seat, std::vector<CartItem> lines,
                                                                        bool useExactQuantities, QString owner)
{
    KitchenPrintResult result;
    auto countOf = [&](const CartItem &line) { return useExactQuantities ? line.quantity : unprintedUnits(line); };
    // The catalogue only sorts the lines to their stations: a refresh that
    // failed keeps the units going, sorted by the catalogue last read, else
    // by each line's own rate (as a line the catalogue does not know).
    std::optional<CatalogData> catalog;
    try {
        catalog = co_await m_uses.catalog.future();
    } catch (...) {
        catalog = m_uses.catalog.value();
        qCWarning(lcKitchen).noquote() << "Katalog nicht verfügbar:" << errorText(std::current_exception())
                                       << (catalog ? "— Stationen nach dem zuletzt gelesenen Katalog"
                                                   : "— Stationen nach dem Steuersatz der Positionen");
    }
    const CatalogData *known = catalog ? &*catalog : nullptr;

    StationJob jobs[2];
    for (const CartItem &line : lines) {
        const qint64 count = countOf(line);
        if (count <= 0)
            continue;
        const Product *product = catalogProduct(known, line.productId);
        const bool deposit = product ? product->isDepositArticle : !known && line.isAutoAddedDeposit.value_or(false);
        if (deposit) {
            result.printed.push_back(printedUnitsOf(line, count));  // never on a ticket
            continue;
        }
        StationJob &job = jobs[int(stationOf(line, known))];
        job.items.append(ticketLine(line, count));
        CartItem units = line;
        units.quantity = count;
        job.lines.push_back(std::move(units));
        job.printed.push_back(printedUnitsOf(line, count));
    }

    // Both stations print at the same time; each result is kept apart.
    const bool monitor = outputModeUsesMonitor(resolveOutputMode(settings));
    std::optional<QCoro::Task<TicketPrinter::Outcome>> running[2];
    for (Station station : {Station::Kitchen, Station::Bar}) {
        const StationJob &job = jobs[int(station)];
        if (job.items.isEmpty())
            continue;
        const std::optional<PrinterInfo> printer = TicketPrinter::stationPrinter(settings, station);
        StationEntry entry{owner, TicketKind::Order, station, seat, staffName, job.lines, job.printed};
        running[int(station)].emplace(owner.isEmpty() ? m_tickets.print(printer, StationJournal::ticketOf(entry))
                                                      : m_stations.print(printer, std::move(entry)));
    }
    result.ok = true;
    for (Station station : {Station::Kitchen, Station::Bar}) {
        if (!running[int(station)])
            continue;
        const StationJob &job = jobs[int(station)];
        const TicketPrinter::Outcome outcome = co_await std::move(*running[int(station)]);
        // Without a printer the kitchen monitor, when the branch uses it,
        // still shows the station's order; else nothing reached the station.
        if (outcome == TicketPrinter::Outcome::Printed || (outcome == TicketPrinter::Outcome::NoPrinter && monitor)) {
            result.printed.insert(result.printed.end(), job.printed.begin(), job.printed.end());
        } else {
            result.ok = false;
            result.failed.push_back(StationFailure{station, outcome == TicketPrinter::Outcome::NoPrinter, job.printed});
            qCWarning(lcKitchen).noquote() << stationTitle(station) << "nicht gedruckt — Positionen bleiben offen";
        }
    }
    co_return result;
}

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

QString stationFailureText(const std::vector<StationFailure> &failed)
{
    QStringList parts;
    for (const StationFailure &f : failed) {
        parts << (f.noPrinter   ? QStringLiteral("Kein Drucker für %1 – nichts gedruckt").arg(stationTitle(f.station))
                  : f.atPrinter ? QStringLiteral("Bon %1 vom Drucker nicht bestätigt – bitte im Tischplan prüfen")
                                      .arg(stationTitle(f.station))
                                : QStringLiteral("Druck fehlgeschlagen (%1) – bitte erneut senden").arg(stationTitle(f.station)));
    }
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<PrintedStateResult> KitchenDispatcher::markItemsAsPrinted(QString cartId, TicketSeat seat,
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

QCoro::Task<std::optional<Cart>> KitchenDispatcher::cartHoldingLines(BranchId branch,
                                                                     std::vector<PrintedUnits> printed)
{
    const MapData map = co_await m_uses.maps.getMapData(branch);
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

void KitchenDispatcher::queueUnitsWithoutLine(const TicketSeat &seat, const std::vector<CartItem> &printedLines,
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
        queueCancellation(seat, *line, units.units);
    }
}

KitchenDispatcher::SeatTurn::~SeatTurn()
{
    if (dispatcher) {
        dispatcher->m_sendingSeats.remove(key);
        emit dispatcher->seatReleased(key);
    }
}

QCoro::Task<KitchenDispatcher::SeatTurn> KitchenDispatcher::takeSeatTurn(const TicketSeat &seat,
                                                                         const std::optional<QString> &cartId,
                                                                         CartSnapshot &cart)
{
    const QString key = seat.key();
    bool waited = false;
    while (m_sendingSeats.contains(key)) {
        waited = true;
        // Two sends of one seat can end in one turn: only nextSignal wakes
        // this waiter once. False only when the dispatcher itself is gone.
        const bool released = co_await nextSignal(this, &KitchenDispatcher::seatReleased, kWaitForever);
        if (!released)
            throw DomainError("Bondruck beendet");
    }
    m_sendingSeats.insert(key);
    SeatTurn turn;
    turn.dispatcher = this;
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

void KitchenDispatcher::takePrintedCounts(std::vector<CartItem> &lines, const std::vector<CartItem> &server)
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

// ---- cancellations ----------------------------------------------------------------

void KitchenDispatcher::queueCancellation(const TicketSeat &seat, CartItem line, qint64 quantity)
{
    if (quantity <= 0)
        return;
    // Units a named ticket holds may never have reached the station: their
    // STORNO waits on the ticket's answer.
    quantity = waitOnNamed(seat, line, quantity);
    if (quantity <= 0)
        return;
    if (holdWhilePrinting(seat, line, quantity))
        return;
    m_seats.insert(seat.key(), seat);
    m_cancellations[seat.key()].append(CancellationEntry{std::move(line), quantity});
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
}

void KitchenDispatcher::keepAtStation(const TicketSeat &seat, const QString &cartId,
                                      const QList<CancellationEntry> &units, bool store)
{
    if (units.isEmpty())
        m_atStation.remove(seat.key());
    else
        m_atStation.insert(seat.key(), AtStation{seat, cartId, units});
    if (store)
        storeUnfinished();
}

QList<CancellationEntry> KitchenDispatcher::keptAtStation(const TicketSeat &seat, const QString &cartId) const
{
    const auto it = m_atStation.constFind(seat.key());
    return it == m_atStation.constEnd() || it->cartId != cartId ? QList<CancellationEntry>() : it->units;
}

QCoro::Task<void> KitchenDispatcher::resumeAtStation(AtStation kept)
{
    const QString table = kept.seat.tableName + QStringLiteral(": ");
    std::optional<Cart> server;
    try {
        server = co_await m_uses.carts.getCart(kept.seat.seatId, kept.seat.branchId);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Warenkorb für offenen Storno nicht lesbar:" << errorText(std::current_exception());
        co_return;  // kept: the next start reads again
    }
    m_atStation.remove(kept.seat.key());
    const bool open = server && server->id == kept.cartId &&
                      (server->status == CartStatus::active || server->status == CartStatus::checkout);
    if (!open) {
        // Paid, cleared or moved since: whether the minus landed first is
        // not known here. The waiter asks at the station.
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

QList<CancellationEntry> KitchenDispatcher::pendingCancellations(const TicketSeat &seat) const
{
    return m_cancellations.value(seat.key());
}

qint64 KitchenDispatcher::pendingCancellationCount(const TicketSeat &seat, const QString &productId) const
{
    qint64 sum = 0;
    for (const CancellationEntry &entry : m_cancellations.value(seat.key()) + heldCancellations(seat)) {
        if (entry.line.productId == productId)
            sum += entry.quantity;
    }
    return sum;
}

bool KitchenDispatcher::hasPendingCancellations(const TicketSeat &seat) const
{
    return !m_cancellations.value(seat.key()).isEmpty() || !heldCancellations(seat).isEmpty();
}

KitchenDispatcher::UnfinishedSend *KitchenDispatcher::claimUnderWay(const TicketSeat &seat, const CartItem &line)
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

bool KitchenDispatcher::holdWhilePrinting(const TicketSeat &seat, const CartItem &line, qint64 quantity)
{
    UnfinishedSend *send = claimUnderWay(seat, line);
    if (!send)
        return false;
    send->held.append(CancellationEntry{line, quantity});
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
    return true;
}

void KitchenDispatcher::settleHeld(UnfinishedSend &send, std::vector<PrintedUnits> &notPrinted)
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
    m_seats.insert(key, send.seat);
    m_cancellations[key] += owed;
    storeUnfinished();
    emit pendingCancellationsChanged(key);
    startPendingCancellations(send.seat, send.staffName);
}

QList<CancellationEntry> KitchenDispatcher::heldCancellations(const TicketSeat &seat) const
{
    QList<CancellationEntry> held;
    for (const UnfinishedSend &send : m_sends) {
        if (send.seat.key() == seat.key())
            held += send.held;
    }
    return held;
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
    const QList<CancellationEntry> taken = m_cancellations.take(seat.key());
    if (taken.isEmpty()) {
        qCInfo(lcKitchen).noquote() << "No pending cancellations to print";
        co_return true;
    }
    // Stored until printed: a quit in the middle prints them at the next start.
    InFlight inFlight(*this, seat, taken);
    emit pendingCancellationsChanged(seat.key());

    QList<CancellationEntry> failed;
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(seat.branchId);
        if (settings.isFallback)
            throw DomainError("Einstellungen nicht geladen");
        const CatalogData catalog = co_await m_uses.catalog.future();
        const std::array<StationJob, 2> jobs = cancellationJobs(taken, catalog);
        // One station after the other, kitchen first; a station without a
        // printer has nowhere to print and its entries are done.
        failed = co_await printCancellationJobs(m_stations, settings, jobs, seat, staffName, true, inFlight.owner(),
                                                inFlight.progress(), stornoAtPrinter());
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Error printing combined cancellation receipt:"
                                       << errorText(std::current_exception());
        failed = taken;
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
        if (owed > 0 && !holdWhilePrinting(seat, line, owed))
            entries.append(CancellationEntry{line, owed});
    }
    entries += m_cancellations.take(seat.key());
    storeUnfinished();
    emit pendingCancellationsChanged(seat.key());
    if (!entries.isEmpty())
        track(printFullCancellation(std::move(seat), std::move(entries), std::move(staffName)));
}

QCoro::Task<void> KitchenDispatcher::printFullCancellation(TicketSeat seat, QList<CancellationEntry> entries,
                                                           QString staffName)
{
    InFlight inFlight(*this, seat, entries);
    QList<CancellationEntry> failed;
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(seat.branchId);
        if (settings.isFallback)
            throw DomainError("Einstellungen nicht geladen");
        const CatalogData catalog = co_await m_uses.catalog.future();
        const std::array<StationJob, 2> jobs = cancellationJobs(entries, catalog);
        failed = co_await printCancellationJobs(m_stations, settings, jobs, seat, staffName, !seat.kioskMode,
                                                inFlight.owner(), inFlight.progress(), stornoAtPrinter());
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "[ClearCart] Stornobon error:" << errorText(std::current_exception());
        failed = entries;
    }
    if (m_stations.ending())
        co_return;
    inFlight.settleAll();
    if (failed.isEmpty())
        co_return;
    requeue(seat, failed);
    emit failureNotice(seat.tableName + QStringLiteral(": ") + kCancellationFailed);
}

// ---- the tickets of a booking -------------------------------------------------------

quint64 KitchenDispatcher::keepBookedUnits(TicketSeat seat, QString staffName, std::vector<CartItem> lines)
{
    std::erase_if(lines, [](const CartItem &line) { return line.quantity <= 0; });
    if (lines.empty())
        return 0;
    const quint64 id = ++m_lastMarkId;
    OwedTicket ticket{std::move(seat), std::move(staffName), std::move(lines), newOwner()};
    ticket.held = true;
    m_owed.insert(id, std::move(ticket));
    if (!storeUnfinished())
        qCWarning(lcKitchen).noquote() << "Bon der Rechnung nicht gespeichert — wird trotzdem gedruckt";
    return id;
}

std::vector<CartItem> KitchenDispatcher::bookedUnits(quint64 id) const
{
    const auto it = m_owed.constFind(id);
    return it == m_owed.constEnd() ? std::vector<CartItem>() : it->lines;
}

void KitchenDispatcher::setBookedUnits(quint64 id, std::vector<CartItem> lines)
{
    const auto it = m_owed.find(id);
    if (it == m_owed.end() || it->busy)
        return;
    std::erase_if(lines, [](const CartItem &line) { return line.quantity <= 0; });
    if (lines.empty())
        m_owed.erase(it);
    else
        it->lines = std::move(lines);
    owedChanged();
}

QCoro::Task<KitchenPrintResult> KitchenDispatcher::printBookedUnits(quint64 id, POSSettings settings)
{
    const Job job(*this);
    if (const auto it = m_owed.find(id); it != m_owed.end())
        it->held = false;
    std::optional<POSSettings> given = std::move(settings);
    const KitchenPrintResult result = co_await printOwed(id, std::move(given));
    co_return result;
}

void KitchenDispatcher::printKeptUnits(quint64 id)
{
    releaseBookedUnits(id);
    track(resumeOwed(id));
}

void KitchenDispatcher::releaseBookedUnits(quint64 id)
{
    const auto it = m_owed.find(id);
    if (it == m_owed.end() || !it->held)
        return;
    it->held = false;
    owedChanged();
}

QCoro::Task<KitchenPrintResult> KitchenDispatcher::printOwed(quint64 id, std::optional<POSSettings> given)
{
    const Job job(*this);
    // A print of this ticket under way is joined: one print at a time.
    std::function<QCoro::Task<KitchenPrintResult>()> print = [this, id, given] { return printOwedNow(id, given); };
    const QStringList keys{QString::number(id)};
    const KitchenPrintResult result = co_await m_owedPrints.run(keys, std::move(print));
    co_return result;
}

QCoro::Task<KitchenPrintResult> KitchenDispatcher::printOwedNow(quint64 id, std::optional<POSSettings> given)
{
    KitchenPrintResult result;
    auto it = m_owed.find(id);
    if (it == m_owed.end() || it->busy)
        co_return result;
    if (it->cartId) {
        // Units cancelled since it was named (here or at another till) are
        // not made now: it prints what the saved cart still holds, nothing
        // when the table was cleared, all when it was paid.
        const OwedTicket named = *it;
        NamedFate fate = NamedFate::Print;
        try {
            fate = co_await trimToSavedCart(id);
        } catch (...) {
            qCWarning(lcKitchen).noquote() << "Warenkorb vor dem Nachdruck nicht lesbar:" << errorText(std::current_exception());
            it = m_owed.find(id);
            if (it != m_owed.end())
                result.failed = {StationFailure{it->station.value_or(Station::Kitchen), false, {}}};
            co_return result;
        }
        it = m_owed.find(id);
        if (fate != NamedFate::Print || it == m_owed.end()) {
            // It leaves with a word; a STORNO waiting on it is not owed,
            // since the station never made what it names.
            const bool here = !named.stornoOnArrival.isEmpty();
            std::vector<CartItem> units = named.lines;
            for (const CancellationEntry &entry : named.stornoOnArrival) {
                CartItem line = entry.line;
                line.quantity = entry.quantity;
                units.push_back(std::move(line));
            }
            const QString text = named.seat.tableName + QStringLiteral(": ") +
                                 (fate == NamedFate::Cancelled
                                      ? (here ? kNamedCancelledHere : kNamedCancelledElsewhere).arg(lineUnitsText(units))
                                      : kNamedNothingLeft.arg(lineUnitsText(units)));
            if (it != m_owed.end())
                m_owed.erase(it);
            owedChanged();
            qCInfo(lcKitchen).noquote() << text;
            if (named.unconfirmed)
                emit noticeWithdrawn(named.owner);
            emit failureNotice(text);
            emit owedTicketPrinted(id);
            result.ok = true;
            co_return result;
        }
        if (it->busy)
            co_return result;
    }
    it->busy = true;
    const OwedTicket ticket = *it;
    // Nothing printed, nothing told why (the catalogue or the settings
    // could not be read): every unit is still owed.
    const auto allOwed = [&ticket] {
        KitchenPrintResult none;
        none.failed = {StationFailure{ticket.station.value_or(Station::Kitchen), false, {}}};
        for (const CartItem &line : ticket.lines)
            none.failed.front().units.push_back(printedUnitsOf(line, line.quantity));
        return none;
    };
    bool monitorOnly = false;
    try {
        POSSettings settings;
        if (given)
            settings = std::move(*given);
        else
            settings = co_await m_uses.settings.loadSettings(ticket.seat.branchId);
        if (settings.isFallback)
            throw DomainError("Einstellungen nicht geladen");
        monitorOnly = outputModeIsMonitorOnly(resolveOutputMode(settings)) && ticket.kind == TicketKind::Order;
        if (monitorOnly) {
            // The kitchen monitor shows the branch's orders: no ticket is owed.
            result.ok = true;
        } else if (ticket.station) {
            // One station's ticket: that station prints it, and only it.
            std::vector<PrintedUnits> records;
            for (const CartItem &line : ticket.lines)
                records.push_back(printedUnitsOf(line, line.quantity));
            StationEntry entry{ticket.owner, ticket.kind, *ticket.station, ticket.seat, ticket.staffName, ticket.lines,
                               records};
            const TicketPrinter::Outcome outcome =
                co_await m_stations.print(TicketPrinter::stationPrinter(settings, *ticket.station), std::move(entry));
            result.ok = outcome == TicketPrinter::Outcome::Printed;
            if (result.ok)
                result.printed = records;
            else
                result.failed = {StationFailure{*ticket.station, outcome == TicketPrinter::Outcome::NoPrinter, records}};
        } else {
            result = co_await printKitchenReceipts(settings, ticket.staffName, ticket.seat, ticket.lines, true,
                                                   ticket.owner);
            if (!result.ok && result.failed.empty())
                result = allOwed();
        }
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Bon der Rechnung nicht gedruckt:" << errorText(std::current_exception());
        result = allOwed();
    }
    if (m_stations.ending())
        co_return result;  // the next start looks at its station tickets
    // A station whose job failed after its first byte may have printed it:
    // what is left of the ticket is named, never printed again by itself.
    const std::vector<StationEntry> entries = m_stations.entriesOf(ticket.owner);
    const bool atPrinter = std::any_of(entries.begin(), entries.end(),
                                       [](const StationEntry &e) { return e.state == PrintState::AtPrinter; });
    // Its station tickets are settled with the ticket's next write.
    m_stations.forgetOwner(ticket.owner);
    it = m_owed.find(id);
    if (it == m_owed.end()) {
        storeUnfinished();
        co_return result;
    }
    // Still owed: the units of a station that did not print. A station with
    // no printer at all has nowhere to print them; the waiter was told.
    std::vector<PrintedUnits> owedUnits;
    for (const StationFailure &failure : result.failed) {
        if (!failure.noPrinter)
            owedUnits.insert(owedUnits.end(), failure.units.begin(), failure.units.end());
    }
    std::vector<CartItem> left;
    for (const CartItem &line : ticket.lines) {
        const auto owed = std::find(owedUnits.begin(), owedUnits.end(), printedUnitsOf(line, line.quantity));
        if (owed == owedUnits.end())
            continue;
        owedUnits.erase(owed);
        left.push_back(line);
    }
    const bool printed = left.empty();
    if (printed) {
        m_owed.erase(it);
        if (result.ok && !monitorOnly)
            qCInfo(lcKitchen).noquote() << "Bon der Rechnung gedruckt:" << ticket.seat.tableName << lineUnitsText(ticket.lines);
    } else {
        // What failed left nothing at a printer: a station that did print
        // took its own units off the ticket.
        it->lines = std::move(left);
        // A named ticket stays named until it prints or is taken off.
        it->unconfirmed = ticket.unconfirmed || atPrinter;
        it->busy = false;
        it->held = false;
    }
    owedChanged();
    if (!printed && (ticket.unconfirmed || atPrinter)) {
        // Said at once, whoever started the print: the warning it replaces
        // (under the same key) named a ticket this print did not settle.
        const QString place = ticket.station ? stationPlace(*ticket.station) : QStringLiteral("in Küche/Theke");
        const OwedTicket &left = *m_owed.constFind(id);
        const QString text =
            ticket.seat.tableName + QStringLiteral(": ") +
            (atPrinter ? kNotConfirmed.arg(ticket.kind == TicketKind::Storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon"),
                                          place, lineUnitsText(left.lines)) : kNamedNotPrinted.arg(lineUnitsText(left.lines)));
        qCWarning(lcKitchen).noquote() << text;
        emit failureNotice(text, ticket.owner);
    }
    if (printed) {
        // The warning that asked the waiter to print it no longer holds.
        if (ticket.unconfirmed)
            emit noticeWithdrawn(ticket.owner);
        emit owedTicketPrinted(id);
    }
    co_return result;
}

void KitchenDispatcher::owedChanged()
{
    storeUnfinished();
    const bool waiting =
        std::any_of(m_owed.cbegin(), m_owed.cend(), [](const OwedTicket &t) { return !t.held && !t.unconfirmed; });
    if (!waiting)
        m_owedRetry.stop();
    else if (!m_owedRetry.isActive())
        m_owedRetry.start();
    emit owedTicketsChanged();
}

QCoro::Task<void> KitchenDispatcher::resumeOwed(quint64 id)
{
    const KitchenPrintResult print = co_await printOwed(id);
    const auto it = m_owed.constFind(id);
    if (print.ok || it == m_owed.constEnd() || it->unconfirmed)
        co_return;  // a named ticket's failed print said so itself
    const QString text = it->seat.tableName + QStringLiteral(": ") + kOwedNotPrinted.arg(lineUnitsText(it->lines));
    qCWarning(lcKitchen).noquote() << text;
    emit failureNotice(text);
}

void KitchenDispatcher::retryOwed()
{
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (!it->busy && !it->held && !it->unconfirmed)
            track([](KitchenDispatcher *self, quint64 id) -> QCoro::Task<void> {
                co_await self->printOwed(id);
            }(this, it.key()));
    }
}

QStringList KitchenDispatcher::owedTickets(const BranchId &branch) const
{
    QStringList out;
    for (const OwedEntry &entry : owedEntries(branch))
        out << entry.text;
    return out;
}

QList<KitchenDispatcher::OwedEntry> KitchenDispatcher::owedEntries(const BranchId &branch) const
{
    QList<OwedEntry> out;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        const OwedTicket &ticket = *it;
        if (ticket.seat.branchId != branch || ticket.held)
            continue;
        const QString place = ticket.station ? stationPlace(*ticket.station) : QStringLiteral("in Küche/Theke");
        // The units its "Drucken" would print, and the STORNO its
        // "Angekommen" would.
        QString units = ticket.lines.empty() ? QStringLiteral("nichts mehr zu drucken") : lineUnitsText(ticket.lines);
        if (!ticket.stornoOnArrival.isEmpty())
            units += kStornoOnArrival.arg(stornoEntriesText(ticket.stornoOnArrival));
        out.append({it.key(),
                    ticket.seat.tableName + QStringLiteral(": ") +
                        (ticket.kind == TicketKind::Storno ? QStringLiteral("STORNO ") : QString()) + units +
                        (ticket.unconfirmed ? kOwedAskFirst.arg(place) : QString()),
                    ticket.unconfirmed});
    }
    return out;
}

void KitchenDispatcher::printOwedTickets()
{
    // The waiter says the printer is back: its pause after a failure is not waited out.
    m_uses.printers.hub().availability().clear();
    retryOwed();
}

void KitchenDispatcher::actOnOwed(quint64 id, NamedAction action)
{
    const auto it = m_owed.find(id);
    if (it == m_owed.end() || it->held)
        return;
    if (action == NamedAction::Print) {
        m_uses.printers.hub().availability().clear();
        track([](KitchenDispatcher *self, quint64 ticket) -> QCoro::Task<void> {
            co_await self->printOwed(ticket);
        }(this, id));
        return;
    }
    // It arrived: nothing of it is owed any more. One printing right now is
    // left to its print, which settles it either way.
    if (it->busy)
        return;
    const bool named = it->unconfirmed;
    const OwedTicket ticket = *it;
    qCInfo(lcKitchen).noquote() << "Bon laut Station angekommen:" << it->seat.tableName << lineUnitsText(it->lines);
    m_owed.erase(it);
    // Units cancelled while its fate was unknown are at the station: their
    // STORNO is owed now, kept in the same write that lets the ticket go.
    if (!ticket.stornoOnArrival.isEmpty()) {
        m_seats.insert(ticket.seat.key(), ticket.seat);
        m_cancellations[ticket.seat.key()] += ticket.stornoOnArrival;
    }
    owedChanged();
    if (named)
        emit noticeWithdrawn(ticket.owner);
    if (!ticket.stornoOnArrival.isEmpty()) {
        emit pendingCancellationsChanged(ticket.seat.key());
        startPendingCancellations(ticket.seat, ticket.staffName);
    }
}

void KitchenDispatcher::keepUnconfirmedClaim(const TicketSeat &seat, const QString &staffName,
                                             std::vector<CartItem> lines, const QString &cartId)
{
    std::erase_if(lines, [](const CartItem &line) { return line.quantity <= 0; });
    if (lines.empty())
        return;
    OwedTicket ticket{seat, staffName, std::move(lines), newOwner()};
    ticket.unconfirmed = true;
    ticket.cartId = cartId;
    const QString text = seat.tableName + QStringLiteral(": ") + kClaimUnconfirmed.arg(lineUnitsText(ticket.lines));
    qCWarning(lcKitchen).noquote() << text;
    const QString key = ticket.owner;
    m_owed.insert(++m_lastMarkId, std::move(ticket));
    owedChanged();
    emit failureNotice(text, key);
}

void KitchenDispatcher::trimNamed(const TicketSeat &seat, const CartItem &line, qint64 kept)
{
    const PrintedUnits cancelled = printedUnitsOf(line, 1);
    bool changed = false;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        OwedTicket &ticket = *it;
        if (!ticket.cartId || ticket.busy || ticket.kind != TicketKind::Order || ticket.seat.key() != seat.key()) {
            ++it;
            continue;
        }
        // The units the cart keeps go to the named tickets in the order
        // they were kept; what is left over is gone from the table.
        for (CartItem &named : ticket.lines) {
            if (!sameLine(printedUnitsOf(named, 1), cancelled))
                continue;
            const qint64 left = std::min(named.quantity, kept);
            kept -= left;
            changed = changed || left != named.quantity;
            named.quantity = left;
        }
        std::erase_if(ticket.lines, [](const CartItem &l) { return l.quantity <= 0; });
        // One whose STORNO waits on its answer stays for that answer.
        if (!ticket.lines.empty() || !ticket.stornoOnArrival.isEmpty()) {
            ++it;
            continue;
        }
        const QString owner = ticket.owner;
        qCInfo(lcKitchen).noquote() << "Benannter Bon storniert:" << seat.tableName;
        it = m_owed.erase(it);
        emit noticeWithdrawn(owner);
    }
    if (changed)
        owedChanged();
}

qint64 KitchenDispatcher::waitOnNamed(const TicketSeat &seat, const CartItem &line, qint64 quantity)
{
    const PrintedUnits unit = printedUnitsOf(line, 1);
    const auto names = [&](const OwedTicket &ticket) {
        return ticket.cartId && !ticket.busy && !ticket.held && ticket.kind == TicketKind::Order &&
               ticket.seat.key() == seat.key();
    };
    qint64 named = 0;
    for (const OwedTicket &ticket : std::as_const(m_owed)) {
        if (!names(ticket))
            continue;
        for (const CartItem &l : ticket.lines) {
            if (sameLine(printedUnitsOf(l, 1), unit))
                named += l.quantity;
        }
    }
    // The station surely holds the printed units no named ticket holds:
    // those are cancelled first, the rest waits on the named tickets.
    const qint64 printed = std::min(line.quantity, line.printedQuantity.value_or(0));
    const qint64 sure = std::max<qint64>(0, printed - named);
    qint64 waiting = std::min(named, std::max<qint64>(0, quantity - sure));
    if (waiting <= 0)
        return quantity;
    const qint64 owedNow = quantity - waiting;
    for (auto it = m_owed.begin(); it != m_owed.end() && waiting > 0; ++it) {
        if (!names(*it))
            continue;
        for (CartItem &l : it->lines) {
            if (waiting <= 0 || !sameLine(printedUnitsOf(l, 1), unit))
                continue;
            const qint64 take = std::min(l.quantity, waiting);
            l.quantity -= take;
            waiting -= take;
            it->stornoOnArrival.append(CancellationEntry{line, take});
        }
        std::erase_if(it->lines, [](const CartItem &l) { return l.quantity <= 0; });
        qCInfo(lcKitchen).noquote() << "Storno wartet auf den benannten Bon:" << seat.tableName << line.productName;
    }
    owedChanged();
    return owedNow;
}

QCoro::Task<KitchenDispatcher::NamedFate> KitchenDispatcher::trimToSavedCart(quint64 id)
{
    const OwedTicket before = m_owed.value(id);
    // The cart read by its id says what became of the table: still open
    // (the ticket holds no more than it keeps printed), paid (its units
    // are owed to the station), or cleared ("completed" with no lines).
    std::optional<Cart> cart;
    bool byId = true;
    try {
        cart = co_await m_uses.carts.getCartById(*before.cartId);
    } catch (const ApiError &e) {
        // A back office that reads carts only by their seat.
        if (!e.status() || *e.status() < 400 || *e.status() >= 500)
            throw;
        byId = false;
    }
    if (!byId) {
        const std::optional<Cart> seatCart = co_await m_uses.carts.getCart(before.seat.seatId, before.seat.branchId);
        if (seatCart && seatCart->id == before.cartId)
            cart = seatCart;
        else
            cart.reset();
    }
    if (!m_owed.contains(id))
        co_return NamedFate::NothingLeft;
    // Unknown, or paid: what was paid is owed to the station.
    if (!cart || cart->status == kPaid)
        co_return NamedFate::Print;
    const bool open = cart->status == CartStatus::active || cart->status == CartStatus::checkout;
    if (!open && cart->items.empty()) {
        // Closed without lines: cleared, or its lines moved to another table.
        std::vector<PrintedUnits> records;
        for (const CartItem &line : before.lines)
            records.push_back(printedUnitsOf(line, line.quantity));
        cart = co_await cartHoldingLines(before.seat.branchId, records);
        if (!m_owed.contains(id))
            co_return NamedFate::NothingLeft;
        if (!cart)
            co_return NamedFate::Cancelled;
    }
    for (const CartItem &line : before.lines) {
        qint64 kept = 0;
        for (const CartItem &saved : cart->items) {
            if (sameLine(printedUnitsOf(saved, 1), printedUnitsOf(line, 1)))
                kept += std::min(saved.quantity, saved.printedQuantity.value_or(0));
        }
        trimNamed(before.seat, line, kept);
    }
    const auto it = m_owed.constFind(id);
    co_return it == m_owed.constEnd() || it->lines.empty() ? NamedFate::NothingLeft : NamedFate::Print;
}

void KitchenDispatcher::setOwedRetryInterval(std::chrono::milliseconds interval)
{
    m_owedRetry.setInterval(interval);
}

// ---- what survives a quit ------------------------------------------------------------

namespace {

// A send as versions of the app before the claim cycle kept it: its phase a
// number (claiming, claimed, printing, releasing: the same steps in the same
// order), the cart's id, lines and stamp and the records beside the seat.
// Read as the claim it stands for, a till updated in the middle of a send
// finishes it; the next write keeps it in the present form.
ClaimRecord claimOfEarlierSend(const QJsonObject &json, const TicketSeat &seat)
{
    const JsonReader r(json, QStringLiteral("Bestellung"));
    const int phase = r.requireInt(QStringLiteral("phase"));
    if (phase < int(ClaimPhase::Claiming) || phase > int(ClaimPhase::Releasing))
        throw DomainError("unbekannter Stand");
    ClaimRecord claim;
    claim.phase = ClaimPhase(phase);
    claim.cart = CountedCart{r.requireString(QStringLiteral("cartId")), seat.seatId, QString(CartStatus::checkout), {},
                             r.optString(QStringLiteral("updatedAt"))};
    for (const QJsonValue &line : json.value(QStringLiteral("lines")).toArray())
        claim.cart.lines.push_back(CartItem::fromJson(line.toObject()));
    for (const QJsonValue &p : json.value(QStringLiteral("records")).toArray())
        claim.records.push_back(printedUnitsFromJson(p.toObject()));
    return claim;
}

}  // namespace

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

bool KitchenDispatcher::storeUnfinished()
{
    QJsonArray cancellations;
    auto entryJson = [&](const QString &seatKey, const CancellationEntry &entry) {
        return QJsonObject{{QStringLiteral("seat"), seatToJson(m_seats.value(seatKey))},
                           {QStringLiteral("line"), entry.line.toJson()},
                           {QStringLiteral("quantity"), entry.quantity}};
    };
    // An entry at its station is kept by the station journal, not here.
    for (const PrintingStorno &printing : std::as_const(m_printing)) {
        for (qsizetype i = 0; i < printing.entries.size(); ++i) {
            if (printing.steps[i] == StornoStep::Waiting)
                cancellations.append(entryJson(printing.seatKey, printing.entries[i]));
        }
    }
    for (auto it = m_cancellations.cbegin(); it != m_cancellations.cend(); ++it) {
        for (const CancellationEntry &entry : it.value())
            cancellations.append(entryJson(it.key(), entry));
    }
    QJsonArray marks;
    for (const UnfinishedMark &mark : std::as_const(m_marks)) {
        QJsonArray printed;
        for (const PrintedUnits &p : mark.printed)
            printed.append(printedUnitsToJson(p));
        QJsonObject json{{QStringLiteral("cartId"), mark.cartId},
                         {QStringLiteral("seat"), seatToJson(mark.seat)},
                         {QStringLiteral("lines"), toJsonArray(mark.cart.lines)},
                         {QStringLiteral("printed"), printed}};
        insertIfPresent(json, QStringLiteral("updatedAt"), mark.cart.updatedAt);
        marks.append(json);
    }
    QJsonArray sends;
    for (const UnfinishedSend &send : std::as_const(m_sends)) {
        const QJsonArray held = entriesToJson(send.held);
        QJsonObject json{{QStringLiteral("claim"), send.claim.toJson()},
                         {QStringLiteral("seat"), seatToJson(send.seat)},
                         {QStringLiteral("staffName"), send.staffName},
                         {QStringLiteral("held"), held},
                         {QStringLiteral("owner"), send.owner}};
        if (send.beforeClaim)
            json.insert(QStringLiteral("beforeClaim"), true);
        sends.append(json);
    }
    QJsonArray owed;
    for (const OwedTicket &ticket : std::as_const(m_owed)) {
        QJsonObject json{{QStringLiteral("seat"), seatToJson(ticket.seat)},
                         {QStringLiteral("staffName"), ticket.staffName},
                         {QStringLiteral("lines"), toJsonArray(ticket.lines)},
                         {QStringLiteral("owner"), ticket.owner}};
        if (ticket.station)
            json.insert(QStringLiteral("station"), stationTitle(*ticket.station));
        if (ticket.kind == TicketKind::Storno)
            json.insert(QStringLiteral("storno"), true);
        if (ticket.unconfirmed)
            json.insert(QStringLiteral("unconfirmed"), true);
        insertIfPresent(json, QStringLiteral("cartId"), ticket.cartId);
        if (!ticket.stornoOnArrival.isEmpty())
            json.insert(QStringLiteral("stornoOnArrival"), entriesToJson(ticket.stornoOnArrival));
        owed.append(json);
    }
    QJsonArray atStation;
    for (const AtStation &kept : std::as_const(m_atStation))
        atStation.append(QJsonObject{{QStringLiteral("seat"), seatToJson(kept.seat)},
                                     {QStringLiteral("cartId"), kept.cartId},
                                     {QStringLiteral("units"), entriesToJson(kept.units)}});
    QJsonObject all;
    for (const auto &[name, list] : {std::pair{QStringLiteral("cancellations"), cancellations},
                                     std::pair{QStringLiteral("atStation"), atStation},
                                     std::pair{QStringLiteral("marks"), marks}, std::pair{QStringLiteral("sends"), sends},
                                     std::pair{QStringLiteral("owed"), owed},
                                     std::pair{QStringLiteral("stations"), m_stations.toJson()}}) {
        if (!list.isEmpty())
            all.insert(name, list);
    }
    return m_journal.replaceAll(all);
}

void KitchenDispatcher::resumeUnfinished()
{
    if (m_resumed)
        return;
    m_resumed = true;
    qsizetype unreadable = 0;
    // A store whose text does not read at all (cut as it was written) is
    // set aside whole, as its records are below.
    if (const std::optional<QString> text = m_uses.preferences.getString(m_journal.key()); text && !text->isEmpty()) {
        QJsonParseError error;
        if (!QJsonDocument::fromJson(text->toUtf8(), &error).isObject()) {
            setAsideUnreadable(m_uses.preferences, m_journal.key(), {*text});
            m_journal.replaceAll({});
            ++unreadable;
        }
    }
    const QJsonObject all = m_journal.records();
    if (all.isEmpty() && unreadable == 0)
        return;
    // A ticket whose record does not read is neither printed nor dropped:
    // set aside where no start looks, before any write of the store, and named.
    const QStringList unreadableStations = m_stations.restore(all.value(QStringLiteral("stations")).toArray());
    setAsideUnreadable(m_uses.preferences, m_journal.key(), unreadableStations);
    unreadable += unreadableStations.size();
    // A record that does not read whole (one damaged line) is never acted
    // on and never dropped without a word: set aside and named.
    const auto setAside = [&](const QJsonValue &value) {
        setAsideUnreadable(m_uses.preferences, m_journal.key(),
                           {QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))});
        ++unreadable;
    };
    // STORNO tickets a version before the station journal kept as under
    // way at their station: they may have come out.
    std::vector<StationEntry> earlierCutShort;
    for (const QJsonValue &value : all.value(QStringLiteral("cancellations")).toArray()) {
        try {
            const QJsonObject json = value.toObject();
            const TicketSeat seat = seatFromJson(json.value(QStringLiteral("seat")).toObject());
            const JsonReader r(json, QStringLiteral("Storno"));
            CartItem line = CartItem::fromJson(r.requireObject(QStringLiteral("line")));
            const qint64 quantity = r.requireInt<qint64>(QStringLiteral("quantity"));
            if (const QJsonValue station = json.value(QStringLiteral("atStation")); station.isDouble()) {
                line.quantity = quantity;
                earlierCutShort.push_back(StationEntry{{}, TicketKind::Storno,
                                                       station.toInt() == int(Station::Bar) ? Station::Bar : Station::Kitchen,
                                                       seat, unknownStaffName(), {std::move(line)}, {},
                                                       StationEntry::State::AtPrinter});
                continue;
            }
            m_seats.insert(seat.key(), seat);
            m_cancellations[seat.key()].append(CancellationEntry{std::move(line), quantity});
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Storno nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    std::vector<AtStation> atStation;
    for (const QJsonValue &value : all.value(QStringLiteral("atStation")).toArray()) {
        try {
            const JsonReader r(value.toObject(), QStringLiteral("Storno"));
            AtStation kept{seatFromJson(r.requireObject(QStringLiteral("seat"))), r.requireString(QStringLiteral("cartId")),
                           entriesFromJson(r.requireArray(QStringLiteral("units")))};
            m_atStation.insert(kept.seat.key(), kept);
            atStation.push_back(std::move(kept));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Storno nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    std::vector<UnfinishedMark> marks;
    for (const QJsonValue &value : all.value(QStringLiteral("marks")).toArray()) {
        try {
            const QJsonObject json = value.toObject();
            UnfinishedMark mark;
            mark.cartId = json.value(QStringLiteral("cartId")).toString();
            mark.seat = seatFromJson(json.value(QStringLiteral("seat")).toObject());
            for (const QJsonValue &line : json.value(QStringLiteral("lines")).toArray())
                mark.cart.lines.push_back(CartItem::fromJson(line.toObject()));
            if (json.value(QStringLiteral("updatedAt")).isString())
                mark.cart.updatedAt = json.value(QStringLiteral("updatedAt")).toString();
            for (const QJsonValue &p : json.value(QStringLiteral("printed")).toArray())
                mark.printed.push_back(printedUnitsFromJson(p.toObject()));
            marks.push_back(std::move(mark));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherte Druckmengen nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    std::vector<quint64> sends;
    for (const QJsonValue &value : all.value(QStringLiteral("sends")).toArray()) {
        try {
            const QJsonObject json = value.toObject();
            const JsonReader r(json, QStringLiteral("Bestellung"));
            UnfinishedSend send;
            send.seat = seatFromJson(json.value(QStringLiteral("seat")).toObject());
            send.claim = json.contains(QStringLiteral("claim"))
                             ? ClaimRecord::fromJson(r.requireObject(QStringLiteral("claim")))
                             : claimOfEarlierSend(json, send.seat);
            send.staffName = r.requireString(QStringLiteral("staffName"));
            send.beforeClaim = r.optBool(QStringLiteral("beforeClaim")).value_or(false);
            send.owner = r.optString(QStringLiteral("owner")).value_or(QString());
            send.held = entriesFromJson(json.value(QStringLiteral("held")).toArray());
            const quint64 id = ++m_lastMarkId;
            m_sends.insert(id, std::move(send));
            sends.push_back(id);
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherte Bestellung nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    QStringList cutShortOwed;
    for (const QJsonValue &value : all.value(QStringLiteral("owed")).toArray()) {
        try {
            const QJsonObject json = value.toObject();
            const JsonReader r(json, QStringLiteral("Bon"));
            OwedTicket ticket;
            ticket.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            ticket.staffName = r.requireString(QStringLiteral("staffName"));
            ticket.lines = r.requireList<CartItem>(QStringLiteral("lines"), &CartItem::fromJson);
            ticket.unconfirmed = r.optBool(QStringLiteral("unconfirmed")).value_or(false);
            ticket.cartId = r.optString(QStringLiteral("cartId"));
            ticket.owner = r.optString(QStringLiteral("owner")).value_or(newOwner());
            ticket.stornoOnArrival = entriesFromJson(json.value(QStringLiteral("stornoOnArrival")).toArray());
            if (const auto station = r.optString(QStringLiteral("station")))
                ticket.station = *station == stationTitle(Station::Bar) ? Station::Bar : Station::Kitchen;
            if (r.optBool(QStringLiteral("storno")).value_or(false))
                ticket.kind = TicketKind::Storno;
            if (r.optBool(QStringLiteral("printing")).value_or(false)) {
                // Kept by a version before the station journal, its bytes out
                // at some station: it may have come out, and printed again the
                // kitchen cooks twice. Printed only at the waiter's word.
                const QString text = ticket.seat.tableName + QStringLiteral(": ") + kOwedCutShort.arg(lineUnitsText(ticket.lines));
                qCWarning(lcKitchen).noquote() << text;
                cutShortOwed << text;
                ticket.unconfirmed = true;
            }
            // Its station tickets under way when the till ended: what a
            // station printed leaves it, what was at a printer is kept apart
            // for the waiter's word, the rest prints as before.
            for (const StationEntry &entry : m_stations.takeLeft(ticket.owner)) {
                for (const PrintedUnits &record : entry.records) {
                    const auto line = std::find_if(ticket.lines.begin(), ticket.lines.end(), [&](const CartItem &l) {
                        return printedUnitsOf(l, l.quantity) == record;
                    });
                    if (line != ticket.lines.end())
                        ticket.lines.erase(line);
                }
                takeOverLeft(entry);
            }
            if (!ticket.lines.empty() || !ticket.stornoOnArrival.isEmpty())
                m_owed.insert(++m_lastMarkId, std::move(ticket));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Bon nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    if (unreadable > 0) {
        const QString text = unreadablePrintNotice(QStringLiteral("Küchen-/Thekenbon"), unreadable,
                                              QStringLiteral("in Küche und Theke nachfragen"));
        qCWarning(lcKitchen).noquote() << text;
        emit failureNotice(text);
    }
    for (const StationEntry &entry : earlierCutShort)
        takeOverLeft(entry);
    storeUnfinished();
    for (const QString &text : std::as_const(cutShortOwed))
        emit failureNotice(text);
    qCInfo(lcKitchen).noquote() << "Vom letzten Lauf offen:" << sends.size() << "Bestellungen," << marks.size()
                                << "Druckmengen," << m_cancellations.size() << "Plätze mit Storno";
    // The sends take their station tickets first (the rest of a send's
    // claim prints through it); a ticket whose owner is gone is taken over.
    for (const quint64 id : sends)
        track(resumeSend(id));
    for (const StationEntry &entry : m_stations.takeLeft())
        takeOverLeft(entry);
    storeUnfinished();
    if (!m_owed.isEmpty())
        owedChanged();
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (!it->unconfirmed)
            track(resumeOwed(it.key()));
    }
    for (AtStation &kept : atStation)
        track(resumeAtStation(std::move(kept)));
    for (UnfinishedMark &mark : marks) {
        track([](KitchenDispatcher *self, UnfinishedMark m) -> QCoro::Task<void> {
            co_await self->markItemsAsPrinted(m.cartId, m.seat, m.cart, m.printed);
        }(this, std::move(mark)));
    }
    for (auto it = m_cancellations.cbegin(); it != m_cancellations.cend(); ++it) {
        emit pendingCancellationsChanged(it.key());
        startPendingCancellations(m_seats.value(it.key()), unknownStaffName());
    }
}

void KitchenDispatcher::keepCutShort(StationEntry entry)
{
    entry.state = StationEntry::State::AtPrinter;
    takeOverLeft(entry);
    owedChanged();
}

void KitchenDispatcher::takeOverLeft(const StationEntry &entry, const std::optional<QString> &cartId)
{
    switch (resumeStepOf(entry.state)) {
    case ResumeStep::Done:
        return;
    case ResumeStep::Print:
        // Nothing came out: it prints as any other.
        if (entry.kind == TicketKind::Storno) {
            m_seats.insert(entry.seat.key(), entry.seat);
            for (const CartItem &line : entry.lines)
                m_cancellations[entry.seat.key()].append(CancellationEntry{line, line.quantity});
        } else {
            OwedTicket ticket{entry.seat, entry.staffName, entry.lines, newOwner(), entry.station, entry.kind};
            ticket.cartId = cartId;
            m_owed.insert(++m_lastMarkId, std::move(ticket));
        }
        return;
    case ResumeStep::Name: {
        const bool storno = entry.kind == TicketKind::Storno;
        keepAtPrinter(entry, cartId,
                      kCutShort.arg(storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon"),
                                    stationTitle(entry.station), stationPlace(entry.station),
                                    storno ? stornoUnitsText(entry.lines) : lineUnitsText(entry.lines)));
        return;
    }
    }
}

void KitchenDispatcher::keepAtPrinter(const StationEntry &entry, const std::optional<QString> &cartId,
                                      const QString &why)
{
    // It may have come out: printed again, the station could act on it
    // twice. It is kept for the waiter, who asks at the station and prints
    // it, or takes it off, by its own action on the map.
    OwedTicket ticket{entry.seat, entry.staffName, entry.lines, newOwner(), entry.station, entry.kind};
    ticket.unconfirmed = true;
    ticket.cartId = cartId;
    const QString text = entry.seat.tableName + QStringLiteral(": ") + why;
    qCWarning(lcKitchen).noquote() << text;
    const QString key = ticket.owner;
    m_owed.insert(++m_lastMarkId, std::move(ticket));
    storeUnfinished();
    emit failureNotice(text, key);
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

void KitchenDispatcher::keepUnconfirmedJobs(const QString &owner, const std::optional<QString> &cartId,
                                            KitchenPrintResult *result)
{
    bool kept = false;
    for (const StationEntry &entry : m_stations.entriesOf(owner)) {
        if (entry.state != PrintState::AtPrinter)
            continue;
        kept = true;
        const bool storno = entry.kind == TicketKind::Storno;
        keepAtPrinter(entry, cartId,
                      kNotConfirmed.arg(storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon"),
                                        stationPlace(entry.station),
                                        storno ? stornoUnitsText(entry.lines) : lineUnitsText(entry.lines)));
        if (!result)
            continue;
        // Its units count as at their station: the waiter's word settles them.
        result->printed.insert(result->printed.end(), entry.records.begin(), entry.records.end());
        for (StationFailure &failure : result->failed) {
            if (failure.station == entry.station)
                failure.atPrinter = true;
        }
    }
    if (kept)
        owedChanged();
}

// ---- background work -----------------------------------------------------------------

KitchenDispatcher::Job::Job(KitchenDispatcher &dispatcher) : m_dispatcher(&dispatcher)
{
    ++dispatcher.m_running;
}

KitchenDispatcher::Job::~Job()
{
    if (m_dispatcher && --m_dispatcher->m_running == 0)
        emit m_dispatcher->idle();
}

void KitchenDispatcher::track(QCoro::Task<void> task)
{
    Job job(*this);
    [](Job counted, QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            qCWarning(lcKitchen).noquote() << "Hintergrundauftrag fehlgeschlagen:" << errorText(std::current_exception());
        }
    }(std::move(job), std::move(task));
}

QCoro::Task<void> KitchenDispatcher::resumeSend(quint64 id)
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
                takeOverLeft(entry, send.claim.cart.id);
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
            keepUnconfirmedClaim(send.seat, send.staffName, claimedCopies(send.claim.cart.lines, send.claim.records),
                                 server->id);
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

QCoro::Task<void> KitchenDispatcher::resumeBeforeClaim(quint64 id)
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
            startPendingCancellations(send.seat, staff);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Offene Bestellung nicht abgeschlossen:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> KitchenDispatcher::whenIdle()
{
    while (m_running > 0) {
        const bool signalled = co_await nextSignal(this, &KitchenDispatcher::idle, kWaitForever);
        if (!signalled)
            co_return;
    }
}

}  // namespace velquarin
