// What reaches the kitchen from the keyboard, through the order screen's
// real views and the app's key path: a note typed fast keeps every
// character on the ticket, and a scanner's digits left in the price field
// never become a price.
#include "order_view_fixture.h"

#include "printer_simulator.h"

#include "providers/app_context.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/payment/payment_controller.h"
#include "support/kitchen_fixture.h"
#include "support/toast_recorder.h"

#include <QRandomGenerator>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class KitchenExactlyOnce : public test::OrderViewTest {
protected:
    void SetUp() override
    {
        OrderViewTest::SetUp();
        kitchen = test::kitchenPrinterForBranch1(context(), server());
        ASSERT_TRUE(kitchen);
    }
    void TearDown() override
    {
        m_shell.reset();
        kitchen.reset();
        OrderViewTest::TearDown();
    }

    // The product's dialog field, focused by a tap as a waiter would.
    QQuickItem *focusDialogField(QQuickWindow *w, const QString &product, const char *field)
    {
        QMetaObject::invokeMethod(test::orderPart(w, "orderDialogsPart"), "tapProduct", Q_ARG(QString, product));
        QQuickItem *item = test::waitForItem(w, field, 15s);
        if (!item)
            return nullptr;
        EXPECT_TRUE(test::waitUntilStill(w));  // the dialog's opening transition
        test::click(w, item);
        return test::waitUntil([&] { return item->hasActiveFocus(); }) ? item : nullptr;
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
};

// A note typed at 40–80 ms per key and ended with Enter, a few hundred times
// with random gaps: no burst inside it is taken for a scan, the field keeps
// the whole note, and the kitchen ticket reads it.
TEST_F(KitchenExactlyOnce, ANoteTypedFastAndEndedWithEnterReachesTheTicketWhole)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openTable(w, "121"));
    QQuickItem *note = focusDialogField(w, "/product/schnitzel", "sidesNote");
    ASSERT_TRUE(note);
    const test::ToastRecorder told(m_shell->scope().toasts());

    const QString typedNote = QStringLiteral("ohne Zitrone");
    QRandomGenerator gaps(53);
    quint64 at = 50'000'000;
    int cut = 0;
    for (int round = 0; round < 300; ++round) {
        note->setProperty("text", QString());
        at += 1000;  // the waiter reads the next order
        for (const QChar c : typedNote + u'\n')
            test::sendKeyAt(w, c, at += 40 + gaps.bounded(41));
        if (note->property("text").toString() != typedNote)
            ++cut;
    }
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(note->property("text").toString(), typedNote);
    EXPECT_TRUE(told.empty()) << told.texts().join(" | ").toStdString();  // no scan warning

    test::click(w, test::waitForItem(w, "sidesConfirm"));
    auto &carts = m_shell->scope().context().cartService();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto cart = test::await(carts.getCart(SeatId::from(u"/seat/121")));
        return cart && !cart->items.empty();
    }));
    QQuickItem *send = test::waitForItem(w, "sendButton");
    ASSERT_TRUE(send);
    ASSERT_TRUE(test::waitUntil([&] { return send->isEnabled(); }));
    ASSERT_TRUE(test::waitUntilStill(w));  // the dialog's closing transition
    test::click(w, send);
    ASSERT_TRUE(test::waitUntil([&] { return !kitchen->jobs().isEmpty(); }));
    EXPECT_TRUE(kitchen->jobs().first().text.contains(typedNote)) << kitchen->jobs().first().text.toStdString();
}

// A scan whose Enter came late stays in the price field as typed digits:
// the price it makes is refused in German and nothing is booked.
TEST_F(KitchenExactlyOnce, AScanLeftInThePriceFieldIsNoPrice)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    QObject *state = openTable(w, "122");
    ASSERT_TRUE(state);
    const test::ToastRecorder told(m_shell->scope().toasts());
    QQuickItem *price = focusDialogField(w, "/product/tagesgericht", "flexiblePrice");
    ASSERT_TRUE(price);
    quint64 at = 60'000'000;
    for (const QChar c : QStringLiteral("129"))
        test::sendKeyAt(w, c, at += 300);
    at += 800;
    for (const QChar c : QStringLiteral("9001234000017"))
        test::sendKeyAt(w, c, at += 10);
    test::sendKeyAt(w, u'\n', at += 79);  // the loaded machine's late Enter
    ASSERT_EQ(price->property("text").toString(), "1299001234000017");
    test::typeInto(w, test::findItem(w, "flexibleDescription"), QStringLiteral("Menue"));
    test::click(w, test::findItem(w, "flexibleConfirm"));
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.last().text, "Preis zu hoch: höchstens €100000,00 pro Position.");
    EXPECT_EQ(told.last().kind, MessageKind::Error);
    test::spin(300ms);  // shows that the dialog stays open
    EXPECT_TRUE(test::isShown(price));
    EXPECT_EQ(test::propertyOf(test::orderPart(w, "orderCartPart"), "itemCount").toInt(), 0);
    EXPECT_FALSE(test::await(m_shell->scope().context().cartService().getCart(SeatId::from(u"/seat/122"))));
}

// A price that is not whole cents, or no plain number, is refused in the
// price dialog with a German message, on a table and on a special booking
// alike: nothing is added, nothing is saved, nothing reaches the kitchen,
// and the dialog stays open. A price in cents is then taken as typed.
TEST_F(KitchenExactlyOnce, APriceThatIsNotWholeCentsIsRefusedInTheDialog)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    const test::ToastRecorder told(m_shell->scope().toasts());
    struct Case {
        const char *typed;
        const char *message;
    };
    const Case cases[] = {
        {"4,999", "Bitte einen Preis in ganzen Cent eingeben (höchstens zwei Nachkommastellen)."},
        {"4.999", "Bitte einen Preis in ganzen Cent eingeben (höchstens zwei Nachkommastellen)."},
        {"1e2", "Bitte einen gültigen Preis eingeben."},
        {"4,5,0", "Bitte einen gültigen Preis eingeben."},
    };
    for (const QString seat : {"122", "special-personal-1"}) {
        SCOPED_TRACE(seat.toStdString());
        const SeatId seatId = SeatId::from(seat.startsWith("special") ? seat : "/seat/" + seat);
        ASSERT_TRUE(openTable(w, seat));
        QQuickItem *price = focusDialogField(w, "/product/tagesgericht", "flexiblePrice");
        ASSERT_TRUE(price);
        test::typeInto(w, test::findItem(w, "flexibleDescription"), QStringLiteral("Gulasch"));
        const auto typePrice = [&](const QString &text) {
            test::click(w, price);
            ASSERT_TRUE(test::waitUntil([&] { return price->hasActiveFocus(); }));
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(w, Qt::Key_Backspace);
            for (const QChar c : text)
                QTest::keyClick(w, c.toLatin1());
            ASSERT_EQ(price->property("text").toString(), text);
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            typePrice(QString::fromLatin1(c.typed));
            const int before = told.count();
            test::click(w, test::findItem(w, "flexibleConfirm"));
            ASSERT_TRUE(test::waitUntil([&] { return told.count() > before; }));
            EXPECT_EQ(told.last().text, QString::fromUtf8(c.message));
            EXPECT_EQ(told.last().kind, MessageKind::Error);
            // The refusal came from the confirm itself, which closes the
            // dialog on a price it takes: still opened, nothing was taken.
            QObject *dialog = test::findPopup(w, "flexiblePriceDialog");
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->property("opened").toBool());
            EXPECT_TRUE(test::isShown(price));  // the dialog stays open
            EXPECT_EQ(test::propertyOf(test::orderPart(w, "orderCartPart"), "itemCount").toInt(), 0);
        }
        EXPECT_FALSE(test::await(m_shell->scope().context().cartService().getCart(seatId)));
        EXPECT_TRUE(kitchen->jobs().isEmpty());

        // Whole cents are a price.
        typePrice(QStringLiteral("4,99"));
        test::click(w, test::findItem(w, "flexibleConfirm"));
        ASSERT_TRUE(test::waitUntilClosed(w, "flexiblePriceDialog"));
        ASSERT_TRUE(test::waitUntil([&] { return test::cartCount(w) == 1; }));
        std::optional<Cart> cart;
        ASSERT_TRUE(test::waitUntil([&] {
            cart = test::await(m_shell->scope().context().cartService().getCart(seatId));
            return cart && !cart->items.empty();
        }));
        EXPECT_DOUBLE_EQ(cart->items.front().price, 4.99);
        test::await(m_shell->scope().context().cartService().clearSeat(seatId));
        // Back on the map, the order page gone, before the next seat's.
        router().go("/map/1");
        ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "orderScreen"); }));
    }
}

// A table whose lines another till wrote through the cart route, without
// line ids (as the demo's seeded carts have them): "Bezahlen" sends the
// unsent units, "Bon drucken" books the bill, and the kitchen gets the
// order once, not a second time after the booking.
TEST_F(KitchenExactlyOnce, LinesWithoutALineIdPaidAtOncePrintOnce)
{
    auto &carts = context().cartService();
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/123"),
                                                    QStringLiteral("/staff/2"), QStringLiteral("Max Müller")));
    CartItem schnitzel = test::cartLine(QString(), QStringLiteral("/product/schnitzel"),
                                        QStringLiteral("Wiener Schnitzel"), 2);
    schnitzel.lineId.reset();
    test::await(carts.updateCart(id, {schnitzel}));

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openTable(w, "123"));
    test::click(w, test::waitForItem(w, "payButton"));
    QQuickItem *pay = test::waitForItem(w, "payPrint", 15s);
    ASSERT_TRUE(pay);
    ASSERT_TRUE(test::waitUntil([&] { return pay->isEnabled(); }));
    ASSERT_TRUE(test::waitUntilStill(w));  // the page's transition
    test::click(w, pay);
    ASSERT_TRUE(test::waitForItem(w, "successInvoice", 15s));
    test::await(context().paymentController().whenIdle());
    test::await(context().kitchenDispatcher().whenIdle());

    QStringList tickets;
    for (const auto &job : kitchen->jobs()) {
        if (job.text.contains(u"Wiener Schnitzel"))
            tickets << job.text;
    }
    ASSERT_EQ(tickets.size(), 1) << tickets.join("\n---\n").toStdString();
    EXPECT_TRUE(tickets[0].contains(u"2x Wiener Schnitzel"));
}

// "Absenden" on a table whose every unit has reached its station (sent
// before, by another till or with a guest's QR ticket): no ticket, and the
// waiter reads why instead of being sent to the map without a word.
TEST_F(KitchenExactlyOnce, AbsendenWithNothingToPrintSaysSo)
{
    auto &carts = context().cartService();
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/124"),
                                                    QStringLiteral("/staff/1"), QStringLiteral("Anna Berger")));
    test::await(carts.updateCart(id, {test::cartLine("s", QStringLiteral("/product/schnitzel"),
                                                     QStringLiteral("Wiener Schnitzel"), 2, 2)}));
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openTable(w, "124"));
    QQuickItem *send = test::waitForItem(w, "sendButton");
    ASSERT_TRUE(send);
    ASSERT_TRUE(test::waitUntil([&] { return send->isEnabled(); }));
    test::click(w, send);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *toast = test::findItem(w, "toastText");
        return toast && test::isShown(toast) &&
               toast->property("text").toString() ==
                   QStringLiteral("Nichts zu senden – alle Artikel sind bereits an Küche und Theke gegangen");
    }));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    test::await(context().kitchenDispatcher().whenIdle());
    EXPECT_TRUE(kitchen->jobs().isEmpty());
}

}  // namespace
}  // namespace velquarin
