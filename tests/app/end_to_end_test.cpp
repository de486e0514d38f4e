/*
 * Drives the whole app through its window against the fixture's local server and checks what the
 * screens, the router and the preferences hold afterwards. What a test puts in place before
 * startApp() decides the first screen: nothing stored gives the server setup, a stored server
 * address gives the login, and a finished login with a branch chosen gives the staff selection.
 * From there a test goes on by taps and typing, waiting for an item to appear before it uses it.
 */
#include "app_shell_fixture.h"

#include "config/server_config.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "support/http_relay.h"
#include "support/log_capture.h"
#include "utils/preferences.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class EndToEndTest : public test::AppShellTest {};

// A new device: server address, sign-in, branch choice, staff selection.
TEST_F(EndToEndTest, NewTillFromServerSetupToStaffSelection)
{
    // Nothing is stored at this point, so the app has to begin with the server setup.
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), "Velquarin POS");

    ASSERT_TRUE(test::waitForItem(w, "serverSetupScreen"));
    test::typeInto(w, test::waitForItem(w, "serverInput"), server().baseUrl());
    test::click(w, test::waitForItem(w, "connectButton"));

    ASSERT_TRUE(test::waitForItem(w, "loginScreen"));
    EXPECT_EQ(prefs().getString("server_url"), server().baseUrl());
    auto *host = test::waitForItem(w, "serverHost");
    ASSERT_TRUE(host);
    // The login names the host alone, not the whole address that was typed in and stored.
    EXPECT_EQ(host->property("text").toString(), "127.0.0.1");
    test::typeInto(w, test::waitForItem(w, "usernameField"), "demo");
    test::typeInto(w, test::waitForItem(w, "passwordField"), "demo1234");
    test::click(w, test::waitForItem(w, "signInButton"));

    ASSERT_TRUE(test::waitForItem(w, "branchSelectionScreen"));
    auto *count = test::waitForItem(w, "branchCount");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->property("text").toString(), "3");
    // The cards count from zero: branchCard1 is the second of the three, which is why /branch/2 is
    // expected in the preferences below.
    auto *second = test::waitForItem(w, "branchCard1");
    ASSERT_TRUE(second);
    test::click(w, second);

    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/select-staff"; }));
    ASSERT_TRUE(test::waitForItem(w, "staffSelectionScreen"));
    EXPECT_EQ(prefs().getString("selected_branch"), "/branch/2");
}

// A signed-in till at its branch: the staff grid, a wrong PIN, the right
// PIN, and the table map route with the member stored on the device. The
// PIN never reaches the log.
TEST_F(EndToEndTest, StaffPinLeadsToTheTableMap)
{
    // Signing in and choosing the branch happen here without the screens, and are awaited before
    // startApp(), so that the app opens straight on the staff selection.
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    test::await(context().authNotifier().login("demo", "demo1234"));
    test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    // Started before the app, so that QML warnings from loading the first screens are caught too.
    test::LogCapture log;
    QQuickWindow *w = startApp();
    ASSERT_TRUE(test::waitForItem(w, "staffSelectionScreen"));
    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "staffCount"), "text").toString(), "4");
    EXPECT_TRUE(test::waitForItem(w, "changeBranchButton"));  // two branches

    test::click(w, test::waitForItem(w, "staff-/staff/1"));
    auto *title = test::waitForItem(w, "pinDialogTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "Anna Berger");
    // 1112 differs from the right PIN 1111 in the last digit alone. No confirm key is tapped: the
    // fourth digit sets off the check.
    for (const char *key : {"pinKey1", "pinKey1", "pinKey1", "pinKey2"})
        test::click(w, test::waitForItem(w, key));
    auto *error = test::waitForItem(w, "pinError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->property("text").toString(), "Falsche PIN");
    // The message goes without a tap, and the second try waits for that before it enters new
    // digits.
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "pinError")); }));
    // A refused PIN must leave no staff member stored.
    EXPECT_FALSE(prefs().containsKey("selected_staff"));

    for (const char *key : {"pinKey1", "pinKey1", "pinKey1", "pinKey1"})
        test::click(w, test::waitForItem(w, key));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    EXPECT_EQ(prefs().getString("selected_staff"), "/staff/1");
    EXPECT_TRUE(test::waitForItem(w, "tableMapScreen"));
    // Neither the accepted PIN nor the refused one may be logged.
    EXPECT_FALSE(log.joined().contains("1111"));
    EXPECT_FALSE(log.joined().contains("1112"));
    EXPECT_FALSE(log.joined().contains("qrc:/Velquarin")) << log.joined().toStdString();  // no QML warning
}

// An answer later than a busy machine's hiccup (1.5 s, held by the relay)
// still reaches the till: the app under test keeps its own time limits.
TEST_F(EndToEndTest, AStaffListThatComesLateStillFillsTheGrid)
{
    test::HttpRelay relay(server().port());
    for (int i = 0; i < 3; ++i)  // the grid's first load and any load again
        relay.delayNext("GET /api/pos/staff/", 1500);
    // The app gets the relay's address instead of the server's, so its requests pass through the
    // relay. The delays are queued before that and name the staff path, so the login is not what
    // they hold up.
    ServerConfigService::setServerUrl(prefs(), relay.url());
    test::await(context().authNotifier().login("demo", "demo1234"));
    test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    QQuickWindow *w = startApp();
    ASSERT_TRUE(test::waitForItem(w, "staffSelectionScreen"));
    QQuickItem *count = test::waitForItem(w, "staffCount");
    ASSERT_TRUE(count) << "no staff grid";
    EXPECT_EQ(count->property("text").toString(), "4");
}

TEST_F(EndToEndTest, WrongPasswordShowsTheErrorOnAFreshLoginScreen)
{
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    QQuickWindow *w = startApp();
    ASSERT_TRUE(test::waitForItem(w, "loginScreen"));
    test::typeInto(w, test::waitForItem(w, "usernameField"), "demo");
    test::typeInto(w, test::waitForItem(w, "passwordField"), "falsch");
    test::click(w, test::waitForItem(w, "signInButton"));
    // Waiting for the error first matters: the username field looked up afterwards is then the new
    // screen's, not the one "demo" was typed into.
    auto *error = test::waitForItem(w, "loginError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->property("text").toString(), "Ungültige Anmeldedaten");
    // The rebuilt router shows a new screen: empty fields.
    auto *user = test::waitForItem(w, "usernameField");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->property("text").toString(), "");
}

TEST_F(EndToEndTest, SwitchingTheBusinessLeadsBackToAnEmptyServerSetup)
{
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    QQuickWindow *w = startApp();
    ASSERT_TRUE(test::waitForItem(w, "loginScreen"));
    test::click(w, test::waitForItem(w, "switchBusinessButton"));
    ASSERT_TRUE(test::waitForItem(w, "serverSetupScreen"));
    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "serverInput"), "text").toString(), "");
    // The empty field alone would not be enough: with the address still stored, the next start
    // would open the login instead of the server setup.
    EXPECT_FALSE(prefs().containsKey("server_url"));
}

}  // namespace
}  // namespace velquarin
