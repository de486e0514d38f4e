/*
 * Bridges the payment flow's PaymentScreen interface to the checkout's CheckoutCore and
 * CheckoutProgressView. The flow's coroutines and signal handlers keep a raw PaymentScreen pointer
 * across suspensions, so the adapter has to live as long as the screen they run for.
 */
#pragma once
#include "checkout/payment/payment_flow.h"

namespace velquarin {

struct CheckoutCore;
class CheckoutProgressView;

// The checkout screen's fields as the payment flow reads and writes them.
class CheckoutPaymentAdapter : public PaymentScreen {
public:
    CheckoutPaymentAdapter(CheckoutCore &core, CheckoutProgressView &flow) : m_core(core), m_flow(flow) {}

    CheckoutSnapshot paymentSnapshot() const override;
    bool isProcessing() const override;
    void setProcessing(bool processing) override;
    void setProcessingStatus(const QString &status) override;
    void showPaymentComplete(const QJsonObject &invoice) override;
    void replaceSelectedMethod(const PaymentMethod &method) override;
    // An empty result makes processPayment end the attempt without a message.
    QCoro::Task<std::optional<double>> askTip(double amountDue) override;
    void setCardBookingOpen(bool open) override;
    bool isCardBookingOpen() const override;
    void setCardSaleChoices(bool unclear, bool canReverse, std::optional<int> reportedReceipt, bool chargedLines,
                            bool amountUnread) override;

private:
    // Held by reference, not owned: both objects must outlive the adapter.
    CheckoutCore &m_core;
    CheckoutProgressView &m_flow;
};

}  // namespace velquarin
