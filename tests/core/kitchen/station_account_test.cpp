// The station account driven through every order of a few events after a
// named entry, against a model of the station, the other till and a guest
// who cancels first what has not come.
#include "services/kitchen/station_account.h"

#include "utils/json_reader.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <sstream>
#include <vector>

using namespace velquarin;

namespace {

enum class Event {
    MinusHere,       // "Weniger" at this till
    MinusHereTwice,  // two taps, the second within the first write's round trip
    MinusThere,      // "Weniger" at the other till (its STORNO goes out at once)
    ClearHere,       // "Stornieren" at this till
    ClearThere,
    PayHere,
    PayThere,
    Restart,    // this till ends and starts again on its store
    SendThere,  // the other till adds a unit and sends it
    SendHere,
};
constexpr Event kEvents[] = {Event::MinusHere, Event::MinusHereTwice, Event::MinusThere, Event::ClearHere,
                             Event::ClearThere, Event::PayHere,       Event::PayThere,   Event::Restart,
                             Event::SendThere, Event::SendHere};
const char *nameOf(Event e)
{
    static const char *const names[] = {"MinusHere", "MinusHereTwice", "MinusThere", "ClearHere", "ClearThere",
                                        "PayHere",   "PayThere",       "Restart",    "SendThere", "SendHere"};
    return names[int(e)];
}

const StationAccount::Line kLine = QStringLiteral("/seat/13|espresso");
const StationAccount::Entry kEntry = QStringLiteral("entry-1");

// One table's line, the station and the guest as they truly are, and this
// till's account of them.
struct World {
    // The server's cart of the table.
    enum class Table { Open, Paid, Cleared } table = Table::Open;
    qint64 quantity = 0;
    qint64 printed = 0;
    qint64 paid = 0;  // units on the invoice once paid
    // Units of the named entry on the table whose ticket never came.
    qint64 neverCame = 0;
    qint64 made = 0;                // units the station made
    qint64 cancelledAfterMade = 0;  // by the guest, after the station made them
    qint64 madeAndCancelledHere = 0;  // of those, cancelled at this till
    // This till.
    StationAccount account;
    qint64 stornoHere = 0;  // units on this till's STORNO tickets
    qint64 printedHere = 0;  // units on this till's order tickets after the entry was named

    qint64 onTable() const { return table == Table::Paid ? paid : quantity; }

    // One printed unit leaves the table: the guest's unit that never came
    // goes first, else one the station made.
    void cancelOne(bool here)
    {
        if (neverCame > 0) {
            --neverCame;
            return;
        }
        ++cancelledAfterMade;
        if (here)
            ++madeAndCancelledHere;
    }
    // "Weniger": unprinted units go first, printed ones are cancelled.
    void minus(bool here)
    {
        if (table != Table::Open || quantity == 0)
            return;
        const bool printedUnit = quantity <= printed;
        --quantity;
        printed = std::min(printed, quantity);
        if (!printedUnit)
            return;
        cancelOne(here);
        if (here)
            stornoHere += account.cancelHere(kLine, 1);
    }
    void clear(bool here)
    {
        if (table != Table::Open)
            return;
        for (qint64 i = 0; i < printed; ++i)
            cancelOne(here);
        if (here)
            stornoHere += account.cancelHere(kLine, printed);
        quantity = printed = 0;
        table = Table::Cleared;
    }
    void pay(bool here)
    {
        if (table != Table::Open)
            return;
        // The booking prints what no ticket carried yet.
        const qint64 unprinted = quantity - printed;
        made += unprinted;
        if (here)
            account.sent(kLine, unprinted);
        paid = quantity;
        quantity = printed = 0;
        table = Table::Paid;
    }
    void send(bool here)
    {
        if (table != Table::Open)
            return;
        ++quantity;
        ++printed;
        ++made;
        if (here)
            account.sent(kLine, 1);
    }
    void apply(Event e)
    {
        switch (e) {
        case Event::MinusHere:
            minus(true);
            break;
        case Event::MinusHereTwice:
            minus(true);
            minus(true);
            break;
        case Event::MinusThere:
            minus(false);
            break;
        case Event::ClearHere:
            clear(true);
            break;
        case Event::ClearThere:
            clear(false);
            break;
        case Event::PayHere:
            pay(true);
            break;
        case Event::PayThere:
            pay(false);
            break;
        case Event::Restart:
            account = StationAccount::fromJson(account.toJson());
            break;
        case Event::SendThere:
            send(false);
            break;
        case Event::SendHere:
            send(true);
            break;
        }
    }
    // This till reads the table (its map's refresh between two taps, and
    // before the waiter's answer).
    void readBack() { account.savedBack(kLine, table == Table::Open ? printed : table == Table::Paid ? paid : 0); }
};

struct Start {
    qint64 sureBefore;  // units of the line surely made before the entry
    qint64 named;       // units the entry names
    bool cameOut;       // its ticket truly came out
};

std::string describe(const Start &s, const std::vector<Event> &events)
{
    std::ostringstream out;
    out << "sure " << s.sureBefore << ", named " << s.named << (s.cameOut ? ", came out" : ", never came") << ":";
    for (Event e : events)
        out << ' ' << nameOf(e);
    return out.str();
}

// Runs one sequence and answers what broke (empty: nothing).
std::string run(const Start &start, const std::vector<Event> &events)
{
    World w;
    w.quantity = w.printed = start.sureBefore + start.named;
    w.made = start.sureBefore + (start.cameOut ? start.named : 0);
    w.neverCame = start.cameOut ? 0 : start.named;
    w.account.name(kEntry, kLine, start.named, start.sureBefore);
    for (Event e : events) {
        w.apply(e);
        w.readBack();
    }
    // The waiter asks at the station and answers truly.
    w.readBack();
    if (start.cameOut) {
        w.stornoHere += w.account.arrived(kEntry)[kLine];
    } else {
        const qint64 units = w.account.print(kEntry)[kLine];
        w.printedHere += units;
        w.made += units;
        if (units > w.onTable())
            return "an order ticket carries more than the table holds";
    }
    std::ostringstream broke;
    if (w.made != w.onTable() + w.cancelledAfterMade)
        broke << "made " << w.made << " != on the table " << w.onTable() << " + cancelled after made "
              << w.cancelledAfterMade << "; ";
    if (w.stornoHere != w.madeAndCancelledHere)
        broke << "STORNO here " << w.stornoHere << " != made units cancelled here " << w.madeAndCancelledHere << "; ";
    if (!w.account.empty())
        broke << "the account still holds the line; ";
    return broke.str();
}

}  // namespace

// Every sequence of up to four events, from each start: a named entry of one
// or two units, with none or two units surely made before, its ticket out or not.
TEST(StationAccountTable, EveryOrderOfEventsMakesWhatIsPaidOnceAndCancelsOnlyWhatWasMade)
{
    std::vector<std::vector<Event>> sequences{{}};
    for (size_t from = 0, length = 0; length < 4; ++length) {
        const size_t to = sequences.size();
        for (size_t i = from; i < to; ++i) {
            for (Event e : kEvents) {
                std::vector<Event> longer = sequences[i];
                longer.push_back(e);
                sequences.push_back(std::move(longer));
            }
        }
        from = to;
    }
    int runs = 0;
    int failures = 0;
    for (qint64 sure : {0, 2}) {
        for (qint64 named : {1, 2}) {
            for (bool out : {false, true}) {
                const Start start{sure, named, out};
                for (const auto &events : sequences) {
                    ++runs;
                    const std::string broke = run(start, events);
                    if (!broke.empty() && ++failures <= 20)
                        ADD_FAILURE() << describe(start, events) << " — " << broke;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << runs << " runs";
}

// The account by hand where the table's rows are hard to read: the rule
// that a cancellation takes the doubtful units first, at either till.
TEST(StationAccountTable, ACancellationTakesTheUnitsInDoubtFirst)
{
    // Two Espresso made, a third named: this till's "Weniger" waits on the entry.
    StationAccount here;
    here.name(kEntry, kLine, 1, 2);
    EXPECT_EQ(here.cancelHere(kLine, 1), 0);
    EXPECT_EQ(here.waiting(kEntry)[kLine], 1);
    EXPECT_EQ(here.print(kEntry).count(kLine), 0u) << "Drucken prints nothing";

    // The other till's "Weniger" (seen as one printed unit less): Drucken prints nothing.
    StationAccount there;
    there.name(kEntry, kLine, 1, 2);
    there.savedBack(kLine, 2);
    EXPECT_EQ(there.print(kEntry).count(kLine), 0u);

    // Two quick taps on a named line of three: both wait, nothing goes out now.
    StationAccount twice;
    twice.name(kEntry, kLine, 3, 0);
    EXPECT_EQ(twice.cancelHere(kLine, 1), 0);
    EXPECT_EQ(twice.cancelHere(kLine, 1), 0);
    EXPECT_EQ(twice.named(kEntry)[kLine], 1);
    EXPECT_EQ(twice.arrived(kEntry)[kLine], 2) << "Angekommen owes both";

    // The other till sent one more, and this till clears the table before
    // it read the table again: the named units wait, the other till's unit
    // is owed its STORNO now.
    StationAccount unread;
    unread.name(kEntry, kLine, 3, 0);
    EXPECT_EQ(unread.cancelHere(kLine, 4), 1);
    EXPECT_EQ(unread.waiting(kEntry)[kLine], 3);
}

// "Drucken" counts the units as there while the ticket prints; a print that
// fails (or a till that ends under it) puts them back in doubt with their
// waiting STORNO, and a cancellation meanwhile was owed at once.
TEST(StationAccountTable, AFailedDruckenPutsItsUnitsBackInDoubt)
{
    StationAccount account;
    account.name(kEntry, kLine, 2, 1);
    EXPECT_EQ(account.cancelHere(kLine, 1), 0);
    const auto named = account.named(kEntry);
    const auto waiting = account.waiting(kEntry);
    EXPECT_EQ(account.print(kEntry)[kLine], 1);
    EXPECT_EQ(account.sure(kLine), 2);
    EXPECT_TRUE(account.empty()) << "nothing is named any more";
    account.reopen(kEntry, named, waiting);
    EXPECT_EQ(account.sure(kLine), 1);
    EXPECT_EQ(account.named(kEntry), named);
    EXPECT_EQ(account.waiting(kEntry), waiting);

    StationAccount printing;
    printing.name(kEntry, kLine, 1, 2);
    const auto units = printing.print(kEntry);
    printing.name(QStringLiteral("entry-2"), kLine, 1, 3);  // another event came first: the line starts anew
    printing.reopen(kEntry, units, {});
    EXPECT_EQ(printing.named(kEntry)[kLine], 1);
    EXPECT_EQ(printing.sure(kLine), 2);
}

TEST(StationAccountTable, AStoredAccountThatDoesNotReadFailsWhole)
{
    StationAccount account;
    account.name(kEntry, kLine, 2, 1);
    account.cancelHere(kLine, 1);
    EXPECT_EQ(StationAccount::fromJson(account.toJson()), account);
    const QJsonObject line = account.toJson().value("lines").toArray().first().toObject();
    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject changed = line;
        changed.insert(QLatin1String(key), value);
        return QJsonObject{{"lines", QJsonArray{changed}}};
    };
    const QJsonObject damaged[] = {
        {{"lines", QJsonObject{}}},
        {{"lines", QJsonArray{1}}},
        with("sure", "1"),
        with("sure", -1),
        with("named", QJsonArray{}),
        with("named", QJsonObject{{kEntry, "2"}}),
        with("waiting", QJsonObject{{kEntry, 1.5}}),
        with("line", QJsonValue()),
    };
    for (const QJsonObject &json : damaged)
        EXPECT_THROW(StationAccount::fromJson(json), JsonFormatError) << QJsonDocument(json).toJson().toStdString();
}
