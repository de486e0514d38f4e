// Every ordered unit reaches its station once and every printed unit that
// leaves the cart reaches it as STORNO once, driven through the order
// screens of two tills (taps, minus, "Absenden", the way back, polls) on the
// in-process stand-in with the kitchen and bar printers as simulators.
#include "two_tills_fixture.h"
#include "support/guest_phone.h"
#include "other_till.h"
#include "till_process.h"

#include "printer_simulator.h"

#include "dev_json.h"
#include "support/kitchen_fixture.h"
#include "support/http_relay.h"

#include "services/printing/printer_provider.h"
#include "network/http_client.h"
#include "routing/router.h"
#include "services/cart/cart_operations_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/map_service.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "widgets/side_group_selection.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::cartLine;

class KitchenExactlyOnce : public TwoTills {};
class TwoTillsOneTable : public TwoTills {};

// Till B sends the table; till A, open on it all along, learns the printed
// counts from its poll although no line changed: its own send then prints
// only its new drink, and its minus on the sent dish owes a STORNO. Alike
// for a line written elsewhere without a line id.
TEST_F(KitchenExactlyOnce, AnotherTillsSendIsNeitherPrintedAgainNorForgottenOnAMinus)
{
    const struct {
        const char *name;
        QString seat;
        bool lineId;
    } cases[] = {{"line with an id", "105", true}, {"line without an id", "104", false}};
    Units before;
    int colas = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CartItem line = cartLine("s", kSchmarrn, "Kaiserschmarrn", 2);
        if (!c.lineId)
            line.lineId.reset();
        serverLinesOn(c.seat, {line});
        auto [a, b] = openOnTwoTills(c.seat);

        await(b->kitchen().sendToKitchen());
        ASSERT_EQ(printedOnServer(c.seat, kSchmarrn), 2);
        const QString stamp = serverCart(c.seat)->updatedAt;
        ASSERT_TRUE(test::waitUntil([&] { return a->cart().updatedAt == stamp; }));
        EXPECT_EQ(a->cart().items[0].printedQuantity, 2);

        tap(*a, kCola);
        minus(*a, kSchmarrn);
        await(a->kitchen().sendToKitchen());

        const Units schmarrn = unitsOn(kitchen, "Kaiserschmarrn");
        EXPECT_EQ(schmarrn.ordered - before.ordered, 2);
        EXPECT_EQ(schmarrn.cancelled - before.cancelled, 1);
        EXPECT_EQ(unitsOn(bar, "Cola 0,33 l").ordered, ++colas);
        EXPECT_EQ(quantityOnServer(c.seat, kSchmarrn), 1);
        EXPECT_EQ(printedOnServer(c.seat, kSchmarrn), 1);
        EXPECT_EQ(printedOnServer(c.seat, kCola), 1);
        before = schmarrn;
        m_screen.reset();
        tillB.reset();
    }
}

// A minus while the ticket of that dish is still printing: the unit was not
// printed when it was taken off, but it is on paper now.
TEST_F(KitchenExactlyOnce, UnitTakenOffWhileItsTicketPrintsIsCancelled)
{
    serverLinesOn("106", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2)});
    OrderScreenState &screen = openSeat("106");
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);  // the ticket is under way until released
    toasts.clear();
    test::cartPart(screen).send();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() >= 1; }));
    test::cartPart(screen).decrease(0);
    settle(screen);
    ASSERT_TRUE(test::waitUntil([&] { return quantityOnServer("106", kSchmarrn) == 1; }));  // the minus has landed
    kitchen->releaseStatusAnswers();
    ASSERT_TRUE(test::waitUntil([&] { return toasts.count() >= 1; }));  // the send has ended
    EXPECT_EQ(toasts.last().text, "Küchen-/Thekenbon wird gedruckt...");

    const Units schmarrn = unitsOn(kitchen, "Kaiserschmarrn");
    EXPECT_EQ(schmarrn.ordered, 2);
    EXPECT_EQ(schmarrn.cancelled, 1);
    EXPECT_EQ(quantityOnServer("106", kSchmarrn), 1);
    EXPECT_EQ(printedOnServer("106", kSchmarrn), 1);
}

// A minus or "Stornieren" while the ticket of that dish is under way, and
// then the printer drops the job: the kitchen never had those units, so no
// STORNO is owed for them (only for units printed before the send); what the
// guest still has is printed once the printer is back, and a unit printed
// before the send is not printed again.
TEST_F(KitchenExactlyOnce, UnitsCancelledWhileTheirTicketFailsOweNoStorno)
{
    const struct {
        const char *name;
        bool clear;  // "Stornieren" instead of a minus
        qint64 quantity;
        std::optional<qint64> printedBefore;
        qint64 quantityAfter;  // on the server once the cancel is stored (0: no line)
        int orderedLater;      // units the send after the repair prints
        int owed;              // STORNO units, printed or still queued
    } cases[] = {
        {"minus on the only unit", false, 1, {}, 0, 0, 0},
        {"minus on two new units", false, 2, {}, 1, 1, 0},
        {"minus on three, one printed before", false, 3, 1, 2, 1, 0},
        {"minus on one new, one printed before", false, 2, 1, 1, 0, 0},
        {"Stornieren of one new, one printed before", true, 2, 1, 0, 0, 1},
    };
    int seatNo = 100;
    int ordered = 0;
    int cancelled = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seatId = QString::number(++seatNo);
        const TicketSeat seat{BranchId::from(u"1"), SeatId::from(seatId), listedSeatName(seatId), false};
        serverLinesOn(seatId, {cartLine("s", kSchmarrn, "Kaiserschmarrn", c.quantity, c.printedBefore)});
        OrderScreenState *screen = &openSeat(seatId);
        // The cancel comes while the ticket is under way (its printer's first answer held).
        kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);
        kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);  // nothing comes out
        test::cartPart(*screen).send();
        ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() >= 1; }));
        if (c.clear)
            test::cartPart(*screen).clearCart();
        else
            test::cartPart(*screen).decrease(0);
        settle(*screen);
        // The cancel has landed before the ticket's end.
        ASSERT_TRUE(test::waitUntil([&] { return quantityOnServer(seatId, kSchmarrn) == c.quantityAfter; }));
        kitchen->releaseStatusAnswers();
        idle();

        kitchen->setFault(sim::PrinterSimulator::Fault::None);  // the printer is back
        context().printers().hub().availability().clear();
        screen = &openSeat(seatId);
        if (!screen->cart().items.empty())
            await(screen->kitchen().sendToKitchen());
        ordered += c.orderedLater;
        const Units schmarrn = unitsOn(kitchen, "Kaiserschmarrn");
        EXPECT_EQ(schmarrn.ordered, ordered);
        EXPECT_EQ(schmarrn.cancelled + context().kitchenDispatcher().pendingCancellationCount(seat, kSchmarrn),
                  cancelled + c.owed);
        cancelled = schmarrn.cancelled;
        if (c.quantityAfter > 0) {
            EXPECT_EQ(printedOnServer(seatId, kSchmarrn), c.quantityAfter);
        }
        m_screen.reset();
    }
}

// The way back prints in the background; the waiter opens the table again
// and presses "Absenden" while that ticket still prints.
TEST_F(KitchenExactlyOnce, SendDuringTheWayBacksTicketPrintsOnlyWhatIsLeft)
{
    OrderScreenState *screen = &openSeat("115");
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);  // the way back's ticket prints until released
    tap(*screen, kSchmarrn);
    tap(*screen, kSchmarrn);
    await(screen->kitchen().navigateBackToMap());
    m_screen.reset();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() >= 1; }));

    screen = &openSeat("115");
    auto send = screen->kitchen().sendToKitchen();
    kitchen->releaseStatusAnswers();
    await(std::move(send));
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 2);
    EXPECT_EQ(printedOnServer("115", kSchmarrn), 2);
}

// Another till added and printed a drink after this screen last heard of
// the cart: "Stornieren" shows it first and asks again; the second
// confirmation clears both and the drink goes to the bar as STORNO.
TEST_F(KitchenExactlyOnce, ClearingACartThatChangedMeanwhileAsksAgain)
{
    serverLinesOn("116", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 1)});
    OrderScreenState &screen = openSeat("116");
    QSignalSpy asked(&test::cartPart(screen), &OrderCartPart::dialogRequested);
    CartService other(context().network());
    const auto before = await(other.getCart(SeatId::from(u"/seat/116")));
    std::vector<CartItem> lines = before->items;
    lines.push_back(cartLine("c", kCola, "Cola 0,33 l", 1, 1, 20));
    await(other.updateCart(before->id, lines, std::nullopt, before->updatedAt));

    await(screen.kitchen().clearCart());
    ASSERT_TRUE(serverCart("116"));
    EXPECT_EQ(quantityOnServer("116", kCola), 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].at(0).toString(), "clearCart");
    ASSERT_EQ(screen.cart().items.size(), 2u);

    await(screen.kitchen().clearCart());
    EXPECT_FALSE(serverCart("116"));
    EXPECT_EQ(unitsOn(bar, "Cola 0,33 l").cancelled, 1);
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").cancelled, 0);
}

// A printer that says it cannot print: out of paper or cover open is a
// failed station, its units stay unprinted, and once the printer is back
// they print once. (A job whose bytes went out unconfirmed is named
// instead: AJobItsPrinterDidNotConfirmIsNamedNeverPrintedAgainByItself.)
TEST_F(KitchenExactlyOnce, PaperOutOrACoverOpenIsAFailedStation)
{
    using Fault = sim::PrinterSimulator::Fault;
    const struct {
        const char *name;
        Fault fault;
    } cases[] = {{"paper out", Fault::PaperOut}, {"cover open", Fault::CoverOpen}};
    int seatNo = 100;
    int printed = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seatId = QString::number(++seatNo);
        serverLinesOn(seatId, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2)});
        kitchen->setFault(c.fault);
        OrderScreenState *screen = &openSeat(seatId);
        toasts.clear();
        await(screen->kitchen().sendToKitchen());
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.last().kind, MessageKind::Error) << toasts.last().text.toStdString();
        EXPECT_EQ(printedOnServer(seatId, kSchmarrn), 0);
        EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, printed);

        kitchen->setFault(Fault::None);  // paper refilled
        context().printers().hub().availability().clear();
        screen = &openSeat(seatId);
        await(screen->kitchen().sendToKitchen());
        printed += 2;
        EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, printed);
        EXPECT_EQ(printedOnServer(seatId, kSchmarrn), 2);
        m_screen.reset();
    }
}

// A station without a printer is a failed station the waiter is told of by
// name; its units stay unprinted. With the monitor on as well it shows them.
TEST_F(KitchenExactlyOnce, AStationWithoutAPrinterMarksNothingAndIsNamed)
{
    test::setBranch1Printers(server(), test::StationPrinter{test::kKitchenHost, kitchen->port()}, std::nullopt,
                             QStringLiteral("printer-only"));
    serverLinesOn("118", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 1), cartLine("c", kCola, "Cola 0,33 l", 1, {}, 20)});
    OrderScreenState *screen = &openSeat("118");
    toasts.clear();
    await(screen->kitchen().sendToKitchen());
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.last().text, "Kein Drucker für THEKE – nichts gedruckt");
    EXPECT_EQ(printedOnServer("118", kSchmarrn), 1);
    EXPECT_EQ(printedOnServer("118", kCola), 0);

    test::setBranch1Printers(server(), test::StationPrinter{test::kKitchenHost, kitchen->port()}, std::nullopt,
                             QStringLiteral("both"));
    screen = &openSeat("118");
    await(screen->kitchen().sendToKitchen());
    EXPECT_EQ(printedOnServer("118", kCola), 1);
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 1);
}

// Another till moves the table onto an occupied one while the way back's
// ticket still prints: the printed counts follow the lines, by line id, into
// the cart they were moved to, and nothing prints again there.
TEST_F(KitchenExactlyOnce, PrintedMarksFollowLinesMovedOntoAnOccupiedTable)
{
    // Seats of the floor plan: the server moves bills only onto a seat it knows.
    serverLinesOn("119", {cartLine("t", kCola, "Cola 0,33 l", 1, 1, 20)});
    OrderScreenState *screen = &openSeat("120");
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);  // the way back's ticket prints until released
    tap(*screen, kSchmarrn);
    tap(*screen, kSchmarrn);
    await(screen->kitchen().navigateBackToMap());
    m_screen.reset();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() >= 1; }));
    const auto source = serverCart("120");
    ASSERT_TRUE(source);
    CartOperationsService moves(context().apiClient());
    await(moves.transferTable("1", source->id, source->updatedAt, SeatId::from(u"120"), "/staff/1", SeatId::from(u"119")));
    kitchen->releaseStatusAnswers();

    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 2);
    EXPECT_EQ(printedOnServer("119", kSchmarrn), 2);
    screen = &openSeat("119");
    await(screen->kitchen().sendToKitchen());
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 2);
}

// A minus the server refuses leaves the unit with the guest: no STORNO.
TEST_F(KitchenExactlyOnce, RefusedMinusOwesNoCancellation)
{
    for (const bool conflict : {true, false}) {
        SCOPED_TRACE(conflict ? "another till wrote first" : "server error");
        const QString seatId = conflict ? QStringLiteral("107") : QStringLiteral("117");
        serverLinesOn(seatId, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2, 2)});
        OrderScreenState &screen = openSeat(seatId);
        if (conflict) {
            CartService other(context().network());
            const auto cart = await(other.getCart(SeatId::from("/seat/" + seatId)));
            std::vector<CartItem> lines = cart->items;
            lines[0].notes = QStringLiteral("bitte schnell");
            await(other.updateCart(cart->id, lines, std::nullopt, cart->updatedAt));
        } else {
            server().injectReply("PUT", "/api/pos/cart", dev::DevReply::error(500, "kaputt"));
        }
        minus(screen, kSchmarrn);
        const TicketSeat seat{BranchId::from(u"1"), SeatId::from(seatId), listedSeatName(seatId), false};
        EXPECT_FALSE(context().kitchenDispatcher().hasPendingCancellations(seat));
        EXPECT_EQ(quantityOnServer(seatId, kSchmarrn), 2);
        m_screen.reset();
    }
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").cancelled, 0);
}

// Tried as a waiter would: the deposit of a drink booked in an earlier visit
// to the table still goes with the drink.
TEST_F(KitchenExactlyOnce, ReopenedTableKeepsTheDepositLinkOfItsDrinks)
{
    OrderScreenState *screen = &openSeat("108");
    tap(*screen, kCola);
    tap(*screen, kCola);
    tap(*screen, kBeer);
    ASSERT_EQ(quantityOnServer("108", kDeposit), 3);
    await(screen->kitchen().sendToKitchen());
    m_screen.reset();

    screen = &openSeat("108");
    minus(*screen, kCola);
    EXPECT_EQ(quantityOnServer("108", kCola), 1);
    EXPECT_EQ(quantityOnServer("108", kDeposit), 2);
    EXPECT_EQ(unitsOn(bar, "Cola 0,33 l").cancelled, 0);  // queued until the next send
    EXPECT_EQ(context().kitchenDispatcher().pendingCancellationCount(TicketSeat{BranchId::from(u"1"), SeatId::from(u"108"), "Tisch 8", false}, kCola), 1);
}

// Kitchen and bar printers on one address: the bar being down does not make
// the kitchen's next ticket, for another table, look failed.
TEST_F(KitchenExactlyOnce, FailedPrinterDoesNotSilenceAnotherPortOfItsAddress)
{
    const quint16 closedPort = bar->port();
    bar.reset();
    test::setBranch1Printers(server(), test::StationPrinter{test::kKitchenHost, kitchen->port()},
                             test::StationPrinter{test::kKitchenHost, closedPort});
    serverLinesOn("113", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 1), cartLine("c", kCola, "Cola 0,33 l", 1, {}, 20)});
    serverLinesOn("114", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2)});
    await(openSeat("113").kitchen().sendToKitchen());
    await(openSeat("114").kitchen().sendToKitchen());
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 3);
    EXPECT_EQ(printedOnServer("113", kCola), 0);
    EXPECT_EQ(printedOnServer("114", kSchmarrn), 2);
}

// Two tills send the same table, the printer taking a while per ticket:
// the second send meets the first one's claim on the server cart and
// prints nothing again.
TEST_F(KitchenExactlyOnce, TwoTillsSendingTheSameTablePrintItOnce)
{
    serverLinesOn("119", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2)});
    auto [a, b] = openOnTwoTills("119");
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);  // B's ticket prints until released
    auto sendB = b->kitchen().sendToKitchen();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() >= 1; }));
    await(a->kitchen().sendToKitchen());
    kitchen->releaseStatusAnswers();
    await(std::move(sendB));
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 2);
    EXPECT_EQ(printedOnServer("119", kSchmarrn), 2);
}

// A claimed station that does not print gives its units back, so the next
// send prints them; the station that printed keeps its units.
TEST_F(KitchenExactlyOnce, AStationThatFailsGivesItsClaimBack)
{
    serverLinesOn("120", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 1), cartLine("c", kCola, "Cola 0,33 l", 2, {}, 20)});
    bar->setFault(sim::PrinterSimulator::Fault::PaperOut);
    await(openSeat("120").kitchen().sendToKitchen());
    EXPECT_EQ(printedOnServer("120", kSchmarrn), 1);
    EXPECT_EQ(printedOnServer("120", kCola), 0);
    bar->setFault(sim::PrinterSimulator::Fault::None);
    context().printers().hub().availability().clear();
    await(openSeat("120").kitchen().sendToKitchen());
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 1);
    EXPECT_EQ(unitsOn(bar, "Cola 0,33 l").ordered, 2);
    EXPECT_EQ(printedOnServer("120", kCola), 2);
}

// A till's claim reaches the server but its answer is lost while another
// till sends the same table. When its own claim landed first, the other till
// finds the units sent and prints nothing. When the other till claimed first
// and this till's claim was refused, the other till printed. Both leave the
// cart alike, so this till prints nothing by itself and names the units to
// its waiter, who asks at the station: nothing is made twice. The relay
// holds this till's claim (before or after the server) until the other
// till's send has ended.
TEST_F(KitchenExactlyOnce, AClaimWhoseAnswerIsLostWhileAnotherTillSends)
{
    const struct {
        const char *name;
        bool claimHeldOnItsWay;  // held before the server (else its answer is held after it)
        qint64 printedBeforeB;   // what the other till sees on the server before it sends
        int ordered;
    } cases[] = {
        {"its own claim landed first", false, 2, 0},
        {"the other till claimed first", true, 0, 2},
    };
    test::HttpRelay relay(server().port());
    int seatNo = 100;
    int ordered = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seatId = QString::number(++seatNo);
        serverLinesOn(seatId, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2)});
        auto [a, b] = openOnTwoTills(seatId);
        // The server address is one per process: both tills go through the
        // relay, which tells them apart by name.
        test::HttpRelay::markTill(context().network(), "A");
        test::HttpRelay::markTill(tillB->context->network(), "B");
        context().serverConfig().setServerUrl(relay.url());
        QSignalSpy told(&context().kitchenDispatcher(), &KitchenDispatcher::failureNotice);
        const auto claimOfA = test::HttpRelay::from("A", "PUT /api/pos/cart");
        relay.delayNext(claimOfA, 0);  // the save before the claim passes
        if (c.claimHeldOnItsWay)
            relay.holdNext(claimOfA, test::HttpRelay::Answer::Lose);
        else
            relay.holdNextAnswer(claimOfA, test::HttpRelay::Answer::Lose);
        auto sendA = a->kitchen().sendToKitchen();
        ASSERT_TRUE(test::waitUntil([&] {
            const auto cart = serverCart(seatId);
            return relay.held() == 1 && cart && cart->status == "checkout" &&
                   printedOnServer(seatId, kSchmarrn) == c.printedBeforeB && b->cart().updatedAt == cart->updatedAt;
        }));
        await(b->kitchen().sendToKitchen());
        relay.releaseHeld();
        await(std::move(sendA));
        ordered += c.ordered;
        EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, ordered);
        EXPECT_EQ(printedOnServer(seatId, kSchmarrn), 2);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].at(0).toString().startsWith(
            listedSeatName(seatId) + ": Antwort des Servers fehlte – Bestellung möglicherweise schon von einer anderen "
                                     "Kasse gedruckt: 2× Kaiserschmarrn"));
    }
    m_screen.reset();
    idle();
    context().serverConfig().setServerUrl(server().baseUrl());
}

// The claim reaches the server and the connection drops before its answer:
// the network layer sends the claim again by itself and meets the units
// claimed, by this till or by another: nothing prints by itself, and the
// waiter is told the units, to ask at the station.
TEST_F(KitchenExactlyOnce, AClaimWhoseConnectionDropsBeforeTheAnswerIsNamed)
{
    serverLinesOn("106", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2)});
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    OrderScreenState &a = openSeat("106");
    QSignalSpy told(&context().kitchenDispatcher(), &KitchenDispatcher::failureNotice);
    relay.delayNext("PUT /api/pos/cart", 0);  // the save before the claim passes
    relay.dropNextAnswer("PUT /api/pos/cart");
    test::cartPart(a).send();
    idle();
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 0);
    EXPECT_EQ(printedOnServer("106", kSchmarrn), 2);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].at(0).toString().startsWith(
        "Tisch 6: Antwort des Servers fehlte – Bestellung möglicherweise schon von einer anderen Kasse gedruckt: "
        "2× Kaiserschmarrn"));
    // Its row says what happened: nothing ended, the answer never came.
    const auto rows = context().kitchenDispatcher().owedEntries(BranchId::from(u"/branch/1"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].text, "Tisch 6: 2× Kaiserschmarrn (Antwort des Servers fehlte – erst in Küche/Theke nachfragen)");
    m_screen.reset();
    context().serverConfig().setServerUrl(server().baseUrl());
}

// A station fails and its claim is given back, but the answer to the
// give-back is lost: the repeat finds the units given back already and
// leaves the unit printed before the send as printed. Another till sends the
// table once the printer is back and prints only what never went out.
TEST_F(KitchenExactlyOnce, AGiveBackWhoseAnswerIsLostIsWrittenOnce)
{
    serverLinesOn("107", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 3, 1)});
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    OrderScreenState &a = openSeat("107");
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);
    kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);  // nothing comes out: its units go back
    test::cartPart(a).send();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() >= 1; }));  // claimed
    relay.loseNextAnswer("PUT /api/pos/cart");  // the give-back
    kitchen->releaseStatusAnswers();
    idle();
    EXPECT_EQ(printedOnServer("107", kSchmarrn), 1);
    m_screen.reset();
    context().serverConfig().setServerUrl(server().baseUrl());

    kitchen->setFault(sim::PrinterSimulator::Fault::None);  // the printer is back
    tillB = std::make_unique<test::OtherTill>(server().baseUrl());
    tillB->context->printers().hub().settings().closePause = 10ms;
    OrderScreenState &b = tillB->open("107", twoTillTimings());
    await(b.kitchen().sendToKitchen());
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 2);
    EXPECT_EQ(printedOnServer("107", kSchmarrn), 3);
}

// The till as a process of its own, ended while a ticket prints: by its
// window's close or by SIGTERM. The quit waits for the ticket and its
// printed counts; started again on the same preferences, the till prints
// nothing twice. A printer whose status answers outlast the quit's wait:
// a ticket whose bytes never went out prints by itself at the next start,
// one whose bytes went out is named there and not printed again (the quit
// is no printer's failure, so nothing is given back for the next send).
struct QuitCase {
    const char *name;  // the case's own test
    QString seat;
    QStringList firstRun;  // what the waiter does before the quit
    bool sigterm;
    // Held status answers: released during the quit's wait, or held
    // beyond it from the first answer on, or from the one after the bytes.
    enum { AnsweredDuringTheQuit, BeforeTheBytesOutlasting, AfterTheBytesOutlasting } hold;
    int ordered;    // Kaiserschmarrn units on the kitchen's tickets in the end
    int cancelled;
    bool named;     // the next start tells the waiter
};
const QuitCase kQuitCases[] = {
    {"SendWindowClosed", "109", {"--tap", kSchmarrn, "--tap", kSchmarrn, "--then", "send"}, false,
     QuitCase::AnsweredDuringTheQuit, 2, 0, false},
    {"BackToTablesSigterm", "110", {"--tap", kSchmarrn, "--tap", kSchmarrn, "--then", "back"}, true,
     QuitCase::AnsweredDuringTheQuit, 2, 0, false},
    {"ClearSigterm", "111", {"--then", "clear"}, true, QuitCase::AnsweredDuringTheQuit, 0, 2, false},
    {"SendStatusBeforeTheBytesOutlastsTheQuit", "112", {"--tap", kSchmarrn, "--tap", kSchmarrn, "--then", "send"},
     false, QuitCase::BeforeTheBytesOutlasting, 2, 0, false},
    {"SendStatusAfterTheBytesOutlastsTheQuit", "126", {"--tap", kSchmarrn, "--tap", kSchmarrn, "--then", "send"},
     false, QuitCase::AfterTheBytesOutlasting, 2, 0, true},
};

// A kill-and-restart case is a test of its own, within the test's time limit
// whatever the machine's load (the child till starts twice or more per case).
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}
void PrintTo(const QuitCase &c, std::ostream *os) { *os << c.name; }

class KitchenExactlyOnceQuit : public TwoTills, public testing::WithParamInterface<QuitCase> {};

TEST_P(KitchenExactlyOnceQuit, QuitWhileATicketPrintsNeitherLosesNorDoublesIt)
{
    const QuitCase &c = GetParam();
    using Case = QuitCase;
    const Units before = unitsOn(kitchen, "Kaiserschmarrn");
    if (c.firstRun.contains("clear"))
        serverLinesOn(c.seat, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2, 2)});
    // The printer's answers are held: to the ticket's bytes (they are
    // out), or from its first one on (the quit outlasts them all).
    kitchen->holdStatusAnswers(c.hold == Case::BeforeTheBytesOutlasting ? sim::PrinterSimulator::StatusHold::All
                                                                        : sim::PrinterSimulator::StatusHold::AfterData);
    test::TillProcess till;
    till.start(QStringList{"--server", server().baseUrl(), "--seat", c.seat} + c.firstRun);
    ASSERT_TRUE(till.waitFor("READY", 60s)) << till.log();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() > 0; }, 60s)) << till.log();
    if (c.sigterm)
        till.process.terminate();
    else
        till.write("close\n");
    ASSERT_TRUE(till.waitForLog("Beenden: warte auf", 30s)) << till.log();
    if (c.hold == Case::AnsweredDuringTheQuit)
        kitchen->releaseStatusAnswers();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    kitchen->releaseStatusAnswers();

    // The next start: whatever the last run left, then "Absenden" again.
    const QStringList again = c.firstRun.contains("clear") ? QStringList{"--quit-when-idle"}
                                                           : QStringList{"--quit-when-idle", "--seat", c.seat, "--then", "send"};
    till.start(again);
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    const Units units = unitsOn(kitchen, "Kaiserschmarrn");
    EXPECT_EQ(units.ordered - before.ordered, c.ordered);
    EXPECT_EQ(units.cancelled - before.cancelled, c.cancelled);
    if (c.cancelled == 0) {
        EXPECT_EQ(printedOnServer(c.seat, kSchmarrn), 2);
    }
    EXPECT_EQ(till.output().contains("NOTICE"), c.named) << till.log();
}

INSTANTIATE_TEST_SUITE_P(Each, KitchenExactlyOnceQuit, testing::ValuesIn(kQuitCases), caseName<QuitCase>);

// "Bezahlen" and "Bon drucken" on a table of 2 Kaiserschmarrn while the
// kitchen printer is out of paper, and the till (its own process) closed
// before the paper is back: the booking closed the table, so nothing is
// left on it to send, and the units are kept across the quit. The next
// start prints them once the printer answers; a start after that prints
// nothing more. A till killed (SIGKILL) while that ticket waits for the
// printer's status before its bytes printed nothing: the next start prints
// it. One killed after its bytes went out may have printed it: the next
// start names it to the waiter and never prints it by itself, and the
// map's "Jetzt drucken" prints it once the waiter has asked at the station.
enum class PaidUnitsKill { None, BeforeTheBytes, AfterTheBytes };
struct PaidUnitsCase {
    const char *name;
    QString seat;
    PaidUnitsKill kill;
};
const PaidUnitsCase kPaidUnitsCases[] = {
    {"ClosedBeforeThePaperIsBack", "117", PaidUnitsKill::None},
    {"KilledWhileTheKeptTicketWaitsForThePrintersStatus", "118", PaidUnitsKill::BeforeTheBytes},
    {"KilledAfterTheKeptTicketsBytesWentOut", "119", PaidUnitsKill::AfterTheBytes},
};

void PrintTo(const PaidUnitsCase &c, std::ostream *os) { *os << c.name; }

class KitchenExactlyOncePaidUnits : public TwoTills, public testing::WithParamInterface<PaidUnitsCase> {};

TEST_P(KitchenExactlyOncePaidUnits, KitchenUnitsAPaymentCouldNotPrintPrintOnceAfterARestart)
{
    using Kill = PaidUnitsKill;
    const QString askFirst = QStringLiteral(
        ": Bon KÜCHE beim Beenden unterbrochen – bitte in der Küche nachfragen, ob er ankam: 2× Kaiserschmarrn");
    const PaidUnitsCase &c = GetParam();
    serverLinesOn(c.seat, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2, 0, 10, 8.9)});
    const int before = unitsOn(kitchen, "Kaiserschmarrn").ordered;
    const int invoices = dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt();
    kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);
    test::TillProcess till;
    till.start({"--server", server().baseUrl(), "--seat", c.seat, "--then", "pay"});
    ASSERT_TRUE(till.waitFor("READY", 60s)) << till.log();
    till.write("close\n");
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), invoices + 1);
    EXPECT_FALSE(serverCart(c.seat).has_value() && !serverCart(c.seat)->items.empty());
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, before);

    kitchen->setFault(sim::PrinterSimulator::Fault::None);  // paper back in
    if (c.kill != Kill::None) {
        // The next start sends the ticket; the printer's answer before
        // its bytes, or to them, is held until after the kill.
        kitchen->holdStatusAnswers(c.kill == Kill::BeforeTheBytes ? sim::PrinterSimulator::StatusHold::All
                                                                   : sim::PrinterSimulator::StatusHold::AfterData);
        till.start({"--quit-when-idle"});
        ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() > 0; }, 60s)) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        kitchen->releaseStatusAnswers();
    }
    // The bytes that went out came out (the kill ended the job at the printer).
    const int printed = unitsOn(kitchen, "Kaiserschmarrn").ordered;
    EXPECT_EQ(printed, before + (c.kill == Kill::AfterTheBytes ? 2 : 0));
    for (const int run : {1, 2}) {
        SCOPED_TRACE(run);
        till.start({"--quit-when-idle"});
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        const bool named = till.output().contains("NOTICE " + listedSeatName(c.seat) + askFirst);
        if (c.kill == Kill::AfterTheBytes) {
            EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, printed) << till.log();
            EXPECT_EQ(named, run == 1) << till.log();
        } else {
            EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, before + 2) << till.log();
            EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
        }
    }
    if (c.kill == Kill::AfterTheBytes) {
        // The kitchen says it never came: the waiter prints it from the map, once.
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run);
            till.start(run == 1 ? QStringList{"--quit-when-idle", "--owed", "print"} : QStringList{"--quit-when-idle"});
            ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
            ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
            EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, printed + 2) << till.log();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Each, KitchenExactlyOncePaidUnits, testing::ValuesIn(kPaidUnitsCases),
                         caseName<PaidUnitsCase>);

// "Bezahlen" and the checkout read the branch's settings this often before
// the booking (what the steps after it read next is theirs).
constexpr int kSettingsReadsBeforeTheBooking = 2;

// "Bon drucken" on a table of 2 Kaiserschmarrn while the kitchen printer is
// out of paper, and a guest's QR order opening a new cart on the just-paid
// table before the steps after the booking look at the seat: the units the
// payment owes are those of the cart it booked, kept until the printer is
// back (here: the next start), never the guest's new cart.
TEST_F(KitchenExactlyOnce, AGuestOrderOnTheJustPaidTableLeavesThePaidUnitsOwed)
{
    const QString seat = QStringLiteral("123");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2, 0, 10, 8.9)});
    const int before = unitsOn(kitchen, "Kaiserschmarrn").ordered;
    const int invoices = dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt();
    const QString bookedCart = serverCart(seat)->id;
    kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);
    test::HttpRelay relay(server().port());
    test::TillProcess till;
    till.start({"--server", relay.url(), "--seat", seat, "--then", "pay", "--hold"});
    ASSERT_TRUE(till.waitFor("LOADED", 60s)) << till.log();
    for (int i = 0; i < kSettingsReadsBeforeTheBooking; ++i)
        relay.delayNext("GET /api/pos/settings", 0);
    relay.holdNext("GET /api/pos/settings");  // the steps after the booking
    till.write("go\n");
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }, 60s)) << till.log();
    ASSERT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), invoices + 1) << till.log();
    const HttpResponse guest = test::guestQrOrder(
        server().baseUrl(), {{"seatId", "/seat/" + seat}, {"items", QJsonArray{QJsonObject{{"productId", kCola}, {"quantity", 2}}}}});
    ASSERT_EQ(guest.status, 200) << guest.body.toStdString();
    ASSERT_TRUE(serverCart(seat).has_value());
    ASSERT_NE(serverCart(seat)->id, bookedCart);
    relay.releaseHeld();
    ASSERT_TRUE(till.waitFor("READY", 60s)) << till.log();
    till.write("close\n");
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, before);

    kitchen->setFault(sim::PrinterSimulator::Fault::None);  // paper back in
    till.start({"--server", server().baseUrl(), "--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, before + 2) << till.log();
    EXPECT_EQ(unitsOn(bar, "Cola 0,33 l").ordered, 0) << till.log();  // the guest's order is not the paid bill
}

// "Bon drucken" on a table of 2 Kaiserschmarrn while the kitchen printer is
// out of paper, and the till killed (SIGKILL) just after the server booked
// the invoice: before its answer arrived (the restart sends the booking
// again and gets the same invoice), or while the steps after it read the
// branch's settings. The paper back in, the restart prints the paid units
// once: they were kept from the booking's answer on.
TEST_F(KitchenExactlyOnce, AKillJustAfterTheBookingKeepsThePaidUnits)
{
    const struct {
        const char *name;
        QString seat;
        bool answerLost;  // else the settings read after the booking is held
    } cases[] = {
        {"killed before the booking's answer arrived", "121", true},
        {"killed while the steps after the booking read the settings", "122", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serverLinesOn(c.seat, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2, 0, 10, 8.9)});
        const int before = unitsOn(kitchen, "Kaiserschmarrn").ordered;
        const int invoices = dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt();
        kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);
        test::HttpRelay relay(server().port());
        test::TillProcess till;
        till.start({"--server", relay.url(), "--seat", c.seat, "--then", "pay", "--hold"});
        ASSERT_TRUE(till.waitFor("LOADED", 60s)) << till.log();
        if (c.answerLost) {
            // The server books at once; its answer is held until after the kill.
            relay.holdNextAnswer("POST /api/cart/checkout");
        } else {
            // "Bezahlen" and the checkout read the settings before the booking.
            for (int i = 0; i < kSettingsReadsBeforeTheBooking; ++i)
                relay.delayNext("GET /api/pos/settings", 0);
            relay.holdNext("GET /api/pos/settings");
        }
        till.write("go\n");
        const auto booked = [&] { return dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt() == invoices + 1; };
        ASSERT_TRUE(test::waitUntil([&] { return booked() && relay.held() == 1; }, 60s)) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, before);

        kitchen->setFault(sim::PrinterSimulator::Fault::None);  // paper back in
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run);
            till.start({"--server", server().baseUrl(), "--quit-when-idle"});
            ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
            ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
            EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, before + 2) << till.log();
            EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
        }
        EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), invoices + 1);
    }
}

// "Absenden", its save answered late by the server (it landed), and the till
// killed (SIGKILL) before the send reached its claim. Started again on the
// same preferences, the till finishes the send when its units are still
// unprinted on the table, and names it to the waiter when the table was
// closed meanwhile: the order is never dropped without a word.
TEST_F(KitchenExactlyOnce, AKillBeforeTheSendsClaimFinishesOrNamesTheSend)
{
    const struct {
        const char *name;
        QString seat;
        bool closedMeanwhile;
        int ordered;  // Kaiserschmarrn units on the kitchen's tickets after the restart
        bool named;
    } cases[] = {
        {"units still unprinted", "115", false, 1, false},
        {"table closed meanwhile", "116", true, 0, true},
    };
    test::HttpRelay relay(server().port());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serverLinesOn(c.seat, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 3, 2)});
        const int before = unitsOn(kitchen, "Kaiserschmarrn").ordered;
        server().clearReceived();
        // The only cart write of this run is the send's save with status "checkout".
        relay.holdNextAnswer("PUT /api/pos/cart");  // until after the kill
        test::TillProcess till;
        till.start({"--server", relay.url(), "--seat", c.seat, "--then", "send"});
        ASSERT_TRUE(till.waitFor("READY", 60s)) << till.log();
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        relay.releaseHeld();
        ASSERT_EQ(serverCart(c.seat)->status, QStringLiteral("checkout"));  // the save landed
        ASSERT_EQ(printedOnServer(c.seat, kSchmarrn), 2);
        if (c.closedMeanwhile)
            await(context().cartService().clearSeat(SeatId::from("/seat/" + c.seat)));

        till.start({"--server", server().baseUrl(), "--quit-when-idle"});
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered - before, c.ordered) << till.log();
        if (!c.closedMeanwhile) {
            EXPECT_EQ(printedOnServer(c.seat, kSchmarrn), 3);
        }
        EXPECT_EQ(till.output().contains("NOTICE Tisch"), c.named) << till.log();
        if (c.named) {
            EXPECT_TRUE(till.output().contains("1x Kaiserschmarrn")) << till.log();
        }
        relay.clearRules();
    }
}

// Every station's job is one entry of the station journal, at its printer
// only from its first byte. A child till is killed (SIGKILL) before or after
// a station's bytes of a two-station send ("Absenden"), of the units a
// payment could not print ("Bezahlen" with both printers out of paper, the
// paper back at the next start) and of a STORNO ("Stornieren"), and started
// again on the same preferences: every unit reaches its station once, a job
// whose bytes never went out prints by itself, and only a station whose
// bytes went out is named to the waiter, whose "Jetzt drucken" prints that
// station's units and nothing else, and takes the warning back.
// A station's job when the till is killed.
enum class Cut { Done, BeforeTheBytes, AfterTheBytes, NotBegun };
struct StationCutCase {
    const char *name;
    QString seat;
    QString then;  // send, pay, clear
    Cut kitchen;
    Cut bar;
};
const StationCutCase kStationCutCases[] = {
    {"SendKitchenBeforeItsBytesBarPrinted", "113", "send", Cut::BeforeTheBytes, Cut::Done},
    {"SendKitchenAfterItsBytesBarPrinted", "114", "send", Cut::AfterTheBytes, Cut::Done},
    {"SendKitchenBeforeBarAfterItsBytes", "124", "send", Cut::BeforeTheBytes, Cut::AfterTheBytes},
    {"PaidUnitsKitchenBeforeBarAfterItsBytes", "125", "pay", Cut::BeforeTheBytes, Cut::AfterTheBytes},
    {"PaidUnitsKitchenAfterItsBytesBarPrinted", "127", "pay", Cut::AfterTheBytes, Cut::Done},
    {"StornoKitchenBeforeItsBytes", "128", "clear", Cut::BeforeTheBytes, Cut::NotBegun},
    {"StornoKitchenAfterItsBytes", "129", "clear", Cut::AfterTheBytes, Cut::NotBegun},
    {"StornoKitchenPrintedBarAfterItsBytes", "130", "clear", Cut::Done, Cut::AfterTheBytes},
};

void PrintTo(const StationCutCase &c, std::ostream *os) { *os << c.name; }

class KitchenExactlyOnceKill : public TwoTills, public testing::WithParamInterface<StationCutCase> {};

TEST_P(KitchenExactlyOnceKill, AKillBeforeOrAfterAStationsBytesPrintsEveryUnitOnce)
{
    const QString dish = QStringLiteral("Kaiserschmarrn");
    const QString drink = QStringLiteral("Cola 0,33 l");
    const StationCutCase &c = GetParam();
    const bool storno = c.then == QStringLiteral("clear");
    const qint64 printedBefore = storno ? 1 : 0;  // a STORNO cancels printed units
    serverLinesOn(c.seat, {cartLine("s", kSchmarrn, dish, 2, 2 * printedBefore, 10, 8.9),
                           cartLine("c", kCola, drink, 3, 3 * printedBefore, 20, 3.5)});
    const auto count = [&](const std::unique_ptr<sim::PrinterSimulator> &printer, const QString &name) {
        const Units units = unitsOn(printer, name);
        return storno ? units.cancelled : units.ordered;
    };
    const int kitchenBefore = count(kitchen, dish);
    const int barBefore = count(bar, drink);
    test::TillProcess till;
    if (c.then == QStringLiteral("pay")) {
        // Both printers out of paper at "Bon drucken": the units are kept.
        ASSERT_TRUE(test::payWhileStationsAreOut(till, server().baseUrl(), c.seat, {kitchen.get(), bar.get()}));
        ASSERT_EQ(count(kitchen, dish), kitchenBefore);
    }
    // Before its bytes: the printer's status before the job is held
    // while the till lives. After them: the status after the bytes is.
    const auto slow = [](const std::unique_ptr<sim::PrinterSimulator> &printer, Cut cut) {
        using Hold = sim::PrinterSimulator::StatusHold;
        printer->holdStatusAnswers(cut == Cut::BeforeTheBytes  ? Hold::All
                                   : cut == Cut::AfterTheBytes ? Hold::AfterData
                                                               : Hold::None);
    };
    slow(kitchen, c.kitchen);
    slow(bar, c.bar);
    const int kitchenConnections = kitchen->connections();
    const int kitchenData = kitchen->dataConnections();
    const int barConnections = bar->connections();
    const int barData = bar->dataConnections();
    if (c.then == QStringLiteral("pay"))
        till.start({"--quit-when-idle"});
    else
        till.start({"--server", server().baseUrl(), "--seat", c.seat, "--then", c.then});
    const auto reached = [&](Cut cut, const std::unique_ptr<sim::PrinterSimulator> &printer, int connections,
                             int data, int before, const QString &name) {
        switch (cut) {
        case Cut::Done:
            // Its connection closed: the till has taken the printer's word.
            return count(printer, name) > before && printer->openConnections() == 0;
        case Cut::BeforeTheBytes:
            return printer->connections() > connections;
        case Cut::AfterTheBytes:
            return printer->dataConnections() > data;
        case Cut::NotBegun:
            return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return reached(c.kitchen, kitchen, kitchenConnections, kitchenData, kitchenBefore, dish) &&
                   reached(c.bar, bar, barConnections, barData, barBefore, drink);
        },
        60s))
        << till.log();
    till.process.kill();
    ASSERT_TRUE(till.waitForEnd(10s));
    kitchen->releaseStatusAnswers();
    bar->releaseStatusAnswers();

    // The next start, the waiter doing what it says: a station named is
    // asked, and here its ticket is missing, so "Jetzt drucken" is tapped.
    const bool maybe = c.kitchen == Cut::AfterTheBytes || c.bar == Cut::AfterTheBytes;
    till.start(maybe ? QStringList{"--server", server().baseUrl(), "--quit-when-idle", "--owed", "print"}
                     : QStringList{"--server", server().baseUrl(), "--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    // Each unit once; a station named twice: once before the kill (it
    // came out after all), once at the tap.
    EXPECT_EQ(count(kitchen, dish) - kitchenBefore, c.kitchen == Cut::AfterTheBytes ? 4 : 2) << till.log();
    EXPECT_EQ(count(bar, drink) - barBefore, c.bar == Cut::AfterTheBytes ? 6 : 3) << till.log();
    const QString ticket = storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon");
    const auto named = [&](const QString &station) {
        return till.output().contains(ticket + u' ' + station + QStringLiteral(" beim Beenden unterbrochen"));
    };
    EXPECT_EQ(named(QStringLiteral("KÜCHE")), c.kitchen == Cut::AfterTheBytes) << till.log();
    EXPECT_EQ(named(QStringLiteral("THEKE")), c.bar == Cut::AfterTheBytes) << till.log();
    const int maybes = int(c.kitchen == Cut::AfterTheBytes) + int(c.bar == Cut::AfterTheBytes);
    EXPECT_EQ(till.output().count(QStringLiteral("NOTICE")), maybes) << till.log();
    // Printed at the tap, its warning ("falls nicht: „Jetzt drucken“") goes.
    EXPECT_EQ(till.output().count(QStringLiteral("WITHDRAWN")), maybes) << till.log();
    if (c.then == QStringLiteral("send")) {
        EXPECT_EQ(printedOnServer(c.seat, kSchmarrn), 2);
        EXPECT_EQ(printedOnServer(c.seat, kCola), 3);
    }

    // A start after that prints nothing more and names nothing.
    till.start({"--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_EQ(count(kitchen, dish) - kitchenBefore, c.kitchen == Cut::AfterTheBytes ? 4 : 2) << till.log();
    EXPECT_EQ(count(bar, drink) - barBefore, c.bar == Cut::AfterTheBytes ? 6 : 3) << till.log();
    EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
}

INSTANTIATE_TEST_SUITE_P(Each, KitchenExactlyOnceKill, testing::ValuesIn(kStationCutCases), caseName<StationCutCase>);

// A write of the screen carries what other writers put on a line.
TEST_F(TwoTillsOneTable, WritesKeepWhatOtherWritersPutOnALine)
{
    CartItem qr = cartLine("q", kSchmarrn, "Kaiserschmarrn", 1);
    qr.orderedViaQR = true;
    qr.addedByStaffId = QStringLiteral("/staff/2");
    qr.modifiers = std::vector<CartItemModifier>{{"m1", "extra Zucker", 0.5, "add"}};
    qr.addedAt.reset();  // undated
    qr.acceptedQuantity = 1;
    qr.printedQuantity = 1;
    serverLinesOn("109", {qr});
    OrderScreenState &screen = openSeat("109");
    tap(screen, kCola);

    const CartItem *line = serverLine("109", kSchmarrn);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->orderedViaQR, true);
    EXPECT_EQ(line->addedByStaffId, "/staff/2");
    EXPECT_EQ(line->modifiers, qr.modifiers);
    EXPECT_EQ(line->acceptedQuantity, 1);
    EXPECT_FALSE(line->addedAt) << line->addedAt->toStdString();  // no made-up time
    const CartItem *deposit = serverLine("109", kDeposit);
    ASSERT_TRUE(deposit);
    EXPECT_EQ(deposit->isAutoAddedDeposit, true);
    EXPECT_EQ(deposit->triggeredByProductId, kCola);
}

// Two burgers whose side differs only in its dressing are two dishes.
TEST_F(TwoTillsOneTable, SidesWithOtherSubOptionsStayOnTheirOwnLines)
{
    OrderScreenState &screen = openSeat("110");
    auto *selection = qobject_cast<SideGroupSelection *>(test::dialogsPart(screen).sideGroupSelectionObject());
    ASSERT_TRUE(selection);
    for (const QString dressing : {"/sub/joghurt", "/sub/balsamico", "/sub/joghurt"}) {
        test::dialogsPart(screen).tapProduct("/product/burger");
        selection->toggleSide("/side-group/beilage", "/side/salat");
        selection->toggleSubOption("/side-group/beilage", "/side/salat", dressing);
        test::dialogsPart(screen).confirmSideGroups(QString());
        settle(screen);
    }
    const auto cart = serverCart("110");
    ASSERT_TRUE(cart);
    std::map<QString, qint64> byName;
    for (const CartItem &l : cart->items) {
        ASSERT_TRUE(l.sides && l.sides->size() == 1);
        byName[(*l.sides)[0].name] += l.quantity;
    }
    EXPECT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["Beilagensalat (Joghurt)"], 2);
    EXPECT_EQ(byName["Beilagensalat (Balsamico)"], 1);
}

// Both tills tap the same drink and take one off: the quantities add up, and
// a tap the server refused is told, never lost silently.
TEST_F(TwoTillsOneTable, TapsOnTheSameProductAddUp)
{
    auto [a, b] = openOnTwoTills("111");
    auto tapUntilStored = [&](OrderScreenState &till, test::ToastRecorder &told) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int before = told.count();
            tap(till, kCola);
            if (told.count() == before)
                return;
            // Refused: the waiter sees the server's lines and taps again.
            EXPECT_TRUE(told.last().text.contains("„Cola 0,33 l“ wurde nicht gespeichert"))
                << told.last().text.toStdString();
        }
        ADD_FAILURE() << "never stored";
    };
    tapUntilStored(*a, toasts);
    tapUntilStored(*b, tillB->toasts);
    tapUntilStored(*a, toasts);
    EXPECT_EQ(quantityOnServer("111", kCola), 3);
    EXPECT_TRUE(test::waitUntil([&] { return b->cart().items.size() == 2 && b->cart().items[0].quantity == 3; }));
    minus(*b, kCola);
    EXPECT_EQ(quantityOnServer("111", kCola), 2);
    EXPECT_EQ(quantityOnServer("111", kDeposit), 2);
    EXPECT_TRUE(test::waitUntil([&] { return !a->cart().items.empty() && a->cart().items[0].quantity == 2; }));
}

// Till B's poll is on its way while the waiter's first tap on the empty
// table is being stored; its answer shows no cart yet, or the cart till A
// has just opened. B keeps the table: the tap is stored (after the refusal
// that shows A's lines), and B goes on showing what A books.
TEST_F(TwoTillsOneTable, APollCrossingTheFirstTapKeepsTheTable)
{
    const struct {
        const char *name;
        QString seat;
        bool aOpensFirst;
    } cases[] = {{"no cart yet", "116", false}, {"till A has just opened the cart", "117", true}};
    auto shown = [](OrderScreenState &s) {
        std::map<QString, qint64> lines;
        for (const auto &l : s.cart().items)
            lines[l.productId] += l.quantity;
        return lines;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpRelay relay(server().port());
        auto [a, b] = openOnTwoTills(c.seat, relay.url());
        QSignalSpy lost(&b->cartSync(), &CartSync::seatLost);
        test::ToastRecorder &toldB = tillB->toasts;
        // B's next poll is held on its way; it reaches the server after A's
        // tap, and its answer is back before B's first save reaches it.
        test::HttpRelay::markTill(tillB->context->network(), "B");
        const auto pollOfB = test::HttpRelay::from("B", "GET /api/pos/cart?");
        relay.holdNext(pollOfB);
        relay.holdNext(test::HttpRelay::from("B", "POST /api/pos/cart HTTP"));
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }));
        const int pollsAnswered = relay.delivered(pollOfB);
        if (c.aOpensFirst)
            tap(*a, kSchmarrn);
        test::dialogsPart(*b).tapProduct(kCola);
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 2; }));
        relay.releaseFirstHeld();
        ASSERT_TRUE(test::waitUntil([&] { return relay.delivered(pollOfB) > pollsAnswered; }));
        relay.releaseHeld();
        settle(*b);
        if (c.aOpensFirst) {
            // Refused: B shows A's lines, and the waiter taps again.
            ASSERT_FALSE(toldB.empty());
            EXPECT_TRUE(toldB.last().text.contains("„Cola 0,33 l“ wurde nicht gespeichert")) << toldB.last().text.toStdString();
            tap(*b, kCola);
        }
        EXPECT_EQ(quantityOnServer(c.seat, kCola), 1);

        ASSERT_TRUE(test::waitUntil([&] { return shown(*a).count(kCola) == 1; }));
        tap(*a, kSchmarrn);
        EXPECT_EQ(quantityOnServer(c.seat, kSchmarrn), c.aOpensFirst ? 2 : 1);
        EXPECT_TRUE(test::waitUntil([&] { return shown(*b) == shown(*a); }));
        EXPECT_TRUE(lost.isEmpty()) << lost.value(0).value(0).toString().toStdString();
        tillB.reset();
    }
}

// Alone on the table, the till still sees a guest's QR order, and the
// waiter's next tap is stored at once.
TEST_F(TwoTillsOneTable, AGuestsQrOrderAppearsWithoutAnotherTill)
{
    OrderTimings timings = test::shortTimings();
    timings.alonePollInterval = 100ms;
    OrderScreenState &screen = openSeat("107", timings, test::fastClock(10));
    tap(screen, kSchmarrn);
    toasts.clear();
    const HttpResponse answer = test::guestQrOrder(
        server().baseUrl(),
        {{"seatId", "/seat/107"}, {"items", QJsonArray{QJsonObject{{"productId", kCola}, {"quantity", 2}}}}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &items = screen.cart().items;
        return std::any_of(items.begin(), items.end(), [](const LocalCartItem &l) { return l.productId == kCola; });
    }));
    tap(screen, kSchmarrn);
    for (const test::ShownToast &t : toasts.shown)
        EXPECT_NE(t.kind, MessageKind::Warning) << t.text.toStdString();
    EXPECT_EQ(quantityOnServer("107", kSchmarrn), 2);
    EXPECT_EQ(quantityOnServer("107", kCola), 2);
}

// A till that opened the table while it was empty shows what another till
// books there, or a guest orders by QR code, and its own next tap is stored.
TEST_F(TwoTillsOneTable, ATableOpenedEmptyShowsLinesWrittenElsewhere)
{
    for (const bool qr : {false, true}) {
        SCOPED_TRACE(qr ? "a guest's QR order" : "another till");
        const QString seatId = qr ? QStringLiteral("113") : QStringLiteral("114");
        OrderScreenState *a = nullptr;
        if (qr) {
            OrderTimings timings = test::shortTimings();
            timings.alonePollInterval = 100ms;
            const qsizetype polls = server().received("GET", "/api/pos/cart").size();
            a = &openSeat(seatId, timings, test::fastClock(10));
            ASSERT_TRUE(test::waitUntil([&] { return server().received("GET", "/api/pos/cart").size() >= polls + 3; }));  // a few polls of the empty seat
            ASSERT_EQ(test::guestQrOrder(server().baseUrl(),
                                         {{"seatId", "/seat/" + seatId},
                                          {"items", QJsonArray{QJsonObject{{"productId", kSchmarrn}, {"quantity", 2}}}}})
                          .status,
                      200);
        } else {
            OrderScreenState *b = nullptr;
            std::tie(a, b) = openOnTwoTills(seatId);
            tap(*b, kSchmarrn);
            tap(*b, kSchmarrn);
        }
        ASSERT_TRUE(test::waitUntil([&] {
            const auto &items = a->cart().items;
            return items.size() == 1 && items[0].productId == kSchmarrn && items[0].quantity == 2;
        }));
        toasts.clear();
        tap(*a, kCola);
        for (const test::ShownToast &t : toasts.shown)
            EXPECT_NE(t.kind, MessageKind::Warning) << t.text.toStdString();
        EXPECT_EQ(quantityOnServer(seatId, kSchmarrn), 2);
        EXPECT_EQ(quantityOnServer(seatId, kCola), 1);
        tillB.reset();
    }
}

// A guest orders a soup by QR code; the waiter then books soup on the till,
// by a tap on the product and by "+" on the guest's line: both units go on
// a line of the waiter's own, the guest's line keeps its one. Another till's
// QR alert claims and prints the guest's soup alone, and "Absenden" sends
// the waiter's two to the kitchen.
TEST_F(TwoTillsOneTable, AWaitersUnitNeverJoinsAGuestsQrLine)
{
    const QString soup = QStringLiteral("/product/tomatensuppe");
    sim::PrinterSimulator counter;  // the branch printer, where QR tickets go
    ASSERT_TRUE(counter.listen(0, QHostAddress(QStringLiteral("127.0.0.3"))));
    dev::exec(server().db(),
              QStringLiteral("UPDATE branches SET data = json_set(data, '$.printer.ipAddress', '127.0.0.3', "
                             "'$.printer.port', ?) WHERE id = '/branch/1'"),
              {counter.port()});
    ASSERT_EQ(test::guestQrOrder(server().baseUrl(),
                                 {{"seatId", "/seat/108"},
                                  {"items", QJsonArray{QJsonObject{{"productId", soup}, {"quantity", 1}}}}})
                  .status,
              200);
    OrderTimings timings = test::shortTimings();
    timings.alonePollInterval = 100ms;
    OrderScreenState &a = openSeat("108", timings, test::fastClock(10));
    ASSERT_EQ(a.cart().items.size(), 1u);
    tap(a, soup);
    test::cartPart(a).increase(0);  // "+" on the guest's line
    settle(a);

    auto byOrigin = [&] {
        std::map<bool, std::pair<qint64, qint64>> lines;  // guest's? → (quantity, printed)
        const auto cart = serverCart("108");
        for (const CartItem &l : cart->items) {
            auto &[quantity, printed] = lines[l.orderedViaQR.value_or(false)];
            quantity += l.quantity;
            printed += l.printedQuantity.value_or(0);
        }
        return std::pair{lines, cart->items.size()};
    };
    auto [lines, count] = byOrigin();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(lines[true].first, 1);
    EXPECT_EQ(lines[false].first, 2);
    EXPECT_EQ(a.cart().items.size(), 2u);

    // Till B shows the table map: its QR alert after a map load.
    tillB = std::make_unique<test::OtherTill>(server().baseUrl());
    tillB->context->printers().hub().settings().closePause = 10ms;
    const MapData data = await(tillB->context->mapService().getMapData(BranchId::from(u"1")));
    QStringList notices;
    tillB->context->qrOrderAlerts().checkForNewQrOrders(
        BranchId::from(u"1"), data, [] { return true; },
        [&](const NewQrOrderInfo &, const QrOrderNotice &n) { notices << n.subtitle; });
    ASSERT_TRUE(test::waitUntil([&] { return byOrigin().first[true].second == 1 && !counter.jobs().isEmpty(); }));
    EXPECT_EQ(notices, QStringList{"1 Artikel"});
    ASSERT_EQ(counter.jobs().size(), 1);
    const QString qrTicket = counter.jobs()[0].text;
    EXPECT_TRUE(qrTicket.contains("1x Tomatensuppe") && !qrTicket.contains("2x") && !qrTicket.contains("3x"))
        << qrTicket.toStdString();
    EXPECT_EQ(byOrigin().first[false].second, 0);

    // Till A has seen the guest's soup go out; "Absenden" sends the waiter's.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &items = a.cart().items;
        return std::any_of(items.begin(), items.end(), [](const LocalCartItem &l) {
            return l.orderedViaQR.value_or(false) && l.printedQuantity.value_or(0) == 1;
        });
    }));
    await(a.kitchen().sendToKitchen());
    EXPECT_EQ(unitsOn(kitchen, "Tomatensuppe").ordered, 2);
    std::tie(lines, count) = byOrigin();
    using Counts = std::pair<qint64, qint64>;
    EXPECT_EQ(lines[true], Counts(1, 1));
    EXPECT_EQ(lines[false], Counts(2, 2));
    EXPECT_EQ(counter.jobs().size(), 1);
}

// A save answered 500 tells the waiter which tap was not stored.
TEST_F(TwoTillsOneTable, FailedSaveOfAPlusOrMinusIsTold)
{
    serverLinesOn("112", {cartLine("s", kSchmarrn, "Kaiserschmarrn", 2)});
    OrderScreenState &screen = openSeat("112");
    struct Case {
        std::function<void()> act;
        QString text;
    };
    const Case cases[] = {
        {[&] { test::cartPart(screen).increase(0); }, "„+1 Kaiserschmarrn“ wurde nicht gespeichert: Der Server antwortete mit Status 500"},
        {[&] { test::cartPart(screen).decrease(0); }, "„−1 Kaiserschmarrn“ wurde nicht gespeichert: Der Server antwortete mit Status 500"},
    };
    for (const Case &c : cases) {
        toasts.clear();
        server().injectReply("PUT", "/api/pos/cart", dev::DevReply::error(500, "kaputt"));
        c.act();
        ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); }));
        EXPECT_EQ(toasts.last().text, c.text);
        EXPECT_EQ(toasts.last().kind, MessageKind::Error);
    }
}

}  // namespace
}  // namespace velquarin
