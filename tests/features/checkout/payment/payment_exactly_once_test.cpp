// Every payment is booked exactly once, whatever the network, the printers
// and the waiter's fingers do: counted in the stand-in's invoices, with
// the printers as simulators and the stand-in failing on purpose.
#include "payment_fixture.h"
#include "support/http_relay.h"
#include "../../order/other_till.h"

#include "order/services/move_and_split.h"

#include "dev_json.h"
#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "network/api_client.h"
#include "services/order_service.h"
#include "services/app_update_service.h"
#include "utils/preferences.h"

#include <QDir>
#include <QFile>

namespace velquarin::test {
namespace {

using namespace std::chrono_literals;

class PaymentExactlyOnce : public PaymentTest {
protected:
    // A table with a dinner on it, its checkout opened over its order
    // screen with `methodId` chosen.
    CheckoutScreenState &dinnerTable(const QString &seat, const QString &methodId = QStringLiteral("/payment/cash"))
    {
        openTable(seat, dinner(), QStringLiteral("active"));
        return checkoutOverOrder(seat, methodId);
    }
    // The same paid from the map: the lines not yet sent to kitchen and bar
    // go with the checkout.
    CheckoutScreenState &unsentDinnerTable(const QString &seat)
    {
        openTable(seat, dinner(), QStringLiteral("active"));
        return checkoutFromMap(seat);
    }
    // The till started again on the preferences a killed till left: a new
    // run of the app, signed in again, what it tells the waiter recorded.
    struct TillAgain {
        explicit TillAgain(const QString &preferences)
            : context(std::make_unique<Preferences>(preferences)), scope(context), told(scope.toasts(), true)
        {
            EXPECT_TRUE(waitUntil([&] { return !context.authNotifier().isLoading(); }));
            if (!context.authNotifier().state().user)
                await(context.authNotifier().login(QStringLiteral("demo"), QStringLiteral("demo1234")));
        }
        QStringList notices() const { return told.texts(); }

        AppContext context;
        AppScope scope;
        ToastRecorder told;
    };
    // Whether `preferences` still keep the unconfirmed booking with `key`.
    static bool kept(const QString &preferences, const QString &key)
    {
        return Preferences(preferences).getString(PaymentController::pendingKey(key)).has_value();
    }

    // "GUTSCHEIN10" (10,00) applied in the voucher section of the checkout
    // opened last.
    void applyVoucher()
    {
        parts().vouchers.tapChip();
        parts().vouchers.setCodeText(QStringLiteral("GUTSCHEIN10"));
        parts().vouchers.validate();
        EXPECT_TRUE(waitUntil([&] { return parts().vouchers.isApplied() && !parts().vouchers.isValidating(); }));
    }
};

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
             relay.holdNextAnswer("/api/cart/checkout");
             context().serverConfig().setServerUrl(relay.url());
             context().orderService().setTimeLimit(100ms);
         }, false},
    };
    int seat = 101;
    for (const Case &c : cases) {
        toasts.clear();
        server().clearReceived();
        const int before = invoices();
        CheckoutScreenState &screen = dinnerTable(QString::number(seat++));
        c.breakIt();
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        context().orderService().setTimeLimit(OrderService::kTimeLimit);
        // The waiter sees the failure on a checkout that can be paid again;
        // a booking the stand-in made all the same is found by the till
        // itself (the order screen beneath sees the table closed) and shows
        // its success.
        EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen: "))) << c.name;
        if (c.bookedAtFirst)
            EXPECT_EQ(invoices(), before + 1) << c.name;

        if (screen.view() == CheckoutScreenState::View::Checkout) {
            EXPECT_TRUE(screen.canPay()) << c.name;
            screen.processPayment(QStringLiteral("print"));
        }
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success) << c.name;
        EXPECT_EQ(invoices(), before + 1) << c.name;
        EXPECT_EQ(parts().status.invoiceNumber(), bookedNumber()) << c.name;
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

// "Bon drucken" with GUTSCHEIN10 and cash on the dinner (38,00), the
// stand-in booking it but its answer lost, or held on the way back past the
// till's limit: the till finds the booking itself (the order screen beneath
// sees the table closed and the booking is asked for once more with its
// key) and the guest gets what a booked payment owes, once: the receipt,
// the drawer, the voucher redeemed at every till.
TEST_F(PaymentExactlyOnce, ABookingAnsweredLateOrLostGivesTheGuestItsReceiptDrawerAndVoucherOnce)
{
    test::HttpRelay relay(server().port());
    const struct {
        const char *name;
        std::function<void()> breakIt;
    } cases[] = {
        {"answer lost after the booking", [this] { server().cutAnswers("POST", QStringLiteral("/api/cart/checkout"), 2); }},
        {"answered past the till's limit", [&] {
             // The server books at once; its answer waits until the case has ended.
             relay.holdNextAnswer("/api/cart/checkout");
             context().serverConfig().setServerUrl(relay.url());
             context().orderService().setTimeLimit(100ms);
         }},
    };
    auto balance = [&] {
        return dev::scalar(server().db(), QStringLiteral("SELECT remaining_value FROM vouchers WHERE code = 'GUTSCHEIN10'"))
            .toDouble();
    };
    int seat = 101;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The voucher back at its whole balance for each case.
        dev::exec(server().db(), QStringLiteral("UPDATE vouchers SET remaining_value = 10 WHERE code = 'GUTSCHEIN10'"));
        const int before = invoices();
        const qsizetype receipts = receipt->jobs().size();
        const int kicked = kicks(*drawer);
        CheckoutScreenState &screen = dinnerTable(QString::number(seat++));
        applyVoucher();
        c.breakIt();
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(waitUntil([&] { return receipt->jobs().size() > receipts && kicks(*drawer) > kicked && balance() == 0; },
                              20s))
            << toasts.texts().join(u'|').toStdString();
        ASSERT_TRUE(settled(screen));
        relay.releaseHeld();
        context().orderService().setTimeLimit(OrderService::kTimeLimit);
        context().serverConfig().setServerUrl(server().baseUrl());
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
        EXPECT_EQ(invoices(), before + 1);
        EXPECT_EQ(receipt->jobs().size(), receipts + 1);
        EXPECT_TRUE(receipt->jobs().last().text.contains(QStringLiteral("GUTSCHEIN10")));
        EXPECT_EQ(kicks(*drawer), kicked + 1);
        EXPECT_EQ(balance(), 0);
        EXPECT_FALSE(toasted(MessageKind::Warning, QStringLiteral("Tisch wurde abgeschlossen")));
    }
}

// A booking whose answer never came, found booked at the next start (the
// checkout had no order screen beneath to see the table closed): the
// guest's receipt prints and the drawer opens, once, and the voucher is
// redeemed.
TEST_F(PaymentExactlyOnce, ABookingFoundAtTheNextStartPrintsTheReceiptAndOpensTheDrawer)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    TestCheckout &screen = checkout(cart);
    screen.snapshot.voucherCode = QStringLiteral("GUTSCHEIN10");
    screen.snapshot.voucherAmount = 10;
    screen.snapshot.voucherType = QStringLiteral("value");
    screen.snapshot.amountDue -= 10;
    server().cutAnswers("POST", QStringLiteral("/api/cart/checkout"), 2);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    ASSERT_FALSE(screen.complete);
    ASSERT_EQ(invoices(), 1);
    ASSERT_EQ(receipt->jobs().size(), 0);
    ASSERT_EQ(kicks(*drawer), 0);

    ASSERT_TRUE(prefs().sync());
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        TillAgain again(m_tempPrefs.path());
        ASSERT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1 && kicks(*drawer) == 1; }))
            << again.notices().join(u'|').toStdString();
        await(again.context.paymentController().whenIdle());
        EXPECT_EQ(receipt->jobs().size(), 1);
        EXPECT_EQ(kicks(*drawer), 1);
        EXPECT_EQ(invoices(), 1);
        EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT remaining_value FROM vouchers WHERE code = 'GUTSCHEIN10'"))
                      .toDouble(),
                  0);
    }
}

// "Bon drucken" for a cash payment (GUTSCHEIN10 paying a part in some
// cases), the till a process of its own killed (SIGKILL) on the way: before
// the booking's answer came, after the booking before the receipt's first
// byte, or after the receipt's bytes before the printer said it printed.
// Started again on the same preferences, the till does what is still owed:
// one invoice, the drawer opened once, the voucher redeemed once, and the
// receipt once; one cut after its bytes may have come out, so it is not
// printed again but named with the way to print it.
TEST_F(PaymentExactlyOnce, ATillKilledAtEachStepOfABookedPaymentDoesEachStepOnce)
{
    enum class Kill { BeforeTheAnswer, BeforeTheReceiptsBytes, AfterTheReceiptsBytes };
    const struct {
        const char *name;
        Kill kill;
        bool voucher;
    } cases[] = {
        {"before the booking's answer", Kill::BeforeTheAnswer, false},
        {"before the booking's answer, with a voucher", Kill::BeforeTheAnswer, true},
        {"before the receipt's first byte, with a voucher", Kill::BeforeTheReceiptsBytes, true},
        {"after the receipt's bytes", Kill::AfterTheReceiptsBytes, false},
        {"after the receipt's bytes, with a voucher", Kill::AfterTheReceiptsBytes, true},
    };
    const auto balance = [&] {
        return dev::scalar(server().db(), QStringLiteral("SELECT remaining_value FROM vouchers WHERE code = 'GUTSCHEIN10'"))
            .toDouble();
    };
    int seat = 101;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QString::number(seat++);
        dev::exec(server().db(), QStringLiteral("UPDATE vouchers SET remaining_value = 10 WHERE code = 'GUTSCHEIN10'"));
        const int before = invoices();
        const qsizetype receipts = receipt->jobs().size();
        const int kicked = kicks(*drawer);
        openTable(table, dinner(), QStringLiteral("active"));
        HttpRelay relay(server().port());
        // The booking's answer held on its way back, or the receipt's job
        // at its printer held before its bytes or after them.
        using Hold = sim::PrinterSimulator::StatusHold;
        if (c.kill == Kill::BeforeTheAnswer)
            relay.holdNextAnswer("/api/cart/checkout");
        receipt->holdStatusAnswers(c.kill == Kill::BeforeTheReceiptsBytes  ? Hold::All
                                   : c.kill == Kill::AfterTheReceiptsBytes ? Hold::AfterData
                                                                           : Hold::None);
        const auto till = startTill(table, c.voucher ? QStringLiteral("/payment/cash GUTSCHEIN10") : QStringLiteral("/payment/cash"),
                                    c.kill == Kill::BeforeTheAnswer ? relay.url() : QString(), true);
        const bool reached = waitUntil([&] {
            return c.kill == Kill::BeforeTheAnswer ? relay.held() == 1 && invoices() == before + 1
                                                   : receipt->heldStatusAnswers() > 0;
        }, 60s);
        const std::string output = till->kill();
        receipt->releaseStatusAnswers();
        ASSERT_TRUE(reached) << output;
        ASSERT_EQ(invoices(), before + 1);
        const QString cut = QStringLiteral("Bon zu Rechnung %1 beim Beenden unterbrochen").arg(bookedNumber());
        {
            Preferences prefs(till->preferences);
            prefs.setString(QStringLiteral("server_url"), server().baseUrl());
            ASSERT_TRUE(prefs.sync());
        }

        // A second start does nothing more and names nothing.
        for (const int start : {1, 2}) {
            SCOPED_TRACE(start);
            TillAgain again(till->preferences);
            const bool named = c.kill == Kill::AfterTheReceiptsBytes && start == 1;
            const auto isNamed = [&] {
                return again.notices().filter(cut).size() == 1 &&
                       again.notices().filter(cut).first().endsWith(
                           QStringLiteral("falls er fehlt: unter „Rechnungen“ mit „Bon drucken“ nachdrucken."));
            };
            EXPECT_TRUE(waitUntil([&] {
                return receipt->jobs().size() > receipts && kicks(*drawer) > kicked &&
                       balance() == (c.voucher ? 0 : 10) && (!named || isNamed());
            })) << again.notices().join(u'|').toStdString();
            await(again.context.paymentController().whenIdle());
            await(again.context.kitchenDispatcher().whenIdle());
            EXPECT_EQ(invoices(), before + 1);
            EXPECT_EQ(receipt->jobs().size(), receipts + 1);
            EXPECT_EQ(receipt->jobs().last().text.contains(QStringLiteral("GUTSCHEIN10")), c.voucher);
            EXPECT_EQ(kicks(*drawer), kicked + 1);
            EXPECT_EQ(balance(), c.voucher ? 0 : 10);
            EXPECT_EQ(isNamed(), named) << again.notices().join(u'|').toStdString();
        }
    }
}

// Guests pay their own drinks one after another through "Splitten" on the
// order screen, answers lost on the way: each part is booked once, none is
// taken for a repeat of the one before, and the table ends paid.
TEST_F(PaymentExactlyOnce, EachPartPaidApartIsBookedOnce)
{
    const CartItem cola = cartLine(QStringLiteral("l2"), QStringLiteral("/product/cola"), QStringLiteral("Cola 0,33 l"), 5, 5, 20, 4.2);
    openTable(QStringLiteral("105"), {cola}, QStringLiteral("active"));
    enum class Lost { No, TappedAgain, PickedAgain };  // after the failure the waiter ...
    struct Part {
        int units;
        Lost lost;
    };
    double handedOver = 0;
    for (const Part &p : {Part{1, Lost::No}, Part{1, Lost::TappedAgain}, Part{1, Lost::PickedAgain}, Part{2, Lost::No}}) {
        SCOPED_TRACE(invoices());
        CheckoutScreenState *screen = &splitCheckoutOverOrder(QStringLiteral("105"), std::vector<int>(p.units, 0));
        if (p.lost != Lost::No) {
            server().cutAnswers("POST", QStringLiteral("/api/cart/checkout"), 2);
            screen->processPayment(QStringLiteral("print"));
            ASSERT_TRUE(settled(*screen));
            ASSERT_EQ(screen->view(), CheckoutScreenState::View::Checkout);
        }
        if (p.lost == Lost::PickedAgain)  // the same unit from the table's lines as they are now
            screen = &splitCheckoutOverOrder(QStringLiteral("105"), std::vector<int>(p.units, 0));
        const double due = screen->core().amountDue();
        EXPECT_NEAR(due, p.units * 4.2, 0.001);
        screen->processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(*screen));
        ASSERT_EQ(screen->view(), CheckoutScreenState::View::Success) << toasts.texts().join(" | ").toStdString();
        handedOver += due;
    }
    double booked = 0;
    for (const QJsonValue &v : dev::jsonRows(server().db(), QStringLiteral("SELECT data FROM invoices")))
        booked += v.toObject().value("total").toDouble();
    EXPECT_NEAR(booked, handedOver, 0.001);
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(u"/seat/105"))));
}

// A bill of a table waits at the checkout, the whole of it or a part;
// meanwhile another till moves the table away and new guests at the table
// order the same: the bill is not taken from the new guests' cart, and both
// carts stay whole.
TEST_F(PaymentExactlyOnce, ABillMovedAwayIsNotTakenFromTheNextGuests)
{
    int table = 105;
    for (const bool part : {true, false}) {
        SCOPED_TRACE(part ? "part" : "whole bill");
        const QString seat = QString::number(table++);
        const QString target = QString::number(table++);
        const CartItem cola = cartLine(QStringLiteral("l2"), QStringLiteral("/product/cola"), QStringLiteral("Cola 0,33 l"), 2, 2, 20, 4.2);
        openTable(seat, {cola}, QStringLiteral("active"));
        CheckoutScreenState &screen = part ? splitCheckoutOverOrder(seat, {0}) : checkoutOverOrder(seat);

        OtherTill other(server().baseUrl());
        OrderScreenState &moving = other.open(seat, OrderTimings{});
        await(moving.moves().executeTransfer(SeatId::from(QStringLiteral("/seat/") + target), QStringLiteral("Ziel")));
        CartService &carts = other.context->cartService();
        const QString next = await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(QStringLiteral("/seat/") + seat),
                                                    QStringLiteral("/staff/2"), QStringLiteral("Max Müller")));
        await(carts.updateCart(next, {cartLine(QStringLiteral("n1"), QStringLiteral("/product/cola"), QStringLiteral("Cola 0,33 l"), 1, 1, 20, 4.2)}));

        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Checkout);
        EXPECT_EQ(invoices(), 0);
        for (const auto &[at, units] : {std::pair{seat, 1}, std::pair{target, 2}}) {
            const auto cart = await(carts.getCart(SeatId::from(QStringLiteral("/seat/") + at)));
            ASSERT_TRUE(cart);
            ASSERT_EQ(cart->items.size(), 1u);
            EXPECT_EQ(cart->items[0].quantity, units);
        }
    }
}

// A part paid apart takes the table's printed units first, as the order
// screen counts them: the part's unsent units are printed with its booking,
// the units left at the table with its next send, each unit once.
TEST_F(PaymentExactlyOnce, APartPaidApartAndTheRestReachTheKitchenOnce)
{
    struct Case {
        qint64 printed;  // of 3, before the part of `paid` is paid
        int paid;
    };
    const QRegularExpression line(QStringLiteral("(\\d+)x Wiener Schnitzel$"), QRegularExpression::MultilineOption);
    int seat = 106;
    for (const Case &c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{1, 2}, Case{3, 2}}) {
        SCOPED_TRACE(testing::Message() << "printed " << c.printed << ", paid " << c.paid);
        const QString table = QString::number(seat++);
        openTable(table, {cartLine(QStringLiteral("l1"), QStringLiteral("/product/schnitzel"), QStringLiteral("Wiener Schnitzel"), 3, c.printed, 10, 16.9)},
                  QStringLiteral("active"));
        const auto jobsBefore = kitchen->jobs().size();
        CheckoutScreenState &screen = splitCheckoutOverOrder(table, std::vector<int>(c.paid, 0));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        ASSERT_EQ(screen.view(), CheckoutScreenState::View::Success);
        orderCart(table);
        await(orderScreen()->kitchen().sendToKitchen());
        await(context().kitchenDispatcher().whenIdle());

        qint64 printed = c.printed;
        const QList<sim::PrintJob> jobs = kitchen->jobs();  // each call answers a copy: walk one
        for (auto job = jobs.begin() + jobsBefore; job != jobs.end(); ++job)
            for (auto it = line.globalMatch(job->text); it.hasNext();)
                printed += it.next().captured(1).toInt();
        EXPECT_EQ(printed, 3);
    }
}

TEST_F(PaymentExactlyOnce, TheCheckoutScreenTappedTwiceBooksOnce)
{
    CheckoutScreenState &screen = dinnerTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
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
        server().clearReceived();
        openTable(table, dinner(), QStringLiteral("active"));
        c.breakIt();
        // A till pays the table by cash and is killed once the attempt failed.
        const auto till = startTill(table, QStringLiteral("/payment/cash"));
        const bool failed = till->settled();
        const std::string output = till->kill();
        ASSERT_TRUE(failed) << c.name << output;
        ASSERT_FALSE(checkouts().isEmpty()) << c.name;
        const QString key = checkouts().first().json().value("idempotencyKey").toString();
        ASSERT_TRUE(kept(till->preferences, key)) << c.name;
        if (c.atRestart)
            c.atRestart();
        server().clearReceived();

        // The till started again on the same preferences store.
        TillAgain again(till->preferences);
        AppContext &next = again.context;
        const auto notices = [&again] { return again.notices(); };
        ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); })) << c.name;
        await(next.paymentController().whenIdle());

        EXPECT_EQ(invoices(), before + c.invoicesAfter) << c.name;
        const auto sent = checkouts();
        ASSERT_FALSE(sent.isEmpty()) << c.name;
        for (const auto &request : sent)
            EXPECT_EQ(request.json().value("idempotencyKey").toString(), key) << c.name;
        EXPECT_EQ(bool(next.paymentController().pendingBooking(BranchId::from(u"1"), SeatId::from(table))), c.keptAfter) << c.name;
        // A booking found made gets its receipt too.
        ASSERT_EQ(notices().size(), c.invoicesAfter ? 2 : 1) << c.name << notices().join(u'|').toStdString();
        if (c.invoicesAfter)
            EXPECT_TRUE(notices()[1].startsWith(QStringLiteral("Bon wurde gedruckt"))) << notices()[1].toStdString();
        EXPECT_TRUE(notices()[0].startsWith(QStringLiteral("Offene Zahlung von "))) << notices()[0].toStdString();
        EXPECT_TRUE(notices()[0].contains(c.notice)) << notices()[0].toStdString();
        if (c.invoicesAfter)
            EXPECT_TRUE(notices()[0].endsWith(bookedNumber())) << c.name;
        // Whatever the store still holds, this run does not book again.
        spin(100ms);  // shows that nothing more is booked
        EXPECT_EQ(invoices(), before + c.invoicesAfter) << c.name;
    }
}

// Two checkouts of one table in a row, each unconfirmed (the first answer
// lost after the stand-in booked it, the next guest's met by a failing
// server): each keeps its own key, and the next start sends both once more.
TEST_F(PaymentExactlyOnce, EachUnconfirmedCheckoutOfATableKeepsItsOwnKey)
{
    const QString path = QStringLiteral("/api/cart/checkout");
    openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
    server().cutAnswers("POST", path, 2);
    const auto till = startTill(QStringLiteral("101"), QStringLiteral("/payment/cash"));
    ASSERT_TRUE(till->settled());
    ASSERT_EQ(invoices(), 1);
    const QString firstKey = checkouts().last().json().value("idempotencyKey").toString();

    // The next guest at the table, paid on the same till.
    openTable(QStringLiteral("101"), {cartLine(QStringLiteral("l9"), QStringLiteral("/product/wasser"),
                                               QStringLiteral("Mineralwasser"), 1, 1, 10, 5.9)},
              QStringLiteral("active"));
    server().injectReply("POST", path, dev::DevReply::error(503, QStringLiteral("Wartung")));
    till->tap(QStringLiteral("/payment/cash"));
    const bool failed = till->settled();
    const std::string output = till->kill();
    ASSERT_TRUE(failed) << output;
    const QString secondKey = checkouts().last().json().value("idempotencyKey").toString();
    ASSERT_NE(firstKey, secondKey);
    server().clearReceived();

    // The till started again on the same preferences store.
    TillAgain again(till->preferences);
    AppContext &next = again.context;
    const auto notices = [&again] { return again.notices(); };
    ASSERT_TRUE(waitUntil([&] { return notices().size() >= 2; })) << notices().join(u'|').toStdString();
    await(next.paymentController().whenIdle());

    QStringList keys;
    for (const auto &request : checkouts())
        keys << request.json().value("idempotencyKey").toString();
    EXPECT_TRUE(keys.contains(firstKey));
    EXPECT_TRUE(keys.contains(secondKey));
    EXPECT_EQ(invoices(), 2);
    EXPECT_FALSE(next.paymentController().pendingBooking(BranchId::from(u"1"), SeatId::from(u"101")));
}

TEST_F(PaymentExactlyOnce, BonDruckenTappedTwiceBooksOnce)
{
    CheckoutScreenState &screen = dinnerTable(QStringLiteral("101"));
    // The till's second checkout of the table, opened beside the first.
    const auto again = secondCheckout(QStringLiteral("101"), QStringLiteral("/payment/cash"));
    screen.processPayment(QStringLiteral("print"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));

    // The same checkout started again on the second screen: the invoice it
    // got, nothing sent, nothing printed again.
    again->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(*again));
    EXPECT_EQ(again->view(), CheckoutScreenState::View::Success);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().size(), 1);
    spin(std::chrono::milliseconds(200));  // shows that nothing more prints or kicks
    EXPECT_EQ(receipt->jobs().size(), 1);
    EXPECT_EQ(kicks(*drawer), 1);
}

// "Bon drucken" while a second checkout of the table is open beside the
// first on this till: the second shows the booking at once and a moment
// later takes the till to the map, which leaves the first checkout while
// its receipt still prints (the printer's answer after the receipt's bytes
// is held until then). The first checkout's payment runs to its end all
// the same, once, and the checkout no longer says it is processing.
TEST_F(PaymentExactlyOnce, ACheckoutLeftWhileItsReceiptPrintsEndsItsProcessing)
{
    CheckoutScreenState &screen = dinnerTable(QStringLiteral("101"));
    const auto again = secondCheckout(QStringLiteral("101"), QStringLiteral("/payment/cash"));
    receipt->holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return receipt->heldStatusAnswers() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return again->view() == CheckoutScreenState::View::Success && !screen.isShown(); }));
    receipt->releaseStatusAnswers();

    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().size(), 1);
    EXPECT_EQ(receipt->jobs().size(), 1);
    EXPECT_EQ(kicks(*drawer), 1);
}

TEST_F(PaymentExactlyOnce, ALostAnswerIsAskedAgainWithTheSameKey)
{
    CheckoutScreenState &screen = dinnerTable(QStringLiteral("101"));
    // Twice: the network layer itself sends a request again once when its
    // connection closes before any answer.
    server().cutAnswers("POST", QStringLiteral("/api/cart/checkout"), 2);
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_NE(screen.view(), CheckoutScreenState::View::Success);
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen: ")));
    EXPECT_EQ(invoices(), 1);  // the server had booked it
    EXPECT_TRUE(controller().pendingBooking(BranchId::from(u"1"), SeatId::from(u"101")));

    // "Bon drucken" again: the server answers with the invoice it booked.
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
    EXPECT_EQ(invoices(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 3);
    for (const auto &request : sent)
        EXPECT_EQ(request.json().value("idempotencyKey"), sent[0].json().value("idempotencyKey"));
    EXPECT_FALSE(controller().pendingBooking(BranchId::from(u"1"), SeatId::from(u"101")));
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
    EXPECT_EQ(kicks(*drawer), 1);
}

TEST_F(PaymentExactlyOnce, AChangedCheckoutIsANewBookingAndAKeySurvivesARestart)
{
    const QString path = QStringLiteral("/api/cart/checkout");
    // "Auf Rechnung" switched on: a method without a terminal besides cash
    // ("Gutschein" pays only what a checked voucher covers).
    QJsonObject onAccount = dev::jsonObject(
        dev::scalar(server().db(), QStringLiteral("SELECT data FROM payment_methods WHERE id = '/payment/invoice'")));
    onAccount.insert(QStringLiteral("isDisabled"), false);
    dev::exec(server().db(), QStringLiteral("UPDATE payment_methods SET data = ? WHERE id = '/payment/invoice'"),
              {dev::jsonText(onAccount)});
    openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
    server().injectReply("POST", path, dev::DevReply::error(500, QStringLiteral("kaputt")), 2);
    const auto till = startTill(QStringLiteral("101"), QStringLiteral("/payment/cash"));
    ASSERT_TRUE(till->settled());
    till->tap(QStringLiteral("/payment/invoice"));  // another method: another booking
    const bool failed = till->settled();
    const std::string output = till->kill();
    ASSERT_TRUE(failed) << output;
    ASSERT_EQ(checkouts().size(), 2);
    const QString second = checkouts()[1].json().value("idempotencyKey").toString();
    EXPECT_NE(checkouts()[0].json().value("idempotencyKey").toString(), second);

    // The key is in the store, so the till started again sends it once
    // more: the server is still down while it signs in, and the waiter pays
    // the table on account again.
    EXPECT_TRUE(kept(till->preferences, second));
    server().injectReply("POST", path, dev::DevReply::error(503, QStringLiteral("Wartung")), 2);
    TillAgain again(till->preferences);
    ASSERT_TRUE(waitUntil([&] { return again.notices().size() >= 2; })) << again.notices().join(u'|').toStdString();
    await(again.context.paymentController().whenIdle());
    signInAsStaff(again.scope);
    const auto screen = openCheckout(again.scope, QStringLiteral("101"), QStringLiteral("/payment/invoice"));
    CheckoutScreenState &after = *screen;
    after.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return !after.isProcessing() && again.context.paymentController().runningJobs() == 0; }));
    EXPECT_EQ(after.view(), CheckoutScreenState::View::Success);
    ASSERT_EQ(checkouts().size(), 5);
    EXPECT_EQ(checkouts()[4].json().value("idempotencyKey").toString(), second);
    EXPECT_EQ(invoices(), 1);
    await(again.context.kitchenDispatcher().whenIdle());
}

TEST_F(PaymentExactlyOnce, FailuresAfterTheBookingWarnAndNeverBookAgain)
{
    struct Case {
        const char *name;
        std::function<void()> breakIt;  // on the opened checkout
        QString warning;
        MessageKind kind = MessageKind::Warning;
    } cases[] = {
        {"receipt printer down", [this] { receipt.reset(); },
         QStringLiteral("Druckfehler - Drucker nicht erreichbar\nRechnung wurde trotzdem erstellt.")},
        {"kitchen printer down", [this] { kitchen.reset(); },
         QStringLiteral("Küchenbon konnte nicht gedruckt werden\nRechnung wurde trotzdem erstellt.")},
        {"branch settings unreadable",
         [this] {
             server().injectReply("GET", QStringLiteral("/api/pos/settings"), dev::DevReply::error(500, QStringLiteral("x")), 5);
         },
         QStringLiteral("Küchenbon konnte nicht gedruckt werden\nRechnung wurde trotzdem erstellt.")},
        // The voucher's part is still to collect: said at once, with the table.
        {"voucher redemption refused",
         [this] {
             applyVoucher();
             server().injectReply("POST", QStringLiteral("/api/pos/voucher/redeem"),
                                  dev::DevReply::error(400, QStringLiteral("Gutschein ungültig")));
         },
         QStringLiteral("Gutschein GUTSCHEIN10 nicht eingelöst – €10,00 an "), MessageKind::Error},
    };
    int seat = 101;
    for (const Case &c : cases) {
        toasts.clear();
        const int before = invoices();
        // Unsent lines: the checkout prints them for kitchen and bar.
        CheckoutScreenState &screen = unsentDinnerTable(QString::number(seat++));
        c.breakIt();
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(invoices(), before + 1) << c.name;
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success) << c.name;
        EXPECT_TRUE(toasted(c.kind, c.warning)) << c.name << ": " << toasts.texts().join(u'|').toStdString();
        EXPECT_FALSE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen"))) << c.name;
        screen.processPayment(QStringLiteral("print"));  // whatever the waiter taps now
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(invoices(), before + 1) << c.name;
    }
}

TEST_F(PaymentExactlyOnce, TheScreenClosedDuringTheBookingCutsNothingOff)
{
    CheckoutScreenState &screen = unsentDinnerTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() > 0; }));
    // The waiter leaves before the server answered: the page stack drops
    // the checkout and the order screen, and they go.
    m_scope->router().go(QStringLiteral("/map/1"));
    ASSERT_TRUE(waitUntil([&] { return !screen.isShown(); }));
    m_parts.reset();
    m_checkout.reset();
    m_order.reset();
    EXPECT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
    await(context().kitchenDispatcher().whenIdle());
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(kicks(*drawer), 1);
    ASSERT_TRUE(waitUntil([&] { return kitchen->jobs().size() == 1 && bar->jobs().size() == 1; }));
    EXPECT_TRUE(kitchen->jobs().first().text.contains(QStringLiteral("Wiener Schnitzel")));
    EXPECT_TRUE(bar->jobs().first().text.contains(QStringLiteral("Cola")));
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
}

// "Bezahlen" while the kitchen printer is out of paper leaves the kitchen's
// lines unsent on a cart already marked for the checkout: the checkout
// still owes the kitchen those units, once, or names them to the waiter.
TEST_F(PaymentExactlyOnce, UnitsTheOrderScreenCouldNotSendReachTheKitchenOnceAtTheCheckout)
{
    auto count = [](const sim::PrinterSimulator &p, const QString &name) {
        int n = 0;
        for (const auto &job : p.jobs())
            n += job.text.count(name);
        return n;
    };
    struct Case {
        const char *name;
        bool refilled;  // the paper is back before the waiter pays
    };
    int seat = 101;
    for (const Case c : {Case{"paper refilled", true}, Case{"still out of paper", false}}) {
        toasts.clear();
        const int schnitzel = count(*kitchen, QStringLiteral("Wiener Schnitzel"));
        const int cola = count(*bar, QStringLiteral("Cola"));
        kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);
        CheckoutScreenState &screen = dinnerTable(QString::number(seat++));
        // Nothing to send again once the table is paid: the units are kept.
        EXPECT_TRUE(toasted(MessageKind::Error,
                            QStringLiteral("Küchen-/Thekenbon nicht gedruckt – die Positionen bleiben offen")))
            << c.name;
        if (c.refilled) {
            kitchen->setFault(sim::PrinterSimulator::Fault::None);
            // Refilling takes longer than the till's pause after a failed print.
            context().printers().hub().availability().clear();
        }
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen)) << c.name;
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success) << c.name;
        EXPECT_EQ(count(*bar, QStringLiteral("Cola")), cola + 1) << c.name;
        if (c.refilled) {
            EXPECT_EQ(count(*kitchen, QStringLiteral("Wiener Schnitzel")), schnitzel + 1) << c.name;
        } else {
            EXPECT_EQ(count(*kitchen, QStringLiteral("Wiener Schnitzel")), schnitzel) << c.name;
            const bool named = std::any_of(toasts.shown.begin(), toasts.shown.end(), [](const ShownToast &t) {
                return t.kind == MessageKind::Warning && t.text.contains(QStringLiteral("2× Wiener Schnitzel"));
            });
            EXPECT_TRUE(named) << c.name << ": " << toasts.texts().join(u'|').toStdString();
        }
    }
}

TEST_F(PaymentExactlyOnce, AVoucherIsRedeemedOncePerInvoice)
{
    CheckoutScreenState &screen = dinnerTable(QStringLiteral("101"));
    applyVoucher();
    screen.processPayment(QStringLiteral("print"));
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
    ASSERT_FALSE(checkouts().empty()) << "the till sent no checkout";
    EXPECT_FALSE(checkouts().first().json().contains("voucherCode"));
}

// ---- a quit is a real process end ----

// The till the restart cases start as their child process, on the folder
// and stand-in it is given: signed in, at each tap the test writes it opens
// the table's checkout as the app builds it and taps "Bon drucken" with the
// method named; after a tap "<method> book" it waits, with the card sale
// held, for the receipt number (and amount) the test reads off the slip and
// taps "Mit Terminaldaten buchen" with them. It ends when the test kills
// it, or after a tap "<method> quit" (or "<method> book quit") the way the
// app quits: its screens end, the work on its way gets
// the app's moment to finish, the context ends, and the event loop runs on
// a little as it may in a process that is ending.
TEST(PaymentChildTill, PaysItsTableAtEachTapUntilKilled)
{
    const QString folder = qEnvironmentVariable("VQ_CHILD_TILL_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child till of a restart case";
    const QDir dir(folder);
    auto context = std::make_unique<AppContext>(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.ini"))));
    AppUpdateConfig update = AppUpdateConfig::fromBuild();
    update.feedUrl = qEnvironmentVariable("VQ_CHILD_TILL_SERVER") + QStringLiteral("/releases/latest");
    update.currentVersion = QStringLiteral("999.0.0");
    context->setAppUpdateService(new AppUpdateService(context->network(), update));
    auto scope = std::make_unique<AppScope>(*context);
    signInAsStaff(*scope);
    for (int n = 1;; ++n) {
        QFile tap(dir.filePath(QStringLiteral("tap-%1").arg(n)));
        if (!waitUntil([&] { return tap.exists(); }, 120s))
            return;
        ASSERT_TRUE(tap.open(QIODevice::ReadOnly));
        const QStringList tapped = QString::fromUtf8(tap.readAll()).split(u' ');
        auto screen = openCheckout(*scope, qEnvironmentVariable("VQ_CHILD_TILL_SEAT"), tapped.first());
        CheckoutScreenState &checkout = *screen;
        // "<method> reverse": a card sale whose booking the server refuses
        // is reversed at the terminal, as the waiter does from the hold.
        const bool reverse = tapped.size() > 1 && tapped[1] == u"reverse";
        const bool book = tapped.size() > 1 && tapped[1] == u"book";
        const bool quit = tapped.size() > 1 && tapped.last() == u"quit";
        if (tapped.size() > 1 && !reverse && !quit && !book) {
            CheckoutParts parts(checkout.core());
            parts.vouchers.tapChip();
            parts.vouchers.setCodeText(tapped[1]);
            parts.vouchers.validate();
            ASSERT_TRUE(waitUntil([&] { return parts.vouchers.isApplied() && !parts.vouchers.isValidating(); }));
        }
        PaymentController &payments = context->paymentController();
        checkout.processPayment(QStringLiteral("print"));
        if (reverse && waitUntil([&] { return checkout.canReverseCard() && payments.runningJobs() == 0; }, 60s)) {
            checkout.reverseCardPayment();
            checkout.confirmReversal();
        }
        if (book) {
            ASSERT_TRUE(waitUntil([&] { return checkout.cardBookingOpen() && payments.runningJobs() == 0; }, 60s));
            QFile held(dir.filePath(QStringLiteral("held-%1").arg(n)));
            ASSERT_TRUE(held.open(QIODevice::WriteOnly));
            QFile slip(dir.filePath(QStringLiteral("slip-%1").arg(n)));
            ASSERT_TRUE(waitUntil([&] { return slip.exists(); }, 120s));
            ASSERT_TRUE(slip.open(QIODevice::ReadOnly));
            const QStringList typed = QString::fromUtf8(slip.readAll()).split(u' ');
            checkout.rebookCardPayment(typed.value(0), typed.value(1));
            ASSERT_TRUE(waitUntil([&] {
                return (checkout.cardBookingOpen() || !checkout.isProcessing()) && payments.runningJobs() == 0;
            }, 60s));
            if (!quit) {
                // Held or booked: the test kills it now, with the checkout
                // still open (its end would send the booking once more).
                QFile booked(dir.filePath(QStringLiteral("settled-%1").arg(n)));
                ASSERT_TRUE(booked.open(QIODevice::WriteOnly));
                booked.close();
                waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("tap-%1").arg(n + 1))); }, 120s);
                continue;
            }
        }
        if (quit) {
            // Closed while the checkout holds its approved sale.
            ASSERT_TRUE(waitUntil([&] { return checkout.cardBookingOpen() && payments.runningJobs() == 0; }, 60s));
            screen.reset();
            context->finishRunningWork(5s);
            scope.reset();
            context.reset();
            // The loop a process runs on as it ends: whatever the till left
            // must not act in it (a time is the subject here, nothing to wait for).
            spin(300ms);
            QFile ended(dir.filePath(QStringLiteral("settled-%1").arg(n)));
            ASSERT_TRUE(ended.open(QIODevice::WriteOnly));
            return;
        }
        waitUntil([&] { return !checkout.isProcessing() && payments.runningJobs() == 0; }, 120s);
        await(context->kitchenDispatcher().whenIdle());
        QFile settled(dir.filePath(QStringLiteral("settled-%1").arg(n)));
        ASSERT_TRUE(settled.open(QIODevice::WriteOnly));
    }
}

}  // namespace
}  // namespace velquarin::test
