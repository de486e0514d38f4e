#pragma once
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

class ApiClient;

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
    QString seatId;
    std::vector<SeatPresenceClient> clients;
    bool shouldPoll = false;  // poll the seat's cart for changes made elsewhere

    static SeatPresenceResponse fromJson(const QJsonObject &json);
    // The other devices on the seat, in the answer's order.
    std::vector<SeatPresenceClient> otherClients() const;
};

// Tells the server which device has a seat open. The device's client id is
// a random UUID made at the first call and kept for the service's life (one
// service per app run), so every registration and leave sends the same id.
class SeatPresenceService {
public:
    explicit SeatPresenceService(ApiClient &api) : m_api(api) {}

    QCoro::Task<SeatPresenceResponse> registerPresence(QString seatId, QString staffId, QString staffName);
    QCoro::Task<void> leavePresence(QString seatId);

    QString clientId();

private:
    ApiClient &m_api;
    QString m_clientId;
};

}  // namespace velquarin
