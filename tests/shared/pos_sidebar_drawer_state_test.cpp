/*
 * Tests the state behind the sidebar drawer: the member in its header, which entries are visible,
 * where they lead and how the time clock behaves. openAt() signs in, opens the drawer for a branch
 * and waits until the header has left its loading state. A test then activates entries by name and
 * looks at the router, the signals, the toasts or the requests that reached the server. Provider
 * results arrive asynchronously, so checks that depend on them wait first; tests that need the
 * loading phase or a second branch open the screen themselves.
 */
#include "widgets/pos_sidebar_drawer_state.h"

#include "config/app_version.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "providers/time_tracking_provider.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"

#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class DrawerTest : public test::ScreenStateTest<PosSidebarDrawerState> {
protected:
    PosSidebarDrawerState &openAt(const QString &branch = "/branch/1", const QString &staff = "/staff/1")
    {
        test::signInAsStaff(*m_scope, branch, staff);
        // The drawer takes the bare id, so "/branch/1" is cut down to "1".
        auto &drawer = openScreen([&](PosSidebarDrawerState &d) { d.setBranchId(branch.section('/', -1)); });
        // An error ends this wait as well as success does, which the test with the failed staff
        // list relies on.
        test::waitUntil([&] { return drawer.staffStatus() != "loading"; });
        return drawer;
    }
    QString location() { return m_scope->router().location(); }
};

TEST_F(DrawerTest, HeaderShowsTheSignedInMember)
{
    auto &drawer = openAt();
    EXPECT_EQ(drawer.staffStatus(), "ready");
    EXPECT_EQ(drawer.staffName(), "Anna Berger");
    EXPECT_EQ(drawer.staffEmail(), "anna.berger@velquarin.example");
    EXPECT_EQ(drawer.versionText(), "Version " + posAppVersion());

    // A member the list does not know: "User".
    test::await(context().authNotifier().selectStaff(StaffId::from(u"/staff/99")));
    ASSERT_TRUE(test::waitUntil([&] { return drawer.staffStatus() == "ready"; }));
    EXPECT_EQ(drawer.staffName(), "User");
    EXPECT_EQ(drawer.staffEmail(), "");
}

// QML reads its bindings again the moment the drawer counts as shown,
// before the drawer's own start has run: every property reads fine then.
TEST_F(DrawerTest, EveryPropertyReadsTheMomentItIsShown)
{
    test::signInAsStaff(*m_scope);
    int reads = 0;
    openScreen([&reads](PosSidebarDrawerState &d) {
        d.setBranchId("1");
        // Connected in the callback that prepares the screen, before it is shown, as the signal
        // would otherwise be missed.
        QObject::connect(&d, &ScreenState::shownChanged, &d, [&d, &reads] {
            const QMetaObject *meta = d.metaObject();
            for (int i = 0; i < meta->propertyCount(); ++i, ++reads)
                meta->property(i).read(&d);
        });
    });
    // If the signal never came, nothing would be read and the test would pass without this count.
    EXPECT_GT(reads, 10);
}

TEST_F(DrawerTest, TheHeaderLoadsWhileTheStaffListIsOnItsWay)
{
    test::signInAsStaff(*m_scope);
    // Drops a list that may already be loaded, so the drawer has to fetch it and the loading state
    // can be seen.
    context().staffProvider(BranchId::from(u"/branch/1")).invalidate();
    // openAt() is no use here, since it waits until the loading state is over.
    auto &drawer = openScreen([](PosSidebarDrawerState &d) { d.setBranchId("1"); });
    EXPECT_EQ(drawer.staffStatus(), "loading");
    EXPECT_EQ(drawer.staffName(), "");
    ASSERT_TRUE(test::waitUntil([&] { return drawer.staffStatus() == "ready"; }));
    EXPECT_EQ(drawer.staffName(), "Anna Berger");
}

TEST_F(DrawerTest, AFailedStaffListShowsTheErrorAndTheEntriesStillWork)
{
    // Injected before the drawer opens, so that the staff request made for it is the one that
    // fails.
    server().injectReply("GET", "/api/pos/staff/1", dev::DevReply::error(500, "x"));
    auto &drawer = openAt();
    EXPECT_EQ(drawer.staffStatus(), "error");
    drawer.activate("orders");
    EXPECT_EQ(location(), "/orders/1");
}

TEST(AppVersion, BuildNumberFollowsThePlus)
{
    // A blank build number, empty or just spaces, takes the plus sign away with it.
    EXPECT_EQ(formatAppVersion("1.4.2", "57"), "1.4.2+57");
    EXPECT_EQ(formatAppVersion("1.4.2", "  "), "1.4.2");
    EXPECT_EQ(formatAppVersion("1.4.2", ""), "1.4.2");
}

TEST_F(DrawerTest, EntriesLeadToTheirRoutes)
{
    struct Case {
        const char *entry;
        const char *location;
        bool onTop;  // pushed above the hosting screen
    };
    // The first five entries replace the location and leave no way back; the others are pushed and
    // can be popped. For a "special:" entry the part after the colon goes into the route:
    // "special:voucher" at branch 1 becomes "special-voucher-1".
    const Case cases[] = {
        {"orders", "/orders/1", false},
        {"monitor", "/monitor/1", false},
        {"special:eigenverbrauch", "/order/1/special-eigenverbrauch-1", false},
        {"special:deposit-return", "/order/1/special-deposit-return-1", false},
        {"special:voucher", "/order/1/special-voucher-1", false},
        {"shiftClosure", "/shift-closure/1", true},
        {"closing", "/closing/1", true},
        {"expenses", "/expenses/1", true},
        {"warehouse", "/warehouse/1", true},
        {"settings", "/settings", true},
    };
    auto &drawer = openAt();
    for (const Case &c : cases) {
        // Starts each case from the map, because a page pushed by the previous one would leave
        // canPop() true.
        m_scope->router().go("/map/1");
        drawer.activate(c.entry);
        EXPECT_EQ(location(), c.location) << c.entry;
        EXPECT_EQ(m_scope->router().canPop(), c.onTop) << c.entry;
    }
}

TEST_F(DrawerTest, TheCurrentRouteIsHighlighted)
{
    auto &drawer = openAt();
    m_scope->router().go("/orders/1");
    EXPECT_TRUE(drawer.isEntryActive("orders"));
    EXPECT_FALSE(drawer.isEntryActive("closing"));
    m_scope->router().go("/map/1");
    // The page on top decides, not the map beneath it, and its query must not prevent the match.
    m_scope->router().push("/shift-closure/1?tab=2");
    for (const char *entry : {"orders", "closing", "expenses", "warehouse", "settings"})
        EXPECT_FALSE(drawer.isEntryActive(entry)) << entry;
    EXPECT_TRUE(drawer.isEntryActive("shiftClosure"));
}

TEST_F(DrawerTest, SignInChangesLeadBackThroughTheSignIn)
{
    auto &drawer = openAt();
    // The three entries go back one step further each time: switching the user forgets the staff
    // member but keeps the branch, switching the branch forgets that too, and logging out removes
    // the token.
    drawer.activate("switchUser");
    ASSERT_TRUE(test::waitUntil([&] { return location() == "/select-staff"; }));
    EXPECT_FALSE(prefs().containsKey("selected_staff"));
    EXPECT_EQ(prefs().getString("selected_branch"), "/branch/1");

    drawer.activate("switchBranch");
    ASSERT_TRUE(test::waitUntil([&] { return location() == "/select-branch"; }));
    EXPECT_FALSE(prefs().containsKey("selected_branch"));

    drawer.activate("logout");
    ASSERT_TRUE(test::waitUntil([&] { return location() == "/login"; }));
    EXPECT_FALSE(prefs().containsKey("auth_token"));
}

TEST_F(DrawerTest, WarehouseOnlyWhereTheBranchHasErp)
{
    auto &main = openAt("/branch/1");
    EXPECT_TRUE(test::waitUntil([&] { return main.isWarehouseVisible(); }));
    // Destroys the first drawer, so `main` must not be used from here on.
    m_screen.reset();
    auto &harbour = openScreen([](PosSidebarDrawerState &d) { d.setBranchId("2"); });
    // A hidden entry proves nothing until the settings have arrived, so the end of loading is
    // awaited first.
    ASSERT_TRUE(test::waitUntil([&] { return !context().posSettingsByBranchProvider(BranchId::from(u"2")).isLoading(); }));
    EXPECT_FALSE(harbour.isWarehouseVisible());

    m_screen.reset();
    // Settings that cannot be read count as no ERP. Branch 7 has not been opened before in this
    // test, so its settings have to be requested.
    server().injectReply("GET", "/api/pos/settings", dev::DevReply::error(500, "x"));
    auto &failed = openScreen([](PosSidebarDrawerState &d) { d.setBranchId("7"); });
    ASSERT_TRUE(test::waitUntil([&] { return !context().posSettingsByBranchProvider(BranchId::from(u"7")).isLoading(); }));
    EXPECT_FALSE(failed.isWarehouseVisible());
}

TEST_F(DrawerTest, CardTopUpFollowsTheCompanysCustomerCards)
{
    auto &drawer = openAt();
    ASSERT_TRUE(test::waitUntil([&] { return drawer.isCardTopUpVisible(); }));
    // This entry does not navigate; it sends a signal that asks for the sheet to be shown.
    QSignalSpy sheet(&drawer, &PosSidebarDrawerState::cardTopUpRequested);
    drawer.activate("cardTopUp");
    EXPECT_EQ(sheet.count(), 1);

    test::setCompanyValue(server(), "customerCard", QJsonObject{{"enabled", false}});
    drawer.opened();  // opening the drawer reads the company afresh
    // This relies on opened() having started the reload by the time it returns; otherwise the old,
    // finished state would end the wait at once.
    ASSERT_TRUE(test::waitUntil([&] { return !context().companySettingsProvider().isLoading(); }));
    EXPECT_FALSE(drawer.isCardTopUpVisible());
}

TEST_F(DrawerTest, TimeClockInAndOutWithConfirmations)
{
    auto &drawer = openAt();
    // Removes whatever the sign-in and opening may have shown, so that the toast counts below
    // start at zero.
    toasts.clear();
    QSignalSpy askBreak(&drawer, &PosSidebarDrawerState::clockOutRequested);
    EXPECT_EQ(drawer.clockText(), "Einstempeln");

    drawer.activate("timeClock");
    ASSERT_TRUE(test::waitUntil([&] { return drawer.isClockedIn(); }));
    ASSERT_FALSE(server().received("POST", "/api/pos/time-tracking/clock-in").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/time-tracking/clock-in").last().json(),
              (QJsonObject{{"staffId", "/staff/1"}, {"branchId", "1"}}));
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.shown[0].text, "Erfolgreich eingestempelt");
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Success);

    auto &clock = context().timeTrackingProvider();
    const QDateTime start = *clock.clockInTime();
    // Fixes the time at 7,620 seconds after the clock-in, so the text reads 02:07 however long the
    // test takes.
    clock.setClock([start] { return start.addSecs(2 * 3600 + 7 * 60); });
    EXPECT_EQ(drawer.clockText(), "Ausstempeln (02:07)");
    // While clocked in, the same entry does not clock out at once. It asks for the break first and
    // passes the elapsed time along, and the member stays clocked in until clockOut() is called.
    drawer.activate("timeClock");
    ASSERT_EQ(askBreak.count(), 1);
    EXPECT_EQ(askBreak[0][0].toString(), "02:07");
    EXPECT_TRUE(drawer.isClockedIn());

    drawer.clockOut("-15");  // a negative break is sent as 0
    // Both conditions are needed, so that the request is complete before its body and the toast
    // are checked.
    ASSERT_TRUE(test::waitUntil([&] { return !drawer.isClockedIn() && !clock.isLoading(); }));
    ASSERT_FALSE(server().received("POST", "/api/pos/time-tracking/clock-out").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/time-tracking/clock-out").last().json().value("breakMinutes"),
              QJsonValue(0));
    ASSERT_EQ(toasts.count(), 2);
    EXPECT_EQ(toasts.shown[1].text, "Erfolgreich abgemeldet");
    EXPECT_EQ(toasts.shown[1].kind, MessageKind::Info);
}

TEST_F(DrawerTest, ARefusedClockInShowsNoConfirmation)
{
    auto &drawer = openAt();
    toasts.clear();
    server().injectReply("POST", "/api/pos/time-tracking/clock-in", dev::DevReply::error(403, "Nicht erlaubt"));
    drawer.activate("timeClock");
    // There is no change of state to wait for after a refusal, so the end of loading marks the
    // arrival of the answer.
    ASSERT_TRUE(test::waitUntil([&] { return !context().timeTrackingProvider().isLoading(); }));
    EXPECT_FALSE(drawer.isClockedIn());
    EXPECT_EQ(drawer.clockText(), "Einstempeln");
    // The count covers toasts of all kinds: the refusal must not show a success, and shows no
    // error here either.
    EXPECT_EQ(toasts.count(), 0);
}

}  // namespace
}  // namespace velquarin
