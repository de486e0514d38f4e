// Each closing tap is a closing of its own, and every closing's report
// passes the one print journal: the day and the interim closing, their
// create answered, its answer lost (a proxy's 502, or no answer at all to
// either try, as a till ended before it), or refused; then the next start,
// a new closing after new takings, the history card or "Bericht drucken"
// tapped twice; the printer out of paper at the create or not. Judged on
// the stand-in's closings and the printer simulator against a ledger the
// test keeps: every closing made once and covering exactly its takings,
// every report once (or once more at the waiter's own reprint from the
// history), nothing left named, and a start after it prints nothing.
#include "closing_fixture.h"

#include "closing/presentation/closing_screen_state.h"
#include "closing/presentation/shift_closure_screen_state.h"
#include "config/server_config.h"
#include "dev_json.h"
#include "printer_simulator.h"
#include "services/app_update_service.h"
#include "services/closing_reports.h"
#include "services/printing/printer_provider.h"
#include "support/http_relay.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"

#include <QRegularExpression>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

enum class Kind { Day, Interim };
enum class Create { Answered, Lost502, NoAnswer, Refused };
enum class Next { NextStart, NewClosing, HistoryCard, ReportTwice };
enum class Paper { Fine, Out };

using TapCase = std::tuple<Kind, Create, Next, Paper>;

std::string caseName(const ::testing::TestParamInfo<TapCase> &info)
{
    const auto [kind, create, next, paper] = info.param;
    const char *kinds[] = {"Day", "Interim"};
    const char *creates[] = {"Answered", "Lost502", "NoAnswer", "Refused"};
    const char *nexts[] = {"NextStart", "NewClosing", "HistoryCard", "ReportTwice"};
    const char *papers[] = {"PrinterFine", "PaperOut"};
    return std::string(kinds[int(kind)]) + "_" + creates[int(create)] + "_" + nexts[int(next)] + "_" +
           papers[int(paper)];
}

class ClosingTapTest : public test::ScreenStateTest<ClosingScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        context().printers().hub().settings().closePause = 10ms;
        ASSERT_TRUE(printer.listen());
        dev::exec(server().db(),
                  "UPDATE branches SET data = json_set(data, '$.printer', json_object('ipAddress', '127.0.0.1', "
                  "'port', ?, 'model', 'tm-m30')) WHERE id = '/branch/1'",
                  {printer.port()});
        relay = std::make_unique<test::HttpRelay>(server().port());
        context().serverConfig().setServerUrl(relay->url());
        toasts.record(m_scope->toasts(), true);
        test::signInAsStaff(*m_scope);
    }
    void TearDown() override
    {
        interim.reset();
        ScreenStateTest::TearDown();
    }

    Kind kind() const { return m_kind; }
    ClosingKind closingKind() const { return m_kind == Kind::Day ? ClosingKind::Day : ClosingKind::Interim; }
    QList<OwedClosingReport> named() { return context().closingReports().named(BranchId::from(u"1"), closingKind()); }
    QString createPath() const
    {
        return kind() == Kind::Day ? "/api/pos/turnover/create" : "/api/pos/shift-closure/create";
    }
    QString title() const { return kind() == Kind::Day ? "TAGESABSCHLUSS" : "ZWISCHENABSCHLUSS"; }
    const char *closingsTable() const { return kind() == Kind::Day ? "turnovers" : "shift_closures"; }

    // Takings of Anna (/staff/1), who both closings cover.
    void take(const char *seat, double amount)
    {
        test::book(context(), seat, {test::line("/product/bier", "Bier 0,5 l", 1, amount, 20)});
    }

    // "Abschließen & Bondrucken" on the closing screen of the case's kind;
    // the new closing's id, or none.
    std::optional<QString> tapCreate()
    {
        if (kind() == Kind::Day) {
            if (!m_screen) {
                openScreen([](ClosingScreenState &s) { s.setBranchId("1"); });
                test::waitUntil([&] { return m_screen->openStatus() != ClosingScreenState::Status::Loading; });
            }
            return test::await(m_screen->createTurnover(true));
        }
        return test::await(interimScreen().createShiftClosure(true, {StaffId::from(u"/staff/1")}));
    }
    ShiftClosureScreenState &interimScreen()
    {
        if (!interim) {
            interim = std::make_unique<ShiftClosureScreenState>();
            interim->setBranchId("1");
            interim->attach(*m_scope);
        }
        return *interim;
    }
    // The history card's print of the closing `id`.
    void printFromHistory(const QString &id)
    {
        if (kind() == Kind::Day) {
            if (!m_screen)
                openScreen([](ClosingScreenState &s) { s.setBranchId("1"); });
            test::await(m_screen->printTurnoverReceipt(id));
        } else {
            test::await(interimScreen().printShiftClosureReceipt(id));
        }
    }
    // "Bericht drucken" tapped twice in a row on every report the screen names.
    void printNamedTwice()
    {
        if (kind() == Kind::Day && !m_screen)
            openScreen([](ClosingScreenState &s) { s.setBranchId("1"); });
        const QVariantList entries =
            kind() == Kind::Day ? m_screen->owedReportEntries() : interimScreen().owedReportEntries();
        for (const QVariant &e : entries) {
            if (!e.toMap().value("printable").toBool())
                continue;
            const QString key = e.toMap().value("key").toString();
            for (int i = 0; i < 2; ++i) {
                if (kind() == Kind::Day)
                    m_screen->printOwedReport(key);
                else
                    interim->printOwedReport(key);
            }
        }
        idle();
    }
    // The printer mended: the till tries it again at once.
    void paperBack()
    {
        printer.setFault(sim::PrinterSimulator::Fault::None);
        context().printers().hub().availability().clear();
    }
    void idle() { ASSERT_TRUE(test::waitUntil([&] { return !context().closingReports().busy(); }, 30s)); }

    // The till ends and starts again on the same preferences store, signed
    // in as before; the start's own work is done before this returns
    // unless told not to wait.
    void startAgain(bool waitIdle = true)
    {
        interim.reset();
        m_screen.reset();
        m_scope.reset();
        endContext();
        openContext();
        context().printers().hub().settings().closePause = 10ms;
        m_scope = std::make_unique<AppScope>(context());
        toasts.record(m_scope->toasts(), true);
        ASSERT_TRUE(test::waitUntil([&] { return !context().authNotifier().isLoading(); }));
        test::signInAsStaff(*m_scope);
        if (waitIdle)
            idle();
    }

    // The revenue of every closing of the case's kind the stand-in made, in order.
    QStringList closings()
    {
        QStringList out;
        QSqlQuery q = dev::exec(server().db(), QStringLiteral("SELECT json_extract(data, '$.summary.totalRevenue') FROM "
                                                              "%1 ORDER BY rowid")
                                                   .arg(QLatin1String(closingsTable())));
        while (q.next())
            out << QString::number(q.value(0).toDouble(), 'f', 2);
        return out;
    }
    QString firstClosingId()
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT id FROM %1 ORDER BY rowid LIMIT 1")
                                              .arg(QLatin1String(closingsTable())))
            .toString();
    }
    // Reports of the case's kind on paper whose revenue is `amount` ("9,80").
    int reportsOf(const QString &amount) const
    {
        const QRegularExpression revenue(QStringLiteral("Umsatz: +€") + QRegularExpression::escape(amount));
        int n = 0;
        for (const auto &job : printer.jobs())
            n += job.text.contains(title()) && job.text.contains(revenue) ? 1 : 0;
        return n;
    }
    // The waiter was told that a closing whose answer never came is made,
    // by the time of the tap.
    bool toldMadeLate() const
    {
        static const QRegularExpression told(
            QStringLiteral("vom \\d\\d\\.\\d\\d\\.\\d{4} um \\d\\d:\\d\\d erstellt"));
        return std::any_of(toasts.shown.begin(), toasts.shown.end(),
                           [](const test::ShownToast &t) { return t.text.contains(told); });
    }

    sim::PrinterSimulator printer;
    std::unique_ptr<test::HttpRelay> relay;
    std::unique_ptr<ShiftClosureScreenState> interim;
    Kind m_kind = Kind::Day;
};

class ClosingTap : public ClosingTapTest, public ::testing::WithParamInterface<TapCase> {
protected:
    void SetUp() override
    {
        m_kind = std::get<Kind>(GetParam());
        ClosingTapTest::SetUp();
    }
};

TEST_P(ClosingTap, EveryClosingOnceCoveringItsTakingsEveryReportOnceOrNamed)
{
    const auto [kind, create, next, paper] = GetParam();
    const bool made = create != Create::Refused;  // closing A exists on the server
    const bool lost = create == Create::Lost502 || create == Create::NoAnswer;

    // Closing A over 9,80, the printer out of paper or not, its answer as the case says.
    take("103", 9.80);
    if (paper == Paper::Out)
        printer.setFault(sim::PrinterSimulator::Fault::PaperOut);
    if (create == Create::Lost502)
        relay->loseNextAnswer(createPath().toUtf8());
    if (create == Create::NoAnswer) {
        // Every try of the tap (the network layer resends one on a cut
        // connection too).
        for (int i = 0; i < 8; ++i)
            relay->dropNextAnswer(createPath().toUtf8());
    }
    if (create == Create::Refused)
        server().injectReply("POST", createPath(), dev::DevReply::error(422, "Gesperrt"));
    EXPECT_EQ(tapCreate().has_value(), create == Create::Answered);
    relay->clearRules();
    ASSERT_EQ(closings().size(), made ? 1 : 0);
    paperBack();
    // Named at the foot of its screen unless it printed: a report not printed, a closing not confirmed.
    const bool namedNow = lost || (create == Create::Answered && paper == Paper::Out);  // see "named" below
    EXPECT_EQ(named().size(), namedNow ? 1 : 0);

    // New takings of 22,00, then the case's next step.
    take("104", 22.0);
    switch (next) {
    case Next::NextStart:
        ASSERT_NO_FATAL_FAILURE(startAgain());
        // The start settled closing A and printed its report.
        EXPECT_EQ(reportsOf("9,80"), made ? 1 : 0) << printer.jobs().size();
        break;
    case Next::NewClosing:
        break;
    case Next::HistoryCard:
        if (made)
            printFromHistory(firstClosingId());
        break;
    case Next::ReportTwice:
        printNamedTwice();
        break;
    }

    // The waiter's next closing: a tap that finds closing A unconfirmed
    // settles it and makes nothing else; the tap after it is closing B.
    const bool settlesFirst = lost && next != Next::NextStart;
    if (settlesFirst) {
        EXPECT_FALSE(tapCreate());
        EXPECT_EQ(closings().size(), 1);
    }
    ASSERT_TRUE(tapCreate());
    EXPECT_EQ(closings(), made ? QStringList({"9.80", "22.00"}) : QStringList({"31.80"}));
    EXPECT_EQ(toldMadeLate(), lost);

    // The ledger of paper: B once; A once, and once more where the waiter
    // reprinted it from the history while it was not named as owed. A's
    // report the paper-out left named and the waiter never printed stays
    // named until the next start prints it.
    const bool named = create == Create::Answered && paper == Paper::Out;
    const bool historyReprint = next == Next::HistoryCard && made && !named;
    const bool leftNamed = named && next == Next::NewClosing;
    const int reportsOfA = made ? 1 + int(historyReprint) : 0;
    idle();
    EXPECT_EQ(reportsOf(made ? "9,80" : "31,80"), made ? reportsOfA - int(leftNamed) : 1);
    if (made)
        EXPECT_EQ(reportsOf("22,00"), 1);
    EXPECT_EQ(context().closingReports().owed().size(), int(leftNamed));
    EXPECT_EQ(this->named().size(), int(leftNamed));

    // A start after it prints only what was left named, once, and names nothing.
    const int jobs = int(printer.jobs().size());
    toasts.clear();
    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(printer.jobs().size(), jobs + int(leftNamed));
    EXPECT_EQ(reportsOf(made ? "9,80" : "31,80"), made ? reportsOfA : 1);
    EXPECT_TRUE(context().closingReports().owed().isEmpty());
    EXPECT_TRUE(toasts.empty()) << toasts.shown.front().text.toStdString();
    EXPECT_EQ(closings().size(), made ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingTap,
                         ::testing::Combine(::testing::Values(Kind::Day, Kind::Interim),
                                            ::testing::Values(Create::Answered, Create::Lost502, Create::NoAnswer,
                                                              Create::Refused),
                                            ::testing::Values(Next::NextStart, Next::NewClosing, Next::HistoryCard,
                                                              Next::ReportTwice),
                                            ::testing::Values(Paper::Fine, Paper::Out)),
                         caseName);

// A kept create asked again at a start, answered with something the till
// cannot read (an id that is a number, none, a cut answer, 409, 422):
// nothing is settled, the closing stays named as not confirmed and the
// waiter is told; a start with a plain answer makes it, named as made,
// and prints its report once.
TEST_F(ClosingTapTest, AnAnswerTheTillCannotReadSettlesNothing)
{
    for (const Kind kind : {Kind::Day, Kind::Interim}) {
        SCOPED_TRACE(kind == Kind::Day ? "day" : "interim");
        m_kind = kind;
        take(kind == Kind::Day ? "103" : "105", 9.80);
        relay->loseNextAnswer(createPath().toUtf8());
        EXPECT_FALSE(tapCreate());
        ASSERT_EQ(closings().size(), 1);
        const qsizetype jobs = printer.jobs().size();
        const dev::DevReply hostile[] = {
            dev::DevReply::json(QJsonObject{{"turnoverId", 5}, {"shiftClosureId", 5}}),
            dev::DevReply::json(QJsonObject{{"success", true}}),
            dev::DevReply{200, "{\"turnoverId\": \"/turnover/", "application/json"},
            dev::DevReply::error(409, "Konflikt"),
            dev::DevReply::error(422, "Nicht verarbeitbar"),
        };
        for (const dev::DevReply &reply : hostile) {
            SCOPED_TRACE(reply.status);
            server().injectReply("POST", createPath(), reply);
            toasts.clear();
            ASSERT_NO_FATAL_FAILURE(startAgain());
            EXPECT_TRUE(toasts.contains(" weiterhin nicht bestätigt: ")) << toasts.texts().join(" | ").toStdString();
            ASSERT_EQ(named().size(), 1);
            EXPECT_FALSE(named()[0].turnoverId);
            EXPECT_TRUE(named()[0].text().contains(" nicht bestätigt")) << named()[0].text().toStdString();
            EXPECT_EQ(printer.jobs().size(), jobs);
        }
        toasts.clear();
        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_TRUE(toldMadeLate()) << toasts.texts().join(" | ").toStdString();
        EXPECT_TRUE(named().isEmpty());
        EXPECT_EQ(reportsOf("9,80"), 1);
        EXPECT_EQ(closings().size(), 1);
    }
}

// A report the start prints on a slow printer is not named while it
// prints, neither as not printed nor as cut; it comes out once.
TEST_F(ClosingTapTest, AReportPrintingAtTheStartIsNotNamed)
{
    for (const Kind kind : {Kind::Day, Kind::Interim}) {
        SCOPED_TRACE(kind == Kind::Day ? "day" : "interim");
        m_kind = kind;
        take(kind == Kind::Day ? "103" : "105", 9.80);
        printer.setFault(sim::PrinterSimulator::Fault::PaperOut);
        ASSERT_TRUE(tapCreate());
        paperBack();
        ASSERT_EQ(named().size(), 1);

        printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
        const int data = printer.dataConnections();
        ASSERT_NO_FATAL_FAILURE(startAgain(false));
        ASSERT_TRUE(test::waitUntil([&] { return printer.dataConnections() > data; }, 30s));
        EXPECT_TRUE(named().isEmpty()) << named().value(0).text().toStdString();
        printer.releaseStatusAnswers();
        printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::None);
        idle();
        EXPECT_TRUE(named().isEmpty());
        EXPECT_EQ(reportsOf("9,80"), 1);
    }
}

}  // namespace
}  // namespace velquarin
