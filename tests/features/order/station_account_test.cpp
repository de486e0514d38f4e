// One account per seat and station: a named ticket (its fate unknown) and a
// cancellation never take the same unit off twice, whatever the other till
// does to the table meanwhile. Two real tills (child processes on their own
// preferences), judged on the printer simulators and the stand-in.
#include "till_processes_fixture.h"

#include "dev_json.h"
#include "dev_server.h"
#include "support/http_relay.h"
#include "utils/preferences.h"

#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "services/order_service.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velquarin {
namespace {

const QString kEspresso = QStringLiteral("/product/espresso");

// How the order's kitchen ticket became named at till A.
enum class Named {
    ClaimAnswerLost,  // the claim landed, its answer never came: nothing printed
    CutByAKill,       // A killed as the kitchen ticket's bytes left
};
// What happens to the table before the waiter answers the named ticket.
enum class Action {
    MinusHere,
    MinusHereTwice,
    MinusThere,
    ClearHere,
    ClearThere,
    PaidHere,
    PaidThere,
    MinusThenPaidThere,
    // The other till moves the table to a free one; this till's "Weniger" or
    // "Stornieren" is made there.
    MovedThereMinusHere,
    MovedThereClearHere,
};
struct AccountCase {
    const char *name;
    Named named;
    Action action;
    NamedAction answer;
    int ordered;    // Kaiserschmarrn units on kitchen tickets after the entry was named
    int cancelled;  // on STORNO tickets of the kitchen
    qint64 paid;    // on the table's bill in the end (0: cancelled)
    const char *word = nullptr;  // what A says when the entry leaves
    int printedBefore = 0;  // Kaiserschmarrn made before the send that was named (then one is named)
};
void PrintTo(const AccountCase &c, std::ostream *os) { *os << c.name; }

// Three Kaiserschmarrn are named at A ("Drucken": the kitchen never had
// them; "Angekommen": it has them). A minus takes one off, a clear all; a
// STORNO the other till prints, not knowing A's doubt, goes out at once.
constexpr auto P = NamedAction::Print;
constexpr auto A = NamedAction::Arrived;
const AccountCase kAccountCases[] = {
    {"LostMinusHereDrucken", Named::ClaimAnswerLost, Action::MinusHere, P, 2, 0, 2},
    {"LostMinusHereAngekommen", Named::ClaimAnswerLost, Action::MinusHere, A, 0, 1, 2},
    {"LostMinusThereDrucken", Named::ClaimAnswerLost, Action::MinusThere, P, 2, 1, 2},
    {"LostMinusThereAngekommen", Named::ClaimAnswerLost, Action::MinusThere, A, 0, 1, 2},
    {"LostClearHereDrucken", Named::ClaimAnswerLost, Action::ClearHere, P, 0, 0, 0, "storniert – nichts gedruckt"},
    {"LostClearHereAngekommen", Named::ClaimAnswerLost, Action::ClearHere, A, 0, 3, 0},
    {"LostClearThereDrucken", Named::ClaimAnswerLost, Action::ClearThere, P, 0, 3, 0,
     "wurde an einer anderen Kasse storniert – nichts gedruckt"},
    {"LostClearThereAngekommen", Named::ClaimAnswerLost, Action::ClearThere, A, 0, 3, 0},
    {"LostPaidThereDrucken", Named::ClaimAnswerLost, Action::PaidThere, P, 3, 0, 3},
    {"LostPaidThereAngekommen", Named::ClaimAnswerLost, Action::PaidThere, A, 0, 0, 3},
    {"CutMinusHereDrucken", Named::CutByAKill, Action::MinusHere, P, 2, 0, 2},
    {"CutMinusHereAngekommen", Named::CutByAKill, Action::MinusHere, A, 0, 1, 2},
    {"CutMinusThereDrucken", Named::CutByAKill, Action::MinusThere, P, 2, 1, 2},
    {"CutMinusThereAngekommen", Named::CutByAKill, Action::MinusThere, A, 0, 1, 2},
    {"CutClearHereDrucken", Named::CutByAKill, Action::ClearHere, P, 0, 0, 0, "storniert – nichts gedruckt"},
    {"CutClearHereAngekommen", Named::CutByAKill, Action::ClearHere, A, 0, 3, 0},
    {"CutClearThereDrucken", Named::CutByAKill, Action::ClearThere, P, 0, 3, 0,
     "wurde an einer anderen Kasse storniert – nichts gedruckt"},
    {"CutClearThereAngekommen", Named::CutByAKill, Action::ClearThere, A, 0, 3, 0},
    {"CutPaidThereDrucken", Named::CutByAKill, Action::PaidThere, P, 3, 0, 3},
    {"CutPaidThereAngekommen", Named::CutByAKill, Action::PaidThere, A, 0, 0, 3},
    // Two quick minus taps on three named units: both wait on the entry.
    {"LostMinusHereTwiceDrucken", Named::ClaimAnswerLost, Action::MinusHereTwice, P, 1, 0, 1},
    {"LostMinusHereTwiceAngekommen", Named::ClaimAnswerLost, Action::MinusHereTwice, A, 0, 2, 1},
    // The other till cancels one (its STORNO at once) and pays two: two are owed.
    {"LostMinusThenPaidThereDrucken", Named::ClaimAnswerLost, Action::MinusThenPaidThere, P, 2, 1, 2},
    {"LostMinusThenPaidThereAngekommen", Named::ClaimAnswerLost, Action::MinusThenPaidThere, A, 0, 1, 2},
    // Two made before, a third named: a cancellation takes the third.
    {"OneOfThreeLostMinusHereDrucken", Named::ClaimAnswerLost, Action::MinusHere, P, 0, 0, 2, nullptr, 2},
    {"OneOfThreeLostMinusHereAngekommen", Named::ClaimAnswerLost, Action::MinusHere, A, 0, 1, 2, nullptr, 2},
    {"OneOfThreeLostMinusThereDrucken", Named::ClaimAnswerLost, Action::MinusThere, P, 0, 1, 2, nullptr, 2},
    {"OneOfThreeCutMinusThereDrucken", Named::CutByAKill, Action::MinusThere, P, 0, 1, 2, nullptr, 2},
    {"OneOfThreeCutMinusHereAngekommen", Named::CutByAKill, Action::MinusHere, A, 0, 1, 2, nullptr, 2},
    // Two quick taps: the named unit waits, the one surely made is cancelled at once.
    {"OneOfThreeLostMinusHereTwiceDrucken", Named::ClaimAnswerLost, Action::MinusHereTwice, P, 0, 1, 1, nullptr, 2},
    {"OneOfThreeLostMinusHereTwiceAngekommen", Named::ClaimAnswerLost, Action::MinusHereTwice, A, 0, 2, 1, nullptr, 2},
    // Paid at this till: its invoice holds the named units, which are owed.
    {"LostPaidHereDrucken", Named::ClaimAnswerLost, Action::PaidHere, P, 3, 0, 3},
    {"LostPaidHereAngekommen", Named::ClaimAnswerLost, Action::PaidHere, A, 0, 0, 3},
    // The named units follow their lines to the table the other till moved them to.
    {"LostMovedThereMinusHereDrucken", Named::ClaimAnswerLost, Action::MovedThereMinusHere, P, 2, 0, 2},
    {"LostMovedThereMinusHereAngekommen", Named::ClaimAnswerLost, Action::MovedThereMinusHere, A, 0, 1, 2},
    {"LostMovedThereClearHereDrucken", Named::ClaimAnswerLost, Action::MovedThereClearHere, P, 0, 0, 0,
     "storniert – nichts gedruckt"},
    {"CutMovedThereClearHereAngekommen", Named::CutByAKill, Action::MovedThereClearHere, A, 0, 3, 0},
};


class StationAccount : public TillProcesses, public testing::WithParamInterface<AccountCase> {};

TEST_P(StationAccount, EveryUnitIsMadeOnceAndPaidOnceOrCancelledAndNotMade)
{
    const AccountCase &c = GetParam();
    const QString seat = QStringLiteral("107");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, c.printedBefore, 10, 8.9),
                         cartLine("e", kEspresso, "Espresso", 2, 0, 20, 2.8)});
    test::TillProcess a;
    qsizetype from = 0;  // the kitchen's jobs before the entry was named
    if (c.named == Named::ClaimAnswerLost) {
        ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        from = kitchen->jobs().size();
    } else {
        kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
        a.start({"--server", server().baseUrl(), "--seat", seat, "--then", "send"});
        ASSERT_TRUE(test::waitUntil([&] {
            return kitchen->heldStatusAnswers() > 0 && bar->jobs().size() == 1 && bar->openConnections() == 0;
        }, 60s)) << a.log();
        a.process.kill();
        ASSERT_TRUE(a.waitForEnd(10s));
        kitchen->releaseStatusAnswers();
        // The cut ticket came out or not: the waiter's answer says which.
        from = kitchen->jobs().size();
    }
    ASSERT_EQ(printedOnServer(seat, kSchmarrn), 3);

    // The table the units are on when this till acts.
    const bool moved = c.action == Action::MovedThereMinusHere || c.action == Action::MovedThereClearHere;
    const QString at = moved ? QStringLiteral("128") : seat;
    if (moved) {
        const auto cart = test::await(CartService(context().network()).getCart(SeatId::from("/seat/" + seat)));
        ASSERT_TRUE(cart);
        test::await(CartOperationsService(context().apiClient())
                        .transferTable("/branch/1", cart->id, cart->updatedAt, SeatId::from("/seat/" + seat),
                                       "/staff/2", SeatId::from("/seat/" + at)));
    }
    QStringList here;
    switch (c.action) {
    case Action::MinusHere:
        here = {"--seat", seat, "--minus", kSchmarrn, "--then", "back"};
        break;
    case Action::PaidHere:
        here = {"--seat", seat, "--then", "pay"};
        break;
    case Action::MinusHereTwice:
        here = {"--seat", seat, "--minus", kSchmarrn, "--minus", kSchmarrn, "--quick", "--then", "back"};
        break;
    case Action::MinusThenPaidThere:
        otherTill({"--seat", seat, "--minus", kSchmarrn, "--then", "pay"}, 1);
        break;
    case Action::ClearHere:
        here = {"--seat", seat, "--then", "clear"};
        break;
    case Action::MinusThere:
        otherTill({"--seat", seat, "--minus", kSchmarrn, "--then", "back"}, 1);
        break;
    case Action::ClearThere:
        otherTill({"--seat", seat, "--then", "clear"}, 1);
        break;
    case Action::PaidThere:
        otherTill({"--seat", seat, "--then", "pay"});
        break;
    case Action::MovedThereMinusHere:
        here = {"--seat", at, "--minus", kSchmarrn, "--then", "back"};
        break;
    case Action::MovedThereClearHere:
        here = {"--seat", at, "--then", "clear"};
        break;
    }
    const Units before = kitchenUnitsFrom(from);
    if (c.action == Action::MinusThere || c.action == Action::ClearThere || c.action == Action::MinusThenPaidThere)
        EXPECT_EQ(before.cancelled, c.action == Action::ClearThere ? 3 : 1);  // the other till's STORNO
    a.start(QStringList{"--server", server().baseUrl(), "--quit-when-idle", "--owed",
                        c.answer == NamedAction::Print ? "print" : "arrived"} +
            here);
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();

    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.ordered, c.ordered) << a.log();
    EXPECT_EQ(units.cancelled, c.cancelled) << a.log();
    if (c.word)
        EXPECT_TRUE(a.output().contains(QString::fromUtf8(c.word))) << a.log();
    EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();  // nothing left named
    if (c.action == Action::PaidHere || c.action == Action::PaidThere || c.action == Action::MinusThenPaidThere)
        EXPECT_EQ(paidOnInvoices(seat), c.paid);
    else
        EXPECT_EQ(quantityOnServer(at, kSchmarrn), c.paid);
}

INSTANTIATE_TEST_SUITE_P(Each, StationAccount, testing::ValuesIn(kAccountCases),
                         [](const testing::TestParamInfo<AccountCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velquarin

namespace velquarin {
namespace {

class StationAccountKill : public TillProcesses {
protected:
    quint64 nameInProcess(test::HttpRelay &relay, const QString &seat);
    void payAtTheOtherTill(const QString &seat);
    void druckenRefused(test::HttpRelay &relay, quint64 id, const char *request, int status, const QByteArray &body);
};

// A named entry's "Drucken" cut by a kill as its ticket's bytes leave: the
// ticket may have come out or not, so its units are named again at the next
// start, and a cancellation then (here or at the other till) takes them
// first. The ticket did not come out: "Drucken" prints what the table holds.
TEST_F(StationAccountKill, ADruckenCutByAKillIsNamedAgainAndACancellationTakesItsUnitsFirst)
{
    const struct {
        const char *name;
        bool minusHere;  // else at the other till
        NamedAction answer;
        int ordered;    // Kaiserschmarrn on kitchen tickets after the cut
        int cancelled;  // on STORNO tickets after the cut
        bool minusFirst = false;  // the minus before "Drucken", waiting on the entry
    } cases[] = {
        {"minus here, Drucken", true, NamedAction::Print, 2, 0},
        {"minus here, Angekommen", true, NamedAction::Arrived, 0, 1},
        {"minus there, Drucken", false, NamedAction::Print, 2, 1},
        {"minus there, Angekommen", false, NamedAction::Arrived, 0, 1},
        // The minus before "Drucken": the cut ticket held the two left, and
        // the station never had the third, whatever the waiter answers.
        {"minus here first, Drucken", true, NamedAction::Print, 2, 0, true},
        {"minus here first, Angekommen", true, NamedAction::Arrived, 0, 0, true},
    };
    int seatNo = 120;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
        test::TillProcess a;
        ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        if (c.minusFirst) {
            a.start({"--server", server().baseUrl(), "--seat", seat, "--minus", kSchmarrn, "--then", "back",
                     "--quit-when-idle"});
            ASSERT_TRUE(a.waitFor("IDLE", 60s)) << a.log();
            ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        }
        // "Drucken", killed as the kitchen ticket's bytes leave.
        kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
        a.start({"--server", server().baseUrl(), "--owed", "print", "--quit-when-idle"});
        ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() > 0; }, 60s)) << a.log();
        a.process.kill();
        ASSERT_TRUE(a.waitForEnd(10s));
        kitchen->releaseStatusAnswers();
        kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::None);
        const qsizetype from = kitchenJobsSettled();
        // Started again: the cut ticket is named.
        a.start({"--server", server().baseUrl(), "--quit-when-idle"});
        ASSERT_TRUE(a.waitFor("IDLE", 60s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        EXPECT_TRUE(a.output().contains("Kaiserschmarrn (beim Beenden unterbrochen")) << a.log();
        QStringList here;
        if (c.minusHere && !c.minusFirst)
            here = {"--seat", seat, "--minus", kSchmarrn, "--then", "back"};
        else if (!c.minusHere)
            otherTill({"--seat", seat, "--minus", kSchmarrn, "--then", "back"}, 1);
        a.start(QStringList{"--server", server().baseUrl(), "--quit-when-idle", "--owed",
                            c.answer == NamedAction::Print ? "print" : "arrived"} + here);
        ASSERT_NO_FATAL_FAILURE(expectSettled(a, from, c.ordered, c.cancelled));
        EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 2);
    }
}

// "Weniger" on a named entry's unit, its write held on its way past a kill.
// At the next start the waiter taps "Drucken" while the kept minus waits for
// its write, and the write lands before "Drucken" reads the table: the minus
// is this till's own and not yet settled, so nothing prints and the entry
// stays, saying why. Once the minus is settled (its unit named, its STORNO
// waiting on the entry), "Drucken" prints what is left and no STORNO.
TEST_F(StationAccountKill, ADruckenWhileTheKilledTillsMinusLandsCountsTheMinusOnce)
{
    const QString seat = QStringLiteral("125");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
    const qsizetype from = kitchenJobsSettled();
    test::HttpRelay relay(server().port());
    a.start({"--server", relay.url(), "--seat", seat, "--minus", kSchmarrn, "--hold"});
    ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
    relay.holdNext("PUT /api/pos/cart");
    a.write("go\n");
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << a.log();
    a.process.kill();
    ASSERT_TRUE(a.waitForEnd(10s));
    // Started again, "Drucken": a table read of it waits until the minus landed.
    relay.holdNext("GET /api/pos/cart?cartId");
    a.start({"--server", relay.url(), "--owed", "print", "--quit-when-idle"});
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 2 || a.waitFor("nicht lesbar", 0ms); }, 60s)) << a.log();
    relay.releaseFirstHeld();
    ASSERT_TRUE(test::waitUntil([&] { return quantityOnServer(seat, kSchmarrn) == 2; }));
    relay.releaseHeld();
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    EXPECT_EQ(kitchenUnitsFrom(from).ordered, 0) << a.log();
    EXPECT_TRUE(a.output().contains("der Tisch ist gerade nicht lesbar")) << a.log();
    EXPECT_TRUE(a.output().contains("NAMED ")) << a.log();
    // The next start settles the minus first, then the waiter's "Drucken".
    a.start({"--server", server().baseUrl(), "--owed", "print", "--quit-when-idle"});
    ASSERT_NO_FATAL_FAILURE(expectSettled(a, from, 2, 0));
    EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 2);
}

// The store's account of a named entry damaged (a field of another kind):
// it is set aside, and the entry counts from what its record and the saved
// cart say. The STORNO waiting on it survives the table's read-back: at
// "Angekommen" it prints, at "Drucken" what is left prints and no STORNO.
TEST_F(StationAccountKill, ADamagedAccountKeepsTheStornoThatWaitsOnItsEntry)
{
    const struct {
        const char *name;
        NamedAction answer;
        int ordered;
        int cancelled;
    } cases[] = {
        {"Angekommen", NamedAction::Arrived, 0, 1},
        {"Drucken", NamedAction::Print, 2, 0},
    };
    int seatNo = 125;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
        test::TillProcess a;
        ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        const qsizetype from = kitchenJobsSettled();
        a.start({"--server", server().baseUrl(), "--seat", seat, "--minus", kSchmarrn, "--then", "back",
                 "--quit-when-idle"});
        ASSERT_TRUE(a.waitFor("IDLE", 60s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        EXPECT_TRUE(a.output().contains("Stornobon bei")) << a.log();
        {
            Preferences store(a.config.filePath(QStringLiteral("Velquarin/Velquarin POS/preferences.ini")));
            const QString key = QStringLiteral("kitchen_unfinished_work");
            QJsonObject all = QJsonDocument::fromJson(store.getString(key).value_or(QString()).toUtf8()).object();
            QJsonObject account = all.value("account").toObject();
            QJsonArray lines = account.value("lines").toArray();
            ASSERT_EQ(lines.size(), 1) << store.getString(key)->toStdString();
            QJsonObject line = lines[0].toObject();
            line.insert("sure", "0");
            lines[0] = line;
            account.insert("lines", lines);
            all.insert("account", account);
            store.setString(key, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
            ASSERT_TRUE(store.sync());
        }
        // Started again; the waiter answers once the table was read back.
        test::HttpRelay relay(server().port());
        a.start({"--server", relay.url(), "--seat", "128", "--hold", "--quit-when-idle", "--owed",
                 c.answer == NamedAction::Print ? "print" : "arrived"});
        ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
        ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("GET /api/pos/cart?cartId") > 0; }, 60s)) << a.log();
        EXPECT_EQ(kitchenUnitsFrom(from).ordered, 0) << "printed by itself";
        a.write("go\n");
        ASSERT_NO_FATAL_FAILURE(expectSettled(a, from, c.ordered, c.cancelled));
        EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 2);
    }
}

// "Drucken" on a named entry while the kitchen is out of paper: nothing
// comes out, its units are in doubt again with the STORNO waiting on them,
// and the waiter answers again once the kitchen is back (meanwhile the
// other till may cancel one more). Nothing doubles, nothing is lost.
TEST_F(StationAccountKill, ADruckenOnAnOfflineKitchenLeavesItsUnitsAndTheirStornoInDoubt)
{
    const struct {
        const char *name;
        bool minusThere;  // the other till's "Weniger" after the failed "Drucken"
        NamedAction answer;
        int ordered;
        int cancelled;
    } cases[] = {
        {"Drucken again", false, NamedAction::Print, 2, 0},
        {"Angekommen", false, NamedAction::Arrived, 0, 1},
        {"the other till's minus, Drucken again", true, NamedAction::Print, 1, 1},
        {"the other till's minus, Angekommen", true, NamedAction::Arrived, 0, 2},
    };
    int seatNo = 120;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
        test::TillProcess a;
        ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        const qsizetype from = kitchenJobsSettled();
        kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);
        a.start({"--server", server().baseUrl(), "--seat", seat, "--minus", kSchmarrn, "--then", "back",
                 "--quit-when-idle", "--owed", "print"});
        ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        kitchen->setFault(sim::PrinterSimulator::Fault::None);
        EXPECT_TRUE(a.output().contains("2× Kaiserschmarrn · storniert: 1× Kaiserschmarrn")) << a.log();
        EXPECT_EQ(kitchenUnitsFrom(from).ordered, 0);
        if (c.minusThere)
            otherTill({"--seat", seat, "--minus", kSchmarrn, "--then", "back"}, 1);
        a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed",
                 c.answer == NamedAction::Print ? "print" : "arrived"});
        ASSERT_NO_FATAL_FAILURE(expectSettled(a, from, c.ordered, c.cancelled));
        EXPECT_EQ(quantityOnServer(seat, kSchmarrn), c.minusThere ? 1 : 2);
    }
}

// "Angekommen" on a named entry with a STORNO waiting on it: the STORNO
// fails at an offline kitchen, or the till is killed before its bytes left
// or as they left. It prints once: at the next start, or (cut) at the
// waiter's word on it.
TEST_F(StationAccountKill, AnAngekommenWhoseStornoFailsOrIsCutPrintsItOnce)
{
    enum class Fault { PaperOut, KilledBeforeTheBytes, KilledAsTheBytesLeft };
    const struct {
        const char *name;
        Fault fault;
    } cases[] = {
        {"the kitchen out of paper", Fault::PaperOut},
        {"killed before the bytes left", Fault::KilledBeforeTheBytes},
        {"killed as the bytes left", Fault::KilledAsTheBytesLeft},
    };
    int seatNo = 120;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
        test::TillProcess a;
        ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        a.start({"--server", server().baseUrl(), "--seat", seat, "--minus", kSchmarrn, "--then", "back",
                 "--quit-when-idle"});
        ASSERT_TRUE(a.waitFor("IDLE", 60s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        const qsizetype from = kitchenJobsSettled();
        if (c.fault == Fault::PaperOut) {
            kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);
            a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed", "arrived"});
            ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
            ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
            kitchen->setFault(sim::PrinterSimulator::Fault::None);
        } else {
            kitchen->holdStatusAnswers(c.fault == Fault::KilledAsTheBytesLeft ? sim::PrinterSimulator::StatusHold::AfterData
                                                                              : sim::PrinterSimulator::StatusHold::All);
            a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed", "arrived"});
            ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() > 0; }, 60s)) << a.log();
            a.process.kill();
            ASSERT_TRUE(a.waitForEnd(10s));
            kitchen->releaseStatusAnswers();
            kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::None);
        }
        const qsizetype afterFault = kitchenJobsSettled();
        EXPECT_EQ(kitchenUnitsFrom(from).cancelled, c.fault == Fault::KilledAsTheBytesLeft ? 1 : 0);
        // The next start: what was left prints, or the cut STORNO is named
        // and the waiter says it did not come out.
        QStringList args{"--server", server().baseUrl(), "--quit-when-idle"};
        if (c.fault == Fault::KilledAsTheBytesLeft)
            args << "--owed" << "print";
        a.start(args);
        ASSERT_NO_FATAL_FAILURE(expectSettled(a, c.fault == Fault::KilledAsTheBytesLeft ? afterFault : from, 0, 1));
        EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 2);
    }
}

// "Weniger" here on a named entry's unit (its STORNO waits on the entry),
// the till ended (closed, or killed while the write's answer was on its
// way), the other till pays the rest, and the waiter answers at the next
// start: "Drucken" prints the paid units, "Angekommen" the STORNO. Killed,
// the till cannot tell its own minus from one the other till made before
// paying (a paid cart keeps no lines): the waiter is told to ask.
TEST_F(StationAccountKill, AMinusHereThenARestartThenPaidThereIsSettledByTheAnswer)
{
    const struct {
        const char *name;
        bool killed;  // else closed once the minus was saved
        NamedAction answer;
        int ordered;
        int cancelled;
        const char *word = nullptr;
    } cases[] = {
        {"closed, Drucken", false, NamedAction::Print, 2, 0},
        {"closed, Angekommen", false, NamedAction::Arrived, 0, 1},
        {"killed, Drucken", true, NamedAction::Print, 2, 0},
        {"killed, Angekommen", true, NamedAction::Arrived, 0, 0, "Storno möglicherweise offen"},
    };
    int seatNo = 120;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
        test::TillProcess a;
        ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        const qsizetype from = kitchenJobsSettled();
        if (c.killed) {
            test::HttpRelay relay(server().port());
            a.start({"--server", relay.url(), "--seat", seat, "--minus", kSchmarrn, "--hold"});
            ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
            relay.holdNextAnswer("PUT /api/pos/cart");
            a.write("go\n");
            ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << a.log();
            a.process.kill();
            ASSERT_TRUE(a.waitForEnd(10s));
        } else {
            a.start({"--server", server().baseUrl(), "--seat", seat, "--minus", kSchmarrn, "--then", "back",
                     "--quit-when-idle"});
            ASSERT_TRUE(a.waitFor("IDLE", 60s)) << a.log();
            ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        }
        ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 2);
        otherTill({"--seat", seat, "--then", "pay"});
        a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed",
                 c.answer == NamedAction::Print ? "print" : "arrived"});
        ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        const Units units = kitchenUnitsFrom(from);
        EXPECT_EQ(units.ordered, c.ordered) << a.log();
        EXPECT_EQ(units.cancelled, c.cancelled) << a.log();
        if (c.word)
            EXPECT_TRUE(a.output().contains(QString::fromUtf8(c.word))) << a.log();
        EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
        EXPECT_EQ(paidOnInvoices(seat), 2);
    }
}

// "Stornieren" here, the clear's answer lost (the server cleared the
// table): the STORNO is owed all the same. Units surely at the kitchen get
// it at once; units a named entry holds wait on its answer: "Angekommen"
// prints their STORNO, "Drucken" prints nothing.
TEST_F(StationAccountKill, AClearWhoseAnswerIsLostOwesItsStornoAllTheSame)
{
    const struct {
        const char *name;
        std::optional<NamedAction> answer;  // none: the units were surely made, nothing is named
        int cancelled;
    } cases[] = {
        {"surely made", std::nullopt, 3},
        {"named, Angekommen", NamedAction::Arrived, 3},
        {"named, Drucken", NamedAction::Print, 0},
    };
    int seatNo = 120;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, c.answer ? 0 : 3, 10, 8.9)});
        test::TillProcess a;
        if (c.answer)
            ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        const qsizetype from = kitchenJobsSettled();
        {
            test::HttpRelay relay(server().port());
            a.start({"--server", relay.url(), "--seat", seat, "--then", "clear", "--hold", "--quit-when-idle"});
            ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
            relay.loseNextAnswer("POST /api/pos/cart/clear-seat");
            a.write("go\n");
            ASSERT_TRUE(a.waitFor("IDLE", 60s)) << a.log();
            ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
            EXPECT_EQ(relay.waitingRules(), 0);
        }
        ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 0);
        if (c.answer) {
            a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed",
                     c.answer == NamedAction::Print ? "print" : "arrived"});
            ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
            ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        }
        const Units units = kitchenUnitsFrom(from);
        EXPECT_EQ(units.ordered, 0) << a.log();
        EXPECT_EQ(units.cancelled, c.cancelled) << a.log();
        EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
    }
}

// "Stornieren" on three Kaiserschmarrn surely at the kitchen, the till
// killed while the clear's answer is on its way (the server cleared the
// table): the clear was kept before its request left, so the next start
// reads the cart back and owes its STORNO.
TEST_F(StationAccountKill, AClearWhoseAnswerIsHeldPastAKillOwesItsStorno)
{
    const QString seat = QStringLiteral("121");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 3, 10, 8.9)});
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(clearHeldPastAKill(a, seat));
    ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 0);
    a.start({"--server", server().baseUrl(), "--quit-when-idle"});
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    EXPECT_EQ(kitchenUnitsFrom(0).cancelled, 3) << a.log();
}

// "Stornieren" on three Kaiserschmarrn surely at the kitchen, its answer
// lost (the server cleared the table) and the read of the cart by its id
// refused too: nothing is known, so the clear stays kept and is read again
// while the till runs; its STORNO prints once a read answers.
TEST_F(StationAccountKill, AClearWhoseAnswerAndReadBackFailPrintsItsStornoWhileTheTillRuns)
{
    const QString seat = QStringLiteral("122");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 3, 10, 8.9)});
    test::HttpRelay relay(server().port());
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(clearUnconfirmed(a, relay, seat));
    ASSERT_TRUE(test::waitUntil([&] { return stornoTickets() == 1 && kitchen->openConnections() == 0; })) << a.log();
    a.write("close\n");
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    EXPECT_EQ(relay.waitingRules(), 0);
    EXPECT_EQ(kitchenUnitsFrom(0).cancelled, 3) << a.log();
}

// Three Kaiserschmarrn named at A; "Stornieren" at A, its answer held past
// a kill (the server cleared the table); at the next start the first read
// of the cart by its id is refused. The kept clear is this till's own: the
// named table's read leaves it alone, the clear's STORNO takes the named
// units first (nothing was made), and "Drucken" prints nothing.
TEST_F(StationAccountKill, AClearOfTheNamingTillHeldPastAKillIsNotTakenForAnotherTills)
{
    const QString seat = QStringLiteral("123");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
    const qsizetype from = kitchenJobsSettled();
    ASSERT_NO_FATAL_FAILURE(clearHeldPastAKill(a, seat));
    ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 0);
    {
        // The start's first read of the cleared cart is refused: the named
        // table's own read comes round before the clear is read again.
        test::HttpRelay relay(server().port());
        relay.failNext("cartId=", 500);
        a.start({"--server", relay.url()});
        ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("cartId=") >= 3; }, 120s)) << a.log();
        a.write("close\n");
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    }
    a.start({"--server", server().baseUrl(), "--quit-when-idle", "--owed", "print"});
    ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.ordered, 0) << a.log();
    EXPECT_EQ(units.cancelled, 0) << a.log();
    EXPECT_FALSE(a.output().contains("an einer anderen Kasse")) << a.log();
    EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
}

// Two Kaiserschmarrn made, a third named; its "Drucken" cut by a kill. At
// the next start two quick "Weniger" before the table was read back: the
// named unit waits on the entry, the one surely made gets its STORNO at
// once; "Drucken" then prints nothing.
TEST_F(StationAccountKill, ADruckenCutByAKillKeepsTheUnitsSurelyMadeBeforeIt)
{
    const QString seat = QStringLiteral("121");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 2, 10, 8.9)});
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
    a.start({"--server", server().baseUrl(), "--owed", "print", "--quit-when-idle"});
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() > 0; }, 60s)) << a.log();
    a.process.kill();
    ASSERT_TRUE(a.waitForEnd(10s));
    kitchen->releaseStatusAnswers();
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::None);
    const qsizetype from = kitchenJobsSettled();
    // The till's first read of the table waits until both taps are saved.
    test::HttpRelay relay(server().port());
    relay.holdNext("GET /api/pos/cart?cartId");
    a.start({"--server", relay.url(), "--seat", seat, "--minus", kSchmarrn, "--minus", kSchmarrn, "--quick",
             "--then", "back", "--hold", "--quit-when-idle", "--owed", "print"});
    ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }, 60s)) << a.log();
    a.write("go\n");
    ASSERT_TRUE(a.waitFor("READY", 60s)) << a.log();
    relay.releaseHeld();
    ASSERT_NO_FATAL_FAILURE(expectSettled(a, from, 0, 1));
    EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 1);
}

// "Weniger" on a sent Espresso: the till is killed while the write's answer
// is on its way. The cancellation was kept from the tap, so the next start
// reads the table: the write landed (the saved cart holds 2), and the bar
// gets its STORNO once; it never landed, and nothing is cancelled.
TEST_F(StationAccountKill, AMinusWhoseAnswerIsHeldWhileTheTillIsKilledIsNotLost)
{
    const struct {
        const char *name;
        bool landed;  // else the write is held on its way and never arrives
        int cancelled;
    } cases[] = {
        {"the write landed, its answer held", true, 1},
        {"the write held on its way", false, 0},
    };
    int cancelled = 0;
    int seatNo = 104;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("e", kEspresso, "Espresso", 3, 3, 20, 2.8)});
        test::TillProcess a;
        {
            test::HttpRelay relay(server().port());
            a.start({"--server", relay.url(), "--seat", seat, "--minus", kEspresso, "--hold"});
            ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
            if (c.landed)
                relay.holdNextAnswer("PUT /api/pos/cart");
            else
                relay.holdNext("PUT /api/pos/cart");
            a.write("go\n");
            ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << a.log();
            EXPECT_EQ(quantityOnServer(seat, kEspresso), c.landed ? 2 : 3);
            a.process.kill();
            ASSERT_TRUE(a.waitForEnd(10s));
        }
        a.start({"--server", server().baseUrl(), "--quit-when-idle"});
        ASSERT_TRUE(a.waitFor("IDLE", 60s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        cancelled += c.cancelled;
        const Units espresso = unitsOn(bar, "Espresso");
        EXPECT_EQ(espresso.cancelled, cancelled) << a.log();
        EXPECT_EQ(espresso.ordered, 0);
    }
}

// "Weniger" on a sent Espresso whose write's fate the screen never learns,
// and then the screen ends without another save (the waiter's key pulled
// leaves it the same way). The till settles the kept units itself while it
// runs, from the table's saved cart: the write landed (its answer lost, or
// held until the screen was gone), and the bar gets its STORNO once; it never
// reached the server, and nothing is cancelled, however often the till looks;
// another till paid the table meanwhile, and the waiter is told to ask.
TEST_F(StationAccountKill, AMinusWhoseFateTheEndedScreenNeverLearnedIsSettledWhileTheTillRuns)
{
    enum class Fault { AnswerLost, HeldUntilTheScreenEnded, Refused503, PaidElsewhere, SeenByThePoll };
    const struct {
        const char *name;
        Fault fault;
        int cancelled;
    } cases[] = {
        {"the write landed, its answer lost", Fault::AnswerLost, 1},
        {"the write held on its way until the screen ended", Fault::HeldUntilTheScreenEnded, 1},
        {"the write refused with 503 before the server", Fault::Refused503, 0},
        {"the write landed, its answer lost, the table paid at another till", Fault::PaidElsewhere, 0},
        // The screen's poll finds the write landed and owes the STORNO; the
        // other till pays, the screen ends without its way back.
        {"the write landed, its answer lost, seen by the screen's poll", Fault::SeenByThePoll, 1},
    };
    context().kitchenDispatcher().setOwedRetryInterval(50ms);
    OrderTimings timings = twoTillTimings();
    timings.pollInterval = 1h;  // the screen itself never reads the cart again
    timings.alonePollInterval = 1h;
    OrderTimings polling = twoTillTimings();
    polling.quietAfterWrite = 0ms;
    polling.alonePollInterval = polling.pollInterval;
    polling.presenceInterval = 1h;
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    test::ToastRecorder warnings(m_scope->toasts(), true);
    int cancelled = 0;
    int seatNo = 110;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("e", kEspresso, "Espresso", 3, 3, 20, 2.8)});
        OrderScreenState &screen = openSeat(seat, c.fault == Fault::SeenByThePoll ? polling : timings, test::fastClock(10));
        const auto write = "PUT /api/pos/cart";
        switch (c.fault) {
        case Fault::SeenByThePoll:
            relay.loseNextAnswer(write);
            minus(screen, kEspresso);
            // The STORNO is in the till's queue (not only the screen's mark).
            ASSERT_TRUE(test::waitUntil([&] {
                return context().kitchenDispatcher().pendingCancellationCount(
                           TicketSeat{BranchId::from(u"1"), SeatId::from(seat), QString(), false}, kEspresso) == 1;
            }));
            // Its next poll waits until the screen has ended: it never sees the table paid.
            relay.holdNext("GET /api/pos/cart");
            ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }));
            break;
        case Fault::AnswerLost:
        case Fault::PaidElsewhere:
            relay.loseNextAnswer(write);
            minus(screen, kEspresso);
            break;
        case Fault::HeldUntilTheScreenEnded:
            relay.holdNext(write);
            test::cartPart(screen).decrease(indexOf(screen, kEspresso));
            ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }));
            break;
        case Fault::Refused503:
            relay.failNext(write, 503);
            minus(screen, kEspresso);
            break;
        }
        if (c.fault == Fault::PaidElsewhere || c.fault == Fault::SeenByThePoll) {
            test::TillProcess b;
            b.start({"--server", server().baseUrl(), "--seat", seat, "--then", "pay"});
            ASSERT_TRUE(b.waitFor("READY", 60s)) << b.log();
            b.write("close\n");
            ASSERT_TRUE(b.waitForEnd(30s)) << b.log();
        }
        const int readsBefore = relay.delivered("GET /api/pos/cart");
        m_screen.reset();
        // The till has read the table at least once since the screen ended.
        if (c.fault != Fault::SeenByThePoll)
            ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("GET /api/pos/cart") > readsBefore; }));
        if (c.fault == Fault::HeldUntilTheScreenEnded) {
            EXPECT_EQ(unitsOn(bar, "Espresso").cancelled, cancelled) << "cancelled before the write landed";
            relay.releaseHeld();
        }
        if (c.fault == Fault::SeenByThePoll)
            relay.releaseHeld();
        cancelled += c.cancelled;
        if (c.fault == Fault::PaidElsewhere) {
            EXPECT_TRUE(test::waitUntil(
                [&] { return warnings.contains(QStringLiteral("Storno möglicherweise offen: 3× Espresso")); }))
                << warnings.texts().join('\n').toStdString();
        } else if (c.cancelled > 0) {
            EXPECT_TRUE(test::waitUntil([&] { return unitsOn(bar, "Espresso").cancelled == cancelled; }));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("GET /api/pos/cart") > readsBefore + 1; }));
        }
        EXPECT_EQ(unitsOn(bar, "Espresso").cancelled, cancelled);
        if (c.fault != Fault::PaidElsewhere && c.fault != Fault::SeenByThePoll)
            EXPECT_EQ(quantityOnServer(seat, kEspresso), 3 - c.cancelled);
    }
}

// "Weniger" whose request the link holds past a kill: at the next start the
// table is still at the stamp the write goes on, so the till waits for it
// to land, and then owes the bar its STORNO once.
TEST_F(StationAccountKill, AMinusWhoseRequestLandsAfterTheKillAndTheRestartIsCancelledOnce)
{
    const QString seat = QStringLiteral("109");
    serverLinesOn(seat, {cartLine("e", kEspresso, "Espresso", 3, 3, 20, 2.8)});
    test::HttpRelay relay(server().port());
    test::TillProcess a;
    a.start({"--server", relay.url(), "--seat", seat, "--minus", kEspresso, "--hold"});
    ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
    relay.holdNext("PUT /api/pos/cart");
    a.write("go\n");
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << a.log();
    a.process.kill();
    ASSERT_TRUE(a.waitForEnd(10s));
    // Started again on the same preferences, through the same link.
    const int reads = relay.delivered("GET /api/pos/cart?seatId");
    a.start({"--server", relay.url()});
    ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("GET /api/pos/cart?seatId") > reads; }, 60s)) << a.log();
    EXPECT_EQ(unitsOn(bar, "Espresso").cancelled, 0) << "a STORNO before the write landed";
    relay.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return quantityOnServer(seat, kEspresso) == 2; }));
    EXPECT_TRUE(test::waitUntil([&] { return unitsOn(bar, "Espresso").cancelled == 1; },
                                KitchenDispatcher::kOwedRetryInterval * 4))
        << a.log();
    a.write("close\n");
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    EXPECT_EQ(unitsOn(bar, "Espresso").cancelled, 1);
}

// "Weniger", its answer held, then "Absenden", whose save waits behind it,
// and the screen ends (the waiter's key pulled). Nothing touches the ended
// screen; the till settles the minus itself once its write is answered.
TEST_F(StationAccountKill, AScreenEndedWhileItsSendWaitsBehindAMinusLeavesTheStornoToTheTill)
{
    context().kitchenDispatcher().setOwedRetryInterval(50ms);
    OrderTimings timings = twoTillTimings();
    timings.pollInterval = 1h;
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    const QString seat = QStringLiteral("119");
    serverLinesOn(seat, {cartLine("e", kEspresso, "Espresso", 3, 3, 20, 2.8)});
    OrderScreenState &screen = openSeat(seat, timings, test::fastClock(10));
    relay.holdNextAnswer("PUT /api/pos/cart");
    test::cartPart(screen).decrease(indexOf(screen, kEspresso));
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }));
    test::cartPart(screen).send();
    m_screen.reset();
    relay.releaseHeld();
    idle();
    EXPECT_TRUE(test::waitUntil([&] { return unitsOn(bar, "Espresso").cancelled == 1; }));
    EXPECT_EQ(unitsOn(bar, "Espresso").ordered, 0);
    EXPECT_EQ(quantityOnServer(seat, kEspresso), 2);
}

// A named ticket's "Drucken" whose table read answers 404: whether the table
// still holds its units is not known, so nothing prints and the entry stays,
// saying why; read again, the table cleared elsewhere lets it go unprinted.
TEST_F(StationAccountKill, ANamedTicketWhoseTableReadIsRefusedStaysNamed)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    dispatcher.setReadBackInterval(1h);  // only the waiter's taps read the table here
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    const QString seat = QStringLiteral("120");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 2, 0, 10, 8.9)});
    OrderScreenState &screen = openSeat(seat, twoTillTimings(), test::fastClock(10));
    relay.delayNext("PUT /api/pos/cart", 0);  // the save before the claim passes
    relay.loseNextAnswer("PUT /api/pos/cart");
    test::cartPart(screen).send();
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher.owedEntries(BranchId::from(u"1")).size() == 1; }));
    m_screen.reset();
    idle();
    const quint64 id = dispatcher.owedEntries(BranchId::from(u"1")).front().id;
    await(context().cartService().clearSeat(SeatId::from("/seat/" + seat), std::nullopt, BranchId::from(u"1")));
    // The waiter has read the claim's warning and tapped it away.
    while (m_scope->toasts().waitingWarnings() > 0)
        m_scope->toasts().dismissWarning();
    test::ToastRecorder notices(m_scope->toasts(), true);

    relay.replaceNextAnswer("GET /api/pos/cart?cartId", 404, R"({"error":"Nicht gefunden"})");
    dispatcher.actOnOwed(id, NamedAction::Print);
    idle();
    EXPECT_EQ(unitsOn(kitchen, kDish).ordered, 0);
    EXPECT_EQ(dispatcher.owedEntries(BranchId::from(u"1")).size(), 1u);
    EXPECT_TRUE(notices.contains(QStringLiteral("der Tisch ist gerade nicht lesbar"))) << notices.texts().join('\n').toStdString();

    dispatcher.actOnOwed(id, NamedAction::Print);
    idle();
    EXPECT_EQ(unitsOn(kitchen, kDish).ordered, 0);
    EXPECT_TRUE(dispatcher.owedEntries(BranchId::from(u"1")).isEmpty());
    EXPECT_TRUE(notices.contains(QStringLiteral("wurde an einer anderen Kasse storniert – nichts gedruckt")))
        << notices.texts().join('\n').toStdString();
}

// This till's send of the seat's lines named by a lost claim answer, read
// through `relay`; the table is read back only at the waiter's taps.
quint64 StationAccountKill::nameInProcess(test::HttpRelay &relay, const QString &seat)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    dispatcher.setReadBackInterval(1h);
    context().serverConfig().setServerUrl(relay.url());
    OrderScreenState &screen = openSeat(seat, twoTillTimings(), test::fastClock(10));
    relay.delayNext("PUT /api/pos/cart", 0);  // the save before the claim passes
    relay.loseNextAnswer("PUT /api/pos/cart");
    test::cartPart(screen).send();
    EXPECT_TRUE(test::waitUntil([&] { return dispatcher.owedEntries(BranchId::from(u"1")).size() == 1; }));
    m_screen.reset();
    idle();
    const auto entries = dispatcher.owedEntries(BranchId::from(u"1"));
    return entries.isEmpty() ? 0 : entries.front().id;
}

// The other till pays the seat (a process of its own).
void StationAccountKill::payAtTheOtherTill(const QString &seat)
{
    test::TillProcess b;
    b.start({"--server", server().baseUrl(), "--seat", seat, "--then", "pay"});
    ASSERT_TRUE(b.waitFor("READY", 60s)) << b.log();
    b.write("close\n");
    ASSERT_TRUE(b.waitForEnd(30s)) << b.log();
}

// "Drucken" with one bad answer to its table read: nothing prints, the
// entry stays and says why.
void StationAccountKill::druckenRefused(test::HttpRelay &relay, quint64 id, const char *request, int status,
                                        const QByteArray &body)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    while (m_scope->toasts().waitingWarnings() > 0)
        m_scope->toasts().dismissWarning();
    test::ToastRecorder notices(m_scope->toasts(), true);
    relay.replaceNextAnswer(request, status, body);
    dispatcher.actOnOwed(id, NamedAction::Print);
    idle();
    EXPECT_EQ(relay.waitingRules(), 0);
    EXPECT_EQ(unitsOn(kitchen, kDish).ordered, 0);
    EXPECT_EQ(dispatcher.owedEntries(BranchId::from(u"1")).size(), 1u);
    EXPECT_TRUE(notices.contains(QStringLiteral("der Tisch ist gerade nicht lesbar")))
        << notices.texts().join('\n').toStdString();
}

// A named ticket's "Drucken" whose table read gets one bad answer, each in
// turn: the cart by its id refused or garbled, then (the table paid at the
// other till) the invoice list refused or garbled. Nothing prints and the
// entry stays, saying why; read whole, the paid units print once.
TEST_F(StationAccountKill, ANamedTicketWhoseTableReadGetsABadAnswerStaysNamed)
{
    test::HttpRelay relay(server().port());
    const QString seat = QStringLiteral("121");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 2, 0, 10, 8.9)});
    const quint64 id = nameInProcess(relay, seat);
    ASSERT_NE(id, 0u);
    const struct {
        const char *name;
        const char *request;
        int status;
        QByteArray body;
    } answers[] = {
        {"cart 404", "GET /api/pos/cart?cartId", 404, R"({"error":"Nicht gefunden"})"},
        {"cart 409", "GET /api/pos/cart?cartId", 409, R"({"error":"Konflikt"})"},
        {"cart 500", "GET /api/pos/cart?cartId", 500, R"({"error":"Fehler"})"},
        {"cart 503", "GET /api/pos/cart?cartId", 503, ""},
        {"cart garbled", "GET /api/pos/cart?cartId", 200, R"({"cart":{"id":)"},
        {"cart empty 200", "GET /api/pos/cart?cartId", 200, ""},
        {"cart none", "GET /api/pos/cart?cartId", 200, R"({"cart":null})"},
        {"paid: invoices 500", "GET /api/pos/orders/", 500, R"({"error":"Fehler"})"},
        {"paid: invoices garbled", "GET /api/pos/orders/", 200, R"({"orders":[{"id":)"},
    };
    bool paid = false;
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.name);
        if (!paid && QByteArray(answer.name).startsWith("paid")) {
            ASSERT_NO_FATAL_FAILURE(payAtTheOtherTill(seat));
            paid = true;
        }
        druckenRefused(relay, id, answer.request, answer.status, answer.body);
    }
    context().kitchenDispatcher().actOnOwed(id, NamedAction::Print);
    idle();
    EXPECT_EQ(unitsOn(kitchen, kDish).ordered, 2);
    EXPECT_TRUE(context().kitchenDispatcher().owedEntries(BranchId::from(u"1")).isEmpty());
}

// The table paid at the other till, and the invoice list's answer lacks the
// table's invoice (a list cut short, a replica behind): a paid cart always
// has its invoice, so the list says nothing of what was paid. The entry
// stays named; read again, it prints what was paid.
TEST_F(StationAccountKill, APaidTablesInvoiceListWithoutItsInvoiceKeepsTheEntryNamed)
{
    test::HttpRelay relay(server().port());
    const QString seat = QStringLiteral("121");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 2, 0, 10, 8.9)});
    const quint64 id = nameInProcess(relay, seat);
    ASSERT_NE(id, 0u);
    ASSERT_NO_FATAL_FAILURE(payAtTheOtherTill(seat));
    druckenRefused(relay, id, "GET /api/pos/orders/", 200, R"({"orders":[]})");
    context().kitchenDispatcher().actOnOwed(id, NamedAction::Print);
    idle();
    EXPECT_EQ(unitsOn(kitchen, kDish).ordered, 2);
}

// Till B holds the table open while another till pays it. B's next tap is
// refused (the cart it wrote on is paid): B reads the table again, says
// what happened and leaves it; its screen never counts past the saved cart.
TEST_F(StationAccountKill, ATapOnATableTheOtherTillPaidSaysSoAndCountsNothing)
{
    const QString seat = QStringLiteral("103");
    serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 2, 2, 10, 8.9)});
    OrderTimings timings = twoTillTimings();
    timings.pollInterval = 1h;  // B learns of the payment from its tap alone
    router().go("/order/1/" + seat);
    OrderScreenState &b = openSeat(seat, timings, test::fastClock(10));
    test::TillProcess a;
    a.start({"--server", server().baseUrl(), "--seat", seat, "--then", "pay"});
    ASSERT_TRUE(a.waitFor("READY", 60s)) << a.log();
    a.write("close\n");
    ASSERT_TRUE(a.waitForEnd(30s)) << a.log();

    toasts.clear();
    for (int i = 0; i < 3 && router().location().startsWith("/order/"); ++i) {
        test::dialogsPart(b).tapProduct(kSchmarrn);
        test::waitUntil([&] { return !b.cart().isSaving && b.cartSync().isIdle(); }, 10s);
        qint64 shown = 0;
        for (const auto &line : b.cart().items)
            shown += line.quantity;
        EXPECT_LE(shown, 2) << "tap " << i;
    }
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; })) << router().location().toStdString();
    EXPECT_TRUE(toasts.contains(QStringLiteral("an einer anderen Kasse bezahlt"))) << toasts.texts().join('\n').toStdString();
    EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 0);
}

}  // namespace
}  // namespace velquarin

namespace velquarin {
namespace {

class StationAccountOrders : public TwoTills {
protected:
    // Three Kaiserschmarrn sent at `seat`, the claim stored and its answer
    // lost: named, nothing printed. The screen stays open with the units shown printed.
    // With `madeBefore`, that many were made before: the send names the rest.
    quint64 nameThree(test::HttpRelay &relay, const QString &seat, OrderScreenState *&screen, qint64 madeBefore = 0)
    {
        // Line ids are the tills' own and unique: one per table here.
        serverLinesOn(seat, {cartLine("s" + seat, kSchmarrn, kDish, 3, madeBefore, 10, 8.9)});
        screen = &openSeat(seat, twoTillTimings(), test::fastClock(10));
        relay.delayNext("PUT /api/pos/cart", 0);
        relay.loseNextAnswer("PUT /api/pos/cart");
        test::cartPart(*screen).send();
        KitchenDispatcher &dispatcher = context().kitchenDispatcher();
        EXPECT_TRUE(test::waitUntil([&] { return dispatcher.owedEntries(BranchId::from(u"1")).size() == 1; }));
        EXPECT_TRUE(test::waitUntil([&] {
            const auto &items = screen->cart().items;
            return !items.empty() && items.front().printedQuantity.value_or(0) == 3 && screen->cartSync().isIdle() &&
                   !screen->cart().isSaving;
        }));
        idle();
        return dispatcher.owedEntries(BranchId::from(u"1")).front().id;
    }
};

// Part of the table paid by a split at another till while three
// Kaiserschmarrn are named here (the split's units were printed, so its
// booking prints nothing): "Drucken" prints what the open cart and the
// part's invoice hold together; after a "Weniger" here, one fewer, and its
// STORNO only at "Angekommen".
TEST_F(StationAccountOrders, APartPaidElsewhereIsStillOwedToTheStation)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    dispatcher.setReadBackInterval(1h);
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    const struct {
        const char *name;
        bool minusHere;
        int splitUnits;
        NamedAction answer;
        int ordered;
        int cancelled;
        bool clearedThere = false;  // what is left at the table (its STORNO that till's)
        bool movedThere = false;    // what is left moved onto an occupied table
    } cases[] = {
        {"two of three paid, Drucken", false, 2, NamedAction::Print, 3, 0},
        {"all three paid by the split, Drucken", false, 3, NamedAction::Print, 3, 0},
        {"minus here, one paid, Drucken", true, 1, NamedAction::Print, 2, 0},
        {"minus here, one paid, Angekommen", true, 1, NamedAction::Arrived, 0, 1},
        {"minus here, the other two paid, Drucken", true, 2, NamedAction::Print, 2, 0},
        {"two paid, the rest cleared there, Drucken", false, 2, NamedAction::Print, 2, 0, true},
        {"two paid, the rest cleared there, Angekommen", false, 2, NamedAction::Arrived, 0, 0, true},
        {"two paid, the rest moved onto an occupied table, Drucken", false, 2, NamedAction::Print, 3, 0, false, true},
    };
    int seatNo = 110;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        const Units before = unitsOn(kitchen, kDish);
        OrderScreenState *screen = nullptr;
        const quint64 id = nameThree(relay, seat, screen);
        if (c.minusHere)
            minus(*screen, kSchmarrn);
        m_screen.reset();
        idle();
        CheckoutRequest part;
        part.seat = seat;
        part.payment = QStringLiteral("/payment/cash");
        const auto cart = await(context().cartService().getCart(SeatId::from("/seat/" + seat), BranchId::from(u"1")));
        ASSERT_TRUE(cart);
        part.cartId = cart->id;
        part.splitItems = QJsonArray{QJsonObject{{"identifier", "id:s" + seat}, {"count", c.splitUnits}}};
        await(context().orderService().checkout(part));
        if (c.clearedThere)
            await(context().cartService().clearSeat(SeatId::from("/seat/" + seat), std::nullopt, BranchId::from(u"1")));
        if (c.movedThere) {
            const QString target = QStringLiteral("103");
            serverLinesOn(target, {cartLine("t" + target, kSchmarrn, kDish, 1, 1, 10, 8.9)});
            const auto rest = await(context().cartService().getCart(SeatId::from("/seat/" + seat), BranchId::from(u"1")));
            await(CartOperationsService(context().apiClient())
                      .transferTable("/branch/1", rest->id, rest->updatedAt, SeatId::from("/seat/" + seat), "/staff/2",
                                     SeatId::from("/seat/" + target)));
        }
        dispatcher.actOnOwed(id, c.answer);
        idle();
        const Units units = unitsOn(kitchen, kDish);
        EXPECT_EQ(units.ordered - before.ordered, c.ordered);
        EXPECT_EQ(units.cancelled - before.cancelled, c.cancelled);
        EXPECT_TRUE(dispatcher.owedEntries(BranchId::from(u"1")).isEmpty());
    }
}

// The named table moved at another till (onto an occupied table, whose
// cart takes its lines, or a free one) and one unit cancelled there:
// "Drucken" follows the line and prints the two it holds.
TEST_F(StationAccountOrders, ANamedTableMovedAndCancelledElsewherePrintsWhatItsLineHolds)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    dispatcher.setReadBackInterval(1h);
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    for (const bool occupied : {true, false}) {
        SCOPED_TRACE(occupied ? "onto an occupied table" : "onto a free table");
        const QString seat = occupied ? QStringLiteral("124") : QStringLiteral("126");
        const QString target = occupied ? QStringLiteral("125") : QStringLiteral("127");
        const Units before = unitsOn(kitchen, kDish);
        if (occupied)
            serverLinesOn(target, {cartLine("t", kSchmarrn, kDish, 2, 2, 10, 8.9)});
        OrderScreenState *screen = nullptr;
        const quint64 id = nameThree(relay, seat, screen);
        m_screen.reset();
        idle();
        const auto cart = await(context().cartService().getCart(SeatId::from("/seat/" + seat), BranchId::from(u"1")));
        ASSERT_TRUE(cart);
        CartOperationsService other(context().apiClient());
        await(other.transferTable("/branch/1", cart->id, cart->updatedAt, SeatId::from("/seat/" + seat), "/staff/2",
                                  SeatId::from("/seat/" + target)));
        // The other till's "Weniger" on the moved line there (its STORNO aside).
        CartService office(context().network());
        auto moved = await(office.getCart(SeatId::from("/seat/" + target)));
        ASSERT_TRUE(moved);
        std::vector<CartItem> lines = moved->items;
        for (CartItem &line : lines) {
            if (line.lineId == "s" + seat) {
                line.quantity -= 1;
                line.printedQuantity = line.quantity;
            }
        }
        await(office.updateCart(moved->id, lines, std::nullopt, moved->updatedAt));
        dispatcher.actOnOwed(id, NamedAction::Print);
        idle();
        const Units units = unitsOn(kitchen, kDish);
        EXPECT_EQ(units.ordered - before.ordered, 2);
        EXPECT_EQ(units.cancelled - before.cancelled, 0);
        EXPECT_TRUE(dispatcher.owedEntries(BranchId::from(u"1")).isEmpty());
    }
}

// Two Kaiserschmarrn made, a third named. The other till takes one off
// (its STORNO aside); this till's screen, showing that cart, takes one more
// before this till read the table again: the other till's took the named
// unit, so this one is a unit the kitchen made: its STORNO is owed (printed
// as the screen ends), and "Drucken" prints nothing.
TEST_F(StationAccountOrders, AMinusHereAfterOneThereBeforeAReadTakesAUnitTheKitchenMade)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    dispatcher.setReadBackInterval(1h);
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    const QString seat = QStringLiteral("129");
    OrderScreenState *screen = nullptr;
    const quint64 id = nameThree(relay, seat, screen, 2);
    const Units before = unitsOn(kitchen, kDish);
    CartService office(context().network());
    auto cart = await(office.getCart(SeatId::from("/seat/" + seat)));
    ASSERT_TRUE(cart);
    std::vector<CartItem> lines = cart->items;
    lines.front().quantity = 2;
    lines.front().printedQuantity = 2;
    await(office.updateCart(cart->id, lines, std::nullopt, cart->updatedAt));
    ASSERT_TRUE(test::waitUntil([&] { return screen->cart().items.front().quantity == 2 && screen->cartSync().isIdle(); }));
    minus(*screen, kSchmarrn);
    idle();
    m_screen.reset();  // its queued STORNO goes with it
    idle();
    EXPECT_EQ(unitsOn(kitchen, kDish).cancelled - before.cancelled, 1);
    dispatcher.actOnOwed(id, NamedAction::Print);
    idle();
    const Units units = unitsOn(kitchen, kDish);
    EXPECT_EQ(units.ordered - before.ordered, 0);
    EXPECT_EQ(units.cancelled - before.cancelled, 1);
    EXPECT_TRUE(dispatcher.owedEntries(BranchId::from(u"1")).isEmpty());
}

// Two named tickets of one table, "Drucken" tapped on each in a row (the
// second while the first prints): each prints its own units once.
TEST_F(StationAccountOrders, DruckenOnTwoNamedTicketsOfATableInARowPrintsEachOnce)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    dispatcher.setReadBackInterval(1h);
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    const QString seat = QStringLiteral("124");
    OrderScreenState *screen = nullptr;
    const quint64 first = nameThree(relay, seat, screen);
    // The send ended on the map: the table opened again for two more.
    m_screen.reset();
    screen = &openSeat(seat, twoTillTimings(), test::fastClock(10));
    tap(*screen, kSchmarrn);
    tap(*screen, kSchmarrn);
    relay.delayNext("PUT /api/pos/cart", 0);  // the save before the claim passes
    relay.loseNextAnswer("PUT /api/pos/cart");
    test::cartPart(*screen).send();
    ASSERT_TRUE(test::waitUntil([&] { return dispatcher.owedEntries(BranchId::from(u"1")).size() == 2; }));
    m_screen.reset();
    idle();
    const quint64 second = dispatcher.owedEntries(BranchId::from(u"1")).back().id;
    ASSERT_NE(first, second);
    dispatcher.actOnOwed(first, NamedAction::Print);
    dispatcher.actOnOwed(second, NamedAction::Print);
    idle();
    const Units units = unitsOn(kitchen, kDish);
    EXPECT_EQ(units.ordered, 5);
    EXPECT_EQ(units.cancelled, 0);
    EXPECT_TRUE(dispatcher.owedEntries(BranchId::from(u"1")).isEmpty());
}

// "Weniger" at this till on a named Kaiserschmarrn while the table's
// read-back is on its way: the read goes out first, the minus lands (its
// answer held), the read comes back with the smaller count, then the
// minus's answer. The unit is taken off the entry once: "Drucken" prints
// the two the table holds, and no STORNO. Also the waiter's "Drucken" on
// the map while the minus's answer is still held (the screen left).
TEST_F(StationAccountOrders, AMinusCrossingTheTablesReadBackTakesItsUnitOnce)
{
    KitchenDispatcher &dispatcher = context().kitchenDispatcher();
    dispatcher.setReadBackInterval(1h);
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    for (const bool readCrosses : {true, false}) {
        SCOPED_TRACE(readCrosses ? "the read-back crosses the minus" : "Drucken while the minus's answer is held");
        const QString seat = readCrosses ? QStringLiteral("122") : QStringLiteral("121");
        const Units before = unitsOn(kitchen, kDish);
        OrderScreenState *screen = nullptr;
        const quint64 id = nameThree(relay, seat, screen);
        if (readCrosses) {
            relay.holdNext("GET /api/pos/cart?cartId");
            dispatcher.setReadBackInterval(20ms);
            ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }));
            dispatcher.setReadBackInterval(1h);
        }
        relay.holdNextAnswer("PUT /api/pos/cart");
        test::cartPart(*screen).decrease(indexOf(*screen, kSchmarrn));
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == (readCrosses ? 2 : 1); }));
        ASSERT_EQ(quantityOnServer(seat, kSchmarrn), 2);
        if (readCrosses) {
            relay.releaseFirstHeld();
            idle();  // the read's answer taken before the minus's
            relay.releaseHeld();
            settle(*screen);
            m_screen.reset();
            dispatcher.actOnOwed(id, NamedAction::Print);
        } else {
            m_screen.reset();
            dispatcher.actOnOwed(id, NamedAction::Print);
            idle();  // printed, or named still: the minus is this till's own and may not be seen yet
            relay.releaseHeld();
            // Once the minus is seen, the waiter's next "Drucken" prints what
            // is left (a tap while one prints joins it).
            ASSERT_TRUE(test::waitUntil([&] {
                if (dispatcher.owedEntries(BranchId::from(u"1")).isEmpty())
                    return true;
                dispatcher.actOnOwed(id, NamedAction::Print);
                return false;
            }));
        }
        idle();
        const Units units = unitsOn(kitchen, kDish);
        EXPECT_EQ(units.ordered - before.ordered, 2);
        EXPECT_EQ(units.cancelled - before.cancelled, 0);
        EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 2);
        EXPECT_TRUE(dispatcher.owedEntries(BranchId::from(u"1")).isEmpty());
    }
}

}  // namespace
}  // namespace velquarin

namespace velquarin {
namespace {

// Orders of ordinary taps at two real tills after three Kaiserschmarrn
// were named at A (the claim's answer lost). Each step is one run of a
// till: B's (a fresh till, closed again once its STORNO printed) or A's
// (its preferences kept, ended once idle).
struct TapStep {
    // 'A' or 'B'; 'L': two more units put on the line unsent (by the back
    // office), then A sends the table, its claim's answer lost; 'S': another
    // till's ticket of one more unit went out (seen on the saved cart only).
    char till;
    std::vector<const char *> args;
    int stornos = 0;  // B: STORNO tickets at the kitchen once its run is done
};
struct TapOrder {
    const char *name;
    std::vector<TapStep> steps;
    int ordered;     // Kaiserschmarrn on kitchen tickets after the naming
    int cancelled;   // on STORNO tickets
    qint64 held;     // the table's units in the end (open, or paid with `paid`)
    bool paid = false;
    // With two Espresso named beside them: the bar's units after the naming.
    int barOrdered = -1;
    int barCancelled = -1;
};
void PrintTo(const TapOrder &c, std::ostream *os) { *os << c.name; }

const char *const S = "/product/kaiserschmarrn";
const char *const E = "/product/espresso";
const TapOrder kTapOrders[] = {
    // Another till's ticket of one more went out (not on this kitchen's
    // simulator); A, not knowing, cancels one: a named one goes.
    {"MoreThereThenMinusHereDrucken",
     {{'S', {}}, {'A', {"--minus", S, "--then", "back", "--owed", "print"}}}, 2, 0, 3},
    {"MoreThereThenMinusHereAngekommen",
     {{'S', {}}, {'A', {"--minus", S, "--then", "back", "--owed", "arrived"}}}, 0, 1, 3},
    // The same, and A clears the table: the other till's unit was made.
    {"MoreThereThenClearHereDrucken",
     {{'S', {}}, {'A', {"--then", "clear", "--owed", "print"}}}, 0, 1, 0},
    {"MoreThereThenClearHereAngekommen",
     {{'S', {}}, {'A', {"--then", "clear", "--owed", "arrived"}}}, 0, 4, 0},
    // "Weniger" here, then "Stornieren" there.
    {"MinusHereThenClearThereDrucken",
     {{'A', {"--minus", S, "--then", "back"}}, {'B', {"--then", "clear"}, 1}, {'A', {"--owed", "print"}}}, 0, 2, 0},
    {"MinusHereThenClearThereAngekommen",
     {{'A', {"--minus", S, "--then", "back"}}, {'B', {"--then", "clear"}, 1}, {'A', {"--owed", "arrived"}}}, 0, 3, 0},
    // Each till "Weniger" once.
    {"MinusHereThenThereDrucken",
     {{'A', {"--minus", S, "--then", "back"}}, {'B', {"--minus", S, "--then", "back"}, 1}, {'A', {"--owed", "print"}}},
     1, 1, 1},
    {"MinusHereThenThereAngekommen",
     {{'A', {"--minus", S, "--then", "back"}}, {'B', {"--minus", S, "--then", "back"}, 1}, {'A', {"--owed", "arrived"}}},
     0, 2, 1},
    // A pays after B's "Weniger".
    {"MinusThereThenPaidHereDrucken",
     {{'B', {"--minus", S, "--then", "back"}, 1}, {'A', {"--then", "pay", "--owed", "print"}}}, 2, 1, 2, true},
    // "Drucken" tapped twice after A's own "Weniger".
    {"MinusHereDruckenTwice", {{'A', {"--minus", S, "--then", "back", "--owed", "twice"}}}, 2, 0, 2},
    // "Angekommen", then "Weniger": its STORNO at once.
    {"AngekommenThenMinusHere", {{'A', {"--owed", "arrived"}}, {'A', {"--minus", S, "--then", "back"}}}, 0, 1, 2},
    // A sends one more itself, then "Weniger": the named unit goes first.
    {"MoreHereThenMinusHereDrucken",
     {{'A', {"--tap", S, "--then", "send"}}, {'A', {"--minus", S, "--then", "back", "--owed", "print"}}}, 1 + 2, 0, 3},
    // Two more sent, that claim's answer lost too: two entries name the line.
    {"TwoEntriesMinusThereDrucken",
     {{'L', {}}, {'B', {"--minus", S, "--then", "back"}, 1}, {'A', {"--owed", "print"}}}, 4, 1, 4},
    {"TwoEntriesMinusHereDrucken", {{'L', {}}, {'A', {"--minus", S, "--then", "back", "--owed", "print"}}},
     4, 0, 4},
    {"TwoEntriesMinusHereAngekommen",
     {{'L', {}}, {'A', {"--minus", S, "--then", "back", "--owed", "arrived"}}}, 0, 1, 4},
    {"TwoEntriesClearThereDrucken", {{'L', {}}, {'B', {"--then", "clear"}, 1}, {'A', {"--owed", "print"}}},
     0, 5, 0},
    // Kitchen and bar named at once, a "Weniger" of each, here or there.
    {"BothStationsMinusHereDrucken", {{'A', {"--minus", S, "--minus", E, "--then", "back", "--owed", "print"}}}, 2, 0, 2,
     false, 1, 0},
    {"BothStationsMinusHereAngekommen", {{'A', {"--minus", S, "--minus", E, "--then", "back", "--owed", "arrived"}}}, 0,
     1, 2, false, 0, 1},
    {"BothStationsMinusThereDrucken",
     {{'B', {"--minus", S, "--minus", E, "--then", "back"}, 1}, {'A', {"--owed", "print"}}}, 2, 1, 2, false, 1, 1},
    {"MoreHereThenMinusHereAngekommen",
     {{'A', {"--tap", S, "--then", "send"}}, {'A', {"--minus", S, "--then", "back", "--owed", "arrived"}}}, 1, 1, 3},
};

class StationAccountTaps : public TillProcesses, public testing::WithParamInterface<TapOrder> {};

TEST_P(StationAccountTaps, EveryUnitIsMadeOnceAndPaidOnceOrCancelledAndNotMade)
{
    const TapOrder &c = GetParam();
    const QString seat = QStringLiteral("123");
    std::vector<CartItem> lines{cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)};
    if (c.barOrdered >= 0)
        lines.push_back(cartLine("e", kEspresso, "Espresso", 2, 0, 20, 2.8));
    serverLinesOn(seat, lines);
    test::TillProcess a;
    ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
    const qsizetype from = kitchen->jobs().size();
    ASSERT_TRUE(bar->jobs().isEmpty());
    ASSERT_EQ(printedOnServer(seat, kSchmarrn), 3);
    for (const TapStep &step : c.steps) {
        QStringList args{"--seat", seat};
        for (const char *arg : step.args)
            args << QString::fromUtf8(arg);
        if (step.till == 'L' || step.till == 'S') {
            CartService office(context().network());
            const auto cart = await(office.getCart(SeatId::from("/seat/" + seat)));
            ASSERT_TRUE(cart && cart->items.size() == 1u);
            std::vector<CartItem> lines = cart->items;
            lines[0].quantity += step.till == 'L' ? 2 : 1;
            if (step.till == 'S')
                lines[0].printedQuantity = lines[0].quantity;
            await(office.updateCart(cart->id, lines, std::nullopt, cart->updatedAt));
            if (step.till == 'L')
                ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
            continue;
        }
        if (step.till == 'B') {
            ASSERT_NO_FATAL_FAILURE(otherTill(args, stornoTickets() + step.stornos));
            continue;
        }
        a.start(QStringList{"--server", server().baseUrl(), "--quit-when-idle"} + args);
        ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    }
    const Units units = kitchenUnitsFrom(from);
    EXPECT_EQ(units.ordered, c.ordered) << a.log();
    EXPECT_EQ(units.cancelled, c.cancelled) << a.log();
    EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
    EXPECT_EQ(c.paid ? paidOnInvoices(seat) : quantityOnServer(seat, kSchmarrn), c.held);
    if (c.barOrdered >= 0) {
        const Units espresso = unitsOn(bar, "Espresso");
        EXPECT_EQ(espresso.ordered, c.barOrdered);
        EXPECT_EQ(espresso.cancelled, c.barCancelled);
        EXPECT_EQ(quantityOnServer(seat, kEspresso), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, StationAccountTaps, testing::ValuesIn(kTapOrders),
                         [](const testing::TestParamInfo<TapOrder> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velquarin

namespace velquarin {
namespace {

class StationAccountMinusKill : public TillProcesses {};

// "Weniger" at A on a named Kaiserschmarrn, A killed while the write's
// answer is held (it landed) or its request is held (it lands after the
// restart): the minus was kept from the tap, so at the next start it takes
// the named unit, whose STORNO waits on the entry.
TEST_F(StationAccountMinusKill, AMinusOnANamedUnitSurvivesAKill)
{
    const struct {
        const char *name;
        bool landed;
        const char *answer;
        int ordered;
        int cancelled;
    } cases[] = {
        {"the write landed, Drucken", true, "print", 2, 0},
        {"the write landed, Angekommen", true, "arrived", 0, 1},
        {"the write lands after the restart, Drucken", false, "print", 2, 0},
    };
    int seatNo = 123;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QString::number(++seatNo);
        serverLinesOn(seat, {cartLine("s", kSchmarrn, kDish, 3, 0, 10, 8.9)});
        test::TillProcess a;
        ASSERT_NO_FATAL_FAILURE(nameByALostClaim(a, seat));
        const qsizetype from = kitchen->jobs().size();
        test::HttpRelay relay(server().port());
        a.start({"--server", relay.url(), "--seat", seat, "--minus", kSchmarrn, "--hold"});
        ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
        if (c.landed)
            relay.holdNextAnswer("PUT /api/pos/cart");
        else
            relay.holdNext("PUT /api/pos/cart");
        a.write("go\n");
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << a.log();
        a.process.kill();
        ASSERT_TRUE(a.waitForEnd(10s));
        a.start({"--server", relay.url(), "--quit-when-idle", "--owed", c.answer});
        if (!c.landed) {
            // The restart reads the table at the stamp the write goes on, then the write lands.
            const int reads = relay.delivered("GET /api/pos/cart?seatId");
            ASSERT_TRUE(test::waitUntil([&] { return relay.delivered("GET /api/pos/cart?seatId") > reads; }, 60s)) << a.log();
            relay.releaseHeld();
        }
        ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        if (!c.landed && a.output().contains("NAMED ")) {
            // "Drucken" while the minus's fate was open is refused and says
            // why; tapped again once the till has settled it, it prints.
            EXPECT_TRUE(a.output().contains("der Tisch ist gerade nicht lesbar")) << a.log();
            EXPECT_EQ(kitchenUnitsFrom(from).ordered, 0);
            a.start({"--server", relay.url(), "--quit-when-idle", "--owed", c.answer});
            ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
            ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        }
        EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
        const Units units = kitchenUnitsFrom(from);
        EXPECT_EQ(units.ordered, c.ordered) << a.log();
        EXPECT_EQ(units.cancelled, c.cancelled) << a.log();
        EXPECT_EQ(quantityOnServer(seat, kSchmarrn), 2);
    }
}

}  // namespace
}  // namespace velquarin
