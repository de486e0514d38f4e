/*
 * Feeds the login page from the sign-in state, the server configuration and the company settings,
 * each tied to a signal of its own. onAttached connects them and then emits all three signals
 * once, because getters such as authError and serverHost answer empty until the screen is shown.
 * Sign-in and sign-out run detached on the AuthNotifier, so they do not depend on this object
 * staying alive.
 */
#include "auth/presentation/login_screen_state.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QUrl>

VQ_LOGGER(lcLogin, "LoginScreen")

namespace velquarin {

LoginScreenState::LoginScreenState(QObject *parent) : ScreenState(parent) {}

void LoginScreenState::onAttached()
{
    connect(&context().authNotifier(), &AuthNotifier::stateChanged, this, [this] {
        emit authChanged();
        logBuild();
    });
    connect(&context().serverConfig(), &ServerConfigNotifier::stateChanged, this, &LoginScreenState::serverChanged);
    if (context().serverConfig().isConfigured())
        watchCompanySettings([this] { emit companyChanged(); });
    emit authChanged();
    emit serverChanged();
    emit companyChanged();
    logBuild();
}

void LoginScreenState::logBuild()
{
    const QString error = authError().isEmpty() ? QStringLiteral("null") : authError();
    // arg() fills every occurrence of the lowest marker, so the one argument lands in both places.
    qCInfo(lcLogin).noquote() << QStringLiteral("build() - authError: %1, displayError: %1").arg(error);
}

void LoginScreenState::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    emit passwordHiddenChanged();
}

QString LoginScreenState::greetingForHour(int hour)
{
    // Both ends are whole hours and inclusive: 11:59 is still morning, 12:00 is not. Hours 22 to 4
    // fall through to the last text.
    if (hour >= 5 && hour <= 11)
        return QStringLiteral("Guten Morgen");
    if (hour >= 12 && hour <= 16)
        return QStringLiteral("Guten Tag");
    if (hour >= 17 && hour <= 21)
        return QStringLiteral("Guten Abend");
    return QStringLiteral("Willkommen zurück");
}

QString LoginScreenState::greeting() const { return greetingForHour(m_clock().time().hour()); }

QString LoginScreenState::title() const
{
    const auto company = companySettings();
    const QString name = company ? company->companyName.value_or(QString()).trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Velquarin POS") : name;
}

QString LoginScreenState::heroImageSource() const
{
    return companyHeroImageSource();
}

QString LoginScreenState::hostOf(const std::optional<QString> &url)
{
    if (!url || url->isEmpty())
        return {};
    // A bare name such as "kasse" parses as a relative path without a host, so it goes on to the
    // text route below and comes back unchanged.
    const QUrl parsed(*url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    QString rest = *url;
    // 8 and 7 are the lengths of the two prefixes; a port or path behind the host stays in this
    // text.
    if (const qsizetype i = rest.indexOf(QLatin1String("https://")); i >= 0)
        rest.remove(i, 8);
    if (const qsizetype i = rest.indexOf(QLatin1String("http://")); i >= 0)
        rest.remove(i, 7);
    return rest;
}

QString LoginScreenState::serverHost() const
{
    return isShown() ? hostOf(context().serverConfig().serverUrl()) : QString();
}

QString LoginScreenState::authError() const
{
    if (!isShown())
        return {};
    const AuthNotifier &auth = context().authNotifier();
    // An error from the previous attempt is held back while loading, so a new attempt does not
    // show the old text.
    return !auth.isLoading() && auth.state().error ? *auth.state().error : QString();
}

bool LoginScreenState::isSigningIn() const { return isShown() && context().authNotifier().isLoading(); }

void LoginScreenState::signIn()
{
    // A second tap while a sign-in or the restore at start-up is running is dropped.
    if (!isShown() || isSigningIn())
        return;
    // The sign-in belongs to the app, not to this screen: the router
    // replaces the screen as soon as the sign-in state changes.
    runDetached(context().authNotifier().login(m_username.trimmed(), m_password));
}

void LoginScreenState::switchBusiness()
{
    if (!isShown())
        return;
    // Also ends a sign-in still waiting for its answer: it must not sign the
    // device in on the business just left.
    runDetached(context().authNotifier().logout());
    // Comes after the logout call, which thus runs at least to its first suspension with the old
    // address still set.
    context().serverConfig().clearServerUrl();
    if (isShown())
        router().go(routes::serverSetup());
}

void LoginScreenState::heroImageFailed(const QString &error)
{
    qCInfo(lcLogin).noquote() << "Hero image failed to load:" << error;
}

}  // namespace velquarin
