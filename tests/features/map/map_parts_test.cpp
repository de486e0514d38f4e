#include "map/presentation/floor_plan_state.h"
#include "map/presentation/open_tables_state.h"
#include "map/presentation/table_map_header_state.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "another_till.h"
#include "support/screen_state_fixture.h"
#include "utils/preferences.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// One part of the table map of /branch/1 alone, without the screen, signed
// in as Anna Berger; its models run under the model tester from the start.
template <typename Part>
class MapPartTest : public test::ScreenStateTest<Part> {
protected:
    void SetUp() override
    {
        test::ScreenStateTest<Part>::SetUp();
        this->signIn();
        test::await(this->context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
        test::await(this->context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
    }
    void TearDown() override
    {
        m_testers.clear();
        test::ScreenStateTest<Part>::TearDown();
    }

    template <typename Prepare>
    Part &openPart(Prepare prepare, std::initializer_list<QAbstractItemModel *(Part::*)()> models = {})
    {
        return this->openScreen([&](Part &p) {
            p.setBranchId("1");
            prepare(p);
            for (auto model : models)
                m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
                    (p.*model)(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        });
    }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

using HeaderTest = MapPartTest<TableMapHeaderState>;

// The signed-in member and the occupancy of the section the map selects;
// a new section counts its own tables.
TEST_F(HeaderTest, TheStaffMemberAndTheOccupancyOfTheSection)
{
    test::writeCartFromAnotherTill("/seat/103", 1, 4.9);
    auto &header = openPart([](TableMapHeaderState &h) { h.setSectionId("/section/1"); });
    ASSERT_TRUE(test::waitUntil([&] { return header.totalCount() > 0; }));
    EXPECT_EQ(header.totalCount(), 8);
    EXPECT_EQ(header.occupiedCount(), 1);
    EXPECT_EQ(header.staffInitials(), "AB");
    EXPECT_EQ(header.staffName(), "Anna Berger");

    QSignalSpy changed(&header, &TableMapHeaderState::changed);
    header.setSectionId("/section/2");
    EXPECT_EQ(header.occupiedCount(), 0);
    EXPECT_GT(header.totalCount(), 0);
    EXPECT_EQ(changed.size(), 1);
}

using OpenTablesTest = MapPartTest<OpenTablesState>;

TEST_F(OpenTablesTest, OpenTablesListAndTheOrderRoute)
{
    test::writeCartFromAnotherTill("/seat/103", 2, 4.9, 120);
    test::writeCartFromAnotherTill("/seat/118", 1, 16.9);
    auto &screen = openPart([](OpenTablesState &) {},
                            {&OpenTablesState::openTableModel, &OpenTablesState::openTableSectionModel});
    ASSERT_TRUE(test::waitUntil([&] { return screen.openTables().count() == 2; }));
    EXPECT_EQ(screen.openTablesCount(), 2);
    EXPECT_EQ(screen.openTablesTotal(), "EUR 26,70");
    EXPECT_EQ(screen.openTables().at(0).title, "T2");  // the newest first
    EXPECT_EQ(screen.openTables().at(1).positions, "2 Pos.");

    screen.setOpenTablesSectionFilter("/section/1");
    EXPECT_EQ(screen.openTablesCount(), 1);
    EXPECT_EQ(screen.openTablesTotal(), "EUR 9,80");

    screen.openTable("/seat/103");
    EXPECT_EQ(m_scope->router().location(), "/order/1/103");
}

using FloorPlanTest = MapPartTest<FloorPlanState>;

// The seed's dining room: drawn while shown, the other room groups' tables
// left out; outside the plan view nothing is built; a table that is opened
// meanwhile is recoloured when the plan is shown again.
TEST_F(FloorPlanTest, TheRoomGroupsTablesDrawnWhileShown)
{
    auto &plan = openPart([](FloorPlanState &p) { p.setRoomGroupId("/room-group/gastraum"); },
                          {&FloorPlanState::planTableModel, &FloorPlanState::planLineModel});
    ASSERT_TRUE(test::waitUntil([&] { return plan.planTables().count() > 0; }));
    EXPECT_TRUE(plan.hasFloorPlan());
    EXPECT_GT(plan.planWidth(), 0);
    EXPECT_GE(plan.planTables().indexOf(SeatId::from(u"/seat/101")), 0);
    EXPECT_LT(plan.planTables().indexOf(SeatId::from(u"/seat/125")), 0);  // the bar is another room group
    const int row = plan.planTables().indexOf(SeatId::from(u"/seat/110"));
    ASSERT_GE(row, 0);
    EXPECT_FALSE(plan.planTables().at(row).occupied);

    plan.setActive(false);
    QSignalSpy changed(plan.planTableModel(), &QAbstractItemModel::dataChanged);
    test::writeCartFromAnotherTill("/seat/110", 1, 4.9);
    context().mapDataProvider(BranchId::from(u"1")).invalidate();
    ASSERT_TRUE(test::waitUntil([&] { return !context().mapDataProvider(BranchId::from(u"1")).isLoading(); }));
    EXPECT_EQ(changed.size(), 0);

    plan.setActive(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(plan.planTables().at(row).occupied);
    EXPECT_EQ(plan.planTables().at(row).tone, "fresh");

    plan.openTable("/seat/110");
    EXPECT_EQ(m_scope->router().location(), "/order/1/110");
}

}  // namespace
}  // namespace velquarin
