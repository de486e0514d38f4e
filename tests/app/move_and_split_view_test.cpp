// Moving and splitting as the waiter does it: the seat menu of a table on the
// map (long press, "Tisch umbuchen" with the seat picker, "Warenkorb löschen"
// with its question), and on the order screen a unit tapped into the split
// part and moved to another table, then the rest of the cart moved.
#include "app_shell_fixture.h"
#include "support/signed_in_till.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class MoveAndSplitViewTest : public test::AppShellTest {
protected:
    QQuickWindow *startSignedIn()
    {
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        auto &auth = context().authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        test::signIn(auth);
        if (!test::waitUntil([&] { return router().location() == "/map/1"; }, 15s))
            return nullptr;
        return w;
    }
    void cartOn(const QString &seat)
    {
        CartService &carts = context().cartService();
        const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(seat), QString("/staff/1"), QString("Anna Berger")));
        CartItem line;
        line.lineId = "l";
        line.productId = "/product/schnitzel";
        line.productName = "Wiener Schnitzel";
        line.quantity = 2;
        line.price = 6.25;
        line.tax = 10;
        test::await(carts.updateCart(id, {line}));
    }
    std::optional<Cart> cartOf(const QString &seat) { return test::await(context().cartService().getCart(SeatId::from(seat))); }
    static void longPress(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        QMetaObject::invokeMethod(item, "pressAndHold");
    }
    qint64 unitsOn(const QString &seat)
    {
        qint64 sum = 0;
        if (const auto cart = test::await(context().cartService().getCart(SeatId::from(seat))))
            for (const CartItem &l : cart->items)
                sum += l.quantity;
        return sum;
    }
    // Clicks until the item reacts: a dialog that just closed holds the input
    // for a moment. Each click gets its time, so a dialog it opened is not
    // closed again by the next one.
    static bool clickUntil(QQuickWindow *w, const QString &name, const std::function<bool()> &done)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (auto *item = test::findItem(w, name); item && test::isShown(item))
                test::click(w, item);
            if (test::waitUntil(done, 1000ms))
                return true;
        }
        return false;
    }
    // A tile of the seat picker, tapped until the picker has closed (a tap
    // during its opening animation can go astray).
    static bool pick(QQuickWindow *w, const QString &seatId)
    {
        return clickUntil(w, "pickSeat:" + seatId, [&] { return !test::isShown(test::findItem(w, "seatPickerTitle")); });
    }
    static QStringList problems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines())
            if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
                out << line;
        return out;
    }
};

TEST_F(MoveAndSplitViewTest, ALongPressMovesATableAndDeletesACart)
{
    cartOn("/seat/103");
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));

    longPress(test::waitForItem(w, "seat-/seat/104"));  // a free table has no menu
    test::spin(50ms);  // shows that no menu opens
    EXPECT_FALSE(test::isShown(test::findItem(w, "seatMenuTitle")));

    longPress(test::waitForItem(w, "seat-/seat/103"));
    auto *title = test::waitForItem(w, "seatMenuTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "Tisch Tisch 3");
    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "seatMenuTotal"), "text").toString(), "€ 12.50");
    test::click(w, test::waitForItem(w, "seatMenuTransfer"));

    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "seatPickerTitle"), "text").toString(), "Tisch Tisch 3 umbuchen");
    test::click(w, test::waitForItem(w, "seatPickerTab:Mitte"));
    ASSERT_TRUE(pick(w, "/seat/110"));
    ASSERT_TRUE(test::waitUntil([&] { return cartOf("/seat/110").has_value(); }));
    EXPECT_FALSE(cartOf("/seat/103"));

    // The map shows the moved table; its menu deletes the cart after asking.
    ASSERT_TRUE(clickUntil(w, "sectionTile:/section/2", [&] {
        QQuickItem *title = test::findItem(w, "sectionTitle");
        return title && title->property("text").toString() == "Mitte";
    }));
    ASSERT_TRUE(test::waitForItem(w, "seat-/seat/110"));
    ASSERT_TRUE(test::waitUntil([&] {
        longPress(test::findItem(w, "seat-/seat/110"));
        return test::isShown(test::findItem(w, "seatMenuDelete"));
    }));
    test::click(w, test::waitForItem(w, "seatMenuDelete"));
    test::click(w, test::waitForItem(w, "seatMenuDeleteConfirm"));
    EXPECT_TRUE(test::waitUntil([&] { return !cartOf("/seat/110").has_value(); }));
    EXPECT_EQ(problems(log), QStringList{});
}

TEST_F(MoveAndSplitViewTest, ASplitPartAndThenTheRestMoveToOtherTables)
{
    CartService &carts = context().cartService();
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/105"), QString("/staff/1"), QString("Anna")));
    CartItem soup;
    soup.lineId = "t";
    soup.productId = "/product/tomatensuppe";
    soup.productName = "Tomatensuppe";
    soup.quantity = 3;
    soup.price = 5.9;
    soup.tax = 10;
    test::await(carts.updateCart(id, {soup}));

    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitUntil([&] { return context().mapDataProvider(BranchId::from(u"1")).value().has_value(); }));
    router().go("/order/1/105");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
    ASSERT_TRUE(test::waitUntilCartLoaded(w));

    ASSERT_TRUE(clickUntil(w, "splitButton", [&] { return test::isShown(test::findItem(w, "splitRemaining:0")); }));
    test::click(w, test::waitForItem(w, "splitRemaining:0"));
    ASSERT_TRUE(test::waitForItem(w, "splitChosen:0"));
    EXPECT_EQ(test::propertyOf(test::waitForItem(w, "splitAmount"), "text").toString(), "€5,90");
    test::click(w, test::waitForItem(w, "splitMove"));
    auto *title = test::waitForItem(w, "seatPickerTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "Ziel-Tisch für Split wählen");
    ASSERT_TRUE(clickUntil(w, "seatPickerTab:Mitte", [&] { return test::isShown(test::findItem(w, "pickSeat:/seat/110")); }));
    ASSERT_TRUE(pick(w, "/seat/110"));
    ASSERT_TRUE(test::waitUntil([&] { return unitsOn("/seat/110") == 1; }));
    EXPECT_EQ(unitsOn("/seat/105"), 2);

    ASSERT_TRUE(clickUntil(w, "transferButton", [&] {
        auto *t = test::findItem(w, "seatPickerTitle");
        return t && test::isShown(t) && t->property("text").toString() == "Tisch umbuchen";
    }));
    ASSERT_TRUE(clickUntil(w, "seatPickerTab:Fenster", [&] { return test::isShown(test::findItem(w, "pickSeat:/seat/103")); }));
    ASSERT_TRUE(pick(w, "/seat/103"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    EXPECT_EQ(unitsOn("/seat/103"), 2);
    EXPECT_EQ(unitsOn("/seat/105"), 0);
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
