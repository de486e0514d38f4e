/*
 * Keeps the stack of open pages and announces its changes through signals. go, push and rebuild
 * send a location through resolve, which applies the redirect rule to the current sign-in and
 * server state and still gives a page when that fails, the error page. When the sign-in or server
 * state changes, the open pages are not checked one by one: the stack is dropped and the start
 * location resolved again, so the rule picks the next page.
 */
#include "routing/router.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "utils/logging.h"

#include <QTimer>

VQ_LOGGER(lcRouter, "Router")

namespace velquarin {

Router::Router(AuthNotifier &auth, ServerConfigNotifier &serverConfig, QObject *parent)
    : QObject(parent), m_auth(auth), m_serverConfig(serverConfig)
{
    connect(&m_auth, &AuthNotifier::stateChanged, this, &Router::scheduleRebuild);
    connect(&m_serverConfig, &ServerConfigNotifier::configuredChanged, this, &Router::scheduleRebuild);
    // No signal announces this first page; pages() gives it.
    m_stack = {resolve(kStartLocation)};
}

RedirectInput Router::redirectInput(const QString &target) const
{
    static const AuthState signedOut;
    return RedirectInput::from(target, m_serverConfig.isConfigured(),
                               m_auth.isLoading() ? signedOut : m_auth.state());
}

Router::Page Router::resolve(const QString &location) const
{
    // Until the saved session has answered, the rule would read the till as
    // signed out and show the login screen to a signed-in till for a moment:
    // a neutral frame stands until the rebuild that follows the restore.
    if (m_auth.isRestoring()) {
        const QVariantMap data{{QStringLiteral("name"), kStartingPage},
                               {QStringLiteral("screen"), QStringLiteral("StartingPage.qml")},
                               {QStringLiteral("location"), QString()},
                               {QStringLiteral("pageKey"), kStartingPage}};
        return {data, QString(), kStartingPage};
    }
    auto rule = [this](const QString &target) {
        RedirectDecision d = redirectRule(redirectInput(target));
        for (const QString &line : d.log)
            qCInfo(lcRouter).noquote() << line;
        return d;
    };
    auto result = resolveLocation(location, rule);
    if (auto *error = std::get_if<NavigationError>(&result)) {
        qCInfo(lcRouter).noquote() << "Navigation error:" << error->message;
        QVariantMap data{{QStringLiteral("name"), QStringLiteral("error")},
                         {QStringLiteral("screen"), QStringLiteral("NavigationErrorPage.qml")},
                         {QStringLiteral("location"), location},
                         {QStringLiteral("error"), error->message},
                         {QStringLiteral("pageKey"), QStringLiteral("error:") + location}};
        // The key holds the location, so two failing locations are two pages, while going to the
        // same one again only updates it.
        return {data, location, data.value(QStringLiteral("pageKey")).toString()};
    }
    const auto &match = std::get<RouteMatch>(result);
    return {match.toVariant(), match.location, match.pageKey};
}

void Router::go(const QString &location)
{
    Page page = resolve(location);
    // Holds for a stack of one only: with a page pushed on top, the stack is replaced even if the
    // key is equal. Going from /map/7 to /map/7?x=1 keeps the page.
    if (m_stack.size() == 1 && m_stack.first().key == page.key) {
        // Same page: it stays, with the new location.
        m_stack.first() = page;
        emit updated(page.data);
        emit pagesChanged();
        return;
    }
    m_stack = {page};
    emit replaced(page.data);
    emit pagesChanged();
}

void Router::push(const QString &location)
{
    Page page = resolve(location);
    // Appended without comparing keys, so the same page can lie on the stack twice.
    m_stack.append(page);
    emit pushed(page.data);
    emit pagesChanged();
}

void Router::pop()
{
    if (!canPop())
        return;
    m_stack.removeLast();
    emit popped();
    emit pagesChanged();
}

QString Router::location() const { return m_stack.isEmpty() ? QString() : m_stack.last().location; }

QVariantList Router::pages() const
{
    QVariantList out;
    for (const Page &p : m_stack)
        out << p.data;
    return out;
}

void Router::scheduleRebuild()
{
    // Several changes before the timer fires lead to one rebuild. The zero timer runs it from the
    // event loop and not inside the signal that asked for it, and drops it if the router is gone
    // by then.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, &Router::rebuild);
}

void Router::rebuild()
{
    // Cleared first, so a change signalled while the page is resolved or announced schedules
    // another rebuild.
    m_rebuildPending = false;
    ++m_generation;
    Page page = resolve(kStartLocation);
    m_stack = {page};
    emit reset(page.data);
    emit pagesChanged();
    emit rebuilt();
}

}  // namespace velquarin
