#include "order/presentation/order_screen_state.h"

#include "services/kitchen/kitchen_tickets.h"

#include "auth/auth_notifier.h"
#include "models/catalog.h"
#include "models/pos_settings.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "providers/pos_settings_providers.h"
#include "order/presentation/direct_sale_catalog.h"
#include "order/presentation/order_catalog.h"
#include "services/warehouse_lookup_service.h"
#include "providers/device_settings.h"
#include "routing/router.h"
#include "widgets/side_group_selection.h"
#include "screen/app_scope.h"
#include "services/cart/cart_service.h"
#include "order/presentation/cart_sync.h"
#include "services/map_service.h"
#include "services/payment_service.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/checked_math.h"
#include "utils/debouncer.h"
#include "utils/diffing_list_model.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

VQ_LOGGER(lcOrderScreen, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

const CatalogData *OrderScreenCore::catalog() const
{
    const auto &value = context.catalogDataProvider().value();
    return value ? &*value : nullptr;
}

double OrderScreenCore::cartTotal() const
{
    double sum = 0;
    for (const auto &line : cart.items)
        sum += line.totalPrice();
    return roundMoney(sum);
}

// One card of the cart panel.
struct CartLineRow {
    QString key;
    QString name;
    QString productId;
    qint64 quantity = 0;
    QString priceText;
    QString notes;
    QString newLabel;  // empty when nothing is new
    qint64 cancelCount = 0;
    QVariantList sides;
    bool operator==(const CartLineRow &) const = default;
};

// One product tile of the catalogue panel.
struct ProductTile {
    QString productId;
    QString label;
    QString color;
    QString priceText;
    QString categoryName;
    bool operator==(const ProductTile &) const = default;
};

// One article tile of the direct-sale warehouse grid.
struct WarehouseTile {
    QString warehouseId;
    QString name;
    QString supplier;
    QString stockText;  // empty without stock tracking
    QString priceText;
    qint64 inCart = 0;
    bool available = false;
    bool tappable = false;
    bool operator==(const WarehouseTile &) const = default;
};

namespace {
std::unique_ptr<DiffingListModel<ProductTile, QString>> productTileModel()
{
    return std::make_unique<DiffingListModel<ProductTile, QString>>(
        [](const ProductTile &t) { return t.productId; },
        QList<DiffingListModel<ProductTile, QString>::Role>{
            {"productId", [](const ProductTile &t) { return QVariant(t.productId); }},
            {"label", [](const ProductTile &t) { return QVariant(t.label); }},
            {"tileColor", [](const ProductTile &t) { return QVariant(t.color); }},
            {"priceText", [](const ProductTile &t) { return QVariant(t.priceText); }},
            {"categoryName", [](const ProductTile &t) { return QVariant(t.categoryName); }}});
}
}  // namespace

OrderScreenState::OrderScreenState(QObject *parent)
    : ScreenState(parent),
      m_productModel(productTileModel()),
      m_sideGroups(std::make_unique<SideGroupSelection>()),
      m_lineModel(std::make_unique<DiffingListModel<CartLineRow, QString>>(
          [](const CartLineRow &r) { return r.key; },
          QList<DiffingListModel<CartLineRow, QString>::Role>{
              {"name", [](const CartLineRow &r) { return QVariant(r.name); }},
              {"productId", [](const CartLineRow &r) { return QVariant(r.productId); }},
              {"quantity", [](const CartLineRow &r) { return QVariant(r.quantity); }},
              {"priceText", [](const CartLineRow &r) { return QVariant(r.priceText); }},
              {"notes", [](const CartLineRow &r) { return QVariant(r.notes); }},
              {"newLabel", [](const CartLineRow &r) { return QVariant(r.newLabel); }},
              {"cancelCount", [](const CartLineRow &r) { return QVariant(r.cancelCount); }},
              {"sides", [](const CartLineRow &r) { return QVariant(r.sides); }}}))
{
    m_directSaleProducts = productTileModel();
    m_warehouseTiles = std::make_unique<DiffingListModel<WarehouseTile, QString>>(
        [](const WarehouseTile &t) { return t.warehouseId; },
        QList<DiffingListModel<WarehouseTile, QString>::Role>{
            {"warehouseId", [](const WarehouseTile &t) { return QVariant(t.warehouseId); }},
            {"name", [](const WarehouseTile &t) { return QVariant(t.name); }},
            {"supplier", [](const WarehouseTile &t) { return QVariant(t.supplier); }},
            {"stockText", [](const WarehouseTile &t) { return QVariant(t.stockText); }},
            {"priceText", [](const WarehouseTile &t) { return QVariant(t.priceText); }},
            {"inCart", [](const WarehouseTile &t) { return QVariant(t.inCart); }},
            {"available", [](const WarehouseTile &t) { return QVariant(t.available); }},
            {"tappable", [](const WarehouseTile &t) { return QVariant(t.tappable); }}});
    connect(this, &OrderScreenState::linesChanged, this, &OrderScreenState::refreshDirectSale);
    connect(this, &OrderScreenState::catalogChanged, this, &OrderScreenState::refreshDirectSale);
    connect(this, &OrderScreenState::searchChanged, this, &OrderScreenState::refreshDirectSale);
    connect(this, &OrderScreenState::directSaleChanged, this, &OrderScreenState::refreshDirectSale);
    connect(this, &OrderScreenState::linesChanged, this, &OrderScreenState::refreshLineModel);
    connect(this, &OrderScreenState::catalogChanged, this, &OrderScreenState::refreshLineModel);
    connect(this, &OrderScreenState::catalogChanged, this, &OrderScreenState::refreshProducts);
    connect(this, &OrderScreenState::categoryChanged, this, &OrderScreenState::refreshProducts);
    connect(this, &OrderScreenState::searchChanged, this, &OrderScreenState::refreshProducts);
    connect(this, &OrderScreenState::settingsChanged, this, &OrderScreenState::refreshProducts);
    connect(this, &OrderScreenState::settingsChanged, this, &OrderScreenState::refreshLineModel);
}

OrderScreenState::~OrderScreenState()
{
    if (m_core && isShown())
        onDisposed();
}

void OrderScreenState::setBranchId(const QString &id)
{
    if (m_started || id == m_seat.branchId)
        return;
    m_seat.branchId = id;
    emit seatChanged();
    startWhenSeatKnown();
}

void OrderScreenState::setSeatId(const QString &id)
{
    if (m_started || id == m_seat.seatId)
        return;
    m_seat.seatId = id;
    emit seatChanged();
    startWhenSeatKnown();
}

QString OrderScreenState::title() const
{
    if (isDirectSale())
        return QStringLiteral("Direktverkauf");
    return m_seatRecord ? m_seatRecord->name : QStringLiteral("Tisch");
}

void OrderScreenState::showSnack(const QString &text, MessageKind kind, std::chrono::milliseconds duration)
{
    toasts().show(text, kind, duration);
    emit snackShown(text, static_cast<int>(kind));
}

namespace {

// The staff member chosen on this till; none while no staff is chosen or
// when the staff list cannot be read (the save and the tickets must go on).
QCoro::Task<std::optional<StaffMember>> currentStaffOrNone(AppContext &app)
{
    try {
        co_return co_await app.currentStaffProvider().future();
    } catch (const std::exception &e) {
        qCWarning(lcOrderScreen).noquote() << "Mitarbeiter nicht lesbar:" << e.what();
        co_return std::nullopt;
    }
}

}  // namespace

void OrderScreenState::onAttached()
{
    m_core = std::make_unique<OrderScreenCore>(context(), &router(), m_seat);
    OrderScreenCore &core = *m_core;
    core.timings = m_timings;
    if (m_clock)
        core.nowMs = m_clock;
    QPointer<ScreenState> self(this);
    core.isShown = [self] { return ScreenState::alive(self); };
    core.snack = [this](const QString &text, MessageKind kind, std::chrono::milliseconds d) { showSnack(text, kind, d); };
    core.linesChanged = [this] { emit linesChanged(); };
    core.flagsChanged = [this] { emit flagsChanged(); };
    AppContext *app = &context();
    core.currentStaff = [app] { return currentStaffOrNone(*app); };

    m_cartSync = std::make_unique<CartSync>(core);
    connect(m_cartSync.get(), &CartSync::seatLost, this, &OrderScreenState::onSeatLost);
    m_presence = std::make_unique<SeatPresence>(core, *m_cartSync);
    m_booking = std::make_unique<OrderBooking>(core, *m_cartSync);
    m_kitchen = std::make_unique<KitchenAndCancellations>(core, *m_cartSync);
    connect(m_kitchen.get(), &KitchenAndCancellations::clearCartRefused, this,
            [this] { emit dialogRequested(QStringLiteral("clearCart")); });
    m_moves = std::make_unique<MoveAndSplit>(core, *m_cartSync, *m_kitchen, m_seatPicker, m_splitDialog,
                                             [this] { return m_seatRecord; });
    m_checkoutStart = std::make_unique<CheckoutStart>(core, *m_cartSync, *m_kitchen, [this] { return m_seatRecord; });
    connect(this, &OrderScreenState::linesChanged, &m_splitDialog, &SplitDialog::refresh);
    connect(m_presence.get(), &SeatPresence::otherClientsChanged, this, &OrderScreenState::otherClientsChanged);
    connect(m_booking.get(), &OrderBooking::lineAdded, this, &OrderScreenState::scrollCartToEnd);
    m_scanning = std::make_unique<WarehouseScanning>(core, *m_cartSync);
    connect(m_scanning.get(), &WarehouseScanning::lineAdded, this, &OrderScreenState::scrollCartToEnd);
    connect(m_scanning.get(), &WarehouseScanning::searchingChanged, this, &OrderScreenState::directSaleChanged);
    connect(m_scanning.get(), &WarehouseScanning::clearSearchField, this, &OrderScreenState::emptySearch);
    connect(m_scanning.get(), &WarehouseScanning::focusSearchField, this, &OrderScreenState::searchFieldFocusRequested);
    m_special = std::make_unique<SpecialBooking>(core);
    m_voucherSale = std::make_unique<VoucherSale>(core);
    // The faulty-cart warning follows the seat's lines.
    connect(this, &OrderScreenState::linesChanged, m_voucherSale.get(), &VoucherSale::changed);
    connect(m_special.get(), &SpecialBooking::finished, this, [this] {
        if (isShown())
            router().go(QStringLiteral("/map/") + m_core->seat.branchId);
    });
    m_wedge = std::make_unique<WedgeScanFilter>();
    updateWedge();
    connect(m_wedge.get(), &WedgeScanFilter::scanned, this, &OrderScreenState::onScanned);
    connect(m_wedge.get(), &WedgeScanFilter::scanIgnored, this, [this] {
        showSnack(QStringLiteral("Scan nicht gebucht: bitte zuerst den Dialog schließen."), MessageKind::Warning, 4s);
    });
    m_searchDebouncer = std::make_unique<Debouncer>(300ms);
    startWhenSeatKnown();
}

// The view may hand the seat in after the state was attached; the screen
// starts once both ids are known.
void OrderScreenState::startWhenSeatKnown()
{
    if (!m_core || m_started || m_seat.branchId.isEmpty() || m_seat.seatId.isEmpty())
        return;
    m_started = true;
    OrderScreenCore &core = *m_core;
    core.seat = m_seat;

    // The catalogue is fetched afresh for every order screen.
    auto &catalog = context().catalogDataProvider();
    connect(&catalog, &AsyncValueBase::changed, this, [this] {
        if (!isShown())
            return;
        if (const auto &value = context().catalogDataProvider().value())
            ensureInitialCategorySelection(*value);
        emit catalogChanged();
    });
    catalog.invalidate();

    context().currentBranchIdProvider().set(m_seat.branchId);
    connect(&context().deviceShowAllCategoriesProvider(), &DeviceShowAllCategoriesNotifier::changed, this,
            &OrderScreenState::settingsChanged);
    auto &settings = context().posSettingsProvider();
    connect(&settings, &AsyncValueBase::changed, this, &OrderScreenState::settingsChanged);
    settings.ensureLoaded();
    connect(&context().authNotifier(), &AuthNotifier::stateChanged, this, &OrderScreenState::otherClientsChanged);

    if (isDirectSale()) {
        auto &warehouse = context().warehouseCatalogProvider(m_seat.branchId);
        connect(&warehouse, &AsyncValueBase::changed, this, [this] {
            if (isShown())
                emit directSaleChanged();
        });
        warehouse.invalidate();
    }
    m_wedge->install();
    m_scanSheet.setService(&context().warehouseLookupService(), m_seat.branchId);

    runDetached(m_cartSync->loadExistingCart());
    runDetached(loadSeatInfo());
    m_presence->start();
    if (isVoucherSale())
        runDetached(m_voucherSale->loadPaymentMethods());
    if (const auto &value = catalog.value())
        ensureInitialCategorySelection(*value);
    emit seatChanged();
    // Settings an earlier screen loaded send no change of their own.
    emit settingsChanged();
}

// Another till moved or closed the seat's cart: tell the waiter and go back
// to the map; nothing more is written for this seat from here.
void OrderScreenState::onSeatLost(const QString &message)
{
    if (!isShown())
        return;
    m_cartSync->stop();
    m_presence->stop();
    showSnack(message, MessageKind::Warning, 4s);
    QPointer<ScreenState> self(this);
    [](OrderScreenState *screen, QPointer<ScreenState> s) -> QCoro::Task<void> {
        // Units taken off here before still owe the kitchen their cancellation.
        co_await screen->m_kitchen->printQueuedCancellations();
        if (alive(s))
            screen->router().go(QStringLiteral("/map/") + screen->m_core->seat.branchId);
    }(this, self);
}

void OrderScreenState::onDisposed()
{
    if (!m_core)
        return;
    m_cartSync->stop();
    m_presence->stop();
    m_wedge->remove();
    if (m_started)
        SeatPresence::leave(context(), m_core->seat);
    m_searchDebouncer->dispose();
}

// ---- start-up ------------------------------------------------------------------

QCoro::Task<void> OrderScreenState::loadSeatInfo()
{
    QPointer<ScreenState> self(this);
    try {
        const MapData data = co_await context().mapService().getMapData(m_core->seat.branchId);
        if (!alive(self))
            co_return;
        const QString id = m_core->seat.seatId;
        auto found = std::find_if(data.seats.begin(), data.seats.end(), [&](const Seat &s) { return s.id == id; });
        if (found == data.seats.end()) {
            found = std::find_if(data.seats.begin(), data.seats.end(),
                                 [&](const Seat &s) { return s.id == QStringLiteral("/seat/") + id; });
        }
        if (found != data.seats.end()) {
            m_seatRecord = *found;
            m_core->seat.name = found->name;  // the table line of the tickets
        } else {
            Seat substitute;
            substitute.id = id;
            substitute.name = isDirectSale() ? QStringLiteral("Direktverkauf") : QStringLiteral("Tisch");
            substitute.active = true;
            substitute.section = isDirectSale() ? QStringLiteral("/section/kiosk") : QString();
            m_seatRecord = substitute;
        }
        m_core->seat.branchKioskMode = data.branch.isKioskMode;
        emit seatChanged();
    } catch (const std::exception &e) {
        qCWarning(lcOrderScreen).noquote() << "Error loading seat info:" << e.what();
    }
}

void OrderScreenState::ensureInitialCategorySelection(const CatalogData &catalog)
{
    if (m_selectedCategoryId || catalog.categories.empty())
        return;
    if (!catalog.metaCategories.empty()) {
        const MetaCategory &meta = catalog.metaCategories.front();
        m_selectedMetaCategoryId = meta.id;
        const auto inMeta = std::find_if(catalog.categories.begin(), catalog.categories.end(),
                                         [&](const Category &c) { return meta.categoryIds.contains(c.id); });
        m_selectedCategoryId = inMeta != catalog.categories.end() ? inMeta->id : catalog.categories.front().id;
    } else {
        m_selectedCategoryId = catalog.categories.front().id;
    }
    emit categoryChanged();
}

QString OrderScreenState::buildCityLine(const std::optional<QVariantMap> &address)
{
    if (!address)
        return {};
    const QString zip = address->value(QStringLiteral("zip")).toString().trimmed();
    const QString city = address->value(QStringLiteral("city")).toString().trimmed();
    if (zip.isEmpty())
        return city;
    if (city.isEmpty())
        return zip;
    return zip + u' ' + city;
}

// ---- search ----------------------------------------------------------------------

void OrderScreenState::setSearchText(const QString &text)
{
    if (!m_searchDebouncer)
        return;
    QPointer<ScreenState> self(this);
    m_searchDebouncer->run([self, text] {
        if (!alive(self))
            return;
        auto *screen = static_cast<OrderScreenState *>(self.data());
        screen->m_searchQuery = text;
        emit screen->searchChanged();
    });
}

void OrderScreenState::clearSearch()
{
    if (m_searchDebouncer)
        m_searchDebouncer->dispose();
    m_searchQuery.clear();
    m_searchHasFocus = false;
    emit searchChanged();
    emit searchFocusChanged();
}

void OrderScreenState::setSearchHasFocus(bool focus)
{
    if (focus == m_searchHasFocus)
        return;
    m_searchHasFocus = focus;
    emit searchFocusChanged();
}

// ---- catalogue and settings ------------------------------------------------------

QString OrderScreenState::catalogStatus() const
{
    if (!m_core)
        return QStringLiteral("loading");
    auto &catalog = context().catalogDataProvider();
    if (catalog.value() && !catalog.hasError())
        return QStringLiteral("ready");
    if (catalog.hasError())
        return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString OrderScreenState::catalogError() const
{
    if (!m_core || !context().catalogDataProvider().hasError())
        return {};
    try {
        std::rethrow_exception(context().catalogDataProvider().error());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

bool OrderScreenState::erpEnabled() const
{
    if (!m_core)
        return false;
    const auto &settings = context().posSettingsProvider();
    return !settings.isLoading() && !settings.hasError() && settings.value() && settings.value()->erpEnabled;
}

// ---- cart figures ----------------------------------------------------------------------

QString OrderScreenState::formatAmount(double amount) { return velquarin::formatAmount(amount); }

QString OrderScreenState::formatCurrency(double amount) { return velquarin::formatCurrency(amount); }

int OrderScreenState::cartItemCount() const
{
    if (!m_core)
        return 0;
    qint64 count = 0;
    for (const auto &line : m_core->cart.items)
        count = saturatingAdd(count, line.quantity);
    return static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

double OrderScreenState::cartTotal() const { return m_core ? m_core->cartTotal() : 0.0; }

QString OrderScreenState::cartTotalText() const { return formatCurrency(cartTotal()); }

QObject *OrderScreenState::cartLinesModel() const { return m_lineModel.get(); }

void OrderScreenState::refreshLineModel()
{
    std::vector<CartLineRow> rows;
    if (m_core) {
        rows.reserve(m_core->cart.items.size());
        int index = 0;
        for (const auto &line : m_core->cart.items) {
            CartLineRow row;
            // Lines without an id (old server data) are told apart by position.
            row.key = line.lineId && !line.lineId->isEmpty() ? *line.lineId : QStringLiteral("#%1").arg(index);
            ++index;
            row.name = shownName(line);
            row.productId = line.productId;
            row.quantity = line.quantity;
            row.priceText = formatCurrency(line.price);
            row.notes = line.notes.value_or(QString()).trimmed().isEmpty() ? QString() : *line.notes;
            const qint64 fresh = newItemsCount(line);
            row.newLabel = fresh > 0 ? formatNewItemsLabel(fresh) : QString();
            row.cancelCount = m_kitchen->pendingCancellationCount(line.productId);
            row.sides = groupedSides(line.sides);
            rows.push_back(std::move(row));
        }
    }
    m_lineModel->apply(std::move(rows));
}

bool OrderScreenState::isMonitorEnabled() const
{
    if (!m_core || !context().currentBranchIdProvider().value())
        return false;
    const auto &settings = context().posSettingsProvider();
    if (settings.isLoading() || settings.hasError())
        return false;
    return monitorEnabledFor(settings.value());
}

qint64 OrderScreenState::newItemsCount(const LocalCartItem &line) const
{
    const bool monitor = isMonitorEnabled();
    if (monitor && m_core && m_core->cart.isAcceptedByKitchen)
        return 0;
    const qint64 base = monitor ? line.acceptedQuantity.value_or(0) : line.printedQuantity.value_or(0);
    return std::clamp<qint64>(line.quantity - base, 0, std::max<qint64>(line.quantity, 0));
}

QString OrderScreenState::shownName(const LocalCartItem &line) const
{
    if (line.sourceWarehouseId)
        return line.name;
    const Product *product = m_core ? findCatalogProduct(m_core->catalog(), line.productId) : nullptr;
    if (!product || product->isPriceFlexible || !product->shortLabel || product->shortLabel->isEmpty())
        return line.name;
    return *product->shortLabel;
}

QVariantList OrderScreenState::groupedSides(const std::vector<Side> &sides)
{
    QStringList order;
    QHash<QString, QVariantList> groups;
    for (const auto &side : sides) {
        const QString group = side.groupName.value_or(QString());
        if (!groups.contains(group))
            order << group;
        groups[group].append(QVariantMap{{QStringLiteral("name"), side.name},
                                         {QStringLiteral("negative"), side.price < 0},
                                         {QStringLiteral("priceText"),
                                          side.price == 0 ? QString() : formatCurrency(std::abs(side.price))}});
    }
    QVariantList out;
    for (const QString &group : order)
        out.append(QVariantMap{{QStringLiteral("group"), group}, {QStringLiteral("sides"), groups.value(group)}});
    return out;
}

// ---- other devices ------------------------------------------------------------------------

QVariantList OrderScreenState::otherClients() const
{
    QVariantList out;
    if (!m_presence)
        return out;
    for (const auto &c : m_presence->otherClients())
        out.append(QVariantMap{{QStringLiteral("clientId"), c.clientId}, {QStringLiteral("staffName"), c.staffName}});
    return out;
}

QString OrderScreenState::otherClientNames() const
{
    QStringList names;
    if (m_presence) {
        for (const auto &c : m_presence->otherClients())
            names << c.staffName;
    }
    return names.join(QStringLiteral(", "));
}

QString OrderScreenState::currentStaffName() const
{
    if (!m_core)
        return {};
    const AuthNotifier &auth = context().authNotifier();
    if (!auth.isLoading() && auth.state().user)
        return auth.state().user->firstName + u' ' + auth.state().user->lastName;
    return QStringLiteral("Aktueller Benutzer");
}

// ---- actions ---------------------------------------------------------------------------------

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
void OrderScreenState::increase(int index)
{
    if (isMoving())
        return;
    if (m_booking && index >= 0 && size_t(index) < m_core->cart.items.size())
        book(m_booking->increaseCartItem(index), QStringLiteral("+1 ") + m_core->cart.items[index].name);
}
void OrderScreenState::decrease(int index)
{
    if (isMoving())
        return;
    if (m_kitchen && index >= 0 && size_t(index) < m_core->cart.items.size())
        book(m_kitchen->removeFromCart(index), QStringLiteral("−1 ") + m_core->cart.items[index].name);
}
void OrderScreenState::send()
{
    if (isMoving())
        return;
    if (m_kitchen)
        runDetached(m_kitchen->sendToKitchen());
}
void OrderScreenState::clearCart()
{
    if (isMoving())
        return;
    if (m_kitchen)
        runDetached(m_kitchen->clearCart());
}
void OrderScreenState::showTransferDialog()
{
    if (isMoving())
        return;
    if (m_moves)
        m_moves->showTransferDialog();
}
void OrderScreenState::showSplitDialog()
{
    if (isMoving())
        return;
    if (m_moves)
        m_moves->showSplitDialog();
}

QCoro::Task<void> OrderScreenState::leaveOrderScreen()
{
    if (!m_core)
        co_return;
    if (m_core->cart.isSendingToKitchen || m_core->cart.isNavigatingBack) {
        qCInfo(lcOrderScreen) << "Leave ignoriert — Send/Navigation läuft bereits";
        co_return;
    }
    // The send does nothing in kiosk mode; a kiosk seat leaves the plain way.
    if (!isDirectSale() && !isKioskMode() && !m_core->cart.items.empty() && m_kitchen->hasCartChanged())
        co_await m_kitchen->sendToKitchen();
    else
        co_await m_kitchen->navigateBackToMap();
}

QCoro::Task<void> OrderScreenState::navigateToDirectSale()
{
    if (!m_core || m_core->cart.isSendingToKitchen || m_core->cart.isNavigatingBack || isDirectSale())
        co_return;
    QPointer<ScreenState> self(this);
    if (!m_core->cart.items.empty() && m_kitchen->hasCartChanged()) {
        try {
            co_await m_cartSync->saveCart();
        } catch (const CartConflictException &) {
            co_return;
        } catch (const std::exception &e) {
            qCWarning(lcOrderScreen).noquote() << "Save vor Direktverkauf-Wechsel fehlgeschlagen:" << e.what();
            co_return;
        }
    }
    // Units taken off at this seat still owe the kitchen their cancellation ticket.
    if (alive(self))
        co_await m_kitchen->printQueuedCancellations();
    if (alive(self))
        router().go(QStringLiteral("/direct-sale/") + m_core->seat.branchId);
}

void OrderScreenState::showTicketLog()
{
    qCInfo(lcOrderScreen) << "[BonierProtokoll] Button clicked";
    if (!m_seatRecord) {
        qCWarning(lcOrderScreen) << "[BonierProtokoll] ERROR: No seat available";
        return;
    }
    qCInfo(lcOrderScreen).noquote() << "[BonierProtokoll] Opening protocol for seat:" << m_seatRecord->id << "/"
                                    << m_seatRecord->name;
    emit ticketLogRequested(m_seatRecord->id, m_seatRecord->name);
}

// ---- warehouse articles, direct sale and special bookings ----------------------------

void OrderScreenState::emptySearch()
{
    if (m_searchDebouncer)
        m_searchDebouncer->dispose();
    emit searchFieldCleared();
    if (!m_searchQuery.isEmpty()) {
        m_searchQuery.clear();
        emit searchChanged();
    }
}

void OrderScreenState::onScanned(const QString &code)
{
    if (!isShown())
        return;
    if (isMoving()) {
        showSnack(QStringLiteral("Scan nicht gebucht: der Tisch wird gerade umgebucht."), MessageKind::Warning, 4s);
        return;
    }
    emptySearch();
    if (isDirectSale())
        runDetached(m_scanning->submitDirectSaleSearch(code));
    else
        runDetached(m_scanning->handleScannedCode(code));
}

void OrderScreenState::submitDirectSaleSearch(const QString &text)
{
    if (isMoving())
        return;
    if (m_scanning)
        runDetached(m_scanning->submitDirectSaleSearch(text));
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
    if (m_wedge)
        m_wedge->setSuspended(m_scanSheetOpen || !m_pageActive);
}

void OrderScreenState::checkout()
{
    if (!m_core || isMoving())
        return;
    if (isSpecialBooking())
        submitSpecialBooking();
    else
        runDetached(m_checkoutStart->startCheckout());
}

void OrderScreenState::submitSpecialBooking()
{
    if (isMoving())
        return;
    if (!m_core || !isSpecialBooking() || m_core->cart.isCheckingOut)
        return;
    QPointer<ScreenState> self(this);
    m_core->cart.isCheckingOut = true;
    emit flagsChanged();
    [](OrderScreenState *screen, QPointer<ScreenState> s) -> QCoro::Task<void> {
        try {
            co_await screen->m_special->submit();
        } catch (const std::exception &e) {
            qCWarning(lcOrderScreen).noquote() << "Sonderbuchung abgebrochen:" << e.what();
        }
        if (alive(s)) {
            screen->m_core->cart.isCheckingOut = false;
            emit screen->flagsChanged();
        }
    }(this, self);
}

const WarehouseCatalog *OrderScreenState::warehouseCatalog() const
{
    if (!m_core || !isDirectSale())
        return nullptr;
    const auto &value = context().warehouseCatalogProvider(m_core->seat.branchId).value();
    return value ? &*value : nullptr;
}

QString OrderScreenState::directSaleStatus() const
{
    if (!m_core || !isDirectSale())
        return QStringLiteral("loading");
    const auto &provider = context().warehouseCatalogProvider(m_core->seat.branchId);
    if (provider.hasError())
        return QStringLiteral("error");
    return provider.value() && !provider.isLoading() ? QStringLiteral("ready") : QStringLiteral("loading");
}

QString OrderScreenState::directSaleError() const
{
    if (!m_core || !isDirectSale() || !context().warehouseCatalogProvider(m_core->seat.branchId).hasError())
        return {};
    try {
        std::rethrow_exception(context().warehouseCatalogProvider(m_core->seat.branchId).error());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

bool OrderScreenState::stockTracking() const
{
    const WarehouseCatalog *warehouse = warehouseCatalog();
    return warehouse ? warehouse->stockTrackingEnabled : true;
}

QVariantList OrderScreenState::directSaleChipList() const
{
    QVariantList out;
    const WarehouseCatalog *warehouse = warehouseCatalog();
    if (!warehouse)
        return out;
    for (const auto &chip : directSaleChips(m_core->catalog(), *warehouse)) {
        out.append(QVariantMap{{QStringLiteral("id"), chip.id},
                               {QStringLiteral("name"), chip.name},
                               {QStringLiteral("selected"), chip.id.isEmpty() ? !m_directSaleCategoryId
                                                                             : m_directSaleCategoryId == chip.id}});
    }
    return out;
}

QObject *OrderScreenState::directSaleProductsModel() const { return m_directSaleProducts.get(); }
QObject *OrderScreenState::warehouseTilesModel() const { return m_warehouseTiles.get(); }

void OrderScreenState::selectDirectSaleCategory(const QString &id)
{
    std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next == m_directSaleCategoryId)
        return;
    m_directSaleCategoryId = next;
    emit directSaleChanged();
}

void OrderScreenState::reloadDirectSale()
{
    if (!m_core || !isDirectSale())
        return;
    context().warehouseCatalogProvider(m_core->seat.branchId).invalidate();
    context().catalogDataProvider().invalidate();
    emit searchFieldFocusRequested();
}

void OrderScreenState::tapWarehouseArticle(const QString &warehouseId)
{
    if (isMoving())
        return;
    const WarehouseCatalog *warehouse = warehouseCatalog();
    if (!warehouse || !m_scanning)
        return;
    for (const auto &item : warehouse->items) {
        if (item.id == warehouseId) {
            if (!warehouse->stockTrackingEnabled || item.available)
                m_scanning->addWarehouseLookupToCart(item);
            return;
        }
    }
}

void OrderScreenState::refreshDirectSale()
{
    const WarehouseCatalog *warehouse = warehouseCatalog();
    if (!warehouse) {
        m_directSaleProducts->apply({});
        m_warehouseTiles->apply({});
        return;
    }
    const CatalogData *catalog = m_core->catalog();
    // A choice that a reload removed falls back to "Alle Artikel".
    if (m_directSaleCategoryId && !isKnownDirectSaleChoice(catalog, *warehouse, *m_directSaleCategoryId)) {
        QPointer<ScreenState> self(this);
        QTimer::singleShot(0, this, [this, self] {
            if (alive(self) && m_directSaleCategoryId && warehouseCatalog() &&
                !isKnownDirectSaleChoice(m_core->catalog(), *warehouseCatalog(), *m_directSaleCategoryId))
                selectDirectSaleCategory(QString());
        });
    }
    const DirectSaleView view = directSaleView(catalog, *warehouse, m_directSaleCategoryId, m_searchQuery);
    std::vector<ProductTile> products;
    for (const Product *p : view.products)
        products.push_back({p->id, p->shortLabel && !p->shortLabel->isEmpty() ? *p->shortLabel : p->name,
                            p->color.value_or(QString()), formatCurrency(OrderBooking::effectivePrice(*p)), QString()});
    m_directSaleProducts->apply(std::move(products));
    std::vector<WarehouseTile> tiles;
    for (const WarehouseLookupItem *item : view.articles) {
        WarehouseTile tile;
        tile.warehouseId = item->id;
        tile.name = item->name;
        tile.supplier = item->supplierName.value_or(QString()).trimmed();
        tile.stockText = warehouse->stockTrackingEnabled ? stockLine(*item) : QString();
        tile.priceText = formatCurrency(item->sellPrice);
        for (const auto &line : m_core->cart.items) {
            if (line.sourceWarehouseId == item->id)
                tile.inCart = saturatingAdd(tile.inCart, line.quantity);
        }
        tile.available = item->available;
        tile.tappable = !warehouse->stockTrackingEnabled || item->available;
        tiles.push_back(std::move(tile));
    }
    m_warehouseTiles->apply(std::move(tiles));
}

void OrderScreenState::openWarehouseScanner()
{
    if (isMoving())
        return;
    if (!m_core)
        return;
    m_scanSheet.open();
    emit scanSheetRequested();
}

void OrderScreenState::bookFromScanSheet(QObject *sheet)
{
    if (isMoving())
        return;
    auto *state = qobject_cast<WarehouseScanSheetState *>(sheet);
    if (!m_core || !state || !state->chosen())
        return;
    const WarehouseLookupItem item = *state->chosen();
    if (!item.available) {
        showSnack(QStringLiteral("\"%1\" ist nicht auf Lager.").arg(item.name), MessageKind::Warning, 4s);
        return;
    }
    m_scanning->addWarehouseLookupToCart(item);
    book(m_cartSync->saveCart());
}

}  // namespace velquarin

namespace velquarin {

// ---- catalogue panel ----------------------------------------------------------------------

bool OrderScreenState::showAllCategories() const
{
    return m_core && context().deviceShowAllCategoriesProvider().value();
}

QVariantList OrderScreenState::categories() const
{
    QVariantList out;
    const CatalogData *catalog = m_core ? m_core->catalog() : nullptr;
    if (!catalog)
        return out;
    for (const Category *c : barCategories(*catalog, m_selectedMetaCategoryId)) {
        out.append(QVariantMap{{QStringLiteral("id"), c->id},
                               {QStringLiteral("name"), c->name},
                               {QStringLiteral("color"), c->color.value_or(QString())},
                               {QStringLiteral("selected"), m_selectedCategoryId == c->id}});
    }
    return out;
}

QVariantList OrderScreenState::metaCategories() const
{
    QVariantList out;
    const CatalogData *catalog = m_core ? m_core->catalog() : nullptr;
    if (!catalog)
        return out;
    for (const auto &m : catalog->metaCategories) {
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("name"), m.name},
                               {QStringLiteral("selected"), m_selectedMetaCategoryId == m.id}});
    }
    return out;
}

QObject *OrderScreenState::productsModel() const { return m_productModel.get(); }
QObject *OrderScreenState::sideGroupSelection() const { return m_sideGroups.get(); }

void OrderScreenState::selectMetaCategory(const QString &id)
{
    m_selectedMetaCategoryId = id;
    // In category mode the first category of the meta-category comes with it.
    if (const CatalogData *catalog = m_core ? m_core->catalog() : nullptr; catalog && !showAllCategories()) {
        const auto categories = barCategories(*catalog, m_selectedMetaCategoryId);
        if (!categories.empty())
            m_selectedCategoryId = categories.front()->id;
        else if (!catalog->categories.empty())
            m_selectedCategoryId = catalog->categories.front().id;
    }
    emit categoryChanged();
}

void OrderScreenState::selectCategory(const QString &id)
{
    m_selectedCategoryId = id;
    // A category tap ends a search (the text in the field stays).
    m_searchQuery.clear();
    emit searchChanged();
    emit categoryChanged();
}

void OrderScreenState::refreshProducts()
{
    std::vector<ProductTile> tiles;
    const CatalogData *catalog = m_core ? m_core->catalog() : nullptr;
    if (catalog) {
        CatalogFilter filter;
        filter.depositReturn = isDepositReturn();
        filter.query = m_searchQuery;
        filter.metaMode = showAllCategories();
        filter.categoryId = m_selectedCategoryId;
        filter.metaCategoryId = m_selectedMetaCategoryId;
        for (const Product *p : filterProducts(*catalog, filter)) {
            QString categoryName;
            for (const auto &c : catalog->categories) {
                if (c.id == p->category)
                    categoryName = c.name;
            }
            tiles.push_back({p->id, p->shortLabel && !p->shortLabel->isEmpty() ? *p->shortLabel : p->name,
                             p->color.value_or(QString()), formatCurrency(OrderBooking::effectivePrice(*p)), categoryName});
        }
    }
    m_productModel->apply(std::move(tiles));
}

void OrderScreenState::book(QCoro::Task<void> task, QString action)
{
    QPointer<ScreenState> self(this);
    [](QCoro::Task<void> t, QPointer<ScreenState> s, QString what) -> QCoro::Task<void> {
        // A waiter who is not told that a tap was not stored believes it was.
        try {
            co_await std::move(t);
        } catch (const CartConflictException &) {
            if (alive(s))
                static_cast<OrderScreenState *>(s.data())
                    ->showSnack(notStoredAfterConflict(what), MessageKind::Warning, 5s);
        } catch (const std::exception &e) {
            if (alive(s))
                static_cast<OrderScreenState *>(s.data())->showSnack(notStored(what, QString::fromUtf8(e.what())),
                                                                      MessageKind::Error, 4s);
        }
    }(std::move(task), self, std::move(action));
}

QString OrderScreenState::notStored(const QString &action, const QString &error)
{
    if (action.isEmpty())
        return QStringLiteral("Fehler: ") + error;
    return QStringLiteral("„%1“ wurde nicht gespeichert: %2").arg(action, error);
}

QString OrderScreenState::notStoredAfterConflict(const QString &action)
{
    if (action.isEmpty())
        return CartSync::kConflictMessage;
    return QStringLiteral("„%1“ wurde nicht gespeichert – der Tisch wurde inzwischen aktualisiert. Bitte prüfen und "
                          "erneut tippen.")
        .arg(action);
}

void OrderScreenState::tapProduct(const QString &productId)
{
    if (isMoving())
        return;
    const Product *product = m_core ? findCatalogProduct(m_core->catalog(), productId) : nullptr;
    if (!product)
        return;
    m_dialogProduct = *product;
    m_dialogQuantity = 1;
    switch (m_booking->dialogFor(*product)) {
    case OrderBooking::Dialog::None:
        book(m_booking->addProduct(*product, 1), product->name);
        return;
    case OrderBooking::Dialog::Unavailable:
        return;
    case OrderBooking::Dialog::FlexiblePrice:
        emit dialogRequested(QStringLiteral("flexiblePrice"));
        return;
    case OrderBooking::Dialog::SideGroups:
        m_sideGroups->start(*product, m_core->catalog()->sides);
        emit dialogRequested(QStringLiteral("sideGroups"));
        return;
    case OrderBooking::Dialog::Sides: {
        m_offeredSides.clear();
        for (const auto &s : m_booking->offeredSides(*product)) {
            m_offeredSides.append(QVariantMap{
                {QStringLiteral("id"), s.id},
                {QStringLiteral("name"), s.name},
                {QStringLiteral("priceText"), s.price != 0 ? SideGroupSelection::formatSignedCurrency(s.price) : QString()}});
        }
        emit dialogRequested(QStringLiteral("sides"));
        return;
    }
    }
}

namespace {
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}
}  // namespace

void OrderScreenState::confirmSideGroups(const QString &notes)
{
    if (isMoving())
        return;
    if (!m_dialogProduct || !m_sideGroups->canConfirm())
        return;
    book(m_booking->addProduct(*m_dialogProduct, m_dialogQuantity, SideChoice{m_sideGroups->result(), trimmedOrNone(notes)}),
         m_dialogProduct->name);
}

void OrderScreenState::confirmSides(const QStringList &sideIds, const QString &notes)
{
    if (isMoving())
        return;
    if (!m_dialogProduct)
        return;
    SideChoice choice;
    for (const auto &s : m_booking->offeredSides(*m_dialogProduct)) {
        if (sideIds.contains(s.id))
            choice.sides.push_back(s);
    }
    choice.notes = trimmedOrNone(notes);
    book(m_booking->addProduct(*m_dialogProduct, m_dialogQuantity, std::move(choice)), m_dialogProduct->name);
}

bool OrderScreenState::confirmFlexiblePrice(const QString &priceText, const QString &description)
{
    if (isMoving())
        return false;
    bool ok = false;
    const double price = QString(priceText).trimmed().replace(u',', u'.').toDouble(&ok);
    if (!ok || !(price > 0) || !std::isfinite(price)) {
        showSnack(QStringLiteral("Bitte einen gültigen Preis eingeben."), MessageKind::Error, 4s);
        return false;
    }
    if (description.trimmed().isEmpty()) {
        showSnack(QStringLiteral("Bitte eine Bezeichnung eingeben (z.B. den Artikelnamen)."), MessageKind::Error, 4s);
        return false;
    }
    if (m_dialogProduct)
        book(m_booking->addFlexiblePrice(*m_dialogProduct, m_dialogQuantity, price, description), description.trimmed());
    return true;
}

void OrderScreenState::addQuantity(const QString &productId, int quantity, const QString &note)
{
    if (isMoving())
        return;
    const Product *product = m_core ? findCatalogProduct(m_core->catalog(), productId) : nullptr;
    if (!product || quantity <= 0)
        return;
    if (note.trimmed().isEmpty()) {
        // Without a note the product's own dialogs still apply.
        if (m_booking->dialogFor(*product) == OrderBooking::Dialog::None) {
            book(m_booking->addProduct(*product, quantity), product->name);
        } else {
            tapProduct(productId);
            m_dialogQuantity = quantity;
        }
        return;
    }
    book(m_booking->addWithNote(*product, quantity, note), product->name);
}

}  // namespace velquarin
