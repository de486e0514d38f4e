#pragma once
#include "models/payment_method.h"
#include "network/http_client.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

// Lists the branch's payment methods (GET /api/pos/payments), disabled ones
// included, in the server's order.
class PaymentService {
public:
    explicit PaymentService(QNetworkAccessManager &network, HttpLimits limits = {}) : m_http(network, limits) {}

    QCoro::Task<std::vector<PaymentMethod>> getPaymentMethods();

private:
    HttpClient m_http;
};

}  // namespace velquarin
