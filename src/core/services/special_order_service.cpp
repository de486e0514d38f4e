/*
 * Sends a special order to the server as one POST; a refused answer reaches the awaiting caller as
 * an exception.
 */
#include "services/special_order_service.h"

#include "network/api_client.h"

namespace velquarin {

QCoro::Task<void> SpecialOrderService::submit(QJsonObject body)
{
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/special-order"), body);
    ApiClient::requireOk(response, QStringLiteral("Die Sonderbuchung wurde nicht angenommen"));
}

}  // namespace velquarin
