/*
 * Reads which devices have a seat open and whether to poll its cart, and filters out the asking
 * device by the mark each entry carries.
 */
#include "models/seat_presence.h"

#include "utils/json_reader.h"

namespace velquarin {

SeatPresenceClient SeatPresenceClient::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("SeatPresenceClient"));
    SeatPresenceClient c;
    c.clientId = r.requireString(QStringLiteral("clientId"));
    r.requireString(QStringLiteral("staffId"));  // required, not kept
    c.staffName = r.requireString(QStringLiteral("staffName"));
    c.isMe = r.boolOr(QStringLiteral("isMe"), false);
    return c;
}

SeatPresenceResponse SeatPresenceResponse::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("SeatPresenceResponse"));
    SeatPresenceResponse p;
    p.seatId = SeatId::from(r.requireString(QStringLiteral("seatId")));
    r.requireInt(QStringLiteral("clientCount"));  // required, not kept
    // The list stands on its own: its length is not compared with the client count read above.
    p.clients = r.requireList<SeatPresenceClient>(QStringLiteral("clients"), &SeatPresenceClient::fromJson);
    p.shouldPoll = r.requireBool(QStringLiteral("shouldPoll"));
    return p;
}

std::vector<SeatPresenceClient> SeatPresenceResponse::otherClients() const
{
    std::vector<SeatPresenceClient> others;
    for (const auto &c : clients) {
        // An entry without "isMe" was read as false and so counts as another device. Three entries
        // with one marked give two, as copies.
        if (!c.isMe)
            others.push_back(c);
    }
    return others;
}

}  // namespace velquarin
