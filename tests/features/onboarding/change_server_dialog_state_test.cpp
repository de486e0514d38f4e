/*
 * Drives the change of server on a device that is signed in and set up, against a second test
 * server, a closed port and a dialog closed too early. Preferences, the configuration in use, the
 * sign-in and the route are compared before and after submit. A new address takes effect after its
 * check has succeeded, and what belongs to the old server goes with it. A failed or abandoned
 * check must leave the old state whole.
 */
#include "onboarding/presentation/change_server_dialog_state.h"

#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "support/screen_state_fixture.h"
#include "support/tcp_peers.h"
#include "toast/toasts.h"

#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class ChangeServerTest : public test::ScreenStateTest<ChangeServerDialogState> {
protected:
    // The order counts: the base fixture first, then the sign-in that the branch and staff choices
    // build on, and the screen last, so that it opens on a complete state. Printer and lock
    // settings belong to the device and must survive a change; the category setting must not.
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signIn();
        test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
        test::await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        prefs().setString("printer_ip", "192.0.2.10");
        prefs().setInt("printer_port", 9100);
        prefs().setString("printer_model", "tm-m30");
        prefs().setBool("device_lock_after_checkout", true);
        prefs().setBool("show_all_categories", true);
        openScreen();
    }
    ChangeServerDialogState &dialog() { return *m_screen; }
};

TEST_F(ChangeServerTest, ASuccessfulChangeKeepsPrinterAndLockAndSignsOut)
{
    auto other = startAnotherServer();
    QSignalSpy finished(&dialog(), &ChangeServerDialogState::finished);
    // Drops messages from the setup, so that the count of one below belongs to the change.
    toasts.clear();
    // The extra slash at the end must be gone from the stored address, which is compared with the
    // plain one.
    dialog().setUrl(other->baseUrl() + "/");
    test::await(dialog().submit());

    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(prefs().getString("server_url"), other->baseUrl());
    EXPECT_EQ(ApiConfig::baseUrl(), other->baseUrl());
    EXPECT_EQ(context().serverConfig().serverUrl(), other->baseUrl());
    EXPECT_EQ(prefs().getString("printer_ip"), "192.0.2.10");
    EXPECT_EQ(prefs().getInt("printer_port"), 9100);
    EXPECT_EQ(prefs().getString("printer_model"), "tm-m30");
    EXPECT_EQ(prefs().getBool("device_lock_after_checkout"), true);
    for (const char *key : {"auth_token", "user_data", "selected_branch", "selected_staff", "show_all_categories"})
        EXPECT_FALSE(prefs().containsKey(key)) << key;
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Success);
    EXPECT_EQ(toasts.shown[0].text, "Server-URL wurde geändert. Bitte neu anmelden.");
    EXPECT_EQ(toasts.shown[0].durationMs, 4000);
    // Still configured, nobody signed in: the login of the new server.
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/login"; }));
}

TEST_F(ChangeServerTest, NoServerAtTheAddressChangesNothing)
{
    dialog().setUrl(QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()));
    test::await(dialog().submit());
    EXPECT_FALSE(dialog().isSaving());
    // Either wording is accepted, since the way a refused connection is reported can differ.
    EXPECT_TRUE(dialog().errorMessage().startsWith("Verbindungsfehler: ") ||
                dialog().errorMessage() == "Server nicht erreichbar");
    EXPECT_EQ(prefs().getString("server_url"), server().baseUrl());
    EXPECT_TRUE(prefs().containsKey("auth_token"));
    EXPECT_TRUE(prefs().containsKey("show_all_categories"));
}

TEST_F(ChangeServerTest, ClosingWhileTheCheckRunsKeepsServerUserAndPreferences)
{
    auto other = startAnotherServer();
    dialog().setUrl(other->baseUrl());
    // Not awaited yet: the dialog must be disposed while the check is under way. The task is then
    // run to its end, because a late success is what could still overwrite the settings.
    auto running = dialog().submit();
    EXPECT_TRUE(dialog().isSaving());
    dialog().dispose();  // tap outside
    test::await(std::move(running));
    EXPECT_EQ(prefs().getString("server_url"), server().baseUrl());
    EXPECT_EQ(ApiConfig::baseUrl(), server().baseUrl());
    EXPECT_TRUE(context().authNotifier().state().user);
    EXPECT_TRUE(prefs().containsKey("show_all_categories"));
}

}  // namespace
}  // namespace velquarin
