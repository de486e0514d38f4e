#pragma once
#include "models/seat_presence.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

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
