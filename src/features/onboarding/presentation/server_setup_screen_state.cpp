/*
 * Connects the app to the server the user names, either by a short tenant name or by a full
 * address. submit() builds the address, has it validated, stores the URL, signs out, shows a toast
 * and opens the login page after a pause. The busy flag blocks a second run meanwhile. Failures
 * put a text on the form and clear the flag.
 */
#include "onboarding/presentation/server_setup_screen_state.h"

#include "models/routes.h"
#include "onboarding/presentation/change_server_dialog_state.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "network/api_error.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QTimer>

VQ_LOGGER(lcServerSetup, "ServerSetup")

namespace velquarin {

namespace {
bool isFullAddress(const QString &s)
{
    return s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://"));
}
}  // namespace

ServerSetupScreenState::ServerSetupScreenState(QObject *parent) : ScreenState(parent) {}

QString ServerSetupScreenState::tenantSuffix() { return QStringLiteral(VQ_TENANT_DOMAIN_SUFFIX); }

void ServerSetupScreenState::setInput(const QString &text)
{
    const QString lower = text.toLower();
    if (lower == m_input)
        return;
    m_input = lower;
    emit inputChanged();
}

QString ServerSetupScreenState::preview() const
{
    if (m_input.isEmpty() || isFullAddress(m_input))
        return {};
    return QStringLiteral("https://") + m_input.toLower() + tenantSuffix();
}

QString ServerSetupScreenState::addressToTry(const QString &input, const QString &suffix)
{
    const QString t = input.trimmed();
    if (t.isEmpty())
        return {};
    if (isFullAddress(t))
        return t;
    return QStringLiteral("https://") + t + suffix;
}

void ServerSetupScreenState::setBusy(bool busy)
{
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void ServerSetupScreenState::setError(const QString &error)
{
    m_error = error;
    emit errorChanged();
}

void ServerSetupScreenState::connectToServer() { runDetached(submit()); }

QCoro::Task<void> ServerSetupScreenState::submit()
{
    if (!isShown()) {
        qCInfo(lcServerSetup) << "Form state not available yet";
        co_return;
    }
    // The field's own check: only emptiness (spaces pass).
    m_checkError = m_input.isEmpty() ? QStringLiteral("Bitte geben Sie einen Mandanten ein") : QString();
    // Emitted ahead of the busy test, so the field's check is refreshed even while an earlier run
    // is waiting.
    emit errorChanged();
    if (!m_checkError.isEmpty() || m_busy)
        co_return;

    QPointer<ScreenState> self(this);
    setBusy(true);
    setError({});
    AppContext &ctx = context();
    Toasts &toastHost = toasts();
    // A copy, so typing during the check does not alter the address of this run.
    const QString address = addressToTry(m_input);
    const std::chrono::milliseconds pause = m_pause;
    try {
        const ServerValidationResult result = co_await ServerConfigService::validateServerUrl(ctx.network(), address, m_limits);
        if (!alive(self))
            co_return;
        if (!result.isValid) {
            setError(result.message);
            setBusy(false);
            co_return;
        }
        // The URL is stored before the logout, so a logout that throws reaches the catch block
        // with the new URL already set.
        ctx.serverConfig().setServerUrl(result.url);
        co_await ctx.authNotifier().logout();
        if (!alive(self))
            co_return;
        // Busy stays set on success, which keeps submit() from starting again during the pause.
        toastHost.show(result.message, MessageKind::Success, std::chrono::milliseconds(1500));
        // The toast is read before the login page comes. A timer of this
        // screen rather than a suspended wait: when the page goes first,
        // nothing is left waiting on it.
        QTimer::singleShot(pause, this, [this, self] {
            if (alive(self))
                router().go(routes::login());
        });
    } catch (...) {
        if (!alive(self))
            co_return;
        setError(QStringLiteral("Fehler beim Validieren: ") + errorText(std::current_exception()));
        setBusy(false);
    }
}

}  // namespace velquarin
