/*
 * Drives the pre-order list of the table map screen against the test server: opening a pre-order,
 * showing a finished one, filtering and searching. The fixture signs in and stores the room group,
 * section and filters, then openMap() creates the screen and waits for the list to fill. Tests
 * then call the screen and look at the router's location, the cart on the target seat, the
 * requests the server received, or the stored preferences.
 */
#include "map/presentation/table_map_screen_state.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"
#include "support/screen_state_fixture.h"
#include "utils/preferences.h"

#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = TableMapScreenState;

// The seed's pre-orders section of /branch/1, listed with every filter open.
class PreOrderListTest : public test::ScreenStateTest<Screen> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signIn();
        test::await(context().authNotifier().selectBranch("/branch/1"));
        test::await(context().authNotifier().selectStaff("/staff/1"));
        // openMap() chooses no room group, section or filter itself, so these stored values decide
        // what the screen shows and must be written before it opens. With both filters on "all",
        // the tests start from the full list of seven.
        prefs().setString("pos-selected-roomgroup", "__pre-orders__");
        prefs().setString("pos-selected-section", "/section/pre-orders-bookings-1");
        prefs().setString("pos-preorder-filter", "all");
        prefs().setString("pos-preorder-status-filter", "all");
        server().recordRequests();
    }

    Screen &openMap()
    {
        auto &screen = openScreen([&](Screen &s) {
            s.setBranchId("1");
            // An hour keeps these two intervals from elapsing during a test, while the short poll
            // interval below lets the pre-orders arrive quickly.
            s.setIntervals(1h, 1h);
            s.setPreOrderPollInterval(5ms);
        });
        // An ASSERT would not compile here, since it returns without a value and this function
        // returns a reference. If the list stays empty the failure is recorded and the test goes
        // on.
        EXPECT_TRUE(test::waitUntil([&] { return screen.preOrders().count() > 0; }));
        return screen;
    }

    // Counts lines, not units. -1 means that the seat has no cart, which a cart without lines (0)
    // must not be confused with.
    qsizetype linesOf(const QString &seatId)
    {
        const auto cart = test::await(context().cartService().getCart(seatId));
        return cart ? qsizetype(cart->items.size()) : -1;
    }

    qsizetype loads() { return server().received("POST", "/api/pos/pre-orders/load-to-cart").size(); }
};

TEST_F(PreOrderListTest, LoadingTwiceOpensTheTableAndAddsTheLinesOnce)
{
    auto &screen = openMap();
    EXPECT_EQ(screen.preOrders().count(), 7);
    EXPECT_EQ(screen.preOrderSummary(), "Alle · Alle Status — 7 Vorbestellungen");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Leaves the order screen first. Otherwise the wait below would be met in the second round
        // by the location left over from the first, before the new load had done anything.
        m_scope->router().go("/map/1");
        screen.openPreOrder("/seat/pre-order-2");
        ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/order/1/105"; }));
        EXPECT_EQ(linesOf("/seat/105"), 2);
    }
    // Both rounds did send their request, so the unchanged two lines do not come from a second
    // load being skipped.
    EXPECT_EQ(loads(), 2);
    // The customer's pre-order opens the customer's order screen.
    screen.openPreOrder("/seat/pre-order-1");
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/order/1/customer-1"; }));
    EXPECT_EQ(linesOf("/seat/customer-1"), 2);
}

TEST_F(PreOrderListTest, AFailedLoadIsLoggedAndStillOpensTheTarget)
{
    auto &screen = openMap();
    // Must exist before the pre-order is opened, as the message is looked up in what was logged
    // from here on.
    test::LogCapture log;
    server().injectReply("POST", "/api/pos/pre-orders/load-to-cart", dev::DevReply::text(500, "Datenbank weg"));
    screen.openPreOrder("/seat/pre-order-3");
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/order/1/110"; }));
    EXPECT_TRUE(log.contains("[PreOrder] Failed to load to cart: Datenbank weg"));
    // The order screen opens although nothing was loaded, and the failed load leaves no cart
    // behind, not even an empty one.
    EXPECT_EQ(linesOf("/seat/110"), -1);
}

TEST_F(PreOrderListTest, FinishedPreOrdersShowTheirDetailsAndSendNothing)
{
    auto &screen = openMap();
    QSignalSpy details(&screen, &Screen::preOrderDetailsRequested);
    for (const char *seat : {"/seat/pre-order-6", "/seat/pre-order-7"})
        screen.openPreOrder(seat);
    // Checked without waiting: the signal is emitted within openPreOrder() itself.
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0][0].toString(), "/seat/pre-order-6");
    // Gives a request sent by mistake the time to reach the server; without the pause, zero loads
    // would prove little.
    test::spin(50ms);
    EXPECT_EQ(loads(), 0);

    // The details are looked up by seat id and need no preceding signal; this pre-order is still
    // in preparation. The values arrive as finished texts, with the currency and the "x" of the
    // quantity already in them.
    const QVariantMap d = screen.preOrderDetails("/seat/pre-order-3");
    EXPECT_EQ(d["statusLabel"].toString(), "In Zubereitung");
    EXPECT_EQ(d["total"].toString(), "23.90 EUR");
    const QVariantMap burger = d["items"].toList()[0].toMap();
    EXPECT_EQ(burger["quantity"].toString(), "1x");
    EXPECT_EQ(burger["total"].toString(), "19.00 EUR");
    EXPECT_EQ(burger["sides"].toList()[1].toMap()["amount"].toString(), "1.00 EUR");
}

TEST_F(PreOrderListTest, FiltersAndSearchNarrowTheListAndFiltersAreStored)
{
    auto &screen = openMap();
    // The setters rebuild the list before they return, so the counts are read without waiting. The
    // filters add up: five of the seven are open, and "past" leaves one of those five.
    screen.setPreOrderStatusFilter("open");
    EXPECT_EQ(screen.preOrders().count(), 5);
    EXPECT_EQ(prefs().getString("pos-preorder-status-filter"), "open");
    screen.setPreOrderFilter("past");
    EXPECT_EQ(screen.preOrders().count(), 1);  // the pick-up five minutes ago
    EXPECT_EQ(screen.preOrders().at(0).seatId, "/seat/pre-order-4");
    EXPECT_TRUE(screen.preOrders().at(0).overdue);
    EXPECT_EQ(prefs().getString("pos-preorder-filter"), "past");
    // Takes back the time filter but not the status filter. The searches below therefore run over
    // the five open pre-orders, and the summary still says "Offen". A new search text replaces the
    // previous one.
    screen.setPreOrderFilter("all");
    screen.setPreOrderSearch("schnitzel");
    EXPECT_EQ(screen.preOrders().count(), 2);
    screen.setPreOrderSearch("nichts davon");
    EXPECT_EQ(screen.preOrders().count(), 0);
    EXPECT_EQ(screen.preOrderSummary(), "Alle · Offen — 0 Vorbestellungen");
    EXPECT_EQ(screen.preOrderEmptyText(), "Keine Vorbestellungen vorhanden");
}

}  // namespace
}  // namespace velquarin
