// The terminal functions screen drawn for real against the terminal
// simulator: reached from the settings' "Funktionen", tiles tapped, the
// amount and confirmation dialogs answered by their buttons; not one QML
// warning and every control named.
#include "app_shell_fixture.h"
#include "support/signed_in_till.h"

#include "settings/presentation/zvt_terminal_functions_screen_state.h"
#include "checkout/presentation/checkout_screen_state.h"

#include "services/payment/payment_controller.h"
#include "services/terminal/payment_provider_registry.h"
#include "support/await.h"

#include "config/server_config.h"
#include "dev_server.h"
#include "printer_simulator.h"
#include "services/printing/printer_provider.h"
#include "routing/router.h"
#include "support/log_capture.h"
#include "support/toast_recorder.h"
#include "support/qml_driver.h"
#include "support/zvt_terminal.h"
#include "support/kitchen_fixture.h"

#include "dev_json.h"
#include "services/cart/cart_service.h"

#include <QAccessible>
#include <QRegularExpression>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Holds the two helpers the tests below share. Each test points server and context at its own
// terminal simulator first and calls startSignedIn() afterwards, then reads the outcome both from
// the items on screen and from the simulator's journal.
class ZvtTerminalFunctionsViewTest : public test::AppShellTest {
protected:
    // Keeps the log lines that name a QML file of the app or a script ReferenceError or TypeError.
    // A line matching several of the three is still added once, and other log output, such as the
    // messages of a provoked server error, does not fail a test.
    static QStringList problems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines()) {
            if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
                out << line;
        }
        return out;
    }

    // The app at 1000x800, signed in on the table map.
    QQuickWindow *startSignedIn()
    {
        // The server address goes into the preferences before startApp(), so the app finds it
        // there when it comes up.
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        // A function that returns a value cannot use ASSERT_*, so a failed start is handed back as
        // nullptr and each caller stops with its own ASSERT_TRUE(w).
        if (!w)
            return nullptr;
        w->resize(1000, 800);
        auto &auth = context().authNotifier();
        // The notifier first finishes what it loads at start; only then does the sign-in begin, so
        // the two do not overlap.
        EXPECT_TRUE(test::waitUntil([&] { return !auth.isLoading(); }));
        test::signIn(auth);
        if (!test::waitForItem(w, "tableMapScreen", 15s)) {
            ADD_FAILURE() << "no table map after the sign-in";
            return nullptr;
        }
        return w;
    }
};

TEST_F(ZvtTerminalFunctionsViewTest, TilesAndDialogsByTheirButtons)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    test::useZvtSimulator(server(), context(), terminal);
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    context().printers().hub().settings().closePause = 10ms;
    // Gives the branch the simulator's address by changing only the '$.printer' part of its JSON.
    // The port is bound as a parameter because it is read from the listening simulator. This
    // happens before the app starts, so the branch is read with its printer already set.
    dev::exec(server().db(),
              "UPDATE branches SET data = json_set(data, '$.printer', json_object('ipAddress', '127.0.0.1', "
              "'port', ?)) WHERE id = '/branch/1'",
              {printer.port()});

    // Started before the window exists, so warnings raised while the first pages load are caught
    // as well.
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);

    // "Funktionen" of the settings' payment tab opens the screen.
    router().push("/settings");
    ASSERT_TRUE(test::waitForItem(w, "settingsScreen", 15s));
    // A click is aimed at where the item is at that moment; on a page still moving it could miss.
    // The same holds for the other waitUntilStill() calls placed before a click.
    ASSERT_TRUE(test::waitUntilStill(w));  // the page's fade-in
    test::click(w, test::findItem(w, "settingsTab1"));
    QQuickItem *functions = test::waitForItem(w, "zvtFunctions_zvt", 15s);
    ASSERT_TRUE(functions) << log.lines().filter("Settings").join("\n").toStdString();
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, functions);
    QQuickItem *page = test::waitForItem(w, "zvtTerminalFunctionsScreen", 15s);
    ASSERT_TRUE(page);
    // The other tests push this location directly, so this check is what ties it to the button in
    // the settings.
    EXPECT_EQ(router().location(), "/settings/zvt/zvt");
    // The clicks go through the items, while busy(), log() and the list of open sales are read
    // from the C++ state behind the page. The cast gives null if the property is missing or holds
    // another class, which the next line catches.
    auto *screen = qobject_cast<ZvtTerminalFunctionsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(screen);
    EXPECT_EQ(test::propertyOf(test::findItem(w, "zvtFunctionsTitle"), "text").toString(), "Terminal-Funktionen — ZVT Terminal");
    ASSERT_TRUE(test::waitUntilStill(w));
    // Names are gathered stage by stage and compared once at the end, because a dialog's controls
    // can only be inspected while it is open. The tiles and the log are searched from the page,
    // the dialogs from the window's content item, since a popup is not a child of the page.
    QStringList unnamed = test::unnamedControls("tiles", page);

    // A sale: the amount dialog starts filled with 1,00.
    test::click(w, test::waitForItem(w, "zvtTile_sale"));
    QQuickItem *field = test::waitForItem(w, "zvtAmountField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), "1,00");
    unnamed += test::unnamedControls("amount dialog", w->contentItem());
    test::click(w, test::findItem(w, "zvtAmountStart"));
    // Waiting for busy first matters: right after the click the run may not have begun, and the
    // wait for "not busy" below would then succeed at once, before any sale was made.
    ASSERT_TRUE(test::waitUntil([&] { return screen->busy(); }));
    ASSERT_TRUE(test::waitForItem(w, "zvtBusyOverlay"));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->busy(); }, 60s));
    ASSERT_TRUE(test::waitForItem(w, "zvtLogRow"));
    // Asserted, not just expected, because first() below needs a journal entry. The untouched
    // "1,00" of the dialog has to arrive as 100 cents.
    ASSERT_EQ(terminal.chargeCount(), 1);
    EXPECT_EQ(terminal.journal().first().amountCents, 100);
    // The terminal assigns the receipt number, so the expected texts are built from its journal.
    // The reversal tile and its question both have to name this number.
    const int receipt = terminal.journal().first().receiptNumber;
    EXPECT_EQ(test::propertyOf(test::findItem(w, "zvtTileSubtitle_reversal"), "text").toString(),
              QString("Reversal — Kommando 06 30 (Beleg-Nr. %1)").arg(receipt));

    // The reversal asks; "Abbrechen" sends nothing, the confirming button reverses.
    test::click(w, test::findItem(w, "zvtTile_reversal"));
    QQuickItem *question = test::waitForItem(w, "zvtConfirmText");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->property("text").toString(),
              QString("Storno der letzten Zahlung (Beleg-Nr. %1) wirklich ausführen?").arg(receipt));
    unnamed += test::unnamedControls("confirmation", w->contentItem());
    test::click(w, test::findItem(w, "zvtConfirmCancel"));
    // The dialog has to be gone and the page at rest before the journal is counted; it then still
    // holds just the sale, so cancelling sent nothing. The second tap also needs the tile
    // uncovered.
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "zvtConfirmText")); }));
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_EQ(terminal.journal().size(), 1);
    test::click(w, test::findItem(w, "zvtTile_reversal"));
    ASSERT_TRUE(test::waitForItem(w, "zvtConfirmStart"));
    ASSERT_TRUE(test::waitUntilStill(w));  // the dialog's opening transition
    test::click(w, test::findItem(w, "zvtConfirmStart"));
    // The journal's second entry proves that the reversal reached the terminal, so a "not busy"
    // seen before the run began cannot end this wait early, as it could with busy() alone.
    ASSERT_TRUE(test::waitUntil([&] { return terminal.journal().size() == 2 && !screen->busy(); }, 60s));
    EXPECT_EQ(terminal.journal().last().kind, "reversal");
    ASSERT_TRUE(test::waitUntil([&] { return screen->log().size() == 2; }));
    ASSERT_TRUE(test::waitUntilStill(w));
    unnamed += test::unnamedControls("log", page);

    // The reprint of the terminal's last receipt lands on the branch
    // printer and in the log, above the runs.
    const QString available = test::propertyOf(test::findItem(w, "zvtTileSubtitle_print"), "text").toString();
    // Takes the text before the first space as the number of lines: a subtitle starting with "24 "
    // would give 24. Text that is no number gives 0, which the assertion below rejects. The same
    // count is expected again in the log row.
    const int lineCount = available.section(' ', 0, 0).toInt();
    ASSERT_GT(lineCount, 0) << available.toStdString();
    test::click(w, test::findItem(w, "zvtTile_print"));
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1 && !screen->busy(); }));
    EXPECT_TRUE(printer.jobs().first().text.contains("KARTENZAHLUNG"));
    // Walks the page's item tree level by level, because all log rows share one object name and
    // every one of them is needed. A hidden row is left out, though its children are still
    // visited, and a row without parts counts as an empty text so that the number of rows stays
    // right.
    const auto logTexts = [&] {
        QStringList texts;
        QList<QQuickItem *> todo{page};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            todo << item->childItems();
            if (item->objectName() != u"zvtLogRow" || !test::isShown(item))
                continue;
            const QList<QQuickItem *> parts = item->childItems();  // the mark, then the line's text
            texts << (parts.isEmpty() ? QString() : parts.last()->property("text").toString());
        }
        return texts;
    };
    // Three rows are due: sale, reversal and print. The tree is walked again on each poll, since
    // the row's item may appear later than the entry in the screen's state.
    ASSERT_TRUE(test::waitUntil([&] { return logTexts().size() == 3; })) << logTexts().join("\n").toStdString();
    // The time of day is matched by pattern because it varies; the rest of the row is fixed, with
    // the brackets escaped and the line count put in. Both ends are anchored, and exactly one row
    // may match.
    EXPECT_EQ(logTexts().filter(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  Terminal-Beleg drucken — OK \\(" +
                                                  QString::number(lineCount) + " Zeilen\\)$"))
                  .size(),
              1)
        << logTexts().join("\n").toStdString();

    EXPECT_EQ(unnamed, QStringList{});
    EXPECT_EQ(problems(log), QStringList{});
}

// The till's unclear card sales stand above the tiles, each with the
// checkout's choices: "Mit Terminaldaten buchen" with the typed number (the
// server refuses it here), then the reversal, which asks first and is sent
// by "Stornieren"; "Nicht belastet" drops the other one.
TEST_F(ZvtTerminalFunctionsViewTest, UnclearCardSalesAreListedWithTheirChoices)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    test::useZvtSimulator(server(), context(), terminal);
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);

    // Two sales the terminal approved without a receipt number: held as unclear.
    PaymentController &controller = context().paymentController();
    // Each sale is awaited before the next one starts, so the journal holds table 1 at index 0 and
    // table 2 at index 1. The lookup of the receipt further down depends on that order.
    for (const char *seat : {"1", "2"}) {
        terminal.queueBehaviour(*sim::ZvtSimBehaviour::parse("no-receipt"));
        BookingJob job;
        job.branchId = BranchId::from(u"1");
        // The digit is appended to fixed text: "1" gives seat "101" and the name "Tisch 1", which
        // later identifies the row.
        job.seatId = SeatId::from(QStringLiteral("10") + QLatin1String(seat));
        job.seatName = QStringLiteral("Tisch ") + QLatin1String(seat);
        job.request.seat = job.seatId.key();
        job.request.payment = QStringLiteral("/payment/card");
        CardSale sale;
        sale.providerId = QStringLiteral("zvt");
        sale.provider = unownedProvider(context().paymentProviderRegistry().get(QStringLiteral("zvt")));
        sale.displayName = sale.provider->displayName();
        sale.request.amount = 12.5;
        sale.request.orderId = QStringLiteral("order-") + QLatin1String(seat);
        job.cardSale = sale;
        // The run is held by a QPointer, which turns null if the object is deleted and so never
        // dangles.
        const QPointer<PaymentRun> run = controller.start(job);
        EXPECT_TRUE(test::await(PaymentRun::result(run)).saleUnclear);
    }
    // Both sales count as charges at the terminal although the till holds them as unclear: this is
    // the state in which the money may be taken and nothing is booked.
    ASSERT_EQ(terminal.chargeCount(), 2);

    router().push("/settings/zvt/zvt");
    QQuickItem *page = test::waitForItem(w, "zvtTerminalFunctionsScreen", 15s);
    ASSERT_TRUE(page);
    auto *screen = qobject_cast<ZvtTerminalFunctionsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(screen);
    // Rows are numbered from 0, so the presence of row 1 shows that both sales are listed.
    ASSERT_TRUE(test::waitForItem(w, "openCardSale_1"));
    ASSERT_TRUE(test::waitUntilStill(w));  // the page's fade-in
    EXPECT_TRUE(test::isShown(test::findItem(w, "openCardSalesTitle")));
    EXPECT_TRUE(test::propertyOf(test::findItem(w, "openSaleStatus_0"), "text").toString().contains(" ungeklärt – bitte am Terminal prüfen"));
    QStringList unnamed = test::unnamedControls("open card sales", page);

    // The first row's charge, by the seat its title names: booked with the
    // number typed from the slip, which the server refuses (the table has
    // no open bill), so the row offers the reversal of that charge.
    const bool firstIsTable1 = screen->openCardSales().first().toMap().value("title").toString().startsWith("Tisch 1");
    const int receipt = terminal.journal().at(firstIsTable1 ? 0 : 1).receiptNumber;
    test::typeInto(w, test::findItem(w, "openSaleReceipt_0"), QString::number(receipt));
    test::click(w, test::findItem(w, "openSaleBook_0"));
    // Waits for the refusal to show in the row's status as well as for the end of the run, because
    // "not busy" alone could be seen before the booking has started.
    ASSERT_TRUE(test::waitUntil([&] {
        return !screen->busy() &&
               test::propertyOf(test::findItem(w, "openSaleStatus_0"), "text").toString().contains("vom Server abgelehnt");
    })) << test::findItem(w, "openSaleStatus_0")->property("text").toString().toStdString();
    // After the refusal the number field gives way to the reversal button, so the row no longer
    // offers to book with a typed number.
    EXPECT_FALSE(test::isShown(test::findItem(w, "openSaleReceipt_0")));
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "openSaleReverse_0")); }));
    test::click(w, test::waitForItem(w, "openSaleReverse_0"));
    QQuickItem *question = test::waitForItem(w, "zvtConfirmText");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->property("text").toString(),
              QString("Kartenzahlung (Beleg-Nr. %1) am Terminal wirklich stornieren?").arg(receipt));
    ASSERT_TRUE(test::waitUntilOpened(w, "zvtConfirmDialog"));
    test::click(w, test::findItem(w, "zvtConfirmStart"));
    // Two charges plus this reversal make three entries; the refused booking added none.
    ASSERT_TRUE(test::waitUntil([&] { return terminal.journal().size() == 3 && !screen->busy(); }, 60s));
    EXPECT_EQ(terminal.journal().last().kind, "reversal");
    // The reversal has to carry this row's receipt. It need not be the terminal's latest payment:
    // if row 0 is table 1, the charge of table 2 came after it.
    EXPECT_EQ(terminal.journal().last().reversedReceipt, receipt);
    // With one sale left, the remaining row is number 0 and row 1 has to vanish. Waiting for both
    // the state and the items makes sure that the "_0" names used next belong to the sale that
    // remains.
    ASSERT_TRUE(test::waitUntil([&] { return screen->openCardSales().size() == 1 && !test::findItem(w, "openCardSale_1"); }));

    // A dialog that is still closing could take the click meant for the row beneath it.
    ASSERT_TRUE(test::waitUntilClosed(w, "zvtConfirmDialog"));
    test::click(w, test::waitForItem(w, "openSaleNotCharged_0"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->openCardSales().isEmpty(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "openCardSalesTitle")); }));
    // The controller's own list has to be empty too, so the sale is really dropped and not merely
    // hidden on this screen.
    EXPECT_TRUE(controller.openCardSales().isEmpty());
    EXPECT_EQ(unnamed, QStringList{});
    EXPECT_EQ(problems(log), QStringList{});
}

// An unclear sale whose record the till could not read: its row asks for
// the slip's amount beside the receipt number, and "Mit Terminaldaten
// buchen" sends both: the booking names the typed amount as charged.
TEST_F(ZvtTerminalFunctionsViewTest, AnUnreadableSaleIsBookedFromTheListWithTheSlipsAmount)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    test::useZvtSimulator(server(), context(), terminal);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);

    PaymentController &controller = context().paymentController();
    // Queued before the run starts, so that it applies to this charge. The terminal still counts
    // the charge, as the check after the run shows, while the till ends up with an unclear sale.
    terminal.queueBehaviour(*sim::ZvtSimBehaviour::parse("broken=amount"));
    BookingJob job;
    job.branchId = BranchId::from(u"1");
    job.seatId = SeatId::from(u"101");
    job.seatName = QStringLiteral("Tisch 1");
    job.request.seat = job.seatId.key();
    job.request.payment = QStringLiteral("/payment/card");
    CardSale sale;
    sale.providerId = QStringLiteral("zvt");
    sale.provider = unownedProvider(context().paymentProviderRegistry().get(QStringLiteral("zvt")));
    sale.displayName = sale.provider->displayName();
    sale.request.amount = 12.5;
    sale.request.orderId = QStringLiteral("order-1");
    job.cardSale = sale;
    const QPointer<PaymentRun> run = controller.start(job);
    EXPECT_TRUE(test::await(PaymentRun::result(run)).saleUnclear);
    ASSERT_EQ(terminal.chargeCount(), 1);

    router().push("/settings/zvt/zvt");
    QQuickItem *page = test::waitForItem(w, "zvtTerminalFunctionsScreen", 15s);
    ASSERT_TRUE(page);
    auto *screen = qobject_cast<ZvtTerminalFunctionsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(screen);
    QQuickItem *amount = test::waitForItem(w, "openSaleSlipAmount_0");
    ASSERT_TRUE(amount);
    ASSERT_TRUE(test::waitUntilStill(w));  // the page's fade-in
    EXPECT_TRUE(test::isShown(amount));
    test::typeInto(w, test::findItem(w, "openSaleReceipt_0"), QString::number(terminal.journal().first().receiptNumber));
    // An amount the field cannot read is refused with its reason, as at the
    // checkout, and nothing is sent; the waiter types it again.
    test::ToastRecorder toasts(m_shell->scope().toasts());
    // Three decimals, one more than the field accepts, hence the message about two decimal places.
    test::typeInto(w, amount, QStringLiteral("12,501"));
    test::click(w, test::findItem(w, "openSaleBook_0"));
    ASSERT_TRUE(test::waitUntil([&] { return toasts.contains("Betrag vom Terminal-Beleg: Höchstens zwei Nachkommastellen"); }))
        << toasts.lines().join(" | ").toStdString();
    // Checked only after the message has appeared, when the click has been dealt with; before
    // that, an empty request list would prove nothing.
    EXPECT_TRUE(server().received("POST", QStringLiteral("/api/cart/checkout")).isEmpty());
    test::typeInto(w, amount, QString());  // focus back in the field
    // Selects and deletes the refused text, so that "12,50" replaces "12,501" and is not typed
    // onto it.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    test::typeInto(w, amount, QStringLiteral("12,50"));
    test::click(w, test::findItem(w, "openSaleBook_0"));
    ASSERT_TRUE(test::waitUntil([&] {
        return !screen->busy() && !server().received("POST", QStringLiteral("/api/cart/checkout")).isEmpty();
    }));
    const QJsonObject sent = server().received("POST", QStringLiteral("/api/cart/checkout")).last().json();
    // The one typed amount appears in two units: "12,50" is sent as 12.5 in chargedAmount and as
    // 1250 in confirmedAmountCents. The receipt number travels as text.
    EXPECT_DOUBLE_EQ(sent.value("chargedAmount").toDouble(), 12.5);
    EXPECT_EQ(sent.value("transactionCode").toString(), QString::number(terminal.journal().first().receiptNumber));
    EXPECT_EQ(sent.value("paymentDetails").toObject().value("confirmedAmountCents").toInteger(), 1250);
}

// A card sale at the table's checkout whose booking failed, and a line
// added to its table before "Erneut buchen": the list names both amounts,
// and "Belastete Positionen buchen" books the charged lines, the new one
// staying on the table.
TEST_F(ZvtTerminalFunctionsViewTest, AHeldSaleOfAChangedTableBooksItsChargedLinesFromTheList)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    test::useZvtSimulator(server(), context(), terminal);
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);

    CartService &carts = context().cartService();
    const SeatId seat = SeatId::from(u"101");
    const QString cartId =
        test::await(carts.createCart(BranchId::from(u"/branch/1"), seat, QString("/staff/1"), QString("Anna")));
    // Two at 4.20 make the 8.40 that is charged and later invoiced.
    const CartItem cola = test::cartLine("l1", "/product/cola", "Cola", 2, 0, 20, 4.2);
    ASSERT_TRUE(test::await(carts.updateCart(cartId, {cola})).has_value());

    // Paid by card at the table's checkout; the booking fails.
    PaymentController &controller = context().paymentController();
    router().go("/order/1/101");
    QQuickItem *pay = test::waitForItem(w, "payButton", 20s);
    ASSERT_TRUE(test::waitUntilCartLoaded(w));
    test::click(w, pay);
    QQuickItem *checkoutPage = test::waitForItem(w, "checkoutScreen", 15s);
    ASSERT_TRUE(checkoutPage);
    auto *checkout = qobject_cast<CheckoutScreenState *>(checkoutPage->property("screenState").value<QObject *>());
    // The pointer is tested inside the condition, so a failed cast ends as a failed wait and is
    // not dereferenced.
    ASSERT_TRUE(test::waitUntil([&] { return checkout && checkout->view() == CheckoutScreenState::View::Checkout; }));
    test::click(w, test::waitForSettledItem(w, "paymentChip_/payment/card"));
    // The chip is looked up anew on each poll, so the check does not hold on to an item that may
    // have been replaced. Payment starts only once the card is really selected.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *chip = test::findItem(w, "paymentChip_/payment/card");
        return chip && chip->property("selected").toBool();
    }));
    // Fails a single checkout request. The card is charged before the booking is sent, so the sale
    // stands at the terminal while the till has no invoice; later requests get the server's real
    // answer.
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    QQuickItem *payPrint = test::waitForItem(w, "payPrint", 15s);
    ASSERT_TRUE(payPrint);
    ASSERT_TRUE(test::waitUntil([&] { return payPrint->isEnabled(); }));
    test::click(w, payPrint);
    // The tip question is optional here: if it does not come within five seconds, the test goes on
    // without it.
    if (QQuickItem *noTip = test::waitForItem(w, "tipNone", 5s)) {
        ASSERT_TRUE(test::waitUntilOpened(w, "tipDialog"));
        test::click(w, noTip);
    }
    // The sale is held for booking and no job is running any more, so the cart can be changed
    // without a booking in progress.
    ASSERT_TRUE(test::waitUntil([&] { return checkout->cardBookingOpen() && controller.runningJobs() == 0; }));
    ASSERT_EQ(terminal.chargeCount(), 1);

    // A line added to the table, then "Erneut buchen" at the checkout.
    const CartItem helles = test::cartLine("l2", "/product/helles", "Helles", 1, 0, 20, 4.9);
    // Both lines are passed, the old one included. The table now comes to 8.40 + 4.90 = 13.30
    // against 8.40 charged, the two amounts the list has to name.
    ASSERT_TRUE(test::await(carts.updateCart(cartId, {cola, helles})).has_value());
    test::click(w, test::waitForItem(w, "checkoutRebook"));
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "checkoutBookChargedLines")); }));
    ASSERT_TRUE(test::waitUntil([&] { return checkout->cardBookingOpen() && controller.runningJobs() == 0; }));

    router().push("/settings/zvt/zvt");
    QQuickItem *page = test::waitForItem(w, "zvtTerminalFunctionsScreen", 15s);
    ASSERT_TRUE(page);
    auto *screen = qobject_cast<ZvtTerminalFunctionsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(screen);
    QQuickItem *chargedLines = test::waitForSettledItem(w, "openSaleChargedLines_0", 15s);
    ASSERT_TRUE(chargedLines);
    EXPECT_EQ(test::propertyOf(test::findItem(w, "openSaleStatus_0"), "text").toString(),
              QStringLiteral("Am Terminal 8,40 belastet, Tisch jetzt 13,30"));
    EXPECT_TRUE(test::isShown(test::findItem(w, "openSaleReverse_0")));
    // Neither the failed booking nor the second try left an invoice, so the row read below can
    // only come from the booking made in the list.
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), 0);

    test::click(w, chargedLines);
    ASSERT_TRUE(test::waitUntil([&] { return !screen->busy() && screen->openCardSales().isEmpty(); }));
    // Lets the controller finish its remaining work before the database and the cart are read.
    test::await(controller.whenIdle());
    const QJsonObject invoice = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM invoices"));
    EXPECT_DOUBLE_EQ(invoice.value("total").toDouble(), 8.4);
    const std::optional<Cart> left = test::await(carts.getCart(seat));
    ASSERT_TRUE(left.has_value());
    ASSERT_EQ(left->items.size(), 1u);
    EXPECT_EQ(left->items.front().productId, QStringLiteral("/product/helles"));
    // Still the one charge from the checkout: booking from the list does not charge the card
    // again.
    EXPECT_EQ(terminal.chargeCount(), 1);
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
