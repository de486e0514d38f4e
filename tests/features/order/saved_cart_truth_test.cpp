// The saved cart is the one truth about a table. A write of one till
// carries the lines of the read whose stamp it carries; a claim learns its
// fate only from what the claim itself caused; nothing the screen keeps (a
// printed count lowered by a minus that never landed, a named ticket's
// units, a quantity the server should never have answered) outlives the
// cart the server saved. Judged on the printer simulators and the stand-in.
#include "two_tills_fixture.h"
#include "till_process.h"

#include "dev_server.h"
#include "support/http_relay.h"

#include <QJsonArray>
#include <QUrl>

namespace velquarin {
namespace {

const QString kEspresso = QStringLiteral("/product/espresso");
const QString kSoup = QStringLiteral("/product/tomatensuppe");

// ---- two tills, one table: "Bezahlen" right after the other till's tap -------------

// What meets till A's claim of its unit as A pays.
enum class ClaimFault { None, Refused503, AnswerLost, Late };
struct PayCase {
    const char *name;
    ClaimFault fault;
};
const PayCase kPayCases[] = {
    {"NoFault", ClaimFault::None},
    {"ClaimRefused503", ClaimFault::Refused503},
    {"ClaimAnswerLost", ClaimFault::AnswerLost},
    {"ClaimAnswerLate", ClaimFault::Late},
};
void PrintTo(const PayCase &c, std::ostream *os) { *os << c.name; }

class PayRightAfterTheOtherTillsTap : public TwoTills, public testing::WithParamInterface<PayCase> {};

// Tisch 7 with three Kaiserschmarrn sent is open at tills A and B. A taps
// one more (saved: 4), B taps one more on A's saved cart (5), and A taps
// "Bezahlen" before any read of its own shows B's unit. A's claim meets
// B's cart and is made on its lines: A shows those lines and pays nothing
// yet; nothing writes B's unit away. A second "Bezahlen" sends what is
// left and opens the checkout of all five: every unit made once, every
// unit on the bill.
TEST_P(PayRightAfterTheOtherTillsTap, KeepsTheOtherTillsUnitInTheKitchenAndOnTheBill)
{
    const PayCase &c = GetParam();
    const QString seat = QStringLiteral("107");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, "Kaiserschmarrn", 3, 3, 10, 8.9)});
    test::HttpRelay relay(server().port());
    router().go("/order/1/" + seat);
    auto [a, b] = openOnTwoTills(seat);
    test::HttpRelay::markTill(context().network(), "A");
    context().serverConfig().setServerUrl(relay.url());

    tap(*a, kSchmarrn);
    ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 4);
    // A reads nothing of the table until it has paid: its next read is held.
    relay.holdNext(test::HttpRelay::from("A", "GET /api/pos/cart"));
    ASSERT_TRUE(test::waitUntil([&] {
        return relay.held() == 1 && b->cart().items.size() == 1 && b->cart().items[0].quantity == 4;
    }));
    tap(*b, kSchmarrn);
    ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 5);

    const auto claimOfA = test::HttpRelay::from("A", "PUT /api/pos/cart");
    switch (c.fault) {
    case ClaimFault::None:
        break;
    case ClaimFault::Refused503:
        relay.failNext(claimOfA, 503);
        break;
    case ClaimFault::AnswerLost:
        relay.loseNextAnswer(claimOfA);
        break;
    case ClaimFault::Late:
        relay.holdNextAnswer(claimOfA);
        break;
    }
    test::cartPart(*a).checkout();
    if (c.fault == ClaimFault::Late) {
        // The claim's answer comes once the checkout waits for it (A's read stays held).
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 2; }));
        relay.releaseHeld();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !a->isCheckingOut(); }));
    relay.releaseHeld();
    idle();
    EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 5);
    if (c.fault == ClaimFault::Late && router().location().startsWith("/checkout/")) {
        // A's read, let go with the late answer, showed B's unit first: the
        // checkout opened on the saved cart of five, B's unit still unsent
        // there for the payment to hand on. Nothing written away.
        EXPECT_TRUE(router().location().endsWith(QUrl::toPercentEncoding(serverCart(seat)->updatedAt)));
        EXPECT_EQ(printedOnServer(seat, kSchmarrn), 4);
        EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 1);
        m_screen.reset();
        idle();
        context().serverConfig().setServerUrl(server().baseUrl());
        return;
    }
    EXPECT_FALSE(router().location().startsWith("/checkout/")) << router().location().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return a->cart().items.size() == 1 && a->cart().items[0].quantity == 5; }));

    test::cartPart(*a).checkout();
    ASSERT_TRUE(test::waitUntil([&] { return router().location().startsWith("/checkout/"); }));
    EXPECT_EQ(unitsOn(kitchen, "Kaiserschmarrn").ordered, 2);
    EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 5);
    EXPECT_EQ(printedOnServer(seat, kSchmarrn), 5);
    m_screen.reset();
    idle();
    context().serverConfig().setServerUrl(server().baseUrl());
}

INSTANTIATE_TEST_SUITE_P(Each, PayRightAfterTheOtherTillsTap, testing::ValuesIn(kPayCases),
                         [](const testing::TestParamInfo<PayCase> &info) { return std::string(info.param.name); });

// ---- what the screen keeps never outlives the saved cart ----------------------------

class SavedCartTruth : public TwoTills {};

// Three Espresso are at the bar; a minus whose save the server refuses
// (503) leaves "2 × Espresso" with the unit pending. The guest wants it
// after all: "+" on the line, or the Espresso tile, brings back the unit the
// bar already has. Nothing is made again and nothing is cancelled, whether
// the waiter then sends or pays; a line the minus took whole comes back
// the same way.
TEST_F(SavedCartTruth, APlusAfterAMinusThatDidNotLandIsTheUnitTheBarAlreadyHas)
{
    const struct {
        const char *name;
        QString seat;
        qint64 sent;
        bool tile;
        bool pay;
    } cases[] = {
        {"plus on the line, then Absenden", "111", 3, false, false},
        {"the tile, then Bezahlen", "112", 3, true, false},
        {"plus on the line, then Bezahlen", "113", 3, false, true},
        {"the whole line taken, the tile, then Absenden", "114", 1, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serverLinesOn(c.seat, {cartLine("e", kEspresso, "Espresso", c.sent, c.sent, 20, 2.8)});
        const Units before = unitsOn(bar, "Espresso");
        router().go("/order/1/" + c.seat);
        OrderScreenState &screen = openSeat(c.seat);
        server().injectReply("PUT", "/api/pos/cart", dev::DevReply::error(503, QStringLiteral("Wartung")));
        minus(screen, kEspresso);
        ASSERT_EQ(quantityOnServer(c.seat, kEspresso), c.sent);
        ASSERT_EQ(screen.cart().items.size(), c.sent > 1 ? 1u : 0u);
        if (c.tile || c.sent == 1)
            tap(screen, kEspresso);
        else
            test::cartPart(screen).increase(indexOf(screen, kEspresso));
        settle(screen);
        EXPECT_EQ(quantityOnServer(c.seat, kEspresso), c.sent);
        EXPECT_EQ(printedOnServer(c.seat, kEspresso), c.sent);
        if (c.pay) {
            test::cartPart(screen).checkout();
            ASSERT_TRUE(test::waitUntil([&] { return router().location().startsWith("/checkout/"); }));
        } else {
            test::cartPart(screen).send();
            idle();
        }
        const Units after = unitsOn(bar, "Espresso");
        EXPECT_EQ(after.ordered - before.ordered, 0);
        EXPECT_EQ(after.cancelled - before.cancelled, 0);
        EXPECT_EQ(printedOnServer(c.seat, kEspresso), c.sent);
        m_screen.reset();
        idle();
    }
}

// Two Tomatensuppe are in the kitchen and a minus is pending (its save
// refused). The table's cart then comes back with the line at -5, a cart
// no till can make: it is not taken over, not written back, and the
// kitchen is never told to stop more than it has. Once the server answers
// again the minus lands and cancels its one unit.
TEST_F(SavedCartTruth, AQuantityBelowZeroFromTheServerIsNeitherTakenNorCancelled)
{
    const QString seat = QStringLiteral("115");
    serverLinesOn(seat, {cartLine("t", kSoup, "Tomatensuppe", 2, 2, 10, 5.9)});
    OrderTimings timings = test::shortTimings();
    timings.alonePollInterval = 20ms;
    OrderScreenState &screen = openSeat(seat, timings, test::fastClock(10));
    server().injectReply("PUT", "/api/pos/cart", dev::DevReply::error(503, QStringLiteral("Wartung")));
    minus(screen, kSoup);

    QJsonObject cart = serverCart(seat)->toJson();
    QJsonArray items = cart.value("items").toArray();
    QJsonObject line = items[0].toObject();
    line.insert("quantity", -5);
    items[0] = line;
    cart.insert("items", items);
    cart.insert("updatedAt", "2026-12-14T12:00:00.000Z");
    server().injectReply("GET", "/api/pos/cart", dev::DevReply::json(QJsonObject{{"cart", cart}}), 1000);
    server().recordRequests();
    server().clearReceived();
    ASSERT_TRUE(test::waitUntil([&] { return server().received("GET", "/api/pos/cart").size() >= 3; }));
    ASSERT_EQ(screen.cart().items.size(), 1u);
    EXPECT_EQ(screen.cart().items[0].quantity, 1);
    EXPECT_TRUE(server().received("PUT", "/api/pos/cart").isEmpty());

    server().clearInjectedReply("GET", "/api/pos/cart");
    tap(screen, kSchmarrn);  // a write that lands, carrying the smaller line
    test::cartPart(screen).send();
    idle();
    const Units soup = unitsOn(kitchen, "Tomatensuppe");
    EXPECT_EQ(soup.ordered, 0);
    EXPECT_EQ(soup.cancelled, 1);
    EXPECT_EQ(quantityOnServer(seat, kSoup), 1);
}

// The kitchen printer takes a ticket's bytes and answers its status after
// them with a byte no printer sends: the ticket may have come out. A send's
// units are not given back for the next send to print again, and a STORNO
// is not queued to print again by itself: each is named with "Drucken" and
// "Angekommen", and the next "Absenden" prints nothing.
TEST_F(SavedCartTruth, AJobItsPrinterDidNotConfirmIsNamedNeverPrintedAgainByItself)
{
    const QString dish = QStringLiteral("Kaiserschmarrn");
    const BranchId branch = BranchId::from(u"/branch/1");
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();

    // A send.
    serverLinesOn("120", {cartLine("s", kSchmarrn, dish, 2, std::nullopt, 10, 8.9)});
    kitchen->setStatusAfterData(sim::PrinterSimulator::StatusAfterData::Bad);
    router().go("/order/1/120");
    test::cartPart(openSeat("120")).send();
    idle();
    EXPECT_EQ(unitsOn(kitchen, dish).ordered, 2);  // it did come out
    EXPECT_EQ(printedOnServer("120", kSchmarrn), 2);
    ASSERT_EQ(dispatcher.owedEntries(branch).size(), 1);
    EXPECT_TRUE(dispatcher.owedEntries(branch)[0].cut);
    EXPECT_EQ(dispatcher.owedEntries(branch)[0].text,
              "T4: 2× Kaiserschmarrn (vom Drucker nicht bestätigt – erst in der Küche nachfragen)");
    kitchen->setStatusAfterData(sim::PrinterSimulator::StatusAfterData::Right);
    router().go("/order/1/120");
    test::cartPart(openSeat("120")).send();
    idle();
    EXPECT_EQ(unitsOn(kitchen, dish).ordered, 2);
    dispatcher.actOnOwed(dispatcher.owedEntries(branch)[0].id, NamedAction::Arrived);
    m_screen.reset();

    // A STORNO, the printer's pause after the failure waived.
    context().printers().hub().availability().clear();
    serverLinesOn("121", {cartLine("s", kSchmarrn, dish, 2, 2, 10, 8.9)});
    kitchen->setStatusAfterData(sim::PrinterSimulator::StatusAfterData::Bad);
    router().go("/order/1/121");
    OrderScreenState &screen = openSeat("121");
    const TicketSeat seat = screen.kitchen().ticketSeat();
    await(screen.kitchen().clearCart());
    idle();
    EXPECT_EQ(unitsOn(kitchen, dish).cancelled, 2);
    EXPECT_FALSE(dispatcher.hasPendingCancellations(seat));
    ASSERT_EQ(dispatcher.owedEntries(branch).size(), 1);
    EXPECT_TRUE(dispatcher.owedEntries(branch)[0].text.contains("STORNO"));
    kitchen->setStatusAfterData(sim::PrinterSimulator::StatusAfterData::Right);
    dispatcher.printOwedTickets();  // "Jetzt drucken" leaves a named ticket alone
    idle();
    EXPECT_EQ(unitsOn(kitchen, dish).cancelled, 2);
}

// ---- a claim's fate and named tickets across a kill ---------------------------------

// Till C sends Tisch 8 (two Kaiserschmarrn, three Cola) and is killed while
// its claim of the units is on its way: swallowed before the server while
// till A sends the table, or landed with its answer lost. The cart then
// shows the units printed either way, by A's claim or by C's, which C
// cannot tell apart: its next start names the tickets ("Drucken",
// "Angekommen") and prints nothing by itself. The waiter's "Drucken" on
// them prints them once.
TEST_F(SavedCartTruth, AClaimLostWithTheTillIsNamedAtTheRestartNeverPrintedAgain)
{
    const struct {
        const char *name;
        QString seat;
        bool swallowed;  // else it landed, its answer lost
    } cases[] = {
        {"swallowed, another till sent the table", "116", true},
        {"landed, its answer lost", "117", false},
    };
    const QString dish = QStringLiteral("Kaiserschmarrn");
    const QString drink = QStringLiteral("Cola 0,33 l");
    test::HttpRelay relay(server().port());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serverLinesOn(c.seat, {cartLine("s", kSchmarrn, dish, 2, std::nullopt, 10, 8.9),
                               cartLine("c", kCola, drink, 3, std::nullopt, 20, 3.5)});
        const Units dishBefore = unitsOn(kitchen, dish);
        const Units drinkBefore = unitsOn(bar, drink);
        relay.delayNext("PUT /api/pos/cart", 0);  // the send's save passes
        if (c.swallowed)
            relay.holdNext("PUT /api/pos/cart");
        else
            relay.holdNextAnswer("PUT /api/pos/cart", test::HttpRelay::Answer::Lose);
        test::TillProcess till;
        till.start({"--server", relay.url(), "--seat", c.seat, "--then", "send"});
        ASSERT_TRUE(till.waitFor("READY", 60s)) << till.log();
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        int byOther = 0;
        if (c.swallowed) {
            // Till A sends the table, C's claim still on its way.
            OrderScreenState &other = openSeat(c.seat);
            test::cartPart(other).send();
            idle();
            m_screen.reset();
            byOther = 1;
        } else {
            relay.releaseHeld();
        }
        ASSERT_TRUE(test::waitUntil([&] { return printedOnServer(c.seat, kSchmarrn) == 2; }));
        ASSERT_EQ(unitsOn(kitchen, dish).ordered - dishBefore.ordered, 2 * byOther);

        till.start({"--server", server().baseUrl(), "--quit-when-idle"});
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        EXPECT_EQ(unitsOn(kitchen, dish).ordered - dishBefore.ordered, 2 * byOther) << till.log();
        EXPECT_EQ(unitsOn(bar, drink).ordered - drinkBefore.ordered, 3 * byOther) << till.log();
        EXPECT_TRUE(till.output().contains("möglicherweise schon von einer anderen Kasse gedruckt: 2× Kaiserschmarrn"))
            << till.log();

        // Here the kitchen and the bar said it is missing: "Drucken".
        till.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed", "print"});
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        EXPECT_EQ(unitsOn(kitchen, dish).ordered - dishBefore.ordered, 2 * byOther + 2) << till.log();
        EXPECT_EQ(unitsOn(bar, drink).ordered - drinkBefore.ordered, 3 * byOther + 3) << till.log();
        EXPECT_TRUE(till.output().contains("WITHDRAWN")) << till.log();
        // The swallowed claim arrives at last, on a stamp long gone.
        relay.releaseHeld();
        relay.clearRules();
    }
}

// A kitchen ticket cut after its bytes (it did come out) is named at the
// next start. The waiter then cancels the table ("Stornieren") or takes one
// unit off ("Weniger") at this till: whether the kitchen has those units is
// not known yet, so no STORNO goes out and the named ticket stays, holding
// what is left to print. Asked, the kitchen has the ticket: "Angekommen"
// prints the STORNO, once.
TEST_F(SavedCartTruth, ANamedTicketsCancelledUnitsWaitForItsAnswer)
{
    const struct {
        const char *name;
        QString seat;
        QStringList then;  // the waiter's steps at the second start
        int cancelled;     // by "Angekommen" at the third start
        const char *row;   // the named row after the second start
    } cases[] = {
        {"Stornieren", "118", {"--then", "clear"}, 2, "nichts mehr zu drucken · storniert: 2× Kaiserschmarrn"},
        {"Weniger", "119", {"--minus", kSchmarrn, "--then", "back"}, 1, "1× Kaiserschmarrn · storniert: 1× Kaiserschmarrn"},
    };
    const QString dish = QStringLiteral("Kaiserschmarrn");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serverLinesOn(c.seat, {cartLine("s", kSchmarrn, dish, 2, std::nullopt, 10, 8.9)});
        const Units before = unitsOn(kitchen, dish);
        kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
        const int data = kitchen->dataConnections();
        test::TillProcess till;
        till.start({"--server", server().baseUrl(), "--seat", c.seat, "--then", "send"});
        ASSERT_TRUE(test::waitUntil([&] { return kitchen->dataConnections() > data; }, 60s)) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        kitchen->releaseStatusAnswers();
        ASSERT_EQ(unitsOn(kitchen, dish).ordered - before.ordered, 2);  // it did come out

        till.start(QStringList{"--server", server().baseUrl(), "--quit-when-idle", "--seat", c.seat} + c.then);
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        EXPECT_TRUE(till.output().contains("Bon KÜCHE beim Beenden unterbrochen")) << till.log();
        EXPECT_EQ(unitsOn(kitchen, dish).cancelled - before.cancelled, 0) << till.log();
        EXPECT_TRUE(till.output().contains(QString::fromUtf8(c.row))) << till.log();
        EXPECT_FALSE(till.output().contains("WITHDRAWN")) << till.log();

        till.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed", "arrived"});
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        EXPECT_EQ(unitsOn(kitchen, dish).ordered - before.ordered, 2) << till.log();
        EXPECT_EQ(unitsOn(kitchen, dish).cancelled - before.cancelled, c.cancelled) << till.log();
        EXPECT_FALSE(till.output().contains("NAMED")) << till.log();
    }
}

}  // namespace
}  // namespace velquarin
