#include "services/qr_orders/qr_order_alerts.h"

#include "error/domain_error.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "services/cart/cart_service.h"
#include "services/printing/printer_provider.h"
#include "services/printing/device_printer_choice.h"
#include "utils/async.h"
#include "utils/checked_math.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <QPointer>

#include <algorithm>
#include <map>

VQ_LOGGER(lcMapQr, "TableMapScreen")

namespace velquarin {

namespace {

QString sideKey(const CartItem &line)
{
    QStringList ids;
    if (line.sides) {
        for (const auto &side : *line.sides)
            ids.append(side.id);
    }
    return ids.join(u',');
}

QString productAndSides(const CartItem &line) { return line.productId + u'\x1f' + sideKey(line); }

}  // namespace

QrOrderAlerts::QrOrderAlerts(Uses uses, QObject *parent)
    : QObject(parent),
      m_uses(uses),
      m_branchPrinter([](BranchId) { return readyTask(std::optional<PrinterService>()); })
{
}

QrOrderNotice QrOrderAlerts::noticeFor(const BranchId &branch, const NewQrOrderInfo &info)
{
    return {QStringLiteral("Neue QR-Bestellung - ") + info.seatName,
            QStringLiteral("%1 Artikel").arg(info.unitCount()),
            QStringLiteral("/order/%1/%2").arg(branch.toRoute(), info.seatId.toRoute())};
}

QList<NewQrOrderInfo> QrOrderAlerts::checkForNewQrOrders(const BranchId &branch, const MapData &data,
                                                         const std::function<bool()> &stillShown, const Notify &notify)
{
    // What a run left between claim and ticket: the last one, or this one
    // when a claim's answer never came.
    runDetached(resumeOpenClaims(branch, data.carts, stillShown, notify));
    auto &service = m_uses.notifications;
    const QList<NewQrOrderInfo> orders = service.checkForNewQrOrders(data.carts, data.seats, branch);
    if (orders.isEmpty())
        return orders;
    runDetached(service.playNotificationSound());
    for (const NewQrOrderInfo &info : orders) {
        if (!stillShown())
            break;
        notify(info, noticeFor(branch, info));
        runDetached(printQrOrder(branch, info, data.carts));
    }
    return orders;
}

QCoro::Task<std::optional<std::optional<PrinterInfo>>> QrOrderAlerts::ticketPrinter(BranchId branch)
{
    const std::optional<PrinterService> branchPrinter = co_await m_branchPrinter(branch);
    std::optional<PrinterInfo> printer;
    if (branchPrinter) {
        printer.emplace();
        printer->ipAddress = branchPrinter->ipAddress();
        printer->port = branchPrinter->port();
        printer->model = printerModelName(branchPrinter->printerModel());
    }
    DevicePrinterChoice &device = m_uses.printers.devicePrinterChoice();
    const bool localTicket = device.localHandlesKitchenAndBar() && co_await device.getUsbIfSelected();
    if (!printer && !localTicket) {
        qCInfo(lcMapQr).noquote() << "No printer configured for QR order";
        co_return std::nullopt;
    }
    co_return printer;
}

QCoro::Task<void> QrOrderAlerts::printQrOrder(BranchId branch, NewQrOrderInfo info, std::vector<Cart> carts)
{
    QPointer<QrOrderAlerts> self(this);
    bool printed = false;
    std::optional<Claim> claim;
    try {
        const std::optional<std::optional<PrinterInfo>> printer = co_await ticketPrinter(branch);
        if (!self)
            co_return;
        // Nothing to print on: the units stay unprinted in the cart. Else
        // they are claimed before the ticket prints: another till that saw
        // the same order, or a waiter sending the table, prints only what is left.
        if (printer)
            claim = co_await claimQrUnits(branch, info, std::move(carts));
        if (!self)
            co_return;
        if (claim && !claim->units.empty())
            printed = co_await printClaimed(info, *claim, *printer);
    } catch (...) {
        qCWarning(lcMapQr).noquote() << "Error printing QR order:" << errorText(std::current_exception());
    }
    if (!self)
        co_return;
    emit ticketFinished(info.cartId, printed);
    if (!claim)
        co_return;
    const bool settled = co_await settleClaim(*claim, printed);
    if (self)
        emit markFinished(info.cartId, settled);
}

QCoro::Task<bool> QrOrderAlerts::printClaimed(NewQrOrderInfo info, Claim claim, std::optional<PrinterInfo> printer)
{
    keepClaim(claim, QStringLiteral("printing"));
    info.newItems = claim.units;
    // The ticket service decides the device, as for every kitchen ticket.
    QCoro::Task<TicketPrinter::Outcome> job = m_uses.notifications.printQrOrder(std::move(info), m_uses.printers, printer);
    const TicketPrinter::Outcome outcome = co_await std::move(job);
    if (outcome == TicketPrinter::Outcome::NoPrinter)
        qCInfo(lcMapQr).noquote() << "No printer configured for QR order";
    co_return outcome == TicketPrinter::Outcome::Printed;
}

QCoro::Task<bool> QrOrderAlerts::settleClaim(Claim claim, bool printed)
{
    bool settled = true;
    if (!printed && !claim.units.empty()) {
        // Given back, the units go to the kitchen with the order screen's next send.
        settled = co_await giveBackQrUnits(claim);
    }
    forgetClaim(claim.id);
    co_return settled;
}

// ---- claims kept across a quit or crash ----

namespace {
QJsonObject storedClaims(const Preferences &prefs)
{
    const auto text = prefs.getString(QrOrderAlerts::kOpenClaimsPreference);
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

void storeClaims(Preferences &prefs, const QJsonObject &all)
{
    if (all.isEmpty())
        prefs.remove(QrOrderAlerts::kOpenClaimsPreference);
    else
        prefs.setString(QrOrderAlerts::kOpenClaimsPreference, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
    // A till ended right after must find it at its next start.
    prefs.sync();
}
}  // namespace

void QrOrderAlerts::keepClaim(const Claim &claim, const QString &phase)
{
    QJsonArray units;
    for (const CartItem &unit : claim.units)
        units.append(unit.toJson());
    QJsonObject all = storedClaims(m_uses.preferences);
    all.insert(claim.id, QJsonObject{{QStringLiteral("phase"), phase},
                                     {QStringLiteral("branchId"), claim.branch.toRoute()},
                                     {QStringLiteral("cartId"), claim.cart.id},
                                     {QStringLiteral("seatId"), claim.seatId.toServer()},
                                     {QStringLiteral("seatName"), claim.seatName},
                                     {QStringLiteral("stamp"), claim.cart.updatedAt.value_or(QString())},
                                     {QStringLiteral("units"), units}});
    storeClaims(m_uses.preferences, all);
}

void QrOrderAlerts::forgetClaim(const QString &id)
{
    m_liveClaims.remove(id);
    QJsonObject all = storedClaims(m_uses.preferences);
    if (all.contains(id)) {
        all.remove(id);
        storeClaims(m_uses.preferences, all);
    }
}

QCoro::Task<void> QrOrderAlerts::resumeOpenClaims(BranchId branch, std::vector<Cart> carts,
                                                  std::function<bool()> stillShown, Notify notify)
{
    QPointer<QrOrderAlerts> self(this);
    QJsonObject all = storedClaims(m_uses.preferences);
    // Taken before the first wait, so the next check leaves them alone.
    for (auto it = all.begin(); it != all.end();) {
        if (m_liveClaims.contains(it.key()) ||
            BranchId::from(it.value().toObject().value(QStringLiteral("branchId")).toString()) != branch) {
            it = all.erase(it);
        } else {
            m_liveClaims.insert(it.key());
            ++it;
        }
    }
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject stored = it.value().toObject();
        Claim claim;
        claim.id = it.key();
        claim.branch = branch;
        claim.seatId = SeatId::from(stored.value(QStringLiteral("seatId")).toString());
        claim.seatName = stored.value(QStringLiteral("seatName")).toString();
        for (const QJsonValue &unit : stored.value(QStringLiteral("units")).toArray())
            claim.units.push_back(CartItem::fromJson(unit.toObject()));
        const QString cartId = stored.value(QStringLiteral("cartId")).toString();
        const auto found = std::find_if(carts.begin(), carts.end(), [&](const Cart &c) { return c.id == cartId; });
        if (found == carts.end() || claim.units.empty()) {
            // The table was paid or moved meanwhile: nothing is left to settle here.
            forgetClaim(claim.id);
            continue;
        }
        claim.cart = CountedCart{found->id, found->seatId, found->status, found->items, found->updatedAt};
        NewQrOrderInfo info{found->id, claim.seatId, claim.seatName, claim.units};
        try {
            if (stored.value(QStringLiteral("phase")).toString() == u"printing") {
                // The ticket may have come out or not. Printing it again could
                // have the bar pour twice: the units are given back for the
                // order screen's next send and the waiter asks at the bar.
                co_await settleClaim(claim, false);
                if (!self)
                    co_return;
                qCWarning(lcMapQr).noquote() << "QR ticket unconfirmed at the last end for" << claim.seatName;
                if (stillShown())
                    notify(info, {QStringLiteral("QR-Bestellung - %1: Druck nicht bestätigt").arg(claim.seatName),
                                  QStringLiteral("%1 Artikel – bitte an der Theke nachfragen").arg(info.unitCount()),
                                  noticeFor(branch, info).route});
                continue;
            }
            // The claim's answer never came: the cart tells whether it landed
            // (a newer stamp whose QR lines hold every claimed unit as printed).
            const bool landed = found->updatedAt != stored.value(QStringLiteral("stamp")).toString() &&
                                withPrintedUnits(found->items, claim.units) == found->items;
            if (!landed) {
                forgetClaim(claim.id);
                continue;
            }
            const std::optional<std::optional<PrinterInfo>> printer = co_await ticketPrinter(branch);
            if (!self)
                co_return;
            bool printed = false;
            if (printer)
                printed = co_await printClaimed(info, claim, *printer);
            if (!self)
                co_return;
            co_await settleClaim(claim, printed);
            if (!self)
                co_return;
        } catch (...) {
            qCWarning(lcMapQr).noquote() << "Open QR claim not settled:" << errorText(std::current_exception());
            m_liveClaims.remove(claim.id);  // the next check tries again
        }
    }
}

std::vector<CartItem> QrOrderAlerts::withPrintedUnits(std::vector<CartItem> lines, const std::vector<CartItem> &printed)
{
    std::map<QString, qint64> units;
    for (const CartItem &p : printed) {
        qint64 &sum = units[productAndSides(p)];
        sum = saturatingAdd(sum, p.quantity);
    }
    for (CartItem &line : lines) {
        if (!line.orderedViaQR.value_or(false))
            continue;
        auto it = units.find(productAndSides(line));
        if (it == units.end() || it->second <= 0)
            continue;
        const qint64 already = line.printedQuantity.value_or(0);
        const qint64 raise = std::min(it->second, std::max<qint64>(0, line.quantity - already));
        if (raise <= 0)
            continue;
        line.printedQuantity = already + raise;
        it->second -= raise;
    }
    return lines;
}

std::vector<CartItem> QrOrderAlerts::withoutPrintedUnits(std::vector<CartItem> lines,
                                                        const std::vector<CartItem> &givenBack)
{
    std::map<QString, qint64> units;
    for (const CartItem &g : givenBack) {
        qint64 &sum = units[productAndSides(g)];
        sum = saturatingAdd(sum, g.quantity);
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->orderedViaQR.value_or(false))
            continue;
        auto it = units.find(productAndSides(*line));
        if (it == units.end() || it->second <= 0)
            continue;
        const qint64 already = std::max<qint64>(0, line->printedQuantity.value_or(0));
        const qint64 lower = std::min(it->second, already);
        if (lower <= 0)
            continue;
        line->printedQuantity = already - lower;
        it->second -= lower;
    }
    return lines;
}

QCoro::Task<std::optional<QrOrderAlerts::Claim>> QrOrderAlerts::claimQrUnits(BranchId branch, NewQrOrderInfo info,
                                                                           std::vector<Cart> carts)
{
    Claim claim;
    claim.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    claim.branch = branch;
    claim.seatId = info.seatId;
    claim.seatName = info.seatName;
    try {
        const auto found = std::find_if(carts.begin(), carts.end(), [&](const Cart &c) { return c.id == info.cartId; });
        if (found == carts.end())
            throw DomainError(QStringLiteral("Warenkorb %1 nicht gefunden").arg(info.cartId));
        CountedCart cart{found->id, found->seatId, found->status, found->items, found->updatedAt};
        // Kept before it is sent: a till ended before the answer looks at
        // its next start whether the claim landed.
        claim.cart = cart;
        claim.units = info.newItems;
        m_liveClaims.insert(claim.id);
        keepClaim(claim, QStringLiteral("claiming"));
        const CartService::CountChange mark = [&info, &claim](std::vector<CartItem> &lines) {
            const std::vector<CartItem> before = lines;
            lines = withPrintedUnits(std::move(lines), info.newItems);
            claim.units.clear();
            for (size_t i = 0; i < lines.size(); ++i) {
                const qint64 raised = lines[i].printedQuantity.value_or(0) - before[i].printedQuantity.value_or(0);
                if (raised > 0)
                    claim.units.push_back(lines[i].copyWith(raised));
            }
        };
        CountWriteRules rules;
        rules.conflicts = kMarkAttempts;
        // A write whose answer was lost is sent once more; refused, it shows
        // whether the first one landed.
        rules.failures = 2;
        const CountWriteResult result = co_await m_uses.carts.writePrintedCounts(std::move(cart), mark, rules);
        if (!result.written) {
            forgetClaim(claim.id);
            co_return std::nullopt;
        }
        if (claim.units.empty() && result.retries > 0) {
            // The cart holds these units as printed after a lost answer: most
            // likely this till's own first write. Printing twice is the
            // smaller harm than an order the kitchen never sees.
            qCWarning(lcMapQr).noquote() << "QR units claimed without an answer; taken as this till's own";
            claim.units = info.newItems;
        }
        claim.cart = CountedCart{result.cartId, found->seatId, found->status, result.lines, result.updatedAt};
        co_return claim;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCWarning(lcMapQr).noquote() << "Error marking QR items as printed:" << errorText(error);
        // A claim without an answer may have landed: the next check looks.
        if (isTransientFailure(error))
            m_liveClaims.remove(claim.id);
        else
            forgetClaim(claim.id);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> QrOrderAlerts::giveBackQrUnits(Claim claim)
{
    try {
        const std::vector<CartItem> units = claim.units;
        const CartService::CountChange giveBack = [&units](std::vector<CartItem> &lines) {
            lines = withoutPrintedUnits(std::move(lines), units);
        };
        CountWriteRules rules;
        rules.conflicts = kMarkAttempts;
        const CountWriteResult result = co_await m_uses.carts.writePrintedCounts(std::move(claim.cart), giveBack, rules);
        co_return result.written;
    } catch (...) {
        qCWarning(lcMapQr).noquote() << "Error giving back unprinted QR items:" << errorText(std::current_exception());
    }
    co_return false;
}

}  // namespace velquarin
