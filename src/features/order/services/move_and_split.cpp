/*
 * Moves a seat's whole cart or chosen units of it to another seat, or hands a chosen part to the
 * checkout. The two dialogs work on floor data the map provider already holds, and their callbacks
 * start detached coroutines that save the cart, if it has lines, before anything else reaches the
 * server. The screen and this object can end during a co_await, so each coroutine holds a QPointer
 * and its own copies of the uses and the seat. executeTransfer and executeSplit exclude each other
 * through the shared isTransferring flag; checkoutSplitAmount does not take it.
 */
#include "order/services/move_and_split.h"

#include "models/routes.h"
#include "order/models/split_cart_record.h"
#include "order/services/cart_sync.h"
#include "order/services/kitchen_and_cancellations.h"
#include "order/presentation/split_dialog.h"

#include "auth/auth_notifier.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "routing/router.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "utils/async.h"
#include "utils/checked_math.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonDocument>
#include <QPointer>

// executeSplit logs its progress under lcSplit but its failure under lcMoveOrder, so following one
// split in the log needs both categories.
VQ_LOGGER(lcTransfer, "Transfer")
VQ_LOGGER(lcSplit, "Split")
VQ_LOGGER(lcMoveOrder, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

MoveAndSplit::MoveAndSplit(OrderScreenCore &core, CartSync &sync, KitchenAndCancellations &kitchen, SeatPicker &picker,
                           SplitDialog &dialog, std::function<std::optional<Seat>()> seatRecord, QObject *parent)
    : QObject(parent),
      m_core(core),
      m_sync(sync),
      m_kitchen(kitchen),
      m_picker(picker),
      m_dialog(dialog),
      m_seatRecord(std::move(seatRecord))
{
}

// Hands out the floor only when a value is there and the provider reports no error. Otherwise it
// asks for a load without waiting for it, and the callers show their warning at once.
std::optional<MapDataRef> MoveAndSplit::floorData() const
{
    auto &provider = m_core.uses.mapData;
    const auto &value = provider.value();
    if (value && *value && !provider.hasError())
        return *value;
    // Not read yet (the screen was opened without the map): the next tap finds it.
    provider.ensureLoaded();
    return std::nullopt;
}

bool MoveAndSplit::isOffered(const Seat &seat) const
{
    return isMoveTarget(seat, m_core.seat.seatId);
}

// Both coroutines call this before their first co_await. Test and set therefore happen in one go,
// and a second tap finds the flag already set.
bool MoveAndSplit::startMove()
{
    if (m_core.cart.isTransferring)
        return false;
    m_core.cart.isTransferring = true;
    m_core.flagsChanged();
    return true;
}

// A screen that is no longer shown gets neither the flag change nor the message. Otherwise the
// flag falls first, so the screen is usable again when the message appears.
void MoveAndSplit::endMove(const QString &message, MessageKind kind)
{
    if (!m_core.isShown())
        return;
    m_core.cart.isTransferring = false;
    m_core.flagsChanged();
    m_core.showSnack(message, kind);
}

// While the sign-in is still loading, or without a user, the move is booked under the fixed
// fallback id instead of being refused.
QString MoveAndSplit::staffId() const
{
    const AuthNotifier &auth = m_core.uses.authNotifier;
    if (!auth.isLoading() && auth.state().user)
        return auth.state().user->id;
    return QStringLiteral("/staff/unknown");
}

// ---- the whole cart ----------------------------------------------------------------

void MoveAndSplit::showTransferDialog()
{
    try {
        const auto floor = floorData();
        if (!floor) {
            m_core.showSnack(QStringLiteral("Tischdaten konnten nicht geladen werden."), MessageKind::Warning);
            return;
        }
        auto groups = groupPickerSeats(**floor, [this](const Seat &s) { return isOffered(s); });
        if (!m_core.isShown())
            return;
        // The picker keeps this callback until a seat is tapped. If this object has gone by then,
        // the pointer is null and the tap does nothing.
        QPointer<MoveAndSplit> self(this);
        m_picker.open(QStringLiteral("Tisch umbuchen"), std::move(groups), [self](const SeatId &id, const QString &name) {
            if (self)
                runDetached(self->executeTransfer(id, name));
        });
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCWarning(lcTransfer).noquote() << "Error:" << error;
        m_core.showSnack(QStringLiteral("Fehler: ") + error, MessageKind::Error);
    }
}

// The order of steps matters: save, move on the server, drop the stored cart, clear the lines,
// print cancellations, leave. If transferTable throws, the lines and the stored cart are still in
// place, and endMove frees the flag for another try.
QCoro::Task<void> MoveAndSplit::executeTransfer(SeatId target, QString targetSeatName)
{
    if (!startMove())
        co_return;
    OrderScreenCore &core = m_core;
    OrderCartData &cart = core.cart;
    QPointer<MoveAndSplit> self(this);
    // Copies, because the removal of the stored cart below needs both even when this object has
    // ended during the server call.
    const OrderUses uses = core.uses;
    const OrderSeat seat = core.seat;
    try {
        // Counted up front because the lines are cleared before the message is shown. Lines of 2,
        // 1 and 3 units report 6; the sum saturates instead of overflowing.
        qint64 units = 0;
        for (const LocalCartItem &line : cart.items)
            units = saturatingAdd(units, line.quantity);
        const QString staff = staffId();
        // Every line reaches the server before the cart moves.
        if (!cart.items.empty())
            co_await m_sync.saveCart();
        if (!self)
            co_return;
        CartOperationsService operations(uses.apiClient);
        // The cart id and its stamp are read here rather than before the save, so the call carries
        // what the save left in them.
        co_await operations.transferTable(seat.branchId.toServer(), cart.cartId,
                                          cart.updatedAt, seat.seatId, staff, target);
        // Done ahead of the check on self: the server has already moved the cart, so the copy
        // stored for the old seat must go whether or not the screen still exists.
        uses.preferences.remove(
            QStringLiteral("cart_%1_%2").arg(seat.branchId.toPrefKey(), seat.seatId.toPrefKey()));
        if (!self)
            co_return;
        cart.items.clear();
        core.linesChanged();
        // Units taken off before the move still owe the kitchen their
        // cancellation ticket; the screen is about to go.
        co_await m_kitchen.printQueuedCancellations();
        if (!self || !core.isShown())
            co_return;
        // The seat name is filled in last. A percent sign followed by a digit in the name is then
        // not taken for a placeholder.
        core.showSnack(QStringLiteral("%1 Artikel zu %2 umgebucht").arg(units).arg(targetSeatName), MessageKind::Success);
        if (core.router)
            core.router->go(routes::map(seat.branchId));
    } catch (...) {
        qCWarning(lcTransfer).noquote() << "Error executing transfer:" << errorText(std::current_exception());
        if (self)
            endMove(QStringLiteral("Fehler beim Umbuchen: ") + shownErrorText(std::current_exception(), CartService::kUnreadable),
                    MessageKind::Error);
    }
}

// ---- a part of the bill ------------------------------------------------------------

void MoveAndSplit::showSplitDialog()
{
    try {
        qCInfo(lcSplit) << "Starting split dialog";
        const auto floor = floorData();
        if (!floor) {
            qCInfo(lcSplit) << "MapData is null";
            m_core.showSnack(QStringLiteral("Tischdaten konnten nicht geladen werden. Bitte warten Sie einen Moment "
                                            "und versuchen Sie es erneut."),
                             MessageKind::Warning);
            return;
        }
        // Kept as a member because the target seat is chosen later, from the dialog's callback.
        // selectTargetSeat then offers seats from this same floor without asking the provider
        // again.
        m_splitFloor = *floor;
        qCInfo(lcSplit).noquote() << QStringLiteral("%1 seats in the floor data").arg(m_splitFloor->seats.size());
        if (!m_core.isShown())
            return;
        QPointer<MoveAndSplit> self(this);
        // The dialog gets a function for the lines instead of a copy, so each call returns
        // cart.items as it stands then, including changes made while the dialog is open.
        m_dialog.open(
            [self]() -> const std::vector<LocalCartItem> & {
                // The callback returns a reference, so the empty list has to outlive the call; a
                // local vector would leave the dialog with a dangling one.
                static const std::vector<LocalCartItem> none;
                return self ? self->m_core.cart.items : none;
            },
            [self](const SplitSelection &s) {
                if (self)
                    runDetached(self->checkoutSplitAmount(s));
            },
            [self](const SplitSelection &s) {
                if (self)
                    self->selectTargetSeat(s);
            });
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCWarning(lcSplit).noquote() << "Error in split dialog:" << error;
        m_core.showSnack(QStringLiteral("Fehler: ") + error, MessageKind::Error);
    }
}

// The chosen part travels through the preferences, not through the route: the record is stored
// first, then the checkout opens with split set. The cart's lines are not reduced here.
QCoro::Task<void> MoveAndSplit::checkoutSplitAmount(SplitSelection selection)
{
    OrderScreenCore &core = m_core;
    QPointer<MoveAndSplit> self(this);
    const OrderUses uses = core.uses;
    const OrderSeat seat = core.seat;
    try {
        const AuthNotifier &auth = uses.authNotifier;
        const QString user = !auth.isLoading() && auth.state().user ? StaffId::from(auth.state().user->id).key()
                                                                     : QStringLiteral("unknown");
        // A kiosk seat uses "kiosk". Elsewhere the seat record's section is used, or "unknown"
        // when there is no record or its section is empty; if recordKey leaves nothing of it, the
        // route still gets "kiosk" rather than an empty part.
        QString section = QStringLiteral("kiosk");
        if (!seat.isKioskMode()) {
            const auto record = m_seatRecord ? m_seatRecord() : std::nullopt;
            section = record && !record->section.isEmpty() ? record->section : QStringLiteral("unknown");
            section = recordKey(section);
            if (section.isEmpty())
                section = QStringLiteral("kiosk");
        }
        const SeatId checkoutSeat = seat.checkoutSeat();

        // The checkout books from the server's cart: the units tapped just
        // before "Splitten" must be on it first.
        if (!core.cart.items.empty()) {
            // Only a conflict ends quietly here. Other save errors pass on to the outer handler,
            // which shows the payment message.
            try {
                co_await m_sync.saveCart();
            } catch (const CartConflictException &) {
                // The server's lines are shown with their message; the choice may no longer fit them.
                co_return;
            }
        }
        if (!self)
            co_return;
        // Resolved after the save, against the lines as they are now. A choice that no longer fits
        // completely, or yields nothing, must not reach the checkout; the text thrown here goes to
        // the log, while the waiter sees the general message.
        bool complete = false;
        const auto picks = selection.resolve(core.cart.items, &complete);
        if (!complete || picks.empty())
            throw std::runtime_error("Die Auswahl passt nicht mehr zum Warenkorb");
        const QJsonObject record = SplitCartRecord::write(core.cart.cartId, picks);
        // The key is built from the same branch and checkout seat that go into the route below.
        // Change one and the other has to follow, or the checkout is opened for a seat without
        // this record.
        uses.preferences.setString(splitCartKey(seat.branchId, checkoutSeat),
                                        QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        if (core.isShown() && core.router)
            core.router->push(routes::checkout(seat.branchId, user, section, checkoutSeat, {.split = true}));
    } catch (...) {
        qCWarning(lcMoveOrder).noquote() << "Error preparing split checkout:" << errorText(std::current_exception());
        if (self)
            core.showSnack(QStringLiteral("Fehler beim Vorbereiten der Zahlung"), MessageKind::Error);
    }
}

// Does nothing until showSplitDialog has stored a floor. The selection is captured by value
// because the picker answers after this method has returned.
void MoveAndSplit::selectTargetSeat(SplitSelection selection)
{
    if (!m_splitFloor)
        return;
    auto groups = groupPickerSeats(*m_splitFloor, [this](const Seat &s) { return isOffered(s); });
    QPointer<MoveAndSplit> self(this);
    m_picker.open(QStringLiteral("Ziel-Tisch für Split wählen"), std::move(groups),
                  [self, selection](const SeatId &id, const QString &name) {
                      if (self)
                          runDetached(self->executeSplit(selection, id, name));
                  });
}

// Saves, resolves the choice, splits on the server and then replaces the local lines, either with
// the server's cart or by its own reckoning. The busy flag is held across all of these awaits.
QCoro::Task<void> MoveAndSplit::executeSplit(SplitSelection selection, SeatId target, QString targetSeatName)
{
    if (!startMove())
        co_return;
    OrderScreenCore &core = m_core;
    OrderCartData &cart = core.cart;
    QPointer<MoveAndSplit> self(this);
    const OrderUses uses = core.uses;
    const OrderSeat seat = core.seat;
    try {
        // The units are taken from the server's cart: it must hold every line first.
        if (!cart.items.empty())
            co_await m_sync.saveCart();
        if (!self)
            co_return;
        // Resolved only after the save, so the picks refer to the lines the save left and not to
        // those the dialog showed.
        const auto picks = selection.resolve(cart.items);
        std::vector<CartItem> lines;
        qint64 moved = 0;
        // Each pick becomes one line for the target, while moved counts units. Picks of 2 and 1
        // units give 2 lines and a message about 3 articles.
        for (const auto &pick : picks) {
            lines.push_back(pick.part());
            moved += pick.count;
        }
        qCInfo(lcSplit).noquote() << QStringLiteral("Prepared %1 lines with %2 units").arg(lines.size()).arg(moved);
        CartOperationsService operations(uses.apiClient);
        const QString staff = staffId();
        co_await operations.splitToSeat(seat.branchId, cart.cartId, cart.updatedAt, seat.seatId, lines, staff, target);
        if (!self)
            co_return;
        qCInfo(lcSplit) << "Backend split successful";
        const std::size_t before = cart.items.size();
        // The split is not held to the stamp of the save before it: what
        // landed in between (another till's send marking units printed) is
        // only in the cart the server holds now. Without it the lines here
        // would pass for that stamp with stale counts, and the next send
        // would print those units again.
        std::optional<Cart> now;
        // The split is already done on the server at this point. A failed read gets its own
        // handler so that it is not reported as a failed split; now stays empty and the lines are
        // reckoned locally.
        try {
            now = co_await uses.cartService.getCart(seat.seatId, seat.branchId);
        } catch (...) {
            qCWarning(lcSplit).noquote() << "Cart after split not readable:" << errorText(std::current_exception());
        }
        if (!self)
            co_return;
        // Lines and stamp are taken together, and only from the cart that was split. If the seat
        // meanwhile answers with another cart id, its lines are not mixed in here.
        if (now && now->id == cart.cartId) {
            cart.items = normalizeLocalCartLines(LocalCartItem::fromServerLines(now->items, core.catalog()));
            cart.updatedAt = now->updatedAt;
        } else {
            // Reckoned here under the stamp from before the split: the next
            // write meets the newer cart and reads it.
            cart.items = linesAfterSplit(cart.items, picks);
        }
        // Set after either branch, so loadedItems and the working lines start out equal again.
        cart.loadedItems = cart.items;
        qCInfo(lcSplit).noquote() << QStringLiteral("Lines %1 -> %2").arg(before).arg(cart.items.size());
        core.linesChanged();
        // The flag is released last. A second move can only start once the reduced lines and their
        // stamp are in place.
        endMove(QStringLiteral("%1 Artikel zu %2 verschoben").arg(moved).arg(targetSeatName), MessageKind::Success);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCWarning(lcMoveOrder).noquote() << "Error splitting bill:" << error;
        if (self)
            endMove(QStringLiteral("Fehler beim Splitten: ") + error, MessageKind::Error);
    }
}

}  // namespace velquarin
