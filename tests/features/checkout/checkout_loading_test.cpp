// Opening the checkout against the in-process stand-in: the cart with its
// re-reads, the split part from the preferences store, the payment methods
// with their preselection, the seat and the quick vouchers.
#include "checkout_fixture.h"

#include "checkout/presentation/checkout_loading.h"
#include "order/models/split_cart_record.h"
#include "services/cart/fnv1a_hash.h"
#include "services/payment/payment_controller.h"
#include "utils/preferences.h"
#include "support/zvt_terminal.h"

#include <QJsonArray>

#include <gmock/gmock.h>

namespace velquarin::test {
namespace {

using ::testing::ElementsAre;
using View = CheckoutScreenState::View;

// Comes to 2 × 16.90 + 3.90 = 37.70, the "€37,70" that several tests below expect, so a change to
// a price or a quantity here has to be carried over there.
const std::vector<CartItem> kTwoLines{checkoutLine("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10),
                                      checkoutLine("/product/cola", "Cola", 1, 3.9, 20)};

// The two functions may be left empty: without firstAnswer the first read gets the cart as the
// server holds it, and without expected the checkout opens with an empty stamp.
struct CartLoadCase {
    const char *name;
    std::optional<QString> serverStatus;  // none: no cart on the seat
    // What the first read answers in place of the server's cart.
    std::function<std::optional<Cart>(Cart)> firstAnswer;
    // expectedUpdatedAt from the server's stamp.
    std::function<QString(const QString &)> expected;
    // Compared exactly, so a case fails both when the checkout gives up early and when it reads on
    // after a cart it should have taken.
    qsizetype reads;
    View view;
    const char *error;
};

class CartLoadTest : public CheckoutScreenTest, public ::testing::WithParamInterface<CartLoadCase> {};

// The cart is saved before anything else because both the altered first answer and the expected
// stamp are derived from it; the checkout opens last, when all of that is in place.
TEST_P(CartLoadTest, ReadsTheCartUntilItIsTheOneTheOrderScreenSaved)
{
    const CartLoadCase &c = GetParam();
    QString stamp;
    if (c.serverStatus) {
        const Cart cart = putCart("112", kTwoLines, *c.serverStatus);
        stamp = cart.updatedAt;
        if (c.firstAnswer) {
            if (auto first = c.firstAnswer(cart))
                answerCartOnce(*first);
        }
    }
    // Drops what the set-up sent, so that cartReads() below counts the checkout's own reads.
    server().clearReceived();
    Open o;
    o.expectedUpdatedAt = c.expected ? c.expected(stamp) : QString();
    auto &s = openCheckout(o);
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(cartReads(), c.reads);
    EXPECT_EQ(s.view(), c.view);
    EXPECT_EQ(s.errorText(), c.error);
    // Only cases that end on the checkout have a bill to look at. In the error case the view and
    // the text are all there is to check.
    if (c.view == View::Checkout) {
        EXPECT_EQ(bill().grossTotalText(), "€37,70");
        EXPECT_EQ(bill().linesModel()->property("count").toInt(), 2);
    }
}

// An hour ahead, so the server's stamp cannot catch up while the test runs: 12:00:00.000 becomes
// 13:00:00.000. Parsing and writing both use the form with milliseconds, since a stamp in a form
// that does not parse would come out as an empty string.
QString laterThan(const QString &stamp)
{
    return QDateTime::fromString(stamp, Qt::ISODateWithMs).addSecs(3600).toString(Qt::ISODateWithMs);
}

// Four reads are the limit. A cart that is still active or older than expected after the fourth is
// shown all the same, while a seat without a cart ends in the error view. A cart that fits ends
// the reading at once, hence the counts of 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Checkout, CartLoadTest,
    ::testing::Values(
        CartLoadCase{"FoundAtOnce", QString(CartStatus::checkout), {}, {}, 1, View::Checkout, ""},
        CartLoadCase{"ActiveThenCheckoutOnTheSecondRead", QString(CartStatus::checkout),
                     [](Cart c) -> std::optional<Cart> {
                         // Only the first answer says active; the server itself holds the cart in
                         // checkout, so the second read finds it and no third follows.
                         c.status = CartStatus::active;
                         return c;
                     },
                     {}, 2, View::Checkout, ""},
        CartLoadCase{"StampOlderThanTheSaveIsReadAgain", QString(CartStatus::checkout),
                     [](Cart c) -> std::optional<Cart> {
                         // One minute older than the stamp the case expects, which is the server's
                         // own. The second read brings exactly that stamp, so an equal stamp has
                         // to count as new enough.
                         c.updatedAt = QDateTime::fromString(c.updatedAt, Qt::ISODateWithMs)
                                           .addSecs(-60)
                                           .toString(Qt::ISODateWithMs);
                         return c;
                     },
                     [](const QString &stamp) { return stamp; }, 2, View::Checkout, ""},
        CartLoadCase{"ExpectedNewerThanTheServerIsTakenOnTheFourthRead", QString(CartStatus::checkout), {},
                     laterThan, 4, View::Checkout, ""},
        CartLoadCase{"ExpectedThatIsNoDateIsIgnored", QString(CartStatus::checkout), {},
                     [](const QString &) { return QStringLiteral("gestern"); }, 1, View::Checkout, ""},
        CartLoadCase{"StillActiveIsShownAfterFourReads", QString(CartStatus::active), {}, {}, 4, View::Checkout, ""},
        CartLoadCase{"NoCart", std::nullopt, {}, {}, 4, View::Error, "Kein Warenkorb gefunden"}),
    [](const auto &info) { return std::string(info.param.name); });

// Both lines agree in product, price and tax and differ only in quantity, so they merge into one
// line of 1 + 2 = 3.
TEST_F(CheckoutScreenTest, LinesOfTheSameKindAreShownAsOne)
{
    putCart("112", {checkoutLine("/product/cola", "Cola", 1, 3.9, 20), checkoutLine("/product/cola", "Cola", 2, 3.9, 20)});
    auto &s = openCheckout();
    ASSERT_TRUE(settled(s));
    // Asserted rather than expected, because the next line indexes the first item.
    ASSERT_EQ(s.core().state.cart->items.size(), 1u);
    EXPECT_EQ(s.core().state.cart->items[0].quantity, 3);
}

// ---- split part ---------------------------------------------------------------------

struct SplitCase {
    const char *name;
    std::optional<QString> stored;  // none: no preference
    View view;
    // The id stored in the record, or none when the record is a bare array. It is kept apart from
    // the id of the cart built for the part.
    std::optional<QString> cartId;
    // One entry per line in stored order, as in taxes; both stay empty for the cases that end in
    // the error view.
    std::vector<QString> identifiers;
    std::vector<double> taxes;
    // Whether the preference is there after loading. A part that was read is removed, one that
    // could not be read stays; in the "Missing" case there was none to begin with.
    bool keyKept;
    // An empty string demands an empty error text. Otherwise only the beginning is compared, which
    // leaves the detail after "Split-Daten: " open. It is dereferenced, so it must not be null.
    const char *errorPrefix;
};

class SplitLoadTest : public CheckoutScreenTest, public ::testing::WithParamInterface<SplitCase> {};

// Stores the record, opens the checkout in split mode, then compares what was built from it: first
// what holds for every case, then the cart and its lines for those that loaded.
TEST_P(SplitLoadTest, TakesTheSplitPartFromThePreferencesStore)
{
    const SplitCase &c = GetParam();
    // Branch and seat must be those the checkout is opened with, or it would look under another
    // key and every case would end like "Missing".
    const QString key = splitCartKey(BranchId::from(u"1"), SeatId::from(u"112"));
    if (c.stored)
        prefs().setString(key, *c.stored);
    Open o;
    o.split = true;
    auto &s = openCheckout(o);
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(s.view(), c.view);
    if (*c.errorPrefix)
        EXPECT_TRUE(s.errorText().startsWith(QString::fromUtf8(c.errorPrefix))) << s.errorText().toStdString();
    else
        EXPECT_EQ(s.errorText(), "");
    EXPECT_EQ(prefs().containsKey(key), c.keyKept);
    EXPECT_EQ(cartReads(), 0);  // a split part never reads the server's cart
    // The checks below dereference the cart and the split items, which only a part that loaded is
    // expected to have.
    if (c.view != View::Checkout)
        return;
    const CheckoutData &d = s.core().state;
    EXPECT_EQ(d.splitCartId, c.cartId);
    // Built from the seat, not from the record: for "ObjectForm" the stored "/cart/7" appears in
    // splitCartId alone.
    EXPECT_EQ(d.cart->id, "split_112");
    EXPECT_EQ(d.cart->seatId.toServer(), "/seat/112");
    EXPECT_EQ(d.cart->status, CartStatus::checkout);
    std::vector<QString> ids;
    std::vector<double> taxes;
    // Split items and cart items run in parallel, so the same index must name the same line in
    // both; the quantity check catches a shift between them.
    for (size_t i = 0; i < d.splitItems->size(); ++i) {
        ids.push_back((*d.splitItems)[i].identifier);
        EXPECT_EQ((*d.splitItems)[i].count, d.cart->items[i].quantity);
        taxes.push_back(d.cart->items[i].tax);
    }
    EXPECT_EQ(ids, c.identifiers);
    EXPECT_EQ(taxes, c.taxes);
}

// An identifier joins product, sorted side ids, price and a hash of the notes. Both burgers carry
// the same sides in opposite order and so share one identifier, yet they remain two entries. The
// 0.50 of side B does not enter the price part, which stays 4.50. A line without a tax gets 10,
// and the item in "Unreadable" has a name but no product.
INSTANTIATE_TEST_SUITE_P(
    Checkout, SplitLoadTest,
    ::testing::Values(
        SplitCase{"ObjectForm",
                  QStringLiteral(R"({"cartId":"/cart/7","items":[)"
                                 R"({"productId":"p1","name":"Burger","quantity":2,"price":4.5,"tax":10,)"
                                 R"("selectedSides":[{"id":"s2","name":"B","price":0.5},{"id":"s1","name":"A","price":0}]},)"
                                 R"({"productId":"p1","name":"Burger","quantity":1,"price":4.5,"tax":10,)"
                                 R"("selectedSides":[{"id":"s1","name":"A","price":0},{"id":"s2","name":"B","price":0.5}]}]})"),
                  View::Checkout, QStringLiteral("/cart/7"),
                  {"legacy:p1__s1,s2__4.50__811c9dc5", "legacy:p1__s1,s2__4.50__811c9dc5"}, {10, 10}, false, ""},
        SplitCase{"BareArrayWithoutTax",
                  QStringLiteral(R"([{"productId":"/product/cola","name":"Cola","quantity":1,"price":3.9,"notes":"ohne Eis"}])"),
                  View::Checkout, std::nullopt, {"legacy:/product/cola____3.90__" + fnv1aHashHex(u"ohne Eis")}, {10},
                  false, ""},
        SplitCase{"Missing", std::nullopt, View::Error, std::nullopt, {}, {}, false, "Keine Split-Daten gefunden"},
        SplitCase{"Unreadable", QStringLiteral(R"({"items":[{"name":"Cola"}]})"), View::Error, std::nullopt, {}, {}, true,
                  "Fehler beim Laden der Split-Daten: "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CheckoutSplitIdentifier, NamesALineByItsIdOrItsContent)
{
    CartItem withId = checkoutLine("p1", "Burger", 1, 4.5, 10);
    // The blanks around the id are trimmed, and with an id present the content plays no part in
    // the identifier.
    withId.lineId = QStringLiteral("  a1 ");
    EXPECT_EQ(splitLineIdentifier(withId), "id:a1");
    // The sides are given as s2, s1 and must come out as s1,s2, so that the order in which they
    // were picked does not change the identifier.
    CartItem plain = checkoutLine("p1", "Burger", 1, 4.5, 10, {{"s2", "B", 0.5}, {"s1", "A", 0}});
    EXPECT_EQ(splitLineIdentifier(plain), "legacy:p1__s1,s2__4.50__811c9dc5");
    // An id of blanks alone counts as none, otherwise all such lines would share one empty id.
    plain.lineId = QStringLiteral("   ");
    EXPECT_EQ(splitLineIdentifier(plain), "legacy:p1__s1,s2__4.50__811c9dc5");
}

// ---- payment methods, seat, quick vouchers ---------------------------------------------

TEST_F(CheckoutScreenTest, TheLastMethodUsedIsPreselectedWhileItExists)
{
    putCart("112", kTwoLines);
    struct Case {
        std::optional<QString> stored;
        QString chosen;
    };
    // A stored method that is still offered wins; one that no longer exists falls back to cash,
    // just as no stored method does.
    for (const Case &c : {Case{QStringLiteral("/payment/card"), QStringLiteral("/payment/card")},
                          Case{QStringLiteral("/payment/gone"), QStringLiteral("/payment/cash")},
                          Case{std::nullopt, QStringLiteral("/payment/cash")}}) {
        // The preference outlives each pass, so the last case has to remove what the one before it
        // wrote.
        if (c.stored)
            prefs().setString(PaymentController::lastPaymentMethodKey(BranchId::from(u"1")), *c.stored);
        else
            prefs().remove(PaymentController::lastPaymentMethodKey(BranchId::from(u"1")));
        auto &s = openCheckout();
        ASSERT_TRUE(settled(s));
        EXPECT_EQ(methods().selectedId(), c.chosen) << c.stored.value_or("none").toStdString();
        EXPECT_EQ(methods().methods().size(), 4);  // disabled ones too
        EXPECT_TRUE(s.canPay());
        // Closes this screen so that the next pass opens a new one that reads the changed
        // preference; s must not be used after this.
        m_screen.reset();
    }
}

TEST_F(CheckoutScreenTest, SeatNameKioskFlagAndQuickVouchersArrive)
{
    putCart("105", kTwoLines);
    auto &s = openCheckout(QStringLiteral("105"));
    // Seat and vouchers are waited for together because either may arrive last; "Kasse" is the
    // title until the seat's name is known.
    ASSERT_TRUE(waitUntil([&] { return vouchers().quickVoucherList().size() == 3 && s.title() != u"Kasse"; }));
    EXPECT_EQ(vouchers().quickVoucherList()[0].toMap().value("code"), "ZEHN");
    // The name comes from the seat's data: an id of 105 alone would give "Tisch 105".
    EXPECT_EQ(s.title(), "Tisch 5");
    EXPECT_FALSE(s.isKioskMode());
    const auto asked = server().received("GET", "/api/pos/voucher/quick");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].query, "branchId=1");
}

TEST_F(CheckoutScreenTest, AnUnknownSeatGetsAPlaceholderName)
{
    // No cart is put on this seat, so the test waits for the title alone. The placeholder uses the
    // last part of the path, 999.
    auto &s = openCheckout(QStringLiteral("/seat/999"));
    ASSERT_TRUE(waitUntil([&] { return s.title() != u"Kasse"; }));
    EXPECT_EQ(s.title(), "Tisch 999");
}

TEST_F(CheckoutScreenTest, UnreadableQuickVouchersLeaveTheCheckoutWorking)
{
    putCart("112", kTwoLines);
    // Each reply is paired with the number of vouchers that survive it. Entries that are no
    // objects are skipped one by one, so the third reply keeps its single object.
    const std::pair<dev::DevReply, qsizetype> cases[] = {
        {dev::DevReply::error(500, "kaputt"), 0},
        {dev::DevReply::text(200, "[1,2]"), 0},
        {dev::DevReply::json(QJsonObject{{"vouchers", QJsonArray{1, "x", QJsonObject{{"code", "A"}}}}}), 1},
        {dev::DevReply::json(QJsonObject{{"success", true}}), 0},
    };
    for (const auto &[reply, kept] : cases) {
        server().injectReply("GET", "/api/pos/voucher/quick", reply);
        // Cleared in each pass, so that the count of 1 below means the request of this screen.
        server().clearReceived();
        auto &s = openCheckout();
        ASSERT_TRUE(settled(s));
        // The request is awaited first, because a count of 0 could hold before the server was even
        // asked.
        ASSERT_TRUE(waitUntil([&] { return server().received("GET", "/api/pos/voucher/quick").size() == 1; }));
        EXPECT_TRUE(waitUntil([&] { return vouchers().quickVoucherList().size() == kept; })) << reply.body.toStdString();
        EXPECT_EQ(s.view(), CheckoutScreenState::View::Checkout);
        m_screen.reset();
    }
}

// A till without a server used to spin for ever: after five failed reads the
// screen says so, the reads go on, and the first success shows the checkout.
TEST_F(CheckoutScreenTest, ACartReadThatKeepsFailingIsShownAndStillRetried)
{
    putCart("112", kTwoLines);
    // Five failures bring up the trouble view and the sixth proves that the reads go on behind it.
    // The seventh read succeeds, which gives the 7 expected below.
    server().injectReply("GET", "/api/pos/cart", dev::DevReply::error(500, "Datenbank weg"), 6);
    server().clearReceived();
    QList<View> views;
    auto &s = openCheckout();
    // Records a view only when it differs from the last one, since stateChanged may fire several
    // times within one view. The three entries are therefore the changes in their order.
    QObject::connect(&s, &CheckoutScreenState::stateChanged, &s, [&] {
        if (views.isEmpty() || views.last() != s.view())
            views << s.view();
    });
    ASSERT_TRUE(waitUntil([&] { return s.view() == CheckoutScreenState::View::Checkout; }));
    EXPECT_THAT(views, ElementsAre(View::Loading, View::Trouble, View::Checkout));
    EXPECT_EQ(cartReads(), 7);
    // Read when the checkout is already showing, so the text of the last failure has to outlast
    // the recovery.
    EXPECT_TRUE(s.troubleText().contains("500")) << s.troubleText().toStdString();
}

// Each price and quantity within the amounts' bound, what the lines come to
// beyond it: the cart is refused as it is read (its VAT in cents once
// overflowed 64 bits), the checkout says why and reads on until the server
// sends a cart it can total.
TEST_F(CheckoutScreenTest, ACartWhoseLinesComeToMoreThanAnAmountMayIsRefused)
{
    // Starts from the saved cart, so that nothing but the lines differs from one the checkout
    // accepts.
    QJsonObject past = putCart("112", kTwoLines).toJson();
    QJsonArray lines;
    // Each line comes to 1e12 × 100000 = 1e17, or 1e19 in cents, while a signed 64-bit integer
    // ends near 9.22e18.
    for (const double tax : {19.0, 7.0})
        lines.append(QJsonObject{{"productId", "/product/x"}, {"productName", "X"}, {"price", 1e12}, {"tax", tax}, {"quantity", 100000}});
    past.insert("items", lines);
    // Injected exactly as often as it takes for the trouble to show; the next read gets the saved
    // cart and ends it.
    server().injectReply("GET", "/api/pos/cart", dev::DevReply::json(QJsonObject{{"cart", past}}), CheckoutCore::kFailuresShown);
    server().clearReceived();
    QList<View> views;
    auto &s = openCheckout();
    QObject::connect(&s, &CheckoutScreenState::stateChanged, &s, [&] {
        if (views.isEmpty() || views.last() != s.view())
            views << s.view();
    });
    ASSERT_TRUE(waitUntil([&] { return s.view() == View::Trouble; }));
    EXPECT_TRUE(s.troubleText().contains(QString::fromUtf8("price × quantity"))) << s.troubleText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.view() == View::Checkout; }));
    EXPECT_THAT(views, ElementsAre(View::Loading, View::Trouble, View::Checkout));
    EXPECT_EQ(bill().grossTotalText(), "€37,70");
}

TEST_F(CheckoutScreenTest, PaymentMethodsThatKeepFailingAreShownAndStillRetried)
{
    putCart("112", kTwoLines);
    // The cart itself loads here, so the methods alone hold the checkout back. Five failures are
    // just enough for the trouble view, and the sixth request succeeds.
    server().injectReply("GET", "/api/pos/payments", dev::DevReply::error(503, "weg"), 5);
    QList<View> views;
    auto &s = openCheckout();
    QObject::connect(&s, &CheckoutScreenState::stateChanged, &s, [&] {
        if (views.isEmpty() || views.last() != s.view())
            views << s.view();
    });
    ASSERT_TRUE(waitUntil([&] { return s.view() == CheckoutScreenState::View::Checkout; }));
    EXPECT_THAT(views, ElementsAre(View::Loading, View::Trouble, View::Checkout));
    EXPECT_EQ(methods().selectedId(), "/payment/cash");
}

TEST_F(CheckoutScreenTest, CustomerAndSpecialSeatsAreReadFromTheSeatId)
{
    // The customer's id follows "customer-", with or without "/seat/" before it; with nothing
    // after the dash there is no customer. A voucher seat does not count as a special order
    // despite its prefix.
    struct Case {
        QString seat;
        QString customer;
        bool special;
        bool depositReturn = false;
    };
    // A deposit return is paid out without payment whichever way its seat is spelled.
    for (const Case &c : {Case{"customer-42", "/customer/42", false}, Case{"customer-", "", false},
                          Case{"/seat/customer-7", "/customer/7", false}, Case{"special-personal-b1", "", true},
                          Case{"special-voucher-b1", "", false}, Case{"special-deposit-return-1", "", true, true},
                          Case{"deposit-return-1", "", true, true}}) {
        // Nothing is awaited after opening, so these values must come from the seat id at once and
        // not from a load.
        auto &s = openCheckout(c.seat);
        EXPECT_EQ(customer().selectedId(), c.customer) << c.seat.toStdString();
        EXPECT_EQ(s.isSpecialOrder(), c.special) << c.seat.toStdString();
        EXPECT_EQ(s.isDepositReturn(), c.depositReturn) << c.seat.toStdString();
        m_screen.reset();
    }
}

// Opening the checkout registers the card terminal's link before any tap, so
// the guest's first card sale does not wait for the registration: the sale
// then runs on that link without a second registration.
TEST_F(CheckoutScreenTest, OpeningRegistersTheCardTerminalAheadOfTheSale)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    ZvtTerminalService &zvt = useZvtSimulator(server(), context(), terminal);
    putCart("112", kTwoLines, CartStatus::checkout);
    openCheckout();
    // No method is tapped and no payment started before this, so the link can only become ready
    // through the opening itself.
    ASSERT_TRUE(waitUntil([&] { return zvt.isReady(); }));
    auto registrations = [&] {
        const auto frames = terminal.framesReceived();
        // QByteArrayLiteral keeps the zero byte. A plain C string would end before it, and every
        // frame starting with 06 would count as a registration.
        return std::count_if(frames.begin(), frames.end(),
                             [](const QByteArray &f) { return f.startsWith(QByteArrayLiteral("\x06\x00")); });
    };
    EXPECT_EQ(registrations(), 1);
    // The registration alone must leave no entry in the terminal's journal.
    EXPECT_TRUE(terminal.journal().isEmpty());

    PaymentRequest request;
    request.amount = 37.70;
    EXPECT_TRUE(await(zvt.startSale(request)).isSuccess());
    // Still one registration and one connection after the sale: a sale that dialled anew would
    // raise at least one of the two.
    EXPECT_EQ(registrations(), 1);
    EXPECT_EQ(terminal.connectionCount(), 1);
}

}  // namespace
}  // namespace velquarin::test
