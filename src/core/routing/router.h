#pragma once
#include "routing/redirect_rule.h"
#include "routing/route_table.h"
#include "models/routes.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace velquarin {

class AuthNotifier;
class ServerConfigNotifier;

// The app's navigator: a stack of matched routes, every navigation passed
// through the redirect rule. It is rebuilt — stack discarded, start location
// again — whenever the sign-in state or the configured flag changes; the
// rebuild runs on the next turn of the event loop, so a screen whose action
// caused the change finishes that action before its page is discarded.
//
// Pages reach the view as maps (RouteMatch::toVariant plus "error" for the
// navigation error page); "screen" names the view that shows the page.
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY pagesChanged)
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(int generation READ generation NOTIFY rebuilt)
    // Where every rebuild starts (the redirect rule takes it on from there).
    Q_PROPERTY(QString startLocation READ startLocation CONSTANT)
public:
    static inline const QString kStartLocation = routes::serverSetup();
    // The page name of the neutral frame shown while the saved session is
    // restored (location "").
    static inline const QString kStartingPage = QStringLiteral("starting");

    // Creating the router creates (and so starts loading) the sign-in state
    // and the server configuration.
    Router(AuthNotifier &auth, ServerConfigNotifier &serverConfig, QObject *parent = nullptr);

    // Replaces the stack by the location's page.
    Q_INVOKABLE void go(const QString &location);
    // Adds the location's page on top.
    Q_INVOKABLE void push(const QString &location);
    Q_INVOKABLE void pop();
    Q_INVOKABLE bool canPop() const { return m_stack.size() > 1; }

    // The location of the top page ("" before the first navigation).
    QString location() const;
    QVariantList pages() const;
    int generation() const { return m_generation; }
    QString startLocation() const { return kStartLocation; }

    // The rule's reading of the current state for one target.
    RedirectInput redirectInput(const QString &target) const;

signals:
    // The whole stack was replaced without a transition (a rebuild).
    void reset(const QVariantMap &page);
    // The top page was replaced (go) or one was added (push).
    void replaced(const QVariantMap &page);
    void pushed(const QVariantMap &page);
    // go() to the page already shown: the page stays, with the new location.
    void updated(const QVariantMap &page);
    void popped();
    void pagesChanged();
    void rebuilt();

private:
    struct Page {
        QVariantMap data;
        QString location;
        QString key;
    };
    Page resolve(const QString &location) const;
    void scheduleRebuild();
    void rebuild();

    AuthNotifier &m_auth;
    ServerConfigNotifier &m_serverConfig;
    QList<Page> m_stack;
    int m_generation = 0;
    bool m_rebuildPending = false;
};

}  // namespace velquarin
