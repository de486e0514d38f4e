// The scanner and direct sale through the real views: a wedge scan into the
// focused search field books the bottle, and a special booking seat
// finishes with "Abschließen".
#include "order_view_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "order/presentation/order_screen_state.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"
#include "support/toast_recorder.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class ScanViewTest : public test::OrderViewTest {};

TEST_F(ScanViewTest, AScannedBottleIsSoldInDirectSale)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/direct-sale/1");
    ASSERT_TRUE(test::waitForItem(w, "warehouse-/warehouse/1", 15s));
    ASSERT_TRUE(test::waitUntilCartLoaded(w));  // its tile is tapped below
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

    // Typing a name and Tab submit the field's text: a waiter's keys, 80 ms
    // and more apart by the keyboard's own time stamps.
    quint64 at = 70'000'000;
    test::sendKeyAt(w, u'K', at);
    at += 100;
    for (const char c : QByteArray("rbiskern"))
        test::sendKeyAt(w, QChar::fromLatin1(c), at += 80);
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
    test::await(context.cartService().clearSeat(SeatId::from(u"special-personal-1")));
    router().go("/order/1/special-personal-1");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
    settle(w);
    ASSERT_TRUE(test::waitUntilCartLoaded(w));
    ASSERT_TRUE(test::waitForItem(w, "product_/product/tomatensuppe", 15s) || test::waitForItem(w, "category0"));
    ASSERT_TRUE(test::waitUntilStill(w));
    // A scanned bottle becomes the meal's drink.
    scan(w, "9001234000017");
    ASSERT_TRUE(test::waitUntil([&] {
        const auto cart = test::await(context.cartService().getCart(SeatId::from(u"/seat/special-personal-1")));
        return cart && !cart->items.empty();
    }));
    auto *pay = test::waitForItem(w, "payButton");
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->property("text").toString(), "Abschließen");
    ASSERT_TRUE(test::waitUntil([&] { return pay->isEnabled(); }));
    test::click(w, pay);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    ASSERT_EQ(server().received("POST", "/api/pos/special-order").size(), 1);
    EXPECT_EQ(server().received("POST", "/api/pos/special-order")[0].json()["type"].toString(), "personal");
}

// A scan while a dialog's text field has the focus goes neither into the
// field nor into a booking behind the dialog: a price of "900" or a note of
// digits for the kitchen never come from the scanner.
TEST_F(ScanViewTest, AScanIntoADialogsFieldIsTakenBackAndBooksNothing)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    quint64 at = 90'000'000;
    struct Case {
        const char *seat;
        const char *product;
        const char *field;
    };
    for (const Case &c : {Case{"119", "/product/tagesgericht", "flexiblePrice"}, Case{"120", "/product/schnitzel", "sidesNote"}}) {
        SCOPED_TRACE(c.field);
        router().go("/map/1");  // the previous order page goes first
        ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "orderScreen"); }));
        QObject *state = openTable(w, c.seat);
        ASSERT_TRUE(state);
        const test::ToastRecorder toasts(m_shell->scope().toasts());
        QMetaObject::invokeMethod(test::orderPart(w, "orderDialogsPart"), "tapProduct", Q_ARG(QString, c.product));
        QQuickItem *field = test::waitForItem(w, c.field, 15s);
        ASSERT_TRUE(field);
        // Tapped until it has the focus: a click during the dialog's opening
        // transition may miss it on a loaded machine.
        ASSERT_TRUE(test::waitUntil([&] {
            if (!field->hasActiveFocus())
                test::click(w, field);
            return field->hasActiveFocus();
        }));

        // The scanner's burst with its own key times, so a busy machine
        // cannot split it; the order screen says when it has handled it.
        at += 1000;
        for (const QChar ch : QStringLiteral("9001234000017\n"))
            test::sendKeyAt(w, ch, at += 10);
        ASSERT_TRUE(test::waitUntil([&] {
            return toasts.texts().contains("Scan nicht gebucht: bitte zuerst den Dialog schließen.");
        })) << toasts.texts().join(" | ").toStdString();
        EXPECT_EQ(field->property("text").toString(), "");
        EXPECT_TRUE(test::isShown(field));  // the dialog is still open
        EXPECT_EQ(test::propertyOf(test::orderPart(w, "orderCartPart"), "itemCount").toInt(), 0);
        EXPECT_FALSE(test::await(m_shell->scope().context().cartService().getCart(SeatId::from(QStringLiteral("/seat/") + c.seat))));
    }
}

// The keys' own time stamps decide: a note typed fast (or handled in a bunch
// by a busy UI thread) keeps every character, and a scan the UI thread
// stalls in the middle of is still one code.
TEST_F(ScanViewTest, KeyTimesComeFromTheKeyboard)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    auto &context = m_shell->scope().context();
    quint64 at = 50'000'000;

    QObject *state = openTable(w, "121");
    ASSERT_TRUE(state);
    QMetaObject::invokeMethod(test::orderPart(w, "orderDialogsPart"), "tapProduct",
                              Q_ARG(QString, QStringLiteral("/product/schnitzel")));
    QQuickItem *note = test::waitForItem(w, "sidesNote", 15s);
    ASSERT_TRUE(note);
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, note);
    ASSERT_TRUE(test::waitUntil([&] { return note->hasActiveFocus(); }));
    const std::vector<quint64> gaps{45, 50, 40, 75, 55, 80, 42, 65, 50, 70, 48, 60};
    const QString typedNote = QStringLiteral("ohne Zitrone");
    for (int i = 0; i < typedNote.size(); ++i)
        test::sendKeyAt(w, typedNote[i], at += gaps[size_t(i) % gaps.size()]);  // all in one go
    EXPECT_EQ(note->property("text").toString(), typedNote);
    test::click(w, test::waitForItem(w, "sidesConfirm"));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto cart = test::await(context.cartService().getCart(SeatId::from(u"/seat/121")));
        return cart && !cart->items.empty();
    }));
    EXPECT_EQ(test::supplied(test::await(context.cartService().getCart(SeatId::from(u"/seat/121")))).items.at(0).notes, typedNote);

    // A scan into the search field, the UI thread busy for a while after six digits.
    QQuickItem *search = test::waitForItem(w, "orderSearchInput");
    ASSERT_TRUE(search);
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, search);
    const QString code = QStringLiteral("9001234000017\n");
    at += 1000;
    for (int i = 0; i < code.size(); ++i) {
        if (i == 6)
            test::spin(300ms);  // stands for the busy UI thread: the keys' own time stamps count
        test::sendKeyAt(w, code[i], at += 10);
    }
    EXPECT_TRUE(test::waitUntil([&] { return test::cartCount(w) == 2; }));
    EXPECT_EQ(test::propertyOf(test::orderPart(w, "orderCatalogPart"), "searchQuery").toString(), "");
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
    ASSERT_TRUE(test::waitUntilCartLoaded(w));
    auto *state = test::propertyOf(test::findItem(w, "orderScreen"), "screenState").value<QObject *>();
    ASSERT_TRUE(state);
    ASSERT_TRUE(test::waitUntil([&] {
        QObject *header = test::orderPart(w, "orderHeaderPart");
        return header && header->property("title").toString() != "Tisch";
    }));
    QMetaObject::invokeMethod(state, "showTicketLog");
    ASSERT_TRUE(test::waitForItem(w, "bonierProtokollScreen", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));  // the ticket log slides in
    scan(w, "9001234000017");
    test::spin(300ms);  // shows that the scan books nothing
    EXPECT_EQ(test::propertyOf(test::orderPart(w, "orderCartPart"), "itemCount").toInt(), 0);

    test::click(w, test::waitForItem(w, "bonierBackButton"));
    ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "bonierProtokollScreen"); }));
    ASSERT_TRUE(test::waitUntilStill(w));
    scan(w, "9001234000017");
    EXPECT_TRUE(test::waitUntil([&] { return test::cartCount(w) == 1; }));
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
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(welcome); }));
    EXPECT_TRUE(test::waitUntil([&] {
        auto *name = test::findItem(w, "kioskStaffName");
        return name && name->property("text").toString() == "Anna Berger";
    }));
    ASSERT_TRUE(test::waitUntilStill(w));  // the map page of the previous branch slides away
    test::click(w, test::waitForItem(w, "kioskEntrySpecial"));
    auto *card = test::waitForItem(w, "special-seat-/seat/special-personal-3", 15s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(test::waitUntilStill(w));  // the dialog's opening transition
    test::click(w, card);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/order/3/special-personal-3"; }));
    EXPECT_EQ(problems(log), QStringList{});
}

// The demo's scanner: scripts/scan-barcode.sh types the code with xdotool
// on an X display. Runs under xvfb (ctest WedgeScanUnderXvfb); skipped when
// the program is started on another platform by hand.
class XdotoolScanTest : public ScanViewTest {};

TEST_F(XdotoolScanTest, TheScannerScriptSellsABottleInDirectSale)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (ctest runs it under xvfb-run)";
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is not installed";
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    w->requestActivate();
    router().go("/direct-sale/1");
    ASSERT_TRUE(test::waitForItem(w, "warehouse-/warehouse/1", 15s));
    auto *input = test::waitForItem(w, "directSaleSearchInput");
    ASSERT_TRUE(input);
    ASSERT_TRUE(test::waitUntil([&] { return w->isActive() && input->hasActiveFocus(); }));

    QProcess scanner;
    scanner.start("bash", {QStringLiteral(VQ_SOURCE_DIR "/scripts/scan-barcode.sh"), "9001234000017"});
    ASSERT_TRUE(test::waitUntil([&] { return scanner.state() == QProcess::NotRunning; }));
    ASSERT_EQ(scanner.exitCode(), 0) << scanner.readAllStandardError().toStdString();
    auto *count = test::waitForItem(w, "warehouseCount-/warehouse/1", 15s);
    ASSERT_TRUE(count);
    EXPECT_TRUE(test::waitUntil([&] { return count->property("text").toString() == "1"; }));
    EXPECT_EQ(input->property("text").toString(), "");
}

}  // namespace
}  // namespace velquarin
