#include "services/cart/seat_presence_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"

#include <QUrl>
#include <QUuid>

namespace velquarin {

QString SeatPresenceService::clientId()
{
    if (m_clientId.isEmpty())
        m_clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);  // version 4, random
    return m_clientId;
}

QCoro::Task<SeatPresenceResponse> SeatPresenceService::registerPresence(SeatId seat, QString staffId,
                                                                        QString staffName)
{
    const QJsonObject body{
        {QStringLiteral("seatId"), seat.toServer()},
        {QStringLiteral("clientId"), clientId()},
        {QStringLiteral("staffId"), staffId},
        {QStringLiteral("staffName"), staffName},
    };
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/seat-presence"), body);
    ApiClient::requireOk(response);
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("SeatPresenceResponse: Antwort ist kein JSON-Objekt"));
    co_return SeatPresenceResponse::fromJson(response.data.toObject());
}

QCoro::Task<void> SeatPresenceService::leavePresence(SeatId seat)
{
    const QString path = QStringLiteral("/api/pos/seat-presence?seatId=%1&clientId=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(seat.toServer())),
                                  QString::fromLatin1(QUrl::toPercentEncoding(clientId())));
    co_await m_api.del(path);
}

}  // namespace velquarin
