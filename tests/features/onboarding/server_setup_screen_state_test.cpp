/*
 * Takes a device without a server from typed input to the login screen. The input is lower-cased,
 * completed to an address if it is just a tenant name, checked against the server, and stored when
 * the check succeeds. Storing also drops an earlier sign-in, and the route changes to the login
 * after a short pause. Refused, failed and abandoned attempts must store nothing.
 */
#include "onboarding/presentation/server_setup_screen_state.h"

#include "auth/auth_notifier.h"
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

class ServerSetupTest : public test::ScreenStateTest<ServerSetupScreenState> {
protected:
    bool configureServer() const override { return false; }  // a new device
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        // Shortens the pause between the success message and the login, so the test does not wait
        // for the normal one.
        openScreen([](ServerSetupScreenState &s) { s.setPauseBeforeLogin(10ms); });
    }
};

TEST(ServerSetupAddress, TenantNameOrFullAddress)
{
    const QString suffix = ".velquarin.test";
    EXPECT_EQ(ServerSetupScreenState::addressToTry("cafe-sonne", suffix), "https://cafe-sonne.velquarin.test");
    EXPECT_EQ(ServerSetupScreenState::addressToTry("  cafe-sonne  ", suffix), "https://cafe-sonne.velquarin.test");
    EXPECT_EQ(ServerSetupScreenState::addressToTry("https://kasse.example:8443", suffix), "https://kasse.example:8443");
    EXPECT_EQ(ServerSetupScreenState::addressToTry("http://127.0.0.1:3000", suffix), "http://127.0.0.1:3000");
    EXPECT_EQ(ServerSetupScreenState::addressToTry("   ", suffix), "");
}

TEST_F(ServerSetupTest, InputIsLowerCasedAndPreviewedWhileATenantNameIsTyped)
{
    m_screen->setInput("CafeSonne");
    EXPECT_EQ(m_screen->input(), "cafesonne");
    EXPECT_EQ(m_screen->preview(), "https://cafesonne" + ServerSetupScreenState::tenantSuffix());
    // The scheme is recognised in capitals too, and a full address needs no preview because
    // nothing is added to it.
    m_screen->setInput("HTTPS://Kasse.Example");
    EXPECT_EQ(m_screen->input(), "https://kasse.example");
    EXPECT_EQ(m_screen->preview(), "");
    m_screen->setInput("");
    EXPECT_EQ(m_screen->preview(), "");
}

TEST_F(ServerSetupTest, EmptyInputIsRefusedWithoutARequest)
{
    // Forgets the requests made during setup, so an empty list afterwards proves that submit sent
    // none.
    server().clearReceived();
    test::await(m_screen->submit());
    EXPECT_EQ(m_screen->fieldError(), "Bitte geben Sie einen Mandanten ein");
    EXPECT_FALSE(m_screen->isBusy());
    EXPECT_TRUE(server().received().isEmpty());
}

// The field check refuses just the empty text, so three spaces get past it. They trim to an empty
// address, which the server check turns down. The input keeps its spaces, so the user finds what
// was typed.
TEST_F(ServerSetupTest, SpacesPassTheFieldCheckAndFailInTheServerCheck)
{
    m_screen->setInput("   ");
    test::await(m_screen->submit());
    EXPECT_FALSE(m_screen->isBusy());
    EXPECT_FALSE(m_screen->errorMessage().isEmpty());
    EXPECT_EQ(m_screen->fieldError(), m_screen->errorMessage());
    EXPECT_EQ(m_screen->input(), "   ");
    EXPECT_FALSE(prefs().containsKey("server_url"));
}

TEST_F(ServerSetupTest, UnreachableServerKeepsInputConfigurationAndSignIn)
{
    // A token from an earlier sign-in, which a failed check must not remove.
    prefs().setString("auth_token", "user-1");
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    m_screen->setInput(url);
    // Attached after the input is set, so that it counts the changes made by submit alone.
    QSignalSpy busy(m_screen.get(), &ServerSetupScreenState::busyChanged);
    test::await(m_screen->submit());
    EXPECT_EQ(busy.size(), 2);  // on during the check, off again
    EXPECT_FALSE(m_screen->isBusy());
    EXPECT_TRUE(m_screen->errorMessage().startsWith("Verbindungsfehler: ") ||
                m_screen->errorMessage() == "Server nicht erreichbar")
        << m_screen->errorMessage().toStdString();
    EXPECT_EQ(m_screen->input(), url);
    EXPECT_FALSE(prefs().containsKey("server_url"));
    EXPECT_EQ(prefs().getString("auth_token"), "user-1");
}

TEST_F(ServerSetupTest, AValidServerIsStoredTheOldSignInDroppedAndTheLoginFollows)
{
    // Creates the sign-in that the new configuration has to clear, both in the preferences and in
    // the running state.
    test::await(context().authNotifier().login("demo", "demo1234"));
    test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    toasts.clear();

    m_screen->setInput(server().baseUrl());
    test::await(m_screen->submit());

    EXPECT_EQ(prefs().getString("server_url"), server().baseUrl());
    EXPECT_TRUE(context().serverConfig().isConfigured());
    for (const char *key : {"auth_token", "user_data", "selected_branch", "selected_staff"})
        EXPECT_FALSE(prefs().containsKey(key)) << key;
    EXPECT_FALSE(context().authNotifier().state().user);
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Success);
    EXPECT_EQ(toasts.shown[0].text, "Server erfolgreich verbunden");
    EXPECT_EQ(toasts.shown[0].durationMs, 1500);
    EXPECT_TRUE(m_screen->isBusy());  // stays busy until the screen is replaced
    // The login comes after the pause that follows the message, so the route is waited for and not
    // read at once.
    EXPECT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/login"; }));
}

TEST_F(ServerSetupTest, ALeftScreenChangesNothingWhenItsCheckEnds)
{
    m_screen->setInput(server().baseUrl());
    // The server is valid, so the check would succeed. Disposing before it ends must be enough to
    // keep the result from being stored.
    auto running = m_screen->submit();
    EXPECT_TRUE(m_screen->isBusy());
    m_screen->dispose();
    test::await(std::move(running));
    EXPECT_FALSE(prefs().containsKey("server_url"));
    EXPECT_FALSE(context().serverConfig().isConfigured());
}

}  // namespace
}  // namespace velquarin
