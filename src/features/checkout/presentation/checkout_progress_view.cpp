/*
 * Writes the payment's progress into the core state shared with the screen, then fires changed()
 * so that the views read the new values. The fields are filled first and the signal comes last, so
 * a listener does not meet half an update. Nothing is compared beforehand: setting the same value
 * again still signals.
 */
#include "checkout/presentation/checkout_progress_view.h"

namespace velquarin {

void CheckoutProgressView::beginProcessing(const QString &status)
{
    m_core.state.isProcessing = true;
    m_core.state.processingStatus = status;
    m_core.changed();
}

void CheckoutProgressView::setProcessingStatus(const QString &status)
{
    m_core.state.processingStatus = status;
    m_core.changed();
}

void CheckoutProgressView::endProcessing()
{
    m_core.state.isProcessing = false;
    m_core.state.processingStatus.clear();
    m_core.changed();
}

void CheckoutProgressView::setCardBookingOpen(bool open)
{
    m_core.state.cardBookingOpen = open;
    m_core.changed();
}

void CheckoutProgressView::setCardSaleChoices(bool unclear, bool canReverse, std::optional<int> reportedReceipt,
                                              bool chargedLines, bool amountUnread)
{
    m_core.state.cardAmountUnread = amountUnread;
    m_core.state.canBookChargedLines = chargedLines;
    m_core.state.cardSaleUnclear = unclear;
    m_core.state.canReverseCard = canReverse;
    m_core.state.reportedCardReceipt = reportedReceipt;
    m_core.changed();
}

void CheckoutProgressView::complete(const QJsonObject &order)
{
    // Success and the end of processing go out in one signal, so no endProcessing() has to follow.
    m_core.state.completedOrder = order;
    m_core.state.paymentComplete = true;
    m_core.state.isProcessing = false;
    m_core.state.processingStatus.clear();
    m_core.changed();
}

}  // namespace velquarin
