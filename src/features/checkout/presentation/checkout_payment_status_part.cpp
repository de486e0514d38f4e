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
    // What the guest was charged: the bill and the tip on top of it, as the
    // receipt's "Bezahlt" and the terminal's slip say.
    const QJsonObject &order = *core()->state.completedOrder;
    const double total = parseAmount(order.value(QStringLiteral("total"))).value_or(core()->amountDue());
    const double tip = std::max(parseAmount(order.value(QStringLiteral("tip"))).value_or(0.0), 0.0);
    return formatCurrency(roundMoney(total + tip));
}

}  // namespace velquarin
