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

QCoro::Task<void> QrOrderAlerts::printQrOrder(BranchId branch, NewQrOrderInfo info, std::vector<Cart> carts)
{
    QPointer<QrOrderAlerts> self(this);
    bool printed = false;
    std::optional<Claim> claim;
    try {
        const std::optional<PrinterService> branchPrinter = co_await m_branchPrinter(branch);
        if (!self)
            co_return;
        std::optional<PrinterInfo> printer;
        if (branchPrinter) {
            printer.emplace();
            printer->ipAddress = branchPrinter->ipAddress();
            printer->port = branchPrinter->port();
            printer->model = printerModelName(branchPrinter->printerModel());
        }
        DevicePrinterChoice &device = m_uses.printers.devicePrinterChoice();
        const bool localTicket = device.localHandlesKitchenAndBar() && co_await device.getUsbIfSelected();
        if (!self)
            co_return;
        if (!printer && !localTicket) {
            // Nothing to print on: the units stay unprinted in the cart.
            qCInfo(lcMapQr).noquote() << "No printer configured for QR order";
        } else {
            // Claimed before the ticket prints: another till that saw the same
            // order, or a waiter sending the table, prints only what is left.
            claim = co_await claimQrUnits(info, std::move(carts));
            if (!self)
                co_return;
        }
        if (claim && !claim->units.empty()) {
            NewQrOrderInfo ticket = info;
            ticket.newItems = claim->units;
            // The ticket service decides the device, as for every kitchen ticket.
            QCoro::Task<TicketPrinter::Outcome> job = m_uses.notifications.printQrOrder(ticket, m_uses.printers, printer);
            const TicketPrinter::Outcome outcome = co_await std::move(job);
            if (!self)
                co_return;
            if (outcome == TicketPrinter::Outcome::NoPrinter)
                qCInfo(lcMapQr).noquote() << "No printer configured for QR order";
            printed = outcome == TicketPrinter::Outcome::Printed;
        }
    } catch (...) {
        qCWarning(lcMapQr).noquote() << "Error printing QR order:" << errorText(std::current_exception());
    }
    if (!self)
        co_return;
    emit ticketFinished(info.cartId, printed);
    if (!claim)
        co_return;
    bool settled = true;
    if (!printed && !claim->units.empty()) {
        // Given back, the units go to the kitchen with the order screen's next send.
        settled = co_await giveBackQrUnits(*claim);
        if (!self)
            co_return;
    }
    emit markFinished(info.cartId, settled);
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

QCoro::Task<std::optional<QrOrderAlerts::Claim>> QrOrderAlerts::claimQrUnits(NewQrOrderInfo info, std::vector<Cart> carts)
{
    try {
        const auto found = std::find_if(carts.begin(), carts.end(), [&](const Cart &c) { return c.id == info.cartId; });
        if (found == carts.end())
            throw DomainError(QStringLiteral("Warenkorb %1 nicht gefunden").arg(info.cartId));
        CountedCart cart{found->id, found->seatId, found->status, found->items, found->updatedAt};
        Claim claim;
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
        if (!result.written)
            co_return std::nullopt;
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
        qCWarning(lcMapQr).noquote() << "Error marking QR items as printed:" << errorText(std::current_exception());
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
