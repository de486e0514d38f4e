#pragma once
#include "network/http_client.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// Creates the day's turnover closing (POST /api/pos/turnover/create) and a
// waiter's shift closure (POST /api/pos/shift-closure/create). The answers
// come back as they are; the closing screens read them. Failures raise
// ApiError.
class ClosingService {
public:
    explicit ClosingService(ApiClient &api) : m_api(api) {}

    QCoro::Task<HttpResponse> createTurnover(QJsonObject body);
    QCoro::Task<HttpResponse> createShiftClosure(QJsonObject body);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
