// The main road of a shift walked through the real screens (map → table →
// dishes for kitchen and bar → "Absenden" → the table again, one more dish →
// "Bezahlen" → "Bon drucken" → day closing) while the relay in front of the
// stand-in spoils one of the till's requests once: its answer dropped after
// the stand-in handled it, 503, 500, or held past the till's limit. Each case
// either holds or ends with a notice, and what the waiter does then pays the
// table. Judged from outside: the units on the printer simulators, the
// stand-in's invoices, the terminal's journal, and the day closing against
// the money handed over.
#include "order_view_fixture.h"

#include "printer_simulator.h"
#include "zvt_simulator.h"

#include "dev_json.h"

#include "checkout/presentation/checkout_screen_state.h"
#include "order/presentation/order_screen_state.h"
#include "config/server_config.h"
#include "network/http_client.h"
#include "providers/app_context.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/payment/payment_controller.h"
#include "support/http_relay.h"
#include "support/kitchen_fixture.h"
#include "support/toast_recorder.h"
#include "support/zvt_terminal.h"

#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

enum class Spoil { Dropped, Status503, Status500, Held };
enum class Step { FirstOpening, Send, SecondOpening, Pay };
enum class Method { Cash, Card, Voucher };

const char *spoilName(Spoil s)
{
    switch (s) {
    case Spoil::Dropped: return "answer dropped after handling";
    case Spoil::Status503: return "503";
    case Spoil::Status500: return "500";
    case Spoil::Held: return "held past the limit";
    }
    return "";
}

// The till's own limits, for every request but the one held on purpose.
constexpr HttpLimits kOwnLimits{30s, 30s};
// The limit the till is given while the held request goes out: nothing
// answers it until the test releases it.
constexpr HttpLimits kHeldLimits{1500ms, 1500ms};

class MainRoad : public test::OrderViewTest {
protected:
    void TearDown() override
    {
        if (relay)
            relay->releaseHeld();
        m_shell.reset();
        test::await(context().kitchenDispatcher().whenIdle());
        kitchen.reset();
        bar.reset();
        OrderViewTest::TearDown();
    }

    // The printers, the terminal and the relay; the app signed in through it
    // on a wide screen, the map shown.
    QQuickWindow *startTheShift(const std::function<void()> &beforeSignIn = {})
    {
        if (!test::startStationPrinters(context(), server(), kitchen, bar) || !receipt.listen(0) || !terminal.listen())
            return nullptr;
        QJsonObject branch = dev::jsonObject(
            dev::scalar(server().db(), QStringLiteral("SELECT data FROM branches WHERE id = '/branch/1'")));
        branch.insert(QStringLiteral("printer"),
                      QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", receipt.port()}, {"model", "tm-m30"}});
        dev::exec(server().db(), QStringLiteral("UPDATE branches SET data = ? WHERE id = '/branch/1'"),
                  {dev::jsonText(branch)});
        zvt = &test::useZvtSimulator(server(), context(), terminal);
        context().kitchenDispatcher().setOwedRetryInterval(300ms);
        relay = std::make_unique<test::HttpRelay>(server().port());
        ServerConfigService::setServerUrl(prefs(), relay->url());
        context().setHttpLimits(kOwnLimits);
        QQuickWindow *w = startApp();
        if (!w)
            return nullptr;
        w->resize(1280, 800);
        auto &auth = m_shell->scope().context().authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        if (beforeSignIn)
            beforeSignIn();
        test::signIn(auth);
        if (!test::waitUntil([&] { return router().location() == "/map/1"; }, 20s))
            return nullptr;
        toasts.record(m_shell->scope().toasts(), true);
        return w;
    }

    // Spoils the next request whose request line contains `request`.
    void spoil(const QByteArray &request, Spoil kind)
    {
        switch (kind) {
        case Spoil::Dropped: relay->dropNextAnswer(request); break;
        case Spoil::Status503: relay->failNext(request, 503); break;
        case Spoil::Status500: relay->failNext(request, 500); break;
        case Spoil::Held:
            context().setHttpLimits(kHeldLimits);
            relay->holdNext(request);
            break;
        }
    }
    // Once the held request is on its way, the till's own limits again for
    // every other request.
    void ownLimitsOnceHeld()
    {
        if (relay && (relay->held() > 0 || relay->waitingRules() == 0))
            context().setHttpLimits(kOwnLimits);
    }

    OrderScreenState *orderState(QQuickWindow *w)
    {
        QQuickItem *page = test::findItem(w, "orderScreen");
        return page && test::isShown(page)
                   ? qobject_cast<OrderScreenState *>(page->property("screenState").value<QObject *>())
                   : nullptr;
    }
    CheckoutScreenState *checkoutState(QQuickWindow *w)
    {
        QQuickItem *page = test::findItem(w, "checkoutScreen");
        return page && test::isShown(page)
                   ? qobject_cast<CheckoutScreenState *>(page->property("screenState").value<QObject *>())
                   : nullptr;
    }

    // Taps the table on the map until its order screen stands ready. A page
    // in error offers its retry (tapped) and its way back.
    bool openTable(QQuickWindow *w, const QString &seat)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (router().location() == "/map/1") {
                QQuickItem *tile = test::waitForSettledItem(w, "seat-/seat/" + seat, 20s);
                if (!tile)
                    return false;
                test::click(w, tile);
            }
            OrderScreenState *state = nullptr;
            bool ready = false;
            bool failed = false;
            test::waitUntil([&] {
                ownLimitsOnceHeld();
                state = orderState(w);
                if (!state)
                    return false;
                ready = state->catalogStatus() == "ready" && !state->isLoadingCart() &&
                        test::isShown(test::findItem(w, "orderFrame"));
                failed = state->catalogStatus() == "error";
                return ready || failed;
            }, 60s);
            if (ready) {
                settle(w);
                return true;
            }
            if (!failed)
                return false;
            // The page reads the catalogue again where it needs it; while it
            // stays in error it offers the way back and a retry (tapped).
            QQuickItem *retry = nullptr;
            test::waitUntil([&] {
                state = orderState(w);
                ready = state && state->catalogStatus() == "ready";
                retry = test::findItem(w, "orderCatalogRetry");
                return ready || (test::isShown(retry) && test::isShown(test::findItem(w, "orderCatalogBack")) &&
                                 !QQuickTest::qIsPolishScheduled(w));
            }, 30s);
            if (ready)
                continue;
            if (!test::isShown(retry))
                return false;
            test::click(w, retry);
        }
        return false;
    }

    // Picks the meta-category's tab and the category's chip by their names.
    bool chooseCategory(QQuickWindow *w, const QString &meta, const QString &category)
    {
        const auto named = [&](const QString &prefix, const QString &text) -> QQuickItem * {
            for (int i = 0; i < 12; ++i) {
                QQuickItem *item = test::findItem(w, prefix + QString::number(i));
                if (item && test::isShown(item) && item->property("text").toString() == text)
                    return item;
            }
            return nullptr;
        };
        QQuickItem *tab = nullptr;
        if (test::waitUntil([&] { return (tab = named("metaCategory", meta)) != nullptr; }, 5s))
            test::click(w, tab);
        QQuickItem *chip = nullptr;
        if (!test::waitUntil([&] { return (chip = named("category", category)) != nullptr; }, 20s))
            return false;
        test::click(w, chip);
        return true;
    }

    // Taps a product tile `times` times and waits until the lines are
    // saved; a tap a notice says was not saved ("… erneut tippen") is
    // tapped again.
    bool tapProduct(QQuickWindow *w, const QString &product, int times)
    {
        for (int round = 0; round < 3 && times > 0; ++round) {
            const int before = toasts.count();
            for (int i = 0; i < times; ++i) {
                QQuickItem *tile = test::waitForItem(w, "product_" + product, 20s);
                if (!tile)
                    return false;
                test::click(w, tile);
            }
            const bool saved = test::waitUntil([&] {
                ownLimitsOnceHeld();
                OrderScreenState *state = orderState(w);  // asked each time: a page may go meanwhile
                return state && !state->isSaving();
            }, 60s);
            if (!saved)
                return false;
            times = int(noticesSince(before).filter(QStringLiteral("erneut tippen")).size());
        }
        return times == 0;
    }

    // Notices the waiter was shown since `from` (errors and warnings).
    QStringList noticesSince(int from) const
    {
        QStringList out;
        for (int i = from; i < toasts.count(); ++i) {
            const test::ShownToast &t = toasts.shown[size_t(i)];
            if (t.kind == MessageKind::Error || t.kind == MessageKind::Warning)
                out << t.text;
        }
        return out;
    }

    // Units of `name` printed on `printer` for the table named `table`.
    static int unitsFor(const sim::PrinterSimulator &printer, const QString &table, const QString &name)
    {
        static const QRegularExpression line(QStringLiteral("(\\d+)x (.+)"));
        int n = 0;
        for (const auto &job : printer.jobs()) {
            if (!job.text.contains("Tisch: " + table) || job.text.contains("STORNO"))
                continue;
            for (const QString &l : job.text.split('\n')) {
                const auto m = line.match(l.trimmed());
                if (m.hasMatch() && m.captured(2).trimmed() == name)
                    n += m.captured(1).toInt();
            }
        }
        return n;
    }

    // The stand-in's invoices of a seat.
    std::vector<QJsonObject> invoicesOf(const QString &seat)
    {
        std::vector<QJsonObject> out;
        for (const QJsonValue &v : dev::jsonRows(server().db(), QStringLiteral("SELECT data FROM invoices"))) {
            const QJsonObject invoice = v.toObject();
            if (SeatId::from(invoice.value("seatId").toString()) == SeatId::from(seat))
                out.push_back(invoice);
        }
        return out;
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
    sim::PrinterSimulator receipt;
    sim::ZvtSimulator terminal;
    ZvtTerminalService *zvt = nullptr;
    std::unique_ptr<test::HttpRelay> relay;
    test::ToastRecorder toasts;
};

// A catalogue that cannot be read when a table opens: the page says so and
// keeps "Tische" (the way back to the map) and "Erneut versuchen", which
// loads the catalogue and shows the frame.
TEST_F(MainRoad, TheOrderPageInErrorKeepsItsWayBackAndARetry)
{
    HttpClient http(context().network());
    const HttpResponse stored = test::await(http.send(serverRequest("GET", "/api/pos/catalog")));
    ASSERT_EQ(stored.status, 200);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    // Every read fails until the server is back.
    const auto failedOpening = [&] {
        server().injectReply("GET", "/api/pos/catalog", dev::DevReply::error(503, "Wartung"), 1000);
        QQuickItem *tile = test::waitForSettledItem(w, "seat-/seat/105", 20s);
        EXPECT_TRUE(tile);
        if (tile)
            test::click(w, tile);
        QQuickItem *error = test::waitForItem(w, "orderCatalogError", 20s);
        EXPECT_TRUE(error);
        return error ? error->property("text").toString() : QString();
    };

    EXPECT_EQ(failedOpening(), "Fehler beim Laden: Der Server antwortete mit Status 503");
    QQuickItem *back = test::waitForItem(w, "orderCatalogBack");
    ASSERT_TRUE(back);
    test::click(w, back);
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));

    EXPECT_FALSE(failedOpening().isEmpty());
    server().injectReply("GET", "/api/pos/catalog", dev::DevReply::json(stored.object()), 1000);
    QQuickItem *retry = test::waitForItem(w, "orderCatalogRetry");
    ASSERT_TRUE(retry);
    test::click(w, retry);
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 20s));
    ASSERT_TRUE(test::waitUntilCartLoaded(w));
    settle(w);
    ASSERT_TRUE(chooseCategory(w, "Speisen", "Desserts"));
    ASSERT_TRUE(tapProduct(w, "/product/kaiserschmarrn", 1));
    const std::optional<Cart> cart = test::await(context().cartService().getCart(SeatId::from(u"/seat/105")));
    ASSERT_TRUE(cart);
    ASSERT_EQ(cart->items.size(), 1u);
    EXPECT_EQ(cart->items.front().productId, "/product/kaiserschmarrn");
}

// What a table of the road comes to: 2 Kaiserschmarrn and an Espresso
// sent, one Apfelstrudel after; 2 × 8,90 + 2,80 + 5,50.
constexpr qint64 kTableCents = 2610;

struct Case {
    const char *name;
    QString seat;
    Step step;           // the step whose requests the relay watches
    QByteArray request;  // the request line it spoils the first time
    Spoil spoil;
    Method method;
};

// The money handed over on the road so far.
struct Ledger {
    qint64 cashCents = 0;
    qint64 cardCents = 0;
    qint64 voucherCents = 0;
    int vouchers = 0;  // GUTSCHEIN10 (typed), then GUTSCHEIN20 (tapped)
};

class MainRoadWalk : public MainRoad {
protected:
    // One table of the road, its request spoiled; the waiter does what the
    // notices say until the table is paid. Judged from outside.
    void walk(QQuickWindow *w, const Case &c, Ledger &ledger)
    {
        const QString table = listedSeatName(c.seat);
        ASSERT_FALSE(table.isEmpty());
        const int noticesFrom = toasts.count();
        const qsizetype charges = terminal.journal().size();
        const auto spoilAt = [&](Step step) {
            if (step == c.step && !c.request.isEmpty())
                spoil(c.request, c.spoil);
        };
        const auto told = [&] { return noticesSince(noticesFrom).join(" | ").toStdString(); };

        // The table, its dishes for kitchen and bar, "Absenden".
        spoilAt(Step::FirstOpening);
        ASSERT_TRUE(openTable(w, c.seat)) << told();
        ASSERT_TRUE(chooseCategory(w, "Speisen", "Desserts"));
        ASSERT_TRUE(tapProduct(w, "/product/kaiserschmarrn", 2));
        ASSERT_TRUE(chooseCategory(w, "Getränke", "Heißgetränke"));
        ASSERT_TRUE(tapProduct(w, "/product/espresso", 1));
        spoilAt(Step::Send);
        // "Absenden" again while a notice says the send did not go.
        bool sent = false;
        for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
            QQuickItem *send = test::waitForItem(w, "sendButton", 20s);
            ASSERT_TRUE(send) << told();
            ASSERT_TRUE(test::waitUntil([&] { return send->isEnabled(); }));
            const int before = toasts.count();
            test::click(w, send);
            test::waitUntil([&] {
                ownLimitsOnceHeld();
                sent = router().location() == "/map/1";
                return sent || (!noticesSince(before).isEmpty() && send->isEnabled());
            }, 60s);
            relay->releaseHeld();
        }
        ASSERT_TRUE(sent) << told();

        // One more dish, "Bezahlen".
        spoilAt(Step::SecondOpening);
        ASSERT_TRUE(openTable(w, c.seat)) << told();
        relay->releaseHeld();
        ASSERT_TRUE(chooseCategory(w, "Speisen", "Desserts"));
        ASSERT_TRUE(tapProduct(w, "/product/apfelstrudel", 1));
        test::click(w, test::waitForItem(w, "payButton"));
        ASSERT_TRUE(test::waitUntil([&] {
            CheckoutScreenState *checkout = checkoutState(w);
            return checkout && checkout->view() == CheckoutScreenState::View::Checkout;
        }, 60s)) << told();
        const char *code = ledger.vouchers == 0 ? "GUTSCHEIN10" : "GUTSCHEIN20";
        if (c.method == Method::Voucher) {
            test::click(w, test::waitForItem(w, "voucherChip", 20s));
            if (ledger.vouchers == 0) {
                QQuickItem *field = test::waitForItem(w, "voucherCodeField", 20s);
                ASSERT_TRUE(field);
                test::typeInto(w, field, code);
                test::click(w, test::findItem(w, "voucherCheckButton"));
            } else {
                QQuickItem *chip = test::waitForItem(w, QStringLiteral("quickVoucher:") + code, 20s);
                ASSERT_TRUE(chip);
                test::click(w, chip);
            }
            ASSERT_TRUE(test::waitForItem(w, "voucherRemoveButton", 20s));
        }
        const QString chip = c.method == Method::Card ? "paymentChip_/payment/card" : "paymentChip_/payment/cash";
        test::click(w, test::waitForItem(w, chip, 20s));
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem *item = test::findItem(w, chip);
            return item && item->property("selected").toBool();
        }));
        if (c.method == Method::Card) {
            ASSERT_TRUE(test::waitUntil([&] { return zvt->isReady(); }));
        }

        // "Bon drucken", and what the waiter does when a notice says so:
        // the same tap again, or "Erneut buchen" on a card sale held.
        spoilAt(Step::Pay);
        bool paid = false;
        for (int attempt = 0; attempt < 3 && !paid; ++attempt) {
            QQuickItem *pay = test::waitForItem(w, "payPrint", 20s);
            ASSERT_TRUE(pay) << told();
            ASSERT_TRUE(test::waitUntil([&] { return pay->isEnabled(); }));
            test::click(w, pay);
            if (c.method == Method::Card) {
                if (QQuickItem *noTip = test::waitForItem(w, "tipNone", 10s)) {
                    ASSERT_TRUE(test::waitUntilOpened(w, "tipDialog"));
                    test::click(w, noTip);
                }
            }
            for (int rebook = 0; rebook < 3 && !paid; ++rebook) {
                bool held = false;
                test::waitUntil([&] {
                    ownLimitsOnceHeld();
                    paid = test::isShown(test::findItem(w, "successInvoice")) || router().location() == "/map/1";
                    CheckoutScreenState *checkout = checkoutState(w);
                    held = checkout && checkout->cardBookingOpen() && context().paymentController().runningJobs() == 0;
                    const bool ready = checkout && checkout->view() == CheckoutScreenState::View::Checkout &&
                                       !checkout->isProcessing();
                    return paid || held || ready;
                }, 60s);
                relay->releaseHeld();
                if (!held)
                    break;
                EXPECT_FALSE(noticesSince(noticesFrom).isEmpty()) << "a card sale held without a word";
                test::click(w, test::waitForItem(w, "checkoutRebook", 20s));
            }
            if (!paid) {
                EXPECT_FALSE(noticesSince(noticesFrom).isEmpty()) << "the payment failed without a word";
            }
        }
        ASSERT_TRUE(paid) << told();
        ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
        test::await(context().paymentController().whenIdle());

        // From outside: one invoice of the table at its price, for Anna Berger.
        const std::vector<QJsonObject> invoices = invoicesOf(c.seat);
        ASSERT_EQ(invoices.size(), 1u) << told();
        const QJsonObject &invoice = invoices.front();
        EXPECT_EQ(std::llround(invoice.value("total").toDouble() * 100), kTableCents);
        EXPECT_EQ(StaffId::from(invoice.value("staffId").toString()), StaffId::from(u"/staff/1"));
        // The money: what the terminal charged, else cash for what no voucher paid.
        qint64 voucherCents = 0;
        if (c.method == Method::Voucher) {
            ASSERT_TRUE(test::waitUntil([&] {
                return dev::scalar(server().db(), "SELECT remaining_value FROM vouchers WHERE code = ?", {code}).toDouble() == 0;
            })) << code << " not taken: " << told();
            voucherCents = ledger.vouchers == 0 ? 1000 : 2000;
            ledger.voucherCents += voucherCents;
            ++ledger.vouchers;
        }
        if (c.method == Method::Card) {
            ASSERT_EQ(terminal.journal().size(), charges + 1) << "one charge at the terminal";
            EXPECT_EQ(terminal.journal().last().amountCents, kTableCents);
            ledger.cardCents += terminal.journal().last().amountCents;
        } else {
            EXPECT_EQ(terminal.journal().size(), charges);
            ledger.cashCents += kTableCents - voucherCents;
        }
        // Every unit at its station, once.
        ASSERT_TRUE(test::waitUntil([&] {
            return unitsFor(*kitchen, table, "Kaiserschmarrn") >= 2 && unitsFor(*kitchen, table, "Apfelstrudel") >= 1 &&
                   unitsFor(*bar, table, "Espresso") >= 1;
        }, 60s)) << told();
        test::await(context().kitchenDispatcher().whenIdle());
        EXPECT_EQ(unitsFor(*kitchen, table, "Kaiserschmarrn"), 2);
        EXPECT_EQ(unitsFor(*kitchen, table, "Apfelstrudel"), 1);
        EXPECT_EQ(unitsFor(*bar, table, "Espresso"), 1);
        EXPECT_EQ(relay->waitingRules(), 0) << "the spoiled request was never made";
        relay->clearRules();
        relay->releaseHeld();
        context().setHttpLimits(kOwnLimits);
        // Notices stay until tapped away: the waiter taps them away.
        for (int i = 0; i < 10 && test::isShown(test::findItem(w, "keptWarning")); ++i) {
            test::click(w, test::findItem(w, "keptWarningOk"));
            test::waitUntil([&] { return !test::isShown(test::findItem(w, "keptWarningOk")); }, 2s);
        }
        std::cout << "[ road ] " << c.name << ": " << told() << std::endl;
    }
};

TEST_F(MainRoadWalk, EveryRequestSpoiledOnceStillPaysTheTable)
{
    // One table of the map's first section per case.
    const Case cases[] = {
        // The catalogue refreshed at the table's second opening: read again, or retried from its error page.
        {"catalogue, 503", "101", Step::SecondOpening, "GET /api/pos/catalog", Spoil::Status503, Method::Cash},
        {"catalogue, 500", "102", Step::SecondOpening, "GET /api/pos/catalog", Spoil::Status500, Method::Card},
        // The cart: its write at "Absenden", its read at the second opening.
        {"cart write at Absenden, dropped", "103", Step::Send, "PUT /api/pos/cart", Spoil::Dropped, Method::Cash},
        {"cart read at the second opening, held", "104", Step::SecondOpening, "GET /api/pos/cart", Spoil::Held,
         Method::Cash},
        // The booking at "Bon drucken", and the voucher's redemption after it.
        {"booking, dropped", "105", Step::Pay, "POST /api/cart/checkout", Spoil::Dropped, Method::Cash},
        {"booking, 503", "106", Step::Pay, "POST /api/cart/checkout", Spoil::Status503, Method::Card},
        {"booking, held", "107", Step::Pay, "POST /api/cart/checkout", Spoil::Held, Method::Cash},
        {"voucher redemption, 500", "108", Step::Pay, "POST /api/pos/voucher/redeem", Spoil::Status500,
         Method::Voucher},
    };
    QQuickWindow *w = startTheShift();
    ASSERT_TRUE(w);
    Ledger ledger;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + spoilName(c.spoil) + ")");
        walk(w, c, ledger);
        if (HasFatalFailure())
            return;
    }

    // The day closing counts the money handed over, to the cent.
    test::waitUntil([&] { return !test::isShown(test::findItem(w, "keptWarning")); }, 5s);
    ASSERT_TRUE(openFromDrawer(w, "closing"));
    QQuickItem *create = test::waitForItem(w, "closingCreateButton", 20s);
    ASSERT_TRUE(create);
    ASSERT_TRUE(test::waitUntil([&] { return create->isEnabled(); }));
    test::click(w, create);
    test::click(w, test::waitForItem(w, "closingCreateNoPrint"));
    ASSERT_TRUE(test::waitForItem(w, "closingFigures", 30s));
    const QJsonObject closing =
        dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM turnovers ORDER BY rowid DESC LIMIT 1"));
    ASSERT_FALSE(closing.isEmpty());
    const auto cents = [](const QJsonValue &v) { return std::llround(v.toDouble() * 100); };
    QMap<QString, qint64> byMethod;
    for (const QJsonValue &v : closing.value("paymentSummary").toArray())
        byMethod[v.toObject().value("paymentMethodName").toString()] += cents(v.toObject().value("totalAmount"));
    EXPECT_EQ(byMethod.value("Bar"), ledger.cashCents);
    EXPECT_EQ(byMethod.value("Karte"), ledger.cardCents);
    EXPECT_EQ(byMethod.value("Gutschein"), ledger.voucherCents);
    EXPECT_EQ(cents(closing.value("summary").toObject().value("totalRevenue")),
              ledger.cashCents + ledger.cardCents + ledger.voucherCents);
}

// The staff list read once at the sign-in fails: the till's payments book
// all the same, for the member signed in.
class MainRoadStaffRead : public MainRoadWalk, public testing::WithParamInterface<std::pair<Spoil, Method>> {};

TEST_P(MainRoadStaffRead, AStaffListThatFailedOnceBlocksNoPayment)
{
    const auto [spoiled, method] = GetParam();
    QQuickWindow *w = startTheShift([&] { spoil("GET /api/pos/staff", spoiled); });
    ASSERT_TRUE(w);
    Ledger ledger;
    walk(w, {"staff list at the sign-in", "101", Step::FirstOpening, {}, spoiled, method}, ledger);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainRoadStaffRead,
                         testing::Values(std::pair{Spoil::Status503, Method::Cash}, std::pair{Spoil::Status500, Method::Card},
                                         std::pair{Spoil::Held, Method::Voucher}));

}  // namespace
}  // namespace velquarin
