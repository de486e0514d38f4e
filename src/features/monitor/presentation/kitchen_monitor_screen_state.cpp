#include "monitor/presentation/kitchen_monitor_screen_state.h"

#include "models/routes.h"
#include "network/api_error.h"
#include "platform/notification_sound.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "services/monitor/monitor_service.h"
#include "toast/toasts.h"
#include "utils/async.h"

#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>

namespace velquarin {

Q_LOGGING_CATEGORY(lcMonitor, "Monitor")

namespace {

const QString kPingAsset = QStringLiteral(":/assets/sounds/ping.mp3");
constexpr std::chrono::milliseconds kRefreshPeriod{5000};

// Pending units per product.
QHash<QString, qint64> pendingByProduct(const Cart &cart)
{
    QHash<QString, qint64> out;
    for (const CartItem &line : cart.items) {
        const qint64 pending = monitor::pendingQuantity(line);
        if (pending > 0)
            out[line.productId] += pending;
    }
    return out;
}

// Whether `fresh` holds pending units `shown` did not: a line another till
// added since the floor data were read.
bool holdsUnseenWork(const Cart &shown, const Cart &fresh)
{
    const QHash<QString, qint64> before = pendingByProduct(shown);
    const QHash<QString, qint64> now = pendingByProduct(fresh);
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (it.value() > before.value(it.key()))
            return true;
    }
    return false;
}

// "Fehler: " and the server's own "error" text when its answer has one.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        if (e.response() && e.response()->data.isObject()) {
            const QJsonValue text = e.response()->data.toObject().value(QStringLiteral("error"));
            if (text.isString() && !text.toString().isEmpty())
                return QStringLiteral("Fehler: ") + text.toString();
        }
    } catch (...) {
    }
    return QStringLiteral("Fehler: ") + errorText(error);
}

}  // namespace

KitchenMonitorScreenState::KitchenMonitorScreenState(QObject *parent)
    : ScreenState(parent),
      m_cards([](const monitor::Card &c) { return c.cartId; },
              {{"cartId", [](const monitor::Card &c) { return QVariant(c.cartId); }},
               {"title", [](const monitor::Card &c) { return QVariant(c.title); }},
               {"ageText", [](const monitor::Card &c) { return QVariant(c.ageText); }},
               {"ageTone", [](const monitor::Card &c) { return QVariant(c.ageTone); }},
               {"kitchenLines", [](const monitor::Card &c) { return QVariant(c.kitchenLines); }},
               {"barLines", [](const monitor::Card &c) { return QVariant(c.barLines); }}})
{
    m_refreshTimer.setInterval(kRefreshPeriod);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (isShown())
            mapData().invalidate();
    });
    connect(&m_cards, &DiffingListModelBase::countChanged, this, &KitchenMonitorScreenState::countsChanged);
}

KitchenMonitorScreenState::~KitchenMonitorScreenState() { dispose(); }

void KitchenMonitorScreenState::setBranchId(const QString &id)
{
    const BranchId branch = BranchId::from(id);
    if (branch != m_branchId) {
        m_branchId = branch;
        emit branchChanged();
    }
}

void KitchenMonitorScreenState::setRefreshInterval(std::chrono::milliseconds interval)
{
    m_refreshTimer.setInterval(interval);
    if (m_refreshTimer.isActive())
        m_refreshTimer.start();
}

AsyncValue<MapDataRef> &KitchenMonitorScreenState::mapData() const { return context().mapDataProvider(m_branchId); }

void KitchenMonitorScreenState::onAttached()
{
    connect(&mapData(), &AsyncValueBase::changed, this, &KitchenMonitorScreenState::onMapDataChanged);
    PosSettingsValue &settings = context().posSettingsProvider();
    connect(&settings, &AsyncValueBase::changed, this, &KitchenMonitorScreenState::onSettingsChanged);
    settings.ensureLoaded();
    mapData().ensureLoaded();
    startAutoRefresh();
    QTimer::singleShot(0, this, &KitchenMonitorScreenState::afterFirstFrame);
    m_wasOff = isOff();
    redraw();
}

void KitchenMonitorScreenState::afterFirstFrame()
{
    if (isShown())
        context().currentBranchIdProvider().set(m_branchId);
}

void KitchenMonitorScreenState::onDisposed()
{
    m_refreshTimer.stop();
    m_sound.reset();
}

void KitchenMonitorScreenState::startAutoRefresh()
{
    m_refreshTimer.stop();
    if (m_autoRefresh && isShown())
        m_refreshTimer.start();
}

bool KitchenMonitorScreenState::isOff() const
{
    if (!isShown())
        return false;
    const PosSettingsValue &settings = context().posSettingsProvider();
    // Exactly "printer-only": any other spelling keeps the monitor running,
    // as do settings that load or failed.
    return !settings.isLoading() && !settings.hasError() && settings.value() &&
           settings.value()->orderOutputMode == QStringLiteral("printer-only");
}

KitchenMonitorScreenState::View KitchenMonitorScreenState::view() const
{
    if (!isShown())
        return View::Loading;
    if (isOff())
        return View::Off;
    const auto &data = mapData();
    const bool failed = data.hasError() && !data.isLoading();
    if (data.value() && *data.value() && !failed)
        return View::Monitor;
    return data.hasError() ? View::Error : View::Loading;
}

QString KitchenMonitorScreenState::errorText() const
{
    if (!isShown() || !mapData().hasError())
        return {};
    return failureText(mapData().error());
}

QString KitchenMonitorScreenState::filterName() const
{
    switch (m_filter) {
    case MonitorFilter::Kitchen:
        return QStringLiteral("kitchen");
    case MonitorFilter::Bar:
        return QStringLiteral("bar");
    case MonitorFilter::All:
        break;
    }
    return QStringLiteral("all");
}

QString KitchenMonitorScreenState::emptyText() const
{
    switch (m_filter) {
    case MonitorFilter::Kitchen:
        return QStringLiteral("Keine offenen Bestellungen für die Küche");
    case MonitorFilter::Bar:
        return QStringLiteral("Keine offenen Bestellungen für die Bar");
    case MonitorFilter::All:
        break;
    }
    return QStringLiteral("Keine offenen Bestellungen für alle Bereiche");
}

void KitchenMonitorScreenState::onMapDataChanged()
{
    const auto &data = mapData();
    // Ids whose completion was answered leave the completing set with the
    // first floor data fetched afterwards, whatever they show: data fetched
    // before the answer still list the cart as open, and a seat that orders
    // again right after must not stay hidden.
    if (!data.isLoading() && !data.hasError() && !m_releaseOnNextData.isEmpty()) {
        m_completing -= m_releaseOnNextData;
        m_releaseOnNextData.clear();
    }
    emit viewChanged();
    if (!data.isLoading())
        redraw();
}

void KitchenMonitorScreenState::onSettingsChanged()
{
    emit viewChanged();
    if (isOff() != m_wasOff)
        redraw();
}

void KitchenMonitorScreenState::redraw()
{
    if (!isShown())
        return;
    const bool off = isOff();
    m_wasOff = off;
    const auto &value = mapData().value();
    if (off || !value || !*value) {
        // The first derivation after the monitor comes back is silent again.
        if (off)
            m_pendingKeys.reset();
        return;
    }
    const MapData &data = **value;
    monitor::Derivation d = monitor::derive(data.carts, m_filter, m_completing, m_pendingKeys);
    m_completing = d.completing;
    m_releaseOnNextData &= m_completing;
    if (d.ping)
        playNotificationSound();
    m_pendingKeys = d.pendingKeys;

    const QDateTime now = m_now();
    std::vector<monitor::Card> rows;
    rows.reserve(d.shown.size());
    for (int index : d.shown)
        rows.push_back(monitor::buildCard(data.carts[size_t(index)], data, m_filter, now));
    m_counts = std::move(d);
    m_cards.apply(rows);
    emit countsChanged();
}

void KitchenMonitorScreenState::playNotificationSound()
{
    if (!m_soundOn)
        return;
    if (!m_sound) {
        m_sound = context().makeNotificationSound();
        connect(m_sound.get(), &NotificationSound::failed, this, [](const QString &error) {
            qCWarning(lcMonitor).noquote() << QStringLiteral("Could not play notification sound: ") + error;
        });
    }
    m_sound->stop();
    m_sound->play(kPingAsset);
}

void KitchenMonitorScreenState::back()
{
    if (isShown())
        router().go(routes::map(m_branchId));
}

void KitchenMonitorScreenState::setFilter(const QString &filter)
{
    const MonitorFilter next = filter == u"kitchen" ? MonitorFilter::Kitchen
                               : filter == u"bar"   ? MonitorFilter::Bar
                                                    : MonitorFilter::All;
    if (next == m_filter)
        return;
    m_filter = next;
    emit filterChanged();
    redraw();
}

void KitchenMonitorScreenState::toggleSound()
{
    m_soundOn = !m_soundOn;
    emit flagsChanged();
    redraw();
}

void KitchenMonitorScreenState::toggleAutoRefresh()
{
    m_autoRefresh = !m_autoRefresh;
    emit flagsChanged();
    redraw();
    startAutoRefresh();
}

void KitchenMonitorScreenState::refresh()
{
    if (isShown())
        mapData().invalidate();
}

void KitchenMonitorScreenState::complete(const QString &cartId) { runDetached(handleCompleteOrder(cartId)); }

QCoro::Task<void> KitchenMonitorScreenState::handleCompleteOrder(QString cartId)
{
    if (!isShown() || m_completing.contains(cartId))
        co_return;
    const auto &value = mapData().value();
    if (!value || !*value)
        co_return;
    const MapDataRef data = *value;
    const auto it = std::find_if(data->carts.begin(), data->carts.end(), [&](const Cart &c) { return c.id == cartId; });
    if (it == data->carts.end())
        co_return;
    const Cart shown = *it;

    m_completing.insert(cartId);
    redraw();

    const QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    const BranchId branch = m_branchId;
    std::exception_ptr error;
    bool completed = false;
    try {
        // The cook saw the card as the last floor data had it; another till
        // may have added to the order since. Those units must reach the
        // kitchen's eyes before the cart is marked done.
        const std::optional<Cart> fresh = co_await context.cartService().getCart(shown.seatId, branch);
        if (!alive(self))
            co_return;
        if (fresh && fresh->id == cartId && holdsUnseenWork(shown, *fresh)) {
            qCInfo(lcMonitor).noquote() << QStringLiteral("Cart %1 holds new units: shown again").arg(cartId);
            context.mapDataProvider(branch).invalidate();
            m_releaseOnNextData.insert(cartId);
            co_return;
        }
        co_await context.monitorService().completeCart(cartId);
        completed = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (completed) {
        context.mapDataProvider(branch).invalidate();
        if (!alive(self))
            co_return;
        m_releaseOnNextData.insert(cartId);
        toasts().showAppToast(QStringLiteral("Bestellung fertig"), MessageKind::Info);
        co_return;
    }
    if (!alive(self))
        co_return;
    const QString text = failureText(error);
    qCWarning(lcMonitor).noquote() << QStringLiteral("Could not complete cart %1: %2").arg(cartId, text);
    m_completing.remove(cartId);
    m_releaseOnNextData.remove(cartId);
    redraw();
    toasts().show(text, MessageKind::Error);
}

}  // namespace velquarin
