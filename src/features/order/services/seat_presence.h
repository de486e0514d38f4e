#pragma once
#include "order/presentation/order_screen_core.h"

#include "services/cart/seat_presence_service.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

class CartSync;

// Tells the server every few seconds that this till has the seat open, and
// learns from the answer who else has: the other devices are listed in the
// header, a newcomer is announced, and while the server says so the cart is
// polled for changes made elsewhere. Not in kiosk mode (nobody shares a
// counter).
class SeatPresence : public QObject {
    Q_OBJECT
public:
    SeatPresence(OrderScreenCore &core, CartSync &sync, QObject *parent = nullptr);

    void start();
    void stop() { m_timer.stop(); }
    QCoro::Task<void> updatePresence();
    // Removes this device from the seat; runs after the screen has ended and
    // touches nothing of it. Never fails.
    static void leave(SeatPresenceService &presence, const OrderSeat &seat);

    const std::vector<SeatPresenceClient> &otherClients() const { return m_otherClients; }
    bool shouldPoll() const { return m_shouldPoll; }

signals:
    void otherClientsChanged();

private:
    OrderScreenCore &m_core;
    CartSync &m_sync;
    QTimer m_timer;
    std::vector<SeatPresenceClient> m_otherClients;
    bool m_shouldPoll = false;
};

}  // namespace velquarin
