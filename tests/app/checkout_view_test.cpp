// The checkout drawn for real: "Bezahlen" on a table with lines opens it, it
// builds narrow and wide without a QML warning and every control has a name;
// the split editor, the tip dialog and the way back work through the view.
#include "order_view_fixture.h"

#include "checkout/presentation/checkout_bill_part.h"
#include "checkout/presentation/checkout_customer_part.h"
#include "checkout/presentation/checkout_screen_state.h"
#include "checkout/presentation/checkout_split_part.h"
#include "order/presentation/order_cart_part.h"
#include "order/presentation/order_dialogs_part.h"
#include "order/presentation/order_screen_state.h"
#include "order/presentation/order_session.h"

#include "dev_json.h"
#include "services/cart/cart_service.h"
#include "support/kitchen_fixture.h"
#include "support/pcsc_daemon.h"
#include "support/screen_checks.h"
#include "support/toast_recorder.h"
#include "support/zvt_terminal.h"
#include "services/payment/payment_controller.h"
#include "utils/async.h"
#include "utils/money.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class CheckoutViewTest : public test::OrderViewTest {
protected:
    // Books two Cola and an Espresso on table 105 and taps "Bezahlen".
    CheckoutScreenState *openCheckoutFromTheTable(QQuickWindow *w)
    {
        router().go("/order/1/105");
        settle(w);
        EXPECT_TRUE(test::waitUntilCartLoaded(w));
        auto *order = qobject_cast<OrderScreenState *>(
            test::propertyOf(test::findItem(w, "orderScreen"), "screenState").value<QObject *>());
        EXPECT_TRUE(order);
        if (!order)
            return nullptr;
        auto *dialogs = qobject_cast<OrderDialogsPart *>(test::orderPart(w, "orderDialogsPart"));
        auto *cart = qobject_cast<OrderCartPart *>(test::orderPart(w, "orderCartPart"));
        EXPECT_TRUE(dialogs && cart);
        if (!dialogs || !cart)
            return nullptr;
        dialogs->addQuantity("/product/cola", 2, "");
        dialogs->addQuantity("/product/espresso", 1, "");
        EXPECT_TRUE(test::waitUntil([&] { return cart->itemCount() == 5 && !order->isSaving(); }));
        test::click(w, test::waitForItem(w, "payButton"));
        if (!test::waitForItem(w, "checkoutScreen", 15s))
            return nullptr;
        auto *page = test::findItem(w, "checkoutScreen");
        auto *state = qobject_cast<CheckoutScreenState *>(page->property("screenState").value<QObject *>());
        EXPECT_TRUE(test::waitUntil([&] { return state && state->view() == CheckoutScreenState::View::Checkout; }));
        EXPECT_TRUE(test::waitUntilStill(w));
        return state;
    }

    // A part the checkout page declared.
    template <typename Part>
    Part &part(QQuickWindow *w)
    {
        return *test::findItem(w, "checkoutScreen")->findChild<Part *>();
    }
};

TEST_F(CheckoutViewTest, PayOnATableOpensTheCheckoutNarrowAndWide)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);

    ASSERT_TRUE(test::waitForItem(w, "checkoutWide"));
    // The header names the page once: no second "Kasse" under the title.
    EXPECT_EQ(test::propertyOf(test::findItem(w, "checkoutTitle"), "text").toString(), "Kasse");
    EXPECT_FALSE(test::isShown(test::findItem(w, "checkoutSubtitle")));
    EXPECT_EQ(state->core().state.cart->status, CartStatus::checkout);
    EXPECT_EQ(test::propertyOf(test::findItem(w, "checkoutLines"), "count").toInt(), 3);  // Cola, its deposit, Espresso
    EXPECT_EQ(test::propertyOf(test::findItem(w, "paymentChip_/payment/cash"), "selected").toBool(), true);
    EXPECT_TRUE(test::propertyOf(test::findItem(w, "payPrint"), "enabled").toBool());
    QStringList unnamed = test::unnamedControls("CheckoutScreen wide", test::findItem(w, "checkoutScreen"));

    w->resize(700, 900);
    ASSERT_TRUE(test::waitForItem(w, "checkoutNarrow"));
    EXPECT_FALSE(test::isShown(test::findItem(w, "checkoutWide")));
    // Split payment: one part of the whole amount, then "50%" on it.
    test::click(w, test::waitForItem(w, "splitSwitch"));
    ASSERT_TRUE(test::waitForItem(w, "splitEditor"));
    EXPECT_FALSE(test::propertyOf(test::findItem(w, "paymentChip_/payment/cash"), "selected").toBool());
    EXPECT_EQ(test::propertyOf(test::findItem(w, "splitAmount_0"), "text").toString(),
              part<CheckoutBillPart>(w).amountDueText().mid(1));
    EXPECT_TRUE(test::propertyOf(test::findItem(w, "payPrint"), "enabled").toBool());
    test::click(w, test::waitForItem(w, "splitHalf_0"));
    ASSERT_TRUE(test::waitUntil([&] { return !part<CheckoutSplitPart>(w).isValid(); }));
    EXPECT_FALSE(test::propertyOf(test::findItem(w, "payPrint"), "enabled").toBool());
    test::click(w, test::waitForItem(w, "splitAdd"));
    ASSERT_TRUE(test::waitForItem(w, "splitHalf_1"));
    test::click(w, test::findItem(w, "splitHalf_1"));
    ASSERT_TRUE(test::waitUntil([&] { return part<CheckoutSplitPart>(w).remainingZero(); }));
    EXPECT_FALSE(part<CheckoutSplitPart>(w).isValid());  // the second part has no method yet
    unnamed += test::unnamedControls("CheckoutScreen narrow", test::findItem(w, "checkoutScreen"));

    EXPECT_EQ(problems(log), QStringList{});
    EXPECT_EQ(unnamed, QStringList{});
}

// Split mode starts no card terminal: beside a card part the editor says
// it is taken at the terminal by hand; a cash part has no such note.
TEST_F(CheckoutViewTest, TheSplitEditorSaysACardPartIsTakenAtTheTerminal)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openCheckoutFromTheTable(w));
    test::click(w, test::waitForItem(w, "splitSwitch"));
    ASSERT_TRUE(test::waitForItem(w, "splitEditor"));
    test::click(w, test::waitForItem(w, "splitAdd"));
    ASSERT_TRUE(test::waitForItem(w, "splitMethod_1"));
    CheckoutSplitPart &split = part<CheckoutSplitPart>(w);
    split.setMethod(0, "/payment/cash");
    split.setMethod(1, "/payment/card");
    QQuickItem *cardNote = test::waitForItem(w, "splitCardNote_1");
    ASSERT_TRUE(cardNote);
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(cardNote); }));
    EXPECT_EQ(cardNote->property("text").toString(),
              "Am Kartenterminal von Hand kassieren – die Split-Zahlung startet kein Terminal.");
    EXPECT_FALSE(test::isShown(test::findItem(w, "splitCardNote_0")));
    EXPECT_EQ(test::findItem(w, "splitMethod_1")->property("displayText").toString(), "Karte");
    EXPECT_EQ(problems(log), QStringList{});
}

// Typed as a waiter types, each character a key press with its text ("€" too).
void typeText(QQuickWindow *w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(w, &down);
        QGuiApplication::sendEvent(w, &up);
    }
}

// Split on, a method chip tapped: the typed parts stay as they are (the
// chip pays nothing by itself) and the waiter is told how to leave split
// mode. A part's amount is read as every typed amount is: what the reader
// refuses counts 0 and its reason shows under the row.
TEST_F(CheckoutViewTest, SplitPartsStayWhenAChipIsTappedAndTypedAmountsAreReadAsEverywhere)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openCheckoutFromTheTable(w));
    test::ToastRecorder toasts(m_shell->scope().toasts());
    test::click(w, test::waitForItem(w, "splitSwitch"));
    ASSERT_TRUE(test::waitForItem(w, "splitEditor"));
    CheckoutSplitPart &split = part<CheckoutSplitPart>(w);
    test::click(w, test::waitForItem(w, "splitHalf_0"));
    test::click(w, test::waitForItem(w, "splitAdd"));
    ASSERT_TRUE(test::waitForItem(w, "splitHalf_1"));
    test::click(w, test::findItem(w, "splitHalf_1"));
    split.setMethod(1, "/payment/card");
    ASSERT_TRUE(test::waitUntil([&] { return split.isValid(); }));
    const double first = split.data(split.index(0), CheckoutSplitPart::AmountRole).toDouble();

    test::click(w, test::waitForItem(w, "paymentChip_/payment/card"));
    ASSERT_TRUE(test::waitUntil([&] { return toasts.contains("Split-Zahlung ist eingeschaltet"); }))
        << toasts.lines().join(" | ").toStdString();
    EXPECT_TRUE(split.isOn());
    EXPECT_EQ(split.partCount(), 2);
    EXPECT_EQ(split.data(split.index(0), CheckoutSplitPart::AmountRole).toDouble(), first);
    EXPECT_TRUE(split.isValid());
    EXPECT_FALSE(test::propertyOf(test::findItem(w, "paymentChip_/payment/card"), "selected").toBool());
    EXPECT_TRUE(test::propertyOf(test::findItem(w, "payPrint"), "enabled").toBool());

    QQuickItem *field = test::findItem(w, "splitAmount_0");
    for (const QString typed : {QStringLiteral("1.045,00"), QStringLiteral(" 45 €"), QStringLiteral("45,005")}) {
        SCOPED_TRACE(typed.toStdString());
        test::click(w, field);
        ASSERT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }));
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        typeText(w, typed);
        EXPECT_EQ(field->property("text").toString(), typed);
        QQuickItem *why = test::waitForItem(w, "splitAmountError_0");
        ASSERT_TRUE(why);
        const QString reason = readTypedAmount(typed).error;
        ASSERT_FALSE(reason.isEmpty());
        EXPECT_TRUE(test::waitUntil([&] { return test::isShown(why) && why->property("text").toString() == reason; }))
            << why->property("text").toString().toStdString();
        EXPECT_EQ(split.data(split.index(0), CheckoutSplitPart::AmountRole).toDouble(), 0.0);
        EXPECT_FALSE(split.isValid());
        EXPECT_FALSE(test::propertyOf(test::findItem(w, "payPrint"), "enabled").toBool());
    }
    // A reading it takes clears the reason.
    test::click(w, field);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    typeText(w, formatAmount(first));
    EXPECT_TRUE(test::waitUntil([&] { return split.isValid(); }));
    EXPECT_FALSE(test::isShown(test::findItem(w, "splitAmountError_0")));
    EXPECT_EQ(problems(log), QStringList{});
}

// A guest hands 50,00 for a bill of less and the waiter types it into the
// one part: the parts go over the bill. "Rest" shows by how much ("-€…"),
// never in the blue of parts that meet; a line under it says by how much
// and what to change, readable in the light and the dark theme; the receipt
// buttons stay off until the part is lowered to the bill, which meets it
// (the rest in its blue, the line gone, the buttons on).
class SplitOverTheBill : public CheckoutViewTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", GetParam());
        CheckoutViewTest::SetUp();
    }
    void TearDown() override
    {
        CheckoutViewTest::TearDown();
        qunsetenv("QT_QUICK_CONTROLS_MATERIAL_THEME");
    }
};

TEST_P(SplitOverTheBill, TheRestAndALineSayByHowMuchAndWhatToChange)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openCheckoutFromTheTable(w));
    const QColor meetBlue(QString::fromLatin1(GetParam()) == u"Dark" ? "#90CAF9" : "#1565C0");
    test::click(w, test::waitForItem(w, "splitSwitch"));
    ASSERT_TRUE(test::waitForItem(w, "splitEditor"));
    QQuickItem *field = test::waitForItem(w, "splitAmount_0");
    QQuickItem *rest = test::findItem(w, "splitRemaining");
    ASSERT_TRUE(field && rest);
    const QString due = field->property("text").toString();  // the whole bill, "12,30"
    ASSERT_FALSE(due.isEmpty());
    EXPECT_EQ(rest->property("color").value<QColor>(), meetBlue);
    const QString handed = formatAmount(readTypedAmount(due).cents.value_or(0) / 100.0 + 6.40);

    const auto type = [&](const QString &text) {
        test::click(w, field);
        EXPECT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }));
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        typeText(w, text);
    };
    type(handed);
    EXPECT_TRUE(test::waitUntil([&] { return rest->property("text").toString() == u"Rest: -€6,40"; }))
        << rest->property("text").toString().toStdString();
    QQuickItem *over = test::findItem(w, "splitOver");
    ASSERT_TRUE(over);
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(over); }));
    EXPECT_EQ(over->property("text").toString(),
              "Die Zahlungen sind €6,40 höher als der Betrag – bitte eine Zahlung um €6,40 verringern (Rückgeld ist keine "
              "Zahlung).");
    EXPECT_NE(rest->property("color").value<QColor>(), meetBlue);
    EXPECT_EQ(rest->property("color").value<QColor>(), over->property("color").value<QColor>());
    for (const char *button : {"payPrint", "payQr", "payA4", "paySend"})
        EXPECT_FALSE(test::propertyOf(test::findItem(w, button), "enabled").toBool()) << button;
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_EQ(test::lowContrastTexts(QStringLiteral("split-over"), test::findItem(w, "splitEditor"), w), QStringList{});

    type(due);
    EXPECT_TRUE(test::waitUntil([&] { return rest->property("text").toString() == u"Rest: €0,00"; }))
        << rest->property("text").toString().toStdString();
    EXPECT_EQ(rest->property("color").value<QColor>(), meetBlue);
    EXPECT_FALSE(test::isShown(over));
    EXPECT_TRUE(test::propertyOf(test::findItem(w, "payPrint"), "enabled").toBool());
    EXPECT_EQ(problems(log), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Themes, SplitOverTheBill, ::testing::Values("Light", "Dark"),
                         [](const auto &info) { return std::string(info.param); });

// The discount, the customer and the bill through the view: typed and
// applied, picked in the dialog, a new customer created once however often
// "Kunde anlegen" is tapped; wide and narrow without a warning, every
// control (dialogs included) named.
TEST_F(CheckoutViewTest, DiscountCustomerAndPreviewWideAndNarrow)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);
    server().recordRequests();
    const double gross = part<CheckoutBillPart>(w).amountDue();
    QQuickItem *headerAmount = test::waitForItem(w, "checkoutHeaderAmount");
    ASSERT_TRUE(headerAmount);
    EXPECT_EQ(headerAmount->property("text").toString(), part<CheckoutBillPart>(w).amountDueText());
    EXPECT_EQ(test::propertyOf(test::findItem(w, "previewSeat"), "text").toString(), part<CheckoutBillPart>(w).seatName());

    // "Rabatt", 10 typed, "Anwenden": the header and "GESAMT" follow.
    test::click(w, test::waitForItem(w, "discountChip"));
    test::typeInto(w, test::waitForItem(w, "discountField"), "10");
    test::click(w, test::waitForItem(w, "discountApply"));
    ASSERT_TRUE(test::waitForItem(w, "discountSummary"));
    EXPECT_EQ(part<CheckoutBillPart>(w).amountDueText(), formatCurrency(gross - roundMoney(gross / 10)));
    EXPECT_EQ(headerAmount->property("text").toString(), part<CheckoutBillPart>(w).amountDueText());
    EXPECT_FALSE(test::isShown(test::findItem(w, "discountQuick_5")));

    // The customer button opens the dialog; a tap picks Hafenbau GmbH.
    test::click(w, test::waitForItem(w, "customerButton"));
    ASSERT_TRUE(test::waitForItem(w, "customerEntry_2", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));  // the dialog opens
    EXPECT_FALSE(test::isShown(test::findItem(w, "customerNone")));  // nobody chosen yet
    QStringList unnamed = test::unnamedControls("CustomerSelectionDialog", w->contentItem());
    test::click(w, test::findItem(w, "customerEntry_2"));
    ASSERT_TRUE(test::waitUntil([&] { return part<CheckoutCustomerPart>(w).selectedId() == u"/customer/3"; }));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "customerLabel"), "text").toString(), "Hafenbau GmbH");
    ASSERT_TRUE(test::waitUntilStill(w));
    unnamed += test::unnamedControls("CheckoutScreen wide", test::findItem(w, "checkoutScreen"));

    // "Neu": "Kunde anlegen" tapped twice creates one customer.
    test::click(w, test::waitForItem(w, "customerButton"));
    ASSERT_TRUE(test::waitForItem(w, "customerNew"));
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_TRUE(test::isShown(test::findItem(w, "customerNone")));
    test::click(w, test::findItem(w, "customerNew"));
    ASSERT_TRUE(test::waitForItem(w, "newCustomerFirstName"));
    ASSERT_TRUE(test::waitUntilStill(w));
    unnamed += test::unnamedControls("NewCustomerDialog", w->contentItem());
    test::typeInto(w, test::findItem(w, "newCustomerFirstName"), "Eva");
    QQuickItem *create = test::findItem(w, "newCustomerCreate");
    test::click(w, create);
    test::click(w, create);
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "newCustomerFirstName")); }));
    ASSERT_TRUE(test::waitForItem(w, "customerEntry_4", 15s));
    EXPECT_EQ(server().received("POST", "/api/pos/customers").size(), 1);
    test::click(w, test::waitForItem(w, "customerDialogClose"));
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_EQ(part<CheckoutCustomerPart>(w).selectedId(), "/customer/3");  // × keeps the choice

    // Narrow: the compact bill above the panels, the discount still applied.
    w->resize(700, 900);
    ASSERT_TRUE(test::waitForItem(w, "receiptPreviewCompact"));
    ASSERT_TRUE(test::waitForItem(w, "discountSummary"));
    EXPECT_FALSE(test::isShown(test::findItem(w, "previewSeat")));
    unnamed += test::unnamedControls("CheckoutScreen narrow", test::findItem(w, "checkoutScreen"));

    EXPECT_EQ(problems(log), QStringList{});
    EXPECT_EQ(unnamed, QStringList{});
}

// The payment flow asks through showTipDialog; the dialog answers the tip,
// 0 for "Kein Trinkgeld", nothing for "Abbrechen".
TEST_F(CheckoutViewTest, TheTipDialogAnswersTheTipZeroOrNothing)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);

    struct Case {
        QStringList taps;
        std::optional<double> tip;
    };
    for (const Case &c : {Case{{"tipSuggestion_1", "tipConfirm"}, 1.6}, Case{{"tipNone"}, 0.0},
                          Case{{"tipCancel"}, std::nullopt}}) {
        bool done = false;
        std::optional<double> answer;
        runDetached([](CheckoutScreenState *s, double amount, bool *d, std::optional<double> *a) -> QCoro::Task<void> {
            *a = co_await s->showTipDialog(amount);
            *d = true;
        }(state, 23.40, &done, &answer));
        ASSERT_TRUE(test::waitForItem(w, "tipInvoiceAmount"));
        ASSERT_TRUE(test::waitUntilStill(w));  // the dialog opens
        EXPECT_EQ(test::findItem(w, "tipInvoiceAmount")->property("text").toString(), "23,40 €");
        for (const QString &tap : c.taps)
            test::click(w, test::waitForItem(w, tap));
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        ASSERT_EQ(answer.has_value(), c.tip.has_value()) << c.taps.join(',').toStdString();
        if (c.tip)
            EXPECT_NEAR(*answer, *c.tip, 1e-9);
        ASSERT_TRUE(test::waitUntilStill(w));
    }
    EXPECT_EQ(problems(log), QStringList{});
}

TEST_F(CheckoutViewTest, BackPutsTheCartBackAndReturnsToTheTable)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);
    test::click(w, test::waitForItem(w, "checkoutBack"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/order/1/105"; }));
    const auto cart = test::await(context().cartService().getCart(SeatId::from(u"/seat/105")));
    ASSERT_TRUE(cart);
    EXPECT_EQ(cart->status, CartStatus::active);
    EXPECT_TRUE(test::waitForItem(w, "orderFrame"));

    // The order screen beneath goes on with the stamp the way back wrote: the
    // next line is stored, not refused as another till's change, and
    // "Bezahlen" opens the checkout again at once.
    server().clearReceived();
    auto *order = qobject_cast<OrderScreenState *>(
        test::propertyOf(test::findItem(w, "orderScreen"), "screenState").value<QObject *>());
    auto *dialogs = qobject_cast<OrderDialogsPart *>(test::orderPart(w, "orderDialogsPart"));
    auto *lines = qobject_cast<OrderCartPart *>(test::orderPart(w, "orderCartPart"));
    ASSERT_TRUE(order && dialogs && lines);
    dialogs->addQuantity("/product/espresso", 1, "");
    ASSERT_TRUE(test::waitUntil([&] { return !server().received("PUT", "/api/pos/cart").isEmpty() && !order->isSaving(); }));
    for (const auto &write : server().received("PUT", "/api/pos/cart"))
        EXPECT_EQ(write.status, 200) << write.body.toStdString();
    EXPECT_EQ(lines->itemCount(), 6);
    const auto booked = test::await(context().cartService().getCart(SeatId::from(u"/seat/105")));
    ASSERT_TRUE(booked);
    int espresso = 0;
    for (const auto &line : booked->items)
        espresso += line.productId == u"/product/espresso" ? line.quantity : 0;
    EXPECT_EQ(espresso, 2);
    test::click(w, test::waitForItem(w, "payButton"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location().startsWith("/checkout/"); }, 5s));
}

// The payment method "Gutschein" and the chip that opens the voucher section
// are told apart by name, and the "✓" marks the method chosen, not the
// default one.
TEST_F(CheckoutViewTest, ChipsAreNamedApartAndTheMarkFollowsTheChoice)
{
    QAccessible::setActive(true);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openCheckoutFromTheTable(w));
    QQuickItem *grid = test::waitForItem(w, "paymentMethodGrid");
    ASSERT_TRUE(grid);
    // The chips as drawn now (a choice draws the method chips anew).
    const auto chips = [grid] {
        QList<QQuickItem *> out;
        for (QQuickItem *child : grid->childItems()) {
            if (child->inherits("QQuickAbstractButton") && child->isVisible())
                out << child;
        }
        return out;
    };
    QStringList names;
    for (QQuickItem *chip : chips())
        names << QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains("Gutschein")) << names.join(", ").toStdString();
    QStringList unique = names;
    EXPECT_EQ(unique.removeDuplicates(), 0) << names.join(", ").toStdString();

    const auto marked = [&] {
        QStringList out;
        for (QQuickItem *chip : chips()) {
            for (QList<QQuickItem *> todo{chip}; !todo.isEmpty();) {
                QQuickItem *i = todo.takeFirst();
                if (i->objectName() == "paymentChipMark" && test::isShown(i))
                    out << chip->property("label").toString();
                todo << i->childItems();
            }
        }
        return out;
    };
    EXPECT_EQ(marked(), QStringList{"Bar"});
    test::click(w, test::findItem(w, "paymentChip_/payment/card"));
    EXPECT_TRUE(test::waitUntil([&] { return marked() == QStringList{"Karte"}; })) << marked().join(", ").toStdString();
}

// At 1280×800 with the voucher and discount sections open, the receipt
// buttons stay in view at the foot of their card: nothing clips them away, nothing needs a
// scroll to reach them.
TEST_F(CheckoutViewTest, TheReceiptButtonsStayInViewWithThePanelsOpen)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openCheckoutFromTheTable(w));
    ASSERT_TRUE(test::waitForItem(w, "checkoutWide"));
    test::click(w, test::waitForItem(w, "voucherChip"));
    ASSERT_TRUE(test::waitForItem(w, "voucherCodeField", 15s));
    ASSERT_TRUE(test::waitForItem(w, "quickVoucher:ZEHN", 15s));
    // A voucher applied and the discount panel open as well: the longest
    // column a waiter makes.
    test::click(w, test::findItem(w, "quickVoucher:ZEHN"));
    ASSERT_TRUE(test::waitForItem(w, "voucherRemoveButton", 15s));
    test::click(w, test::findItem(w, "discountChip"));
    ASSERT_TRUE(test::waitForItem(w, "discountApply", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    const auto inFullView = [&](QQuickItem *item) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!QRectF(0, 0, w->width(), w->height()).contains(r))
            return false;
        for (QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
            if (i->clip() && !i->mapRectToScene(QRectF(0, 0, i->width(), i->height())).adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                return false;
        }
        return true;
    };
    for (const char *name : {"payPrint", "payQr", "payA4", "paySend"}) {
        QQuickItem *button = test::findItem(w, name);
        ASSERT_TRUE(button && test::isShown(button)) << name;
        EXPECT_TRUE(inFullView(button)) << name;
    }
}

// "Senden" asks how the receipt goes out and starts the payment in that mode;
// after a payment the success view leads back to the table map.
TEST_F(CheckoutViewTest, SendChoicesStartThePaymentAndTheSuccessViewLeadsToTheMap)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);
    test::click(w, test::waitForItem(w, "paySend"));
    ASSERT_TRUE(test::waitForItem(w, "sendWhatsApp"));
    ASSERT_TRUE(test::waitUntilStill(w));  // the dialog opens
    test::click(w, test::findItem(w, "sendWhatsApp"));

    // The stand-in books the invoice; the success view shows its number.
    ASSERT_TRUE(test::waitForItem(w, "successInvoice"));
    EXPECT_TRUE(test::findItem(w, "successInvoice")->property("text").toString().startsWith("Rechnung "));
    EXPECT_FALSE(test::isShown(test::findItem(w, "checkoutWide")));
    ASSERT_TRUE(test::waitForItem(w, "successToMap"));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, "successToMap"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
}

// The success view names what was taken, as the receipt's "Bezahlt" does:
// the bill less a percentage voucher, less what a value voucher paid, with
// the tip on top; a bill a voucher covers whole took nothing. Judged by
// what the terminal charged and by the stand-in's invoice.
TEST_F(CheckoutViewTest, TheSuccessViewNamesWhatWasTakenBesideAVoucher)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    ZvtTerminalService &zvt = test::useZvtSimulator(server(), context(), terminal);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);

    struct Case {
        const char *name;
        QString quickVoucher;  // tapped in the voucher section...
        QString typedCode;     // ... or typed and checked
        QString method;        // the method chip
        bool tip;              // the tip dialog's second suggestion
    };
    const Case cases[] = {
        {"ZEHN (10 %), cash", "ZEHN", "", "paymentChip_/payment/cash", false},
        {"GUTSCHEIN10 (value), card with a tip", "", "GUTSCHEIN10", "paymentChip_/payment/card", true},
        {"GUTSCHEIN20 covers the bill", "GUTSCHEIN20", "", "paymentChip_/payment/cash", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckoutScreenState *state = openCheckoutFromTheTable(w);  // 2 Cola and an Espresso: €11,20
        ASSERT_TRUE(state);
        ASSERT_TRUE(test::waitUntil([&] { return zvt.isReady(); }));
        test::click(w, test::waitForItem(w, "voucherChip"));
        if (!c.quickVoucher.isEmpty()) {
            QQuickItem *chip = test::waitForItem(w, "quickVoucher:" + c.quickVoucher, 15s);
            ASSERT_TRUE(chip);
            test::click(w, chip);
        } else {
            QQuickItem *field = test::waitForItem(w, "voucherCodeField", 15s);
            ASSERT_TRUE(field);
            test::typeInto(w, field, c.typedCode);
            test::click(w, test::findItem(w, "voucherCheckButton"));
        }
        ASSERT_TRUE(test::waitForItem(w, "voucherRemoveButton", 15s))
            << test::propertyOf(test::findItem(w, "voucherError"), "text").toString().toStdString();
        test::click(w, test::waitForItem(w, c.method));
        const qsizetype charges = terminal.journal().size();
        test::click(w, test::waitForItem(w, "payPrint"));
        if (c.tip) {
            QQuickItem *suggestion = test::waitForItem(w, "tipSuggestion_1", 15s);
            ASSERT_TRUE(suggestion);
            ASSERT_TRUE(test::waitUntilOpened(w, "tipDialog"));
            test::click(w, suggestion);
            test::click(w, test::findItem(w, "tipConfirm"));
        }
        // The view returns to the map by itself: its line is read while it shows.
        QString shown;
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem *line = test::findItem(w, "successInvoice");
            if (line && test::isShown(line))
                shown = line->property("text").toString();
            return !shown.isEmpty();
        }));
        test::await(context().paymentController().whenIdle());

        const QJsonObject invoice = dev::jsonObject(
            dev::scalar(server().db(), "SELECT data FROM invoices ORDER BY invoice_number DESC LIMIT 1"));
        ASSERT_FALSE(invoice.isEmpty()) << "the stand-in booked nothing";
        // The guest's money: what the terminal charged, or the cash the bill asked.
        double taken = 0;
        if (c.method.endsWith("card")) {
            ASSERT_EQ(terminal.journal().size(), charges + 1) << "the terminal charged nothing";
            taken = double(terminal.journal().last().amountCents) / 100.0;
            EXPECT_GT(invoice.value("tip").toDouble(), 0.0);
        } else {
            EXPECT_EQ(terminal.journal().size(), charges);
            const double voucher = c.quickVoucher == "ZEHN" ? invoice.value("voucherDiscount").toDouble()
                                                            : std::min(20.0, invoice.value("total").toDouble());
            taken = std::max(invoice.value("total").toDouble() - voucher, 0.0);
        }
        EXPECT_EQ(shown, "Rechnung " + invoice.value("invoiceNumber").toVariant().toString() + " · " +
                             formatCurrency(roundMoney(taken)));
        if (c.quickVoucher == "GUTSCHEIN20")
            EXPECT_EQ(shown.section(" · ", 1), "€0,00");
        ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    }
}

// "Bon drucken" tapped twice in quick succession: one invoice, the success view.
TEST_F(CheckoutViewTest, BonDruckenTappedTwiceBooksOnce)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);
    server().recordRequests();
    QQuickItem *pay = test::findItem(w, "payPrint");
    test::click(w, pay);
    test::click(w, pay);
    ASSERT_TRUE(test::waitForItem(w, "successInvoice", 15s));
    test::await(context().paymentController().whenIdle());
    EXPECT_EQ(server().received("POST", "/api/cart/checkout").size(), 1);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), 1);
    EXPECT_EQ(state->view(), CheckoutScreenState::View::Success);
}

// A cash payment with "Bon drucken" from the checkout over the table's
// order screen: that screen's poll, run while the success view shows, finds
// the cart closed by this till's own payment and leaves it be. "Zahlung
// erfolgreich!" stays until the view leads to the map by itself, and no
// toast tells the waiter the table was closed.
TEST_F(CheckoutViewTest, TheOrderScreenBeneathLeavesTheSuccessViewOfItsOwnPayment)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    test::ToastRecorder toasts(m_shell->scope().toasts());
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);
    auto *order = qobject_cast<OrderScreenState *>(
        test::findItem(w, "orderScreen")->property("screenState").value<QObject *>());
    ASSERT_TRUE(order && order->session());
    QPointer<OrderSession> session = order->session();
    test::click(w, test::waitForItem(w, "paymentChip_/payment/cash"));
    test::click(w, test::findItem(w, "payPrint"));
    QQuickItem *success = test::waitForItem(w, "successTitle", 20s);
    ASSERT_TRUE(success);

    // The poll beneath, as after a while at the checkout (no quiet time
    // left after the screen's last save), while the success view shows.
    ASSERT_TRUE(session && session->isActive());
    OrderCartData &cart = session->core().cart;
    ASSERT_TRUE(test::waitUntil([&] { return !session || !cart.isSyncingCart; }));
    ASSERT_TRUE(session && session->isActive()) << "the map came before the poll";
    cart.lastSaveAtMs.reset();
    test::await(session->cartSync().syncCartFromBackend());
    EXPECT_FALSE(toasts.contains("Tisch wurde abgeschlossen")) << toasts.lines().join(" | ").toStdString();
    EXPECT_EQ(state->view(), CheckoutScreenState::View::Success);

    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    EXPECT_FALSE(toasts.contains("Tisch wurde abgeschlossen")) << toasts.lines().join(" | ").toStdString();
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), 1);
}

// A card sale held after a failed booking, and a line added to the table
// before "Erneut buchen": the hold names what was charged and what the table
// comes to now, and "Belastete Positionen buchen" books the charged lines,
// leaving the new one on the table.
TEST_F(CheckoutViewTest, BelastetePositionenBuchenBooksWhatTheTerminalCharged)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    test::useZvtSimulator(server(), context(), terminal);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);
    const Cart cart = *state->core().state.cart;
    test::click(w, test::findItem(w, "paymentChip_/payment/card"));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *chip = test::findItem(w, "paymentChip_/payment/card");
        return chip && chip->property("selected").toBool();
    }));
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    test::click(w, test::findItem(w, "payPrint"));
    if (QQuickItem *noTip = test::waitForItem(w, "tipNone", 5s)) {
        ASSERT_TRUE(test::waitUntilOpened(w, "tipDialog"));
        test::click(w, noTip);
    }
    ASSERT_TRUE(test::waitUntil([&] { return state->cardBookingOpen() && context().paymentController().runningJobs() == 0; }));
    ASSERT_EQ(terminal.journal().size(), 1);
    const qint64 charged = terminal.journal().first().amountCents;

    std::vector<CartItem> more = cart.items;
    more.push_back(test::cartLine(QStringLiteral("l-helles"), QStringLiteral("/product/helles"), QStringLiteral("Helles"), 1,
                                  0, 20, 4.9));
    ASSERT_TRUE(test::await(context().cartService().updateCart(cart.id, more, std::nullopt)).has_value());
    test::click(w, test::waitForItem(w, "checkoutRebook"));
    QQuickItem *chargedLines = test::waitForItem(w, "checkoutBookChargedLines", 15s);
    ASSERT_TRUE(chargedLines);
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(chargedLines) && state->cardBookingOpen(); }));
    const QString told = QStringLiteral("Am Terminal %1 belastet, Tisch jetzt %2")
                             .arg(formatAmount(charged / 100.0), formatAmount(charged / 100.0 + 4.9));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "checkoutProcessingStatus"), "text").toString(), told);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), 0);

    test::click(w, chargedLines);
    ASSERT_TRUE(test::waitForItem(w, "successInvoice", 15s));
    test::await(context().paymentController().whenIdle());
    const QJsonObject invoice = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM invoices"));
    EXPECT_EQ(std::llround(invoice.value("total").toDouble() * 100), charged);
    const std::optional<Cart> left = test::await(context().cartService().getCart(cart.seatId));
    ASSERT_TRUE(left.has_value());
    ASSERT_EQ(left->items.size(), 1u);
    EXPECT_EQ(left->items.front().productId, QStringLiteral("/product/helles"));
    EXPECT_EQ(terminal.journal().size(), 1);
}

// A card sale approved with a record the till cannot read: the hold asks
// for the slip's receipt number and amount; with both typed, "Mit
// Terminaldaten buchen" books the invoice at the typed amount, the amount
// the terminal charged.
TEST_F(CheckoutViewTest, AnUnreadableApprovalIsBookedWithTheSlipsNumberAndAmount)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    test::useZvtSimulator(server(), context(), terminal);
    terminal.queueBehaviour(*sim::ZvtSimBehaviour::parse("broken=tlv"));
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    CheckoutScreenState *state = openCheckoutFromTheTable(w);
    ASSERT_TRUE(state);
    test::click(w, test::findItem(w, "paymentChip_/payment/card"));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *chip = test::findItem(w, "paymentChip_/payment/card");
        return chip && chip->property("selected").toBool();
    }));
    test::click(w, test::findItem(w, "payPrint"));
    if (QQuickItem *noTip = test::waitForItem(w, "tipNone", 5s)) {
        ASSERT_TRUE(test::waitUntilOpened(w, "tipDialog"));
        test::click(w, noTip);
    }
    ASSERT_TRUE(test::waitUntil([&] { return state->cardBookingOpen() && context().paymentController().runningJobs() == 0; }));
    ASSERT_EQ(terminal.journal().size(), 1);
    const auto charge = terminal.journal().first();
    QQuickItem *amount = test::waitForItem(w, "checkoutCardSlipAmount");
    ASSERT_TRUE(amount);
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(amount); }));
    test::typeInto(w, test::findItem(w, "checkoutCardReceiptNumber"), QString::number(charge.receiptNumber));
    // An amount the field cannot read is refused with its reason, and
    // nothing is booked; the waiter types it again.
    test::ToastRecorder toasts(m_shell->scope().toasts());
    test::typeInto(w, amount, QStringLiteral("1e9"));
    test::click(w, test::findItem(w, "checkoutRebook"));
    ASSERT_TRUE(test::waitUntil([&] {
        return toasts.contains("Betrag vom Terminal-Beleg: Kein Betrag – bitte nur Ziffern und ein Komma eingeben");
    })) << toasts.lines().join(" | ").toStdString();
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), 0);
    EXPECT_TRUE(state->cardBookingOpen());
    test::typeInto(w, amount, QString());  // focus back in the field
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    test::typeInto(w, amount, formatAmount(charge.amountCents / 100.0));
    test::click(w, test::findItem(w, "checkoutRebook"));
    ASSERT_TRUE(test::waitForItem(w, "successInvoice", 15s))
        << test::propertyOf(test::findItem(w, "checkoutProcessingStatus"), "text").toString().toStdString();
    test::await(context().paymentController().whenIdle());
    const QJsonObject invoice = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM invoices"));
    EXPECT_EQ(std::llround(invoice.value("total").toDouble() * 100), charge.amountCents);
    EXPECT_EQ(invoice.value("transactionCode").toString(), QString::number(charge.receiptNumber));
    EXPECT_EQ(terminal.journal().size(), 1);
}

// "QR Code" books the invoice and opens the QR page of its receipt link,
// drawn without a warning and every control named; "Fertig" leads to the map.
TEST_F(CheckoutViewTest, TheQrPageShowsTheReceiptLinkAndFertigLeadsToTheMap)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openCheckoutFromTheTable(w));
    test::click(w, test::waitForItem(w, "payQr"));
    ASSERT_TRUE(test::waitForItem(w, "checkoutQrDone", 15s));
    EXPECT_TRUE(router().location().startsWith("/checkout/qr?")) << router().location().toStdString();
    ASSERT_TRUE(test::waitUntilStill(w));
    QQuickItem *code = test::findItem(w, "checkoutQrCode");
    ASSERT_TRUE(code);
    const QString link = code->property("text").toString();
    EXPECT_EQ(test::propertyOf(test::findItem(w, "checkoutQrLink"), "text").toString(), link);
    // The payload names the invoice the stand-in booked.
    const auto payload = QByteArray::fromBase64Encoding(link.section("/receipt?p=", 1).toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(payload) << link.toStdString();
    const QJsonObject invoice = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM invoices"));
    EXPECT_EQ(QJsonDocument::fromJson(*payload).object().value("invoice").toString(),
              invoice.value("invoiceNumber").toVariant().toString());
    EXPECT_EQ(test::unnamedControls("CheckoutQrScreen", test::findItem(w, "checkoutQrScreen")), QStringList{});
    test::click(w, test::findItem(w, "checkoutQrDone"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    EXPECT_EQ(problems(log), QStringList{});
}

// The demo's customer card, the whole way: the card tool on the virtual
// reader of pcscd, a card laid on with scripts/nfc-card.sh, the till's own
// PC/SC reader service, and "Karte scannen (NFC)" in the voucher section;
// a card it cannot read is named there.
TEST_F(CheckoutViewTest, TheDemoCardLaidOnWithTheCardScriptPaysFromTheVoucherSection)
{
    test::PcscDaemon &pcscd = test::PcscDaemon::forThisProcess();
    ASSERT_TRUE(pcscd.running()) << pcscd.failure().toStdString();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(VQ_NFC_CARD_TOOL),
               {"--vpcd-port", QString::number(pcscd.vpcdPort()), "--control-port", "0"});
    QString controlPort;
    ASSERT_TRUE(test::waitUntil([&] {
        tool.waitForReadyRead(50);
        const auto m = QRegularExpression("Steuerung auf 127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(tool.peek(4096)));
        controlPort = m.captured(1);
        return m.hasMatch();
    })) << tool.readAll().toStdString();
    const auto cardScript = [&](const QString &line) {
        QProcess script;
        script.start("bash", {QStringLiteral(VQ_SOURCE_DIR "/scripts/nfc-card.sh"), line, controlPort});
        test::waitUntil([&] { return script.state() == QProcess::NotRunning; }, 15s);
        return QString::fromUtf8(script.readAllStandardOutput()).trimmed();
    };

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openCheckoutFromTheTable(w));
    test::click(w, test::waitForItem(w, "voucherChip"));
    QQuickItem *scan = test::waitForItem(w, "voucherNfcButton", 15s);
    ASSERT_TRUE(scan);
    ASSERT_TRUE(test::waitUntilStill(w));

    // The card first, then the tap, as the demo's hint says.
    const auto scanned = [&](const char *line) -> QString {
        EXPECT_EQ(cardScript(line), "ok inserted") << line;
        test::click(w, scan);
        QQuickItem *code = test::waitForItem(w, "voucherAppliedCode", 20s);
        return code ? code->property("text").toString()
                    : "nothing; " + test::propertyOf(test::findItem(w, "voucherError"), "text").toString();
    };
    EXPECT_EQ(scanned("insert 04A23B1C"), "Code: KK-77740828");
    ASSERT_FALSE(server().received("POST", "/api/pos/voucher/validate").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/voucher/validate").last().json().value("cardNumber").toString(),
              "77740828");

    // Another card laid on in place of the first, and a tap at once: the
    // script's answer means the reader has the new card.
    // The applied card taken off and the voucher section opened again.
    const auto scanAgain = [&]() -> QQuickItem * {
        test::click(w, test::findItem(w, "voucherRemoveButton"));
        if (!test::waitUntil([&] { return !test::isShown(test::findItem(w, "voucherAppliedCode")); }))
            return nullptr;
        test::click(w, test::waitForItem(w, "voucherChip"));
        QQuickItem *button = test::waitForItem(w, "voucherNfcButton", 15s);
        EXPECT_TRUE(test::waitUntilStill(w));
        return button;
    };
    scan = scanAgain();
    ASSERT_TRUE(scan);
    EXPECT_EQ(scanned("insert 04B7E2A1 900100200"), "Code: KK-900100200");

    // A card with a 10-byte identifier: the voucher section says why it
    // was not read.
    scan = scanAgain();
    ASSERT_TRUE(scan);
    EXPECT_EQ(cardScript("insert-plain 04A23B1C5D6E7F801122"), "ok inserted");
    test::click(w, scan);
    QQuickItem *error = test::waitForItem(w, "voucherError", 20s);
    ASSERT_TRUE(error) << "nothing told on the voucher section";
    EXPECT_EQ(error->property("text").toString(), "Kennung länger als 8 Bytes");
    EXPECT_FALSE(test::isShown(test::findItem(w, "voucherAppliedCode")));
    EXPECT_EQ(cardScript("remove"), "ok removed");
}

}  // namespace
}  // namespace velquarin
