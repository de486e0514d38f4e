#pragma once
#include "network/http_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <vector>

namespace velquarin {

struct ManualDiscount {
    QString kind;
    double value = 0;
};

struct PaymentSplit {
    QString paymentId;
    double amount = 0;
};

// One checkout: what is paid, how, and by whom. Optional parts left absent
// are not sent.
struct CheckoutRequest {
    QString seat;     // the last path segment of the seat id
    QString payment;  // the payment method id; "none" for a special booking
    std::optional<QString> cartId;
    std::optional<QString> checkoutStaffId;
    std::optional<QString> customerId;
    std::optional<QJsonArray> splitItems;  // the lines paid by this part of a split bill
    std::optional<QString> transactionCode;
    std::optional<double> tipAmount;
    std::optional<std::vector<PaymentSplit>> paymentSplits;
    std::optional<QString> voucherCode;
    std::optional<ManualDiscount> manualDiscount;
    std::optional<QJsonObject> paymentDetails;  // "provider", "statusInformation", "receiptLines"
    // One key per checkout attempt; a retry of the same attempt passes the
    // same key so the server books it once. Empty: a new key is made.
    QString idempotencyKey;
};

// Books a payment of a seat's cart (POST /api/cart/checkout); the answer is
// the booked order.
class OrderService {
public:
    explicit OrderService(HttpLimits limits = {}) : m_http(limits) {}

    // Raises "Failed to process checkout: <status> - <body>" on a status
    // other than 200, a time-out error after the time limit (the request is
    // not withdrawn: resend with the same idempotency key to learn the
    // outcome), or the HTTP client's error.
    QCoro::Task<QJsonObject> checkout(CheckoutRequest request);

    static QJsonObject checkoutBody(const CheckoutRequest &request);
    // The body as the log shows it: voucher code and terminal details masked.
    static QJsonObject maskedForLog(QJsonObject body);

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    HttpClient m_http;
    std::chrono::milliseconds m_timeLimit{30000};
};

}  // namespace velquarin
