#include "services/payment/booking_checks.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "services/cart/cart_service.h"
#include "services/cart/cart_line_merge.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/order_history_service.h"
#include "services/voucher_service.h"
#include "utils/async.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QJsonObject>

#include <cmath>

VQ_LOGGER(lcPayment, "CheckoutScreen")

namespace velquarin {

QJsonArray linesFingerprint(const std::optional<Cart> &cart)
{
    QJsonArray out;
    if (!cart)
        return out;
    for (const CartItem &line : cart->items)
        out.append(QJsonArray{line.lineId.value_or(QString()), line.productId, line.quantity, line.price,
                              sideIdKey(line), line.notes.value_or(QString())});
    return out;
}

TerminalIdentity terminalOf(const BookingJob &job)
{
    TerminalIdentity terminal = TerminalIdentity::fromPaymentDetails(job.request.paymentDetails.value_or(QJsonObject{}));
    if (terminal.address.isEmpty() && job.cardSale)
        terminal.address = job.cardSale->terminalAddress;
    return terminal;
}

QCoro::Task<ReceiptCheck> receiptNumberBooked(ApiClient &api, BookingJob job)
{
    const QString code = job.request.transactionCode.value_or(QString());
    if (code.isEmpty())
        co_return ReceiptCheck{};
    const TerminalIdentity terminal = terminalOf(job);
    try {
        OrderHistoryService history(api);
        const std::vector<Order> orders = co_await history.orders(job.branchId, false);
        for (const Order &order : orders) {
            if (order.transactionCode != code || order.isCanceled)
                continue;
            // Receipt numbers are counted per terminal: another terminal's
            // sale may carry the same one. What tells terminals apart is
            // what they are (the ID they report, where the till reached
            // them), never the name a setting gives them.
            if (!terminal.maybeSame(order.terminal))
                continue;
            co_return ReceiptCheck{order.invoiceNumber, true};
        }
    } catch (...) {
        // Unknown: the caller decides (a booking leaves it to the server's
        // own rule, a reversal does not go out).
        qCWarning(lcPayment).noquote() << "Receipt number not checked:" << errorText(std::current_exception());
        co_return ReceiptCheck{std::nullopt, false};
    }
    co_return ReceiptCheck{};
}

namespace {

double grossOf(const Cart &cart)
{
    double gross = 0;
    for (const CartItem &line : cart.items)
        gross += lineGross(line);
    return gross;
}

}  // namespace

QCoro::Task<std::optional<QString>> chargeMismatch(CartService &carts, BookingJob job)
{
    if (!job.cardSale || !job.saleApproved || !job.request.cartId || job.isPart() || !job.cart)
        co_return std::nullopt;
    std::optional<Cart> cart;
    try {
        cart = co_await carts.getCart(job.seatId, job.branchId);
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Cart not checked against the charge:" << errorText(std::current_exception());
        co_return std::nullopt;
    }
    if (!cart || cart->id != *job.request.cartId || linesFingerprint(cart) == linesFingerprint(job.cart))
        co_return std::nullopt;
    // What the terminal charged; a charge of no known amount is never
    // booked, and the gate says so before it asks about the bill.
    const std::optional<qint64> chargedCents = terminalChargedCents(job);
    if (!chargedCents)
        co_return std::nullopt;
    const double charged = *chargedCents / 100.0;
    // The charge holds the tip; the table's bill does not.
    const double billCharged = charged - job.request.tipAmount.value_or(0);
    const double now = billCharged + grossOf(*cart) - grossOf(*job.cart);
    qCWarning(lcPayment).noquote() << "Approved card sale not booked: the table changed since the charge";
    if (std::llround(billCharged * 100) == std::llround(now * 100))
        co_return QStringLiteral("Der Tisch wurde an einer anderen Kasse geändert");
    co_return QStringLiteral("Am Terminal %1 belastet, Tisch jetzt %2").arg(formatAmount(charged), formatAmount(now));
}

std::optional<qint64> terminalChargedCents(const BookingJob &job)
{
    if (!job.cardSale)
        return std::nullopt;
    const QJsonObject details = job.request.paymentDetails.value_or(QJsonObject{});
    const QJsonValue info = details.value(QStringLiteral("statusInformation"));
    const QJsonValue read = info.toObject().value(QStringLiteral("amountCents"));
    if (read.isDouble())
        return read.toInteger();
    // The terminal's record names no amount the till could read: only the
    // amount the waiter typed off the terminal's slip stands for it.
    const QJsonValue typed = details.value(QStringLiteral("confirmedAmountCents"));
    if (typed.isDouble())
        return typed.toInteger();
    // A provider whose approval carries no status information at all
    // (SumUp) approves exactly the amount it was asked to take; a sale the
    // waiter read off the terminal, or one whose record was read, never
    // stands for the amount asked.
    if (!info.isObject() && !confirmedAtTerminal(job))
        return job.cardSale->request.amountCents();
    return std::nullopt;
}

bool confirmedAtTerminal(const BookingJob &job)
{
    return job.request.paymentDetails && job.request.paymentDetails->value(QStringLiteral("confirmedAtTerminal")).toBool();
}

bool chargedAmountUnread(const BookingJob &job)
{
    if (!job.cardSale)
        return false;
    const QJsonObject details = job.request.paymentDetails.value_or(QJsonObject{});
    const QJsonValue info = details.value(QStringLiteral("statusInformation"));
    if (info.toObject().value(QStringLiteral("amountCents")).isDouble())
        return false;
    return info.isObject() || confirmedAtTerminal(job);
}

std::optional<QString> otherAmountCharged(const BookingJob &job)
{
    if (!job.cardSale || !job.saleApproved)
        return std::nullopt;
    const qint64 asked = job.cardSale->request.amountCents();
    const std::optional<qint64> charged = terminalChargedCents(job);
    if (charged == asked)
        return std::nullopt;
    if (!charged)
        return QStringLiteral("Terminal meldet keinen lesbaren Betrag für %1 €").arg(formatAmount(asked / 100.0));
    if (chargedAmountUnread(job))
        return QStringLiteral("Terminal-Beleg zeigt %1 € statt %2 €").arg(formatAmount(*charged / 100.0), formatAmount(asked / 100.0));
    return QStringLiteral("Terminal meldet %1 € statt %2 €").arg(formatAmount(*charged / 100.0), formatAmount(asked / 100.0));
}

QJsonArray chargedLinesOf(const Cart &cart)
{
    QJsonArray out;
    for (const CartItem &line : cart.items) {
        if (line.quantity <= 0)
            continue;
        out.append(QJsonObject{{QStringLiteral("identifier"), splitLineIdentifier(line)}, {QStringLiteral("count"), line.quantity}});
    }
    return out;
}

QCoro::Task<std::optional<QString>> cartChanged(CartService &carts, BookingJob job)
{
    if (!job.request.cartId)
        co_return std::nullopt;
    std::optional<Cart> cart;
    try {
        cart = co_await carts.getCart(job.seatId, job.branchId);
    } catch (...) {
        // Unknown: the terminal and the booking go on as they always have.
        qCWarning(lcPayment).noquote() << "Cart not checked before the payment:" << errorText(std::current_exception());
        co_return std::nullopt;
    }
    if (!cart || cart->id != *job.request.cartId) {
        qCWarning(lcPayment).noquote() << "Payment stopped: the cart is no longer open on the server";
        co_return QStringLiteral("Dieser Tisch ist nicht mehr offen (an einer anderen Kasse bezahlt?)");
    }
    // The booking takes the lines the server holds: the card must be charged
    // for the bill the waiter showed, so a table changed meanwhile is not.
    if (!job.isPart() && job.cart && linesFingerprint(cart) != linesFingerprint(job.cart)) {
        qCWarning(lcPayment).noquote() << "Payment stopped: the cart was changed on the server";
        co_return QStringLiteral("Der Tisch wurde an einer anderen Kasse geändert");
    }
    co_return std::nullopt;
}

QCoro::Task<bool> cartClosed(CartService &carts, BookingJob job)
{
    if (!job.request.cartId)
        co_return false;
    try {
        const std::optional<Cart> cart = co_await carts.getCart(job.seatId, job.branchId);
        co_return !cart || cart->id != *job.request.cartId;
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Cart not checked after the refusal:" << errorText(std::current_exception());
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> voucherUsedUp(ApiClient &api, BookingJob job)
{
    if (job.kind != BookingJob::Kind::Payment || !job.redeemsValueVoucher())
        co_return std::nullopt;
    try {
        const QJsonObject body{{QStringLiteral("orderTotal"), job.grossTotal}, {QStringLiteral("code"), *job.voucherCode}};
        const HttpResponse response = co_await VoucherService(api).validate(body);
        const QJsonObject answer = response.data.toObject();
        const QJsonValue redeemable = answer.value(QStringLiteral("redeemableAmount"));
        if (answer.value(QStringLiteral("valid")) == QJsonValue(true) &&
            roundMoney(redeemable.toDouble(0)) >= roundMoney(job.voucherAmount))
            co_return std::nullopt;
    } catch (...) {
        // Unknown: the redemption after the booking decides, as it always has.
        qCWarning(lcPayment).noquote() << "Voucher not checked before the payment:" << errorText(std::current_exception());
        co_return std::nullopt;
    }
    qCWarning(lcPayment).noquote() << "Payment stopped: the voucher no longer pays what the checkout deducted";
    co_return QStringLiteral("Der Gutschein deckt den abgezogenen Betrag nicht mehr (an einer anderen Kasse eingelöst?) – "
                             "bitte neu prüfen");
}

}  // namespace velquarin
