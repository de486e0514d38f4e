/*
 * Registers this till on a seat and takes it off again over HTTP, keeping opposite writes for one
 * seat in the order they were asked for. Each call takes a number from m_order and enters it in
 * m_writes before its first wait; waitForEarlier then holds it back until no opposite write with a
 * smaller number is left. ended takes a number out and wakes the waiters through writeEnded.
 */
#include "services/cart/seat_presence_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>

VQ_LOGGER(lcSeatPresence, "SeatPresence")

namespace velquarin {

namespace {

bool anyBefore(const std::set<quint64> &orders, quint64 order)
{
    return !orders.empty() && *orders.begin() < order;
}

}  // namespace

QString SeatPresenceService::clientId()
{
    // Made once and kept: a leave has to name the same client as the registration it undoes.
    if (m_clientId.isEmpty())
        m_clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);  // version 4, random
    return m_clientId;
}

QCoro::Task<bool> SeatPresenceService::waitForEarlier(QString seat, quint64 order, bool leaves)
{
    const QPointer<SeatPresenceService> self(this);
    while (self) {
        // writeEnded is one signal for all seats, and the map may change during the wait, so the
        // seat is looked up afresh each round. Only smaller numbers hold a call back: of
        // registration 1, leave 2 and registration 3, the leave waits for 1 and the last for 2, so
        // no two wait for each other.
        const auto writes = m_writes.constFind(seat);
        if (writes == m_writes.cend() || !anyBefore(leaves ? writes->leaves : writes->registrations, order))
            co_return true;
        co_await nextSignal(this, &SeatPresenceService::writeEnded, kWaitForever);
    }
    co_return false;
}

void SeatPresenceService::ended(const QString &seat, quint64 order)
{
    SeatWrites &writes = m_writes[seat];
    writes.registrations.erase(order);
    writes.leaves.erase(order);
    if (writes.registrations.empty() && writes.leaves.empty())
        m_writes.remove(seat);
    // Sent last, so that a woken waiter finds the number already gone.
    emit writeEnded();
}

QCoro::Task<SeatPresenceResponse> SeatPresenceService::registerPresence(SeatId seat, QString staffId,
                                                                        QString staffName)
{
    const QString key = seat.toServer();
    const quint64 order = ++m_order;
    const QPointer<SeatPresenceService> self(this);
    // On its way from now: a leave made after it waits for it.
    m_writes[key].registrations.insert(order);
    const WriteOnItsWay done{self, key, order};
    // After a leave of the seat still on its way: that leave first.
    if (!co_await waitForEarlier(key, order, true))
        throw ApiError(ApiError::Kind::Cancelled, QStringLiteral("Präsenz nicht gesendet: die App endet"));
    const QJsonObject body{
        {QStringLiteral("seatId"), key},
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
    const QString key = seat.toServer();
    const quint64 order = ++m_order;
    const QPointer<SeatPresenceService> self(this);
    m_writes[key].leaves.insert(order);
    const WriteOnItsWay done{self, key, order};
    // A registration sent before the leave lands first, whenever its
    // answer comes: the leave after it takes the till off the seat.
    if (const auto writes = m_writes.constFind(key); anyBefore(writes->registrations, order))
        qCInfo(lcSeatPresence).noquote() << "Leaving" << key << "after the registration on its way";
    if (!co_await waitForEarlier(key, order, false))
        co_return;
    // The slashes of the key are encoded as %2F. Both values go into one arg call, since a second
    // call would take the %2 in that text for its own place.
    const QString path = QStringLiteral("/api/pos/seat-presence?seatId=%1&clientId=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(clientId())));
    co_await m_api.del(path);
}

}  // namespace velquarin
