#pragma once
// Booking invoices on the in-process stand-in the way the till does: a
// cart filled through the cart service, paid through the order service.
#include "models/cart.h"
#include "models/checkout_request.h"
#include "network/api_client.h"
#include "providers/app_context.h"
#include "services/cart/cart_service.h"
#include "services/order_service.h"
#include "services/payment/booking_job.h"
#include "services/payment/pending_bookings.h"
#include "support/await.h"

#include <QDate>

namespace velquarin::test {

inline CartItem line(const char *product, const char *name, qint64 quantity, double price, double tax)
{
    CartItem i;
    i.productId = product;
    i.productName = name;
    i.quantity = quantity;
    i.price = price;
    i.tax = tax;
    return i;
}

inline CheckoutRequest paidWith(const QString &method)
{
    CheckoutRequest pay;
    pay.payment = method;
    return pay;
}

// Fills the seat's cart on /branch/1 and books it as the checkout does (by
// Anna, /staff/1, unless `pay` names who takes the payment).
inline QJsonObject book(AppContext &context, const QString &seat, std::vector<CartItem> lines,
                        CheckoutRequest pay = paidWith(QStringLiteral("/payment/cash")))
{
    const QString cart = await(context.cartService().createCart(BranchId::from(QStringLiteral("/branch/1")), SeatId::from(QStringLiteral("/seat/") + seat),
                                                                QString("/staff/1"), QString("Anna Berger")));
    await(context.cartService().updateCart(cart, std::move(lines)));
    pay.seat = seat;
    pay.cartId = cart;
    if (!pay.checkoutStaffId)
        pay.checkoutStaffId = QStringLiteral("/staff/1");
    return await(context.orderService().checkout(pay));
}

// Table `seat` booked for 38,00 as the till books a bill GUTSCHEIN10 pays
// 10,00 of (the rest in cash), the voucher's use kept on the till as one
// that has not reached the server yet. The invoice.
inline QJsonObject bookWithVoucherUseOnItsWay(AppContext &context, const QString &seat)
{
    CheckoutRequest pay = paidWith(QStringLiteral("/payment/cash"));
    pay.valueVoucherAmount = 10;
    const QJsonObject invoice = book(context, seat, {line("/product/bier", "Bier 0,5 l", 1, 38.0, 20)}, pay);
    BookingJob job;
    job.voucherCode = QStringLiteral("GUTSCHEIN10");
    job.voucherAmount = 10;
    job.grossTotal = 38;
    job.amountDue = 28;
    job.seatName = QStringLiteral("Tisch ") + seat;
    job.paymentMethodName = QStringLiteral("Bar");
    PendingBookings(context.preferences()).keepRedemption(job, invoice);
    return invoice;
}

inline QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace velquarin::test
