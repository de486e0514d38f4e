#include "app_shell_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class TableMapViewTest : public test::AppShellTest {
protected:
    // Signs in up to the staff member: the router lands on the map of /branch/1.
    QQuickWindow *startOnTheMap()
    {
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        // Nothing here tests time limits: a busy machine must not fail the sign-in.
        context().setHttpLimits({10s, 10s});
        QQuickWindow *w = startApp();
        if (!w)
            return nullptr;
        auto &auth = context().authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        test::await(auth.login("demo", "demo1234"));
        test::await(auth.selectBranch("/branch/1"));
        test::await(auth.selectStaff("/staff/1"));
        if (!test::waitUntil([&] { return router().location() == "/map/1"; }, 15s)) {
            ADD_FAILURE() << "the router is at " << router().location().toStdString();
            return nullptr;
        }
        return w;
    }

    static QStringList qmlProblems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines())
            if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
                out << line;
        return out;
    }
};

TEST_F(TableMapViewTest, TheSeedBranchsMapBuildsAndATapOpensTheTable)
{
    test::await(context().cartService().createCart("/branch/1", "/seat/103", QString("/staff/1"), QString("Anna Berger")));
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    EXPECT_EQ(test::waitForItem(w, "sectionTitle")->property("text").toString(), "Fenster");
    EXPECT_EQ(test::waitForItem(w, "staffName")->property("text").toString(), "Anna Berger");
    EXPECT_TRUE(test::waitForItem(w, "sectionTile:/section/2"));  // the wide layout's side panel

    // The open-tables view and back.
    test::click(w, test::waitForItem(w, "viewMode:open"));
    ASSERT_TRUE(test::waitForItem(w, "noOpenTables"));  // an empty cart is no open table
    test::click(w, test::waitForItem(w, "viewMode:grid"));

    auto *seat = test::waitForItem(w, "seat-/seat/103");
    ASSERT_TRUE(seat);
    test::click(w, seat);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/103"; }));
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

TEST_F(TableMapViewTest, ANarrowWindowShowsPillsInsteadOfTheSidePanel)
{
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(600, 800);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    auto *pill = test::waitForItem(w, "roomGroupPill:/room-group/bar");
    ASSERT_TRUE(pill);
    EXPECT_FALSE(test::isShown(test::findItem(w, "sectionTile:/section/1")));
    test::click(w, pill);
    ASSERT_TRUE(test::waitForItem(w, "seat-/seat/125"));
    EXPECT_EQ(prefs().getString("pos-selected-roomgroup"), "/room-group/bar");
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
