#include "closing_fixture.h"
#include "dev_json.h"

#include "closing/presentation/shift_closure_screen_state.h"
#include "models/shift_closure.h"
#include "utils/json_reader.h"
#include "printer_simulator.h"
#include "providers/closing_providers.h"
#include "services/printing/printer_provider.h"
#include "screen/app_scope.h"
#include "services/closing_reports.h"
#include "services/payment/payment_controller.h"
#include "support/http_relay.h"
#include "support/pin_answers.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"
#include "toast/toasts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = ShiftClosureScreenState;

// Text that does not parse gives an empty object rather than an error. A typo in a literal
// therefore looks like missing fields, and a test that expects a throw would pass for the wrong
// reason.
QJsonObject objectOf(const char *json) { return QJsonDocument::fromJson(json).object(); }

TEST(ShiftClosureRecordsTest, ReadersKeepWhatTheScreenUsesAndRefuseBrokenShapes)
{
    // The dates are plain text to this reader, so "x" passes as createdAt, and a null fromDate is
    // accepted like an absent one.
    const ShiftClosureHistoryEntry entry = ShiftClosureHistoryEntry::fromJson(objectOf(
        R"({"id": "/shift-closure/7", "date": "2025-03-14", "createdAt": "x", "totalRevenue": 12.5, "totalOrders": 2.5,
            "staffNames": ["Anna", 3, true, null], "fromDate": null, "totalCanceledOrders": 1})"));
    // 2.5 becomes 3, which tells rounding half up from truncation and from rounding half to even,
    // since both of those give 2.
    EXPECT_EQ(entry.totalOrders, 3);
    // Items that are not text are turned into text instead of being dropped or refused, so the
    // list keeps its four entries in order.
    EXPECT_EQ(entry.staffNames, (QStringList{"Anna", "3", "true", "null"}));
    EXPECT_TRUE(ShiftClosureHistoryEntry::fromJson(objectOf(
                    R"({"id": "a", "date": "d", "createdAt": "c", "totalRevenue": 0, "totalOrders": 0})"))
                    .staffNames.isEmpty());

    // This is a fragment, not a whole object: the next statement puts the opening brace and the
    // date before it and the closing brace after it.
    const char *summary = R"("summary": {"totalOrders": 3, "paidOrders": 2, "canceledOrders": 1, "totalRevenue": 30.5,
        "totalTax": 5.08, "totalTips": 2, "canceledValue": 4.5, "averageOrder": 15.25})";
    const ShiftClosureData data =
        ShiftClosureData::fromJson(objectOf(QByteArray("{\"date\": \"2025-03-14\", ") + summary + "}"));
    // The input holds a summary but no payments, so the report must come out with an empty payment
    // list instead of the reader refusing it.
    const ClosingReport report = data.report();
    EXPECT_EQ(report.title, "ZWISCHENABSCHLUSS");
    EXPECT_DOUBLE_EQ(report.totals.totalTips, 2);
    EXPECT_EQ(report.totals.orderCount, 3);
    EXPECT_EQ(report.totals.canceledOrders, 1);
    EXPECT_TRUE(report.payments.isEmpty());

    // Each entry breaks one thing. toDate and totalCanceledAmount may be missing, as the entries
    // read above show, but a value of the wrong type is still refused.
    const char *broken[] = {
        R"({"id": "a", "date": "d", "createdAt": "c", "totalRevenue": 0})",                          // no totalOrders
        R"({"id": "a", "date": "d", "createdAt": "c", "totalRevenue": "1", "totalOrders": 1})",      // text revenue
        R"({"id": "a", "date": "d", "createdAt": "c", "totalRevenue": 1, "totalOrders": 1, "toDate": 5})",
        R"({"id": "a", "date": "d", "createdAt": "c", "totalRevenue": 1, "totalOrders": 1, "totalCanceledAmount": "x"})",
    };
    for (const char *json : broken)
        EXPECT_THROW(ShiftClosureHistoryEntry::fromJson(objectOf(json)), JsonFormatError) << json;
    // taxSummary may be left out, as in the data read above, but when it is there its items must
    // be objects; the last entry has a complete summary and fails on the 5 alone.
    const char *brokenData[] = {
        R"({"date": "d"})",
        R"({"date": "d", "summary": {"totalOrders": 1, "paidOrders": 1, "canceledOrders": 0, "totalRevenue": 1,
            "totalTax": 0, "canceledValue": 0, "averageOrder": 1}})",  // no totalTips
        R"({"date": "d", "summary": {"totalOrders": 1, "paidOrders": 1, "canceledOrders": 0, "totalRevenue": 1,
            "totalTax": 0, "totalTips": 0, "canceledValue": 0}})",  // no averageOrder
        R"({"date": "d", "summary": {"totalOrders": 1, "paidOrders": 1, "canceledOrders": 0, "totalRevenue": 1,
            "totalTax": 0, "totalTips": 0, "canceledValue": 0, "averageOrder": 1}, "taxSummary": [5]})",
    };
    for (const char *json : brokenData)
        EXPECT_THROW(ShiftClosureData::fromJson(objectOf(json)), JsonFormatError) << json;
    // An answer without the closures list is an error, not an empty history, so a changed answer
    // format cannot pass as "no closings yet".
    EXPECT_THROW(shiftClosureHistoryFromJson(objectOf(R"({"turnovers": []})")), JsonFormatError);
}

// Fixture for the screen tests. The base class provides the scope, the server and the current
// screen; this class adds a printer the branch points to, scripted PINs, and helpers that wait for
// loading to end before a test reads the state.
class ShiftClosureTest : public test::ScreenStateTest<Screen> {
protected:
    // The order matters: the base sets up the scope and server the rest uses, and the printer must
    // listen before setBranchPrinter stores its port. A failed listen ends SetUp early, and
    // GoogleTest then skips the test body, so the unset pins are not touched.
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        // Recording starts before anything is sent, because createRequests, lastCreateBody and the
        // request counts read this record.
        server().recordRequests();
        context().printers().hub().settings().closePause = 10ms;
        ASSERT_TRUE(printer.listen());
        setBranchPrinter();
        pins = std::make_unique<test::PinAnswers>(*m_scope);
        answerPinsWith("1111");
    }

    void answerPinsWith(const QString &keys) { pins->answerWith(keys); }

    // Changes one key of the branch's stored JSON: it reads the whole object, puts the printer in,
    // replacing one already there, and writes everything back so the other branch fields survive.
    // It goes straight to the database, so details the till has already loaded do not change;
    // SetUp runs it before any sign-in.
    void setBranchPrinter()
    {
        QSqlDatabase &db = server().db();
        QSqlQuery q = dev::exec(db, "SELECT data FROM branches WHERE id = '/branch/1'");
        q.next();
        QJsonObject branch = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        branch.insert("printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", printer.port()}});
        dev::exec(db, "UPDATE branches SET data = ? WHERE id = '/branch/1'",
                  {QString::fromUtf8(QJsonDocument(branch).toJson(QJsonDocument::Compact))});
    }

    // Signs the member in, opens the screen for branch 1 and waits for its history. The returned
    // reference ends with m_screen.reset(), which tests call before they open the next screen.
    Screen &openInterim(const QString &staff = "/staff/1")
    {
        test::signInAsStaff(*m_scope, "/branch/1", staff);
        auto &screen = openScreen([](Screen &s) { s.setBranchId("1"); });
        // Any status other than Loading ends the wait, Error included, so a test that needs Data
        // or Empty must check that itself. On a timeout the failure is recorded and the screen is
        // still returned.
        EXPECT_TRUE(test::waitUntil([&] { return screen.historyStatus() != ShiftClosureScreenState::Status::Loading; }));
        return screen;
    }

    // Opens the staff dialog and waits for its list.
    void openDialog(Screen &screen)
    {
        screen.openCreateDialog();
        // As above, an Error status also ends the wait. A timeout leaves this helper only; the
        // calling test runs on with the failure recorded.
        ASSERT_TRUE(test::waitUntil([&] { return screen.dialogStatus() != ShiftClosureScreenState::Status::Loading; }));
    }

    // The names come in the order of the dialog's rows, not in the order in which they were
    // ticked.
    QStringList tickedNames(Screen &screen)
    {
        QStringList out;
        for (const QVariant &row : screen.dialogRows()) {
            if (row.toMap().value("ticked").toBool())
                out << row.toMap().value("name").toString();
        }
        return out;
    }

    // Books an invoice taken by `staff` (a tip when `tip` is above 0).
    void bookBy(const QString &staff, const QString &seat, double price, double tip = 0)
    {
        // Each call books one invoice with a single line, so a closing's totalOrders equals the
        // number of calls it covers.
        CheckoutRequest pay = test::paidWith("/payment/cash");
        pay.checkoutStaffId = staff;
        // With no tip the field stays unset instead of being sent as 0.
        if (tip > 0)
            pay.tipAmount = tip;
        test::book(context(), seat, {test::line("/product/bier", "Bier 0,5 l", 1, price, 20)}, pay);
    }

    // Counts every create that reached the server, including repeats with the same key and those
    // answered by an injected reply.
    int createRequests() { return int(server().received("POST", "/api/pos/shift-closure/create").size()); }
    // The last create's body without its idempotency key (which every create carries).
    QJsonObject lastCreateBody()
    {
        const auto sent = server().received("POST", "/api/pos/shift-closure/create");
        // last() on an empty list would be invalid, so a missing request is reported as a test
        // failure and an empty body is returned.
        if (sent.isEmpty()) { ADD_FAILURE() << "the till sent no shift closure"; return {}; }
        QJsonObject body = sent.last().json();
        // take both checks the key and removes it. The key is not predictable, and without it the
        // rest of the body can be compared as a whole.
        EXPECT_FALSE(body.take("idempotencyKey").toString().isEmpty());
        return body;
    }
    // Accepts an id with or without its path: "/shift-closure/7" and "7" both ask for 7.
    QJsonObject stored(const QString &id)
    {
        return test::await(context().apiClient().get("/api/pos/shift-closure/" + id.section('/', -1))).object();
    }

    // Every toast so far as "<kind>: <text>".
    QStringList toastLines() const { return toasts.lines(); }

    sim::PrinterSimulator printer;
    // Held by pointer because it needs the scope, which is there only after the base class's SetUp
    // has run.
    std::unique_ptr<test::PinAnswers> pins;
};

// A voucher's use the till still keeps (the server answered 503) is sent
// before the interim closing; what still did not arrive is named in the
// staff dialog, which opens again, and the closing is made when confirmed
// again. Its figures count the voucher's part as the voucher's, not as cash.
TEST_F(ShiftClosureTest, AVoucherUseStillOnItsWayIsSentFirstAndNamedBeforeTheClosing)
{
    const QJsonObject invoice = test::bookWithVoucherUseOnItsWay(context(), "101");
    // The use fails at the sign-in's resend and at both closing attempts.
    server().injectReply("POST", "/api/pos/voucher/redeem", dev::DevReply::error(503, "Wartung"), 3);

    auto &screen = openInterim();
    openDialog(screen);
    // The resend started by the sign-in must be over before the baseline is taken. Otherwise it
    // could arrive later and be counted as the closing's own attempt, which has to be exactly one.
    test::await(context().paymentController().whenIdle());
    const qsizetype sent = server().received("POST", "/api/pos/voucher/redeem").size();
    test::await(screen.finishCreateDialog("no-print"));
    EXPECT_EQ(server().received("POST", "/api/pos/voucher/redeem").size(), sent + 1);
    EXPECT_EQ(createRequests(), 0);
    EXPECT_TRUE(screen.dialogOpen());
    EXPECT_TRUE(screen.unsentVoucherUses().contains(
        "Gutschein GUTSCHEIN10 (Rechnung " + invoice.value("invoiceNumber").toString() + ")"))
        << screen.unsentVoucherUses().toStdString();

    // The dialog is still open, so it is finished again without opening it. The voucher use fails
    // a third time, but it has been named to the user now and no longer holds the closing back.
    test::await(screen.finishCreateDialog("no-print"));
    ASSERT_EQ(createRequests(), 1);
    const QJsonObject made = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM shift_closures"));
    // The invoice was paid in two parts, 28 in cash and 10 by voucher. Counting the voucher as
    // cash would give a single "Bar" entry of 38.
    QMap<QString, double> byMethod;
    for (const QJsonValue &v : made.value("revenueByPayment").toArray())
        byMethod[v.toObject().value("paymentMethod").toString()] = v.toObject().value("amount").toDouble();
    EXPECT_EQ(byMethod, (QMap<QString, double>{{"Bar", 28.0}, {"Gutschein", 10.0}}));
    EXPECT_DOUBLE_EQ(made.value("summary").toObject().value("voucherRedeemedTotal").toDouble(), 10);
}

// Anna's closing covers only her invoices, a second one only those booked
// since; Max's stays his own. Each printed report shows the tips.
TEST_F(ShiftClosureTest, EachClosingCoversOnlyTheChosenStaffSinceTheirLastOne)
{
    // Anna's two invoices make 30.00 with 1.50 in tips; Max's 7.00 must not show up in her report.
    // Amounts differ per invoice so that a figure on paper points to its source.
    bookBy("/staff/1", "101", 10.0, 1.5);
    bookBy("/staff/1", "102", 20.0);
    bookBy("/staff/2", "103", 7.0, 0.5);
    Screen &screen = openInterim();
    EXPECT_EQ(screen.historyStatus(), ShiftClosureScreenState::Status::Empty);

    openDialog(screen);
    EXPECT_EQ(screen.dialogStatus(), ShiftClosureScreenState::Status::Data);
    EXPECT_EQ(tickedNames(screen), QStringList{"Anna Berger"});
    test::await(screen.finishCreateDialog("print"));
    EXPECT_EQ(pins->asked, 1);
    EXPECT_EQ(toastLines(), QStringList{"success: Zwischenabschluss erstellt"});
    // Printing runs on after the dialog has finished, so the job is waited for. The fatal check
    // also keeps jobs()[0] from being read when nothing came.
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    const QString report = printer.jobs()[0].text;
    EXPECT_TRUE(report.contains("ZWISCHENABSCHLUSS")) << report.toStdString();
    EXPECT_TRUE(report.contains("30,00")) << report.toStdString();
    EXPECT_TRUE(report.contains("Trinkgeld")) << report.toStdString();
    EXPECT_TRUE(report.contains("1,50")) << report.toStdString();
    EXPECT_FALSE(report.contains("7,00")) << report.toStdString();
    EXPECT_EQ(lastCreateBody().value("staffIds"), QJsonArray{"/staff/1"});
    EXPECT_EQ(lastCreateBody().value("staffNames"), QJsonArray{"Anna Berger"});
    ASSERT_TRUE(test::waitUntil([&] { return screen.historyCards().size() == 1; }));
    EXPECT_EQ(screen.historyCards()[0].subtitle, "2 Rechnungen • Anna Berger");
    EXPECT_EQ(screen.historyCards()[0].revenue, "€30.00");

    // Since Anna's closing: one more of hers.
    bookBy("/staff/1", "104", 4.0);
    // Called directly with the staff ids and with printing off, so the printer still has one job
    // when Max's report is waited for as the second.
    const std::optional<QString> second = test::await(screen.createShiftClosure(false, {StaffId::from(u"/staff/1")}));
    ASSERT_TRUE(second);
    QJsonObject summary = stored(*second).value("summary").toObject();
    // Had Anna's first closing not ended her period, this one would show 3 orders and 34.00
    // instead of 1 and 4.00.
    EXPECT_EQ(summary.value("totalOrders").toInt(), 1);
    EXPECT_DOUBLE_EQ(summary.value("totalRevenue").toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(summary.value("totalTips").toDouble(), 0.0);

    const std::optional<QString> max = test::await(screen.createShiftClosure(true, {StaffId::from(u"/staff/2")}));
    ASSERT_TRUE(max);
    // Anna's two closings must not move Max's period: his invoice, booked before both, is still
    // open for him.
    summary = stored(*max).value("summary").toObject();
    EXPECT_EQ(summary.value("totalOrders").toInt(), 1);
    EXPECT_DOUBLE_EQ(summary.value("totalRevenue").toDouble(), 7.0);
    EXPECT_DOUBLE_EQ(summary.value("totalTips").toDouble(), 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 2; }));
    EXPECT_TRUE(printer.jobs()[1].text.contains("7,00"));
    ASSERT_TRUE(test::waitUntil([&] { return screen.historyCards().size() == 3; }));
    // The newest closing comes first, so Max's is card 0 and Anna's first closing is card 2.
    EXPECT_EQ(screen.historyCards()[0].subtitle, "1 Rechnungen • Max Müller");

    // A tap on a card prints that closing again.
    screen.printClosure(screen.historyCards()[2].closureId);
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 3; }));
    // The reprint must match the first print exactly, although another invoice of Anna's has been
    // booked and closed since.
    EXPECT_EQ(printer.jobs()[2].text, printer.jobs()[0].text);

    // The day closing still covers every invoice.
    const QJsonObject day = test::await(context().apiClient().get("/api/pos/closing/1/" + test::today())).object();
    // All four invoices, 10, 20, 7 and 4, count here although interim closings already cover each
    // of them.
    EXPECT_EQ(day.value("summary").toObject().value("paidOrders").toInt(), 4);
}

// The stand-in makes the interim closing, then the link breaks before its
// answer arrives: the till asks again with the same key; one closing,
// shown in the history and printed once.
TEST_F(ShiftClosureTest, ALostAnswerMakesOneClosingPrintedOnce)
{
    bookBy("/staff/1", "101", 10.0, 1.5);
    // The till's address is switched to the relay before the sign-in, so the traffic of the whole
    // test runs through it. Requests are still counted at the server behind it.
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    relay.dropNextAnswer("/api/pos/shift-closure/create");
    Screen &screen = openInterim();
    openDialog(screen);
    test::await(screen.finishCreateDialog("print"));
    EXPECT_EQ(toastLines(), QStringList{"success: Zwischenabschluss erstellt"});
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM shift_closures").toInt(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    EXPECT_TRUE(printer.jobs()[0].text.contains("10,00")) << printer.jobs()[0].text.toStdString();
    test::spin(300ms);  // shows that no second job follows
    EXPECT_EQ(printer.jobs().size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return screen.historyCards().size() == 1; }));
    EXPECT_EQ(screen.historyCards()[0].revenue, "€10.00");
    const auto sent = server().received("POST", "/api/pos/shift-closure/create");
    // Two creates arrived but one closing is stored: the server recognises the repeat by its key.
    // A new key on the retry would have asked for a second closing.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json().value("idempotencyKey"), sent[0].json().value("idempotencyKey"));
}

// A proxy's 502 after the server made the interim closing: the key stays,
// and the next tap sends that create again on its own, names the closing
// as made and prints it; nothing else is made.
TEST_F(ShiftClosureTest, AnErrorPageAfterTheClosingWasMadeLeavesItToTheNextTap)
{
    bookBy("/staff/1", "101", 10.0, 1.5);
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    relay.loseNextAnswer("/api/pos/shift-closure/create");
    Screen &screen = openInterim();
    openDialog(screen);
    test::await(screen.finishCreateDialog("print"));
    // The till cannot know that the closing exists, so it reports the failure, while the next
    // check finds the row already stored.
    EXPECT_EQ(toastLines(), QStringList{"error: Fehler beim Erstellen: Der Server antwortete mit Status 502"});
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM shift_closures").toInt(), 1);

    toasts.clear();
    openDialog(screen);
    test::await(screen.finishCreateDialog("print"));
    ASSERT_EQ(toastLines().size(), 1);
    // The toast carries the time of the closing, which differs from run to run, so only the fixed
    // text around it is compared.
    EXPECT_TRUE(toastLines()[0].startsWith("warning: Zwischenabschluss vom ")) << toastLines()[0].toStdString();
    EXPECT_TRUE(toastLines()[0].contains(" erstellt (die erste Anfrage wurde mit Status 502 beantwortet)"))
        << toastLines()[0].toStdString();
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM shift_closures").toInt(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    EXPECT_TRUE(printer.jobs()[0].text.contains("10,00")) << printer.jobs()[0].text.toStdString();
    test::spin(300ms);  // shows that no second job follows
    EXPECT_EQ(printer.jobs().size(), 1);
    const auto sent = server().received("POST", "/api/pos/shift-closure/create");
    // Two in total means that the second tap sent just the repeat and did not follow it with a
    // fresh create.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json().value("idempotencyKey"), sent[0].json().value("idempotencyKey"));
}

// A second tap with nothing new, and a closing for a member who booked
// nothing: the stand-in refuses both, the till says why, nothing is stored
// or printed.
TEST_F(ShiftClosureTest, AClosingWithNothingNewIsRefused)
{
    bookBy("/staff/1", "101", 10.0);
    Screen &anna = openInterim();
    openDialog(anna);
    test::await(anna.finishCreateDialog("no-print"));
    ASSERT_EQ(toastLines(), QStringList{"success: Zwischenabschluss erstellt"});
    // This ends the screen behind the reference anna, which must not be used from here on.
    m_screen.reset();
    // Staff 1 has closed everything already and staff 2 booked nothing; both reach the same
    // refusal. Each needs the matching PIN, or the check would stop the closing before a request
    // is sent.
    for (const auto &[staff, pin] : {std::pair{"/staff/1", "1111"}, std::pair{"/staff/2", "2222"}}) {
        SCOPED_TRACE(staff);
        toasts.clear();
        answerPinsWith(pin);
        Screen &screen = openInterim(staff);
        openDialog(screen);
        test::await(screen.finishCreateDialog("print"));
        EXPECT_EQ(toastLines(), QStringList{"error: Keine Bestellungen für den Abschluss vorhanden."});
        m_screen.reset();
    }
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM shift_closures").toInt(), 1);
    // Refused creates leave no key behind either: the one row belongs to the closing that was
    // made.
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM shift_closure_keys").toInt(), 1);
    test::spin(50ms);  // shows that nothing prints
    EXPECT_EQ(printer.jobs().size(), 0);
}

// Runs one table of outcomes against a single till and a single booked invoice, comparing toasts,
// creates sent and jobs printed for each row.
TEST_F(ShiftClosureTest, CreateCases)
{
    bookBy("/staff/1", "101", 10.0);
    struct Case {
        const char *name;
        const char *staff;  // signed in at this till
        bool untick;        // Anna unticked before closing
        const char *pin;
        std::optional<dev::DevReply> reply;
        const char *result;
        QStringList toasts;
        int requests;
        int prints;
    };
    // The order of rows matters. The invoice booked above must stay open until the last row, the
    // only one that makes a real closing: the others stop before sending or get an injected
    // answer. A row added after it that needs a real closing would find nothing new to close.
    const Case cases[] = {
        {"nobody ticked", "/staff/1", true, "1111", {}, "print",
         {"warning: Bitte mindestens einen Mitarbeiter wählen"}, 0, 0},
        {"dialog cancelled", "/staff/1", false, "1111", {}, "", {}, 0, 0},
        {"member without PIN", "/staff/3", false, "1111", {}, "print", {"error: Kein POS-PIN gesetzt"}, 0, 0},
        {"PIN cancelled", "/staff/1", false, "c", {}, "print", {}, 0, 0},
        {"no shiftClosureId", "/staff/1", false, "1111", dev::DevReply::json(QJsonObject{{"success", true}}), "print",
         {"success: Zwischenabschluss erstellt"}, 1, 0},
        // A success other than 200 is left open, like a 500.
        {"201 with error", "/staff/1", false, "1111", dev::DevReply::json(QJsonObject{{"error", "Teilweise"}}, 201),
         "no-print", {"error: Fehler beim Erstellen: Teilweise"}, 1, 0},
        {"202 without error", "/staff/1", false, "1111", dev::DevReply::json(QJsonObject{}, 202), "no-print",
         {"error: Fehler beim Erstellen: Der Server antwortete mit Status 202"}, 1, 0},
        {"refusal with error", "/staff/1", false, "1111",
         dev::DevReply::error(400, "Filiale gesperrt"), "print", {"error: Fehler beim Erstellen: Filiale gesperrt"}, 1, 0},
        {"refusal without error", "/staff/1", false, "1111", dev::DevReply::json(QJsonObject{}, 500), "print",
         {"error: Fehler beim Erstellen: Der Server antwortete mit Status 500"}, 1, 0},
        {"nothing new to close", "/staff/1", false, "1111",
         dev::DevReply::json(QJsonObject{{"error", "No new orders"}, {"details", "Keine neuen Rechnungen."}}, 400), "print",
         {"error: Keine Bestellungen für den Abschluss vorhanden."}, 1, 0},
        {"created without print", "/staff/1", false, "1111", {}, "no-print", {"success: Zwischenabschluss erstellt"}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screen &screen = openInterim(c.staff);
        answerPinsWith(c.pin);
        // Cleared after the sign-in and the screen's first load, so that the row sees just its own
        // requests and toasts. The printer is not cleared, hence the job baseline below.
        server().clearReceived();
        toasts.clear();
        const qsizetype jobs = printer.jobs().size();
        if (c.reply)
            server().injectReply("POST", "/api/pos/shift-closure/create", *c.reply);
        openDialog(screen);
        if (c.untick)
            screen.toggleStaff("/staff/1");
        test::await(screen.finishCreateDialog(c.result));
        EXPECT_EQ(toastLines(), c.toasts);
        EXPECT_EQ(createRequests(), c.requests);
        EXPECT_FALSE(screen.isCreating());
        test::spin(50ms);  // shows that no more jobs follow
        EXPECT_EQ(printer.jobs().size() - jobs, c.prints);
        // A server error keeps the create unconfirmed: it is settled (here
        // refused) before the next case's tap.
        if (c.reply && (c.reply->status >= 500 || (c.reply->status > 200 && c.reply->status < 300))) {
            // The injected 400 answers the repeat that settle sends, which ends the pending
            // create. Left pending, it would be sent again by the next row's tap and upset that
            // row's request count and toasts.
            server().injectReply("POST", "/api/pos/shift-closure/create", dev::DevReply::error(400, "Abgelehnt"));
            test::await(context().closingReports().settle(BranchId::from(u"1"), ClosingKind::Interim));
        }
        m_screen.reset();
    }
}

TEST_F(ShiftClosureTest, TheBodyNamesTheSignedInUserAccount)
{
    QSqlDatabase &db = server().db();
    // This must run before the users row gets its new id: the subquery finds the old id by user
    // name, and after the change it would return /user/42 and match no branch row.
    dev::exec(db, "UPDATE user_branches SET user_id = '/user/42' WHERE user_id IN (SELECT id FROM users WHERE username = 'demo')");
    // The leading space and the empty last name check that the name is sent trimmed, as "Dana".
    // Both updates come before the sign-in, which is when the till learns the account.
    dev::exec(db, "UPDATE users SET id = '/user/42', first_name = ' Dana', last_name = '' WHERE username = 'demo'");
    bookBy("/staff/2", "101", 7.0);
    Screen &screen = openInterim("/staff/2");
    ASSERT_TRUE(test::await(screen.createShiftClosure(
        false, {StaffId::from(u"/staff/2"), StaffId::from(u"/staff/1"), StaffId::from(u"/staff/5")})));
    // The whole body is compared, so an extra field fails too. The ids keep the order they were
    // passed in, while the names follow the staff list; /staff/5 is sent as an id but adds no
    // name. The account id goes out as its last segment, 42.
    EXPECT_EQ(lastCreateBody(), (QJsonObject{{"date", test::today()},
                                             {"branchId", "1"},
                                             {"staffIds", QJsonArray{"/staff/2", "/staff/1", "/staff/5"}},
                                             {"staffNames", QJsonArray{"Anna Berger", "Max Müller"}},
                                             {"createdByStaffId", "42"},
                                             {"createdByStaffName", "Dana"}}));
}

// The member signed in here is found, ticked and sent once, whichever form
// of the id the sign-in state holds.
TEST_F(ShiftClosureTest, StaffIdsAreComparedByTheirLastSegment)
{
    Screen &screen = openInterim("/staff/1");
    // The sign-in used "/staff/1"; this puts the short form "1" into the state while the dialog's
    // rows keep the long one. A plain text comparison would leave Anna unticked or send her twice.
    test::await(context().authNotifier().selectStaff(StaffId::from(u"1")));
    openDialog(screen);
    EXPECT_EQ(tickedNames(screen), QStringList{"Anna Berger"});
    // Max is ticked, then Anna is unticked and ticked again, so she is now last in ticking order.
    // The ids are sent in that order, the names in the order of the rows.
    screen.toggleStaff("/staff/2");
    screen.toggleStaff("/staff/1");
    screen.toggleStaff("/staff/1");
    EXPECT_EQ(tickedNames(screen), (QStringList{"Anna Berger", "Max Müller"}));
    test::await(screen.finishCreateDialog("no-print"));
    // One PIN is asked for the whole closing, not one per ticked member.
    EXPECT_EQ(pins->asked, 1);
    ASSERT_EQ(createRequests(), 1);
    EXPECT_EQ(lastCreateBody().value("staffIds"), (QJsonArray{"/staff/2", "/staff/1"}));
    EXPECT_EQ(lastCreateBody().value("staffNames"), (QJsonArray{"Anna Berger", "Max Müller"}));
}

// A staff list that failed is loaded again by the next dialog; one that
// cannot be loaded for the PIN check says so instead of ending silently.
TEST_F(ShiftClosureTest, AFailedStaffListIsLoadedAgain)
{
    Screen &screen = openInterim();
    // Drops any list loaded so far so that the dialog must ask the server. The two injected errors
    // then meet the dialog's load and the second load made for the PIN check.
    context().staffProvider(BranchId::from(u"1")).invalidate();
    server().injectReply("GET", "/api/pos/staff/1", dev::DevReply::error(500, "kaputt"), 2);
    openDialog(screen);
    EXPECT_EQ(screen.dialogStatus(), ShiftClosureScreenState::Status::Error);
    test::await(screen.finishCreateDialog("print"));
    EXPECT_EQ(toastLines(), QStringList{"error: Mitarbeiter konnten nicht geladen werden."});
    EXPECT_EQ(pins->asked, 0);
    EXPECT_EQ(createRequests(), 0);

    // Both errors are used up by now, so this load reaches the real list; a kept failure would
    // still show Error.
    openDialog(screen);
    EXPECT_EQ(screen.dialogStatus(), ShiftClosureScreenState::Status::Data);
    EXPECT_EQ(tickedNames(screen), QStringList{"Anna Berger"});
}

TEST_F(ShiftClosureTest, HistoryCards)
{
    // Half an hour before midnight UTC, so the local day can differ from the "date" field: at
    // UTC+1 the card shows 15.03.2025 and 00:30. The expected texts are computed through local
    // time to hold in any zone.
    const QString created = "2025-03-14T23:30:00Z";
    const QDateTime local = QDateTime::fromString(created, Qt::ISODate).toLocalTime();
    server().injectReply("GET", "/api/pos/shift-closure/history/1",
                         dev::DevReply::json(QJsonObject{{"closures", QJsonArray{
                             QJsonObject{{"id", "/shift-closure/1"}, {"date", "2025-03-14"}, {"createdAt", created},
                                         {"totalRevenue", 1234.5}, {"totalOrders", 12},
                                         {"staffNames", QJsonArray{"Anna", "Ben"}}},
                             QJsonObject{{"id", "/shift-closure/2"}, {"date", "gestern"}, {"createdAt", "bald"},
                                         {"totalRevenue", 0}, {"totalOrders", 0}}}}}));
    Screen &screen = openInterim();
    ASSERT_EQ(screen.historyCards().size(), 2u);
    EXPECT_EQ(screen.historyCards()[0],
              (Screen::HistoryCard{"/shift-closure/1", local.toString("dd.MM.yyyy"), "12 Rechnungen • Anna, Ben",
                                   "€1234.50", local.toString("HH:mm")}));
    // A creation time that cannot be read falls back to the raw date text and an empty time, and
    // without staff names the subtitle drops its bullet.
    EXPECT_EQ(screen.historyCards()[1], (Screen::HistoryCard{"/shift-closure/2", "gestern", "0 Rechnungen", "€0.00", ""}));
    m_screen.reset();

    // An unreadable history fails; reopening the screen asks again.
    Screen &again = openInterim();
    // Injected after the screen has loaded, so that refresh gets it and not the opening request.
    server().injectReply("GET", "/api/pos/shift-closure/history/1", dev::DevReply::json(QJsonObject{{"turnovers", 1}}));
    again.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return again.historyStatus() == ShiftClosureScreenState::Status::Error; }));
    EXPECT_TRUE(again.historyError().contains("closures")) << again.historyError().toStdString();
    m_screen.reset();
    Screen &third = openInterim();
    EXPECT_EQ(third.historyStatus(), ShiftClosureScreenState::Status::Empty);
    ASSERT_FALSE(server().received("GET", "/api/pos/shift-closure/history/1").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("GET", "/api/pos/shift-closure/history/1").last().query, "limit=20");
}

TEST_F(ShiftClosureTest, PrintFailures)
{
    bookBy("/staff/1", "101", 10.0);
    Screen &screen = openInterim();
    // The summary lacks totalTips, so the reader throws while the receipt is being prepared. The
    // error must end as a toast that names the field.
    server().injectReply("GET", "/api/pos/shift-closure/5",
                         dev::DevReply::json(objectOf(R"({"date": "2025-03-14", "summary": {"totalOrders": 1,
                             "paidOrders": 1, "canceledOrders": 0, "totalRevenue": 1, "totalTax": 0,
                             "canceledValue": 0, "averageOrder": 1}})")));
    test::await(screen.printShiftClosureReceipt("/shift-closure/5"));
    ASSERT_EQ(toasts.count(), 1);
    ASSERT_FALSE(toastLines().empty()) << "the screen showed no toast";
    EXPECT_TRUE(toastLines()[0].startsWith("error: Druck fehlgeschlagen: ")) << toastLines()[0].toStdString();
    EXPECT_TRUE(toastLines()[0].contains("totalTips")) << toastLines()[0].toStdString();

    // No printer in the branch details.
    QSqlDatabase &db = server().db();
    dev::exec(db, "UPDATE branches SET data = json_remove(data, '$.printer') WHERE id = '/branch/1'");
    // The database was changed behind the till's back; without this, branch details loaded earlier
    // could still name the printer.
    context().printers().branchDetails(BranchId::from(u"1")).invalidate();
    context().printers().settings().saveUseBackendPrinterSettings(true);
    toasts.clear();
    const std::optional<QString> id = test::await(screen.createShiftClosure(true, {StaffId::from(u"/staff/1")}));
    // A failed print does not undo the closing: its id is still returned, and the success toast
    // comes before the printer error.
    ASSERT_TRUE(id);
    EXPECT_EQ(toastLines(), (QStringList{"success: Zwischenabschluss erstellt", "error: Kein Drucker verfügbar"}));
}

}  // namespace
}  // namespace velquarin
