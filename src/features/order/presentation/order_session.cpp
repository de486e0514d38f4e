/*
 * Runs the work on one seat: it builds the parts around a shared OrderScreenCore, starts their
 * loads and routes scans, searches and bookings between them. The parts report through callbacks
 * in the core and through signals, which the constructor ties to the session's own signals.
 * start() connects the app's providers and launches the loads side by side; stop() undoes the
 * scanner filter and the presence and can be called repeatedly. m_active marks the time between
 * the two, and handlers that must not act outside it check it. Coroutines hold a QPointer to the
 * session and ask it after each suspension before touching members.
 */
#include "order/presentation/order_session.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "models/catalog.h"
#include "models/pos_settings.h"
#include "models/warehouse.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "providers/device_settings.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/map_service.h"
#include "services/cart/cart_service.h"
#include "order/presentation/split_dialog.h"
#include "utils/async.h"
#include "utils/checked_math.h"
#include "utils/debouncer.h"
#include "utils/logging.h"
#include "utils/money.h"

VQ_LOGGER(lcOrderSession, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

// Null until a catalogue has loaded. The pointer leads into the provider's current value, so fetch
// it anew instead of keeping it across a reload.
const CatalogData *OrderScreenCore::catalog() const
{
    const auto &value = uses.catalog.value();
    return value ? &*value : nullptr;
}

double OrderScreenCore::cartTotal() const
{
    double sum = 0;
    for (const auto &line : cart.items)
        sum += line.totalPrice();
    // Rounded once over the whole sum, so the lines' double errors are removed together at the
    // end.
    return roundMoney(sum);
}

namespace {

// The staff member chosen on this till; none while no staff is chosen or
// when the staff list cannot be read (the save and the tickets must go on).
QCoro::Task<std::optional<StaffMember>> currentStaffOrNone(AsyncValue<std::optional<StaffMember>> &staff)
{
    try {
        co_return co_await staff.future();
    } catch (const std::exception &e) {
        qCWarning(lcOrderSession).noquote() << "Mitarbeiter nicht lesbar:" << e.what();
        co_return std::nullopt;
    }
}

}  // namespace

OrderSession::OrderSession(OrderUses uses, Router *router, OrderSeat seat, OrderTimings timings,
                           SeatPicker &picker, SplitDialog &splitDialog, QObject *parent)
    : QObject(parent), m_core(uses, router, std::move(seat)), m_searchDebouncer(std::make_unique<Debouncer>(300ms))
{
    // The callbacks are set before any part is built, since the parts receive this core.
    OrderScreenCore &core = m_core;
    core.timings = timings;
    QPointer<OrderSession> self(this);
    core.isShown = [self] { return alive(self); };
    core.snack = [this](const QString &text, MessageKind kind, std::chrono::milliseconds d) { showSnack(text, kind, d); };
    core.linesChanged = [this] { emit linesChanged(); };
    core.flagsChanged = [this] { emit flagsChanged(); };
    auto *staff = &uses.currentStaff;
    core.currentStaff = [staff] { return currentStaffOrNone(*staff); };

    // Built first because the presence, booking, kitchen, move, checkout and scanning parts take a
    // reference to it; the kitchen likewise has to precede the moves and the checkout.
    m_cartSync = std::make_unique<CartSync>(core);
    connect(m_cartSync.get(), &CartSync::seatLost, this, &OrderSession::onSeatLost);
    m_presence = std::make_unique<SeatPresence>(core, *m_cartSync);
    m_booking = std::make_unique<OrderBooking>(core, *m_cartSync);
    m_kitchen = std::make_unique<KitchenAndCancellations>(core, *m_cartSync);
    connect(m_kitchen.get(), &KitchenAndCancellations::clearCartRefused, this, &OrderSession::clearCartRefused);
    // The seat record is handed over as a function because loadSeatInfo() fills it only later; a
    // value taken here would stay empty.
    m_moves = std::make_unique<MoveAndSplit>(core, *m_cartSync, *m_kitchen, picker, splitDialog,
                                             [this] { return m_seatRecord; });
    m_checkoutStart = std::make_unique<CheckoutStart>(core, *m_cartSync, *m_kitchen, [this] { return m_seatRecord; });
    connect(this, &OrderSession::linesChanged, &splitDialog, &SplitDialog::refresh);
    connect(m_presence.get(), &SeatPresence::otherClientsChanged, this, &OrderSession::otherClientsChanged);
    connect(m_booking.get(), &OrderBooking::lineAdded, this, &OrderSession::scrollCartToEnd);
    m_scanning = std::make_unique<WarehouseScanning>(core, *m_cartSync);
    connect(m_scanning.get(), &WarehouseScanning::lineAdded, this, &OrderSession::scrollCartToEnd);
    connect(m_scanning.get(), &WarehouseScanning::searchingChanged, this, &OrderSession::directSaleChanged);
    connect(m_scanning.get(), &WarehouseScanning::clearSearchField, this, &OrderSession::emptySearch);
    connect(m_scanning.get(), &WarehouseScanning::focusSearchField, this, &OrderSession::searchFieldFocusRequested);
    m_special = std::make_unique<SpecialBooking>(core);
    m_voucherSale = std::make_unique<VoucherSale>(core);
    // The faulty-cart warning follows the seat's lines.
    connect(this, &OrderSession::linesChanged, m_voucherSale.get(), &VoucherSale::changed);
    // A special booking that finishes after stop() must not pull the user back to the map.
    connect(m_special.get(), &SpecialBooking::finished, this, [this] {
        if (m_active)
            goToMap();
    });
    m_wedge = std::make_unique<WedgeScanFilter>();
    connect(m_wedge.get(), &WedgeScanFilter::scanned, this, &OrderSession::scanned);
    connect(m_wedge.get(), &WedgeScanFilter::scanIgnored, this, [this] {
        showSnack(QStringLiteral("Scan nicht gebucht: bitte zuerst den Dialog schließen."), MessageKind::Warning, 4s);
    });
}

OrderSession::~OrderSession()
{
    stop();
}

void OrderSession::start()
{
    // A second call while running would connect the handlers twice and load everything again.
    if (m_active)
        return;
    // Set before anything is connected, because the handlers below drop changes while it is false.
    m_active = true;
    const OrderUses &app = uses();
    const OrderSeat &s = m_core.seat;

    // The catalogue is fetched afresh for every order screen.
    auto &catalogProvider = app.catalog;
    // Connected before the invalidate, so a change it triggers at once is not missed.
    connect(&catalogProvider, &AsyncValueBase::changed, this, [this] {
        if (m_active)
            emit catalogChanged();
    });
    catalogProvider.invalidate();

    // isMonitorEnabled() answers false for as long as no current branch is set.
    app.currentBranchId.set(s.branchId);
    connect(&app.showAllCategories, &DeviceShowAllCategoriesNotifier::changed, this,
            &OrderSession::settingsChanged);
    auto &settings = app.posSettings;
    connect(&settings, &AsyncValueBase::changed, this, &OrderSession::settingsChanged);
    settings.ensureLoaded();
    connect(&app.authNotifier, &AuthNotifier::stateChanged, this, &OrderSession::otherClientsChanged);

    // Only direct sale reads the warehouse catalogue; warehouseCatalog() returns null for other
    // seats.
    if (s.isDirectSale()) {
        auto &warehouse = app.warehouseCatalog;
        connect(&warehouse, &AsyncValueBase::changed, this, [this] {
            if (m_active)
                emit directSaleChanged();
        });
        warehouse.invalidate();
    }
    m_wedge->install();

    // The loads are detached and start() does not wait for them, so the cart and the seat record
    // may arrive in either order, after the signals below.
    runDetached(m_cartSync->loadExistingCart());
    runDetached(loadSeatInfo());
    m_presence->start();
    if (s.isVoucherSale())
        runDetached(m_voucherSale->loadPaymentMethods());
    emit seatChanged();
    emit catalogChanged();
    // Settings an earlier screen loaded send no change of their own.
    emit settingsChanged();
}

void OrderSession::stop()
{
    // The screen's dispose and the destructor both end here; the second call finds m_active false
    // and does nothing.
    if (!m_active)
        return;
    // The cart sync and the presence are halted before the seat is given up with leave().
    m_cartSync->stop();
    m_presence->stop();
    m_kitchen->release();
    m_wedge->remove();
    SeatPresence::leave(m_core.uses.seatPresenceService, m_core.seat);
    m_searchDebouncer->dispose();
    m_active = false;
}

void OrderSession::goToMap()
{
    // Without a router the session simply stays where it is.
    if (m_core.router)
        m_core.router->go(routes::map(m_core.seat.branchId));
}

// Another till moved or closed the seat's cart: tell the waiter and go back
// to the map; nothing more is written for this seat from here.
void OrderSession::onSeatLost(const QString &message)
{
    if (!m_active)
        return;
    // Stopped before the message and the printing, so neither part works on this seat while the
    // tickets go out.
    m_cartSync->stop();
    m_presence->stop();
    showSnack(message, MessageKind::Warning, 4s);
    QPointer<OrderSession> self(this);
    // The lambda captures nothing and takes its data as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    [](OrderSession *session, QPointer<OrderSession> s) -> QCoro::Task<void> {
        // Units taken off here before still owe the kitchen their cancellation.
        co_await session->m_kitchen->printQueuedCancellations();
        if (alive(s))
            session->goToMap();
    }(this, self);
}

// Adds in 64 bits without overflow and then clamps: quantities 2 and 3 give 5, a negative sum
// gives 0, and a sum above the int range gives the largest int.
int OrderSession::cartItemCount() const
{
    qint64 count = 0;
    for (const auto &line : m_core.cart.items)
        count = saturatingAdd(count, line.quantity);
    return static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

QString OrderSession::title() const
{
    if (m_core.seat.isDirectSale())
        return QStringLiteral("Direktverkauf");
    // The record is missing until the map data is read, so a table shows the general word first.
    return m_seatRecord ? m_seatRecord->name : QStringLiteral("Tisch");
}

void OrderSession::showSnack(const QString &text, MessageKind kind, std::chrono::milliseconds duration)
{
    emit snackShown(text, kind, static_cast<int>(duration.count()));
}

QCoro::Task<void> OrderSession::loadSeatInfo()
{
    QPointer<OrderSession> self(this);
    try {
        const MapData data = co_await uses().mapService.getMapData(m_core.seat.branchId);
        // The session may have gone while the map was loading, and everything below writes to its
        // members.
        if (!alive(self))
            co_return;
        const SeatId &ours = m_core.seat.seatId;
        const auto found =
            std::find_if(data.seats.begin(), data.seats.end(), [&](const Seat &s) { return s.id == ours; });
        if (found != data.seats.end()) {
            m_seatRecord = *found;
            m_core.seat.name = found->name;  // the table line of the tickets
        } else {
            // A seat the map does not list still gets a record, so code that needs one, such as
            // the ticket log, works there too. If the read itself fails, the record stays empty.
            Seat substitute;
            substitute.id = ours;
            substitute.name = m_core.seat.isDirectSale() ? QStringLiteral("Direktverkauf") : QStringLiteral("Tisch");
            substitute.active = true;
            substitute.section = m_core.seat.isDirectSale() ? QStringLiteral("/section/kiosk") : QString();
            m_seatRecord = substitute;
        }
        // Known only now, so seatChanged must follow for readers to ask about kiosk mode again.
        m_core.seat.branchKioskMode = data.branch.isKioskMode;
        emit seatChanged();
    } catch (const std::exception &e) {
        qCWarning(lcOrderSession).noquote() << "Error loading seat info:" << e.what();
    }
}

// ---- catalogue and settings ------------------------------------------------------

QString OrderSession::catalogStatus() const
{
    auto &catalog = uses().catalog;
    // A reload with a value at hand and no error stays "ready", so the catalogue does not vanish
    // meanwhile. An old value beside a failed reload counts as "error".
    if (catalog.value() && !catalog.hasError())
        return QStringLiteral("ready");
    // A load after a failed one shows as loading (a retry under way).
    if (catalog.hasError() && !catalog.isLoading())
        return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString OrderSession::catalogError() const
{
    const auto &catalog = uses().catalog;
    return catalog.hasError() ? errorText(catalog.error()) : QString();
}

void OrderSession::retryCatalog() { uses().catalog.ensureLoaded(); }

QString OrderSession::catalogNotice() const
{
    const CatalogData *data = m_core.catalog();
    return data ? unreadableNotice(data->unreadable) : QString();
}

bool OrderSession::erpEnabled() const
{
    const auto &settings = uses().posSettings;
    // Counts as off while the settings load or after they failed, even if an older value is still
    // there.
    return !settings.isLoading() && !settings.hasError() && settings.value() && settings.value()->erpEnabled;
}

bool OrderSession::showAllCategories() const { return uses().showAllCategories.value(); }

bool OrderSession::isMonitorEnabled() const
{
    if (!uses().currentBranchId.value())
        return false;
    const auto &settings = uses().posSettings;
    if (settings.isLoading() || settings.hasError())
        return false;
    return monitorEnabledFor(settings.value());
}

// Null means either that this is no direct sale or that nothing has loaded yet; callers cannot
// tell the two apart.
const WarehouseCatalog *OrderSession::warehouseCatalog() const
{
    if (!m_core.seat.isDirectSale())
        return nullptr;
    const auto &value = uses().warehouseCatalog.value();
    return value ? &*value : nullptr;
}

// ---- search ----------------------------------------------------------------------

void OrderSession::setSearchText(const QString &text)
{
    // The text reaches m_searchQuery only when the debouncer fires, set to 300 ms, so the query
    // lags behind the field. By then the session may be gone, hence the QPointer.
    QPointer<OrderSession> self(this);
    m_searchDebouncer->run([self, text] {
        if (!alive(self))
            return;
        self->m_searchQuery = text;
        emit self->searchChanged();
    });
}

void OrderSession::clearSearch()
{
    // Text still waiting is dropped first; otherwise it would fire after the clearing and bring
    // the old search back.
    m_searchDebouncer->dispose();
    clearQuery();
}

void OrderSession::clearQuery()
{
    m_searchQuery.clear();
    emit searchChanged();
}

void OrderSession::emptySearch()
{
    m_searchDebouncer->dispose();
    // Sent even when the query is empty: text typed within the delay stands in the field but has
    // not reached m_searchQuery. searchChanged follows only if there was a query to remove.
    emit searchFieldCleared();
    if (!m_searchQuery.isEmpty()) {
        m_searchQuery.clear();
        emit searchChanged();
    }
}

// ---- actions ---------------------------------------------------------------------

void OrderSession::book(QCoro::Task<void> task, QString action)
{
    QPointer<OrderSession> self(this);
    // The task, the pointer and the action are parameters so that they live in the coroutine frame
    // after book() has returned.
    [](QCoro::Task<void> t, QPointer<OrderSession> s, QString what) -> QCoro::Task<void> {
        // A waiter who is not told that a tap was not stored believes it was.
        try {
            co_await std::move(t);
        } catch (const CartConflictException &) {
            // A table closed elsewhere is left with its own word.
            if (alive(s) && !s->m_cartSync->isSeatLost())
                s->showSnack(notStoredAfterConflict(what), MessageKind::Warning, 5s);
        } catch (const std::exception &) {
            // The exception is taken as a pointer inside the handler, where it is still current,
            // so shownErrorText() can see its real type.
            if (alive(s))
                s->showSnack(notStored(what, shownErrorText(std::current_exception(), CartService::kUnreadable)),
                             MessageKind::Error, 4s);
        }
    }(std::move(task), self, std::move(action));
}

QString OrderSession::notStored(const QString &action, const QString &error)
{
    if (action.isEmpty())
        return QStringLiteral("Fehler: ") + error;
    // Both values go in with one call, so a "%2" inside the action's text is not replaced. Action
    // "Cola" with error "Timeout" gives „Cola“ wurde nicht gespeichert: Timeout.
    return QStringLiteral("„%1“ wurde nicht gespeichert: %2").arg(action, error);
}

QString OrderSession::notStoredAfterConflict(const QString &action)
{
    if (action.isEmpty())
        return CartSync::kConflictMessage;
    return QStringLiteral("„%1“ wurde nicht gespeichert – der Tisch wurde inzwischen aktualisiert. Bitte prüfen und "
                          "erneut tippen.")
        .arg(action);
}

void OrderSession::scanned(const QString &code)
{
    if (!m_active)
        return;
    // The waiter is told, because a scan dropped in silence would look booked.
    if (isMoving()) {
        showSnack(QStringLiteral("Scan nicht gebucht: der Tisch wird gerade umgebucht."), MessageKind::Warning, 4s);
        return;
    }
    // Clears typed text, also any still waiting in the debouncer, so it does not mix with the
    // scan. In direct sale the code then runs as a search, at other seats as a scanned code.
    emptySearch();
    if (m_core.seat.isDirectSale())
        runDetached(m_scanning->submitDirectSaleSearch(code));
    else
        runDetached(m_scanning->handleScannedCode(code));
}

void OrderSession::submitSpecialBooking()
{
    // isCheckingOut also serves as the lock: it is set before the coroutine starts, so a second
    // tap returns here until the first booking has ended.
    if (isMoving() || !m_core.seat.isSpecialBooking() || m_core.cart.isCheckingOut)
        return;
    QPointer<OrderSession> self(this);
    m_core.cart.isCheckingOut = true;
    emit flagsChanged();
    [](OrderSession *session, QPointer<OrderSession> s) -> QCoro::Task<void> {
        try {
            co_await session->m_special->submit();
        } catch (const std::exception &e) {
            qCWarning(lcOrderSession).noquote() << "Sonderbuchung abgebrochen:" << e.what();
        }
        // Reached after success and after failure alike, so the lock is released either way,
        // provided the session still exists.
        if (alive(s)) {
            session->m_core.cart.isCheckingOut = false;
            emit session->flagsChanged();
        }
    }(this, self);
}

}  // namespace velquarin
