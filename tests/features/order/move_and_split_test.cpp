// "Umbuchen" and "Splitten" on the order screen against the stand-in: the
// whole cart to another table, a part of the bill to another table or to
// the checkout, with the kitchen printer as a simulator on loopback.
#include "order_fixture.h"
#include "other_till.h"

#include "order/models/split_cart_record.h"
#include "order/services/move_and_split.h"
#include "order/presentation/split_dialog.h"

#include "printer_simulator.h"

#include "dev_json.h"
#include "support/http_relay.h"
#include "support/kitchen_fixture.h"

#include "routing/router.h"
#include "services/cart/cart_operations_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"

#include <QKeyEvent>
#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;
using test::cartLine;

namespace {

const QString kSchnitzel = QStringLiteral("/product/schnitzel");
const QString kSoup = QStringLiteral("/product/tomatensuppe");

// The tests drive the screen through its cart and dialog parts or call moves() directly, then
// compare both seats on the server with the screen's working cart, the toasts, the route and the
// kitchen tickets. Units are what must add up: whatever leaves the source seat has to arrive at
// the target, with its printed count, exactly once.
class MoveAndSplitTest : public test::OrderScreenTest {
protected:
    void SetUp() override
    {
        OrderScreenTest::SetUp();
        await(context().authNotifier().selectBranch(BranchId::from(u"1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        kitchen = test::kitchenPrinterForBranch1(context(), server());
        ASSERT_TRUE(kitchen);
        // The floor data as the table map left it.
        auto &floor = context().mapDataProvider(BranchId::from(u"1"));
        // The seat picker opens only when floor data is there, so it is loaded before a test
        // starts. The wait asks for a value and for the end of loading, so no load is still
        // running when the test changes the data.
        floor.ensureLoaded();
        ASSERT_TRUE(test::waitUntil([&] { return floor.value().has_value() && !floor.isLoading(); }));
    }
    void TearDown() override
    {
        // The screen is destroyed before the wait, so that it adds no more tickets, and the
        // printer outlives the dispatcher's remaining work. The base class follows last because
        // context() is needed until then.
        m_screen.reset();
        await(context().kitchenDispatcher().whenIdle());
        context().printers().hub().availability().clear();
        kitchen.reset();
        OrderScreenTest::TearDown();
    }

    // A schnitzel with a side and a note.
    static CartItem schnitzel(qint64 quantity, qint64 printed)
    {
        // The last two arguments are the tax rate and the price of one unit. The price of the side
        // stays in the side itself and is not part of the 16.9, which the split record test relies
        // on when it compares both.
        CartItem line = cartLine("s", kSchnitzel, "Wiener Schnitzel", quantity, printed, 10, 16.9);
        line.sides = std::vector<CartItemSide>{{"/side/pommes", "Pommes frites", 3.5, std::nullopt, std::nullopt, std::nullopt}};
        line.notes = QStringLiteral("ohne Zitrone");
        return line;
    }
    // A working line of the screen as a tap makes it.
    static LocalCartItem workingLine(const QString &lineId, const QString &productId, const QString &name, double price,
                                     qint64 quantity)
    {
        // No printed count is set, so the line counts as wholly unprinted, and the split record
        // below carries it with 0 printed units.
        LocalCartItem line;
        line.lineId = lineId;
        line.productId = productId;
        line.name = name;
        line.price = price;
        line.tax = 10;
        line.quantity = quantity;
        line.addedAt = localTimestamp();
        return line;
    }
    QStringList kitchenTickets()
    {
        // The dispatcher has to be idle before the connections are checked, as a job not yet
        // started has no connection to wait for. The list holds all tickets since SetUp, so a test
        // that sends more than once compares sizes.
        await(context().kitchenDispatcher().whenIdle());
        EXPECT_TRUE(test::waitUntil([&] { return kitchen->openConnections() == 0; }));  // every job ended at the printer
        QStringList out;
        for (const auto &job : kitchen->jobs())
            out << job.text;
        return out;
    }
    QString location() { return m_scope->router().location(); }
    // Another till saves a new quantity of the seat's first line.
    void anotherTillSets(const QString &seat, qint64 quantity)
    {
        // This service reads the cart afresh and saves with the updatedAt it just received, so its
        // save is accepted. The open screen still holds the older updatedAt, and its next save is
        // therefore refused as a conflict. That makes this the way to provoke a conflict in the
        // tests below.
        CartService other(context().network());
        const auto cart = await(other.getCart(SeatId::from("/seat/" + seat)));
        ASSERT_TRUE(cart && !cart->items.empty()) << "the stand-in holds no line on /seat/" << seat.toStdString();
        auto lines = cart->items;
        lines[0].quantity = quantity;
        await(other.updateCart(cart->id, lines, std::nullopt, cart->updatedAt));
    }
    // A transfer and a split post to the same address, so 0 means that neither was sent.
    int operations() { return int(server().received("POST", "/api/pos/cart-operations").size()); }
    // Units of the line at `index` into the split part.
    static void choose(SplitDialog &dialog, int index, int units)
    {
        // The index is the position of the line in the cart, not in the remaining list, so it
        // stays valid when an earlier line has been chosen completely. Taps beyond the units a
        // line has left change nothing.
        for (int i = 0; i < units; ++i)
            dialog.tapRemaining(index);
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
};

// ---- the whole cart -----------------------------------------------------------

TEST_F(MoveAndSplitTest, ThePickerOffersActiveSeatsButItsOwnAndBlockedOnes)
{
    OrderScreenState &screen = openSeat("101");
    const auto groups = groupPickerSeats(**context().mapDataProvider(BranchId::from(u"1")).value(),
                                         [&](const Seat &s) { return screen.moves().isOffered(s); });
    QStringList names, fenster;
    for (const PickerGroup &g : groups)
        names << g.name;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names.join(",").toStdString();  // no seat lacks a section
    ASSERT_TRUE(names.contains("Fenster"));
    // `names` was filled in the order of the groups, so an index found in it also fits the groups.
    for (const PickerSeat &s : groups.at(names.indexOf("Fenster")).seats)
        fenster << s.id.toServer();
    EXPECT_FALSE(fenster.contains("/seat/101"));  // its own seat
    EXPECT_EQ(fenster.size(), 7);

    struct Case {
        const char *id;
        bool active;
        bool offered;
    };
    // The id decides as well as the active flag. "table-pre-order-1" is offered although it
    // contains "pre-order", so a plain search for that text would be too wide, while the special
    // seats are refused with or without the "/seat/" prefix. An inactive seat and the screen's own
    // seat are refused whatever their id looks like.
    for (const Case &c : {Case{"/seat/pre-order-17", true, false}, Case{"/seat/table-pre-order-1", true, true},
                          Case{"/seat/special-voucher-1", true, false}, Case{"special-deposit-return-1", true, false},
                          Case{"/seat/special-personal-1", true, false}, Case{"/seat/special-bruch-1", true, false},
                          Case{"/seat/customer-2", true, true},
                          Case{"/seat/7", false, false}, Case{"/seat/101", true, false}}) {
        SCOPED_TRACE(c.id);
        Seat seat;
        seat.id = SeatId::from(QString::fromUtf8(c.id));
        seat.active = c.active;
        EXPECT_EQ(screen.moves().isOffered(seat), c.offered);
    }
}

TEST_F(MoveAndSplitTest, WithoutFloorDataThereIsNoPicker)
{
    OrderScreenState &screen = openSeat("102");
    auto &floor = context().mapDataProvider(BranchId::from(u"1"));
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::error(503, "offline"));
    // SetUp has already loaded the floor, so the data must be invalidated to make the provider ask
    // again and meet the injected error. The wait ends only when that load has failed.
    floor.invalidate();
    ASSERT_TRUE(test::waitUntil([&] { return !floor.isLoading() && floor.hasError(); }));
    toasts.clear();
    QSignalSpy opened(screen.seatPicker(), &SeatPicker::opened);
    // Both ways into the picker are tried in turn. Each shows its own text, so the two toasts also
    // tell which of them was stopped, and the spy proves that no picker opened behind the message.
    test::cartPart(screen).showTransferDialog();
    test::cartPart(screen).showSplitDialog();
    EXPECT_EQ(toasts.texts(), (QStringList{"Tischdaten konnten nicht geladen werden.",
                                            "Tischdaten konnten nicht geladen werden. Bitte warten Sie einen Moment und "
                                            "versuchen Sie es erneut."}));
    ASSERT_FALSE(toasts.shown.empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.shown.front().kind, MessageKind::Warning);
    EXPECT_EQ(opened.size(), 0);
}

// The cart moves with the tap not saved yet; the unit taken off before still
// reaches the kitchen as STORNO; the device's copy of the cart is dropped.
TEST_F(MoveAndSplitTest, TransferSavesMovesPrintsQueuedCancellationsAndLeaves)
{
    serverLinesOn("103", {schnitzel(3, 3), cartLine("t", kSoup, "Tomatensuppe", 2)});
    // Plants a device copy under the key made of branch and seat, so that its absence at the end
    // shows the transfer removed it.
    prefs().setString("cart_1_103", "{}");
    OrderScreenState &screen = openSeat("103");
    // The location has to be something other than the map beforehand, or the wait for "/map/1"
    // would prove nothing.
    m_scope->router().go("/order/1/103");
    await(screen.kitchen().removeFromCart(0));  // one printed schnitzel queued for STORNO
    screen.core().cart.items[1] = screen.core().cart.items[1].copyWith(3);  // a tap not saved yet
    toasts.clear();

    QSignalSpy opened(screen.seatPicker(), &SeatPicker::opened);
    test::cartPart(screen).showTransferDialog();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(screen.seatPicker()->title(), "Tisch umbuchen");
    screen.seatPicker()->pick("/seat/112", "Tisch 12");
    // pick() gives no task to await, so the arrival at the map, the last step of a transfer, is
    // used as its end.
    ASSERT_TRUE(test::waitUntil([&] { return location() == "/map/1"; }));

    EXPECT_FALSE(serverCart("103"));
    ASSERT_TRUE(serverLine("112", kSoup));
    EXPECT_EQ(serverLine("112", kSoup)->quantity, 3);
    // The minus took the line from 3 to 2 and its printed count with it. Both remaining units
    // arrive as printed, so the kitchen does not get them again from the new table.
    EXPECT_EQ(serverLine("112", kSchnitzel)->printedQuantity, 2);
    ASSERT_FALSE(server().received("POST", "/api/pos/cart-operations").empty()) << "the till sent no such request";
    const QJsonObject sent = bodies("POST", "/api/pos/cart-operations").last();
    EXPECT_EQ(sent.value("branchId"), "/branch/1");
    EXPECT_EQ(sent.value("sourceSeatId"), "/seat/103");
    EXPECT_EQ(sent.value("staffId"), "user-1");  // the signed-in user
    EXPECT_FALSE(prefs().containsKey("cart_1_103"));
    // The count is in units after the save: 2 schnitzels and 3 soups. A 4 here would mean that the
    // unsaved tap was lost.
    EXPECT_EQ(toasts.texts(), QStringList{"5 Artikel zu Tisch 12 umgebucht"});
    const QStringList tickets = kitchenTickets();
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_TRUE(tickets[0].contains("STORNO"));
    EXPECT_TRUE(tickets[0].contains("1x Wiener Schnitzel"));
}

TEST_F(MoveAndSplitTest, AConflictingSaveStopsTheTransferWithTheServersLines)
{
    serverLinesOn("104", {cartLine("t", kSoup, "Tomatensuppe", 1)});
    OrderScreenState &screen = openSeat("104");
    m_scope->router().go("/order/1/104");
    anotherTillSets("104", 2);  // another till adds a unit meanwhile
    ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
    // The screen goes from 1 to 4 while the server already holds 2. The change forces a save
    // before the move, and that save carries the outdated updatedAt.
    screen.core().cart.items[0] = screen.core().cart.items[0].copyWith(4);
    toasts.clear();
    await(screen.moves().executeTransfer(SeatId::from(u"/seat/114"), "Tisch 14"));
    // The transfer ends at the refused save, before any request to move is sent. The 4 of this
    // screen is given up for the server's 2.
    EXPECT_EQ(operations(), 0);
    EXPECT_FALSE(serverCart("114"));
    ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
    EXPECT_EQ(screen.core().cart.items.at(0).quantity, 2);  // the server's lines
    EXPECT_FALSE(screen.core().cart.isTransferring);        // the action can be repeated
    ASSERT_FALSE(toasts.texts().isEmpty());
    EXPECT_TRUE(toasts.texts().last().startsWith("Fehler beim Umbuchen: ")) << toasts.texts().last().toStdString();
    EXPECT_EQ(location(), "/order/1/104");
}

// Another till moves or closes the table while this screen is open: the
// waiter is told, the screen goes back to the map, and nothing this screen
// does lands on the table the cart went to.
TEST_F(MoveAndSplitTest, AnotherTillMovesOrClosesTheTable)
{
    enum class Other { Moves, Clears };
    struct Case {
        const char *name;
        Other other;
        bool tapFirst;  // a tap's save meets the change before the poll does
        QString message;
    };
    int seatNo = 101;
    for (const Case &c : {Case{"moved, seen by the poll", Other::Moves, false, "Tisch wurde umgebucht"},
                          Case{"moved, met by a save", Other::Moves, true, "Tisch wurde umgebucht"},
                          Case{"closed, seen by the poll", Other::Clears, false, "Tisch wurde abgeschlossen"}}) {
        SCOPED_TRACE(c.name);
        // Each case uses up two numbers, 101 and 102, then 103 and 104, then 105 and 106, so no
        // case finds a cart left by another.
        const QString seat = QString::number(seatNo++);
        const QString target = QString::number(seatNo++);
        serverLinesOn(seat, {cartLine("t", kSoup, "Tomatensuppe", 2, 2)});
        OrderScreenState &screen = openSeat(seat);
        m_scope->router().go("/order/1/" + seat);
        toasts.clear();
        // Taken before the other till acts, for two reasons: the transfer needs the cart's id and
        // updatedAt, and the items are the measure for what may be on the target afterwards.
        const auto before = serverCart(seat);
        if (c.other == Other::Moves) {
            CartOperationsService other(context().apiClient());
            await(other.transferTable("/branch/1", before->id, before->updatedAt, SeatId::from("/seat/" + seat), "/staff/2",
                                      SeatId::from("/seat/" + target)));
        } else {
            await(context().cartService().clearSeat(SeatId::from("/seat/" + seat)));
        }
        if (c.tapFirst) {
            // The tap adds a third soup on a cart that is no longer at this seat. Its save must
            // not follow the cart to the target, which has to keep exactly the two soups.
            test::dialogsPart(screen).tapProduct(kSoup);
            ASSERT_TRUE(test::waitUntil([&] { return location() == "/map/1"; }));
        } else {
            // Runs the sync directly, so the case does not depend on when the poll is due.
            await(screen.cartSync().syncCartFromBackend());
        }
        ASSERT_TRUE(test::waitUntil([&] { return location() == "/map/1"; }));
        EXPECT_TRUE(toasts.texts().contains(c.message)) << toasts.texts().join(" | ").toStdString();
        const auto moved = serverCart(target);
        if (c.other == Other::Moves) {
            ASSERT_TRUE(moved);
            EXPECT_EQ(moved->items, before->items);  // nothing of this screen's landed there
        } else {
            EXPECT_FALSE(moved);
        }
        EXPECT_FALSE(serverCart(seat));
    }
}

// While a move or a split runs, the screen takes no taps, scans, sends or
// cancellations: nothing is booked beside the move, nothing printed.
TEST_F(MoveAndSplitTest, NothingIsTakenWhileAMoveRuns)
{
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "transfer");
        const QString seat = split ? "127" : "128";
        const QString target = split ? "129" : "130";
        // Two of the three soups are unprinted, so a send that got through during the move would
        // print a ticket and the comparison of ticket counts would notice it.
        serverLinesOn(seat, {cartLine("t", kSoup, "Tomatensuppe", 3, 1)});
        OrderScreenState &screen = openSeat(seat);
        m_scope->router().go("/order/1/" + seat);
        catalog();
        const auto ticketsBefore = kitchenTickets().size();
        // The lambda contains no co_await or co_return, so it is a plain function that hands on
        // the task of the move. That task has already run up to its first suspension when the
        // lambda returns, which is why isMoving() can be checked on the next line.
        QCoro::Task<void> move = [&]() -> QCoro::Task<void> {
            if (split) {
                test::cartPart(screen).showSplitDialog();
                choose(*screen.splitDialog(), 0, 1);
                return screen.moves().executeSplit(screen.splitDialog()->selection(), SeatId::from(target), "Ziel");
            }
            return screen.moves().executeTransfer(SeatId::from(target), "Ziel");
        }();
        // The inputs below mean something only while the move is under way. The test awaits
        // nothing between this check and the await of the move itself.
        ASSERT_TRUE(screen.isMoving());
        test::dialogsPart(screen).tapProduct(kSchnitzel);
        test::cartPart(screen).increase(0);
        test::cartPart(screen).decrease(0);
        test::cartPart(screen).send();
        test::cartPart(screen).clearCart();
        qint64 at = 5'000'000;
        // Plays a barcode scan as single key presses ended by Return. The 10 ms between the keys
        // exist only in their timestamps, so the test does not wait for them.
        for (const QChar c : QStringLiteral("9001234000017\r")) {
            QKeyEvent key(QEvent::KeyPress, c == u'\r' ? int(Qt::Key_Return) : int(c.unicode()), Qt::NoModifier, QString(c));
            key.setTimestamp(quint64(at += 10));
            screen.wedge().handleKey(key);
        }
        await(std::move(move));

        EXPECT_EQ(kitchenTickets().size(), ticketsBefore);
        // The sum over both seats must be the three soups from the start: 0 + 3 after the
        // transfer, 2 + 1 after the split. An accepted plus would give 4 and an accepted minus 2;
        // the 1000 makes a schnitzel or a scanned article stand out.
        qint64 units = 0;
        for (const QString &s : {seat, target})
            if (const auto cart = serverCart(s))
                for (const CartItem &l : cart->items)
                    units += l.productId == kSoup ? l.quantity : 1000;  // anything else counts as a fault
        EXPECT_EQ(units, 3);
        // Only the split leaves a bill at this table, so only there is the working cart compared
        // again.
        if (split) {
            EXPECT_FALSE(screen.isMoving());
            ASSERT_EQ(screen.core().cart.items.size(), 1u);
            EXPECT_EQ(screen.core().cart.items[0].quantity, 2);  // what the server holds at the table
            EXPECT_EQ(serverLine(seat, kSoup)->quantity, 2);
        }
    }
}

// ---- a part of the bill ----------------------------------------------------------

TEST_F(MoveAndSplitTest, TheDialogCountsSingleUnitsAndKeepsTheOrderOfPicking)
{
    OrderScreenState &screen = openSeat("105");
    LocalCartItem burger = workingLine("b", "/product/burger", "Hausburger", 3.5, 3);
    // The sides count towards the price of a unit: 3.50 + 0.50 + 0.50 = 4.50. Two units make 9.00,
    // and one burger and the soup, 4.50 + 5.90 = 10.40, remain.
    burger.sides = {Side{"/side/kaese", "Käse", 0.5}, Side{"/side/speck", "Speck", 0.5}};
    screen.core().cart.items = {burger, workingLine("t", kSoup, "Tomatensuppe", 5.9, 1)};
    SplitDialog &dialog = *screen.splitDialog();
    test::cartPart(screen).showSplitDialog();

    choose(dialog, 0, 2);
    ASSERT_EQ(dialog.split().size(), 1);
    const QVariantMap card = dialog.split()[0].toMap();
    EXPECT_EQ(card.value("unitText"), "2x á €4,50");
    EXPECT_EQ(card.value("amountText"), "€9,00");
    EXPECT_EQ(card.value("sides"), "+ Käse, Speck");
    EXPECT_EQ(dialog.remaining()[0].toMap().value("count"), 1);
    EXPECT_EQ(dialog.splitAmountText(), "€9,00");
    EXPECT_EQ(dialog.remainingAmountText(), "€10,40");
    EXPECT_TRUE(dialog.canMove());

    // Everything chosen: pay only; a move always leaves a unit at the table.
    choose(dialog, 0, 5);  // no more than the line has
    // Index 1 still means the soup although the burger has left the remaining list. The five taps
    // before could take only the third burger, so 3 + 1 = 4 units are chosen.
    choose(dialog, 1, 1);
    EXPECT_EQ(dialog.chosenUnits(), 4);
    EXPECT_TRUE(dialog.remaining().isEmpty());
    EXPECT_EQ(dialog.remainingAmountText(), "€0,00");
    EXPECT_TRUE(dialog.canPay());
    EXPECT_FALSE(dialog.canMove());

    // Back to one soup-less burger pick: a line tapped back to 0 and picked
    // again goes last.
    for (int i = 0; i < 3; ++i)
        dialog.tapSplit(0);
    // The first picks were burger, then soup. Taking all three burgers back removes that pick, and
    // the new one is placed behind the soup, which is the order resolve() returns.
    choose(dialog, 0, 1);
    const auto picks = dialog.selection().resolve(screen.core().cart.items);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].line.productId, kSoup);
    EXPECT_EQ(picks[1].line.productId, "/product/burger");
}

// 2 of 3 schnitzels, 2 of them printed, go to another table: the printed
// units go with them and the one left is unprinted, on the server and here.
TEST_F(MoveAndSplitTest, ASplitMoveCountsEveryPrintedUnitOnce)
{
    serverLinesOn("106", {schnitzel(3, 2), cartLine("t", kSoup, "Tomatensuppe", 1)});
    OrderScreenState &screen = openSeat("106");
    toasts.clear();
    test::cartPart(screen).showSplitDialog();
    choose(*screen.splitDialog(), 0, 2);
    QSignalSpy opened(screen.seatPicker(), &SeatPicker::opened);
    // Moving from the dialog does not send anything yet; it opens the same picker as a transfer,
    // with another title, and the split starts with the seat chosen there.
    screen.splitDialog()->move();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(screen.seatPicker()->title(), "Ziel-Tisch für Split wählen");
    screen.seatPicker()->pick("/seat/113", "T1");
    // The end of the move is read from isTransferring, so pick() must have raised the flag before
    // this wait begins.
    ASSERT_TRUE(test::waitUntil([&] { return !screen.core().cart.isTransferring; }));

    EXPECT_EQ(toasts.texts(), QStringList{"2 Artikel zu T1 verschoben"});
    const CartItem *moved = serverLine("113", kSchnitzel);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->quantity, 2);
    EXPECT_EQ(moved->printedQuantity, 2);
    EXPECT_EQ(moved->notes, "ohne Zitrone");
    ASSERT_TRUE(moved->sides && moved->sides->size() == 1);
    EXPECT_EQ(moved->sides->at(0).id, "/side/pommes");
    const CartItem *left = serverLine("106", kSchnitzel);
    // The moved part takes printed units first: min(2, 2) = 2 go along and 2 - 2 = 0 stay with the
    // one schnitzel left. Had the count been copied to both seats, four printed units would exist
    // for three dishes.
    ASSERT_TRUE(left);
    EXPECT_EQ(left->quantity, 1);
    EXPECT_EQ(left->printedQuantity.value_or(0), 0);

    const LocalCartItem &here = screen.core().cart.items.at(0);
    EXPECT_EQ(here.quantity, 1);
    EXPECT_EQ(here.printedQuantity.value_or(0), 0);
    // The split changed the cart on the server, so the screen has to take over the new updatedAt,
    // or its next save would be refused as a conflict.
    EXPECT_EQ(screen.core().cart.updatedAt, serverCart("106")->updatedAt);
    // The lines also become the new loaded state. Otherwise the screen would take the result of
    // the split for an unsaved change of its own.
    EXPECT_EQ(screen.core().cart.loadedItems, screen.core().cart.items);

    // The next send prints the one schnitzel left here, not none.
    await(screen.kitchen().sendToKitchen());
    // One unit with 0 printed gives 1x on the ticket. With the old printed count of 2 still on the
    // screen, nothing would be left to print.
    const QStringList tickets = kitchenTickets();
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_TRUE(tickets[0].contains("1x Wiener Schnitzel")) << tickets[0].toStdString();
}

// Every sent and accepted unit is counted once after a split move: the moved
// part takes them first, the part left keeps the rest (the printed ones here
// and on the server; the till never writes the kitchen's accepted counts).
TEST_F(MoveAndSplitTest, ASplitMoveKeepsSentAndAcceptedUnitsOnce)
{
    struct Case {
        qint64 quantity, printed, accepted, moved;
    };
    int seatNo = 119;
    // The cases vary how the moved units relate to the sent and the accepted ones. With 5 units, 5
    // printed, 2 accepted and 4 moved, the target gets 4 printed and the seat keeps 1, while both
    // accepted units go along and 0 stay. With 4 units, 1 printed, 3 accepted and 2 moved, no
    // printed unit and 1 accepted unit stay.
    for (const Case &c : {Case{3, 2, 0, 2}, Case{3, 3, 3, 1}, Case{4, 1, 3, 2}, Case{2, 0, 0, 1}, Case{5, 5, 2, 4},
                          Case{4, 2, 1, 3}}) {
        SCOPED_TRACE(testing::Message() << "quantity " << c.quantity << ", printed " << c.printed << ", accepted "
                                        << c.accepted << ", moved " << c.moved);
        // Source and target are consecutive numbers, 119 and 120 up to 129 and 130, so the six
        // cases share no seat.
        const QString seat = QString::number(seatNo++);
        const QString target = QString::number(seatNo++);
        CartItem line = cartLine("t", kSoup, "Tomatensuppe", c.quantity, c.printed);
        line.acceptedQuantity = c.accepted;
        serverLinesOn(seat, {line});
        OrderScreenState &screen = openSeat(seat);
        test::cartPart(screen).showSplitDialog();
        choose(*screen.splitDialog(), 0, int(c.moved));
        await(screen.moves().executeSplit(screen.splitDialog()->selection(), SeatId::from(target), "Ziel"));

        // These two expectations are capped by the moved quantity. The rest is found by
        // subtraction from the starting counts, so a unit counted twice or lost fails one of the
        // checks below.
        const qint64 printedMoved = std::min(c.moved, c.printed);
        const qint64 acceptedMoved = std::min(c.moved, c.accepted);
        const CartItem *there = serverLine(target, kSoup);
        ASSERT_TRUE(there);
        EXPECT_EQ(there->quantity, c.moved);
        EXPECT_EQ(there->printedQuantity.value_or(0), printedMoved);
        const CartItem *left = serverLine(seat, kSoup);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->quantity, c.quantity - c.moved);
        EXPECT_EQ(left->printedQuantity.value_or(0), c.printed - printedMoved);
        ASSERT_EQ(screen.core().cart.items.size(), 1u);
        const LocalCartItem &here = screen.core().cart.items[0];
        EXPECT_EQ(here.quantity, c.quantity - c.moved);
        EXPECT_EQ(here.printedQuantity.value_or(0), c.printed - printedMoved);
        // Accepted counts are compared on the screen only, unlike the printed ones, which are
        // compared on both sides.
        EXPECT_EQ(here.acceptedQuantity.value_or(0), c.accepted - acceptedMoved);
    }
}

// Another till sends the table to the kitchen while this till's split is on
// its way (held after its save): the units left here count as printed as
// the server has them, and this till's next send prints nothing twice.
TEST_F(MoveAndSplitTest, ASendOfAnotherTillDuringASplitIsNotPrintedAgain)
{
    serverLinesOn("125", {cartLine("t", kSoup, "Tomatensuppe", 3)});
    OrderScreenState &screen = openSeat("125");
    test::HttpRelay relay(server().port());
    // The seat was opened over the direct connection; from here on the requests of this till pass
    // through the relay. Only the next request to the operations address is held, so the save that
    // comes before it still gets through.
    context().serverConfig().setServerUrl(relay.url());
    relay.holdNext("/api/pos/cart-operations");
    test::cartPart(screen).showSplitDialog();
    choose(*screen.splitDialog(), 0, 2);
    // Remembered before the split starts, as the save is recognised by the number of PUT requests
    // going up.
    const auto saves = server().received("PUT", "/api/pos/cart").size();
    QCoro::Task<void> split =
        screen.moves().executeSplit(screen.splitDialog()->selection(), SeatId::from(u"/seat/126"), "Ziel");
    ASSERT_TRUE(test::waitUntil([&] { return server().received("PUT", "/api/pos/cart").size() > saves; }));
    // The split's request is in the relay's hold before the other till sends.
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }));

    // The other till is given the server's own address and bypasses the relay, so its send can
    // finish while the split waits.
    test::OtherTill other(server().baseUrl());
    OrderScreenState &sending = other.open("125", test::shortTimings());
    await(sending.kitchen().sendToKitchen());
    ASSERT_EQ(kitchenTickets().size(), 1u);
    // Confirms the order the test is about: the ticket of the other till was out before the split
    // reached the server.
    ASSERT_EQ(relay.held(), 1);  // the split was still held
    relay.releaseHeld();
    await(std::move(split));

    ASSERT_EQ(screen.core().cart.items.size(), 1u);
    // The other till has had all three soups printed, but this screen still knew of none when it
    // asked for the split. Working the rest out from its own numbers would give 0 printed, and the
    // soup left here would be sent again. It has to take the server's count.
    EXPECT_EQ(screen.core().cart.items[0].printedQuantity.value_or(0), serverLine("125", kSoup)->printedQuantity.value_or(0));
    await(screen.kitchen().sendToKitchen());
    // The list covers both tills, as they print on the same simulator. It still holds the one
    // ticket of the other till, so the second send added none.
    EXPECT_EQ(kitchenTickets().size(), 1u) << kitchenTickets().join("\n---\n").toStdString();
}

// A refused save or a refused split leaves both carts as the server has them.
TEST_F(MoveAndSplitTest, AConflictDuringASplitLeavesBothCartsAsTheServerHasThem)
{
    struct Case {
        const char *name;
        bool otherTillFirst;  // the save is refused
        bool splitRefused;    // the split itself is refused
    };
    int seatNo = 107;
    // The two cases fail at different steps. In the first the save before the split is refused; in
    // the second there is nothing to save and the operation itself gets the 409.
    for (const Case &c : {Case{"save refused", true, false}, Case{"split refused", false, true}}) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(seatNo++);
        serverLinesOn(seat, {cartLine("t", kSoup, "Tomatensuppe", 3, 1)});
        OrderScreenState &screen = openSeat(seat);
        if (c.otherTillFirst) {
            // The server goes down to 1 while the screen goes from 3 to 4. Without a change of its
            // own the screen would have nothing to save and could not run into the conflict there.
            anotherTillSets(seat, 1);
            ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
            screen.core().cart.items[0] = screen.core().cart.items[0].copyWith(4);
        }
        if (c.splitRefused)
            server().injectReply("POST", "/api/pos/cart-operations",
                                 dev::DevReply::error(409, "Tomatensuppe ist am Quellplatz nur noch 1-mal vorhanden."));
        // Read after the other till's change, so it is the state the failed split has to leave
        // alone.
        const auto before = serverCart(seat);
        toasts.clear();
        test::cartPart(screen).showSplitDialog();
        choose(*screen.splitDialog(), 0, 2);
        await(screen.moves().executeSplit(screen.splitDialog()->selection(), SeatId::from(u"/seat/116"), "T4"));

        EXPECT_FALSE(serverCart("116"));
        EXPECT_EQ(serverCart(seat)->items, before->items);
        ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
        // A refused save brings in the server's line, here 1. A refused split leaves the screen at
        // the 3 it shared with the server all along.
        EXPECT_EQ(screen.core().cart.items.at(0).quantity, c.otherTillFirst ? 1 : 3);
        EXPECT_FALSE(screen.core().cart.isTransferring);
        ASSERT_FALSE(toasts.texts().isEmpty());
        EXPECT_TRUE(toasts.texts().last().startsWith("Fehler beim Splitten: ")) << toasts.texts().last().toStdString();
    }
}

// Paying a part: the units tapped just before are saved first, the record is
// what the checkout reads, then the checkout opens in split mode.
TEST_F(MoveAndSplitTest, ThePayRoadSavesWritesTheRecordAndOpensTheCheckout)
{
    serverLinesOn("111", {schnitzel(2, 1)});
    OrderScreenState &screen = openSeat("111");
    // The checkout address expected below contains the seat's section, so the seat's record has to
    // be there before paying starts.
    ASSERT_TRUE(test::waitUntil([&] { return screen.seatRecord().has_value(); }));
    // Tapped, not saved yet.
    screen.core().cart.items.push_back(workingLine("new-soup", kSoup, "Tomatensuppe", 5.9, 1));
    test::cartPart(screen).showSplitDialog();
    // The soup is picked before the schnitzel although it is the second line. The record must keep
    // this order, so its first item is the soup.
    choose(*screen.splitDialog(), 1, 1);
    choose(*screen.splitDialog(), 0, 1);
    screen.splitDialog()->pay();
    ASSERT_TRUE(test::waitUntil([&] { return location().startsWith("/checkout/"); }));

    EXPECT_EQ(location(), "/checkout/1/user-1/2/111?split=true");  // Tisch 11 is in /section/2
    const auto server = serverCart("111");
    ASSERT_TRUE(server);
    ASSERT_EQ(server->items.size(), 2u);  // saved before the checkout opened
    const auto text = prefs().getString("split_cart_1_111");
    ASSERT_TRUE(text);
    const QJsonObject json = QJsonDocument::fromJson(text->toUtf8()).object();
    // The matcher accepts the keys in any order but no missing or additional one, so a new field
    // in the record fails here and the reader has to be considered with it.
    EXPECT_THAT(json.keys(), ::testing::UnorderedElementsAre("cartId", "items"));
    ASSERT_FALSE(json.value("items").toArray().empty()) << "the kept split holds no line";
    EXPECT_THAT(json.value("items").toArray().at(0).toObject().keys(),
                ::testing::UnorderedElementsAre("productId", "name", "price", "quantity", "printedQuantity", "tax",
                                                "selectedSides", "notes"));

    const SplitCartRecord record = SplitCartRecord::read(*text);
    EXPECT_EQ(record.cartId, server->id);
    ASSERT_EQ(record.items.size(), 2u);
    // Builds the expected item for one unit of a line, to be compared as a whole. Of the two
    // schnitzels one is printed, and the part takes printed units first, min(1, 1) = 1, so it is
    // expected as printed; the new soup has 0.
    const auto part = [](const QString &product, const char *name, double price, std::optional<QString> notes,
                         qint64 printed, std::vector<CartItemSide> sides) {
        CartItem line;
        line.productId = product;
        line.productName = name;
        line.quantity = 1;
        line.price = price;
        line.tax = 10;
        line.notes = std::move(notes);
        line.printedQuantity = printed;
        line.sides = std::move(sides);
        return line;
    };
    CartItemSide pommes;
    pommes.id = "/side/pommes";
    pommes.name = "Pommes frites";
    pommes.price = 3.5;
    EXPECT_EQ(record.items[0], part(kSoup, "Tomatensuppe", 5.9, std::nullopt, 0, {}));
    EXPECT_EQ(record.items[1], part(kSchnitzel, "Wiener Schnitzel", 16.9, "ohne Zitrone", 1, {pommes}));
    // The checkout names each part by the line it came from.
    for (const CartItem &item : record.items) {
        // The record holds no line id, so a part can be matched only by product, sides, price and
        // notes. Both identifiers are built without an id here and must agree, or the checkout
        // could not find the line to take the units from.
        QStringList sides;
        for (const auto &s : item.sides.value_or(std::vector<CartItemSide>{}))
            sides << s.id;
        const auto line = std::find_if(server->items.begin(), server->items.end(),
                                       [&](const CartItem &l) { return l.productId == item.productId; });
        QStringList lineSides;
        for (const auto &s : line->sides.value_or(std::vector<CartItemSide>{}))
            lineSides << s.id;
        EXPECT_EQ(splitLineIdentifier(std::nullopt, item.productId, sides, item.price, item.notes),
                  splitLineIdentifier(std::nullopt, line->productId, lineSides, line->price, line->notes));
    }
    // Sides are sorted before they are joined, so {"b", "a"} and {"a", "b"} name the same line,
    // and the price is written with two decimals.
    EXPECT_EQ(splitLineIdentifier(std::nullopt, kSchnitzel, {"b", "a"}, 16.9, std::nullopt),
              "legacy:/product/schnitzel__a,b__16.90__811c9dc5");
    // With a line id the identifier is made of that id alone, and the product and price passed
    // along have no effect.
    EXPECT_EQ(splitLineIdentifier(QStringLiteral("L1"), kSchnitzel, {}, 1, std::nullopt), "id:L1");
}

TEST_F(MoveAndSplitTest, AFailedSaveAbandonsThePayRoad)
{
    serverLinesOn("115", {cartLine("t", kSoup, "Tomatensuppe", 2)});
    OrderScreenState &screen = openSeat("115");
    ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
    // The unsaved third soup makes a save necessary, which then meets the injected 500. With an
    // unchanged cart the error would not be reached on this road.
    screen.core().cart.items[0] = screen.core().cart.items[0].copyWith(3);
    server().injectReply("PUT", "/api/pos/cart", dev::DevReply::error(500, "kaputt"));
    toasts.clear();
    test::cartPart(screen).showSplitDialog();
    choose(*screen.splitDialog(), 0, 1);
    await(screen.moves().checkoutSplitAmount(screen.splitDialog()->selection()));
    EXPECT_EQ(toasts.texts(), QStringList{"Fehler beim Vorbereiten der Zahlung"});
    // The record is written only after a successful save. One left behind here would offer the
    // checkout a part of a bill the server does not have.
    EXPECT_FALSE(prefs().containsKey("split_cart_1_115"));
    EXPECT_FALSE(location().startsWith("/checkout/"));
}

// Another till changed the cart: the save before paying the part is refused,
// the server's lines are shown and no record or checkout is left behind.
TEST_F(MoveAndSplitTest, AConflictingSaveAbandonsThePayRoadWithTheServersLines)
{
    serverLinesOn("117", {cartLine("t", kSoup, "Tomatensuppe", 2)});
    OrderScreenState &screen = openSeat("117");
    m_scope->router().go("/order/1/117");
    anotherTillSets("117", 1);
    ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
    screen.core().cart.items[0] = screen.core().cart.items[0].copyWith(3);
    toasts.clear();
    test::cartPart(screen).showSplitDialog();
    // Two of the screen's three soups are chosen while the server has just one, so going on would
    // charge for a unit that is not on the bill.
    choose(*screen.splitDialog(), 0, 2);
    await(screen.moves().checkoutSplitAmount(screen.splitDialog()->selection()));

    // A conflict shows its own message and not the general one of a failed save, since the lines
    // on the screen have changed and the waiter has to choose again.
    EXPECT_EQ(toasts.texts(), QStringList{CartSync::kConflictMessage});
    ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
    EXPECT_EQ(screen.core().cart.items.at(0).quantity, 1);
    EXPECT_EQ(serverLine("117", kSoup)->quantity, 1);
    EXPECT_FALSE(prefs().containsKey("split_cart_1_117"));
    EXPECT_EQ(location(), "/order/1/117");
}

TEST_F(MoveAndSplitTest, TheSplitRecordReaderTakesWhatTheCheckoutAccepts)
{
    struct Case {
        const char *text;
        std::optional<QString> cartId;
        int items;
        double tax;
    };
    // The three texts show what may be absent: a missing tax becomes 10, an object without items
    // gives an empty list, and a bare array is read as the items with no cart id. Null is accepted
    // for notes, printedQuantity and selectedSides.
    for (const Case &c : {Case{R"({"cartId":"c1","items":[{"productId":"p","name":"P","quantity":1,"price":2}]})", "c1", 1, 10},
                          Case{R"({"cartId":null})", std::nullopt, 0, 0},
                          Case{R"([{"productId":"p","name":"P","quantity":2,"price":2,"tax":20,"notes":null,
                                     "printedQuantity":null,"selectedSides":null}])", std::nullopt, 1, 20}}) {
        SCOPED_TRACE(c.text);
        const SplitCartRecord record = SplitCartRecord::read(QString::fromUtf8(c.text));
        EXPECT_EQ(record.cartId, c.cartId);
        ASSERT_EQ(int(record.items.size()), c.items);
        // An empty record has no first item to look at, so the tax in its row is not used.
        if (c.items)
            EXPECT_EQ(record.items[0].tax, c.tax);
    }
    // Text that is no record, an item without productId and a quantity of 1.5 are refused with an
    // exception, so a damaged record does not turn into an empty or rounded bill.
    for (const char *bad : {"", "42", R"({"items":[{"name":"P","quantity":1,"price":2}]})",
                            R"({"items":[{"productId":"p","name":"P","quantity":1.5,"price":2}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SplitCartRecord::read(QString::fromUtf8(bad)), velquarin::JsonFormatError);
    }
}

// Switching to direct sale leaves the seat too: its queued cancellation is printed.
TEST_F(MoveAndSplitTest, SwitchingToDirectSalePrintsQueuedCancellations)
{
    serverLinesOn("118", {cartLine("t", kSoup, "Tomatensuppe", 2, 2)});
    OrderScreenState &screen = openSeat("118");
    // Both soups are printed, so the minus leaves 1 with 1 printed and queues the other. Nothing
    // else is due, and the single ticket must be this cancellation.
    await(screen.kitchen().removeFromCart(0));
    await(screen.navigateToDirectSale());
    EXPECT_EQ(location(), "/direct-sale/1");
    const QStringList tickets = kitchenTickets();
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_TRUE(tickets[0].contains("STORNO"));
    EXPECT_TRUE(tickets[0].contains("1x Tomatensuppe"));
}

}  // namespace
