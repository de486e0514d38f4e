#pragma once
#include <QObject>

#include <memory>

#include "auth/auth_notifier.h"
#include "network/http_client.h"

namespace velquarin {

class ApiClient;
class AuthService;
class Preferences;
class ServerConfigNotifier;

// The composition root: owns every app-wide object, each created on first
// use, and the per-branch families. Tests build their own context over a
// temporary preferences file and an in-process stand-in server.
class AppContext : public QObject {
    Q_OBJECT
public:
    explicit AppContext(std::unique_ptr<Preferences> preferences, QObject *parent = nullptr);
    ~AppContext() override;

    // Limits applied to objects created afterwards (tests shorten them).
    void setHttpLimits(HttpLimits limits);
    void setAuthLimits(AuthNotifier::Limits limits) { m_authLimits = limits; }

    Preferences &preferences() { return *m_preferences; }
    ApiClient &apiClient();                   // apiClientProvider
    AuthService &authService();               // authServiceProvider
    AuthNotifier &authNotifier();             // authStateProvider
    ServerConfigNotifier &serverConfig();     // serverConfigProvider

private:
    std::unique_ptr<Preferences> m_preferences;
    HttpLimits m_httpLimits;
    AuthNotifier::Limits m_authLimits;
    ApiClient *m_apiClient = nullptr;
    std::unique_ptr<AuthService> m_authService;
    AuthNotifier *m_authNotifier = nullptr;
    ServerConfigNotifier *m_serverConfig = nullptr;
};

}  // namespace velquarin
