/*
 * Checks the daily closing from the figures up to the printed report: JSON closings are turned
 * into panels and cards, then a screen state with its history and detail parts runs against an
 * in-process server, and finally reports go to a printer simulator. The two fixtures stack: the
 * print fixture adds a listening printer, a sign-in and one booked invoice to the screen fixture.
 * A typical test books, opens the screen, creates a closing and compares toasts, recorded
 * requests, stored closings and print jobs. Faults come from injected replies or from a relay
 * between till and server, and have to be armed before the call that should meet them.
 */
#include "closing_fixture.h"

#include "bonier_protokoll/services/bonier_protokoll_service.h"
#include "closing/presentation/closing_detail_part.h"
#include "closing/presentation/closing_view.h"
#include "closing/presentation/closing_history_part.h"
#include "closing/presentation/closing_screen_state.h"
#include "models/closing.h"
#include "printer_simulator.h"
#include "providers/closing_providers.h"
#include "services/app_update_service.h"
#include "services/closing_reports.h"
#include "services/payment/pending_bookings.h"
#include "services/printing/printer_provider.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "support/cups_queue.h"
#include "dev_json.h"
#include "support/http_relay.h"
#include "support/screen_state_fixture.h"
#include "support/tcp_peers.h"
#include "toast/toasts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = ClosingScreenState;

// A literal that does not parse yields an empty object here, so a typo in a test's JSON shows up
// as a closing without figures and not as a parse error.
ClosingData closingOf(const char *json) { return ClosingData::fromJson(QJsonDocument::fromJson(json).object()); }

// A card's rows as "label=value" (tone in brackets when set), dividers as "--".
QStringList rowsOf(const QVariantList &sections, const QString &title)
{
    // The key matches a card's title or a section's kind, so "Gutscheine" and "heading" both work,
    // and the first match wins. No match gives an empty list, the same as a section without rows
    // or text, which is why the callers compare the titles as well.
    for (const QVariant &s : sections) {
        const QVariantMap section = s.toMap();
        if (section.value("title") != title && section.value("kind") != title)
            continue;
        QStringList out;
        for (const QVariant &r : section.value("rows").toList()) {
            const QVariantMap row = r.toMap();
            if (row.value("kind") == "divider") {
                out << "--";
                continue;
            }
            QString text = row.value("label").toString() + "=" + row.value("value").toString();
            if (!row.value("tone").toString().isEmpty())
                text += " [" + row.value("tone").toString() + "]";
            // Item rows carry three more fields, written in the fixed order subtitle, badge, icon.
            // An empty one still keeps its place, as in "Bar=-€3.50 [red] (1 Rechnung; ;
            // payments)", where the badge is empty.
            if (row.value("kind") == "item")
                text += " (" + row.value("subtitle").toString() + "; " + row.value("badge").toString() + "; " +
                        row.value("icon").toString() + ")";
            out << text;
        }
        // Sections such as the heading and the notice hold a text of their own, which becomes the
        // last entry of the list.
        if (section.contains("text"))
            out << section.value("text").toString();
        return out;
    }
    return {};
}

// Cards go by their title because they share the kind "card"; the other sections go by their kind.
// The order is kept, so comparing the result also checks the order on screen.
QStringList titlesOf(const QVariantList &sections)
{
    QStringList out;
    for (const QVariant &s : sections) {
        const QVariantMap m = s.toMap();
        out << (m.value("kind") == "card" ? m.value("title").toString() : m.value("kind").toString());
    }
    return out;
}

TEST(ClosingFiguresTest, OpenPanel)
{
    // The payment entry of 5 is there on purpose: with no paid orders the panel shows the bare
    // headline, whatever else the figures contain.
    const QVariantMap none = closing_view::openPanel(closingOf(R"({"date": "d", "summary": {"paidOrders": 0},
        "revenueByPayment": [{"paymentMethod": "Bar", "count": 1, "amount": 5}]})"));
    EXPECT_EQ(none.value("headline"), "Keine offenen Rechnungen");
    EXPECT_TRUE(none.value("kpis").toList().isEmpty());
    EXPECT_TRUE(none.value("chips").toList().isEmpty());

    // "Sonderb." counts the bookings and not their categories or their sum: three entries give 3,
    // although they fall into two spellings and add up to 12. A chip turns negative below zero; an
    // amount of exactly 0 still gets its chip, without the mark.
    const QVariantMap one = closing_view::openPanel(closingOf(R"({"date": "d",
        "summary": {"paidOrders": 1, "totalRevenue": 12.5, "averageOrder": 12.5},
        "revenueByPayment": [{"paymentMethod": "Bar", "count": 1, "amount": -3.5},
                             {"paymentMethod": "Karte", "count": 1, "amount": 0}],
        "specialTransactions": [{"amount": 5, "category": "Bruch"}, {"amount": 5, "category": "Bruch"},
                                {"amount": 2, "category": "bruch"}]})"));
    EXPECT_EQ(one.value("headline"), "1 Rechnung ohne Abschluss");
    QStringList kpis, chips;
    for (const QVariant &k : one.value("kpis").toList())
        kpis << k.toMap().value("label").toString() + "=" + k.toMap().value("value").toString();
    for (const QVariant &c : one.value("chips").toList())
        chips << c.toMap().value("text").toString() + (c.toMap().value("negative").toBool() ? " [red]" : "");
    EXPECT_EQ(kpis, (QStringList{"Umsatz=€12.50", "Rechnungen=1", "Ø Bon=€12.50", "Sonderb.=3"}));
    EXPECT_EQ(chips, (QStringList{"Bar: -€3.50 [red]", "Karte: €0.00"}));
    EXPECT_EQ(closing_view::openPanel(closingOf(R"({"date": "d", "summary": {"paidOrders": 2}})")).value("headline"),
              "2 Rechnungen ohne Abschluss");
}

TEST(ClosingFiguresTest, SectionsOfAClosing)
{
    const QDate day(2025, 3, 14);
    // `titles` is the complete list of sections in order, while `rows` covers just the one named
    // by `section`. That is why the same JSON appears twice where two cards of it are checked.
    struct Case {
        const char *json;
        QStringList titles;
        const char *section;
        QStringList rows;
    };
    // The expected sums follow from the inputs. Kassen-Soll is revenue plus vouchers sold minus
    // vouchers redeemed: 100 + 30 - 50 = 80, or 40 - 12 = 28 with no sales. Netto is 110 - 12.30 =
    // 97.70, and a rate of 7.5 is shown rounded as 8%. Special bookings are grouped by the exact
    // category text, so "Bruch" gives 5 + 5 = 10 and "bruch" stays apart with 2; the total is 10 +
    // 2 - 20 + 1 = -7. A booking without a category keeps an empty label and the bookmark icon.
    const Case cases[] = {
        // Empty lists: heading and revenue panel only.
        {R"({"date": "d", "summary": {"totalRevenue": 100, "totalTax": 12, "paidOrders": 4, "averageOrder": 25}})",
         {"heading", "revenue"}, "heading", {"Tagesabschluss 14.03.2025"}},
        {R"({"date": "d", "summary": {"canceledOrders": 1, "canceledValue": 4.5}})",
         {"heading", "revenue", "notice"}, "notice", {"1 Storno (€4.50)"}},
        {R"({"date": "d", "summary": {"canceledOrders": 3, "canceledValue": 12}})",
         {"heading", "revenue", "notice"}, "notice", {"3 Stornos (€12.00)"}},
        // Sold vouchers without a count: no voucher sections.
        {R"({"date": "d", "summary": {"voucherSalesCount": 0, "voucherSalesTotal": 20}})",
         {"heading", "revenue"}, "Gutscheine", {}},
        {R"({"date": "d", "summary": {"totalRevenue": 100, "voucherSalesCount": 2, "voucherSalesTotal": 30,
             "voucherRedeemedTotal": 50}})",
         {"heading", "revenue", "Gutscheine", "Kassen-Soll"}, "Gutscheine",
         {"Verkauft (2x)=+€30.00 [green]", "Eingelöst=-€50.00 [red]", "--", "Saldo Gutscheine=-€20.00 [red]"}},
        {R"({"date": "d", "summary": {"totalRevenue": 100, "voucherSalesCount": 2, "voucherSalesTotal": 30,
             "voucherRedeemedTotal": 50}})",
         {"heading", "revenue", "Gutscheine", "Kassen-Soll"}, "Kassen-Soll",
         {"Umsatz (Brutto)=€100.00", "Gutscheinverkauf=+€30.00 [green]", "Gutschein eingelöst=-€50.00 [red]", "--",
          "Kassen-Soll=€80.00"}},
        {R"({"date": "d", "summary": {"totalRevenue": 40, "voucherRedeemedTotal": 12}})",
         {"heading", "revenue", "Gutscheine", "Kassen-Soll"}, "Kassen-Soll",
         {"Umsatz (Brutto)=€40.00", "Gutschein eingelöst=-€12.00 [red]", "--", "Kassen-Soll=€28.00"}},
        {R"({"date": "d", "summary": {"totalRevenue": 40, "voucherRedeemedTotal": 12}})",
         {"heading", "revenue", "Gutscheine", "Kassen-Soll"}, "Gutscheine", {"Eingelöst=-€12.00 [red]"}},
        {R"({"date": "d", "summary": {"totalRevenue": 110, "totalTax": 12.3},
             "taxSummary": [{"rate": 19, "amount": 12.3}, {"rate": 7.5, "amount": 0}]})",
         {"heading", "revenue", "Steuerübersicht"}, "Steuerübersicht",
         {"MwSt 19%=€12.30", "MwSt 8%=€0.00", "--", "Netto=€97.70", "Brutto=€110.00"}},
        {R"({"date": "d", "summary": {}, "revenueByPayment": [
             {"paymentMethod": "Bar", "count": 1, "amount": -3.5, "isCash": true, "icon": "payments"},
             {"paymentMethod": "Karte", "count": 2, "amount": 20, "isCard": true, "icon": "CARD"},
             {"paymentMethod": "App", "count": 3, "amount": 0, "icon": "qr"}]})",
         {"heading", "revenue", "Zahlungsarten"}, "Zahlungsarten",
         {"Bar=-€3.50 [red] (1 Rechnung; ; payments)", "Karte=€20.00 (2 Rechnungen; ; credit_card)",
          "App=€0.00 (3 Rechnungen; ; qr_code)"}},
        {R"({"date": "d", "summary": {}, "specialTransactions": [{"amount": 5, "category": "Bruch"},
             {"amount": 2, "category": "bruch"}, {"amount": 5, "category": "Bruch"}, {"amount": -20, "category": "Pfand"},
             {"amount": 1}]})",
         {"heading", "revenue", "Sonderbuchungen"}, "Sonderbuchungen",
         {"Bruch=€10.00 [purple] (2x; ; broken_image)", "bruch=€2.00 [purple] (1x; ; broken_image)",
          "Pfand=-€20.00 [red] (1x; ; recycling)", "=€1.00 [purple] (1x; ; bookmark)", "--", "Gesamt=-€7.00 [red]"}},
        {R"({"date": "d", "summary": {}, "staffSummary": [{"staffName": "", "orderCount": 1, "totalRevenue": 5},
             {"staffName": "anna", "orderCount": 2, "totalRevenue": -5}]})",
         {"heading", "revenue", "Personal"}, "Personal",
         {"=€5.00 (1 Rechnungen; ?; )", "anna=€-5.00 (2 Rechnungen; A; )"}},
        {R"({"date": "d", "summary": {}, "categorySummary": [{"categoryName": "Bier", "totalQuantity": 4,
             "totalRevenue": 19.6}]})",
         {"heading", "revenue", "Kategorien"}, "Kategorien", {"Bier=€19.60 (4 Artikel; ; )"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const QVariantList sections = closing_view::figureSections(closingOf(c.json), day);
        EXPECT_EQ(titlesOf(sections), c.titles);
        EXPECT_EQ(rowsOf(sections, c.section), c.rows);
    }
    // The revenue panel keeps its figures under "value" and "stats", which rowsOf does not read,
    // so it is checked separately. It is the second section, after the heading; Netto is 100 - 12
    // = 88.
    const QVariantList revenue = closing_view::figureSections(
        closingOf(R"({"date": "d", "summary": {"totalRevenue": 100, "totalTax": 12, "paidOrders": 4, "averageOrder": 25}})"),
        day);
    QStringList stats;
    for (const QVariant &s : revenue[1].toMap().value("stats").toList())
        stats << s.toMap().value("label").toString() + "=" + s.toMap().value("value").toString();
    EXPECT_EQ(revenue[1].toMap().value("value"), "€100.00");
    EXPECT_EQ(stats, (QStringList{"Netto=€88.00", "MwSt=€12.00", "Rechnungen=4", "Ø Bon=€25.00"}));
}

// Runs the screen state together with the history and detail parts, without any QML. The parts
// belong to the fixture and are attached again by each openClosing, so a test can drop m_screen
// and open another screen with the same parts.
class ClosingScreenTest : public test::ScreenStateTest<Screen> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        // The request counts in the tests read this record; it covers sign-in and booking too,
        // until clearReceived() empties it.
        server().recordRequests();
    }

    // The screen with its parts, as ClosingScreen.qml declares them.
    Screen &openClosing(const QString &branchId = "1")
    {
        auto &screen = openScreen([&](Screen &s) {
            s.setBranchId(branchId);
            historyPart.setScreen(&s);
            detailPart.setScreen(&s);
        });
        settle(screen);
        return screen;
    }
    // The detail part is waited for only in detail mode, since outside it there is no closing for
    // it to load. On a timeout ASSERT_TRUE records the failure and leaves just this function, so
    // the calling test runs on.
    void settle(Screen &screen)
    {
        ASSERT_TRUE(test::waitUntil([&] {
            return screen.openStatus() != ClosingScreenState::Status::Loading &&
                   historyPart.status() != ClosingHistoryPart::Status::Loading &&
                   (!screen.detailMode() || detailPart.status() != ClosingDetailPart::Status::Loading);
        }));
    }
    // The path is compared without its query, so the history read, which carries "limit=20", is
    // found under its bare path. The count runs since recording began or was last cleared.
    int requests(const QString &path) { return int(server().received("GET", path).size()); }
    int createRequests() { return int(server().received("POST", "/api/pos/turnover/create").size()); }
    void bookOne(const QString &seat = "103")
    {
        // Two beers at 4.90 make the 9.80 in cash that the sums and reports further down look for.
        // A changed quantity or price has to be followed there.
        test::book(context(), seat, {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    }
    QString createNow(Screen &screen, bool print = false)
    {
        // An empty string means that the call named no closing to open. It does not mean that none
        // was made: after a lost or replaced answer the tests get an empty id while the server
        // holds the closing.
        return test::await(screen.createTurnover(print)).value_or(QString());
    }
    // Points branch 1's receipt printer somewhere (no "port": the default).
    void setBranchPrinter(const QJsonObject &printer)
    {
        QSqlDatabase &db = server().db();
        QSqlQuery q = dev::exec(db, "SELECT data FROM branches WHERE id = '/branch/1'");
        q.next();
        QJsonObject branch = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        // Replaces the whole printer object, so a key left out, such as "port", is really absent
        // and not carried over from the stored branch.
        branch.insert("printer", printer);
        dev::exec(db, "UPDATE branches SET data = ? WHERE id = '/branch/1'",
                  {QString::fromUtf8(QJsonDocument(branch).toJson(QJsonDocument::Compact))});
        // The row was changed directly in the database, which the till does not notice. Without
        // dropping the cached branch details it could go on using the printer it had read before.
        context().printers().branchDetails(BranchId::from(u"1")).invalidate();
    }

    // The till ends and starts again on the same preferences store: a new
    // context and scope, signed in as before.
    void startAgain()
    {
        // Taken down in the reverse order of building: the screen, then the scope, then the
        // context that the scope was built on. References to the old screen or context are dead
        // after this, so callers have to fetch context() again.
        m_screen.reset();
        m_scope.reset();
        endContext();
        openContext();
        // The pause is a setting of the printer hub inside the context, so the new context needs
        // it set again, and before the scope starts any work.
        context().printers().hub().settings().closePause = 10ms;
        m_scope = std::make_unique<AppScope>(context());
        // The recorder was attached to the toasts of the scope that is gone; without this, toasts
        // after the restart would not be seen.
        toasts.record(m_scope->toasts());
        // The new context restores the stored sign-in by itself. Its user can be judged only once
        // loading has ended, and signing in by hand is needed just when none was restored.
        ASSERT_TRUE(test::waitUntil([&] { return !context().authNotifier().isLoading(); }));
        if (!context().authNotifier().state().user)
            signIn();
    }
    // The request line of the read of the closing the stand-in makes next.
    QByteArray nextClosingRead()
    {
        // Has to be asked before the create, since the counter moves on with each closing. With no
        // row yet the number is 1000, giving "GET /api/pos/turnover/1000 ". The trailing space
        // ends the path, so that 1000 is not also found at the start of 10001.
        const QVariant next = dev::scalar(server().db(), "SELECT next FROM dev_ids WHERE prefix = '/turnover/'");
        return "GET /api/pos/turnover/" + QByteArray::number(next.isValid() ? next.toLongLong() : 1000) + " ";
    }
    // The texts of the toasts shown so far (toasts.clear() forgets them).
    QStringList toastTexts() const { return toasts.texts(); }
    ClosingHistoryPart historyPart;
    ClosingDetailPart detailPart;
    // Checks the history model's signals and indexes on each change and aborts the test run on a
    // violation. It has to be declared after historyPart, because its initializer asks that part
    // for the model.
    QAbstractItemModelTester historyTester{historyPart.model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ClosingScreenTest, CreationSendsTheSignedInUserAndOpensTheNewClosing)
{
    // The left fields are stored for the user, the right ones are expected in the request. Ids
    // lose their path, so "/staff/42" is sent as "42" and "/branch/1" as "1". Names are trimmed
    // and joined, " Dana" and "Demo " becoming "Dana Demo"; if both are blank, an e-mail address
    // takes their place.
    struct Case {
        const char *id, *first, *last;
        const char *branch;
        const char *staffId, *staffName, *branchSent;
    };
    const Case cases[] = {
        {"user-1", "Anna", "", "1", "user-1", "Anna", "1"},
        {"/staff/42", "", "  ", "/branch/1", "42", "demo@velquarin.example", "1"},
        {"/staff/42", " Dana", "Demo ", "1", "42", "Dana Demo", "1"},
    };
    int seat = 103;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.staffName);
        QSqlDatabase &db = server().db();
        // The branch link has to change before the user row. The subquery finds the user's current
        // id by name; once that id had been replaced, it would return the new one and match no
        // link.
        dev::exec(db, "UPDATE user_branches SET user_id = ? WHERE user_id IN (SELECT id FROM users WHERE username = 'demo')",
                  {c.id});
        dev::exec(db, "UPDATE users SET id = ?, first_name = ?, last_name = ? WHERE username = 'demo'", {c.id, c.first, c.last});
        signIn();
        // Every round needs an invoice of its own, because the closing of the round before took in
        // the earlier one. That also keeps the expected count in the toast at 1.
        bookOne(QString::number(seat++));
        Screen &screen = openClosing(c.branch);
        server().clearReceived();
        toasts.clear();
        const QString id = createNow(screen);
        ASSERT_FALSE(server().received("POST", "/api/pos/turnover/create").empty()) << "the till sent no such request";
        QJsonObject body = server().received("POST", "/api/pos/turnover/create").last().json();
        // The key differs from request to request, so it is checked for presence and taken out;
        // the rest of the body can then be compared as a whole, which also catches extra fields.
        EXPECT_FALSE(body.take("idempotencyKey").toString().isEmpty());
        EXPECT_EQ(body, (QJsonObject{{"date", test::today()}, {"branchId", c.branchSent}, {"staffId", c.staffId},
                                     {"staffName", c.staffName}, {"isAutomated", false}}));
        EXPECT_EQ(toastTexts(), QStringList{"Tagesabschluss erfolgreich erstellt! 1 Bestellungen eingeschlossen."});
        EXPECT_TRUE(screen.detailMode());
        EXPECT_EQ(screen.selectedTurnoverId(), id);
        EXPECT_EQ(screen.title(), "Tagesabschluss Detail");
        settle(screen);
        EXPECT_EQ(detailPart.status(), ClosingDetailPart::Status::Data);
        EXPECT_EQ(requests("/api/pos/turnover/" + id.section('/', -1)), 1);
        EXPECT_FALSE(screen.isCreating());
        m_screen.reset();
    }
}

TEST_F(ClosingScreenTest, FailureTexts)
{
    signIn();
    test::BlackholePeer blackHole;
    struct Case {
        std::optional<dev::DevReply> reply;  // none: no server answers
        const char *expected;
    };
    const QString prefix = "Fehler beim Erstellen: ";
    // The order of the rules shows in the rows. "No new orders" gives the German sentence wherever
    // it stands: in the error, in a plain text body or in the code. Otherwise the error is shown
    // with its details behind a dash, a list joined by commas as in "E — a, 1". An error object is
    // reduced to its code, here 7. If nothing readable is left, a 400 gets a general sentence and
    // other statuses their number.
    const Case cases[] = {
        {dev::DevReply::json(QJsonObject{{"error", "No new orders"}}, 400), "Keine Bestellungen für den Abschluss vorhanden."},
        {dev::DevReply::text(500, "Upstream said: No new orders today"), "Keine Bestellungen für den Abschluss vorhanden."},
        {dev::DevReply::json(QJsonObject{{"error", "Keine neuen Rechnungen bis 2026-12-15."}, {"code", "No new orders"}}, 400),
         "Keine Bestellungen für den Abschluss vorhanden."},
        {dev::DevReply::json(QJsonObject{{"error", "Datum fehlt"}, {"details", "date"}}, 400),
         "Fehler beim Erstellen: Datum fehlt — date"},
        {dev::DevReply::json(QJsonObject{{"error", "E"}, {"details", QJsonArray{"a", 1}}}, 422),
         "Fehler beim Erstellen: E — a, 1"},
        {dev::DevReply::json(QJsonObject{{"error", " "}, {"details", QJsonValue::Null}}, 400),
         "Fehler beim Erstellen: Ungültige Anfrage. Bitte Daten aktualisieren und erneut versuchen."},
        {dev::DevReply::text(400, ""), "Fehler beim Erstellen: Ungültige Anfrage. Bitte Daten aktualisieren und erneut versuchen."},
        {dev::DevReply::json(QJsonObject{}, 503), "Fehler beim Erstellen: Server antwortete mit Status 503."},
        // A proxy's page or an answer's JSON never reaches the screen.
        {dev::DevReply{502, "<html><body>502 Bad Gateway</body></html>", "text/html"},
         "Fehler beim Erstellen: Server antwortete mit Status 502."},
        {dev::DevReply::json(QJsonObject{{"error", QJsonObject{{"code", 7}}}, {"details", QJsonObject{{"x", QJsonArray{1}}}}}, 400),
         "Fehler beim Erstellen: 7"},
        {dev::DevReply::text(502, "upstream connect error or disconnect/reset before headers"),
         "Fehler beim Erstellen: Server antwortete mit Status 502."},
        // A success other than 200 is left open, like a 500.
        {dev::DevReply::json(QJsonObject{{"error", "Teilweise"}}, 201), "Fehler beim Erstellen: Teilweise"},
        {dev::DevReply::json(QJsonObject{}, 202), "Fehler beim Erstellen: Server antwortete mit Status 202."},
        {std::nullopt, nullptr},
    };
    Screen &screen = openClosing();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "black hole");
        toasts.clear();
        if (c.reply)
            server().injectReply("POST", "/api/pos/turnover/create", *c.reply);
        else {
            // The limits and the address set here stay in force for the rest of the test, so the
            // row without a reply has to remain the last one.
            context().apiClient().setLimits({800ms, 800ms});  // aimed at: the black hole never answers
            ApiConfig::runtimeBaseUrl = blackHole.url();
        }
        EXPECT_FALSE(test::await(screen.createTurnover(false)));
        ASSERT_EQ(toastTexts().size(), 1);
        if (c.expected)
            EXPECT_EQ(toastTexts()[0], c.expected);
        else
            EXPECT_TRUE(toastTexts()[0].startsWith(prefix) && toastTexts()[0].size() > prefix.size() &&
                        !toastTexts()[0].contains("Status"))
                << toastTexts()[0].toStdString();
        EXPECT_FALSE(screen.isCreating());
        EXPECT_FALSE(screen.detailMode());
        // A server error keeps the create unconfirmed: it is settled (here
        // refused, nothing to close) before the next case's tap.
        if (c.reply)
            test::await(context().closingReports().settle(BranchId::from(u"1"), ClosingKind::Day));
    }
}

TEST_F(ClosingScreenTest, WithoutSignInNothingIsSent)
{
    // The figures load without a sign-in, but creating needs a user for staffId and staffName, so
    // the call ends on the till before a request goes out.
    Screen &screen = openClosing();
    EXPECT_FALSE(test::await(screen.createTurnover(false)));
    EXPECT_EQ(toastTexts(), QStringList{"Fehler beim Erstellen: Exception: Nicht angemeldet"});
    EXPECT_EQ(createRequests(), 0);
}

// A voucher's use the server refused (the voucher was spent elsewhere)
// whose invoice's correction did not reach the server yet: the closing
// names the correction still to send and counts nothing of that invoice,
// neither its voucher part nor its cash.
TEST_F(ClosingScreenTest, ARefusedVoucherUseWhoseCorrectionWaitsIsNotCounted)
{
    signIn();
    const QJsonObject invoice = test::bookWithVoucherUseOnItsWay(context(), "101");
    PendingBookings kept(context().preferences());
    ASSERT_EQ(kept.redemptionKeys().size(), 1);
    kept.markRedemptionRefused(kept.redemptionKeys().first(), "bereits eingelöst (Gutschein bereits eingelöst)");
    // With 503 on the restore, the correction of the refused invoice keeps waiting while the
    // screen is opened and the closing is made.
    server().injectReply("POST", "/api/pos/orders/restore", dev::DevReply::error(503, "Wartung"), 100);
    bookOne("103");  // 9,80 in cash

    Screen &screen = openClosing();
    // The first tap sends no create: it stops to name the voucher uses, and unsentVoucherUses()
    // holds that text. The same call made again further down goes through.
    EXPECT_FALSE(test::await(screen.createTurnover(false)));
    EXPECT_EQ(createRequests(), 0);
    const QString named = screen.unsentVoucherUses();
    EXPECT_TRUE(named.contains("Vom Server abgelehnt, Storno der Rechnung noch nicht gesendet")) << named.toStdString();
    EXPECT_TRUE(named.contains("Gutschein GUTSCHEIN10 (Rechnung " + invoice.value("invoiceNumber").toString() + ")"))
        << named.toStdString();
    EXPECT_FALSE(named.contains("Noch nicht beim Server eingelöst")) << named.toStdString();
    EXPECT_TRUE(server().received("POST", "/api/pos/voucher/redeem").isEmpty());  // refused: not sent again

    const QString id = createNow(screen);
    ASSERT_FALSE(id.isEmpty());
    const QJsonObject made = test::await(context().apiClient().get("/api/pos/turnover/" + id.section('/', -1))).object();
    // Payment methods with an amount of 0 are left out, so the comparison does not depend on
    // whether the server lists unused ones.
    QMap<QString, double> byMethod;
    for (const QJsonValue &v : made.value("revenueByPayment").toArray()) {
        if (v.toObject().value("amount").toDouble() != 0)
            byMethod[v.toObject().value("paymentMethod").toString()] = v.toObject().value("amount").toDouble();
    }
    // The refused invoice over 38 would have added 28 in cash and 10 by voucher. Just the second
    // booking may remain: 9.80 in cash, one paid order, nothing redeemed.
    EXPECT_EQ(byMethod, (QMap<QString, double>{{"Bar", 9.8}}));
    const QJsonObject summary = made.value("summary").toObject();
    EXPECT_DOUBLE_EQ(summary.value("voucherRedeemedTotal").toDouble(), 0);
    EXPECT_DOUBLE_EQ(summary.value("totalRevenue").toDouble(), 9.8);
    EXPECT_EQ(summary.value("paidOrders").toInt(), 1);
}

TEST_F(ClosingScreenTest, ASecondClosingOfTheSameDayIsRefusedInGerman)
{
    signIn();
    bookOne();
    Screen &screen = openClosing();
    EXPECT_TRUE(screen.canCreate());
    ASSERT_FALSE(createNow(screen).isEmpty());
    screen.back();
    settle(screen);
    EXPECT_EQ(screen.openPanel().value("headline"), "Keine offenen Rechnungen");
    EXPECT_FALSE(screen.canCreate());
    EXPECT_EQ(screen.createButtonText(), "Keine Rechnungen vorhanden");
    toasts.clear();
    // Called directly although the button is off, to show that a create that gets this far still
    // ends in the German sentence.
    EXPECT_FALSE(test::await(screen.createTurnover(false)));
    EXPECT_EQ(toastTexts(), QStringList{"Keine Bestellungen für den Abschluss vorhanden."});
}

// Reopening the screen asks again; a closing made meanwhile (another till)
// and a failed load are not shown from the cache.
TEST_F(ClosingScreenTest, OpeningTheScreenLoadsFiguresAndHistoryAnew)
{
    signIn();
    const QString open = "/api/pos/closing/1/" + test::today();
    const QString history = "/api/pos/turnover/history/1";
    // Each injected reply answers one request, so the first screen meets both errors and the
    // second one reaches the real figures and history.
    server().injectReply("GET", open, dev::DevReply::error(500, "kaputt"));
    server().injectReply("GET", history, dev::DevReply::error(500, "kaputt"));
    Screen &first = openClosing();
    EXPECT_EQ(first.openStatus(), ClosingScreenState::Status::Error);
    EXPECT_EQ(historyPart.status(), ClosingHistoryPart::Status::Error);
    m_screen.reset();

    bookOne();
    Screen &second = openClosing();
    // One failed read and one new read for each path: the error was not kept as the result, and it
    // was not followed by a repeat on its own.
    EXPECT_EQ(requests(open), 2);
    EXPECT_EQ(requests(history), 2);
    EXPECT_EQ(second.openPanel().value("headline"), "1 Rechnung ohne Abschluss");
    EXPECT_EQ(historyPart.status(), ClosingHistoryPart::Status::Empty);
    m_screen.reset();

    // Another till closes the day.
    test::await(context().apiClient().post("/api/pos/turnover/create",
                                           QJsonObject{{"date", test::today()}, {"branchId", "1"}, {"staffId", "9"},
                                                       {"staffName", "Andere Kasse"}, {"isAutomated", false}}));
    Screen &third = openClosing();
    EXPECT_EQ(third.openPanel().value("headline"), "Keine offenen Rechnungen");
    ASSERT_EQ(historyPart.cards().size(), 1u);
    EXPECT_EQ(historyPart.cards()[0].staffName, "Andere Kasse");
    EXPECT_EQ(historyPart.cards()[0].dateRange, QDate::currentDate().toString("dd.MM.yyyy"));
}

// A creation whose screen closed before the answer still makes the cached
// figures stale: the closing exists.
TEST_F(ClosingScreenTest, ACreationThatOutlivesItsScreenStillInvalidates)
{
    signIn();
    bookOne();
    Screen &screen = openClosing();
    // Taken before the create, so that the cached figures exist and can be watched after the
    // screen is gone.
    AsyncValue<ClosingData> &figures = context().closingDataProvider(BranchId::from(u"1"), test::today());
    auto creation = screen.createTurnover(false);
    // The create has been started but not awaited. The disposed screen gives back no id and shows
    // no toast, yet the figures have to be read again: their one paid order is now part of the
    // closing, which leaves 0.
    screen.dispose();
    EXPECT_FALSE(test::await(std::move(creation)));
    EXPECT_TRUE(toastTexts().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return !figures.isLoading(); }));
    EXPECT_EQ(figures.value()->summary.paidOrders, 0);
}

TEST_F(ClosingScreenTest, BackFromAStoredClosingReturnsToToday)
{
    signIn();
    bookOne();
    test::await(context().apiClient().post("/api/pos/turnover/create",
                                           QJsonObject{{"date", test::today()}, {"branchId", "1"}, {"staffId", "1"},
                                                       {"staffName", "Dana Demo"}, {"isAutomated", false}}));
    // An older closing as the history lists it.
    {
        QSqlQuery q = dev::exec(server().db(), "SELECT data FROM turnovers");
        ASSERT_TRUE(q.next());
        QJsonObject stored = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        // The date is kept twice, in its own column and inside the stored JSON, so both are
        // changed. The update needs no condition because this is the one closing in the table.
        stored.insert("date", "2025-03-14");
        dev::exec(server().db(), "UPDATE turnovers SET date = '2025-03-14', data = ?",
                  {QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))});
    }
    Screen &screen = openClosing();
    ASSERT_EQ(historyPart.cards().size(), 1u);
    historyPart.open(historyPart.cards()[0].turnoverId);
    settle(screen);
    EXPECT_TRUE(screen.detailMode());
    EXPECT_EQ(screen.dateLabel(), "14.03.2025");
    EXPECT_EQ(rowsOf(detailPart.sections(), "heading"), QStringList{"Tagesabschluss 14.03.2025"});

    screen.back();
    settle(screen);
    EXPECT_FALSE(screen.detailMode());
    EXPECT_EQ(screen.formattedDate(), test::today());
    EXPECT_EQ(screen.createQuestion(),
              "Möchten Sie einen Tagesabschluss für " + QDate::currentDate().toString("dd.MM.yyyy") + " erstellen?");
    // Opening the entry moves the screen to its date, which costs one read of that day's figures;
    // going back must not add another.
    EXPECT_EQ(requests("/api/pos/closing/1/2025-03-14"), 1);

    // Back in main mode: the router goes back to the map when nothing lies below.
    test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    test::await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
    // Detail mode is already off here, so the same call now leaves the screen through the router
    // instead of returning from a stored closing to today.
    screen.back();
    EXPECT_EQ(m_scope->router().location(), "/map/1");
}

TEST_F(ClosingScreenTest, AnEntryWithoutAReadableDateDoesNotOpen)
{
    server().injectReply("GET", "/api/pos/turnover/history/1",
                         dev::DevReply::json(QJsonObject{{"turnovers", QJsonArray{QJsonObject{
                                                             {"id", "/turnover/x"}, {"date", "gestern"}, {"createdAt", "x"},
                                                             {"totalRevenue", 1}, {"totalOrders", 1}}}}}));
    Screen &screen = openClosing();
    ASSERT_EQ(historyPart.cards().size(), 1u);
    // The card's label falls back to today's date, so it gives no hint that the entry's own date
    // could not be read. open() still refuses such an entry, and the screen stays out of detail
    // mode.
    EXPECT_EQ(historyPart.cards()[0].dateRange, QDate::currentDate().toString("dd.MM.yyyy"));
    historyPart.open("/turnover/x");
    EXPECT_FALSE(screen.detailMode());
}

TEST_F(ClosingScreenTest, ProvidersAskTheDocumentedPaths)
{
    test::await(context().turnoverHistoryProvider(BranchId::from(u"1")).future());
    ASSERT_FALSE(server().received("GET", "/api/pos/turnover/history/1").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("GET", "/api/pos/turnover/history/1").last().query, "limit=20");
    // Both spellings of the id lead to the same path, which makes two requests in all. No such
    // closing exists, so each read ends in an ApiError.
    for (const QString id : {"/turnover/abc", "abc"})
        EXPECT_THROW(test::await(context().turnoverDetailProvider(id).future()), ApiError);
    EXPECT_EQ(requests("/api/pos/turnover/abc"), 2);
}

// The ticket log's "since the last closing" starts after the branch's latest closing.
TEST_F(ClosingScreenTest, TheTicketLogSinceTheLastClosingStartsAfterIt)
{
    // The last argument chooses between entries since the latest closing and all entries. The
    // seat's count goes from 1 to 0 with the closing and back to 1 with the next booking, while
    // the unrestricted read at the end finds both.
    BonierProtokollService log(context().apiClient());
    bookOne("103");
    EXPECT_EQ(test::await(log.getEntriesForSeat(SeatId::from(u"/seat/103"), false, BranchId::from(u"1"), true)).size(), 1u);
    test::await(context().apiClient().post("/api/pos/turnover/create",
                                           QJsonObject{{"date", test::today()}, {"branchId", "1"}, {"staffId", "1"},
                                                       {"staffName", "Dana Demo"}, {"isAutomated", false}}));
    EXPECT_TRUE(test::await(log.getEntriesForSeat(SeatId::from(u"/seat/103"), false, BranchId::from(u"1"), true)).empty());
    bookOne("103");
    EXPECT_EQ(test::await(log.getEntriesForSeat(SeatId::from(u"/seat/103"), false, BranchId::from(u"1"), true)).size(), 1u);
    EXPECT_EQ(test::await(log.getEntriesForSeat(SeatId::from(u"/seat/103"), false, BranchId::from(u"1"), false)).size(), 2u);
}

class ClosingPrintTest : public ClosingScreenTest {
protected:
    void SetUp() override
    {
        ClosingScreenTest::SetUp();
        context().printers().hub().settings().closePause = 10ms;
        // The simulator has to listen before a test puts printer.port() into the branch.
        // ASSERT_TRUE leaves SetUp on failure, so in that case neither the sign-in nor the booking
        // takes place.
        ASSERT_TRUE(printer.listen());
        signIn();
        bookOne();
    }
    QString lastReport()
    {
        // Waits for the first job, not for a new one: once something has been printed it returns
        // the latest text at once. Tests that expect a further report wait for the job count
        // instead. On a timeout the result is empty, so last() is not called on an empty list.
        EXPECT_TRUE(test::waitUntil([&] { return !printer.jobs().isEmpty(); }));
        return printer.jobs().isEmpty() ? QString() : printer.jobs().last().text;
    }
    sim::PrinterSimulator printer;
};

TEST_F(ClosingPrintTest, CreatePrintsTheStoredClosingOnTheBranchPrinter)
{
    setBranchPrinter({{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    Screen &screen = openClosing();
    const QString id = createNow(screen, true);
    const QString report = lastReport();
    EXPECT_TRUE(report.contains("TAGESABSCHLUSS")) << report.toStdString();
    EXPECT_TRUE(report.contains("Velquarin Hauptstraße")) << report.toStdString();
    EXPECT_TRUE(report.contains("9,80")) << report.toStdString();
    EXPECT_EQ(requests("/api/pos/turnover/" + id.section('/', -1)), 2);  // the detail view and the print

    // A history card's print button prints it again.
    screen.back();
    settle(screen);
    ASSERT_FALSE(historyPart.cards().empty()) << "the history shows no closing";
    screen.printTurnover(historyPart.cards().at(0).turnoverId);
    EXPECT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 2; }));
    ASSERT_GE(printer.jobs().size(), 2) << "the printer simulator received fewer than two jobs";
    // Both reports are built from the stored closing, so a reprint has to match the first one
    // character for character.
    EXPECT_EQ(printer.jobs()[1].text, printer.jobs()[0].text);
}

// The stand-in makes the closing, then the link breaks before its answer
// arrives: the till asks again with the same key and shows and prints the
// one closing, once. A key whose answer never came is kept for the next tap.
TEST_F(ClosingPrintTest, ALostAnswerShowsAndPrintsTheOneClosingOnce)
{
    setBranchPrinter({{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    test::HttpRelay relay(server().port());
    // The till has to be pointed at the relay before the screen opens, otherwise its requests go
    // straight to the server and the rule is never met.
    context().serverConfig().setServerUrl(relay.url());
    relay.dropNextAnswer("/api/pos/turnover/create");
    Screen &screen = openClosing();
    const QString id = createNow(screen, true);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 1);
    EXPECT_EQ(toastTexts(), QStringList{"Tagesabschluss erfolgreich erstellt! 1 Bestellungen eingeschlossen."});
    EXPECT_TRUE(screen.detailMode());
    EXPECT_EQ(screen.selectedTurnoverId(), id);
    settle(screen);
    EXPECT_EQ(detailPart.status(), ClosingDetailPart::Status::Data);
    EXPECT_TRUE(lastReport().contains("9,80"));
    test::spin(300ms);  // shows that no second job follows
    EXPECT_EQ(printer.jobs().size(), 1);
    const auto sent = server().received("POST", "/api/pos/turnover/create");
    ASSERT_EQ(sent.size(), 2);
    // Two missing keys would also compare as equal, so the first one is checked to be non-empty
    // before the two are compared.
    EXPECT_FALSE(sent[0].json().value("idempotencyKey").toString().isEmpty());
    EXPECT_EQ(sent[1].json().value("idempotencyKey"), sent[0].json().value("idempotencyKey"));

    // Every try lost: the closing is named as not confirmed, and the tap
    // after it only settles it, naming it as made at the first tap's time.
    screen.back();
    bookOne("104");
    // Enough rules to lose the answer to every try of one tap. Those left over are removed by
    // clearRules() before the next tap, which has to get its answer.
    for (int i = 0; i < 8; ++i)
        relay.dropNextAnswer("/api/pos/turnover/create");
    toasts.clear();
    // Read just before the tap, because both later messages quote the time of this tap and not the
    // time at which the closing was confirmed.
    const QString tapped = QTime::currentTime().toString("HH:mm");
    EXPECT_FALSE(test::await(screen.createTurnover(false)));
    ASSERT_EQ(toastTexts().size(), 1);
    EXPECT_TRUE(toastTexts()[0].startsWith("Fehler beim Erstellen: ")) << toastTexts()[0].toStdString();
    const QString day = QDate::currentDate().toString("dd.MM.yyyy");
    EXPECT_EQ(screen.owedReports(),
              QStringList{"Tagesabschluss vom " + day + " um " + tapped +
                          " nicht bestätigt – er wird vor dem nächsten Tagesabschluss erneut gesendet"});
    relay.clearRules();
    toasts.clear();
    // No id comes back although the closing is now confirmed: this tap settles the earlier create
    // and starts none of its own. The table holds two closings, one for each invoice booked in
    // this test.
    EXPECT_FALSE(test::await(screen.createTurnover(false)));
    ASSERT_EQ(toastTexts().size(), 1);
    EXPECT_TRUE(toastTexts()[0].startsWith("Tagesabschluss vom " + day + " um " + tapped +
                                           " erstellt (die Antwort des Servers war ausgeblieben)\nKein neuer"))
        << toastTexts()[0].toStdString();
    EXPECT_TRUE(screen.owedReports().isEmpty());
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 2);
    test::spin(300ms);  // shows that no second job follows
    EXPECT_EQ(printer.jobs().size(), 1);
}

// A proxy in front of the server answers 502 after the server made the
// closing: the key stays, and the next tap sends that create again on its
// own, names the closing as made and prints its report, once; it makes no
// other. A refusal (4xx) settles the key: the tap after it is a new request.
TEST_F(ClosingPrintTest, AnErrorPageAfterTheClosingWasMadeLeavesItToTheNextTap)
{
    setBranchPrinter({{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    relay.loseNextAnswer("/api/pos/turnover/create");
    Screen &screen = openClosing();
    EXPECT_TRUE(createNow(screen, true).isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{"Fehler beim Erstellen: Server antwortete mit Status 502."});
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 1);
    // The only invoice is already in the closing the server made, yet the button has to stay on,
    // because the next tap is what settles the kept key.
    EXPECT_TRUE(screen.canCreate());

    toasts.clear();
    EXPECT_TRUE(createNow(screen, true).isEmpty());
    ASSERT_EQ(toastTexts().size(), 1);
    // An answer came (the gateway's): not "ausgeblieben".
    EXPECT_TRUE(toastTexts()[0].contains(" erstellt (die erste Anfrage wurde mit Status 502 beantwortet)"))
        << toastTexts()[0].toStdString();
    // The server recognised the repeated key and added no second closing; the report that the
    // first tap asked for is printed now.
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 1);
    EXPECT_TRUE(lastReport().contains("9,80"));
    test::spin(300ms);  // shows that no second job follows
    EXPECT_EQ(printer.jobs().size(), 1);
    auto sent = server().received("POST", "/api/pos/turnover/create");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json().value("idempotencyKey"), sent[0].json().value("idempotencyKey"));

    // Refused: the next request is another one.
    screen.back();
    bookOne("104");
    server().injectReply("POST", "/api/pos/turnover/create", dev::DevReply::error(409, "Gesperrt"));
    // The first call takes the injected 409, the second reaches the server. With the two earlier
    // requests that makes four, of which the last two must carry different keys.
    EXPECT_TRUE(createNow(screen).isEmpty());
    ASSERT_FALSE(createNow(screen).isEmpty());
    sent = server().received("POST", "/api/pos/turnover/create");
    ASSERT_EQ(sent.size(), 4);
    EXPECT_NE(sent[3].json().value("idempotencyKey"), sent[2].json().value("idempotencyKey"));
}

// The payment lines hold the tips and the vouchers sold: the report names
// both, so it adds up.
TEST_F(ClosingPrintTest, TheReportNamesTheTipsAndTheVoucherSales)
{
    setBranchPrinter({{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    CheckoutRequest card = test::paidWith("/payment/card");
    card.tipAmount = 1.5;
    test::book(context(), "104", {test::line("/product/burger", "Hausburger", 1, 14.5, 10)}, card);
    test::await(context().apiClient().post("/api/pos/voucher/sell",
                                           QJsonObject{{"type", "value"}, {"amount", 20}, {"paymentId", "/payment/cash"},
                                                       {"branchId", "/branch/1"}, {"staffId", "/staff/1"},
                                                       {"staffName", "Anna Berger"}}));
    Screen &screen = openClosing();
    createNow(screen, true);
    const QString report = lastReport();
    // In these patterns the plus repeats the space before it and is no printed sign, so any width
    // of padding between label and amount matches. Umsatz is 9.80 + 14.50 = 24.30; the tip of 1.50
    // and the voucher of 20 stand apart, and together they make the 45.80 that was paid in.
    EXPECT_TRUE(report.contains(QRegularExpression("Trinkgeld: +€1,50"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QRegularExpression("Gutscheinverkauf: +€20,00"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QRegularExpression("Umsatz: +€24,30"))) << report.toStdString();
}

// Made, but the answer names no id: the figures read now are the next
// closing's, so no report of them stands in for this one; the waiter is
// told where to print it.
TEST_F(ClosingPrintTest, WithoutAnIdNoReportOfOtherFiguresIsPrintedAndWhereToPrintItIsSaid)
{
    setBranchPrinter({{"ipAddress", "127.0.0.1"}, {"port", printer.port()}});
    server().injectReply("POST", "/api/pos/turnover/create",
                         dev::DevReply::json(QJsonObject{{"turnoverData", QJsonObject{{"includedOrderCount", 1}}}}));
    QStringList notices;
    // The hint where to print is not a toast but a notice of ClosingReports, so it is collected
    // separately, connected before the tap that causes it.
    QObject::connect(&context().closingReports(), &ClosingReports::notice, &context().closingReports(),
                     [&notices](const QString &text) { notices << text; });
    Screen &screen = openClosing();
    EXPECT_FALSE(test::await(screen.createTurnover(true)));
    EXPECT_FALSE(screen.detailMode());
    test::spin(200ms);  // shows that no report follows
    EXPECT_TRUE(printer.jobs().isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{"Tagesabschluss erfolgreich erstellt! 1 Bestellungen eingeschlossen."});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("Tagesabschluss vom ")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].endsWith(" erstellt – Bericht bitte unter „Tagesabschluss“ beim Eintrag drucken"))
        << notices[0].toStdString();
    // Without an id there is no report that could be printed later, so none is listed as owed; the
    // notice leaves it to the waiter.
    EXPECT_TRUE(context().closingReports().owed().isEmpty());
}

// The success toast says only what the answer says: a count of orders it
// lacks, or gives as no whole number, is not shown, neither as "?" nor as 0.
TEST_F(ClosingPrintTest, TheSuccessToastNamesOnlyTheCountTheAnswerGives)
{
    struct Case {
        const char *name;
        QJsonObject answer;
        const char *toast;
    };
    // Just a whole JSON number counts. The text "3" and the fraction 2.5 are treated like a
    // missing count, and the sentence then ends after "erstellt!".
    const Case cases[] = {
        {"a count", {{"turnoverData", QJsonObject{{"includedOrderCount", 3}}}},
         "Tagesabschluss erfolgreich erstellt! 3 Bestellungen eingeschlossen."},
        {"none of the figures", {{"success", true}}, "Tagesabschluss erfolgreich erstellt!"},
        {"no count", {{"turnoverData", QJsonObject{}}}, "Tagesabschluss erfolgreich erstellt!"},
        {"a text", {{"turnoverData", QJsonObject{{"includedOrderCount", "3"}}}}, "Tagesabschluss erfolgreich erstellt!"},
        {"a fraction", {{"turnoverData", QJsonObject{{"includedOrderCount", 2.5}}}}, "Tagesabschluss erfolgreich erstellt!"},
    };
    Screen &screen = openClosing();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server().injectReply("POST", "/api/pos/turnover/create", dev::DevReply::json(c.answer));
        toasts.clear();
        // None of these answers names an id, so the result is empty in every row although each
        // toast reports success.
        EXPECT_FALSE(test::await(screen.createTurnover(true)));
        EXPECT_EQ(toastTexts(), QStringList{c.toast});
    }
}

TEST_F(ClosingPrintTest, APrinterWithoutPortGoesTo9100)
{
    // Nothing listens on 127.0.0.86:9100 but the report is sent there.
    sim::PrinterSimulator on9100;
    // An address of its own in the loopback range avoids a clash with something on port 9100 of
    // 127.0.0.1. If even this one is taken, the test is skipped, since the port is what it is
    // about and cannot be changed.
    if (!on9100.listen(9100, QHostAddress("127.0.0.86")))
        GTEST_SKIP() << "127.0.0.86:9100 is taken";
    setBranchPrinter({{"ipAddress", "127.0.0.86"}});
    Screen &screen = openClosing();
    createNow(screen, true);
    ASSERT_TRUE(test::waitUntil([&] { return !on9100.jobs().isEmpty(); }));
    EXPECT_TRUE(on9100.jobs()[0].text.contains("TAGESABSCHLUSS"));
}

TEST_F(ClosingPrintTest, TheOsQueueTakesTheReportWhenChosen)
{
    // The queue passes its jobs on to the simulator. A report arriving there shows that the chosen
    // queue goes before the branch printer, whose address and port lead elsewhere.
    test::CupsTestQueue queue(printer.port());
    ASSERT_TRUE(queue.created());
    context().printers().settings().saveUsbPrinterConfig(queue.name());
    setBranchPrinter({{"ipAddress", "127.0.0.99"}, {"port", 1}});  // not used
    Screen &screen = openClosing();
    createNow(screen, true);
    ASSERT_TRUE(test::waitUntil([&] { return !printer.jobs().isEmpty(); }));
    EXPECT_TRUE(printer.jobs()[0].text.contains("TAGESABSCHLUSS"));
    EXPECT_FALSE(toastTexts().contains("Kein Drucker verfügbar"));
}

// The closing is made, and the read of it for the report fails (503, 500,
// or it answers too late): the waiter is told the report did not print,
// the screen names it until it prints, and "Bericht drucken" prints it.
TEST_F(ClosingPrintTest, AReportWhoseReadFailedIsNamedUntilPrinted)
{
    setBranchPrinter({{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    const QString owed = "Bericht des Tagesabschlusses vom " + QDate::currentDate().toString("dd.MM.yyyy") + " nicht gedruckt";
    Screen &screen = openClosing();
    int seat = 104;
    for (const char *failure : {"503", "500", "late"}) {
        SCOPED_TRACE(failure);
        // The detail view reads the new closing first, the report second: both fail.
        const QByteArray read = nextClosingRead();
        for (int i = 0; i < 2; ++i) {
            if (QByteArray(failure) == "late")
                relay.holdNext(read);
            else
                relay.failNext(read, QByteArray(failure).toInt());
        }
        if (QByteArray(failure) == "late")
            context().setHttpLimits({30s, 1s});
        toasts.clear();
        const qsizetype printed = printer.jobs().size();
        const QString id = createNow(screen, true);
        ASSERT_FALSE(id.isEmpty());
        context().setHttpLimits({});
        relay.releaseHeld();
        // One toast for the closing that was made and one for its unprinted report. The detail
        // view's failed read shows no toast of its own.
        ASSERT_EQ(toastTexts().size(), 2) << toastTexts().join(" | ").toStdString();
        EXPECT_TRUE(toastTexts()[1].startsWith("Fehler beim Laden des Abschlusses: ")) << toastTexts()[1].toStdString();
        EXPECT_TRUE(toastTexts()[1].endsWith(" – Bericht nicht gedruckt")) << toastTexts()[1].toStdString();
        EXPECT_EQ(screen.owedReports(), QStringList{owed});
        EXPECT_EQ(printer.jobs().size(), printed);

        screen.printOwedReports();
        // Printing and clearing the list end separately, so the wait covers both; checking the
        // list right after the job arrived could still find the old entry.
        ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == printed + 1 && screen.owedReports().isEmpty(); }))
            << screen.owedReports().join(" | ").toStdString();
        EXPECT_TRUE(printer.jobs().last().text.contains("TAGESABSCHLUSS"));
        screen.printOwedReports();  // nothing owed: nothing more
        test::spin(300ms);          // shows that no second report follows
        EXPECT_EQ(printer.jobs().size(), printed + 1);
        screen.back();
        settle(screen);
        // The next round needs an open invoice, since this round's closing took in the last one.
        bookOne(QString::number(seat++));
    }
}

// Owed at the end of a run: the read of the report failed, or the answer of
// the create was lost (the server made the closing). The next start prints
// it, once, and the one closing stays one.
TEST_F(ClosingPrintTest, AnOwedReportPrintsAtTheNextStart)
{
    setBranchPrinter({{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    for (const char *lost : {"report read", "create answer"}) {
        SCOPED_TRACE(lost);
        if (QByteArray(lost) == "report read") {
            // Both calls give the same request line, as the counter does not move before the
            // create. One rule is for the detail view's read, the other for the report's.
            relay.failNext(nextClosingRead(), 503);
            relay.failNext(nextClosingRead(), 503);
        } else {
            relay.loseNextAnswer("/api/pos/turnover/create");
        }
        const int closings = dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt();
        const qsizetype printed = printer.jobs().size();
        Screen &screen = openClosing();
        // The result is ignored because it differs between the rounds: with a failed report read
        // the id is known, with a lost answer it is not. In both, one closing is stored and one
        // report is owed.
        createNow(screen, true);
        EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), closings + 1);
        EXPECT_EQ(screen.owedReports().size(), 1);
        EXPECT_EQ(printer.jobs().size(), printed);

        startAgain();
        ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == printed + 1; }));
        EXPECT_TRUE(printer.jobs().last().text.contains("9,80")) << printer.jobs().last().text.toStdString();
        // Asked through the new context: the screen opened in this round was destroyed by
        // startAgain(), so its owedReports() can no longer be used.
        ASSERT_TRUE(test::waitUntil([&] { return context().closingReports().owed().isEmpty(); }));
        test::spin(300ms);  // shows that no second report follows
        EXPECT_EQ(printer.jobs().size(), printed + 1);
        // After the lost answer the restart has to learn what became of the create, and doing so
        // must not leave a second closing behind.
        EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), closings + 1);
        bookOne("104");
    }
}

TEST_F(ClosingPrintTest, NoPrinterAndAFailedFetchAreReported)
{
    setBranchPrinter({});
    // With the backend's printer settings chosen and the branch's printer left empty, there is no
    // printer to send the report to.
    context().printers().settings().saveUseBackendPrinterSettings(true);
    Screen &screen = openClosing();
    createNow(screen, true);
    EXPECT_TRUE(test::waitUntil([&] { return toastTexts().size() == 2; }));
    // value(1) gives an empty string if the second toast never came, so the comparison fails
    // plainly instead of reading past the end of the list.
    EXPECT_EQ(toastTexts().value(1), "Kein Drucker verfügbar");

    toasts.clear();
    // No closing has this number, so the read fails before a printer is looked for, and the load
    // error is the one toast.
    test::await(screen.printTurnoverReceipt("/turnover/404"));
    ASSERT_EQ(toastTexts().size(), 1);
    EXPECT_TRUE(toastTexts()[0].startsWith("Fehler beim Laden des Abschlusses: ")) << toastTexts()[0].toStdString();
}

}  // namespace
}  // namespace velquarin
