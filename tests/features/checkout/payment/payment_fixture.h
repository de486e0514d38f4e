#pragma once
// A till at /branch/1 with a signed-in member, the stand-in's branch pointed
// at printer simulators (receipt, kitchen, bar; the drawer on the device's
// own network printer), and a checkout screen whose state the test sets.
#include "../checkout_parts.h"

#include "checkout/payment/payment_flow.h"
#include "checkout/presentation/checkout_screen_state.h"
#include "map/presentation/seat_menu.h"
#include "map/presentation/table_map_screen_state.h"
#include "order/presentation/order_cart_part.h"
#include "order/presentation/order_screen_state.h"
#include "routing/router.h"
#include "printer_simulator.h"
#include "screen/app_scope.h"
#include "screen/screen_state.h"
#include "support/kitchen_fixture.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"
#include "support/temp_preferences.h"
#include "config/server_config.h"

#include "services/printing/printer_provider.h"
#include "services/cart/cart_service.h"
#include "services/payment/payment_controller.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace velquarin::test {

// The checkout as the payment flow sees it: a state the test fills in.
class TestCheckout : public ScreenState, public PaymentScreen {
public:
    CheckoutSnapshot snapshot;
    bool processing = false;
    bool complete = false;
    QStringList statuses;
    std::optional<double> tipAnswer = 0.0;
    int tipsAsked = 0;

    CheckoutSnapshot paymentSnapshot() const override { return snapshot; }
    bool isProcessing() const override { return processing; }
    void setProcessing(bool on) override { processing = on; }
    // What the waiter sees change: the same text set again shows nothing new.
    void setProcessingStatus(const QString &status) override
    {
        if (!status.isEmpty() && (statuses.isEmpty() || statuses.last() != status))
            statuses.append(status);
    }
    void showPaymentComplete(const QJsonObject &) override
    {
        processing = false;
        complete = true;
    }
    void replaceSelectedMethod(const PaymentMethod &method) override { snapshot.selectedMethod = method; }
    QCoro::Task<std::optional<double>> askTip(double) override
    {
        ++tipsAsked;
        co_return tipAnswer;
    }

    bool cardBookingOpen = false;
    void setCardBookingOpen(bool open) override { cardBookingOpen = open; }
    bool isCardBookingOpen() const override { return cardBookingOpen; }

    // The buttons.
    void pay(const QString &mode) { runDetached(processPayment(this, this, paymentFlowUses(scope()), mode)); }
    void rebook() { runDetached(rebookCardPayment(this, this, paymentFlowUses(scope()))); }
    void reverse() { runDetached(reverseCardPayment(this, this, paymentFlowUses(scope()))); }
    void special(bool print) { runDetached(processSpecialOrder(this, this, paymentFlowUses(scope()), print)); }
};

inline PaymentMethod method(const QString &id, const QString &name, bool cash = false, bool card = false, bool tip = false)
{
    PaymentMethod m;
    m.id = id;
    m.name = name;
    m.isCash = cash;
    m.isCard = card;
    m.isTip = tip;
    if (card)
        m.terminalProvider = QStringLiteral("zvt");
    return m;
}
inline PaymentMethod cash() { return method(QStringLiteral("/payment/cash"), QStringLiteral("Bar"), true); }
inline PaymentMethod card() { return method(QStringLiteral("/payment/card"), QStringLiteral("Karte"), false, true, true); }
inline PaymentMethod voucherMethod() { return method(QStringLiteral("/payment/voucher"), QStringLiteral("Gutschein")); }

// The money a closing (or the open figures) puts on each method, the lines
// that come to nothing left out: compared with what the test handed over.
inline QMap<QString, double> moneyByMethod(const QJsonObject &closing)
{
    QMap<QString, double> out;
    for (const QJsonValue &v : closing.value(QStringLiteral("revenueByPayment")).toArray()) {
        if (const double amount = v.toObject().value(QStringLiteral("amount")).toDouble(); amount != 0)
            out[v.toObject().value(QStringLiteral("paymentMethod")).toString()] = amount;
    }
    return out;
}

// A checkout of `seat` as the app builds it on `scope`, loaded with the
// seat's name as the waiter reads it in the title, `methodId` chosen and no
// tip given when asked.
inline std::unique_ptr<CheckoutScreenState> openCheckout(AppScope &scope, const QString &seat, const QString &methodId)
{
    auto screen = std::make_unique<CheckoutScreenState>();
    CheckoutScreenState *checkout = screen.get();
    checkout->setBranchId(QStringLiteral("1"));
    checkout->setSeatId(seat);
    QObject::connect(checkout, &CheckoutScreenState::tipDialogRequested, checkout, [checkout] {
        QTimer::singleShot(0, checkout, [checkout] { checkout->answerTip(QVariant(0.0)); });
    });
    checkout->attach(scope);
    CheckoutParts parts(checkout->core());
    EXPECT_TRUE(waitUntil(
        [&] { return checkout->view() == CheckoutScreenState::View::Checkout && checkout->core().state.seat.has_value(); },
        std::chrono::seconds(20)));
    parts.methods.select(methodId);
    return screen;
}

class PaymentTest : public ScreenStateTest<TestCheckout> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        auto &hub = context().printers().hub();
        hub.settings().closePause = std::chrono::milliseconds(10);
        hub.availability().clear();
        receipt = std::make_unique<sim::PrinterSimulator>();
        drawer = std::make_unique<sim::PrinterSimulator>();
        kitchen = std::make_unique<sim::PrinterSimulator>();
        bar = std::make_unique<sim::PrinterSimulator>();
        ASSERT_TRUE(receipt->listen(0));
        ASSERT_TRUE(drawer->listen(0, QHostAddress(QStringLiteral("127.0.0.3"))));
        ASSERT_TRUE(kitchen->listen(0, kKitchenHost));
        ASSERT_TRUE(bar->listen(0, kBarHost));
        receiptPort = receipt->port();
        setBranch1Printers(server(), StationPrinter{kKitchenHost, kitchen->port()}, StationPrinter{kBarHost, bar->port()},
                           QStringLiteral("both"));
        setReceiptPrinter(receiptPort);
        // The drawer hangs on the device's own printer.
        PrinterSettings &local = context().printers().settings();
        drawerOnDevicePrinter(local);
        for (const QString &key : {printer_keys::kUseBackend, printer_keys::kConnectionType, printer_keys::kIp,
                                   printer_keys::kPort, printer_keys::kCashDrawerEnabled})
            local.invalidate(key);
        server().recordRequests();
        // The payment's warnings stay until tapped away: they are what the waiter was told too.
        toasts.record(m_scope->toasts(), true);
        signInAsStaff(*m_scope);
    }

    void TearDown() override
    {
        await(controller().whenIdle());
        await(context().kitchenDispatcher().whenIdle());
        m_parts.reset();
        m_checkout.reset();
        m_order.reset();
        m_map.reset();
        ScreenStateTest::TearDown();
    }

    // The checkout screen itself on a table, loaded from the stand-in, cash
    // chosen as the screen chooses it; tests tap its actions.
    CheckoutScreenState &openCheckoutScreen(const QString &seat)
    {
        using namespace std::chrono_literals;
        m_parts.reset();
        m_checkout = std::make_unique<CheckoutScreenState>();
        m_checkout->setBranchId(QStringLiteral("1"));
        m_checkout->setSeatId(seat);
        m_checkout->attach(*m_scope);
        m_parts = std::make_unique<CheckoutParts>(m_checkout->core());
        EXPECT_TRUE(waitUntil([&] { return m_checkout->view() == CheckoutScreenState::View::Checkout; }));
        EXPECT_EQ(m_parts->methods.selectedId(), QStringLiteral("/payment/cash"));
        return *m_checkout;
    }
    // The parts of the checkout screen opened last, wired as its view wires them.
    CheckoutParts &parts() { return *m_parts; }

    // A table as the till shows it: the seat's order screen (its cart polled
    // as on the till), "Bezahlen" there, and the checkout the router pushed
    // over it with its parts, `methodId` chosen and `tip` given when asked.
    // Leaving a route disposes its screens, as the app's page stack does.
    CheckoutScreenState &checkoutOverOrder(const QString &seat, const QString &methodId = QStringLiteral("/payment/cash"),
                                           double tip = 0)
    {
        orderCart(seat).checkout();
        return routedCheckout(methodId, tip);
    }
    // The same for a part of the bill: "Splitten", a tap on each line index
    // in `taps` (a unit each) and "Bezahlen" in the split dialog.
    CheckoutScreenState &splitCheckoutOverOrder(const QString &seat, const std::vector<int> &taps,
                                                const QString &methodId = QStringLiteral("/payment/cash"))
    {
        using namespace std::chrono_literals;
        OrderCartPart &cart = orderCart(seat);
        // The floor data as the table map left it.
        auto &floor = context().mapDataProvider(BranchId::from(u"1"));
        floor.ensureLoaded();
        EXPECT_TRUE(waitUntil([&] { return floor.value().has_value() && !floor.isLoading(); }));
        cart.showSplitDialog();
        for (const int index : taps)
            m_order->splitDialog()->tapRemaining(index);
        m_order->splitDialog()->pay();
        return routedCheckout(methodId, 0);
    }
    // The seat's order screen, loaded, and its cart panel; `clock` stands
    // in for the screen's own (the quiet time after a write).
    OrderCartPart &orderCart(const QString &seat, std::function<qint64()> clock = {})
    {
        using namespace std::chrono_literals;
        m_parts.reset();
        m_checkout.reset();
        m_order.reset();
        Router &router = m_scope->router();
        followRouterOnce();
        router.go(QStringLiteral("/order/1/") + seat);
        m_order = std::make_unique<OrderScreenState>();
        m_order->setBranchId(QStringLiteral("1"));
        m_order->setSeatId(seat);
        OrderTimings timings;
        timings.presenceInterval = 60ms;
        timings.pollInterval = 20ms;
        timings.loadWaitStep = 10ms;
        m_order->setTimings(timings);
        if (clock)
            m_order->setClock(std::move(clock));
        m_order->attach(*m_scope);
        EXPECT_TRUE(waitUntil([&] { return !m_order->isLoadingCart() && m_order->seatRecord().has_value(); }));
        auto *cart = new OrderCartPart(m_order.get());
        cart->setSession(m_order->session());
        return *cart;
    }
    OrderScreenState *orderScreen() { return m_order.get(); }

    // A table paid from the map: its seat menu's "Bezahlen" and the checkout
    // the router pushed, `methodId` chosen. The cart stays as the table left
    // it, lines not yet sent to kitchen and bar included.
    CheckoutScreenState &checkoutFromMap(const QString &seat, const QString &methodId = QStringLiteral("/payment/cash"))
    {
        using namespace std::chrono_literals;
        m_parts.reset();
        m_checkout.reset();
        m_order.reset();
        m_map.reset();
        followRouterOnce();
        auto &mapData = context().mapDataProvider(BranchId::from(u"1"));
        mapData.invalidate();
        m_map = std::make_unique<TableMapScreenState>();
        m_map->setBranchId(QStringLiteral("1"));
        m_map->setIntervals(1h, 1h);
        m_map->attach(*m_scope);
        EXPECT_TRUE(waitUntil([&] { return m_map->status() == TableMapScreenState::Status::Map && !mapData.isLoading(); }));
        SeatMenu &menu = *m_map->seatMenu();
        EXPECT_TRUE(menu.open(seat));
        menu.pay();
        return routedCheckout(methodId, 0);
    }

    // The checkout the router pushed, with its parts, `methodId` chosen and
    // `tip` given when asked.
    CheckoutScreenState &routedCheckout(const QString &methodId, double tip)
    {
        using namespace std::chrono_literals;
        Router &router = m_scope->router();
        EXPECT_TRUE(waitUntil([&] { return router.location().startsWith(QStringLiteral("/checkout/")); }));
        const QUrl route(router.location());
        m_checkout = std::make_unique<CheckoutScreenState>();
        m_checkout->setBranchId(QStringLiteral("1"));
        m_checkout->setSeatId(route.path().section(u'/', -1));
        m_checkout->setExpectedUpdatedAt(QUrlQuery(route).queryItemValue(QStringLiteral("expectedUpdatedAt"), QUrl::FullyDecoded));
        m_checkout->setIsSplit(QUrlQuery(route).queryItemValue(QStringLiteral("split")) == u"true");
        CheckoutScreenState *checkout = m_checkout.get();
        QObject::connect(checkout, &CheckoutScreenState::tipDialogRequested, checkout, [checkout, tip] {
            QTimer::singleShot(0, checkout, [checkout, tip] { checkout->answerTip(QVariant(tip)); });
        });
        checkout->attach(*m_scope);
        m_parts = std::make_unique<CheckoutParts>(checkout->core());
        EXPECT_TRUE(waitUntil([&] { return checkout->view() == CheckoutScreenState::View::Checkout; }));
        m_parts->methods.select(methodId);
        return *checkout;
    }
    // Another till at the same stand-in: an app of its own on preferences of
    // its own, signed in.
    struct SecondTill {
        explicit SecondTill(const QString &serverUrl) : context(preferences.open()), scope(configured(context, serverUrl))
        {
            signInAsStaff(scope);
        }
        static AppContext &configured(AppContext &c, const QString &serverUrl)
        {
            ServerConfigService::setServerUrl(c.preferences(), serverUrl);
            return c;
        }
        TempPreferences preferences;
        AppContext context;
        AppScope scope;
    };

    // The till's second checkout of a table, opened beside the first.
    std::unique_ptr<CheckoutScreenState> secondCheckout(const QString &seat, const QString &methodId)
    {
        return openCheckout(*m_scope, seat, methodId);
    }

    // A till as a child process on preferences of its own, set up for this
    // stand-in: it signs in and, at each tap the test gives it, opens the
    // checkout of `table` as the app builds it and taps "Bon drucken" with
    // the method the tap names, until the test ends it. The test starts the
    // till again on the same preferences. A tap "<method> <code>" applies
    // that voucher code in the checkout's voucher section first.
    struct ChildTill {
        QTemporaryDir folder;
        QString preferences;
        QProcess process;
        int taps = 0;

        void tap(const QString &methodId)
        {
            // Whole or not at all: the child reads it as soon as it is there.
            QSaveFile file(folder.filePath(QStringLiteral("tap-%1").arg(++taps)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(methodId.toUtf8()) > 0 && file.commit());
        }
        // After a tap "<method> book": the last tap's card sale is held in
        // the child, which then waits for the receipt number (and amount)
        // the waiter reads off the slip, given by `typeOffTheSlip`.
        bool held() const
        {
            return waitUntil([&] { return QFile::exists(folder.filePath(QStringLiteral("held-%1").arg(taps))); },
                             std::chrono::seconds(60));
        }
        void typeOffTheSlip(const QString &receiptNumber, const QString &amount = {})
        {
            QSaveFile file(folder.filePath(QStringLiteral("slip-%1").arg(taps)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write((receiptNumber + u' ' + amount).toUtf8()) > 0 &&
                        file.commit());
        }
        // The last tap's payment has ended (or given up) in the child.
        bool settled() const
        {
            return waitUntil([&] { return QFile::exists(folder.filePath(QStringLiteral("settled-%1").arg(taps))); },
                             std::chrono::seconds(60));
        }
        // Killed (SIGKILL): the output it left.
        std::string kill()
        {
            process.kill();
            process.waitForFinished();
            return process.readAll().toStdString();
        }
    };
    // `serverUrl` (a relay in front of the stand-in) when it is not the stand-in
    // itself; with `drawer` its drawer hangs on the drawer simulator too.
    std::unique_ptr<ChildTill> startTill(const QString &table, const QString &methodId, const QString &serverUrl = {},
                                         bool drawer = false)
    {
        auto till = std::make_unique<ChildTill>();
        till->preferences = till->folder.filePath(QStringLiteral("preferences.ini"));
        {
            Preferences setUp(till->preferences);
            setUp.setString(QStringLiteral("server_url"), serverUrl.isEmpty() ? server().baseUrl() : serverUrl);
            if (drawer) {
                PrinterSettings local(setUp);
                drawerOnDevicePrinter(local);
            }
            EXPECT_TRUE(setUp.sync());
        }
        till->tap(methodId);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VQ_CHILD_TILL_FOLDER"), till->folder.path());
        env.insert(QStringLiteral("VQ_CHILD_TILL_SERVER"), server().baseUrl());
        env.insert(QStringLiteral("VQ_CHILD_TILL_SEAT"), table);
        till->process.setProcessEnvironment(env);
        till->process.setProcessChannelMode(QProcess::MergedChannels);
        till->process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PaymentChildTill.*")});
        EXPECT_TRUE(till->process.waitForStarted());
        return till;
    }

    // The payment the taps started has ended, with every step after it.
    bool settled(CheckoutScreenState &screen)
    {
        using namespace std::chrono_literals;
        const bool done = waitUntil([&] { return !screen.isProcessing() && controller().runningJobs() == 0; }, 20s);
        await(context().kitchenDispatcher().whenIdle());
        return done;
    }

    // The number of the invoice the stand-in booked last.
    QString bookedNumber()
    {
        return dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices ORDER BY rowid DESC LIMIT 1")))
            .value("invoiceNumber")
            .toVariant()
            .toString();
    }

    PaymentController &controller() { return context().paymentController(); }

    // The device's own network printer is the drawer simulator, its drawer on.
    void drawerOnDevicePrinter(PrinterSettings &local) const
    {
        local.saveUseBackendPrinterSettings(false);
        local.savePrinterConnectionType(QStringLiteral("network"));
        local.savePrinterConfig(QStringLiteral("127.0.0.3"), drawer->port());
        local.saveCashDrawerEnabled(true);
    }

    void setReceiptPrinter(quint16 port)
    {
        QJsonObject branch =
            dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM branches WHERE id = '/branch/1'")));
        branch.insert(QStringLiteral("printer"),
                      QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", port}, {"model", "tm-m30"}});
        dev::exec(server().db(), QStringLiteral("UPDATE branches SET data = ? WHERE id = '/branch/1'"),
                  {dev::jsonText(branch)});
    }

    // A table's cart on the stand-in, as the checkout loads it.
    Cart openTable(const QString &seat, std::vector<CartItem> lines, const QString &status = QStringLiteral("checkout"))
    {
        CartService &carts = context().cartService();
        const QString id = await(carts.createCart(BranchId::from(QStringLiteral("/branch/1")), SeatId::from(QStringLiteral("/seat/") + seat),
                                                  QStringLiteral("/staff/1"), QStringLiteral("Anna Berger")));
        await(carts.updateCart(id, lines, status == QStringLiteral("checkout") ? std::optional<QString>(status) : std::nullopt));
        return test::supplied(await(carts.getCart(SeatId::from(QStringLiteral("/seat/") + seat))));
    }

    static std::vector<CartItem> dinner()
    {
        CartItem schnitzel = cartLine(QStringLiteral("l1"), QStringLiteral("/product/schnitzel"),
                                      QStringLiteral("Wiener Schnitzel"), 2, 0, 10, 16.9);
        CartItem cola = cartLine(QStringLiteral("l2"), QStringLiteral("/product/cola"), QStringLiteral("Cola 0,33 l"), 1, 0, 20, 4.2);
        return {schnitzel, cola};
    }

    // Opens the checkout of `cart` with `selected` chosen.
    TestCheckout &checkout(const Cart &cart, std::optional<PaymentMethod> selected = cash(), QString seat = {})
    {
        TestCheckout &screen = openScreen();
        CheckoutSnapshot &s = screen.snapshot;
        s.branchId = BranchId::from(u"1");
        s.seatId = seat.isEmpty() ? cart.seatId : SeatId::from(seat);
        s.cart = cart;
        s.seatName = QStringLiteral("Tisch ") + s.seatId.key();
        s.paymentMethods = {cash(), card(), voucherMethod()};
        s.selectedMethod = selected;
        double gross = 0;
        for (const CartItem &l : cart.items)
            gross += l.price * double(l.quantity);
        s.grossTotal = gross;
        s.amountDue = gross;
        return screen;
    }

    // The payment ended (or gave up) and every step after it has run.
    bool settled(TestCheckout &screen)
    {
        const bool done = waitUntil([&] { return !screen.processing && controller().runningJobs() == 0; });
        await(context().kitchenDispatcher().whenIdle());
        return done;
    }

    int invoices() { return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM invoices")).toInt(); }
    QList<dev::ReceivedRequest> checkouts() { return server().received("POST", QStringLiteral("/api/cart/checkout")); }
    static int kicks(const sim::PrinterSimulator &p)
    {
        int n = 0;
        for (const auto &job : p.jobs())
            n += job.bytes.startsWith(QByteArray("\x1bp", 2)) ? 1 : 0;
        return n;
    }
    bool toasted(MessageKind type, const QString &start) const
    {
        return std::any_of(toasts.shown.begin(), toasts.shown.end(),
                           [&](const ShownToast &t) { return t.kind == type && t.text.startsWith(start); });
    }

    void followRouterOnce()
    {
        Router &router = m_scope->router();
        if (!std::exchange(m_stackFollowsRouter, true))
            QObject::connect(&router, &Router::pagesChanged, &router, [this] { followRouter(); });
    }
    // A page the router left is taken off the stack a moment later.
    void followRouter()
    {
        const QString at = m_scope->router().location();
        QPointer<CheckoutScreenState> checkout(m_checkout.get());
        QPointer<OrderScreenState> order(m_order.get());
        const bool checkoutLeft = !at.startsWith(QStringLiteral("/checkout/"));
        const bool orderLeft = checkoutLeft && !at.startsWith(QStringLiteral("/order/"));
        QTimer::singleShot(0, [checkout, order, checkoutLeft, orderLeft] {
            if (checkout && checkoutLeft && checkout->isShown())
                checkout->dispose();
            if (order && orderLeft && order->isShown())
                order->dispose();
        });
    }

    std::unique_ptr<TableMapScreenState> m_map;
    std::unique_ptr<OrderScreenState> m_order;
    std::unique_ptr<CheckoutScreenState> m_checkout;
    std::unique_ptr<CheckoutParts> m_parts;
    bool m_stackFollowsRouter = false;
    std::unique_ptr<sim::PrinterSimulator> receipt, drawer, kitchen, bar;
    quint16 receiptPort = 0;
};

}  // namespace velquarin::test
