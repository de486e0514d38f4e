#include "order_view_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class OrderScreenViewTest : public test::OrderViewTest {};

// A table, direct sale and a special seat, each wide and narrow: the frame
// builds without a QML warning and shows the layout of its width.
TEST_F(OrderScreenViewTest, TheOrderScreenBuildsForEachKindOfSeatInBothLayouts)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    for (const QString location : {"/order/1/105", "/direct-sale/1", "/order/1/special-geschenk-1"}) {
        SCOPED_TRACE(location.toStdString());
        w->resize(1280, 800);
        router().go("/map/1");  // the previous order page goes first
        ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "orderScreen"); }, 15s));
        router().go(location);
        ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s)) << router().location().toStdString();
        settle(w);
        ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "orderLoadingLayer")); }, 15s));
        EXPECT_TRUE(test::isShown(test::findItem(w, "orderCartPanel")));
        const bool directSale = location.startsWith("/direct-sale");
        EXPECT_EQ(test::isShown(test::findItem(w, "orderSearchWide")), !directSale);
        auto title = [&] { return test::findItem(w, "orderTitle")->property("text").toString(); };
        if (location.endsWith("/105"))  // the seat's own name once its record has loaded
            EXPECT_TRUE(test::waitUntil([&] { return !title().isEmpty() && title() != "Tisch"; }, 15s));
        else
            EXPECT_EQ(title(), directSale ? "Direktverkauf" : "Tisch");

        w->resize(600, 800);
        EXPECT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "orderActionBar")) == !directSale; }));
        EXPECT_EQ(test::isShown(test::findItem(w, "orderSearchNarrow")), !directSale);
    }
    EXPECT_EQ(problems(log), QStringList{});
}

// "Tische" on an unchanged table goes back to the table map.
TEST_F(OrderScreenViewTest, TablesLeadsBackToTheMap)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/order/1/105");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame"));
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "orderLoadingLayer")); }, 15s));
    settle(w);
    test::click(w, test::waitForItem(w, "tablesButton"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }, 15s));
}

// "Direktverkauf" sits in the table map's header and in the order screen's
// (the branch has the warehouse on), also when the settings were loaded by
// an earlier screen.
TEST_F(OrderScreenViewTest, DirectSaleStaysInBothHeaders)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    auto shownButton = [&] {
        return test::waitUntil([&] { return test::isShown(test::findItem(w, "directSaleButton")); }, 10s);
    };
    EXPECT_TRUE(shownButton()) << "table map";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        router().go("/order/1/105");
        ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
        settle(w);
        EXPECT_TRUE(shownButton()) << "order screen";
        router().go("/map/1");
        ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "orderScreen"); }, 15s));
        EXPECT_TRUE(shownButton()) << "table map again";
    }
}

// A waiter books a burger through the views: category, product, sides,
// confirm; the line shows in the cart panel and is on the server.
TEST_F(OrderScreenViewTest, ABurgerIsBookedThroughTheSideGroupDialog)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/order/1/105");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame"));
    settle(w);
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "orderLoadingLayer")); }, 15s));

    QQuickItem *category = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (int i = 0; i < 10 && !category; ++i) {
            auto *c = test::findItem(w, QStringLiteral("category%1").arg(i));
            if (c && c->property("text").toString() == "Hauptgerichte")
                category = c;
        }
        return category != nullptr;
    }));
    test::click(w, category);
    test::click(w, test::waitForItem(w, "product_/product/burger"));
    auto *confirm = test::waitForItem(w, "sideGroupConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(confirm->isEnabled());  // "Beilage" is required
    test::click(w, test::waitForItem(w, "side_/side/suesskartoffel"));
    test::click(w, test::waitForItem(w, "side_/side/kaese"));
    ASSERT_TRUE(test::waitUntil([&] { return confirm->isEnabled(); }));
    EXPECT_EQ(test::findItem(w, "sideGroupTotal")->property("text").toString(), "€16,00");  // 14.50, free side, 1.50
    test::click(w, confirm);

    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "cartLine0")); }));
    EXPECT_EQ(test::findItem(w, "lineQuantity")->property("text").toString(), "1");
    std::optional<Cart> cart;
    ASSERT_TRUE(test::waitUntil([&] {
        cart = test::await(m_shell->scope().context().cartService().getCart("/seat/105"));
        return cart && !cart->items.empty();
    }));
    ASSERT_TRUE(cart->items[0].sides);
    ASSERT_EQ(cart->items[0].sides->size(), 2u);
    EXPECT_EQ((*cart->items[0].sides)[0].name, "Süßkartoffelpommes");
    EXPECT_DOUBLE_EQ((*cart->items[0].sides)[0].price, 0);
    EXPECT_DOUBLE_EQ((*cart->items[0].sides)[1].price, 1.5);
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
