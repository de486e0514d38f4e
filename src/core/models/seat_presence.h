#pragma once
#include "models/ids.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace velquarin {

// One device that has the seat open.
struct SeatPresenceClient {
    QString clientId;
    QString staffName;
    bool isMe = false;  // the entry of the asking device

    static SeatPresenceClient fromJson(const QJsonObject &json);
    bool operator==(const SeatPresenceClient &) const = default;
};

// The answer to a presence registration.
struct SeatPresenceResponse {
    SeatId seatId;
    std::vector<SeatPresenceClient> clients;
    bool shouldPoll = false;  // poll the seat's cart for changes made elsewhere

    static SeatPresenceResponse fromJson(const QJsonObject &json);
    // The other devices on the seat, in the answer's order.
    std::vector<SeatPresenceClient> otherClients() const;
};

}  // namespace velquarin
