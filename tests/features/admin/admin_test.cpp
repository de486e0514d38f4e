/*
 * Checks the way to the administration, from the PIN rule at the drawer's entry to the page that
 * opens the server's address in an external browser. The access tests change the PIN on the
 * server, invalidate the company settings so that they load anew, and then compare the router's
 * location and the number of PIN prompts. The browser tests put the page on the router, set the
 * server address and the behaviour of a shared browser stub, and only then open the screen state.
 */
#include "admin/presentation/admin_access.h"
#include "admin/presentation/admin_web_view_screen_state.h"

#include "config/api_config.h"
#include "providers/app_context.h"
#include "support/browser_stub.h"
#include "support/log_capture.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"
#include "widgets/pos_sidebar_drawer_state.h"


namespace velquarin {
namespace {

using namespace std::chrono_literals;

// The admin entry of the drawer, which follows the admin rule.
class AdminAccessTest : public test::ScreenStateTest<PosSidebarDrawerState> {
protected:
    // Signs in before opening the drawer and waits for the company settings, so a test starts with
    // no load under way.
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        test::signInAsStaff(*m_scope);
        openScreen([](PosSidebarDrawerState &d) { d.setBranchId("1"); });
        test::waitUntil([&] { return !context().companySettingsProvider().isLoading(); });
        // Plays the person at the keypad: c cancels, any other character is typed as a digit.
        // pinKeys is read at each prompt, so a test can change it between two calls of openAdmin.
        QObject::connect(m_scope.get(), &AppScope::pinEntryRequested, m_scope.get(), [this](PinEntry *entry) {
            ++pinAsked;
            for (const QChar k : pinKeys)
                k == u'c' ? entry->cancel() : entry->addDigit(QString(k));
        });
    }
    // Changes the server only. The app keeps its loaded settings until the test invalidates the
    // provider.
    void setAdminPin(const QJsonValue &pin)
    {
        test::setCompanyValue(server(), "posAdminPin", pin);
    }
    // Waits until the whole attempt has ended, prompt included, so location and pinAsked can be
    // checked right after it.
    void openAdmin()
    {
        test::await(openAdminArea(*m_scope, m_screen.get()));
    }
    QString location() { return m_scope->router().location(); }

    // Cancelling is the default, so an unexpected prompt ends at once and shows up in pinAsked.
    QString pinKeys = "c";
    int pinAsked = 0;
};

TEST_F(AdminAccessTest, APinGuardsTheAdminPage)
{
    setAdminPin("  1234 ");  // stored with blanks: the entry trims it
    context().companySettingsProvider().invalidate();
    openAdmin();
    EXPECT_EQ(pinAsked, 1);
    EXPECT_EQ(location(), "/map/1");  // cancelled

    pinKeys = "1234";
    openAdmin();
    EXPECT_EQ(pinAsked, 2);
    EXPECT_EQ(location(), "/admin-webview");
    m_scope->router().pop();
    EXPECT_EQ(location(), "/map/1");  // opened on top of the caller
}

TEST_F(AdminAccessTest, ABlankPinOpensDirectly)
{
    for (const QJsonValue pin : {QJsonValue(""), QJsonValue("   "), QJsonValue(QJsonValue::Null)}) {
        setAdminPin(pin);
        context().companySettingsProvider().invalidate();
        openAdmin();
        EXPECT_EQ(pinAsked, 0);
        EXPECT_EQ(location(), "/admin-webview");
        // Back to the map, so that the next value starts from the same place and its location
        // check proves a new opening.
        m_scope->router().pop();
    }
}

// Tapped while the settings load: the rule waits for the new settings (the
// PIN was removed meanwhile) instead of using the old ones.
TEST_F(AdminAccessTest, SettingsStillLoadingAreWaitedFor)
{
    setAdminPin("1234");
    auto &company = context().companySettingsProvider();
    company.invalidate();
    // The old PIN must be loaded first; otherwise there would be no outdated value that the rule
    // could wrongly use.
    ASSERT_TRUE(test::waitUntil([&] { return !company.isLoading(); }));
    setAdminPin("");
    company.invalidate();
    // Proves that the tap falls into the reload. With the load already finished, the test would
    // pass without any waiting.
    ASSERT_TRUE(company.isLoading());
    openAdmin();
    EXPECT_EQ(pinAsked, 0);
    EXPECT_EQ(location(), "/admin-webview");
}

TEST_F(AdminAccessTest, WithoutCompanySettingsTheAdminPageStaysClosed)
{
    // Must be set before the invalidation, since that starts the request which is to fail.
    server().injectReply("GET", "/api/pos/company-settings", dev::DevReply::error(500, "x"));
    context().companySettingsProvider().invalidate();
    toasts.clear();
    openAdmin();
    EXPECT_EQ(location(), "/map/1");
    EXPECT_EQ(pinAsked, 0);
    // Fatal, because the next line reads the first toast.
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Error);
}

TEST_F(AdminAccessTest, ALeftScreenOpensNothing)
{
    pinKeys = "1234";
    // The screen is gone before the attempt starts. The prompt still appears, but the digits typed
    // into it must not lead to a navigation.
    m_screen->dispose();
    openAdmin();
    EXPECT_EQ(pinAsked, 1);
    EXPECT_EQ(location(), "/map/1");
}

class AdminWebViewTest : public test::ScreenStateTest<AdminWebViewScreenState> {
protected:
    // The screen state is not opened here, because each test first sets the address and the stub
    // it needs. The stub is one shared instance, so addresses from earlier tests are cleared.
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        test::signInAsStaff(*m_scope);
        m_scope->router().push("/admin-webview");
        test::BrowserStub::instance().opened.clear();
    }
    // Undoes a refuse() of the test, which would otherwise carry over to the next one through the
    // shared stub.
    void TearDown() override
    {
        test::BrowserStub::instance().accept();
        ScreenStateTest::TearDown();
    }
};

TEST_F(AdminWebViewTest, OpensTheServerInTheBrowserWithASchemeAdded)
{
    const QString port = QString::number(server().port());
    const std::pair<QString, QString> urls[] = {{"127.0.0.1:" + port, "http://127.0.0.1:" + port},
                                                {"https://admin.example", "https://admin.example"}};
    for (const auto &[stored, opened] : urls) {
        ApiConfig::runtimeBaseUrl = stored;
        EXPECT_EQ(AdminWebViewScreenState::adminUrl(ApiConfig::baseUrl()), QUrl(opened));
    }
    // The loop left the address at its last entry, so it is set again before the screen opens.
    ApiConfig::runtimeBaseUrl = "127.0.0.1:" + port;
    test::LogCapture log;
    auto &screen = openScreen();
    ASSERT_TRUE(test::waitUntil([&] { return screen.isBrowserOpened(); }));
    EXPECT_EQ(test::BrowserStub::instance().opened, QList<QUrl>{QUrl("http://127.0.0.1:" + port)});
    EXPECT_TRUE(log.contains("[AdminWebView] Opening in external browser: http://127.0.0.1:" + port));
    EXPECT_EQ(m_scope->router().location(), "/admin-webview");  // the page stays until "Schließen"
    screen.close();
    EXPECT_EQ(m_scope->router().location(), "/map/1");
}

TEST_F(AdminWebViewTest, ABrowserThatCannotBeOpenedIsReportedAndThePageCloses)
{
    // No browser installed (no xdg-open): the till says so in German and
    // names the address to open elsewhere, kept until tapped away.
    const QString address = "http://127.0.0.1:" + QString::number(server().port());
    ApiConfig::runtimeBaseUrl = address;
    // Has to come before openScreen, since the screen opens the browser without a further call.
    test::BrowserStub::instance().refuse();
    toasts.clear();
    test::LogCapture log;
    auto &screen = openScreen();
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/map/1"; }));
    EXPECT_FALSE(screen.isBrowserOpened());
    const QVariantMap warning = m_scope->toasts().warning();
    EXPECT_EQ(warning.value("kind").toInt(), static_cast<int>(MessageKind::Error));
    EXPECT_EQ(warning.value("text").toString(),
              "Fehler beim Öffnen des Browsers: Kein Browser gefunden. Adresse der Administration zum Kopieren: " +
                  address);
    // The message must be the lasting warning alone, with no passing toast beside it.
    EXPECT_TRUE(toasts.empty()) << toasts.texts().join(" | ").toStdString();
    EXPECT_TRUE(log.contains("[AdminWebView] Error opening browser: Kein Browser gefunden"));
}

}  // namespace
}  // namespace velquarin
