// Special bookings from the order screen, against the in-process stand-in.
#include "order_fixture.h"

#include "order/services/special_booking.h"

#include "dev_json.h"
#include "network/api_client.h"
#include "utils/preferences.h"

#include <QJsonArray>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::await;
using dev::DevReply;

TEST(SpecialBookingKindTest, FromSeatId)
{
    // The kind is the word between "special-" and the next dash, with or without a leading
    // "/seat/", and the rest may hold more dashes. A word outside the known kinds gives nullopt,
    // and so does the prefix anywhere but at the start of the id.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"special-bruch-branch-with-dashes", "bruch"},
        {"/seat/special-personal-1", "personal"},
        {"special-deposit-1", "deposit"},
        {"special-eigenverbrauch-1", "eigenverbrauch"},
        {"special-probe-1", "probe"},
        {"special-geschenk-1", "geschenk"},
        {"special-party-1", std::nullopt},
        {"special-", std::nullopt},
        {"special", std::nullopt},
        {"105", std::nullopt},
        {"x-special-bruch-1", std::nullopt},
    };
    for (const auto &[seat, kind] : cases)
        EXPECT_EQ(SpecialBooking::typeFromSeatId(SeatId::from(QString(seat))), kind) << seat;

    // Which seats are special bookings at all.
    const std::pair<const char *, bool> seats[] = {
        {"special-bruch-1", true},          {"special-party-1", true},
        {"special-voucher-1", false},       {"special-deposit-return-1", false},
        {"deposit-return-1", false},        {"105", false},
    };
    for (const auto &[seat, special] : seats)
        EXPECT_EQ((OrderSeat{BranchId::from(u"1"), SeatId::from(QString(seat))}.isSpecialBooking()), special) << seat;
}

// Signs in a branch and a staff member on top of the screen fixture, because the request names
// both.
class SpecialBookingTest : public test::OrderScreenTest {
protected:
    void SetUp() override
    {
        OrderScreenTest::SetUp();
        await(context().authNotifier().selectBranch(BranchId::from(u"1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
    }
    OrderScreenState &open(const QString &seat)
    {
        auto &s = openSeat(seat);
        return s;
    }
    // A catalogue product (3 × Mineralwasser at 10 % tax in the line, 20 % in
    // the catalogue) and a warehouse article with its own 10 %, then saved.
    void bookLines(OrderScreenState &s)
    {
        catalog();
        await(s.booking().addProduct(product("/product/mineral"), 3));
        await(s.scanning().handleScannedCode("9001234000024"));
        // A failed ASSERT leaves only this helper and not the test that called it, but it keeps
        // the access to items[0] below from running on an empty cart.
        ASSERT_EQ(s.cart().items.size(), 2u);
        // Line and catalogue now disagree, 10 against 20, so the request shows which of the two
        // rates was used. The side worth 0.5 does the same for the price, which must stay 3.5 and
        // not become 4.
        s.core().cart.items[0].tax = 10;  // the catalogue's rate wins
        Side side;
        side.id = "zitrone";
        side.name = "Zitrone";
        side.price = 0.5;
        s.core().cart.items[0].sides = {side};
    }
    QString location() { return m_scope->router().location(); }
    // Submitting through the session returns before the requests are done. The end of the checkout
    // state is the point from which cart, toasts and location can be compared.
    void waitIdle(OrderScreenState &s)
    {
        ASSERT_TRUE(test::waitUntil([&] { return !s.isCheckingOut(); }));
    }
};

TEST_F(SpecialBookingTest, SendsTheLinesAndClearsTheSeat)
{
    auto &s = open("special-personal-1");
    bookLines(s);
    // The seat must have a stored cart first, or its absence after the booking would prove
    // nothing.
    ASSERT_TRUE(serverCart("special-personal-1").has_value());
    // Starts on the seat's own route, so that the change to the map at the end is the work of the
    // booking.
    m_scope->router().go("/order/1/special-personal-1");
    s.session()->submitSpecialBooking();
    waitIdle(s);

    const auto sent = bodies("POST", "/api/pos/special-order");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent[0];
    // QJsonObject returns its keys sorted, so the list is alphabetical. Comparing all of them also
    // catches a field that was added by mistake.
    EXPECT_EQ(body.keys(), (QStringList{"branchId", "idempotencyKey", "items", "notes", "staffId", "staffName", "type"}));
    EXPECT_EQ(body["type"].toString(), "personal");
    EXPECT_EQ(body["branchId"].toString(), "/branch/1");
    EXPECT_EQ(body["staffId"].toString(), "/staff/1");
    EXPECT_EQ(body["staffName"].toString(), "Anna Berger");
    EXPECT_EQ(body["notes"].toString(), "");
    const QJsonArray items = body["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    const QJsonObject catalogueLine = items[0].toObject();
    // The side put on this line has no field of its own in the request.
    EXPECT_EQ(catalogueLine.keys(), (QStringList{"price", "productId", "productName", "quantity", "tax"}));
    EXPECT_EQ(catalogueLine["productId"].toString(), "/product/mineral");
    EXPECT_EQ(catalogueLine["quantity"].toInt(), 3);
    EXPECT_DOUBLE_EQ(catalogueLine["price"].toDouble(), 3.5);  // the side is not added
    EXPECT_DOUBLE_EQ(catalogueLine["tax"].toDouble(), 20);
    const QJsonObject article = items[1].toObject();
    EXPECT_EQ(article["productId"].toString(), "/warehouse/2");
    EXPECT_EQ(article["productName"].toString(), "Kürbiskernöl 250 ml");
    EXPECT_DOUBLE_EQ(article["price"].toDouble(), 12.9);
    EXPECT_DOUBLE_EQ(article["tax"].toDouble(), 10);  // its own rate, not 20

    EXPECT_FALSE(serverCart("special-personal-1").has_value());
    EXPECT_TRUE(s.cart().items.empty());
    EXPECT_FALSE(s.cart().cartId.has_value());
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.pairs().back(), std::make_pair(QStringLiteral("Sonderbuchung erfolgreich abgesendet"),
                                                    MessageKind::Success));
    EXPECT_EQ(location(), "/map/1");
}

TEST_F(SpecialBookingTest, Failures)
{
    // Both failures keep the lines on the screen and the cart on the server, and differ in how
    // they are told: an error when nothing was booked, a warning when only the clearing failed.
    struct Case {
        const char *name;
        const char *failingPath;  // answered with 500
        QString snack;
        MessageKind kind;
        bool linesStay;
        bool seatCleared;
    };
    const Case cases[] = {
        {"the booking is refused", "/api/pos/special-order", "Fehler beim Absenden der Sonderbuchung",
         MessageKind::Error, true, false},
        {"the booking went through, the seat stays", "/api/pos/cart/clear-seat",
         "Sonderbuchung gesendet, Platz konnte nicht geleert werden", MessageKind::Warning, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        auto &s = open("special-bruch-1");
        bookLines(s);
        m_scope->router().go("/order/1/special-bruch-1");
        // Set up after the lines are booked and saved, right before the submit that is meant to
        // run into it.
        server().injectReply("POST", c.failingPath, DevReply::error(500, "kaputt"));
        s.session()->submitSpecialBooking();
        waitIdle(s);
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.pairs().back(), std::make_pair(c.snack, c.kind));
        EXPECT_EQ(s.cart().items.size(), c.linesStay ? 2u : 0u);
        EXPECT_EQ(!serverCart("special-bruch-1").has_value(), c.seatCleared);
        EXPECT_EQ(location(), "/order/1/special-bruch-1");
        // Leave the seat empty for the next case.
        await(context().cartService().clearSeat(SeatId::from(u"special-bruch-1")));
    }
}

// The booking went through, the seat could not be cleared: the seat then
// only offers to clear it, on this screen and on the next one opened there.
TEST_F(SpecialBookingTest, ABookedSeatIsClearedNeverBookedAgain)
{
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "the next waiter opens the seat" : "a second tap");
        toasts.clear();
        // The database lasts through both rounds, so bookings are counted against the number at
        // the start of the round.
        const int before = dev::scalar(server().db(), "SELECT COUNT(*) FROM special_orders").toInt();
        OrderScreenState *s = &open("special-bruch-1");
        bookLines(*s);
        server().injectReply("POST", "/api/pos/cart/clear-seat", DevReply::error(500, "kaputt"));
        s->session()->submitSpecialBooking();
        waitIdle(*s);
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.last().text, "Sonderbuchung gesendet, Platz konnte nicht geleert werden");
        EXPECT_TRUE(s->session()->isSpecialBookingBooked());
        if (reopen) {
            // The new screen gets its two lines from the server's cart, which was never cleared.
            // That the booking already went through has to reach it from outside the first
            // screen's state.
            s = &open("special-bruch-1");
            ASSERT_EQ(s->cart().items.size(), 2u);
            EXPECT_TRUE(s->session()->isSpecialBookingBooked());
        }
        m_scope->router().go("/order/1/special-bruch-1");
        s->session()->submitSpecialBooking();
        waitIdle(*s);
        // Two submits but one new row: the second only repeats the clearing, which now succeeds
        // because the failing reply was used up by the first.
        EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM special_orders").toInt(), before + 1);
        EXPECT_FALSE(serverCart("special-bruch-1").has_value());
        EXPECT_EQ(location(), "/map/1");
        EXPECT_EQ(toasts.last().text, "Sonderbuchung erfolgreich abgesendet");
        // The note of the pending clearing must go together with the cart, or the next booking on
        // this seat would be taken for one already sent.
        EXPECT_FALSE(prefs().containsKey(SpecialBooking::pendingKey(BranchId::from(u"1"), SeatId::from(u"special-bruch-1"))));
    }
}

// The server booked it but its answer was lost: the retry carries the same
// key and gets the first booking back; another booking under that key is refused.
TEST_F(SpecialBookingTest, ARetryAfterALostAnswerBooksOnce)
{
    auto &s = open("special-eigenverbrauch-1");
    bookLines(s);
    server().injectReply("POST", "/api/pos/special-order", DevReply::error(502, "Gateway"));
    s.session()->submitSpecialBooking();
    waitIdle(s);
    EXPECT_EQ(toasts.last().text, "Fehler beim Absenden der Sonderbuchung");
    // What the server got before the answer went missing.
    ASSERT_FALSE(bodies("POST", "/api/pos/special-order").empty()) << "the till sent no such request";
    QJsonObject lost = bodies("POST", "/api/pos/special-order").last();
    await(context().apiClient().post("/api/pos/special-order", lost));
    ASSERT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM special_orders").toInt(), 1);

    m_scope->router().go("/order/1/special-eigenverbrauch-1");
    s.session()->submitSpecialBooking();
    waitIdle(s);
    const auto sent = bodies("POST", "/api/pos/special-order");
    ASSERT_FALSE(sent.empty()) << "the till sent no such request";
    // The key has to survive the failed attempt, because the server recognises the repetition by
    // it. A fresh key would have led to a second row.
    EXPECT_EQ(sent.last().value("idempotencyKey"), lost.value("idempotencyKey"));
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM special_orders").toInt(), 1);
    EXPECT_EQ(location(), "/map/1");

    // Same key but different content is not a repetition, so the server must refuse it instead of
    // handing back the first booking.
    lost.insert("notes", "anders");
    EXPECT_THROW(await(context().apiClient().post("/api/pos/special-order", lost)), std::exception);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM special_orders").toInt(), 1);
}

TEST_F(SpecialBookingTest, EmptyCartSendsNothing)
{
    auto &s = open("special-geschenk-1");
    await(s.specialBooking().submit());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.pairs()[0], std::make_pair(QStringLiteral("Warenkorb ist leer"), MessageKind::Error));
    // The empty cart is caught on the till, before a request is made.
    EXPECT_TRUE(server().received("POST", "/api/pos/special-order").isEmpty());
}

TEST(SpecialBookingBodyTest, UnknownKindAndMissingCatalogue)
{
    LocalCartItem line;
    line.productId = "/product/weg";
    line.name = "Weg";
    line.quantity = 1;
    line.price = 2;
    line.tax = 13;
    // Built without server or screen: no kind, no catalogue to look up the tax, and a staff id in
    // a foreign form of which only the last part, 42, goes into "/staff/42".
    const QJsonObject body = SpecialBooking::buildBody(std::nullopt, {line}, nullptr, BranchId::from(u"1"), StaffId::from(u"ns/abc/42"), "Anna Berger");
    // A missing key would read as undefined and not as null, so this also shows that the field is
    // sent.
    EXPECT_TRUE(body["type"].isNull());
    EXPECT_EQ(body["staffId"].toString(), "/staff/42");
    ASSERT_FALSE(body["items"].toArray().empty()) << "the till sent no line";
    // With no catalogue to overrule it, the line's own rate of 13 stays.
    EXPECT_DOUBLE_EQ(body["items"].toArray()[0].toObject()["tax"].toDouble(), 13);
}

}  // namespace
}  // namespace velquarin
