// Card payments at the checkout against the ZVT simulator: no card is
// charged twice and no approved charge stays unbooked. The simulator's
// journal says what was charged, the stand-in's invoices what was booked.
#include "payment_fixture.h"
#include "zvt_simulator.h"

#include "dev_json.h"
#include "config/server_config.h"
#include "providers/device_settings.h"
#include "routing/router.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/sumup_service.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "services/terminal/zvt_terminal_service.h"
#include "settings/presentation/zvt_terminal_functions_screen_state.h"
#include "utils/money.h"
#include "utils/preferences.h"

#include "support/http_relay.h"
#include "support/silent_name_server.h"
#include "support/tcp_peers.h"

#include <QDate>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include "support/temp_preferences.h"
#include "support/signed_in_till.h"
#include "support/toast_recorder.h"

#include <functional>

namespace velquarin::test {
namespace {

using namespace std::chrono_literals;

const QString kApprovedOpen = QStringLiteral("Zahlung genehmigt – Rechnung wird gebucht...");

class CardPaymentTest : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        terminal = std::make_unique<sim::ZvtSimulator>();
        ASSERT_TRUE(terminal->listen(0));
        pointTerminals(terminal->port(), terminal->port());
    }

    // The generic ZVT settings and the branch terminals at these ports.
    void pointTerminals(quint16 generic, quint16 branchTerminal)
    {
        QSqlDatabase &db = server().db();
        QJsonObject settings = dev::jsonObject(
            dev::scalar(db, QStringLiteral("SELECT data FROM zvt_settings WHERE vendor = 'generic'")));
        settings.insert(QStringLiteral("port"), generic);
        dev::exec(db, QStringLiteral("UPDATE zvt_settings SET data = ? WHERE vendor = 'generic'"), {dev::jsonText(settings)});
        QJsonObject t = dev::jsonObject(
            dev::scalar(db, QStringLiteral("SELECT data FROM zvt_terminals WHERE id = '/zvt-terminal/1'")));
        t.insert(QStringLiteral("port"), branchTerminal);
        dev::exec(db, QStringLiteral("UPDATE zvt_terminals SET data = ? WHERE id = '/zvt-terminal/1'"), {dev::jsonText(t)});
    }

    void next(const QString &behaviour) { terminal->queueBehaviour(*sim::ZvtSimBehaviour::parse(behaviour)); }
    int charges(const sim::ZvtSimulator &t) const
    {
        int n = 0;
        for (const auto &e : t.journal())
            n += e.kind == u"charge" ? 1 : 0;
        return n;
    }
    int charges() const { return charges(*terminal); }

    // A table with a dinner on it, its checkout opened over its order
    // screen with "Karte" chosen.
    CheckoutScreenState &cardTable(const QString &seat, double tip = 0)
    {
        openTable(seat, dinner(), QStringLiteral("active"));
        return checkoutOverOrder(seat, QStringLiteral("/payment/card"), tip);
    }
    bool held(CheckoutScreenState &screen)
    {
        return waitUntil([&] { return screen.cardBookingOpen() && controller().runningJobs() == 0; }, 20s);
    }
    bool paid(CheckoutScreenState &screen)
    {
        return waitUntil([&] { return screen.view() == CheckoutScreenState::View::Success && controller().runningJobs() == 0; }, 20s);
    }
    // Table 101 paid by card (its receipt number `taken`, invoice `number`);
    // table 102's card sale held as unclear without a receipt number.
    void heldBesideABookedCard(QString &taken, QString &number, CheckoutScreenState *&held102)
    {
        CheckoutScreenState &first = cardTable(QStringLiteral("101"));
        first.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(paid(first));
        ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
        taken = QString::number(terminal->journal().first().receiptNumber);
        number = bookedNumber();

        next(QStringLiteral("no-receipt"));
        CheckoutScreenState &screen = cardTable(QStringLiteral("102"));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_TRUE(screen.cardSaleUnclear());
        toasts.clear();
        held102 = &screen;
    }
    // Held again after a try that booked nothing, the waiter told why.
    bool heldWithANotice(CheckoutScreenState &screen)
    {
        return waitUntil([&] { return screen.cardBookingOpen() && controller().runningJobs() == 0 && !toasts.shown.empty(); },
                         20s);
    }
    // None of the numbers in `others` books the unclear hold `screen` (it
    // stays held, unclear, nothing booked); its own receipt number does.
    void booksOnlyWithItsOwn(CheckoutScreenState &screen, const QStringList &others, const QString &own)
    {
        for (const QString &typed : others) {
            SCOPED_TRACE(typed.toStdString());
            toasts.clear();
            screen.rebookCardPayment(typed);
            ASSERT_TRUE(heldWithANotice(screen));
            EXPECT_TRUE(screen.cardSaleUnclear());
            EXPECT_EQ(invoices(), 0) << toasts.texts().join(u'|').toStdString();
        }
        screen.rebookCardPayment(own);
        ASSERT_TRUE(paid(screen));
        EXPECT_EQ(bookedTransactions(), QStringList{own});
    }
    int reversals() const
    {
        int n = 0;
        for (const auto &e : terminal->journal())
            n += e.kind == u"reversal" ? 1 : 0;
        return n;
    }
    // The booked invoices' transaction codes, in the order they were booked.
    QStringList bookedTransactions()
    {
        QStringList out;
        QSqlQuery q = dev::exec(server().db(), QStringLiteral("SELECT data FROM invoices ORDER BY rowid"));
        while (q.next())
            out << dev::jsonObject(q.value(0)).value("transactionCode").toString();
        return out;
    }
    QStringList chargedReceipts() const
    {
        QStringList out;
        for (const auto &e : terminal->journal()) {
            if (e.kind == u"charge")
                out << QString::number(e.receiptNumber);
        }
        return out;
    }

    // A sale of `amount` and its reversal run by hand in the terminal
    // functions of "ZVT Terminal": the sale's receipt number and the
    // reversal's own slip number.
    void saleReversedInTheFunctions(const QString &amount, QString &sold, QString &slip)
    {
        ZvtTerminalFunctionsScreenState functions;
        functions.setProviderId(QStringLiteral("zvt"));
        functions.attach(*m_scope);
        functions.tap(QStringLiteral("sale"));
        ASSERT_EQ(functions.dialog(), QStringLiteral("amount"));
        ASSERT_TRUE(functions.submitAmount(amount));
        ASSERT_TRUE(waitUntil([&] { return functions.log().size() == 1 && !functions.busy(); }));
        sold = QString::number(terminal->journal().last().receiptNumber);
        functions.tap(QStringLiteral("reversal"));
        ASSERT_EQ(functions.dialog(), QStringLiteral("confirm"));
        functions.confirm();
        ASSERT_TRUE(waitUntil([&] { return functions.log().size() == 2 && !functions.busy(); }));
        slip = QString::number(terminal->journal().last().receiptNumber);
    }

    // Every invoice at the amount its receipt number was charged with.
    void eachInvoiceHasItsCharge()
    {
        const auto journal = terminal->journal();
        QSqlQuery q = dev::exec(server().db(), QStringLiteral("SELECT data FROM invoices"));
        while (q.next()) {
            const QJsonObject invoice = dev::jsonObject(q.value(0));
            const QString code = invoice.value("transactionCode").toString();
            const auto charge = std::find_if(journal.cbegin(), journal.cend(), [&](const auto &e) {
                return e.kind == u"charge" && QString::number(e.receiptNumber) == code;
            });
            EXPECT_TRUE(charge != journal.cend() && charge->amountCents == std::llround(invoice.value("total").toDouble() * 100))
                << "invoice at " << invoice.value("total").toDouble() << " for receipt " << code.toStdString() << ", charged "
                << (charge != journal.cend() ? charge->amountCents : -1);
        }
    }

    // The generic terminal's sale waits 2.5 s for a completion that never comes.
    void waitBrieflyForACompletion()
    {
        auto &zvt = *dynamic_cast<ZvtTerminalService *>(context().paymentProviderRegistry().get(QStringLiteral("zvt")));
        ZvtTerminalService::Limits limits;
        limits.sale = std::chrono::milliseconds(2500);
        zvt.setLimits(limits);
    }

    std::unique_ptr<sim::ZvtSimulator> terminal;
};

class PaymentExactlyOnceCard : public CardPaymentTest {};

TEST_F(PaymentExactlyOnceCard, AnApprovedSaleIsBookedOnceWithTheTerminalsData)
{
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"), 2.0);
    QStringList statuses;
    QObject::connect(&screen, &CheckoutScreenState::stateChanged, &screen,
                     [&] { statuses << screen.processingStatus(); });
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(screen));
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
                            [](const QString &s) { return s.endsWith(QStringLiteral(" Zahlung wird gestartet...")); }));
    ASSERT_EQ(charges(), 1);
    EXPECT_EQ(terminal->journal().first().amountCents, qint64(std::llround((2 * 16.9 + 4.2 + 2.0) * 100)));
    // The success view names what was charged: the bill and the tip.
    EXPECT_EQ(parts().status.paidTotalText(), formatCurrency(2 * 16.9 + 4.2 + 2.0));
    EXPECT_EQ(invoices(), 1);

    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent.first().json();
    EXPECT_EQ(body.value("transactionCode").toString(), QString::number(terminal->journal().first().receiptNumber));
    EXPECT_DOUBLE_EQ(body.value("tipAmount").toDouble(), 2.0);
    EXPECT_EQ(body.value("payment").toString(), QStringLiteral("/payment/card"));
    const QJsonObject details = body.value("paymentDetails").toObject();
    EXPECT_FALSE(details.value("provider").toString().isEmpty());
    EXPECT_EQ(details.value("statusInformation").toObject().value("resultCode").toInt(-1), 0);
    ASSERT_FALSE(details.value("receiptLines").toArray().isEmpty());
    // Stored with the invoice, and no full card number anywhere in it.
    const QString stored = dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices")).toString();
    EXPECT_TRUE(stored.contains(QStringLiteral("transactionCode")));
    EXPECT_TRUE(stored.contains(QStringLiteral("paymentDetails")));
    const QString pan = details.value("statusInformation").toObject().value("pan").toString();
    EXPECT_TRUE(pan.endsWith(QStringLiteral("1234")) && pan.count(u'*') == pan.size() - 4) << pan.toStdString();
    EXPECT_FALSE(controller().pendingBooking(BranchId::from(u"1"), SeatId::from(u"101")));

    // The receipt carries the terminal's lines; the drawer stays shut.
    ASSERT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
    EXPECT_TRUE(receipt->jobs().first().text.contains(QStringLiteral("Zahlung AKZEPTIERT")));
    EXPECT_EQ(kicks(*drawer), 0);
}

TEST_F(PaymentExactlyOnceCard, ARefusedBookingIsBookedAgainWithoutASecondSale)
{
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    const Cart cart = *screen.core().state.cart;
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Processing);  // the checkout cannot be left
    EXPECT_EQ(screen.processingStatus(), kApprovedOpen);
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen: ")));
    EXPECT_EQ(invoices(), 0);

    // "Bezahlen" again charges nothing: the open booking stays on offer.
    screen.processPayment(QStringLiteral("print"));
    spin(200ms);  // shows that nothing is charged
    EXPECT_TRUE(screen.cardBookingOpen());
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(checkouts().size(), 1);

    screen.rebookCardPayment();
    ASSERT_TRUE(paid(screen));
    EXPECT_FALSE(screen.cardBookingOpen());
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value("idempotencyKey"), sent[1].json().value("idempotencyKey"));
    EXPECT_EQ(sent[0].json().value("transactionCode"), sent[1].json().value("transactionCode"));
    EXPECT_FALSE(controller().approvedBooking(BranchId::from(u"1"), SeatId::from(u"101"), cart.id));
}

// The stand-in refuses the booking (the terminal's receipt number is booked
// already): the waiter reads the server's reason, never its answer's JSON,
// for the card sale, for its "Erneut buchen" and for a part of the bill.
TEST_F(PaymentExactlyOnceCard, AServerRefusalIsToldInTheServersWords)
{
    const QString refusal = QStringLiteral("Die Belegnummer 1 des Terminals gehört bereits zu Rechnung 1006.");
    const QString shown = QStringLiteral("Fehler beim Abschließen: ") + refusal;
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(409, refusal), 3);

    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    EXPECT_TRUE(toasted(MessageKind::Error, shown)) << toasts.texts().join(u'|').toStdString();

    toasts.clear();
    screen.rebookCardPayment();
    ASSERT_TRUE(heldWithANotice(screen));
    EXPECT_TRUE(toasted(MessageKind::Error, shown)) << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(invoices(), 0);

    toasts.clear();
    openTable(QStringLiteral("102"), dinner(), QStringLiteral("active"));
    CheckoutScreenState &part = splitCheckoutOverOrder(QStringLiteral("102"), {0});
    part.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(part));
    EXPECT_TRUE(toasted(MessageKind::Error, shown)) << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(invoices(), 0);
    for (const auto &t : toasts.shown)
        EXPECT_FALSE(t.text.contains(u'{')) << t.text.toStdString();
}

// The booking of an approved sale failed and the till is closed while its
// checkout holds the sale (a real process end): the checkout ending asks the
// server once more, the quit waits for that answer as for the kitchen's
// tickets, and the till ends cleanly with the sale booked once.
TEST_F(PaymentExactlyOnceCard, AnApprovedSaleHeldAtTheQuitIsBookedBeforeTheTillEnds)
{
    openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    const auto till = startTill(QStringLiteral("101"), QStringLiteral("/payment/card quit"));
    const bool ended = waitUntil([&] { return till->process.state() == QProcess::NotRunning; }, 90s);
    const std::string output = ended ? till->process.readAll().toStdString() : till->kill();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(till->process.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(till->process.exitCode(), 0) << output;
    EXPECT_TRUE(QFile::exists(till->folder.filePath(QStringLiteral("settled-1")))) << output;
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value("idempotencyKey"), sent[1].json().value("idempotencyKey"));
    EXPECT_EQ(sent[0].json().value("transactionCode"), sent[1].json().value("transactionCode"));
}

// The same quit while the server holds that last booking past the quit's
// wait: the till still ends cleanly (nothing cut off touches what has
// gone), and started again on the same preferences it books the sale once.
TEST_F(PaymentExactlyOnceCard, ABookingStillOnItsWayAtTheQuitIsBookedOnceAtTheNextStart)
{
    openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    auto relay = std::make_unique<HttpRelay>(server().port());
    relay->delayNext("/api/cart/checkout", 0);  // the first booking goes through (and fails)
    relay->holdNext("/api/cart/checkout");      // the one the checkout's end sends waits
    const auto till = startTill(QStringLiteral("101"), QStringLiteral("/payment/card quit"), relay->url());
    const bool ended = waitUntil([&] { return till->process.state() == QProcess::NotRunning; }, 90s);
    const std::string output = ended ? till->process.readAll().toStdString() : till->kill();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(relay->held(), 1) << output;
    relay.reset();  // the held booking never arrives
    EXPECT_EQ(till->process.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(till->process.exitCode(), 0) << output;
    EXPECT_EQ(invoices(), 0);

    {
        Preferences prefs(till->preferences);
        prefs.setString(QStringLiteral("server_url"), server().baseUrl());
        ASSERT_TRUE(prefs.sync());
    }
    AppContext again(std::make_unique<Preferences>(till->preferences));
    AppScope scope(again);
    signInAsStaff(scope);
    ASSERT_TRUE(waitUntil([&] { return invoices() == 1 && again.paymentController().runningJobs() == 0; }));
    await(again.paymentController().whenIdle());
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(charges(), 1);
}

// The server refused the booking of an approved sale and the till ended (a
// real process end). Started again on the same preferences it books that
// sale once, with the terminal's data, and charges nothing more.
TEST_F(PaymentExactlyOnceCard, ARestartBookingTheApprovedSaleOnce)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    const auto till = startTill(QStringLiteral("101"), QStringLiteral("/payment/card"));
    // The approval is kept before its booking is sent.
    const bool refused = waitUntil([&] { return checkouts().size() == 1; }, 60s);
    till->process.kill();
    till->process.waitForFinished();
    ASSERT_TRUE(refused) << till->process.readAll().toStdString();
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 0);

    // The till again, on the same preferences: signing in (one state change
    // after another) sends the booking once.
    QStringList notices;
    AppContext again(std::make_unique<Preferences>(till->preferences));
    QObject::connect(&again.paymentController(), &PaymentController::notice,
                     [&](const PaymentNotice &n) { notices << n.message; });
    AppScope scope(again);
    signInAsStaff(scope);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && again.paymentController().runningJobs() == 0; }));
    await(again.paymentController().whenIdle());
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(charges(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value("idempotencyKey"), sent[1].json().value("idempotencyKey"));
    EXPECT_EQ(sent[1].json().value("transactionCode"), sent[0].json().value("transactionCode"));
    EXPECT_TRUE(sent[1].json().contains("paymentDetails"));
    EXPECT_FALSE(again.paymentController().approvedBooking(BranchId::from(u"1"), SeatId::from(u"101"), cart.id));
    // The booking found made, and the guest's receipt with the terminal's lines.
    ASSERT_EQ(notices.size(), 2) << notices.join(u'|').toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("gebucht: Rechnung"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[1].startsWith(QStringLiteral("Bon wurde gedruckt"))) << notices[1].toStdString();
    ASSERT_EQ(receipt->jobs().size(), 1);
    EXPECT_TRUE(receipt->jobs().first().text.contains(QStringLiteral("Zahlung AKZEPTIERT")));
}

TEST_F(PaymentExactlyOnceCard, RefusedSalesBookNothingAndTheNextTryChargesOnce)
{
    struct Case {
        const char *behaviour;
        MessageKind toast;
        const char *message;
    };
    const Case cases[] = {
        {"decline=05", MessageKind::Error, "Zahlung abgelehnt"},
        {"abort", MessageKind::Warning, "Zahlung am Terminal abgebrochen"},
        {"close-before-status", MessageKind::Error, "Verbindung zum Terminal unterbrochen"},
        // A record whose result code could not be read is kept as a possible
        // approval; the terminal's own abort after it says nothing was taken.
        {"extra-field=unknowable,decline=05", MessageKind::Error, "Zahlung abgelehnt"},
    };
    int seat = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        const int before = invoices();
        const int chargedBefore = charges();
        toasts.clear();
        next(QString::fromLatin1(c.behaviour));
        CheckoutScreenState &screen = cardTable(QString::number(seat++));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Checkout);
        EXPECT_FALSE(screen.cardBookingOpen());
        EXPECT_TRUE(toasted(c.toast, QString::fromUtf8(c.message)));
        EXPECT_EQ(invoices(), before);
        EXPECT_EQ(charges(), chargedBefore);

        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(paid(screen));
        EXPECT_EQ(invoices(), before + 1);
        EXPECT_EQ(charges(), chargedBefore + 1);
    }
}

// The terminal reports an approval the till cannot take as a whole: the
// completion never comes (the link breaks, or the terminal never got the
// till's acknowledgement and counted nothing), no receipt number. Nothing
// is booked on the till's own judgement: the table is held as unclear,
// named as the toast names it; the waiter books it with the receipt number
// from the terminal or marks it as not charged, and each charge is booked
// once.
TEST_F(PaymentExactlyOnceCard, AnApprovalTheTillCannotTakeWholeIsHeldUntilTheWaiterChecked)
{
    enum Waiter { TypesTheReceiptNumber, MarksNotCharged };
    struct Case {
        const char *behaviour;
        bool charged;
        const char *reason;
        bool filledIn;
        Waiter waiter;
    } cases[] = {
        // No completion: the reported number is named, not filled in.
        {"close-after-status", true, "nicht abgeschlossen", false, TypesTheReceiptNumber},
        {"ack-lost", false, "nicht abgeschlossen", false, MarksNotCharged},
        // The terminal gave up on the sale (the till's acknowledgement lost)
        // and an 80 00 reached the till where the completion belongs.
        {"ack-answer", false, "nicht abgeschlossen", false, MarksNotCharged},
        {"no-receipt", true, "ohne Beleg-Nr.", false, TypesTheReceiptNumber},
    };
    waitBrieflyForACompletion();
    int seat = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        const QString table = QString::number(seat++);
        const int charged = charges(), booked = invoices();
        toasts.clear();
        next(QString::fromLatin1(c.behaviour));
        CheckoutScreenState &screen = cardTable(table);
        ASSERT_TRUE(waitUntil([&] { return screen.core().state.seat.has_value(); }));
        const QString seatName = screen.core().state.seat->name;
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        EXPECT_EQ(charges() - charged, c.charged ? 1 : 0);
        EXPECT_EQ(invoices(), booked);
        EXPECT_TRUE(screen.cardSaleUnclear());
        EXPECT_TRUE(screen.processingStatus().startsWith(unclearSaleText(seatName)))
            << screen.processingStatus().toStdString();
        EXPECT_TRUE(screen.processingStatus().contains(QString::fromUtf8(c.reason))) << screen.processingStatus().toStdString();
        // What the terminal reported (a charge it did not count has a number too).
        const QString reported = QString::number(terminal->journal().isEmpty() ? 0 : terminal->journal().last().receiptNumber);
        EXPECT_EQ(screen.cardReceiptNumber().isEmpty(), !c.filledIn);
        if (c.filledIn && c.charged)
            EXPECT_EQ(screen.cardReceiptNumber(), reported);
        // A new sale of the table waits until the waiter has looked.
        screen.processPayment(QStringLiteral("print"));
        spin(200ms);  // shows that nothing is charged
        EXPECT_TRUE(screen.cardBookingOpen());
        EXPECT_EQ(charges() - charged, c.charged ? 1 : 0);

        if (c.waiter == MarksNotCharged) {
            screen.markCardNotCharged();
            ASSERT_EQ(screen.view(), CheckoutScreenState::View::Checkout);
            screen.processPayment(QStringLiteral("print"));
        } else {
            screen.rebookCardPayment(reported);
        }
        ASSERT_TRUE(paid(screen));
        EXPECT_EQ(charges() - charged, 1);
        EXPECT_EQ(invoices(), booked + 1);
        ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
        ASSERT_FALSE(checkouts().empty()) << "the till sent no checkout";
        EXPECT_EQ(checkouts().last().json().value("transactionCode").toString(),
                  QString::number(terminal->journal().last().receiptNumber));
    }
}

// The terminal approves another amount than asked (45,00 or 20,00 for
// 38,00), an approval without an amount, or one with a second amount. The
// waiter books it with the terminal's data: no invoice books 38,00 on that
// charge; the hold says why and offers the reversal, which leaves nothing
// charged.
TEST_F(PaymentExactlyOnceCard, AnApprovalForAnotherAmountIsNotBookedAndOffersTheReversal)
{
    struct Case {
        const char *behaviour;
        const char *why;
    } cases[] = {
        {"amount=4500", "Terminal meldet 45,00 € statt 38,00 €"},
        {"amount=2000", "Terminal meldet 20,00 € statt 38,00 €"},
        {"status=27008700420b000042", "Terminal meldet keinen lesbaren Betrag für 38,00 €"},
        {"status=270004000000003800040000000038008700420b000042", "Terminal meldet keinen lesbaren Betrag für 38,00 €"},
    };
    int seat = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        next(QString::fromLatin1(c.behaviour));
        CheckoutScreenState &screen = cardTable(QString::number(seat++));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_TRUE(screen.cardSaleUnclear());
        ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
        ASSERT_EQ(terminal->openChargeCount(), 1);
        const QString receipt = QString::number(terminal->journal().last().receiptNumber);

        toasts.clear();
        screen.rebookCardPayment(receipt);
        ASSERT_TRUE(heldWithANotice(screen)) << screen.processingStatus().toStdString();
        EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen: ") + QString::fromUtf8(c.why)))
            << toasts.texts().join(u'|').toStdString();
        EXPECT_EQ(invoices(), 0);
        EXPECT_FALSE(screen.cardSaleUnclear());
        EXPECT_TRUE(screen.processingStatus().startsWith(QString::fromUtf8(c.why) + QStringLiteral(" – nicht gebucht")))
            << screen.processingStatus().toStdString();
        ASSERT_TRUE(screen.canReverseCard());

        toasts.clear();
        screen.reverseCardPayment();
        screen.confirmReversal();
        ASSERT_TRUE(waitUntil([&] { return !screen.isProcessing() && controller().runningJobs() == 0; }))
            << screen.processingStatus().toStdString();
        EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("Kartenzahlung storniert")))
            << toasts.texts().join(u'|').toStdString();
        EXPECT_EQ(terminal->openChargeCount(), 0);
        EXPECT_EQ(invoices(), 0);
    }
}

TEST_F(PaymentExactlyOnceCard, TheScreenGoneDuringTheSaleStillBooksTheApproval)
{
    next(QStringLiteral("late=500"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() > 0; }));
    // Navigated away while the guest holds the card to the terminal: the
    // page stack drops the checkout and the order screen, and they go.
    m_scope->router().go(QStringLiteral("/map/1"));
    ASSERT_TRUE(waitUntil([&] { return !screen.isShown(); }));
    m_parts.reset();
    m_checkout.reset();
    m_order.reset();
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
}

TEST_F(PaymentExactlyOnceCard, ACardPaymentLocksTheTillLikeCash)
{
    await(context().deviceLockAfterCheckoutProvider().setLockAfterCheckout(true));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(screen));
    EXPECT_TRUE(waitUntil([&] { return m_scope->router().location() == QStringLiteral("/select-staff"); }));
}

TEST_F(PaymentExactlyOnceCard, BezahlenTappedTwiceWhileTheTerminalRunsStartsOneSale)
{
    next(QStringLiteral("late=5000"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() > 0; }));
    // A second checkout of the same table while the terminal works joins it.
    const auto other = secondCheckout(QStringLiteral("101"), QStringLiteral("/payment/card"));
    ASSERT_GT(controller().runningJobs(), 0);
    other->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(screen));
    ASSERT_TRUE(waitUntil([&] { return other->view() == CheckoutScreenState::View::Success; }));
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().size(), 1);
}

TEST_F(PaymentExactlyOnceCard, AnOpenBookingReversedAtTheTerminalLeavesNothingCharged)
{
    // Refused: no invoice carries the charge, so it may be reversed.
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                         dev::DevReply::error(409, QStringLiteral("Zahlungsart gesperrt")), 1);
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    const Cart cart = *screen.core().state.cart;
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_FALSE(terminal->journal().empty()) << "no sale journaled: " << screen.processingStatus().toStdString();
    const int receiptNumber = terminal->journal().first().receiptNumber;

    screen.reverseCardPayment();
    screen.confirmReversal();
    screen.confirmReversal();  // a double tap sends one reversal
    ASSERT_TRUE(waitUntil([&] { return !screen.isProcessing(); }));
    EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("Kartenzahlung storniert")));
    const auto journal = terminal->journal();
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[1].kind, QStringLiteral("reversal"));
    EXPECT_EQ(journal[1].reversedReceipt, receiptNumber);
    EXPECT_EQ(terminal->openChargeCount(), 0);
    EXPECT_EQ(invoices(), 0);
    EXPECT_FALSE(controller().approvedBooking(BranchId::from(u"1"), SeatId::from(u"101"), cart.id));
    EXPECT_FALSE(controller().pendingBooking(BranchId::from(u"1"), SeatId::from(u"101")));
}

// The terminal finishes a sale after the till gave up on it and sends its
// approval right after the next registration: the sale it belongs to is
// held as unclear (the waiter hears of it), the new sale is not sent, and
// the table is charged and booked once.
TEST_F(PaymentExactlyOnceCard, AnApprovalAfterTheNextRegistrationIsHeldNotDropped)
{
    ZvtTerminalService &zvt = *dynamic_cast<ZvtTerminalService *>(context().paymentProviderRegistry().get(QStringLiteral("zvt")));
    ZvtTerminalService::Limits limits;
    limits.sale = 1500ms;
    zvt.setLimits(limits);
    QStringList notices;
    QObject::connect(&controller(), &PaymentController::notice, [&](const PaymentNotice &n) { notices << n.message; });
    next(QStringLiteral("after-registration"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Keine Antwort vom ")));
    EXPECT_EQ(charges(), 0);

    toasts.clear();
    screen.processPayment(QStringLiteral("print"));
    // The screen reads the run's outcome after the controller has ended it.
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && controller().runningJobs() == 0 && !screen.isProcessing(); }));
    EXPECT_TRUE(notices.first().contains(QStringLiteral(" ungeklärt – bitte am Terminal prüfen"))) << notices.first().toStdString();
    EXPECT_EQ(charges(), 1);
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("ZVT Terminal hat eine frühere Zahlung über ")));

    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_TRUE(screen.cardSaleUnclear());
    // Its completion never reached the till: named, typed from the slip.
    EXPECT_EQ(screen.cardReceiptNumber(), QString());
    ASSERT_FALSE(terminal->journal().empty()) << "no sale journaled: " << screen.processingStatus().toStdString();
    const QString slip = QString::number(terminal->journal().first().receiptNumber);
    EXPECT_TRUE(screen.processingStatus().contains(unconfirmedReceiptText(slip.toInt()))) << screen.processingStatus().toStdString();
    screen.rebookCardPayment(slip);
    ASSERT_TRUE(paid(screen));
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
}

// "Mit Terminaldaten buchen" with a receipt number another invoice carries
// already (the waiter misread the slip): refused, the sale stays held, and
// the right number books it once.
TEST_F(PaymentExactlyOnceCard, AReceiptNumberAnotherInvoiceCarriesIsNotBookedAgain)
{
    QString taken, number;
    CheckoutScreenState *held102 = nullptr;
    ASSERT_NO_FATAL_FAILURE(heldBesideABookedCard(taken, number, held102));
    CheckoutScreenState &screen = *held102;
    screen.rebookCardPayment(taken);
    ASSERT_TRUE(held(screen));
    EXPECT_TRUE(screen.cardSaleUnclear());
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Beleg-Nr. %1 ist bereits auf Rechnung %2 gebucht").arg(taken, number)));
    EXPECT_TRUE(screen.processingStatus().contains(QStringLiteral("Beleg-Nr. %1 ist bereits").arg(taken)));
    EXPECT_EQ(invoices(), 1);

    ASSERT_FALSE(terminal->journal().empty()) << "no sale journaled: " << screen.processingStatus().toStdString();
    screen.rebookCardPayment(QString::number(terminal->journal().last().receiptNumber));
    ASSERT_TRUE(paid(screen));
    EXPECT_EQ(invoices(), 2);
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
}

// A terminal is what it is, whatever a setting calls it or writes its
// address, whatever ID it reports after a restart. Table 101 is paid on the
// generic "ZVT Terminal" (127.0.0.1); the card method is then mapped to the
// branch terminal "Theke", and table 102's sale there is held without a
// receipt number. "Theke" is:
//  - the very terminal at the same address (one terminal under two names);
//  - another one reporting the same terminal ID (one terminal to the acquirer);
//  - the very terminal at "localhost", and 102's approval did not read (its
//    record names no terminal ID);
//  - the very terminal through a second port forwarded to it, 102's approval
//    unread;
//  - the very terminal at the same address, restarted meanwhile under
//    another terminal ID, its receipt numbers and journal going on.
// A number typed for 102 that belongs to the terminal's other invoices or
// reversals is refused everywhere; 102's own number books it, once.
enum class Theke { SameAddress, OtherTerminalOneId, Localhost, ForwardedPort, NewIdAfterRestart };
struct TerminalCase {
    const char *name;
    Theke theke;
    const char *heldAs;  // how 102's sale ends: its approval without a number, or not read
};
void PrintTo(const TerminalCase &c, std::ostream *os) { *os << c.name; }

class OneTerminalWhateverItsName : public PaymentExactlyOnceCard, public ::testing::WithParamInterface<TerminalCase> {
protected:
    void SetUp() override
    {
        PaymentExactlyOnceCard::SetUp();
        if (GetParam().theke == Theke::NewIdAfterRestart) {
            // A terminal that keeps its journal and numbers across a restart.
            terminal = std::make_unique<sim::ZvtSimulator>(sim::ZvtSimulator::Options{{}, m_journal.filePath("zvt.jsonl")});
            ASSERT_TRUE(terminal->listen(0));
            pointTerminals(terminal->port(), terminal->port());
        }
    }

    // "Theke" as the case has it, and the terminal it reaches.
    sim::ZvtSimulator &pointTheke()
    {
        switch (GetParam().theke) {
        case Theke::OtherTerminalOneId: {
            EXPECT_TRUE(m_other.listen(0));
            pointTerminals(terminal->port(), m_other.port());
            // The second terminal's numbers run ahead: a sale and its reversal.
            auto direct = ZvtTerminalService::forTerminal(context().apiClient(), "x", "x", "127.0.0.1", m_other.port(),
                                                          defaultZvtTerminalPassword());
            PaymentRequest request;
            request.amount = 1;
            EXPECT_TRUE(await(direct->startSale(request)).isSuccess());
            EXPECT_TRUE(await(direct->reversalOfLastTransaction()).isSuccess());
            return m_other;
        }
        case Theke::Localhost:
            thekeAt(QStringLiteral("localhost"), terminal->port());
            break;
        case Theke::ForwardedPort:
            m_forward = std::make_unique<TcpForward>(terminal->port());
            thekeAt(QStringLiteral("127.0.0.1"), m_forward->port());
            break;
        case Theke::SameAddress:
        case Theke::NewIdAfterRestart:
            break;
        }
        return *terminal;
    }
    sim::ZvtSimulator &theke() { return GetParam().theke == Theke::OtherTerminalOneId ? m_other : *terminal; }
    // The case's restart, once the terminal's first sales are done.
    void restartWhereTheCaseSays()
    {
        if (GetParam().theke != Theke::NewIdAfterRestart)
            return;
        const quint16 port = terminal->port();
        terminal.reset();
        terminal = std::make_unique<sim::ZvtSimulator>(
            sim::ZvtSimulator::Options{{}, m_journal.filePath("zvt.jsonl"), 52500999});
        ASSERT_TRUE(terminal->listen(port));
    }
    void thekeAt(const QString &host, quint16 port)
    {
        QSqlDatabase &db = server().db();
        QJsonObject t = dev::jsonObject(dev::scalar(db, QStringLiteral("SELECT data FROM zvt_terminals WHERE id = '/zvt-terminal/1'")));
        t.insert(QStringLiteral("host"), host);
        t.insert(QStringLiteral("port"), port);
        dev::exec(db, QStringLiteral("UPDATE zvt_terminals SET data = ? WHERE id = '/zvt-terminal/1'"), {dev::jsonText(t)});
    }
    // Table 102 on "Theke", its sale held as the case says: its own number.
    QString heldAtTheke(CheckoutScreenState *&held102)
    {
        context().zvtTerminalDirectory().setMappedTerminalId(QStringLiteral("/payment/card"), QStringLiteral("/zvt-terminal/1"));
        theke().queueBehaviour(*sim::ZvtSimBehaviour::parse(QString::fromLatin1(GetParam().heldAs)));
        const int before = charges(theke());
        CheckoutScreenState &screen = cardTable(QStringLiteral("102"));
        screen.processPayment(QStringLiteral("print"));
        EXPECT_TRUE(held(screen));
        EXPECT_TRUE(screen.cardSaleUnclear());
        EXPECT_EQ(charges(theke()), before + 1);
        held102 = &screen;
        return QString::number(theke().journal().last().receiptNumber);
    }
    // What the waiter types off the slip beside the number: its amount too
    // where the sale's approval did not read.
    QString slipAmount() const
    {
        return QByteArray(GetParam().heldAs).startsWith("broken") ? QStringLiteral("38,00") : QString();
    }
    // Its own number books it, once.
    void booksWithItsOwn(CheckoutScreenState &screen, const QString &own)
    {
        screen.rebookCardPayment(own, slipAmount());
        ASSERT_TRUE(paid(screen)) << screen.processingStatus().toStdString();
        EXPECT_EQ(bookedTransactions().last(), own);
        // The booking names every ID the till knows the device by (the one
        // it reports, the one from before its restart), so the stand-in's
        // receipt check knows it by them too.
        const QJsonArray ids = checkouts().last().json().value("paymentDetails").toObject().value("terminalIds").toArray();
        EXPECT_TRUE(ids.contains(QStringLiteral("52500123"))) << QJsonDocument(ids).toJson().toStdString();
    }

    QTemporaryDir m_journal;
    sim::ZvtSimulator m_other;
    std::unique_ptr<TcpForward> m_forward;
};

TEST_P(OneTerminalWhateverItsName, ATypedNumberAnotherInvoiceOfItCarriesIsRefusedEverywhere)
{
    pointTheke();
    CheckoutScreenState &first = cardTable(QStringLiteral("101"));
    first.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(first));
    ASSERT_EQ(charges(), 1);
    const QString taken = QString::number(terminal->journal().first().receiptNumber);
    const QString number = bookedNumber();
    ASSERT_NO_FATAL_FAILURE(restartWhereTheCaseSays());

    CheckoutScreenState *held102 = nullptr;
    const QString own = heldAtTheke(held102);
    ASSERT_TRUE(held102);
    CheckoutScreenState &screen = *held102;
    ASSERT_NE(own, taken);

    // The booking.
    toasts.clear();
    screen.rebookCardPayment(taken, slipAmount());
    ASSERT_TRUE(heldWithANotice(screen));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Beleg-Nr. %1 ist bereits auf Rechnung %2 gebucht").arg(taken, number)))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(invoices(), 1);

    // The reversal.
    toasts.clear();
    screen.reverseCardPayment(taken);
    screen.confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && screen.cardBookingOpen(); }));
    EXPECT_TRUE(toasted(MessageKind::Error,
                        QStringLiteral("Stornierung fehlgeschlagen: Beleg-Nr. %1 ist auf Rechnung %2 gebucht").arg(taken, number)))
        << toasts.texts().join(u'|').toStdString();

    // The terminal functions' list, both ways.
    ZvtTerminalFunctionsScreenState functions;
    functions.setProviderId(QStringLiteral("zvt"));
    functions.attach(*m_scope);
    const QVariantList rows = functions.openCardSales();
    ASSERT_EQ(rows.size(), 1);
    const QString key = rows.first().toMap().value("key").toString();
    toasts.clear();
    functions.bookOpenSale(key, taken, slipAmount());
    ASSERT_TRUE(waitUntil([&] { return !functions.busy() && controller().runningJobs() == 0 && !toasts.shown.empty(); }));
    EXPECT_TRUE(std::any_of(toasts.shown.begin(), toasts.shown.end(), [&](const ShownToast &t) {
        return t.kind == MessageKind::Error && t.text.contains(QStringLiteral("Beleg-Nr. %1 ist bereits auf Rechnung %2").arg(taken, number));
    })) << toasts.texts().join(u'|').toStdString();
    toasts.clear();
    functions.reverseOpenSale(key, taken);
    functions.confirm();
    ASSERT_TRUE(waitUntil([&] { return !functions.busy() && !toasts.shown.empty(); }));
    EXPECT_TRUE(toasted(MessageKind::Error,
                        QStringLiteral("Stornierung fehlgeschlagen: Beleg-Nr. %1 ist auf Rechnung %2 gebucht").arg(taken, number)))
        << toasts.texts().join(u'|').toStdString();
    functions.dispose();
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(reversals(), 0);
    EXPECT_EQ(terminal->openChargeCount() + (&theke() == &m_other ? m_other.openChargeCount() : 0), 2);

    booksWithItsOwn(screen, own);
    EXPECT_EQ(invoices(), 2);
    EXPECT_EQ(bookedTransactions(), (QStringList{taken, own}));
}

// A charge reversed at the terminal (in the terminal functions of "ZVT
// Terminal": a sale and its reversal) is never booked by a hold of that
// terminal under another name, address or ID: neither its number nor the
// reversal's own slip.
TEST_P(OneTerminalWhateverItsName, ANumberReversedAtItIsNeverBookedByAHoldOfIt)
{
    pointTheke();
    QString sold, slip;
    ASSERT_NO_FATAL_FAILURE(saleReversedInTheFunctions(QStringLiteral("38,00"), sold, slip));
    ASSERT_EQ(reversals(), 1);
    ASSERT_NO_FATAL_FAILURE(restartWhereTheCaseSays());

    CheckoutScreenState *held102 = nullptr;
    const QString own = heldAtTheke(held102);
    ASSERT_TRUE(held102);
    CheckoutScreenState &screen = *held102;
    for (const QString &typed : {sold, slip}) {
        SCOPED_TRACE(typed.toStdString());
        if (typed == own)
            continue;  // another terminal's own number
        toasts.clear();
        screen.rebookCardPayment(typed, slipAmount());
        ASSERT_TRUE(heldWithANotice(screen));
        EXPECT_TRUE(screen.cardSaleUnclear());
        EXPECT_TRUE(toasts.texts().join(u'|').contains(QStringLiteral("Beleg-Nr. %1 ").arg(typed)))
            << toasts.texts().join(u'|').toStdString();
        EXPECT_EQ(invoices(), 0) << toasts.texts().join(u'|').toStdString();
    }
    booksWithItsOwn(screen, own);
    EXPECT_EQ(invoices(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, OneTerminalWhateverItsName,
    ::testing::Values(TerminalCase{"OneTerminalUnderTwoNames", Theke::SameAddress, "no-receipt"},
                      TerminalCase{"TwoTerminalsWithOneId", Theke::OtherTerminalOneId, "no-receipt"},
                      TerminalCase{"LocalhostAndItsAddress", Theke::Localhost, "broken=tlv"},
                      TerminalCase{"ASecondPortForwardedToIt", Theke::ForwardedPort, "broken=tlv"},
                      TerminalCase{"AnotherIdAfterARestart", Theke::NewIdAfterRestart, "no-receipt"}),
    [](const auto &info) { return std::string(info.param.name); });

// A typed receipt number is checked with the terminal before it is booked
// or reversed: when the terminal's answer to that question is lost (it
// never comes, or the link closes), the number is not booked on a guess nor
// reversed: the sale stays held and says so. Asked again once the terminal
// answers, the sale's own number books it.
TEST_F(PaymentExactlyOnceCard, ATypedNumberTheTerminalCouldNotConfirmIsHeld)
{
    next(QStringLiteral("no-receipt"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("102"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_TRUE(screen.cardSaleUnclear());
    const QString own = QString::number(terminal->journal().last().receiptNumber);
    const QString notChecked =
        QStringLiteral("Beleg-Nr. %1 nicht geprüft, Terminal antwortet nicht – bitte am Terminal prüfen und erneut eingeben")
            .arg(own);

    ZvtTerminalService &zvt = *dynamic_cast<ZvtTerminalService *>(context().paymentProviderRegistry().get(QStringLiteral("zvt")));
    for (const auto lost : {sim::ZvtSimulator::RepeatReceiptAnswer::Silent, sim::ZvtSimulator::RepeatReceiptAnswer::Close}) {
        SCOPED_TRACE(int(lost));
        terminal->setRepeatReceiptAnswer(lost);
        // The till waits for the answer as long as its own limit says; a
        // shorter one keeps the test short.
        ZvtTerminalService::Limits limits;
        limits.enquiry = 1500ms;
        zvt.setLimits(limits);
        toasts.clear();
        screen.rebookCardPayment(own);
        ASSERT_TRUE(heldWithANotice(screen));
        EXPECT_TRUE(toasted(MessageKind::Error, notChecked)) << toasts.texts().join(u'|').toStdString();
        EXPECT_TRUE(screen.cardSaleUnclear());
        EXPECT_TRUE(screen.processingStatus().contains(notChecked)) << screen.processingStatus().toStdString();
        EXPECT_EQ(invoices(), 0);

        toasts.clear();
        screen.reverseCardPayment(own);
        screen.confirmReversal();
        ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && screen.cardBookingOpen(); }));
        EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Stornierung fehlgeschlagen: ") + notChecked))
            << toasts.texts().join(u'|').toStdString();
        EXPECT_EQ(reversals(), 0);
        zvt.setLimits({});
    }

    terminal->setRepeatReceiptAnswer(sim::ZvtSimulator::RepeatReceiptAnswer::Answer);
    screen.rebookCardPayment(own);
    ASSERT_TRUE(paid(screen)) << screen.processingStatus().toStdString();
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
}

// A receipt number the terminal has not issued yet (a typo on a held
// sale's slip) is no charge of the sale: refused with the terminal's last
// number, and the sale's own number books it; the next guest's sale takes
// the next number and books too.
TEST_F(PaymentExactlyOnceCard, AReceiptNumberTheTerminalHasNotIssuedIsNotBooked)
{
    next(QStringLiteral("no-receipt"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("102"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_TRUE(screen.cardSaleUnclear());
    const int own = terminal->journal().last().receiptNumber;
    toasts.clear();
    screen.rebookCardPayment(QString::number(own + 1));
    ASSERT_TRUE(heldWithANotice(screen));
    EXPECT_TRUE(toasted(MessageKind::Error,
                        QStringLiteral("Beleg-Nr. %1 hat das Terminal noch nicht vergeben (zuletzt Beleg-Nr. %2)").arg(own + 1).arg(own)))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_TRUE(screen.cardSaleUnclear());
    EXPECT_EQ(invoices(), 0);

    screen.rebookCardPayment(QString::number(own));
    ASSERT_TRUE(paid(screen));
    CheckoutScreenState &next = cardTable(QStringLiteral("103"));
    next.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(next));
    EXPECT_EQ(invoices(), 2);
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
}

// A reversal whose answer never comes may have been carried out: the
// charge it names is not booked by "Erneut buchen" (the server takes
// bookings again) until the waiter has looked at the terminal.
TEST_F(PaymentExactlyOnceCard, AReversalWithoutAnAnswerKeepsTheSaleFromBeingBooked)
{
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                         dev::DevReply::error(409, QStringLiteral("Zahlungsart gesperrt")), 1);
    ZvtTerminalService &zvt = *dynamic_cast<ZvtTerminalService *>(context().paymentProviderRegistry().get(QStringLiteral("zvt")));
    ZvtTerminalService::Limits limits;
    limits.reversal = 1500ms;
    zvt.setLimits(limits);
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    next(QStringLiteral("silent"));
    screen.reverseCardPayment();
    screen.confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return screen.cardBookingOpen() && screen.cardSaleUnclear(); }));
    EXPECT_TRUE(screen.processingStatus().contains(QStringLiteral("Storno der Beleg-Nr. ")))
        << screen.processingStatus().toStdString();
    EXPECT_EQ(screen.cardReceiptNumber(), QString());

    screen.rebookCardPayment();
    EXPECT_TRUE(waitUntil([&] { return toasted(MessageKind::Warning, QStringLiteral("Bitte die Beleg-Nr. vom Terminal eingeben")); }));
    EXPECT_EQ(invoices(), 0);
    EXPECT_EQ(checkouts().size(), 1);
    EXPECT_TRUE(screen.cardBookingOpen());
}

// ---- through the checkout screen, over the order screen of the same table ----

// The booking's answer is lost after the stand-in booked it: the order
// screen under the checkout sees the table closed and goes to the map, the
// approval goes with its own cart (asked once more, found booked), and the
// next guest at the table pays their own bill with a sale of their own.
TEST_F(PaymentExactlyOnceCard, ALostBookingAnswerStaysWithItsCheckoutAndTheNextGuestPaysOnce)
{
    openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
    // Twice: the network layer sends once more when a connection closes unanswered.
    server().cutAnswers("POST", QStringLiteral("/api/cart/checkout"), 2);
    CheckoutScreenState &first = checkoutOverOrder(QStringLiteral("101"), QStringLiteral("/payment/card"));
    const QString firstCart = first.core().state.cart->id;
    first.processPayment(QStringLiteral("print"));
    // The order screen beneath sees the table closed: this till's own
    // booking, found by asking once more; the checkout shows its success.
    ASSERT_TRUE(waitUntil([&] { return first.view() == CheckoutScreenState::View::Success; }));
    ASSERT_TRUE(waitUntil([&] { return m_scope->router().location().startsWith(QStringLiteral("/map/")); }));
    EXPECT_FALSE(toasted(MessageKind::Warning, QStringLiteral("Tisch wurde abgeschlossen")));
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() == 0 && !controller().openCardSale(BranchId::from(u"1"), SeatId::from(u"101"), firstCart); }));
    EXPECT_EQ(invoices(), 1);

    // The next guest: one drink, €5,90.
    CartItem water = cartLine(QStringLiteral("l9"), QStringLiteral("/product/wasser"), QStringLiteral("Mineralwasser"), 1, 1, 10, 5.9);
    openTable(QStringLiteral("101"), {water}, QStringLiteral("active"));
    CheckoutScreenState &next = checkoutOverOrder(QStringLiteral("101"), QStringLiteral("/payment/card"));
    EXPECT_FALSE(next.cardBookingOpen());
    next.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(next));
    ASSERT_EQ(charges(), 2);
    EXPECT_EQ(terminal->journal()[1].amountCents, 590);
    EXPECT_EQ(reversals(), 0);
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(QStringLiteral("/seat/101")))));
}

// A background resend books the open payment while its checkout holds:
// the hold view leaves for the success view, and a checkout still showing
// that cart cannot have the terminal charge it again.
TEST_F(PaymentExactlyOnceCard, ABookingConfirmedElsewhereEndsTheHoldAndNoSaleFollows)
{
    openTable(QStringLiteral("102"), dinner(), QStringLiteral("active"));
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    CheckoutScreenState &holding = checkoutOverOrder(QStringLiteral("102"), QStringLiteral("/payment/card"));
    const QString cartId = holding.core().state.cart->id;

    // A second checkout of the table, its cart loaded before the payment.
    CheckoutScreenState stale;
    stale.setBranchId(QStringLiteral("1"));
    stale.setSeatId(QStringLiteral("102"));
    stale.attach(*m_scope);
    CheckoutParts staleParts(stale.core());
    ASSERT_TRUE(waitUntil([&] { return stale.view() == CheckoutScreenState::View::Checkout; }));
    staleParts.methods.select(QStringLiteral("/payment/card"));
    QObject::connect(&stale, &CheckoutScreenState::tipDialogRequested, &stale,
                     [&stale] { QTimer::singleShot(0, &stale, [&stale] { stale.answerTip(QVariant(0.0)); }); });

    holding.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(holding));
    EXPECT_FALSE(holding.canReverseCard());  // the server may have booked it

    controller().resend(BranchId::from(u"1"), SeatId::from(u"102"), cartId);
    ASSERT_TRUE(paid(holding));
    EXPECT_EQ(invoices(), 1);

    stale.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return !stale.isProcessing() && controller().runningJobs() == 0; }));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Dieser Tisch ist bereits bezahlt")));
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
}

// "Zahlung am Terminal stornieren" asks first; only "Stornieren" sends it.
TEST_F(PaymentExactlyOnceCard, TheCheckoutAsksBeforeItReversesACharge)
{
    openTable(QStringLiteral("103"), dinner(), QStringLiteral("active"));
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                         dev::DevReply::error(409, QStringLiteral("Zahlungsart gesperrt")), 1);
    CheckoutScreenState &screen = checkoutOverOrder(QStringLiteral("103"), QStringLiteral("/payment/card"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_TRUE(screen.canReverseCard());

    screen.reverseCardPayment();
    ASSERT_FALSE(terminal->journal().empty()) << "no sale journaled: " << screen.processingStatus().toStdString();
    EXPECT_TRUE(screen.reversalQuestion().contains(QString::number(terminal->journal().first().receiptNumber)))
        << screen.reversalQuestion().toStdString();
    screen.cancelReversal();
    spin(300ms);  // shows that no reversal is sent
    EXPECT_EQ(reversals(), 0);
    EXPECT_TRUE(screen.cardBookingOpen());

    screen.reverseCardPayment();
    screen.confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return screen.view() == CheckoutScreenState::View::Checkout; }));
    EXPECT_EQ(reversals(), 1);
    EXPECT_EQ(terminal->openChargeCount(), 0);
    EXPECT_EQ(invoices(), 0);
}

// Fields the till does not read around the terminal's result code: a
// decline stays a decline, an approval keeps its receipt number, and an
// answer the till cannot read holds the table until the waiter has looked
// at the terminal.
TEST_F(PaymentExactlyOnceCard, OnlyAnApprovalTheTillReadIsBooked)
{
    struct Case {
        const char *behaviour;
        int charged;
        int booked;
    } cases[] = {
        {"extra-field=before,decline-complete=05", 0, 0},
        {"extra-field=after", 1, 1},
        // Unreadable: booked with the receipt number and the amount read off
        // the terminal's slip.
        {"extra-field=unknowable", 1, 1},
    };
    int seat = 104;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        const QString table = QString::number(seat++);
        const int charged = charges(), booked = invoices();
        openTable(table, dinner(), QStringLiteral("active"));
        next(QString::fromLatin1(c.behaviour));
        CheckoutScreenState &screen = checkoutOverOrder(table, QStringLiteral("/payment/card"));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(waitUntil([&] { return (!screen.isProcessing() || screen.cardBookingOpen()) && controller().runningJobs() == 0; }));
        if (screen.cardSaleUnclear()) {
            EXPECT_TRUE(screen.processingStatus().contains(QStringLiteral(" ungeklärt – bitte am Terminal prüfen")));
            ASSERT_FALSE(terminal->journal().empty()) << "no sale journaled: " << screen.processingStatus().toStdString();
            EXPECT_TRUE(screen.cardAmountUnread());
            screen.rebookCardPayment(QString::number(terminal->journal().last().receiptNumber), QStringLiteral("38,00"));
        }
        if (c.booked)
            ASSERT_TRUE(paid(screen));
        else
            EXPECT_EQ(screen.view(), CheckoutScreenState::View::Checkout);
        EXPECT_EQ(charges() - charged, c.charged);
        EXPECT_EQ(invoices() - booked, c.booked);
    }
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
    // The card's name reaches the back office without the terminal's padding.
    int named = 0;
    for (const auto &request : checkouts()) {
        const QString name =
            request.json().value("paymentDetails").toObject().value("statusInformation").toObject().value("cardName").toString();
        named += name.isEmpty() ? 0 : 1;
        if (!name.isEmpty())
            EXPECT_EQ(name, QStringLiteral("Mastercard"));
    }
    EXPECT_GT(named, 0);
}

// The till is killed (SIGKILL) while the terminal holds the completion after
// the approval it acknowledged, or after the sale command left and before
// the terminal answered. Started again on the same preferences it books
// neither: a stored approval without its completion is not known to be
// charged. The table is held until the waiter has looked at the terminal,
// named as the notice names it, the approval's receipt number named as
// unconfirmed (its completion never came) for the waiter to type from the
// slip; nothing is charged twice and each charge is booked once.
TEST_F(PaymentExactlyOnceCard, ATillKilledDuringTheSaleNeverChargesTwice)
{
    struct Case {
        const char *name;
        const char *behaviour;
        bool approved;
    } cases[] = {
        {"killed in the approval window", "hold=30000", true},
        {"killed before the terminal answered", "late=30000", false},
    };
    auto saleCommands = [this] {
        int n = 0;
        for (const QByteArray &frame : terminal->framesReceived())
            n += frame.startsWith(QByteArray("\x06\x01", 2)) ? 1 : 0;
        return n;
    };
    int seat = 110;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QString::number(seat++);
        const int charged = charges(), booked = invoices(), sales = saleCommands();
        openTable(table, dinner());
        next(QString::fromLatin1(c.behaviour));

        const auto till = startTill(table, QStringLiteral("/payment/card"));
        const QString preferences = till->preferences;
        // The moment that matters: the terminal counted the charge (the till
        // acknowledged the approval), or it has the sale command.
        const bool reached = waitUntil(
            [&] { return c.approved ? charges() > charged : saleCommands() > sales; }, 60s);
        till->process.kill();  // SIGKILL
        till->process.waitForFinished();
        ASSERT_TRUE(reached) << till->process.readAll().toStdString();
        spin(300ms);  // shows that nothing more is charged or booked
        EXPECT_EQ(charges() - charged, c.approved ? 1 : 0);
        EXPECT_EQ(invoices(), booked);

        // The till again, on the same preferences.
        AppContext again(std::make_unique<Preferences>(preferences));
        AppScope scope(again);
        const ToastRecorder told(scope.toasts(), true);
        signInAsStaff(scope);
        auto noticed = [&](const QString &part) { return told.contains(part); };
        ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral(" ungeklärt – bitte am Terminal prüfen")); }))
            << told.texts().join(u'|').toStdString();
        spin(300ms);  // shows that nothing is booked
        EXPECT_EQ(invoices(), booked);
        EXPECT_FALSE(noticed(QStringLiteral(" gebucht: Rechnung ")));
        QString told1;
        for (const QString &t : told.texts()) {
            if (t.contains(QStringLiteral(" ungeklärt")))
                told1 = t.section(u'\n', 0, 0);
        }
        // The table's checkout holds the sale.
        CheckoutScreenState checkout;
        checkout.setBranchId(QStringLiteral("1"));
        checkout.setSeatId(table);
        QObject::connect(&checkout, &CheckoutScreenState::tipDialogRequested, &checkout, [&checkout] {
            QTimer::singleShot(0, &checkout, [&checkout] { checkout.answerTip(QVariant(0.0)); });
        });
        checkout.attach(scope);
        CheckoutParts parts(checkout.core());
        ASSERT_TRUE(waitUntil([&] { return checkout.cardSaleUnclear(); }));
        EXPECT_EQ(checkout.processingStatus().section(u'\n', 0, 0), told1);
        EXPECT_FALSE(told1.contains(QStringLiteral("Tisch ") + table)) << told1.toStdString();
        EXPECT_EQ(charges() - charged, c.approved ? 1 : 0);
        if (c.approved) {
            // The waiter checks the terminal's slip: the number is there.
            ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
            const QString slip = QString::number(terminal->journal().last().receiptNumber);
            EXPECT_EQ(checkout.cardReceiptNumber(), QString());
            EXPECT_TRUE(checkout.processingStatus().contains(unconfirmedReceiptText(slip.toInt())))
                << checkout.processingStatus().toStdString();
            checkout.rebookCardPayment(slip);
        } else {
            EXPECT_EQ(checkout.cardReceiptNumber(), QString());
            parts.methods.select(QStringLiteral("/payment/card"));
            checkout.markCardNotCharged();
            ASSERT_EQ(checkout.view(), CheckoutScreenState::View::Checkout);
            checkout.processPayment(QStringLiteral("print"));
        }
        ASSERT_TRUE(waitUntil([&] {
            return checkout.view() == CheckoutScreenState::View::Success && again.paymentController().runningJobs() == 0;
        }));
        await(again.paymentController().whenIdle());
        await(again.kitchenDispatcher().whenIdle());
        EXPECT_EQ(charges() - charged, 1);
        EXPECT_EQ(invoices(), booked + 1);
        EXPECT_EQ(bookedTransactions(), chargedReceipts());
    }
}

// The server refused the booking of an approved sale, the waiter reversed
// it at the terminal, and the till was killed (SIGKILL) once the terminal
// had carried out the reversal, before its completion reached the till.
// Started again, the till books nothing: the sale is held as unclear,
// naming the reversal, and "Erneut buchen" without the waiter's number from
// the terminal books nothing either.
TEST_F(PaymentExactlyOnceCard, AReversalCutShortByAKillIsNeverBookedAtTheNextStart)
{
    const Cart cart = openTable(QStringLiteral("121"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                         dev::DevReply::error(409, QStringLiteral("Zahlungsart gesperrt")), 1);
    next(QStringLiteral("approve"));
    next(QStringLiteral("hold=30000"));  // the reversal's completion waits
    const auto till = startTill(QStringLiteral("121"), QStringLiteral("/payment/card reverse"));
    const bool reversed = waitUntil([&] { return reversals() == 1; }, 60s);
    const std::string output = till->kill();
    ASSERT_TRUE(reversed) << output;
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(terminal->openChargeCount(), 0);
    EXPECT_EQ(invoices(), 0);

    AppContext again(std::make_unique<Preferences>(till->preferences));
    AppScope scope(again);
    const ToastRecorder told(scope.toasts(), true);
    signInAsStaff(scope);
    ASSERT_TRUE(waitUntil([&] { return told.contains(QStringLiteral(" ungeklärt – bitte am Terminal prüfen")); }))
        << told.texts().join(u'|').toStdString();
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    EXPECT_TRUE(told.contains(QStringLiteral("Storno der Beleg-Nr. ") +
                              QString::number(terminal->journal().first().receiptNumber)))
        << told.texts().join(u'|').toStdString();
    await(again.paymentController().whenIdle());
    spin(300ms);  // shows that nothing is booked
    EXPECT_EQ(invoices(), 0);
    EXPECT_EQ(checkouts().size(), 1);

    // The table's checkout holds it.
    auto checkout = std::make_unique<CheckoutScreenState>();
    checkout->setBranchId(QStringLiteral("1"));
    checkout->setSeatId(QStringLiteral("121"));
    checkout->attach(scope);
    ASSERT_TRUE(waitUntil([&] { return checkout->cardSaleUnclear(); }));
    EXPECT_EQ(checkout->cardReceiptNumber(), QString());
    checkout->rebookCardPayment();
    spin(500ms);  // shows that nothing is booked
    EXPECT_EQ(invoices(), 0);
    // Nor with the number of the reversal the hold names: that charge is gone.
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    const QString reversedReceipt = QString::number(terminal->journal().first().receiptNumber);
    checkout->rebookCardPayment(reversedReceipt);
    ASSERT_TRUE(waitUntil([&] {
        return told.contains(QStringLiteral("Storno der Beleg-Nr. %1 wurde an das Terminal gesendet – diese Beleg-Nr. "
                                            "wird nicht gebucht").arg(reversedReceipt)) &&
               checkout->cardSaleUnclear() && again.paymentController().runningJobs() == 0;
    })) << told.texts().join(u'|').toStdString();
    EXPECT_EQ(invoices(), 0);
    // Nor with the reversal's own slip number: the till kept it before it
    // acknowledged the reversal.
    ASSERT_EQ(terminal->journal().size(), 2);
    const QString slip = QString::number(terminal->journal().last().receiptNumber);
    checkout->rebookCardPayment(slip);
    ASSERT_TRUE(waitUntil([&] {
        return told.contains(QStringLiteral("Beleg-Nr. %1 ist der Beleg eines Stornos – sie wird nicht gebucht").arg(slip)) &&
               checkout->cardSaleUnclear() && again.paymentController().runningJobs() == 0;
    })) << told.texts().join(u'|').toStdString();
    EXPECT_EQ(invoices(), 0);
    EXPECT_EQ(checkouts().size(), 1);
    // The terminal's journal shows the reversal: not charged, the table is open.
    checkout->markCardNotCharged();
    EXPECT_EQ(checkout->view(), CheckoutScreenState::View::Checkout);
    EXPECT_FALSE(again.paymentController().openCardSale(BranchId::from(u"1"), SeatId::from(u"121"), cart.id));
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(terminal->openChargeCount(), 0);
}

// A value voucher with a cash or a card payment, and the voucher's use never
// reached the server: the server failed it and the till was ended, the till
// died while it was on its way, or the till died between the terminal's
// completed sale and the booking. Started again, the till books and records
// the use once; the card was charged once, for the rest after the voucher.
TEST_F(PaymentExactlyOnceCard, AVoucherWhoseUseDidNotReachTheServerIsRedeemedOnceAtTheNextStart)
{
    enum Break { RefusedByTheServer, KilledOnTheWay, KilledBeforeTheBookingArrived };
    struct Case {
        const char *method;
        const char *code;
        double value;
        Break breaks;
    } cases[] = {{"/payment/cash", "GUTSCHEIN10", 10, RefusedByTheServer},
                 {"/payment/card", "GUTSCHEIN20", 20, KilledOnTheWay},
                 {"/payment/card", "GUTSCHEIN50", 15, KilledBeforeTheBookingArrived}};
    dev::exec(server().db(), QStringLiteral("UPDATE vouchers SET remaining_value = 15 WHERE code = 'GUTSCHEIN50'"));
    int seat = 112;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + ' ' + c.code);
        const QString table = QString::number(seat++), code = QString::fromLatin1(c.code);
        auto remaining = [&] {
            return dev::scalar(server().db(), QStringLiteral("SELECT remaining_value FROM vouchers WHERE code = ?"), {code})
                .toDouble();
        };
        const int charged = charges(), booked = invoices();
        openTable(table, dinner());
        auto relay = std::make_unique<HttpRelay>(server().port());
        if (c.breaks == RefusedByTheServer) {
            // The server fails the use; the till's own resend of it is held
            // on its way until after the kill, whenever the till sends it.
            relay->failNext("/api/pos/voucher/redeem", 503);
            relay->holdNext("/api/pos/voucher/redeem");
        } else if (c.breaks == KilledOnTheWay) {
            relay->delayNext("/api/pos/voucher/redeem", 0, 600000);
        } else {
            relay->delayNext("/api/cart/checkout", 0, 600000);
        }
        const auto till = startTill(table, QString::fromLatin1(c.method) + u' ' + code, relay->url());
        // Killed once the use was refused (its resend held), or while the
        // use or the booking is on its way.
        const bool reached = c.breaks == RefusedByTheServer
                                 ? waitUntil([&] { return relay->delivered("/api/pos/voucher/redeem") == 1; }, 60s)
                                 : waitUntil([&] { return relay->waitingRules() == 0; }, 60s);
        const std::string output = till->kill();
        relay.reset();
        ASSERT_TRUE(reached) << output;
        ASSERT_EQ(invoices(), booked + (c.breaks == KilledBeforeTheBookingArrived ? 0 : 1));
        ASSERT_EQ(remaining(), c.value);

        // The till again, on the same preferences, at the stand-in itself.
        {
            Preferences prefs(till->preferences);
            prefs.setString(QStringLiteral("server_url"), server().baseUrl());
            ASSERT_TRUE(prefs.sync());
        }
        AppContext again(std::make_unique<Preferences>(till->preferences));
        AppScope scope(again);
        signInAsStaff(scope);
        EXPECT_TRUE(waitUntil([&] { return remaining() == 0; }));
        await(again.paymentController().whenIdle());
        EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions WHERE code = ?"), {code})
                      .toInt(),
                  1);
        EXPECT_EQ(invoices(), booked + 1);
        const bool card = c.method == std::string_view("/payment/card");
        EXPECT_EQ(charges() - charged, card ? 1 : 0);
        if (card && !terminal->journal().empty())  // no charge: the count above fails
            EXPECT_EQ(terminal->journal().last().amountCents, 3800 - qint64(c.value * 100));
    }
}

// GUTSCHEIN50 with 35,40 left pays table 101 (38,00) but for 2,60, which
// the guest pays by card with a 2,00 tip; the voucher's use is refused
// after the booking (redeemed elsewhere meanwhile). The terminal took 4,60:
// the correction names 4,60 on the card, the tip in it, as already paid,
// not the 2,60 of the bill alone.
TEST_F(PaymentExactlyOnceCard, AVoucherRefusedAfterACardPaymentNamesTheTipAsPaid)
{
    dev::exec(server().db(), QStringLiteral("UPDATE vouchers SET remaining_value = 35.4 WHERE code = 'GUTSCHEIN50'"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"), 2.0);
    parts().vouchers.tapChip();
    parts().vouchers.setCodeText(QStringLiteral("GUTSCHEIN50"));
    parts().vouchers.validate();
    ASSERT_TRUE(waitUntil([&] { return parts().vouchers.isApplied() && !parts().vouchers.isValidating(); }));
    ASSERT_EQ(parts().bill.amountDueText(), QStringLiteral("€2,60"));
    server().injectReply("POST", QStringLiteral("/api/pos/voucher/redeem"),
                         dev::DevReply::error(409, QStringLiteral("Restwert des Gutscheins reicht nicht (0,00 €).")));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return !screen.isProcessing() && controller().runningJobs() == 0; }));

    ASSERT_EQ(charges(), 1) << "the terminal's journal";
    EXPECT_EQ(terminal->journal().first().amountCents, 460);
    const QString table = screen.core().state.seat->name;
    const QString number = bookedNumber();
    EXPECT_TRUE(toasted(MessageKind::Error,
                        QStringLiteral("Gutschein GUTSCHEIN50 bereits eingelöst – €35,40 an %1 noch offen.\n"
                                       "Rechnung %2 wurde storniert und der Tisch wieder geöffnet: bitte dort neu kassieren.\n"
                                       "Bereits bezahlt: €4,60 (Karte, davon €2,00 Trinkgeld).")
                            .arg(table, number)))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_TRUE(dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices WHERE invoice_number = ?"),
                                            {number}))
                    .value("isCanceled")
                    .toBool());

    // The table owes only the voucher's part; paid in cash, the day holds
    // what the guest handed over: 4,60 by card (2,00 of it tip) and 35,40
    // in cash, 38,00 of revenue, and no second charge.
    CheckoutScreenState &again = checkoutOverOrder(QStringLiteral("101"), QStringLiteral("/payment/cash"));
    EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€35,40"));
    again.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(again));
    EXPECT_EQ(charges(), 1);
    const QJsonObject day =
        await(context().apiClient().get(QStringLiteral("/api/pos/closing/1/") + QDate::currentDate().toString(Qt::ISODate)))
            .object();
    EXPECT_EQ(moneyByMethod(day), (QMap<QString, double>{{QStringLiteral("Karte"), 4.6}, {QStringLiteral("Bar"), 35.4}}));
    const QJsonObject summary = day.value("summary").toObject();
    EXPECT_DOUBLE_EQ(summary.value("totalTips").toDouble(), 2);
    EXPECT_DOUBLE_EQ(summary.value("totalRevenue").toDouble(), 38);
    EXPECT_DOUBLE_EQ(summary.value("voucherRedeemedTotal").toDouble(), 0);
}

// Two tills at one table, this one paying by card from a checkout loaded
// before: the second till pays cash or adds a unit, before the card's tap
// or while the terminal's completion is slow after its approval. The table is booked once and for what was charged; no card is
// charged for a bill the server has closed or changed, and a charge no
// invoice carries is held until it is reversed at the terminal.
TEST_F(PaymentExactlyOnceCard, TwoTillsPayingOneTableBookItOnceAndNoChargeStaysUnbooked)
{
    enum Other { PaysBeforeTheTap, AddsAUnitBeforeTheTap, PaysWhileTheTerminalRuns, AddsAUnitWhileTheTerminalRuns };
    const QString closed = QStringLiteral("Dieser Tisch ist nicht mehr offen"),
                  changed = QStringLiteral("Der Tisch wurde an einer anderen Kasse geändert");
    const QString notStarted = QStringLiteral(" – keine Kartenzahlung gestartet"),
                  toReverse = QStringLiteral(" – die genehmigte Zahlung wurde nicht gebucht. Belastete Positionen buchen oder "
                                             "am Terminal stornieren.");
    struct Case {
        const char *name;
        Other other;
        QString told;
    } cases[] = {
        {"pays before the tap", PaysBeforeTheTap, closed},
        {"adds a unit before the tap", AddsAUnitBeforeTheTap, changed + notStarted},
        {"pays while the terminal runs", PaysWhileTheTerminalRuns, closed},
        {"adds a unit while the terminal runs", AddsAUnitWhileTheTerminalRuns,
         QStringLiteral("Am Terminal 38,00 belastet, Tisch jetzt 42,20") + toReverse},
    };
    int seat = 120;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QString::number(seat++);
        const int charged = charges(), booked = invoices();
        toasts.clear();
        const Cart cart = openTable(table, dinner(), QStringLiteral("active"));
        const auto byCard = secondCheckout(table, QStringLiteral("/payment/card"));
        SecondTill second(server().baseUrl());
        AppContext &other = second.context;
        AppScope &otherScope = second.scope;
        const auto byCash = openCheckout(otherScope, table, QStringLiteral("/payment/cash"));
        auto otherTillActs = [&] {
            if (c.other == PaysBeforeTheTap || c.other == PaysWhileTheTerminalRuns) {
                byCash->processPayment(QStringLiteral("print"));
                return waitUntil(
                    [&] { return byCash->view() == CheckoutScreenState::View::Success && other.paymentController().runningJobs() == 0; }, 20s);
            }
            std::vector<CartItem> more = dinner();
            ++more[1].quantity;
            return await(other.cartService().updateCart(cart.id, more, std::nullopt)).has_value();
        };

        const bool whileTheTerminalRuns = c.other == PaysWhileTheTerminalRuns || c.other == AddsAUnitWhileTheTerminalRuns;
        if (whileTheTerminalRuns) {
            next(QStringLiteral("hold=1500"));
            byCard->processPayment(QStringLiteral("print"));
            ASSERT_TRUE(waitUntil([&] { return charges() > charged; }));
            ASSERT_TRUE(otherTillActs());
            ASSERT_TRUE(held(*byCard));
            ASSERT_TRUE(byCard->canReverseCard());
            byCard->reverseCardPayment();
            byCard->confirmReversal();
            ASSERT_TRUE(waitUntil([&] { return !byCard->cardBookingOpen() && !byCard->isProcessing(); }));
        } else {
            ASSERT_TRUE(otherTillActs());
            byCard->processPayment(QStringLiteral("print"));
            ASSERT_TRUE(waitUntil([&] { return !byCard->isProcessing() && controller().runningJobs() == 0; }));
        }
        const QStringList told = toasts.texts();
        EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const QString &t) { return t.contains(c.told); }))
            << told.join(u'|').toStdString();
        const bool paid = c.other == PaysBeforeTheTap || c.other == PaysWhileTheTerminalRuns;
        EXPECT_EQ(invoices(), booked + (paid ? 1 : 0));
        EXPECT_EQ(charges() - charged, whileTheTerminalRuns ? 1 : 0);
        EXPECT_EQ(terminal->openChargeCount(), 0);
        await(other.paymentController().whenIdle());
        await(other.kitchenDispatcher().whenIdle());
    }
}

// The same for cash: the booking takes the lines the server holds, so a
// table another till added to since this checkout loaded it is not booked
// for more than the guest was shown and paid.
TEST_F(PaymentExactlyOnceCard, ACashBillOfATableChangedAtAnotherTillIsNotBooked)
{
    const QString table = QStringLiteral("125");
    const int booked = invoices();
    toasts.clear();
    const Cart cart = openTable(table, dinner(), QStringLiteral("active"));
    const auto byCash = secondCheckout(table, QStringLiteral("/payment/cash"));
    SecondTill second(server().baseUrl());
    AppContext &other = second.context;
    AppScope &otherScope = second.scope;
    std::vector<CartItem> more = dinner();
    ++more[1].quantity;
    ASSERT_TRUE(await(other.cartService().updateCart(cart.id, more, std::nullopt)).has_value());

    byCash->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return !byCash->isProcessing() && controller().runningJobs() == 0; }));
    EXPECT_EQ(byCash->view(), CheckoutScreenState::View::Checkout);
    const QStringList told = toasts.texts();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const QString &t) {
        return t.contains(QStringLiteral("Der Tisch wurde an einer anderen Kasse geändert. Nichts gebucht."));
    })) << told.join(u'|').toStdString();
    EXPECT_EQ(invoices(), booked);
    await(other.kitchenDispatcher().whenIdle());
}

// One value voucher checked at two tills, and the second till has paid with
// it first: this till's payment, by cash or by card, stops before anything
// is charged or booked, and the voucher is taken once.
TEST_F(PaymentExactlyOnceCard, AVoucherUsedAtAnotherTillMeanwhileIsNotDeductedAgain)
{
    int seat = 125;  // two tables per method, all at the bar
    for (const char *method : {"/payment/cash", "/payment/card"}) {
        SCOPED_TRACE(method);
        const QString code = QString::fromLatin1(std::string_view(method) == "/payment/cash" ? "GUTSCHEIN10" : "GUTSCHEIN20");
        const QString mineTable = QString::number(seat++), theirTable = QString::number(seat++);
        const int charged = charges(), booked = invoices();
        toasts.clear();
        openTable(mineTable, dinner(), QStringLiteral("active"));
        openTable(theirTable, dinner(), QStringLiteral("active"));
        const auto mine = secondCheckout(mineTable, QString::fromLatin1(method));
        SecondTill second(server().baseUrl());
        AppContext &other = second.context;
        AppScope &otherScope = second.scope;
        const auto theirs = openCheckout(otherScope, theirTable, QStringLiteral("/payment/cash"));
        for (CheckoutScreenState *checkout : {mine.get(), theirs.get()}) {
            CheckoutParts p(checkout->core());
            p.vouchers.tapChip();
            p.vouchers.setCodeText(code);
            p.vouchers.validate();
            ASSERT_TRUE(waitUntil([&] { return p.vouchers.isApplied() && !p.vouchers.isValidating(); }));
        }
        theirs->processPayment(QStringLiteral("print"));
        ASSERT_TRUE(waitUntil([&] { return theirs->view() == CheckoutScreenState::View::Success && other.paymentController().runningJobs() == 0; }));
        mine->processPayment(QStringLiteral("print"));
        ASSERT_TRUE(waitUntil([&] { return !mine->isProcessing() && controller().runningJobs() == 0; }));

        EXPECT_EQ(mine->view(), CheckoutScreenState::View::Checkout);
        const QStringList told = toasts.texts();
        EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const QString &t) {
            return t.contains(QStringLiteral("Der Gutschein deckt den abgezogenen Betrag nicht mehr"));
        })) << told.join(u'|').toStdString();
        EXPECT_EQ(invoices(), booked + 1);
        EXPECT_EQ(charges(), charged);
        EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions WHERE code = ?"), {code})
                      .toInt(),
                  1);
        await(other.paymentController().whenIdle());
        await(other.kitchenDispatcher().whenIdle());
        await(context().kitchenDispatcher().whenIdle());
    }
}

// SumUp has no reader SDK here: without the development simulation nothing
// is charged or booked; with it, the payment runs the card path (booked
// once, a refused booking only booked again) and says it was simulated.
TEST_F(PaymentExactlyOnceCard, SumUpWithoutItsReaderBooksNothingAndASimulationSaysSo)
{
    QSqlDatabase &db = server().db();
    QJsonObject settings = dev::jsonObject(dev::scalar(db, QStringLiteral("SELECT data FROM sumup_settings")));
    settings.insert(QStringLiteral("isActive"), true);
    dev::exec(db, QStringLiteral("UPDATE sumup_settings SET data = ?"), {dev::jsonText(settings)});
    PaymentMethod sumUp = method(QStringLiteral("/payment/sumup"), QStringLiteral("SumUp"));
    sumUp.isSumUp = true;
    dev::exec(db, QStringLiteral("INSERT INTO payment_methods(id, position, data) VALUES (?, 9, ?)"),
              {sumUp.id, dev::jsonText(QJsonObject{{"id", sumUp.id}, {"name", sumUp.name}, {"isSumUp", true}})});
    SumUpService &reader = context().paymentProviderRegistry().sumUpService();
    reader.setSimulatedPaymentTime(std::chrono::milliseconds(20));

    reader.setSimulation(false);
    openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
    CheckoutScreenState &screen = checkoutOverOrder(QStringLiteral("101"), sumUp.id);
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(toasted(MessageKind::Warning, QStringLiteral("SumUp ist nicht verfügbar. Bitte überprüfen Sie die Einstellungen.")));
    EXPECT_EQ(invoices(), 0);

    reader.setSimulation(true);
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    screen.rebookCardPayment();
    ASSERT_TRUE(paid(screen));
    EXPECT_EQ(invoices(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].json().value("transactionCode").toString().startsWith(QStringLiteral("MOCK-")));
    EXPECT_EQ(sent[0].json().value("transactionCode"), sent[1].json().value("transactionCode"));  // one payment
    EXPECT_EQ(sent[1].json().value("paymentDetails").toObject().value("mode").toString(), QStringLiteral("Simulation"));
    EXPECT_EQ(charges(), 0);  // the ZVT terminal was never asked
}

// Table 101 paid by card; table 102 held as unclear without a receipt
// number. "Zahlung am Terminal stornieren" with 101's receipt number typed
// is refused: nothing reaches the terminal, 101's invoice keeps its charge,
// and 102's own charge stays held until it is booked.
TEST_F(PaymentExactlyOnceCard, AReversalOfAReceiptNumberABookedInvoiceCarriesIsRefused)
{
    QString taken, number;
    CheckoutScreenState *held102 = nullptr;
    ASSERT_NO_FATAL_FAILURE(heldBesideABookedCard(taken, number, held102));
    CheckoutScreenState &screen = *held102;
    screen.reverseCardPayment(taken);
    screen.confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && screen.cardBookingOpen(); }));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Stornierung fehlgeschlagen: Beleg-Nr. %1 ist auf Rechnung %2 "
                                                           "gebucht").arg(taken, number)))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_TRUE(screen.cardSaleUnclear());
    EXPECT_EQ(reversals(), 0);
    EXPECT_EQ(terminal->openChargeCount(), 2);
    EXPECT_EQ(invoices(), 1);

    ASSERT_FALSE(terminal->journal().empty()) << "no sale journaled: " << screen.processingStatus().toStdString();
    screen.rebookCardPayment(QString::number(terminal->journal().last().receiptNumber));
    ASSERT_TRUE(paid(screen));
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
}

// "Bezahlen" before the checkout's own read of the seat came back (here it
// fails): the hold and the kept sale name the table as the map the till
// already has names it, never by its id.
TEST_F(PaymentExactlyOnceCard, AHoldNamesTheTableFromTheMapTheTillHas)
{
    auto &floor = context().mapDataProvider(BranchId::from(u"1"));
    floor.ensureLoaded();
    ASSERT_TRUE(waitUntil([&] { return floor.value().has_value() && !floor.isLoading(); }));
    openTable(QStringLiteral("105"), dinner(), QStringLiteral("active"));
    OrderCartPart &order = orderCart(QStringLiteral("105"));
    server().injectReply("GET", QStringLiteral("/api/pos/map-data"), dev::DevReply::error(500, QStringLiteral("kaputt")), 20);
    order.checkout();
    CheckoutScreenState &screen = routedCheckout(QStringLiteral("/payment/card"), 0);
    EXPECT_FALSE(screen.core().state.seat.has_value());
    next(QStringLiteral("no-receipt"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    EXPECT_TRUE(screen.processingStatus().startsWith(unclearSaleText(QStringLiteral("Tisch 5"))))
        << screen.processingStatus().toStdString();
    const auto open = controller().openCardSale(BranchId::from(u"1"), SeatId::from(u"105"), screen.core().state.cart->id);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->job.seatName, QStringLiteral("Tisch 5"));
}

// Two tills at one table: this till's link breaks after the approval (held
// as unclear), the other till charges the table's card and books it.
// Booking this till's charge with the terminal's data is refused (the table
// is paid): the hold says so and which receipt to reverse, and once it is
// reversed the guest is charged once, on one invoice.
TEST_F(PaymentExactlyOnceCard, AnUnclearSaleOfATablePaidAtAnotherTillNamesTheReceiptToReverse)
{
    const QString table = QStringLiteral("126");
    openTable(table, dinner(), QStringLiteral("active"));
    const auto byCard = secondCheckout(table, QStringLiteral("/payment/card"));
    next(QStringLiteral("close-after-status"));
    byCard->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(*byCard));
    ASSERT_TRUE(byCard->cardSaleUnclear());
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    const QString receipt = QString::number(terminal->journal().last().receiptNumber);
    EXPECT_TRUE(byCard->processingStatus().contains(unconfirmedReceiptText(receipt.toInt())))
        << byCard->processingStatus().toStdString();

    SecondTill second(server().baseUrl());
    const auto other = openCheckout(second.scope, table, QStringLiteral("/payment/card"));
    other->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] {
        return other->view() == CheckoutScreenState::View::Success && second.context.paymentController().runningJobs() == 0;
    }));
    ASSERT_EQ(charges(), 2);
    const QString othersReceipt = QString::number(terminal->journal().last().receiptNumber);

    toasts.clear();
    byCard->rebookCardPayment(receipt);
    const QString told = QStringLiteral("Tisch inzwischen an anderer Kasse bezahlt – Beleg-Nr. %1 am Terminal stornieren").arg(receipt);
    ASSERT_TRUE(waitUntil([&] { return byCard->cardBookingOpen() && byCard->processingStatus() == told; }))
        << byCard->processingStatus().toStdString();
    EXPECT_TRUE(byCard->canReverseCard());
    EXPECT_EQ(invoices(), 1);

    byCard->reverseCardPayment();
    EXPECT_TRUE(byCard->reversalQuestion().contains(receipt)) << byCard->reversalQuestion().toStdString();
    byCard->confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return !byCard->cardBookingOpen() && !byCard->isProcessing(); }));
    EXPECT_EQ(terminal->openChargeCount(), 1);
    EXPECT_EQ(bookedTransactions(), QStringList{othersReceipt});
    await(second.context.paymentController().whenIdle());
    await(second.context.kitchenDispatcher().whenIdle());
}

// The till killed (SIGKILL) in the approval window, the table then paid at
// another till and a new guest seated. Started again, the till announces
// the sale; the new guest's checkout does not hold it, the terminal
// functions list it with the same choices: booked with the terminal's data
// it is refused (the table is paid) and names the receipt to reverse;
// reversed there, nothing stays charged that no invoice carries.
TEST_F(PaymentExactlyOnceCard, AnUnclearSaleWhoseTableWasClosedElsewhereIsReachedInTheTerminalFunctions)
{
    const QString table = QStringLiteral("127");
    openTable(table, dinner());
    next(QStringLiteral("hold=30000"));
    const auto till = startTill(table, QStringLiteral("/payment/card"));
    const bool reached = waitUntil([&] { return charges() == 1; }, 60s);
    const std::string output = till->kill();
    ASSERT_TRUE(reached) << output;
    const QString receipt = QString::number(terminal->journal().last().receiptNumber);

    // Paid in cash at another till; a new guest sits down.
    CheckoutScreenState &cash = checkoutOverOrder(table, QStringLiteral("/payment/cash"));
    cash.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(paid(cash));
    m_parts.reset();
    m_checkout.reset();
    m_order.reset();
    openTable(table, dinner(), QStringLiteral("active"));

    AppContext again(std::make_unique<Preferences>(till->preferences));
    AppScope scope(again);
    const ToastRecorder told(scope.toasts(), true);
    signInAsStaff(scope);
    ASSERT_TRUE(waitUntil([&] { return told.contains(QStringLiteral(" ungeklärt – bitte am Terminal prüfen")); }))
        << told.texts().join(u'|').toStdString();
    const auto newGuest = openCheckout(scope, table, QStringLiteral("/payment/cash"));
    EXPECT_FALSE(newGuest->cardBookingOpen());

    ZvtTerminalFunctionsScreenState functions;
    functions.setProviderId(QStringLiteral("zvt"));
    functions.attach(scope);
    auto row = [&] {
        const QVariantList rows = functions.openCardSales();
        return rows.size() == 1 ? rows.first().toMap() : QVariantMap{};
    };
    ASSERT_FALSE(row().isEmpty());
    EXPECT_TRUE(row().value("unclear").toBool());
    EXPECT_TRUE(row().value("status").toString().contains(QStringLiteral(" ungeklärt – bitte am Terminal prüfen")));
    EXPECT_TRUE(row().value("status").toString().contains(unconfirmedReceiptText(receipt.toInt())));
    const QString key = row().value("key").toString();

    functions.bookOpenSale(key, receipt);
    const QString paidElsewhere =
        QStringLiteral("Tisch inzwischen an anderer Kasse bezahlt – Beleg-Nr. %1 am Terminal stornieren").arg(receipt);
    ASSERT_TRUE(waitUntil([&] {
        return !functions.busy() && again.paymentController().runningJobs() == 0 && row().value("status") == paidElsewhere;
    })) << row().value("status").toString().toStdString();
    EXPECT_TRUE(row().value("canReverse").toBool());
    EXPECT_EQ(invoices(), 1);

    functions.reverseOpenSale(key, {});
    EXPECT_TRUE(functions.dialogText().contains(receipt)) << functions.dialogText().toStdString();
    functions.confirm();
    ASSERT_TRUE(waitUntil([&] { return !functions.busy() && functions.openCardSales().isEmpty(); }));
    EXPECT_EQ(reversals(), 1);
    EXPECT_EQ(terminal->openChargeCount(), 0);
    EXPECT_EQ(invoices(), 1);
    EXPECT_FALSE(newGuest->cardBookingOpen());
    await(again.paymentController().whenIdle());
}

// Every path that books a held card sale asks one gate. The dinner (38,00)
// is held approved after its booking failed (a 500), or held "nicht
// gebucht" because the approval named no amount or another one; or, held
// after the 500, the table changed at another till since, or its receipt
// was reversed by hand since. Each path books the first and only the first.
TEST_F(PaymentExactlyOnceCard, EveryPathThatBooksAHeldSaleAsksTheOneGate)
{
    enum Path { ErneutBuchen, LeavingTheCheckout, TheNextStart, TheTerminalFunctionsList };
    enum Held { AmountNamed, NoAmount, OtherAmount, TableChanged, ReceiptReversed };
    const struct {
        Path path;
        const char *name;
    } paths[] = {{ErneutBuchen, "Erneut buchen"},
                 {LeavingTheCheckout, "leaving the checkout"},
                 {TheNextStart, "the next start"},
                 {TheTerminalFunctionsList, "the terminal functions' list"}};
    const struct {
        Held held;
        const char *name;
        const char *behaviour;  // else the booking fails once
        bool booked;
    } helds[] = {
        {AmountNamed, "amount named", nullptr, true},
        {NoAmount, "no amount", "status=27008700420b000042", false},
        {OtherAmount, "other amount", "amount=4500", false},
        {TableChanged, "table changed", nullptr, false},
        {ReceiptReversed, "its receipt reversed by hand", nullptr, false},
    };
    const auto invoicesOf = [&](const QString &table) {
        return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM invoices WHERE seat_id = ?"),
                           {QStringLiteral("/seat/") + table})
            .toInt();
    };
    QStringList tables;
    QList<bool> expected;
    int seat = 101;
    for (const auto &p : paths) {
        for (const auto &h : helds) {
            SCOPED_TRACE(std::string(p.name) + ", " + h.name);
            const QString table = QString::number(seat++);
            tables << table;
            expected << h.booked;
            if (h.behaviour)
                next(QString::fromLatin1(h.behaviour));
            else
                server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                                     dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
            CheckoutScreenState &screen = cardTable(table);
            const Cart cart = *screen.core().state.cart;
            screen.processPayment(QStringLiteral("print"));
            ASSERT_TRUE(held(screen));
            ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
            const int receiptNumber = terminal->journal().last().receiptNumber;
            if (h.behaviour) {
                // Held unclear until the waiter typed the slip's number: then
                // held approved, "nicht gebucht".
                ASSERT_TRUE(screen.cardSaleUnclear());
                toasts.clear();
                screen.rebookCardPayment(QString::number(receiptNumber));
                ASSERT_TRUE(waitUntil([&] {
                    return screen.processingStatus().contains(QStringLiteral(" – nicht gebucht")) &&
                           screen.cardBookingOpen() && controller().runningJobs() == 0;
                })) << screen.processingStatus().toStdString();
            }
            ASSERT_FALSE(screen.cardSaleUnclear());
            if (h.held == TableChanged) {
                SecondTill second(server().baseUrl());
                std::vector<CartItem> more = dinner();
                more.push_back(cartLine(QStringLiteral("l3"), QStringLiteral("/product/helles"),
                                        QStringLiteral("Helles 0,5 l"), 1, 0, 20, 4.9));
                ASSERT_TRUE(await(second.context.cartService().updateCart(cart.id, more, std::nullopt)).has_value());
            }
            if (h.held == ReceiptReversed)
                controller().noteReversal(QStringLiteral("zvt"), receiptNumber, std::nullopt);

            switch (p.path) {
            case ErneutBuchen:
                screen.rebookCardPayment();
                ASSERT_TRUE(waitUntil([&] {
                    return controller().runningJobs() == 0 &&
                           (screen.cardBookingOpen() || screen.view() == CheckoutScreenState::View::Success);
                }));
                break;
            case LeavingTheCheckout:
                m_scope->router().go(QStringLiteral("/map/1"));
                ASSERT_TRUE(waitUntil([&] { return !screen.isShown(); }));
                ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
                break;
            case TheNextStart: {
                ASSERT_TRUE(prefs().sync());
                AppContext again(m_tempPrefs.open());
                AppScope scope(again);
                const ToastRecorder told(scope.toasts(), true);
                signInAsStaff(scope);
                ASSERT_TRUE(waitUntil([&] { return !told.texts().isEmpty() && again.paymentController().runningJobs() == 0; },
                                      20s));
                await(again.paymentController().whenIdle());
                break;
            }
            case TheTerminalFunctionsList: {
                ZvtTerminalFunctionsScreenState functions;
                functions.setProviderId(QStringLiteral("zvt"));
                functions.attach(*m_scope);
                const auto open = controller().openCardSale(BranchId::from(u"1"), SeatId::from(table), cart.id);
                ASSERT_TRUE(open.has_value());
                const QString key = open->job.request.idempotencyKey;
                const QVariantList rows = functions.openCardSales();
                ASSERT_TRUE(std::any_of(rows.begin(), rows.end(),
                                        [&](const QVariant &row) { return row.toMap().value("key").toString() == key; }));
                functions.bookOpenSale(key, {});
                ASSERT_TRUE(waitUntil([&] { return !functions.busy() && controller().runningJobs() == 0; }));
                break;
            }
            }
            EXPECT_EQ(invoicesOf(table), h.booked ? 1 : 0);
        }
    }
    // Whatever the checkouts left behind resent (their end asks once more),
    // each charge is booked as the gate decided, once.
    m_scope->router().go(QStringLiteral("/map/1"));
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
    await(controller().whenIdle());
    for (int i = 0; i < tables.size(); ++i)
        EXPECT_EQ(invoicesOf(tables[i]), expected[i] ? 1 : 0) << "table " << tables[i].toStdString();
}

// The terminal charges 45,00 for the 38,00 bill and approves with a record
// the till cannot read: a tag nothing defines in front of the result code,
// a TLV whose length byte runs past the record's end, a record cut inside
// its amount. The waiter reads the receipt number off the slip and books
// the sale on each path that books: "Mit Terminaldaten buchen", "buchen" in
// the terminal functions' list, or taps it while the server fails once and
// then leaves the checkout, quits the till (a child process), or the till
// is killed and started again. No invoice books an amount the terminal did
// not report (the simulator's journal against the stand-in's invoices): the
// hold asks for the slip's amount, and 45,00 typed is not booked on the
// 38,00 bill either; its reversal takes the charge back.
enum class UnreadablePath { MitTerminaldaten, TheTerminalFunctionsList, LeavingTheCheckout, Quitting, KilledAndStartedAgain };
struct UnreadableKind {
    const char *name;
    const char *behaviour;
    const char *held;  // what the checkout's hold says
};
class UnreadableApproval : public CardPaymentTest,
                           public ::testing::WithParamInterface<std::tuple<UnreadableKind, UnreadablePath>> {
protected:
    int invoicesOf(const QString &table)
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM invoices WHERE seat_id = ?"),
                           {QStringLiteral("/seat/") + table})
            .toInt();
    }
    void failOnce()
    {
        server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    }
};

TEST_P(UnreadableApproval, IsNeverBookedAtTheAmountAsked)
{
    const auto &[kind, path] = GetParam();
    const QString noAmount = QStringLiteral("Terminal meldet keinen lesbaren Betrag für 38,00 € – nicht gebucht, bitte "
                                            "den Betrag vom Terminal-Beleg eingeben");
    const QString table = QStringLiteral("101");
    next(QString::fromLatin1(kind.behaviour));
    if (path == UnreadablePath::Quitting || path == UnreadablePath::KilledAndStartedAgain) {
        openTable(table, dinner());
        const bool quit = path == UnreadablePath::Quitting;
        const auto till = startTill(table, quit ? QStringLiteral("/payment/card book quit") : QStringLiteral("/payment/card book"));
        const bool held = till->held();
        if (!held)
            ADD_FAILURE() << till->kill();
        ASSERT_TRUE(held);
        ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
        ASSERT_EQ(terminal->journal().last().amountCents, 4500);
        failOnce();
        till->typeOffTheSlip(QString::number(terminal->journal().last().receiptNumber));
        if (quit) {
            const bool ended = waitUntil([&] { return till->process.state() == QProcess::NotRunning; }, 90s);
            const std::string output = ended ? till->process.readAll().toStdString() : till->kill();
            ASSERT_TRUE(ended) << output;
        } else {
            const bool settled = till->settled();
            const std::string output = till->kill();
            ASSERT_TRUE(settled) << output;
            server().clearInjectedReply("POST", QStringLiteral("/api/cart/checkout"));
            QStringList notices;
            AppContext again(std::make_unique<Preferences>(till->preferences));
            QObject::connect(&again.paymentController(), &PaymentController::notice,
                             [&](const PaymentNotice &n) { notices << n.message; });
            AppScope scope(again);
            signInAsStaff(scope);
            // The start names the hold, or books it.
            ASSERT_TRUE(waitUntil([&] {
                return (!notices.isEmpty() || invoicesOf(table) > 0) && again.paymentController().runningJobs() == 0;
            }));
            await(again.paymentController().whenIdle());
            // The notice says what the hold needs: the slip's amount.
            if (invoicesOf(table) == 0)
                EXPECT_TRUE(notices.join(u'|').contains(QStringLiteral(
                    "Bitte an der Kasse mit dem Betrag vom Terminal-Beleg buchen oder am Terminal stornieren.")))
                    << notices.join(u'|').toStdString();
        }
        server().clearInjectedReply("POST", QStringLiteral("/api/cart/checkout"));
    } else {
        CheckoutScreenState &screen = cardTable(table);
        const Cart cart = *screen.core().state.cart;
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_TRUE(screen.cardSaleUnclear());
        EXPECT_TRUE(screen.processingStatus().contains(QString::fromUtf8(kind.held))) << screen.processingStatus().toStdString();
        EXPECT_TRUE(screen.cardAmountUnread());
        ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
        ASSERT_EQ(terminal->journal().last().amountCents, 4500);
        const int receipt = terminal->journal().last().receiptNumber;
        if (path == UnreadablePath::TheTerminalFunctionsList) {
            ZvtTerminalFunctionsScreenState functions;
            functions.setProviderId(QStringLiteral("zvt"));
            functions.attach(*m_scope);
            const auto open = controller().openCardSale(BranchId::from(u"1"), SeatId::from(table), cart.id);
            ASSERT_TRUE(open.has_value());
            const QString key = open->job.request.idempotencyKey;
            const QVariantList rows = functions.openCardSales();
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const QVariant &r) { return r.toMap().value("key").toString() == key; });
            ASSERT_NE(row, rows.end());
            EXPECT_TRUE(row->toMap().value("amountUnread").toBool());
            functions.bookOpenSale(key, QString::number(receipt));
            ASSERT_TRUE(waitUntil([&] { return !functions.busy() && controller().runningJobs() == 0; }));
            EXPECT_EQ(invoicesOf(table), 0);
            const auto now = controller().openCardSale(BranchId::from(u"1"), SeatId::from(table), cart.id);
            ASSERT_TRUE(now.has_value());
            EXPECT_TRUE(now->otherAmount.startsWith(noAmount)) << now->otherAmount.toStdString();
        } else {
            if (path == UnreadablePath::LeavingTheCheckout)
                failOnce();
            screen.rebookCardPayment(QString::number(receipt));
            ASSERT_TRUE(waitUntil([&] {
                return controller().runningJobs() == 0 &&
                       (screen.cardBookingOpen() || screen.view() == CheckoutScreenState::View::Success);
            }));
            server().clearInjectedReply("POST", QStringLiteral("/api/cart/checkout"));
            EXPECT_EQ(invoicesOf(table), 0);
        }
        if (path == UnreadablePath::MitTerminaldaten) {
            EXPECT_TRUE(screen.processingStatus().startsWith(noAmount)) << screen.processingStatus().toStdString();
            EXPECT_TRUE(screen.cardAmountUnread());
            // The slip's 45,00 is checked against the bill like any amount.
            screen.rebookCardPayment(QString(), QStringLiteral("45,00"));
            ASSERT_TRUE(waitUntil([&] {
                return screen.processingStatus().startsWith(
                           QStringLiteral("Terminal-Beleg zeigt 45,00 € statt 38,00 € – nicht gebucht")) &&
                       screen.cardBookingOpen() && controller().runningJobs() == 0;
            })) << screen.processingStatus().toStdString();
            ASSERT_TRUE(screen.canReverseCard());
            screen.reverseCardPayment();
            screen.confirmReversal();
            ASSERT_TRUE(waitUntil([&] { return !screen.isProcessing() && controller().runningJobs() == 0; }))
                << screen.processingStatus().toStdString();
            EXPECT_EQ(reversals(), 1);
            EXPECT_EQ(terminal->journal().last().reversedReceipt, receipt);
        }
        if (path == UnreadablePath::LeavingTheCheckout) {
            m_scope->router().go(QStringLiteral("/map/1"));
            ASSERT_TRUE(waitUntil([&] { return !screen.isShown(); }));
            ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
            await(controller().whenIdle());
        }
    }
    EXPECT_EQ(invoicesOf(table), 0) << "booked without an amount the terminal reported";
    eachInvoiceHasItsCharge();
}

const char kResultUnreadable[] = "Zahlungsergebnis vom Terminal nicht lesbar – bitte am Terminal prüfen";
const char kAmountUnreadable[] = "Zahlung genehmigt, aber der Betrag ist nicht lesbar – bitte den Betrag vom Terminal-Beleg eingeben";
const UnreadableKind kUnreadableKinds[] = {
    {"UnknownTagBeforeTheResultCode", "extra-field=unknowable,amount=4500", kResultUnreadable},
    {"TlvLengthPastTheRecordsEnd", "broken=tlv,amount=4500", kResultUnreadable},
    {"RecordCutInsideItsAmount", "broken=amount,amount=4500", kResultUnreadable},
    // Result code, 38,00 and the receipt number read, then a tag nothing
    // defines with the terminal's 45,00 behind it; or the receipt number
    // behind it. The 38,00 read before says nothing sure.
    {"SecondAmountBehindAnUnknownTag", "status=2700040000000038008700019904000000004500,amount=4500", kAmountUnreadable},
    {"ReceiptNumberBehindAnUnknownTag", "status=270004000000003800990102870001,amount=4500",
     "Zahlung genehmigt, aber Beleg-Nr. und Betrag sind nicht lesbar – bitte beide vom Terminal-Beleg eingeben"},
};
const UnreadablePath kUnreadablePaths[] = {UnreadablePath::MitTerminaldaten, UnreadablePath::TheTerminalFunctionsList,
                                           UnreadablePath::LeavingTheCheckout, UnreadablePath::Quitting,
                                           UnreadablePath::KilledAndStartedAgain};
std::string unreadableCaseName(const ::testing::TestParamInfo<UnreadableApproval::ParamType> &info)
{
    static const char *const paths[] = {"MitTerminaldatenBuchen", "TheTerminalFunctionsList", "LeavingTheCheckout",
                                        "Quitting", "KilledAndStartedAgain"};
    return std::string(std::get<0>(info.param).name) + "_" + paths[int(std::get<1>(info.param))];
}
INSTANTIATE_TEST_SUITE_P(KindsAndPaths, UnreadableApproval,
                         ::testing::Combine(::testing::ValuesIn(kUnreadableKinds), ::testing::ValuesIn(kUnreadablePaths)),
                         unreadableCaseName);

// The same unreadable approval when the terminal charged 38,00: booked once
// the waiter typed the slip's amount too ("Erneut buchen" after the gate
// asked for it), at that amount, with the slip's receipt number.
TEST_F(PaymentExactlyOnceCard, AnUnreadableApprovalIsBookedWithTheAmountTypedOffItsSlip)
{
    next(QStringLiteral("broken=tlv"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_TRUE(screen.cardSaleUnclear());
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    const QString receipt = QString::number(terminal->journal().last().receiptNumber);
    screen.rebookCardPayment(receipt);
    ASSERT_TRUE(waitUntil([&] {
        return screen.processingStatus().contains(QStringLiteral(" – nicht gebucht")) && screen.cardBookingOpen() &&
               controller().runningJobs() == 0;
    })) << screen.processingStatus().toStdString();
    EXPECT_EQ(invoices(), 0);
    ASSERT_TRUE(screen.cardAmountUnread());

    // What the slip field cannot read is refused with its reason, at the
    // checkout and in the terminal functions' list alike, and nothing runs.
    ZvtTerminalFunctionsScreenState functions;
    functions.setProviderId(QStringLiteral("zvt"));
    functions.attach(*m_scope);
    const auto open = controller().openCardSale(BranchId::from(u"1"), SeatId::from(u"101"),
                                                screen.core().state.cart->id);
    ASSERT_TRUE(open.has_value());
    const qsizetype sent = checkouts().size();
    for (const QString typed : {"0", "-38,00", "38,00 €", "38,001", "1e9", "38.00.00"}) {
        SCOPED_TRACE(typed.toStdString());
        toasts.clear();
        screen.rebookCardPayment(QString(), typed);
        functions.bookOpenSale(open->job.request.idempotencyKey, QString(), typed);
        const QString refusal = QStringLiteral("Betrag vom Terminal-Beleg: ") + readTypedAmount(typed).error;
        ASSERT_FALSE(readTypedAmount(typed).error.isEmpty());
        EXPECT_EQ(toasts.texts().filter(refusal).size(), 2) << toasts.texts().join(u'|').toStdString();
        EXPECT_EQ(controller().runningJobs(), 0);
        EXPECT_FALSE(functions.busy());
        EXPECT_TRUE(screen.cardBookingOpen());
    }
    EXPECT_EQ(checkouts().size(), sent);
    functions.dispose();

    screen.rebookCardPayment(QString(), QStringLiteral("38,00"));
    ASSERT_TRUE(paid(screen)) << screen.processingStatus().toStdString();
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(charges(), 1);
    const QJsonObject booking = checkouts().last().json();
    EXPECT_EQ(booking.value("transactionCode").toString(), receipt);
    EXPECT_DOUBLE_EQ(booking.value("chargedAmount").toDouble(), 38.0);
    EXPECT_EQ(booking.value("paymentDetails").toObject().value("confirmedAmountCents").toInteger(), 3800);
}

// Each hold says its own state: one the server refused (409) says so, not
// "Rechnung wird gebucht..."; an approval whose record names its receipt
// number twice but its 38,00 once is no approval without an amount: booked
// with the slip's receipt number at what the terminal said.
TEST_F(PaymentExactlyOnceCard, EachHoldSaysItsOwnState)
{
    {
        server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                             dev::DevReply::error(409, QStringLiteral("Tisch gesperrt")), 1);
        CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        EXPECT_NE(screen.processingStatus(), kApprovedOpen);
        EXPECT_TRUE(screen.processingStatus().contains(QStringLiteral("vom Server abgelehnt")))
            << screen.processingStatus().toStdString();
        EXPECT_TRUE(screen.canReverseCard());
    }
    {
        next(QStringLiteral("status=270004000000003800870042870042"));
        CheckoutScreenState &screen = cardTable(QStringLiteral("102"));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_TRUE(screen.cardSaleUnclear());
        EXPECT_FALSE(screen.cardAmountUnread());
        ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
        const QString receipt = QString::number(terminal->journal().last().receiptNumber);
        screen.rebookCardPayment(receipt);
        ASSERT_TRUE(waitUntil([&] {
            return controller().runningJobs() == 0 &&
                   (screen.cardBookingOpen() || screen.view() == CheckoutScreenState::View::Success);
        }));
        EXPECT_FALSE(screen.processingStatus().contains(QStringLiteral("keinen lesbaren Betrag")))
            << screen.processingStatus().toStdString();
        ASSERT_TRUE(paid(screen)) << screen.processingStatus().toStdString();
        EXPECT_EQ(bookedTransactions().last(), receipt);
        EXPECT_DOUBLE_EQ(checkouts().last().json().value("chargedAmount").toDouble(), 38.0);
    }
}

// ---- every card invoice has its charge behind it ----

// The dinner (38,00 €) charged at the terminal and held; another till adds a
// Helles (4,90 €) to the table before the waiter books the charge again,
// with "Erneut buchen" after a failed booking or "Mit Terminaldaten buchen"
// for a sale of unknown outcome. Nothing is booked for a bill the charge
// does not cover: the hold names both amounts; booking the charged lines
// books the dinner and leaves the Helles on the table.
TEST_F(PaymentExactlyOnceCard, AHeldSaleBooksOnlyWhatTheTerminalCharged)
{
    enum Held { AfterAFailedBooking, OfUnknownOutcome };
    const struct Case {
        const char *name;
        Held held;
        double tip;  // charged beside the bill, never part of the table's amount
    } cases[] = {{"Erneut buchen", AfterAFailedBooking, 0},
                 {"Mit Terminaldaten buchen", OfUnknownOutcome, 0},
                 {"Erneut buchen, 2,00 Trinkgeld", AfterAFailedBooking, 2}};
    int seat = 106;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QString::number(seat++);
        const int booked = invoices();
        toasts.clear();
        if (c.held == AfterAFailedBooking)
            server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
        else
            next(QStringLiteral("no-receipt"));
        CheckoutScreenState &screen = cardTable(table, c.tip);
        const Cart cart = *screen.core().state.cart;
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_EQ(charges(), booked + 1);
        ASSERT_EQ(terminal->journal().last().amountCents, 3800 + std::llround(c.tip * 100));
        const QString receipt = QString::number(terminal->journal().last().receiptNumber);

        SecondTill second(server().baseUrl());
        std::vector<CartItem> more = dinner();
        more.push_back(cartLine(QStringLiteral("l3"), QStringLiteral("/product/helles"), QStringLiteral("Helles 0,5 l"), 1, 0,
                                20, 4.9));
        ASSERT_TRUE(await(second.context.cartService().updateCart(cart.id, more, std::nullopt)).has_value());

        const int sent = int(checkouts().size());
        screen.rebookCardPayment(c.held == OfUnknownOutcome ? receipt : QString());
        ASSERT_TRUE(waitUntil([&] { return screen.cardBookingOpen() && controller().runningJobs() == 0; }));
        // The resume has looked at the table: the hold names what it comes to now.
        ASSERT_TRUE(waitUntil([&] {
            return screen.processingStatus().contains(QStringLiteral("Tisch jetzt 42,90")) && screen.cardBookingOpen() &&
                   controller().runningJobs() == 0;
        })) << screen.processingStatus().toStdString();
        EXPECT_EQ(invoices(), booked) << "a bill of 42,90 booked on a charge of 38,00";
        EXPECT_EQ(int(checkouts().size()), sent);
        EXPECT_TRUE(screen.processingStatus().contains(
            QStringLiteral("Am Terminal %1 belastet, Tisch jetzt 42,90").arg(formatAmount(38 + c.tip))))
            << screen.processingStatus().toStdString();
        EXPECT_TRUE(screen.canReverseCard());
        ASSERT_TRUE(screen.canBookChargedLines());

        screen.bookChargedLines();
        ASSERT_TRUE(paid(screen));
        EXPECT_EQ(invoices(), booked + 1);
        const QJsonObject invoice = dev::jsonObject(
            dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices ORDER BY rowid DESC LIMIT 1")));
        EXPECT_DOUBLE_EQ(invoice.value("total").toDouble(), 38.0);
        EXPECT_EQ(invoice.value("transactionCode").toString(), receipt);
        // The Helles stays on the table.
        const std::optional<Cart> left = await(context().cartService().getCart(SeatId::from(QStringLiteral("/seat/") + table)));
        ASSERT_TRUE(left.has_value());
        ASSERT_EQ(left->items.size(), 1u);
        EXPECT_EQ(left->items.front().productId, QStringLiteral("/product/helles"));
        EXPECT_EQ(charges(), booked + 1);
    }
}

// The same with the till killed (SIGKILL) while the approved sale waits for
// its booking, and the Helles added before it starts again: the resume at
// the start sends nothing and says why; the stand-in, asked directly with
// the kept request, refuses it too.
TEST_F(PaymentExactlyOnceCard, TheResumeAtTheStartBooksNoBillTheChargeDoesNotCover)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    const auto till = startTill(QStringLiteral("101"), QStringLiteral("/payment/card"));
    const bool refused = waitUntil([&] { return checkouts().size() == 1; }, 60s);
    const std::string output = till->kill();
    ASSERT_TRUE(refused) << output;
    ASSERT_EQ(charges(), 1);
    std::vector<CartItem> more = dinner();
    more.push_back(cartLine(QStringLiteral("l3"), QStringLiteral("/product/helles"), QStringLiteral("Helles 0,5 l"), 1, 0, 20, 4.9));
    ASSERT_TRUE(await(context().cartService().updateCart(cart.id, more, std::nullopt)).has_value());

    QStringList notices;
    AppContext again(std::make_unique<Preferences>(till->preferences));
    QObject::connect(&again.paymentController(), &PaymentController::notice,
                     [&](const PaymentNotice &n) { notices << n.message; });
    AppScope scope(again);
    signInAsStaff(scope);
    // The resume's notice came at its end, and nothing runs after it.
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && again.paymentController().runningJobs() == 0; }));
    await(again.paymentController().whenIdle());
    EXPECT_EQ(invoices(), 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("Am Terminal 38,00 belastet, Tisch jetzt 42,90"))) << notices[0].toStdString();
    const auto open = again.paymentController().openCardSale(BranchId::from(u"1"), SeatId::from(u"101"), cart.id);
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->approved);

    // The kept request, sent as the resume would have sent it.
    const auto sent = checkouts();
    ASSERT_FALSE(sent.isEmpty());
    QNetworkAccessManager http;
    QNetworkRequest request(QUrl(server().baseUrl() + QStringLiteral("/api/cart/checkout")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", sent.last().header("authorization"));
    QNetworkReply *reply = http.post(request, sent.last().body);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409);
    EXPECT_EQ(invoices(), 0);
    reply->deleteLater();
}

// The invoice list answers 500 while the reversal checks the typed number
// (from the checkout and from the terminal functions' list): the reversal
// does not go out, and the hold stays.
TEST_F(PaymentExactlyOnceCard, AReversalWhoseCheckCouldNotBeMadeIsNotSent)
{
    QString taken, number;
    CheckoutScreenState *held102 = nullptr;
    ASSERT_NO_FATAL_FAILURE(heldBesideABookedCard(taken, number, held102));
    CheckoutScreenState &screen = *held102;
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    const QString own = QString::number(terminal->journal().last().receiptNumber);

    server().injectReply("GET", QStringLiteral("/api/pos/orders/1"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    screen.reverseCardPayment(taken);
    screen.confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && screen.cardBookingOpen(); }));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Stornierung fehlgeschlagen: Prüfung nicht möglich – bitte erneut "
                                                           "versuchen")))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(reversals(), 0);
    EXPECT_TRUE(screen.cardSaleUnclear());

    ZvtTerminalFunctionsScreenState functions;
    functions.setProviderId(QStringLiteral("zvt"));
    functions.attach(*m_scope);
    const QVariantList rows = functions.openCardSales();
    ASSERT_EQ(rows.size(), 1);
    const QString key = rows.first().toMap().value("key").toString();
    toasts.clear();
    server().injectReply("GET", QStringLiteral("/api/pos/orders/1"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    functions.reverseOpenSale(key, taken);
    functions.confirm();
    ASSERT_TRUE(waitUntil([&] { return !functions.busy() && !toasts.shown.empty(); }));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Stornierung fehlgeschlagen: Prüfung nicht möglich")))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(reversals(), 0);
    EXPECT_EQ(functions.openCardSales().size(), 1);
    EXPECT_EQ(terminal->openChargeCount(), 2);

    // Checked, the hold books its own charge.
    screen.rebookCardPayment(own);
    ASSERT_TRUE(paid(screen));
    EXPECT_EQ(bookedTransactions(), chargedReceipts());
}

// Two holds of this till: table 103's sale is held with its receipt number
// reported (the link broke before the completion), table 102's without
// one. The reversal and the booking typed at 102 with 103's number are
// refused and name 103; 102's charge reversed by its own number is gone for
// every hold: neither it nor the reversal's own slip number books 103,
// which books with its own.
TEST_F(PaymentExactlyOnceCard, AReceiptNumberOfAnotherHoldOrOfAReversalIsNeverTakenForThisOne)
{
    next(QStringLiteral("close-after-status"));
    CheckoutScreenState &at103 = cardTable(QStringLiteral("103"));
    at103.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(at103));
    ASSERT_TRUE(at103.cardSaleUnclear());
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    const QString receipt103 = QString::number(terminal->journal().last().receiptNumber);
    ASSERT_TRUE(at103.processingStatus().contains(unconfirmedReceiptText(receipt103.toInt())))
        << at103.processingStatus().toStdString();

    next(QStringLiteral("no-receipt"));
    openTable(QStringLiteral("102"), dinner(), QStringLiteral("active"));
    const auto checkout102 = secondCheckout(QStringLiteral("102"), QStringLiteral("/payment/card"));
    checkout102->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(*checkout102));
    ASSERT_TRUE(checkout102->cardSaleUnclear());
    const QString receipt102 = QString::number(terminal->journal().last().receiptNumber);

    toasts.clear();
    checkout102->reverseCardPayment(receipt103);
    checkout102->confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && checkout102->cardBookingOpen(); }));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Stornierung fehlgeschlagen: Beleg-Nr. %1 gehört zur offenen "
                                                           "Kartenzahlung an ").arg(receipt103)))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(reversals(), 0);
    EXPECT_TRUE(checkout102->cardSaleUnclear());

    toasts.clear();
    checkout102->rebookCardPayment(receipt103);
    ASSERT_TRUE(waitUntil([&] {
        return !toasts.shown.empty() && checkout102->cardBookingOpen() && controller().runningJobs() == 0;
    }));
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Beleg-Nr. %1 gehört zur offenen Kartenzahlung an ").arg(receipt103)))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(invoices(), 0);
    EXPECT_TRUE(checkout102->cardSaleUnclear());

    toasts.clear();
    checkout102->reverseCardPayment(receipt102);
    checkout102->confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return !checkout102->cardBookingOpen() && !checkout102->isProcessing(); }));
    ASSERT_EQ(reversals(), 1);
    const QString reversalSlip = QString::number(terminal->journal().last().receiptNumber);

    booksOnlyWithItsOwn(at103, {receipt102, reversalSlip}, receipt103);
}

// A sale reversed by hand in the terminal functions ("Storno der letzten
// Transaktion"): neither its receipt number nor the reversal's own slip
// number is booked by a hold of this till, which books with its own.
TEST_F(PaymentExactlyOnceCard, AReversalRunInTheTerminalFunctionsIsNeverBookedByAHold)
{
    next(QStringLiteral("no-receipt"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_TRUE(screen.cardSaleUnclear());
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    const QString own = QString::number(terminal->journal().last().receiptNumber);

    QString sold, slip;
    ASSERT_NO_FATAL_FAILURE(saleReversedInTheFunctions(QStringLiteral("5,00"), sold, slip));
    ASSERT_EQ(charges(), 2);
    ASSERT_EQ(reversals(), 1);

    booksOnlyWithItsOwn(screen, {sold, slip}, own);
}

// An approved sale whose booking failed, its receipt then reversed by hand
// in the terminal functions: "Erneut buchen" books no invoice on it.
TEST_F(PaymentExactlyOnceCard, AnApprovedSaleReversedByHandIsNotBookedAgain)
{
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_FALSE(screen.cardSaleUnclear());

    ZvtTerminalFunctionsScreenState functions;
    functions.setProviderId(QStringLiteral("zvt"));
    functions.attach(*m_scope);
    functions.tap(QStringLiteral("reversal"));
    ASSERT_EQ(functions.dialog(), QStringLiteral("confirm"));
    functions.confirm();
    ASSERT_TRUE(waitUntil([&] { return functions.log().size() == 1 && !functions.busy(); }));
    ASSERT_EQ(reversals(), 1);
    ASSERT_EQ(terminal->openChargeCount(), 0);

    toasts.clear();
    screen.rebookCardPayment();
    // The refusal's notice ends the rebook: held, nothing running.
    ASSERT_TRUE(heldWithANotice(screen));
    await(controller().whenIdle());
    EXPECT_EQ(invoices(), 0) << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(checkouts().size(), 1);
}

// The terminal gave up on the sale: an 80 00 reached the till where the
// completion belongs, and the journal holds no charge. The approval's
// receipt number is offered only as unconfirmed; nothing is booked with it
// until the waiter typed it from the terminal's slip.
TEST_F(PaymentExactlyOnceCard, TheNumberOfAnApprovalWithoutItsCompletionIsNotFilledIn)
{
    next(QStringLiteral("ack-answer"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_TRUE(screen.cardSaleUnclear());
    EXPECT_EQ(charges(), 0);
    EXPECT_EQ(screen.cardReceiptNumber(), QString());
    EXPECT_TRUE(screen.processingStatus().contains(QStringLiteral("laut Freigabe, nicht bestätigt")))
        << screen.processingStatus().toStdString();
    toasts.clear();
    screen.rebookCardPayment(screen.cardReceiptNumber());
    ASSERT_TRUE(waitUntil([&] {
        return toasted(MessageKind::Warning, QStringLiteral("Bitte die Beleg-Nr. vom Terminal eingeben")) &&
               controller().runningJobs() == 0;
    })) << toasts.texts().join(u'|').toStdString();
    EXPECT_TRUE(toasted(MessageKind::Warning, QStringLiteral("Bitte die Beleg-Nr. vom Terminal eingeben")));
    EXPECT_EQ(invoices(), 0);
    EXPECT_TRUE(screen.cardBookingOpen());
}

// A reversal whose status information the till reads only up to an unknown
// tag (result code, amount and receipt number unread) is not taken as done:
// the sale stays held, naming the reversal.
TEST_F(PaymentExactlyOnceCard, AReversalWhoseStatusWasNotReadIsNotTakenAsDone)
{
    next(QStringLiteral("no-receipt"));
    CheckoutScreenState &screen = cardTable(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(held(screen));
    ASSERT_FALSE(terminal->journal().empty()) << "the terminal simulator journaled nothing";
    const QString receipt = QString::number(terminal->journal().last().receiptNumber);
    next(QStringLiteral("status=9901022700040000000038008700"));
    toasts.clear();
    screen.reverseCardPayment(receipt);
    screen.confirmReversal();
    ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && controller().runningJobs() == 0; }));
    EXPECT_TRUE(screen.cardBookingOpen()) << toasts.texts().join(u'|').toStdString();
    EXPECT_TRUE(screen.cardSaleUnclear());
    EXPECT_TRUE(screen.processingStatus().contains(reversalUnconfirmedText(receipt.toInt())))
        << screen.processingStatus().toStdString();
    EXPECT_FALSE(toasted(MessageKind::Success, QStringLiteral("Kartenzahlung storniert")));
}

// An approved sale whose booking was refused, reversed at the checkout: the
// terminal approves the reversal (its status read whole, or only up to an
// unknown tag) and never gets the till's acknowledgement, so it counts no
// reversal. The till does not take it as done: the hold stays, names it,
// and the charge it holds is still the terminal's open one.
TEST_F(PaymentExactlyOnceCard, AReversalTheTerminalNeverCompletedKeepsTheHold)
{
    ZvtTerminalService &zvt = *dynamic_cast<ZvtTerminalService *>(context().paymentProviderRegistry().get(QStringLiteral("zvt")));
    ZvtTerminalService::Limits limits;
    limits.reversal = 3s;  // the completion that never comes
    zvt.setLimits(limits);
    const char *behaviours[] = {"ack-lost", "ack-lost,status=2700990102"};
    int seat = 101;
    for (const char *b : behaviours) {
        SCOPED_TRACE(b);
        const QString table = QString::number(seat++);
        server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                             dev::DevReply::error(409, QStringLiteral("Zahlungsart gesperrt")), 1);
        CheckoutScreenState &screen = cardTable(table);
        const Cart cart = *screen.core().state.cart;
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_TRUE(screen.canReverseCard());
        const int open = terminal->openChargeCount();
        ASSERT_GT(open, 0);

        next(QString::fromLatin1(b));
        toasts.clear();
        screen.reverseCardPayment();
        screen.confirmReversal();
        ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && screen.cardBookingOpen(); }))
            << screen.processingStatus().toStdString();
        EXPECT_FALSE(toasted(MessageKind::Success, QStringLiteral("Kartenzahlung storniert")))
            << toasts.texts().join(u'|').toStdString();
        EXPECT_TRUE(screen.cardSaleUnclear());
        EXPECT_TRUE(screen.processingStatus().contains(QStringLiteral("Storno nicht bestätigt – bitte am Terminal prüfen")))
            << screen.processingStatus().toStdString();
        EXPECT_TRUE(controller().openCardSale(BranchId::from(u"1"), SeatId::from(table), cart.id));
        EXPECT_EQ(terminal->openChargeCount(), open);
        EXPECT_EQ(reversals(), 0);
        EXPECT_EQ(invoices(), 0);
    }
}

// A reversal the terminal refuses outright (a status with a result code
// and its completion, a negative acknowledgement, an abort) reversed
// nothing: the waiter reads that it was refused and the charge stands, and
// the sale is held as before, to be booked or reversed again.
TEST_F(PaymentExactlyOnceCard, AReversalTheTerminalRefusedSaysTheChargeStands)
{
    struct Case {
        const char *behaviour, *why;
    };
    const Case cases[] = {{"decline-complete=64", "Karte nicht lesbar"},
                          {"nack=83", "Funktion nicht möglich"},
                          {"abort=05", nullptr}};
    int seat = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        const QString table = QString::number(seat++);
        server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                             dev::DevReply::error(409, QStringLiteral("Zahlungsart gesperrt")), 1);
        CheckoutScreenState &screen = cardTable(table);
        const Cart cart = *screen.core().state.cart;
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_TRUE(screen.canReverseCard());
        const int receipt = terminal->journal().last().receiptNumber;
        const int open = terminal->openChargeCount();
        const int reversed = reversals();

        next(QString::fromLatin1(c.behaviour));
        toasts.clear();
        screen.reverseCardPayment();
        screen.confirmReversal();
        ASSERT_TRUE(waitUntil([&] { return !toasts.shown.empty() && screen.cardBookingOpen(); }))
            << screen.processingStatus().toStdString();
        const QString told = toasts.texts().join(u'|');
        EXPECT_TRUE(told.contains(QStringLiteral("Storno der Beleg-Nr. %1 vom Terminal abgelehnt").arg(receipt)))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("die Zahlung bleibt belastet"))) << told.toStdString();
        if (c.why)
            EXPECT_TRUE(told.contains(QString::fromUtf8(c.why))) << told.toStdString();
        EXPECT_FALSE(screen.processingStatus().contains(QStringLiteral("zeigt nur das Terminal")))
            << screen.processingStatus().toStdString();
        EXPECT_FALSE(screen.cardSaleUnclear());
        EXPECT_TRUE(screen.canReverseCard());
        const std::optional<OpenCardSale> held = controller().openCardSale(BranchId::from(u"1"), SeatId::from(table), cart.id);
        ASSERT_TRUE(held);
        EXPECT_TRUE(held->approved);
        EXPECT_EQ(terminal->openChargeCount(), open);
        EXPECT_EQ(reversals(), reversed);

        // Reversed again, the charge is taken back and nothing is held.
        toasts.clear();
        screen.reverseCardPayment();
        screen.confirmReversal();
        ASSERT_TRUE(waitUntil([&] { return toasted(MessageKind::Success, QStringLiteral("Kartenzahlung storniert")); }))
            << toasts.texts().join(u'|').toStdString();
        EXPECT_EQ(terminal->openChargeCount(), open - 1);
        EXPECT_FALSE(controller().openCardSale(BranchId::from(u"1"), SeatId::from(table), cart.id));
    }
}

// Where the checkout sends a payment: the terminal mapped on this device,
// else the method's provider; everything else charges and books nothing.
// ---- a typed receipt number, confirmed by all the terminal says of it ----

// The sale is held (its approval without completion, its record unreadable)
// and the waiter types the number off the slip; the terminal, asked for its
// last receipt, names that number and what it took for it. An approval it
// never completed names the number with 0,00 (whether the till read the
// approval's amount or not), a slip typed with another amount than the
// terminal took: none is booked, each held with the reason; what the
// terminal confirms books once, at the amount it took.
TEST_F(PaymentExactlyOnceCard, ATypedNumberIsConfirmedByTheTerminalsNumberAndAmount)
{
    struct Row {
        const char *name;
        const char *behaviour;
        const char *slipAmount;  // typed beside the number, off the slip
        bool booked;
    } rows[] = {
        {"approval then nothing charged", "ack-answer", "", false},
        {"the slip's amount typed, the terminal took another", "broken=tlv,amount=4500", "38,00", false},
        {"approval then nothing charged, the record unread", "ack-answer,broken=tlv", "", false},
        {"the number and amount the terminal took", "close-after-status", "", true},
    };
    waitBrieflyForACompletion();
    int seat = 101;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString table = QString::number(seat++);
        const int booked = invoices();
        next(QString::fromLatin1(row.behaviour));
        CheckoutScreenState &screen = cardTable(table);
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(held(screen));
        ASSERT_TRUE(screen.cardSaleUnclear()) << screen.processingStatus().toStdString();
        // The number the terminal issued for it, as its slip (or its approval) shows.
        const int typed = terminal->lastReceiptNumber();
        const int charged = charges();
        toasts.clear();
        screen.rebookCardPayment(QString::number(typed), QString::fromLatin1(row.slipAmount));
        if (row.booked) {
            ASSERT_TRUE(paid(screen)) << screen.processingStatus().toStdString();
            EXPECT_EQ(invoices(), booked + 1);
            EXPECT_EQ(bookedTransactions().last(), QString::number(typed));
            continue;
        }
        ASSERT_TRUE(heldWithANotice(screen));
        const QString reason =
            QStringLiteral("Beleg-Nr. %1: das Terminal meldet dafür keinen Betrag von 38,00 € – bitte am Terminal prüfen").arg(typed);
        EXPECT_TRUE(toasted(MessageKind::Error, reason)) << toasts.texts().join(u'|').toStdString();
        EXPECT_TRUE(screen.cardSaleUnclear());
        EXPECT_TRUE(screen.processingStatus().contains(reason)) << screen.processingStatus().toStdString();
        EXPECT_EQ(invoices(), booked);
        EXPECT_EQ(charges(), charged);
    }
    eachInvoiceHasItsCharge();
}

// The longest the event loop of the thread that made it went without
// turning, while it lived.
class EventLoopWatch {
public:
    EventLoopWatch()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_tick.start();
    }
    std::chrono::milliseconds longest() const { return std::chrono::milliseconds(std::max(m_longest, m_since.elapsed())); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Nothing waits for a name server while the till takes a card payment. The
// till's journal names the terminal by a host name (as an older version
// kept it) and the name server takes every question and never answers (a
// router whose DNS is down: any lookup on the UI thread would stand for
// five seconds). A sale, a typed receipt number, the reversal of a typed
// number and the terminal functions' "buchen": the UI thread's event loop
// never stands still for longer than 200 ms, and each is done.
TEST_F(PaymentExactlyOnceCard, NothingWaitsForASilentNameServer)
{
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QJsonArray journal;
    for (const char *host : {"zvt-theke.lan", "zvt-bar.lan", "zvt-terrasse.lan"})
        journal.append(QJsonObject{{"address", QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(terminal->port())},
                                   {"terminalId", "52500123"}, {"number", 1}, {"at", at}});
    context().preferences().setString(QStringLiteral("zvt_device_journal"),
                                      QString::fromUtf8(QJsonDocument(journal).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(context().preferences().sync());
    // A held sale of each of the three typed paths, its number the terminal's last.
    const auto heldSale = [&](const QString &table, QString &number) -> CheckoutScreenState & {
        next(QStringLiteral("no-receipt"));
        CheckoutScreenState &screen = cardTable(table);
        screen.processPayment(QStringLiteral("print"));
        EXPECT_TRUE(held(screen));
        EXPECT_TRUE(screen.cardSaleUnclear());
        number = terminal->journal().isEmpty() ? QString() : QString::number(terminal->journal().last().receiptNumber);
        return screen;
    };

    const SilentNameServer silent(std::chrono::seconds(5));
    ASSERT_TRUE(silent.active()) << silent.error().toStdString();
    std::chrono::milliseconds longest{0};
    const auto watched = [&](const std::function<void()> &step) {
        const EventLoopWatch watch;
        step();
        longest = std::max(longest, watch.longest());
    };

    CheckoutScreenState &first = cardTable(QStringLiteral("101"));
    watched([&] {
        first.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(paid(first));
    });
    QString typed;
    CheckoutScreenState &second = heldSale(QStringLiteral("102"), typed);
    watched([&] {
        second.rebookCardPayment(typed);
        ASSERT_TRUE(paid(second)) << second.processingStatus().toStdString();
    });
    CheckoutScreenState &third = heldSale(QStringLiteral("103"), typed);
    watched([&] {
        third.reverseCardPayment(typed);
        third.confirmReversal();
        ASSERT_TRUE(waitUntil([&] { return reversals() == 1 && !third.isProcessing() && controller().runningJobs() == 0; }))
            << third.processingStatus().toStdString();
    });
    CheckoutScreenState &fourth = heldSale(QStringLiteral("104"), typed);
    ZvtTerminalFunctionsScreenState functions;
    functions.setProviderId(QStringLiteral("zvt"));
    functions.attach(*m_scope);
    const auto open = controller().openCardSale(BranchId::from(u"1"), SeatId::from(u"104"), fourth.core().state.cart->id);
    ASSERT_TRUE(open.has_value());
    watched([&] {
        functions.bookOpenSale(open->job.request.idempotencyKey, typed);
        ASSERT_TRUE(waitUntil([&] { return invoices() == 3 && !functions.busy() && controller().runningJobs() == 0; }));
    });
    functions.dispose();
    EXPECT_LT(longest, 200ms) << "the UI thread stood still for " << longest.count() << " ms";
    EXPECT_EQ(invoices(), 3);
    EXPECT_EQ(bookedTransactions(), chargedReceipts().mid(0, 2) + chargedReceipts().mid(3));
}

// ---- a typed receipt number's check cut by the till's end ----

// A sale held without its completion (the terminal counted it), the waiter
// types the slip's number, and the till is killed (SIGKILL) at a step of the
// check: before its question left for the terminal, with the question out,
// with the terminal's answer in (the server's receipt check on its way),
// with the booking on its way, or with the booking's answer lost. The right
// number and a typo (one the terminal has not issued). Started again, the
// till books nothing its check did not pass: a check that never answered
// is held again and named, and booked once when the waiter types the number
// again; a booking the check let through is booked once with its key.
enum class CheckCut { QuestionNotSent, QuestionSent, AnswerIn, BookingSent, BookingAnswerLost };
struct CutCase {
    const char *name;
    CheckCut cut;
    bool rightNumber;
};
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

class TypedNumberCut : public CardPaymentTest, public ::testing::WithParamInterface<CutCase> {
protected:
    int framesStartingWith(const char *bytes) const
    {
        int n = 0;
        for (const QByteArray &frame : terminal->framesReceived())
            n += frame.startsWith(QByteArray(bytes, 2)) ? 1 : 0;
        return n;
    }
};

TEST_P(TypedNumberCut, IsNeverBookedUnchecked)
{
    const CutCase &c = GetParam();
    const QString table = QStringLiteral("111");
    openTable(table, dinner());
    next(QStringLiteral("close-after-status"));
    auto relay = std::make_unique<HttpRelay>(server().port());
    const auto till = startTill(table, QStringLiteral("/payment/card book"), relay->url());
    const bool held = till->held();
    if (!held)
        ADD_FAILURE() << till->kill();
    ASSERT_TRUE(held);
    ASSERT_EQ(charges(), 1);
    const int own = terminal->journal().last().receiptNumber;
    const int typed = c.rightNumber ? own : own + 1;

    // The step the kill cuts, held by the peer that takes it next.
    const int registrations = framesStartingWith("\x06\x00"), questions = framesStartingWith("\x06\x20");
    std::function<bool()> reached;
    switch (c.cut) {
    case CheckCut::QuestionNotSent:  // the link the sale broke is registered anew first
        terminal->setRegistrationAnswer(sim::ZvtSimulator::RegistrationAnswer::Silent);
        reached = [&] { return framesStartingWith("\x06\x00") > registrations; };
        break;
    case CheckCut::QuestionSent:
        terminal->setRepeatReceiptAnswer(sim::ZvtSimulator::RepeatReceiptAnswer::Silent);
        reached = [&] { return framesStartingWith("\x06\x20") > questions; };
        break;
    case CheckCut::AnswerIn:
        relay->holdNext("GET /api/pos/orders/");
        reached = [&] { return relay->held() == 1; };
        break;
    case CheckCut::BookingSent:
        relay->holdNext("POST /api/cart/checkout");
        reached = [&] { return relay->held() == 1; };
        break;
    case CheckCut::BookingAnswerLost:
        relay->holdNextAnswer("POST /api/cart/checkout", HttpRelay::Answer::Lose);
        reached = [&] { return relay->held() == 1 && invoices() == 1; };
        break;
    }
    // A typo is refused once the terminal has answered: nothing of it is sent after.
    if (!c.rightNumber && c.cut == CheckCut::AnswerIn)
        reached = [&] { return QFile::exists(till->folder.filePath(QStringLiteral("settled-%1").arg(till->taps))); };
    till->typeOffTheSlip(QString::number(typed));
    const bool cut = waitUntil(reached, 60s);
    const std::string output = till->kill();
    ASSERT_TRUE(cut) << output;
    if (c.cut == CheckCut::QuestionNotSent)
        EXPECT_EQ(framesStartingWith("\x06\x20"), questions) << "the question left before the cut";
    relay.reset();  // what it held never arrives
    terminal->setRegistrationAnswer(sim::ZvtSimulator::RegistrationAnswer::Ack);
    terminal->setRepeatReceiptAnswer(sim::ZvtSimulator::RepeatReceiptAnswer::Answer);
    {
        Preferences prefs(till->preferences);
        prefs.setString(QStringLiteral("server_url"), server().baseUrl());
        ASSERT_TRUE(prefs.sync());
    }

    AppContext again(std::make_unique<Preferences>(till->preferences));
    AppScope scope(again);
    const ToastRecorder told(scope.toasts(), true);
    signInAsStaff(scope);
    const bool checkedBefore = c.cut == CheckCut::BookingSent || c.cut == CheckCut::BookingAnswerLost;
    if (checkedBefore) {
        // The check had answered and let it through: sent again with its key.
        ASSERT_TRUE(waitUntil([&] { return told.contains(QStringLiteral(" gebucht: Rechnung ")); }))
            << told.texts().join(u'|').toStdString();
        await(again.paymentController().whenIdle());
    } else {
        // Held again and named, never booked as it stood.
        const QString named = c.rightNumber || c.cut != CheckCut::AnswerIn
                                  ? QStringLiteral("Beleg-Nr. %1 nicht geprüft").arg(typed)
                                  : QStringLiteral("Beleg-Nr. %1 hat das Terminal noch nicht vergeben").arg(typed);
        ASSERT_TRUE(waitUntil([&] { return told.contains(named); })) << told.texts().join(u'|').toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral(" ungeklärt – bitte am Terminal prüfen"))) << told.texts().join(u'|').toStdString();
        await(again.paymentController().whenIdle());
        EXPECT_EQ(invoices(), 0);
        // The waiter types the slip's number again: the terminal confirms it.
        CheckoutScreenState checkout;
        checkout.setBranchId(QStringLiteral("1"));
        checkout.setSeatId(table);
        checkout.attach(scope);
        ASSERT_TRUE(waitUntil([&] { return checkout.cardSaleUnclear(); }));
        checkout.rebookCardPayment(QString::number(own));
        ASSERT_TRUE(waitUntil([&] {
            return checkout.view() == CheckoutScreenState::View::Success && again.paymentController().runningJobs() == 0;
        })) << checkout.processingStatus().toStdString();
        await(again.paymentController().whenIdle());
    }
    await(again.kitchenDispatcher().whenIdle());
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(bookedTransactions(), QStringList{QString::number(own)});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TypedNumberCut,
    ::testing::Values(CutCase{"QuestionNotSent_RightNumber", CheckCut::QuestionNotSent, true},
                      CutCase{"QuestionNotSent_Typo", CheckCut::QuestionNotSent, false},
                      CutCase{"QuestionSent_RightNumber", CheckCut::QuestionSent, true},
                      CutCase{"QuestionSent_Typo", CheckCut::QuestionSent, false},
                      CutCase{"AnswerIn_RightNumber", CheckCut::AnswerIn, true},
                      CutCase{"AnswerIn_Typo", CheckCut::AnswerIn, false},
                      // A typo's check ends at the terminal's answer: it sends no booking to cut.
                      CutCase{"BookingSent_RightNumber", CheckCut::BookingSent, true},
                      CutCase{"BookingAnswerLost_RightNumber", CheckCut::BookingAnswerLost, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CardPaymentTest, RoutingOfAPaymentToItsTerminal)
{
    // Another terminal: another terminal ID, numbers of its own.
    sim::ZvtSimulator mapped({{}, {}, 52500124});
    ASSERT_TRUE(mapped.listen(0));
    pointTerminals(terminal->port(), mapped.port());

    // Card methods of other providers, listed by the stand-in for the
    // checkout to offer; none of them reaches a booking.
    int methods = 0;
    auto with = [&](std::optional<QString> provider) {
        PaymentMethod m = card();
        m.id = QStringLiteral("/payment/test-%1").arg(++methods);
        m.terminalProvider = provider;
        QJsonObject listed{{"id", m.id}, {"name", m.name}, {"isCard", true}, {"isTip", true}};
        if (provider)
            listed.insert(QStringLiteral("terminalProvider"), *provider);
        dev::exec(server().db(), QStringLiteral("INSERT INTO payment_methods(id, position, data) VALUES (?, ?, ?)"),
                  {m.id, 10 + methods, dev::jsonText(listed)});
        return m;
    };
    struct Case {
        const char *name;
        PaymentMethod method;
        bool mapToTerminal;
        int onMapped, onGeneric, booked;
        MessageKind toast;
        QString message;
    };
    const Case cases[] = {
        {"mapped terminal", card(), true, 1, 0, 1, MessageKind::Success, {}},
        {"provider zvt", card(), false, 0, 1, 1, MessageKind::Success, {}},
        {"sumup, switched off", with(QStringLiteral("sumup")), false, 0, 0, 0, MessageKind::Warning,
         QStringLiteral("SumUp ist nicht verfügbar. Bitte überprüfen Sie die Einstellungen.")},
        {"card without provider", with(std::nullopt), false, 0, 0, 0, MessageKind::Error,
         QStringLiteral("Kartenzahlung hat keinen Terminal-Provider. Rechnung wurde nicht abgeschlossen.")},
        {"unknown provider", with(QStringLiteral("kasse-x")), false, 0, 0, 0, MessageKind::Error,
         QStringLiteral("Terminal-Provider \"kasse-x\" ist in der App nicht bekannt. Zahlung wurde nicht abgeschlossen.")},
        {"viva", with(QStringLiteral("viva")), false, 0, 0, 0, MessageKind::Error,
         QStringLiteral("Viva.com ist auf diesem Gerät nicht verfügbar. Zahlung wurde nicht abgeschlossen.")},
        {"not configured", with(QStringLiteral("zvt-hobex")), false, 0, 0, 0, MessageKind::Warning,
         QStringLiteral(" ist nicht konfiguriert. Bitte im Backoffice einrichten.")},
    };
    int seat = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZvtTerminalDirectory &directory = context().zvtTerminalDirectory();
        directory.setMappedTerminalId(c.method.id, c.mapToTerminal ? std::optional(QStringLiteral("/zvt-terminal/1"))
                                                                   : std::nullopt);
        const QString table = QString::number(seat++);
        openTable(table, dinner(), QStringLiteral("active"));
        const int onMapped = charges(mapped), onGeneric = charges(), booked = invoices();
        CheckoutScreenState &screen = checkoutOverOrder(table, c.method.id);
        ASSERT_EQ(parts().methods.selectedId(), c.method.id);
        toasts.clear();
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_EQ(charges(mapped) - onMapped, c.onMapped);
        EXPECT_EQ(charges() - onGeneric, c.onGeneric);
        EXPECT_EQ(invoices() - booked, c.booked);
        EXPECT_EQ(screen.view() == CheckoutScreenState::View::Success, c.booked == 1);
        if (!c.message.isEmpty()) {
            bool found = false;
            for (const ShownToast &t : toasts.shown)
                found = found || (t.kind == c.toast && t.text.contains(c.message));
            EXPECT_TRUE(found) << c.message.toStdString();
        }
    }
}

}  // namespace
}  // namespace velquarin::test
