#include "order/services/cart_sync.h"

#include "auth/auth_notifier.h"
#include "error/domain_error.h"
#include "network/api_error.h"
#include "utils/json_reader.h"
#include "providers/async_value.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/map_service.h"
#include "services/payment/payment_controller.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcOrder, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

namespace {

// The lines of a cart the server answered a refused write with.
std::vector<LocalCartItem> linesOfServerCart(const QJsonObject &server)
{
    std::vector<LocalCartItem> lines;
    const QString now = localTimestamp();
    for (const QJsonValue &entry : server.value(QLatin1String("items")).toArray()) {
        if (entry.isObject())
            lines.push_back(LocalCartItem::fromConflictEntry(entry.toObject(), now));
    }
    return lines;
}

}  // namespace

CartSync::CartSync(OrderScreenCore &core, QObject *parent) : QObject(parent), m_core(core)
{
    m_pollTimer.setInterval(m_core.timings.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { runDetached(syncCartFromBackend()); });
    // The checkout opened over this screen puts the cart back to "active"
    // when it is left: that write of this till is no other till's change.
    connect(&m_core.uses.cartService, &CartService::stampMoved, this,
            [this](const QString &cartId, const QString &from, const QString &to) {
                if (m_core.cart.cartId == cartId && m_core.cart.updatedAt == from)
                    m_core.cart.updatedAt = to;
            });
}

void CartSync::setPolling(bool on)
{
    // Alone on the seat the cart is still read now and then: a guest's QR
    // order, the back office or a till without presence write it too, and
    // the waiter's next tap would otherwise be refused as a conflict.
    m_fast = on;
    const auto interval = on ? m_core.timings.pollInterval : m_core.timings.alonePollInterval;
    if (m_pollTimer.interval() != interval.count() || !m_pollTimer.isActive())
        m_pollTimer.start(interval);
}

void CartSync::adoptLines(std::vector<LocalCartItem> lines)
{
    ++m_adoptions;
    m_core.cart.items = normalizeLocalCartLines(lines);
    m_core.cart.loadedItems = m_core.cart.items;
}

QCoro::Task<void> CartSync::loadExistingCart()
{
    QPointer<CartSync> self(this);
    OrderScreenCore &core = m_core;
    core.cart.isLoadingCart = true;
    core.flagsChanged();
    try {
        const auto cart = co_await core.uses.cartService.getCart(core.seat.seatId, core.seat.branchId);
        if (!self)
            co_return;
        if (!core.isShown()) {
            core.cart.isLoadingCart = false;
            co_return;
        }
        core.cart.loadError.clear();
        if (cart) {
            const std::vector<LocalCartItem> lines = LocalCartItem::fromServerLines(cart->items, core.catalog());
            core.cart.cartId = cart->id;
            core.cart.updatedAt = cart->updatedAt;
            core.cart.isAcceptedByKitchen = cart->isAcceptedByKitchen.value_or(false);
            core.cart.items = normalizeLocalCartLines(lines);
            core.cart.loadedItems = core.cart.items;
            core.cart.isLoadingCart = false;
            core.linesChanged();
            core.flagsChanged();
            // An open cart without lines is closed once, so the map shows the table free.
            if (cart->items.empty() && (cart->status == CartStatus::active || cart->status == CartStatus::checkout))
                runDetached(saveCart(QString(CartStatus::completed)));
        } else {
            core.cart.isLoadingCart = false;
            core.cart.isAcceptedByKitchen = false;
            core.flagsChanged();
        }
    } catch (const JsonFormatError &e) {
        // Shown as empty, the waiter's next line would be written over the
        // lines the till could not read: the screen says so and takes no
        // write until a read succeeds.
        qCWarning(lcOrder).noquote() << "Warenkorb nicht lesbar:" << e.what();
        if (self) {
            core.cart.loadError = shownErrorText(std::current_exception(), CartService::kUnreadable);
            core.cart.isLoadingCart = false;
            core.flagsChanged();
        }
    } catch (const std::exception &e) {
        qCWarning(lcOrder).noquote() << "Fehler beim Laden des Warenkorbs:" << e.what();
        if (self) {
            core.cart.isLoadingCart = false;
            core.flagsChanged();
        }
    }
}

void CartSync::retryLoad()
{
    if (m_core.cart.isLoadingCart || m_core.cart.loadError.isEmpty())
        return;
    runDetached(loadExistingCart());
}

QCoro::Task<void> CartSync::saveCart(std::optional<QString> status)
{
    QPointer<CartSync> self(this);
    if (m_beforeWrite)
        m_beforeWrite();
    const quint64 ticket = ++m_lastTicket;
    const quint64 adoptionsAtRequest = m_adoptions;
    // Several saves end within one turn when a refused write abandons the
    // ones queued behind it: each waiter is woken once, and a screen closed
    // meanwhile wakes it too.
    while (self && m_doneTicket + 1 != ticket)
        co_await nextSignal(this, &CartSync::saveFinished, kWaitForever);
    if (!self)
        throw std::runtime_error("Bestellbildschirm geschlossen");

    OrderScreenCore &core = m_core;
    core.cart.isSaving = true;
    core.flagsChanged();
    std::exception_ptr error;
    try {
        if (m_adoptions != adoptionsAtRequest) {
            // The change this save was to store went with the adopted lines.
            throw CartConflictException(std::nullopt, core.cart.updatedAt, std::nullopt, kConflictMessage);
        }
        co_await saveCartUnlocked(std::move(status));
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        core.cart.isSaving = false;
        core.flagsChanged();
        m_doneTicket = ticket;
        emit saveFinished();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> CartSync::saveCartUnlocked(std::optional<QString> status)
{
    QPointer<CartSync> self(this);
    OrderScreenCore &core = m_core;
    auto gone = [&] {
        if (!self)
            throw std::runtime_error("Bestellbildschirm geschlossen");
    };
    for (int i = 0; core.cart.isLoadingCart && i < core.timings.loadWaitSteps; ++i) {
        co_await sleepFor(core.timings.loadWaitStep);
        gone();
    }
    // The lines the server holds did not read: any write would replace them.
    if (!core.cart.loadError.isEmpty())
        throw DomainError(core.cart.loadError);

    const AuthNotifier &auth = core.uses.authNotifier;
    const std::optional<User> user = auth.isLoading() ? std::nullopt : auth.state().user;
    if (!user) {
        // Reporting success here would let the caller believe the order is stored.
        qCWarning(lcOrder) << "ERROR: User is null, cannot save cart";
        core.showSnack(kSignInAgain, MessageKind::Error);
        throw std::runtime_error(kSignInAgain.toStdString());
    }

    CartService &service = core.uses.cartService;
    // The stamp the write of the lines went out against, once it went out.
    std::optional<std::optional<QString>> sentAgainst;
    try {
        if (core.cart.items.empty()) {
            if (!core.cart.cartId)
                co_return;
            sentAgainst = core.cart.updatedAt;
            const auto stamp = co_await service.updateCart(*core.cart.cartId, {},
                                                           status.value_or(QString(CartStatus::completed)),
                                                           core.cart.updatedAt);
            gone();
            // Keep the emptied cart's stamp: the next line on this screen
            // would otherwise be refused as a conflict.
            core.cart.updatedAt = stamp.value_or(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            core.cart.lastSaveAtMs = core.nowMs();
            seen({}, core.cart.updatedAt);
            co_return;
        }
        if (!core.cart.cartId) {
            std::optional<StaffMember> staff;
            if (core.currentStaff)
                staff = co_await core.currentStaff();
            gone();
            const QString staffId = staff ? staff->id : auth.state().selectedStaffId ? auth.state().selectedStaffId->toServer() : user->id;
            const QString staffName = tillStaffName(staff);
            const QString cartId = co_await service.createCart(core.seat.branchId, core.seat.seatId, staffId, staffName);
            gone();
            // Another till may have opened the seat's cart since this screen
            // loaded: the server then hands out that cart. Writing without its
            // stamp would overwrite its lines, so learn the stamp first.
            const auto opened = co_await service.getCart(core.seat.seatId, core.seat.branchId);
            gone();
            core.cart.cartId = cartId;
            if (opened && opened->id == cartId) {
                if (!opened->items.empty())
                    throw CartConflictException(std::nullopt, opened->updatedAt, opened->toJson(), kConflictMessage);
                core.cart.updatedAt = opened->updatedAt;
            }
            core.cart.cartId = cartId;
            core.flagsChanged();
        }
        if (m_beforeWrite)
            m_beforeWrite();
        core.cart.items = normalizeLocalCartLines(core.cart.items);
        std::vector<CartItem> lines;
        lines.reserve(core.cart.items.size());
        for (const auto &item : core.cart.items)
            lines.push_back(item.toCartItem());
        core.cart.lastSaveAtMs = core.nowMs();
        const std::vector<CartItem> written = lines;
        sentAgainst = core.cart.updatedAt;
        const auto stamp = co_await service.updateCart(*core.cart.cartId, std::move(lines), status, core.cart.updatedAt);
        gone();
        core.cart.updatedAt = stamp.value_or(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        core.cart.lastSaveAtMs = core.nowMs();
        seen(written, core.cart.updatedAt);
    } catch (const CartConflictException &conflict) {
        qCInfo(lcOrder).noquote() << "🔒 Cart-Conflict beim Save:" << conflict.message();
        if (self)
            applyServerCartFromConflict(conflict);
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcOrder).noquote() << "Fehler beim Speichern des Warenkorbs:" << e.what();
        // Refused with an error, or no answer in time: it may have been
        // stored all the same, now or later.
        if (self && sentAgainst)
            m_inDoubt.insert(sentAgainst->value_or(QString()));
        throw;
    }
}

QSet<QString> CartSync::stampsInDoubt() const
{
    QSet<QString> stamps = m_inDoubt;
    if (!isIdle())
        stamps.insert(m_core.cart.updatedAt.value_or(QString()));
    return stamps;
}

void CartSync::seen(const std::vector<CartItem> &lines, const std::optional<QString> &stamp)
{
    const QString now = stamp.value_or(QString());
    for (auto it = m_inDoubt.begin(); it != m_inDoubt.end();) {
        if (*it != now)
            it = m_inDoubt.erase(it);
        else
            ++it;
    }
    emit serverHolds(lines);
}

bool CartSync::isOtherSeat(const SeatId &seat) const
{
    return !seat.isEmpty() && seat != m_core.seat.seatId;
}

void CartSync::applyServerCartFromConflict(const CartConflictException &conflict)
{
    OrderScreenCore &core = m_core;
    if (const auto &server = conflict.currentCart()) {
        const QString status = server->value(QLatin1String("status")).toString();
        const bool moved = isOtherSeat(SeatId::from(server->value(QLatin1String("seatId")).toString()));
        const bool closed = !status.isEmpty() && status != CartStatus::active && status != CartStatus::checkout;
        if (moved || closed) {
            // Another till moved, paid or closed this cart: its lines are not
            // this seat's any more. The screen shows what the server saved
            // (no tap counted past it) and says what happened as it leaves.
            if (closed && !moved && core.isShown()) {
                adoptLines(linesOfServerCart(*server));
                core.linesChanged();
            }
            loseSeat(moved                          ? QStringLiteral("Tisch wurde umgebucht")
                     : status == QLatin1String("paid") ? kPaidElsewhere
                                                       : kClosedElsewhere);
            return;
        }
    }
    if (const auto &server = conflict.currentCart(); server && core.isShown()) {
        try {
            adoptLines(linesOfServerCart(*server));
            const QJsonValue stamp = server->value(QLatin1String("updatedAt"));
            if (stamp.isString())
                core.cart.updatedAt = stamp.toString();
            else if (conflict.currentUpdatedAt())
                core.cart.updatedAt = conflict.currentUpdatedAt();
            std::vector<CartItem> held;
            held.reserve(core.cart.items.size());
            for (const LocalCartItem &line : core.cart.items)
                held.push_back(line.toCartItem());
            seen(held, core.cart.updatedAt);
            core.linesChanged();
        } catch (const std::exception &e) {
            qCWarning(lcOrder).noquote() << "Konnte Server-Cart aus Conflict nicht parsen:" << e.what();
        }
    }
    core.showSnack(kConflictMessage, MessageKind::Warning, 5s);
}

void CartSync::adoptWrittenLines(const std::vector<CartItem> &lines, const std::optional<QString> &stamp)
{
    OrderScreenCore &core = m_core;
    adoptLines(LocalCartItem::fromServerLines(lines, core.catalog()));
    core.cart.updatedAt = stamp;
    core.cart.lastSaveAtMs = core.nowMs();
    core.linesChanged();
    seen(lines, stamp);
    core.showSnack(kConflictMessage, MessageKind::Warning, 5s);
}

bool CartSync::adoptCounters(const std::vector<CartItem> &server)
{
    bool changed = false;
    for (std::vector<LocalCartItem> *lines : {&m_core.cart.items, &m_core.cart.loadedItems}) {
        // Lines without a line id (written elsewhere) are paired by what they are.
        std::vector<CartItem> ours;
        ours.reserve(lines->size());
        for (const LocalCartItem &line : *lines)
            ours.push_back(line.toCartItem());
        const std::vector<std::ptrdiff_t> pairs = pairLines(ours, server);
        for (size_t i = 0; i < lines->size(); ++i) {
            if (pairs[i] < 0)
                continue;
            LocalCartItem &line = (*lines)[i];
            const CartItem *theirs = &server[size_t(pairs[i])];
            if (line.printedQuantity != theirs->printedQuantity || line.acceptedQuantity != theirs->acceptedQuantity) {
                line.printedQuantity = theirs->printedQuantity;
                line.acceptedQuantity = theirs->acceptedQuantity;
                changed = true;
            }
        }
    }
    return changed;
}

QCoro::Task<void> CartSync::reportLostSeat()
{
    QPointer<CartSync> self(this);
    OrderScreenCore &core = m_core;
    const std::optional<QString> cartId = core.cart.cartId;
    QString message = QStringLiteral("Tisch wurde abgeschlossen");
    try {
        const MapData data = co_await core.uses.mapService.getMapData(core.seat.branchId);
        if (!self)
            co_return;
        for (const Cart &other : data.carts) {
            if (other.id != cartId || !(other.status == CartStatus::active || other.status == CartStatus::checkout))
                continue;
            if (!isOtherSeat(other.seatId))
                co_return;  // still here after all (a second cart of the seat answered)
            message = QStringLiteral("Tisch wurde umgebucht");
        }
    } catch (const std::exception &e) {
        // Gone either way; only the wording is unsure.
        qCWarning(lcOrder).noquote() << "Verbleib des Warenkorbs nicht lesbar:" << e.what();
        if (!self)
            co_return;
    }
    loseSeat(message);
}

void CartSync::loseSeat(const QString &message)
{
    if (std::exchange(m_seatLost, true))
        return;
    emit seatLost(message);
}

bool CartSync::recentlySaved() const
{
    if (!m_core.cart.lastSaveAtMs)
        return false;
    const qint64 elapsed = m_core.nowMs() - *m_core.cart.lastSaveAtMs;
    // Whole seconds count, as the quiet time is meant in seconds.
    return elapsed / 1000 < m_core.timings.quietAfterWrite.count() / 1000;
}

bool CartSync::isOpenedEmpty() const
{
    const OrderCartData &cart = m_core.cart;
    return !cart.cartId && cart.items.empty() && cart.loadedItems.empty() && isIdle() && !m_core.seat.isDirectSale();
}

void CartSync::adoptServerLines(const Cart &server)
{
    OrderScreenCore &core = m_core;
    adoptLines(LocalCartItem::fromServerLines(server.items, core.catalog()));
    core.cart.updatedAt = server.updatedAt;
    core.cart.isAcceptedByKitchen = server.isAcceptedByKitchen.value_or(false);
    core.linesChanged();
    core.showSnack(QStringLiteral("Warenkorb wurde aktualisiert (%1 Artikel)").arg(server.items.size()),
                   MessageKind::Info, 2s);
}

QCoro::Task<void> CartSync::syncCartFromBackend()
{
    OrderScreenCore &core = m_core;
    OrderCartData &cart = core.cart;
    if (cart.isSyncingCart || cart.isLoadingCart || cart.isTransferring)
        co_return;
    // A cart that did not read is read again whole, as at the opening: once
    // it reads, the screen shows it and takes writes again.
    if (!cart.loadError.isEmpty()) {
        co_await loadExistingCart();
        co_return;
    }
    // A table opened while it had no cart has no cart id until its first
    // save; another till or a guest's QR order may open the cart meanwhile.
    if (!cart.cartId && !isOpenedEmpty())
        co_return;
    if (recentlySaved()) {
        qCDebug(lcOrder).noquote() << "🔄 Skipping sync - recently saved"
                                   << (core.nowMs() - *cart.lastSaveAtMs) << "ms ago";
        co_return;
    }
    QPointer<CartSync> self(this);
    cart.isSyncingCart = true;
    const std::optional<QString> cartIdBefore = cart.cartId;
    try {
        const auto server = co_await core.uses.cartService.getCart(core.seat.seatId, core.seat.branchId);
        if (!self)
            co_return;
        if (cart.cartId != cartIdBefore) {
            // A save opened the cart while the answer was on its way: it is
            // older than what this screen knows now.
            cart.isSyncingCart = false;
            co_return;
        }
        // The cart of this screen is gone from the seat (moved or closed on
        // another till): writing on would land on another table's bill.
        // A screen without a cart id has lost nothing: its first tap is
        // being stored, and that save finds whatever cart the seat has now.
        if (cart.cartId && (!server || server->id != *cart.cartId) && !cart.items.empty() && core.isShown() &&
            !m_seatLost && !cart.isTransferring) {
            // This till's own payment closes the cart (or may have: a
            // booking whose answer was lost or late is asked for once
            // more): the checkout over this screen shows its success and
            // leads on, no seat is lost.
            if (!core.uses.paymentController.claimClosedCart(*cart.cartId))
                co_await reportLostSeat();
            if (self)
                cart.isSyncingCart = false;
            co_return;
        }
        if (!cart.cartId) {
            if (server && core.isShown() && isOpenedEmpty() && !server->items.empty() &&
                (server->status == CartStatus::active || server->status == CartStatus::checkout)) {
                cart.cartId = server->id;
                adoptServerLines(*server);
                core.flagsChanged();
            }
            cart.isSyncingCart = false;
            co_return;
        }
        // Direct sale books its lines without a save: a poll must not take them away.
        const bool unsavedDirectSale = core.seat.isDirectSale() && cart.items != cart.loadedItems;
        if (server && core.isShown() && server->updatedAt != cart.updatedAt && !unsavedDirectSale) {
            const bool accepted = server->isAcceptedByKitchen.value_or(false);
            if (cartItemsKey(cart.items) == remoteCartItemsKey(server->items)) {
                // Only counters, names or times differ: keep the lines, but
                // take the server's printed and accepted counts with its
                // stamp. The next save would otherwise write stale counts
                // under a fresh stamp and the kitchen would cook twice.
                cart.updatedAt = server->updatedAt;
                bool changed = adoptCounters(server->items);
                if (accepted != cart.isAcceptedByKitchen) {
                    cart.isAcceptedByKitchen = accepted;
                    changed = true;
                }
                if (changed)
                    core.linesChanged();
            } else if (!recentlySaved()) {
                adoptServerLines(*server);
            }
            // Whoever wrote it: a change of this screen that landed
            // unanswered is owed to the stations all the same.
            seen(server->items, server->updatedAt);
        }
    } catch (const std::exception &e) {
        qCDebug(lcOrder).noquote() << "Abgleich fehlgeschlagen:" << e.what();
    }
    if (self)
        cart.isSyncingCart = false;
}

}  // namespace velquarin
