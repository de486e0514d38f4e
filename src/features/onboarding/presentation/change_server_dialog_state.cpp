/*
 * Moves the app to another server in a single run of submit(): check the address, sign out, reset
 * the preferences, set the URL, then close and go to server setup. Sign-out and reset wait until
 * the address has proved valid, so a mistyped one leaves the session untouched. The saving flag
 * spans the run and turns away a second submit; a failure clears it and leaves an error text.
 */
#include "onboarding/presentation/change_server_dialog_state.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "network/api_error.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "utils/preferences.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/logging.h"

VQ_LOGGER(lcChangeServer, "ChangeServerDialog")

namespace velquarin {

ChangeServerDialogState::Uses ChangeServerDialogState::usesOf(AppContext &app)
{
    return {.network = app.network(),
            .authNotifier = app.authNotifier(),
            .preferences = app.preferences(),
            .serverConfig = app.serverConfig()};
}

ChangeServerDialogState::ChangeServerDialogState(QObject *parent) : ScreenState(parent) {}

void ChangeServerDialogState::setUrl(const QString &url)
{
    if (url != m_url) {
        m_url = url;
        emit urlChanged();
    }
}

void ChangeServerDialogState::setSaving(bool saving)
{
    if (saving != m_saving) {
        m_saving = saving;
        emit savingChanged();
    }
}

void ChangeServerDialogState::setError(const QString &error)
{
    m_error = error;
    emit errorChanged();
}

void ChangeServerDialogState::save() { runDetached(submit()); }

QCoro::Task<void> ChangeServerDialogState::submit()
{
    if (!isShown() || m_saving)
        co_return;
    QPointer<ScreenState> self(this);
    setSaving(true);
    setError({});
    // Fetched before the first wait, so the steps after the logout need neither this object nor
    // its context.
    const Uses uses = usesOf(context());
    const ServerValidationResult result = co_await ServerConfigService::validateServerUrl(uses.network, m_url, m_limits);
    if (!alive(self))
        co_return;  // closed meanwhile: nothing is changed
    if (!result.isValid) {
        setError(result.message);
        setSaving(false);
        co_return;
    }
    try {
        co_await uses.authNotifier.logout();
        // Runs without an alive() check: once signed out, the reset and the new URL go through
        // even if the dialog was closed during the logout. Only locals are used up to that point.
        // A logout that throws skips both steps.
        const QString url = ServerConfigService::resetForServerChange(uses.preferences, result.url);
        uses.serverConfig.setServerUrl(url);
    } catch (...) {
        // Not left in the saving state: the user sees why and may retry.
        const QString text = errorText(std::current_exception());
        qCInfo(lcChangeServer).noquote() << "Server change failed:" << text;
        if (alive(self)) {
            setError(QStringLiteral("Fehler: ") + text);
            setSaving(false);
        }
        co_return;
    }
    if (!alive(self))
        co_return;
    emit finished();
    router().go(routes::serverSetup());
    toasts().show(QStringLiteral("Server-URL wurde geändert. Bitte neu anmelden."), MessageKind::Success,
                  std::chrono::seconds(4));
}

}  // namespace velquarin
