/*
 * Posts a cart's id to the monitor's complete endpoint and has requireOk() check the answer, so
 * that a normal return means the server accepted it.
 */
#include "services/monitor/monitor_service.h"

#include "network/api_client.h"

#include <QJsonObject>

namespace velquarin {

QCoro::Task<void> MonitorService::completeCart(QString cartId)
{
    const QJsonObject body{{QStringLiteral("cartId"), cartId}};
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/monitor/complete"), body);
    ApiClient::requireOk(response);
}

}  // namespace velquarin
