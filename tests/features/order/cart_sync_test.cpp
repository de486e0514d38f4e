/*
 * Checks how the order screen's cart and the server's cart for the same seat stay in step through
 * saves, loads, polls and conflicts. A test opens a seat, changes the cart by booking or by
 * writing into core().cart, then compares the screen with the test server's cart and the requests
 * it received. Both sides are tied together by updatedAt: a write names the stamp it expects, an
 * accepted write brings back a new one, and a write from elsewhere makes the held stamp stale.
 * clearReceived() drops the setup's requests from the record, so it has to run before the step
 * whose requests are counted.
 */
#include "order_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class CartSyncTest : public test::OrderScreenTest {
protected:
    // Another writer changes the seat's cart behind the screen's back.
    void writeBehind(const QString &seat, std::vector<CartItem> items)
    {
        // The cart is looked up first because updateCart addresses it by id, so the seat must
        // already have one. The screen is not told about the write: its stamp goes stale here,
        // which the poll and conflict tests depend on. A failed assertion ends just this helper,
        // not the calling test.
        const auto cart = serverCart(seat);
        ASSERT_TRUE(cart);
        test::await(context().cartService().updateCart(cart->id, std::move(items)));
    }

    // Builds a server line that has no time set and carries its product id as its name; the tests
    // of undated lines rely on both.
    static CartItem line(const QString &productId, qint64 quantity, std::optional<qint64> printed = std::nullopt)
    {
        CartItem l;
        l.lineId = "line-" + productId;
        l.productId = productId;
        l.productName = productId;
        l.quantity = quantity;
        l.price = 4.2;
        l.tax = 20;
        l.printedQuantity = printed;
        l.sides = std::vector<CartItemSide>{};
        return l;
    }
};

// Direct-sale tills share the seat's server cart: bottles scanned on this one
// and not saved yet are not replaced when the poll sees another till's save.
TEST_F(CartSyncTest, DirectSaleKeepsItsUnsavedLinesAgainstAnotherTillsSave)
{
    serverLinesOn("direct-sale", {line("/product/espresso", 1)});
    auto &screen = openSeat("direct-sale");
    ASSERT_TRUE(screen.cart().cartId);
    test::await(screen.scanning().submitDirectSaleSearch("9001234000017"));  // booked, not saved
    // The other till's save repeats the espresso and adds two colas, so the poll meets a new stamp
    // and different lines while the scanned bottle exists on this screen alone.
    writeBehind("direct-sale", {line("/product/espresso", 1), line("/product/cola", 2)});
    test::await(screen.cartSync().syncCartFromBackend());
    const auto &items = screen.cart().items;
    // The warehouse id identifies the scanned bottle: line() sets none, so neither of the server's
    // lines can satisfy this check.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const LocalCartItem &l) {
        return l.sourceWarehouseId == "/warehouse/1";
    }));
}

TEST_F(CartSyncTest, ASeatWithoutCartGetsOneCreationAndOneWriteForItsFirstProduct)
{
    auto &screen = openSeat("105");
    server().clearReceived();
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));

    EXPECT_EQ(server().received("POST", "/api/pos/cart").size(), 1);
    const auto puts = bodies("PUT", "/api/pos/cart");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_TRUE(puts[0].contains("expectedUpdatedAt"));  // the stamp of the new cart
    const auto cart = serverCart("105");
    ASSERT_TRUE(cart);
    ASSERT_EQ(cart->items.size(), 1u);
    EXPECT_EQ(cart->items[0].productName, "Mineralwasser 0,5 l");
    // The write after the creation brings a newer stamp. A screen still holding the creation's
    // stamp would be refused on its next save.
    EXPECT_EQ(screen.cart().updatedAt, cart->updatedAt);
}

// The cart is opened in the name of the staff member chosen on the till.
TEST_F(CartSyncTest, TheCartIsOpenedByTheChosenStaffMember)
{
    test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    // Chosen before the booking, because that booking creates the cart and sends the staff member
    // along with it.
    test::await(context().authNotifier().selectStaff(StaffId::from(u"/staff/2")));
    auto &screen = openSeat("106");
    server().clearReceived();
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));
    const auto created = bodies("POST", "/api/pos/cart");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].value("staffId").toString(), "/staff/2");
    EXPECT_EQ(created[0].value("staffName").toString(), "Max Müller");
}

TEST_F(CartSyncTest, TwoQuickSavesWriteInCallOrderEachWithThePreviousStamp)
{
    auto &screen = openSeat("105");
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));
    server().clearReceived();

    // Both start before either is answered; the second queues behind the first.
    ASSERT_FALSE(screen.core().cart.items.empty()) << "the screen shows no line";
    screen.core().cart.items[0].quantity = 2;
    // The future is held, not awaited, so the second save is requested while this one is still
    // open. Say the cart holds stamp A: the first save names A and gets B back, so the second must
    // name B. If both named A, the second would be refused as a conflict.
    auto first = screen.cartSync().saveCart();
    screen.core().cart.items[0].quantity = 3;
    auto second = screen.cartSync().saveCart();
    test::await(std::move(first));
    test::await(std::move(second));

    const auto puts = bodies("PUT", "/api/pos/cart");
    ASSERT_EQ(puts.size(), 2);
    // Both writes were accepted although each named the stamp it expected:
    // the second carried the stamp the first one got back.
    EXPECT_NE(puts[0]["expectedUpdatedAt"], puts[1]["expectedUpdatedAt"]);
    ASSERT_FALSE(serverCart("105")->items.empty()) << "the stand-in holds no line on /seat/105";
    // Quantity 3 belongs to the later call, so that write must land last; in the reverse order the
    // older quantity 2 would remain on the server.
    EXPECT_EQ(serverCart("105")->items[0].quantity, 3);
}

TEST_F(CartSyncTest, ASaveRequestedDuringTheLoadWaitsForItAtMostTheLimit)
{
    // The load's answer decides the stamp: the save must not overtake it.
    test::await(context().cartService().createCart(BranchId::from(u"1"), SeatId::from(u"/seat/105"), "s", "S"));
    writeBehind("105", {line("/product/mineral", 1)});
    // openScreen hands the screen over while its load is still running, because the save below has
    // to meet an unfinished load; the next check makes sure that it does.
    auto &screen = openScreen([](OrderScreenState &s) {
        s.setBranchId("1");
        s.setSeatId("105");
        s.setTimings(test::shortTimings());
    });
    EXPECT_TRUE(screen.isLoadingCart());
    auto save = screen.cartSync().saveCart();
    test::await(std::move(save));  // no conflict: it waited for the loaded stamp
    EXPECT_FALSE(screen.isLoadingCart());
    EXPECT_EQ(screen.cart().items.size(), 1u);

    // A load that never ends holds a save only for the limit.
    screen.core().cart.isLoadingCart = true;
    QElapsedTimer t;
    t.start();
    // No load is running now, so nothing will clear the flag set above: the save has to return by
    // itself once the limit is used up.
    test::await(screen.cartSync().saveCart());
    EXPECT_GE(t.elapsed(), 50);  // 5 steps of 10 ms in this test
    // The upper bound is deliberately loose: 50 ms is the expected wait, the rest is slack for a
    // slow machine, and a save that hangs still fails.
    EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(CartSyncTest, AFailedSaveLeavesTheNextOneFree)
{
    auto &screen = openSeat("105");
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));
    server().injectReply("PUT", "/api/pos/cart", dev::DevReply::error(500, "kaputt"));
    EXPECT_THROW(test::await(screen.cartSync().saveCart()), ApiError);
    // The flag must fall on the error path too, not just after a successful save.
    EXPECT_FALSE(screen.isSaving());
    test::await(screen.cartSync().saveCart());
    // The injected error was used up by the first save. The second is accepted, so the failure
    // left the screen with a stamp the server still recognises.
    EXPECT_EQ(serverCart("105")->updatedAt, screen.cart().updatedAt);
}

TEST_F(CartSyncTest, SavingWithoutASignedInUserFailsAndWritesNothing)
{
    auto &screen = openSeat("105");
    toasts.clear();
    test::await(context().authNotifier().logout());
    server().clearReceived();
    // The line is put into the cart directly, since booking a product would already run a save of
    // its own before the one under test.
    screen.core().cart.items.push_back(LocalCartItem{});
    screen.core().cart.items.back().productId = "/product/mineral";
    screen.core().cart.items.back().quantity = 1;
    // Written as try/catch because the message is compared as well. Without the ADD_FAILURE a save
    // that throws nothing would pass unnoticed.
    try {
        test::await(screen.cartSync().saveCart());
        ADD_FAILURE() << "the save reported success";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Bitte erneut anmelden");
    }
    EXPECT_TRUE(server().received("PUT", "/api/pos/cart").isEmpty());
    EXPECT_TRUE(server().received("POST", "/api/pos/cart").isEmpty());
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.last().text, "Bitte erneut anmelden");
}

TEST_F(CartSyncTest, AnEmptiedCartKeepsItsNewStampSoTheNextLineIsNoConflict)
{
    auto &screen = openSeat("105");
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));
    test::await(screen.kitchen().removeFromCart(0));
    EXPECT_FALSE(serverCart("105"));  // the emptied cart is closed
    // Closing the cart was a write too. If the screen still named the stamp from before the
    // removal, this booking would throw a conflict out of await.
    test::await(screen.booking().addProduct(product("/product/espresso"), 1));
    const auto cart = serverCart("105");
    ASSERT_TRUE(cart);
    ASSERT_EQ(cart->items.size(), 1u);
    EXPECT_EQ(cart->items[0].productId, "/product/espresso");
}

TEST_F(CartSyncTest, AnOpenCartWithoutLinesIsCompletedOnceWhenTheSeatOpens)
{
    test::await(context().cartService().createCart(BranchId::from(u"1"), SeatId::from(u"/seat/107"), "s", "S"));
    openSeat("107");
    // The completion runs in the background and gives the test no future to await, so the server
    // is polled until the seat has no open cart.
    ASSERT_TRUE(test::waitUntil([&] { return !serverCart("107"); }));
    const auto puts = bodies("PUT", "/api/pos/cart");
    // The record was not cleared, so this counts every PUT since the start of the test: the
    // completion is the single one.
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0]["status"], "completed");
}

TEST_F(CartSyncTest, ARefusedWriteAdoptsTheServersLinesWarnsAndAbandonsTheAction)
{
    auto &screen = openSeat("105");
    toasts.clear();
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));
    writeBehind("105", {line("/product/bier", 2)});

    // The screen still holds the stamp of the mineral booking, while the server has moved on to
    // two bier. The espresso's write is refused, and the screen ends with the bier alone: neither
    // the mineral nor the espresso survives.
    EXPECT_THROW(test::await(screen.booking().addProduct(product("/product/espresso"), 1)), CartConflictException);
    ASSERT_EQ(screen.cart().items.size(), 1u);
    EXPECT_EQ(screen.cart().items[0].productId, "/product/bier");
    EXPECT_EQ(screen.cart().items[0].quantity, 2);
    // loadedItems has to move together with items, so that the refused espresso lingers in neither
    // list.
    EXPECT_EQ(screen.cart().loadedItems, screen.cart().items);
    EXPECT_EQ(screen.cart().updatedAt, serverCart("105")->updatedAt);
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.last().text, CartSync::kConflictMessage);
    EXPECT_EQ(toasts.last().kind, MessageKind::Warning);
    // The next action works on the adopted state.
    test::await(screen.booking().addProduct(product("/product/espresso"), 1));
    EXPECT_EQ(serverCart("105")->items.size(), 2u);
}

TEST_F(CartSyncTest, ConflictAnswersThatCannotBeAdoptedKeepTheLinesButStillWarn)
{
    struct Case {
        const char *name;
        QJsonObject body;
    };
    // Each body arrives as a 409 whose cart is absent or unusable. 1e300 is a valid JSON number
    // but far beyond the roughly 9.2e18 a qint64 can hold, so it has to be rejected before any
    // conversion. The cases can share one screen because each must leave the cart unchanged.
    const Case cases[] = {
        {"no current cart", QJsonObject{{"error", "cart conflict"}, {"currentUpdatedAt", "x"}}},
        {"entry without productId",
         QJsonObject{{"error", "cart conflict"},
                     {"currentCart", QJsonObject{{"updatedAt", "y"}, {"items", QJsonArray{QJsonObject{{"quantity", 1}}}}}}}},
        {"quantity no integer holds",
         QJsonObject{{"error", "cart conflict"},
                     {"currentCart", QJsonObject{{"updatedAt", "y"},
                                                 {"items", QJsonArray{QJsonObject{{"productId", "/p/1"}, {"quantity", 1e300}}}}}}}},
        {"printed count no integer holds",
         QJsonObject{{"error", "cart conflict"},
                     {"currentCart",
                      QJsonObject{{"updatedAt", "y"},
                                  {"items", QJsonArray{QJsonObject{{"productId", "/p/1"}, {"printedQuantity", -1e300}}}}}}}},
    };
    auto &screen = openSeat("105");
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        // A copy, not a reference: a reference would compare the cart with itself after the save.
        const auto before = screen.cart();
        server().injectReply("PUT", "/api/pos/cart", dev::DevReply::json(c.body, 409));
        EXPECT_THROW(test::await(screen.cartSync().saveCart()), CartConflictException);
        EXPECT_EQ(screen.cart().items, before.items);
        // Taking the stamp without the lines would be worse than taking neither: the next save
        // would pass the server's check and overwrite lines this screen never showed.
        EXPECT_EQ(screen.cart().updatedAt, before.updatedAt);
        ASSERT_EQ(toasts.count(), 1);
        EXPECT_EQ(toasts.shown[0].text, CartSync::kConflictMessage);
    }
}

TEST_F(CartSyncTest, ThePollWaitsThreeWholeSecondsAfterAWrite)
{
    qint64 now = 1'000'000;
    OrderTimings timings = test::shortTimings();
    timings.pollInterval = 1h;  // ticks are driven by hand
    // The clock is captured by reference, so assigning to now moves the screen's time without any
    // real waiting.
    auto &screen = openSeat("105", timings, [&] { return now; });
    test::await(screen.booking().addProduct(product("/product/mineral"), 1));
    const qint64 written = *screen.cart().lastSaveAtMs;

    server().clearReceived();
    // The bound is inclusive: at 2999 ms after the write the poll sends nothing, at 3000 ms it
    // reads the cart.
    now = written + 2999;
    test::await(screen.cartSync().syncCartFromBackend());
    EXPECT_TRUE(server().received("GET", "/api/pos/cart").isEmpty());
    now = written + 3000;
    test::await(screen.cartSync().syncCartFromBackend());
    EXPECT_EQ(server().received("GET", "/api/pos/cart").size(), 1);
}

// The lines stay as they are, but the printed count comes with the stamp:
// a later save must not write the old count under the new stamp.
TEST_F(CartSyncTest, APollAdoptsTheStampAndPrintedCountsWhenOnlyCountersChangedElsewhere)
{
    qint64 now = 1'000'000;
    OrderTimings timings = test::shortTimings();
    timings.pollInterval = 1h;
    auto &screen = openSeat("105", timings, [&] { return now; });
    test::await(screen.booking().addProduct(product("/product/mineral"), 2));
    // Ten seconds are past the pause that follows a write; without this step the poll would send
    // no request and the test would see no change.
    now += 10'000;

    auto printed = serverCart("105")->items;
    printed[0].printedQuantity = 2;  // another till sent the line to the kitchen
    writeBehind("105", printed);
    const auto items = screen.cart().items;
    // The spy counts from its creation, so it has to exist before the poll but after the booking,
    // whose own signals must not be counted.
    QSignalSpy changes(screen.session(), &OrderSession::linesChanged);
    test::await(screen.cartSync().syncCartFromBackend());
    EXPECT_EQ(screen.cart().updatedAt, serverCart("105")->updatedAt);
    // The expectation is the screen's own earlier lines with one field changed. Comparing whole
    // lines shows that their other local fields were left alone.
    auto expected = items;
    expected[0].printedQuantity = 2;
    EXPECT_EQ(screen.cart().items, expected);  // no rebuild from the server's lines
    EXPECT_EQ(changes.size(), 1);

    // A real change elsewhere is taken over, lines without a time get the fixed date.
    CartItem undated = line("/product/bier", 1);
    writeBehind("105", {undated});
    toasts.clear();
    // The clock needs no second step: the screen has written nothing since the booking, and a poll
    // does not restart the pause.
    test::await(screen.cartSync().syncCartFromBackend());
    ASSERT_EQ(screen.cart().items.size(), 1u);
    EXPECT_EQ(screen.cart().items[0].productId, "/product/bier");
    EXPECT_EQ(screen.cart().items[0].addedAt, LocalCartItem::kUnknownAddedAt);
    EXPECT_EQ(screen.cart().items[0].tax, 20);
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.shown[0].text, "Warenkorb wurde aktualisiert (1 Artikel)");
}

TEST_F(CartSyncTest, TheLoadShowsUndatedServerLinesWithTheFixedDate)
{
    test::await(context().cartService().createCart(BranchId::from(u"1"), SeatId::from(u"/seat/105"), "s", "S"));
    writeBehind("105", {line("/product/bier", 1)});
    auto &screen = openSeat("105");
    ASSERT_EQ(screen.cart().items.size(), 1u);
    EXPECT_EQ(screen.cart().items[0].addedAt, LocalCartItem::kUnknownAddedAt);
    // The displayed name comes from the server line's productName, which line() fills with the
    // product id.
    EXPECT_EQ(screen.cart().items[0].name, "/product/bier");
}

}  // namespace
}  // namespace velquarin
