/*
 * Exercises CartService against the development server, with the optimistic locking of carts at
 * its centre. A cart carries an updatedAt stamp; a write that passes the stamp it last saw lands
 * and returns a new one, or is refused with CartConflictException, which brings along the server's
 * current cart. The tests follow that cycle with one till and with two tills on the same server:
 * open, read, write, lose, adopt, write again. Others inject replies for answers the server does
 * not give by itself, or check the server's own rules on stamps, malformed lines and closed carts.
 */
#include "services/cart/cart_service.h"

#include "cart_store.h"
#include "config/api_config.h"
#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"
#include "utils/json_reader.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <set>

using namespace velquarin;
using velquarin::test::await;

namespace {

// Leaves the optional fields absent, so a line read back from the server can be compared as a
// whole with a freshly built one.
CartItem line(const QString &productId, qint64 quantity = 1)
{
    CartItem item;
    item.productId = productId;
    item.productName = QStringLiteral("Artikel ") + productId;
    item.quantity = quantity;
    item.price = 4.2;
    item.tax = 19;
    return item;
}

// A set hides order, quantities and repeated lines; it answers only which products are there.
std::set<QString> productIds(const std::vector<CartItem> &items)
{
    std::set<QString> ids;
    for (const auto &i : items)
        ids.insert(i.productId);
    return ids;
}

// A conflict holds the server's cart as raw JSON. It has to be complete, stamps included, because
// Cart::fromJson throws on a missing one.
std::vector<CartItem> itemsOf(const QJsonObject &cartJson) { return Cart::fromJson(cartJson).items; }

dev::DevReply reply(int status, const QByteArray &body) { return {status, body, "application/json"}; }

// Returns the text of the exception, or "no failure" when the call succeeds, so that a comparison
// fails with a readable difference in that case too.
template <typename F>
std::string failureText(F &&call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "no failure";
}

class CartServiceTest : public test::DevServerTest {
protected:
    CartService &carts() { return context().cartService(); }

    // Opens a cart on the seat and gives it back as read.
    Cart openCart(const QString &seatId)
    {
        // On a seat that already has an open cart this gives back that cart, lines included. Tests
        // that need an empty start use a seat of their own or clear it first.
        await(carts().createCart(BranchId::from(QStringLiteral("/branch/1")), SeatId::from(seatId), QStringLiteral("/staff/1"), QStringLiteral("Dana Demo")));
        auto cart = await(carts().getCart(SeatId::from(seatId)));
        EXPECT_TRUE(cart.has_value());
        return *cart;
    }
};

}  // namespace

TEST_F(CartServiceTest, OpenWriteReadClearAgainstTheStandIn)
{
    const Cart opened = openCart(QStringLiteral("/seat/112"));
    EXPECT_TRUE(opened.items.empty());
    EXPECT_EQ(opened.status, "active");
    ASSERT_TRUE(opened.branchId);
    EXPECT_EQ(opened.branchId->toServer(), "/branch/1");

    // A second opener of the same seat gets the same cart: one open cart per seat.
    EXPECT_EQ(await(carts().createCart(BranchId::from(u"1"), SeatId::from(u"/seat/112"), std::nullopt, std::nullopt)), opened.id);
    ASSERT_FALSE(server().received("POST", "/api/pos/cart").empty()) << "the till sent no such request";
    const QJsonObject createBody = server().received("POST", "/api/pos/cart").last().json();
    // The keys have to be present with the value null. A missing key would read as Undefined and
    // not match.
    EXPECT_EQ(createBody.value("staffId"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(createBody.value("staffName"), QJsonValue(QJsonValue::Null));

    // The last argument is the stamp the caller last saw. It is the current one here, so the write
    // is accepted and returns its successor.
    const auto stamp = await(carts().updateCart(opened.id, {line("p1", 2), line("p2")}, QStringLiteral("checkout"),
                                                opened.updatedAt));
    ASSERT_TRUE(stamp.has_value());
    // Stamps are compared as text, so the server must write them in a form that sorts by time.
    EXPECT_GT(*stamp, opened.updatedAt);
    const Cart written = test::supplied(await(carts().getCart(SeatId::from(QStringLiteral("/seat/112")))));
    EXPECT_EQ(written.items, (std::vector<CartItem>{line("p1", 2), line("p2")}));
    EXPECT_EQ(written.status, "checkout");
    EXPECT_EQ(written.updatedAt, *stamp);

    // Called without a status, which stands for "active", as the request body shows.
    await(carts().updateCartStatus(opened.id));
    ASSERT_FALSE(server().received("PATCH", "/api/pos/cart/status").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("PATCH", "/api/pos/cart/status").last().json(),
              (QJsonObject{{"cartId", opened.id}, {"status", "active"}}));
    EXPECT_EQ(test::supplied(await(carts().getCart(SeatId::from(QStringLiteral("/seat/112"))))).status, "active");

    test::LogCapture log;
    // The bare number goes out as "/seat/112", the same form the cart was opened with.
    await(carts().clearSeat(SeatId::from(QStringLiteral("112"))));
    ASSERT_FALSE(server().received("POST", "/api/pos/cart/clear-seat").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/cart/clear-seat").last().json().value("seatId"), "/seat/112");
    EXPECT_TRUE(log.contains("[CartService] clearSeat: cleared 1 carts for /seat/112")) << log.joined().toStdString();
    EXPECT_FALSE(await(carts().getCart(SeatId::from(QStringLiteral("/seat/112")))).has_value());
    // Clearing a seat that has no open cart is still sent and does not fail.
    await(carts().clearSeat(SeatId::from(QStringLiteral("/seat/112"))));
    ASSERT_FALSE(server().received("POST", "/api/pos/cart/clear-seat").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/cart/clear-seat").last().json().value("seatId"), "/seat/112");
}

TEST_F(CartServiceTest, UpdateBodyCarriesOnlyWhatIsGiven)
{
    const Cart cart = openCart(QStringLiteral("/seat/103"));
    await(carts().updateCart(cart.id, {}));
    ASSERT_FALSE(server().received("PUT", "/api/pos/cart").empty()) << "the till sent no such request";
    // Compares the whole body, so neither a status nor an expected stamp may appear, not even as
    // null. The empty item list, on the other hand, must be there.
    EXPECT_EQ(server().received("PUT", "/api/pos/cart").last().json(),
              (QJsonObject{{"cartId", cart.id}, {"items", QJsonArray()}}));
}

TEST_F(CartServiceTest, GetCartAnswers)
{
    const QByteArray noStamp = R"({"cart":{"id":"c","seatId":"/seat/101","items":[]}})";
    // A null cart and, below, an object without the key both mean that the seat has no open cart;
    // neither is an error.
    server().injectReply("GET", "/api/pos/cart", reply(200, R"({"cart":null})"));
    EXPECT_FALSE(await(carts().getCart(SeatId::from(u"/seat/101"))).has_value());
    server().injectReply("GET", "/api/pos/cart", reply(200, "{}"));
    EXPECT_FALSE(await(carts().getCart(SeatId::from(u"/seat/101"))).has_value());

    // Missing stamps are filled with the local time; a null stamp is malformed.
    server().injectReply("GET", "/api/pos/cart", reply(200, noStamp));
    const Cart filled = test::supplied(await(carts().getCart(SeatId::from(u"/seat/101"))));
    // The filled stamp is local time with milliseconds and no zone suffix. The minute allowed
    // below leaves room for a slow run.
    const QDateTime stamp = QDateTime::fromString(filled.updatedAt, "yyyy-MM-ddTHH:mm:ss.zzz");
    ASSERT_TRUE(stamp.isValid()) << filled.updatedAt.toStdString();
    EXPECT_LT(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(filled.createdAt.size(), filled.updatedAt.size());

    server().injectReply("GET", "/api/pos/cart",
                         reply(200, R"({"cart":{"id":"c","seatId":"/seat/101","items":[],"createdAt":"a","updatedAt":null}})"));
    EXPECT_THROW(await(carts().getCart(SeatId::from(u"/seat/101"))), JsonFormatError);
    server().injectReply("GET", "/api/pos/cart", reply(500, "{}"));
    EXPECT_EQ(failureText([&] { await(carts().getCart(SeatId::from(u"/seat/101"))); }), "Der Server antwortete mit Status 500");
    // The seat id goes out unchanged as a query value.
    ASSERT_FALSE(server().received("GET", "/api/pos/cart").empty()) << "the till sent no such request";
    // The slashes are percent-encoded as %2F, so "/seat/101" travels as a single value.
    EXPECT_EQ(server().received("GET", "/api/pos/cart").last().query, "seatId=%2Fseat%2F101");
}

TEST_F(CartServiceTest, NonOkStatusesGiveThePlainErrors)
{
    // Opening a cart accepts status 200 alone. A 201 fails although its body carries a usable
    // cartId.
    server().injectReply("POST", "/api/pos/cart", reply(201, R"({"cartId":"c1"})"));
    EXPECT_EQ(failureText([&] { await(carts().createCart(BranchId::from(u"1"), SeatId::from(u"/seat/101"), std::nullopt, std::nullopt)); }),
              "Der Server antwortete mit Status 201");
    server().injectReply("PUT", "/api/pos/cart", reply(500, "{}"));
    EXPECT_EQ(failureText([&] { await(carts().updateCart("c1", {})); }), "Der Server antwortete mit Status 500");
    server().injectReply("PATCH", "/api/pos/cart/status", reply(404, "{}"));
    EXPECT_EQ(failureText([&] { await(carts().updateCartStatus("c1")); }), "Der Server antwortete mit Status 404");
    server().injectReply("POST", "/api/pos/cart/clear-seat", reply(503, ""));
    EXPECT_EQ(failureText([&] { await(carts().clearSeat(SeatId::from(u"101"))); }), "Der Server antwortete mit Status 503");
    // A stale-free write to a cart that does not exist is not a conflict.
    EXPECT_EQ(failureText([&] { await(carts().updateCart("cart-missing", {line("p")})); }),
              "Der Server antwortete mit Status 404");
}

TEST_F(CartServiceTest, ConflictAnswerBodies)
{
    const QString T2 = "2024-05-01T10:00:00.000001Z";
    struct Case {
        const char *name;
        QByteArray body;
        std::optional<QString> expected, current, message;
        bool hasCart;
    };
    // The body of a 409 may be incomplete or unreadable and still has to end in a conflict. What
    // cannot be read stays absent, because the caller must learn in any case that its write was
    // refused.
    const Case cases[] = {
        {"stamps and cart", R"({"currentUpdatedAt":"2024-05-01T10:00:00.000001Z","currentCart":{"id":"c","items":[]}})",
         std::nullopt, T2, std::nullopt, true},
        {"all keys", R"({"expectedUpdatedAt":"T1","currentUpdatedAt":"T2","message":"Anders","currentCart":null})",
         "T1", "T2", "Anders", false},
        {"not JSON", "<html>conflict</html>", std::nullopt, std::nullopt, std::nullopt, false},
        {"a list", "[1,2]", std::nullopt, std::nullopt, std::nullopt, false},
        {"empty", "", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server().injectReply("PUT", "/api/pos/cart", reply(409, c.body));
        try {
            // Sends "T0" as the expected stamp. The exception reports what the body says instead:
            // "T1" in the second case and nothing in the first.
            await(carts().updateCart("c", {}, std::nullopt, QStringLiteral("T0")));
            ADD_FAILURE() << "no conflict";
        } catch (const CartConflictException &e) {
            EXPECT_EQ(e.expectedUpdatedAt(), c.expected);
            EXPECT_EQ(e.currentUpdatedAt(), c.current);
            // Without a message in the body the default text is used.
            EXPECT_EQ(e.message(), c.message.value_or(CartConflictException::defaultMessage));
            EXPECT_EQ(e.currentCart().has_value(), c.hasCart);
        }
    }
    // Absent stamps are printed as "null" in the text form.
    const auto text = CartConflictException::fromResponseBody(cases[0].body).toString();
    EXPECT_EQ(text, "CartConflictException(expected=null, current=" + T2 +
                        "): Cart wurde von einem anderen Schreiber verändert.");

    // A key of the wrong kind is a malformed answer, not a conflict.
    for (const QByteArray body : {QByteArray(R"({"currentUpdatedAt":5})"), QByteArray(R"({"currentCart":"x"})"),
                                  QByteArray(R"({"message":false})")}) {
        SCOPED_TRACE(body.toStdString());
        server().injectReply("PUT", "/api/pos/cart", reply(409, body));
        // JSON that parses but holds a wrong kind is stricter than no JSON at all: 5 as a stamp
        // gives JsonFormatError, while an HTML page gives a conflict with empty fields.
        EXPECT_THROW(await(carts().updateCart("c", {})), JsonFormatError);
    }
}

TEST_F(CartServiceTest, StaleWriteLosesAndTheLoserAdoptsTheWinnersLines)
{
    // Shares the network with the first service but is a separate object, so it knows nothing of
    // the other's stamps except through the server.
    CartService tillB(context().network());  // a second till against the same server
    const Cart start = openCart(QStringLiteral("/seat/105"));
    const Cart seenByB = test::supplied(await(tillB.getCart(SeatId::from(QStringLiteral("/seat/105")))));
    // Both tills must start from the same stamp; otherwise the write of B would be refused for
    // another reason than the write of A.
    ASSERT_EQ(seenByB.updatedAt, start.updatedAt);

    const auto stampA = await(carts().updateCart(start.id, {line("schnitzel")}, std::nullopt, start.updatedAt));
    ASSERT_TRUE(stampA);

    // The exception is copied out, since the caught reference ends with the catch block and the
    // checks need it afterwards.
    std::optional<CartConflictException> conflict;
    try {
        await(tillB.updateCart(seenByB.id, {line("bier")}, std::nullopt, seenByB.updatedAt));
    } catch (const CartConflictException &e) {
        conflict = e;
    }
    ASSERT_TRUE(conflict.has_value()) << "the stale write was not refused";
    EXPECT_EQ(conflict->expectedUpdatedAt(), seenByB.updatedAt);
    // The current stamp is the one A's write returned, which ties the refusal to that write.
    EXPECT_EQ(conflict->currentUpdatedAt(), *stampA);
    ASSERT_TRUE(conflict->currentCart());
    EXPECT_EQ(productIds(itemsOf(*conflict->currentCart())), std::set<QString>{"schnitzel"});

    // B adopts the server's lines and stamp; its next write lands.
    auto adopted = itemsOf(*conflict->currentCart());
    adopted.push_back(line("bier"));
    // The stamp is taken from the same cart as the lines. A newer stamp over older lines would let
    // the next write wipe out what another till had added.
    const QString adoptedStamp = conflict->currentCart()->value("updatedAt").toString();
    ASSERT_TRUE(await(tillB.updateCart(seenByB.id, adopted, std::nullopt, adoptedStamp)));
    EXPECT_EQ(productIds(test::supplied(await(carts().getCart(SeatId::from(u"/seat/105")))).items), (std::set<QString>{"schnitzel", "bier"}));
}

// Putting the cart back to "active" tells a holder of the old stamp the new
// one, but only while the seat's cart is the one the caller knew: another
// till's lines written meanwhile must still refuse that holder's next save.
TEST_F(CartServiceTest, StatusResetPassesTheStampOnOnlyOverTheKnownLines)
{
    struct Case {
        const char *label;
        bool otherTillWrites;
        bool told;
    };
    for (const Case &c : {Case{"alone", false, true}, Case{"another till wrote meanwhile", true, false}}) {
        SCOPED_TRACE(c.label);
        const Cart opened = openCart(QStringLiteral("/seat/106"));
        // Moves the cart to "checkout" and so gives the later reset something to undo. The
        // returned stamp is the old value expected in the signal.
        const auto written = await(carts().updateCart(opened.id, {line("p1")}, QStringLiteral("checkout"), opened.updatedAt));
        const Cart known = test::supplied(await(carts().getCart(SeatId::from(QStringLiteral("/seat/106")))));
        if (c.otherTillWrites) {
            CartService tillB(context().network());
            // B writes on the known stamp and succeeds, which leaves known outdated before the
            // reset begins.
            await(tillB.updateCart(known.id, {line("p1"), line("bier")}, QStringLiteral("checkout"), known.updatedAt));
        }
        // Attached right before the reset, so signals from the writes above are not counted.
        QSignalSpy moved(&carts(), &CartService::stampMoved);
        // Passes the cart as the caller knows it, which lets the service tell its own reset from a
        // change made by another till.
        const auto stamp = await(carts().updateCartStatus(known.id, known));
        ASSERT_TRUE(stamp);
        // The reset returns the seat's current stamp in both cases. What differs is whether it is
        // also announced to other holders.
        EXPECT_EQ(*stamp, test::supplied(await(carts().getCart(SeatId::from(QStringLiteral("/seat/106"))))).updatedAt);
        ASSERT_EQ(moved.size(), c.told ? 1 : 0);
        if (c.told)
            EXPECT_EQ(moved[0], (QVariantList{known.id, *written, *stamp}));
        // The holder of the old stamp saves next: with the stamp it was told, or refused.
        const QString holderStamp = c.told ? *stamp : known.updatedAt;
        // In the first case the holder has followed the signal and its stamp is current. In the
        // second it still holds the stamp from before B's write, so the save is refused and the
        // line "bier" survives.
        const auto next = [&] { await(carts().updateCart(known.id, {line("p1", 2)}, std::nullopt, holderStamp)); };
        if (c.told)
            EXPECT_NO_THROW(next());
        else
            EXPECT_THROW(next(), CartConflictException);
        // The next case opens the same seat. Without clearing, it would get this cart back, with
        // its lines and history.
        await(carts().clearSeat(SeatId::from(QStringLiteral("/seat/106"))));
    }
}

TEST_F(CartServiceTest, TwentyAlternatingRoundsLoseNoWrite)
{
    // What a till remembers between rounds. lines and stamp belong together and must be replaced
    // together.
    struct Till {
        CartService *service;
        std::vector<CartItem> lines;
        QString stamp;
    };
    CartService second(context().network());
    const Cart start = openCart(QStringLiteral("/seat/108"));
    Till tills[2] = {{&carts(), {}, start.updatedAt}, {&second, {}, start.updatedAt}};

    std::set<QString> landed;
    int conflicts = 0;
    for (int round = 0; round < 20; ++round) {
        // Even rounds go to the first till and odd rounds to the second, so from round 1 on a till
        // finds that the other has written since its own last turn.
        Till &till = tills[round % 2];
        const QString product = QStringLiteral("r%1").arg(round);
        // Each attempt either lands or comes back as a conflict; after a
        // conflict the till adopts the server's cart and tries once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Works on a copy. The till's own lines change after a landed write only, so a refused
            // attempt leaves no trace in them.
            auto lines = till.lines;
            lines.push_back(line(product));
            try {
                const auto stamp = await(till.service->updateCart(start.id, lines, std::nullopt, till.stamp));
                ASSERT_TRUE(stamp);
                till.lines = lines;
                till.stamp = *stamp;
                landed.insert(product);
                break;
            } catch (const CartConflictException &e) {
                ++conflicts;
                ASSERT_TRUE(e.currentCart());
                // Lines and stamp come from the same answer. The second attempt then adds the
                // product to the winner's lines instead of overwriting them.
                till.lines = itemsOf(*e.currentCart());
                till.stamp = e.currentCart()->value("updatedAt").toString();
                // A conflict is allowed on the first attempt only. Nobody writes between adopting
                // and retrying, so a second refusal would mean that the adopted stamp was wrong.
                ASSERT_EQ(attempt, 0) << "a retry right after adopting must land";
            }
        }
    }
    EXPECT_EQ(landed.size(), 20u);
    // Round 0 lands at once on the start stamp. Round 1 still holds that stamp and is refused, and
    // round 2 holds the one from round 0, which round 1 has replaced. This goes on up to round 19
    // and makes 19 conflicts.
    EXPECT_GE(conflicts, 19);  // every round after the first wrote on a stale stamp
    // The server's cart must hold the products of all landed writes, 20 in number, so no round
    // overwrote another.
    EXPECT_EQ(productIds(test::supplied(await(carts().getCart(SeatId::from(u"/seat/108")))).items), landed);
}

TEST_F(CartServiceTest, OfTwoRacingWritesExactlyOneWins)
{
    CartService second(context().network());
    const Cart start = openCart(QStringLiteral("/seat/109"));
    // Both requests are in flight before either answer is read.
    auto first = carts().updateCart(start.id, {line("a")}, std::nullopt, start.updatedAt);
    auto other = second.updateCart(start.id, {line("b")}, std::nullopt, start.updatedAt);
    int wins = 0, conflicts = 0;
    // Goes through pointers because awaiting takes the task by move. Which of the two wins is left
    // open, since the order of arrival is not fixed.
    for (auto *task : {&first, &other}) {
        try {
            await(std::move(*task));
            ++wins;
        } catch (const CartConflictException &) {
            ++conflicts;
        }
    }
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(conflicts, 1);
    // One line remains: the losing write was dropped as a whole and not joined to the winner's.
    EXPECT_EQ(test::supplied(await(carts().getCart(SeatId::from(u"/seat/109")))).items.size(), 1u);
}

TEST_F(CartServiceTest, StandInStampsStrictlyIncreaseWithinOneMillisecond)
{
    QString previous;
    // So many calls in a tight loop are bound to share milliseconds, so the clock alone cannot
    // keep the stamps apart. Two equal stamps would let a stale write pass as current.
    for (int i = 0; i < 2000; ++i) {
        const QString stamp = dev::nextCartStamp(server().db());
        ASSERT_GT(stamp, previous);
        previous = stamp;
    }
}

TEST_F(CartServiceTest, StandInRefusesMalformedLinesAndReopensAClosedCart)
{
    const Cart cart = openCart(QStringLiteral("/seat/104"));
    // Goes past CartService, whose lines hold a whole-number quantity and could not carry 1.5.
    const QJsonObject bad{{"cartId", cart.id}, {"items", QJsonArray{QJsonObject{{"productId", "p"}, {"quantity", 1.5}}}}};
    // Success is the failure here. The second handler takes the expected error, so await returns
    // normally and the status can be checked afterwards.
    await(context().apiClient().put("/api/pos/cart", bad).then([](auto) { ADD_FAILURE(); }, [](const std::exception &) {}));
    ASSERT_FALSE(server().received("PUT", "/api/pos/cart").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("PUT", "/api/pos/cart").last().status, 400);
    EXPECT_EQ(test::supplied(await(carts().getCart(SeatId::from(u"/seat/104")))).updatedAt, cart.updatedAt);  // nothing written

    // An emptied cart is closed; the same till adding lines opens it again.
    const auto closed = await(carts().updateCart(cart.id, {}, QStringLiteral("completed"), cart.updatedAt));
    EXPECT_FALSE(await(carts().getCart(SeatId::from(u"/seat/104"))).has_value());
    // No status is given, yet the cart comes back as "active" with its old id. The stamp returned
    // by the closing write is still valid for this one.
    await(carts().updateCart(cart.id, {line("p")}, std::nullopt, closed));
    const auto reopened = await(carts().getCart(SeatId::from(u"/seat/104")));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->id, cart.id);
    EXPECT_EQ(reopened->status, "active");
}

TEST_F(CartServiceTest, StandInListsOpenCartsOfABranch)
{
    openCart("/seat/101");
    openCart("/seat/102");
    await(carts().createCart(BranchId::from(u"2"), SeatId::from(u"/seat/201"), std::nullopt, std::nullopt));
    // Leaves seat 101 as the only open cart of branch 1. The cart on seat 201 belongs to branch 2
    // and must not show up in the first list.
    await(carts().clearSeat(SeatId::from(u"102")));
    const QJsonArray open = dev::openCartsOfBranch(server().db(), "1");
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(Cart::fromJson(open[0].toObject()).seatId.toServer(), "/seat/101");
    // The branch may be given as a bare number or as a path; the call above uses "1" and this one
    // "/branch/2".
    EXPECT_EQ(dev::openCartsOfBranch(server().db(), "/branch/2").size(), 1);
}

TEST_F(CartServiceTest, EveryRequestGoesToTheServerUrlInForceNow)
{
    CartService &service = carts();
    await(service.getCart(SeatId::from(u"/seat/101")));  // the service exists and has been used
    auto other = startAnotherServer();
    // The address changes after the service has been built and used. A service that had stored it
    // at either point would keep talking to the first server.
    ApiConfig::runtimeBaseUrl = other->baseUrl();
    // Counted after the first read, so an unchanged number later means that neither of the next
    // two calls reached the old server.
    const auto before = server().received().size();
    await(service.createCart(BranchId::from(u"1"), SeatId::from(u"/seat/101"), std::nullopt, std::nullopt));
    await(service.getCart(SeatId::from(u"/seat/101")));
    EXPECT_EQ(server().received().size(), before);
    EXPECT_EQ(other->received("POST", "/api/pos/cart").size(), 1);
    EXPECT_EQ(other->received("GET", "/api/pos/cart").size(), 1);
    ASSERT_FALSE(other->received().empty()) << "the till sent nothing to the other server";
    // The token has to go along to the new server as well, from its first request on.
    EXPECT_EQ(other->received().first().header("Authorization"), "Bearer " + ApiConfig::apiToken().toLatin1());
}
