#include "order/services/kitchen_and_cancellations.h"

#include "models/routes.h"
#include "order/services/cart_sync.h"

#include "auth/auth_notifier.h"
#include "models/map_data.h"
#include "models/user.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "providers/device_settings.h"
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
    // The line cards show the queued units of their product.
    connect(&core.uses.kitchenDispatcher, &KitchenDispatcher::pendingCancellationsChanged, this,
            [this](const QString &seatKey) {
                if (seatKey == ticketSeat().key())
                    m_core.linesChanged();
            });
    connect(&sync, &CartSync::serverHolds, this, &KitchenAndCancellations::settleCancellations);
    sync.setBeforeWrite([this] { restoreStationUnits(); });
}

TicketSeat KitchenAndCancellations::ticketSeat() const
{
    const OrderSeat &seat = m_core.seat;
    return TicketSeat{seat.branchId, seat.seatId, ticketTableName(seat.name, seat.seatId), seat.isKioskMode()};
}

CartSnapshot KitchenAndCancellations::snapshot() const
{
    CartSnapshot out;
    out.updatedAt = m_core.cart.updatedAt;
    out.lines.reserve(m_core.cart.items.size());
    for (const LocalCartItem &line : m_core.cart.items)
        out.lines.push_back(line.toCartItem());
    return out;
}

bool KitchenAndCancellations::hasCartChanged() const
{
    const auto &items = m_core.cart.items;
    const auto &loaded = m_core.cart.loadedItems;
    if (items.size() != loaded.size())
        return true;
    for (const auto &line : items) {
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
    qint64 unsaved = 0;
    for (const AtStation &held : m_atStation) {
        if (held.line.productId == productId)
            unsaved += std::max<qint64>(0, held.units - workingQuantity(held.line));
    }
    return m_core.uses.kitchenDispatcher.pendingCancellationCount(ticketSeat(), productId) + unsaved;
}

bool KitchenAndCancellations::hasPendingCancellations() const
{
    return m_core.uses.kitchenDispatcher.hasPendingCancellations(ticketSeat()) ||
           std::any_of(m_atStation.begin(), m_atStation.end(),
                       [this](const AtStation &held) { return held.units > workingQuantity(held.line); });
}

void KitchenAndCancellations::keepAtStation(bool store)
{
    if (!m_core.cart.cartId)
        return;
    QList<CancellationEntry> units;
    for (const AtStation &entry : m_atStation)
        units.append(CancellationEntry{entry.line, entry.units});
    // The stamps its write may go on: the cart's now, and those of writes
    // not answered yet.
    QSet<QString> inDoubt = m_sync.stampsInDoubt();
    inDoubt.insert(m_core.cart.updatedAt.value_or(QString()));
    m_core.uses.kitchenDispatcher.keepAtStation(ticketSeat(), *m_core.cart.cartId, units, std::move(inDoubt), store);
}

void KitchenAndCancellations::release()
{
    KitchenDispatcher &dispatcher = m_core.uses.kitchenDispatcher;
    if (!m_atStation.empty() && m_core.cart.cartId) {
        dispatcher.releaseAtStation(ticketSeat(), *m_core.cart.cartId, m_sync.stampsInDoubt());
        m_atStation.clear();
    }
    // A STORNO owed and not printed yet (the screen ended without its way
    // back) prints now, not when the table is opened again: another till
    // may pay it meanwhile, and no screen of it would come.
    const AuthNotifier &auth = m_core.uses.authNotifier;
    dispatcher.startPendingCancellations(ticketSeat(),
                                         tillStaffName(std::nullopt, auth.isLoading() ? std::nullopt : auth.state().user));
}

std::vector<CartItem> KitchenAndCancellations::linesAtStation() const
{
    std::vector<CartItem> out;
    out.reserve(m_atStation.size());
    for (const AtStation &entry : m_atStation)
        out.push_back(entry.line);
    return out;
}

qint64 KitchenAndCancellations::workingQuantity(const CartItem &line) const
{
    std::vector<CartItem> working;
    working.reserve(m_core.cart.items.size());
    for (const LocalCartItem &item : m_core.cart.items)
        working.push_back(item.toCartItem());
    const std::ptrdiff_t at = pairLines({line}, working).front();
    return at < 0 ? 0 : working[size_t(at)].quantity;
}

void KitchenAndCancellations::restoreStationUnits()
{
    if (m_atStation.empty())
        return;
    auto &items = m_core.cart.items;
    std::vector<CartItem> working;
    working.reserve(items.size());
    for (const LocalCartItem &item : items)
        working.push_back(item.toCartItem());
    const std::vector<std::ptrdiff_t> pairs = pairLines(linesAtStation(), working);
    bool changed = false;
    for (size_t i = 0; i < m_atStation.size(); ++i) {
        std::ptrdiff_t at = pairs[i];
        if (at < 0) {
            // The minus took the whole line: the tile opens a new one of the same dish.
            const QString key = cartLineCollapseKey(LocalCartItem::fromServerLines({m_atStation[i].line}, nullptr).front());
            const auto same = std::find_if(items.begin(), items.end(),
                                           [&](const LocalCartItem &l) { return cartLineCollapseKey(l) == key; });
            at = same == items.end() ? -1 : same - items.begin();
            // From now on the station's units are that line's.
            if (at >= 0)
                m_atStation[i].line = items[size_t(at)].toCartItem();
        }
        if (at < 0)
            continue;
        LocalCartItem &line = items[size_t(at)];
        const qint64 held = std::min(line.quantity, m_atStation[i].units);
        if (line.printedQuantity.value_or(0) < held) {
            line.printedQuantity = held;
            changed = true;
        }
    }
    if (changed)
        m_core.linesChanged();
}

void KitchenAndCancellations::settleCancellations(const std::vector<CartItem> &lines)
{
    if (m_atStation.empty())
        return;
    const TicketSeat seat = ticketSeat();
    KitchenDispatcher &dispatcher = m_core.uses.kitchenDispatcher;
    const std::vector<std::ptrdiff_t> pairs = pairLines(linesAtStation(), lines);
    QList<CancellationEntry> owed;
    for (size_t i = 0; i < m_atStation.size(); ++i) {
        AtStation &entry = m_atStation[i];
        // What the station is told to stop lies between none and what it
        // holds, whatever quantity a cart answer carried.
        const qint64 saved = pairs[i] < 0 ? 0 : std::clamp<qint64>(lines[size_t(pairs[i])].quantity, 0, entry.units);
        if (entry.units > saved) {
            owed.append(CancellationEntry{entry.line, entry.units - saved});
            entry.units = saved;
        }
    }
    // A write that went unanswered may still land with fewer units: until
    // the cart is seen past it, the station's count is kept.
    if (!m_sync.writesInDoubt()) {
        std::erase_if(m_atStation,
                      [this](const AtStation &entry) { return workingQuantity(entry.line) >= entry.units; });
    }
    // The kept units and the STORNO they become go to the journal together.
    keepAtStation(owed.isEmpty());
    for (const CancellationEntry &entry : std::as_const(owed)) {
        // The minus's write went on the line as it was before its first
        // unit went: what another till took off before is not this one's.
        dispatcher.seenOnTable(seat, entry.line);
        dispatcher.queueCancellation(seat, entry.line, entry.quantity);
    }
    m_core.linesChanged();
}

std::vector<CartItem> KitchenAndCancellations::withStationUnits(std::vector<CartItem> lines) const
{
    const std::vector<std::ptrdiff_t> pairs = pairLines(linesAtStation(), lines);
    for (size_t i = 0; i < m_atStation.size(); ++i) {
        const qint64 units = m_atStation[i].units;
        if (pairs[i] < 0) {
            CartItem gone = m_atStation[i].line;
            gone.quantity = units;
            gone.printedQuantity = units;
            lines.push_back(std::move(gone));
            continue;
        }
        CartItem &line = lines[size_t(pairs[i])];
        line.printedQuantity = std::max(line.printedQuantity.value_or(0), units);
        line.quantity = std::max(line.quantity, units);
    }
    return lines;
}

bool KitchenAndCancellations::hasUnprintedUnits() const
{
    return std::any_of(m_core.cart.items.begin(), m_core.cart.items.end(),
                       [](const LocalCartItem &l) { return l.printedQuantity.value_or(0) < l.quantity; });
}

QCoro::Task<QString> KitchenAndCancellations::staffName(bool forSend)
{
    std::optional<StaffMember> staff;
    try {
        if (m_core.currentStaff)
            staff = co_await m_core.currentStaff();
    } catch (const std::exception &e) {
        qCWarning(lcKitchen).noquote() << "Mitarbeiter nicht lesbar:" << e.what();
    }
    const AuthNotifier &auth = m_core.uses.authNotifier;
    const std::optional<User> account = forSend && !auth.isLoading() ? auth.state().user : std::nullopt;
    co_return tillStaffName(staff, account);
}

QCoro::Task<void> KitchenAndCancellations::removeFromCart(int index)
{
    auto &items = m_core.cart.items;
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        co_return;
    const LocalCartItem line = items[index];
    // One unit goes; a line of one (or less) goes whole. Unprinted units
    // are taken first, so only printed units beyond the new quantity are
    // owed to the kitchen as STORNO.
    const qint64 taken = line.quantity < 2 ? line.quantity : 1;
    const qint64 newQuantity = line.quantity - taken;
    const qint64 printed = line.printedQuantity.value_or(0);
    const qint64 cancelled = std::clamp<qint64>(printed - newQuantity, 0, printed);
    if (line.quantity < 2) {
        items.erase(items.begin() + index);
    } else {
        LocalCartItem shorter = line.copyWith(newQuantity);
        shorter.printedQuantity = std::min(newQuantity, printed);
        shorter.acceptedQuantity = std::min(newQuantity, line.acceptedQuantity.value_or(0));
        items[index] = std::move(shorter);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        auto &deposit = items[i];
        if (deposit.isAutoAddedDeposit == true && deposit.triggeredByProductId == line.productId) {
            if (deposit.quantity < 2)
                items.erase(items.begin() + static_cast<qsizetype>(i));
            else
                deposit = deposit.copyWith(deposit.quantity - 1);
            break;
        }
    }
    // The station hears of the units once a write of the smaller line
    // lands, this tap's own or any later one: until then the line shows
    // them as pending.
    if (cancelled > 0) {
        // Units a screen of this table before this one kept and did not see settled.
        if (m_atStation.empty() && m_core.cart.cartId) {
            for (const CancellationEntry &kept :
                 m_core.uses.kitchenDispatcher.keptAtStation(ticketSeat(), *m_core.cart.cartId))
                m_atStation.push_back(AtStation{kept.line, kept.quantity});
        }
        const CartItem before = line.toCartItem();
        const std::ptrdiff_t at = pairLines({before}, linesAtStation()).front();
        if (at < 0)
            m_atStation.push_back(AtStation{before, printed});
        else
            m_atStation[size_t(at)].units = std::max(m_atStation[size_t(at)].units, printed);
        // Owed from the tap: kept before its write leaves.
        keepAtStation();
    }
    m_core.linesChanged();
    co_await m_sync.saveCart();
}

bool KitchenAndCancellations::takePrintedCounts(const PrintedStateResult &written)
{
    if (!written.written || written.cartId != m_core.cart.cartId)
        return false;
    auto &items = m_core.cart.items;
    if (written.conflicts > 0 && cartItemsKey(items) != remoteCartItemsKey(written.cart.lines)) {
        // Keeping the screen's lines with this stamp would let the next save
        // write over what the other till added, unrefused.
        m_sync.adoptWrittenLines(written.cart.lines, written.cart.updatedAt);
        return true;
    }
    // Lines another till or the back office wrote carry no line id: they
    // are paired by what they are. A line left with its old count would be
    // written back unprinted by the next save, and printed again.
    std::vector<CartItem> ours;
    ours.reserve(items.size());
    for (const LocalCartItem &line : items)
        ours.push_back(line.toCartItem());
    const std::vector<std::ptrdiff_t> pairs = pairLines(ours, written.cart.lines);
    for (size_t i = 0; i < items.size(); ++i) {
        if (pairs[i] >= 0)
            items[i].printedQuantity =
                std::min(items[i].quantity, written.cart.lines[size_t(pairs[i])].printedQuantity.value_or(0));
    }
    m_core.cart.updatedAt = written.cart.updatedAt;
    m_core.cart.lastSaveAtMs = m_core.nowMs();
    m_core.linesChanged();
    // The printed-state write carries the working lines: it may be the one
    // that lands a unit taken off.
    settleCancellations(written.cart.lines);
    return false;
}

QCoro::Task<void> KitchenAndCancellations::sendToKitchen()
{
    OrderScreenCore &core = m_core;
    if (core.seat.isKioskMode() || core.cart.items.empty() || core.cart.isSendingToKitchen)
        co_return;
    QPointer<KitchenAndCancellations> self(this);
    // The quit waits for the whole send, its save included.
    const KitchenDispatcher::Job job = core.uses.kitchenDispatcher.countJob();
    core.cart.isSendingToKitchen = true;
    core.flagsChanged();
    try {
        const AuthNotifier &auth = core.uses.authNotifier;
        if (auth.isLoading() || !auth.state().user) {
            core.showSnack(CartSync::kSignInAgain, MessageKind::Error);
        } else if (!hasUnprintedUnits() && !hasPendingCancellations()) {
            // The waiter expects a ticket: say why none comes.
            core.showSnack(kNothingToSend, MessageKind::Info);
            core.cart.isSendingToKitchen = false;
            core.flagsChanged();
            co_await navigateBackToMap();
            co_return;
        } else {
            KitchenDispatcher &dispatcher = core.uses.kitchenDispatcher;
            // Kept from the tap on: a crash before the claim finishes the
            // send at the next start, or names it to the waiter.
            // (A send of queued cancellations alone has no units to keep.)
            const bool units = hasUnprintedUnits();
            std::optional<quint64> sendId;
            if (units) {
                sendId = dispatcher.beginSend(ticketSeat(), core.cart.cartId, snapshot());
                if (!sendId) {
                    core.showSnack(KitchenDispatcher::notKeptText(), MessageKind::Error);
                    core.cart.isSendingToKitchen = false;
                    core.flagsChanged();
                    co_return;
                }
            }
            try {
                co_await m_sync.saveCart(QString(CartStatus::checkout));
            } catch (...) {
                // The screen shows why; nothing went out.
                if (sendId)
                    dispatcher.dropSend(*sendId);
                throw;
            }
            if (!self)
                co_return;
            const QString staff = co_await staffName(true);
            if (!self)
                co_return;
            // The printed-state write starts from the lines as they are
            // then: units tapped while the tickets printed stay unprinted.
            KitchenDispatcher::LiveCart live = [self]() -> std::optional<CartSnapshot> {
                if (!self || !self->m_core.isShown())
                    return std::nullopt;
                return self->snapshot();
            };
            // The units claimed for the tickets show as sent at once: a minus
            // while they print is owed to the kitchen as STORNO.
            KitchenDispatcher::ClaimedCounts claimed = [self](const PrintedStateResult &written) {
                if (self)
                    self->takePrintedCounts(written);
            };
            const SendResult result = co_await dispatcher.sendOrder(ticketSeat(), staff, core.cart.cartId, snapshot(),
                                                                    std::move(live), std::move(claimed),
                                                                    sendId.value_or(0));
            if (!self)
                co_return;
            // Printed tickets' counts came with the claim; a failed station's
            // units were given back since.
            if (result.marked && result.outcome != SendResult::Outcome::Printed)
                takePrintedCounts(*result.marked);
            // A failed ticket must stay visible: no success toast over it.
            if (result.outcome == SendResult::Outcome::PrintFailed || result.outcome == SendResult::Outcome::Named)
                core.showSnack(result.failureText.isEmpty() ? kPrintFailed : result.failureText, MessageKind::Error);
            else if (result.outcome == SendResult::Outcome::Monitor)
                core.showSnack(QStringLiteral("Bestellung an Küche gesendet"), MessageKind::Success, 1000ms);
            else if (result.outcome == SendResult::Outcome::NothingLeft && units)
                core.showSnack(kNothingToSend, MessageKind::Info);
            else
                core.showSnack(QStringLiteral("Küchen-/Thekenbon wird gedruckt..."), MessageKind::Success, 1000ms);
            // The screen is left; a failed station's units wait on the server cart.
            co_await redirectAfterOrder();
            co_return;
        }
    } catch (const CartConflictException &e) {
        // The server's lines are shown with their message already.
        qCInfo(lcKitchen).noquote() << "Senden abgebrochen:" << e.message();
    } catch (const std::exception &e) {
        qCWarning(lcKitchen).noquote() << "Senden fehlgeschlagen:" << e.what();
        // The screen may have ended while the save waited.
        if (self)
            core.showSnack(QStringLiteral("Fehler beim Senden: ") + QString::fromUtf8(e.what()), MessageKind::Error);
    }
    if (self) {
        core.cart.isSendingToKitchen = false;
        core.flagsChanged();
    }
}

QCoro::Task<void> KitchenAndCancellations::printQueuedCancellations()
{
    if (!hasPendingCancellations())
        co_return;
    const TicketSeat seat = ticketSeat();
    KitchenDispatcher &dispatcher = m_core.uses.kitchenDispatcher;
    const QString staff = co_await staffName(false);
    dispatcher.startPendingCancellations(seat, staff);
}

QCoro::Task<void> KitchenAndCancellations::redirectAfterOrder()
{
    OrderScreenCore &core = m_core;
    QPointer<KitchenAndCancellations> self(this);
    if (core.uses.lockAfterCheckout.value()) {
        co_await core.uses.authNotifier.clearStaffSelection();
        if (self && core.isShown() && core.router)
            core.router->go(routes::selectStaff());
        co_return;
    }
    if (!core.isShown())
        co_return;
    core.uses.mapData.invalidate();
    if (core.router)
        core.router->go(routes::map(core.seat.branchId));
}

QCoro::Task<void> KitchenAndCancellations::navigateBackToMap()
{
    OrderScreenCore &core = m_core;
    if (!core.isShown())
        co_return;
    if (core.cart.isNavigatingBack) {
        qCInfo(lcKitchen).noquote() << "_navigateBackToMap ignoriert — läuft bereits";
        co_return;
    }
    QPointer<KitchenAndCancellations> self(this);
    const KitchenDispatcher::Job job = core.uses.kitchenDispatcher.countJob();
    core.cart.isNavigatingBack = true;
    core.flagsChanged();
    const bool unprinted = hasUnprintedUnits();
    const bool changed = hasCartChanged() || hasPendingCancellations();
    if (changed) {
        KitchenDispatcher &dispatcher = core.uses.kitchenDispatcher;
        // The tickets of the way back are kept from the tap on, as a send's.
        std::optional<quint64> sendId;
        if (unprinted)
            sendId = dispatcher.beginSend(ticketSeat(), core.cart.cartId, snapshot());
        try {
            co_await m_sync.saveCart();
        } catch (const CartConflictException &) {
            if (sendId)
                dispatcher.dropSend(*sendId);
            if (self) {
                core.cart.isNavigatingBack = false;
                core.flagsChanged();
            }
            co_return;
        } catch (const std::exception &e) {
            if (sendId)
                dispatcher.dropSend(*sendId);
            qCWarning(lcKitchen).noquote() << "Speichern vor dem Zurückgehen fehlgeschlagen:" << e.what();
            if (self) {
                core.showSnack(QStringLiteral("Speichern fehlgeschlagen — bitte erneut versuchen."), MessageKind::Error);
                core.cart.isNavigatingBack = false;
                core.flagsChanged();
            }
            co_return;
        }
        if (!self)
            co_return;
        const QString staff = co_await staffName(false);
        if (!self)
            co_return;
        // The tickets go on after the screen is gone.
        if (unprinted)
            dispatcher.sendInBackground(ticketSeat(), staff, core.cart.cartId, snapshot(), sendId.value_or(0));
        else
            dispatcher.startPendingCancellations(ticketSeat(), staff);
    }
    if (core.isShown()) {
        core.uses.mapData.invalidate();
        if (core.router)
            core.router->go(routes::map(core.seat.branchId));
    }
    core.cart.isNavigatingBack = false;
    core.flagsChanged();
}

QCoro::Task<void> KitchenAndCancellations::clearCart()
{
    OrderScreenCore &core = m_core;
    if (m_clearing)
        co_return;
    QPointer<KitchenAndCancellations> self(this);
    const KitchenDispatcher::Job job = core.uses.kitchenDispatcher.countJob();
    m_clearing = true;
    try {
        const QString staff = co_await staffName(false);
        if (!self)
            co_return;
        // The seat is cleared first; the kitchen hears of the cancelled units
        // only once the server has let them go.
        // Stamp-checked: lines another till added or printed since this
        // screen last heard of the cart are not deleted unseen.
        const CartSnapshot shown = snapshot();
        // Units taken off whose write was not seen landing are still at
        // their station: the full ticket cancels them too.
        const std::vector<CartItem> cancelled = withStationUnits(shown.lines);
        const TicketSeat seat = ticketSeat();
        co_await core.uses.kitchenDispatcher.clearSeat(seat, cancelled, staff, shown.updatedAt, core.cart.cartId);
        if (!self)
            co_return;
        m_atStation.clear();
        core.cart.items.clear();
        core.linesChanged();
        if (core.isShown()) {
            core.uses.mapData.invalidate();
            if (core.router)
                core.router->go(routes::map(core.seat.branchId));
        }
    } catch (const CartConflictException &conflict) {
        qCInfo(lcKitchen).noquote() << "[ClearCart] Conflict:" << conflict.message();
        if (self) {
            m_sync.applyServerCartFromConflict(conflict);
            m_clearing = false;
            emit clearCartRefused();  // shown the server's lines, the waiter is asked again
        }
        co_return;
    } catch (const std::exception &e) {
        qCWarning(lcKitchen).noquote() << "[ClearCart] ERROR:" << e.what();
        if (self)
            core.showSnack(QStringLiteral("Fehler beim Löschen: ") + QString::fromUtf8(e.what()), MessageKind::Error);
    }
    if (self)
        m_clearing = false;
}

}  // namespace velquarin
