// The seat menu as the waiter uses it: a long press on an occupied table,
// "Tisch umbuchen" with the seat picker, "Warenkorb löschen" with its question.
#include "app_shell_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Carts are put in place and checked through the app's own cart service, while the menu itself is
// worked by presses and taps, so each step on screen is judged by what the service holds
// afterwards.
class SeatMenuViewTest : public test::AppShellTest {
protected:
    QQuickWindow *startOnTheMap()
    {
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        context().setHttpLimits({10s, 10s});
        QQuickWindow *w = startApp();
        if (!w)
            return nullptr;
        auto &auth = context().authNotifier();
        // The notifier may still be loading when the window is up; the login waits for that to
        // end.
        test::waitUntil([&] { return !auth.isLoading(); });
        test::await(auth.login("demo", "demo1234"));
        test::await(auth.selectBranch("/branch/1"));
        test::await(auth.selectStaff("/staff/1"));
        // Reaching the map stands for the success of all three sign-in steps, whose own results
        // are not looked at. A sign-in that gets stuck comes back as nullptr after 15 s.
        if (!test::waitUntil([&] { return router().location() == "/map/1"; }, 15s))
            return nullptr;
        return w;
    }
    void cartOn(const QString &seat)
    {
        CartService &carts = context().cartService();
        const QString id = test::await(carts.createCart("/branch/1", seat, QString("/staff/1"), QString("Anna Berger")));
        CartItem line;
        line.lineId = "l";
        line.productId = "/product/schnitzel";
        line.productName = "Wiener Schnitzel";
        line.quantity = 2;
        line.price = 6.25;
        line.tax = 10;
        // The line needs the id that createCart gave back, so the cart is first made empty and
        // then filled.
        test::await(carts.updateCart(id, {line}));
    }
    std::optional<Cart> cartOf(const QString &seat) { return test::await(context().cartService().getCart(seat)); }
    // Fires the item's pressAndHold directly, so no real holding time passes. A missing item is
    // recorded as a failure, but the assertion leaves only this helper and the test goes on.
    static void longPress(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        QMetaObject::invokeMethod(item, "pressAndHold");
    }
    static QStringList qmlProblems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines())
            if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
                out << line;
        return out;
    }
};

TEST_F(SeatMenuViewTest, ALongPressMovesATableAndDeletesACart)
{
    // The cart exists before the app starts, so the table is already occupied when the map first
    // loads.
    cartOn("/seat/103");
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));

    longPress(test::waitForItem(w, "seat-/seat/104"));  // a free table has no menu
    // An absence cannot be waited for; the short spin gives a wrongly opened menu time to appear.
    test::spin(50ms);
    EXPECT_FALSE(test::isShown(test::findItem(w, "seatMenuTitle")));

    longPress(test::waitForItem(w, "seat-/seat/103"));
    auto *title = test::waitForItem(w, "seatMenuTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "Tisch Tisch 3");
    // Two portions at 6.25 make 12.50: the 10 set as tax is not added on top.
    EXPECT_EQ(test::waitForItem(w, "seatMenuTotal")->property("text").toString(), "€ 12.50");
    test::click(w, test::waitForItem(w, "seatMenuTransfer"));

    EXPECT_EQ(test::waitForItem(w, "seatPickerTitle")->property("text").toString(), "Tisch Tisch 3 umbuchen");
    // Seat 110 belongs to the section "Mitte", so its tab has to be open before the seat can be
    // tapped.
    test::click(w, test::waitForItem(w, "seatPickerTab:Mitte"));
    test::click(w, test::waitForItem(w, "pickSeat:/seat/110"));
    // Once the cart is found on the new seat, the old one must be empty: moved, not copied.
    ASSERT_TRUE(test::waitUntil([&] { return cartOf("/seat/110").has_value(); }));
    EXPECT_FALSE(cartOf("/seat/103"));

    // The map shows the moved table; its menu deletes the cart after asking.
    // (Clicks reach the map once the closing dialog has let go of the input.)
    ASSERT_TRUE(test::waitUntil([&] {
        test::click(w, test::findItem(w, "sectionTile:/section/2"));
        return test::waitForItem(w, "sectionTitle")->property("text").toString() == "Mitte";
    }));
    ASSERT_TRUE(test::waitForItem(w, "seat-/seat/110"));
    // The press is repeated in every round, because one that the map did not take would leave the
    // wait without a menu.
    ASSERT_TRUE(test::waitUntil([&] {
        longPress(test::findItem(w, "seat-/seat/110"));
        return test::isShown(test::findItem(w, "seatMenuDelete"));
    }));
    test::click(w, test::waitForItem(w, "seatMenuDelete"));
    test::click(w, test::waitForItem(w, "seatMenuDeleteConfirm"));
    EXPECT_TRUE(test::waitUntil([&] { return !cartOf("/seat/110").has_value(); }));
    // Compared last, so the log covers everything from the start of the app to the deleted cart.
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
