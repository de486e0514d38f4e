/*
 * Decides where the back action leads, from the payment state and the cart's status. A running
 * payment blocks it, a completed one goes straight to the map, and otherwise the cart's status is
 * reset before navigating, so the next screen doesn't open ahead of that attempt.
 */
#include "checkout/presentation/checkout_leaving.h"

#include "models/routes.h"
#include "network/api_error.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcLeaving, "CheckoutScreen")

namespace velquarin {

QCoro::Task<void> CheckoutLeaving::handleBackFromCheckout()
{
    CheckoutCore &core = m_core;
    const CheckoutData &s = core.state;
    auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    qCInfo(lcLeaving).noquote() << QStringLiteral("Back pressed. checkoutSuccess=%1, processing=%2")
                                       .arg(flag(s.paymentComplete), flag(s.isProcessing));
    if (s.isProcessing)
        co_return;
    if (s.paymentComplete) {
        if (core.isShown() && core.router)
            core.router->go(routes::map(core.route.branchId));
        co_return;
    }
    QPointer<CheckoutLeaving> self(this);
    if (s.cart && s.cart->status == CartStatus::checkout) {
        // Id and cart are copied because the core's state may change while the call is awaited.
        const QString cartId = s.cart->id;
        // The order screen beneath holds the stamp of the cart loaded here;
        // the reset moves it, and that screen follows (CartService::stampMoved).
        const std::optional<Cart> loaded = *s.cart;
        try {
            co_await core.uses.cartService.updateCartStatus(cartId, loaded);
        } catch (...) {
            // Logged and not passed on: a failed reset must not keep the user in the checkout.
            qCWarning(lcLeaving).noquote() << "Konnte Cart-Status nicht zuruecksetzen:"
                                           << errorText(std::current_exception());
        }
    }
    // self is tested first, since the object may have gone during the wait.
    if (!self || !core.isShown() || !core.router)
        co_return;
    if (core.router->canPop())
        core.router->pop();
    else
        core.router->go(routes::orderRefreshed(core.route.branchId, core.route.seatId, core.nowMs()));
}

}  // namespace velquarin
