// The day closing drawn for real: the open figures, the create button, its
// dialog, and the figures of the closing it made, read off the screen.
#include "order_view_fixture.h"

#include "dev_json.h"
#include "features/closing/closing_fixture.h"
#include "printer_simulator.h"
#include "routing/router.h"
#include "services/closing_reports.h"
#include "services/printing/printer_provider.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Every text shown under `root`, top to bottom as the tree holds them.
QStringList shownTexts(QQuickItem *root)
{
    QStringList out;
    QList<QQuickItem *> todo{root};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->inherits("QQuickText") && test::isShown(item) && !item->property("text").toString().isEmpty())
            out << item->property("text").toString();
        todo = item->childItems() + todo;
    }
    return out;
}

class ClosingViewTest : public test::OrderViewTest {
protected:
    // The signed-in till on the closing screen, its create button ready.
    QQuickItem *openClosingScreen(QQuickWindow *w)
    {
        w->resize(1280, 900);
        router().go("/closing/1");
        QQuickItem *create = test::waitForItem(w, "closingCreateButton", 15s);
        if (create && !test::waitUntil([&] { return create->isEnabled(); }))
            return nullptr;
        return create;
    }
};

TEST_F(ClosingViewTest, TheDialogCreatesTheClosingWhoseFiguresTheScreenShows)
{
    test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    CheckoutRequest card = test::paidWith("/payment/card");
    card.tipAmount = 1.5;
    test::book(context(), "104", {test::line("/product/burger", "Hausburger", 1, 14.5, 10)}, card);
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    QQuickItem *create = openClosingScreen(w);
    ASSERT_TRUE(create);
    EXPECT_TRUE(shownTexts(test::findItem(w, "closingOpenPanel")).contains("2 Rechnungen ohne Abschluss"));

    test::click(w, create);
    QQuickItem *question = test::waitForItem(w, "closingCreateQuestion");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->property("text").toString(),
              "Möchten Sie einen Tagesabschluss für " + QDate::currentDate().toString("dd.MM.yyyy") + " erstellen?");
    test::click(w, test::findItem(w, "closingCreateNoPrint"));

    QQuickItem *figures = test::waitForItem(w, "closingFigures", 15s);
    ASSERT_TRUE(figures);
    QQuickItem *revenue = test::waitForItem(w, "closingRevenue");
    ASSERT_TRUE(revenue);
    EXPECT_EQ(revenue->property("text").toString(), "€24.30");
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 1);
    const QStringList texts = shownTexts(test::findItem(w, "closingScreen"));
    // The payment lines (25,80 with the tip) and what else is in them.
    for (const char *shown : {"Tagesabschluss Detail", "Bruttoumsatz", "Zahlungsarten", "Bar", "€9.80", "Karte", "€16.00",
                              "davon Trinkgeld", "€1.50", "Steuerübersicht", "MwSt 10%", "MwSt 20%"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << " not in " << texts.join(" | ").toStdString();
    EXPECT_TRUE(test::isShown(test::findItem(w, "closingDetailPrint")));
    EXPECT_EQ(problems(log), QStringList{});
}

// A voucher's use the till still keeps (the server answers it 503): the
// dialog's "Ohne Bondruck abschließen" sends it first, and as it still did
// not arrive the dialog opens again naming it; a second tap makes the
// closing, which counts the voucher's part as "Gutschein", not as cash.
TEST_F(ClosingViewTest, AVoucherUseStillOnItsWayIsNamedBeforeTheClosingIsMade)
{
    const QJsonObject invoice = test::bookWithVoucherUseOnItsWay(context(), "101");
    server().injectReply("POST", "/api/pos/voucher/redeem", dev::DevReply::error(503, "Wartung"), 100);
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    QQuickItem *create = openClosingScreen(w);
    ASSERT_TRUE(create);
    test::click(w, create);
    QQuickItem *noPrint = test::waitForItem(w, "closingCreateNoPrint");
    ASSERT_TRUE(noPrint);
    EXPECT_FALSE(test::isShown(test::findItem(w, "closingUnsentVoucherUses")));
    const qsizetype sent = server().received("POST", "/api/pos/voucher/redeem").size();
    test::click(w, noPrint);

    QQuickItem *named = test::waitForItem(w, "closingUnsentVoucherUses", 15s);
    ASSERT_TRUE(named);
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(named); }));
    EXPECT_TRUE(named->property("text").toString().contains(
        "Gutschein GUTSCHEIN10 (Rechnung " + invoice.value("invoiceNumber").toString() + ")"))
        << named->property("text").toString().toStdString();
    EXPECT_GT(server().received("POST", "/api/pos/voucher/redeem").size(), sent);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 0);

    QQuickItem *again = test::waitForItem(w, "closingCreateNoPrint", 15s);
    ASSERT_TRUE(again);
    test::click(w, again);
    ASSERT_TRUE(test::waitForItem(w, "closingFigures", 15s));
    ASSERT_TRUE(test::waitUntil([&] { return dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt() == 1; }));
    const QStringList texts = shownTexts(test::findItem(w, "closingScreen"));
    for (const char *shown : {"Gutschein", "€10.00", "Bar", "€28.00"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << " not in " << texts.join(" | ").toStdString();
    EXPECT_EQ(problems(log), QStringList{});
}

// The closing is made, but both of its reads after the create (the detail
// view's and the report's) answer 503: the report did not print. The strip
// at the foot names it only then, not while the closing is being made and
// printed, and its "Bericht drucken" prints it once and goes.
TEST_F(ClosingViewTest, AReportThatDidNotPrintIsPrintedByTheStripsButton)
{
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    context().printers().hub().settings().closePause = 10ms;
    dev::exec(server().db(),
              "UPDATE branches SET data = json_set(data, '$.printer', json_object('ipAddress', '127.0.0.1', "
              "'port', ?, 'model', 'tm-m30')) WHERE id = '/branch/1'",
              {printer.port()});
    test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    const QVariant next = dev::scalar(server().db(), "SELECT next FROM dev_ids WHERE prefix = '/turnover/'");
    const QString read = "/api/pos/turnover/" + QString::number(next.isValid() ? next.toLongLong() : 1000);
    server().injectReply("GET", read, dev::DevReply::error(503, "Wartung"), 2);
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    QQuickItem *create = openClosingScreen(w);
    ASSERT_TRUE(create);
    server().recordRequests();
    QQuickItem *strip = test::findItem(w, "closingOwedReports");
    ASSERT_TRUE(strip);
    EXPECT_FALSE(test::isShown(strip));
    // The reads of the closing the server had seen whenever the strip showed.
    QList<qsizetype> readsWhenShown;
    QObject::connect(strip, &QQuickItem::visibleChanged, strip, [&] {
        if (strip->isVisible())
            readsWhenShown << server().received("GET", read).size();
    });

    test::click(w, create);
    ASSERT_TRUE(test::waitUntilOpened(w, "closingCreateDialog"));
    test::click(w, test::findItem(w, "closingCreatePrint"));
    ASSERT_TRUE(test::waitUntilClosed(w, "closingCreateDialog"));
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(strip); }));
    ASSERT_EQ(readsWhenShown.size(), 1);
    EXPECT_GE(readsWhenShown[0], 1) << "named before the report's read failed";
    EXPECT_EQ(test::findItem(w, "closingOwedReportText")->property("text").toString(),
              "Bericht des Tagesabschlusses vom " + QDate::currentDate().toString("dd.MM.yyyy") + " nicht gedruckt");
    EXPECT_TRUE(printer.jobs().isEmpty());

    EXPECT_FALSE(test::isShown(test::findItem(w, "closingOwedReportArrived")));  // nothing of it went out
    test::click(w, test::findItem(w, "closingOwedReportPrint"));
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }))
        << server().received("GET", read).size() << " reads of the closing";
    EXPECT_TRUE(printer.jobs()[0].text.contains("TAGESABSCHLUSS")) << printer.jobs()[0].text.toStdString();
    EXPECT_TRUE(printer.jobs()[0].text.contains("9,80")) << printer.jobs()[0].text.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(strip); }));
    ASSERT_TRUE(test::waitUntil([&] { return !context().closingReports().busy(); }));
    EXPECT_TRUE(context().closingReports().owed().isEmpty());
    EXPECT_FALSE(test::isShown(strip));
    EXPECT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), 1);
    EXPECT_EQ(problems(log), QStringList{});
}


// A closing whose create's answer never came (the server made it), with
// nothing new to close: the create button reads "Offenen Tagesabschluss
// klären" and is enabled, its tap settles the kept closing without the
// dialog; then once more by the strip's own "Jetzt klären". Nothing new is
// made, nothing stays named.
TEST_F(ClosingViewTest, AKeptClosingIsSettledByATapWithNothingNewToClose)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 900);
    router().go("/closing/1");  // nothing to close yet: the button is not enabled
    QQuickItem *create = test::waitForItem(w, "closingCreateButton", 15s);
    ASSERT_TRUE(create);
    QQuickItem *strip = test::findItem(w, "closingOwedReports");
    ASSERT_TRUE(strip);
    const auto refreshed = [&](const QString &headline) {
        test::waitUntilStill(w);
        test::click(w, test::findItem(w, "closingRefresh"));
        return test::waitUntil([&] { return shownTexts(test::findItem(w, "closingOpenPanel")).contains(headline); }, 15s);
    };
    for (const char *settleButton : {"closingCreateButton", "closingOwedReportSettle"}) {
        SCOPED_TRACE(settleButton);
        const int before = dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt();
        test::book(context(), before == 0 ? "103" : "104", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
        ASSERT_TRUE(refreshed("1 Rechnung ohne Abschluss"));
        ASSERT_TRUE(test::waitUntil([&] { return create->isEnabled(); }));
        // Every try's answer cut after the server made the closing.
        server().cutAnswers("POST", "/api/pos/turnover/create", 8);
        test::click(w, create);
        ASSERT_TRUE(test::waitUntilOpened(w, "closingCreateDialog"));
        test::click(w, test::findItem(w, "closingCreateNoPrint"));
        ASSERT_TRUE(test::waitUntil([&] { return test::isShown(strip); }));
        EXPECT_TRUE(test::findItem(w, "closingOwedReportText")->property("text").toString().contains(" nicht bestätigt"));
        ASSERT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), before + 1);
        server().cutAnswers("POST", "/api/pos/turnover/create", 0);  // the settling is answered

        // Nothing new to close (the figures loaded anew), and the button
        // still settles it.
        ASSERT_TRUE(refreshed("Keine offenen Rechnungen"));
        ASSERT_TRUE(test::waitUntil([&] {
            return create->property("text").toString() == "Offenen Tagesabschluss klären" && create->isEnabled();
        })) << create->property("text").toString().toStdString();
        EXPECT_TRUE(test::findShownItem(w, "closingOwedReportSettle", [](QQuickItem *) { return true; }));
        test::waitUntilStill(w);
        QQuickItem *settle = QString(settleButton) == "closingCreateButton"
                                 ? create
                                 : test::findShownItem(w, settleButton, [](QQuickItem *) { return true; });
        ASSERT_TRUE(settle);
        test::click(w, settle);
        ASSERT_TRUE(test::waitUntil([&] { return context().closingReports().owed().isEmpty(); }));
        EXPECT_FALSE(test::isShown(test::findItem(w, "closingCreateDialog")));
        EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(strip); }));
        ASSERT_TRUE(test::waitUntil([&] {
            return create->property("text").toString() == "Keine Rechnungen vorhanden" && !create->isEnabled();
        })) << create->property("text").toString().toStdString();
        EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM turnovers").toInt(), before + 1);
    }
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
