/*
 * Runs the table map screen: it turns the branch's map data into room groups, sections and table
 * tiles, keeps the user's selection and passes taps on. onAttached() connects the data, makes the
 * core the parts share and restores the selection; from then on answers, timers and taps all lead
 * to rebuild(), which compares data, minute and a dirty flag before buildMap() does the work.
 * Lists reach QML through row models, the rest through one compared View and viewChanged(). Work
 * put off to the event loop asks isShown() again before it acts.
 */
#include "map/presentation/table_map_screen_state.h"

#include "models/routes.h"

#include "config/server_config.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "providers/time_tracking_provider.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "screen/table_map_hooks.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "toast/toasts.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/async.h"
#include "utils/preferences.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

#include <typeinfo>

VQ_LOGGER(lcTableMap, "TableMapScreen")

namespace velquarin {

using namespace tablemap;

namespace {
// Read in loadPreferences() and written by the taps; under a changed key a stored selection would
// no longer be found.
const QString kPrefRoomGroup = QStringLiteral("pos-selected-roomgroup");
const QString kPrefSection = QStringLiteral("pos-selected-section");
const QString kPrefViewMode = QStringLiteral("pos-view-mode");

// The stored names of the view modes: a preference written by an earlier
// version reads the same.
const std::pair<TableMapScreenState::ViewMode, QStringView> kViewModeNames[] = {
    {TableMapScreenState::ViewMode::Grid, u"grid"},
    {TableMapScreenState::ViewMode::Plan, u"plan"},
    {TableMapScreenState::ViewMode::Open, u"open"},
};

// The match is exact. An unknown or empty name gives no mode, which loadPreferences() turns into
// Grid.
std::optional<TableMapScreenState::ViewMode> viewModeNamed(const QString &name)
{
    for (const auto &[mode, stored] : kViewModeNames)
        if (name == stored)
            return mode;
    return std::nullopt;
}

// A mode missing from the table gives an empty string, which setViewMode() takes as a refusal.
QString nameOf(TableMapScreenState::ViewMode mode)
{
    for (const auto &[m, stored] : kViewModeNames)
        if (m == mode)
            return stored.toString();
    return {};
}

MapDataSource mapDataSource(AppContext &app)
{
    // Holds the context by reference, so the context must outlive every copy of this function. The
    // provider is looked up per call, which lets one source serve different branches.
    return [&app](const BranchId &branch) -> AsyncValue<MapDataRef> & { return app.mapDataProvider(branch); };
}
}  // namespace

// ---- what the map's parts use of the app --------------------------------------------

TableMapUses tableMapUses(AppContext &app)
{
    // Apart from the map data source these are references, not copies: the parts see later
    // changes, and the services must live as long as the core holding them.
    return {.mapData = mapDataSource(app),
            .authNotifier = app.authNotifier(),
            .posSettings = app.posSettingsProvider(),
            .currentStaff = app.currentStaffProvider(),
            .companySettings = app.companySettingsProvider(),
            .preferences = app.preferences(),
            .cartService = app.cartService(),
            .apiClient = app.apiClient(),
            .customers = app.customerProvider()};
}

SeatMenu::Uses TableMapScreenState::seatMenuUses() const
{
    AppContext &app = context();
    return {.cartService = app.cartService(),
            .kitchenDispatcher = app.kitchenDispatcher(),
            .authNotifier = app.authNotifier(),
            .currentStaff = app.currentStaffProvider(),
            .apiClient = app.apiClient(),
            .preferences = app.preferences(),
            .mapData = mapDataSource(app)};
}

// Each list model gets first the function giving a row's key, then the roles QML reads. The seat
// menu is given functions in place of values, so it sees the branch, the router and the services
// as they are when it asks, not as they were at construction.
TableMapScreenState::TableMapScreenState(QObject *parent)
    : ScreenState(parent),
      m_roomGroups([](const EntryRow &r) { return r.id; },
                   {{"entryId", [](const EntryRow &r) { return QVariant(r.id); }},
                    {"name", [](const EntryRow &r) { return QVariant(r.name); }},
                    {"kind", [](const EntryRow &r) { return QVariant(r.kind); }}}),
      m_sections([](const SectionRow &r) { return r.id; },
                 {{"sectionId", [](const SectionRow &r) { return QVariant(r.id); }},
                  {"name", [](const SectionRow &r) { return QVariant(r.name); }},
                  {"kind", [](const SectionRow &r) { return QVariant(r.kind); }},
                  {"occupied", [](const SectionRow &r) { return QVariant(r.occupied); }},
                  {"total", [](const SectionRow &r) { return QVariant(r.total); }}}),
      m_tables([](const TableTile &r) { return r.seatId; },
               {{"seatId", [](const TableTile &r) { return QVariant(r.seatId.toServer()); }},
                {"name", [](const TableTile &r) { return QVariant(r.name); }},
                {"occupied", [](const TableTile &r) { return QVariant(r.occupied); }},
                {"tone", [](const TableTile &r) { return QVariant(r.tone); }},
                {"duration", [](const TableTile &r) { return QVariant(r.duration); }},
                {"initials", [](const TableTile &r) { return QVariant(r.initials); }},
                {"amount", [](const TableTile &r) { return QVariant(r.amount); }}}),
      m_seatMenu(SeatMenu::Host{[this] { return seatMenuUses(); },
                                [this]() -> Router & { return router(); },
                                [this]() -> Toasts & { return toasts(); },
                                [this] { return m_branchId; },
                                [this] { return isShown(); }})
{
    // The intervals are only set here. The redraw timer starts in onAttached(), the refresh timer
    // once buildMap() finds an ordinary map to show.
    m_refreshTimer.setInterval(kRefreshInterval);
    m_redrawTimer.setInterval(kRedrawInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        // A load still running is not restarted: on a server slower than
        // the interval every answer would otherwise be dropped.
        if (isShown() && !mapData().isLoading())
            mapData().invalidate();
    });
    connect(&m_redrawTimer, &QTimer::timeout, this, [this] {
        // With nobody clocked in the redraw rests; new map data still rebuilds the map through its
        // own signal.
        if (!isShown() || !isStaffClockedIn())
            return;
        // Marks dirty so that durations are worked out again even if the data is unchanged.
        markDirty();
        emit redrawn();
    });
}

TableMapScreenState::~TableMapScreenState() { dispose(); }

void TableMapScreenState::setIntervals(std::chrono::milliseconds refresh, std::chrono::milliseconds redraw)
{
    // A timer already running carries on with its new interval.
    m_refreshTimer.setInterval(refresh);
    m_redrawTimer.setInterval(redraw);
}

// Only records the id. onAttached() connects to the data of the branch known by then and fixes it
// in the core, so the branch has to be set before the screen is attached.
void TableMapScreenState::setBranchId(const QString &id)
{
    const BranchId branch = BranchId::from(id);
    if (branch == m_branchId)
        return;
    m_branchId = branch;
    emit branchIdChanged();
}

AsyncValue<MapDataRef> &TableMapScreenState::mapData() const { return context().mapDataProvider(m_branchId); }

void TableMapScreenState::onAttached()
{
    connect(&mapData(), &AsyncValueBase::changed, this, &TableMapScreenState::onMapDataChanged);
    // The header's logo and the special bookings read the company settings:
    // they are loaded afresh while the map is shown.
    scope().watchCompanySettings(*this);
    m_core = std::make_unique<TableMapCore>(tableMapUses(context()), &router(), &toasts(), m_branchId);
    // The core asks the screen for visibility and time, so the parts and the map see the same
    // minute turn and stop together.
    m_core->isShown = [this] { return isShown(); };
    m_core->clock = [this] { return now(); };
    connect(&context().kitchenDispatcher(), &KitchenDispatcher::owedTicketsChanged, this,
            &TableMapScreenState::owedTicketsChanged);
    connect(&context().preOrderAutoPrintControllerProvider(m_branchId), &PreOrderAutoPrintController::namedChanged, this,
            &TableMapScreenState::owedTicketsChanged);
    // Sent after the core exists, because owedEntries() answers with an empty list until then.
    emit owedTicketsChanged();
    // Must precede rebuild(): with no selection restored, the fallback in buildMap() would take
    // the first room group and section.
    loadPreferences();
    m_redrawTimer.start();
    // Runs when control returns to the event loop, which keeps the provider changes and the fetch
    // out of the attach itself.
    QTimer::singleShot(0, this, &TableMapScreenState::afterFirstFrame);
    rebuild();
    // The parts follow from here, on the selection just restored.
    emit coreChanged();
}

void TableMapScreenState::loadPreferences()
{
    const Preferences &prefs = context().preferences();
    // A key never stored leaves the selection empty, and buildMap() then picks the first entry.
    m_selectedRoomGroupId = prefs.getString(kPrefRoomGroup);
    m_selectedSectionId = prefs.getString(kPrefSection);
    m_viewMode = viewModeNamed(prefs.getString(kPrefViewMode).value_or(QString())).value_or(ViewMode::Grid);
    m_dirty = true;
}

void TableMapScreenState::afterFirstFrame()
{
    // The map may have been left between the attach and this call.
    if (!isShown())
        return;
    context().currentBranchIdProvider().set(m_branchId);
    context().posSettingsProvider().ensureLoaded();
    // The branch's jobs while the map is shown (update offer, and the
    // pre-order print and waiter keys as they join the hooks).
    scope().tableMapHooks().mapOpened(*this, m_branchId);
    // Done once per screen object, so a further call would not fetch again.
    if (!m_didRefreshOnOpen) {
        m_didRefreshOnOpen = true;
        // Data kept from an earlier visit is fetched again.
        if (mapData().value())
            mapData().invalidate();
        else
            mapData().ensureLoaded();
    }
}

namespace {
// The id of a named pre-order job among the table map's named entries.
const QString kPreOrderEntry = QStringLiteral("pre-order:");
}  // namespace

// The texts alone, in the order of owedEntries().
QStringList TableMapScreenState::owedTickets() const
{
    QStringList out;
    for (const QVariant &entry : owedEntries())
        out << entry.toMap().value(QStringLiteral("text")).toString();
    return out;
}

// Joins the kitchen's owed tickets and the named pre-order jobs in one list. Their ids must stay
// distinguishable, since actOnOwedEntry() chooses the receiver by them: a ticket has its plain
// number, such as 42, a pre-order job its key behind the prefix.
QVariantList TableMapScreenState::owedEntries() const
{
    QVariantList out;
    if (!m_core)
        return out;
    for (const KitchenDispatcher::OwedEntry &entry : context().kitchenDispatcher().owedEntries(m_branchId))
        out.append(QVariantMap{{QStringLiteral("id"), QString::number(entry.id)},
                               {QStringLiteral("text"), entry.text},
                               {QStringLiteral("cut"), entry.cut}});
    // A pre-order's Bestellbon that may have come out, beside the tickets.
    for (const PreOrderAutoPrintController::NamedJob &job :
         context().preOrderAutoPrintControllerProvider(m_branchId).named())
        out.append(QVariantMap{{QStringLiteral("id"), kPreOrderEntry + job.key},
                               {QStringLiteral("text"), job.text},
                               {QStringLiteral("cut"), true}});
    return out;
}

// True if at least one kitchen ticket is not cut. Pre-order jobs are left out, since owedEntries()
// lists them all as cut; with no tickets the answer is false.
bool TableMapScreenState::owedToPrint() const
{
    if (!m_core)
        return false;
    const QList<KitchenDispatcher::OwedEntry> entries = context().kitchenDispatcher().owedEntries(m_branchId);
    return std::any_of(entries.begin(), entries.end(), [](const KitchenDispatcher::OwedEntry &e) { return !e.cut; });
}

void TableMapScreenState::printOwedTickets()
{
    if (m_core)
        context().kitchenDispatcher().printOwedTickets();
}

void TableMapScreenState::printOwedEntry(const QString &id)
{
    actOnOwedEntry(id, NamedAction::Print);
}

void TableMapScreenState::owedEntryArrived(const QString &id)
{
    actOnOwedEntry(id, NamedAction::Arrived);
}

// Sends the action to the owner of the entry. An id of pre-order:abc loses its ten-character
// prefix and reaches the pre-order controller as abc; 42 is parsed and goes to the kitchen
// dispatcher as a number. The controller's work runs detached, so this returns without waiting for
// it.
void TableMapScreenState::actOnOwedEntry(const QString &id, NamedAction action)
{
    if (!m_core)
        return;
    if (id.startsWith(kPreOrderEntry))
        runDetached(context().preOrderAutoPrintControllerProvider(m_branchId).actOnNamed(id.mid(kPreOrderEntry.size()),
                                                                                          action));
    else
        context().kitchenDispatcher().actOnOwed(id.toULongLong(), action);
}

void TableMapScreenState::onDisposed()
{
    // Both timers stop first, so no refresh or redraw fires for a map that is gone.
    m_refreshTimer.stop();
    m_redrawTimer.stop();
    scope().tableMapHooks().mapClosed();
}

// Guests' QR orders, looked for after each build of new map data: one
// notice per cart, the ticket and its printed-state write run app-owned.
// The data is shared, not copied; the minute redraw of unchanged data has
// nothing new to look for.
void TableMapScreenState::checkForNewQrOrders(const MapDataRef &data)
{
    // Put off until the running rebuild is finished. The captured reference keeps this very answer
    // alive, even if a newer one replaces it before the check runs.
    QTimer::singleShot(0, this, [this, data] {
        if (!isShown())
            return;
        // Becomes null when the screen is destroyed, so the callback that asks whether the map is
        // still there answers false and does not touch a dead object.
        const QPointer<TableMapScreenState> self(this);
        context().qrOrderAlerts().checkForNewQrOrders(
            m_branchId, *data, [self] { return self && self->isShown(); },
            [self](const NewQrOrderInfo &, const QrOrderNotice &notice) {
                self->toasts().showActionNotice(
                    {notice.title, notice.subtitle, QStringLiteral("Anzeigen"), notice.route});
            });
    });
}

bool TableMapScreenState::isStaffClockedIn() const { return context().timeTrackingProvider().isClockedIn(); }

// ---- refresh ----

void TableMapScreenState::startAutoRefresh()
{
    // buildMap() comes here on every build of an ordinary map. Starting a running timer would
    // begin its interval anew, and frequent builds could keep pushing the refresh back.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void TableMapScreenState::stopAutoRefresh() { m_refreshTimer.stop(); }

void TableMapScreenState::onMapDataChanged()
{
    const auto &data = mapData();
    // A reload may still carry the previous error; waiting until loading has ended keeps that one
    // from being logged again.
    if (data.hasError() && !data.isLoading()) {
        try {
            // Rethrown to get at the message and the type. The line labelled Stack holds the
            // exception's type name, not a call stack.
            std::rethrow_exception(data.error());
        } catch (const std::exception &e) {
            qCWarning(lcTableMap).noquote() << QStringLiteral("Error: ") + QString::fromUtf8(e.what());
            qCWarning(lcTableMap).noquote() << QStringLiteral("Stack: ") + QString::fromLatin1(typeid(e).name());
        } catch (...) {
            qCWarning(lcTableMap) << "Error: unknown";
        }
    }
    // Needed after a failure too, as rebuild() is what puts the error on the screen.
    rebuild();
}

// For changes the data does not show, such as a tap or a redraw: without the flag rebuild() would
// stop at the same data in the same minute.
void TableMapScreenState::markDirty()
{
    m_dirty = true;
    rebuild();
}

void TableMapScreenState::rebuild()
{
    if (!isShown())
        return;
    const auto &provider = mapData();
    // Works on a copy, so the comparison at the end can tell whether anything QML reads has
    // changed.
    View view = m_view;
    // Asked before the value: after a failure the map gives way to the error even if an older
    // answer is still held, unlike a part, which keeps what it built.
    if (provider.hasError()) {
        // The refresh keeps running; the next good answer brings the map back.
        view = View{};
        view.status = Status::Error;
        view.error = describeError(provider.error());
        // Forgetting the last build makes the next good answer count as new, even if it is the
        // same data in the same minute.
        m_built.reset();
    } else if (!provider.value() || !*provider.value()) {
        // Reached only without a value. A reload that still holds its old answer takes the branch
        // below, so the map does not flicker to the loading state.
        view = View{};
        view.status = Status::Loading;
    } else {
        const MapDataRef &data = *provider.value();
        // Whole minutes since the epoch: 119,999 ms is minute 1 and 120,000 ms is minute 2, so the
        // first look after a turn builds again and moves the durations on.
        const qint64 minute = now().toMSecsSinceEpoch() / 60000;
        // The 5 s refresh of an unchanged answer ends here: same data, same
        // minute on the clock, no tap since the last build.
        if (data == m_built && minute == m_builtMinute && !m_dirty)
            return;
        // Every branch but a kiosk looks for QR orders, a special-bookings
        // branch included.
        if (data != m_built && !data->branch.isKioskMode)
            checkForNewQrOrders(data);
        // Stored after the QR check above, which needs the previous build to tell new data from a
        // mere redraw.
        m_built = data;
        m_builtMinute = minute;
        m_dirty = false;
        buildMap(*data, view);
    }
    // The parts follow the selection through the view's change.
    view.roomGroupId = m_selectedRoomGroupId;
    // Taken after buildMap(), which may have replaced a selection that no longer matches.
    view.sectionId = m_selectedSectionId;
    if (view != m_view) {
        m_view = view;
        emit viewChanged();
    }
}

// Decides in a fixed order what the branch shows: kiosk, special bookings only, no sections, or
// the map. The first two return before the selection is touched, so a stored choice is not
// replaced there.
void TableMapScreenState::buildMap(const MapData &data, View &view)
{
    if (data.branch.isKioskMode || data.sections.empty() || data.seats.empty()) {
        stopAutoRefresh();
        view.status = Status::Kiosk;
        // Later builds may come here again before the router has moved; the flag is not cleared
        // here, so a single redirect is queued.
        if (!m_kioskRedirectPending) {
            m_kioskRedirectPending = true;
            // Leaving is put off so that the router does not tear the screen down in the middle of
            // its own build.
            QTimer::singleShot(0, this, [this] {
                if (isShown())
                    router().go(routes::order(m_branchId, SeatId::from(u"kiosk")));
            });
        }
        return;
    }
    // std::all_of is true for an empty list, but a branch without sections has already returned
    // above.
    if (std::all_of(data.sections.begin(), data.sections.end(),
                    [](const Section &s) { return sectionKind(s.id) == SectionKind::SpecialBookings; })) {
        stopAutoRefresh();
        view.status = Status::SpecialBookings;
        return;
    }
    startAutoRefresh();

    const QDateTime at = now();
    // The fallbacks: a selection that matches nothing any more takes the
    // first entry and the first visible section (not stored: the stored
    // keys keep their values until the next tap).
    std::vector<RoomGroupEntry> entries;
    std::vector<const Section *> visible;
    // Repeats because a new room group changes which sections are visible. If stored group 9 is
    // gone and groups 1 and 2 remain, the first pass takes group 1, the second lists the sections
    // of group 1 and takes its first if the selected one is not there, and the third finds nothing
    // to change. The limit of three ends the loop in any case.
    for (int pass = 0; pass < 3; ++pass) {
        entries = roomGroupEntries(data, at);
        visible = visibleSections(data, m_selectedRoomGroupId);
        bool changed = false;
        if (!entries.empty() && (!m_selectedRoomGroupId || std::none_of(entries.begin(), entries.end(), [&](const auto &e) {
                                     return e.id == *m_selectedRoomGroupId;
                                 }))) {
            m_selectedRoomGroupId = entries.front().id;
            changed = true;
        }
        if (!visible.empty() && (!m_selectedSectionId || std::none_of(visible.begin(), visible.end(), [&](const Section *s) {
                                     return s->id == *m_selectedSectionId;
                                 }))) {
            m_selectedSectionId = visible.front()->id;
            changed = true;
        }
        if (!changed)
            break;
    }

    std::vector<EntryRow> entryRows;
    entryRows.reserve(entries.size());
    for (const RoomGroupEntry &e : entries)
        entryRows.push_back({e.id, e.name, kindName(entryKind(e.id))});
    // Applied before the check for empty sections, so the user can still move to another room
    // group from there.
    m_roomGroups.apply(std::move(entryRows));

    if (visible.empty()) {
        view.status = Status::NoSections;
        // Both lists are emptied, or the tables of the previous section would stay in the models.
        m_sections.apply({});
        m_tables.apply({});
        return;
    }

    // The list is not empty here, so front() is valid; it stands in when the loop finds no match.
    const Section *current = visible.front();
    for (const Section *s : visible)
        if (m_selectedSectionId && s->id == *m_selectedSectionId)
            current = s;

    // One index of the carts serves both the section counts and the tiles, so the two agree on
    // which seats are taken.
    const ActiveCarts carts(data);
    const QHash<QString, Occupancy> counts = occupancyBySection(data, carts);
    std::vector<SectionRow> sectionRows;
    sectionRows.reserve(visible.size());
    for (const Section *s : visible) {
        // A section without a count gets a default Occupancy, so it still appears in the list.
        const Occupancy c = counts.value(s->id);
        sectionRows.push_back({s->id, s->name, kindName(sectionKind(s->id)), c.occupied, c.total});
    }
    m_sections.apply(std::move(sectionRows));

    std::vector<TableTile> tiles;
    // The same instant is used for every tile, so two tables with equal activity show equal
    // durations.
    const qint64 nowMs = at.toMSecsSinceEpoch();
    const StaffInitials initials(data);
    for (const Seat &seat : data.seats) {
        // Inactive seats and those of other sections get no tile.
        if (!seat.active || seat.section != current->id)
            continue;
        TableTile tile{seat.id, seat.name};
        const Cart *cart = carts.forSeat(tile.seatId);
        tile.occupied = cart != nullptr;
        if (cart) {
            const CartDigest &digest = *carts.digestForSeat(tile.seatId);
            const auto last = lastActivityAt(digest, nowMs);
            // May be empty when no minutes can be told. The tile then has no duration, and its
            // tone is that of 0 minutes.
            const auto minutes = minutesSince(last, nowMs);
            if (minutes)
                tile.duration = formatOccupiedDuration(last, nowMs);
            // A cart without a staff id, or with one that has no initials, leaves the field blank.
            tile.initials = initials.of(StaffId::from(cart->staffId.value_or(QString()))).value_or(QString());
            tile.tone = toneName(occupiedTone(minutes.value_or(0)));
            tile.amount = roundMoney(digest.total);
        } else if (data.unreadableCartSeats.contains(tile.seatId.key())) {
            // A cart is open here that the till cannot read: not free.
            tile.tone = QStringLiteral("unreadable");
        } else {
            tile.tone = toneName(Tone::Free);
        }
        tiles.push_back(std::move(tile));
    }
    m_tables.apply(std::move(tiles));

    view.status = Status::Map;
    view.sectionName = current->name;
    view.sectionKind = kindName(sectionKind(current->id));
}

QString TableMapScreenState::serverUrl() const
{
    // The context is asked only while the map is shown; otherwise, or with no server set, the
    // address is empty.
    return isShown() ? context().serverConfig().serverUrl().value_or(QString()) : QString();
}

// ---- taps ----

void TableMapScreenState::selectRoomGroupFromSidebar(const QString &entryId)
{
    // Takes the first regular section of the group in the order of the data. If there is none, or
    // nothing is built yet, the section stays empty and buildMap() falls back to the first visible
    // one. Only the group is stored; the section key keeps its value until selectSection().
    m_selectedRoomGroupId = entryId;
    m_selectedSectionId.reset();
    if (m_built)
        for (const Section &s : m_built->sections)
            if (sectionKind(s.id) == SectionKind::Regular && s.roomGroup == entryId) {
                m_selectedSectionId = s.id;
                break;
            }
    context().preferences().setString(kPrefRoomGroup, entryId);
    markDirty();
}

void TableMapScreenState::selectRoomGroupPill(const QString &entryId)
{
    m_selectedRoomGroupId = entryId;
    m_selectedSectionId.reset();
    // A pill can also stand for a special kind of section. Such an entry is matched by the
    // section's kind, because no room group carries its id; a regular one is matched by room group
    // alone.
    const SectionKind kind = entryKind(entryId);
    if (m_built)
        for (const Section &s : m_built->sections) {
            const bool fits = kind == SectionKind::Regular ? s.roomGroup == entryId : sectionKind(s.id) == kind;
            if (fits) {
                m_selectedSectionId = s.id;
                break;
            }
        }
    context().preferences().setString(kPrefRoomGroup, entryId);
    markDirty();
}

void TableMapScreenState::selectRoomGroupChip(const QString &entryId)
{
    // Unlike the sidebar and the pill this keeps the selected section; buildMap() replaces it only
    // if it is not visible in the new group.
    m_selectedRoomGroupId = entryId;
    context().preferences().setString(kPrefRoomGroup, entryId);
    markDirty();
}

void TableMapScreenState::selectSection(const QString &sectionId)
{
    m_selectedSectionId = sectionId;
    // The one place that stores a section, so a fallback chosen by buildMap() never overwrites the
    // user's own choice.
    context().preferences().setString(kPrefSection, sectionId);
    markDirty();
}

void TableMapScreenState::setViewMode(ViewMode mode)
{
    const QString name = nameOf(mode);
    // Refused before anything changes: an empty name in the preferences would be read back as Grid
    // on the next attach.
    if (name.isEmpty())
        return;
    m_viewMode = mode;
    context().preferences().setString(kPrefViewMode, name);
    emit viewChanged();  // the mode itself is not part of the compared view
}

void TableMapScreenState::openTable(const QString &seatId) { goTo(routes::order(m_branchId, SeatId::from(seatId))); }

void TableMapScreenState::goTo(const QString &location)
{
    // A tap arriving after the map has gone must not move the screen that followed it.
    if (isShown())
        router().go(location);
}

// Goes through the app and not through this branch's provider; the outcome returns by way of
// onMapDataChanged().
void TableMapScreenState::retry() { context().invalidateAllMapData(); }

}  // namespace velquarin
