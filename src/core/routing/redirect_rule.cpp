/*
 * Decides for one location whether the till may show it or must go elsewhere, and follows such
 * redirects to a final page. RedirectInput::from reduces the sign-in state to flags and ids,
 * redirectRule turns these into a decision, and resolveLocation repeats matching and rule until
 * the location stands, fits no route or has been redirected too often.
 */
#include "routing/redirect_rule.h"

#include "models/ids.h"
#include "models/routes.h"
#include "routing/route_table.h"

namespace velquarin {

namespace {
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

bool isSignInPath(const QString &t)
{
    return t == routes::login() || t == routes::selectBranch() || t == routes::selectStaff() || t == routes::serverSetup();
}
}  // namespace

RedirectInput RedirectInput::from(const QString &target, bool serverConfigured, const AuthState &state)
{
    RedirectInput in;
    in.target = target;
    in.serverConfigured = serverConfigured;
    in.signedIn = state.user.has_value();
    in.needsBranch = state.needsBranchSelection();
    // Staff is asked for only once a branch is chosen; with neither, this stays false and the
    // branch step can act.
    in.needsStaff = state.user && state.selectedBranchId && !state.selectedStaffId;
    in.branchId = state.selectedBranchId;
    in.staffId = state.selectedStaffId;
    return in;
}

RedirectDecision redirectRule(const RedirectInput &in)
{
    const QString &t = in.target;
    RedirectDecision d;
    // One arg call fills the placeholders in a single pass, so a percent sequence in the target,
    // such as %20, is not taken for a placeholder.
    d.log << QStringLiteral("ROUTER: Redirect check - target: %1, isServerConfigured: %2, isLoggedIn: %3, "
                            "needsBranch: %4, needsStaff: %5")
                 .arg(t, flag(in.serverConfigured), flag(in.signedIn), flag(in.needsBranch), flag(in.needsStaff));

    if (in.signedIn) {
        // With both ids known nothing is left to ask: sign-in pages, server setup included, lead
        // to the branch's map and other targets stay.
        if (in.branchId && in.staffId) {
            if (isSignInPath(t)) {
                d.log << QStringLiteral("ROUTER: Fully authenticated, redirecting to map from %1").arg(t);
                d.location = routes::map(*in.branchId);
            }
            return d;
        }
        // The target test lets the selection page itself stand; without it the page would be
        // redirected to itself.
        if (in.needsStaff && t != routes::selectStaff()) {
            d.log << QStringLiteral("ROUTER: Redirecting to /select-staff (needs staff)");
            d.location = routes::selectStaff();
            return d;
        }
        if (in.needsBranch && t != routes::selectBranch()) {
            d.log << QStringLiteral("ROUTER: Redirecting to /select-branch (needs branch)");
            d.location = routes::selectBranch();
            return d;
        }
        d.log << QStringLiteral("ROUTER: User is logged in, allowing navigation to %1").arg(t);
        return d;
    }

    if (in.serverConfigured) {
        if (t == routes::serverSetup()) {
            d.log << QStringLiteral("ROUTER: Server already configured, redirecting to /login from server-setup");
            d.location = routes::login();
        } else if (t != routes::login()) {
            d.log << QStringLiteral("ROUTER: Redirecting to /login (not logged in)");
            d.location = routes::login();
        }
        return d;
    }
    // Signed out on an unconfigured till, login stays reachable besides server setup, while /map/7
    // goes to server setup.
    if (t != routes::serverSetup() && t != routes::login()) {
        d.log << QStringLiteral("ROUTER: Redirecting to /server-setup (not configured)");
        d.location = routes::serverSetup();
    }
    return d;
}

std::variant<RouteMatch, NavigationError> resolveLocation(
    const QString &location, const std::function<RedirectDecision(const QString &)> &rule, int limit)
{
    QString current = location;
    QStringList trail{location};
    for (int redirects = 0;; ++redirects) {
        auto match = matchLocation(current);
        if (!match)
            return NavigationError{QStringLiteral("Keine Seite für die Adresse „%1“").arg(current)};
        const RedirectDecision d = rule(match->matchedLocation);
        // A redirect to the location already reached counts as staying, which ends the loop.
        if (!d.location || *d.location == current)
            return *std::move(match);
        // With a limit of 5, five redirects are followed and a sixth gives the error, its target
        // still added to the trail.
        if (redirects >= limit) {
            trail << *d.location;
            return NavigationError{QStringLiteral("Zu viele Weiterleitungen (mehr als %1): %2")
                                       .arg(limit)
                                       .arg(trail.join(QStringLiteral(" => ")))};
        }
        current = *d.location;
        trail << current;
    }
}

}  // namespace velquarin
