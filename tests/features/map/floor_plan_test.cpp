/*
 * Checks how seats, sections and lines in grid units become a drawable plan in pixels, at 120
 * pixels to the unit. A test fills the vectors of a Plan, calls its build() with an optional room
 * group and occupation maps, and compares the returned canvas, tables and lines with numbers
 * worked out by hand. Seats carry a section rather than a room group, so the two sections in Plan
 * are what ties a seat to /rg/hall or /rg/out, while a line names its room group itself.
 */
#include "map/models/floor_plan.h"

#include <gtest/gtest.h>

namespace velquarin::floorplan {
namespace {

// The name is what follows the last slash of the id, so "/seat/1" is named "1". The section
// defaults to the hall, which Plan places in /rg/hall; a seat for the other room group has to pass
// "/section/garden".
Seat placed(const QString &id, double x, double y, const QString &section = "/section/hall")
{
    Seat s;
    s.id = SeatId::from(id);
    s.name = id.section('/', -1);
    s.section = section;
    s.x = x;
    s.y = y;
    return s;
}

struct Plan {
    std::vector<Seat> seats;
    std::vector<Section> sections{{"/section/hall", "Saal", {}, {}, true, QString("/rg/hall")},
                                  {"/section/garden", "Garten", {}, {}, true, QString("/rg/out")}};
    std::vector<FloorPlanLine> lines;
    FloorPlan build(std::optional<QString> roomGroup = std::nullopt, QHash<SeatId, bool> occupied = {},
                    QHash<SeatId, int> minutes = {}) const
    {
        // The namespace has to be spelled out, because inside this member an unqualified build
        // finds the member itself. The vectors go in by pointer, so the Plan must live at least
        // until the call returns.
        return floorplan::build({&seats, &sections, &lines, occupied, minutes, roomGroup});
    }
};

TEST(FloorPlan, TableGeometryFromGridUnits)
{
    struct Case {
        const char *what;
        std::optional<QString> shape, size;
        std::optional<double> width, height, rotation;
        double w, h;
        bool round;
        double angle;
    };
    // A small table measures 0.7 units (84 pixels) and a large one 1.4 (168), so a large rectangle
    // three wide is 3 * 168 = 504 by 168. A rectangle without measures is two units by one. The
    // hexagon row shows that size, width and height are ignored for other shapes. The expected 90
    // degrees went to radians with 3.14159 and back with the full pi, which leaves about 89.99992;
    // the tolerance of 1e-9 is tight enough to tell that from a plain 90.
    const std::vector<Case> cases{
        {"no shape, no size: a circle of one unit", {}, {}, {}, {}, {}, 120, 120, true, 0},
        {"circle, small", QString("circle"), QString("small"), {}, {}, {}, 84, 84, true, 0},
        {"rectangle without width and height", QString("rectangle"), {}, {}, {}, {}, 240, 120, false, 0},
        {"large rectangle three wide", QString("rectangle"), QString("large"), 3.0, {}, {}, 504, 168, false, 0},
        {"another shape is a rounded square", QString("hexagon"), QString("huge"), 4.0, 2.0, {}, 120, 120, false, 0},
        {"rotated by 90", QString("rectangle"), {}, 1.0, 1.0, 90.0, 120, 120, false, 90 * 3.14159 / 3.141592653589793},
        {"rotation 0 applies none", QString("rectangle"), {}, 1.0, 1.0, 0.0, 120, 120, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Plan p;
        Seat s = placed("/seat/1", 5, 7);
        s.shape = c.shape;
        s.size = c.size;
        s.width = c.width;
        s.height = c.height;
        s.rotation = c.rotation;
        p.seats = {s};
        const FloorPlan plan = p.build();
        // One seat: a canvas of four units with the centre at two units.
        EXPECT_EQ(plan.width, 480);
        EXPECT_EQ(plan.height, 480);
        ASSERT_EQ(plan.tables.size(), 1u);
        const PlanTable &t = plan.tables[0];
        EXPECT_DOUBLE_EQ(t.width, c.w);
        EXPECT_DOUBLE_EQ(t.height, c.h);
        // x and y are the top left corner, so half the size is added to reach the centre. It stays
        // at 240 whatever the size of the table.
        EXPECT_DOUBLE_EQ(t.x + t.width / 2, 240);
        EXPECT_DOUBLE_EQ(t.y + t.height / 2, 240);
        EXPECT_EQ(t.round, c.round);
        EXPECT_NEAR(t.rotation, c.angle, 1e-9);
    }
}

TEST(FloorPlan, CanvasSpansThePlacedSeatsWithATwoUnitMargin)
{
    Plan p;
    // The seat keeps its y and loses x alone: one missing coordinate is enough to leave it out.
    Seat unplaced = placed("/seat/9", 0, 0);
    unplaced.x.reset();
    // At 50/50 this seat would stretch the canvas to (50 - 3 + 4) * 120 = 6120 if it counted.
    Seat inactive = placed("/seat/8", 50, 50);
    inactive.active = false;
    p.seats = {placed("/seat/1", 3, 4), placed("/seat/2", 7, 5), unplaced, inactive};
    p.lines = {{"/l/1", "/rg/hall", 0, 0, 100, 100, {}, {}, {}}};
    const FloorPlan plan = p.build();
    EXPECT_EQ(plan.width, (7 - 3 + 4) * 120);
    EXPECT_EQ(plan.height, (5 - 4 + 4) * 120);
    ASSERT_EQ(plan.tables.size(), 2u);  // without x/y or inactive: not drawn
    EXPECT_EQ(plan.tables[1].seatId.toServer(), "/seat/2");
    // The smallest placed x moves to two units, so x = 7 has its centre at (7 - 3 + 2) * 120 =
    // 720; half of a 120 pixel table off that gives a left edge of 660.
    EXPECT_DOUBLE_EQ(plan.tables[1].x, (7 - 3 + 2) * 120 - 60);
    EXPECT_DOUBLE_EQ(plan.tables[1].y, (5 - 4 + 2) * 120 - 60);
    // Lines share the origin and do not widen the canvas.
    ASSERT_EQ(plan.lines.size(), 1u);
    // This gives -120, left of the canvas, and y2 below becomes 11760 on a canvas 600 high: line
    // ends are shifted like the seats but not clipped.
    EXPECT_DOUBLE_EQ(plan.lines[0].x1, (0 - 3 + 2) * 120);
    EXPECT_DOUBLE_EQ(plan.lines[0].y2, (100 - 4 + 2) * 120);
}

TEST(FloorPlan, RoomGroupSelectsSeatsAndLines)
{
    Plan p;
    // The seats lie far apart and in different sections, and each room group has one line of its
    // own, so a group that is ignored shows up as two tables or two lines. Without a group both of
    // each are drawn.
    p.seats = {placed("/seat/1", 1, 1), placed("/seat/2", 9, 9, "/section/garden")};
    p.lines = {{"/l/1", "/rg/hall", 0, 0, 1, 1, {}, {}, {}}, {"/l/2", "/rg/out", 0, 0, 1, 1, {}, {}, {}}};
    struct Case {
        std::optional<QString> group;
        size_t tables, lines;
    };
    for (const Case &c : std::vector<Case>{{std::nullopt, 2, 2}, {QString("/rg/hall"), 1, 1}, {QString("/rg/out"), 1, 1}}) {
        SCOPED_TRACE(c.group.value_or("none").toStdString());
        const FloorPlan plan = p.build(c.group);
        EXPECT_EQ(plan.tables.size(), c.tables);
        EXPECT_EQ(plan.lines.size(), c.lines);
    }
    // A room group without positioned seats: no plan, and its lines alone make none.
    p.lines.push_back({"/l/3", "/rg/empty", 0, 0, 1, 1, {}, {}, {}});
    // The line just added belongs to the requested group and is dropped all the same, because
    // without a placed seat there is no origin to draw it from.
    const FloorPlan empty = p.build(QString("/rg/empty"));
    EXPECT_TRUE(empty.tables.empty());
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.width, 0);
}

TEST(FloorPlan, LineColoursAndThickness)
{
    struct Case {
        std::optional<QString> color;
        std::optional<double> thickness;
        QString light, dark;
        double width;
    };
    // The dark colour moves each channel 35 % of the way to 255, alpha included: red's zero
    // channels become 0.35 * 255 = 89, which is 59 in hex, and an alpha of 80 (128) becomes 172,
    // or AC. Six digits get the alpha FF in front.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "#FF374151", "#FF7D848E", 3},  // default colour and width
        {QString("#FF0000"), 6.0, "#FFFF0000", "#FFFF5959", 6},
        {QString("#80000000"), 1.5, "#80000000", "#AC595959", 1.5},  // eight digits keep their alpha
        {QString("kaputt"), std::nullopt, "#FF374151", "#FF7D848E", 3},  // not hex: the default, the plan still draws
        {QString("#123456789"), std::nullopt, "#FF374151", "#FF7D848E", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.color.value_or("none").toStdString());
        Plan p;
        p.seats = {placed("/seat/1", 1, 1)};
        p.lines = {{"/l/1", "/rg/hall", 0, 0, 1, 1, c.color, c.thickness, QString("Theke")}};
        const FloorPlan plan = p.build();
        ASSERT_EQ(plan.lines.size(), 1u);
        EXPECT_EQ(plan.lines[0].color, c.light);
        EXPECT_EQ(plan.lines[0].darkColor, c.dark);
        EXPECT_EQ(plan.lines[0].width, c.width);
    }
}

TEST(FloorPlan, OccupationTonesByMinutes)
{
    struct Case {
        bool occupied;
        int minutes;
        QString tone;
    };
    // The tone changes at exactly 30 and 60 minutes, hence the pairs 29/30 and 59/60. The row with
    // 90 minutes on an unoccupied seat shows that occupation is decided first and the minutes do
    // not matter then.
    const std::vector<Case> cases{{true, 29, "fresh"},   {true, 30, "waiting"}, {true, 59, "waiting"},
                                  {true, 60, "overdue"}, {false, 90, "free"},   {true, 0, "fresh"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes);
        Plan p;
        p.seats = {placed("/seat/1", 1, 1)};
        const FloorPlan plan = p.build(std::nullopt, {{SeatId::from(u"/seat/1"), c.occupied}}, {{SeatId::from(u"/seat/1"), c.minutes}});
        ASSERT_FALSE(plan.tables.empty()) << "the plan has no table";
        EXPECT_EQ(plan.tables[0].tone, c.tone);
        EXPECT_EQ(plan.tables[0].occupied, c.occupied);
    }
    Plan p;
    p.seats = {placed("/seat/1", 1, 1)};
    ASSERT_FALSE(p.build().tables.empty()) << "the plan has no table";
    EXPECT_EQ(p.build().tables[0].tone, "free");  // no entry: free
}

}  // namespace
}  // namespace velquarin::floorplan
