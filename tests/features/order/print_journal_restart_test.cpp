// Every printed document that must come out once, the till (a child
// process) killed before its first byte, after its bytes, or closed while a
// start resumes it, and started again on the same preferences, the waiter
// taking the action the screen offers. Judged by the printer simulators and
// the stand-in's records: every unit, STORNO and report once, a document
// named only where its bytes went out, and nothing named that was never made.
#include "order_fixture.h"
#include "till_process.h"

#include "features/closing/closing_fixture.h"
#include "printer_simulator.h"
#include "services/closing_service.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "utils/preferences.h"
#include "support/http_relay.h"
#include "support/kitchen_fixture.h"

#include "dev_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::cartLine;

const QString kSchmarrn = QStringLiteral("/product/kaiserschmarrn");
const QString kCola = QStringLiteral("/product/cola");

// Where a station's job stands when the till is killed.
enum class Cut { Done, BeforeTheBytes, AfterTheBytes, NotBegun };

// Before its bytes: the printer's status before the job is held while the
// till lives; after them: the status after the bytes is.
void slowDown(sim::PrinterSimulator &printer, Cut cut)
{
    using Hold = sim::PrinterSimulator::StatusHold;
    printer.holdStatusAnswers(cut == Cut::BeforeTheBytes  ? Hold::All
                              : cut == Cut::AfterTheBytes ? Hold::AfterData
                                                          : Hold::None);
}

// The units of `name` on a printer's tickets, STORNO tickets or the others.
int unitsOn(const sim::PrinterSimulator &printer, const QString &name, bool storno)
{
    int units = 0;
    const QRegularExpression line(QStringLiteral("(\\d+)x ") + QRegularExpression::escape(name) + u'$',
                                  QRegularExpression::MultilineOption);
    for (const auto &job : printer.jobs()) {
        if (job.text.contains(QStringLiteral("STORNO")) != storno)
            continue;
        for (auto it = line.globalMatch(job.text); it.hasNext();)
            units += it.next().captured(1).toInt();
    }
    return units;
}

using Status = sim::PrinterSimulator::StatusAfterData;
// Past the till's 8 s wait for the status after a job.
constexpr int kLateStatusMs = 12000;

// ---- station tickets ---------------------------------------------------------

struct StationCase {
    const char *name;
    const char *seat;
    const char *then;  // send, pay (the units a payment owes), clear (a STORNO)
    Cut kitchen;
    Cut bar;
    // The waiter's action on the map after the restart: "all" ("Jetzt
    // drucken"), "print" (each named ticket's own "Drucken"), "twice" (that
    // tapped twice in a row) or "arrived" ("Angekommen").
    const char *action;
    // How the kitchen printer meets the waiter's print after the restart:
    // its status after the bytes answered as set (it prints), or off
    // (out of paper: nothing comes out, nothing went out).
    Status kitchenReprint = Status::Right;
    bool kitchenOffAtReprint = false;
};

void PrintTo(const StationCase &c, std::ostream *os) { *os << c.name; }

class StationTicketCut : public test::OrderScreenTest, public ::testing::WithParamInterface<StationCase> {
protected:
    void SetUp() override
    {
        OrderScreenTest::SetUp();
        ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    }
    int units(const sim::PrinterSimulator &printer, const QString &name) const
    {
        return unitsOn(printer, name, QByteArray(GetParam().then) == "clear");
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
};

// Kitchen: 2 Kaiserschmarrn; bar: 3 colas. A ticket cut after its bytes
// came out (the kill ended its job at the printer); it prints a second time
// only at the waiter's own print of it.
TEST_P(StationTicketCut, EachUnitOnceAndAMaybeOnlyWhereItsBytesWentOut)
{
    const StationCase &c = GetParam();
    const QString dish = QStringLiteral("Kaiserschmarrn");
    const QString drink = QStringLiteral("Cola 0,33 l");
    const bool storno = QByteArray(c.then) == "clear";
    const bool pay = QByteArray(c.then) == "pay";
    const qint64 printedBefore = storno ? 1 : 0;  // a STORNO cancels printed units
    serverLinesOn(c.seat, {cartLine("s", kSchmarrn, dish, 2, 2 * printedBefore, 10, 8.9),
                           cartLine("c", kCola, drink, 3, 3 * printedBefore, 20, 3.5)});
    test::TillProcess till;
    if (pay) {
        // Both printers out of paper at "Bon drucken": the units are kept.
        ASSERT_TRUE(test::payWhileStationsAreOut(till, server().baseUrl(), c.seat, {kitchen.get(), bar.get()}));
        ASSERT_EQ(units(*kitchen, dish), 0);
    }
    slowDown(*kitchen, c.kitchen);
    slowDown(*bar, c.bar);
    const int kitchenConnections = kitchen->connections();
    const int kitchenData = kitchen->dataConnections();
    const int barConnections = bar->connections();
    const int barData = bar->dataConnections();
    if (pay)
        till.start({"--quit-when-idle"});
    else
        till.start({"--server", server().baseUrl(), "--seat", c.seat, "--then", c.then});
    const auto reached = [](Cut cut, const sim::PrinterSimulator &printer, int connections, int data, int printed) {
        switch (cut) {
        case Cut::Done:
            return printed > 0 && printer.openConnections() == 0;
        case Cut::BeforeTheBytes:
            return printer.connections() > connections;
        case Cut::AfterTheBytes:
            return printer.dataConnections() > data;
        case Cut::NotBegun:
            return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        return reached(c.kitchen, *kitchen, kitchenConnections, kitchenData, units(*kitchen, dish)) &&
               reached(c.bar, *bar, barConnections, barData, units(*bar, drink));
    }, 60s)) << till.log();
    till.process.kill();
    ASSERT_TRUE(till.waitForEnd(10s));
    kitchen->releaseStatusAnswers();
    bar->releaseStatusAnswers();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->openConnections() == 0 && bar->openConnections() == 0; }));

    // The next start, and the waiter's action on what the map names. For
    // "Jetzt drucken" the bar is out of paper as the start tries its
    // ticket, so the map owes one with no byte out beside the named one,
    // and the paper is back before the tap.
    const QString action = QString::fromLatin1(c.action);
    const bool jetztDrucken = action == QStringLiteral("all");
    if (jetztDrucken)
        bar->setFault(sim::PrinterSimulator::Fault::PaperOut);
    kitchen->setStatusAfterData(c.kitchenReprint, kLateStatusMs);
    if (c.kitchenOffAtReprint)
        kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);
    till.start(jetztDrucken ? QStringList{"--quit-when-idle", "--print-owed", "--hold"}
                            : QStringList{"--quit-when-idle", "--owed", action});
    if (jetztDrucken) {
        ASSERT_TRUE(till.waitFor("OWED SHOWN", 60s)) << till.log();
        bar->setFault(sim::PrinterSimulator::Fault::None);
        till.write("go\n");
    }
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->openConnections() == 0; }));
    kitchen->setStatusAfterData(Status::Right);
    kitchen->setFault(sim::PrinterSimulator::Fault::None);
    const bool reprints = action == QStringLiteral("print") || action == QStringLiteral("twice");
    const auto expected = [&](Cut cut, int units, bool off = false) {
        return cut == Cut::AfterTheBytes && reprints && !off ? 2 * units : units;
    };
    // A named ticket whose print the printer did not confirm, or that
    // reached no printer, stays named; one that printed leaves the list.
    const bool kitchenStaysNamed = c.kitchenOffAtReprint || (c.kitchenReprint != Status::Right &&
                                                             c.kitchenReprint != Status::ThreeBytes);
    EXPECT_EQ(till.output().contains(QStringLiteral("NAMED ")), kitchenStaysNamed || jetztDrucken) << till.log();
    const int kitchenUnits = 2;
    const int barUnits = 3;
    EXPECT_EQ(units(*kitchen, dish), expected(c.kitchen, kitchenUnits, c.kitchenOffAtReprint)) << till.log();
    EXPECT_EQ(units(*bar, drink), expected(c.bar, barUnits)) << till.log();
    const QString ticket = storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon");
    const auto named = [&](const QString &station) {
        return till.output().contains(ticket + u' ' + station + QStringLiteral(" beim Beenden unterbrochen"));
    };
    EXPECT_EQ(named(QStringLiteral("KÜCHE")), c.kitchen == Cut::AfterTheBytes) << till.log();
    EXPECT_EQ(named(QStringLiteral("THEKE")), c.bar == Cut::AfterTheBytes) << till.log();
    const int maybes = int(c.kitchen == Cut::AfterTheBytes) + int(c.bar == Cut::AfterTheBytes);
    // Printed at its own tap, or taken off as arrived, its warning goes;
    // "Jetzt drucken" leaves it named.
    EXPECT_EQ(till.output().count(QStringLiteral("WITHDRAWN")),
              action == QStringLiteral("all") ? 0 : maybes - int(kitchenStaysNamed))
        << till.log();
    // Its failed print says so.
    if (kitchenStaysNamed)
        EXPECT_TRUE(till.output().contains(c.kitchenOffAtReprint ? QStringLiteral("Bon nicht gedruckt")
                                                                 : ticket + QStringLiteral(" vom Drucker nicht bestätigt")))
            << till.log();

    // A start after that prints nothing more; what "Jetzt drucken" left is
    // still named, what the waiter settled is not.
    till.start({"--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_EQ(units(*kitchen, dish), expected(c.kitchen, kitchenUnits, c.kitchenOffAtReprint)) << till.log();
    EXPECT_EQ(units(*bar, drink), expected(c.bar, barUnits)) << till.log();
    if (action != QStringLiteral("all"))
        EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
    EXPECT_EQ(till.output().contains(QStringLiteral("NAMED ")), kitchenStaysNamed || jetztDrucken) << till.log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationTicketCut,
    ::testing::Values(
        StationCase{"SendKitchenAfterBarBefore_JetztDrucken", "113", "send", Cut::AfterTheBytes, Cut::BeforeTheBytes, "all"},
        StationCase{"SendKitchenAfterBarAfter_EachPrint", "114", "send", Cut::AfterTheBytes, Cut::AfterTheBytes, "print"},
        StationCase{"SendKitchenAfterBarPrinted_Arrived", "115", "send", Cut::AfterTheBytes, Cut::Done, "arrived"},
        StationCase{"SendKitchenAfter_PrintTappedTwice", "116", "send", Cut::AfterTheBytes, Cut::Done, "twice"},
        StationCase{"PaidUnitsKitchenAfterBarBefore_JetztDrucken", "125", "pay", Cut::AfterTheBytes, Cut::BeforeTheBytes, "all"},
        StationCase{"PaidUnitsKitchenAfter_Arrived", "127", "pay", Cut::AfterTheBytes, Cut::Done, "arrived"},
        StationCase{"StornoKitchenAfter_EachPrint", "128", "clear", Cut::AfterTheBytes, Cut::NotBegun, "print"},
        StationCase{"StornoBarAfter_Arrived", "129", "clear", Cut::Done, Cut::AfterTheBytes, "arrived"},
        // The waiter's print of the named ticket: the printer takes the
        // bytes and answers its status badly, late or never. It may have
        // printed, so the ticket stays named and no start prints it.
        StationCase{"SendKitchenAfter_PrintBadStatus", "117", "send", Cut::AfterTheBytes, Cut::Done, "print", Status::Bad},
        StationCase{"SendKitchenAfter_PrintThreeByteStatus", "118", "send", Cut::AfterTheBytes, Cut::Done, "print",
                    Status::ThreeBytes},
        StationCase{"PaidUnitsKitchenAfter_PrintNoStatus", "126", "pay", Cut::AfterTheBytes, Cut::Done, "print",
                    Status::Never},
        StationCase{"StornoKitchenAfter_PrintLateStatus", "130", "clear", Cut::AfterTheBytes, Cut::NotBegun, "print",
                    Status::Late},
        // The waiter's print while the printer is off: still named, and said.
        StationCase{"SendKitchenAfter_PrintWhileOff", "119", "send", Cut::AfterTheBytes, Cut::Done, "print",
                    Status::Right, true}),
    [](const ::testing::TestParamInfo<StationCase> &info) { return std::string(info.param.name); });

// ---- day closing reports -----------------------------------------------------

struct ReportCase {
    const char *name;
    Cut report;          // where the create's own report stands at the kill
    const char *action;  // the waiter's action on the closing screen after the restart ("": none)
    int reports;         // TAGESABSCHLUSS jobs in the end
    bool closed = false;  // the window closed instead of a kill
    // Killed before its bytes, then the start that resumes it killed after them.
    bool killedWhileResumed = false;
    // Not killed: the printer takes the create's report and answers its
    // status after the bytes so; the till is closed after that.
    Status first = Status::Right;
    // The status after the bytes of the waiter's print after the restart.
    Status reprint = Status::Right;
};

void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }

class DayReport : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        ASSERT_TRUE(printer.listen());
        dev::exec(server().db(),
                  "UPDATE branches SET data = json_set(data, '$.printer', json_object('ipAddress', '127.0.0.1', "
                  "'port', ?, 'model', 'tm-m30')) WHERE id = '/branch/1'",
                  {printer.port()});
        test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    }
    int reports() const
    {
        int n = 0;
        for (const auto &job : printer.jobs())
            n += job.text.contains(QStringLiteral("TAGESABSCHLUSS")) ? 1 : 0;
        return n;
    }
    int closings() { return dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(); }
    QByteArray nextClosingRead()
    {
        const QVariant next = dev::scalar(server().db(), "SELECT next FROM dev_ids WHERE prefix = '/turnover/'");
        return "GET /api/pos/turnover/" + QByteArray::number(next.isValid() ? next.toLongLong() : 1000) + " ";
    }

    // "Tagesabschluss" in `till` through `relay`; the till is closed once it
    // names the closing's report as owed.
    static void closeDayThenQuit(test::TillProcess &till, test::HttpRelay &relay)
    {
        till.start({"--server", relay.url(), "--close-day"});
        ASSERT_TRUE(till.waitFor("CLOSING", 60s)) << till.log();
        ASSERT_TRUE(till.waitFor("OWED REPORT", 60s)) << till.log();
        till.write("close\n");
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    }

    sim::PrinterSimulator printer;
};

// A closing's report cut by the till's end, as the day's and the interim
// closing's reports share it: they differ only in their switch, their title
// on paper, the table their closing lands in and the words that name them.
struct ReportKind {
    QStringList switches;  // of the test till, besides the one making the closing
    QString title;         // on paper
    const char *closingsTable;
    QString namedText;     // what names a report whose bytes went out
};

class ReportCut : public DayReport, public ::testing::WithParamInterface<ReportCase> {
protected:
    int reportsOf(const ReportKind &kind) const
    {
        int n = 0;
        for (const auto &job : printer.jobs())
            n += job.text.contains(kind.title) ? 1 : 0;
        return n;
    }
    int closingsOf(const ReportKind &kind)
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(kind.closingsTable)))
            .toInt();
    }
    // The closing made with its report, the till killed (or its window
    // closed) while the report is at the printer, then started again with
    // the case's action: a report with no byte out prints by itself; one
    // whose bytes went out is named and printed only at the waiter's
    // "Bericht drucken" for it, or taken off at "Angekommen".
    void run(const ReportKind &kind);
};

void ReportCut::run(const ReportKind &kind)
{
    const ReportCase &c = GetParam();
    const bool statusCut = c.first != Status::Right;
    if (statusCut)
        printer.setStatusAfterData(c.first, kLateStatusMs);
    else
        slowDown(printer, c.report);
    const int data = printer.dataConnections();
    const int connections = printer.connections();
    test::TillProcess till;
    till.start(QStringList{"--server", server().baseUrl(), "--close-day"} + kind.switches);
    ASSERT_TRUE(till.waitFor("CLOSING", 60s)) << till.log();
    ASSERT_TRUE(test::waitUntil([&] {
        return c.report == Cut::AfterTheBytes ? printer.dataConnections() > data : printer.connections() > connections;
    }, 60s)) << till.log();
    if (statusCut) {
        // The till gives up on the status and closes the connection; the
        // day closing's screen then names the report (its create has ended).
        ASSERT_TRUE(test::waitUntil([&] { return printer.openConnections() == 0; }, 60s)) << till.log();
        if (!kind.switches.contains(QStringLiteral("--interim")))
            ASSERT_TRUE(till.waitFor("OWED REPORT", 60s)) << till.log();
        printer.setStatusAfterData(Status::Right);
        till.write("close\n");
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    } else if (c.closed) {
        till.write("close\n");  // the quit waits its 5 s for the printer, then ends
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    } else {
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
    }
    printer.releaseStatusAnswers();
    ASSERT_TRUE(test::waitUntil([&] { return printer.openConnections() == 0; }));
    ASSERT_EQ(closingsOf(kind), 1);
    ASSERT_EQ(reportsOf(kind), c.report == Cut::AfterTheBytes ? 1 : 0);
    if (c.killedWhileResumed) {
        slowDown(printer, Cut::AfterTheBytes);
        const int before = printer.dataConnections();
        till.start({});
        ASSERT_TRUE(test::waitUntil([&] { return printer.dataConnections() > before; }, 60s)) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        printer.releaseStatusAnswers();
        ASSERT_TRUE(test::waitUntil([&] { return printer.openConnections() == 0; }));
        ASSERT_EQ(reportsOf(kind), 1);
    }
    const bool named = c.report == Cut::AfterTheBytes || c.killedWhileResumed;

    const QString action = QString::fromLatin1(c.action);
    printer.setStatusAfterData(c.reprint, kLateStatusMs);
    till.start(action.isEmpty() ? QStringList{"--quit-when-idle"}
                                : QStringList{"--quit-when-idle"} + kind.switches + QStringList{"--report", action});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    ASSERT_TRUE(test::waitUntil([&] { return printer.openConnections() == 0; }));
    printer.setStatusAfterData(Status::Right);
    // Named still: none acted on it, or the waiter's print of it was not
    // confirmed by the printer.
    const bool stillNamed = (named && action.isEmpty()) || (action == QStringLiteral("print") && c.reprint != Status::Right);
    EXPECT_EQ(till.output().contains("NAMED REPORT"), stillNamed) << till.log();
    EXPECT_EQ(till.output().contains("REPORTED"), !action.isEmpty()) << till.log();
    EXPECT_EQ(till.output().contains(kind.namedText), named) << till.log();
    // The words say what happened: the till's end cut it, or its printer
    // never said it printed it while the till ran.
    const QString cutWords = QStringLiteral("beim Beenden unterbrochen");
    const QString silentWords = QStringLiteral("vom Drucker nicht bestätigt");
    if (named)
        EXPECT_TRUE(till.output().contains(statusCut ? silentWords : cutWords)) << till.log();
    EXPECT_EQ(reportsOf(kind), c.reports) << till.log();

    // A start after that prints nothing, and names only what is named still.
    till.start({"--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_EQ(reportsOf(kind), c.reports) << till.log();
    EXPECT_EQ(till.output().contains("NOTICE"), stillNamed) << till.log();
    EXPECT_EQ(till.output().contains(kind.namedText), stillNamed) << till.log();
    const bool silent = statusCut || (action == QStringLiteral("print") && c.reprint != Status::Right);
    if (stillNamed) {
        EXPECT_TRUE(till.output().contains(silent ? silentWords : cutWords)) << till.log();
        EXPECT_FALSE(till.output().contains(silent ? cutWords : silentWords)) << till.log();
    }
    EXPECT_EQ(closingsOf(kind), 1);
}

class DayReportCut : public ReportCut {};

// "Abschließen & Bondrucken".
TEST_P(DayReportCut, TheReportOnceAndAMaybeOnlyWhereItsBytesWentOut)
{
    run({{}, QStringLiteral("TAGESABSCHLUSS"), "turnovers", QStringLiteral("Bericht des Tagesabschlusses vom")});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DayReportCut,
    ::testing::Values(ReportCase{"KilledBeforeItsBytes_PrintsByItself", Cut::BeforeTheBytes, "", 1},
                      ReportCase{"KilledAfterItsBytes_Arrived", Cut::AfterTheBytes, "arrived", 1},
                      ReportCase{"KilledAfterItsBytes_PrintedAtTheWaitersWord", Cut::AfterTheBytes, "print", 2},
                      ReportCase{"ClosedDuringASlowPrinterAfterItsBytes_Arrived", Cut::AfterTheBytes, "arrived", 1, true},
                      ReportCase{"KilledBeforeThenWhileTheStartResumesIt_Arrived", Cut::BeforeTheBytes, "arrived", 1,
                                 false, true},
                      // The printer takes the bytes, then its status is bad, late
                      // or missing: the report may be out, so it is named.
                      ReportCase{"BadStatusAfterItsBytes_NamedNotPrintedAgain", Cut::AfterTheBytes, "", 1, false,
                                 false, Status::Bad},
                      ReportCase{"NoStatusAfterItsBytes_Arrived", Cut::AfterTheBytes, "arrived", 1, false, false,
                                 Status::Never},
                      ReportCase{"KilledAfterItsBytes_PrintedWithABadStatus", Cut::AfterTheBytes, "print", 2, false,
                                 false, Status::Right, Status::Bad},
                      ReportCase{"KilledAfterItsBytes_PrintedWithALateStatus", Cut::AfterTheBytes, "print", 2, false,
                                 false, Status::Right, Status::Late}),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

// ---- interim closing reports -------------------------------------------------

class InterimReportCut : public ReportCut {};

// An interim closing made with its report: the same course as the day report's.
TEST_P(InterimReportCut, TheReportOnceAndAMaybeOnlyWhereItsBytesWentOut)
{
    run({{"--interim"}, QStringLiteral("ZWISCHENABSCHLUSS"), "shift_closures",
         QStringLiteral("Bericht des Zwischenabschlusses vom")});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterimReportCut,
    ::testing::Values(ReportCase{"KilledBeforeItsBytes_PrintsByItself", Cut::BeforeTheBytes, "", 1},
                      ReportCase{"KilledAfterItsBytes_PrintedAtTheWaitersWord", Cut::AfterTheBytes, "print", 2},
                      ReportCase{"LateStatusAfterItsBytes_NamedNotPrintedAgain", Cut::AfterTheBytes, "", 1, false,
                                 false, Status::Late},
                      ReportCase{"KilledAfterItsBytes_PrintedWithABadStatus", Cut::AfterTheBytes, "print", 2, false,
                                 false, Status::Right, Status::Bad}),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

// The till killed while the create's answer is on its way (the server made
// the closing): the next start sends the kept create again on its own,
// names the closing as made at the tap's time and prints its report, once;
// a closing after new takings is a new one and covers only them.
// The day's closing or an interim one, as `interim()` says.
class ClosingOfKind : public DayReport {
protected:
    virtual bool interim() const = 0;
    QStringList switches() const { return interim() ? QStringList{"--interim"} : QStringList{}; }
    QString title() const { return interim() ? "ZWISCHENABSCHLUSS" : "TAGESABSCHLUSS"; }
    QString table() const { return interim() ? "shift_closures" : "turnovers"; }
    QString kindName() const { return interim() ? "Zwischenabschluss" : "Tagesabschluss"; }
    QByteArray createPath() const
    {
        return interim() ? "/api/pos/shift-closure/create" : "/api/pos/turnover/create";
    }
    QStringList revenues()
    {
        QStringList out;
        QSqlQuery q = dev::exec(server().db(), "SELECT json_extract(data, '$.summary.totalRevenue') FROM " + table() +
                                                   " ORDER BY rowid");
        while (q.next())
            out << QString::number(q.value(0).toDouble(), 'f', 2);
        return out;
    }
    int reportsOf(const QString &amount) const
    {
        const QRegularExpression revenue("Umsatz: +€" + QRegularExpression::escape(amount));
        int n = 0;
        for (const auto &job : printer.jobs())
            n += job.text.contains(title()) && job.text.contains(revenue) ? 1 : 0;
        return n;
    }
    int reportsOfAnyFigures() const
    {
        int n = 0;
        for (const auto &job : printer.jobs())
            n += job.text.contains(title()) ? 1 : 0;
        return n;
    }
};

class ClosingKilledBeforeItsAnswer : public ClosingOfKind, public ::testing::WithParamInterface<bool> {
protected:
    bool interim() const override { return GetParam(); }
};

TEST_P(ClosingKilledBeforeItsAnswer, TheNextStartNamesItMadeAndTheNextTapIsANewClosing)
{
    test::HttpRelay relay(server().port());
    relay.holdNextAnswer(createPath());
    test::TillProcess till;
    till.start(QStringList{"--server", relay.url(), "--close-day"} + switches());
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }, 60s)) << till.log();
    till.process.kill();
    ASSERT_TRUE(till.waitForEnd(10s));
    relay.releaseHeld();
    ASSERT_EQ(revenues(), QStringList{"9.80"});
    test::book(context(), "104", {test::line("/product/bier", "Bier 0,5 l", 1, 22.0, 20)});

    till.start({"--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    const QString day = QDate::currentDate().toString("dd.MM.yyyy");
    const QRegularExpression told("NOTICE " + QString(GetParam() ? "Zwischenabschluss" : "Tagesabschluss") + " vom " +
                                  day + " um \\d\\d:\\d\\d erstellt");
    EXPECT_TRUE(till.output().contains(told)) << till.log();
    EXPECT_EQ(reportsOf("9,80"), 1) << till.log();

    till.start(QStringList{"--close-day"} + switches());
    ASSERT_TRUE(test::waitUntil([&] { return revenues().size() == 2 && reportsOf("22,00") == 1; }, 60s)) << till.log();
    till.write("close\n");
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_EQ(revenues(), (QStringList{"9.80", "22.00"}));

    // A start after it prints nothing and names nothing.
    till.start({"--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
    EXPECT_EQ(reportsOf("9,80"), 1);
    EXPECT_EQ(reportsOf("22,00"), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClosingKilledBeforeItsAnswer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Interim" : "Day"; });

// The first answer to a closing's create, altered on its way back (the
// server made the closing each time), "Abschließen & Bondrucken" tapped.
enum class FirstAnswer {
    CreatedWithItsId,     // 201 naming the closing: left open, kept, settled by the next start
    GatewayTextPage,      // a gateway's plain-text 502: never shown, only its status
    MadeWithoutItsId,     // 200 without the id: no report of other figures, named where to print it
};

const char *nameOf(FirstAnswer a)
{
    return a == FirstAnswer::CreatedWithItsId  ? "CreatedWithItsId"
           : a == FirstAnswer::GatewayTextPage ? "GatewayTextPage"
                                               : "MadeWithoutItsId";
}

void PrintTo(FirstAnswer a, std::ostream *os) { *os << nameOf(a); }

using FirstAnswerRun = std::tuple<bool, FirstAnswer>;

class ClosingOddFirstAnswer : public ClosingOfKind, public ::testing::WithParamInterface<FirstAnswerRun> {
protected:
    bool interim() const override { return std::get<0>(GetParam()); }
};

TEST_P(ClosingOddFirstAnswer, IsNamedAsWhatHappenedAndItsReportComesOnceWithItsOwnFigures)
{
    const FirstAnswer answer = std::get<1>(GetParam());
    const QByteArray idKey = interim() ? "shiftClosureId" : "turnoverId";
    test::HttpRelay relay(server().port());
    switch (answer) {
    case FirstAnswer::CreatedWithItsId:
        relay.replaceNextAnswer(createPath(), 201, "{\"" + idKey + "\":\"/closing/elsewhere\"}");
        break;
    case FirstAnswer::GatewayTextPage:
        relay.replaceNextAnswer(createPath(), 502,
                                "upstream connect error or disconnect/reset before headers. reset reason: "
                                "connection termination",
                                "text/plain");
        break;
    case FirstAnswer::MadeWithoutItsId:
        relay.replaceNextAnswer(createPath(), 200, R"({"success":true,"turnoverData":{"includedOrderCount":1}})");
        break;
    }
    test::TillProcess till;
    till.start(QStringList{"--server", relay.url(), "--close-day"} + switches());
    ASSERT_TRUE(till.waitFor("CLOSING", 60s)) << till.log();
    const QString day = QDate::currentDate().toString("dd.MM.yyyy");
    if (answer == FirstAnswer::MadeWithoutItsId) {
        const QRegularExpression told("NOTICE " + kindName() + " vom " + day +
                                      " um \\d\\d:\\d\\d erstellt – Bericht bitte unter „" + kindName() +
                                      "“ beim Eintrag drucken");
        // The same words come as the window's kept warning too: the notice's
        // own line is waited for, not whichever of the two comes first.
        ASSERT_TRUE(till.waitFor(told, 60s)) << till.log();
    } else {
        ASSERT_TRUE(till.waitForLog("Fehler beim Erstellen", 60s)) << till.log();
        const std::string log = till.log();
        EXPECT_EQ(log.find("upstream"), std::string::npos) << log;
        EXPECT_NE(log.find(answer == FirstAnswer::GatewayTextPage ? "Status 502" : "Status 201"), std::string::npos)
            << log;
    }
    // The day closing's screen names what is owed once the create has ended.
    if (!interim() && answer != FirstAnswer::MadeWithoutItsId)
        ASSERT_TRUE(till.waitFor("OWED REPORT", 60s)) << till.log();
    till.write("close\n");
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    ASSERT_EQ(revenues(), QStringList{"9.80"});
    // Whatever it was answered, no report of other figures (a closing of
    // nothing after the one made) comes out.
    EXPECT_EQ(reportsOfAnyFigures(), reportsOf("9,80")) << till.log();

    // The next start settles a create left open: made, its report once.
    till.start({"--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    if (answer == FirstAnswer::MadeWithoutItsId) {
        EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
        EXPECT_EQ(reportsOfAnyFigures(), 0) << till.log();
    } else {
        const QRegularExpression told("NOTICE " + kindName() + " vom " + day + " um \\d\\d:\\d\\d erstellt");
        EXPECT_TRUE(till.output().contains(told)) << till.log();
        EXPECT_EQ(reportsOf("9,80"), 1) << till.log();
        EXPECT_EQ(reportsOfAnyFigures(), 1) << till.log();
    }
    EXPECT_EQ(revenues(), QStringList{"9.80"});
    EXPECT_FALSE(till.output().contains("UNLISTED")) << till.log();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ClosingOddFirstAnswer,
    ::testing::Combine(::testing::Bool(), ::testing::Values(FirstAnswer::CreatedWithItsId, FirstAnswer::GatewayTextPage,
                                                            FirstAnswer::MadeWithoutItsId)),
    [](const ::testing::TestParamInfo<FirstAnswerRun> &info) {
        return std::string(std::get<0>(info.param) ? "Interim_" : "Day_") + nameOf(std::get<1>(info.param));
    });

// Two tills: till B's closing is answered 503 (the server did not take
// it), till A makes the closing, new takings of 22,00 follow, and till B
// starts again with nobody tapping. B's create said it was not made: it
// is "nicht erstellt", named no further and never sent again by itself, so
// no closing is made at a start that nobody tapped. The day's and the
// interim closing alike.
class RefusedCreate : public DayReport, public ::testing::WithParamInterface<bool> {
protected:
    bool interim() const { return GetParam(); }
    QString createPath() const
    {
        return interim() ? QStringLiteral("/api/pos/shift-closure/create") : QStringLiteral("/api/pos/turnover/create");
    }
    QStringList revenues()
    {
        QStringList out;
        QSqlQuery q = dev::exec(server().db(), QStringLiteral("SELECT json_extract(data, '$.summary.totalRevenue') FROM "
                                                              "%1 ORDER BY rowid")
                                                   .arg(interim() ? "shift_closures" : "turnovers"));
        while (q.next())
            out << QString::number(q.value(0).toDouble(), 'f', 2);
        return out;
    }
};

TEST_P(RefusedCreate, IsNotMadeAndNeverSentAgainByAStartNobodyTapped)
{
    const QString kindName = interim() ? "Zwischenabschluss" : "Tagesabschluss";
    test::HttpRelay relay(server().port());
    relay.failNext(createPath().toUtf8(), 503);
    test::TillProcess tillB;
    tillB.start(QStringList{"--server", relay.url(), "--close-day"} + (interim() ? QStringList{"--interim"} : QStringList{}));
    ASSERT_TRUE(tillB.waitFor("CLOSING", 60s)) << tillB.log();
    ASSERT_TRUE(tillB.waitForLog("Fehler beim Erstellen", 60s)) << tillB.log();
    tillB.write("close\n");
    ASSERT_TRUE(tillB.waitForEnd(30s)) << tillB.log();
    ASSERT_TRUE(revenues().isEmpty());
    EXPECT_EQ(relay.delivered(createPath().toUtf8()), 1);

    // Till A makes the closing of the 9,80; then new takings.
    ClosingService tillA(context().apiClient(), prefs());
    const QJsonObject day{{"date", test::today()}, {"branchId", "1"}, {"staffId", "1"},
                          {"staffName", "Demo Benutzer"}, {"isAutomated", false}};
    const QJsonObject shift{{"date", test::today()}, {"branchId", "1"}, {"staffIds", QJsonArray{"/staff/1"}},
                            {"staffNames", QJsonArray{"Anna Berger"}}, {"createdByStaffId", "1"},
                            {"createdByStaffName", "Demo Benutzer"}};
    if (interim())
        test::await(tillA.createShiftClosure(BranchId::from(u"1"), shift));
    else
        test::await(tillA.createTurnover(BranchId::from(u"1"), day));
    ASSERT_EQ(revenues(), QStringList{"9.80"});
    test::book(context(), "104", {test::line("/product/bier", "Bier 0,5 l", 1, 22.0, 20)});

    // Till B starts; nobody taps.
    tillB.start({"--quit-when-idle"});
    ASSERT_TRUE(tillB.waitFor("IDLE", 60s)) << tillB.log();
    ASSERT_TRUE(tillB.waitForEnd(30s)) << tillB.log();
    EXPECT_EQ(relay.delivered(createPath().toUtf8()), 1) << "a create sent at a start nobody tapped";
    EXPECT_EQ(revenues(), QStringList{"9.80"});
    EXPECT_FALSE(tillB.output().contains(kindName + " vom")) << tillB.log();
    EXPECT_FALSE(tillB.output().contains("NAMED REPORT")) << tillB.log();
    EXPECT_TRUE(printer.jobs().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedCreate, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Interim" : "Day"; });

// ---- a damaged record of each store, named at every start until seen -----------

// A store's record as a damaged disk or an older till may leave it. "%DATE%"
// stands for today, "%ID%" for a day closing the server made.
struct DamagedCase {
    const char *name;
    const char *key;    // the store
    const char *text;
    bool kitchen;       // whose printer would print it: the kitchen's, else the branch's
    const char *named;  // how its warning begins
    const char *kept;   // a part of the record that must stay kept until seen
    // A request the record stands for, which no start may send by itself
    // (a voucher's redemption, a booking).
    const char *neverSent = nullptr;
};

// When the first start that reads the record ends.
enum class FirstEnd {
    KilledAtTheSetAside,  // killed once the store set it aside, before the warning shows
    KilledOnceShown,      // killed while the warning shows, unread
    Quit,                 // ends by itself, the warning unread
};

void PrintTo(const DamagedCase &c, std::ostream *os) { *os << c.name; }

using DamagedRun = std::tuple<DamagedCase, FirstEnd>;

class DamagedRecordAtStart : public DayReport, public ::testing::WithParamInterface<DamagedRun> {
protected:
    void SetUp() override
    {
        DayReport::SetUp();
        ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    }
    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
};

// Signed in once, the record written into the till's store, then the start
// that reads it, ended as the case says before the waiter read its warning.
// The next start names it again, and acts on nothing it may stand for (it
// may have come out); its "Gesehen" ends that, and only then is the record
// gone from the store.
TEST_P(DamagedRecordAtStart, IsNamedAtEveryStartUntilSeenAndNeverActedOn)
{
    const DamagedCase &c = std::get<0>(GetParam());
    const FirstEnd firstEnd = std::get<1>(GetParam());
    ClosingService closings(context().apiClient(), prefs());
    const QJsonObject body{{"date", test::today()}, {"branchId", "1"}, {"staffId", "1"},
                           {"staffName", "Demo Benutzer"}, {"isAutomated", false}};
    const QString closingId =
        test::await(closings.createTurnover(BranchId::from(u"1"), body)).object().value("turnoverId").toString();
    ASSERT_FALSE(closingId.isEmpty());

    test::TillProcess till;
    till.start({"--server", server().baseUrl(), "--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    const QString text = QString::fromUtf8(c.text)
                             .replace("%DATE%", test::today())
                             .replace("%ID%", closingId)
                             .replace("%NOW%", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QString file = till.config.filePath(QStringLiteral("Velquarin/Velquarin POS/preferences.ini"));
    {
        Preferences store(file);
        store.setString(QString::fromLatin1(c.key), text);
        ASSERT_TRUE(store.sync());
    }
    const sim::PrinterSimulator &watched = c.kitchen ? *kitchen : printer;
    const qsizetype sentBefore = c.neverSent ? server().received("POST", QString::fromLatin1(c.neverSent)).size() : 0;
    const QString named = QString::fromUtf8(c.named);
    // Whatever it was set aside under, the record's text is still kept.
    const QString kept = QString::fromUtf8(c.kept).replace("%ID%", closingId);
    const auto keptAside = [&] {
        Preferences store(file);
        for (const QString &key : store.keys()) {
            if (key != QString::fromLatin1(c.key) && store.getString(key).value_or(QString()).contains(kept))
                return true;
        }
        return false;
    };

    switch (firstEnd) {
    case FirstEnd::KilledAtTheSetAside:
        till.start({"--quit-when-idle", "--die-at-aside"});
        ASSERT_TRUE(till.waitForEnd(60s)) << till.log();
        EXPECT_FALSE(till.output().contains("IDLE")) << "never set aside\n" << till.log();
        break;
    case FirstEnd::KilledOnceShown:
        till.start({"--quit-when-idle"});
        ASSERT_TRUE(till.waitFor(("KEPT " + named).toUtf8(), 60s)) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        break;
    case FirstEnd::Quit:
        till.start({"--quit-when-idle"});
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        EXPECT_TRUE(till.output().contains("KEPT " + named)) << till.log();
        break;
    }
    ASSERT_TRUE(test::waitUntil([&] { return watched.openConnections() == 0; }));
    EXPECT_EQ(watched.jobs().size(), 0) << till.log();
    EXPECT_TRUE(keptAside()) << "the record is lost";
    const auto nothingSent = [&] {
        EXPECT_FALSE(till.output().contains("UNLISTED")) << till.log();
        if (c.neverSent)
            EXPECT_EQ(server().received("POST", QString::fromLatin1(c.neverSent)).size(), sentBefore) << till.log();
    };
    nothingSent();

    // Named again, at its start; "Gesehen" taps it away.
    till.start({"--quit-when-idle", "--seen"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_TRUE(till.output().contains("KEPT " + named)) << till.log();
    EXPECT_TRUE(till.output().contains("SEEN " + named)) << till.log();
    EXPECT_EQ(watched.jobs().size(), 0) << till.log();
    EXPECT_FALSE(keptAside()) << "still kept after „Gesehen“";
    nothingSent();

    // Seen: named no more, and still nothing printed from it.
    till.start({"--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_FALSE(till.output().contains(named)) << till.log();
    EXPECT_EQ(watched.jobs().size(), 0) << till.log();
    nothingSent();
}

#define VQ_SEAT R"("seat":{"branchId":"/branch/1","seatId":"105","tableName":"Tisch 5","kioskMode":false})"
#define VQ_LINES R"("lines":[{"productId":"/product/kaiserschmarrn","productName":"Kaiserschmarrn","quantity":2,"price":8.9,"tax":10}])"
#define VQ_PRE_ORDER                                                                                                   \
    R"("preOrder":{"preOrder":{"id":"/pre-order/77","seatId":"/seat/105"},"slots":[]},)"                              \
    R"("branch":{"id":"/branch/1","name":"Demo"})"
#define VQ_CLAIM(phase)                                                                                                \
    R"("claim":{"phase":")" phase R"(","cartId":"/cart/x","seatId":"/seat/105","status":"checkout",)" VQ_LINES         \
    R"(,"records":[{"productId":"/product/kaiserschmarrn","sideKey":"","target":2,"units":2}]})"
// A QR claim of 2 colas: its line's fields and its printed-units records.
#define VQ_QR_CLAIM(line, records)                                                                                     \
    R"("c-1":{"branchId":"/branch/1","seatName":"Tisch 5","claim":{"phase":"printing","cartId":"/cart/1",)"             \
    R"("seatId":"/seat/105","status":"active","lines":[{"productId":"/product/cola","productName":"Cola",)" line           \
    R"(,"orderedViaQR":true}],"records":)" records "}}"
#define VQ_QR_UNITS R"([{"productId":"/product/cola","sideKey":"","target":2,"units":2}])"
#define VQ_OWED_PAYMENT R"("booking":{"seatName":"Tisch 1","branchId":"/branch/1"},"answer":{"id":"/order/1001","invoiceNumber":"R-1001","total":9.8})"

const DamagedCase kDamagedRecords[] = {
    // The day closing's reports.
    {"ReportsCutText", "closing_reports_owed",
     R"([{"branch":"/branch/1","date":"%DATE%","turnoverId":"%ID%"},{"branch":"/bra)", false,
     "Abschlussbericht nicht lesbar", "%ID%"},
    {"ReportStateSpelledOtherwise", "closing_reports_owed",
     R"([{"branch":"/branch/1","date":"%DATE%","turnoverId":"%ID%","state":"AtPrinter"}])", false,
     "Abschlussbericht nicht lesbar", "AtPrinter"},
    {"ReportDateMissing", "closing_reports_owed", R"([{"branch":"/branch/1","turnoverId":"%ID%"}])", false,
     "Abschlussbericht nicht lesbar", "%ID%"},
    {"ReportDateANumber", "closing_reports_owed", R"([{"branch":"/branch/1","date":20261217,"turnoverId":"%ID%"}])",
     false, "Abschlussbericht nicht lesbar", "20261217"},
    // Kitchen and bar tickets.
    {"KitchenStoreCutText", "kitchen_unfinished_work",
     R"({"stations":[{"owner":"o-1","kind":"order","station":"KÜCHE",)" VQ_SEAT R"(,"staffName":"Anna Berger",)" VQ_LINES
     R"(,"reco)",
     true, "Küchen-/Thekenbon nicht lesbar", "Kaiserschmarrn"},
    {"StationTicketStateSpelledOtherwise", "kitchen_unfinished_work",
     R"({"stations":[{"owner":"o-1","kind":"order","station":"KÜCHE",)" VQ_SEAT
     R"(,"staffName":"Anna Berger",)" VQ_LINES R"(,"records":[],"state":"AtPrinter"}]})",
     true, "Küchen-/Thekenbon nicht lesbar", "AtPrinter"},
    {"OwedTicketLinesMissing", "kitchen_unfinished_work",
     R"({"owed":[{)" VQ_SEAT R"(,"staffName":"Lina Lesbar","station":"KÜCHE"}]})", true,
     "Küchen-/Thekenbon nicht lesbar", "Lina Lesbar"},
    {"OwedTicketMarkAsText", "kitchen_unfinished_work",
     R"({"owed":[{)" VQ_SEAT R"(,"staffName":"Anna Berger",)" VQ_LINES R"(,"station":"KÜCHE","unconfirmed":"true"}]})",
     true, "Küchen-/Thekenbon nicht lesbar", "unconfirmed"},
    // A list inside a kitchen record that is no list: never read as an empty one.
    {"SendHeldNotAList", "kitchen_unfinished_work",
     R"({"sends":[{)" VQ_CLAIM("claimed") R"(,)" VQ_SEAT R"(,"staffName":"Anna Berger","held":"1x","owner":"o-2"}]})",
     true, "Küchen-/Thekenbon nicht lesbar", "o-2"},
    {"OwedStornoOnArrivalNotAList", "kitchen_unfinished_work",
     R"({"owed":[{)" VQ_SEAT R"(,"staffName":"Anna Berger",)" VQ_LINES
     R"(,"station":"KÜCHE","unconfirmed":true,"cartId":"/cart/x","stornoOnArrival":{"quantity":1},"owner":"o-3"}]})",
     true, "Küchen-/Thekenbon nicht lesbar", "o-3"},
    {"MarkPrintedNotAList", "kitchen_unfinished_work",
     R"({"marks":[{"cartId":"/cart/x",)" VQ_SEAT R"(,)" VQ_LINES R"(,"printed":{"units":2}}]})", true,
     "Küchen-/Thekenbon nicht lesbar", "/cart/x"},
    {"KitchenListNotAList", "kitchen_unfinished_work", R"({"owed":{"staffName":"Lina Lesbar"}})", true,
     "Küchen-/Thekenbon nicht lesbar", "Lina Lesbar"},
    // A send's station ticket set aside: the send prints none of its units itself.
    {"SendsStationTicketSetAside", "kitchen_unfinished_work",
     R"({"sends":[{)" VQ_CLAIM("printing") R"(,)" VQ_SEAT R"(,"staffName":"Anna Berger","owner":"o-1"}],)"
     R"("stations":[{"owner":"o-1","kind":"order","station":"KÜCHE",)" VQ_SEAT R"(,"staffName":"Anna Berger",)" VQ_LINES
     R"(,"records":[],"state":"AtPrinter"}]})",
     true, "Küchen-/Thekenbon nicht lesbar", "AtPrinter"},
    // A pre-order's named Bestellbon.
    {"PreOrderClaimsCutText", "pre_order_claims",
     R"({"/pre-order/77#order-receipt":{"branchId":"/branch/1","phase":"named",)" VQ_PRE_ORDER R"(,"te)", true,
     "Vorbestellungsbon nicht lesbar", "/pre-order/77"},
    {"PreOrderPhaseSpelledOtherwise", "pre_order_claims",
     R"({"/pre-order/77#order-receipt":{"branchId":"/branch/1","phase":"Named",)" VQ_PRE_ORDER
     R"(,"text":"Vorbestellung Tisch 5: Bestellbon beim Beenden unterbrochen"}})",
     true, "Vorbestellungsbon nicht lesbar", "/pre-order/77"},
    {"PreOrderPhaseMissing", "pre_order_claims",
     R"({"/pre-order/77#order-receipt":{"branchId":"/branch/1",)" VQ_PRE_ORDER
     R"(,"text":"Vorbestellung Tisch 5: Bestellbon beim Beenden unterbrochen"}})",
     true, "Vorbestellungsbon nicht lesbar", "/pre-order/77"},
    {"PreOrderBranchANumber", "pre_order_claims",
     R"({"/pre-order/77#order-receipt":{"branchId":1,"phase":"named",)" VQ_PRE_ORDER
     R"(,"text":"Vorbestellung Tisch 5: Bestellbon beim Beenden unterbrochen"}})",
     true, "Vorbestellungsbon nicht lesbar", "/pre-order/77"},
    // A printed pre-order receipt whose mark the server has not taken yet.
    {"UnmarkedCutText", "pre_order_printed_unmarked",
     R"({"/pre-order/77#order-receipt":{"printerId":"","branchId":"/bra)", true,
     "Vermerk eines gedruckten Vorbestellungsbons nicht lesbar", "/pre-order/77"},
    {"UnmarkedEntryNotAnObject", "pre_order_printed_unmarked",
     R"({"/pre-order/77#kitchen":"/printer/kitchen"})", true,
     "Vermerk eines gedruckten Vorbestellungsbons nicht lesbar", "/pre-order/77"},
    {"UnmarkedPrinterMissing", "pre_order_printed_unmarked",
     R"({"/pre-order/77#kitchen":{"branchId":"/branch/1"}})", true,
     "Vermerk eines gedruckten Vorbestellungsbons nicht lesbar", "/pre-order/77"},
    {"UnmarkedBranchANumber", "pre_order_printed_unmarked",
     R"({"/pre-order/77#kitchen":{"printerId":"/printer/kitchen","branchId":1}})", true,
     "Vermerk eines gedruckten Vorbestellungsbons nicht lesbar", "/pre-order/77"},
    // What a booked payment still owes (drawer, receipt).
    {"OwedStepsCutText", "payment_owed_steps_k-1", "{" VQ_OWED_PAYMENT R"(,"drawer":true,"rece)", false,
     "Bon einer früheren Zahlung konnte nicht gelesen werden", "R-1001"},
    {"OwedReceiptStateSpelledOtherwise", "payment_owed_steps_k-1",
     "{" VQ_OWED_PAYMENT R"(,"drawer":false,"receipt":true,"receiptAtPrinter":"atPrinter"})", false,
     "Bon einer früheren Zahlung konnte nicht gelesen werden", "R-1001"},
    {"OwedStepsAnswerMissing", "payment_owed_steps_k-1",
     R"({"booking":{"seatName":"Tisch 1","branchId":"/branch/1"},"drawer":false,"receipt":true})", false,
     "Bon einer früheren Zahlung konnte nicht gelesen werden", "Tisch 1"},
    {"OwedDrawerANumber", "payment_owed_steps_k-1", "{" VQ_OWED_PAYMENT R"(,"drawer":1,"receipt":true})", false,
     "Bon einer früheren Zahlung konnte nicht gelesen werden", "R-1001"},
    {"OwedStepsBookingCartNoCart", "payment_owed_steps_k-1",
     R"({"booking":{"fingerprint":"","idempotencyKey":"k-1","body":{},"seatName":"Tisch 1","after":{"cart":"c-1"}},)"
     R"("answer":{"id":"/order/1001","invoiceNumber":"R-1001","total":9.8},"drawer":false,"receipt":true})",
     false, "Bon einer früheren Zahlung konnte nicht gelesen werden", "R-1001"},
    // A booking whose answer never came.
    {"PendingBookingDrawerFlagAsText", "pending_checkout_k-9",
     R"({"fingerprint":"f-9","idempotencyKey":"k-9","body":{"cartId":"c-9","idempotencyKey":"k-9"},)"
     R"("seatName":"Tisch 9",)"
     R"("after":{"opensDrawer":"true","receiptMode":"print"}})",
     false, "Eine offene Zahlung konnte nicht gelesen werden", "k-9", "/api/cart/checkout"},
    // A value voucher's use on a booked invoice, not yet recorded.
    {"VoucherUseCutText", "pending_voucher_redeem_5a3c",
     R"({"invoiceNumber":"R-1001","paidOtherwise":4.8,"paidWith":"Bar","request":{"amountUsed":5,)"
     R"("code":"GUTSCHEIN50","orderId":"/order/1001","orderTotal":9.8,"staffId":"/staff/1","staffN)",
     false, "Gutscheineinlösung nicht lesbar", "GUTSCHEIN50", "/api/pos/voucher/redeem"},
    {"VoucherRequestAsText", "pending_voucher_redeem_5a3c",
     R"({"invoiceNumber":"R-1001","paidOtherwise":4.8,"paidWith":"Bar","request":"{\"code\":\"GUTSCHEIN50\"}",)"
     R"("tableName":"Tisch 3","tip":0})",
     false, "Gutscheineinlösung nicht lesbar", "GUTSCHEIN50", "/api/pos/voucher/redeem"},
    {"VoucherAmountMissing", "pending_voucher_redeem_5a3c",
     R"({"invoiceNumber":"R-1001","request":{"code":"GUTSCHEIN50","orderId":"/order/1001","orderTotal":9.8},)"
     R"("tableName":"Tisch 3"})",
     false, "Gutscheineinlösung nicht lesbar", "GUTSCHEIN50", "/api/pos/voucher/redeem"},
    // A QR order's claim whose ticket was not settled.
    {"QrClaimLineWithoutItsPrice", "qr_open_claims", "{" VQ_QR_CLAIM(R"("quantity":2,"tax":20)", VQ_QR_UNITS) "}", false,
     "QR-Bestellbon nicht lesbar", "Cola"},
    {"QrClaimsCutText", "qr_open_claims", R"({"c-1":{"branchId":"/branch/1","seatName":"Tisch 5","claim":{"pha)",
     false, "QR-Bestellbon nicht lesbar", "Tisch 5"},
    {"QrClaimRecordsNoList", "qr_open_claims",
     "{" VQ_QR_CLAIM(R"("quantity":2,"price":3.5,"tax":20)", R"({"units":2})") "}", false, "QR-Bestellbon nicht lesbar", "Cola"},
    {"QrQuantityAsText", "qr_notified_quantities", R"({"/cart/1_/product/cola_":"2"})", false,
     "Vermerk gemeldeter QR-Bestellungen nicht lesbar", "/product/cola"},
    // The card reversals the till ran, the requests that move money.
    {"ReversalNumberAsText", "card_reversed_receipts",
     R"([{"at":"%NOW%","number":"17","slip":false,"terminal":"127.0.0.1:22000"}])", false,
     "Vermerk stornierter Kartenzahlungen nicht lesbar", "22000"},
    {"ExpenseKeyANumber", "expense.pending", R"({"fingerprint":"f-1","key":42,"kept":{"date":"%DATE%"}})", false,
     "Offene Ausgabe nicht lesbar", "f-1"},
    {"SpecialBookingFlagAsText", "special_booking_1_105",
     R"({"booked":"true","cartId":"c-5","idempotencyKey":"k-5"})", false, "Offene Sonderbuchung nicht lesbar", "k-5"},
    {"LastSlipLineANumber", "zvt_last_receipt_lines_p-1", R"(["KARTENZAHLUNG",4711])", false,
     "Letzter Terminalbeleg nicht lesbar", "4711"},
};

INSTANTIATE_TEST_SUITE_P(
    Stores, DamagedRecordAtStart,
    ::testing::Combine(::testing::ValuesIn(kDamagedRecords),
                       ::testing::Values(FirstEnd::KilledAtTheSetAside, FirstEnd::KilledOnceShown, FirstEnd::Quit)),
    [](const ::testing::TestParamInfo<DamagedRun> &info) {
        const FirstEnd end = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) +
               (end == FirstEnd::KilledAtTheSetAside ? "_KilledAtTheSetAside"
                : end == FirstEnd::KilledOnceShown   ? "_KilledOnceShown"
                                                     : "_Quit");
    });

// Not damaged: the same report kept twice is owed, and printed, once, and
// nothing is named.
TEST_F(DayReport, AReportKeptTwiceIsPrintedOnce)
{
    ClosingService closings(context().apiClient(), prefs());
    const QJsonObject body{{"date", test::today()}, {"branchId", "1"}, {"staffId", "1"},
                           {"staffName", "Demo Benutzer"}, {"isAutomated", false}};
    const QString closingId =
        test::await(closings.createTurnover(BranchId::from(u"1"), body)).object().value("turnoverId").toString();
    ASSERT_FALSE(closingId.isEmpty());
    test::TillProcess till;
    till.start({"--server", server().baseUrl(), "--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    {
        Preferences store(till.config.filePath(QStringLiteral("Velquarin/Velquarin POS/preferences.ini")));
        const QString report =
            QStringLiteral(R"({"branch":"/branch/1","date":"%1","turnoverId":"%2"})").arg(test::today(), closingId);
        store.setString("closing_reports_owed", "[" + report + "," + report + "]");
        ASSERT_TRUE(store.sync());
    }
    for (int run = 0; run < 2; ++run) {
        till.start({"--quit-when-idle"});
        ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
        ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
        EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
    }
    ASSERT_TRUE(test::waitUntil([&] { return printer.openConnections() == 0; }));
    EXPECT_EQ(printer.jobs().size(), 1);
}

#undef VQ_SEAT
#undef VQ_LINES
#undef VQ_PRE_ORDER
#undef VQ_OWED_PAYMENT
#undef VQ_QR_CLAIM
#undef VQ_QR_UNITS

// ---- a pre-order's Bestellbon --------------------------------------------------

// A due pre-order's slot ticket and its Bestellbon on the kitchen printer,
// the till killed while the first of them waits for the printer's status
// before its bytes: nothing of either came out, so the next start prints
// each once and names nothing.
class PreOrderBestellbon : public DayReport {
protected:
    static constexpr auto kFirstPoll =
        PreOrderAutoPrintController::kFirstPollDelay + PreOrderAutoPrintController::kFirstPollSpread;

    static int jobsWith(const sim::PrinterSimulator &printer, const QString &text)
    {
        int n = 0;
        for (const auto &job : printer.jobs())
            n += job.text.contains(text) ? 1 : 0;
        return n;
    }
    // `till` started, its kitchen's status answers held by `hold`, and
    // killed once `reached`; the answers are then released.
    static void killOnceReached(test::TillProcess &till, sim::PrinterSimulator &kitchen,
                                sim::PrinterSimulator::StatusHold hold, const std::function<bool()> &reached,
                                const QString &server)
    {
        kitchen.holdStatusAnswers(hold);
        till.start({"--server", server});
        ASSERT_TRUE(test::waitUntil(reached, kFirstPoll + 60s)) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        kitchen.releaseStatusAnswers();
        ASSERT_TRUE(test::waitUntil([&] { return kitchen.openConnections() == 0; }));
    }

    // Branch 1 prints on `kitchen` and `bar`; pre-order `id` is due with a
    // drink (the bar's slot), its Bestellbon going to the kitchen printer.
    void dueWithADrink(const sim::PrinterSimulator &kitchen, const sim::PrinterSimulator &bar, const QString &id)
    {
        const auto station = [](const char *name, const sim::PrinterSimulator &printer) {
            return QJsonObject{{"id", QStringLiteral("/printer/") + name}, {"name", name}, {"ipAddress", "127.0.0.1"},
                               {"model", "tm-m30"}, {"port", printer.port()}};
        };
        const QJsonObject settings{{"id", "/pos-settings/x"},          {"branchId", "/branch/1"},
                                   {"monitorEnabled", false},         {"orderOutputMode", "printer-only"},
                                   {"kitchenPrinter", station("kitchen", kitchen)}, {"barPrinter", station("bar", bar)},
                                   {"erpEnabled", false}};
        dev::exec(server().db(), "INSERT OR REPLACE INTO pos_settings(branch_id, data) VALUES ('/branch/1', ?)",
                  {dev::jsonText(settings)});
        const QJsonObject preOrder{{"id", id}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/106"},
                                   {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"},
                                                                    {"productName", "Cola 0,33 l"},
                                                                    {"quantity", 3}, {"price", 3.5}, {"tax", 20}}}}};
        dev::exec(server().db(),
                  "INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES (?, '/branch/1', 0, ?)",
                  {QStringLiteral("/pre-order/") + id, dev::jsonText(preOrder)});
    }
};

class PreOrderBestellbonCut : public PreOrderBestellbon, public ::testing::WithParamInterface<const char *> {};

// The Bestellbon cut after its bytes (it may have come out) is named on the
// table map like a slot's ticket, with "Drucken" and "Angekommen": printed
// a second time only at the waiter's "Drucken", never by a poll.
TEST_P(PreOrderBestellbonCut, IsNamedWithBothActions)
{
    const QString action = QString::fromLatin1(GetParam());
    sim::PrinterSimulator kitchen;
    sim::PrinterSimulator bar;
    ASSERT_TRUE(kitchen.listen());
    ASSERT_TRUE(bar.listen());
    dueWithADrink(kitchen, bar, QStringLiteral("14"));
    const auto bestellbons = [&] { return jobsWith(kitchen, QStringLiteral("V-14")); };

    test::TillProcess till;
    // Killed with the Bestellbon's bytes out and the bar's ticket printed.
    ASSERT_NO_FATAL_FAILURE(killOnceReached(till, kitchen, sim::PrinterSimulator::StatusHold::AfterData, [&] {
        return kitchen.dataConnections() > 0 && jobsWith(bar, QStringLiteral("Cola")) == 1 && bar.openConnections() == 0;
    }, server().baseUrl()));
    ASSERT_EQ(bestellbons(), 1);

    till.start({"--quit-when-idle", "--owed", action});
    ASSERT_TRUE(till.waitFor("IDLE", kFirstPoll + 90s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_TRUE(till.output().contains("NOTICE Vorbestellung")) << till.log();
    EXPECT_TRUE(till.output().contains("Bestellbon beim Beenden unterbrochen")) << till.log();
    EXPECT_FALSE(till.output().contains("NAMED ")) << till.log();
    EXPECT_EQ(bestellbons(), action == QStringLiteral("print") ? 2 : 1) << till.log();
    // Its red warning left with it: the window shows none after the action.
    const QString output = till.output();
    EXPECT_TRUE(output.contains("KEPT Vorbestellung")) << till.log();
    EXPECT_TRUE(output.mid(output.lastIndexOf("KEPT ")).startsWith("KEPT NONE")) << till.log();

    // Settled: a later start prints and names nothing.
    till.start({"--server", server().baseUrl(), "--quit-when-idle"});
    ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
    ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
    EXPECT_FALSE(till.output().contains("NAMED ")) << till.log();
    EXPECT_EQ(bestellbons(), action == QStringLiteral("print") ? 2 : 1) << till.log();
}

INSTANTIATE_TEST_SUITE_P(Actions, PreOrderBestellbonCut, ::testing::Values("print", "arrived"));

TEST_F(PreOrderBestellbon, CutBeforeItsFirstBytePrintsAtTheNextStart)
{
    sim::PrinterSimulator kitchen;
    ASSERT_TRUE(kitchen.listen());
    const QJsonObject station{{"id", "/printer/kitchen"}, {"name", "K"}, {"ipAddress", "127.0.0.1"},
                              {"model", "tm-m30"}, {"port", kitchen.port()}};
    const QJsonObject settings{{"id", "/pos-settings/x"}, {"branchId", "/branch/1"}, {"monitorEnabled", false},
                               {"orderOutputMode", "printer-only"}, {"kitchenPrinter", station}, {"erpEnabled", false}};
    dev::exec(server().db(), "INSERT OR REPLACE INTO pos_settings(branch_id, data) VALUES ('/branch/1', ?)",
              {dev::jsonText(settings)});
    const QJsonObject preOrder{{"id", "13"}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/105"},
                               {"items", QJsonArray{QJsonObject{{"productId", "/product/schnitzel"},
                                                                {"productName", "Wiener Schnitzel"},
                                                                {"quantity", 2}, {"price", 16.9}, {"tax", 10}}}}};
    dev::exec(server().db(),
              "INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES ('/pre-order/13', '/branch/1', 0, ?)",
              {dev::jsonText(preOrder)});
    const QString ticket = QStringLiteral("2x Wiener Schnitzel");
    const QString bestellbon = QStringLiteral("V-13");
    const auto firstPoll = kFirstPoll;

    test::TillProcess till;
    ASSERT_NO_FATAL_FAILURE(killOnceReached(till, kitchen, sim::PrinterSimulator::StatusHold::All,
                                            [&] { return kitchen.connections() > 0; }, server().baseUrl()));
    ASSERT_TRUE(kitchen.jobs().isEmpty());

    till.start({"--server", server().baseUrl()});
    ASSERT_TRUE(test::waitUntil([&] { return jobsWith(kitchen, ticket) == 1 && jobsWith(kitchen, bestellbon) == 1; }, firstPoll + 60s))
        << till.log();
    ASSERT_TRUE(test::waitUntil([&] { return kitchen.openConnections() == 0; }));
    till.process.kill();
    ASSERT_TRUE(till.waitForEnd(10s));
    EXPECT_EQ(jobsWith(kitchen, ticket), 1);
    EXPECT_EQ(jobsWith(kitchen, bestellbon), 1);
    EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
}

}  // namespace
}  // namespace velquarin
