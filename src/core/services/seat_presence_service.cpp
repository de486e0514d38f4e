/*
 * Registers this device on a seat with the server, reads back who else has the seat open, and
 * signs the device off again. Both requests carry the id from clientId(), which ties a leave to
 * the earlier registration. A registration either yields a parsed answer or throws.
 */
#include "services/seat_presence_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"

#include <QUrl>
#include <QUuid>

#include <stdexcept>

namespace velquarin {

SeatPresenceClient SeatPresenceClient::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("SeatPresenceClient"));
    SeatPresenceClient c;
    c.clientId = r.requireString(QStringLiteral("clientId"));
    r.requireString(QStringLiteral("staffId"));  // required, not kept
    c.staffName = r.requireString(QStringLiteral("staffName"));
    // An entry without the flag counts as another device, so otherClients() will list it.
    c.isMe = r.boolOr(QStringLiteral("isMe"), false);
    return c;
}

SeatPresenceResponse SeatPresenceResponse::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("SeatPresenceResponse"));
    SeatPresenceResponse p;
    p.seatId = r.requireString(QStringLiteral("seatId"));
    r.requireInt(QStringLiteral("clientCount"));  // required, not kept
    p.clients = r.requireList<SeatPresenceClient>(QStringLiteral("clients"), &SeatPresenceClient::fromJson);
    p.shouldPoll = r.requireBool(QStringLiteral("shouldPoll"));
    return p;
}

std::vector<SeatPresenceClient> SeatPresenceResponse::otherClients() const
{
    std::vector<SeatPresenceClient> others;
    for (const auto &c : clients) {
        if (!c.isMe)
            others.push_back(c);
    }
    return others;
}

QString SeatPresenceService::clientId()
{
    // Empty means not made yet, so whichever request comes first creates the id.
    if (m_clientId.isEmpty())
        m_clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);  // version 4, random
    return m_clientId;
}

QCoro::Task<SeatPresenceResponse> SeatPresenceService::registerPresence(QString seatId, QString staffId,
                                                                        QString staffName)
{
    const QJsonObject body{
        {QStringLiteral("seatId"), seatId},
        {QStringLiteral("clientId"), clientId()},
        {QStringLiteral("staffId"), staffId},
        {QStringLiteral("staffName"), staffName},
    };
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/seat-presence"), body);
    // Only 200 is accepted; another success code such as 204 throws as well.
    if (response.status != 200)
        throw std::runtime_error(
            QStringLiteral("Failed to register presence: %1").arg(response.status).toStdString());
    // toObject() turns a non-object into an empty object, which would hide the real cause behind a
    // missing field.
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("SeatPresenceResponse: Antwort ist kein JSON-Objekt"));
    co_return SeatPresenceResponse::fromJson(response.data.toObject());
}

QCoro::Task<void> SeatPresenceService::leavePresence(QString seatId)
{
    // Encoding keeps characters such as "&" in an id from splitting the query. Both values go into
    // one arg() call because it fills the markers in a single pass: with chained calls, the "%2"
    // in an encoded "a%2Fb" would be taken for the second marker.
    const QString path = QStringLiteral("/api/pos/seat-presence?seatId=%1&clientId=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(seatId)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(clientId())));
    // The answer is not looked at, so a refused leave goes unnoticed here unless the call itself
    // throws.
    co_await m_api.del(path);
}

}  // namespace velquarin
