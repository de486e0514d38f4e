/*
 * Checks the functions that turn map data into what the table map shows, from room group entries
 * and visible sections to occupied seats, waiting times, totals and the list of open tables. Small
 * builders make sections, seats, carts and lines with just the fields a test needs, and the tests
 * put them into a MapData and compare the results. Times hang on a fixed kNow instead of the
 * clock: at() writes stamps relative to it, and ms() reads them back through CartDigest, so
 * expected and actual values go through the same parsing.
 */
#include "map/models/table_map_logic.h"

#include <gtest/gtest.h>

#include <limits>

namespace velquarin::tablemap {
namespace {

// The text names no zone, so Qt takes it as local time. at() writes its stamps in the same form,
// which keeps the differences the same in whatever zone the tests run.
const QDateTime kNow = QDateTime::fromString("2026-06-01T12:00:00", Qt::ISODate);

// Without a room group the section counts as ungrouped. The name is the last part of the id, so
// "/section/window" is called "window"; id.section() is QString's own method, not this function.
Section section(const QString &id, std::optional<QString> roomGroup = std::nullopt,
                std::optional<QString> roomGroupName = std::nullopt)
{
    Section s;
    s.id = id;
    s.name = id.section('/', -1);
    s.roomGroup = std::move(roomGroup);
    s.roomGroupName = std::move(roomGroupName);
    return s;
}

Seat seat(const QString &id, const QString &sectionId)
{
    Seat s;
    s.id = SeatId::from(id);
    s.name = "Tisch " + id.section('/', -1);
    s.section = sectionId;
    return s;
}

// Leaving out addedAt makes a line without a time, which the tests of last activity and sorting
// rely on.
CartItem item(double price, qint64 quantity, std::optional<QString> addedAt = std::nullopt)
{
    CartItem i;
    i.productId = "/product/x";
    i.productName = "X";
    i.price = price;
    i.quantity = quantity;
    i.addedAt = std::move(addedAt);
    return i;
}

// The status is part of the id, so an active and a completed cart of seat 1 become "/cart/1active"
// and "/cart/1completed".
Cart cart(const QString &seatId, std::vector<CartItem> items, const QString &status = "active")
{
    Cart c;
    c.id = "/cart/" + seatId.section('/', -1) + status;
    c.seatId = SeatId::from(seatId);
    c.items = std::move(items);
    c.status = status;
    return c;
}

// Negative seconds lie in the past: at(-60) is one minute before kNow.
QString at(qint64 secondsFromNow) { return kNow.addSecs(secondsFromNow).toString(Qt::ISODate); }
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
// A stamp as the cart digest reads it: UTC ms, none before 2024 or unreadable.
std::optional<qint64> ms(const std::optional<QString> &stamp)
{
    Cart c;
    if (stamp)
        c.createdAt = *stamp;
    return CartDigest::of(c).createdAt;
}

// Keeps the order of the sections, so a comparison with the result checks the order as well as the
// content.
QStringList ids(const std::vector<const Section *> &sections)
{
    QStringList out;
    for (const Section *s : sections)
        out << s->id;
    return out;
}

// The order and the groups matter to the tests that use this. The hall appears twice under
// different names, the terrace group has no name, and the special kinds stand between regular
// sections. The second pre-order section even carries the hall's group, to show that its kind
// decides where it appears.
MapData restaurant()
{
    MapData m;
    m.sections = {section("/section/ungrouped"),
                  section("/section/window", "/rg/hall", "Saal"),
                  section("/section/terrace", "/rg/out"),
                  section("/section/pre-orders-bookings-1"),
                  section("/section/middle", "/rg/hall", "Anders benannt"),
                  section("/section/customers-bookings-1"),
                  section("/section/special-bookings-1"),
                  section("/section/pre-orders-bookings-2", "/rg/hall")};
    return m;
}

// The id needs the "-bookings" part to be special: "/section/pre-orders" alone stays regular. The
// "/section/" prefix and a suffix such as "-x" make no difference.
TEST(TableMapLogic, SectionKindsGoByTheId)
{
    EXPECT_EQ(sectionKind("/section/pre-orders-bookings-x"), SectionKind::PreOrders);
    EXPECT_EQ(sectionKind("customers-bookings"), SectionKind::Customers);
    EXPECT_EQ(sectionKind("/section/special-bookings"), SectionKind::SpecialBookings);
    EXPECT_EQ(sectionKind("/section/pre-orders"), SectionKind::Regular);
    EXPECT_EQ(sectionKind("/section/1"), SectionKind::Regular);
}

// Each group gives one entry at the place of its first section, and the first name wins, so "Saal"
// stays and "Anders benannt" is dropped. The two pre-order sections share one virtual entry, which
// comes after the real groups although its first section stands before "middle".
TEST(TableMapLogic, RoomGroupEntriesFollowTheSectionsThenTheVirtualOnes)
{
    const MapData m = restaurant();
    const std::vector<RoomGroupEntry> want{{"/rg/hall", "Saal"},
                                           {"/rg/out", "/rg/out"},  // no name: the id
                                           {"__pre-orders__", "Vorbestellungen"},
                                           {"__customers__", "Kunden"},
                                           {"__special-bookings__", "Sonderbuchungen"}};
    EXPECT_EQ(roomGroupEntries(m, kNow), want);
}

// A real group shows its own regular sections plus the ungrouped ones, in map order. An unknown
// group leaves just the ungrouped section, while a virtual entry shows only sections of its kind.
// The second pre-order section therefore appears under "__pre-orders__" and not under its group
// "/rg/hall".
TEST(TableMapLogic, VisibleSectionsPerSelectedEntry)
{
    const MapData m = restaurant();
    const QStringList ungrouped{"/section/ungrouped"};
    const std::vector<std::pair<std::optional<QString>, QStringList>> cases{
        {std::nullopt, ungrouped},
        {"/rg/hall", {"/section/ungrouped", "/section/window", "/section/middle"}},
        {"/rg/out", {"/section/ungrouped", "/section/terrace"}},
        {"/rg/gone", ungrouped},
        {"__pre-orders__", {"/section/pre-orders-bookings-1", "/section/pre-orders-bookings-2"}},
        {"__customers__", {"/section/customers-bookings-1"}},
        {"__special-bookings__", {"/section/special-bookings-1"}},
    };
    for (const auto &[entry, want] : cases)
        EXPECT_EQ(ids(visibleSections(m, entry)), want) << entry.value_or("none").toStdString();
}

TEST(TableMapLogic, PreOrdersCountOnlyStrictlyInsideTheWindow)
{
    MapData m;
    m.sections = {section("/section/pre-orders-bookings")};
    // Adds to the same map on each call, so the four seats that do not count are still there when
    // e and f are added.
    auto preOrder = [&](const QString &id, std::optional<QString> when, bool withId = true) {
        Seat s = seat(id, "/section/pre-orders-bookings");
        if (withId)
            s.preOrderId = "/pre-order/" + id;
        s.preOrderScheduledFor = std::move(when);
        m.seats.push_back(s);
    };
    preOrder("a", at(-900));        // exactly 15 min ago: out
    preOrder("b", at(3600));        // exactly 60 min ahead: out
    preOrder("c", "gestern");       // unreadable: out
    preOrder("d", at(30), false);   // no pre-order id: out
    EXPECT_EQ(preOrderCount(m, kNow), 0);
    // back() on an empty vector is undefined, so the test stops here rather than reading it.
    ASSERT_FALSE(roomGroupEntries(m, kNow).empty()) << "no room group entry";
    EXPECT_EQ(roomGroupEntries(m, kNow).back().name, "Vorbestellungen");

    // One second inside each limit, the smallest step that at() can write. Only these two of the
    // six seats count, and the entry's name gains the "(2)".
    preOrder("e", at(-899));
    preOrder("f", at(3599));
    EXPECT_EQ(preOrderCount(m, kNow), 2);
    ASSERT_FALSE(roomGroupEntries(m, kNow).empty()) << "no room group entry";
    EXPECT_EQ(roomGroupEntries(m, kNow).back().name, "Vorbestellungen (2)");
}

TEST(TableMapLogic, CartsOccupyTheirSeatWithOrWithoutThePrefix)
{
    MapData m;
    m.carts = {cart("/seat/1", {}),                              // no lines: never occupies
               cart("/seat/1", {item(2, 1)}, "completed"),       // completed: never
               cart("/seat/1", {item(3, 1)}, "checkout"),        // the first that counts
               cart("1", {item(4, 1)}),
               cart("2", {item(5, 1)}),
               cart("", {item(6, 1)})};
    const ActiveCarts index(m);
    // The price tells which cart was found. For seat 1 it is 3, the cart in checkout: the two
    // before it do not count, and the one with price 4 comes too late although its id lacks the
    // prefix.
    const std::vector<std::pair<QString, double>> cases{{"/seat/1", 3}, {"1", 3}, {"/seat/2", 5}, {"2", 5}};
    for (const auto &[seatId, price] : cases) {
        const Cart *c = activeCartForSeat(SeatId::from(seatId), m);
        ASSERT_TRUE(c) << seatId.toStdString();
        EXPECT_EQ(c->items[0].price, price);
        // Compares pointers, so the index has to give the very same cart as the direct search, not
        // just an equal one.
        EXPECT_EQ(index.forSeat(SeatId::from(seatId)), c);
    }
    // The empty id finds nothing, even though the last cart has a line and an empty seat id.
    for (const QString seatId : {"/seat/3", "3", ""}) {
        EXPECT_FALSE(activeCartForSeat(SeatId::from(seatId), m));
        EXPECT_FALSE(index.forSeat(SeatId::from(seatId)));
    }
}

TEST(TableMapLogic, FloorPlanNeedsAPlacedActiveSeatInTheRoomGroup)
{
    MapData m = restaurant();
    Seat placed = seat("/seat/1", "/section/terrace");
    placed.x = 10;
    placed.y = 20;
    Seat unplaced = seat("/seat/2", "/section/window");
    // Only x is set. Without y the seat does not count as placed, so the hall has no floor plan.
    unplaced.x = 5;
    m.seats = {placed, unplaced};
    EXPECT_TRUE(hasFloorPlan(m, std::nullopt));
    EXPECT_TRUE(hasFloorPlan(m, "/rg/out"));
    EXPECT_FALSE(hasFloorPlan(m, "/rg/hall"));
    // This was the only placed seat, so the whole map loses its floor plan once it is inactive.
    m.seats[0].active = false;
    EXPECT_FALSE(hasFloorPlan(m, std::nullopt));
}

TEST(TableMapLogic, MinutesDurationsAndTones)
{
    struct Case {
        qint64 secondsAgo;
        std::optional<int> minutes;
        QString duration;
        Tone tone;
    };
    // The cases sit on the limits: Waiting starts at 30 minutes and Overdue at 60. Full hours drop
    // the minutes, and otherwise these have two digits, so 65 minutes read "1h 05m".
    const std::vector<Case> cases{
        {29 * 60, 29, "29m", Tone::Fresh},     {30 * 60, 30, "30m", Tone::Waiting},
        {59 * 60, 59, "59m", Tone::Waiting},   {60 * 60, 60, "1h", Tone::Overdue},
        {65 * 60, 65, "1h 05m", Tone::Overdue}, {120 * 60, 120, "2h", Tone::Overdue},
        {30, 0, "<1m", Tone::Fresh},           {-300, 0, "<1m", Tone::Fresh},  // up to 300 s ahead counts
        {-301, std::nullopt, "", Tone::Fresh},  // further ahead is implausible
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        // The sign is turned round here, so a secondsAgo of -300 becomes a stamp 300 seconds ahead
        // of kNow.
        EXPECT_EQ(minutesSince(ms(at(-c.secondsAgo)), kNowMs), c.minutes);
        EXPECT_EQ(formatOccupiedDuration(ms(at(-c.secondsAgo)), kNowMs), c.duration);
        // A stamp without a usable age is checked with 0 minutes, which gives Fresh.
        EXPECT_EQ(occupiedTone(c.minutes.value_or(0)), c.tone);
    }
    EXPECT_EQ(minutesSince(ms("2023-12-31T23:00:00"), kNowMs), std::nullopt);  // 2023 is implausible
    EXPECT_EQ(formatOccupiedDuration(ms("kaputt"), kNowMs), "");
    EXPECT_EQ(minutesSince(std::nullopt, kNowMs), std::nullopt);
}

// The sources are tried in a fixed order: the newest plausible line, then createdAt, then
// updatedAt. The first step gives the line at -60 although updatedAt at -30 is newer, because the
// cart's own stamps count only when no line has a usable time.
TEST(TableMapLogic, LastActivityIsTheNewestPlausibleLineElseTheCartsStamps)
{
    Cart c = cart("/seat/1", {item(1, 1, at(-600)), item(1, 1, at(-60)), item(1, 1, at(301)), item(1, 1, "x")});
    c.createdAt = at(-3600);
    c.updatedAt = at(-30);
    EXPECT_EQ(lastActivityAt(CartDigest::of(c), kNowMs), ms(at(-60)));

    c.items = {item(1, 1, at(301))};  // only a line too far ahead: createdAt
    EXPECT_EQ(lastActivityAt(CartDigest::of(c), kNowMs), ms(at(-3600)));
    c.createdAt = "2023-05-01T10:00:00";  // implausible: updatedAt
    EXPECT_EQ(lastActivityAt(CartDigest::of(c), kNowMs), ms(at(-30)));
    // With the last source empty too, the result is no time at all rather than 0.
    c.updatedAt = "";
    EXPECT_EQ(lastActivityAt(CartDigest::of(c), kNowMs), std::nullopt);
}

// The prefix may be missing on either side: "1" finds "/staff/1", and "/staff/2" finds the stored
// "2". A known person without names gives "?", while an unknown or empty id gives no value, so
// callers can tell the two apart.
TEST(TableMapLogic, StaffInitialsMatchWithOrWithoutThePrefix)
{
    MapData m;
    m.staff = {Staff{StaffId::from(u"/staff/1"), "anna", "berger"}, Staff{StaffId::from(u"2"), "", ""}};
    EXPECT_EQ(staffInitials(StaffId::from(u"1"), m), "AB");
    EXPECT_EQ(staffInitials(StaffId::from(u"/staff/2"), m), "?");
    EXPECT_EQ(staffInitials(StaffId::from(u"/staff/3"), m), std::nullopt);
    EXPECT_EQ(staffInitials(StaffId::from(u""), m), std::nullopt);
}

// The widths lie on both sides of each limit. Columns grow at 620, 800 and 1400, but at 1100 only
// the gap changes, from 12 back to 16, so the two functions do not share all their limits.
TEST(TableMapLogic, GridBandsByAreaWidth)
{
    const std::vector<std::tuple<double, int, int>> cases{{619, 2, 16},  {620, 3, 16},  {799, 3, 16},
                                                          {800, 4, 12},  {1099, 4, 12}, {1100, 4, 16},
                                                          {1399, 4, 16}, {1400, 5, 16}};
    for (const auto &[width, columns, gap] : cases) {
        EXPECT_EQ(gridColumns(width), columns) << width;
        EXPECT_EQ(gridGap(width), gap) << width;
    }
}

TEST(TableMapLogic, LineTotalsCountSidesTimesQuantity)
{
    CartItem schnitzel = item(16.9, 2);
    schnitzel.sides = std::vector<CartItemSide>{{"/side/1", "Pommes", 3.5, {}, {}, {}}, {"/side/2", "Salat", 1, {}, {}, {}}};
    // Sides are added to the price before multiplying: (16.9 + 3.5 + 1) * 2 = 42.8. The second
    // line adds 4.9 * 3 = 14.7, which makes the 57.5 below. The tolerance is there because these
    // doubles are not exact.
    EXPECT_NEAR(cartItemLineTotal(schnitzel), 42.8, 1e-9);
    const std::vector<CartItem> lines{schnitzel, item(4.9, 3)};
    EXPECT_NEAR(cartItemsTotal(&lines), 57.5, 1e-9);
    // A missing list of lines counts as a total of 0.
    EXPECT_EQ(cartItemsTotal(nullptr), 0);
    // The thousands separator is taken from the locale, as it depends on Qt's locale data.
    EXPECT_EQ(formatEuroAt(1234.5), QString("EUR 1") + QLocale(QLocale::German, QLocale::Austria).groupSeparator() + "234,50");
}

TEST(TableMapLogic, UnitCountOfACartStopsAtTheLimitInsteadOfWrapping)
{
    EXPECT_EQ(CartDigest::of(cart("/seat/1", {item(1, 2), item(1, 3)})).quantity, 5);
    // 1100 times 9e15 is 9.9e18, above the qint64 limit of about 9.22e18. Each line alone fits, so
    // it is the sum that has to stop at the limit.
    const Cart absurd = cart("/seat/2", std::vector<CartItem>(1100, item(1, 9'000'000'000'000'000)));
    EXPECT_EQ(CartDigest::of(absurd).quantity, std::numeric_limits<qint64>::max());
}

TEST(TableMapLogic, OpenTablesNewestFirstWithSectionChips)
{
    MapData m;
    m.sections = {section("/section/b"), section("/section/a")};
    m.sections[0].name = "Bar";
    m.sections[1].name = "Alm";
    m.seats = {seat("/seat/1", "/section/b"), seat("/seat/2", "/section/a"), seat("/seat/3", "/section/gone")};
    m.carts = {cart("/seat/1", {item(2, 1, at(-600))}),
               cart("2", {item(3, 2, at(-60))}, "checkout"),
               cart("/seat/3", {item(1, 1)}),                 // no line time: sorts last
               cart("/seat/9", {item(5, 1, at(-120))}),       // unknown seat
               cart("/seat/1", {item(9, 1)}, "completed")};
    const ActiveCarts carts(m);
    const auto entries = openTables(m, carts);
    // Four of the five carts remain, in the order of the map's carts; only the completed one is
    // left out. A cart with an unknown seat or section keeps its entry, with a null pointer in
    // that place.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].seat->id.toServer(), "/seat/2");  // bare cart seat id found under "/seat/"
    EXPECT_EQ(entries[2].section, nullptr);
    EXPECT_EQ(entries[3].seat, nullptr);
    EXPECT_EQ(entries[2].digest->lastActivity, 0);

    // "Alm" comes before "Bar", the reverse of the order in the map. Entries without a seat or a
    // section add no chip.
    EXPECT_EQ(ids(openTableSections(entries)), (QStringList{"/section/a", "/section/b"}));  // by name

    const auto all = filterOpenTables(entries, "all");
    QStringList order;
    for (const auto &e : all)
        order << e.cart->seatId.key();
    // Sorted by the last activity: -60, -120 and -600 seconds, then seat 3, whose value of 0 puts
    // it at the end.
    EXPECT_EQ(order, (QStringList{"2", "9", "1", "3"}));
    EXPECT_EQ(filterOpenTables(entries, "/section/b").size(), 1u);
    EXPECT_TRUE(filterOpenTables(entries, "/section/none").empty());
}

}  // namespace
}  // namespace velquarin::tablemap
