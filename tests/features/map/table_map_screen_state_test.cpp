/*
 * Checks the state object behind the table map screen: which view it picks, which models it fills,
 * when it refreshes or redraws, and what it stores in the preferences. A test prepares the
 * server's answers and the stored preferences first, because the screen reads them while opening,
 * and then opens the screen and waits on conditions. Fixed spins are kept for showing that
 * something does not happen. The helpers at the top build the JSON of a floor, the fixture serves
 * it, and item model testers watch the screen's three lists for as long as the map is open.
 */
#include "map/presentation/table_map_screen_state.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "providers/time_tracking_provider.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"
#include "another_till.h"
#include "support/screen_state_fixture.h"
#include "utils/preferences.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = TableMapScreenState;

// With an empty roomGroup the key is left out altogether, so the section belongs to no group
// instead of to a group with an empty id.
QJsonObject sectionJson(const QString &id, const QString &name, const QString &roomGroup = {})
{
    QJsonObject s{{"id", id}, {"name", name}};
    if (!roomGroup.isEmpty())
        s.insert("roomGroup", roomGroup);
    return s;
}

// The visible name takes the last part of the id: "/seat/3" becomes "Platz 3". The section must be
// the id of a section in the same map if the seat is to have a place there.
QJsonObject seatJson(const QString &id, const QString &section)
{
    return {{"id", id}, {"name", "Platz " + id.section('/', -1)}, {"section", section}, {"active", true}};
}

// The branch is fixed to the one openMap() opens, and the cart list is empty, so a floor built
// here starts with no table taken.
QJsonObject mapJson(QJsonArray sections, QJsonArray seats, bool kiosk = false)
{
    return {{"branch", QJsonObject{{"id", "/branch/1"}, {"name", "Test"}, {"isKioskMode", kiosk}}},
            {"sections", sections},
            {"seats", seats},
            {"carts", QJsonArray{}}};
}

// A floor with an ungrouped section, two room groups and pre-orders.
QJsonObject mixedFloor()
{
    // The order counts. The first section of /rg/hall is a pre-order section, not one with
    // ordinary tables, and the two pre-order sections differ in that one has a room group and the
    // other has none. The lounge is the one table section without a group.
    return mapJson({sectionJson("/section/pre-orders-bookings-1", "Vorbestellt", "/rg/hall"),
                    sectionJson("/section/hall", "Saal", "/rg/hall"),
                    sectionJson("/section/lounge", "Lounge"),
                    sectionJson("/section/garden", "Garten", "/rg/out"),
                    sectionJson("/section/pre-orders-bookings-2", "Abholung")},
                   {seatJson("/seat/1", "/section/hall"), seatJson("/seat/2", "/section/lounge"),
                    seatJson("/seat/3", "/section/garden"), seatJson("/seat/4", "/section/pre-orders-bookings-1")});
}

// Signs in and picks branch and staff before a test body runs, and holds the model testers beside
// the screen of the base class.
class TableMapTest : public test::ScreenStateTest<Screen> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        // Each step builds on the one before: the sign-in comes first, then the branch, then a
        // member of staff, and both choices are awaited so that no test starts halfway through.
        signIn();
        test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
        test::await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
    }

    void TearDown() override
    {
        // The testers are tied to models that the screen hands out, so they go before the base
        // class clears up.
        m_testers.clear();
        ScreenStateTest::TearDown();
    }

    // The screen's models run under the model tester from the start.
    Screen &openMap(std::chrono::milliseconds refresh = 1h)
    {
        // The callback sets up the screen before openScreen() returns it. The first interval
        // drives the refresh, the second the redraw; at one hour neither fires within a test, so a
        // test that wants refreshes passes a short period.
        auto &screen = openScreen([&](Screen &s) {
            s.setBranchId("1");
            s.setIntervals(refresh, 1h);
            // A test may open the map several times. The testers of the previous screen are
            // dropped here before those of the new one are added.
            m_testers.clear();
            for (QAbstractItemModel *model : {s.roomGroupModel(), s.sectionModel(), s.tableModel()})
                m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
                    model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        });
        // An EXPECT, since an ASSERT needs a function returning void. Error, kiosk and special
        // bookings end the wait just as the map does, so the caller has to check the status
        // itself.
        EXPECT_TRUE(test::waitUntil([&] { return screen.status() != TableMapScreenState::Status::Loading; }));
        return screen;
    }

    // The section row of the current section: its occupied and total tables.
    static std::pair<int, int> occupancy(const Screen &screen)
    {
        // The pair -1, -1 stands for a selected section that is not among the listed ones; it
        // cannot be mistaken for a real count such as 0 of 8.
        const int row = screen.sections().indexOf(screen.selectedSectionId());
        return row < 0 ? std::pair{-1, -1} : std::pair{screen.sections().at(row).occupied, screen.sections().at(row).total};
    }

    // Must be called before the map is opened. The high default for times lets every refresh of a
    // test get the same floor.
    void serveMap(const QJsonObject &map, int times = 1000)
    {
        server().injectReply("GET", "/api/pos/map-data", dev::DevReply::json(map), times);
    }

    // Counts from the start of the log, so a test remembers an earlier number and compares against
    // it.
    int mapRequests() { return int(server().received("GET", "/api/pos/map-data").size()); }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

TEST_F(TableMapTest, TheSeedBranchShowsItsFirstRoomGroup)
{
    // Nothing is stored at this point, so both the room group and the section come from the
    // fallback to the first one.
    auto &screen = openMap();
    EXPECT_EQ(screen.status(), TableMapScreenState::Status::Map);
    EXPECT_EQ(screen.roomGroups().count(), 6);  // three room groups, pre-orders, customers, special bookings
    EXPECT_EQ(screen.selectedRoomGroupId(), "/room-group/gastraum");
    EXPECT_EQ(screen.sections().count(), 2);  // Fenster, Mitte
    EXPECT_EQ(screen.currentSectionName(), "Fenster");
    EXPECT_EQ(screen.tables().count(), 8);
    EXPECT_EQ(occupancy(screen).second, 8);
    EXPECT_EQ(occupancy(screen).first, 0);
    EXPECT_TRUE(screen.isAutoRefreshActive());
    EXPECT_EQ(context().currentBranchIdProvider().value(), BranchId::from(u"1"));
    // The fallbacks are not stored.
    EXPECT_FALSE(prefs().containsKey("pos-selected-roomgroup"));
}

// Another till opens a table: the next refresh changes that one tile and
// nothing else; refreshes with the same answer change nothing at all.
TEST_F(TableMapTest, ACartOfAnotherTillChangesExactlyOneTile)
{
    auto &screen = openMap(40ms);
    const int tables = screen.tables().count();
    // Lets the opening and some refreshes pass before the spies are attached; otherwise the first
    // filling of the table list could be counted as a change.
    ASSERT_TRUE(test::waitUntil([&] { return mapRequests() >= 3; }));

    QSignalSpy changed(&screen.tables(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&screen.tables(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&screen.tables(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&screen.tables(), &QAbstractItemModel::modelReset);
    QSignalSpy view(&screen, &Screen::viewChanged);
    const int before = mapRequests();
    ASSERT_TRUE(test::waitUntil([&] { return mapRequests() >= before + 3; }));
    // Sizes are never negative, so a sum of zero means that each of the five spies stayed silent.
    EXPECT_EQ(changed.size() + inserted.size() + removed.size() + reset.size() + view.size(), 0);

    // Three units at 4.90 give the 14.70 expected on the tile below.
    test::writeCartFromAnotherTill("/seat/103", 3, 4.9);
    ASSERT_TRUE(test::waitUntil([&] { return occupancy(screen).first == 1; }));
    const int row = screen.tables().indexOf(SeatId::from(u"/seat/103"));
    ASSERT_GE(row, 0);
    const auto &tile = screen.tables().at(row);
    EXPECT_TRUE(tile.occupied);
    EXPECT_DOUBLE_EQ(tile.amount, 14.7);
    EXPECT_EQ(tile.tone, "fresh");
    EXPECT_EQ(tile.duration, "<1m");
    EXPECT_EQ(tile.initials, "MM");

    // The spy has been counting since before the cart was written, and refreshes go on meanwhile,
    // so one signal means that the later, equal answers did not report the tile again. Its first
    // two arguments are the top left and bottom right index; the same row in both limits the
    // change to one tile.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), row);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), row);
    EXPECT_EQ(inserted.size() + removed.size() + reset.size(), 0);
    EXPECT_EQ(screen.tables().count(), tables);
}

TEST_F(TableMapTest, AFailedRefreshShowsTheErrorAndTheNextGoodOneTheMap)
{
    auto &screen = openMap(40ms);
    ASSERT_EQ(screen.status(), TableMapScreenState::Status::Map);
    // Has to exist before the failure, or the log line would be missed.
    test::LogCapture log;
    // Exactly two refreshes fail. After that the server answers normally again, and the timer,
    // which kept running through the error, brings the map back without retry().
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::error(500, "kaputt"), 2);
    ASSERT_TRUE(test::waitUntil([&] { return screen.status() == TableMapScreenState::Status::Error; }));
    EXPECT_FALSE(screen.error().value("title").toString().isEmpty());
    EXPECT_TRUE(log.contains("[TableMapScreen] Error: "));
    EXPECT_TRUE(screen.isAutoRefreshActive());
    ASSERT_TRUE(test::waitUntil([&] { return screen.status() == TableMapScreenState::Status::Map; }));
    EXPECT_EQ(screen.tables().count(), 8);
}

TEST_F(TableMapTest, AFailedFirstLoadComesBackThroughRetry)
{
    // Injected before the opening, so that the very first fetch uses up the single failure.
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::error(500, "kaputt"), 1);
    auto &screen = openMap(40ms);
    ASSERT_EQ(screen.status(), TableMapScreenState::Status::Error);
    EXPECT_FALSE(screen.isAutoRefreshActive());
    // Three periods of 40 ms. The failure is used up by now, so a running timer would have fetched
    // a good answer and turned the status to Map.
    test::spin(120ms);  // shows that no refresh runs yet
    EXPECT_EQ(screen.status(), TableMapScreenState::Status::Error);
    screen.retry();
    ASSERT_TRUE(test::waitUntil([&] { return screen.status() == TableMapScreenState::Status::Map; }));
    EXPECT_TRUE(screen.isAutoRefreshActive());
}

TEST_F(TableMapTest, KioskAndEmptyBranchesGoToTheKioskOrderAndNeverRefresh)
{
    // Three separate ways to the kiosk: the flag on a floor that is otherwise complete, a section
    // without seats, and a seat whose section does not exist.
    const std::vector<std::pair<const char *, QJsonObject>> cases{
        {"kiosk", mapJson({sectionJson("/section/1", "A")}, {seatJson("/seat/1", "/section/1")}, true)},
        {"no seats", mapJson({sectionJson("/section/1", "A")}, {})},
        {"no sections", mapJson({}, {seatJson("/seat/1", "/section/1")})},
    };
    for (const auto &[name, map] : cases) {
        SCOPED_TRACE(name);
        // Without going back to the map route, the location left by the previous case would
        // satisfy the wait for the kiosk route at once.
        m_scope->router().go("/map/1");
        serveMap(map);
        auto &screen = openMap(20ms);
        EXPECT_EQ(screen.status(), TableMapScreenState::Status::Kiosk);
        ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/order/1/kiosk"; }));
        EXPECT_FALSE(screen.isAutoRefreshActive());
        // The fetch of the map's opening is answered before requests are
        // counted; a refresh would be one more.
        ASSERT_TRUE(test::waitUntil([&] { return !context().mapDataProvider(BranchId::from(u"1")).isLoading(); }));
        const int requests = mapRequests();
        // Four refresh periods of 20 ms.
        test::spin(80ms);  // shows that no refresh runs
        EXPECT_EQ(mapRequests(), requests);
        // The screen goes first, so the reload below happens with no map open.
        m_screen.reset();
        // The next case starts from data loaded afresh; its request must be
        // answered before that case counts requests.
        context().invalidateAllMapData();
        ASSERT_TRUE(test::waitUntil([&] { return !context().mapDataProvider(BranchId::from(u"1")).isLoading(); }));
    }
}

TEST_F(TableMapTest, ABranchOfOnlySpecialBookingsShowsThemWithoutRefresh)
{
    // The floor has a section and a seat, so it is not empty in the sense of the kiosk cases; it
    // simply has no ordinary table section.
    serveMap(mapJson({sectionJson("/section/special-bookings-1", "Sonder")}, {seatJson("/seat/1", "/section/special-bookings-1")}));
    auto &screen = openMap(20ms);
    EXPECT_EQ(screen.status(), TableMapScreenState::Status::SpecialBookings);
    EXPECT_FALSE(screen.isAutoRefreshActive());
}

TEST_F(TableMapTest, StoredPreferencesAndTheirFallbacks)
{
    serveMap(mixedFloor());
    {
        SCOPED_TRACE("a view mode that is none of the three, a room group that is gone");
        prefs().setString("pos-view-mode", "kacheln");
        // Under this unknown group the ungrouped lounge is still visible while the hall is not.
        // The lounge then stays selected when the group falls back to /rg/hall, because a section
        // without a group is visible there too.
        prefs().setString("pos-selected-roomgroup", "/rg/gone");
        auto &screen = openMap();
        EXPECT_EQ(screen.viewMode(), Screen::ViewMode::Grid);
        EXPECT_EQ(screen.selectedRoomGroupId(), "/rg/hall");
        EXPECT_EQ(screen.selectedSectionId(), "/section/lounge");  // first visible under the old selection
        // The fallback is for display; the stored value is left as it was.
        EXPECT_EQ(prefs().getString("pos-selected-roomgroup"), "/rg/gone");
        m_screen.reset();
    }
    {
        SCOPED_TRACE("pre-orders with a section of another room group");
        prefs().setString("pos-view-mode", "open");
        prefs().setString("pos-selected-roomgroup", "__pre-orders__");
        // The garden belongs to /rg/out and is not listed under pre-orders, so the stored section
        // gives way to the first pre-order section.
        prefs().setString("pos-selected-section", "/section/garden");
        auto &screen = openMap();
        EXPECT_EQ(screen.viewMode(), Screen::ViewMode::Open);
        EXPECT_EQ(screen.selectedSectionId(), "/section/pre-orders-bookings-1");
        EXPECT_EQ(screen.currentSectionKind(), "preOrders");
    }
}

TEST_F(TableMapTest, TapsOnRoomGroupsSectionsAndViewModes)
{
    serveMap(mixedFloor());
    auto &screen = openMap();

    screen.selectRoomGroupFromSidebar("__pre-orders__");
    EXPECT_EQ(screen.selectedSectionId(), "/section/pre-orders-bookings-1");
    // Pre-orders gather both such sections, whether or not they have a room group.
    EXPECT_EQ(screen.sections().count(), 2);
    EXPECT_EQ(prefs().getString("pos-selected-roomgroup"), "__pre-orders__");

    screen.selectRoomGroupFromSidebar("/rg/out");
    EXPECT_EQ(screen.selectedSectionId(), "/section/garden");
    screen.selectSection("/section/lounge");
    EXPECT_EQ(prefs().getString("pos-selected-section"), "/section/lounge");

    // A chip keeps a section without room group: it stays visible.
    screen.selectRoomGroupChip("/rg/hall");
    EXPECT_EQ(screen.selectedSectionId(), "/section/lounge");

    // A pill of a room group whose first section is not a table section:
    // the fallback moves on to the first visible section.
    screen.selectRoomGroupPill("/rg/hall");
    EXPECT_EQ(screen.selectedSectionId(), "/section/lounge");
    EXPECT_EQ(screen.currentSectionName(), "Lounge");

    // Stored under the names an earlier version wrote; a value that is no
    // mode (QML hands in any number) changes nothing.
    screen.setViewMode(Screen::ViewMode::Open);
    EXPECT_EQ(prefs().getString("pos-view-mode"), "open");
    screen.setViewMode(Screen::ViewMode(7));
    EXPECT_EQ(screen.viewMode(), Screen::ViewMode::Open);
    screen.setViewMode(Screen::ViewMode::Plan);
    EXPECT_EQ(prefs().getString("pos-view-mode"), "plan");
}

TEST_F(TableMapTest, TheMinuteRedrawRunsOnlyWhileClockedIn)
{
    // Opened without openMap(), which would fix the redraw interval at one hour.
    auto &screen = openScreen([](Screen &s) {
        s.setBranchId("1");
        s.setIntervals(1h, 20ms);
    });
    QSignalSpy redraws(&screen, &Screen::redrawn);
    // Five periods of 20 ms without a clock-in.
    test::spin(100ms);  // shows that no redraw runs
    EXPECT_EQ(redraws.count(), 0);

    auto &clock = context().timeTrackingProvider();
    test::await(clock.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/1")));
    ASSERT_TRUE(clock.isClockedIn());
    // Two redraws rather than one, to show that the timer repeats.
    EXPECT_TRUE(test::waitUntil([&] { return redraws.count() >= 2; }));

    test::await(clock.clockOut(0));
    ASSERT_FALSE(clock.isClockedIn());
    // The clock-out stops the redraw at once.
    const int settled = int(redraws.count());
    test::spin(100ms);  // shows that no redraw runs
    EXPECT_EQ(redraws.count(), settled);
}

}  // namespace
}  // namespace velquarin
