/*
 * Stores the server address of the device, checks a new one over the network, and tells listeners
 * when it changes. The service functions work directly on the preferences store, while the
 * notifier keeps a copy of the setting in memory and passes the address on to
 * ApiConfig::runtimeBaseUrl. The notifier updates ApiConfig before it emits its signals, so a slot
 * that sends a request at once already uses the new address.
 */
#include "config/server_config.h"

#include "config/api_config.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QSet>

VQ_LOGGER(lcServerConfig, "ServerConfigNotifier")

namespace velquarin {

namespace {
const QString kServerUrlKey = QStringLiteral("server_url");

HttpRequest getRequest(const QString &url)
{
    HttpRequest r;
    r.url = QUrl(url);
    return r;
}
}  // namespace

QString ServerConfigService::normalizeUrl(const QString &url)
{
    QString u = url.trimmed();
    if (!u.startsWith(QLatin1String("http://")) && !u.startsWith(QLatin1String("https://")))
        u.prepend(QLatin1String("https://"));
    if (u.endsWith(u'/'))
        u.chop(1);
    return u;
}

void ServerConfigService::setServerUrl(Preferences &prefs, const QString &url)
{
    prefs.setString(kServerUrlKey, normalizeUrl(url));
}

std::optional<QString> ServerConfigService::getServerUrl(const Preferences &prefs)
{
    return prefs.getString(kServerUrlKey);
}

// An empty stored address counts as not configured, although getServerUrl would return it.
bool ServerConfigService::isConfigured(const Preferences &prefs)
{
    const auto url = prefs.getString(kServerUrlKey);
    return url && !url->isEmpty();
}

void ServerConfigService::clearServerUrl(Preferences &prefs) { prefs.remove(kServerUrlKey); }

QCoro::Task<ServerValidationResult> ServerConfigService::validateServerUrl(QNetworkAccessManager &network,
                                                                           QString input, HttpLimits limits)
{
    const QString u = normalizeUrl(input);
    HttpClient http(network, limits);
    const QString ok = QStringLiteral("Server erfolgreich verbunden");
    const QString unreachable = QStringLiteral("Server nicht erreichbar");

    // An answer other than 200 that does not raise ends the check here; only an exception leads to
    // the second address. That request stands after the handler because co_await is not allowed
    // inside one.
    try {
        const auto health = co_await http.sendChecked(getRequest(u + QStringLiteral("/api/health")));
        co_return health.status == 200 ? ServerValidationResult{true, u, ok}
                                       : ServerValidationResult{false, u, unreachable};
    } catch (const std::exception &) {
        // Fall through to the second address.
    }
    try {
        const auto api = co_await http.sendChecked(getRequest(u + QStringLiteral("/api")));
        co_return api.status == 200 ? ServerValidationResult{true, u, ok}
                                    : ServerValidationResult{false, u, unreachable};
    } catch (const ApiError &e) {
        // A 404 still proves that a server answered at this address, so it passes.
        if (e.status() == 404)
            co_return ServerValidationResult{true, u, ok};
        // A refused or unreachable connection already reads "Verbindungsfehler: …".
        const QString text = e.kind() == ApiError::Kind::ConnectionError
                                 ? e.message()
                                 : QStringLiteral("Verbindungsfehler: %1").arg(e.message());
        // When the second request raises, the result carries the input as typed; the results above
        // carry the normalized address.
        co_return ServerValidationResult{false, input, text};
    } catch (const std::exception &e) {
        co_return ServerValidationResult{false, input,
                                         QStringLiteral("Verbindungsfehler: %1").arg(QString::fromUtf8(e.what()))};
    }
}

// Changes the store alone; ApiConfig and the notifier keep their values until they are set
// themselves.
QString ServerConfigService::resetForServerChange(Preferences &prefs, const QString &url)
{
    const QString normal = normalizeUrl(url);
    // What is not listed is deleted, so the sign-in, branch and staff of the old server go too,
    // and a new device setting must be added here to survive. The address key is listed so that
    // the old value stays until the new one overwrites it.
    static const QSet<QString> kept{kServerUrlKey, QStringLiteral("printer_ip"), QStringLiteral("printer_port"),
                                    QStringLiteral("printer_model"), QStringLiteral("device_lock_after_checkout")};
    for (const auto &key : prefs.keys()) {
        if (!kept.contains(key))
            prefs.remove(key);
    }
    prefs.setString(kServerUrlKey, normal);
    return normal;
}

ServerConfigNotifier::ServerConfigNotifier(Preferences &prefs, QObject *parent)
    : QObject(parent), m_prefs(prefs)
{
    // Runs to its end inside the constructor, so loaded() is emitted before anyone can connect;
    // creators have to ask isLoaded() instead.
    initialize();
}

void ServerConfigNotifier::setState(ServerConfigState state)
{
    // Both comparisons need the old state, and the signals need the new one in place. Going from
    // one address to another emits stateChanged only, as the flag stays true; setting an equal
    // state emits nothing.
    const bool configuredChanged_ = state.isConfigured != m_state.isConfigured;
    const bool changed = !(state == m_state);
    m_state = std::move(state);
    if (changed)
        emit stateChanged();
    if (configuredChanged_)
        emit configuredChanged();
}

void ServerConfigNotifier::initialize()
{
    // Reading the store cannot block: the load runs at once, without a time
    // limit around it.
    try {
        qCInfo(lcServerConfig) << "Starting initialization...";
        const bool isConfigured = ServerConfigService::isConfigured(m_prefs);
        qCInfo(lcServerConfig).noquote() << "isConfigured:" << (isConfigured ? "true" : "false");
        std::optional<QString> url;
        if (isConfigured) {
            url = ServerConfigService::getServerUrl(m_prefs);
            qCInfo(lcServerConfig).noquote() << "Retrieved URL from storage:" << url.value_or(QStringLiteral("null"));
            ApiConfig::runtimeBaseUrl = url;
        } else {
            qCInfo(lcServerConfig) << "No server URL configured, ApiConfig will use development URL";
            ApiConfig::runtimeBaseUrl.reset();
        }
        setState({isConfigured, url});
        qCInfo(lcServerConfig).noquote()
            << QStringLiteral("Initialization complete. State: isConfigured=%1, serverUrl=%2")
                   .arg(isConfigured ? QStringLiteral("true") : QStringLiteral("false"),
                        url.value_or(QStringLiteral("null")));
    } catch (const std::exception &e) {
        qCInfo(lcServerConfig).noquote() << "ERROR during initialization:" << e.what();
        qCInfo(lcServerConfig).noquote() << "Stack:" << typeid(e).name();
        setState({});
    }
    // Stands after the try, so a failed load also counts as finished, with the unconfigured state.
    m_loaded = true;
    emit loaded();
}

void ServerConfigNotifier::setServerUrl(const QString &url)
{
    ServerConfigService::setServerUrl(m_prefs, url);
    ApiConfig::runtimeBaseUrl = url;
    setState({true, url});
}

void ServerConfigNotifier::clearServerUrl()
{
    ServerConfigService::clearServerUrl(m_prefs);
    // From here on baseUrl() gives the development address again.
    ApiConfig::runtimeBaseUrl.reset();
    setState({false, std::nullopt});
}

}  // namespace velquarin
