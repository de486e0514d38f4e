#include "app_shell_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"
#include "utils/preferences.h"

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

TEST_F(TableMapViewTest, TheSeedsFloorPlanBuildsAndATapOnATableOpensIt)
{
    CartItem line;
    line.productId = "/product/bier";
    line.productName = "Bier 0,5 l";
    line.quantity = 1;
    line.price = 4.9;
    line.addedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    auto &carts = context().cartService();
    const QString cartId =
        test::await(carts.createCart("/branch/1", "/seat/110", QString("/staff/1"), QString("Anna Berger")));
    test::await(carts.updateCart(cartId, {line}, std::nullopt));
    prefs().setString("pos-view-mode", "plan");
    prefs().setString("pos-selected-roomgroup", "/room-group/gastraum");
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "floorPlan", 15s));
    auto *occupied = test::waitForItem(w, "planTable-/seat/110");
    ASSERT_TRUE(occupied);
    EXPECT_TRUE(test::isShown(test::findItem(w, "planTable-/seat/101")));
    EXPECT_FALSE(test::findItem(w, "planTable-/seat/125"));  // the bar is another room group
    EXPECT_FALSE(test::isShown(test::findItem(w, "tableGrid")));
    test::click(w, occupied);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/110"; }));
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

TEST_F(TableMapViewTest, TheTicketLogOpensOverTheMapAndTheOrderScreen)
{
    // A table with one order sent to the kitchen.
    auto &carts = context().cartService();
    const QString cart = test::await(carts.createCart("/branch/1", "/seat/104", QString("/staff/1"), QString("Anna Berger")));
    CartItem beer;
    beer.productId = "/product/bier";
    beer.productName = "Bier 0,5 l";
    beer.quantity = 2;
    beer.printedQuantity = 2;
    beer.price = 4.9;
    test::await(carts.updateCart(cart, {beer}));

    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    auto *map = test::waitForItem(w, "tableMapScreen", 15s);
    ASSERT_TRUE(map);

    // The seat menu's entry: a page on top of the map, back returns to it.
    QMetaObject::invokeMethod(map, "openTicketLog", Q_ARG(QVariant, "/seat/104"), Q_ARG(QVariant, "Tisch 4"));
    ASSERT_TRUE(test::waitForItem(w, "bonierCard:Bestellung #1"));
    EXPECT_EQ(test::findItem(w, "bonierTitle")->property("text").toString(), "Protokoll - Tisch 4");
    EXPECT_EQ(router().location(), "/map/1");  // a page, not a route
    // Back once the page has come in (a stack busy with its transition ignores it).
    auto *logPage = test::findItem(w, "bonierProtokollScreen");
    ASSERT_TRUE(test::waitUntil([&] { return logPage->opacity() == 1.0; }));
    test::click(w, test::findItem(w, "bonierBackButton"));
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "bonierProtokollScreen")); }));
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen"));

    // The order screen's ticket-log button.
    test::click(w, test::waitForItem(w, "seat-/seat/104"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/104"; }));
    auto *button = test::waitForItem(w, "ticketLogButton", 15s);
    ASSERT_TRUE(button);
    ASSERT_TRUE(test::waitUntil([&] { return test::click(w, button), test::isShown(test::findItem(w, "bonierProtokollScreen")); }));
    ASSERT_TRUE(test::waitForItem(w, "bonierCard:Bestellung #1"));
    EXPECT_EQ(test::findItem(w, "bonierTitle")->property("text").toString(), "Protokoll - Tisch 4");
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
