// The kitchen monitor against the in-process stand-in: what it shows, when
// it pings, its refresh, its off state, and "Erledigt" with the back office
// failing on purpose.
#include "monitor/presentation/kitchen_monitor_screen_state.h"
#include "order/services/kitchen_and_cancellations.h"
#include "order/services/order_booking.h"
#include "order/presentation/order_screen_state.h"

#include "models/catalog.h"
#include "order/models/local_cart_item.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "support/kitchen_fixture.h"
#include "support/log_capture.h"
#include "support/monitor_carts.h"
#include "support/recording_sound.h"
#include "support/screen_state_fixture.h"


#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;
using test::monitorLine;
using test::waitUntil;

namespace {

// The sound expected in the recorded "play" call.
const QString kPing = QStringLiteral(":/assets/sounds/ping.mp3");

// Fixture with a recording sound player in place of a real one, a request log, and a counter of
// finished floor data loads that the tests wait on.
class MonitorScreenTest : public test::ScreenStateTest<KitchenMonitorScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signIn();
        // Needs the context built by the base class, and has to be in place before a monitor opens
        // so that its pings land in the log.
        sounds = test::recordSounds(context());
        server().recordRequests();
    }

    // Opens the monitor of `branch` and waits for its first floor data. The
    // refresh timer is slowed down unless a test asks for a period.
    KitchenMonitorScreenState &openMonitor(const QString &branch = QStringLiteral("1"),
                                           std::chrono::milliseconds period = 1h)
    {
        // Connected before the screen opens, so the first load is counted as well. Another call
        // within the same test adds another connection, and one load then counts more than once;
        // for that reason waits ask for more than an earlier value and not for an exact number.
        auto &data = context().mapDataProvider(BranchId::from(branch));
        QObject::connect(&data, &AsyncValueBase::changed, &data, [this, &data] {
            // The signal also comes when a load begins. Only the end of a load counts, and a
            // failed one counts too, which lets the error test get past the wait below.
            if (!data.isLoading())
                ++arrivals;
        });
        auto &screen = openScreen([&](KitchenMonitorScreenState &s) {
            s.setBranchId(branch);
            s.setRefreshInterval(period);
        });
        EXPECT_TRUE(waitUntil([&] { return arrivals > 0 && screen.view() != KitchenMonitorScreenState::View::Loading; }));
        return screen;
    }

    // Fetches the floor data again (as a tick does) and waits for them.
    void refreshAndWait(const QString &branch = QStringLiteral("1"))
    {
        // Read before invalidate(), so that the arrival belonging to this fetch cannot be missed.
        const int before = arrivals;
        context().mapDataProvider(BranchId::from(branch)).invalidate();
        EXPECT_TRUE(waitUntil([&] { return arrivals > before; }));
    }

    // The cart ids in the order of the cards. Reads the open screen of the base class, so
    // openMonitor() must have run.
    QStringList shownCarts() const
    {
        QStringList out;
        for (const auto &card : m_screen->cards())
            out << card.cartId;
        return out;
    }

    // Kitchen lines come before bar lines, whatever their order in the cart. The quantity is
    // already text such as "2x", so a row reads "2x Wiener Schnitzel". The card must be the index
    // of a card that is shown.
    QStringList shownLines(int card = 0) const
    {
        QStringList out;
        const auto &c = m_screen->cards().at(size_t(card));
        for (const auto &list : {c.kitchenLines, c.barLines})
            for (const QVariant &row : list)
                out << row.toMap()["quantity"].toString() + u' ' + row.toMap()["name"].toString();
        return out;
    }

    // Counts since the log was last cleared.
    int requests(const QByteArray &method, const QString &path) { return int(server().received(method, path).size()); }

    std::shared_ptr<test::SoundLog> sounds;
    // Goes up with every finished load of the floor data, good or failed.
    int arrivals = 0;
};

// Here q is the ordered quantity and accepted the part already done; the open part is the
// difference, so schnitzel(4, 1) leaves 3 to cook. Without accepted, the line does not carry the
// field at all.
QJsonObject schnitzel(qint64 q, std::optional<qint64> accepted = std::nullopt)
{
    return monitorLine({"/product/schnitzel", "Wiener Schnitzel", q, accepted, 10});
}
// Bar work, in contrast to the schnitzel: a cart with this line alone is hidden by the kitchen
// filter.
QJsonObject beer(qint64 q, std::optional<qint64> accepted = std::nullopt)
{
    return monitorLine({"/product/bier", "Bier 0,5 l", q, accepted, 20});
}

TEST_F(MonitorScreenTest, OrderSentAtTheTableShowsAndErledigtCompletesIt)
{
    // A waiter at H1 of the harbour branch (orders to the monitor only)
    // takes the order and sends it through the order screen.
    await(context().authNotifier().selectBranch(BranchId::from(u"/branch/2")));
    await(context().authNotifier().selectStaff(StaffId::from(u"/staff/5")));
    {
        // The order screen lives in this block and is gone before the monitor opens.
        OrderScreenState order;
        order.setBranchId("2");
        order.setSeatId("201");
        order.attach(*m_scope);
        ASSERT_TRUE(waitUntil([&] { return !order.isLoadingCart(); }));
        auto &catalog = context().catalogDataProvider();
        // The catalogue value is dereferenced right below, so it must have arrived by then.
        ASSERT_TRUE(waitUntil([&] { return catalog.value().has_value() && !catalog.isLoading(); }));
        const Product *food = findCatalogProduct(&*catalog.value(), "/product/schnitzel");
        const Product *drink = findCatalogProduct(&*catalog.value(), "/product/espresso");
        ASSERT_TRUE(food && drink);
        await(order.booking().addProduct(*food, 2));
        await(order.booking().addProduct(*drink, 1));
        await(order.kitchen().sendToKitchen());
        // Waits for the dispatcher as well as for the sending itself, so no kitchen work is left
        // under way when the order screen goes.
        await(context().kitchenDispatcher().whenIdle());
    }

    auto &screen = openMonitor("2");
    ASSERT_EQ(screen.cards().size(), 1u);
    EXPECT_EQ(screen.cards()[0].title, "H1 • Hafenblick");
    EXPECT_EQ(shownLines(), (QStringList{"2x Wiener Schnitzel", "1x Espresso"}));
    // The counters do not count units: two schnitzel make 1 for the kitchen.
    EXPECT_EQ(screen.countKitchen(), 1);
    EXPECT_EQ(screen.countBar(), 1);
    // Copied, because the card it comes from disappears with complete().
    const QString cartId = screen.cards()[0].cartId;

    // Drops whatever the ordering reported, so the first toast below is the answer to the
    // completion.
    toasts.clear();
    screen.complete(cartId);
    EXPECT_TRUE(screen.cards().empty());  // at once, before any answer
    EXPECT_EQ(screen.countAll(), 0);
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts.shown[0].text, "Bestellung fertig");
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Info);
    // Completing accepts the whole quantity of each line, here 2 of 2 and 1 of 1.
    for (const QJsonValue &line : test::monitorCartItems(server(), cartId))
        EXPECT_EQ(line["acceptedQuantity"].toInteger(), line["quantity"].toInteger());
    ASSERT_FALSE(server().received("POST", "/api/pos/monitor/complete").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/monitor/complete").at(0).json(), (QJsonObject{{"cartId", cartId}}));

    // Fresh data from the server must not bring the finished cart back, and the marker that hid it
    // must be gone in the end.
    refreshAndWait("2");
    refreshAndWait("2");
    EXPECT_TRUE(screen.cards().empty());
    EXPECT_TRUE(screen.completing().isEmpty());
}

// A tick during the request keeps the card hidden; the seat ordering again
// right after the answer shows the new work.
TEST_F(MonitorScreenTest, CompletedCartStaysHiddenUntilTheAnswerAndComesBackWithNewWork)
{
    const QString cartId = test::putMonitorCart(server(), "/seat/105", {schnitzel(2)});
    auto &screen = openMonitor();
    ASSERT_EQ(shownCarts(), QStringList{cartId});

    QStringList seenWhileCompleting;
    bool answered = false;
    // Notes the cards shown after each load that finishes before the answer. Any entry would mean
    // that the cart flashed up again while its completion was still running.
    QObject::connect(&context().mapDataProvider(BranchId::from(u"1")), &AsyncValueBase::changed, &screen, [&] {
        if (!answered && !context().mapDataProvider(BranchId::from(u"1")).isLoading())
            seenWhileCompleting += shownCarts();
    });
    toasts.clear();
    QObject::connect(&m_scope->toasts(), &Toasts::toastRequested, &screen, [&] {
        answered = true;
        // Another till adds a soup to the table the moment the kitchen's
        // answer arrives, before the next floor data are read.
        QJsonArray items = test::monitorCartItems(server(), cartId);
        items.append(monitorLine({"/product/suppe", "Tagessuppe", 1, std::nullopt, 10}));
        test::setMonitorCartItems(server(), cartId, items);
    });
    screen.complete(cartId);
    // Follows complete() directly, so the load and the completion are under way together.
    context().mapDataProvider(BranchId::from(u"1")).invalidate();  // a tick while the request runs
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(seenWhileCompleting, QStringList{});

    refreshAndWait();
    ASSERT_EQ(shownCarts(), QStringList{cartId});
    // The two schnitzel are accepted in full and no longer shown; the soup added afterwards is the
    // only open line.
    EXPECT_EQ(shownLines(), QStringList{"1x Tagessuppe"});
}

// "Erledigt" on a card whose table got more units at another till since the
// last refresh: the new units are shown (with a ping), nothing is completed.
TEST_F(MonitorScreenTest, ErledigtFirstShowsUnitsTheCardDidNotShow)
{
    const QString cartId = test::putMonitorCart(server(), "/seat/105", {schnitzel(2)});
    auto &screen = openMonitor();
    ASSERT_EQ(shownLines(), QStringList{"2x Wiener Schnitzel"});

    // Changes the server's data without a refresh: the card still shows two schnitzel while the
    // table has three beers more.
    test::setMonitorCartItems(server(), cartId, {schnitzel(2), beer(3)});
    // Awaited directly, where complete() only starts the work, so the test continues once the
    // check against the server is through.
    await(screen.handleCompleteOrder(cartId));
    ASSERT_TRUE(waitUntil([&] { return screen.cards().size() == 1 && screen.completing().isEmpty(); }));
    EXPECT_EQ(shownLines(), (QStringList{"2x Wiener Schnitzel", "3x Bier 0,5 l"}));
    // The first tap must not send the completion, since it would accept three beers nobody at the
    // monitor had seen.
    EXPECT_EQ(requests("POST", "/api/pos/monitor/complete"), 0);
    EXPECT_EQ(sounds->plays(), 1);

    // The cook has seen it now: the second tap completes.
    await(screen.handleCompleteOrder(cartId));
    // One request in total, so the first tap really sent none.
    EXPECT_EQ(requests("POST", "/api/pos/monitor/complete"), 1);
    for (const QJsonValue &line : test::monitorCartItems(server(), cartId))
        EXPECT_EQ(line["acceptedQuantity"].toInteger(), line["quantity"].toInteger());
}

TEST_F(MonitorScreenTest, FailedCompletionBringsTheCardBackWithTheError)
{
    const QString cartId = test::putMonitorCart(server(), "/seat/105", {schnitzel(1)});
    auto &screen = openMonitor();
    struct Case {
        dev::DevReply reply;
        QString text;
    };
    // Two kinds of failure. An error reply passes its own message on to the toast. A reply with
    // status 201 is a failure too, although its body says success, and the toast then names the
    // status.
    for (const Case &c : {Case{dev::DevReply::error(500, "Küche nicht erreichbar"), "Fehler: Küche nicht erreichbar"},
                          Case{dev::DevReply::json(QJsonObject{{"success", true}}, 201),
                               "Fehler: Der Server antwortete mit Status 201"}}) {
        SCOPED_TRACE(c.text.toStdString());
        toasts.clear();
        server().injectReply("POST", "/api/pos/monitor/complete", c.reply);
        screen.complete(cartId);
        // Hidden at once, before the failure is known.
        EXPECT_TRUE(screen.cards().empty());
        ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
        EXPECT_EQ(toasts.shown[0].text, c.text);
        EXPECT_EQ(toasts.shown[0].kind, MessageKind::Error);
        // The card returns together with the toast, without a refresh, and the empty marker below
        // lets the next case tap it again.
        EXPECT_EQ(shownCarts(), QStringList{cartId});
        EXPECT_TRUE(screen.completing().isEmpty());
    }
    // Guards the access to the first line below.
    ASSERT_FALSE(test::monitorCartItems(server(), cartId).empty()) << "the stand-in holds no line of the monitored cart";
    // The injected replies took the place of the real completion, so the server has accepted
    // nothing.
    EXPECT_FALSE(test::monitorCartItems(server(), cartId).at(0).toObject().contains("acceptedQuantity"));
}

TEST_F(MonitorScreenTest, NewWorkPingsOnceTheMonitorRuns)
{
    const QString c1 = test::putMonitorCart(server(), "/seat/101", {schnitzel(3)});
    test::putMonitorCart(server(), "/seat/102", {beer(1)});
    auto &screen = openMonitor();
    EXPECT_EQ(screen.cards().size(), 2u);
    EXPECT_EQ(sounds->plays(), 0);  // the first data never ping

    // The number of plays is the running total after the step, not what the step adds.
    struct Step {
        const char *name;
        std::function<void()> change;
        int plays;  // after the step
    };
    QString c3;
    // The steps run in order and build on each other. The open quantity of the first cart goes
    // from 3 to 2 (3 ordered, 1 accepted) and back to 3 (4 ordered, 1 accepted). Both changes
    // ping: a different open quantity counts as new work even when it is smaller, and the return
    // to 3 pings because the comparison is with the last data, not with everything seen before.
    const std::vector<Step> steps{
        {"nothing new", [] {}, 0},
        {"3 -> 2: one unit taken on elsewhere", [&] { test::setMonitorCartItems(server(), c1, {schnitzel(3, 1)}); }, 1},
        {"2 -> 3: one unit added", [&] { test::setMonitorCartItems(server(), c1, {schnitzel(4, 1)}); }, 2},
        {"everything done: quiet kitchen",
         [&] {
             // Ends every cart in the database directly. The empty monitor makes no sound, and the
             // step after it shows that an empty monitor is not taken for a first load, which
             // would be silent.
             dev::exec(server().db(), "UPDATE carts SET status = 'completed'");
         },
         2},
        {"the first order of a quiet kitchen", [&] { c3 = test::putMonitorCart(server(), "/seat/103", {schnitzel(1)}); }, 3},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        refreshAndWait();
        EXPECT_EQ(sounds->plays(), s.plays);
    }
    EXPECT_EQ(sounds->calls.mid(0, 2), (QStringList{"stop", "play " + kPing}));  // from its start

    // Kitchen -> all brings in the bar-only cart: its keys are new.
    test::putMonitorCart(server(), "/seat/104", {beer(2)});
    // The beer cart arrives while the filter hides it, so the refresh stays silent.
    screen.setFilter("kitchen");
    refreshAndWait();
    EXPECT_EQ(sounds->plays(), 3);
    // Pings without a refresh, as the filter change alone brings the hidden cart into view.
    screen.setFilter("all");
    EXPECT_EQ(sounds->plays(), 4);

    // Sound off: new work stays silent.
    screen.toggleSound();
    test::putMonitorCart(server(), "/seat/106", {schnitzel(1)});
    refreshAndWait();
    EXPECT_EQ(sounds->plays(), 4);
    // The carts of seats 103, 104 and 106; those of 101 and 102 were ended in the quiet kitchen
    // step.
    EXPECT_EQ(screen.cards().size(), 3u);
}

TEST_F(MonitorScreenTest, PlayerErrorIsLoggedAndTheMonitorGoesOn)
{
    test::LogCapture log;
    // Set before the monitor opens, and the cart follows after it: the first data never ping, so a
    // cart present from the start would not reach the player.
    sounds->failWith = QStringLiteral("no audio device");
    auto &screen = openMonitor();
    test::putMonitorCart(server(), "/seat/101", {schnitzel(1)});
    refreshAndWait();
    EXPECT_TRUE(log.contains("[Monitor] Could not play notification sound: no audio device")) << log.joined().toStdString();
    EXPECT_EQ(screen.cards().size(), 1u);
}

TEST_F(MonitorScreenTest, AutoRefreshOffSendsNothingAndOnWaitsAFullPeriod)
{
    auto &screen = openMonitor("1", 400ms);
    // The first request belongs to the opening, so the second one proves that the timer runs.
    ASSERT_TRUE(waitUntil([&] { return requests("GET", "/api/pos/map-data") >= 2; }));  // it ticks

    screen.toggleAutoRefresh();
    EXPECT_FALSE(screen.autoRefresh());
    // A request already on its way lands.
    EXPECT_TRUE(waitUntil([&] { return !context().mapDataProvider(BranchId::from(u"1")).isLoading(); }));
    server().clearReceived();
    // Long enough for two periods of 400 ms.
    test::spin(1000ms);  // shows that no request comes
    EXPECT_EQ(requests("GET", "/api/pos/map-data"), 0);

    screen.toggleAutoRefresh();
    // Well below the period of 400 ms: switching on neither fetches at once nor carries on with
    // the time left from before.
    test::spin(150ms);  // shows that none comes before a full period
    EXPECT_EQ(requests("GET", "/api/pos/map-data"), 0);
    EXPECT_TRUE(waitUntil([&] { return requests("GET", "/api/pos/map-data") >= 1; }));
}

TEST_F(MonitorScreenTest, RefreshOfTheTableMapReachesTheMonitor)
{
    // With its own period at one hour, the monitor can learn of the new cart only through the
    // floor data it shares with the table map.
    auto &screen = openMonitor();
    EXPECT_TRUE(screen.cards().empty());
    const QString cartId = test::putMonitorCart(server(), "/seat/105", {schnitzel(1)});
    context().mapDataProvider(BranchId::from(u"1")).invalidate();  // as the table map's tick does
    EXPECT_TRUE(waitUntil([&] { return shownCarts() == QStringList{cartId}; }));
}

TEST_F(MonitorScreenTest, OnlyExactlyPrinterOnlySwitchesTheMonitorOff)
{
    test::putMonitorCart(server(), "/seat/105", {schnitzel(1)});
    // A missing mode means that the setting is absent, and failed that the settings cannot be
    // loaded; view is what must show once loading has ended.
    struct Case {
        std::optional<QString> mode;
        bool failed;
        KitchenMonitorScreenState::View view;
    };
    using enum KitchenMonitorScreenState::View;
    // The comparison is exact: a capital letter or a leading blank keeps the monitor on, and so
    // does a missing mode. Even "printer-only" has no effect when loading the settings fails.
    for (const Case &c : {Case{"printer-only", false, Off}, Case{"Printer-only", false, Monitor},
                          Case{" printer-only", false, Monitor}, Case{"both", false, Monitor},
                          Case{std::nullopt, false, Monitor},
                          Case{"printer-only", true, Monitor}}) {  // the failing case last: its failure stays
        SCOPED_TRACE(c.mode.value_or("(missing)").toStdString() + (c.failed ? " failed" : ""));
        test::setBranch1Printers(server(), std::nullopt, std::nullopt, c.mode);
        // Enough failures to cover repeated attempts as well.
        if (c.failed)
            server().injectReply("GET", "/api/pos/settings", dev::DevReply::error(500, "kaputt"), 100);
        auto &settings = context().posSettingsProvider();
        // The branch is made current and the settings are invalidated after the mode was written,
        // so that they are read anew for this case.
        context().currentBranchIdProvider().set(BranchId::from(u"1"));
        settings.invalidate();
        auto &screen = openMonitor();
        // While the settings load the monitor runs.
        EXPECT_EQ(screen.view(), settings.isLoading() ? Monitor : c.view);
        ASSERT_TRUE(waitUntil([&] { return !settings.isLoading(); }));
        EXPECT_EQ(screen.view(), c.view);
        // The cart is open in every case; the off view just does not show it.
        EXPECT_EQ(screen.cards().size(), c.view == Off ? 0u : 1u);
        // The next case needs a new screen that opens under its own mode.
        m_screen.reset();
    }
}

TEST_F(MonitorScreenTest, BackFromTheOffViewIsSilentOnce)
{
    test::setBranch1Printers(server(), std::nullopt, std::nullopt, QStringLiteral("printer-only"));
    context().currentBranchIdProvider().set(BranchId::from(u"1"));
    auto &settings = context().posSettingsProvider();
    auto &screen = openMonitor();
    // The monitor runs while the settings load, so the off view has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return screen.view() == KitchenMonitorScreenState::View::Off; }));
    test::putMonitorCart(server(), "/seat/105", {schnitzel(1)});
    // Floor data keep arriving in the off view, but no card comes of them.
    refreshAndWait();
    EXPECT_TRUE(screen.cards().empty());

    test::setBranch1Printers(server(), std::nullopt, std::nullopt, QStringLiteral("both"));
    settings.invalidate();
    ASSERT_TRUE(waitUntil([&] { return screen.view() == KitchenMonitorScreenState::View::Monitor; }));
    EXPECT_EQ(screen.cards().size(), 1u);
    // The waiting cart appears without a ping, as in a first load. The cart added after that pings
    // again, so the silence holds for one time only.
    EXPECT_EQ(sounds->plays(), 0);
    test::putMonitorCart(server(), "/seat/106", {schnitzel(1)});
    refreshAndWait();
    EXPECT_EQ(sounds->plays(), 1);
}

TEST_F(MonitorScreenTest, FailedFloorDataShowTheErrorUntilARetrySucceeds)
{
    // A single failure, taken by the opening load; the refresh() below then gets a normal answer.
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::error(500, "Datenbank weg"), 1);
    auto &screen = openMonitor();
    EXPECT_EQ(screen.view(), KitchenMonitorScreenState::View::Error);
    EXPECT_TRUE(screen.errorText().startsWith("Fehler: ")) << screen.errorText().toStdString();
    screen.refresh();
    EXPECT_TRUE(waitUntil([&] { return screen.view() == KitchenMonitorScreenState::View::Monitor; }));
}

TEST_F(MonitorScreenTest, BackGoesToTheTableMapAndTheBranchBecomesCurrent)
{
    await(context().authNotifier().selectBranch(BranchId::from(u"/branch/2")));
    await(context().authNotifier().selectStaff(StaffId::from(u"/staff/5")));
    auto &screen = openMonitor("2");
    EXPECT_TRUE(waitUntil([&] { return context().currentBranchIdProvider().value() == BranchId::from(u"2"); }));
    // The route is checked right after the call, without a wait, so back() has to navigate before
    // it returns.
    screen.back();
    EXPECT_EQ(m_scope->router().location(), "/map/2");
}

}  // namespace
