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

#include <QJsonArray>
#include <QJsonDocument>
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
    void idle() { ASSERT_TRUE(test::waitUntil([&] { return !context().closingReports().busy(); })); }
    // A closing of the case's kind over 9,80 whose create's answer was lost
    // (a proxy's 502): made on the server, kept by the till as not confirmed.
    void tapWithItsAnswerLost()
    {
        take(kind() == Kind::Day ? "103" : "105", 9.80);
        relay->loseNextAnswer(createPath().toUtf8());
        EXPECT_FALSE(tapCreate());
        ASSERT_EQ(closings().size(), 1);
    }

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
    // A closing kept as not confirmed owes the report the history card
    // printed meanwhile: settled, it does not print it again.
    const bool historyReprint = next == Next::HistoryCard && made && !named && !lost;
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
        ASSERT_NO_FATAL_FAILURE(tapWithItsAnswerLost());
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
        ASSERT_TRUE(test::waitUntil([&] { return printer.dataConnections() > data; }));
        EXPECT_TRUE(named().isEmpty()) << named().value(0).text().toStdString();
        printer.releaseStatusAnswers();
        printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::None);
        idle();
        EXPECT_TRUE(named().isEmpty());
        EXPECT_EQ(reportsOf("9,80"), 1);
    }
}


// ---- what the create's first answer says of the closing ---------------------

QCoro::Task<void> untilEnded(QCoro::Task<std::optional<QString>> tap, std::optional<QString> *made, bool *ended)
{
    *made = co_await std::move(tap);
    *ended = true;
}

// An answer that says the closing was not made (a refusal, 503) is "nicht
// erstellt" and never sent again; only an outcome left open (no answer, a
// gateway's 502 or 504, a 500, a success other than 200) is kept, named and settled by the next
// start, which says "die Antwort des Servers war ausgeblieben" only where
// no answer came. Judged on the stand-in's closings and the printer.
struct FirstAnswer {
    const char *name;
    int status;         // 0: no answer at all
    bool serverMadeIt;  // the server handled the request (the answer was lost behind it)
    bool open;          // kept and settled
};

class ClosingFirstAnswer : public ClosingTapTest, public ::testing::WithParamInterface<std::tuple<Kind, FirstAnswer>> {
protected:
    void SetUp() override
    {
        m_kind = std::get<Kind>(GetParam());
        ClosingTapTest::SetUp();
    }
};

TEST_P(ClosingFirstAnswer, NotMadeIsNeverSentAgainOpenIsSettledAndToldWhatCame)
{
    const FirstAnswer &a = std::get<FirstAnswer>(GetParam());
    take("103", 9.80);
    if (a.status == 0) {
        for (int i = 0; i < 8; ++i)
            relay->dropNextAnswer(createPath().toUtf8());
    } else if (a.serverMadeIt && a.status != 502) {
        relay->replaceNextAnswer(createPath().toUtf8(), a.status, R"({"turnoverId":"/turnover/x","shiftClosureId":"x"})");
    } else if (a.serverMadeIt) {
        relay->loseNextAnswer(createPath().toUtf8());  // the gateway's 502
    } else if (a.status == 400 || a.status == 500) {
        server().injectReply("POST", createPath(), dev::DevReply::error(a.status, "Abgelehnt"));
    } else {
        relay->failNext(createPath().toUtf8(), a.status);
    }
    EXPECT_FALSE(tapCreate());
    relay->clearRules();
    ASSERT_EQ(closings().size(), a.serverMadeIt ? 1 : 0);
    // Named at the foot as not confirmed only while its fate is open.
    ASSERT_EQ(named().size(), a.open ? 1 : 0);
    if (a.open)
        EXPECT_FALSE(named()[0].turnoverId);
    EXPECT_FALSE(context().closingReports().unsettled(BranchId::from(u"1"), closingKind()) && !a.open);

    // New takings, then the till starts again and nobody taps.
    take("104", 22.0);
    const int creates = relay->delivered(createPath().toUtf8());
    toasts.clear();
    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(relay->delivered(createPath().toUtf8()), creates + int(a.open)) << "a create sent by the start";
    EXPECT_TRUE(named().isEmpty());
    const QStringList texts = toasts.texts();
    if (!a.open) {
        EXPECT_TRUE(closings().isEmpty());
        EXPECT_TRUE(printer.jobs().isEmpty());
        EXPECT_TRUE(toasts.empty()) << texts.join(" | ").toStdString();
    } else {
        // Made at the start: the one the server made, or now.
        EXPECT_EQ(closings(), QStringList{a.serverMadeIt ? "9.80" : "31.80"});
        EXPECT_EQ(reportsOf(a.serverMadeIt ? "9,80" : "31,80"), 1);
        const QString told = a.status == 0 ? QString(" erstellt (die Antwort des Servers war ausgeblieben)")
                                           : QString(" erstellt (die erste Anfrage wurde mit Status %1 beantwortet)")
                                                 .arg(a.status);
        EXPECT_TRUE(toasts.contains(told)) << texts.join(" | ").toStdString();
    }

    // A start after it sends nothing, prints nothing, names nothing.
    const int jobs = int(printer.jobs().size());
    const int after = relay->delivered(createPath().toUtf8());
    toasts.clear();
    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(relay->delivered(createPath().toUtf8()), after);
    EXPECT_EQ(printer.jobs().size(), jobs);
    EXPECT_TRUE(toasts.empty()) << toasts.texts().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosingFirstAnswer,
    ::testing::Combine(::testing::Values(Kind::Day, Kind::Interim),
                       ::testing::Values(FirstAnswer{"Refused400", 400, false, false},
                                         FirstAnswer{"Unavailable503", 503, false, false},
                                         FirstAnswer{"ServerError500", 500, false, true},
                                         FirstAnswer{"BadGateway502AfterTheServerMadeIt", 502, true, true},
                                         FirstAnswer{"GatewayTimeout504", 504, false, true},
                                         FirstAnswer{"NoAnswer", 0, true, true},
                                         FirstAnswer{"Created201AfterTheServerMadeIt", 201, true, true})),
    [](const ::testing::TestParamInfo<std::tuple<Kind, FirstAnswer>> &info) {
        return std::string(std::get<Kind>(info.param) == Kind::Day ? "Day_" : "Interim_") +
               std::get<FirstAnswer>(info.param).name;
    });

// A first create answered 200 while naming its closing in a way the till
// cannot read (the server made it; a proxy altered the answer): a failed
// read with a German message naming it, the closing kept as not confirmed
// and settled by its own tap, its report printed once; nothing of the
// answer's bytes reaches the screen.
TEST_F(ClosingTapTest, AnUnreadableFirstAnswerIsKeptNamedAndSettledItsReportOnce)
{
    struct Hostile {
        const char *body;
        const char *named;  // what the toast says of it
    };
    const Hostile cases[] = {
        {R"({"turnoverId":5,"shiftClosureId":5,"turnoverData":{"includedOrderCount":1}})", "ist kein Text"},
        {R"({"turnoverId":["/turnover/1"],"shiftClosureId":{"id":"1"}})", "ist kein Text"},
        {R"({"turnoverId":"","shiftClosureId":""})", "ist leer"},
        {R"(["/turnover/1"])", "keine lesbare Antwort"},
    };
    int round = 0;
    for (const Kind kind : {Kind::Day, Kind::Interim}) {
        m_kind = kind;
        for (const Hostile &c : cases) {
            SCOPED_TRACE(std::string(kind == Kind::Day ? "day " : "interim ") + c.body);
            const QString amount = QString::number(10 + round) + ",00";
            take(QByteArray::number(103 + round).constData(), 10.0 + round);
            ++round;
            toasts.clear();
            relay->replaceNextAnswer(createPath().toUtf8(), 200, c.body);
            EXPECT_FALSE(tapCreate());
            ASSERT_EQ(toasts.texts().size(), 1) << toasts.texts().join(" | ").toStdString();
            const QString told = toasts.texts()[0];
            EXPECT_TRUE(told.contains("Die Antwort des Servers war nicht lesbar (Status 200")) << told.toStdString();
            EXPECT_TRUE(told.contains(c.named)) << told.toStdString();
            EXPECT_FALSE(told.contains('{') || told.contains('[') || told.contains('<')) << told.toStdString();
            ASSERT_EQ(named().size(), 1);
            EXPECT_FALSE(named()[0].turnoverId);
            EXPECT_EQ(reportsOf(amount), 0);

            // Its own tap settles it: made, its report printed once.
            toasts.clear();
            if (kind == Kind::Day)
                test::await(m_screen->settleKeptClosing());
            else
                test::await(interimScreen().settleKeptClosing());
            idle();
            EXPECT_TRUE(toasts.contains(" erstellt (die erste Antwort des Servers war nicht lesbar)"))
                << toasts.texts().join(" | ").toStdString();
            EXPECT_TRUE(named().isEmpty());
            EXPECT_EQ(reportsOf(amount), 1);
        }
    }
    // One closing per tap, and a start after it prints nothing more.
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 4);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM shift_closures").toInt(), 4);
    const qsizetype jobs = printer.jobs().size();
    toasts.clear();
    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(printer.jobs().size(), jobs);
    EXPECT_TRUE(toasts.empty()) << toasts.texts().join(" | ").toStdString();
}

// The day closing's create answer lost, the start's resend answered 502:
// the closing stays kept with nothing new to close. Its report printed from
// the history card meanwhile is the one the closing owes: the settle (by
// the create button's own tap, or by the next start) prints it no more.
// One closing, one report.
TEST_F(ClosingTapTest, AKeptClosingWithNothingNewIsSettledByItsTapAndTheHistoryCardsReportIsItsOne)
{
    for (const bool byTap : {true, false}) {
        SCOPED_TRACE(byTap ? "settled by the tap" : "settled by the start");
        const QString amount = byTap ? "9,80" : "11,20";
        take(byTap ? "103" : "104", byTap ? 9.80 : 11.20);
        for (int i = 0; i < 8; ++i)
            relay->dropNextAnswer(createPath().toUtf8());
        EXPECT_FALSE(tapCreate());
        relay->clearRules();
        relay->failNext(createPath().toUtf8(), 502);
        ASSERT_NO_FATAL_FAILURE(startAgain());
        ASSERT_EQ(named().size(), 1) << "still not confirmed";
        EXPECT_EQ(reportsOf(amount), 0);

        // Nothing new to close, and yet the button settles it.
        openScreen([](ClosingScreenState &s) { s.setBranchId("1"); });
        ASSERT_TRUE(test::waitUntil([&] { return m_screen->openStatus() == ClosingScreenState::Status::Data; }));
        EXPECT_EQ(m_screen->openPanel().value("paid").toInt(), 0);
        EXPECT_TRUE(m_screen->canCreate());
        EXPECT_EQ(m_screen->createButtonText(), "Offenen Tagesabschluss klären");

        // The report from the history card, while the closing is kept.
        QSqlQuery last = dev::exec(server().db(), "SELECT id FROM turnovers ORDER BY rowid DESC LIMIT 1");
        ASSERT_TRUE(last.next());
        printFromHistory(last.value(0).toString());
        EXPECT_EQ(reportsOf(amount), 1);

        toasts.clear();
        if (byTap)
            test::await(m_screen->settleKeptClosing());
        else
            ASSERT_NO_FATAL_FAILURE(startAgain());
        idle();
        EXPECT_TRUE(toasts.contains(" erstellt (die Antwort des Servers war ausgeblieben)"))
            << toasts.texts().join(" | ").toStdString();
        EXPECT_TRUE(named().isEmpty());
        EXPECT_EQ(reportsOf(amount), 1);

        // The next start prints nothing and names nothing.
        toasts.clear();
        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_EQ(reportsOf(amount), 1);
        EXPECT_TRUE(context().closingReports().owed().isEmpty());
        EXPECT_TRUE(toasts.empty()) << toasts.texts().join(" | ").toStdString();
    }
    EXPECT_EQ(closings(), (QStringList{"9.80", "11.20"}));
}

// A closing made while the start still prints an earlier closing's report
// prints its own at its tap, after that one; nothing is named, and the next
// start prints nothing.
TEST_F(ClosingTapTest, AClosingsOwnReportPrintsAtItsTapWhileTheStartPrintsAnother)
{
    for (const Kind kind : {Kind::Day, Kind::Interim}) {
        SCOPED_TRACE(kind == Kind::Day ? "day" : "interim");
        m_kind = kind;
        const bool day = kind == Kind::Day;
        take(day ? "103" : "105", 9.80);
        printer.setFault(sim::PrinterSimulator::Fault::PaperOut);
        ASSERT_TRUE(tapCreate());
        paperBack();
        ASSERT_EQ(named().size(), 1);

        // The start prints closing A's report; its printer holds the status
        // after the bytes while closing B is made and printed.
        printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
        const int data = printer.dataConnections();
        ASSERT_NO_FATAL_FAILURE(startAgain(false));
        ASSERT_TRUE(test::waitUntil([&] { return printer.dataConnections() > data; }));
        take(day ? "104" : "106", 22.0);
        std::optional<QString> made;
        bool ended = false;
        if (day) {
            openScreen([](ClosingScreenState &s) { s.setBranchId("1"); });
            ASSERT_TRUE(test::waitUntil([&] { return m_screen->openStatus() == ClosingScreenState::Status::Data; }));
        }
        QCoro::Task<std::optional<QString>> tap =
            day ? m_screen->createTurnover(true)
                : interimScreen().createShiftClosure(true, {StaffId::from(u"/staff/1")});
        runDetached(untilEnded(std::move(tap), &made, &ended));
        ASSERT_TRUE(test::waitUntil([&] { return closings().size() == 2; }));
        printer.releaseStatusAnswers();
        printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::None);
        ASSERT_TRUE(test::waitUntil([&] { return ended; }, 60s));
        EXPECT_TRUE(made);
        EXPECT_EQ(reportsOf("22,00"), 1) << "printed at its tap";
        idle();
        EXPECT_EQ(reportsOf("9,80"), 1);
        EXPECT_TRUE(named().isEmpty()) << named().value(0).text().toStdString();

        const qsizetype jobs = printer.jobs().size();
        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_EQ(printer.jobs().size(), jobs);
    }
}

// A report whose bytes went out while the till runs and whose printer never
// said it printed them is named for what happened ("vom Drucker nicht
// bestätigt"), at once and after a start; one cut by the till's end keeps
// "beim Beenden unterbrochen".
TEST_F(ClosingTapTest, AReportThePrinterDidNotConfirmIsNamedSo)
{
    for (const Kind kind : {Kind::Day, Kind::Interim}) {
        SCOPED_TRACE(kind == Kind::Day ? "day" : "interim");
        m_kind = kind;
        take(kind == Kind::Day ? "103" : "105", 9.80);
        printer.setFault(sim::PrinterSimulator::Fault::CloseAfterData);
        ASSERT_TRUE(tapCreate());
        paperBack();
        ASSERT_EQ(named().size(), 1);
        EXPECT_EQ(named()[0].state, PrintState::AtPrinter);
        EXPECT_TRUE(named()[0].text().contains(" vom Drucker nicht bestätigt – bitte am Drucker nachsehen"))
            << named()[0].text().toStdString();
        EXPECT_FALSE(named()[0].text().contains("beim Beenden"));
        ASSERT_NO_FATAL_FAILURE(startAgain());
        ASSERT_EQ(named().size(), 1);
        EXPECT_TRUE(named()[0].text().contains(" vom Drucker nicht bestätigt")) << named()[0].text().toStdString();
        // The waiter found it at the printer.
        test::await(context().closingReports().act(named()[0].key(), NamedAction::Arrived));
        EXPECT_TRUE(named().isEmpty());
    }
}

// A create an older till kept (its key and request alone, with no entry of
// its own among the reports) is settled at the start and named as every
// kept create is: as not confirmed while the server gives no closing, then
// as made. Whether its report was wanted that till never kept: none is
// printed by itself.
TEST_F(ClosingTapTest, ACreateKeptByAnOlderTillIsSettledAndNamedAtTheStart)
{
    for (const Kind kind : {Kind::Day, Kind::Interim}) {
        SCOPED_TRACE(kind == Kind::Day ? "day" : "interim");
        m_kind = kind;
        ASSERT_NO_FATAL_FAILURE(tapWithItsAnswerLost());
        const QString slot = QString(kind == Kind::Day ? "pending_turnover_create_" : "pending_shift_closure_create_") +
                             BranchId::from(u"1").toPrefKey();
        QJsonObject kept = QJsonDocument::fromJson(prefs().getString(slot).value_or(QString()).toUtf8()).object();
        ASSERT_TRUE(kept.contains("key") && kept.contains("request"));
        kept.remove("answer");
        prefs().setString(slot, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
        prefs().remove(ClosingReports::owedKey());
        prefs().sync();
        const qsizetype jobs = printer.jobs().size();

        relay->failNext(createPath().toUtf8(), 502);
        toasts.clear();
        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_TRUE(toasts.contains(" weiterhin nicht bestätigt: ")) << toasts.texts().join(" | ").toStdString();
        ASSERT_EQ(named().size(), 1);
        EXPECT_FALSE(named()[0].turnoverId);

        toasts.clear();
        ASSERT_NO_FATAL_FAILURE(startAgain());
        EXPECT_TRUE(toasts.contains(" erstellt (die Antwort des Servers war ausgeblieben)"))
            << toasts.texts().join(" | ").toStdString();
        EXPECT_TRUE(named().isEmpty());
        EXPECT_FALSE(prefs().getString(slot));
        EXPECT_EQ(closings().size(), 1);
        EXPECT_EQ(printer.jobs().size(), jobs);
    }
}

// A kept create whose record does not read (a cut text, its key missing):
// the server may have made the closing. It is set aside as it was and the
// closing named as maybe made, never "nicht erstellt"; nothing prints by
// itself, and the next tap makes a new closing.
TEST_F(ClosingTapTest, ADamagedKeptCreateIsNamedAsMaybeMade)
{
    const char *damages[] = {"cut", "no key", "its line's quotes lost"};
    int round = 0;
    for (const Kind kind : {Kind::Day, Kind::Interim}) {
        m_kind = kind;
        const QString slot = QString(kind == Kind::Day ? "pending_turnover_create_" : "pending_shift_closure_create_") +
                             BranchId::from(u"1").toPrefKey();
        for (const char *damage : damages) {
            SCOPED_TRACE(std::string(kind == Kind::Day ? "day, " : "interim, ") + damage);
            take(QByteArray::number(103 + round).constData(), 10.0 + round);
            ++round;
            relay->loseNextAnswer(createPath().toUtf8());
            EXPECT_FALSE(tapCreate());
            const QString kept = prefs().getString(slot).value_or(QString());
            ASSERT_FALSE(kept.isEmpty());
            QString damaged = kept.left(kept.size() / 2);
            if (QString(damage) == "no key") {
                QJsonObject o = QJsonDocument::fromJson(kept.toUtf8()).object();
                o.remove("key");
                damaged = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
            }
            if (QString(damage) == "its line's quotes lost") {
                ASSERT_TRUE(prefs().sync());
                ASSERT_TRUE(test::damageLine(prefs().fileName(), slot, test::LineDamage::QuotesLost));
                damaged = QStringLiteral("s:") + kept;
            } else {
                prefs().setString(slot, damaged);
                prefs().sync();
            }
            const int jobs = int(printer.jobs().size());
            const int creates = relay->delivered(createPath().toUtf8());
            toasts.clear();
            ASSERT_NO_FATAL_FAILURE(startAgain());
            EXPECT_TRUE(toasts.contains(" möglicherweise erstellt")) << toasts.texts().join(" | ").toStdString();
            EXPECT_FALSE(toasts.contains("nicht erstellt")) << toasts.texts().join(" | ").toStdString();
            EXPECT_EQ(relay->delivered(createPath().toUtf8()), creates);
            EXPECT_EQ(printer.jobs().size(), jobs);
            const QJsonArray aside =
                QJsonDocument::fromJson(prefs().getString(slot + "_unreadable").value_or(QString()).toUtf8()).array();
            EXPECT_TRUE(aside.contains(damaged)) << "set aside as it was";
            EXPECT_FALSE(prefs().getString(slot));
            EXPECT_TRUE(named().isEmpty());
            // The next tap is a new closing.
            take(QByteArray::number(120 + round).constData(), 1.0);
            EXPECT_TRUE(tapCreate());
            idle();
        }
    }
}
}  // namespace
}  // namespace velquarin
