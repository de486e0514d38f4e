/*
 * Checks the redirect decision over a grid of sign-in states and targets, and the loop that
 * follows such decisions to a final page. redirectRule gets a RedirectInput built from target,
 * configured flag and AuthState, and answers with an optional location and log lines. The
 * resolveLocation tests hand in lambdas that count the questions or script the answers, and the
 * result is either a RouteMatch or a NavigationError. states(), kTargets and kExpected are tied
 * together only by position, so adding, removing or moving a state or target means changing the
 * expected table in the same place.
 */
#include "routing/redirect_rule.h"
#include "routing/route_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velquarin {
namespace {

// Ids count up from 1, so a count of 2 gives /branch/1 and /branch/2.
User userWithBranches(int count)
{
    User u;
    u.id = QStringLiteral("user-1");
    // Set before the loop so that a count of 0 still leaves a present but empty list, which is the
    // no-branches state and not an unset one.
    u.branches = std::vector<UserBranch>{};
    for (int i = 1; i <= count; ++i)
        u.branches->push_back({QStringLiteral("/branch/%1").arg(i), QStringLiteral("B%1").arg(i)});
    return u;
}

struct State {
    const char *label;
    bool configured;
    AuthState auth;
};

// The order here is the row order of kExpected. The AuthState values are positional: user, chosen
// branch, chosen staff, login error.
std::vector<State> states()
{
    AuthState noBranches{userWithBranches(0), std::nullopt, std::nullopt, std::nullopt};
    AuthState needsBranch{userWithBranches(2), std::nullopt, std::nullopt, std::nullopt};
    AuthState needsStaff{userWithBranches(2), BranchId::from(u"/branch/2"), std::nullopt, std::nullopt};
    // Branch 7 is not among the user's branches 1 and 2, yet the table expects /map/7: the map
    // target comes from the chosen branch, with no need for it to be in the user's list.
    AuthState fullPath{userWithBranches(2), BranchId::from(u"/branch/7"), StaffId::from(u"/staff/3"), std::nullopt};
    // The plain id 7 must lead to the same /map/7 as the path-like /branch/7 above.
    AuthState fullPlain{userWithBranches(2), BranchId::from(u"7"), StaffId::from(u"3"), std::nullopt};
    AuthState signedOutWithError{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Ungültige Anmeldedaten")};
    // The unconfigured rows with a user show that being signed in outweighs the configured flag:
    // neither is sent to /server-setup.
    return {
        {"signed out, not configured", false, {}},
        {"signed out, configured", true, {}},
        {"signed out with login error, configured", true, signedOutWithError},
        {"signed in, no branches", true, noBranches},
        {"signed in, no branches, not configured", false, noBranches},
        {"signed in, needs branch", true, needsBranch},
        {"signed in, needs staff", true, needsStaff},
        {"fully signed in, path-like branch", true, fullPath},
        {"fully signed in, plain branch", true, fullPlain},
        {"fully signed in, not configured", false, fullPath},
    };
}

// /map/1 belongs to another branch than the chosen 7, so its column shows that a full sign-in may
// open a different branch's map without being moved.
const QStringList kTargets{QStringLiteral("/server-setup"), QStringLiteral("/login"),
                           QStringLiteral("/select-branch"), QStringLiteral("/select-staff"),
                           QStringLiteral("/map/1"),         QStringLiteral("/settings"),
                           QStringLiteral("/orders/1")};

// Expected result per state (rows) and target (columns, in kTargets order);
// "" means stay.
const std::vector<QStringList> kExpected{
    // server-setup     login       select-branch       select-staff       map/1             settings         orders/1
    {"", "", "/server-setup", "/server-setup", "/server-setup", "/server-setup", "/server-setup"},
    {"/login", "", "/login", "/login", "/login", "/login", "/login"},
    {"/login", "", "/login", "/login", "/login", "/login", "/login"},
    {"", "", "", "", "", "", ""},
    {"", "", "", "", "", "", ""},
    {"/select-branch", "/select-branch", "", "/select-branch", "/select-branch", "/select-branch", "/select-branch"},
    {"/select-staff", "/select-staff", "/select-staff", "", "/select-staff", "/select-staff", "/select-staff"},
    {"/map/7", "/map/7", "/map/7", "/map/7", "", "", ""},
    {"/map/7", "/map/7", "/map/7", "/map/7", "", "", ""},
    {"/map/7", "/map/7", "/map/7", "/map/7", "", "", ""},
};

TEST(RedirectRule, EveryStateAgainstEveryTarget)
{
    const auto all = states();
    // Fatal on purpose: the loop uses s to index both lists, and a shorter table would be read
    // past its end.
    ASSERT_EQ(all.size(), kExpected.size());
    for (size_t s = 0; s < all.size(); ++s) {
        for (qsizetype t = 0; t < kTargets.size(); ++t) {
            const auto in = RedirectInput::from(kTargets[t], all[s].configured, all[s].auth);
            const auto d = redirectRule(in);
            // A decision without a location becomes a null QString, which Qt compares equal to the
            // empty string in the table.
            EXPECT_EQ(d.location.value_or(QString()), kExpected[s][t])
                << all[s].label << " -> " << kTargets[t].toStdString();
            ASSERT_FALSE(d.log.isEmpty());
            // Only the start is compared, because the values after it change with the state; one
            // full text is checked in the next test.
            EXPECT_TRUE(d.log.first().startsWith(
                QStringLiteral("ROUTER: Redirect check - target: %1, isServerConfigured: ").arg(kTargets[t])));
        }
    }
}

TEST(RedirectRule, LogLinesNameTheRuleThatDecided)
{
    struct Case {
        bool configured;
        AuthState auth;
        QString target;
        QStringList log;  // after the check line
    };
    AuthState full{userWithBranches(1), BranchId::from(u"/branch/1"), StaffId::from(u"s"), std::nullopt};
    AuthState needsStaff{userWithBranches(1), BranchId::from(u"/branch/1"), std::nullopt, std::nullopt};
    AuthState needsBranch{userWithBranches(2), std::nullopt, std::nullopt, std::nullopt};
    // Staying does not imply silence: /select-branch stays and is still explained, while /login
    // without a user stays with no entry of its own.
    const std::vector<Case> cases{
        {true, full, "/login", {"ROUTER: Fully authenticated, redirecting to map from /login"}},
        {true, full, "/settings", {}},
        {true, needsStaff, "/map/1", {"ROUTER: Redirecting to /select-staff (needs staff)"}},
        {true, needsBranch, "/login", {"ROUTER: Redirecting to /select-branch (needs branch)"}},
        {true, needsBranch, "/select-branch", {"ROUTER: User is logged in, allowing navigation to /select-branch"}},
        {true, {}, "/server-setup", {"ROUTER: Server already configured, redirecting to /login from server-setup"}},
        {true, {}, "/settings", {"ROUTER: Redirecting to /login (not logged in)"}},
        {true, {}, "/login", {}},
        {false, {}, "/login", {}},
        {false, {}, "/map/3", {"ROUTER: Redirecting to /server-setup (not configured)"}},
    };
    for (const auto &c : cases) {
        auto d = redirectRule(RedirectInput::from(c.target, c.configured, c.auth));
        // Drops the check text that opens the log, so the comparison is exact for what remains and
        // an unexpected extra entry fails.
        d.log.removeFirst();
        EXPECT_EQ(d.log, c.log) << c.target.toStdString();
    }
    ASSERT_FALSE(redirectRule(RedirectInput::from("/login", true, needsBranch)).log.empty()) << "the rule logged nothing";
    const auto check = redirectRule(RedirectInput::from("/login", true, needsBranch)).log.first();
    // needsStaff is false although no staff is chosen: while the branch is missing, only that step
    // is reported.
    EXPECT_EQ(check, "ROUTER: Redirect check - target: /login, isServerConfigured: true, isLoggedIn: true, "
                     "needsBranch: true, needsStaff: false");
}

TEST(ResolveLocation, FollowsRedirectsUntilTheRuleStays)
{
    int asked = 0;
    auto rule = [&](const QString &target) {
        ++asked;
        return redirectRule(RedirectInput::from(target, true, {}));
    };
    auto r = resolveLocation("/settings?x=1", rule);
    // Fatal, since std::get throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<RouteMatch>(r));
    EXPECT_EQ(std::get<RouteMatch>(r).name, "login");
    EXPECT_EQ(asked, 2);  // the redirect target is checked again
}

TEST(ResolveLocation, StopsAfterFiveRedirects)
{
    // A rule that never settles: it bounces between two pages.
    int asked = 0;
    auto rule = [&](const QString &target) {
        ++asked;
        RedirectDecision d;
        d.location = target == "/login" ? QStringLiteral("/settings") : QStringLiteral("/login");
        return d;
    };
    auto r = resolveLocation("/login", rule);
    ASSERT_TRUE(std::holds_alternative<NavigationError>(r));
    // One question for the start and one after each of five redirects; the sixth answer still
    // redirects, which passes the limit.
    EXPECT_EQ(asked, 6);
    EXPECT_TRUE(std::get<NavigationError>(r).message.startsWith("Zu viele Weiterleitungen (mehr als 5)"));

    // Five redirects are still allowed.
    int left = 5;
    auto fiveHops = [&](const QString &target) {
        RedirectDecision d;
        // True for left = 5 down to 1, so five answers redirect and the sixth stays. Starting at
        // /login, the hops end on /settings, which is a known route.
        if (left-- > 0)
            d.location = target == "/login" ? QStringLiteral("/settings") : QStringLiteral("/login");
        return d;
    };
    EXPECT_TRUE(std::holds_alternative<RouteMatch>(resolveLocation("/login", fiveHops)));
}

TEST(ResolveLocation, UnknownLocationIsAnErrorWithoutAskingTheRule)
{
    bool asked = false;
    // This rule would answer stay, so the error has to come from the failed route lookup, made
    // before the rule is asked.
    auto r = resolveLocation("/nowhere/1", [&](const QString &) {
        asked = true;
        return RedirectDecision{};
    });
    ASSERT_TRUE(std::holds_alternative<NavigationError>(r));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(std::get<NavigationError>(r).message.contains("/nowhere/1"));
}

}  // namespace
}  // namespace velquarin
