#pragma once
#include "models/checkout_request.h"
#include "network/api_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace velquarin {

// Books a payment of a seat's cart (POST /api/cart/checkout); the answer is
// the booked order. The one booking request of the app: a checkout, a card
// sale's booking and a booking sent again after a restart all go through
// checkout().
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

    // The request as sent, and read back from a kept body (a body this app
    // wrote: keys of another kind are left absent).
    static QJsonObject checkoutBody(const CheckoutRequest &request);
    static CheckoutRequest checkoutRequest(const QJsonObject &body);

    // Whether checkout() failed because the server refused the booking for
    // good (a 4xx other than 401, 403, 408 and 429): sending it again would
    // change nothing. `reason` is the server's "error" text where it gave
    // one, else the error's own text.
    static bool refusedForGood(std::exception_ptr error, QString &reason);

    static constexpr std::chrono::milliseconds kTimeLimit{30000};
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    ApiClient m_api;
    std::chrono::milliseconds m_timeLimit{kTimeLimit};
};

}  // namespace velquarin
