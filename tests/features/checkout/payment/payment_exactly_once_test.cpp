// Every payment is booked exactly once, whatever the network, the printers
// and the waiter's fingers do: counted in the stand-in's invoices, with
// the printers as simulators and the stand-in failing on purpose.
#include "payment_fixture.h"

#include "dev_json.h"
#include "network/api_client.h"
#include "utils/preferences.h"

namespace velquarin::test {
namespace {

class PaymentExactlyOnce : public PaymentTest {};

TEST_F(PaymentExactlyOnce, BonDruckenTappedTwiceBooksOnce)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    TestCheckout &screen = checkout(cart);
    screen.pay(QStringLiteral("print"));
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));

    // The same checkout started again (a second screen on the same state):
    // the invoice it got, nothing sent, nothing printed again.
    TestCheckout &again = checkout(cart);
    again.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(again));
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().size(), 1);
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(receipt->jobs().size(), 1);
    EXPECT_EQ(kicks(*drawer), 1);
}

TEST_F(PaymentExactlyOnce, ALostAnswerIsAskedAgainWithTheSameKey)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    // Twice: the network layer itself sends a request again once when its
    // connection closes before any answer.
    server().cutAnswers("POST", QStringLiteral("/api/cart/checkout"), 2);
    TestCheckout &screen = checkout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_FALSE(screen.complete);
    EXPECT_TRUE(toasted(Toasts::Error, QStringLiteral("Fehler beim Abschließen: ")));
    EXPECT_EQ(invoices(), 1);  // the server had booked it
    EXPECT_TRUE(controller().pendingBooking(QStringLiteral("1"), QStringLiteral("101")));

    // "Bon drucken" again: the server answers with the invoice it booked.
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_EQ(invoices(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 3);
    for (const auto &request : sent)
        EXPECT_EQ(request.json().value("idempotencyKey"), sent[0].json().value("idempotencyKey"));
    EXPECT_FALSE(controller().pendingBooking(QStringLiteral("1"), QStringLiteral("101")));
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
    EXPECT_EQ(kicks(*drawer), 1);
}

TEST_F(PaymentExactlyOnce, AChangedCheckoutIsANewBookingAndAKeySurvivesARestart)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 2);
    TestCheckout &screen = checkout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    screen.snapshot.selectedMethod = voucherMethod();  // another method: another booking
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    const QString second = checkouts()[1].json().value("idempotencyKey").toString();
    EXPECT_NE(checkouts()[0].json().value("idempotencyKey").toString(), second);

    // The key is in the store, so a till started again sends it once more.
    Preferences reopened(prefs().fileName());
    EXPECT_TRUE(reopened.getString(PaymentController::pendingKey(QStringLiteral("1"), QStringLiteral("101")))
                    ->contains(second));
    m_screen.reset();
    TestCheckout &after = checkout(cart, voucherMethod());
    after.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(after));
    EXPECT_TRUE(after.complete);
    EXPECT_EQ(checkouts()[2].json().value("idempotencyKey").toString(), second);
    EXPECT_EQ(invoices(), 1);
}

TEST_F(PaymentExactlyOnce, FailuresAfterTheBookingWarnAndNeverBookAgain)
{
    struct Case {
        const char *name;
        std::function<void(TestCheckout &)> breakIt;
        QString warning;
    } cases[] = {
        {"receipt printer down", [this](TestCheckout &) { receipt.reset(); },
         QStringLiteral("Druckfehler - Drucker nicht erreichbar\nRechnung wurde trotzdem erstellt.")},
        {"kitchen printer down", [this](TestCheckout &) { kitchen.reset(); },
         QStringLiteral("Küchenbon konnte nicht gedruckt werden\nRechnung wurde trotzdem erstellt.")},
        {"branch settings unreadable",
         [this](TestCheckout &) {
             server().injectReply("GET", QStringLiteral("/api/pos/settings"), dev::DevReply::error(500, QStringLiteral("x")), 5);
         },
         QStringLiteral("Küchenbon konnte nicht gedruckt werden\nRechnung wurde trotzdem erstellt.")},
        {"voucher redemption refused",
         [](TestCheckout &c) {
             c.snapshot.voucherCode = QStringLiteral("UNBEKANNT");
             c.snapshot.voucherAmount = 5;
             c.snapshot.amountDue -= 5;
         },
         QStringLiteral("Fehler beim Gutschein einlösen: ")},
    };
    int seat = 101;
    for (const Case &c : cases) {
        toasts.clear();
        const int before = invoices();
        // Unsent lines: the checkout prints them for kitchen and bar.
        const Cart cart = openTable(QString::number(seat++), dinner(), QStringLiteral("active"));
        TestCheckout &screen = checkout(cart);
        c.breakIt(screen);
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(invoices(), before + 1) << c.name;
        EXPECT_TRUE(screen.complete) << c.name;
        EXPECT_TRUE(toasted(Toasts::Warning, c.warning)) << c.name;
        EXPECT_FALSE(toasted(Toasts::Error, QStringLiteral("Fehler beim Abschließen"))) << c.name;
        screen.pay(QStringLiteral("print"));  // whatever the waiter taps now
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(invoices(), before + 1) << c.name;
    }
}

TEST_F(PaymentExactlyOnce, TheScreenClosedDuringTheBookingCutsNothingOff)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
    TestCheckout &screen = checkout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() > 0; }));
    m_screen.reset();  // the waiter leaves before the server answered
    EXPECT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
    await(context().kitchenDispatcher().whenIdle());
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(kicks(*drawer), 1);
    ASSERT_TRUE(waitUntil([&] { return kitchen->jobs().size() == 1 && bar->jobs().size() == 1; }));
    EXPECT_TRUE(kitchen->jobs().first().text.contains(QStringLiteral("Wiener Schnitzel")));
    EXPECT_TRUE(bar->jobs().first().text.contains(QStringLiteral("Cola")));
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
}

TEST_F(PaymentExactlyOnce, AVoucherIsRedeemedOncePerInvoice)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    TestCheckout &screen = checkout(cart);
    screen.snapshot.voucherCode = QStringLiteral("GUTSCHEIN10");
    screen.snapshot.voucherAmount = 10;
    screen.snapshot.amountDue -= 10;
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    const auto redeemed = server().received("POST", QStringLiteral("/api/pos/voucher/redeem"));
    ASSERT_EQ(redeemed.size(), 1);
    const QJsonObject body = redeemed.first().json();
    EXPECT_EQ(body.value("amountUsed").toDouble(), 10);
    EXPECT_DOUBLE_EQ(body.value("orderTotal").toDouble(), 2 * 16.9 + 4.2);
    EXPECT_EQ(body.value("staffId").toString(), QStringLiteral("/staff/1"));
    EXPECT_EQ(body.value("staffName").toString(), QStringLiteral("Anna Berger"));
    auto balance = [&] {
        return dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM vouchers WHERE code = 'GUTSCHEIN10'")))
            .value("remainingValue")
            .toDouble();
    };
    EXPECT_EQ(balance(), 0);

    // The same redemption again (its answer was lost): taken once.
    await(context().apiClient().post(QStringLiteral("/api/pos/voucher/redeem"), body));
    EXPECT_EQ(balance(), 0);
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions")).toInt(), 1);
    // A percentage voucher travels with the booking and is not redeemed.
    EXPECT_FALSE(checkouts().first().json().contains("voucherCode"));
}

}  // namespace
}  // namespace velquarin::test
