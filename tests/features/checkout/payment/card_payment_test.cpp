// Card payments at the checkout against the ZVT simulator: no card is
// charged twice and no approved charge stays unbooked. The simulator's
// journal says what was charged, the stand-in's invoices what was booked.
#include "payment_fixture.h"
#include "zvt_simulator.h"

#include "dev_json.h"
#include "providers/device_settings.h"
#include "routing/router.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/sumup_service.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "utils/preferences.h"

namespace velquarin::test {
namespace {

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

    TestCheckout &cardCheckout(const Cart &cart, const PaymentMethod &m = card())
    {
        TestCheckout &screen = checkout(cart, m);
        screen.tipAnswer = 0.0;
        return screen;
    }
    bool approvedAndOpen(TestCheckout &screen)
    {
        return waitUntil([&] { return screen.cardBookingOpen && controller().runningJobs() == 0; });
    }

    std::unique_ptr<sim::ZvtSimulator> terminal;
};

class PaymentExactlyOnceCard : public CardPaymentTest {};

TEST_F(PaymentExactlyOnceCard, AnApprovedSaleIsBookedOnceWithTheTerminalsData)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    TestCheckout &screen = cardCheckout(cart);
    screen.tipAnswer = 2.0;
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_TRUE(std::any_of(screen.statuses.begin(), screen.statuses.end(),
                            [](const QString &s) { return s.endsWith(QStringLiteral(" Zahlung wird gestartet...")); }));
    ASSERT_EQ(charges(), 1);
    EXPECT_EQ(terminal->journal().first().amountCents, qint64(std::llround((2 * 16.9 + 4.2 + 2.0) * 100)));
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
    EXPECT_FALSE(controller().pendingBooking(QStringLiteral("1"), QStringLiteral("101")));

    // The receipt carries the terminal's lines; the drawer stays shut.
    ASSERT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
    EXPECT_TRUE(receipt->jobs().first().text.contains(QStringLiteral("Zahlung AKZEPTIERT")));
    EXPECT_EQ(kicks(*drawer), 0);
}

TEST_F(PaymentExactlyOnceCard, ARefusedBookingIsBookedAgainWithoutASecondSale)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    TestCheckout &screen = cardCheckout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(approvedAndOpen(screen));
    EXPECT_TRUE(screen.processing);  // the checkout cannot be left
    EXPECT_EQ(screen.statuses.last(), kApprovedOpen);
    EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Fehler beim Abschließen: ")));
    EXPECT_EQ(invoices(), 0);

    // "Bezahlen" again charges nothing: the open booking is offered.
    screen.processing = false;
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(approvedAndOpen(screen));
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(checkouts().size(), 1);

    screen.rebook();
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_FALSE(screen.cardBookingOpen);
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value("idempotencyKey"), sent[1].json().value("idempotencyKey"));
    EXPECT_EQ(sent[0].json().value("transactionCode"), sent[1].json().value("transactionCode"));
    EXPECT_FALSE(controller().approvedBooking(QStringLiteral("1"), QStringLiteral("101")));
}

TEST_F(PaymentExactlyOnceCard, ARestartBookingTheApprovedSaleOnce)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    TestCheckout &screen = cardCheckout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(approvedAndOpen(screen));
    m_screen.reset();

    // The till starts again: a new controller knows only the preferences store.
    ASSERT_TRUE(prefs().sync());
    PaymentController restarted({.api = context().apiClient(),
                                 .orders = context().orderService(),
                                 .terminals = context().paymentProviderRegistry(),
                                 .zvtTerminals = context().zvtTerminalDirectory(),
                                 .settings = context().posSettingsService(),
                                 .carts = context().cartService(),
                                 .kitchen = context().kitchenDispatcher(),
                                 .printers = context().printers(),
                                 .preferences = prefs()});
    QStringList notices;
    QObject::connect(&restarted, &PaymentController::notice, [&](const PaymentNotice &n) { notices << n.message; });
    restarted.resumePending();
    restarted.resumePending();  // a second sign-in event sends nothing more
    ASSERT_TRUE(waitUntil([&] { return restarted.runningJobs() == 0; }));
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(charges(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value("idempotencyKey"), sent[1].json().value("idempotencyKey"));
    EXPECT_EQ(sent[1].json().value("transactionCode"), sent[0].json().value("transactionCode"));
    EXPECT_TRUE(sent[1].json().contains("paymentDetails"));
    EXPECT_FALSE(restarted.approvedBooking(QStringLiteral("1"), QStringLiteral("101")));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("gebucht: Rechnung"))) << notices[0].toStdString();
    await(restarted.whenIdle());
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
    };
    int seat = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Cart cart = openTable(QString::number(seat++), dinner());
        const int before = invoices();
        const int chargedBefore = charges();
        toasts.clear();
        next(QString::fromLatin1(c.behaviour));
        TestCheckout &screen = cardCheckout(cart);
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_FALSE(screen.complete);
        EXPECT_FALSE(screen.cardBookingOpen);
        EXPECT_TRUE(toasted(c.toast, QString::fromUtf8(c.message)));
        EXPECT_EQ(invoices(), before);
        EXPECT_EQ(charges(), chargedBefore);

        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_TRUE(screen.complete);
        EXPECT_EQ(invoices(), before + 1);
        EXPECT_EQ(charges(), chargedBefore + 1);
    }
}

TEST_F(PaymentExactlyOnceCard, ALinkLostAfterTheApprovalIsBookedOnce)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    next(QStringLiteral("close-after-status"));
    TestCheckout &screen = cardCheckout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().first().json().value("transactionCode").toString(),
              QString::number(terminal->journal().first().receiptNumber));
}

TEST_F(PaymentExactlyOnceCard, TheScreenGoneDuringTheSaleStillBooksTheApproval)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    next(QStringLiteral("late=500"));
    TestCheckout &screen = cardCheckout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() > 0; }));
    m_screen.reset();  // navigated away while the guest holds the card to the terminal
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_TRUE(waitUntil([&] { return receipt->jobs().size() == 1; }));
}

TEST_F(PaymentExactlyOnceCard, ACardPaymentLocksTheTillLikeCash)
{
    await(context().deviceLockAfterCheckoutProvider().setLockAfterCheckout(true));
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    TestCheckout &screen = cardCheckout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    ASSERT_TRUE(screen.complete);
    EXPECT_TRUE(waitUntil([&] { return m_scope->router().location() == QStringLiteral("/select-staff"); }));
}

TEST_F(PaymentExactlyOnceCard, BezahlenTappedTwiceWhileTheTerminalRunsStartsOneSale)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    next(QStringLiteral("late=600"));
    TestCheckout &screen = cardCheckout(cart);
    screen.pay(QStringLiteral("print"));
    screen.pay(QStringLiteral("print"));
    // A second till screen on the same table while the terminal works joins it.
    auto other = std::make_unique<TestCheckout>();
    other->snapshot = screen.snapshot;
    other->attach(*m_scope);
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() > 0; }));
    other->pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    ASSERT_TRUE(waitUntil([&] { return other->complete; }));
    EXPECT_TRUE(screen.complete);
    EXPECT_EQ(charges(), 1);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(checkouts().size(), 1);
}

TEST_F(PaymentExactlyOnceCard, AnOpenBookingReversedAtTheTerminalLeavesNothingCharged)
{
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    TestCheckout &screen = cardCheckout(cart);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(approvedAndOpen(screen));
    const int receiptNumber = terminal->journal().first().receiptNumber;

    screen.reverse();
    screen.reverse();  // a double tap sends one reversal
    ASSERT_TRUE(waitUntil([&] { return !screen.processing; }));
    EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("Kartenzahlung storniert")));
    const auto journal = terminal->journal();
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[1].kind, QStringLiteral("reversal"));
    EXPECT_EQ(journal[1].reversedReceipt, receiptNumber);
    EXPECT_EQ(terminal->openChargeCount(), 0);
    EXPECT_EQ(invoices(), 0);
    EXPECT_FALSE(controller().approvedBooking(QStringLiteral("1"), QStringLiteral("101")));
    EXPECT_FALSE(controller().pendingBooking(QStringLiteral("1"), QStringLiteral("101")));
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
    const Cart cart = openTable(QStringLiteral("101"), dinner());
    TestCheckout &screen = cardCheckout(cart, sumUp);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(toasted(MessageKind::Warning, QStringLiteral("SumUp ist nicht verfügbar. Bitte überprüfen Sie die Einstellungen.")));
    EXPECT_EQ(invoices(), 0);

    reader.setSimulation(true);
    server().injectReply("POST", QStringLiteral("/api/cart/checkout"), dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
    screen.pay(QStringLiteral("print"));
    ASSERT_TRUE(approvedAndOpen(screen));
    screen.rebook();
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(screen.complete);
    EXPECT_EQ(invoices(), 1);
    const auto sent = checkouts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].json().value("transactionCode").toString().startsWith(QStringLiteral("MOCK-")));
    EXPECT_EQ(sent[0].json().value("transactionCode"), sent[1].json().value("transactionCode"));  // one payment
    EXPECT_EQ(sent[1].json().value("paymentDetails").toObject().value("mode").toString(), QStringLiteral("Simulation"));
    EXPECT_EQ(charges(), 0);  // the ZVT terminal was never asked
}

// Where the checkout sends a payment: the terminal mapped on this device,
// else the method's provider; everything else charges and books nothing.
TEST_F(CardPaymentTest, RoutingOfAPaymentToItsTerminal)
{
    sim::ZvtSimulator mapped;
    ASSERT_TRUE(mapped.listen(0));
    pointTerminals(terminal->port(), mapped.port());

    // Methods the stand-in does not list (it would refuse to book them): the
    // refresh before paying keeps them as they are.
    int methods = 0;
    auto with = [&methods](std::optional<QString> provider, bool isCard = true) {
        PaymentMethod m = card();
        m.id = QStringLiteral("/payment/test-%1").arg(++methods);
        m.terminalProvider = provider;
        m.isCard = isCard;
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
        const Cart cart = openTable(QString::number(seat++), dinner());
        const int onMapped = charges(mapped), onGeneric = charges(), booked = invoices();
        toasts.clear();
        TestCheckout &screen = cardCheckout(cart, c.method);
        screen.pay(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_EQ(charges(mapped) - onMapped, c.onMapped);
        EXPECT_EQ(charges() - onGeneric, c.onGeneric);
        EXPECT_EQ(invoices() - booked, c.booked);
        EXPECT_EQ(screen.complete, c.booked == 1);
        if (!c.message.isEmpty()) {
            bool found = false;
            for (const auto &[type, text] : toasts)
                found = found || (type == c.toast && text.contains(c.message));
            EXPECT_TRUE(found) << c.message.toStdString();
        }
    }
}

}  // namespace
}  // namespace velquarin::test
