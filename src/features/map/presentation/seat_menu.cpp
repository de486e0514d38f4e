/*
 * Holds a snapshot of one occupied seat, its cart and the floor data, taken when the menu opens,
 * and runs moving, paying and deleting from it. Until an open has succeeded, these actions do
 * nothing. Deleting and moving run as detached coroutines: they copy what they need before the
 * first wait, and after it check that the menu still exists and the map is shown before they
 * update the screen. A finished delete or move, and a delete refused over a changed cart,
 * invalidate the branch's floor data.
 */
#include "map/presentation/seat_menu.h"

#include "models/routes.h"
#include "map/models/table_map_logic.h"
#include "models/ids.h"

#include "auth/auth_notifier.h"
#include "models/user.h"
#include "providers/async_value.h"
#include "routing/router.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "network/api_error.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/preferences.h"

#include <QPointer>

VQ_LOGGER(lcSeatMenu, "TableMapScreen")

namespace velquarin {

SeatMenu::SeatMenu(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

void SeatMenu::toast(const QString &text, MessageKind kind) { m_host.toasts().show(text, kind); }

bool SeatMenu::open(const QString &seatId)
{
    if (!m_host.isShown())
        return false;
    // Two levels can be empty here: no value has arrived yet, or the value holds no map data.
    // Either way the menu stays closed.
    const auto &value = m_host.uses().mapData(m_host.branch()).value();
    if (!value || !*value)
        return false;
    const MapDataRef data = *value;
    const SeatId wanted = SeatId::from(seatId);
    const auto seat = std::find_if(data->seats.begin(), data->seats.end(),
                                   [&](const Seat &s) { return s.id == wanted; });
    // The members are assigned only after this check, so a refused open leaves the previous
    // snapshot as it was.
    if (seat == data->seats.end() || !tablemap::activeCartForSeat(wanted, *data))
        return false;
    const auto cart = std::find_if(data->carts.begin(), data->carts.end(),
                                   [&](const Cart &c) { return c.seatId == wanted; });
    m_data = data;
    m_seat = *seat;
    m_cart = cart != data->carts.end() ? std::optional<Cart>(*cart) : std::nullopt;
    // Without a cart the sum gets a null item list. The amount is rounded first and then printed
    // with two fixed decimals, so 12.5 becomes "12.50".
    m_totalText = QString::number(roundMoney(tablemap::cartItemsTotal(m_cart ? &m_cart->items : nullptr)), 'f', 2);
    // Properties are announced before the sheet is asked for, so it appears with the new seat and
    // total.
    emit changed();
    emit opened();
    return true;
}

void SeatMenu::showTransferDialog()
{
    if (!m_seat || !m_data)
        return;
    // Seat and cart are copied for the picker's action: a later open() may replace the members
    // while the choice is still pending.
    const Seat source = *m_seat;
    auto groups = groupPickerSeats(*m_data, [&](const Seat &s) { return isMoveTarget(s, source.id); });
    if (groups.empty()) {
        toast(QStringLiteral("Keine Tische verfügbar"), MessageKind::Warning);
        return;
    }
    const std::optional<Cart> sourceCart = m_cart;
    QPointer<SeatMenu> self(this);
    m_picker.open(QStringLiteral("Tisch %1 umbuchen").arg(source.name), std::move(groups),
                  [self, source, sourceCart](const SeatId &id, const QString &name) {
                      if (!self || !self->m_data)
                          return;
                      const auto target = std::find_if(self->m_data->seats.begin(), self->m_data->seats.end(),
                                                       [&](const Seat &s) { return s.id == id; });
                      Seat chosen;
                      // A picked seat that the current snapshot lacks is rebuilt from its id and
                      // name, the only two fields transferCart() reads from its target.
                      if (target != self->m_data->seats.end()) {
                          chosen = *target;
                      } else {
                          chosen.id = id;
                          chosen.name = name;
                      }
                      runDetached(self->transferCart(source, chosen, sourceCart));
                  });
}

void SeatMenu::pay()
{
    // A tap that arrives after the map was left must not navigate away from the screen now shown.
    if (!m_seat || !m_host.isShown())
        return;
    // Paid from the map: no user, and the seat stands for its section.
    m_host.router().go(routes::checkout(m_host.branch(), QStringLiteral("user"), m_seat->id.toRoute(), m_seat->id));
}

void SeatMenu::deleteCart()
{
    // Both are passed as copies. After a refused delete m_cart holds the server's newer cart, so
    // confirming again sends that cart's stamp.
    if (m_seat)
        runDetached(deleteSeatCart(*m_seat, m_cart));
}

QString SeatMenu::currentStaffName()
{
    // The loaded value may itself hold no staff member, so both levels are flattened into one
    // optional. The signed-in user is read only once authentication has finished loading.
    const auto &staff = m_host.uses().currentStaff.value();
    const AuthNotifier &auth = m_host.uses().authNotifier;
    return tillStaffName(staff ? *staff : std::nullopt, auth.isLoading() ? std::nullopt : auth.state().user);
}

// Seat and cart come by value because a detached coroutine outlives its caller, and references to
// the caller's objects could dangle after the first wait.
QCoro::Task<void> SeatMenu::deleteSeatCart(Seat seat, std::optional<Cart> shown)
{
    QPointer<SeatMenu> self(this);
    // Services and branch are fetched before the first wait: later the menu, and m_host with it,
    // may be gone.
    const Uses uses = m_host.uses();
    const BranchId branch = m_host.branch();
    try {
        // Stamp-checked against the cart the waiter confirmed: lines another
        // till added or printed since are not deleted unseen. Its printed
        // units are owed to the kitchen as STORNO. Without a cart in the
        // floor data, what the server holds now goes.
        std::vector<CartItem> lines;
        std::optional<QString> stamp;
        std::optional<QString> cartId;  // kept by it until the answer, read by it when the answer fails
        if (shown) {
            lines = shown->items;
            stamp = shown->updatedAt;
            cartId = shown->id;
        } else {
            // A failed read is only logged and does not end the delete: the request then goes out
            // with no lines.
            try {
                if (const auto current = co_await uses.cartService.getCart(seat.id))
                    lines = current->items;
            } catch (...) {
                qCWarning(lcSeatMenu).noquote() << "Warenkorb vor dem Löschen nicht lesbar:"
                                                << errorText(std::current_exception());
            }
            // The next step calls currentStaffName() on this object, so a menu destroyed during
            // the read stops here, before the clear is sent.
            if (!self)
                co_return;
        }
        const TicketSeat ticketSeat{branch, seat.id, seat.name, false};
        co_await uses.kitchenDispatcher.clearSeat(ticketSeat, std::move(lines), currentStaffName(), stamp, cartId);
        if (!self || !m_host.isShown())
            co_return;
        toast(QStringLiteral("Warenkorb von Tisch %1 wurde gelöscht").arg(seat.name), MessageKind::Success);
        uses.mapData(branch).invalidate();
    } catch (const CartConflictException &conflict) {
        qCInfo(lcSeatMenu).noquote() << "Löschen abgelehnt, Warenkorb geändert:" << conflict.message();
        if (!self || !m_host.isShown())
            co_return;
        // The cart as it is now is what the waiter is asked about again.
        if (conflict.currentCart() && m_seat && m_seat->id == seat.id) {
            // Reached only while the menu still shows the same seat: if it was opened for another
            // table during the wait, that table's cart must not be overwritten. The new id and
            // stamp are what the next deleteCart() sends.
            m_cart = Cart::fromJson(*conflict.currentCart());
            m_totalText = QString::number(roundMoney(tablemap::cartItemsTotal(&m_cart->items)), 'f', 2);
            emit changed();
        }
        toast(QStringLiteral("Der Warenkorb von Tisch %1 wurde inzwischen geändert – bitte prüfen und erneut löschen.")
                  .arg(seat.name),
              MessageKind::Warning);
        uses.mapData(branch).invalidate();
        // Sent last, so the repeated question already shows the updated total.
        emit clearRefused();
    } catch (...) {
        qCWarning(lcSeatMenu).noquote() << "Fehler beim Löschen:" << errorText(std::current_exception());
        if (self && m_host.isShown())
            toast(QStringLiteral("Fehler beim Löschen: ") + shownErrorText(std::current_exception(), CartService::kUnreadable),
                  MessageKind::Error);
    }
}

QCoro::Task<void> SeatMenu::transferCart(Seat source, Seat target, std::optional<Cart> sourceCart)
{
    QPointer<SeatMenu> self(this);
    const Uses uses = m_host.uses();
    const BranchId branch = m_host.branch();
    try {
        const AuthNotifier &auth = uses.authNotifier;
        // The staff id is an empty string while authentication is loading or when no staff member
        // is selected.
        const QString staffId = auth.isLoading() || !auth.state().selectedStaffId ? QString() : auth.state().selectedStaffId->toServer();
        CartOperationsService operations(uses.apiClient);
        // Other tills may have changed the cart since the floor data was read:
        // the operation names the cart as the server has it now.
        std::optional<QString> cartId = sourceCart ? std::optional<QString>(sourceCart->id) : std::nullopt;
        std::optional<QString> updatedAt = sourceCart ? std::optional<QString>(sourceCart->updatedAt) : std::nullopt;
        // If the server has no cart for the seat, the id and stamp of the snapshot stay in use. A
        // read that throws ends the move in the handler below, unlike in deleteSeatCart(), where
        // it is tolerated.
        if (const auto current = co_await uses.cartService.getCart(source.id)) {
            cartId = current->id;
            updatedAt = current->updatedAt;
        }
        co_await operations.transferTable(branch.key(), cartId, updatedAt, source.id, staffId, target.id);
    } catch (...) {
        qCWarning(lcSeatMenu).noquote() << "Fehler beim Umbuchen:" << errorText(std::current_exception());
        if (self && m_host.isShown())
            toast(QStringLiteral("Fehler beim Umbuchen: ") + shownErrorText(std::current_exception(), CartService::kUnreadable),
                  MessageKind::Error);
        // Leaving here keeps the device's stored cart, since the move was not confirmed.
        co_return;
    }
    // The device's own copy of the moved cart is stale now.
    try {
        // Done before the check for a living menu, so the stored copy goes even when the map was
        // left during the move. An error here is swallowed because the server has already moved
        // the cart.
        uses.preferences.remove(QStringLiteral("cart_%1_%2").arg(branch.toPrefKey(), source.id.toPrefKey()));
    } catch (...) {
    }
    if (!self || !m_host.isShown())
        co_return;
    toast(QStringLiteral("Tisch %1 wurde auf %2 umgebucht").arg(source.name, target.name), MessageKind::Success);
    uses.mapData(branch).invalidate();
}

}  // namespace velquarin
