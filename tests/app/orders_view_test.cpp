// The invoice history drawn for real: the drawer's "Rechnungen" opens it, the
// list, the detail (narrow and wide), the action sheet and the dialogs build
// without a QML warning and every control has a name; the cancel dialog
// sends nothing without a reason; the print and share buttons reach the
// printer, the PDF print and the share layer.
#include "order_view_fixture.h"

#include "config/api_config.h"
#include "features/closing/closing_fixture.h"
#include "invoice_history/presentation/invoice_detail_part.h"
#include "platform/pdf_print_dialog.h"
#include "printer_simulator.h"
#include "routing/router.h"
#include "services/payment/payment_controller.h"
#include "services/printing/printer_provider.h"
#include "support/recording_link_opener.h"

#include "dev_json.h"

#include "app_shell.h"
#include "support/cups_queue.h"
#include "support/screen_checks.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QTranslator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class OrdersViewTest : public test::OrderViewTest {
protected:
    // Branch 1's receipt printer (the one its invoices name) is `printer`.
    void useAsBranchPrinter(const sim::PrinterSimulator &printer)
    {
        dev::exec(server().db(),
                  "UPDATE branches SET data = json_set(data, '$.printer', json_object('ipAddress', '127.0.0.1', "
                  "'port', ?)) WHERE id = '/branch/1'",
                  {printer.port()});
    }
    // The detail part the page declares.
    InvoiceDetailPart *detailOf(QQuickWindow *w)
    {
        QQuickItem *page = test::findItem(w, "ordersScreen");
        return page ? page->findChild<InvoiceDetailPart *>("invoiceDetail") : nullptr;
    }
    // The dialog's named items live in the overlay: found by object name.
    QQuickItem *overlayItem(QQuickWindow *w, const char *name) { return test::waitForItem(w, name); }
    // A booked bill of two beers, its detail opened in the invoice history.
    QQuickWindow *openBookedInvoice()
    {
        using namespace std::chrono_literals;
        const QJsonObject booked = test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
        QQuickWindow *w = startSignedIn();
        if (!w)
            return nullptr;
        w->resize(1280, 1000);
        router().go("/orders/1");
        QQuickItem *card = test::waitForItem(w, "ordersCard_R-" + booked.value("invoiceNumber").toString(), 15s);
        if (!card)
            return nullptr;
        test::click(w, card);
        return w;
    }
};

TEST_F(OrdersViewTest, ListDetailSheetAndDialogsBuildWithNamedControls)
{
    const QJsonObject booked = test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    server().recordRequests();
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/orders/1");
    const QString cardName = "ordersCard_R-" + booked.value("invoiceNumber").toString();
    ASSERT_TRUE(test::waitForItem(w, cardName, 15s));
    QStringList unnamed = test::unnamedControls("OrdersScreen list", test::findItem(w, "ordersScreen"));

    // Wide: two cards, the actions in place (tapped once the page has come in).
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, cardName));
    ASSERT_TRUE(test::waitForItem(w, "ordersWideDetail"));
    ASSERT_TRUE(test::waitForItem(w, "ordersPrintReceipt"));
    unnamed += test::unnamedControls("OrdersScreen wide", test::findItem(w, "ordersScreen"));

    // The cancel dialog: "Stornieren" waits for a reason.
    test::click(w, test::waitForItem(w, "ordersCancel"));
    QQuickItem *confirm = overlayItem(w, "ordersCancelConfirm");
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_FALSE(confirm->isEnabled());
    unnamed += test::unnamedControls("cancel dialog", w->contentItem());
    test::click(w, test::findItem(w, "ordersCancelReason2"));
    EXPECT_TRUE(test::waitUntil([&] { return confirm->isEnabled(); }));
    test::click(w, test::findItem(w, "ordersCancelAbort"));
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_TRUE(server().received("POST", "/api/pos/orders/cancel").isEmpty());

    InvoiceDetailPart *state = detailOf(w);
    ASSERT_TRUE(state);
    state->requestRestore();
    ASSERT_TRUE(overlayItem(w, "ordersRestoreConfirm"));
    unnamed += test::unnamedControls("restore dialog", w->contentItem());
    test::click(w, test::findItem(w, "ordersRestoreAbort"));
    ASSERT_TRUE(test::waitUntilStill(w));
    state->requestChangePayment();
    ASSERT_TRUE(test::waitUntil([&] { return context().orderPaymentMethodsProvider().value().has_value(); }));
    state->requestChangePayment();
    ASSERT_TRUE(overlayItem(w, "ordersChangeConfirm"));
    unnamed += test::unnamedControls("change dialog", w->contentItem());
    test::click(w, test::findItem(w, "ordersChangeAbort"));
    ASSERT_TRUE(test::waitUntilStill(w));
    state->shareSelectedReceipt();
    ASSERT_TRUE(overlayItem(w, "ordersShareCopy"));
    unnamed += test::unnamedControls("share dialog", w->contentItem());
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilStill(w));

    // Narrow: the full-height detail and its action sheet.
    w->resize(600, 900);
    ASSERT_TRUE(test::waitForItem(w, "ordersNarrowDetail"));
    test::click(w, test::waitForItem(w, "ordersActionsButton"));
    ASSERT_TRUE(test::waitForItem(w, "ordersSheetPrintReceipt"));
    ASSERT_TRUE(test::waitUntilStill(w));
    unnamed += test::unnamedControls("OrdersScreen narrow", w->contentItem());

    EXPECT_EQ(problems(log), QStringList{});
    EXPECT_EQ(unnamed, QStringList{});
    EXPECT_TRUE(server().received("POST", "/api/pos/orders/cancel").isEmpty());
}

// At 1280×800 every row of the detail's information and totals stands in
// view, label and value whole, beside the actions and the total: a tipped
// bill at two tax rates, as the waiter (and a screen reader, which is told
// only what is in view) reads it.
TEST_F(OrdersViewTest, EveryRowOfTheDetailIsInViewAt1280x800)
{
    CheckoutRequest pay = test::paidWith("/payment/cash");
    pay.tipAmount = 2.10;
    const QJsonObject booked = test::book(context(), "103",
                                          {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20),
                                           test::line("/product/schnitzel", "Wiener Schnitzel", 2, 14.9, 10)},
                                          pay);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/orders/1");
    QQuickItem *card = test::waitForSettledItem(w, "ordersCard_R-" + booked.value("invoiceNumber").toString(), 15s);
    ASSERT_TRUE(card);
    test::click(w, card);
    QQuickItem *summary = test::waitForSettledItem(w, "ordersSummaryCard");
    ASSERT_TRUE(summary);
    ASSERT_TRUE(test::waitForSettledItem(w, "detailValue_Trinkgeld"));
    ASSERT_TRUE(test::waitForSettledItem(w, "detailGrandTotal"));

    const QStringList rows = {"Tisch", "Mitarbeiter", "Zahlungsmethode", "Zwischensumme", "MwSt 10%",
                              "MwSt 20%", "MwSt gesamt", "Trinkgeld", "Gesamt"};
    EXPECT_EQ(test::textsOutOfView("detail", summary, w, rows), QStringList{});
    QStringList values;
    for (const QString &row : rows) {
        QQuickItem *value = test::findItem(w, row == "Gesamt" ? QStringLiteral("detailGrandTotal") : "detailValue_" + row);
        ASSERT_TRUE(value) << row.toStdString();
        values << value->property("text").toString();
    }
    EXPECT_EQ(test::textsOutOfView("detail", summary, w, values), QStringList{});
    EXPECT_EQ(test::propertyOf(test::findItem(w, "detailValue_Trinkgeld"), "text").toString(), "€2.10");
    // The actions stay in view, none cut or over another.
    EXPECT_EQ(test::layoutFaults("detail", summary, w), QStringList{});
}

// Each tap on "Bon drucken", "A4 Rechnung drucken" and "Digitale Rechnung
// teilen" reaches its peer: the receipt printer, the PDF print, the mail
// program and the share layer.
TEST_F(OrdersViewTest, ThePrintAndShareButtonsReachThePrinterThePdfPrintAndTheShareLayer)
{
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    // The invoice carries the branch's printer as booked.
    useAsBranchPrinter(printer);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("a4.pdf");
    context().printers().setPdfPrintDialog(std::make_unique<DirectPdfPrinter>(DirectPdfPrinter::toFile(pdf)));
    auto opener = std::make_unique<test::RecordingLinkOpener>();
    test::RecordingLinkOpener &links = *opener;
    context().paymentController().setLinkOpener(std::move(opener));
    auto sheet = std::make_unique<test::RecordingShareSheet>();
    test::RecordingShareSheet &shares = *sheet;
    context().paymentController().setShareSheet(std::move(sheet));

    const QJsonObject booked = test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    const QString number = booked.value("invoiceNumber").toString();
    server().recordRequests();
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 1000);  // the summary card shows all six buttons unscrolled
    router().go("/orders/1");
    QQuickItem *card = test::waitForItem(w, "ordersCard_R-" + number, 15s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(test::waitUntilStill(w));  // the page has come in
    test::click(w, card);

    test::click(w, test::waitForItem(w, "ordersPrintReceipt"));
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    EXPECT_TRUE(printer.jobs()[0].text.contains("Bier 0,5 l")) << printer.jobs()[0].text.toStdString();
    EXPECT_TRUE(printer.jobs()[0].text.contains("9,80")) << printer.jobs()[0].text.toStdString();

    // Each outcome is told in a toast over the lower buttons: the next tap
    // comes once it has gone, as a waiter's would.
    ASSERT_TRUE(test::waitUntilGone(w, "toastText", 15s));
    test::click(w, test::findItem(w, "ordersPrintA4"));
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(pdf).size() > 0; }));
    EXPECT_EQ(server().received("GET", "/api/invoice/" + number + "/pdf").size(), 1);

    const QString link = ApiConfig::baseUrl() + "/receipt/" + number + "/" + booked.value("receiptHash").toString();
    const QString message = "Ihre digitale Rechnung R-" + number + " ist bereit:\n" + link;
    ASSERT_TRUE(test::waitUntilGone(w, "toastText", 15s));
    test::click(w, test::findItem(w, "ordersShare"));
    ASSERT_TRUE(test::waitUntilStill(w));  // the dialog has opened
    test::click(w, test::waitForItem(w, "ordersShareMail"));
    ASSERT_TRUE(test::waitUntil([&] { return links.opened.size() == 1; }));
    EXPECT_EQ(QUrlQuery(links.opened[0]).queryItemValue("body", QUrl::FullyDecoded), message);
    ASSERT_TRUE(test::waitUntilGone(w, "toastText", 15s));
    test::click(w, test::findItem(w, "ordersShare"));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::waitForItem(w, "ordersShareCopy"));
    ASSERT_TRUE(test::waitUntil([&] { return shares.shares.size() == 1; }));
    EXPECT_EQ(shares.shares[0].first, message);
    EXPECT_EQ(shares.shares[0].second, "Rechnung R-" + number);

    EXPECT_EQ(problems(log), QStringList{});
}

// "Bon drucken" on an invoice that was cancelled (a correction reopened its
// table) prints the cancellation at the head and in place of what was paid:
// no guest takes it for a paid bill.
TEST_F(OrdersViewTest, TheReprintOfACancelledInvoiceSaysItIsCancelled)
{
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    useAsBranchPrinter(printer);
    const QJsonObject booked = test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    test::await(context().apiClient().post("/api/pos/orders/restore", QJsonObject{{"orderId", booked.value("id")}}));
    const QString number = booked.value("invoiceNumber").toString();
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 1000);
    router().go("/orders/1");
    QQuickItem *card = test::waitForSettledItem(w, "ordersCard_R-" + number, 15s);
    ASSERT_TRUE(card);
    test::click(w, card);
    QQuickItem *reprint = test::waitForItem(w, "ordersPrintReceipt");
    ASSERT_TRUE(reprint);
    test::click(w, reprint);
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    const QString text = printer.jobs()[0].text;
    EXPECT_TRUE(text.contains("*** STORNIERT ***")) << text.toStdString();
    EXPECT_TRUE(text.contains("Storniert - kein Zahlungsbeleg")) << text.toStdString();
    EXPECT_FALSE(text.contains("Bezahlt:")) << text.toStdString();
    EXPECT_TRUE(text.contains("9,80")) << text.toStdString();
}

// "A4 Rechnung drucken" with the till's own start-up translations: Qt's
// print dialog speaks German, and with the demo's raw receipt queue as the
// system default it starts on the PDF file, not on the thermal printer.
TEST_F(OrdersViewTest, A4RechnungDruckenOpensAGermanDialogOffTheReceiptQueue)
{
    sim::PrinterSimulator thermal;
    ASSERT_TRUE(thermal.listen());
    const test::CupsTestQueue receiptQueue(thermal.port(), QStringLiteral("vq-a4-usb"));
    ASSERT_TRUE(receiptQueue.created());
    const test::SystemDefaultQueue systemDefault(receiptQueue.name());
    // The till's start-up step; taken out again at the end of the test.
    const std::unique_ptr<QTranslator> german(installQtTranslations(*QCoreApplication::instance()));
    ASSERT_TRUE(german) << "qt6-translations-l10n missing";

    QQuickWindow *w = openBookedInvoice();
    ASSERT_TRUE(w);
    test::click(w, test::waitForItem(w, "ordersPrintA4"));

    QPrintDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<QPrintDialog *>(top); d && d->isVisible())
                dialog = d;
        }
        return dialog != nullptr;
    }));
    const auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
    ASSERT_TRUE(printers);
    EXPECT_EQ(printers->currentText(), QStringLiteral("In PDF-Datei drucken"));
    const auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Ok) && buttons->button(QDialogButtonBox::Cancel));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("&Drucken"));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    dialog->reject();
    EXPECT_TRUE(thermal.jobs().isEmpty());
}

// The share dialog of a receipt link closes by its own button, sharing nothing.
TEST_F(OrdersViewTest, TheShareDialogClosesByItsCloseButton)
{
    auto sheet = std::make_unique<test::RecordingShareSheet>();
    test::RecordingShareSheet &shares = *sheet;
    context().paymentController().setShareSheet(std::move(sheet));
    QQuickWindow *w = openBookedInvoice();
    ASSERT_TRUE(w);
    test::click(w, test::waitForItem(w, "ordersShare"));
    QQuickItem *close = test::waitForItem(w, "ordersShareClose");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->property("text").toString(), QStringLiteral("Schließen"));
    QObject *dialog = test::childOf<QObject>(w, "ordersScreen", QStringLiteral("ordersShareDialog"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    test::click(w, close);
    EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_TRUE(shares.shares.isEmpty());
}

}  // namespace
}  // namespace velquarin
