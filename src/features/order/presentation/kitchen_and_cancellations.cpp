/*
 * Takes units out of the cart, sends the order to the kitchen and leads back to the table map. The
 * methods share the cart held by OrderScreenCore, and CartSync saves it. removeFromCart changes
 * the lines, queues cancellations for printed units and then saves; sendToKitchen and
 * navigateBackToMap look at that queue and at the comparison helpers to decide whether a save is
 * due. Both set a busy flag in the cart, announce it with flagsChanged, and check after a save
 * whether this object still exists.
 */
#include "order/presentation/kitchen_and_cancellations.h"

#include "order/presentation/cart_sync.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "models/map_data.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcKitchen, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

KitchenAndCancellations::KitchenAndCancellations(OrderScreenCore &core, CartSync &sync, QObject *parent)
    : QObject(parent), m_core(core), m_sync(sync)
{
}

bool KitchenAndCancellations::hasCartChanged() const
{
    const auto &items = m_core.cart.items;
    const auto &loaded = m_core.cart.loadedItems;
    // Checked first because the loop walks only the current lines: a loaded line that was removed
    // would otherwise go unnoticed.
    if (items.size() != loaded.size())
        return true;
    for (const auto &line : items) {
        // Product id and time added together identify a line, so two bookings of the same product
        // at different times are compared separately.
        const auto partner = std::find_if(loaded.begin(), loaded.end(), [&](const LocalCartItem &l) {
            return l.productId == line.productId && l.addedAt == line.addedAt;
        });
        if (partner == loaded.end() || partner->quantity != line.quantity || partner->notes != line.notes ||
            partner->sides.size() != line.sides.size())
            return true;
    }
    return false;
}

qint64 KitchenAndCancellations::pendingCancellationCount(const QString &productId) const
{
    // Adds up by product, not by line: queued entries of 1 and 2 units of one product give 3,
    // whichever lines they came from.
    qint64 sum = 0;
    for (const auto &c : m_core.cart.pendingCancellations) {
        if (c.item.productId == productId)
            sum += c.quantity;
    }
    return sum;
}

bool KitchenAndCancellations::hasUnprintedUnits() const
{
    // A line without a printed counter counts as 0 printed, so it has unprinted units as soon as
    // its quantity is above 0. An empty cart gives false.
    return std::any_of(m_core.cart.items.begin(), m_core.cart.items.end(),
                       [](const LocalCartItem &l) { return l.printedQuantity.value_or(0) < l.quantity; });
}

QCoro::Task<void> KitchenAndCancellations::removeFromCart(int index)
{
    auto &items = m_core.cart.items;
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        co_return;
    // A copy, not a reference: the line may be erased or replaced below, and its product id is
    // still needed for the deposit search.
    const LocalCartItem line = items[index];
    const qint64 newQuantity = line.quantity - 1;
    const qint64 printed = line.printedQuantity.value_or(0);
    // Only units beyond the new quantity were lost to the kitchen. With quantity 3 and 3 printed,
    // the new quantity is 2 and 1 unit is queued; with 3 and 2 printed, the unprinted unit goes
    // and nothing is queued.
    if (printed > std::max<qint64>(newQuantity, 0)) {
        // A printed unit goes: the kitchen must hear of it.
        m_core.cart.pendingCancellations.push_back({line, printed - std::max<qint64>(newQuantity, 0)});
    }
    if (newQuantity <= 0) {
        items.erase(items.begin() + index);
    } else {
        // The printed and accepted counters may not exceed the quantity, or units added later
        // would pass for already sent. A counter that was never set stays unset.
        std::optional<qint64> cappedPrinted = line.printedQuantity;
        if (cappedPrinted && *cappedPrinted > newQuantity)
            cappedPrinted = newQuantity;
        std::optional<qint64> cappedAccepted = line.acceptedQuantity;
        if (cappedAccepted && *cappedAccepted > newQuantity)
            cappedAccepted = newQuantity;
        LocalCartItem shorter = line.copyWith(newQuantity);
        shorter.printedQuantity = cappedPrinted;
        shorter.acceptedQuantity = cappedAccepted;
        items[index] = std::move(shorter);
    }
    // Finds the first automatically added deposit line that this product triggered and takes one
    // unit off it, or erases it at its last unit.
    for (size_t i = 0; i < items.size(); ++i) {
        auto &deposit = items[i];
        if (deposit.isAutoAddedDeposit == true && deposit.triggeredByProductId == line.productId) {
            if (deposit.quantity <= 1)
                items.erase(items.begin() + static_cast<qsizetype>(i));
            else
                deposit = deposit.copyWith(deposit.quantity - 1);
            // Stops after one deposit line, so one removed unit gives back one deposit; it also
            // ends the loop right after the erase has shifted the elements.
            break;
        }
    }
    // Announced before the save, so the screen shows the shorter cart without waiting for the
    // server.
    m_core.linesChanged();
    co_await m_sync.saveCart();
}

QCoro::Task<void> KitchenAndCancellations::sendToKitchen()
{
    OrderScreenCore &core = m_core;
    // The sending flag also blocks a second tap while the first send is still waiting for its
    // save.
    if (core.seat.isKioskMode() || core.cart.items.empty() || core.cart.isSendingToKitchen)
        co_return;
    // Turns null when this object is deleted, which can happen while the coroutine is suspended in
    // a save.
    QPointer<KitchenAndCancellations> self(this);
    core.cart.isSendingToKitchen = true;
    core.flagsChanged();
    try {
        const AuthNotifier &auth = core.context.authNotifier();
        if (auth.isLoading() || !auth.state().user) {
            core.showSnack(CartSync::kSignInAgain, SnackKind::Error);
        } else if (!hasUnprintedUnits() && core.cart.pendingCancellations.empty()) {
            // This branch returns before the reset at the end of the method, so the flag is
            // cleared here.
            core.cart.isSendingToKitchen = false;
            co_await navigateBackToMap();
            co_return;
        } else {
            // An exception from the save jumps to the handlers below, so the map is opened only
            // after a successful save.
            co_await m_sync.saveCart(QString(CartStatus::checkout));
            if (!self)
                co_return;
            // kitchen dispatcher: print the pending cancellations and the
            // unprinted units (or hand them to the kitchen monitor), then
            // mark them printed.
            core.context.mapDataProvider(core.seat.branchId).invalidate();
            // The screen may have been left during the save; then the route is not changed under
            // the user.
            if (core.isShown() && core.router)
                core.router->go(QStringLiteral("/map/") + core.seat.branchId);
        }
    } catch (const CartConflictException &) {
        // The server's lines are shown with their message already.
    } catch (const std::exception &e) {
        core.showSnack(QStringLiteral("Fehler beim Senden: ") + QString::fromUtf8(e.what()), SnackKind::Error);
    }
    if (self) {
        core.cart.isSendingToKitchen = false;
        core.flagsChanged();
    }
}

QCoro::Task<void> KitchenAndCancellations::navigateBackToMap()
{
    OrderScreenCore &core = m_core;
    if (core.cart.isNavigatingBack)
        co_return;
    QPointer<KitchenAndCancellations> self(this);
    core.cart.isNavigatingBack = true;
    core.flagsChanged();
    // Queued cancellations are tested separately because hasCartChanged compares only the lines.
    if (hasCartChanged() || !core.cart.pendingCancellations.empty()) {
        try {
            co_await m_sync.saveCart();
        } catch (const CartConflictException &) {
            // The flag has to be cleared on each failure path, or the guard at the top would
            // refuse every later attempt to go back.
            if (self) {
                core.cart.isNavigatingBack = false;
                core.flagsChanged();
            }
            co_return;
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Speichern vor dem Zurückgehen fehlgeschlagen:" << e.what();
            if (self) {
                core.showSnack(QStringLiteral("Speichern fehlgeschlagen — bitte erneut versuchen."), SnackKind::Error);
                core.cart.isNavigatingBack = false;
                core.flagsChanged();
            }
            co_return;
        }
        if (!self)
            co_return;
        // kitchen dispatcher: print the queued cancellations and, unless the
        // kitchen monitor alone receives orders, the unprinted units.
    }
    // Invalidated before the route changes, so that the map does not rely on data from before this
    // visit.
    core.context.mapDataProvider(core.seat.branchId).invalidate();
    if (core.isShown() && core.router)
        core.router->go(QStringLiteral("/map/") + core.seat.branchId);
    core.cart.isNavigatingBack = false;
    core.flagsChanged();
}

}  // namespace velquarin
