// Drills on the kitchen's cancellations from outside: real tills (child
// processes on their own preferences) and the map's seat menu, the relay
// losing or holding one answer, the other till paying or moving the table.
// Judged by the kitchen's tickets in print order against the stand-in's carts
// and invoices.
#include "till_processes_fixture.h"

#include "dev_json.h"
#include "dev_server.h"
#include "support/http_relay.h"

#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velquarin {
namespace {


class DrillTills : public TillProcesses {};

// ---- "Stornieren" on a screen that has not seen the other till's change yet ----------

enum class Meanwhile { PaidThere, MovedToFree, MergedOntoOccupied, ClearedThere };
struct StaleCase {
    const char *name;
    Meanwhile meanwhile;
};
void PrintTo(const StaleCase &c, std::ostream *os) { *os << c.name; }

class DrillStaleClear : public DrillTills, public testing::WithParamInterface<StaleCase> {};

// Three Kaiserschmarrn surely at the kitchen on Tisch 7. Till A has the
// table open; its next poll is held at the relay, so its screen still shows
// the cart. The other till pays the table, or moves it to a free table or
// onto an occupied one. A's waiter then taps "Stornieren" on the cart shown
// (stamp-checked). The units were not cancelled: they are paid, or stand on
// the other table to be paid there. The kitchen must get no STORNO.
TEST_P(DrillStaleClear, AStornierenOnACartTheOtherTillPaidOrMovedCancelsNothing)
{
    const StaleCase &c = GetParam();
    const QString seat = QStringLiteral("107");
    const QString other = QStringLiteral("128");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 3, 10, 8.9)});
    if (c.meanwhile == Meanwhile::MergedOntoOccupied)
        serverLinesOn(other, {cartLine("c", kCola, "Cola 0,33 l", 1, 0, 20, 3.5)});
    const qsizetype from = kitchenJobsSettled();

    test::HttpRelay relay(server().port());
    test::TillProcess a;
    a.start({"--server", relay.url(), "--seat", seat, "--then", "clear", "--hold", "--quit-when-idle"});
    ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
    // A's next read of its table waits at the relay: its screen still shows the cart.
    relay.holdNext("GET /api/pos/cart?seatId");
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }, 30s)) << a.log();

    switch (c.meanwhile) {
    case Meanwhile::PaidThere:
        ASSERT_NO_FATAL_FAILURE(otherTill({"--seat", seat, "--then", "pay"}));
        ASSERT_EQ(paidOnInvoices(seat), 3);
        break;
    case Meanwhile::MovedToFree:
    case Meanwhile::MergedOntoOccupied:
        ASSERT_NO_FATAL_FAILURE(moveTable(seat, other));
        ASSERT_EQ(quantityOnServer(other, kSchmarrn), 3);
        break;
    case Meanwhile::ClearedThere:
        // The other till's "Stornieren": its STORNO 3 goes out at once.
        ASSERT_NO_FATAL_FAILURE(otherTill({"--seat", seat, "--then", "clear"}));
        ASSERT_TRUE(test::waitUntil([&] { return stornoTickets() == 1 && kitchen->openConnections() == 0; }));
        break;
    }
    ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 0);

    a.write("go\n");
    ASSERT_TRUE(a.waitFor("READY", 60s)) << a.log();
    relay.releaseHeld();
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();

    const Units units = kitchenUnitsFrom(from);
    // Cancelled once, by the till whose clear landed.
    EXPECT_EQ(units.cancelled, c.meanwhile == Meanwhile::ClearedThere ? 3 : 0)
        << "kitchen tickets:\n" << kitchenTickets() << a.log();
    if (c.meanwhile == Meanwhile::ClearedThere)
        EXPECT_EQ(paidOnInvoices(seat), 0);
    else if (c.meanwhile == Meanwhile::PaidThere)
        EXPECT_EQ(paidOnInvoices(seat), 3);
    else
        EXPECT_EQ(quantityOnServer(other, kSchmarrn), 3);
}

const StaleCase kStaleCases[] = {
    {"PaidThere", Meanwhile::PaidThere},
    {"MovedToFree", Meanwhile::MovedToFree},
    {"MergedOntoOccupied", Meanwhile::MergedOntoOccupied},
    {"ClearedThere", Meanwhile::ClearedThere},
};
INSTANTIATE_TEST_SUITE_P(Each, DrillStaleClear, testing::ValuesIn(kStaleCases),
                         [](const testing::TestParamInfo<StaleCase> &info) { return std::string(info.param.name); });

// ---- a named unit on a moved table, "Stornieren" there with its answer held ----------

enum class Moved { NotMoved, ToAFreeTable, OntoAnOccupiedTable };
struct MovedCase {
    const char *name;
    Moved moved;
    bool minus;  // A's "Weniger" (its save's answer held) in place of "Stornieren"
};
void PrintTo(const MovedCase &c, std::ostream *os) { *os << c.name; }

class DrillNamedMoved : public DrillTills, public testing::WithParamInterface<MovedCase> {};

// Tisch 7: two Kaiserschmarrn made, the third named at A (its claim's answer
// lost). The other till moves the table to Tisch 28 (free, or holding a
// Cola), or leaves it. A opens the table the units are on and taps
// "Stornieren" (or "Weniger"); the server takes it at once, its answer is
// held while A's named entries read the table twice. The write is A's own:
// the read must not take it for another till's. Then the answer comes; at
// the next start "Drucken" answers the named ticket (it never came out).
// The kitchen had 2: "Stornieren" STORNO 2; "Weniger" takes the named unit
// first, no STORNO; nothing made again.
TEST_P(DrillNamedMoved, AStornierenOnTheMovedTableWhoseAnswerIsHeldTakesTheNamedUnitFirst)
{
    const MovedCase &c = GetParam();
    const QString seat = QStringLiteral("107");
    const QString other = c.moved == Moved::NotMoved ? seat : QStringLiteral("128");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 2, 10, 8.9)});
    if (c.moved == Moved::OntoAnOccupiedTable)
        serverLinesOn(QStringLiteral("128"), {cartLine("c", kCola, "Cola 0,33 l", 1, 0, 20, 3.5)});
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
    ASSERT_EQ(printedOnServer(seat, kSchmarrn), 3);
    const qsizetype from = kitchenJobsSettled();
    if (c.moved != Moved::NotMoved)
        ASSERT_NO_FATAL_FAILURE(moveTable(seat, other));
    ASSERT_EQ(quantityOnServer(other, kSchmarrn), 3);

    {
        test::HttpRelay relay(server().port());
        if (c.minus)
            a.start({"--server", relay.url(), "--seat", other, "--minus", kSchmarrn, "--then", "back", "--hold",
                     "--quit-when-idle"});
        else
            a.start({"--server", relay.url(), "--seat", other, "--then", "clear", "--hold", "--quit-when-idle"});
        ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
        relay.holdNextAnswer(c.minus ? "PUT /api/pos/cart" : "POST /api/pos/cart/clear-seat");
        a.write("go\n");
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }, 30s)) << a.log();
        ASSERT_EQ(quantityOnServer(other, kSchmarrn), c.minus ? 2 : 0);  // the server took it
        // Two of A's reads of the named ticket's cart while the answer
        // waits, or the entry let go by one of them.
        const int reads = relay.delivered("cartId=");
        const bool read = test::waitUntil([&] {
            return relay.delivered("cartId=") >= reads + 2 ||
                   a.waitForLog("an einer anderen Kasse storniert", 0ms);
        }, 25s);
        relay.releaseHeld();
        ASSERT_TRUE(read) << a.log();
        ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    }
    const std::string firstRun = a.log();
    // The waiter answers what is still named: "Drucken".
    if (a.output().contains("NAMED ")) {
        a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed", "print"});
        ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    }

    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.ordered, 0) << kitchenTickets() << firstRun << a.log();
    EXPECT_EQ(units.cancelled, c.minus ? 0 : 2) << "kitchen tickets:\n" << kitchenTickets() << firstRun << a.log();
    EXPECT_EQ(quantityOnServer(other, kSchmarrn), c.minus ? 2 : 0);
    EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
}

const MovedCase kMovedCases[] = {
    {"ToAFreeTable", Moved::ToAFreeTable, false},
    {"OntoAnOccupiedTable", Moved::OntoAnOccupiedTable, false},
    {"MinusNotMoved", Moved::NotMoved, true},
    {"MinusToAFreeTable", Moved::ToAFreeTable, true},
    {"MinusOntoAnOccupiedTable", Moved::OntoAnOccupiedTable, true},
};
INSTANTIATE_TEST_SUITE_P(Each, DrillNamedMoved, testing::ValuesIn(kMovedCases),
                         [](const testing::TestParamInfo<MovedCase> &info) { return std::string(info.param.name); });

// ---- a named line split off whole to another table ------------------------------------

struct SplitCase {
    const char *name;
    int printedBefore;  // Kaiserschmarrn made before the named send
    bool minusThere;    // A's "Weniger" on the table the line is on now, before "Drucken"
    int ordered;        // on kitchen tickets after the entry was named
    int cancelled;      // on STORNO tickets of the kitchen
};
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class DrillNamedSplit : public DrillTills, public testing::WithParamInterface<SplitCase> {};

// Tisch 7: Kaiserschmarrn and two Espresso; the Kaiserschmarrn named at A
// (its claim's answer lost, the ticket never came out). The other till
// splits the whole Kaiserschmarrn line off to Tisch 28 ("Splitten",
// "Umbuchen"): the line keeps its id, Tisch 7 keeps the Espresso. The docs:
// named units follow their line when it moves whole (a split of the whole
// line included). A then answers the named ticket with "Drucken" (after a
// "Weniger" on Tisch 28 in one case). Every unit on Tisch 28 must be made
// once, and no STORNO may cancel a unit the kitchen never had.
TEST_P(DrillNamedSplit, NamedUnitsFollowTheirWholeLineSplitOffToAnotherTable)
{
    const SplitCase &c = GetParam();
    const QString seat = QStringLiteral("107");
    const QString other = QStringLiteral("128");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, c.printedBefore, 10, 8.9),
                         cartLine("e", QStringLiteral("/product/espresso"), "Espresso", 2, 2, 20, 2.8)});
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
    ASSERT_EQ(printedOnServer(seat, kSchmarrn), 3);
    const qsizetype from = kitchenJobsSettled();

    const auto cart = serverCart(seat);
    ASSERT_TRUE(cart);
    CartItem whole = *serverLine(seat, kSchmarrn);
    test::await(CartOperationsService(context().apiClient())
                    .splitToSeat(BranchId::from(u"/branch/1"), cart->id, cart->updatedAt, SeatId::from("/seat/" + seat),
                                 {whole}, "/staff/2", SeatId::from("/seat/" + other)));
    ASSERT_EQ(quantityOnServer(other, kSchmarrn), 3);
    ASSERT_EQ(printedOnServer(other, kSchmarrn), 3);
    ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 0);
    ASSERT_EQ(serverLine(other, kSchmarrn)->lineId, std::optional<QString>(QStringLiteral("s")));

    QStringList here;
    if (c.minusThere)
        here = {"--seat", other, "--minus", kSchmarrn, "--then", "back"};
    a.start(QStringList{"--server", server().baseUrl(), "--quit-when-idle", "--owed", "print"} + here);
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();

    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.ordered, c.ordered) << kitchenTickets() << a.log();
    EXPECT_EQ(units.cancelled, c.cancelled) << kitchenTickets() << a.log();
    EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
    EXPECT_EQ(quantityOnServer(other, kSchmarrn), c.minusThere ? 2 : 3);
}

const SplitCase kSplitCases[] = {
    // Three named, none made: "Drucken" prints the three Tisch 28 holds.
    {"ThreeNamedDrucken", 0, false, 3, 0},
    // Two made, one named; "Weniger" there takes the named one first: no
    // STORNO, and "Drucken" prints nothing (the two made are the two left).
    {"OneOfThreeNamedMinusThereDrucken", 2, true, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Each, DrillNamedSplit, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// ---- a named unit moved to another table and paid there ------------------------------

struct PaidCase {
    const char *name;
    bool ontoOccupied;
    bool paid = true;  // else still open there
};
void PrintTo(const PaidCase &c, std::ostream *os) { *os << c.name; }

class DrillNamedPaidElsewhere : public DrillTills, public testing::WithParamInterface<PaidCase> {};

// Tisch 7: three Kaiserschmarrn named at A (its claim's answer lost; the
// ticket never came out). The other till moves the table to Tisch 28 (free,
// or holding a Cola) and pays Tisch 28 there. A's waiter then answers the
// named ticket with "Drucken": the units are paid, the kitchen never had
// them: "Drucken" prints the three the invoice holds.
TEST_P(DrillNamedPaidElsewhere, DruckenPrintsTheNamedUnitsPaidOnTheTableTheyWereMovedTo)
{
    const PaidCase &c = GetParam();
    const QString seat = QStringLiteral("107");
    const QString other = QStringLiteral("128");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
    if (c.ontoOccupied)
        serverLinesOn(other, {cartLine("c", kCola, "Cola 0,33 l", 1, 1, 20, 3.5)});
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
    ASSERT_EQ(printedOnServer(seat, kSchmarrn), 3);
    const qsizetype from = kitchenJobsSettled();
    ASSERT_NO_FATAL_FAILURE(moveTable(seat, other));
    if (c.paid) {
        ASSERT_NO_FATAL_FAILURE(otherTill({"--seat", other, "--then", "pay"}));
        ASSERT_EQ(paidOnInvoices(other), 3);
    }

    a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed", "print"});
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.ordered, 3) << kitchenTickets() << a.log();
    EXPECT_EQ(units.cancelled, 0) << kitchenTickets() << a.log();
    EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
}

const PaidCase kPaidCases[] = {
    {"MovedToAFreeTable", false},
    // Merged onto an occupied table and paid there: not followed (the README's limit).
    // Still open there: "Drucken" prints the three Tisch 28 holds.
    {"MergedOntoAnOccupiedTableOpen", true, false},
};
INSTANTIATE_TEST_SUITE_P(Each, DrillNamedPaidElsewhere, testing::ValuesIn(kPaidCases),
                         [](const testing::TestParamInfo<PaidCase> &info) { return std::string(info.param.name); });

// ---- a kept clear and the table's next guests ------------------------------------------

// Tisch 7: three Kaiserschmarrn surely at the kitchen. "Stornieren": the
// server clears the table, the answer is lost and every read of the cart by
// its id fails (500): the clear is kept, "nicht bestätigt". The till is
// killed and started again (the read at the start fails too). The table is
// free on the map: the next guests sit there, the waiter taps a
// Kaiserschmarrn and, the guests gone again, "Stornieren". Then the reads
// answer. The first clear landed: its STORNO 3x Kaiserschmarrn is owed and
// must print; no kept clear may be dropped without an answer.
TEST_F(DrillTills, AKeptClearIsNotDroppedByTheNextGuestsStornieren)
{
    const QString seat = QStringLiteral("107");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 3, 10, 8.9)});
    const qsizetype from = kitchenJobsSettled();
    test::HttpRelay relay(server().port());
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(clearUnconfirmed(a, relay, seat, 200));
    ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 0);  // the server cleared it
    a.process.kill();
    ASSERT_TRUE(a.waitForEnd(10s));
    EXPECT_EQ(stornoTickets(), 0);

    a.start({"--server", relay.url(), "--seat", seat, "--tap", kSchmarrn, "--then", "clear", "--hold"});
    ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
    a.write("go\n");
    ASSERT_TRUE(a.waitFor("READY", 60s)) << a.log();
    // The next guests' cart is cleared (the first clear's answer, lost, was the first written back).
    ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("clear-seat") >= 2; }, 30s)) << a.log();
    relay.clearRules();  // from now on every read answers
    const bool printed = test::waitUntil([&] { return stornoTickets() >= 1 && kitchen->openConnections() == 0; }, 60s);
    a.write("close\n");
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    EXPECT_TRUE(printed) << "no STORNO for the first guests' three Kaiserschmarrn\n" << a.log();
    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.cancelled, 3) << kitchenTickets() << a.log();
    EXPECT_EQ(units.ordered, 0) << kitchenTickets();
}

// Tisch 7: three Kaiserschmarrn surely at the kitchen. "Stornieren": the
// server clears the table, the answer is lost and every read of the cart by
// its id fails for more than a minute: the map names the clear ("Stornieren
// von Tisch 7 nicht bestätigt – …"). Then the reads answer: STORNO 3 once,
// the name withdrawn.
TEST_F(DrillTills, AClearUnansweredForAMinuteIsNamedThenItsStornoPrintsOnce)
{
    const QString seat = QStringLiteral("107");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 3, 10, 8.9)});
    const qsizetype from = kitchenJobsSettled();
    test::HttpRelay relay(server().port());
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(clearUnconfirmed(a, relay, seat, 200));
    // Named on the map after a minute without an answer.
    ASSERT_TRUE(a.waitFor("KEPT Stornieren von Tisch 7 nicht bestätigt", 120s)) << a.log();
    EXPECT_EQ(stornoTickets(), 0);
    relay.clearRules();
    ASSERT_TRUE(test::waitUntil([&] { return stornoTickets() >= 1 && kitchen->openConnections() == 0; }, 60s)) << a.log();
    ASSERT_TRUE(a.waitFor("WITHDRAWN", 30s)) << a.log();
    a.write("close\n");
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.cancelled, 3) << kitchenTickets() << a.log();
    EXPECT_EQ(stornoTickets(), 1) << kitchenTickets();
}

// ---- "Stornieren" whose request is slow on its way ------------------------------------

struct SlowCase {
    const char *name;
    bool pastTheLimit;  // the till gives up on the answer (30 s) before the request lands
    Meanwhile meanwhile;
    int cancelled;  // Kaiserschmarrn on STORNO tickets
};
void PrintTo(const SlowCase &c, std::ostream *os) { *os << c.name; }

class DrillSlowClear : public DrillTills, public testing::WithParamInterface<SlowCase> {};

// Tisch 7: three Kaiserschmarrn surely at the kitchen. A's screen is fresh;
// the waiter taps "Stornieren" and its request waits on a slow link. The
// other till pays the table or moves it meanwhile; then the request reaches
// the server (within A's limit, or after A gave up on it and kept the
// clear). Nothing was cancelled: the units are paid or stand on Tisch 28.
TEST_P(DrillSlowClear, AStornierenThatReachesTheServerAfterTheOtherTillsChangeCancelsNothing)
{
    const SlowCase &c = GetParam();
    const QString seat = QStringLiteral("107");
    const QString other = QStringLiteral("128");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 3, 10, 8.9)});
    const qsizetype from = kitchenJobsSettled();
    test::HttpRelay relay(server().port());
    test::TillProcess a;
    a.start({"--server", relay.url(), "--seat", seat, "--then", "clear", "--hold"});
    ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
    relay.holdNext("POST /api/pos/cart/clear-seat");
    a.write("go\n");
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }, 30s)) << a.log();
    if (c.pastTheLimit)  // the till's 30 s have passed: the clear is kept, read again
        ASSERT_TRUE(a.waitForLog("nicht bestätigt", 60s)) << a.log();
    switch (c.meanwhile) {
    case Meanwhile::PaidThere:
        ASSERT_NO_FATAL_FAILURE(otherTill({"--seat", seat, "--then", "pay"}));
        ASSERT_EQ(paidOnInvoices(seat), 3);
        break;
    default:
        ASSERT_NO_FATAL_FAILURE(moveTable(seat, other));
        ASSERT_EQ(quantityOnServer(other, kSchmarrn), 3);
        break;
    }
    const int answered = relay.delivered("clear-seat");
    relay.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("clear-seat") > answered; }, 30s)) << a.log();
    // A read of the cart by its id after the clear landed: the kept clear is settled.
    const int reads = relay.delivered("cartId=");
    if (c.pastTheLimit)
        ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("cartId=") > reads; }, 60s)) << a.log();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->openConnections() == 0; }));
    a.write("close\n");
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.cancelled, c.cancelled) << kitchenTickets() << a.log();
}

const SlowCase kSlowCases[] = {
    {"PaidThereWithinTheLimit", false, Meanwhile::PaidThere, 0},
    {"MovedThereWithinTheLimit", false, Meanwhile::MovedToFree, 0},
    {"PaidTherePastTheLimit", true, Meanwhile::PaidThere, 0},
};
INSTANTIATE_TEST_SUITE_P(Each, DrillSlowClear, testing::ValuesIn(kSlowCases),
                         [](const testing::TestParamInfo<SlowCase> &info) { return std::string(info.param.name); });

// Tisch 7: three Kaiserschmarrn surely at the kitchen. "Stornieren": the
// server clears it, the answer is lost, the settling read fails; the till is
// killed. At the next start the first read fails too, the next answers:
// STORNO 3, once.
TEST_F(DrillTills, AKeptClearKilledAndReadFailingAtTheStartPrintsItsStornoOnce)
{
    const QString seat = QStringLiteral("107");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 3, 10, 8.9)});
    const qsizetype from = kitchenJobsSettled();
    test::HttpRelay relay(server().port());
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(clearUnconfirmed(a, relay, seat));
    a.process.kill();
    ASSERT_TRUE(a.waitForEnd(10s));
    EXPECT_EQ(stornoTickets(), 0);
    relay.failNext("cartId=", 503);
    a.start({"--server", relay.url()});  // on the map, running
    ASSERT_TRUE(test::waitUntil([&] { return stornoTickets() >= 1 && kitchen->openConnections() == 0; }, 60s)) << a.log();
    a.write("close\n");
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    a.start({"--server", server().baseUrl(), "--quit-when-idle"});
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.cancelled, 3) << kitchenTickets() << a.log();
    EXPECT_EQ(stornoTickets(), 1) << kitchenTickets();
}

}  // namespace
}  // namespace velquarin
