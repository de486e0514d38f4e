#pragma once
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "network/http_client.h"

namespace velquarin {

class Preferences;

struct ServerConfigState {
    bool isConfigured = false;
    std::optional<QString> serverUrl;
    bool operator==(const ServerConfigState &) const = default;
};

struct ServerValidationResult {
    bool isValid = false;
    QString url;
    QString message;
};

// The server URL of the device in the preferences store. Every operation
// works on the store it is given.
class ServerConfigService {
public:
    ServerConfigService() = delete;

    // Trimmed, "https://" added without a scheme, one trailing "/" removed.
    static QString normalizeUrl(const QString &url);

    static void setServerUrl(Preferences &prefs, const QString &url);
    static std::optional<QString> getServerUrl(const Preferences &prefs);
    static bool isConfigured(const Preferences &prefs);
    static void clearServerUrl(Preferences &prefs);

    // Asks "<url>/api/health", then "<url>/api"; never raises. The check
    // goes to a server not yet configured, without the authorisation header.
    static QCoro::Task<ServerValidationResult> validateServerUrl(
        QNetworkAccessManager &network, QString input,
        HttpLimits limits = {std::chrono::seconds(10), std::chrono::seconds(10)});

    // Keeps only the server URL and the receipt printer and lock keys, stores
    // the new URL and returns its normal form.
    static QString resetForServerChange(Preferences &prefs, const QString &url);
};

// Holder of the configured flag; the router rebuilds when it changes.
class ServerConfigNotifier : public QObject {
    Q_OBJECT
public:
    explicit ServerConfigNotifier(Preferences &prefs, QObject *parent = nullptr);

    const ServerConfigState &state() const { return m_state; }
    bool isConfigured() const { return m_state.isConfigured; }
    std::optional<QString> serverUrl() const { return m_state.serverUrl; }
    // True once the start-up load has finished.
    bool isLoaded() const { return m_loaded; }

    void setServerUrl(const QString &url);
    void clearServerUrl();

signals:
    void stateChanged();
    void configuredChanged();
    void loaded();

private:
    void initialize();
    void setState(ServerConfigState state);

    Preferences &m_prefs;
    ServerConfigState m_state;
    bool m_loaded = false;
};

}  // namespace velquarin
