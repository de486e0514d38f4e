#pragma once
// The processing view and the success view of the checkout, as the payment
// (checkout/payment/payment_flow.h, through CheckoutPaymentAdapter) drives
// them: beginProcessing / setProcessingStatus / endProcessing, the tip
// through `askTip`, and complete() once the invoice is booked.
#include "checkout/presentation/checkout_core.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

namespace velquarin {

class CheckoutProgressView : public QObject {
    Q_OBJECT
public:
    explicit CheckoutProgressView(CheckoutCore &core, QObject *parent = nullptr) : QObject(parent), m_core(core) {}

    // The tip dialog: the tip, 0 for none, or nothing when cancelled.
    std::function<QCoro::Task<std::optional<double>>(double amount)> askTip;

    void beginProcessing(const QString &status);
    void setProcessingStatus(const QString &status);
    void endProcessing();
    void setCardBookingOpen(bool open);
    void setCardSaleChoices(bool unclear, bool canReverse, std::optional<int> reportedReceipt, bool chargedLines = false,
                            bool amountUnread = false);
    // The invoice is booked: the success view shows it, the way back leads to the map.
    void complete(const QJsonObject &order);

private:
    CheckoutCore &m_core;
};

}  // namespace velquarin
