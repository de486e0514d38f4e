#include "map/presentation/floor_plan_part.h"
#include "map/presentation/open_tables_part.h"
#include "map/presentation/table_map_header_part.h"

#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "another_till.h"
#include "map_part_fixture.h"
#include "utils/preferences.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// One part of the table map alone (see map_part_fixture.h); the models
// named run under a model tester of their own as well.
template <typename Part>
class MapPartTest : public test::MapPartTest<Part> {
protected:
    void TearDown() override
    {
        m_testers.clear();
        test::MapPartTest<Part>::TearDown();
    }

    template <typename Prepare>
    Part &openPart(Prepare prepare, std::initializer_list<QAbstractItemModel *(Part::*)()> models = {})
    {
        return test::MapPartTest<Part>::openPart([&](Part &p) {
            prepare(p);
            for (auto model : models)
                m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
                    (p.*model)(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        });
    }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

using HeaderTest = MapPartTest<TableMapHeaderPart>;

// The signed-in member and the occupancy of the section the map selects;
// a new section counts its own tables.
TEST_F(HeaderTest, TheStaffMemberAndTheOccupancyOfTheSection)
{
    test::writeCartFromAnotherTill("/seat/103", 1, 4.9);
    auto &header = openPart([](TableMapHeaderPart &h) { h.setSectionId("/section/1"); });
    ASSERT_TRUE(test::waitUntil([&] { return header.totalCount() > 0; }));
    EXPECT_EQ(header.totalCount(), 8);
    EXPECT_EQ(header.occupiedCount(), 1);
    EXPECT_EQ(header.staffInitials(), "AB");
    EXPECT_EQ(header.staffName(), "Anna Berger");

    QSignalSpy changed(&header, &TableMapHeaderPart::changed);
    header.setSectionId("/section/2");
    EXPECT_EQ(header.occupiedCount(), 0);
    EXPECT_GT(header.totalCount(), 0);
    EXPECT_EQ(changed.size(), 1);
}

using OpenTablesTest = MapPartTest<OpenTablesPart>;

TEST_F(OpenTablesTest, OpenTablesListAndTheOrderRoute)
{
    test::writeCartFromAnotherTill("/seat/103", 2, 4.9, 120);
    test::writeCartFromAnotherTill("/seat/118", 1, 16.9);
    auto &screen = openPart([](OpenTablesPart &) {},
                            {&OpenTablesPart::openTableModel, &OpenTablesPart::openTableSectionModel});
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

using FloorPlanTest = MapPartTest<FloorPlanPart>;

// The seed's dining room: drawn while shown, the other room groups' tables
// left out; outside the plan view nothing is built; a table that is opened
// meanwhile is recoloured when the plan is shown again.
TEST_F(FloorPlanTest, TheRoomGroupsTablesDrawnWhileShown)
{
    auto &plan = openPart([](FloorPlanPart &p) { p.setRoomGroupId("/room-group/gastraum"); },
                          {&FloorPlanPart::planTableModel, &FloorPlanPart::planLineModel});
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

// The plan follows the clock of its core: an answer in the same minute
// leaves the tables as they are, the first answer after the minute turned
// recolours a table whose cart crossed half an hour.
TEST_F(FloorPlanTest, AnAnswerAfterTheMinuteTurnedRecoloursTheTables)
{
    test::writeCartFromAnotherTill("/seat/110", 1, 4.9, 29 * 60 + 30);
    QDateTime at = QDateTime::currentDateTime();
    auto &plan = openPart([&](FloorPlanPart &p) {
        p.setRoomGroupId("/room-group/gastraum");
        m_core->clock = [&at] { return at; };
    });
    ASSERT_TRUE(test::waitUntil([&] { return plan.planTables().count() > 0; }));
    const int row = plan.planTables().indexOf(SeatId::from(u"/seat/110"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(plan.planTables().at(row).tone, "fresh");

    auto &data = context().mapDataProvider(BranchId::from(u"1"));
    const auto answer = [&] {
        data.invalidate();
        ASSERT_TRUE(test::waitUntil([&] { return !data.isLoading(); }));
    };
    at = at.addSecs(20);
    answer();
    EXPECT_EQ(plan.planTables().at(row).tone, "fresh");
    at = at.addSecs(60);
    answer();
    EXPECT_EQ(plan.planTables().at(row).tone, "waiting");
}

// QML ends the page's objects in no set order: a plan whose core went first
// shows nothing and opens nothing.
TEST_F(FloorPlanTest, APlanWithoutItsCoreShowsAndOpensNothing)
{
    auto &plan = openPart([](FloorPlanPart &p) { p.setRoomGroupId("/room-group/gastraum"); },
                          {&FloorPlanPart::planTableModel, &FloorPlanPart::planLineModel});
    ASSERT_TRUE(test::waitUntil([&] { return plan.planTables().count() > 0; }));
    const QString before = m_scope->router().location();
    m_core.reset();
    EXPECT_EQ(plan.core(), nullptr);
    EXPECT_EQ(plan.planTables().count(), 0);
    EXPECT_EQ(plan.planLines().count(), 0);
    EXPECT_FALSE(plan.hasFloorPlan());
    plan.openTable("/seat/110");
    EXPECT_EQ(m_scope->router().location(), before);
}

}  // namespace
}  // namespace velquarin
