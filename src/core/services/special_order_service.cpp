#include "services/special_order_service.h"

#include "network/api_client.h"
#include "network/api_error.h"

namespace velquarin {

QCoro::Task<void> SpecialOrderService::submit(QJsonObject body)
{
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/special-order"), body);
    if (response.status != 200)
        throw ApiError(ApiError::Kind::BadResponse, QStringLiteral("Die Sonderbuchung wurde nicht angenommen"),
                       response);
}

}  // namespace velquarin
