// The day closing drawn for real: the open figures, the create button, its
// dialog, and the figures of the closing it made, read off the screen.
#include "order_view_fixture.h"

#include "dev_json.h"
#include "features/closing/closing_fixture.h"
#include "routing/router.h"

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

class ClosingViewTest : public test::OrderViewTest {};

TEST_F(ClosingViewTest, TheDialogCreatesTheClosingWhoseFiguresTheScreenShows)
{
    test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    CheckoutRequest card = test::paidWith("/payment/card");
    card.tipAmount = 1.5;
    test::book(context(), "104", {test::line("/product/burger", "Hausburger", 1, 14.5, 10)}, card);
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 900);
    router().go("/closing/1");
    QQuickItem *create = test::waitForItem(w, "closingCreateButton", 15s);
    ASSERT_TRUE(create);
    ASSERT_TRUE(test::waitUntil([&] { return create->isEnabled(); }));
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

}  // namespace
}  // namespace velquarin
