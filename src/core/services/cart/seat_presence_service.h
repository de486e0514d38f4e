#pragma once
#include "models/ids.h"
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

    // The seat goes as "/seat/<id>".
    QCoro::Task<SeatPresenceResponse> registerPresence(SeatId seat, QString staffId, QString staffName);
    QCoro::Task<void> leavePresence(SeatId seat);

    QString clientId();

private:
    ApiClient &m_api;
    QString m_clientId;
};

}  // namespace velquarin
