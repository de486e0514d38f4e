/*
 * Builds one OrderSession from the route's branch and seat ids and stands between it and the page.
 * The id setters and the attach hook all end in startWhenSeatKnown(), which creates, wires and
 * starts the session once the state is shown and both ids are set; from then on the ids are fixed.
 * The session's signals are passed on to the page, and its snacks become toasts. Depending on the
 * seat and its cart, leaving first sends or saves the cart or goes straight on.
 */
#include "order/presentation/order_screen_state.h"

#include "models/routes.h"
#include "providers/app_context.h"
#include "providers/device_settings.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "screen/app_scope.h"
#include "services/warehouse_lookup_service.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QColor>
#include <QPointer>

VQ_LOGGER(lcOrderScreen, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

OrderUses orderUses(AppContext &app, const BranchId &branch)
{
    // Only the map data and the warehouse catalogue are picked by `branch`; the other entries are
    // the same whatever branch is passed.
    return OrderUses{
        .preferences = app.preferences(),
        .apiClient = app.apiClient(),
        .authNotifier = app.authNotifier(),
        .cartService = app.cartService(),
        .mapService = app.mapService(),
        .seatPresenceService = app.seatPresenceService(),
        .kitchenDispatcher = app.kitchenDispatcher(),
        .posSettingsService = app.posSettingsService(),
        .paymentService = app.paymentService(),
        .paymentController = app.paymentController(),
        .printers = app.printers(),
        .warehouseLookupService = app.warehouseLookupService(),
        .catalog = app.catalogDataProvider(),
        .currentStaff = app.currentStaffProvider(),
        .currentBranchId = app.currentBranchIdProvider(),
        .posSettings = app.posSettingsProvider(),
        .showAllCategories = app.deviceShowAllCategoriesProvider(),
        .lockAfterCheckout = app.deviceLockAfterCheckoutProvider(),
        .mapData = app.mapDataProvider(branch),
        .warehouseCatalog = app.warehouseCatalogProvider(branch),
    };
}

OrderScreenState::OrderScreenState(QObject *parent) : ScreenState(parent) {}

OrderScreenState::~OrderScreenState()
{
    // Stops the session while the picker and the split dialog it was given still exist. m_session
    // is declared after them, so it is also destroyed before them; keep that member order.
    if (m_session && isShown())
        onDisposed();
}

void OrderScreenState::setBranchId(const QString &id)
{
    const BranchId branch = BranchId::from(id);
    // Once a session exists the seat cannot change under it: a later id is ignored, without a
    // signal.
    if (m_session || branch == m_seat.branchId)
        return;
    m_seat.branchId = branch;
    emit seatChanged();
    startWhenSeatKnown();
}

void OrderScreenState::setSeatId(const QString &id)
{
    const SeatId seat = SeatId::from(id);
    if (m_session || seat == m_seat.seatId)
        return;
    m_seat.seatId = seat;
    emit seatChanged();
    startWhenSeatKnown();
}

const std::optional<Seat> &OrderScreenState::seatRecord() const
{
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::optional<Seat> none;
    return m_session ? m_session->seatRecord() : none;
}

void OrderScreenState::onAttached() { startWhenSeatKnown(); }

// The view may hand the seat in after the state was attached; the screen
// starts once both ids are known.
void OrderScreenState::startWhenSeatKnown()
{
    // Whichever of the three callers meets the last open condition starts the screen; the
    // m_session test keeps it to one start.
    if (!isShown() || m_session || m_seat.branchId.isEmpty() || m_seat.seatId.isEmpty())
        return;
    // The session gets its own copy of the seat, and seat() reads that copy from here on. Timings
    // set after this point no longer reach it.
    m_session = std::make_unique<OrderSession>(orderUses(context(), m_seat.branchId), &router(), m_seat, m_timings, m_seatPicker, m_splitDialog);
    OrderSession &session = *m_session;
    // The clock has to be in place before start(), which already begins loading the cart and the
    // presence.
    if (m_clock)
        session.core().nowMs = m_clock;
    // All connections come before start(), because start() emits seatChanged and catalogChanged
    // itself and those would be lost.
    connect(&session, &OrderSession::snackShown, this, [this](const QString &text, MessageKind kind, int durationMs) {
        toasts().show(text, kind, std::chrono::milliseconds(durationMs));
    });
    connect(&session, &OrderSession::seatChanged, this, &OrderScreenState::seatChanged);
    connect(&session, &OrderSession::flagsChanged, this, &OrderScreenState::flagsChanged);
    connect(&session, &OrderSession::catalogChanged, this, &OrderScreenState::catalogChanged);
    // The page or the sheet may have reported its state before there was a session; the stored
    // flags are applied before start() installs the scanner filter.
    updateWedge();
    m_scanSheet.setService(&context().warehouseLookupService(), m_seat.branchId);
    session.start();
    // Sent after start(), so a part that takes the session through this signal finds it running.
    emit sessionChanged();
    emit flagsChanged();
}

void OrderScreenState::onDisposed()
{
    // The session is stopped but kept, so pointers the parts hold stay valid until this object
    // goes.
    if (m_session)
        m_session->stop();
}

QString OrderScreenState::catalogStatus() const
{
    return m_session ? m_session->catalogStatus() : QStringLiteral("loading");
}

void OrderScreenState::retryCatalog()
{
    if (m_session)
        m_session->retryCatalog();
}

void OrderScreenState::retryCart()
{
    if (m_session)
        m_session->cartSync().retryLoad();
}

QString OrderScreenState::catalogError() const { return m_session ? m_session->catalogError() : QString(); }
QString OrderScreenState::catalogNotice() const { return m_session ? m_session->catalogNotice() : QString(); }

// ---- leaving ---------------------------------------------------------------------------------

void OrderScreenState::leave()
{
    if (!isMoving())
        runDetached(leaveOrderScreen());
}

void OrderScreenState::switchToDirectSale()
{
    if (!isMoving())
        runDetached(navigateToDirectSale());
}

QCoro::Task<void> OrderScreenState::leaveOrderScreen()
{
    if (!m_session)
        co_return;
    const OrderCartData &cart = m_session->core().cart;
    if (cart.isSendingToKitchen || cart.isNavigatingBack) {
        qCInfo(lcOrderScreen) << "Leave ignoriert — Send/Navigation läuft bereits";
        co_return;
    }
    // Changed lines at a normal table are sent to the kitchen. An unchanged or empty cart, direct
    // sale and a kiosk seat take the plain way back.
    KitchenAndCancellations &kitchen = m_session->kitchen();
    // The send does nothing in kiosk mode; a kiosk seat leaves the plain way.
    if (!isDirectSale() && !isKioskMode() && !cart.items.empty() && kitchen.hasCartChanged())
        co_await kitchen.sendToKitchen();
    else
        co_await kitchen.navigateBackToMap();
}

QCoro::Task<void> OrderScreenState::navigateToDirectSale()
{
    if (!m_session)
        co_return;
    const OrderCartData &cart = m_session->core().cart;
    if (cart.isSendingToKitchen || cart.isNavigatingBack || isDirectSale())
        co_return;
    // Saving and printing both suspend, and the screen may be destroyed meanwhile; members are
    // touched again only after alive(self).
    QPointer<ScreenState> self(this);
    if (!cart.items.empty() && m_session->kitchen().hasCartChanged()) {
        // A save that fails ends the switch, so the waiter stays at the seat with the unsaved
        // lines.
        try {
            co_await m_session->cartSync().saveCart();
        } catch (const CartConflictException &) {
            co_return;
        } catch (const std::exception &e) {
            qCWarning(lcOrderScreen).noquote() << "Save vor Direktverkauf-Wechsel fehlgeschlagen:" << e.what();
            co_return;
        }
    }
    // Units taken off at this seat still owe the kitchen their cancellation ticket.
    if (alive(self))
        co_await m_session->kitchen().printQueuedCancellations();
    // Asked again, because the printing above suspended too.
    if (alive(self))
        router().go(routes::directSale(m_session->seat().branchId));
}

void OrderScreenState::showTicketLog()
{
    qCInfo(lcOrderScreen) << "[BonierProtokoll] Button clicked";
    const std::optional<Seat> &record = seatRecord();
    // There is no record before the session has read the map data, or when that read failed.
    if (!record) {
        qCWarning(lcOrderScreen) << "[BonierProtokoll] ERROR: No seat available";
        return;
    }
    qCInfo(lcOrderScreen).noquote() << "[BonierProtokoll] Opening protocol for seat:" << record->id.toServer() << "/"
                                    << record->name;
    emit ticketLogRequested(record->id.toServer(), record->name);
}

// ---- the warehouse scanner ----------------------------------------------------------------

void OrderScreenState::openWarehouseScanner()
{
    if (!m_session || isMoving())
        return;
    m_scanSheet.open();
    emit scanSheetRequested();
}

void OrderScreenState::setScanSheetOpen(bool open)
{
    m_scanSheetOpen = open;
    updateWedge();
}

void OrderScreenState::setPageActive(bool active)
{
    m_pageActive = active;
    updateWedge();
}

void OrderScreenState::updateWedge()
{
    // Either reason is enough: if the sheet closes while the ticket log still covers the page,
    // scans stay suspended. Without a session the flags are just kept for startWhenSeatKnown().
    if (m_session)
        m_session->wedge().setSuspended(m_scanSheetOpen || !m_pageActive);
}

void OrderScreenState::bookFromScanSheet(QObject *sheet)
{
    if (!m_session || isMoving())
        return;
    // The cast gives null for a null pointer or an object of another type, and both end here
    // without a booking.
    auto *state = qobject_cast<WarehouseScanSheetState *>(sheet);
    if (!state || !state->chosen())
        return;
    // A copy, so the booking does not depend on what the sheet does with its choice afterwards.
    const WarehouseLookupItem item = *state->chosen();
    if (!item.available) {
        m_session->showSnack(QStringLiteral("\"%1\" ist nicht auf Lager.").arg(item.name), MessageKind::Warning, 4s);
        return;
    }
    // The line goes into the cart first and the save then stores it; book() tells the waiter if
    // the save fails.
    m_session->scanning().addWarehouseLookupToCart(item);
    m_session->book(m_session->cartSync().saveCart());
}

}  // namespace velquarin
