// The invoice history drawn for real: the drawer's "Rechnungen" opens it, the
// list, the detail (narrow and wide), the action sheet and the dialogs build
// without a QML warning and every control has a name; the cancel dialog
// sends nothing without a reason.
#include "order_view_fixture.h"

#include "features/closing/closing_fixture.h"
#include "orders/presentation/invoice_detail.h"
#include "routing/router.h"

#include <QAccessible>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class OrdersViewTest : public test::OrderViewTest {
protected:
    // The detail part the page declares.
    InvoiceDetail *detailOf(QQuickWindow *w)
    {
        QQuickItem *page = test::findItem(w, "ordersScreen");
        return page ? page->findChild<InvoiceDetail *>("invoiceDetail") : nullptr;
    }
    // The dialog's named items live in the overlay: found by object name.
    QQuickItem *overlayItem(QQuickWindow *w, const char *name) { return test::waitForItem(w, name); }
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
    test::spin(600ms);
    test::click(w, test::findItem(w, cardName));
    ASSERT_TRUE(test::waitForItem(w, "ordersWideDetail"));
    ASSERT_TRUE(test::waitForItem(w, "ordersPrintReceipt"));
    unnamed += test::unnamedControls("OrdersScreen wide", test::findItem(w, "ordersScreen"));

    // The cancel dialog: "Stornieren" waits for a reason.
    test::click(w, test::waitForItem(w, "ordersCancel"));
    QQuickItem *confirm = overlayItem(w, "ordersCancelConfirm");
    ASSERT_TRUE(confirm);
    test::spin(300ms);
    EXPECT_FALSE(confirm->isEnabled());
    unnamed += test::unnamedControls("cancel dialog", w->contentItem());
    test::click(w, test::findItem(w, "ordersCancelReason2"));
    EXPECT_TRUE(test::waitUntil([&] { return confirm->isEnabled(); }));
    test::click(w, test::findItem(w, "ordersCancelAbort"));
    test::spin(300ms);
    EXPECT_TRUE(server().received("POST", "/api/pos/orders/cancel").isEmpty());

    InvoiceDetail *state = detailOf(w);
    ASSERT_TRUE(state);
    state->requestRestore();
    ASSERT_TRUE(overlayItem(w, "ordersRestoreConfirm"));
    unnamed += test::unnamedControls("restore dialog", w->contentItem());
    test::click(w, test::findItem(w, "ordersRestoreAbort"));
    test::spin(300ms);
    state->requestChangePayment();
    ASSERT_TRUE(test::waitUntil([&] { return context().orderPaymentMethodsProvider().value().has_value(); }));
    state->requestChangePayment();
    ASSERT_TRUE(overlayItem(w, "ordersChangeConfirm"));
    unnamed += test::unnamedControls("change dialog", w->contentItem());
    test::click(w, test::findItem(w, "ordersChangeAbort"));
    test::spin(300ms);
    state->shareSelectedReceipt();
    ASSERT_TRUE(overlayItem(w, "ordersShareCopy"));
    unnamed += test::unnamedControls("share dialog", w->contentItem());
    QTest::keyClick(w, Qt::Key_Escape);
    test::spin(300ms);

    // Narrow: the full-height detail and its action sheet.
    w->resize(600, 900);
    ASSERT_TRUE(test::waitForItem(w, "ordersNarrowDetail"));
    test::click(w, test::waitForItem(w, "ordersActionsButton"));
    ASSERT_TRUE(test::waitForItem(w, "ordersSheetPrintReceipt"));
    test::spin(400ms);
    unnamed += test::unnamedControls("OrdersScreen narrow", w->contentItem());

    EXPECT_EQ(problems(log), QStringList{});
    EXPECT_EQ(unnamed, QStringList{});
    EXPECT_TRUE(server().received("POST", "/api/pos/orders/cancel").isEmpty());
}

}  // namespace
}  // namespace velquarin
