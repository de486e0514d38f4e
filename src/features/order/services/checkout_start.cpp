/*
 * Takes an order from the order screen to the checkout route. The kitchen is settled first:
 * pending cancellations are printed, then unprinted units are sent unless the seat is a direct
 * sale or the branch uses monitors alone. After that the cart is saved with the checkout status
 * through CartSync, and the route is built from the seat, user, section and cart stamp as they
 * stand after the save. The work is a coroutine on the shared OrderScreenCore, whose isCheckingOut
 * flag keeps a second run out while the first is suspended.
 */
#include "order/services/checkout_start.h"

#include "models/routes.h"
#include "order/services/cart_sync.h"
#include "order/services/kitchen_and_cancellations.h"

#include "auth/auth_notifier.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/pos_settings_service.h"
#include "utils/logging.h"

#include <QPointer>
#include <QUrl>

VQ_LOGGER(lcCheckoutStart, "OrderScreen")

namespace velquarin {

// Holds references to core, sync and kitchen, so they must outlive this object. seatRecord may be
// empty; it is asked anew for each route.
CheckoutStart::CheckoutStart(OrderScreenCore &core, CartSync &sync, KitchenAndCancellations &kitchen,
                             std::function<std::optional<Seat>()> seatRecord, QObject *parent)
    : QObject(parent), m_core(core), m_sync(sync), m_kitchen(kitchen), m_seatRecord(std::move(seatRecord))
{
}

QString CheckoutStart::checkoutRoute() const
{
    const OrderSeat &seat = m_core.seat;
    const AuthNotifier &auth = m_core.uses.authNotifier;
    // While sign-in is still loading, or without a user, the route carries "unknown" instead of
    // failing.
    const QString user = !auth.isLoading() && auth.state().user ? StaffId::from(auth.state().user->id).key() : QStringLiteral("unknown");
    QString section;
    if (seat.isKioskMode()) {
        section = QStringLiteral("kiosk");
    } else {
        // The callback is tested first because calling an empty std::function throws.
        const auto record = m_seatRecord ? m_seatRecord() : std::nullopt;
        // A seat record without a section counts as the counter ("kiosk" below).
        section = record ? record->section : QStringLiteral("unknown");
    }
    // A record with an empty section ends as "kiosk", while a missing record enters as "unknown"
    // and goes through recordKey like a real section.
    auto routePart = [](const QString &part) {
        if (part.isEmpty())
            return QStringLiteral("kiosk");
        if (part == u"kiosk")
            return part;
        const QString last = recordKey(part);
        return last.isEmpty() ? QStringLiteral("kiosk") : last;
    };
    section = routePart(section);
    const QString seatPart = seat.checkoutSeat().toRoute();
    const QString branch = seat.branchId.toRoute();
    // The four values go into one arg() call, so a "%1" inside a value is not replaced again.
    qCInfo(lcCheckoutStart).noquote() << QStringLiteral("🔍 Checkout navigation: branch=%1, user=%2, section=%3, seat=%4")
                                             .arg(branch, user, section, seatPart);
    routes::CheckoutQuery query;
    // Without a stamp the query leaves expectedUpdatedAt unset rather than sending an empty one.
    if (m_core.cart.updatedAt && !m_core.cart.updatedAt->isEmpty())
        query.expectedUpdatedAt = *m_core.cart.updatedAt;
    return routes::checkout(seat.branchId, user, section, seat.checkoutSeat(), query);
}

// Errors end here as a log line or snack bar; the awaiting caller is not told whether the checkout
// opened.
QCoro::Task<void> CheckoutStart::startCheckout()
{
    OrderScreenCore &core = m_core;
    // The flag is set before the first co_await, so a second tap during a slow print returns here.
    if (core.cart.isCheckingOut || core.cart.items.empty())
        co_return;
    // The object may be destroyed during any co_await. Each resume tests self before touching core
    // again.
    QPointer<CheckoutStart> self(this);
    core.cart.isCheckingOut = true;
    core.flagsChanged();
    try {
        const QString staff = co_await m_kitchen.staffName(false);
        if (!self)
            co_return;
        KitchenDispatcher &dispatcher = core.uses.kitchenDispatcher;
        const TicketSeat seat = m_kitchen.ticketSeat();
        co_await dispatcher.printPendingCancellations(seat, staff);
        if (!self)
            co_return;

        if (!core.seat.isDirectSale() && m_kitchen.hasUnprintedUnits()) {
            qCInfo(lcCheckoutStart).noquote() << "Auto-printing unprinted items before checkout...";
            const POSSettings settings = co_await core.uses.posSettingsService.loadSettings(core.seat.branchId);
            if (!self)
                co_return;
            // Fallback settings do not count as monitor mode: with isFallback true the units are
            // sent whatever the output mode says.
            if (!settings.isFallback && outputModeIsMonitorOnly(resolveOutputMode(settings))) {
                qCInfo(lcCheckoutStart).noquote() << "Monitor mode: skipping auto-print before checkout";
            } else {
                // The printed-state write starts from the lines as they are then.
                QPointer<KitchenAndCancellations> kitchen(&m_kitchen);
                // May run after the screen has gone, hence the guarded pointers; nullopt then says
                // there is no live cart.
                KitchenDispatcher::LiveCart live = [kitchen, self]() -> std::optional<CartSnapshot> {
                    if (!kitchen || !self || !self->m_core.isShown())
                        return std::nullopt;
                    return kitchen->snapshot();
                };
                CartSnapshot lines = m_kitchen.snapshot();
                const SendResult sent =
                    co_await dispatcher.sendOrder(seat, staff, core.cart.cartId, std::move(lines), std::move(live));
                if (!self)
                    co_return;
                // Another till changed the table while its units were
                // claimed: its lines are shown now, and the waiter pays them
                // with the next tap, not the lines of the old read.
                if (sent.marked && m_kitchen.takePrintedCounts(*sent.marked))
                    throw CartConflictException(std::nullopt, core.cart.updatedAt, std::nullopt,
                                                CartSync::kConflictMessage);
                // The checkout goes on; the unsent units stay unprinted on the
                // cart, and the payment hands them on until they print.
                if (sent.outcome == SendResult::Outcome::PrintFailed)
                    core.showSnack(kUnitsKept, MessageKind::Error);
                else if (sent.outcome == SendResult::Outcome::Named)
                    core.showSnack(sent.failureText, MessageKind::Error);
            }
        }

        // A total of 0 goes on to the save; below 0 stays on this screen, except for a deposit
        // return. The kitchen steps above have already run by then.
        if (core.cartTotal() < 0 && !core.seat.isDepositReturn()) {
            core.showSnack(kNegativeTotal, MessageKind::Warning, std::chrono::milliseconds(4000));
        } else {
            const std::optional<QString> status = QString(CartStatus::checkout);
            // Waits behind saves already queued. If it throws, no route is pushed.
            co_await m_sync.saveCart(status);
            if (!self)
                co_return;
            // This save may be the one that landed a unit taken off earlier:
            // its STORNO goes before the table is paid and closed.
            if (dispatcher.hasPendingCancellations(seat)) {
                co_await dispatcher.printPendingCancellations(seat, staff);
                if (!self)
                    co_return;
            }
            // Built after the save, so the route carries the stamp the cart has now.
            const QString route = checkoutRoute();
            if (core.isShown() && core.router)
                core.router->push(route);
        }
    } catch (const CartConflictException &) {
        // The server's lines are shown with their message already.
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCWarning(lcCheckoutStart).noquote() << "Checkout konnte nicht geöffnet werden:" << error;
        if (self)
            core.showSnack(QStringLiteral("Fehler: ") + error, MessageKind::Error);
    }
    // Reached after success, a negative total and caught errors alike, so the waiter can try
    // again. The early returns skip it only when self is gone.
    if (self) {
        core.cart.isCheckingOut = false;
        core.flagsChanged();
    }
}

}  // namespace velquarin
