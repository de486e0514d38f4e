#pragma once
#include "models/checkout_request.h"
#include "network/api_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <vector>

namespace velquarin {

// Books a payment of a seat's cart (POST /api/cart/checkout); the answer is
// the booked order.
class OrderService {
public:
    explicit OrderService(QNetworkAccessManager &network, HttpLimits limits = {}) : m_api(network)
    {
        m_api.setLimits(limits);
    }

    // Raises ApiError: "Der Server antwortete mit Status <status> - <body>"
    // on a status other than 200, a time-out after the time limit (the
    // request is not withdrawn: resend with the same idempotency key to
    // learn the outcome), or the failed request's own.
    QCoro::Task<QJsonObject> checkout(CheckoutRequest request);

    static QJsonObject checkoutBody(const CheckoutRequest &request);

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    ApiClient m_api;
    std::chrono::milliseconds m_timeLimit{30000};
};

}  // namespace velquarin
