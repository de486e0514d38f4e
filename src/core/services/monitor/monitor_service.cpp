#include "services/monitor/monitor_service.h"

#include "network/api_client.h"

#include <QJsonObject>

#include <stdexcept>

namespace velquarin {

QCoro::Task<void> MonitorService::completeCart(QString cartId)
{
    const QJsonObject body{{QStringLiteral("cartId"), cartId}};
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/monitor/complete"), body);
    if (response.status != 200)
        throw std::runtime_error(QStringLiteral("Failed to complete cart: %1").arg(response.status).toStdString());
}

}  // namespace velquarin
