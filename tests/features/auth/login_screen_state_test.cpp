/*
 * Drives the login screen state without a window, first through its static helpers for the
 * greeting and the server label, then through a fixture that runs a till against an in-process
 * server. The fixture tests open the screen, act on it and then check its texts, the requests
 * received, the preferences and the router. Settings and sign-in are asynchronous, so their
 * results are awaited with settle() or waitUntil, while a check placed right after a call covers
 * what must already hold at that moment.
 */
#include "auth/presentation/login_screen_state.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "support/screen_state_fixture.h"
#include "support/log_capture.h"

#include <QJsonObject>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

TEST(LoginGreeting, FollowsTheHourOfTheDevice)
{
    // The hours sit on both sides of each change: 4 and 5, 11 and 12, 16 and 17, 21 and 22. Late
    // night and early morning share one neutral text, so 23 and 0 give the same greeting.
    const std::vector<std::pair<int, QString>> cases{
        {0, "Willkommen zurück"}, {4, "Willkommen zurück"}, {5, "Guten Morgen"}, {11, "Guten Morgen"},
        {12, "Guten Tag"},        {16, "Guten Tag"},        {17, "Guten Abend"}, {21, "Guten Abend"},
        {22, "Willkommen zurück"}, {23, "Willkommen zurück"}};
    for (const auto &[hour, greeting] : cases)
        EXPECT_EQ(LoginScreenState::greetingForHour(hour), greeting) << hour;

    // The object takes its hour from the injected clock; the one minute from 4:59 to 5:00 must be
    // enough to change the text.
    LoginScreenState screen;
    screen.setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(4, 59)); });
    EXPECT_EQ(screen.greeting(), "Willkommen zurück");
    screen.setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(5, 0)); });
    EXPECT_EQ(screen.greeting(), "Guten Morgen");
}

TEST(LoginServerPill, ShowsTheHostOrTheAddressWithoutScheme)
{
    EXPECT_EQ(LoginScreenState::hostOf(std::nullopt), "");
    EXPECT_EQ(LoginScreenState::hostOf(QString()), "");
    // Port and path are dropped along with the scheme.
    EXPECT_EQ(LoginScreenState::hostOf(QStringLiteral("https://kasse.cafe-sonne.de:8443/pos/api")),
              "kasse.cafe-sonne.de");
    EXPECT_EQ(LoginScreenState::hostOf(QStringLiteral("http://127.0.0.1:3000")), "127.0.0.1");
    // Neither this input nor the next yields a host when parsed as a URL: a space is not allowed
    // in one, and without a scheme the text counts as a path. The text itself is shown instead,
    // minus any scheme.
    EXPECT_EQ(LoginScreenState::hostOf(QStringLiteral("https://kasse sonne")), "kasse sonne");
    EXPECT_EQ(LoginScreenState::hostOf(QStringLiteral("kasse.local")), "kasse.local");
}

class LoginScreenTest : public test::ScreenStateTest<LoginScreenState> {
protected:
    LoginScreenState &open() { return openScreen(); }
    void settle()
    {
        test::waitUntil([&] { return !context().companySettingsProvider().isLoading(); });
    }
};

TEST_F(LoginScreenTest, CompanyNameAndHeaderImageComeFromTheCompanySettings)
{
    LoginScreenState &screen = open();
    EXPECT_EQ(screen.title(), "Velquarin POS");  // while loading
    settle();
    EXPECT_EQ(screen.title(), "Velquarin Gastro GmbH");
    // The image address is percent-encoded inside the source, so it is decoded before its end is
    // compared.
    EXPECT_TRUE(QUrl::fromPercentEncoding(screen.heroImageSource().toLatin1())
                    .endsWith(server().baseUrl() + "/api/pos/hero-image/image"));
    EXPECT_EQ(screen.serverHost(), "127.0.0.1");
}

TEST_F(LoginScreenTest, BlankOrMissingCompanyNameGivesTheAppName)
{
    dev::exec(server().db(), "UPDATE company SET data = ?", {R"({"id":"/company/1","companyName":"   "})"});
    server().injectReply("GET", "/api/pos/hero-image", dev::DevReply::error(404, "none"));
    LoginScreenState &screen = open();
    settle();
    EXPECT_EQ(screen.title(), "Velquarin POS");
    EXPECT_EQ(screen.heroImageSource(), "");

    // Destroys the first screen; the reference screen must not be used from here on.
    m_screen.reset();
    test::spin(10ms);  // nobody watches: the next screen loads afresh
    dev::exec(server().db(), "UPDATE company SET data = ?", {R"({"companyName":"Ohne Id"})"});
    LoginScreenState &again = open();
    settle();
    EXPECT_EQ(again.title(), "Velquarin POS");
}

TEST_F(LoginScreenTest, SignInTrimsTheUserNameButNotThePassword)
{
    LoginScreenState &screen = open();
    screen.setProperty("username", "  demo ");
    screen.setProperty("password", " pass word ");
    server().clearReceived();
    screen.signIn();
    EXPECT_TRUE(screen.isSigningIn());
    ASSERT_TRUE(test::waitUntil([&] { return !context().authNotifier().isLoading(); }));
    const auto sent = server().received("POST", "/api/pos/login");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().json().value("username").toString(), "demo");
    EXPECT_EQ(sent.first().json().value("password").toString(), " pass word ");
    EXPECT_EQ(screen.authError(), "Ungültige Anmeldedaten");
}

TEST_F(LoginScreenTest, EachBuildIsLoggedWithTheErrorText)
{
    // Must exist before open(), since the line is written while the screen is being built.
    test::LogCapture log;
    open();
    EXPECT_TRUE(log.contains("[LoginScreen] build() - authError: null, displayError: null"));
}

TEST_F(LoginScreenTest, SwitchingTheBusinessForgetsTheServer)
{
    LoginScreenState &screen = open();
    screen.switchBusiness();
    EXPECT_FALSE(prefs().containsKey("server_url"));
    EXPECT_FALSE(context().serverConfig().isConfigured());
    EXPECT_EQ(m_scope->router().location(), "/server-setup");
    test::spin(10ms);  // shows that the rebuilt router agrees
    EXPECT_EQ(m_scope->router().location(), "/server-setup");
}

TEST_F(LoginScreenTest, SwitchingTheBusinessDuringASignInKeepsTheDeviceSignedOut)
{
    LoginScreenState &screen = open();
    screen.setProperty("username", "demo");
    screen.setProperty("password", "demo1234");
    test::LogCapture log;
    screen.signIn();
    // The switch only meets a running sign-in if the login request is still unanswered here.
    ASSERT_TRUE(context().authNotifier().isLoading());
    screen.switchBusiness();
    // This log line shows that the login answer did arrive; without it the missing user and token
    // below would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("[AuthService] Extracted userId: user-1"); }));
    EXPECT_TRUE(test::waitUntil([&] { return !context().authNotifier().isLoading(); }));
    EXPECT_FALSE(context().authNotifier().state().user);
    EXPECT_FALSE(prefs().containsKey("auth_token"));
    EXPECT_EQ(m_scope->router().location(), "/server-setup");
}

}  // namespace
}  // namespace velquarin
