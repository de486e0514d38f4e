#pragma once
#include "auth/auth_state.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace velquarin {

// What the redirect rule reads for one navigation.
struct RedirectInput {
    QString target;  // the matched location (path without query)
    bool serverConfigured = false;
    bool signedIn = false;
    bool needsBranch = false;
    bool needsStaff = false;
    std::optional<BranchId> branchId;
    std::optional<StaffId> staffId;

    // The sign-in state as the rule sees it: a loading state reads as signed
    // out (its value is none while a restore or a login runs).
    static RedirectInput from(const QString &target, bool serverConfigured, const AuthState &state);
};

struct RedirectDecision {
    std::optional<QString> location;  // absent: stay
    QStringList log;                  // lines to print, in order
};

// The sign-in order of the till as one pure function.
RedirectDecision redirectRule(const RedirectInput &in);

inline constexpr int kRedirectLimit = 5;

struct NavigationError {
    QString message;
};

// Matches the location and applies `rule` to it and to every location it
// redirects to, at most `limit` times. A location that fits no route is an
// error without asking the rule.
struct RouteMatch;
std::variant<RouteMatch, NavigationError> resolveLocation(
    const QString &location, const std::function<RedirectDecision(const QString &target)> &rule,
    int limit = kRedirectLimit);

}  // namespace velquarin
