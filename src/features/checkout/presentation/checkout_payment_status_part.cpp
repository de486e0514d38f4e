#include "checkout/presentation/checkout_payment_status_part.h"

#include "services/payment/checkout_answer.h"

#include "utils/money.h"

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
    const auto total = parseAmount(core()->state.completedOrder->value(QStringLiteral("total")));
    return formatCurrency(total.value_or(core()->amountDue()));
}

}  // namespace velquarin
