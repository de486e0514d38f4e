#pragma once
// The payment the action buttons start, in one of the receipt modes
// ("print", "qr", "a4-print", "email", "sms", "whatsapp"), and the special
// bookings' completion. This is the seam the booking plugs into: it reads
// the screen's fields (method or split parts, amount due, voucher, discount,
// customer), drives the processing view through beginProcessing /
// setProcessingStatus / endProcessing, asks for a tip through `askTip`, and
// shows the success view with complete().
//
// Until the booking is there, a payment is checked as the buttons check it
// and then refused with a message: nothing is booked or charged.
#include "checkout/presentation/checkout_core.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

namespace velquarin {

class CheckoutPaymentFlow : public QObject {
    Q_OBJECT
public:
    explicit CheckoutPaymentFlow(CheckoutCore &core, QObject *parent = nullptr) : QObject(parent), m_core(core) {}

    // The tip dialog: the tip, 0 for none, or nothing when cancelled.
    std::function<QCoro::Task<std::optional<double>>(double amount)> askTip;

    QCoro::Task<void> processPayment(QString receiptMode);
    QCoro::Task<void> processSpecialOrder(bool printReceipt);

    void beginProcessing(const QString &status);
    void setProcessingStatus(const QString &status);
    void endProcessing();
    // The invoice is booked: the success view shows it, the way back leads to the map.
    void complete(const QJsonObject &order);

    static inline const QString kSplitMismatch = QStringLiteral("Split-Zahlungen stimmen nicht mit dem Betrag überein.");
    static inline const QString kSplitSumUp = QStringLiteral("SumUp ist bei Split-Zahlungen nicht verfügbar.");
    static inline const QString kNotAvailable = QStringLiteral("Zahlungen sind auf dieser Kasse noch nicht verfügbar.");

private:
    CheckoutCore &m_core;
};

}  // namespace velquarin
