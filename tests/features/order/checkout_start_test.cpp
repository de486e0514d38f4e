// "Bezahlen" on the order screen: cancellations and unsent units go to their
// stations first (not with the kitchen monitor), the cart is saved with
// status "checkout" and the checkout is pushed with the saved stamp.
#include "order_fixture.h"

#include "printer_simulator.h"
#include "support/kitchen_fixture.h"

#include "services/printing/printer_provider.h"
#include "routing/router.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace velquarin::test {
namespace {

const QString kSchnitzel = QStringLiteral("/product/schnitzel");
const QString kBeer = QStringLiteral("/product/bier");

// Adds two simulated station printers and a router to the order screen tests. Both printers run
// from SetUp on; a test may reset bar to switch it off, so helpers that take the bar have to allow
// for null or must not be called then.
class CheckoutStartTest : public OrderScreenTest {
protected:
    void SetUp() override
    {
        OrderScreenTest::SetUp();
        await(context().authNotifier().selectBranch(BranchId::from(u"1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        // The base SetUp has to come first, as context() and server() are used here. A fatal
        // failure in SetUp keeps the test body from running, so tests can rely on both printers.
        ASSERT_TRUE(startStationPrinters(context(), server(), kitchen, bar));
    }
    void TearDown() override
    {
        // The order matters: the screen goes first so that it starts no further tickets, then the
        // dispatcher finishes what it has, and only then do the printers it may be talking to
        // disappear. The base comes last because context() is needed until then.
        m_screen.reset();
        await(context().kitchenDispatcher().whenIdle());
        context().printers().hub().availability().clear();
        kitchen.reset();
        bar.reset();
        OrderScreenTest::TearDown();
    }

    void printersWithMode(const QString &mode)
    {
        // Without a bar simulator the branch is registered with no bar station at all, which
        // differs from a bar that does not answer.
        setBranch1Printers(server(), StationPrinter{kKitchenHost, kitchen->port()},
                           bar ? std::optional(StationPrinter{kBarHost, bar->port()}) : std::nullopt, mode);
    }

    // The order screen of the seat, the router standing on it.
    OrderScreenState &openOrder(const QString &seat)
    {
        m_scope->router().go("/order/1/" + seat);
        OrderScreenState &s = openSeat(seat);
        // The seat's record arrives separately from its cart, and the checkout address contains
        // the section, so tapping before it is there would be too early. EXPECT is used because
        // ASSERT cannot return from a function with a result.
        EXPECT_TRUE(waitUntil([&] { return s.seatRecord().has_value(); }));
        return s;
    }

    bool checkoutOpened() { return waitUntil([&] { return router().location().startsWith("/checkout/"); }); }
    Router &router() { return m_scope->router(); }

    QStringList jobs(const std::unique_ptr<sim::PrinterSimulator> &printer)
    {
        // Waits for the till's side first, then for the printer's, so an empty result means
        // nothing was printed rather than not yet. The printer must not be null.
        await(context().kitchenDispatcher().whenIdle());
        EXPECT_TRUE(waitUntil([&] { return printer->openConnections() == 0; }));  // every job ended at the printer
        QStringList out;
        for (const auto &job : printer->jobs())
            out << job.text;
        return out;
    }

    // Tells two cases apart: 0 is a line of which nothing has been printed, -1 means the cart has
    // no such line. The seat must have an open cart, since it is dereferenced unchecked.
    qint64 printedOnServer(const QString &seat, const QString &productId)
    {
        const auto cart = serverCart(seat);
        for (const CartItem &l : cart->items) {
            if (l.productId == productId)
                return l.printedQuantity.value_or(0);
        }
        return -1;
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
};

TEST_F(CheckoutStartTest, PrintsWhatIsOwedSavesAndPushesTheCheckoutWithTheStamp)
{
    serverLinesOn("105", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 3, 3),
                          cartLine("b", kBeer, "Bier 0,5 l", 2, std::nullopt, 20)});
    OrderScreenState &screen = openOrder("105");
    await(screen.kitchen().removeFromCart(0));  // one printed Schnitzel goes: a STORNO is owed
    test::cartPart(screen).checkout();
    ASSERT_TRUE(checkoutOpened());

    const QStringList k = jobs(kitchen);
    const QStringList b = jobs(bar);
    // Two Schnitzel remain of three already printed, so the kitchen is owed one cancellation and
    // no order. The beer has 2 ordered and none printed, so the bar gets both.
    ASSERT_EQ(k.size(), 1);
    EXPECT_TRUE(k[0].contains("STORNO")) << k[0].toStdString();
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b[0].contains("2x Bier 0,5 l")) << b[0].toStdString();

    const auto cart = serverCart("105");
    EXPECT_EQ(cart->status, CartStatus::checkout);
    EXPECT_EQ(printedOnServer("105", kBeer), 2);
    EXPECT_EQ(router().pages().size(), 2);  // the order screen stays beneath
    const QString user = context().authNotifier().state().user->id.section('/', -1);
    EXPECT_EQ(screen.seatRecord()->section, "/section/1");
    // The cart was read after the checkout opened, so the address must carry the stamp of the last
    // write; one from before the tickets were marked would not match.
    EXPECT_EQ(router().location(), QStringLiteral("/checkout/1/%1/1/105?expectedUpdatedAt=%2")
                                       .arg(user, QString::fromUtf8(QUrl::toPercentEncoding(cart->updatedAt))));
    EXPECT_FALSE(screen.isCheckingOut());
}

TEST_F(CheckoutStartTest, WithTheKitchenMonitorNothingIsPrintedOrMarked)
{
    printersWithMode(QStringLiteral("Monitor-Only"));
    serverLinesOn("106", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 2)});
    OrderScreenState &screen = openOrder("106");
    test::cartPart(screen).checkout();
    ASSERT_TRUE(checkoutOpened());
    EXPECT_TRUE(jobs(kitchen).isEmpty());
    EXPECT_EQ(printedOnServer("106", kSchnitzel), 0);
    EXPECT_EQ(serverCart("106")->status, CartStatus::checkout);
}

TEST_F(CheckoutStartTest, AFailedTicketLeavesItsUnitsOpenAndTheCheckoutStillOpens)
{
    bar.reset();  // the bar printer is off
    printersWithMode(QStringLiteral("both"));
    // Registers the printers again, since the helper leaves the bar out while bar is null. The
    // beer needs a station that exists but cannot be reached, here a port with no simulator behind
    // it.
    setBranch1Printers(server(), StationPrinter{kKitchenHost, kitchen->port()}, StationPrinter{kBarHost, 1});
    serverLinesOn("107", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 1),
                        cartLine("b", kBeer, "Bier 0,5 l", 1, std::nullopt, 20)});
    OrderScreenState &screen = openOrder("107");
    toasts.clear();
    test::cartPart(screen).checkout();
    ASSERT_TRUE(checkoutOpened());
    EXPECT_EQ(printedOnServer("107", kSchnitzel), 1);
    EXPECT_EQ(printedOnServer("107", kBeer), 0);
    ASSERT_FALSE(toasts.empty());
    // Nothing to send again once the table is paid: the notice says what becomes of the units.
    EXPECT_EQ(toasts.shown.front().text, "Küchen-/Thekenbon nicht gedruckt – die Positionen bleiben offen und werden "
                                         "gedruckt, sobald der Drucker wieder antwortet");
}

TEST_F(CheckoutStartTest, TwoQuickTapsOpenOneCheckout)
{
    // The one Schnitzel is already printed, so no ticket is owed and the checkout's own save is
    // the single PUT to expect.
    serverLinesOn("108", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 1, 1)});
    OrderScreenState &screen = openOrder("108");
    server().clearReceived();
    test::cartPart(screen).checkout();
    test::cartPart(screen).checkout();
    ASSERT_TRUE(checkoutOpened());
    ASSERT_TRUE(waitUntil([&] { return !screen.isCheckingOut(); }));
    spin(50ms);  // shows that no second checkout follows
    EXPECT_EQ(router().pages().size(), 2);
    EXPECT_EQ(server().received("PUT", "/api/pos/cart").size(), 1);
}

TEST_F(CheckoutStartTest, ANegativeTotalOpensTheCheckoutOnlyForADepositReturn)
{
    struct Case {
        QString seat;
        bool opens;
    };
    for (const Case &c : {Case{"109", false}, Case{"special-deposit-return-1", true}}) {
        // Five returns at -0.25 make a total of -1.25. All five count as printed, so no ticket
        // interferes with the number of writes.
        serverLinesOn(c.seat, {cartLine("r", "/product/pfand-rueckgabe", "Pfandrückgabe", 5, 5, 0, -0.25)});
        OrderScreenState &screen = openOrder(c.seat);
        toasts.clear();
        server().clearReceived();
        test::cartPart(screen).checkout();
        // For the refused seat this can hold at once, as there is no page to wait for; the pause
        // below gives an unwanted checkout time to show up.
        ASSERT_TRUE(waitUntil([&] { return !screen.isCheckingOut() && (!c.opens || checkoutOpened()); }));
        spin(50ms);  // shows that nothing more opens or is written
        EXPECT_EQ(router().location().startsWith("/checkout/1/"), c.opens) << c.seat.toStdString();
        EXPECT_EQ(server().received("PUT", "/api/pos/cart").size(), c.opens ? 1 : 0);
        if (!c.opens) {
            ASSERT_EQ(toasts.count(), 1);
            EXPECT_EQ(toasts.shown.front().text, CheckoutStart::kNegativeTotal);
            EXPECT_EQ(toasts.shown.front().kind, MessageKind::Warning);
        }
        // Ends this round's screen before the next seat is opened; the reference above is dangling
        // from here on.
        m_screen.reset();
    }
}

}  // namespace
}  // namespace velquarin::test
