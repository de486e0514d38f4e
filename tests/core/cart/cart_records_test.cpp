/*
 * Pins down how carts, lines, sides and modifiers are read from JSON and written back, and how
 * copies and the note hash behave. Most checks send a small JSON text through parse and fromJson
 * and then compare either the fields or the result of toJson. The reader is strict: a required key
 * that is missing or a value of the wrong kind throws JsonFormatError. The writer leaves absent
 * optional values out but keeps empty lists, so a cart can pass through the till unchanged.
 */
#include "models/cart.h"
#include "services/cart/fnv1a_hash.h"
#include "utils/json_reader.h"

#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>

using namespace velquarin;

namespace {

// A syntax error is recorded as a test failure with the offending text, and an empty object is
// returned. Without that check, a typo in a malformed case would pass as the expected read error,
// since an empty object lacks the required keys too.
QJsonObject parse(const char *text)
{
    QJsonParseError err;
    const auto doc = QJsonDocument::fromJson(QByteArray(text), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << text;
    return doc.object();
}

// A cart with every optional field present at every level.
const char *kFullCart = R"({
  "id": "c1", "seatId": "/seat/7", "createdAt": "2024-05-01T12:00:00.000", "updatedAt": "2024-05-01T12:01:00.000",
  "status": "checkout", "staffId": "/staff/3", "branchId": "/branch/1",
  "isAcceptedByKitchen": true, "acceptedByKitchenAt": "2024-05-01T12:02:00.000",
  "isCompletedByKitchen": false, "completedByKitchenAt": "2024-05-01T12:03:00.000",
  "items": [{
    "lineId": "l1", "productId": "p1", "productName": "Schnitzel", "quantity": 2, "price": 14.5, "tax": 10,
    "notes": "ohne Zwiebel", "orderedViaQR": true, "acceptedQuantity": 1, "printedQuantity": 2,
    "addedAt": "2024-05-01T12:00:30.000", "addedByStaffId": "/staff/3", "isAutoAddedDeposit": false,
    "triggeredByProductId": "p0", "sourceWarehouseId": "w9",
    "modifiers": [{"id": "m1", "name": "extra scharf", "price": 0.5, "type": "add"}],
    "sides": [{"id": "s1", "name": "Pommes", "price": 3, "groupId": "g1", "groupName": "Beilage",
               "subOptions": [{"id": "so1", "name": "Mayo", "price": 0.3}]}]
  }]
})";

}  // namespace

TEST(CartRecords, FullCartRoundTripsUnchanged)
{
    const QJsonObject json = parse(kFullCart);
    const Cart cart = Cart::fromJson(json);
    // QJsonObject compares by keys and values, not by the order in the text, so a field dropped,
    // added or changed on the way shows up here.
    EXPECT_EQ(cart.toJson(), json);
    // Reading the written form again also proves that equality covers the model side, not just the
    // JSON.
    EXPECT_EQ(Cart::fromJson(cart.toJson()), cart);

    ASSERT_EQ(cart.items.size(), 1u);
    const CartItem &line = cart.items[0];
    EXPECT_EQ(line.quantity, 2);
    EXPECT_EQ(line.tax, 10.0);
    ASSERT_TRUE(line.sides && line.sides->size() == 1);
    EXPECT_EQ(line.sides->at(0).price, 3.0);  // an integer reads as a number
    ASSERT_TRUE(line.sides->at(0).subOptions);
    EXPECT_EQ(line.sides->at(0).subOptions->at(0).name, "Mayo");
    EXPECT_EQ(line.modifiers->at(0).type, "add");
    // Compares an optional with false, which holds for a present false alone. An absent value
    // would fail, so the flag must not be dropped for being false.
    EXPECT_EQ(cart.isCompletedByKitchen, false);
}

TEST(CartRecords, StatusDefaultsToActiveAndIsWrittenBack)
{
    // A missing status and an explicit null are treated alike. The default is then written out, so
    // the JSON gains a key it did not have.
    for (const char *text : {R"({"id":"c","seatId":"/seat/1","items":[],"createdAt":"a","updatedAt":"b"})",
                             R"({"id":"c","seatId":"/seat/1","items":[],"createdAt":"a","updatedAt":"b","status":null})"}) {
        SCOPED_TRACE(text);
        const Cart cart = Cart::fromJson(parse(text));
        EXPECT_EQ(cart.status, "active");
        EXPECT_EQ(cart.toJson().value("status").toString(), "active");
        // absent optional keys are left out on write
        EXPECT_THAT(cart.toJson().keys(),
                    ::testing::UnorderedElementsAre("id", "seatId", "items", "createdAt", "updatedAt", "status"));
    }
}

TEST(CartRecords, MalformedObjectsFailTheWholeRead)
{
    struct Case {
        const char *name;
        const char *json;
    };
    // Each entry breaks one thing in an otherwise valid cart, so the error can be put down to that
    // one key. Wrong kinds fail for optional keys as well, as branchId shows; there is no fallback
    // to absent.
    const Case carts[] = {
        {"no updatedAt", R"({"id":"c","seatId":"s","items":[],"createdAt":"a"})"},
        {"updatedAt null", R"({"id":"c","seatId":"s","items":[],"createdAt":"a","updatedAt":null})"},
        {"id a number", R"({"id":5,"seatId":"s","items":[],"createdAt":"a","updatedAt":"b"})"},
        {"items missing", R"({"id":"c","seatId":"s","createdAt":"a","updatedAt":"b"})"},
        {"items entry not an object", R"({"id":"c","seatId":"s","items":[1],"createdAt":"a","updatedAt":"b"})"},
        {"status a flag", R"({"id":"c","seatId":"s","items":[],"createdAt":"a","updatedAt":"b","status":true})"},
        {"branchId a number", R"({"id":"c","seatId":"s","items":[],"createdAt":"a","updatedAt":"b","branchId":1})"},
    };
    for (const auto &c : carts) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Cart::fromJson(parse(c.json)), JsonFormatError);
    }

    // The same for single lines. Counters must be whole numbers, so 2.5 is refused instead of
    // being rounded, and a number written as text is not converted. The last entries show that an
    // error in a nested side, modifier or sub-option fails the line around it.
    const Case lines[] = {
        {"quantity 2.5", R"({"productId":"p","productName":"n","quantity":2.5,"price":1,"tax":7})"},
        {"quantity a text", R"({"productId":"p","productName":"n","quantity":"2","price":1,"tax":7})"},
        {"price missing", R"({"productId":"p","productName":"n","quantity":1,"tax":7})"},
        {"tax null", R"({"productId":"p","productName":"n","quantity":1,"price":1,"tax":null})"},
        {"printedQuantity 1.5", R"({"productId":"p","productName":"n","quantity":1,"price":1,"tax":7,"printedQuantity":1.5})"},
        {"sides not a list", R"({"productId":"p","productName":"n","quantity":1,"price":1,"tax":7,"sides":{}})"},
        {"side price a text", R"({"productId":"p","productName":"n","quantity":1,"price":1,"tax":7,"sides":[{"id":"s","name":"x","price":"1"}]})"},
        {"modifier without type", R"({"productId":"p","productName":"n","quantity":1,"price":1,"tax":7,"modifiers":[{"id":"m","name":"x","price":1}]})"},
        {"sub-option without price", R"({"productId":"p","productName":"n","quantity":1,"price":1,"tax":7,"sides":[{"id":"s","name":"x","price":1,"subOptions":[{"id":"o","name":"y"}]}]})"},
    };
    for (const auto &c : lines) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(CartItem::fromJson(parse(c.json)), JsonFormatError);
    }
}

TEST(CartRecords, LineWritesOnlyWhatIsPresentAndKeepsEmptyLists)
{
    const CartItem bare = CartItem::fromJson(parse(R"({"productId":"p","productName":"n","quantity":1,"price":4,"tax":7})"));
    // The JSON holds the integer 4, which the reader accepts where a decimal is expected.
    EXPECT_EQ(bare.price, 4.0);
    EXPECT_FALSE(bare.sides.has_value());
    EXPECT_THAT(bare.toJson().keys(),
                ::testing::UnorderedElementsAre("productId", "productName", "quantity", "price", "tax"));

    const CartItem empty = CartItem::fromJson(
        parse(R"({"productId":"p","productName":"n","quantity":1,"price":4,"tax":7,"sides":[],"modifiers":[],"notes":null})"));
    // A missing key would give Undefined, which is not equal to an empty array, so this proves the
    // key was written.
    EXPECT_EQ(empty.toJson().value("sides"), QJsonArray());
    EXPECT_EQ(empty.toJson().value("modifiers"), QJsonArray());
    // A null in the input reads as absent and is therefore not written back as null.
    EXPECT_FALSE(empty.toJson().contains("notes"));

    // A line built in code with nothing optional given writes the same five keys.
    CartItem built;
    built.productId = "p";
    built.productName = "n";
    built.quantity = 1;
    // Price and tax were never set on this line and are still written, since they are plain
    // required fields. QJsonObject returns its keys sorted, so the order of assignment has no
    // influence.
    EXPECT_EQ(built.toJson().keys(), bare.toJson().keys());
}

TEST(CartRecords, CopyWithReplacesOnlyGivenCounters)
{
    CartItem line;
    line.productId = "p";
    line.quantity = 3;
    line.acceptedQuantity = 1;
    // The arguments go by position: quantity, accepted, printed. A nullopt means "keep the old
    // value", so passing it does not clear a counter.
    const CartItem printed = line.copyWith(std::nullopt, std::nullopt, 2);
    EXPECT_EQ(printed.quantity, 3);
    EXPECT_EQ(printed.acceptedQuantity, 1);
    EXPECT_EQ(printed.printedQuantity, 2);
    EXPECT_EQ(line.copyWith(5).quantity, 5);
    // The earlier copy had a printed count of 2; the line it was made from still has none.
    EXPECT_FALSE(line.copyWith(5).printedQuantity.has_value());

    Cart cart = Cart::fromJson(parse(kFullCart));
    // The braces stand for an empty item list, which replaces the items and is not taken as
    // "nothing given". The stamp stays as it was, because a new one comes from the server on a
    // write.
    const Cart emptied = cart.copyWith({});
    EXPECT_TRUE(emptied.items.empty());
    EXPECT_EQ(emptied.updatedAt, cart.updatedAt);
    EXPECT_EQ(emptied.status, "checkout");
    EXPECT_EQ(cart.items.size(), 1u);
}

TEST(Fnv1aHash, KnownVectors)
{
    // The hash takes in whole UTF-16 units. For "a" it starts at 811c9dc5, XOR with 61 gives
    // 811c9da4, and multiplying by 01000193 modulo 2^32 gives e40c292c. Empty text leaves the
    // start value. These values are part of the merge key, so a change here also changes which
    // keys are produced for lines with notes.
    const std::pair<QString, const char *> vectors[] = {
        {QString(), "811c9dc5"},
        {QStringLiteral("a"), "e40c292c"},
        {QStringLiteral("abc"), "1a47e90b"},
        {QStringLiteral("f8"), "0d226273"},   // the leading zero stays
        {QStringLiteral("\u00e4"), "610b5af3"},  // one unit 0xE4
        {QStringLiteral("\u20ac"), "a93e2c4b"},  // one unit 0x20AC, not its UTF-8 bytes
    };
    for (const auto &[text, hex] : vectors) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(fnv1aHashHex(text), QLatin1String(hex));
    }
}
