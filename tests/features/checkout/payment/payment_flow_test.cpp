// The pay action against the in-process stand-in: what is refused before
// anything is booked, what the booking request carries, and where the
// checkout goes afterwards.
#include "payment_fixture.h"

#include "dev_json.h"
#include "routing/router.h"
#include "services/payment/checkout_answer.h"
#include "utils/preferences.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace velquarin::test {
namespace {

using PaymentFlowTest = PaymentTest;

// Each case spoils one thing in an otherwise payable checkout, presses pay and expects the screen
// to settle without completing. The cart is opened once and shared by the cases, which works only
// because a refused payment leaves the table unbooked.
TEST_F(PaymentFlowTest, RefusalsBookNothing)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    struct Case {
        const char *name;
        std::function<void(TestCheckout &)> prepare;
        MessageKind type;
        QString message;  // empty: no message
    } cases[] = {
        {"a negative amount at a table", [](TestCheckout &c) { c.snapshot.amountDue = -2; }, MessageKind::Warning,
         QStringLiteral("Reine Pfandretoure bitte über Kassenausgang/Retoure buchen.")},
        {"split parts that miss the amount",
         [](TestCheckout &c) {
             c.snapshot.selectedMethod.reset();
             c.snapshot.splitMode = true;
             // The parts and their validity are separate fields in the snapshot, so the case sets
             // both by hand: one cash part of 10 and the flag that says the sum is wrong.
             c.snapshot.splits = {{cash(), 10}};
             c.snapshot.splitsValid = false;
         },
         MessageKind::Error, QStringLiteral("Split-Zahlungen stimmen nicht mit dem Betrag überein.")},
        {"a SumUp part",
         [](TestCheckout &c) {
             PaymentMethod sumup = method(QStringLiteral("/payment/sumup"), QStringLiteral("SumUp"));
             sumup.isSumUp = true;
             c.snapshot.selectedMethod.reset();
             c.snapshot.splitMode = true;
             // The part covers the whole amount and the split is marked valid, so the sum cannot
             // be the reason for the refusal. Only isSumUp is left to cause it.
             c.snapshot.splits = {{sumup, c.snapshot.amountDue}};
             c.snapshot.splitsValid = true;
         },
         MessageKind::Error, QStringLiteral("SumUp ist bei Split-Zahlungen nicht verfügbar.")},
        {"the tip dialog closed", [](TestCheckout &c) { c.snapshot.selectedMethod = method(QStringLiteral("/payment/cash"), QStringLiteral("Bar"), true, false, true); c.tipAnswer.reset(); },
         MessageKind::Info, QString()},
        {"a card without terminal",
         [](TestCheckout &c) {
             PaymentMethod m = card();
             m.id = QStringLiteral("/payment/card-without-terminal");  // not on the server: kept as it is
             // The provider is optional. Without it there is no terminal to charge the card on, so
             // the payment has to stop before an invoice exists.
             m.terminalProvider.reset();
             c.snapshot.selectedMethod = m;
         },
         MessageKind::Error,
         QStringLiteral("Kartenzahlung hat keinen Terminal-Provider. Rechnung wurde nicht abgeschlossen.")},
    };
    for (const Case &c : cases) {
        // Toasts pile up across cases. Without this, an earlier refusal would break the closed tip
        // dialog's case, which expects no toast at all.
        toasts.clear();
        TestCheckout &screen = checkout(cart);
        c.prepare(screen);
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_FALSE(screen.complete) << c.name;
        // With an empty message the case's type is not looked at, so the Info given for the closed
        // tip dialog has no effect.
        if (c.message.isEmpty())
            EXPECT_TRUE(toasts.empty()) << c.name;
        else
            EXPECT_TRUE(toasted(c.type, c.message)) << c.name;
    }
    // Asked once after the loop: a single booking sent by any of the five cases fails here, though
    // without naming the case.
    EXPECT_TRUE(checkouts().isEmpty());
    EXPECT_EQ(invoices(), 0);
}

// Each case changes the snapshot, pays, and then examines the JSON body of the one booking request
// that reached the server. The screen is passed to the check as well, because whether a tip was
// asked cannot be read from the body.
TEST_F(PaymentFlowTest, WhatTheBookingCarries)
{
    struct Case {
        const char *name;
        std::function<void(TestCheckout &)> prepare;
        std::function<void(const QJsonObject &body, TestCheckout &)> check;
    } cases[] = {
        {"an amount of 0 books at once with the chosen method, no tip asked",
         [](TestCheckout &c) {
             c.snapshot.selectedMethod = card();
             c.snapshot.voucherCode = QStringLiteral("GUTSCHEIN50");
             c.snapshot.voucherAmount = c.snapshot.grossTotal;
             // The voucher equals the gross total, so nothing is left to pay. The booking must
             // still go out and still name the card as its method.
             c.snapshot.amountDue = 0;
         },
         [](const QJsonObject &b, TestCheckout &c) {
             EXPECT_EQ(b.value("payment").toString(), QStringLiteral("/payment/card"));
             EXPECT_EQ(c.tipsAsked, 0);
             EXPECT_FALSE(b.contains("voucherCode"));  // a value voucher is redeemed afterwards
         }},
        {"a declined tip sends none",
         [](TestCheckout &c) { c.snapshot.selectedMethod = method(QStringLiteral("/payment/cash"), QStringLiteral("Bar"), true, false, true); },
         [](const QJsonObject &b, TestCheckout &c) {
             // The tip answer stays as the fixture sets it: the dialog is asked once, the booking
             // goes through and the field is left out. A reset answer means the dialog was closed,
             // which refuses the payment in the test above.
             EXPECT_EQ(c.tipsAsked, 1);
             EXPECT_FALSE(b.contains("tipAmount"));
         }},
        {"a tip, a percentage voucher, a discount and a customer",
         [](TestCheckout &c) {
             c.snapshot.selectedMethod = method(QStringLiteral("/payment/cash"), QStringLiteral("Bar"), true, false, true);
             c.tipAnswer = 2.5;
             c.snapshot.voucherCode = QStringLiteral("RABATT10");
             // The type decides whether the code travels with the booking. The first case also has
             // a voucher code but sets no percentage type, and there the body must not contain it.
             c.snapshot.voucherType = QStringLiteral("percentage");
             c.snapshot.voucherAmount = 3.8;
             c.snapshot.discountType = QStringLiteral("amount");
             c.snapshot.discountValue = 1;
             c.snapshot.customerId = QStringLiteral("/customer/1");
         },
         [](const QJsonObject &b, TestCheckout &) {
             EXPECT_EQ(b.value("tipAmount").toDouble(), 2.5);
             EXPECT_EQ(b.value("voucherCode").toString(), QStringLiteral("RABATT10"));
             // The snapshot keeps the discount's type and value apart; the request joins them in
             // one object, with the type under "kind".
             EXPECT_EQ(b.value("manualDiscount").toObject(), (QJsonObject{{"kind", "amount"}, {"value", 1}}));
             EXPECT_EQ(b.value("customerId").toString(), QStringLiteral("/customer/1"));
             EXPECT_EQ(b.value("checkoutStaffId").toString(), QStringLiteral("/staff/1"));
         }},
        {"split parts: each part, the first part's method, no method remembered",
         [](TestCheckout &c) {
             c.snapshot.selectedMethod.reset();
             c.snapshot.splitMode = true;
             // The third part has no method and an amount of 0, like a row nobody filled in. It
             // must be dropped, which is why two parts are expected in the body and not three.
             c.snapshot.splits = {{card(), 20}, {cash(), c.snapshot.amountDue - 20}, {std::nullopt, 0}};
             c.snapshot.splitsValid = true;
         },
         [this](const QJsonObject &b, TestCheckout &) {
             EXPECT_EQ(b.value("payment").toString(), QStringLiteral("/payment/card"));
             const QJsonArray splits = b.value("paymentSplits").toArray();
             // An ASSERT inside a lambda leaves only the lambda. Here that is enough to keep
             // splits[1] from being read out of range.
             ASSERT_EQ(splits.size(), 2);
             EXPECT_EQ(splits[1].toObject().value("paymentId").toString(), QStringLiteral("/payment/cash"));
             EXPECT_FALSE(prefs().containsKey(QStringLiteral("last_payment_method_1")));
             // The drawer's count runs on through the cases: 0 for the card, 1 for each of the two
             // cash cases, 1 for the cash part here. Adding or moving a cash case changes the 3.
             EXPECT_EQ(kicks(*drawer), 3);  // a cash part opens the drawer (as did the cash payments before)
         }},
    };
    // Every case here does book, so each gets a table of its own, from 101 upwards, instead of a
    // shared cart.
    int seat = 101;
    for (const Case &c : cases) {
        // The server's record of requests and the remembered method are reset per case. Only then
        // does a size of 1 mean exactly this booking, and a missing key mean that this payment
        // wrote none.
        server().clearReceived();
        prefs().remove(QStringLiteral("last_payment_method_1"));
        const Cart cart = openTable(QString::number(seat++), dinner());
        TestCheckout &screen = checkout(cart);
        c.prepare(screen);
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        ASSERT_EQ(checkouts().size(), 1) << c.name;
        EXPECT_TRUE(screen.complete) << c.name;
        c.check(checkouts().first().json(), screen);
    }
}

// Five bookings run one after the other in one test, each at its own table. The printers are not
// reset between the blocks, so the job and kick counts further down include the earlier blocks.
TEST_F(PaymentFlowTest, AfterTheBookingTheCheckoutLeavesTheWayTheAnswerAndModeSay)
{
    // Cash at a table: receipt, drawer, method remembered, the table map.
    {
        const Cart cart = openTable(QStringLiteral("101"), dinner());
        // Planted so that its absence after the payment proves that paying removed it. The key
        // ends in the table's number.
        prefs().setString(QStringLiteral("cart_1_101"), QStringLiteral("[]"));
        TestCheckout &screen = checkout(cart);
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_TRUE(screen.complete);
        // The whole list is compared, order included. The voucher step is announced even though
        // this block sets no voucher.
        EXPECT_EQ(screen.statuses,
                  (QStringList{"Zahlungsinformationen werden geprüft...", "Rechnung wird erstellt...",
                               "Gutschein wird eingelöst...", "Küchenbon wird gedruckt...", "Rechnung wird gedruckt..."}));
        EXPECT_EQ(prefs().getString(QStringLiteral("last_payment_method_1")), QStringLiteral("/payment/cash"));
        EXPECT_FALSE(prefs().containsKey(QStringLiteral("cart_1_101")));
        // The simulator receives the receipt over its own connection, so the job may show up a
        // little after the screen has settled.
        EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
        EXPECT_EQ(kicks(*drawer), 1);
        EXPECT_TRUE(waitUntil([&] { return m_scope->router().location() == QStringLiteral("/map/1"); }));
    }
    // QR: the page with the amount after the voucher; a "&" in the number stays in its value.
    {
        const Cart cart = openTable(QStringLiteral("102"), dinner());
        server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                             dev::DevReply::json(QJsonObject{{"id", "/order/9"}, {"invoiceNumber", "R&9"},
                                                             {"receiptHash", "ab12"}, {"total", 0},
                                                             {"subtotal", 10.0}, {"tax", 2.0}}));
        TestCheckout &screen = checkout(cart);
        // The page's amount is the answer's subtotal plus tax less this voucher: 10.00 + 2.00 -
        // 5.00 = 7.00. The answer's total of 0 could not give that figure.
        screen.snapshot.voucherAmount = 5;
        screen.pay(QStringLiteral("qr"));
        ASSERT_TRUE(waitUntil([&] { return m_scope->router().location().startsWith(u"/checkout/qr"); }));
        // Left unencoded, the "&" would end the value, and the page would read the invoice as "R"
        // followed by a stray parameter "9".
        EXPECT_EQ(m_scope->router().location(),
                  QStringLiteral("/checkout/qr?branchId=1&invoice=R%269&hash=ab12&amount=7.00"));
        EXPECT_TRUE(receipt->jobs().size() == 1);  // no receipt for the QR page
    }
    // A special booking's answer: its toast, no receipt; an answer without id redeems nothing.
    {
        const Cart cart = openTable(QStringLiteral("103"), dinner());
        server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                             dev::DevReply::json(QJsonObject{{"id", "/order/10"}, {"invoiceNumber", "10"},
                                                             {"isSpecialOrder", true}, {"specialOrderType", "staff"}}));
        TestCheckout &screen = checkout(cart);
        // This is the ordinary pay action with nothing special set on the screen. Only
        // isSpecialOrder in the server's answer turns the outcome into a special booking.
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_TRUE(screen.complete);
        EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("Sonderbuchung erfolgreich abgesendet")));
        // Still the one receipt from the first block.
        EXPECT_EQ(receipt->jobs().size(), 1);
    }
    {
        const Cart cart = openTable(QStringLiteral("104"), dinner());
        server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                             dev::DevReply::json(QJsonObject{{"invoiceNumber", "11"}, {"total", 38},
                                                             {"printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", receiptPort}}}}));
        TestCheckout &screen = checkout(cart);
        screen.snapshot.voucherCode = QStringLiteral("GUTSCHEIN10");
        // Code and amount would be enough to redeem a voucher, but the answer above carries no
        // order id, so no redeem request may go out. The receipt is printed all the same.
        screen.snapshot.voucherAmount = 10;
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_TRUE(server().received("POST", QStringLiteral("/api/pos/voucher/redeem")).isEmpty());
        EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 2; }));
        // The count stood at 1 after the first block, so two kicks have been added by the three
        // bookings since then.
        EXPECT_EQ(kicks(*drawer), 3);
    }
    // A split part goes back to its table's order screen.
    {
        const Cart cart = openTable(QStringLiteral("105"), dinner());
        TestCheckout &screen = checkout(cart);
        // Not to be confused with splitMode, which spreads one payment over several methods. This
        // flag marks the checkout as one part of a table's bill, so the waiter returns to the
        // table and not to the map.
        screen.snapshot.isSplit = true;
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_TRUE(waitUntil([&] { return m_scope->router().location().startsWith(u"/order/1/105?refresh="); },
                              std::chrono::seconds(10)));
    }
}

TEST_F(PaymentFlowTest, SpecialBookingsAndDepositReturns)
{
    const QString seat = QStringLiteral("special-deposit-return-1");
    // Four bottles at -0.50 make -2.00, the same amount that the ordinary pay action refuses at a
    // table. Booked as a special booking it goes through, and the receipt shows 2,00 as a payout.
    CartItem bottle = cartLine(QStringLiteral("d1"), QStringLiteral("/product/pfand-flasche"), QStringLiteral("Pfand Flasche"), 4,
                               std::nullopt, 0, -0.5);
    const Cart deposit = openTable(seat, {bottle}, QStringLiteral("active"));
    TestCheckout &screen = checkout(deposit, voucherMethod(), seat);
    // With no methods to choose from, the booking must manage without one and send "none".
    screen.snapshot.paymentMethods.clear();
    screen.special(true);
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("Sonderbuchung erfolgreich abgesendet")));
    ASSERT_FALSE(checkouts().empty()) << "the till sent no checkout";
    const QJsonObject body = checkouts().constLast().json();
    EXPECT_EQ(body.value("payment").toString(), QStringLiteral("none"));
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // full list also catches any extra field, such as a tip or a voucher.
    EXPECT_EQ(QStringList(body.keys()), (QStringList{"cartId", "checkoutStaffId", "idempotencyKey", "payment", "seat"}));
    // The receipt pays out the real amount; the drawer opens although nothing was paid in cash.
    ASSERT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
    EXPECT_TRUE(receipt->jobs().first().text.contains(QStringLiteral("Auszahlung: € 2,00"))) << receipt->jobs().first().text.toStdString();
    EXPECT_EQ(kicks(*drawer), 1);

    // "Nur abschließen": no receipt, no drawer.
    const Cart again = openTable(seat, {bottle}, QStringLiteral("active"));
    TestCheckout &second = checkout(again, cash(), seat);
    second.special(false);
    ASSERT_TRUE(settled(second));
    EXPECT_TRUE(second.complete);
    // Both counts carry over from the first half, so an unchanged 1 means that this booking
    // neither printed nor opened the drawer, although cash was the chosen method.
    EXPECT_EQ(receipt->jobs().size(), 1);
    EXPECT_EQ(kicks(*drawer), 1);
}

// The demo's till (scripts/demo-device.ini, laid down by scripts/demo.sh on
// a new device) opens the cash drawer for a cash payment: its own printer is
// the receipt printer (the demo's 9100; here this test's receipt simulator),
// with the drawer on it.
TEST_F(PaymentFlowTest, TheDemoTillOpensTheDrawerForACashPayment)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("preferences.ini"));
    // The test works on a copy, so opening it as preferences cannot alter the file in the source
    // tree.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VQ_SOURCE_DIR "/scripts/demo-device.ini"), copy));
    const Preferences demo(copy);
    ASSERT_FALSE(demo.keys().isEmpty());
    for (const QString &key : demo.keys()) {
        // The first getter that returns a value decides the type the key is stored with, so bool
        // and int are tried before text.
        if (const auto b = demo.getBool(key))
            prefs().setBool(key, *b);
        else if (const auto i = demo.getInt(key))
            prefs().setInt(key, *i);
        else if (const auto text = demo.getString(key))
            prefs().setString(key, *text);
        context().printers().settings().invalidate(key);
    }
    // Checked on the demo's own values before the port is replaced below. A change to the address
    // or port in the script's file therefore fails here and is not hidden by the simulator's port.
    ASSERT_EQ(demo.getString(printer_keys::kIp), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(demo.getInt(printer_keys::kPort), 9100);
    prefs().setInt(printer_keys::kPort, receiptPort);
    // The port was written once more after the loop had invalidated its key, so the printer
    // settings have to be told again.
    context().printers().settings().invalidate(printer_keys::kPort);

    const Cart cart = openTable(QStringLiteral("101"), dinner());
    TestCheckout &screen = checkout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_TRUE(waitUntil([&] { return kicks(*receipt) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 2; }));  // the kick and the receipt
    // The fixture's separate drawer must stay shut: the kick belongs to the receipt printer. This
    // is checked after both waits, when the kick and the receipt have already arrived.
    EXPECT_EQ(kicks(*drawer), 0);
}

}  // namespace
}  // namespace velquarin::test
