/*
 * Offers SumUp as a payment provider whose sales can succeed only as a simulation. A sale runs
 * from startSale through processPayment, which calls initialize first if that has not yet
 * succeeded. The configuration check takes another path: isAvailable loads the merchant settings,
 * requires them to be active and then initializes. Two pieces of state are shared between calls:
 * the last settings that loaded and the initialized flag, which is not cleared once set.
 */
#include "services/terminal/sumup_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "platform/sumup_reader.h"
#include "platform/viva_bridge.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>

VQ_LOGGER(lcSumUp, "SumUpService")

namespace velquarin {

SumUpSettings SumUpSettings::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("SumUpSettings"));
    SumUpSettings s;
    s.id = r.stringOr(QStringLiteral("id"));
    s.affiliateKey = r.stringOr(QStringLiteral("affiliateKey"));
    s.merchantCode = r.stringOr(QStringLiteral("merchantCode"));
    s.isActive = r.boolOr(QStringLiteral("isActive"), false);
    s.accessToken = r.optString(QStringLiteral("accessToken"));
    s.accessTokenExpiresAt = r.optString(QStringLiteral("accessTokenExpiresAt"));
    s.isOAuthConnected = r.boolOr(QStringLiteral("isOAuthConnected"), false);
    s.createdAt = r.stringOr(QStringLiteral("createdAt"));
    s.updatedAt = r.stringOr(QStringLiteral("updatedAt"));
    return s;
}

// The simulation switch is read once, at construction; after that only setSimulation changes it.
SumUpService::SumUpService(ApiClient &api, QObject *parent)
    : QObject(parent), m_api(api), m_simulation(sumUpSimulationSwitchedOn())
{
}

// Asks the server on each call and replaces the cached settings only on success. After a failure
// the caller gets nullopt while m_settings keeps the last good answer.
QCoro::Task<std::optional<SumUpSettings>> SumUpService::loadSettings()
{
    // The service can be destroyed while the request is under way, so self is tested before
    // m_settings is written.
    QPointer<SumUpService> self(this);
    try {
        const HttpResponse response = co_await m_api.get(QStringLiteral("/api/sumup/settings"));
        const std::optional<QJsonObject> answer = ApiClient::okObject(response);
        if (!self || !answer)
            co_return std::nullopt;
        const SumUpSettings settings = SumUpSettings::fromJson(*answer);
        m_settings = settings;
        co_return settings;
    } catch (...) {
        qCWarning(lcSumUp).noquote() << "Error loading SumUp settings:" << errorText(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<bool> SumUpService::isAvailable()
{
    // Works from the cached settings once there are any, so a change on the server is noticed only
    // after another loadSettings.
    std::optional<SumUpSettings> settings = m_settings;
    if (!settings)
        settings = co_await loadSettings();
    // An empty result can also mean that the service was destroyed during the request, so this
    // return has to come before any member is touched again.
    if (!settings || !settings->isActive)
        co_return false;
    if (!m_initialized)
        co_await initialize();
    co_return m_initialized;
}

QCoro::Task<bool> SumUpService::initialize()
{
    if (m_initialized)
        co_return true;
    qCInfo(lcSumUp).noquote() << "Attempting to initialize SumUp SDK...";
    if (sumUpSdkAvailable()) {
        // No platform of this build carries the SDK.
        co_return false;
    }
    qCInfo(lcSumUp).noquote() << "⚠️ SumUp is only supported on iOS and Android";
    // Without the simulation m_initialized stays false, so the next call tries again and a switch
    // turned on in between takes effect. Once initialization has succeeded the switch is not
    // looked at any more.
    if (!m_simulation) {
        qCInfo(lcSumUp).noquote() << QStringLiteral("SumUp is not available on %1").arg(operatingSystemName());
        co_return false;
    }
    qCWarning(lcSumUp).noquote() << QStringLiteral("Running in simulation mode on %1: no money is taken")
                                        .arg(operatingSystemName());
    m_initialized = true;
    co_return true;
}

QCoro::Task<bool> SumUpService::login()
{
    // The simulation does not cover the login: even after a successful initialize the answer is
    // false.
    if (!m_initialized && !co_await initialize())
        co_return false;
    qCInfo(lcSumUp).noquote() << "OAuth login disabled. Using SumUp login dialog only.";
    qCInfo(lcSumUp).noquote() << "🔐 Opening SumUp login dialog...";
    // Without the SDK there is no login dialog: the SDK's "not initialised".
    qCWarning(lcSumUp).noquote() << "❌ SumUp login error: SumUp SDK is not initialized";
    qCWarning(lcSumUp).noquote() << "Error type: SdkNotInitialized";
    co_return false;
}

QCoro::Task<void> SumUpService::logout()
{
    qCInfo(lcSumUp).noquote() << "SumUp logout error: SumUp SDK is not initialized";
    co_return;
}

QCoro::Task<bool> SumUpService::isLoggedIn()
{
    qCInfo(lcSumUp).noquote() << "Error checking SumUp login status: SumUp SDK is not initialized";
    co_return false;
}

QCoro::Task<SumUpPaymentResult> SumUpService::processPayment(QString orderId, QString title, double amount)
{
    Q_UNUSED(title);
    // Passing this point means that initialize succeeded, which only the simulation allows, so
    // what follows never needs a real reader.
    if (!m_initialized && !co_await initialize())
        co_return SumUpPaymentResult{false, std::nullopt, QStringLiteral("SumUp ist nicht initialisiert")};
    qCWarning(lcSumUp).noquote() << QStringLiteral("🧪 Simulated SumUp payment on %1 (no money taken): Amount: €%2, Order: %3")
                                        .arg(operatingSystemName())
                                        .arg(amount, 0, 'f', 2)
                                        .arg(orderId);
    // Awaiting the timer suspends only this coroutine; the event loop keeps running and the till
    // stays responsive. The timer lives in the coroutine frame until the pause is over.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(m_simulatedPaymentTime);
    co_await pause;
    co_return SumUpPaymentResult{true, QStringLiteral("MOCK-%1").arg(QDateTime::currentMSecsSinceEpoch()),
                                 QStringLiteral("Mock payment successful (Desktop Development Mode)")};
}

QCoro::Task<bool> SumUpService::isSupported() { co_return true; }

// The merchant's isActive flag is checked on this path alone. startSale does not load the
// settings, so a caller has to ask here first.
QCoro::Task<bool> SumUpService::isConfigured() { co_return co_await isAvailable(); }

QCoro::Task<PaymentTerminalResult> SumUpService::startSale(PaymentRequest request)
{
    const SumUpPaymentResult result = co_await processPayment(request.orderId, request.title, request.amount);
    if (!result.success)
        co_return PaymentTerminalResult::failed(result.message);
    // Only the simulation gets here on this platform: the booking says so.
    const QJsonObject raw{{QStringLiteral("mode"), QStringLiteral("Simulation")},
                          {QStringLiteral("message"), result.message}};
    // No tip is passed on, so tipAmount() of a simulated sale stays empty.
    co_return PaymentTerminalResult::success(raw, result.transactionCode);
}

}  // namespace velquarin
