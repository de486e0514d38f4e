#pragma once
#include "models/cart.h"
#include "models/message_kind.h"
#include "services/printing/print_layouts.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace velquarin {

class PrinterProviders;

struct PaymentNotice {
    QString message;
    MessageKind kind = MessageKind::Info;
    std::chrono::milliseconds duration{2000};
    // Set: a state that stays until it ends by itself (announced again as
    // ended with this key) or is tapped away, not a toast that goes by.
    QString pendingKey;
};

// What the checkout knows beside the booked invoice: its own lines (when
// the answer has none), the voucher applied at the till, the method chosen.
struct ReceiptContext {
    std::vector<CartItem> localLines;
    std::optional<QString> voucherCode;
    double voucherAmount = 0;
    QString paymentMethodName;  // empty: no method selected
    bool kioskMode = false;
};

// The customer receipt of a booked checkout. A deposit return keeps its
// negative total (the payout); any other total is not printed below 0.
// Raises JsonFormatError for an answer value of the wrong kind and
// DomainError for a "createdAt" that is not a date-time.
CustomerReceipt checkoutReceipt(const QJsonObject &answer, const ReceiptContext &context, bool isDepositReturn,
                                const QString &serverUrl);

// The receipt line of a voucher that paid `discount` of the bill.
ReceiptItem voucherReceiptLine(const QString &code, double discount);
// The card terminal's slip lines an answer carries ("paymentDetails"
// "receiptLines"), none when it carries none.
std::optional<QStringList> terminalReceiptLines(const QJsonObject &answer);

// The payment text: the answer's split parts ("Bar €20,00 + Karte €15,50"),
// else the method's name, else "Unbekannt".
QString receiptPaymentText(const QJsonObject &answer, const QString &paymentMethodName);

// Prints the receipt on the first printer there is (OS queue, network:
// the branch printer the answer names, else the device's own) and
// says how it went. Never throws. `sending` runs as its bytes go out.
QCoro::Task<PaymentNotice> printCheckoutReceipt(PrinterProviders &printers, QJsonObject answer,
                                                ReceiptContext context, bool isDepositReturn,
                                                std::function<void()> sending = {});

}  // namespace velquarin
