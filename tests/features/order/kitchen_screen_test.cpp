// "Absenden", the way back, the minus of a line and "Stornieren" on the order
// screen, with the kitchen and bar printers as simulators on loopback.
#include "services/printing/printer_provider.h"
#include "order_fixture.h"

#include "printer_simulator.h"

#include "dev_json.h"
#include "support/kitchen_fixture.h"

#include "providers/device_settings.h"
#include "routing/router.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/printing/printer_io.h"
#include "services/printing/printer_service.h"


#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;
using test::cartLine;

namespace {

const QString kSchnitzel = QStringLiteral("/product/schnitzel");
const QString kBeer = QStringLiteral("/product/bier");

class KitchenScreenTest : public test::OrderScreenTest {
protected:
    void SetUp() override
    {
        OrderScreenTest::SetUp();
        // Branch 1 is the one in the "/map/1" the tests expect. The staff choice gives the
        // device-lock test something to lose: it checks that selectedStaffId is empty afterwards.
        await(context().authNotifier().selectBranch(BranchId::from(u"1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
        barPort = bar->port();
    }
    void TearDown() override
    {
        // The screen goes first, so that it starts no new work; then the dispatcher finishes the
        // tickets it still has in hand while the simulators can take them. The base class comes
        // last because the steps before it still use context().
        m_screen.reset();
        await(context().kitchenDispatcher().whenIdle());
        context().printers().hub().availability().clear();
        kitchen.reset();
        bar.reset();
        OrderScreenTest::TearDown();
    }

    // The printed count of the seat's line of `productId` (one line per product here).
    qint64 printedOnServer(const QString &seat, const QString &productId)
    {
        const auto cart = serverCart(seat);  // a range-for would not keep the temporary alive
        for (const CartItem &l : cart->items) {
            if (l.productId == productId)
                return l.printedQuantity.value_or(0);
        }
        // No line of the product gives -1, while a line without a printed count gives 0. A test
        // that expects 0 therefore also proves that the line is still on the server.
        return -1;
    }
    // Returns all tickets the printer has received since SetUp and does not cut the list at
    // `expected`, so a surplus ticket shows in the caller's size check. With `expected` 0 the wait
    // for the number of jobs passes at once; the idle dispatcher and the closed connections are
    // then what gives a stray ticket time to appear.
    QStringList jobs(const std::unique_ptr<sim::PrinterSimulator> &printer, int expected)
    {
        await(context().kitchenDispatcher().whenIdle());
        EXPECT_TRUE(test::waitUntil([&] { return printer && printer->jobs().size() >= expected; }));
        EXPECT_TRUE(test::waitUntil([&] { return !printer || printer->openConnections() == 0; }));  // every job ended at the printer
        QStringList out;
        for (const auto &job : printer->jobs())
            out << job.text;
        return out;
    }
    QString location() { return m_scope->router().location(); }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
    quint16 barPort = 0;
};

}  // namespace

TEST_F(KitchenScreenTest, SendPrintsBothStationsAndReturnsToTheMap)
{
    // Two schnitzels with one printed leave 2 - 1 = 1 for the kitchen; the beer has no printed
    // count, so both units go to the bar.
    serverLinesOn("105", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 2, 1),
                        cartLine("b", kBeer, "Bier 0,5 l", 2, std::nullopt, 20)});
    OrderScreenState &screen = openSeat("105");
    toasts.clear();
    await(screen.kitchen().sendToKitchen());

    const QStringList k = jobs(kitchen, 1);
    const QStringList b = jobs(bar, 1);
    ASSERT_EQ(k.size(), 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(k[0].contains("1x Wiener Schnitzel")) << k[0].toStdString();
    EXPECT_TRUE(b[0].contains("2x Bier 0,5 l"));
    // A successful send raises the printed count to the full quantity: 1 + 1 for the schnitzel, 0
    // + 2 for the beer.
    EXPECT_EQ(printedOnServer("105", kSchnitzel), 2);
    EXPECT_EQ(printedOnServer("105", kBeer), 2);
    EXPECT_EQ(serverCart("105")->status, QStringLiteral("checkout"));
    EXPECT_EQ(toasts.texts(), QStringList{"Küchen-/Thekenbon wird gedruckt..."});
    EXPECT_EQ(location(), "/map/1");
}

TEST_F(KitchenScreenTest, FailedStationShowsTheRedToastAndKeepsItsUnitsOpen)
{
    bar.reset();  // the bar printer is off
    serverLinesOn("106", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 1),
                        cartLine("b", kBeer, "Bier 0,5 l", 1, std::nullopt, 20)});
    OrderScreenState &screen = openSeat("106");
    toasts.clear();
    await(screen.kitchen().sendToKitchen());
    ASSERT_FALSE(toasts.shown.empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.texts(), QStringList{"Druck fehlgeschlagen (THEKE) – bitte erneut senden"});  // names the station
    ASSERT_EQ(toasts.shown.front().kind, MessageKind::Error);
    // Printed counts follow each station's own result: the schnitzel goes from 0 to 1 although the
    // bar failed, and the beer stays at 0, so it is still due.
    EXPECT_EQ(printedOnServer("106", kSchnitzel), 1);
    EXPECT_EQ(printedOnServer("106", kBeer), 0);
    EXPECT_EQ(location(), "/map/1");  // the screen is left; the next send prints the bar
}

TEST_F(KitchenScreenTest, SettingsThatCouldNotBeReadMarkNothing)
{
    serverLinesOn("107", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 1)});
    OrderScreenState &screen = openSeat("107");
    toasts.clear();
    // Injected once the screen is open, so that the send is what meets the error. The unit must
    // stay at printed 0, or a later send would skip it.
    server().injectReply("GET", "/api/pos/settings", dev::DevReply::error(503, "down"));
    await(screen.kitchen().sendToKitchen());
    EXPECT_EQ(toasts.texts(), QStringList{KitchenAndCancellations::kPrintFailed});
    EXPECT_EQ(printedOnServer("107", kSchnitzel), 0);
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
}

TEST_F(KitchenScreenTest, DeviceThatLocksAfterEachOrderGoesToTheStaffChoice)
{
    await(context().deviceLockAfterCheckoutProvider().setLockAfterCheckout(true));
    serverLinesOn("108", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 1)});
    OrderScreenState &screen = openSeat("108");
    await(screen.kitchen().sendToKitchen());
    EXPECT_FALSE(context().authNotifier().state().selectedStaffId);
    EXPECT_EQ(location(), "/select-staff");
}

TEST_F(KitchenScreenTest, AllPrintedAndNothingQueuedLeavesWithoutTicket)
{
    serverLinesOn("109", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 2, 2)});
    OrderScreenState &screen = openSeat("109");
    // Drops the requests made while the seat was opened, so that the check for a PUT sees those of
    // the send alone.
    server().clearReceived();
    await(screen.kitchen().sendToKitchen());
    EXPECT_TRUE(server().received("PUT", "/api/pos/cart").isEmpty());  // unchanged: not even saved
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
    EXPECT_EQ(location(), "/map/1");
}

// The way back hands the tickets of a changed cart to the app: they print
// and are recorded after the screen is gone.
TEST_F(KitchenScreenTest, WayBackPrintsAfterTheScreenIsGone)
{
    serverLinesOn("110", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 2, 1),
                         cartLine("u", "/product/kaiserschmarrn", "Kaiserschmarrn", 1)});
    OrderScreenState &screen = openSeat("110");
    ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
    screen.core().cart.items[0] = screen.core().cart.items[0].copyWith(3);  // a tap the screen has not saved
    await(screen.kitchen().navigateBackToMap());
    EXPECT_EQ(location(), "/map/1");
    m_screen.reset();  // the screen is gone before anything printed

    const QStringList k = jobs(kitchen, 1);
    ASSERT_EQ(k.size(), 1);
    // The server has 1 of 2 printed and the tap makes it 3, so 3 - 1 = 2 go on the ticket. Both
    // lines share one kitchen job.
    EXPECT_TRUE(k[0].contains("2x Wiener Schnitzel"));
    EXPECT_TRUE(k[0].contains("1x Kaiserschmarrn"));
    EXPECT_EQ(printedOnServer("110", kSchnitzel), 3);
    EXPECT_EQ(printedOnServer("110", "/product/kaiserschmarrn"), 1);
}

TEST_F(KitchenScreenTest, UnchangedCartLeavesWithoutSavingOrPrinting)
{
    serverLinesOn("111", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 2)});
    OrderScreenState &screen = openSeat("111");
    server().clearReceived();
    await(screen.kitchen().navigateBackToMap());
    EXPECT_TRUE(server().received("PUT", "/api/pos/cart").isEmpty());
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
    // Leaving an unchanged cart is not a send: both units were unprinted before and stay so.
    EXPECT_EQ(printedOnServer("111", kSchnitzel), 0);
}

TEST_F(KitchenScreenTest, MinusQueuesOnlyPrintedUnitsThatNoLongerFit)
{
    struct Case {
        const char *name;
        qint64 quantity, printed, accepted;
        int taps;
        qint64 quantityAfter, printedAfter, acceptedAfter, queued;  // quantityAfter 0: the line is gone
    };
    // A tap takes the quantity down by one and caps the printed and accepted counts at the new
    // quantity; the printed units cut off by the cap are queued for cancellation. From 3 with 3
    // printed, one tap leaves 2 and 2 and queues 1. From 3 with 1 printed it leaves 2 and 1 and
    // queues 0, because an unprinted unit could go.
    const Case cases[] = {
        {"last printed unit", 1, 1, 0, 1, 0, 0, 0, 1},
        {"all printed and accepted", 3, 3, 3, 1, 2, 2, 2, 1},
        {"unprinted units go first", 3, 1, 0, 1, 2, 1, 0, 0},
        {"two taps", 3, 3, 0, 2, 1, 1, 0, 2},
    };
    int seatNo = 120;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A seat of its own for each case, from 121 on, keeps the lines and queued units of one
        // case out of the next.
        const QString seat = QString::number(++seatNo);
        CartItem line = cartLine("s", kSchnitzel, "Wiener Schnitzel", c.quantity, c.printed);
        line.acceptedQuantity = c.accepted;
        serverLinesOn(seat, {line});
        OrderScreenState &screen = openSeat(seat);
        for (int i = 0; i < c.taps; ++i)
            await(screen.kitchen().removeFromCart(0));
        const auto &items = screen.core().cart.items;
        if (c.quantityAfter == 0) {
            EXPECT_TRUE(items.empty());
        } else {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].quantity, c.quantityAfter);
            EXPECT_EQ(items[0].printedQuantity.value_or(0), c.printedAfter);
            EXPECT_EQ(items[0].acceptedQuantity.value_or(0), c.acceptedAfter);
        }
        EXPECT_EQ(screen.kitchen().pendingCancellationCount(kSchnitzel), c.queued);
        await(context().kitchenDispatcher().printPendingCancellations(screen.kitchen().ticketSeat(), "x"));
    }
}

TEST_F(KitchenScreenTest, DepositLineLosesOneUnitPerTap)
{
    OrderScreenState &screen = openSeat("130");
    LocalCartItem cola;
    cola.lineId = "c";
    cola.productId = "/product/cola";
    cola.name = "Cola 0,33 l";
    cola.quantity = 4;
    cola.printedQuantity = 4;
    // The copy also takes over the printed count of 4, so the empty queue for the deposit below
    // cannot be explained by unprinted units.
    LocalCartItem deposit = cola;
    deposit.lineId = "d";
    deposit.productId = "/product/pfand-flasche";
    deposit.name = "Pfand Flasche";
    deposit.isAutoAddedDeposit = true;
    deposit.triggeredByProductId = "/product/cola";
    screen.core().cart.items = {cola, deposit};
    await(screen.kitchen().removeFromCart(0));
    ASSERT_EQ(screen.core().cart.items.size(), 2u);
    EXPECT_EQ(screen.core().cart.items[0].quantity, 3);
    EXPECT_EQ(screen.core().cart.items[1].quantity, 3);
    EXPECT_EQ(screen.kitchen().pendingCancellationCount("/product/cola"), 1);
    EXPECT_EQ(screen.kitchen().pendingCancellationCount("/product/pfand-flasche"), 0);  // deposits are never queued
}

TEST_F(KitchenScreenTest, ClearCartClearsTheSeatThenPrintsOneFullStorno)
{
    serverLinesOn("101", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 3, 3)});
    OrderScreenState &screen = openSeat("101");
    await(screen.kitchen().removeFromCart(0));  // one printed unit queued
    await(screen.kitchen().clearCart());
    EXPECT_TRUE(screen.core().cart.items.empty());
    EXPECT_FALSE(serverCart("101"));
    EXPECT_EQ(location(), "/map/1");
    // The three printed units reach the kitchen on a single ticket but as two entries, 2x from the
    // line and 1x from the queue.
    const QStringList k = jobs(kitchen, 1);
    ASSERT_EQ(k.size(), 1);
    EXPECT_TRUE(k[0].contains("STORNO"));
    EXPECT_TRUE(k[0].contains("2x Wiener Schnitzel"));  // still on the line
    EXPECT_TRUE(k[0].contains("1x Wiener Schnitzel"));  // taken off before
}

TEST_F(KitchenScreenTest, RefusedClearStaysWithTheLinesAndSaysWhy)
{
    serverLinesOn("102", {cartLine("s", kSchnitzel, "Wiener Schnitzel", 2, 2)});
    OrderScreenState &screen = openSeat("102");
    toasts.clear();
    server().injectReply("POST", "/api/pos/cart/clear-seat", dev::DevReply::error(500, "kaputt"));
    const QString before = location();
    await(screen.kitchen().clearCart());
    EXPECT_EQ(toasts.texts(), QStringList{"Fehler beim Löschen: Der Server antwortete mit Status 500"});
    EXPECT_EQ(screen.core().cart.items.size(), 1u);
    EXPECT_EQ(location(), before);
    // The STORNO depends on the server having cleared the seat. Printing it after a refusal would
    // cancel dishes that are still on the bill.
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
}
