#include "checkout/presentation/checkout_loading.h"
#include "services/voucher_service.h"

#include "order/models/split_cart_record.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "services/cart/cart_line_merge.h"
#include "services/cart/cart_service.h"
#include "services/map_service.h"
#include "services/payment/payment_controller.h"
#include "services/payment_service.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "services/terminal/zvt_terminal_service.h"
#include "utils/async.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QPointer>
#include <QUuid>

#include <algorithm>

VQ_LOGGER(lcCheckout, "CheckoutScreen")

namespace velquarin {

namespace {

QCoro::Task<void> registerOnTerminal(std::shared_ptr<ZvtTerminalService> terminal)
{
    co_await terminal->initialize();
}

// Opens and registers the links of the ZVT terminals this checkout's card
// methods pay on, while the waiter reads out the total: the registration and
// the pause for the terminal's last frames after it no longer delay the
// guest's first card sale on a new link. A link already registered stays as
// it is; a failure here only means the sale registers itself, as before.
QCoro::Task<void> registerCardTerminals(CheckoutUses uses, std::vector<PaymentMethod> methods,
                                        BranchId branch)
{
    for (const PaymentMethod &method : methods) {
        if (!uses.app)
            co_return;
        if (!method.isCard || method.isDisabled)
            continue;
        std::optional<ZvtTerminalConfig> terminal;
        try {
            const QString methodId = method.id;
            terminal = co_await uses.zvtTerminalDirectory.getTerminalForPayment(methodId, branch.toServer());
        } catch (...) {
            qCInfo(lcCheckout).noquote() << "Terminal mapping lookup failed:" << errorText(std::current_exception());
        }
        if (!uses.app)
            co_return;
        PaymentProviderRegistry &registry = uses.paymentProviderRegistry;
        if (terminal) {
            runDetached(registerOnTerminal(registry.getForTerminal(*terminal)));
            continue;
        }
        const std::optional<QString> provider = method.resolvedTerminalProvider();
        // The registry owns its fixed providers for the app's run.
        if (auto *zvt = provider ? dynamic_cast<ZvtTerminalService *>(registry.get(*provider)) : nullptr)
            runDetached(registerOnTerminal(std::shared_ptr<ZvtTerminalService>(zvt, [](ZvtTerminalService *) {})));
    }
}

std::optional<QDateTime> parseStamp(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

}  // namespace

CheckoutLoading::CheckoutLoading(CheckoutCore &core, QObject *parent) : QObject(parent), m_core(core)
{
    m_cartTimer.setSingleShot(true);
    m_methodTimer.setSingleShot(true);
    connect(&m_cartTimer, &QTimer::timeout, this, [this] { runDetached(loadCart(m_nextCartAttempt)); });
    connect(&m_methodTimer, &QTimer::timeout, this, [this] { runDetached(loadPaymentMethods(m_nextMethodAttempt)); });
}

void CheckoutLoading::start()
{
    runDetached(loadCart());
    runDetached(loadPaymentMethods());
    runDetached(loadSeatInfo());
    runDetached(loadQuickVouchers());
}

void CheckoutLoading::stop()
{
    m_cartTimer.stop();
    m_methodTimer.stop();
}

void CheckoutLoading::retryNow()
{
    if (m_cartTimer.isActive()) {
        m_cartTimer.stop();
        runDetached(loadCart(m_nextCartAttempt));
    }
    if (m_methodTimer.isActive()) {
        m_methodTimer.stop();
        runDetached(loadPaymentMethods(m_nextMethodAttempt));
    }
}

std::chrono::milliseconds CheckoutLoading::retryDelay(int attempt) const
{
    return m_core.timings.retryStep * std::clamp(attempt, 1, 5);
}

void CheckoutLoading::scheduleCart(int attempt, std::chrono::milliseconds delay)
{
    m_nextCartAttempt = attempt;
    m_cartTimer.start(delay);
}

void CheckoutLoading::scheduleMethods(int attempt, std::chrono::milliseconds delay)
{
    m_nextMethodAttempt = attempt;
    m_methodTimer.start(delay);
}

QCoro::Task<void> CheckoutLoading::loadCart(int attempt)
{
    CheckoutCore &core = m_core;
    if (core.route.isSplit) {
        qCInfo(lcCheckout).noquote() << "Loading split cart from the preferences store";
        co_await loadSplitCart();
        co_return;
    }
    QPointer<CheckoutLoading> self(this);
    try {
        const QString key = core.route.seatId.toServer();
        qCInfo(lcCheckout).noquote() << QStringLiteral("Loading cart for seatId: %1 (attempt %2)").arg(key).arg(attempt);
        std::optional<Cart> cart = co_await core.uses.cartService.getCart(core.route.seatId, core.route.branchId);
        if (!self || !core.isShown())
            co_return;
        if (attempt < kReads) {
            const auto expected = parseStamp(core.route.expectedUpdatedAt);
            const auto loaded = cart ? parseStamp(cart->updatedAt) : std::nullopt;
            const bool stale = expected && loaded && *loaded < *expected;
            if (stale)
                qCInfo(lcCheckout).noquote()
                    << QStringLiteral("Cart-Stand veraltet (loaded=%1 < expected=%2) — warte auf frische Projektion...")
                           .arg(cart->updatedAt, *core.route.expectedUpdatedAt);
            if (!cart || cart->status == CartStatus::active || stale) {
                const auto wait = core.timings.rereadStep * attempt;
                qCInfo(lcCheckout).noquote()
                    << QStringLiteral("Cart %1 — waiting for latest save, retrying in %2ms (attempt %3/%4)...")
                           .arg(cart ? QStringLiteral("status=") + cart->status : QStringLiteral("null"))
                           .arg(wait.count())
                           .arg(attempt)
                           .arg(kReads);
                scheduleCart(attempt + 1, wait);
                co_return;
            }
        }
        if (cart)
            cart = cart->copyWith(normalizeCartLines(cart->items));
        core.state.cart = std::move(cart);
        core.state.isLoading = false;
        core.state.cartLoadFailures = 0;
        if (!core.state.cart)
            core.state.error = QStringLiteral("Kein Warenkorb gefunden");
        core.changed();
        co_return;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCWarning(lcCheckout).noquote() << QStringLiteral("Error loading cart (attempt %1): %2").arg(attempt).arg(error);
        if (!self || !core.isShown())
            co_return;
        ++core.state.cartLoadFailures;
        core.state.lastLoadError = error;
        core.changed();
    }
    const auto wait = retryDelay(attempt);
    qCInfo(lcCheckout).noquote() << QStringLiteral("Retrying cart load in %1ms...").arg(wait.count());
    scheduleCart(attempt + 1, wait);
}

QCoro::Task<void> CheckoutLoading::loadSplitCart()
{
    CheckoutCore &core = m_core;
    Preferences &prefs = core.uses.preferences;
    const QString key = splitCartKey(core.route.branchId, core.route.seatId);
    const std::optional<QString> text = prefs.getString(key);
    if (!text) {
        if (core.isShown()) {
            core.state.isLoading = false;
            core.state.error = QStringLiteral("Keine Split-Daten gefunden");
            core.changed();
        }
        co_return;
    }
    try {
        SplitCartRecord record = SplitCartRecord::read(*text);
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        Cart cart;
        cart.id = QStringLiteral("split_") + core.route.seatId.toRoute();
        cart.seatId = core.route.seatId;
        cart.createdAt = now;
        cart.updatedAt = now;
        cart.status = CartStatus::checkout;
        std::vector<SplitItemRef> refs;
        for (CartItem &line : record.items) {
            refs.push_back(SplitItemRef{splitLineIdentifier(line), line.quantity});
            cart.items.push_back(std::move(line));
        }
        if (core.isShown()) {
            core.state.splitCartId = record.cartId;
            core.state.cart = std::move(cart);
            core.state.splitItems = std::move(refs);
            core.state.splitPart = QUuid::createUuid().toString(QUuid::WithoutBraces);
            core.state.isLoading = false;
            core.changed();
        }
        // Read once: a second checkout of the same seat must not pay it again.
        prefs.remove(key);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCWarning(lcCheckout).noquote() << "Error loading split cart:" << error;
        if (core.isShown()) {
            core.state.isLoading = false;
            core.state.error = QStringLiteral("Fehler beim Laden der Split-Daten: ") + error;
            core.changed();
        }
    }
}

QCoro::Task<void> CheckoutLoading::loadPaymentMethods(int attempt)
{
    CheckoutCore &core = m_core;
    QPointer<CheckoutLoading> self(this);
    try {
        std::vector<PaymentMethod> methods = co_await core.uses.paymentService.getPaymentMethods();
        if (!self || !core.isShown())
            co_return;
        std::optional<PaymentMethod> chosen;
        if (const auto last = core.uses.preferences.getString(PaymentController::lastPaymentMethodKey(core.route.branchId))) {
            const auto it = std::find_if(methods.begin(), methods.end(),
                                         [&](const PaymentMethod &m) { return m.id == *last; });
            // The voucher method paid the last bill only because a voucher
            // covered it: this bill has none yet.
            if (it != methods.end() && !it->isVoucher()) {
                chosen = *it;
                qCInfo(lcCheckout).noquote() << "Restored last used payment:" << it->name;
            }
        }
        if (!chosen) {
            const auto it = std::find_if(methods.begin(), methods.end(), [](const PaymentMethod &m) { return m.isDefault; });
            if (it != methods.end())
                chosen = *it;
        }
        core.state.paymentMethods = std::move(methods);
        core.state.isLoadingPaymentMethods = false;
        core.state.methodLoadFailures = 0;
        // Split mode keeps its parts and no single method.
        core.state.selectedPaymentMethod = core.state.isSplitPayment ? std::nullopt : chosen;
        core.changed();
        runDetached(registerCardTerminals(core.uses, core.state.paymentMethods, core.route.branchId));
        co_return;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCWarning(lcCheckout).noquote()
            << QStringLiteral("Error loading payment methods (attempt %1): %2").arg(attempt).arg(error);
        if (!self || !core.isShown())
            co_return;
        ++core.state.methodLoadFailures;
        core.state.lastLoadError = error;
        core.changed();
    }
    const auto wait = retryDelay(attempt);
    qCInfo(lcCheckout).noquote() << QStringLiteral("Retrying in %1ms...").arg(wait.count());
    scheduleMethods(attempt + 1, wait);
}

QCoro::Task<void> CheckoutLoading::loadSeatInfo()
{
    CheckoutCore &core = m_core;
    QPointer<CheckoutLoading> self(this);
    try {
        const MapData data = co_await core.uses.mapService.getMapData(core.route.branchId);
        if (!self || !core.isShown())
            co_return;
        const SeatId &id = core.route.seatId;
        auto found = std::find_if(data.seats.begin(), data.seats.end(),
                                  [&](const Seat &s) { return s.id == id; });
        Seat seat;
        if (found != data.seats.end()) {
            seat = *found;
        } else {
            seat.id = id;
            seat.name = QStringLiteral("Tisch ") + id.key();
            seat.active = true;
        }
        core.state.seat = std::move(seat);
        core.state.isKioskMode = data.branch.isKioskMode;
        core.changed();
    } catch (...) {
        qCWarning(lcCheckout).noquote() << "Error loading seat info:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> CheckoutLoading::loadQuickVouchers()
{
    CheckoutCore &core = m_core;
    QPointer<CheckoutLoading> self(this);
    try {
        const HttpResponse answer = co_await VoucherService(core.uses.apiClient).quickVouchers(core.route.branchId);
        if (!answer.data.isObject())
            throw ApiError(ApiError::Kind::BadResponse, QStringLiteral("Antwort ist kein Objekt"), answer);
        std::vector<QJsonObject> vouchers;
        for (const QJsonValue &v : answer.data.toObject().value(QStringLiteral("vouchers")).toArray()) {
            if (v.isObject())
                vouchers.push_back(v.toObject());
        }
        if (!self || !core.isShown())
            co_return;
        core.state.quickVouchers = std::move(vouchers);
        core.changed();
    } catch (...) {
        qCDebug(lcCheckout).noquote() << "Quick-Gutscheine konnten nicht geladen werden:"
                                      << errorText(std::current_exception());
    }
}

}  // namespace velquarin
