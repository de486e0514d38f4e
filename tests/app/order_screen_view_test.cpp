#include "order_view_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "dev_json.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"
#include "toast/toasts.h"
#include "features/closing/closing_fixture.h"
#include "support/screen_checks.h"
#include "support/toast_recorder.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QAccessible>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class OrderScreenViewTest : public test::OrderViewTest {};

// A table whose stored cart holds a line the till cannot read (a quantity
// beyond reason or none at all, written into the back office's store
// directly, as the stand-in refuses such a write). Shown as empty, the
// waiter's next line would be written over it: the screen says in German
// what did not read and takes no tap until a read succeeds; "Erneut laden"
// reads it again.
struct UnreadableQuantity {
    const char *name;
    const char *quantity;  // as stored
    const char *shown;     // as the waiter reads it
};

void PrintTo(const UnreadableQuantity &c, std::ostream *os) { *os << c.name; }

class UnreadableCart : public OrderScreenViewTest {
protected:
    // Seat 119's cart, holding one line of Bier whose quantity is `quantity`.
    QString storeCart(const QString &quantity)
    {
        if (m_cart.isEmpty())
            m_cart = test::await(context().cartService().createCart(
                BranchId::from(u"/branch/1"), SeatId::from(u"/seat/119"), QString("/staff/1"), QString("Anna Berger")));
        dev::exec(server().db(), QStringLiteral("UPDATE carts SET items = ? WHERE id = ?"), {items(quantity), m_cart});
        return m_cart;
    }
    static QString items(const QString &quantity)
    {
        return QStringLiteral(R"([{"productId":"/product/bier","productName":"Bier","quantity":%1,"price":4.9,"tax":20}])")
            .arg(quantity);
    }
    QString storedItems() { return dev::scalar(server().db(), "SELECT items FROM carts WHERE id = ?", {m_cart}).toString(); }
    // The first product tile shown.
    static QQuickItem *productTile(QQuickWindow *w)
    {
        QQuickItem *tile = nullptr;
        test::waitUntil([&] {
            for (QList<QQuickItem *> all{w->contentItem()}; !all.isEmpty() && !tile;) {
                QQuickItem *item = all.takeFirst();
                all << item->childItems();
                if (item->objectName().startsWith("product_/product/") && test::isShown(item))
                    tile = item;
            }
            return tile != nullptr;
        }, 15s);
        return tile;
    }
    QString m_cart;
};

class UnreadableCartLine : public UnreadableCart, public ::testing::WithParamInterface<UnreadableQuantity> {};

TEST_P(UnreadableCartLine, IsNamedAndTheTableTakesNoWriteUntilItReads)
{
    const UnreadableQuantity &c = GetParam();
    storeCart(QString::fromLatin1(c.quantity));
    const QString stored = storedItems();
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    test::ToastRecorder toasts(m_shell->scope().toasts());
    QObject *state = openTable(w, "119");
    ASSERT_TRUE(state);
    const QString named = QStringLiteral("Warenkorb nicht lesbar: Menge „%1“ bei „Bier“ ist keine Stückzahl")
                              .arg(QString::fromUtf8(c.shown));
    QQuickItem *text = test::waitForItem(w, "orderCartUnreadableText");
    ASSERT_TRUE(text);
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(text); }));
    EXPECT_EQ(text->property("text").toString(), named);
    EXPECT_EQ(test::cartCount(w), 0);

    // A product tapped lands on the notice, not on the table; a read that
    // still fails keeps it.
    QQuickItem *tile = productTile(w);
    ASSERT_TRUE(tile);
    test::click(w, tile);
    test::click(w, test::findItem(w, "orderCartRetry"));
    ASSERT_TRUE(test::waitUntil([&] { return !state->property("loadingCart").toBool(); }));
    EXPECT_TRUE(test::isShown(text));
    EXPECT_EQ(text->property("text").toString(), named);

    // Mended at the back office: "Erneut laden" shows the table as it is, and
    // nothing was written meanwhile.
    storeCart("3");
    const QString mended = storedItems();
    test::click(w, test::findItem(w, "orderCartRetry"));
    ASSERT_TRUE(test::waitUntil([&] { return test::cartCount(w) == 3 && !test::isShown(text); }))
        << test::cartCount(w) << " units, shown: " << text->property("text").toString().toStdString();
    EXPECT_EQ(storedItems(), mended);
    EXPECT_NE(stored, mended);
    EXPECT_FALSE(toasts.contains("nicht gespeichert")) << toasts.lines().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Quantities, UnreadableCartLine,
    ::testing::Values(UnreadableQuantity{"BeyondReason", "1e300", "1e+300"},
                      UnreadableQuantity{"NaNAsText", "\"NaN\"", "NaN"},
                      UnreadableQuantity{"NaNAsJavaScriptWritesIt", "null", "leer"},
                      UnreadableQuantity{"HalfABeer", "0.5", "0.5"},
                      UnreadableQuantity{"BelowZero", "-2", "-2"},
                      // No answer's raw text reaches the screen.
                      UnreadableQuantity{"MarkupAsText", "\"<b>2</b> Stück\"", "Text"}),
    [](const ::testing::TestParamInfo<UnreadableQuantity> &info) { return std::string(info.param.name); });

// "Tische" on the notice leads back to the map.
TEST_F(UnreadableCart, TischeOnTheNoticeLeadsBackToTheMap)
{
    storeCart("1e300");
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(openTable(w, "119"));
    QQuickItem *back = test::waitForItem(w, "orderCartUnreadableBack");
    ASSERT_TRUE(back);
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(back); }));
    test::click(w, back);
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; })) << router().location().toStdString();
}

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
        ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "orderScreen"); }));
        router().go(location);
        ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s)) << router().location().toStdString();
        settle(w);
        ASSERT_TRUE(test::waitUntilCartLoaded(w));
        EXPECT_TRUE(test::isShown(test::findItem(w, "orderCartPanel")));
        const bool directSale = location.startsWith("/direct-sale");
        EXPECT_EQ(test::isShown(test::findItem(w, "orderSearchWide")), !directSale);
        auto title = [&] {
            QQuickItem *shown = test::findItem(w, "orderTitle");
            return shown ? shown->property("text").toString() : QStringLiteral("(no title)");
        };
        if (location.endsWith("/105"))  // the seat's own name once its record has loaded
            EXPECT_TRUE(test::waitUntil([&] { return !title().isEmpty() && title() != "Tisch"; }));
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
    ASSERT_TRUE(test::waitUntilCartLoaded(w));
    settle(w);
    test::click(w, test::waitForItem(w, "tablesButton"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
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
        ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "orderScreen"); }));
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
    ASSERT_TRUE(test::waitUntilCartLoaded(w));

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
    EXPECT_EQ(test::propertyOf(test::findItem(w, "sideGroupTotal"), "text").toString(), "€16,00");  // 14.50, free side, 1.50
    test::click(w, confirm);

    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "cartLine0")); }));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "lineQuantity"), "text").toString(), "1");
    std::optional<Cart> cart;
    ASSERT_TRUE(test::waitUntil([&] {
        cart = test::await(m_shell->scope().context().cartService().getCart(SeatId::from(u"/seat/105")));
        return cart && !cart->items.empty();
    }));
    ASSERT_TRUE(cart->items[0].sides);
    ASSERT_EQ(cart->items[0].sides->size(), 2u);
    EXPECT_EQ((*cart->items[0].sides)[0].name, "Süßkartoffelpommes");
    EXPECT_DOUBLE_EQ((*cart->items[0].sides)[0].price, 0);
    EXPECT_DOUBLE_EQ((*cart->items[0].sides)[1].price, 1.5);
    EXPECT_EQ(problems(log), QStringList{});
}

// The buttons of the page under the window's router that `cover` lies over
// ("<objectName or text>" each).
QStringList coveredButtons(QQuickWindow *w, QQuickItem *cover)
{
    const QRectF covered = cover->mapRectToScene(QRectF(0, 0, cover->width(), cover->height()));
    QStringList out;
    for (QList<QQuickItem *> todo{test::findItem(w, "routerView")}; !todo.isEmpty();) {
        QQuickItem *item = todo.takeFirst();
        if (!item->isVisible())
            continue;
        todo << item->childItems();
        if (!item->inherits("QQuickAbstractButton") || !test::isShown(item) || item->width() <= 0)
            continue;
        // The part drawn: a list clips what is scrolled away.
        QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
            if (i->clip())
                r &= i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        }
        if (r.intersects(covered))
            out << (item->objectName().isEmpty() ? item->property("text").toString() : item->objectName());
    }
    return out;
}

// A guest's QR order waits in a notice until it is acted on: it takes a strip
// of its own below the page, so "Absenden", "Bezahlen" and the invoice
// history's actions stay free, wide and narrow; its buttons are named.
TEST_F(OrderScreenViewTest, TheQrOrderNoticeNeverCoversTheScreensActions)
{
    QAccessible::setActive(true);
    const QJsonObject booked = test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    m_shell->scope().toasts().showActionNotice(
        {"Neue QR-Bestellung - Tisch 7", "2 Artikel", "Anzeigen", "/order/1/107"});
    QQuickItem *notice = test::waitForItem(w, "actionNotice");
    ASSERT_TRUE(notice);
    for (const char *name : {"actionNoticeAction", "actionNoticeClose"}) {
        QQuickItem *button = test::findItem(w, name);
        ASSERT_TRUE(button) << name;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(a) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
    }

    router().go("/order/1/105");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
    settle(w);
    ASSERT_TRUE(test::waitUntilCartLoaded(w));
    for (const QSize size : {QSize(1280, 800), QSize(600, 800)}) {
        w->resize(size);
        ASSERT_TRUE(test::waitUntilStill(w));
        for (const char *action : {"sendButton", "payButton"})
            EXPECT_TRUE(test::isShown(test::findItem(w, action))) << action << " at " << size.width();
        EXPECT_EQ(coveredButtons(w, notice), QStringList{}) << "at " << size.width();
    }

    w->resize(1280, 800);
    router().go("/orders/1");
    const QString card = "ordersCard_R-" + booked.value("invoiceNumber").toString();
    ASSERT_TRUE(test::waitForItem(w, card, 15s));
    test::click(w, test::findItem(w, card));
    ASSERT_TRUE(test::waitForItem(w, "ordersWideDetail", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_EQ(coveredButtons(w, notice), QStringList{});
}

// At 1280×800 a cart of short and long lines: each line's "−" and "+"
// stand inside its card, in one column down the cart, and nothing is drawn
// over another.
TEST_F(OrderScreenViewTest, LongCartLinesKeepTheirSteppersInTheCardAndInLine)
{
    auto &carts = context().cartService();
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/105"), QString("/staff/1"), std::nullopt));
    std::vector<CartItem> lines;
    for (const auto &[name, quantity, printed] :
         {std::tuple{"Cola 0,33 l", 2, 0}, std::tuple{"Grüner Veltliner Federspiel Ried Achleiten 1/8", 12, 3},
          std::tuple{"Wiener Schnitzel vom Kalb mit Petersilienkartoffeln", 1, 0}, std::tuple{"Tee", 1, 1}}) {
        CartItem line;
        line.lineId = QString::number(lines.size() + 1);
        line.productId = "/product/x" + QString::number(lines.size() + 1);
        line.productName = QString::fromUtf8(name);
        line.quantity = quantity;
        line.printedQuantity = printed;
        line.price = 4.5;
        line.tax = 20;
        lines.push_back(line);
    }
    test::await(carts.updateCart(id, lines));
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openTable(w, "105"));
    ASSERT_TRUE(test::waitUntil([&] {
        int shown = 0;
        test::findShownItem(w, "plusButton", [&](QQuickItem *) { return ++shown == 4; });
        return shown == 4;
    }));
    ASSERT_TRUE(test::waitUntilStill(w));
    QQuickItem *panel = test::findItem(w, "orderCartPanel");
    EXPECT_EQ(test::layoutFaults("cart", panel, w), QStringList{});
    for (const char *name : {"minusButton", "plusButton"}) {
        QList<qreal> columns;
        test::findShownItem(w, name, [&](QQuickItem *b) {
            columns << test::detail::sceneRect(b).center().x();
            return false;
        });
        ASSERT_EQ(columns.size(), 4) << name;
        for (qreal x : columns)
            EXPECT_NEAR(x, columns.first(), 0.5) << name << " not in line";
    }
}

// The voucher sale paid with "Karte" starts no terminal: its page says that
// the card is taken at the terminal by hand; cash says nothing of it.
TEST_F(OrderScreenViewTest, TheVoucherSaleSaysACardIsTakenAtTheTerminalByHand)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/order/1/special-voucher-1");
    ASSERT_TRUE(test::waitForItem(w, "voucherPayment:/payment/card", 15s));
    QQuickItem *note = test::findItem(w, "voucherCardNote");
    ASSERT_TRUE(note);
    test::click(w, test::waitForItem(w, "voucherPayment:/payment/card"));
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(note); }));
    EXPECT_EQ(note->property("text").toString(),
              "Am Kartenterminal von Hand kassieren – der Gutscheinverkauf startet kein Terminal.");
    test::click(w, test::waitForItem(w, "voucherPayment:/payment/cash"));
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(note); }));
}

// A voucher sold at 1280×800: the code comes as a toast, and the code with
// "Kopieren" stands in view without scrolling; "Kopieren" puts it on the
// clipboard. A toast is heard by a screen reader as an alert with its text.
TEST_F(OrderScreenViewTest, ASoldVoucherShowsItsCodeWhereTheWaiterLooks)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    QAccessible::setActive(true);
    test::ToastRecorder toasts(m_shell->scope().toasts());
    router().go("/order/1/special-voucher-1");
    ASSERT_TRUE(test::waitForItem(w, "voucherPayment:/payment/cash", 15s));
    // 25 € in place of the 50.00 the field starts with (typed behind it, the
    // amount would be 50.0025 €, which no sale takes).
    test::typeInto(w, test::waitForItem(w, "voucherAmountField"), "");
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    for (const char c : {'2', '5'})
        QTest::keyClick(w, c);
    test::click(w, test::waitForItem(w, "voucherPayment:/payment/cash"));
    test::click(w, test::waitForItem(w, "voucherSellButton"));
    QQuickItem *code = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        code = test::findItem(w, "voucherSoldCode");
        return code && test::isShown(code) && !code->property("text").toString().isEmpty();
    }));
    const QString sold = code->property("text").toString();
    test::spin(600ms);  // the page has brought the code into view
    EXPECT_TRUE(std::any_of(toasts.shown.begin(), toasts.shown.end(),
                            [&](const test::ShownToast &t) { return t.text.contains(sold); }));

    const QRectF window(QPointF(0, 0), QSizeF(w->size()));
    for (const char *name : {"voucherSoldCode", "voucherCopyCode"}) {
        QQuickItem *item = test::findItem(w, name);
        ASSERT_TRUE(item) << name;
        const QRectF whole = test::detail::sceneRect(item);
        EXPECT_EQ(test::detail::visiblePart(item, w), whole) << name << " is not wholly in view";
        EXPECT_TRUE(window.contains(whole)) << name;
    }
    QGuiApplication::clipboard()->clear();
    test::click(w, test::findItem(w, "voucherCopyCode"));
    EXPECT_TRUE(test::waitUntil([&] { return QGuiApplication::clipboard()->text() == sold; }));

    m_shell->scope().toasts().show("Gutschein verkauft! Code: " + sold, MessageKind::Success);
    QStringList alerts;
    ASSERT_TRUE(test::waitUntil([&] {
        alerts.clear();
        test::detail::walkAccessibilityTree(w, [&](QAccessibleInterface *a, QQuickItem *) {
            if (a->role() == QAccessible::AlertMessage)
                alerts << a->text(QAccessible::Name);
            return true;
        });
        return alerts.filter(sold).size() == 1;
    })) << alerts.join(" | ").toStdString();
}

// The voucher sale's amount typed with more than two decimals (the field
// takes digits, "," and "." only) is refused at "Verkaufen" in German and no
// sale is sent.
TEST_F(OrderScreenViewTest, AVoucherAmountThatIsNotWholeCentsIsNotSold)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    server().recordRequests();
    test::ToastRecorder toasts(m_shell->scope().toasts());
    router().go("/order/1/special-voucher-1");
    ASSERT_TRUE(test::waitForItem(w, "voucherPayment:/payment/cash", 15s));
    test::click(w, test::waitForItem(w, "voucherPayment:/payment/cash"));
    for (const char *typed : {"12,345", "50.0025"}) {
        SCOPED_TRACE(typed);
        test::typeInto(w, test::waitForItem(w, "voucherAmountField"), "");
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        for (const char c : QByteArray(typed))
            QTest::keyClick(w, c);
        const int before = toasts.count();
        test::click(w, test::waitForItem(w, "voucherSellButton"));
        ASSERT_TRUE(test::waitUntil([&] { return toasts.count() > before; }));
        EXPECT_EQ(toasts.last().text, "Bitte einen gültigen Betrag eingeben");
        // The sale has ended: the button offers it again, no sale running.
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem *sell = test::findItem(w, "voucherSellButton");
            return sell && sell->isEnabled() && sell->property("text").toString() == "Gutschein verkaufen";
        }));
        EXPECT_TRUE(server().received("POST", "/api/pos/voucher/sell").isEmpty());
    }
}

}  // namespace
}  // namespace velquarin
