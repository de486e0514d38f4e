#pragma once
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// The kitchen monitor's server access.
class MonitorService {
public:
    explicit MonitorService(ApiClient &api) : m_api(api) {}

    // Marks every unit of the cart as taken on by the kitchen
    // (POST /api/pos/monitor/complete). Only 200 completes; any other
    // status and a failed request raise the API client's ApiError.
    QCoro::Task<void> completeCart(QString cartId);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
