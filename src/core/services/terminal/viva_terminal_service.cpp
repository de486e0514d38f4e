/*
 * Loads and judges the merchant's Viva settings and answers sales as unsupported on this platform.
 * loadSettingsSnapshot does the work: it fetches the settings, caches them and classifies them,
 * and both loadSettings and isConfigured build on it. Failures to load become an "unreachable"
 * snapshot instead of an exception. The tap-to-pay variant reuses the sale and the settings check
 * and adds its own condition and request values.
 */
#include "services/terminal/viva_terminal_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "platform/viva_bridge.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcViva, "VivaTerminal")

namespace velquarin {

namespace {
bool filled(const std::optional<QString> &text) { return text && !text->isEmpty(); }

VivaSettingsSnapshot classify(const std::optional<VivaSettings> &settings)
{
    // Not configured takes precedence over the active flag: with neither a merchant ID nor a
    // terminal, even isActive = true gives notConfigured. One of the two is enough for the flag to
    // decide.
    if (!settings || (!filled(settings->merchantId) && !settings->hasTerminal()))
        return {VivaSettingsStatus::notConfigured, settings, std::nullopt};
    return {settings->isActive ? VivaSettingsStatus::active : VivaSettingsStatus::inactive, settings, std::nullopt};
}
}  // namespace

// Either of the two IDs will do; an empty text counts as missing.
bool VivaSettings::hasTerminal() const { return filled(terminalId) || filled(sourceTerminalId); }

VivaSettings VivaSettings::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("VivaSettings"));
    VivaSettings s;
    s.isActive = r.boolOr(QStringLiteral("isActive"), false);
    s.merchantId = r.optString(QStringLiteral("merchantId"));
    s.terminalId = r.optString(QStringLiteral("terminalId"));
    s.sourceTerminalId = r.optString(QStringLiteral("sourceTerminalId"));
    s.clientTransactionPrefix = r.optString(QStringLiteral("clientTransactionPrefix"));
    // The fallbacks are the values the fresh struct already holds, so the defaults are defined in
    // one place only.
    s.currency = r.stringOr(QStringLiteral("currency"), s.currency);
    s.mode = r.stringOr(QStringLiteral("mode"), s.mode);
    s.tapToPayEnabled = r.boolOr(QStringLiteral("tapToPayEnabled"), false);
    return s;
}

VivaTerminalService::VivaTerminalService(ApiClient &api, QObject *parent) : QObject(parent), m_api(api) {}

QCoro::Task<bool> VivaTerminalService::isSupported() { co_return vivaBridgeAvailable(); }

QCoro::Task<VivaSettingsSnapshot> VivaTerminalService::loadSettingsSnapshot(bool forceRefresh)
{
    // Cached settings are classified again without a request until the caller forces a refresh.
    if (m_settings && !forceRefresh)
        co_return classify(m_settings);
    QPointer<VivaTerminalService> self(this);
    try {
        const HttpResponse response = co_await m_api.get(QStringLiteral("/api/viva/settings"));
        // The service may be gone after the wait; m_settings must not be written then, and the
        // caller gets a blank snapshot.
        if (!self)
            co_return VivaSettingsSnapshot{};
        const std::optional<QJsonObject> answer = ApiClient::okObject(response);
        // A failed refresh leaves m_settings alone, so this call reports unreachable while the
        // next unforced one still answers from the last good settings.
        if (!answer)
            co_return VivaSettingsSnapshot{VivaSettingsStatus::unreachable, std::nullopt,
                                           QStringLiteral("HTTP %1").arg(response.status)};
        m_settings = VivaSettings::fromJson(*answer);
        co_return classify(m_settings);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qCInfo(lcViva).noquote() << "Failed to load settings: " + error;
        co_return VivaSettingsSnapshot{VivaSettingsStatus::unreachable, std::nullopt, error};
    }
}

QCoro::Task<std::optional<VivaSettings>> VivaTerminalService::loadSettings()
{
    const VivaSettingsSnapshot snapshot = co_await loadSettingsSnapshot();
    // Drops the status and the error text: no settings here can mean a server that was not
    // reached, which isConfigured then reports as false. Callers who need the difference use the
    // snapshot.
    co_return snapshot.settings;
}

// Stricter than the snapshot's "active": a merchant ID without a terminal can be active there, but
// does not qualify for a sale.
bool VivaTerminalService::settingsQualify(const VivaSettings &settings) const
{
    return settings.isActive && settings.hasTerminal();
}

bool VivaTapToPayService::settingsQualify(const VivaSettings &settings) const
{
    return VivaTerminalService::settingsQualify(settings) && settings.tapToPayEnabled;
}

QCoro::Task<bool> VivaTerminalService::isConfigured()
{
    const std::optional<VivaSettings> settings = co_await loadSettings();
    co_return settings && settingsQualify(*settings);
}

QCoro::Task<bool> VivaTerminalService::initialize()
{
    // Without the bridge there is nothing to initialise.
    co_return false;
}

QCoro::Task<PaymentTerminalResult> VivaTerminalService::startSale(PaymentRequest request)
{
    Q_UNUSED(request);
    // Returned as a result, since startSale must not throw; the request is not read and nothing is
    // sent.
    co_return PaymentTerminalResult::unsupported(QStringLiteral("Viva.com ist auf %1 nicht verfügbar").arg(operatingSystemName()));
}

QCoro::Task<PaymentTerminalResult> VivaTapToPayService::startSale(PaymentRequest request)
{
    // Overwrites whatever the caller set; request is this coroutine's own copy, so the caller's
    // object stays unchanged.
    request.currency = QStringLiteral("EUR");
    request.preferTapToPay = true;
    co_return co_await VivaTerminalService::startSale(std::move(request));
}

}  // namespace velquarin
