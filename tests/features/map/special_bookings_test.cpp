// The special bookings of the table map: the kiosk start page of a branch of
// only special bookings, the dialog's seats and the list of a section.
#include "map/models/special_bookings.h"
#include "map/presentation/special_bookings_part.h"
#include "map/presentation/table_map_screen_state.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/screen_state_fixture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// The dialog and the list look their colours up separately, so each case carries both. They differ
// for bruch, geschenk and deposit, and agree for the other kinds. Geschenk, for instance, is
// #E91E63 in the dialog but #FF9800 in the list, so a change to one lookup must not be copied to
// the other.
TEST(SpecialBookingKindsTest, ColoursIconsAndRoutes)
{
    struct Case {
        const char *seatId;
        const char *dialog;
        const char *list;
        const char *icon;
    };
    const Case cases[] = {
        {"/seat/special-eigenverbrauch-1", "#2196F3", "#2196F3", "restaurant"},
        {"/seat/special-personal-1", "#4CAF50", "#4CAF50", "badge"},
        {"/seat/special-bruch-1", "#FF9800", "#F44336", "broken_image"},  // orange in the dialog, red in the list
        {"/seat/special-probe-1", "#9C27B0", "#9C27B0", "science"},
        {"/seat/special-geschenk-1", "#E91E63", "#FF9800", "card_giftcard"},
        {"/seat/special-voucher-1", "#009688", "#009688", "confirmation_number"},
        {"/seat/special-deposit-1", "#FFC107", "#9E9E9E", "recycling"},  // amber in the dialog, grey in the list
        {"/seat/special-sonstiges-1", "#9E9E9E", "#9E9E9E", "bookmark"},
        {"/seat/special-personal-bruch-1", "#4CAF50", "#4CAF50", "badge"},  // the first word of the table wins
    };
    for (const auto &c : cases) {
        // The checks below do not stop the loop, so the trace is what names the failing seat id.
        SCOPED_TRACE(c.seatId);
        const SeatId seat = SeatId::from(QString::fromUtf8(c.seatId));
        EXPECT_EQ(special::dialogColor(seat), c.dialog);
        EXPECT_EQ(special::listColor(seat), c.list);
        EXPECT_EQ(special::icon(seat), c.icon);
    }
    // The cards' route seat.
    EXPECT_EQ(SeatId::from(u"/seat/special-bruch-7").toRoute(), "special-bruch-7");
    EXPECT_EQ(SeatId::from(u"special-bruch-7").toRoute(), "special-bruch-7");
    // Only a leading "/seat/" is cut off. An id with the same text further in comes back whole.
    EXPECT_EQ(SeatId::from(u"x/seat/special-bruch-7").toRoute(), "x/seat/special-bruch-7");
}

// A seat has to pass two conditions: it belongs to the first special section and it is active.
// Here b1 falls out by its section and a2 by its flag, which leaves a1 and a3 in the order of the
// map data.
TEST(SpecialBookingKindsTest, BookingSeatsComeFromTheFirstSectionOnly)
{
    MapData data;
    Section first, second;
    first.id = "/section/special-bookings-a";
    second.id = "/section/special-bookings-b";
    data.sections = {first, second};
    auto seat = [](const char *id, const QString &section, bool active) {
        Seat s;
        s.id = SeatId::from(QString::fromUtf8(id));
        s.name = id;
        s.section = section;
        s.active = active;
        return s;
    };
    data.seats = {seat("a1", first.id, true), seat("b1", second.id, true), seat("a2", first.id, false),
                  seat("a3", first.id, true)};
    QStringList ids;
    for (const Seat *s : special::bookingSeats(data))
        ids << s->id.key();
    EXPECT_EQ(ids, (QStringList{"a1", "a3"}));
}

class SpecialBookingsMapTest : public test::ScreenStateTest<TableMapScreenState> {
protected:
    // Each await finishes before the next call starts, so the staff member is chosen with the
    // branch already set. Branch 1 stays the selected one even in the test that opens the map of
    // branch 3.
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signIn();
        test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
        test::await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
    }
    // Returns once the screen has left Loading, whatever status follows. The tests check for
    // themselves whether it became Map or SpecialBookings.
    TableMapScreenState &openMap(const QString &branch)
    {
        auto &screen = openScreen([&](TableMapScreenState &s) {
            s.setBranchId(branch);
            s.setIntervals(20ms, 1h);
        });
        // ASSERT_TRUE cannot be used in a function that returns a value. After a timeout the
        // failure is recorded and the caller still gets the screen.
        EXPECT_TRUE(test::waitUntil([&] { return screen.status() != TableMapScreenState::Status::Loading; }));
        return screen;
    }
    // The part as the map's page wires it: on the shell's core.
    std::unique_ptr<SpecialBookingsPart> bookings(TableMapScreenState &screen)
    {
        auto state = std::make_unique<SpecialBookingsPart>();
        // The part reads the same core as the screen, whose load openMap() has waited for. That is
        // why the tests can read its seats without another wait.
        state->setCore(screen.corePointer());
        return state;
    }
    // Takes one column out of the rows, in their order. A row without the key gives an empty
    // string instead of being skipped, so the positions still match the rows.
    static QStringList field(const QVariantList &rows, const char *key)
    {
        QStringList out;
        for (const auto &r : rows)
            out << r.toMap().value(key).toString();
        return out;
    }
};

// The seeded kiosk branch: the start page, no 5 s refresh, the dialog's
// seats from its first section.
TEST_F(SpecialBookingsMapTest, TheKioskBranchShowsTheStartPage)
{
    auto &screen = openMap("3");
    EXPECT_EQ(screen.status(), TableMapScreenState::Status::SpecialBookings);
    // Counted after the first load, so that only later requests can change the number. The 120 ms
    // that follow are six times the 20 ms interval from openMap().
    const int requests = int(server().received("GET", "/api/pos/map-data").size());
    test::spin(120ms);  // shows that no refresh runs
    EXPECT_FALSE(screen.isAutoRefreshActive());
    EXPECT_EQ(int(server().received("GET", "/api/pos/map-data").size()), requests);

    auto state = bookings(screen);
    const QVariantList seats = state->bookingSeats();
    // No voucher seat is among these, yet openVoucherSale() below still leads to
    // special-voucher-3.
    EXPECT_EQ(field(seats, "routeSeat"), (QStringList{"special-eigenverbrauch-3", "special-personal-3", "special-bruch-3",
                                                      "special-probe-3", "special-geschenk-3", "special-deposit-3"}));
    // Index 2 is special-bruch-3. Its orange shows that bookingSeats() uses the dialog's colours,
    // as the list would give #F44336.
    EXPECT_EQ(field(seats, "color")[2], "#FF9800");
    // The name may arrive after the map, so it is waited for. The initials are checked only once
    // it is there.
    EXPECT_TRUE(test::waitUntil([&] { return state->staffName() == "Anna Berger"; }));
    EXPECT_EQ(state->staffInitials(), "AB");
    EXPECT_TRUE(test::waitUntil([&] { return state->cardTopUpAvailable(); }));  // the seed company offers cards

    // The 3 in the route comes from the opened map, not from branch 1 chosen in SetUp().
    state->openSeat("special-bruch-3");
    EXPECT_EQ(m_scope->router().location(), "/order/3/special-bruch-3");
    state->openVoucherSale();
    EXPECT_EQ(m_scope->router().location(), "/order/3/special-voucher-3");
}

// A branch with tables besides: the map, and the special section as a list
// whose occupied seat counts the lines of its cart.
TEST_F(SpecialBookingsMapTest, TheSpecialSectionOfAMapIsAList)
{
    // The cart is created and filled before openMap(), so the first load of the map can already
    // show the seat as occupied.
    const QString cart = test::await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/special-personal-1"),
                                                                        QString("/staff/1"), QString("Anna Berger")));
    CartItem line;
    line.productId = "/product/schnitzel";
    line.productName = "Wiener Schnitzel";
    line.quantity = 2;
    line.price = 16.9;
    line.tax = 10;
    line.addedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    // The copy keeps the quantity of 2. The cart then has two lines but four units, which lets the
    // lineCount of 2 below prove that lines are counted.
    CartItem drink = line;
    drink.productId = "/product/cola";
    test::await(context().cartService().updateCart(cart, {line, drink}));

    auto &screen = openMap("1");
    EXPECT_EQ(screen.status(), TableMapScreenState::Status::Map);
    screen.selectRoomGroupFromSidebar("__special-bookings__");
    // The rows below depend on this section being selected, so the test stops here if the switch
    // does not happen.
    ASSERT_TRUE(test::waitUntil([&] { return screen.currentSectionKind() == "specialBookings"; }));

    auto state = bookings(screen);
    // listSeats() works on the section set here, so this has to come first.
    state->setSectionId(screen.selectedSectionId());
    const QVariantList rows = state->listSeats();
    EXPECT_EQ(field(rows, "name"),
              (QStringList{"Eigenverbrauch", "Personalessen", "Bruch", "Pfandrückgabe", "Gutscheinverkauf"}));
    // These are the list's colours: Bruch is red and Pfandrückgabe grey, where the dialog has
    // orange and amber.
    EXPECT_EQ(field(rows, "color"), (QStringList{"#2196F3", "#4CAF50", "#F44336", "#9E9E9E", "#009688"}));
    // Guards the access to rows[0] and rows[1] below.
    ASSERT_GE(rows.size(), 2) << "the list shows fewer than two special bookings";
    // Row 1 is Personalessen, the seat the cart was created for. Row 0 has no cart and must stay
    // free.
    const QVariantMap staffMeal = rows[1].toMap();
    EXPECT_TRUE(staffMeal["occupied"].toBool());
    EXPECT_EQ(staffMeal["lineCount"].toInt(), 2);
    EXPECT_FALSE(rows[0].toMap()["occupied"].toBool());

    // The row's own routeSeat goes back into openSeat(), which checks that the two agree on the
    // form without "/seat/".
    state->openSeat(staffMeal["routeSeat"].toString());
    EXPECT_EQ(m_scope->router().location(), "/order/1/special-personal-1");
}

}  // namespace
}  // namespace velquarin
