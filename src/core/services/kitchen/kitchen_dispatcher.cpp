#include "services/kitchen/kitchen_dispatcher.h"

#include <array>

#include "models/catalog.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "services/printing/printer_provider.h"
#include "services/cart/cart_service.h"
#include "services/pos_settings_service.h"
#include "services/map_service.h"
#include "models/map_data.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <QCoro/QCoroSignal>

VQ_LOGGER(lcKitchen, "KitchenDispatcher")

namespace velquarin {

namespace {

const QString kPrintFailed = QStringLiteral("Druck fehlgeschlagen – bitte erneut senden");
const QString kCancellationFailed =
    QStringLiteral("Stornobon konnte nicht gedruckt werden – er wird beim nächsten Senden erneut gedruckt");
const QString kPrintedStateFailed =
    QStringLiteral("Gedruckte Mengen konnten nicht gespeichert werden – bitte Bons prüfen");

// The lines of one station's ticket and the queue entries or printed
// records they stand for.
struct StationJob {
    QList<ReceiptItem> items;
    std::vector<PrintedUnits> printed;
    QList<CancellationEntry> entries;
};

// Cancelled units split into one STORNO job per station (kitchen, bar).
std::array<StationJob, 2> cancellationJobs(const QList<CancellationEntry> &entries, const CatalogData &catalog)
{
    std::array<StationJob, 2> jobs;
    for (const CancellationEntry &entry : entries) {
        StationJob &job = jobs[size_t(stationOf(entry.line, &catalog))];
        job.items.append(ticketLine(entry.line, entry.quantity));
        job.entries.append(entry);
    }
    return jobs;
}

}  // namespace

QString TicketSeat::key() const
{
    return branchId + u'|' + SeatId::from(seatId).toServer();
}

KitchenDispatcher::KitchenDispatcher(AppContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_tickets(context.printers())
{
}

KitchenDispatcher::~KitchenDispatcher()
{
    if (m_running > 0)
        qCWarning(lcKitchen).noquote() << QStringLiteral("%1 Druckaufträge laufen beim Beenden noch").arg(m_running);
}

// ---- sending ------------------------------------------------------------------

QCoro::Task<SendResult> KitchenDispatcher::sendOrder(TicketSeat seat, QString staffName,
                                                     std::optional<QString> cartId, CartSnapshot cart, LiveCart live)
{
    SendResult result;
    SeatTurn turn = co_await takeSeatTurn(seat, cartId, cart);
    try {
        const POSSettings settings = co_await m_context.posSettingsService().loadSettings(seat.branchId);
        startPendingCancellations(seat, staffName);
        if (settings.isFallback) {
            // Without the branch's real settings nobody knows where the order
            // must go; recording it as sent would keep it from the kitchen.
            qCWarning(lcKitchen).noquote() << "Einstellungen nicht geladen — nichts als gesendet markiert";
            co_return result;
        }
        const QString mode = resolveOutputMode(settings);
        std::vector<PrintedUnits> printed;
        if (outputModeIsMonitorOnly(mode)) {
            result.outcome = SendResult::Outcome::Monitor;
            for (const CartItem &line : cart.lines) {
                if (unprintedUnits(line) > 0)
                    printed.push_back(printedUnitsOf(line, unprintedUnits(line)));
            }
        } else {
            const KitchenPrintResult print = co_await printKitchenReceipts(settings, staffName, seat, cart.lines);
            result.outcome = print.ok ? SendResult::Outcome::Printed : SendResult::Outcome::PrintFailed;
            result.failureText = stationFailureText(print.failed);
            printed = print.printed;
        }
        if (cartId && !printed.empty()) {
            result.marked = co_await markItemsAsPrinted(*cartId, seat, cart, printed, live);
            startPendingCancellations(seat, staffName);  // units taken off while the tickets printed
        }
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Senden fehlgeschlagen:" << errorText(std::current_exception());
    }
    co_return result;
}

void KitchenDispatcher::sendInBackground(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                         CartSnapshot cart)
{
    track(sendInBackgroundJob(std::move(seat), std::move(staffName), std::move(cartId), std::move(cart)));
}

QCoro::Task<void> KitchenDispatcher::sendInBackgroundJob(TicketSeat seat, QString staffName,
                                                         std::optional<QString> cartId, CartSnapshot cart)
{
    SeatTurn turn = co_await takeSeatTurn(seat, cartId, cart);
    const POSSettings settings = co_await m_context.posSettingsService().loadSettings(seat.branchId);
    startPendingCancellations(seat, staffName);
    if (settings.isFallback) {
        qCInfo(lcKitchen).noquote() << "Auto-print on navigate back failed — items bleiben unboniert";
        co_return;
    }
    if (outputModeIsMonitorOnly(resolveOutputMode(settings)))
        co_return;
    const KitchenPrintResult print = co_await printKitchenReceipts(settings, staffName, seat, cart.lines);
    if (!print.ok) {
        qCInfo(lcKitchen).noquote() << "Auto-print on navigate back failed — items bleiben unboniert";
        // The screen is gone: the waiter learns it on the map, with the table.
        emit failureNotice(seat.tableName + QStringLiteral(": ") + stationFailureText(print.failed));
    }
    if (cartId && !print.printed.empty()) {
        co_await markItemsAsPrinted(*cartId, seat, std::move(cart), print.printed);
        startPendingCancellations(seat, staffName);
    }
}

QCoro::Task<KitchenPrintResult> KitchenDispatcher::printKitchenReceipts(POSSettings settings, QString staffName,
                                                                        TicketSeat seat, std::vector<CartItem> lines,
                                                                        bool useExactQuantities)
{
    KitchenPrintResult result;
    auto countOf = [&](const CartItem &line) { return useExactQuantities ? line.quantity : unprintedUnits(line); };
    std::optional<CatalogData> catalog;
    try {
        catalog = co_await m_context.catalogDataProvider().future();
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Katalog nicht verfügbar:" << errorText(std::current_exception());
        co_return result;
    }

    StationJob jobs[2];
    for (const CartItem &line : lines) {
        const qint64 count = countOf(line);
        if (count <= 0)
            continue;
        const Product *product = catalogProduct(&*catalog, line.productId);
        if (product && product->isDepositArticle) {
            result.printed.push_back(printedUnitsOf(line, count));  // never on a ticket
            continue;
        }
        StationJob &job = jobs[int(stationOf(line, &*catalog))];
        job.items.append(ticketLine(line, count));
        job.printed.push_back(printedUnitsOf(line, count));
    }

    // Both stations print at the same time; each result is kept apart.
    const bool monitor = outputModeUsesMonitor(resolveOutputMode(settings));
    std::optional<QCoro::Task<TicketPrinter::Outcome>> running[2];
    for (Station station : {Station::Kitchen, Station::Bar}) {
        const StationJob &job = jobs[int(station)];
        if (job.items.isEmpty())
            continue;
        KitchenTicket ticket{job.items, staffName, seat.tableName, QDateTime::currentDateTime(), stationTitle(station),
                             !seat.kioskMode};
        running[int(station)].emplace(m_tickets.print(TicketPrinter::stationPrinter(settings, station), std::move(ticket)));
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
            result.failed.push_back(StationFailure{station, outcome == TicketPrinter::Outcome::NoPrinter});
            qCWarning(lcKitchen).noquote() << stationTitle(station) << "nicht gedruckt — Positionen bleiben offen";
        }
    }
    co_return result;
}

namespace {

QCoro::Task<QList<CancellationEntry>> printCancellationJobs(TicketPrinter &tickets, POSSettings settings,
                                                            std::array<StationJob, 2> jobs, TicketSeat seat,
                                                            QString staffName, bool showTableName)
{
    // One station after the other, kitchen first, by the same rule as the
    // order: no printer is a failed station unless the monitor shows it.
    const bool monitor = outputModeUsesMonitor(resolveOutputMode(settings));
    QList<CancellationEntry> failed;
    for (Station station : {Station::Kitchen, Station::Bar}) {
        const StationJob &job = jobs[int(station)];
        if (job.items.isEmpty())
            continue;
        KitchenTicket ticket{job.items, staffName, seat.tableName, QDateTime::currentDateTime(),
                             cancellationTitle(station), showTableName};
        const std::optional<PrinterInfo> printer = TicketPrinter::stationPrinter(settings, station);
        const TicketPrinter::Outcome outcome = co_await tickets.print(printer, std::move(ticket));
        if (outcome == TicketPrinter::Outcome::Failed || (outcome == TicketPrinter::Outcome::NoPrinter && !monitor))
            failed += job.entries;
    }
    co_return failed;
}

}  // namespace

QString stationFailureText(const std::vector<StationFailure> &failed)
{
    QStringList parts;
    for (const StationFailure &f : failed) {
        parts << (f.noPrinter ? QStringLiteral("Kein Drucker für %1 – nichts gedruckt").arg(stationTitle(f.station))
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
    int failures = 0;
    try {
        while (true) {
            std::vector<UnitsWithoutLine> left = applyPrintedUnits(base->lines, printed);
            std::exception_ptr conflict;
            try {
                const auto stamp = co_await m_context.cartService().updateCart(
                    cartId, base->lines, QString(CartStatus::checkout), base->updatedAt);
                base->updatedAt = stamp.value_or(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
                result.written = true;
                result.cartId = cartId;
                result.cart = std::move(*base);
                keep = false;
                queueUnitsWithoutLine(seat, printedLines, left);
                break;
            } catch (const CartConflictException &e) {
                qCInfo(lcKitchen).noquote() << "Print-Status-Update übersprungen wegen Conflict:" << e.message();
                if (++result.conflicts >= kPrintedStateAttempts)
                    throw;
                conflict = std::current_exception();
            } catch (...) {
                // The targets are absolute: writing them again changes nothing
                // when the first write did land after all.
                keep = isTransientFailure(std::current_exception());
                if (!keep || ++failures >= kPrintedStateAttempts)
                    throw;
                qCInfo(lcKitchen).noquote() << "Druckmengen: neuer Versuch nach" << errorText(std::current_exception());
            }
            if (!conflict) {
                co_await sleepFor(m_retryDelay * failures);
                continue;
            }
            // Another till wrote the cart between print and write: take its
            // lines and record the printed units on them again.
            const QString seatOnServer = SeatId::from(seat.seatId).toServer();
            base = co_await serverCartAfterConflict(seatOnServer, cartId, conflict);
            if (!base) {
                // Closed meanwhile: a move onto an occupied table took the
                // lines, ids and all, into the cart that was there.
                std::optional<Cart> moved = co_await cartHoldingLines(seat.branchId, printed);
                if (!moved) {
                    qCInfo(lcKitchen).noquote() << "Warenkorb inzwischen geschlossen — keine Druckmengen zu speichern";
                    break;
                }
                qCInfo(lcKitchen).noquote() << "Positionen umgebucht — Druckmengen gehen an" << moved->id;
                cartId = moved->id;
                base = CartSnapshot{std::move(moved->items), moved->updatedAt};
            }
        }
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Druckmengen nicht gespeichert:" << errorText(std::current_exception());
        emit failureNotice(kPrintedStateFailed);
    }
    if (!keep) {
        m_marks.remove(markId);
        storeUnfinished();
    }
    co_return result;
}

QCoro::Task<std::optional<Cart>> KitchenDispatcher::cartHoldingLines(QString branchId,
                                                                     std::vector<PrintedUnits> printed)
{
    const MapData map = co_await m_context.mapService().getMapData(branchId);
    for (const Cart &cart : map.carts) {
        if (cart.status != CartStatus::active && cart.status != CartStatus::checkout)
            continue;
        for (const CartItem &line : cart.items) {
            const bool named = line.lineId && !line.lineId->isEmpty() &&
                               std::any_of(printed.begin(), printed.end(),
                                           [&](const PrintedUnits &p) { return p.lineId == line.lineId; });
            if (named)
                co_return cart;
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

QCoro::Task<std::optional<CartSnapshot>> KitchenDispatcher::serverCartAfterConflict(const QString &seatId,
                                                                                    const QString &cartId,
                                                                                    std::exception_ptr conflict)
{
    std::optional<QJsonObject> current;
    try {
        std::rethrow_exception(conflict);
    } catch (const CartConflictException &e) {
        current = e.currentCart();
    }
    std::optional<Cart> server;
    if (current && current->value(QStringLiteral("items")).isArray()) {
        const QJsonObject &json = *current;
        Cart c;
        c.id = json.value(QStringLiteral("id")).toString(cartId);
        c.status = json.value(QStringLiteral("status")).toString(QString(CartStatus::active));
        c.updatedAt = json.value(QStringLiteral("updatedAt")).toString();
        // A line that does not read is not dropped silently: the write would
        // erase it at the server. Give up instead.
        for (const QJsonValue &item : json.value(QStringLiteral("items")).toArray())
            c.items.push_back(CartItem::fromJson(item.toObject()));
        server = std::move(c);
    } else {
        server = co_await m_context.cartService().getCart(seatId);
    }
    if (!server || server->id != cartId ||
        (server->status != CartStatus::active && server->status != CartStatus::checkout))
        co_return std::nullopt;
    co_return CartSnapshot{std::move(server->items), server->updatedAt};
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
        co_await qCoro(this, &KitchenDispatcher::seatReleased);
    }
    m_sendingSeats.insert(key);
    SeatTurn turn;
    turn.dispatcher = this;
    turn.key = key;
    if (waited && cartId) {
        // The send before this one has printed and recorded its units: only
        // what is still unprinted on the server may go out now.
        try {
            const QString seatOnServer = SeatId::from(seat.seatId).toServer();
            const std::optional<Cart> server = co_await m_context.cartService().getCart(seatOnServer);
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
    for (CartItem &line : lines) {
        if (!line.lineId)
            continue;
        for (const CartItem &theirs : server) {
            if (theirs.lineId == line.lineId && theirs.printedQuantity.value_or(0) > line.printedQuantity.value_or(0))
                line.printedQuantity = std::min(line.quantity, *theirs.printedQuantity);
        }
    }
}

// ---- cancellations ----------------------------------------------------------------

void KitchenDispatcher::queueCancellation(const TicketSeat &seat, CartItem line, qint64 quantity)
{
    if (quantity <= 0)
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
    for (const CancellationEntry &entry : m_cancellations.value(seat.key())) {
        if (entry.line.productId == productId)
            sum += entry.quantity;
    }
    return sum;
}

bool KitchenDispatcher::hasPendingCancellations(const TicketSeat &seat) const
{
    return !m_cancellations.value(seat.key()).isEmpty();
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
    const InFlight inFlight(*this, seat, taken);
    emit pendingCancellationsChanged(seat.key());

    QList<CancellationEntry> failed;
    try {
        const POSSettings settings = co_await m_context.posSettingsService().loadSettings(seat.branchId);
        if (settings.isFallback)
            throw std::runtime_error("Einstellungen nicht geladen");
        const CatalogData catalog = co_await m_context.catalogDataProvider().future();
        const std::array<StationJob, 2> jobs = cancellationJobs(taken, catalog);
        // One station after the other, kitchen first; a station without a
        // printer has nowhere to print and its entries are done.
        failed = co_await printCancellationJobs(m_tickets, settings, jobs, seat, staffName, true);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Error printing combined cancellation receipt:"
                                       << errorText(std::current_exception());
        failed = taken;
    }
    if (failed.isEmpty())
        co_return true;
    requeue(seat, failed);
    emit failureNotice(seat.tableName + QStringLiteral(": ") + kCancellationFailed);
    co_return false;
}

QCoro::Task<void> KitchenDispatcher::clearSeat(TicketSeat seat, std::vector<CartItem> lines, QString staffName,
                                               std::optional<QString> expectedUpdatedAt)
{
    co_await m_context.cartService().clearSeat(seat.seatId, expectedUpdatedAt);
    // The seat is empty on the server: now the kitchen must hear of every
    // printed unit, on the lines and taken off earlier.
    QList<CancellationEntry> entries;
    for (const CartItem &line : lines) {
        const qint64 printed = std::min(line.printedQuantity.value_or(0), line.quantity);
        if (printed > 0)
            entries.append(CancellationEntry{line, printed});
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
    const InFlight inFlight(*this, seat, entries);
    QList<CancellationEntry> failed;
    try {
        const POSSettings settings = co_await m_context.posSettingsService().loadSettings(seat.branchId);
        if (settings.isFallback)
            throw std::runtime_error("Einstellungen nicht geladen");
        const CatalogData catalog = co_await m_context.catalogDataProvider().future();
        const std::array<StationJob, 2> jobs = cancellationJobs(entries, catalog);
        failed = co_await printCancellationJobs(m_tickets, settings, jobs, seat, staffName, !seat.kioskMode);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "[ClearCart] Stornobon error:" << errorText(std::current_exception());
        failed = entries;
    }
    if (failed.isEmpty())
        co_return;
    requeue(seat, failed);
    emit failureNotice(seat.tableName + QStringLiteral(": ") + kCancellationFailed);
}

// ---- what survives a quit ------------------------------------------------------------

namespace {

const QString kUnfinishedKey = QStringLiteral("kitchen_unfinished_work");

QJsonObject seatToJson(const TicketSeat &seat)
{
    return QJsonObject{{QStringLiteral("branchId"), seat.branchId},
                       {QStringLiteral("seatId"), seat.seatId},
                       {QStringLiteral("tableName"), seat.tableName},
                       {QStringLiteral("kioskMode"), seat.kioskMode}};
}

TicketSeat seatFromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Platz"));
    return TicketSeat{r.requireString(QStringLiteral("branchId")), r.requireString(QStringLiteral("seatId")),
                      r.requireString(QStringLiteral("tableName")), r.requireBool(QStringLiteral("kioskMode"))};
}

QJsonObject printedToJson(const PrintedUnits &p)
{
    QJsonObject json{{QStringLiteral("productId"), p.productId},
                     {QStringLiteral("sideKey"), p.sideKey},
                     {QStringLiteral("target"), p.target},
                     {QStringLiteral("units"), p.units}};
    insertIfPresent(json, QStringLiteral("lineId"), p.lineId);
    insertIfPresent(json, QStringLiteral("notes"), p.notes);
    return json;
}

PrintedUnits printedFromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Gedruckte Menge"));
    return PrintedUnits{r.optString(QStringLiteral("lineId")), r.requireString(QStringLiteral("productId")),
                        r.requireString(QStringLiteral("sideKey")), r.optString(QStringLiteral("notes")),
                        r.requireInt(QStringLiteral("target")), r.requireInt(QStringLiteral("units"))};
}

}  // namespace

KitchenDispatcher::InFlight::InFlight(KitchenDispatcher &dispatcher, const TicketSeat &seat,
                                      const QList<CancellationEntry> &entries)
    : m_dispatcher(dispatcher), m_id(++dispatcher.m_lastMarkId)
{
    dispatcher.m_seats.insert(seat.key(), seat);
    dispatcher.m_printing.insert(m_id, {seat.key(), entries});
    dispatcher.storeUnfinished();
}

KitchenDispatcher::InFlight::~InFlight()
{
    m_dispatcher.m_printing.remove(m_id);
    m_dispatcher.storeUnfinished();
}

void KitchenDispatcher::storeUnfinished()
{
    QJsonArray cancellations;
    auto add = [&](const QString &seatKey, const QList<CancellationEntry> &entries) {
        for (const CancellationEntry &entry : entries) {
            cancellations.append(QJsonObject{{QStringLiteral("seat"), seatToJson(m_seats.value(seatKey))},
                                             {QStringLiteral("line"), entry.line.toJson()},
                                             {QStringLiteral("quantity"), entry.quantity}});
        }
    };
    for (auto it = m_printing.cbegin(); it != m_printing.cend(); ++it)
        add(it->first, it->second);
    for (auto it = m_cancellations.cbegin(); it != m_cancellations.cend(); ++it)
        add(it.key(), it.value());
    QJsonArray marks;
    for (const UnfinishedMark &mark : std::as_const(m_marks)) {
        QJsonArray printed;
        for (const PrintedUnits &p : mark.printed)
            printed.append(printedToJson(p));
        QJsonObject json{{QStringLiteral("cartId"), mark.cartId},
                         {QStringLiteral("seat"), seatToJson(mark.seat)},
                         {QStringLiteral("lines"), toJsonArray(mark.cart.lines)},
                         {QStringLiteral("printed"), printed}};
        insertIfPresent(json, QStringLiteral("updatedAt"), mark.cart.updatedAt);
        marks.append(json);
    }
    Preferences &prefs = m_context.preferences();
    if (cancellations.isEmpty() && marks.isEmpty()) {
        if (prefs.containsKey(kUnfinishedKey))
            prefs.remove(kUnfinishedKey);
    } else {
        const QJsonObject all{{QStringLiteral("cancellations"), cancellations}, {QStringLiteral("marks"), marks}};
        prefs.setString(kUnfinishedKey, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
    }
    prefs.sync();
}

void KitchenDispatcher::resumeUnfinished()
{
    if (m_resumed)
        return;
    m_resumed = true;
    const std::optional<QString> stored = m_context.preferences().getString(kUnfinishedKey);
    if (!stored)
        return;
    const QJsonObject all = QJsonDocument::fromJson(stored->toUtf8()).object();
    QList<TicketSeat> seats;
    for (const QJsonValue &value : all.value(QStringLiteral("cancellations")).toArray()) {
        try {
            const QJsonObject json = value.toObject();
            const TicketSeat seat = seatFromJson(json.value(QStringLiteral("seat")).toObject());
            CartItem line = CartItem::fromJson(json.value(QStringLiteral("line")).toObject());
            const qint64 quantity = json.value(QStringLiteral("quantity")).toInteger();
            m_seats.insert(seat.key(), seat);
            m_cancellations[seat.key()].append(CancellationEntry{std::move(line), quantity});
            if (!std::any_of(seats.begin(), seats.end(), [&](const TicketSeat &s) { return s.key() == seat.key(); }))
                seats.append(seat);
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Storno nicht lesbar:" << e.what();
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
                mark.printed.push_back(printedFromJson(p.toObject()));
            marks.push_back(std::move(mark));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherte Druckmengen nicht lesbar:" << e.what();
        }
    }
    storeUnfinished();
    qCInfo(lcKitchen).noquote() << "Vom letzten Lauf offen:" << marks.size() << "Druckmengen," << seats.size()
                                << "Plätze mit Storno";
    for (UnfinishedMark &mark : marks) {
        track([](KitchenDispatcher *self, UnfinishedMark m) -> QCoro::Task<void> {
            co_await self->markItemsAsPrinted(m.cartId, m.seat, m.cart, m.printed);
        }(this, std::move(mark)));
    }
    for (const TicketSeat &seat : seats) {
        emit pendingCancellationsChanged(seat.key());
        startPendingCancellations(seat, QStringLiteral("POS User"));
    }
}

// ---- background work -----------------------------------------------------------------

void KitchenDispatcher::track(QCoro::Task<void> task)
{
    ++m_running;
    [](KitchenDispatcher *self, QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            qCWarning(lcKitchen).noquote() << "Hintergrundauftrag fehlgeschlagen:" << errorText(std::current_exception());
        }
        if (--self->m_running == 0)
            emit self->idle();
    }(this, std::move(task));
}

QCoro::Task<void> KitchenDispatcher::whenIdle()
{
    while (m_running > 0)
        co_await qCoro(this, &KitchenDispatcher::idle);
}

}  // namespace velquarin
