// The interim closing through its real view: the staff dialog ticks the
// member signed in here, a tap adds another, the POS PIN is tapped on the
// keypad; the server gets both members, the report prints, the new closing
// joins the history and a tap on its card prints it again.
#include "order_view_fixture.h"

#include "features/closing/closing_fixture.h"
#include "printer_simulator.h"
#include "services/closing_reports.h"
#include "services/printing/printer_provider.h"

#include "dev_json.h"

#include <QAccessible>
#include <QDate>
#include <QJsonArray>

#include <optional>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class ShiftClosureViewTest : public test::OrderViewTest {
protected:
    void SetUp() override
    {
        OrderViewTest::SetUp();
        ASSERT_TRUE(printer.listen());
        context().printers().hub().settings().closePause = 10ms;
        dev::exec(server().db(),
                  "UPDATE branches SET data = json_set(data, '$.printer', json_object('ipAddress', '127.0.0.1', "
                  "'port', ?)) WHERE id = '/branch/1'",
                  {printer.port()});
    }

    // The interim closing's screen from the map's drawer, with no closing
    // made yet; the requests from here on recorded.
    QQuickWindow *openWithoutClosings()
    {
        QQuickWindow *w = startSignedIn();
        if (!w)
            return nullptr;
        w->resize(1280, 800);
        server().recordRequests();
        if (!openFromDrawer(w, "shiftClosure")) {
            ADD_FAILURE() << "the drawer did not open the interim closing";
            return nullptr;
        }
        if (!test::waitForItem(w, "shiftClosureHistoryEmpty", 15s)) {
            ADD_FAILURE() << "the history does not say it is empty";
            return nullptr;
        }
        return w;
    }

    // The staff dialog's row of `name`.
    static QQuickItem *staffRow(QQuickWindow *w, const char *name)
    {
        return test::findShownItem(w, "shiftClosureStaffRow",
                                   [&](QQuickItem *row) { return row->property("text").toString() == QString::fromUtf8(name); });
    }

    void bookBy(const QString &staff, const QString &seat, qint64 quantity, double price)
    {
        CheckoutRequest pay = test::paidWith("/payment/cash");
        pay.checkoutStaffId = staff;
        test::book(context(), seat, {test::line("/product/bier", "Bier 0,5 l", quantity, price, 20)}, pay);
    }

    QList<dev::ReceivedRequest> creates() { return server().received("POST", "/api/pos/shift-closure/create"); }

    // "Zwischenabschluss erstellen" for the member signed in here (ticked),
    // "Abschließen & Bondrucken" and her PIN, until both dialogs closed.
    ::testing::AssertionResult closeShiftOfAnnaBerger(QQuickWindow *w)
    {
        test::click(w, test::waitForItem(w, "shiftClosureCreate"));
        if (!test::waitUntil([&] { return staffRow(w, "Anna Berger") != nullptr; }, 15s) ||
            !test::waitUntilOpened(w, "shiftClosureStaffDialog"))
            return ::testing::AssertionFailure() << "no staff dialog";
        test::click(w, test::findItem(w, "shiftClosurePrint"));
        if (!test::waitForItem(w, "pinKey1") || !test::waitUntilOpened(w, "pinDialog"))
            return ::testing::AssertionFailure() << "no PIN dialog";
        for (int i = 0; i < 4; ++i)
            test::click(w, test::findItem(w, "pinKey1"));
        if (!test::waitUntilClosed(w, "pinDialog") || !test::waitUntilClosed(w, "shiftClosureStaffDialog"))
            return ::testing::AssertionFailure() << "the dialogs stayed open";
        return ::testing::AssertionSuccess();
    }

    sim::PrinterSimulator printer;
};

TEST_F(ShiftClosureViewTest, TwoMembersClosedByTapsPrintedAndShownInTheHistory)
{
    bookBy("/staff/1", "101", 2, 4.9);
    bookBy("/staff/2", "102", 1, 7.0);
    bookBy("/staff/3", "103", 1, 3.5);
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = openWithoutClosings();
    ASSERT_TRUE(w);

    // The dialog: Anna, signed in here, is ticked; Max is ticked by a tap.
    test::click(w, test::waitForItem(w, "shiftClosureCreate"));
    // The rows are built anew on every change of the dialog: looked up each time.
    const auto ticked = [&](const char *name) {
        QQuickItem *row = staffRow(w, name);
        return row ? std::optional<bool>(row->property("checked").toBool()) : std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return ticked("Anna Berger") && ticked("Max Müller"); }));
    ASSERT_TRUE(test::waitUntilOpened(w, "shiftClosureStaffDialog"));
    EXPECT_EQ(ticked("Anna Berger"), true);
    EXPECT_EQ(ticked("Max Müller"), false);
    test::click(w, staffRow(w, "Max Müller"));
    EXPECT_TRUE(test::waitUntil([&] { return ticked("Max Müller") == true; }));
    EXPECT_EQ(ticked("Anna Berger"), true);
    QStringList unnamed = test::unnamedControls("staff dialog", w->contentItem());

    // Nothing is sent before the PIN.
    test::click(w, test::findItem(w, "shiftClosurePrint"));
    ASSERT_TRUE(test::waitForItem(w, "pinKey1"));
    ASSERT_TRUE(test::waitUntilOpened(w, "pinDialog"));
    EXPECT_TRUE(creates().isEmpty());
    for (const char *key : {"pinKey1", "pinKey1", "pinKey1", "pinKey1"})
        test::click(w, test::findItem(w, key));
    // Both dialogs are closed, not only fading: until then they take the taps
    // meant for the page below.
    ASSERT_TRUE(test::waitUntilClosed(w, "pinDialog"));
    ASSERT_TRUE(test::waitUntilClosed(w, "shiftClosureStaffDialog"));

    ASSERT_TRUE(test::waitUntil([&] { return creates().size() == 1; }));
    const QJsonObject body = creates()[0].json();
    EXPECT_EQ(body.value("staffIds"), (QJsonArray{"/staff/1", "/staff/2"}));
    EXPECT_EQ(body.value("staffNames"), (QJsonArray{"Anna Berger", "Max Müller"}));
    EXPECT_EQ(body.value("branchId"), "1");
    EXPECT_TRUE(test::waitUntil([&] {
        QQuickItem *toast = test::findItem(w, "toastText");
        return toast && toast->property("text").toString() == "Zwischenabschluss erstellt";
    }));
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    const QString report = printer.jobs()[0].text;
    EXPECT_TRUE(report.contains("ZWISCHENABSCHLUSS")) << report.toStdString();
    EXPECT_TRUE(report.contains("16,80")) << report.toStdString();  // 9,80 by Anna + 7,00 by Max, not 3,50
    // Printed: nothing owed, nothing named.
    EXPECT_TRUE(test::waitUntil([&] { return !context().closingReports().busy(); }));
    EXPECT_TRUE(context().closingReports().owed().isEmpty());

    // The history shows the new closing; a tap prints it again.
    QQuickItem *card = test::waitForItem(w, "shiftClosureCard", 15s);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->property("subtitle").toString(), "2 Rechnungen • Anna Berger, Max Müller");
    EXPECT_EQ(card->property("revenue").toString(), "€16.80");
    EXPECT_FALSE(test::isShown(test::findItem(w, "shiftClosureHistoryEmpty")));
    unnamed += test::unnamedControls("ShiftClosureScreen", test::findItem(w, "shiftClosureScreen"));
    // After a success the till gives a printer 2 s to answer. This printer
    // runs in the test's own process, which a loaded machine stalls longer
    // than that now and then: the reprint is judged on what it prints, so
    // the printer is met as one not heard from yet (8 s).
    context().printers().hub().availability().clear();
    test::click(w, card);
    // The reprint prints, or the till says at once why it did not.
    const auto toldFailure = [&] {
        QQuickItem *toast = test::findItem(w, "toastText");
        const QString text = toast && test::isShown(toast) ? toast->property("text").toString() : QString();
        return text == "Kein Drucker verfügbar" || text.startsWith("Druck fehlgeschlagen") ? text : QString();
    };
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 2 || !toldFailure().isEmpty(); }))
        << "what the till logged meanwhile:\n" << log.joined().toStdString();
    ASSERT_EQ(printer.jobs().size(), 2) << toldFailure().toStdString();
    EXPECT_EQ(printer.jobs()[1].text, report);
    EXPECT_EQ(creates().size(), 1);

    test::click(w, test::findItem(w, "shiftClosureBack"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    EXPECT_EQ(unnamed, QStringList{});
    EXPECT_EQ(problems(log), QStringList{});
}

// The closing is made but its report's read answers 503: the report did not
// print. It stays owed (kept in the preferences store for the next start)
// and is named at the foot of the screen once the create's own print gave
// up; its "Bericht drucken", tapped twice while the first print is under
// way, prints it once and takes it off.
TEST_F(ShiftClosureViewTest, AReportThatDidNotPrintIsNamedAndPrintedOnceByItsButton)
{
    bookBy("/staff/1", "101", 2, 4.9);
    const QVariant next = dev::scalar(server().db(), "SELECT next FROM dev_ids WHERE prefix = '/shift-closure/'");
    const QString read = "/api/pos/shift-closure/" + QString::number(next.isValid() ? next.toLongLong() : 1000);
    server().injectReply("GET", read, dev::DevReply::error(503, "Wartung"));
    test::LogCapture log;
    QQuickWindow *w = openWithoutClosings();
    ASSERT_TRUE(w);
    QQuickItem *strip = test::findItem(w, "shiftClosureOwedReports");
    ASSERT_TRUE(strip);
    EXPECT_FALSE(test::isShown(strip));

    ASSERT_TRUE(closeShiftOfAnnaBerger(w));

    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(strip); }));
    EXPECT_EQ(creates().size(), 1);
    EXPECT_EQ(server().received("GET", read).size(), 1);
    EXPECT_EQ(test::findItem(w, "closingOwedReportText")->property("text").toString(),
              "Bericht des Zwischenabschlusses vom " + QDate::currentDate().toString("dd.MM.yyyy") + " nicht gedruckt");
    EXPECT_FALSE(test::isShown(test::findItem(w, "closingOwedReportArrived")));  // nothing of it went out
    EXPECT_TRUE(printer.jobs().isEmpty());
    // Kept where the next start finds it.
    ASSERT_EQ(context().closingReports().owed().size(), 1);
    EXPECT_EQ(context().closingReports().owed()[0].kind, ClosingKind::Interim);
    EXPECT_TRUE(context().preferences().getString("closing_reports_owed").value_or("").contains("interim"));

    // The tap's print is held at the printer's status: while it is under
    // way the report is not named, so nothing offers to print it again.
    printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);
    QQuickItem *print = test::findItem(w, "closingOwedReportPrint");
    ASSERT_TRUE(print);
    test::click(w, print);
    ASSERT_TRUE(test::waitUntil([&] { return printer.heldStatusAnswers() > 0; }));
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(strip); }));
    printer.releaseStatusAnswers();
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1 && !test::isShown(strip); }));
    ASSERT_TRUE(test::waitUntil([&] { return !context().closingReports().busy(); }));
    ASSERT_EQ(printer.jobs().size(), 1);
    EXPECT_TRUE(printer.jobs()[0].text.contains("ZWISCHENABSCHLUSS")) << printer.jobs()[0].text.toStdString();
    EXPECT_TRUE(printer.jobs()[0].text.contains("9,80")) << printer.jobs()[0].text.toStdString();
    EXPECT_TRUE(context().closingReports().owed().isEmpty());
    EXPECT_EQ(server().received("GET", read).size(), 2);
    EXPECT_EQ(problems(log), QStringList{});
}

// The report did not print (paper out) and is named at the foot; the
// waiter taps the closing's history card once the paper is back: it prints
// once, through the same journal, and the foot no longer names it.
TEST_F(ShiftClosureViewTest, AHistoryCardPrintSettlesTheNamedReport)
{
    bookBy("/staff/1", "101", 2, 4.9);
    printer.setFault(sim::PrinterSimulator::Fault::PaperOut);
    test::LogCapture log;
    QQuickWindow *w = openWithoutClosings();
    ASSERT_TRUE(w);
    QQuickItem *strip = test::findItem(w, "shiftClosureOwedReports");
    ASSERT_TRUE(strip);

    ASSERT_TRUE(closeShiftOfAnnaBerger(w));
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(strip); }));
    EXPECT_EQ(test::findItem(w, "closingOwedReportText")->property("text").toString(),
              "Bericht des Zwischenabschlusses vom " + QDate::currentDate().toString("dd.MM.yyyy") + " nicht gedruckt");
    EXPECT_TRUE(printer.jobs().isEmpty());

    printer.setFault(sim::PrinterSimulator::Fault::None);
    context().printers().hub().availability().clear();
    QQuickItem *card = test::waitForItem(w, "shiftClosureCard", 15s);
    ASSERT_TRUE(card);
    test::waitUntilStill(w);
    test::click(w, card);
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; })) << log.joined().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !context().closingReports().busy(); }));
    EXPECT_TRUE(printer.jobs()[0].text.contains("ZWISCHENABSCHLUSS")) << printer.jobs()[0].text.toStdString();
    EXPECT_TRUE(context().closingReports().owed().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(strip); }));
    EXPECT_EQ(printer.jobs().size(), 1);
}

}  // namespace
}  // namespace velquarin
