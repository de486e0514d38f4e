#include "checkout/presentation/checkout_payment_flow.h"

#include "utils/logging.h"

#include <algorithm>

VQ_LOGGER(lcPaymentFlow, "CheckoutScreen")

namespace velquarin {

QCoro::Task<void> CheckoutPaymentFlow::processPayment(QString receiptMode)
{
    CheckoutCore &core = m_core;
    const CheckoutData &s = core.state;
    if (s.isProcessing)
        co_return;
    if (s.isSplitPayment) {
        if (!areSplitPaymentsValid(true, s.paymentSplits, core.amountDue())) {
            core.snack(kSplitMismatch, true);
            co_return;
        }
        if (std::any_of(s.paymentSplits.begin(), s.paymentSplits.end(),
                        [](const PaymentSplitEntry &p) { return p.method && p.method->isSumUp; })) {
            core.snack(kSplitSumUp, true);
            co_return;
        }
    } else if (!s.selectedPaymentMethod) {
        co_return;
    }
    qCInfo(lcPaymentFlow).noquote() << "Payment requested, receipt mode" << receiptMode << "— no booking on this till";
    core.snack(kNotAvailable, true);
}

QCoro::Task<void> CheckoutPaymentFlow::processSpecialOrder(bool printReceipt)
{
    CheckoutCore &core = m_core;
    if (core.state.isProcessing || !core.state.cart || core.state.cart->items.empty())
        co_return;
    qCInfo(lcPaymentFlow).noquote() << "Special booking requested, print" << printReceipt << "— no booking on this till";
    core.snack(kNotAvailable, true);
}

void CheckoutPaymentFlow::beginProcessing(const QString &status)
{
    m_core.state.isProcessing = true;
    m_core.state.processingStatus = status;
    m_core.changed();
}

void CheckoutPaymentFlow::setProcessingStatus(const QString &status)
{
    m_core.state.processingStatus = status;
    m_core.changed();
}

void CheckoutPaymentFlow::endProcessing()
{
    m_core.state.isProcessing = false;
    m_core.state.processingStatus.clear();
    m_core.changed();
}

void CheckoutPaymentFlow::complete(const QJsonObject &order)
{
    m_core.state.completedOrder = order;
    m_core.state.paymentComplete = true;
    m_core.state.isProcessing = false;
    m_core.state.processingStatus.clear();
    m_core.changed();
}

}  // namespace velquarin
