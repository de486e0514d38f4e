// Every payment is booked exactly once, whatever the network, the printers
// and the waiter's fingers do: counted in the stand-in's invoices, with
// the printers as simulators and the stand-in failing on purpose.
#include "payment_fixture.h"
#include "support/http_relay.h"

#include "dev_json.h"
#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "network/api_client.h"
#include "services/order_service.h"
#include "utils/preferences.h"

namespace velquarin::test {
namespace {

using namespace std::chrono_literals;

class PaymentExactlyOnce : public PaymentTest {};

// "Bon drucken" on the checkout screen while the stand-in fails on purpose:
// the waiter sees the failure, taps again, and the table is paid once.
TEST_F(PaymentExactlyOnce, TheCheckoutScreenBooksOnceWhateverTheServerDoes)
{
    struct Case {
        const char *name;
        std::function<void()> breakIt;  // before the first tap
        bool bookedAtFirst;             // the stand-in booked the first attempt
    };
    test::HttpRelay relay(server().port());
    const Case cases[] = {
        {"answer lost after the booking",
         [this] { server().cutAnswers("POST", QStringLiteral("/api/cart/checkout"), 2); }, true},
        {"server error", [this] {
             server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(503, QStringLiteral("Wartung")));
         }, false},
        // The till gives up waiting while the stand-in's answer is held on
        // the way back (it may book meanwhile): a time-out at any load.
        {"time-out", [&] {
             relay.delayNext("/api/cart/checkout", 3000);
             context().serverConfig().setServerUrl(relay.url());
             context().orderService().setTimeLimit(100ms);
         }, false},
    };
    int seat = 101;
    for (const Case &c : cases) {
        toasts.clear();
        server().clearReceived();
        const int before = invoices();
        openTable(QString::number(seat), dinner());
        CheckoutScreenState &screen = openCheckoutScreen(QString::number(seat++));
        c.breakIt();
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        context().orderService().setTimeLimit(10s);
        // The waiter sees the failure on a checkout that can be paid again.
        EXPECT_EQ(screen.view(), QStringLiteral("checkout")) << c.name;
        EXPECT_TRUE(screen.canPay()) << c.name;
        EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen: "))) << c.name;
        if (c.bookedAtFirst)
            EXPECT_EQ(invoices(), before + 1) << c.name;

        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(screen.view(), QStringLiteral("success")) << c.name;
        EXPECT_EQ(invoices(), before + 1) << c.name;
        EXPECT_EQ(parts().bill.invoiceNumber(), bookedNumber()) << c.name;
        const auto sent = checkouts();
        ASSERT_FALSE(sent.isEmpty()) << c.name;  // a timed-out attempt may never have arrived
        for (const auto &request : sent)
            EXPECT_EQ(request.json().value("idempotencyKey"), sent[0].json().value("idempotencyKey")) << c.name;
        // Taps on the success view book nothing.
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(checkouts().size(), sent.size()) << c.name;
        EXPECT_EQ(invoices(), before + 1) << c.name;
    }
}

TEST_F(PaymentExactlyOnce, TheCheckoutScreenTappedTwiceBooksOnce)
{
    openTable(QStringLiteral("101"), dinner());
    CheckoutScreenState &screen = openCheckoutScreen(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), QStringLiteral("success"));
    EXPECT_EQ(checkouts().size(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
    EXPECT_EQ(kicks(*drawer), 1);
}

// The booking's answer is lost (or the server failed) and the till quits
// before the waiter tries again: the next start sends it once more with the
// kept key, so the table ends up paid once and the waiter is told.
TEST_F(PaymentExactlyOnce, AnUnconfirmedBookingIsResolvedAtTheNextStart)
{
    const QString path = QStringLiteral("/api/cart/checkout");
    struct Case {
        const char *name;
        std::function<void()> breakIt;    // before the tap
        std::function<void()> atRestart;  // before the next start
        int invoicesAfter;
        bool keptAfter;
        QString notice;
    } cases[] = {
        {"answer lost after the booking", [&] { server().cutAnswers("POST", path, 2); }, {}, 1, false,
         QStringLiteral(" gebucht: Rechnung ")},
        {"server failed before booking",
         [&] { server().injectReply("POST", path, dev::DevReply::error(503, QStringLiteral("Wartung"))); }, {}, 1, false,
         QStringLiteral(" gebucht: Rechnung ")},
        {"server still down at the start",
         [&] { server().injectReply("POST", path, dev::DevReply::error(503, QStringLiteral("Wartung"))); },
         [&] { server().injectReply("POST", path, dev::DevReply::error(503, QStringLiteral("Wartung")), 5); }, 0, true,
         QStringLiteral(" noch nicht bestätigt, wird beim nächsten Start erneut gesendet: ")},
        {"refused at the start",
         [&] { server().injectReply("POST", path, dev::DevReply::error(503, QStringLiteral("Wartung"))); },
         [&] { server().injectReply("POST", path, dev::DevReply::error(409, QStringLiteral("Tisch ist schon bezahlt"))); },
         0, false, QStringLiteral(" vom Server abgelehnt: Tisch ist schon bezahlt")},
    };
    int seat = 101;
    for (const Case &c : cases) {
        const QString table = QString::number(seat++);
        const int before = invoices();
        openTable(table, dinner());
        CheckoutScreenState &screen = openCheckoutScreen(table);
        c.breakIt();
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        ASSERT_TRUE(controller().pendingBooking(QStringLiteral("1"), table)) << c.name;
        const QString key = controller().pendingBooking(QStringLiteral("1"), table)->idempotencyKey;
        m_checkout.reset();
        if (c.atRestart)
            c.atRestart();
        server().clearReceived();

        // A new run of the app on the same preferences store, signed in again.
        AppContext next(m_tempPrefs.open());
        next.setHttpLimits(shortLimits());
        AppScope scope(next);
        const ToastRecorder told(scope.toasts());
        const auto notices = [&told] { return told.texts(); };
        ASSERT_TRUE(waitUntil([&] { return !next.authNotifier().isLoading(); })) << c.name;
        if (!next.authNotifier().state().user)
            await(next.authNotifier().login(QStringLiteral("demo"), QStringLiteral("demo1234")));
        ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); }, 20s)) << c.name;
        await(next.paymentController().whenIdle());

        EXPECT_EQ(invoices(), before + c.invoicesAfter) << c.name;
        const auto sent = checkouts();
        ASSERT_FALSE(sent.isEmpty()) << c.name;
        for (const auto &request : sent)
            EXPECT_EQ(request.json().value("idempotencyKey").toString(), key) << c.name;
        EXPECT_EQ(bool(next.paymentController().pendingBooking(QStringLiteral("1"), table)), c.keptAfter) << c.name;
        ASSERT_EQ(notices().size(), 1) << c.name;
        EXPECT_TRUE(notices()[0].startsWith(QStringLiteral("Offene Zahlung von "))) << notices()[0].toStdString();
        EXPECT_TRUE(notices()[0].contains(c.notice)) << notices()[0].toStdString();
        if (c.invoicesAfter)
            EXPECT_TRUE(notices()[0].endsWith(bookedNumber())) << c.name;
        // Whatever the store still holds, this run does not book again.
        spin(100ms);
        EXPECT_EQ(invoices(), before + c.invoicesAfter) << c.name;
        // The next case's start sees only its own booking.
        next.preferences().remove(PaymentController::pendingKey(key));
        next.preferences().sync();
    }
}

// Two checkouts of one table in a row, each unconfirmed (the first answer
// lost after the stand-in booked it, the next guest's met by a failing
// server): each keeps its own key, and the next start sends both once more.
TEST_F(PaymentExactlyOnce, EachUnconfirmedCheckoutOfATableKeepsItsOwnKey)
{
    const QString path = QStringLiteral("/api/cart/checkout");
    openTable(QStringLiteral("101"), dinner());
    CheckoutScreenState &first = openCheckoutScreen(QStringLiteral("101"));
    server().cutAnswers("POST", path, 2);
    first.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(first));
    ASSERT_EQ(invoices(), 1);
    const QString firstKey = checkouts().last().json().value("idempotencyKey").toString();

    openTable(QStringLiteral("101"), {cartLine(QStringLiteral("l9"), QStringLiteral("/product/wasser"),
                                               QStringLiteral("Mineralwasser"), 1, 1, 10, 5.9)});
    CheckoutScreenState &second = openCheckoutScreen(QStringLiteral("101"));
    server().injectReply("POST", path, dev::DevReply::error(503, QStringLiteral("Wartung")));
    second.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(second));
    const QString secondKey = checkouts().last().json().value("idempotencyKey").toString();
    ASSERT_NE(firstKey, secondKey);
    m_parts.reset();
    m_checkout.reset();
    server().clearReceived();

    // A new run of the app on the same preferences store, signed in again.
    AppContext next(m_tempPrefs.open());
    next.setHttpLimits(shortLimits());
    AppScope scope(next);
    const ToastRecorder told(scope.toasts());
    const auto notices = [&told] { return told.texts(); };
    ASSERT_TRUE(waitUntil([&] { return !next.authNotifier().isLoading(); }));
    if (!next.authNotifier().state().user)
        await(next.authNotifier().login(QStringLiteral("demo"), QStringLiteral("demo1234")));
    ASSERT_TRUE(waitUntil([&] { return notices().size() >= 2; }, 20s)) << notices().join(u'|').toStdString();
    await(next.paymentController().whenIdle());

    QStringList keys;
    for (const auto &request : checkouts())
        keys << request.json().value("idempotencyKey").toString();
    EXPECT_TRUE(keys.contains(firstKey));
    EXPECT_TRUE(keys.contains(secondKey));
    EXPECT_EQ(invoices(), 2);
    EXPECT_FALSE(next.paymentController().pendingBooking(QStringLiteral("1"), QStringLiteral("101")));
}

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
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen: ")));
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
    EXPECT_TRUE(reopened.getString(PaymentController::pendingKey(second)));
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
        EXPECT_TRUE(toasted(MessageKind::Warning, c.warning)) << c.name;
        EXPECT_FALSE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen"))) << c.name;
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
        return dev::scalar(server().db(), QStringLiteral("SELECT remaining_value FROM vouchers WHERE code = 'GUTSCHEIN10'"))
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
