/*
 * Runs table transfers and line splits through CartOperationsService against the development
 * server and reads the seats back through CartService. A test first fills a seat and keeps the
 * cart as read, because the cart's id and updatedAt form the idempotency key that makes a repeated
 * request harmless. It then looks at both ends: the JSON body the server received and the carts
 * now open on the two seats. The last test injects fixed replies instead, to cover answers and
 * failures the server would not give by itself.
 */
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"

#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"

#include <QJsonArray>

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

// lineId depends on the product alone, so the same product built twice carries the same lineId. An
// omitted printed count leaves the counter absent, which is not the same as 0 in the model.
CartItem line(const QString &productId, qint64 quantity, std::optional<qint64> printed = std::nullopt)
{
    CartItem item;
    item.lineId = QStringLiteral("line-") + productId;
    item.productId = productId;
    item.productName = QStringLiteral("Artikel ") + productId;
    item.quantity = quantity;
    item.price = 3.5;
    item.tax = 19;
    item.printedQuantity = printed;
    return item;
}

// Adds up all lines of the product, so the result is the same whether the server joined them or
// kept them separate. A seat without a cart gives 0, as does a cart without the product.
qint64 quantityOf(const std::optional<Cart> &cart, const QString &productId)
{
    qint64 sum = 0;
    if (cart) {
        for (const auto &i : cart->items)
            sum += i.productId == productId ? i.quantity : 0;
    }
    return sum;
}

class CartOperationsTest : public test::DevServerTest {
protected:
    void SetUp() override
    {
        // The base class has to be set up first, since the next line takes the API client from its
        // context.
        test::DevServerTest::SetUp();
        ops = std::make_unique<CartOperationsService>(context().apiClient());
    }

    CartService &carts() { return context().cartService(); }

    // Reads the cart back after the write, because updateCart moves the stamp. A test that used
    // the stamp from before the write would build its key from an outdated value.
    Cart cartWith(const QString &seatId, std::vector<CartItem> items)
    {
        const QString id = await(carts().createCart(BranchId::from(u"/branch/1"), SeatId::from(seatId), QStringLiteral("/staff/1"), QStringLiteral("Dana")));
        await(carts().updateCart(id, std::move(items)));
        return test::supplied(await(carts().getCart(SeatId::from(seatId))));
    }

    // Looks at the newest request, so it must be called before another operation is sent. With
    // nothing sent it records a failure and returns an empty object, and the test runs on.
    QJsonObject lastOperation()
    {
        const auto sent = server().received("POST", "/api/pos/cart-operations");
        if (sent.isEmpty()) { ADD_FAILURE() << "the till sent no cart operation"; return {}; }
        return sent.last().json();
    }

    std::unique_ptr<CartOperationsService> ops;
};

}  // namespace

TEST_F(CartOperationsTest, TransferMovesTheCartOnceAndARetrySendsTheSameKey)
{
    const Cart source = cartWith("/seat/101", {line("p", 2)});
    // Passes the id and stamp from the cart as read; together they become the key checked below.
    await(ops->transferTable("/branch/1", source.id, source.updatedAt, SeatId::from(u"/seat/101"), "/staff/1", SeatId::from(u"/seat/102")));
    const QJsonObject sent = lastOperation();
    EXPECT_EQ(sent.value("operation"), "transfer");
    EXPECT_EQ(sent.value("idempotencyKey"), source.id + "_" + source.updatedAt);
    EXPECT_FALSE(await(carts().getCart(SeatId::from(u"/seat/101"))).has_value());
    EXPECT_EQ(quantityOf(await(carts().getCart(SeatId::from(u"/seat/102"))), "p"), 2);

    // Someone opens seat 1 again; a repeated transfer (e.g. after a lost
    // answer) carries the same key and must not move the new cart.
    cartWith("/seat/101", {line("q", 1)});
    await(ops->transferTable("/branch/1", source.id, source.updatedAt, SeatId::from(u"/seat/101"), "/staff/1", SeatId::from(u"/seat/102")));
    EXPECT_EQ(lastOperation().value("idempotencyKey"), sent.value("idempotencyKey"));
    // The new cart with "q" is still on the old seat, so the server recognised the key and did not
    // simply move whatever was open there.
    EXPECT_EQ(quantityOf(await(carts().getCart(SeatId::from(u"/seat/101"))), "q"), 1);
    EXPECT_EQ(quantityOf(await(carts().getCart(SeatId::from(u"/seat/102"))), "q"), 0);
}

TEST_F(CartOperationsTest, TransferOntoAnOccupiedSeatJoinsTheLines)
{
    cartWith("/seat/101", {line("a", 1)});
    const Cart target = cartWith("/seat/102", {line("b", 1)});
    // Without a known source cart: null id, no key; the stand-in takes the seat's open cart.
    await(ops->transferTable("/branch/1", std::nullopt, QStringLiteral("T1"), SeatId::from(u"/seat/101"), "/staff/1", SeatId::from(u"/seat/102")));
    // The id is sent as an explicit null. A missing key would read as Undefined and fail this
    // comparison.
    EXPECT_EQ(lastOperation().value("sourceCartId"), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(lastOperation().contains("idempotencyKey"));
    const auto joined = await(carts().getCart(SeatId::from(u"/seat/102")));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->id, target.id);
    // One "a" from the moved cart and one "b" that was already there make 2. The id checked above
    // shows that the target cart survives and takes in the lines.
    EXPECT_EQ(quantityOf(joined, "a") + quantityOf(joined, "b"), 2);
    EXPECT_GT(joined->updatedAt, target.updatedAt);  // the target's holders see the change
}

TEST_F(CartOperationsTest, SplitSendsTheLineFieldsAndIsAppliedOnce)
{
    CartItem noted = line("n", 1);
    noted.notes = QString();     // empty note: no "notes" key
    noted.sides.emplace();       // empty side list: no "sides" key
    // Two pieces of which one is already printed; the split below moves one piece.
    CartItem withSide = line("s", 2, 1);
    withSide.sides = std::vector<CartItemSide>{{"side1", "Salat", 1.5, "g1", "Beilagen",
                                               std::vector<CartItemSideSubOption>{{"o", "Dressing", 0.2}}}};
    const Cart source = cartWith("/seat/101", {line("p", 3), noted, withSide});

    // copyWith(1) changes the quantity and leaves the printed count of 1 in place, so the moved
    // piece counts as printed.
    std::vector<CartItem> toMove{line("p", 1), noted, withSide.copyWith(1)};
    const auto stamp = await(ops->splitToSeat(BranchId::from(u"/branch/1"), source.id, source.updatedAt, SeatId::from(u"/seat/101"), toMove,
                                              "/staff/1", SeatId::from(u"/seat/107")));
    const QJsonObject sent = lastOperation();
    const QJsonArray entries = sent.value("splitItems").toArray();
    ASSERT_EQ(entries.size(), 3);
    // The line has no printed counter, yet the request writes 0 for it.
    EXPECT_EQ(entries[0].toObject().value("printedQuantity"), 0);
    EXPECT_THAT(entries[1].toObject().keys(),
                ::testing::UnorderedElementsAre("productId", "productName", "quantity", "price", "tax", "printedQuantity"));
    // The group and the sub-option are left out of the request; id, name and price are enough to
    // name the side.
    EXPECT_EQ(entries[2].toObject().value("sides"),
              (QJsonArray{QJsonObject{{"id", "side1"}, {"name", "Salat"}, {"price", 1.5}}}));
    EXPECT_EQ(sent.value("idempotencyKey"), source.id + "_" + source.updatedAt);

    const auto after = await(carts().getCart(SeatId::from(u"/seat/101")));
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(*stamp, after->updatedAt);  // the result is the source cart's new stamp
    const auto target = await(carts().getCart(SeatId::from(u"/seat/107")));
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->branchId);
    EXPECT_EQ(target->branchId->toServer(), "/branch/1");
    // The moved side line keeps its group and sub-option from the server's line.
    const auto moved = std::find_if(target->items.begin(), target->items.end(),
                                    [](const CartItem &i) { return i.productId == "s"; });
    ASSERT_NE(moved, target->items.end());
    // Compares the whole side, including the group and sub-option the request did not carry, so
    // these must have come from the source line on the server.
    EXPECT_EQ(moved->sides, withSide.sides);
    EXPECT_EQ(moved->printedQuantity, 1);

    // The repeat answers the same and moves nothing.
    EXPECT_EQ(await(ops->splitToSeat(BranchId::from(u"/branch/1"), source.id, source.updatedAt, SeatId::from(u"/seat/101"), toMove, "/staff/1", SeatId::from(u"/seat/107"))),
              stamp);
    // The numbers are those of a single split: "p" goes from 3 to 2, "n" from 1 to 0 and "s" from
    // 2 to 1, with one piece of each on the target. Had the repeat been applied, these counts
    // would differ.
    for (const auto &[product, atSource, atTarget] :
         {std::tuple{"p", 2, 1}, std::tuple{"n", 0, 1}, std::tuple{"s", 1, 1}}) {
        SCOPED_TRACE(product);
        EXPECT_EQ(quantityOf(await(carts().getCart(SeatId::from(u"/seat/101"))), product), atSource);
        EXPECT_EQ(quantityOf(await(carts().getCart(SeatId::from(u"/seat/107"))), product), atTarget);
    }
}

TEST_F(CartOperationsTest, SplitOfMoreThanTheSeatHoldsChangesNothing)
{
    const Cart source = cartWith("/seat/101", {line("p", 1), line("q", 1)});
    test::LogCapture log;
    // "q" would fit and comes first, while "p" asks for 2 of 1. The unchanged stamp and the empty
    // target below show that the split is all or nothing: "q" is not moved either.
    EXPECT_THROW(await(ops->splitToSeat(BranchId::from(u"/branch/1"), source.id, source.updatedAt, SeatId::from(u"/seat/101"),
                                        {line("q", 1), line("p", 2)}, "/staff/1", SeatId::from(u"/seat/102"))),
                 ApiError);
    ASSERT_FALSE(server().received("POST", "/api/pos/cart-operations").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/cart-operations").last().status, 409);
    EXPECT_EQ(test::supplied(await(carts().getCart(SeatId::from(u"/seat/101")))).updatedAt, source.updatedAt);
    EXPECT_FALSE(await(carts().getCart(SeatId::from(u"/seat/102"))).has_value());
    EXPECT_TRUE(log.contains("[CartOperationsService] Error splitting to seat: "));
    EXPECT_TRUE(log.contains("[CartOperationsService] Stack trace: "));
}

TEST_F(CartOperationsTest, SplitAnswersAndTransferFailures)
{
    struct Case {
        QByteArray body;
        std::optional<QString> stamp;
    };
    // A text under data.updatedAt becomes the stamp. With null, a missing key, data that is not an
    // object or a list as the body, the split still counts as done and gives no stamp instead of
    // throwing.
    for (const auto &c : {Case{R"({"data":{"updatedAt":"T9"}})", QStringLiteral("T9")},
                          Case{R"({"data":{"updatedAt":null}})", std::nullopt}, Case{R"({"success":true})", std::nullopt},
                          Case{R"({"data":"T9"})", std::nullopt}, Case{"[]", std::nullopt}}) {
        SCOPED_TRACE(c.body.toStdString());
        server().injectReply("POST", "/api/pos/cart-operations", {200, c.body, "application/json"});
        EXPECT_EQ(await(ops->splitToSeat(BranchId::from(u"1"), "c", "T", SeatId::from(u"/seat/1"), {line("p", 1)}, "s", SeatId::from(u"/seat/2"))), c.stamp);
    }

    test::LogCapture log;
    // The failure has to reach the caller as ApiError even though the service also logs it, so
    // logging must not swallow the exception.
    server().injectReply("POST", "/api/pos/cart-operations", {500, R"({"error":"kaputt"})", "application/json"});
    EXPECT_THROW(await(ops->transferTable("1", "c", "T", SeatId::from(u"/seat/1"), "s", SeatId::from(u"/seat/2"))), ApiError);
    EXPECT_TRUE(log.contains("[CartOperationsService] Transferring table from /seat/1 to /seat/2"));
    EXPECT_TRUE(log.contains("[CartOperationsService] Error transferring table: "));
    EXPECT_TRUE(log.contains("[CartOperationsService] Stack trace: "));
}
