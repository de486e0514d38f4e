#include "map/presentation/table_map_screen_state.h"

#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "config/server_config.h"
#include "map/models/pre_orders.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "models/pos_settings.h"
#include "providers/app_context.h"
#include "services/customer_service.h"
#include "providers/pos_settings_providers.h"
#include "providers/time_tracking_provider.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "screen/table_map_hooks.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "toast/toasts.h"
#include "utils/logging.h"
#include "utils/async.h"
#include "utils/money.h"
#include "utils/preferences.h"
#include "widgets/auth_image_provider.h"

#include <QJsonArray>
#include <QPointer>

#include <typeinfo>

VQ_LOGGER(lcTableMap, "TableMapScreen")
VQ_LOGGER(lcPreOrder, "PreOrder")

namespace velquarin {

using namespace tablemap;

namespace {
const QString kPrefRoomGroup = QStringLiteral("pos-selected-roomgroup");
const QString kPrefSection = QStringLiteral("pos-selected-section");
const QString kPrefViewMode = QStringLiteral("pos-view-mode");
const QString kPrefPreOrderFilter = QStringLiteral("pos-preorder-filter");
const QString kPrefPreOrderStatusFilter = QStringLiteral("pos-preorder-status-filter");

bool isViewMode(const QString &mode)
{
    return mode == u"grid" || mode == u"plan" || mode == u"open";
}

QString lastSegment(const QString &id) { return id.section(u'/', -1); }

QString withoutFirstSeatPrefix(QString id)
{
    const qsizetype at = id.indexOf(u"/seat/");
    if (at >= 0)
        id.remove(at, 6);
    return id;
}
}  // namespace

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
               {{"seatId", [](const TableTile &r) { return QVariant(r.seatId); }},
                {"name", [](const TableTile &r) { return QVariant(r.name); }},
                {"occupied", [](const TableTile &r) { return QVariant(r.occupied); }},
                {"tone", [](const TableTile &r) { return QVariant(r.tone); }},
                {"duration", [](const TableTile &r) { return QVariant(r.duration); }},
                {"initials", [](const TableTile &r) { return QVariant(r.initials); }},
                {"amount", [](const TableTile &r) { return QVariant(r.amount); }}}),
      m_openTables([](const OpenTableRow &r) { return r.cartId; },
                   {{"cartId", [](const OpenTableRow &r) { return QVariant(r.cartId); }},
                    {"title", [](const OpenTableRow &r) { return QVariant(r.title); }},
                    {"sectionName", [](const OpenTableRow &r) { return QVariant(r.sectionName); }},
                    {"lastActivity", [](const OpenTableRow &r) { return QVariant(r.lastActivity); }},
                    {"amount", [](const OpenTableRow &r) { return QVariant(r.amount); }},
                    {"positions", [](const OpenTableRow &r) { return QVariant(r.positions); }},
                    {"seatId", [](const OpenTableRow &r) { return QVariant(r.seatId); }}}),
      m_openTableSections([](const EntryRow &r) { return r.id; },
                          {{"sectionId", [](const EntryRow &r) { return QVariant(r.id); }},
                           {"name", [](const EntryRow &r) { return QVariant(r.name); }}}),
      m_preOrders([](const PreOrderRow &r) { return r.seatId; },
                  {{"seatId", [](const PreOrderRow &r) { return QVariant(r.seatId); }},
                   {"name", [](const PreOrderRow &r) { return QVariant(r.name); }},
                   {"statusLabel", [](const PreOrderRow &r) { return QVariant(r.statusLabel); }},
                   {"statusColor", [](const PreOrderRow &r) { return QVariant(r.statusColor); }},
                   {"articles", [](const PreOrderRow &r) { return QVariant(r.articles); }},
                   {"timeText", [](const PreOrderRow &r) { return QVariant(r.timeText); }},
                   {"relative", [](const PreOrderRow &r) { return QVariant(r.relative); }},
                   {"overdue", [](const PreOrderRow &r) { return QVariant(r.overdue); }},
                   {"notes", [](const PreOrderRow &r) { return QVariant(r.notes); }},
                   {"chips", [](const PreOrderRow &r) { return QVariant(r.chips); }},
                   {"more", [](const PreOrderRow &r) { return QVariant(r.more); }}}),
      m_customers([](const CustomerRow &r) { return r.seatId; },
                  {{"seatId", [](const CustomerRow &r) { return QVariant(r.seatId); }},
                   {"name", [](const CustomerRow &r) { return QVariant(r.name); }},
                   {"occupied", [](const CustomerRow &r) { return QVariant(r.occupied); }},
                   {"subtitle", [](const CustomerRow &r) { return QVariant(r.subtitle); }}}),
      m_planTables([](const floorplan::PlanTable &r) { return r.seatId; },
                   {{"seatId", [](const floorplan::PlanTable &r) { return QVariant(r.seatId); }},
                    {"name", [](const floorplan::PlanTable &r) { return QVariant(r.name); }},
                    {"planX", [](const floorplan::PlanTable &r) { return QVariant(r.x); }},
                    {"planY", [](const floorplan::PlanTable &r) { return QVariant(r.y); }},
                    {"tableWidth", [](const floorplan::PlanTable &r) { return QVariant(r.width); }},
                    {"tableHeight", [](const floorplan::PlanTable &r) { return QVariant(r.height); }},
                    {"angle", [](const floorplan::PlanTable &r) { return QVariant(r.rotation); }},
                    {"round", [](const floorplan::PlanTable &r) { return QVariant(r.round); }},
                    {"occupied", [](const floorplan::PlanTable &r) { return QVariant(r.occupied); }},
                    {"tone", [](const floorplan::PlanTable &r) { return QVariant(r.tone); }}}),
      m_planLines([](const floorplan::PlanLine &r) { return r.id; },
                  {{"lineId", [](const floorplan::PlanLine &r) { return QVariant(r.id); }},
                   {"x1", [](const floorplan::PlanLine &r) { return QVariant(r.x1); }},
                   {"y1", [](const floorplan::PlanLine &r) { return QVariant(r.y1); }},
                   {"x2", [](const floorplan::PlanLine &r) { return QVariant(r.x2); }},
                   {"y2", [](const floorplan::PlanLine &r) { return QVariant(r.y2); }},
                   {"lineColor", [](const floorplan::PlanLine &r) { return QVariant(r.color); }},
                   {"lineDarkColor", [](const floorplan::PlanLine &r) { return QVariant(r.darkColor); }},
                   {"thickness", [](const floorplan::PlanLine &r) { return QVariant(r.width); }}}),
      m_seatMenu(SeatMenu::Host{[this]() -> AppContext & { return context(); },
                                [this]() -> Router & { return router(); },
                                [this]() -> Toasts & { return toasts(); },
                                [this] { return m_branchId; },
                                [this] { return isShown(); }})
{
    m_refreshTimer.setInterval(kRefreshInterval);
    m_redrawTimer.setInterval(kRedrawInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        // A load still running is not restarted: on a server slower than
        // the interval every answer would otherwise be dropped.
        if (isShown() && !mapData().isLoading())
            mapData().invalidate();
    });
    connect(&m_redrawTimer, &QTimer::timeout, this, [this] {
        if (!isShown() || !isStaffClockedIn())
            return;
        markDirty();
        emit redrawn();
    });
}

TableMapScreenState::~TableMapScreenState() { dispose(); }

void TableMapScreenState::setIntervals(std::chrono::milliseconds refresh, std::chrono::milliseconds redraw)
{
    m_refreshTimer.setInterval(refresh);
    m_redrawTimer.setInterval(redraw);
}

void TableMapScreenState::setBranchId(const QString &id)
{
    if (id == m_branchId)
        return;
    m_branchId = id;
    emit branchIdChanged();
}

AsyncValue<MapDataRef> &TableMapScreenState::mapData() const { return context().mapDataProvider(m_branchId); }

void TableMapScreenState::onAttached()
{
    connect(&mapData(), &AsyncValueBase::changed, this, &TableMapScreenState::onMapDataChanged);
    connect(&context().authNotifier(), &AuthNotifier::stateChanged, this, &TableMapScreenState::markDirty);
    watchCompanySettings([this] { emit headerChanged(); });
    connect(&context().posSettingsProvider(), &AsyncValueBase::changed, this, &TableMapScreenState::headerChanged);
    loadPreferences();
    m_redrawTimer.start();
    QTimer::singleShot(0, this, &TableMapScreenState::afterFirstFrame);
    rebuild();
    // The header read its figures before the screen was shown; settings an
    // earlier screen loaded already send no change of their own.
    emit headerChanged();
}

void TableMapScreenState::loadPreferences()
{
    const Preferences &prefs = context().preferences();
    m_selectedRoomGroupId = prefs.getString(kPrefRoomGroup);
    m_selectedSectionId = prefs.getString(kPrefSection);
    const QString mode = prefs.getString(kPrefViewMode).value_or(QString());
    m_viewMode = isViewMode(mode) ? mode : QStringLiteral("grid");
    m_preOrderFilter = prefs.getString(kPrefPreOrderFilter).value_or(QStringLiteral("upcoming"));
    m_preOrderStatusFilter = prefs.getString(kPrefPreOrderStatusFilter).value_or(QStringLiteral("open"));
    m_dirty = true;
}

void TableMapScreenState::afterFirstFrame()
{
    if (!isShown())
        return;
    context().currentBranchIdProvider().set(m_branchId);
    context().posSettingsProvider().ensureLoaded();
    // The branch's jobs while the map is shown (update offer, and the
    // pre-order print and waiter keys as they join the hooks).
    scope().tableMapHooks().mapOpened(*this, m_branchId);
    if (!m_didRefreshOnOpen) {
        m_didRefreshOnOpen = true;
        // Data kept from an earlier visit is fetched again.
        if (mapData().value())
            mapData().invalidate();
        else
            mapData().ensureLoaded();
    }
}

void TableMapScreenState::onDisposed()
{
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
    QTimer::singleShot(0, this, [this, data] {
        if (!isShown())
            return;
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
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void TableMapScreenState::stopAutoRefresh() { m_refreshTimer.stop(); }

void TableMapScreenState::onMapDataChanged()
{
    const auto &data = mapData();
    if (data.hasError() && !data.isLoading()) {
        try {
            std::rethrow_exception(data.error());
        } catch (const std::exception &e) {
            qCWarning(lcTableMap).noquote() << QStringLiteral("Error: ") + QString::fromUtf8(e.what());
            qCWarning(lcTableMap).noquote() << QStringLiteral("Stack: ") + QString::fromLatin1(typeid(e).name());
        } catch (...) {
            qCWarning(lcTableMap) << "Error: unknown";
        }
    }
    rebuild();
}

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
    View view = m_view;
    if (provider.hasError()) {
        // The refresh keeps running; the next good answer brings the map back.
        view = View{};
        view.status = QStringLiteral("error");
        view.error = describeError(provider.error());
        m_built.reset();
    } else if (!provider.value() || !*provider.value()) {
        view = View{};
        view.status = QStringLiteral("loading");
    } else {
        const MapDataRef &data = *provider.value();
        const qint64 minute = now().toMSecsSinceEpoch() / 60000;
        // The 5 s refresh of an unchanged answer ends here: same data, same
        // minute on the clock, no tap since the last build.
        if (data == m_built && minute == m_builtMinute && !m_dirty)
            return;
        // Every branch but a kiosk looks for QR orders, a special-bookings
        // branch included.
        if (data != m_built && !data->branch.isKioskMode)
            checkForNewQrOrders(data);
        m_built = data;
        m_builtMinute = minute;
        m_dirty = false;
        buildMap(*data, view);
    }
    if (view != m_view) {
        m_view = view;
        emit viewChanged();
    }
}

void TableMapScreenState::buildMap(const MapData &data, View &view)
{
    fillStaff(&data, view);
    if (data.branch.isKioskMode || data.sections.empty() || data.seats.empty()) {
        stopAutoRefresh();
        view.status = QStringLiteral("kiosk");
        if (!m_kioskRedirectPending) {
            m_kioskRedirectPending = true;
            QTimer::singleShot(0, this, [this] {
                if (isShown())
                    router().go(QStringLiteral("/order/%1/kiosk").arg(m_branchId));
            });
        }
        return;
    }
    if (std::all_of(data.sections.begin(), data.sections.end(),
                    [](const Section &s) { return sectionKind(s.id) == SectionKind::SpecialBookings; })) {
        stopAutoRefresh();
        view.status = QStringLiteral("specialBookings");
        return;
    }
    startAutoRefresh();

    const QDateTime at = now();
    // The fallbacks: a selection that matches nothing any more takes the
    // first entry and the first visible section (not stored: the stored
    // keys keep their values until the next tap).
    std::vector<RoomGroupEntry> entries;
    std::vector<const Section *> visible;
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
    m_roomGroups.apply(std::move(entryRows));

    if (visible.empty()) {
        view.status = QStringLiteral("noSections");
        m_sections.apply({});
        m_tables.apply({});
        return;
    }

    const Section *current = visible.front();
    for (const Section *s : visible)
        if (m_selectedSectionId && s->id == *m_selectedSectionId)
            current = s;

    const ActiveCarts carts(data);
    QHash<QString, std::pair<int, int>> counts;  // section id -> (occupied, total)
    for (const Seat &seat : data.seats) {
        if (!seat.active)
            continue;
        auto &c = counts[seat.section];
        c.second += 1;
        if (carts.forSeat(seat.id))
            c.first += 1;
    }
    std::vector<SectionRow> sectionRows;
    sectionRows.reserve(visible.size());
    for (const Section *s : visible) {
        const auto c = counts.value(s->id);
        sectionRows.push_back({s->id, s->name, kindName(sectionKind(s->id)), c.first, c.second});
    }
    m_sections.apply(std::move(sectionRows));

    std::vector<TableTile> tiles;
    const qint64 nowMs = at.toMSecsSinceEpoch();
    const StaffInitials initials(data);
    for (const Seat &seat : data.seats) {
        if (!seat.active || seat.section != current->id)
            continue;
        TableTile tile{seat.id, seat.name};
        const Cart *cart = carts.forSeat(seat.id);
        tile.occupied = cart != nullptr;
        if (cart) {
            const CartDigest &digest = *carts.digestForSeat(seat.id);
            const auto last = lastActivityAt(digest, nowMs);
            const auto minutes = minutesSince(last, nowMs);
            if (minutes)
                tile.duration = formatOccupiedDuration(last, nowMs);
            tile.initials = initials.of(cart->staffId).value_or(QString());
            tile.tone = toneName(occupiedTone(minutes.value_or(0)));
            tile.amount = roundMoney(digest.total);
        } else {
            tile.tone = toneName(Tone::Free);
        }
        tiles.push_back(std::move(tile));
    }
    m_tables.apply(std::move(tiles));

    const auto c = counts.value(current->id);
    view.status = QStringLiteral("map");
    view.sectionName = current->name;
    view.sectionKind = kindName(sectionKind(current->id));
    view.occupied = c.first;
    view.total = c.second;
    view.hasFloorPlan = tablemap::hasFloorPlan(data, m_selectedRoomGroupId);
    if (m_viewMode == u"open")
        buildOpenTables(data, carts, view);
    if (m_viewMode == u"plan")
        buildFloorPlan(data, carts, at, view);
    if (sectionKind(current->id) == SectionKind::PreOrders)
        buildPreOrders(data, current->id, at, view);
    if (sectionKind(current->id) == SectionKind::Customers)
        buildCustomers(data, current->id, carts, view);
}

// ---- customers ----

void TableMapScreenState::buildCustomers(const MapData &data, const QString &sectionId, const ActiveCarts &carts, View &view)
{
    // Not trimmed: a trailing blank finds only names that hold one.
    const QString query = m_customerSearch.toLower();
    std::vector<CustomerRow> rows;
    for (const Seat *seat : seatsOfSection(data, sectionId)) {
        if (!query.isEmpty() && !seat->name.toLower().contains(query))
            continue;
        CustomerRow row{seat->id, seat->name};
        const Cart *cart = carts.forSeat(seat->id);
        row.occupied = cart != nullptr;
        row.subtitle = cart ? QStringLiteral("%1 Artikel • € %2")
                                  .arg(cart->items.size())
                                  .arg(QString::number(roundMoney(carts.digestForSeat(seat->id)->total), 'f', 2))
                            : QStringLiteral("Kein offener Warenkorb");
        rows.push_back(std::move(row));
    }
    if (!m_customerSearch.isEmpty())
        view.customerResultText =
            QStringLiteral("%1 %2").arg(rows.size()).arg(rows.size() == 1 ? QStringLiteral("Ergebnis") : QStringLiteral("Ergebnisse"));
    view.customerEmptyText = m_customerSearch.isEmpty() ? QStringLiteral("Keine Kunden vorhanden") : QStringLiteral("Keine Kunden gefunden");
    m_customers.apply(std::move(rows));
}

void TableMapScreenState::setCustomerSearch(const QString &text)
{
    if (text == m_customerSearch)
        return;
    m_customerSearch = text;
    markDirty();
    emit viewChanged();
}

void TableMapScreenState::showRedSnackBar(const QString &text)
{
    toasts().show(text, MessageKind::Error);
}

void TableMapScreenState::createCustomer(const QString &type, const QString &companyName, const QString &firstName,
                                         const QString &lastName, const QString &email, const QString &phone)
{
    if (!isShown() || isCreatingCustomer())
        return;
    if (type == u"business" && companyName.trimmed().isEmpty()) {
        showRedSnackBar(QStringLiteral("Firmenname ist erforderlich"));
        return;
    }
    if (type == u"private" && firstName.trimmed().isEmpty() && lastName.trimmed().isEmpty()) {
        showRedSnackBar(QStringLiteral("Vorname oder Nachname ist erforderlich"));
        return;
    }
    auto given = [](const QString &text) -> std::optional<QString> {
        const QString t = text.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    NewCustomer customer;
    customer.type = type;
    // The company name is sent whenever one was typed, also for a private customer.
    customer.companyName = given(companyName);
    customer.firstName = given(firstName);
    customer.lastName = given(lastName);
    customer.email = given(email);
    customer.phone = given(phone);
    sendNewCustomer(std::move(customer));
}

bool TableMapScreenState::isCreatingCustomer() const { return context().customerProvider().isCreating(); }

QCoro::Task<void> TableMapScreenState::sendNewCustomer(NewCustomer customer)
{
    const QPointer<TableMapScreenState> self(this);
    std::optional<QString> error;
    std::optional<QString> created;
    try {
        created = co_await context().customerProvider().createCustomer(std::move(customer));
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self || !self->isShown() || (!error && !created))
        co_return;
    if (error) {
        showRedSnackBar(QStringLiteral("Fehler: ") + *error);
        co_return;
    }
    emit customerCreated();
    mapData().invalidate();
}

// ---- pre-orders ----

namespace {
QString wholeNumber(const QJsonValue &v, double fallback)
{
    return QString::number(qint64(v.isDouble() ? v.toDouble() : fallback));
}

QString itemName(const QJsonObject &item)
{
    const QJsonValue name = item.value(QStringLiteral("productName"));
    return name.isString() ? name.toString() : QStringLiteral("?");
}
}  // namespace

void TableMapScreenState::buildPreOrders(const MapData &data, const QString &sectionId, const QDateTime &at, View &view)
{
    const auto shown =
        preorders::filtered(seatsOfSection(data, sectionId), m_preOrderFilter, m_preOrderStatusFilter, m_preOrderSearch, at);
    std::vector<PreOrderRow> rows;
    rows.reserve(shown.size());
    for (const Seat *seat : shown) {
        const QString status = preorders::statusOf(*seat);
        PreOrderRow row{seat->id, seat->name, preorders::statusLabel(status), preorders::statusColor(status)};
        row.articles = QStringLiteral("%1 Artikel").arg(seat->preOrderItemCount.value_or(0));
        const qsizetype itemCount = seat->preOrderItems ? qsizetype(seat->preOrderItems->size()) : 0;
        if (itemCount > 0)
            row.articles += QStringLiteral(" -- ") + preorders::formatAmount(preorders::itemsTotal(*seat));
        row.timeText = preorders::formatScheduledTime(*seat, at);
        row.relative = preorders::timeUntil(*seat, at);
        row.overdue = preorders::isOverdue(*seat, at);
        row.notes = seat->preOrderNotes.value_or(QString());
        for (qsizetype i = 0; i < std::min<qsizetype>(itemCount, 5); ++i) {
            const QJsonObject &item = (*seat->preOrderItems)[size_t(i)];
            const QJsonValue q = item.value(QStringLiteral("quantity"));
            const bool several = q.isDouble() && q.toDouble() > 1;
            row.chips << (several ? wholeNumber(q, 1) + QStringLiteral("x ") : QString()) + itemName(item);
        }
        if (itemCount > 5)
            row.more = QStringLiteral("+%1 weitere").arg(itemCount - 5);
        rows.push_back(std::move(row));
    }
    view.preOrderSummary = preorders::summary(m_preOrderFilter, m_preOrderStatusFilter, int(rows.size()));
    view.preOrderEmptyText = preorders::emptyText(m_preOrderFilter);
    m_preOrders.apply(std::move(rows));
}

void TableMapScreenState::setPreOrderSearch(const QString &text)
{
    if (text == m_preOrderSearch)
        return;
    m_preOrderSearch = text;
    markDirty();
    emit viewChanged();
}

void TableMapScreenState::setPreOrderFilter(const QString &filter)
{
    m_preOrderFilter = filter;
    markDirty();
    emit viewChanged();
    context().preferences().setString(kPrefPreOrderFilter, filter);
}

void TableMapScreenState::setPreOrderStatusFilter(const QString &filter)
{
    m_preOrderStatusFilter = filter;
    markDirty();
    emit viewChanged();
    context().preferences().setString(kPrefPreOrderStatusFilter, filter);
}

QString TableMapScreenState::preOrderFilterDate() const
{
    return preorders::filterDate(m_preOrderFilter).value_or(now().date()).toString(Qt::ISODate);
}

const Seat *TableMapScreenState::builtSeat(const QString &seatId) const
{
    if (m_built)
        for (const Seat &seat : m_built->seats)
            if (seat.id == seatId)
                return &seat;
    return nullptr;
}

QVariantMap TableMapScreenState::preOrderDetails(const QString &seatId) const
{
    const Seat *seat = builtSeat(seatId);
    if (!seat)
        return {};
    const QString status = preorders::statusOf(*seat);
    QVariantList items;
    if (seat->preOrderItems)
        for (const QJsonObject &item : *seat->preOrderItems) {
            const double quantity = item.value(QStringLiteral("quantity")).isDouble()
                                        ? item.value(QStringLiteral("quantity")).toDouble()
                                        : 1;
            QVariantList sides;
            for (const auto &v : item.value(QStringLiteral("sides")).toArray()) {
                if (!v.isObject())
                    continue;
                const QJsonObject side = v.toObject();
                const QJsonValue price = side.value(QStringLiteral("price"));
                sides.append(QVariantMap{
                    {"name", side.value(QStringLiteral("name")).toString()},
                    {"amount", preorders::formatAmount((price.isDouble() ? price.toDouble() : 0) * quantity)}});
            }
            items.append(QVariantMap{{"quantity", QString::number(qint64(quantity)) + u'x'},
                                     {"name", itemName(item)},
                                     {"total", preorders::formatAmount(preorders::itemLineTotal(item))},
                                     {"sides", sides}});
        }
    return {{"name", seat->name},
            {"timeText", preorders::formatScheduledTime(*seat, now())},
            {"statusLabel", preorders::statusLabel(status)},
            {"statusColor", preorders::statusColor(status)},
            {"notes", seat->preOrderNotes.value_or(QString())},
            {"items", items},
            {"total", preorders::formatAmount(preorders::itemsTotal(*seat))}};
}

void TableMapScreenState::openPreOrder(const QString &seatId)
{
    const Seat *seat = builtSeat(seatId);
    if (!seat)
        return;
    const QString status = preorders::statusOf(*seat);
    const bool hasTarget = seat->preOrderSeatId || seat->preOrderCustomerId;
    if (status == u"completed" || status == u"cancelled" || !seat->preOrderId || !hasTarget) {
        emit preOrderDetailsRequested(seatId);
        return;
    }
    // A second tap while the first one loads would only wait for the same.
    if (m_loadingPreOrders.contains(seatId))
        return;
    m_loadingPreOrders.insert(seatId);
    loadPreOrderToCart(*seat);
}

QCoro::Task<void> TableMapScreenState::loadPreOrderToCart(Seat seat)
{
    const QPointer<TableMapScreenState> self(this);
    ApiClient &api = context().apiClient();
    const QString branchId = m_branchId;
    const auto poll = m_preOrderPoll;
    try {
        const QJsonObject body{{QStringLiteral("preOrderId"), *seat.preOrderId}, {QStringLiteral("branchId"), branchId}};
        const HttpResponse answer = co_await api.post(QStringLiteral("/api/pos/pre-orders/load-to-cart"), body);
        const QJsonObject result = answer.object();
        const int added = result.value(QStringLiteral("itemsAdded")).toInt(0);
        const QJsonValue cartSeat = result.value(QStringLiteral("seatId"));
        if (added > 0 && cartSeat.isString()) {
            // The server may open the cart a moment later: wait until it is there.
            for (int attempt = 1; attempt <= 10; ++attempt) {
                co_await sleepFor(poll);
                if (!self)
                    co_return;
                bool ready = false;
                try {
                    QueryParameters query;
                    query.append({QStringLiteral("seatId"), cartSeat.toString()});
                    const HttpResponse cart = co_await api.get(QStringLiteral("/api/pos/cart"), query);
                    const QJsonValue value = cart.object().value(QStringLiteral("cart"));
                    ready = value.isObject();
                } catch (...) {
                }
                if (ready) {
                    qCInfo(lcPreOrder).noquote() << QStringLiteral("Cart ready after %1ms").arg(qint64(poll.count()) * attempt);
                    break;
                }
            }
        }
    } catch (const ApiError &e) {
        if (e.kind() == ApiError::Kind::BadResponse && e.response())
            qCWarning(lcPreOrder).noquote() << QStringLiteral("Failed to load to cart: ") + QString::fromUtf8(e.response()->body);
        else
            qCWarning(lcPreOrder).noquote() << QStringLiteral("Error loading to cart: ") + e.message();
    } catch (const std::exception &e) {
        qCWarning(lcPreOrder).noquote() << QStringLiteral("Error loading to cart: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_loadingPreOrders.remove(seat.id);
    // The target comes from the pre-order itself; a failed load still opens it.
    if (seat.preOrderSeatId)
        goTo(QStringLiteral("/order/%1/%2").arg(branchId, bareSeatId(*seat.preOrderSeatId)));
    else
        goTo(QStringLiteral("/order/%1/customer-%2").arg(branchId, seat.preOrderCustomerId->section(u'/', -1)));
}

void TableMapScreenState::buildFloorPlan(const MapData &data, const ActiveCarts &carts, const QDateTime &at, View &view)
{
    floorplan::Inputs in{&data.seats, &data.sections, &data.floorPlanLines, {}, {}, m_selectedRoomGroupId};
    const qint64 nowMs = at.toMSecsSinceEpoch();
    for (const Seat &seat : data.seats) {
        const CartDigest *digest = carts.digestForSeat(seat.id);
        in.occupiedBySeat.insert(seat.id, digest != nullptr);
        in.minutesBySeat.insert(seat.id, digest ? minutesSince(lastActivityAt(*digest, nowMs), nowMs).value_or(0) : 0);
    }
    floorplan::FloorPlan plan = floorplan::build(in);
    view.planWidth = plan.width;
    view.planHeight = plan.height;
    m_planLines.apply(std::move(plan.lines));
    m_planTables.apply(std::move(plan.tables));
}

void TableMapScreenState::buildOpenTables(const MapData &data, const ActiveCarts &carts, View &view)
{
    std::vector<OpenTable> entries = tablemap::openTables(data, carts);
    std::vector<EntryRow> chips;
    for (const Section *s : openTableSections(entries))
        chips.push_back({s->id, s->name, {}});
    m_openTableSections.apply(std::move(chips));

    const std::vector<OpenTable> shown = filterOpenTables(std::move(entries), m_openTablesSectionFilter);
    std::vector<OpenTableRow> rows;
    rows.reserve(shown.size());
    double total = 0;
    for (const OpenTable &e : shown) {
        total += e.digest->total;
        const QString seatId = withoutFirstSeatPrefix(e.cart->seatId);
        rows.push_back({e.cart->id.isEmpty() ? e.cart->seatId : e.cart->id,
                        e.seat ? e.seat->name : QStringLiteral("Tisch ") + seatId,
                        e.section ? e.section->name : QString(),
                        e.digest->lastActivityText,
                        formatEuroAt(e.digest->total),
                        QStringLiteral("%1 Pos.").arg(e.digest->quantity),
                        seatId});
    }
    m_openTables.apply(std::move(rows));
    view.openCount = int(shown.size());
    view.openTotal = formatEuroAt(total);
}

void TableMapScreenState::fillStaff(const MapData *data, View &view) const
{
    const AuthState &auth = context().authNotifier().state();
    view.staffInitials = QStringLiteral("U");
    view.staffName = QStringLiteral("User");
    if (!auth.selectedBranchId || !auth.selectedStaffId || !data)
        return;
    for (const Staff &s : data->staff) {
        if (lastSegment(s.id) == lastSegment(*auth.selectedStaffId)) {
            view.staffInitials = s.firstName.left(1) + s.lastName.left(1);
            view.staffName = s.firstName + u' ' + s.lastName;
            return;
        }
    }
}

// ---- header ----

QString TableMapScreenState::logoSource() const
{
    if (!isShown())
        return {};
    const auto company = companySettings();
    if (!company || !company->logoUrl || company->logoUrl->isEmpty())
        return {};
    return AuthImageProvider::sourceFor(ApiConfig::baseUrl() + QStringLiteral("/api/pos/company-logo"));
}

bool TableMapScreenState::directSaleVisible() const
{
    if (!isShown())
        return false;
    const auto &settings = context().posSettingsProvider();
    return !settings.isLoading() && !settings.hasError() && settings.value() && settings.value()->erpEnabled;
}

QString TableMapScreenState::serverUrl() const
{
    return isShown() ? context().serverConfig().serverUrl().value_or(QString()) : QString();
}

// ---- taps ----

void TableMapScreenState::selectRoomGroupFromSidebar(const QString &entryId)
{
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
    m_selectedRoomGroupId = entryId;
    context().preferences().setString(kPrefRoomGroup, entryId);
    markDirty();
}

void TableMapScreenState::selectSection(const QString &sectionId)
{
    m_selectedSectionId = sectionId;
    context().preferences().setString(kPrefSection, sectionId);
    markDirty();
}

void TableMapScreenState::setViewMode(const QString &mode)
{
    if (!isViewMode(mode))
        return;
    m_viewMode = mode;
    context().preferences().setString(kPrefViewMode, mode);
    markDirty();
    emit viewChanged();  // the mode itself is not part of the compared view
}

void TableMapScreenState::setOpenTablesSectionFilter(const QString &filter)
{
    m_openTablesSectionFilter = filter;
    markDirty();
    emit viewChanged();
}

void TableMapScreenState::openTable(const QString &seatId)
{
    goTo(QStringLiteral("/order/%1/%2").arg(m_branchId, bareSeatId(seatId)));
}

void TableMapScreenState::openDirectSale()
{
    if (isShown())
        router().push(QStringLiteral("/direct-sale/%1").arg(m_branchId));
}

void TableMapScreenState::goTo(const QString &location)
{
    if (isShown())
        router().go(location);
}

void TableMapScreenState::retry() { context().invalidateAllMapData(); }

}  // namespace velquarin
