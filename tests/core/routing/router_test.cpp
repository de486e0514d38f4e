#include "routing/router.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"

#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class RouterTest : public test::DevServerTest {
protected:
    // Signs "demo" in on the stand-in and stores what a restart restores.
    void storeSignIn(std::optional<QString> branch, std::optional<QString> staff)
    {
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        test::await(context().authService().login("demo", "demo1234"));
        if (branch)
            prefs().setString(prefkeys::kSelectedBranch, *branch);
        if (staff)
            prefs().setString(prefkeys::kSelectedStaff, *staff);
    }

    // A fresh start of the app over the same preferences file.
    Router &restart()
    {
        m_restarted = std::make_unique<AppContext>(m_tempPrefs.open());
        m_router = std::make_unique<Router>(m_restarted->authNotifier(), m_restarted->serverConfig());
        return *m_router;
    }

    QString settledLocation(Router &router)
    {
        test::waitUntil([&] { return !m_restarted->authNotifier().isLoading(); });
        test::spin(20ms);  // the rebuild runs on the next turn of the loop
        return router.location();
    }

    void TearDown() override
    {
        m_router.reset();
        m_restarted.reset();
        DevServerTest::TearDown();
    }

    std::unique_ptr<AppContext> m_restarted;
    std::unique_ptr<Router> m_router;
};

// Every page the view shows from the start, in order: while a saved session
// is restored the first frame is a neutral one, then the step the stored
// state allows, so a signed-in till never shows the login screen; with no
// session to restore the sign-in step comes first.
TEST_F(RouterTest, StartUpLeadsToTheStepTheStoredStateAllows)
{
    struct Case {
        const char *label;
        bool configured;
        bool signedIn;
        std::optional<QString> branch, staff;
        QString expected;
        QStringList shown;
    };
    const std::vector<Case> cases{
        {"new device", false, false, {}, {}, "/server-setup", {"server-setup"}},
        {"configured, nobody signed in", true, false, {}, {}, "/login", {"login"}},
        {"restored without branch (two branches)", true, true, {}, {}, "/select-branch", {"starting", "select-branch"}},
        {"restored with branch", true, true, QStringLiteral("/branch/2"), {}, "/select-staff", {"starting", "select-staff"}},
        {"fully restored", true, true, QStringLiteral("/branch/2"), QStringLiteral("/staff/1"), "/map/2", {"starting", "map"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        prefs().clear();
        if (c.signedIn)
            storeSignIn(c.branch, c.staff);
        else if (c.configured)
            ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        prefs().sync();

        Router &router = restart();
        ASSERT_FALSE(router.pages().empty()) << "the router shows no page";
        QStringList shown{router.pages().last().toMap().value("name").toString()};
        auto record = [&](const QVariantMap &page) { shown << page.value("name").toString(); };
        QObject::connect(&router, &Router::reset, record);
        QObject::connect(&router, &Router::replaced, record);
        QObject::connect(&router, &Router::pushed, record);
        EXPECT_EQ(settledLocation(router), c.expected);
        EXPECT_EQ(shown, c.shown);
        m_router.reset();
        m_restarted.reset();
    }
}

TEST_F(RouterTest, EveryChangeOfTheSignInRebuildsFromTheStart)
{
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    prefs().sync();
    Router &router = restart();
    ASSERT_EQ(settledLocation(router), "/login");
    AuthNotifier &auth = m_restarted->authNotifier();
    QSignalSpy resets(&router, &Router::reset);

    router.push("/settings");  // redirected: nobody is signed in
    EXPECT_EQ(router.location(), "/login");

    test::await(auth.login("demo", "demo1234"));
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/select-branch"; }));
    EXPECT_EQ(router.pages().size(), 1);

    test::await(auth.selectBranch(BranchId::from(u"/branch/1")));
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/select-staff"; }));
    test::await(auth.selectStaff(StaffId::from(u"/staff/1")));
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/map/1"; }));

    // A fully signed-in till moves freely, but not back to the sign-in pages.
    router.push("/orders/1");
    EXPECT_EQ(router.location(), "/orders/1");
    EXPECT_EQ(router.pages().size(), 2);
    router.go("/select-branch");
    EXPECT_EQ(router.location(), "/map/1");

    test::await(auth.clearStaffSelection());
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/select-staff"; }));
    test::await(auth.logout());
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/login"; }));

    m_restarted->serverConfig().clearServerUrl();
    ASSERT_TRUE(test::waitUntil([&] { return router.location() == "/server-setup"; }));
    EXPECT_GE(resets.size(), 7);
}

TEST_F(RouterTest, ChangesInOneTurnGiveOneRebuild)
{
    Router &router = restart();
    settledLocation(router);
    QSignalSpy resets(&router, &Router::reset);
    m_restarted->serverConfig().setServerUrl(server().baseUrl());
    test::await(m_restarted->authNotifier().logout());
    EXPECT_TRUE(test::waitUntil([&] { return resets.size() >= 1; }));
    test::spin(20ms);  // shows that no second rebuild follows
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(router.location(), "/login");
}

TEST_F(RouterTest, GoPushPopAndTheSamePage)
{
    storeSignIn(QStringLiteral("/branch/1"), QStringLiteral("/staff/1"));
    prefs().sync();
    Router &router = restart();
    ASSERT_EQ(settledLocation(router), "/map/1");
    QSignalSpy replaced(&router, &Router::replaced);
    QSignalSpy updated(&router, &Router::updated);

    router.push("/order/1/5?refresh=a");
    router.push("/checkout/1/u/s/5?split=true");
    EXPECT_EQ(router.pages().size(), 3);
    EXPECT_TRUE(router.canPop());
    router.pop();
    EXPECT_EQ(router.location(), "/order/1/5?refresh=a");

    router.go("/order/1/5?refresh=a");
    EXPECT_EQ(replaced.size(), 1);  // two pages became one
    router.go("/order/1/5?refresh=a");
    EXPECT_EQ(updated.size(), 1);  // same key: the shown order screen stays
    router.go("/order/1/5?refresh=b");
    EXPECT_EQ(replaced.size(), 2);  // a new refresh value: a new order screen
    EXPECT_EQ(router.pages().first().toMap().value("pageKey"), "order_1_5_b");
    EXPECT_TRUE(router.pages().first().toMap().value("slideFromLeft").toBool());

    router.pop();  // the last page stays
    EXPECT_EQ(router.pages().size(), 1);
}

TEST_F(RouterTest, UnknownLocationShowsTheErrorPageAndTheWayBackLeadsOn)
{
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    prefs().sync();
    Router &router = restart();
    ASSERT_EQ(settledLocation(router), "/login");
    test::LogCapture log;
    router.go("/does-not-exist");
    const QVariantMap page = router.pages().first().toMap();
    EXPECT_EQ(page.value("name"), "error");
    EXPECT_TRUE(page.value("error").toString().contains("/does-not-exist"));
    EXPECT_TRUE(log.contains("[Router] Navigation error: "));
    router.go(Router::kStartLocation);  // "Zurück zum Start"
    EXPECT_EQ(router.location(), "/login");
}

}  // namespace
}  // namespace velquarin
