#pragma once
#include <QJsonObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// Records a cash expense (POST /api/expenses/add). Failures raise ApiError.
class ExpenseService {
public:
    explicit ExpenseService(ApiClient &api) : m_api(api) {}

    QCoro::Task<void> add(QJsonObject body);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
