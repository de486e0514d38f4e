// Warnings the waiter must read stay on screen until tapped away: judged by
// what the app's window shows (the toast host's items), not by the signals
// behind them.
#include "order_view_fixture.h"

#include "printer_simulator.h"

#include "dev_json.h"

#include "providers/app_context.h"
#include "services/cart/cart_service.h"
#include "services/payment/payment_controller.h"
#include "services/printing/printer_provider.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "support/http_relay.h"
#include "support/kitchen_fixture.h"
#include "toast/toasts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class KeptWarnings : public test::StationsViewTest {
protected:
    // The text the shown item named `objectName` reads; empty when it is not shown.
    static QString shownText(QQuickWindow *w, const char *objectName)
    {
        QQuickItem *item = test::findItem(w, QString::fromLatin1(objectName));
        return item && test::isShown(item) ? item->property("text").toString() : QString();
    }

    // The branch prints its receipts on `receipt`.
    void printReceiptsOn(const sim::PrinterSimulator &receipt)
    {
        QJsonObject branch =
            dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM branches WHERE id = '/branch/1'")));
        branch.insert(QStringLiteral("printer"),
                      QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", receipt.port()}, {"model", "tm-m30"}});
        dev::exec(server().db(), QStringLiteral("UPDATE branches SET data = ? WHERE id = '/branch/1'"), {dev::jsonText(branch)});
    }
};

// "Absenden" whose claim reached the server but whose answer was lost: the
// cart shows the units printed, as another till's send would leave it, so
// nothing prints by itself. The screen says so in red, and the warning that
// names the units stays on the map until the waiter acts: here the kitchen
// lacks the ticket, and the named entry's "Drucken" prints it once and
// takes the warning back.
TEST_F(KeptWarnings, ALostClaimIsNamedOnTheMapUntilItsDruckenPrintsIt)
{
    ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    CartService &carts = context().cartService();
    const QString cartId = test::await(
        carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/106"), "/staff/1", "Anna Berger"));
    test::await(carts.updateCart(cartId, {test::cartLine("s", "/product/kaiserschmarrn", "Kaiserschmarrn", 2)}));

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openTable(w, "106"));
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    relay.delayNext("PUT /api/pos/cart", 0);  // the save before the claim passes
    relay.dropNextAnswer("PUT /api/pos/cart");  // the claim lands, its answer never comes

    QQuickItem *send = test::waitForItem(w, "sendButton");
    ASSERT_TRUE(send);
    ASSERT_TRUE(test::waitUntil([&] { return send->isEnabled(); }));
    test::click(w, send);
    ASSERT_TRUE(test::waitUntil([&] {
        return shownText(w, "toastText") ==
               "Antwort des Servers fehlte – Bon möglicherweise schon gedruckt, nicht erneut gedruckt: bitte im Tischplan prüfen";
    }));
    const QString warning = listedSeatName("106") +
                            ": Antwort des Servers fehlte – Bestellung möglicherweise schon von einer anderen Kasse gedruckt: "
                            "2× Kaiserschmarrn – bitte in Küche und Theke nachfragen, im Tischplan bei ihm „Drucken“, falls "
                            "nicht, „Angekommen“, falls ja";
    EXPECT_EQ(shownText(w, "keptWarningText"), warning);
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    EXPECT_TRUE(kitchen->jobs().isEmpty());
    EXPECT_EQ(shownText(w, "keptWarningText"), warning);

    context().serverConfig().setServerUrl(server().baseUrl());
    test::click(w, test::waitForItem(w, "owedEntryPrint"));
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->jobs().size() == 1; }));
    EXPECT_TRUE(kitchen->jobs().front().text.contains("2x Kaiserschmarrn"));
    EXPECT_TRUE(test::waitUntilGone(w, "keptWarning"));
}

// The last run ended while a STORNO's bytes were at the kitchen printer:
// after the sign-in the warning names the station and the units, and stays
// while other toasts come and go; the map names the STORNO on its own, with
// no "Jetzt drucken" (nothing is owed with no byte out), and its own
// "Drucken" prints it at the kitchen, once, and takes the warning back with
// it (it no longer asks for a button that is gone).
TEST_F(KeptWarnings, TheStornoCutShortAtTheLastQuitIsNamedUntilPrintedAtTheTap)
{
    ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    const CartItem line = test::cartLine("s", "/product/kaiserschmarrn", "Kaiserschmarrn", 2, 2);
    const QJsonObject seat{{"branchId", "1"}, {"seatId", "/seat/113"}, {"tableName", "Tisch 13"}, {"kioskMode", false}};
    const QJsonObject kept{{"cancellations", QJsonArray{QJsonObject{
                                                 {"seat", seat}, {"line", line.toJson()}, {"quantity", 2}, {"atStation", 0}}}}};
    prefs().setString(QStringLiteral("kitchen_unfinished_work"), QString::fromUtf8(QJsonDocument(kept).toJson()));
    ASSERT_TRUE(prefs().sync());

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    const QString named = "Tisch 13: Stornobon KÜCHE beim Beenden unterbrochen – bitte in der Küche nachfragen, ob er "
                          "ankam: 2x Kaiserschmarrn – im Tischplan bei ihm „Drucken“, falls nicht, „Angekommen“, falls ja";
    ASSERT_TRUE(test::waitUntil([&] { return shownText(w, "keptWarningText") == named; }));

    // A toast after it (here the next thing the map has to say) comes and goes.
    m_shell->scope().toasts().showAppToast(QStringLiteral("Angemeldet: Anna Berger"), MessageKind::Success);
    ASSERT_TRUE(test::waitUntil([&] { return shownText(w, "toastText") == "Angemeldet: Anna Berger"; }));
    EXPECT_EQ(shownText(w, "keptWarningText"), named);
    ASSERT_TRUE(test::waitUntil([&] { return shownText(w, "toastText").isEmpty(); }));
    EXPECT_EQ(shownText(w, "keptWarningText"), named);

    // The kitchen says it never came.
    QQuickItem *strip = test::waitForItem(w, "owedEntryText", 20s);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->property("text").toString(),
              "Tisch 13: STORNO 2× Kaiserschmarrn (beim Beenden unterbrochen – erst in der Küche nachfragen)");
    EXPECT_FALSE(test::isShown(test::findItem(w, "owedTicketsPrint")));
    EXPECT_TRUE(test::isShown(test::findItem(w, "owedEntryArrived")));
    test::click(w, test::waitForItem(w, "owedEntryPrint"));
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->jobs().size() == 1; }));
    EXPECT_TRUE(kitchen->jobs()[0].text.contains(QStringLiteral("STORNO")));
    EXPECT_TRUE(kitchen->jobs()[0].text.contains(QStringLiteral("2x Kaiserschmarrn")));
    EXPECT_TRUE(test::waitUntilGone(w, "owedTickets"));
    EXPECT_TRUE(test::waitUntilGone(w, "keptWarning"));
    test::await(context().kitchenDispatcher().whenIdle());
    EXPECT_EQ(kitchen->jobs().size(), 1);
    EXPECT_TRUE(bar->jobs().isEmpty());
}

// A due pre-order's bar ticket is claimed and the bar printer is out of
// paper: the map names it in a warning that stays until tapped away, and the
// ticket prints at a later poll once the paper is back, once.
TEST_F(KeptWarnings, APreOrderTicketThatDidNotPrintIsNamedOnTheMapAndPrintsLater)
{
    ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    bar->setFault(sim::PrinterSimulator::Fault::PaperOut);
    dev::exec(server().db(), QStringLiteral("DELETE FROM pre_orders"));
    const QJsonObject preOrder{{"id", "/pre-order/31"}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/105"},
                               {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}, {"productName", "Cola 0,33 l"},
                                                                {"quantity", 2}, {"price", 4.2}, {"tax", 20}}}}};
    dev::exec(server().db(),
              QStringLiteral("INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES ('/pre-order/31', '/branch/1', 0, ?)"),
              {dev::jsonText(preOrder)});
    // Polls ten times as often and without the random spread.
    PollTimers fast;
    fast.once = [](QObject *owner, std::chrono::milliseconds delay, std::function<void()> fire) {
        QTimer::singleShot(delay / 10, owner, std::move(fire));
    };
    context().preOrderAutoPrintControllerProvider(BranchId::from(u"1")).setTimers(fast);

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    const QString named = "Vorbestellung Tisch 105: Druck fehlgeschlagen (THEKE) – wird beim nächsten Abruf erneut "
                          "gedruckt, bitte Drucker prüfen";
    ASSERT_TRUE(test::waitUntil([&] { return shownText(w, "keptWarningText") == named; }))
        << m_shell->scope().toasts().waitingWarnings() << " "
        << m_shell->scope().toasts().warning().value("text").toString().toStdString();
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT printed_bar FROM pre_orders WHERE id = '/pre-order/31'")).toInt(), 1);

    // Paper back in; the till's 20 s skip of a printer that failed is not waited out.
    bar->setFault(sim::PrinterSimulator::Fault::None);
    context().printers().hub().availability().clear();
    ASSERT_TRUE(test::waitUntil([&] { return bar->jobs().size() == 1; }));
    EXPECT_TRUE(bar->jobs().first().text.contains(QStringLiteral("2x Cola 0,33 l")));
    EXPECT_EQ(shownText(w, "keptWarningText"), named);
    test::click(w, test::waitForItem(w, "keptWarningOk"));
    EXPECT_TRUE(test::waitUntilGone(w, "keptWarning"));
    context().preOrderAutoPrintControllerProvider(BranchId::from(u"1")).dispose();
    ASSERT_TRUE(test::waitUntil(
        [&] { return context().preOrderAutoPrintControllerProvider(BranchId::from(u"1")).jobsInFlight().isEmpty(); }));
    EXPECT_EQ(bar->jobs().size(), 1);
}

// Table 104 (38,00) paid in cash with GUTSCHEIN10 through the checkout
// while the server does not take the voucher's use: the invoice books, the
// till sends the use again while it runs, and the map names it on the
// warning strip. Once the server takes it the strip empties by itself:
// nobody tapped "OK". (A use kept over a quit or a kill is resent at the
// next start: the payment tests kill a till for that.)
TEST_F(KeptWarnings, AVoucherUseStillOnItsWayIsNamedUntilItLands)
{
    // Every printer answers: the voucher's is the only warning.
    ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    sim::PrinterSimulator receipt;
    ASSERT_TRUE(receipt.listen(0));
    printReceiptsOn(receipt);
    CartService &carts = context().cartService();
    const QString cartId = test::await(
        carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/104"), "/staff/1", "Anna Berger"));
    test::await(carts.updateCart(cartId, {test::cartLine("s", "/product/schnitzel", "Wiener Schnitzel", 2, 0, 10, 16.9),
                                          test::cartLine("c", "/product/cola", "Cola 0,33 l", 1, 0, 20, 4.2)}));
    const auto balance = [&] {
        return dev::scalar(server().db(), QStringLiteral("SELECT remaining_value FROM vouchers WHERE code = 'GUTSCHEIN10'"))
            .toDouble();
    };
    server().injectReply("POST", QStringLiteral("/api/pos/voucher/redeem"), dev::DevReply::error(503, QStringLiteral("Wartung")), 1000);
    context().paymentController().setRedemptionRetryPause(200ms);

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openTable(w, "104"));
    test::click(w, test::waitForItem(w, "payButton"));
    test::click(w, test::waitForItem(w, "voucherChip", 20s));
    QQuickItem *code = test::waitForItem(w, "voucherCodeField", 15s);
    ASSERT_TRUE(code);
    test::typeInto(w, code, "GUTSCHEIN10");
    test::click(w, test::findItem(w, "voucherCheckButton"));
    ASSERT_TRUE(test::waitForItem(w, "voucherRemoveButton", 15s))
        << test::propertyOf(test::findItem(w, "voucherError"), "text").toString().toStdString();
    QQuickItem *pay = test::waitForItem(w, "payPrint", 20s);
    ASSERT_TRUE(pay);
    ASSERT_TRUE(test::waitUntil([&] { return pay->isEnabled(); }));
    test::click(w, pay);
    ASSERT_TRUE(test::waitForItem(w, "successInvoice", 20s));
    const QJsonObject invoice =
        dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices ORDER BY rowid DESC LIMIT 1")));
    ASSERT_FALSE(invoice.isEmpty()) << "the stand-in booked nothing";

    const QString named = QStringLiteral("Gutschein GUTSCHEIN10 (Rechnung %1) noch nicht eingelöst – wird erneut gesendet, "
                                         "bis der Server ihn annimmt.")
                              .arg(invoice.value("invoiceNumber").toVariant().toString());
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    ASSERT_TRUE(test::waitUntil([&] { return shownText(w, "keptWarningText").endsWith(named); }))
        << m_shell->scope().toasts().warning().value("text").toString().toStdString();
    EXPECT_EQ(balance(), 10);

    // The server is back (after one more miss).
    server().injectReply("POST", QStringLiteral("/api/pos/voucher/redeem"), dev::DevReply::error(503, QStringLiteral("Wartung")), 1);
    ASSERT_TRUE(test::waitUntil([&] { return balance() == 0; }));
    EXPECT_TRUE(test::waitUntilGone(w, "keptWarning"));
    test::await(context().paymentController().whenIdle());
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions")).toInt(), 1);
}

// A table of 2 Kaiserschmarrn and 3 Espresso paid with "Bon drucken" while
// the kitchen printer is out of paper: the invoice books
// and the Espresso reaches the bar, and the Kaiserschmarrn, which no later
// send of the closed table can carry, is kept. The warning naming it stays
// after the success view and its "Bon wurde gedruckt", the map names the
// table's units until they print, and once the printer is back they reach
// the kitchen once: by themselves, or at the waiter's "Jetzt drucken". The
// warning goes with them. The bar out of paper: the same for the Espresso,
// the warning naming the bar's ticket.
TEST_F(KeptWarnings, KitchenUnitsAPaymentCouldNotPrintAreNamedAndPrintOnceThePrinterIsBack)
{
    ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    sim::PrinterSimulator receipt;
    ASSERT_TRUE(receipt.listen(0));
    printReceiptsOn(receipt);
    const auto unitsOn = [](const sim::PrinterSimulator &printer, const QString &line) {
        int n = 0;
        for (const auto &job : printer.jobs())
            n += job.text.count(line);
        return n;
    };

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    const struct {
        const char *name;
        QString seat;
        sim::PrinterSimulator::Fault fault;
        bool byTap;  // else the till tries again by itself
        bool atBar;  // else the kitchen's printer fails
    } cases[] = {
        {"paper out, printed once the printer answers", "106", sim::PrinterSimulator::Fault::PaperOut, false, false},
        {"paper out, printed at the waiter's tap", "107", sim::PrinterSimulator::Fault::PaperOut, true, false},
        {"bar out of paper, printed once the printer answers", "108", sim::PrinterSimulator::Fault::PaperOut, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tap's case must not be the till's own retry.
        context().kitchenDispatcher().setOwedRetryInterval(c.byTap ? std::chrono::milliseconds(1h) : 200ms);
        CartService &carts = context().cartService();
        const QString cartId = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from("/seat/" + c.seat),
                                                            "/staff/1", "Anna Berger"));
        test::await(carts.updateCart(cartId, {test::cartLine("k", "/product/kaiserschmarrn", "Kaiserschmarrn", 2, 0, 10, 8.9),
                                              test::cartLine("e", "/product/espresso", "Espresso", 3, 0, 20, 2.8)}));
        sim::PrinterSimulator &failing = c.atBar ? *bar : *kitchen;
        sim::PrinterSimulator &working = c.atBar ? *kitchen : *bar;
        const QString owedLine = c.atBar ? QStringLiteral("3x Espresso") : QStringLiteral("2x Kaiserschmarrn");
        const QString printedLine = c.atBar ? QStringLiteral("2x Kaiserschmarrn") : QStringLiteral("3x Espresso");
        const QString owedUnits = c.atBar ? QStringLiteral("3× Espresso") : QStringLiteral("2× Kaiserschmarrn");
        failing.setFault(c.fault);
        const int printed = unitsOn(working, printedLine);
        const int owed = unitsOn(failing, owedLine);
        const int invoices = dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt();

        ASSERT_TRUE(openTable(w, c.seat));
        test::click(w, test::waitForItem(w, "payButton"));
        QQuickItem *pay = test::waitForItem(w, "payPrint", 20s);
        ASSERT_TRUE(pay);
        ASSERT_TRUE(test::waitUntil([&] { return pay->isEnabled(); }));
        test::click(w, pay);
        ASSERT_TRUE(test::waitForItem(w, "successInvoice", 20s));
        EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), invoices + 1);

        // The warnings stay in the order they came ("Bezahlen" could not
        // send the station's units either): the payment's is among them.
        const QString notAtTheStation = QStringLiteral("Nicht an Küche/Theke: ") + owedUnits;
        ASSERT_TRUE(test::waitUntil([&] { return receipt.jobs().size() == (&c - cases) + 1; }));
        ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
        ASSERT_TRUE(test::waitUntil([&] { return shownText(w, "toastText").isEmpty(); }));
        for (int i = 0; i < 5 && !shownText(w, "keptWarningText").isEmpty() &&
                        !shownText(w, "keptWarningText").contains(notAtTheStation);
             ++i)
            test::click(w, test::findItem(w, "keptWarningOk"));
        const QString warning = shownText(w, "keptWarningText");
        EXPECT_TRUE(warning.contains(notAtTheStation)) << warning.toStdString();
        EXPECT_TRUE(warning.startsWith(c.atBar ? QStringLiteral("Thekenbon konnte nicht gedruckt werden")
                                               : QStringLiteral("Küchenbon konnte nicht gedruckt werden")))
            << warning.toStdString();

        // The map names the table's units until they print.
        QQuickItem *named = test::waitForItem(w, "owedEntryText", 20s);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->property("text").toString(), listedSeatName(c.seat) + ": " + owedUnits);
        // Nothing of it went out: no "Angekommen", and "Jetzt drucken" prints it.
        EXPECT_FALSE(test::isShown(test::findItem(w, "owedEntryArrived")));
        EXPECT_EQ(unitsOn(failing, owedLine), owed);
        EXPECT_EQ(unitsOn(working, printedLine), printed + 1);

        failing.setFault(sim::PrinterSimulator::Fault::None);
        if (c.byTap) {
            test::click(w, test::waitForItem(w, "owedTicketsPrint"));
        } else {
            // Refilling takes longer than the till's pause after a failed print.
            context().printers().hub().availability().clear();
        }
        ASSERT_TRUE(test::waitUntil([&] { return unitsOn(failing, owedLine) == owed + 1; }));
        EXPECT_TRUE(test::waitUntilGone(w, "owedTickets"));
        // The warning that said they would print later is gone with them.
        EXPECT_TRUE(test::waitUntil([&] { return !shownText(w, "keptWarningText").contains(notAtTheStation); }))
            << shownText(w, "keptWarningText").toStdString();
        test::await(context().kitchenDispatcher().whenIdle());
        EXPECT_EQ(unitsOn(failing, owedLine), owed + 1);
        EXPECT_EQ(unitsOn(working, printedLine), printed + 1);
        for (int i = 0; i < 5 && test::isShown(test::findItem(w, "keptWarning")); ++i)
            test::click(w, test::findItem(w, "keptWarningOk"));
    }
}

// What a booked payment still owed (drawer, receipt) is kept as a record
// for the next start; a damaged store may leave one that does not read.
// Nothing in it is acted on: no drawer kick, no receipt from it; it is set
// aside as it was, and the waiter is told in red, until tapped away, that a
// receipt may be missing.
class UnreadableOwedSteps : public KeptWarnings, public ::testing::WithParamInterface<const char *> {};

TEST_P(UnreadableOwedSteps, AreNamedKeptAsideAndNotActedOn)
{
    sim::PrinterSimulator receipt;
    ASSERT_TRUE(receipt.listen());
    printReceiptsOn(receipt);
    // The device's own printer with its drawer: a kick would land there.
    PrinterSettings &local = context().printers().settings();
    local.saveUseBackendPrinterSettings(false);
    local.savePrinterConnectionType(QStringLiteral("network"));
    local.savePrinterConfig(QStringLiteral("127.0.0.1"), receipt.port());
    local.saveCashDrawerEnabled(true);
    const QString raw = QString::fromUtf8(GetParam());
    prefs().setString(QStringLiteral("payment_owed_steps_k-1"), raw);
    ASSERT_TRUE(prefs().sync());

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    // With the invoice its text still shows.
    const QString named = "Bon einer früheren Zahlung konnte nicht gelesen werden – falls er fehlt, bitte unter "
                          "„Rechnungen“ mit „Bon drucken“ nachdrucken. Rechnung: R-1001.";
    ASSERT_TRUE(test::waitUntil([&] { return shownText(w, "keptWarningText") == named; }))
        << shownText(w, "keptWarningText").toStdString();
    test::await(context().paymentController().whenIdle());
    EXPECT_TRUE(receipt.jobs().isEmpty()) << receipt.jobs().size() << " jobs, the first: "
                                          << (receipt.jobs().isEmpty() ? "" : receipt.jobs()[0].text.toStdString());
    EXPECT_FALSE(prefs().getString(QStringLiteral("payment_owed_steps_k-1")).has_value());
    EXPECT_EQ(prefs().getString(QStringLiteral("payment_unreadable_owed_steps_k-1")), raw);

    // Kept until the waiter says it was seen: only that removes it.
    QQuickItem *seen = test::findItem(w, "keptWarningOk");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->property("text").toString(), "Gesehen");
    test::click(w, seen);
    EXPECT_TRUE(test::waitUntilGone(w, "keptWarning"));
    EXPECT_FALSE(prefs().getString(QStringLiteral("payment_unreadable_owed_steps_k-1")).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    KeptWarnings, UnreadableOwedSteps,
    ::testing::Values(
        // Cut off in the middle.
        R"({"answer":{"id":"/order/1001","invoiceNumber":"R-1001","total":9.8},"booking":{"branchId":"1","seat)",
        // Whole, but the payment it belongs to does not read.
        R"({"answer":{"id":"/order/1001","invoiceNumber":"R-1001","total":9.8},"booking":"\u0000\u0007",)"
        R"("drawer":true,"receipt":true})",
        // Whole, but its receipt's mark is a text: read as "nothing came
        // out", the receipt would be handed out a second time.
        R"({"answer":{"id":"/order/1001","invoiceNumber":"R-1001","total":9.8},"booking":{"seatName":"Tisch 1"},)"
        R"("drawer":false,"receipt":true,"receiptAtPrinter":"true"})"));

}  // namespace
}  // namespace velquarin
