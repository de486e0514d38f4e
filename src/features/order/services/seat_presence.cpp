/*
 * Registers this till on the open seat, at once and then on a timer, and handles the answer. Each
 * answer replaces the list of other devices, switches cart polling through CartSync and may
 * announce a newcomer. A run can outlive the screen, so it checks after each await that object and
 * screen are still there before touching either.
 */
#include "order/services/seat_presence.h"

#include "order/services/cart_sync.h"

#include "auth/auth_notifier.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcPresence, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

SeatPresence::SeatPresence(OrderScreenCore &core, CartSync &sync, QObject *parent)
    : QObject(parent), m_core(core), m_sync(sync)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { runDetached(updatePresence()); });
}

// The first registration does not wait for the timer, so other devices are known before one
// interval has passed.
void SeatPresence::start()
{
    if (m_core.seat.isKioskMode())
        return;
    runDetached(updatePresence());
    m_timer.start(m_core.timings.presenceInterval);
}

QCoro::Task<void> SeatPresence::updatePresence()
{
    if (m_core.seat.isKioskMode() || !m_core.isShown())
        co_return;
    QPointer<SeatPresence> self(this);
    OrderScreenCore &core = m_core;
    try {
        std::optional<StaffMember> staff;
        if (core.currentStaff)
            staff = co_await core.currentStaff();
        // A screen closed meanwhile has left the seat: nothing registers it again.
        if (!self || !core.isShown())
            co_return;
        const AuthNotifier &auth = core.uses.authNotifier;
        const std::optional<User> user = auth.isLoading() ? std::nullopt : auth.state().user;
        // The id comes from the first source that has one: the current staff member, the selected
        // staff id, the signed-in user, then "unknown". A missing sign-in does not stop the
        // registration.
        const QString staffId = staff                           ? staff->id
                                : auth.state().selectedStaffId ? auth.state().selectedStaffId->toServer()
                                : user                         ? user->id
                                                               : QStringLiteral("unknown");
        const QString staffName = staff  ? staff->firstName + u' ' + staff->lastName
                                  : user ? user->firstName + u' ' + user->lastName
                                         : QStringLiteral("Unbekannt");
        const SeatPresenceResponse answer =
            co_await core.uses.seatPresenceService.registerPresence(core.seat.seatId, staffId, staffName);
        if (!self || !core.isShown())
            co_return;
        // Copied before the list is replaced, because the newcomer is found by comparing the two.
        const std::vector<SeatPresenceClient> previous = m_otherClients;
        m_shouldPoll = answer.shouldPoll;
        m_otherClients = answer.otherClients();
        emit otherClientsChanged();
        m_sync.setPolling(m_shouldPoll);
        // The first other device on a seat that had none is not announced.
        if (m_otherClients.size() > previous.size() && !previous.empty()) {
            // Only a longer list is announced, and with one name. Going from A to A, B, C names B,
            // the first unknown client id; A giving way to B keeps the size and stays silent. The
            // front entry serves if every id was known.
            const SeatPresenceClient *joined = &m_otherClients.front();
            for (const auto &c : m_otherClients) {
                const bool known = std::any_of(previous.begin(), previous.end(),
                                               [&](const SeatPresenceClient &p) { return p.clientId == c.clientId; });
                if (!known) {
                    joined = &c;
                    break;
                }
            }
            core.showSnack(joined->staffName + QStringLiteral(" hat diesen Tisch geöffnet"), MessageKind::Info, 2s);
        }
    } catch (const std::exception &e) {
        // The next tick tries again.
        qCDebug(lcPresence).noquote() << "Präsenz fehlgeschlagen:" << e.what();
    }
}

// Static, with the service and seat passed in, so it needs no SeatPresence object. Kiosk seats
// were never registered and have nothing to leave.
void SeatPresence::leave(SeatPresenceService &presence, const OrderSeat &seat)
{
    if (seat.isKioskMode())
        return;
    runDetached(presence.leavePresence(seat.seatId));
}

}  // namespace velquarin
