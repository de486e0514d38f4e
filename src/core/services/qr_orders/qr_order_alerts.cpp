#include "services/qr_orders/qr_order_alerts.h"

#include "error/domain_error.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "services/cart/cart_service.h"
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
        // The ticket service decides the device, as for every kitchen ticket.
        QCoro::Task<TicketPrinter::Outcome> job =
            m_uses.notifications.printQrOrder(info, m_uses.printers, printer);
        const TicketPrinter::Outcome outcome = co_await std::move(job);
        if (!self)
            co_return;
        if (outcome == TicketPrinter::Outcome::NoPrinter)
            qCInfo(lcMapQr).noquote() << "No printer configured for QR order";
        printed = outcome == TicketPrinter::Outcome::Printed;
    } catch (...) {
        qCWarning(lcMapQr).noquote() << "Error printing QR order:" << errorText(std::current_exception());
    }
    if (!self)
        co_return;
    emit ticketFinished(info.cartId, printed);
    if (printed)
        co_await markQrItemsAsPrinted(info, std::move(carts));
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

QCoro::Task<void> QrOrderAlerts::markQrItemsAsPrinted(NewQrOrderInfo info, std::vector<Cart> carts)
{
    QPointer<QrOrderAlerts> self(this);
    bool written = false;
    try {
        const auto found = std::find_if(carts.begin(), carts.end(), [&](const Cart &c) { return c.id == info.cartId; });
        if (found == carts.end())
            throw DomainError(QStringLiteral("Warenkorb %1 nicht gefunden").arg(info.cartId));
        CountedCart cart{found->id, found->seatId, found->status, found->items, found->updatedAt};
        const CartService::CountChange mark = [&info](std::vector<CartItem> &lines) {
            lines = withPrintedUnits(std::move(lines), info.newItems);
        };
        CountWriteRules rules;
        rules.conflicts = kMarkAttempts;
        const CountWriteResult result = co_await m_uses.carts.writePrintedCounts(std::move(cart), mark, rules);
        if (!self)
            co_return;
        written = result.written;
    } catch (...) {
        qCWarning(lcMapQr).noquote() << "Error marking QR items as printed:" << errorText(std::current_exception());
    }
    if (self)
        emit markFinished(info.cartId, written);
}

}  // namespace velquarin
