#pragma once
#include "models/ids.h"
#include "models/seat_presence.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <set>

namespace velquarin {

class ApiClient;

// Tells the server which device has a seat open. The device's client id is
// a random UUID made at the first call and kept for the service's life (one
// service per app run), so every registration and leave sends the same id.
//
// A seat's writes reach the server in the order the till made them: a leave
// goes once every registration of the seat sent before it has been
// answered (or has failed), and a registration made after a leave goes once
// that leave has ended. A registration still on its way when the screen
// closed can so never list the till at the table again after its leave.
class SeatPresenceService : public QObject {
    Q_OBJECT
public:
    explicit SeatPresenceService(ApiClient &api, QObject *parent = nullptr) : QObject(parent), m_api(api) {}

    // The seat goes as "/seat/<id>".
    QCoro::Task<SeatPresenceResponse> registerPresence(SeatId seat, QString staffId, QString staffName);
    QCoro::Task<void> leavePresence(SeatId seat);

    QString clientId();

signals:
    // A registration or a leave of a seat has ended (the next in line may go).
    void writeEnded();

private:
    // The writes of one seat on their way, by the order they were made in.
    struct SeatWrites {
        std::set<quint64> registrations;
        std::set<quint64> leaves;
    };
    // Waits until no write of `seat` in `kind` made before `order` is on its way.
    QCoro::Task<bool> waitForEarlier(QString seat, quint64 order, bool leaves);
    void ended(const QString &seat, quint64 order);
    // A write of a seat on its way from its making until it ends, whichever
    // way its coroutine leaves.
    struct WriteOnItsWay {
        QPointer<SeatPresenceService> service;
        QString seat;
        quint64 order;
        ~WriteOnItsWay()
        {
            if (service)
                service->ended(seat, order);
        }
    };

    ApiClient &m_api;
    QString m_clientId;
    quint64 m_order = 0;
    QHash<QString, SeatWrites> m_writes;  // by the seat on the wire
};

}  // namespace velquarin
