/*
 * Drives the till's real window against a development server and checks what the table map shows
 * and where a tap leads. Carts, guest orders and preferences are put in place before
 * startOnTheMap() brings up the window and signs in, so the map has to find them as it loads. From
 * there a test looks items up by name, clicks them, and reads the outcome from the router's
 * location, the items' properties or the preferences. As the window works asynchronously, most
 * steps wait for a condition instead of checking at once. Where a LogCapture is held, it begins
 * before the start and is checked last.
 */
#include "app_shell_fixture.h"
#include "dev_server.h"
#include "support/signed_in_till.h"
#include "support/guest_phone.h"

#include "auth/auth_notifier.h"
#include "network/http_client.h"
#include "config/server_config.h"
#include "providers/time_tracking_provider.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "map/presentation/table_map_screen_state.h"
#include "support/log_capture.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Holds what the tests share: the way to the map and the filter for QML errors. Server, context,
// preferences and router come from AppShellTest.
class TableMapViewTest : public test::AppShellTest {
protected:
    // Signs in up to the staff member: the router lands on the map of /branch/1.
    QQuickWindow *startOnTheMap()
    {
        // Has to come before startApp(), so that the app comes up against this test's server.
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        if (!w)
            return nullptr;
        // Signing in waits until the notifier has finished loading, so that the two do not
        // overlap.
        auto &auth = context().authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        test::signIn(auth);
        // Arrival at /map/1 is the proof that the sign-in went through. ADD_FAILURE() records
        // where the router stands but does not end the test; the null result does that through the
        // caller's ASSERT_TRUE(w).
        if (!test::waitUntil([&] { return router().location() == "/map/1"; }, 15s)) {
            ADD_FAILURE() << "the router is at " << router().location().toStdString();
            return nullptr;
        }
        return w;
    }

    // Keeps the log lines that name the app's own QML files or a JavaScript error. It returns the
    // lines instead of a flag, so that a comparison with an empty list prints the offending ones.
    // The log must be captured before startOnTheMap(), or messages from building the first screens
    // are lost.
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
    // The cart gets no items. It is there for the open-tables view below, which must not count it,
    // and it belongs to the seat that is tapped at the end.
    test::await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/103"), QString("/staff/1"), QString("Anna Berger")));
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    // 1280 px is wide enough for the layout with the side panel; at the 600 px of the narrow test
    // the room groups become pills.
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "sectionTitle"), "text").toString(), "Fenster");
    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "staffName"), "text").toString(), "Anna Berger");
    EXPECT_TRUE(test::waitForItem(w, "sectionTile:/section/2"));  // the wide layout's side panel

    // The open-tables view and back.
    test::click(w, test::waitForItem(w, "viewMode:open"));
    ASSERT_TRUE(test::waitForItem(w, "noOpenTables"));  // an empty cart is no open table
    test::click(w, test::waitForItem(w, "viewMode:grid"));

    // Looked up only after the return to the grid. The ids' last parts make up the route:
    // /branch/1 and /seat/103 give /order/1/103.
    auto *seat = test::waitForItem(w, "seat-/seat/103");
    ASSERT_TRUE(seat);
    test::click(w, seat);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/103"; }));
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

// A guest's QR order shows a notice on the map that stays until it is acted
// on; "Anzeigen" opens the guest's table.
TEST_F(TableMapViewTest, AGuestsQrOrderIsANoticeThatOpensItsTable)
{
    // The order is placed before the till starts, so the notice has to come from what the till
    // finds on the server. An order that was refused would leave nothing to wait for, hence the
    // ASSERT on the status.
    ASSERT_EQ(test::guestQrOrder(server().baseUrl(),
                                 {{"seatId", "/seat/107"},
                                  {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}, {"quantity", 2}}}}})
                  .status,
              200);

    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    QQuickItem *notice = test::waitForItem(w, "actionNotice", 15s);
    ASSERT_TRUE(notice);
    // Finding the item is not enough: it can exist while hidden, as the last check on it shows.
    ASSERT_TRUE(test::waitUntil([&] { return notice->isVisible(); }));
    // Only the fixed beginning is compared; what follows the dash is left open.
    EXPECT_TRUE(test::propertyOf(test::waitForItem(w, "actionNoticeTitle"), "text").toString().startsWith("Neue QR-Bestellung - "));
    test::click(w, test::waitForItem(w, "actionNoticeAction"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/107"; }));
    // Asks the item found before the tap, so it has to outlive the change of route: acting on the
    // notice hides it.
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

// A cart the till cannot read costs that cart, not the map: the branch's
// other tables show and open, and the table of that cart is named.
TEST_F(TableMapViewTest, ACartTheTillCannotReadIsNamedAndTheOtherTablesShow)
{
    auto &carts = context().cartService();
    const BranchId branch = BranchId::from(u"/branch/1");
    // The id is kept because the UPDATE below has to hit exactly this cart. The cart is first
    // created the regular way, so that only its items are out of range.
    const QString unreadable = test::await(carts.createCart(branch, SeatId::from(u"/seat/119"), QString("/staff/1"), QString("Anna Berger")));
    // Two lines of 100,000 × 0,01 € with nine modifiers of 1,000,000 € each:
    // beyond what the till reads as one bill. Written into the back office's
    // store directly, as the stand-in refuses such a write.
    QJsonArray modifiers;
    // With the modifiers counted per unit, a unit costs 0.01 + 9 × 1,000,000 = 9,000,000.01 €.
    // Times 100,000 that is 900,000,001,000 € a line, and about 1.8 trillion € for both.
    for (int i = 0; i < 9; ++i)
        modifiers.append(QJsonObject{{"id", QString("/modifier/%1").arg(i)}, {"name", "Extra"}, {"price", 1000000}, {"type", "add"}});
    const QJsonObject line{{"productId", "/product/bier"}, {"productName", "Bier"}, {"quantity", 100000},
                           {"price", 0.01}, {"tax", 20}, {"modifiers", modifiers}};
    // Must run before the till starts, so that the map meets the oversized cart on its first load.
    // The items column takes the whole array as JSON text.
    dev::exec(server().db(), QStringLiteral("UPDATE carts SET items = ? WHERE id = ?"),
              {QString::fromUtf8(QJsonDocument(QJsonArray{line, line}).toJson(QJsonDocument::Compact)), unreadable});
    CartItem beer;
    beer.productId = "/product/bier";
    beer.productName = "Bier 0,5 l";
    beer.quantity = 1;
    beer.price = 4.9;
    // The counterpart in the same branch: it needs a real line, since a cart without items does
    // not count as an open table.
    const QString readable = test::await(carts.createCart(branch, SeatId::from(u"/seat/120"), QString("/staff/1"), QString("Anna Berger")));
    test::await(carts.updateCart(readable, {beer}, std::nullopt));
    // Room group and section are chosen through the preferences, so that the map comes up on the
    // tiles checked below without a tap.
    prefs().setString("pos-selected-roomgroup", "/room-group/terrasse");
    prefs().setString("pos-selected-section", "/section/3");

    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    QQuickItem *notice = test::waitForItem(w, "unreadableRecordsText", 15s);
    ASSERT_TRUE(notice) << "the map shows no notice of the unreadable cart";
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(notice); }));
    // The notice names the table by its label, T3, and not by its id /seat/119.
    EXPECT_EQ(notice->property("text").toString(), "T3: Warenkorb nicht lesbar");
    // A missing tile gives "(no tile)", so the comparison fails with a readable text instead of
    // reading from a null pointer.
    const auto statusOf = [&](const char *seat) {
        QQuickItem *status = test::waitForItem(w, QString("seatStatus-/seat/%1").arg(seat));
        return status ? status->property("text").toString() : QString("(no tile)");
    };
    // Three cases side by side: a cart that cannot be read, a cart with one beer, and a seat for
    // which this test created no cart. The unreadable one must not pass for free.
    EXPECT_EQ(statusOf("119"), "Nicht lesbar");
    EXPECT_EQ(statusOf("120"), "Besetzt");
    EXPECT_EQ(statusOf("118"), "Frei");

    // Another table of the branch opens as ever.
    QQuickItem *free = test::waitForItem(w, "seat-/seat/118");
    ASSERT_TRUE(free);
    test::click(w, free);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/118"; }));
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
        test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/110"), QString("/staff/1"), QString("Anna Berger")));
    test::await(carts.updateCart(cartId, {line}, std::nullopt));
    // The stored view mode makes the map start as a floor plan, so the test never taps the view
    // switch.
    prefs().setString("pos-view-mode", "plan");
    prefs().setString("pos-selected-roomgroup", "/room-group/gastraum");
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "floorPlan", 15s));
    auto *occupied = test::waitForItem(w, "planTable-/seat/110");
    ASSERT_TRUE(occupied);
    // findItem() looks once without waiting. That is enough here, because the wait for table 110
    // has already shown that the plan's tables are built; the check for an absent table also
    // relies on this.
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
    // Seat 125 belongs to the bar, so its tile shows that the tap has taken effect. Only then is
    // the preference read.
    ASSERT_TRUE(test::waitForItem(w, "seat-/seat/125"));
    // The tap stores the choice under the same key that other tests set before the start to choose
    // the room group.
    EXPECT_EQ(prefs().getString("pos-selected-roomgroup"), "/room-group/bar");
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

TEST_F(TableMapViewTest, TheTicketLogOpensOverTheMapAndTheOrderScreen)
{
    // A table with one order sent to the kitchen.
    auto &carts = context().cartService();
    const QString cart = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/104"), QString("/staff/1"), QString("Anna Berger")));
    CartItem beer;
    beer.productId = "/product/bier";
    beer.productName = "Bier 0,5 l";
    beer.quantity = 2;
    // Equal to the quantity, so both beers count as sent and nothing is left to send. The log's
    // card "Bestellung #1" stands for this order.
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
    // The table's name comes from the argument passed above. On the order screen further down the
    // same title is expected without the test supplying the name.
    EXPECT_EQ(test::propertyOf(test::findItem(w, "bonierTitle"), "text").toString(), "Protokoll - Tisch 4");
    EXPECT_EQ(router().location(), "/map/1");  // a page, not a route
    // Back once the page has come in (a stack busy with its transition ignores it).
    auto *logPage = test::findItem(w, "bonierProtokollScreen");
    ASSERT_TRUE(logPage);
    ASSERT_TRUE(test::waitUntil([&] { return test::isFullyIn(logPage); }));
    test::click(w, test::findItem(w, "bonierBackButton"));
    // Looks the page up anew on each round instead of using logPage, as the page may be destroyed
    // once it has left the stack.
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "bonierProtokollScreen")); }));
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen"));

    // The order screen's ticket-log button.
    test::click(w, test::waitForItem(w, "seat-/seat/104"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/104"; }));
    auto *button = test::waitForItem(w, "ticketLogButton", 15s);
    ASSERT_TRUE(button);
    // The comma operator clicks on every round and then yields whether the page is shown. A click
    // that comes too early is thus repeated instead of failing the test.
    ASSERT_TRUE(test::waitUntil([&] { return test::click(w, button), test::isShown(test::findItem(w, "bonierProtokollScreen")); }));
    ASSERT_TRUE(test::waitForItem(w, "bonierCard:Bestellung #1"));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "bonierTitle"), "text").toString(), "Protokoll - Tisch 4");
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

// The map's own drawer: its entries in order, where each leads, and the
// running work time moved on by the map's redraw.
// On an 800 px screen the drawer's last entries lie below the fold: a scroll
// bar says so without a touch, and scrolled to the end "Standort wechseln"
// and "Abmelden" lie wholly in view above the version line. A screen tall
// enough for every entry shows no bar.
TEST_F(TableMapViewTest, TheDrawerShowsThatItScrollsOnAShortScreen)
{
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    // Shorter than 800 px, where every entry fits.
    w->resize(1280, 600);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    test::click(w, test::waitForItem(w, "staffAvatar"));
    ASSERT_TRUE(test::waitForItem(w, "drawer:warehouse"));
    QQuickItem *entries = test::waitForItem(w, "drawerEntries");
    QQuickItem *bar = test::findItem(w, "drawerScrollBar");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(entries && bar);
    // Content taller than its view is the condition for scrolling. It is awaited because the
    // layout settles only after the resize and the opening of the drawer.
    ASSERT_TRUE(test::waitUntil([&] { return entries->property("contentHeight").toReal() > entries->height(); }));
    // A scroll bar's contentItem is its handle. Its opacity is checked too, since a bar can count
    // as shown while its handle is faded out.
    auto *handle = bar->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(handle);
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(bar) && handle->opacity() > 0.5; }));

    // The largest scroll offset is content height minus view height: 900 px of content in a 500 px
    // view would end at 400.
    entries->setProperty("contentY", entries->property("contentHeight").toReal() - entries->height());
    // Everything is measured in scene coordinates, because the entries, the list and the version
    // line have different parents.
    const qreal top = entries->mapToScene({0, 0}).y();
    const qreal bottom = entries->mapToScene({0, entries->height()}).y();
    QQuickItem *version = test::findItem(w, "drawerVersion");
    ASSERT_TRUE(version);
    const qreal versionTop = version->mapToScene({0, 0}).y();
    for (const char *name : {"drawer:switchBranch", "drawer:logout"}) {
        QQuickItem *entry = test::findItem(w, QString::fromLatin1(name));
        ASSERT_TRUE(entry) << name;
        EXPECT_GE(entry->mapToScene({0, 0}).y(), top - 0.5) << name;
        // The lower limit is whichever comes first, the end of the list or the top of the version
        // line, so an entry lying beneath the version text fails as well. Half a pixel allows for
        // rounding.
        EXPECT_LE(entry->mapToScene({0, entry->height()}).y(), std::min(bottom, versionTop) + 0.5) << name;
    }

    w->resize(1280, 1400);
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(bar); }));
}

TEST_F(TableMapViewTest, TheMapsDrawerEntriesAndTheirRoutes)
{
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    // Reports by its return value, because gtest's ASSERT macros work only in functions returning
    // void. It waits for the map first, since it is also called after coming back from another
    // page.
    const auto openDrawer = [&] {
        auto *map = test::waitForItem(w, "tableMapScreen", 15s);
        if (!map)
            return false;
        test::click(w, test::waitForItem(w, "staffAvatar"));
        return test::waitForItem(w, "drawer:timeClock") != nullptr;
    };
    ASSERT_TRUE(openDrawer());
    ASSERT_TRUE(test::waitForItem(w, "drawer:warehouse"));  // the seed branch runs the warehouse
    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "drawerStaffName"), "text").toString(), "Anna Berger");

    // Exactly these entries, top to bottom, and no special bookings.
    QList<QQuickItem *> shown;
    for (const char *name : {"timeClock", "orders", "monitor", "shiftClosure", "closing", "expenses", "warehouse",
                             "admin", "settings", "switchUser", "switchBranch", "logout"})
        shown << test::findItem(w, QStringLiteral("drawer:") + name);
    // Each entry has to start strictly below the one before it; the first has none to compare
    // with.
    for (int i = 0; i < shown.size(); ++i) {
        ASSERT_TRUE(test::isShown(shown[i])) << i;
        if (i > 0) {
            EXPECT_GT(shown[i]->mapToScene({0, 0}).y(), shown[i - 1]->mapToScene({0, 0}).y()) << i;
        }
    }
    EXPECT_FALSE(test::isShown(test::findItem(w, "drawer:specialBookings")));
    // The label of someone not clocked in, which the clock-in further down relies on.
    EXPECT_EQ(shown[0]->property("text").toString(), "Einstempeln");

    struct Case {
        const char *entry;
        const char *location;
        bool pushed;  // back returns to the map
    };
    const Case cases[] = {
        {"orders", "/orders/1", false},          {"monitor", "/monitor/1", false},
        {"shiftClosure", "/shift-closure/1", true}, {"closing", "/closing/1", true},
        {"expenses", "/expenses/1", true},       {"warehouse", "/warehouse/1", true},
        {"settings", "/settings", true},
    };
    for (const Case &c : cases) {
        // In the first round the drawer is still open from the checks above; it is opened again
        // only when its entries are no longer shown.
        if (!test::isShown(test::findItem(w, "drawer:timeClock"))) {
            ASSERT_TRUE(openDrawer()) << c.entry;
        }
        ASSERT_TRUE(test::waitUntilStill(w));  // the drawer has come in
        test::click(w, test::waitForItem(w, QStringLiteral("drawer:") + c.entry));
        ASSERT_TRUE(test::waitUntil([&] { return router().location() == c.location; })) << c.entry;
        // Tells the two kinds of navigation apart: a pushed page leaves the map beneath it, while
        // orders and monitor take its place. That is why the way back is pop() for the one and
        // go() for the other.
        EXPECT_EQ(router().canPop(), c.pushed) << c.entry;
        if (c.pushed)
            router().pop();
        else
            router().go("/map/1");
        ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; })) << c.entry;
        ASSERT_TRUE(test::waitUntilStill(w));  // the page that left has faded out
    }

    // Clocked in at a fixed time; the map's redraw moves the running time on.
    auto &clock = context().timeTrackingProvider();
    QDateTime now = QDateTime::currentDateTime();
    // The lambda refers to the local variable, so assigning to now moves the provider's clock
    // without setting it again.
    clock.setClock([&now] { return now; });
    ASSERT_TRUE(openDrawer());
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, "drawer:timeClock"));
    ASSERT_TRUE(test::waitUntil([&] { return clock.isClockedIn(); }));
    auto *mapItem = test::waitForItem(w, "tableMapScreen");
    ASSERT_TRUE(mapItem);
    auto *mapState = mapItem->property("screenState").value<QObject *>();
    ASSERT_TRUE(qobject_cast<TableMapScreenState *>(mapState));
    // One interval is set to an hour and so kept out of the test; the other, at 20 ms, lets the
    // running time be redrawn well within the waits below.
    qobject_cast<TableMapScreenState *>(mapState)->setIntervals(1h, 20ms);
    ASSERT_TRUE(openDrawer());
    auto *clockEntry = test::findItem(w, "drawer:timeClock");
    ASSERT_TRUE(clockEntry);
    // 59 × 60 = 3540 seconds must read 00:59, and 36,300 seconds 10:05: hours and minutes, each
    // with two digits.
    for (const auto &[seconds, text] : {std::pair{59 * 60, "Ausstempeln (00:59)"}, {10 * 3600 + 5 * 60, "Ausstempeln (10:05)"}}) {
        // Counted from the stored clock-in time, so the difference is exact however long the steps
        // before took.
        now = clock.clockInTime()->addSecs(seconds);
        EXPECT_TRUE(test::waitUntil([&] { return clockEntry->property("text").toString() == text; })) << text;
    }
    // The provider outlives this function and the variable its clock refers to, so it goes back to
    // the system time before the test ends.
    clock.setClock([] { return QDateTime::currentDateTime(); });
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
