#include "services/closing_service.h"

#include "network/api_client.h"

namespace velquarin {

QCoro::Task<HttpResponse> ClosingService::createTurnover(QJsonObject body)
{
    co_return co_await m_api.post(QStringLiteral("/api/pos/turnover/create"), body);
}

QCoro::Task<HttpResponse> ClosingService::createShiftClosure(QJsonObject body)
{
    co_return co_await m_api.post(QStringLiteral("/api/pos/shift-closure/create"), body);
}

}  // namespace velquarin
