// The scanner and direct sale through the real views: a wedge scan into the
// focused search field books the bottle, and a special booking seat
// finishes with "Abschließen".
#include "order_view_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class ScanViewTest : public test::OrderViewTest {
protected:
    // A keyboard-wedge scanner: the code and Enter in one burst.
    static void scan(QQuickWindow *w, const QByteArray &code)
    {
        for (const char c : code)
            QTest::keyClick(w, c);
        QTest::keyClick(w, Qt::Key_Return);
    }
};

TEST_F(ScanViewTest, AScannedBottleIsSoldInDirectSale)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/direct-sale/1");
    ASSERT_TRUE(test::waitForItem(w, "warehouse-/warehouse/1", 15s));
    settle(w);
    auto *input = test::waitForItem(w, "directSaleSearchInput");
    ASSERT_TRUE(input);
    ASSERT_TRUE(test::waitUntil([&] { return input->hasActiveFocus(); }));

    scan(w, "9001234000017");
    auto *count = test::waitForItem(w, "warehouseCount-/warehouse/1", 15s);
    ASSERT_TRUE(count);
    EXPECT_TRUE(test::waitUntil([&] { return count->property("text").toString() == "1"; }));
    EXPECT_EQ(input->property("text").toString(), "");

    // A tap on the tile adds another unit.
    test::click(w, test::findItem(w, "warehouse-/warehouse/1"));
    EXPECT_TRUE(test::waitUntil([&] { return count->property("text").toString() == "2"; }));

    // Typing a name and Tab submit the field's text.
    QTest::keyClick(w, 'K');
    test::spin(100ms);
    for (const char c : QByteArray("rbiskern")) {
        QTest::keyClick(w, c);
        test::spin(80ms);
    }
    EXPECT_EQ(input->property("text").toString(), "Krbiskern");  // no umlaut from keyClick
    QTest::keyClick(w, Qt::Key_Tab);
    EXPECT_TRUE(test::waitUntil([&] { return input->property("enabled").toBool() && input->hasActiveFocus(); }));
    EXPECT_EQ(problems(log), QStringList{});
}

TEST_F(ScanViewTest, AStaffMealIsBooked)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    auto &context = m_shell->scope().context();
    test::await(context.cartService().clearSeat("special-personal-1"));
    router().go("/order/1/special-personal-1");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
    settle(w);
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "orderLoadingLayer")); }, 15s));
    ASSERT_TRUE(test::waitForItem(w, "product_/product/tomatensuppe", 15s) || test::waitForItem(w, "category0"));
    test::spin(200ms);
    // A scanned bottle becomes the meal's drink.
    scan(w, "9001234000017");
    ASSERT_TRUE(test::waitUntil([&] {
        const auto cart = test::await(context.cartService().getCart("/seat/special-personal-1"));
        return cart && !cart->items.empty();
    }, 15s));
    auto *pay = test::waitForItem(w, "payButton");
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->property("text").toString(), "Abschließen");
    ASSERT_TRUE(test::waitUntil([&] { return pay->isEnabled(); }));
    test::click(w, pay);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }, 15s));
    ASSERT_EQ(server().received("POST", "/api/pos/special-order").size(), 1);
    EXPECT_EQ(server().received("POST", "/api/pos/special-order")[0].json()["type"].toString(), "personal");
}

// While the ticket log lies over a table's order screen, a scan books
// nothing there; back on the order screen it does.
TEST_F(ScanViewTest, ScansWaitWhileTheTicketLogCoversTheOrderScreen)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/order/1/106");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
    settle(w);
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "orderLoadingLayer")); }, 15s));
    auto *state = test::findItem(w, "orderScreen")->property("screenState").value<QObject *>();
    ASSERT_TRUE(test::waitUntil([&] { return state->property("title").toString() != "Tisch"; }, 15s));
    QMetaObject::invokeMethod(state, "showTicketLog");
    ASSERT_TRUE(test::waitForItem(w, "bonierProtokollScreen", 15s));
    test::spin(800ms);  // the ticket log slides in
    scan(w, "9001234000017");
    test::spin(300ms);
    EXPECT_EQ(state->property("cartItemCount").toInt(), 0);

    test::click(w, test::waitForItem(w, "bonierBackButton"));
    ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "bonierProtokollScreen"); }, 15s));
    test::spin(800ms);
    scan(w, "9001234000017");
    EXPECT_TRUE(test::waitUntil([&] { return state->property("cartItemCount").toInt() == 1; }, 15s));
}

// The kiosk branch opens on its start page; "Sonderbuchung" offers the
// booking seats and a card leads to the seat's order screen.
TEST_F(ScanViewTest, TheKioskStartPageLeadsToASpecialBooking)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/map/3");
    auto *welcome = test::waitForItem(w, "kioskWelcome", 15s);
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(welcome); }, 15s));
    EXPECT_TRUE(test::waitUntil([&] {
        auto *name = test::findItem(w, "kioskStaffName");
        return name && name->property("text").toString() == "Anna Berger";
    }));
    test::spin(1s);  // the map page of the previous branch slides away
    test::click(w, test::waitForItem(w, "kioskEntrySpecial"));
    auto *card = test::waitForItem(w, "special-seat-/seat/special-personal-3", 15s);
    ASSERT_TRUE(card);
    test::spin(300ms);  // the dialog's opening transition
    test::click(w, card);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/order/3/special-personal-3"; }, 15s));
    EXPECT_EQ(problems(log), QStringList{});
}

// The demo's scanner: scripts/scan-barcode.sh types the code with xdotool
// on an X display. Runs under xvfb (ctest WedgeScanUnderXvfb); skipped on the
// offscreen platform.
class XdotoolScanTest : public ScanViewTest {};

TEST_F(XdotoolScanTest, TheScannerScriptSellsABottleInDirectSale)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs an X display and xdotool";
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    w->requestActivate();
    router().go("/direct-sale/1");
    ASSERT_TRUE(test::waitForItem(w, "warehouse-/warehouse/1", 15s));
    auto *input = test::waitForItem(w, "directSaleSearchInput");
    ASSERT_TRUE(test::waitUntil([&] { return w->isActive() && input->hasActiveFocus(); }, 15s));

    QProcess scanner;
    scanner.start("bash", {QStringLiteral(VQ_SOURCE_DIR "/scripts/scan-barcode.sh"), "9001234000017"});
    ASSERT_TRUE(test::waitUntil([&] { return scanner.state() == QProcess::NotRunning; }, 30s));
    ASSERT_EQ(scanner.exitCode(), 0) << scanner.readAllStandardError().toStdString();
    auto *count = test::waitForItem(w, "warehouseCount-/warehouse/1", 15s);
    ASSERT_TRUE(count);
    EXPECT_TRUE(test::waitUntil([&] { return count->property("text").toString() == "1"; }));
    EXPECT_EQ(input->property("text").toString(), "");
}

}  // namespace
}  // namespace velquarin
