#include "checkout/presentation/checkout_payment_status_part.h"

#include "services/payment/checkout_answer.h"

#include "utils/money.h"

#include <algorithm>

namespace velquarin {

void CheckoutPaymentStatusPart::setCore(CheckoutCore *core)
{
    if (!setHost(core))
        return;
    if (core)
        connect(core, &CheckoutCore::changed, this, &CheckoutPaymentStatusPart::changed);
    emit coreChanged();
    emit changed();
}

QString CheckoutPaymentStatusPart::cardReceiptNumber() const
{
    return core() && core()->state.reportedCardReceipt ? QString::number(*core()->state.reportedCardReceipt) : QString();
}

QString CheckoutPaymentStatusPart::invoiceNumber() const
{
    if (!core() || !core()->state.completedOrder)
        return {};
    return core()->state.completedOrder->value(QStringLiteral("invoiceNumber")).toVariant().toString();
}

QString CheckoutPaymentStatusPart::paidTotalText() const
{
    if (!core() || !core()->state.completedOrder)
        return {};
    // What was taken, as the receipt's "Bezahlt" says: the booked bill less
    // the voucher (a percentage voucher the answer names, else the value
    // voucher the till redeems after the booking), never below 0, and the
    // tip on top. A deposit return pays its (negative) total out.
    const QJsonObject &order = *core()->state.completedOrder;
    const std::optional<double> booked = parseAmount(order.value(QStringLiteral("total")));
    if (core()->route.isDepositReturn())
        return formatCurrency(roundMoney(booked.value_or(core()->amountDue())));
    const double tip = std::max(parseAmount(order.value(QStringLiteral("tip"))).value_or(0.0), 0.0);
    // Without a booked total the bill as the till reckoned it, voucher off.
    double taken = core()->amountDue();
    if (booked) {
        const double voucher =
            std::max(parseAmount(order.value(QStringLiteral("voucherDiscount"))).value_or(core()->voucherPaid()), 0.0);
        taken = *booked - voucher;
    }
    return formatCurrency(roundMoney(std::max(taken, 0.0) + tip));
}

}  // namespace velquarin
