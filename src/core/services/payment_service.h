#pragma once
#include "models/payment_method.h"
#include "network/api_client.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

// Lists the branch's payment methods (GET /api/pos/payments), disabled ones
// included, in the server's order; that is all it does. Payments are booked
// by OrderService::checkout, driven by the PaymentController.
class PaymentService {
public:
    explicit PaymentService(QNetworkAccessManager &network, HttpLimits limits = {}) : m_api(network)
    {
        m_api.setLimits(limits);
    }

    QCoro::Task<std::vector<PaymentMethod>> getPaymentMethods();

private:
    ApiClient m_api;
};

}  // namespace velquarin
