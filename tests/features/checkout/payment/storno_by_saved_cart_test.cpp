// A printed unit taken off with "−" whose cart write does not come back
// clean (503, 500, its answer lost, answered past the till's limit, two
// failures in a row), and what the waiter does next: taps "−" again, goes
// straight to "Bezahlen", or another till saves the table meanwhile. The
// table is paid at the end. Judged from outside: the bar printer simulator's
// tickets against the stand-in's invoice and cart - the units the bar made
// less its STORNOs are what the guest paid for, so no STORNO is missing or
// printed twice - and, right after the failed write, the line shows what
// the server holds or the taken-off unit as pending.
#include "payment_fixture.h"
#include "support/http_relay.h"
#include "../../order/order_fixture.h"
#include "../../order/other_till.h"

#include "dev_json.h"

#include <QAbstractItemModel>
#include <QRegularExpression>

namespace velquarin::test {
namespace {

using namespace std::chrono_literals;

const QString kEspresso = QStringLiteral("/product/espresso");
const QString kCola = QStringLiteral("/product/cola");
const QString kSeat = QStringLiteral("105");
// Printed before the minus: the bar made these.
constexpr int kAtTheBar = 3;

enum class Fault { Status503, Status500, AnswerLost, LatePastTheLimit, TwoInARow };
enum class Then { TapsAgain, StraightToPay, OtherTillSaves };

// The till gives a cart write 30 s: a write held longer is answered past
// its limit.
constexpr auto kTillsLimit = 30s;

class StornoBySavedCart : public PaymentTest, public ::testing::WithParamInterface<std::tuple<Fault, Then>> {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        relay = std::make_unique<HttpRelay>(server().port());
        context().serverConfig().setServerUrl(relay->url());
    }
    void TearDown() override
    {
        relay->releaseHeld();
        other.reset();
        PaymentTest::TearDown();
        relay.reset();
    }

    // The next cart write of this till goes wrong as `fault` says.
    void spoilNextWrite(Fault fault)
    {
        const QByteArray write = "PUT /api/pos/cart";
        switch (fault) {
        case Fault::Status503: relay->failNext(write, 503); break;
        case Fault::Status500: relay->failNext(write, 500); break;
        case Fault::AnswerLost: relay->loseNextAnswer(write); break;
        case Fault::LatePastTheLimit: relay->holdNext(write); break;
        case Fault::TwoInARow:
            relay->failNext(write, 503);
            relay->failNext(write, 503);
            break;
        }
    }

    // Until this till's saves have ended.
    bool saved()
    {
        return waitUntil([&] { return orderScreen()->cartSync().isIdle() && !orderScreen()->cart().isSaving; }, 20s);
    }

    // The Espresso line as the cart panel shows it: its count and its red
    // mark of units on their way to the bar as STORNO.
    std::pair<qint64, qint64> shownEspresso(OrderCartPart &cart)
    {
        auto *model = qobject_cast<QAbstractItemModel *>(cart.linesModel());
        const auto role = [&](const char *name) { return model->roleNames().key(name); };
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex row = model->index(i, 0);
            if (row.data(role("productId")).toString() == kEspresso)
                return {row.data(role("quantity")).toLongLong(), row.data(role("cancelCount")).toLongLong()};
        }
        return {0, 0};
    }

    qint64 espressoOnServer()
    {
        const auto cart = serverCart(kSeat);
        if (!cart)
            return 0;
        for (const CartItem &line : cart->items) {
            if (line.productId == kEspresso)
                return line.quantity;
        }
        return 0;
    }
    std::optional<Cart> serverCart(const QString &seat)
    {
        return await(context().cartService().getCart(SeatId::from(QStringLiteral("/seat/") + seat)));
    }

    // "Bezahlen" until the checkout opens (a refused or failed save keeps
    // the order screen, with its notice), then cash and "Bon drucken".
    void payTheTable(OrderCartPart &cart)
    {
        Router &router = m_scope->router();
        for (int attempt = 0; attempt < 3 && !router.location().startsWith(QStringLiteral("/checkout/")); ++attempt) {
            cart.checkout();
            ASSERT_TRUE(waitUntil([&] { return !orderScreen()->cart().isCheckingOut; }));
        }
        CheckoutScreenState &checkout = routedCheckout(QStringLiteral("/payment/cash"), 0);
        checkout.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(checkout));
    }

    // Espresso units on the stand-in's invoices of the seat.
    qint64 espressoPaid()
    {
        qint64 units = 0;
        for (const QJsonValue &v : dev::jsonRows(server().db(), QStringLiteral("SELECT data FROM invoices"))) {
            const QJsonObject invoice = v.toObject();
            if (SeatId::from(invoice.value("seatId").toString()) != SeatId::from(kSeat))
                continue;
            for (const QJsonValue &item : invoice.value("items").toArray()) {
                if (item.toObject().value("productId").toString() == kEspresso)
                    units += item.toObject().value("quantity").toInteger();
            }
        }
        return units;
    }

    // Espresso units on the bar's tickets: ordered and cancelled.
    std::pair<int, int> espressoAtTheBar()
    {
        await(context().kitchenDispatcher().whenIdle());
        EXPECT_TRUE(waitUntil([&] { return bar->openConnections() == 0; }));
        const QRegularExpression line(QStringLiteral("(\\d+)x Espresso$"), QRegularExpression::MultilineOption);
        int ordered = 0;
        int cancelled = 0;
        for (const auto &job : bar->jobs()) {
            const bool storno = job.text.contains(QStringLiteral("STORNO"));
            for (auto it = line.globalMatch(job.text); it.hasNext();)
                (storno ? cancelled : ordered) += it.next().captured(1).toInt();
        }
        return {ordered, cancelled};
    }

    std::unique_ptr<HttpRelay> relay;
    std::unique_ptr<OtherTill> other;
};

TEST_P(StornoBySavedCart, TheBarMakesWhatTheGuestPays)
{
    const auto [fault, then] = GetParam();
    openTable(kSeat, {cartLine(QStringLiteral("e"), kEspresso, QStringLiteral("Espresso"), kAtTheBar, kAtTheBar, 20, 2.8)},
              QStringLiteral("active"));
    OrderCartPart &cart = orderCart(kSeat, fastClock(10));

    spoilNextWrite(fault);
    cart.decrease(0);
    ASSERT_TRUE(waitUntil([&] { return toasts.contains(QStringLiteral("„−1 Espresso“ wurde nicht gespeichert")); },
                          kTillsLimit + 30s))
        << toasts.texts().join('\n').toStdString();
    ASSERT_TRUE(saved());
    // Not known to be saved: the line shows what the server holds, or the
    // unit taken off as pending - never a count neither saved nor cancelled.
    const auto [shown, pending] = shownEspresso(cart);
    EXPECT_EQ(shown + pending, kAtTheBar) << "shown " << shown << ", pending " << pending;

    if (fault == Fault::LatePastTheLimit) {
        // The write the till gave up on reaches the server after all.
        relay->releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return espressoOnServer() == kAtTheBar - 1; }));
    }

    switch (then) {
    case Then::TapsAgain:
        cart.decrease(0);
        ASSERT_TRUE(saved());
        break;
    case Then::StraightToPay: break;
    case Then::OtherTillSaves: {
        other = std::make_unique<OtherTill>(server().baseUrl());
        other->context->printers().hub().settings().closePause = 10ms;
        OrderTimings timings = shortTimings();
        timings.presenceInterval = 60ms;
        timings.pollInterval = 20ms;
        OrderScreenState &b = other->open(kSeat, timings, fastClock(10));
        dialogsPart(b).tapProduct(kCola);
        ASSERT_TRUE(waitUntil([&] {
            const auto server = serverCart(kSeat);
            return b.cartSync().isIdle() && server &&
                   std::any_of(server->items.begin(), server->items.end(),
                               [](const CartItem &l) { return l.productId == kCola; });
        }));
        // This till takes the other till's cart over.
        ASSERT_TRUE(waitUntil([&] {
            const auto &items = orderScreen()->cart().items;
            return std::any_of(items.begin(), items.end(), [](const LocalCartItem &l) { return l.productId == kCola; });
        }));
        break;
    }
    }

    payTheTable(cart);
    const auto server = serverCart(kSeat);
    EXPECT_TRUE(!server || server->items.empty());
    const qint64 paid = espressoPaid();
    EXPECT_GE(paid, 1);
    const auto [ordered, cancelled] = espressoAtTheBar();
    EXPECT_EQ(ordered, 0);  // nothing new was ordered
    EXPECT_EQ(kAtTheBar + ordered - cancelled, paid) << "STORNO units at the bar: " << cancelled;
}

std::string cellName(const ::testing::TestParamInfo<std::tuple<Fault, Then>> &info)
{
    static const char *const faults[] = {"Status503", "Status500", "AnswerLost", "LatePastTheLimit", "TwoInARow"};
    static const char *const thens[] = {"TapsAgain", "StraightToPay", "OtherTillSaves"};
    return std::string(faults[int(std::get<0>(info.param))]) + "_" + thens[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(MinusOnAPrintedUnit, StornoBySavedCart,
                         ::testing::Combine(::testing::Values(Fault::Status503, Fault::Status500, Fault::AnswerLost,
                                                              Fault::LatePastTheLimit, Fault::TwoInARow),
                                            ::testing::Values(Then::TapsAgain, Then::StraightToPay,
                                                              Then::OtherTillSaves)),
                         cellName);

}  // namespace
}  // namespace velquarin::test
