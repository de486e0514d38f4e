/*
 * Pins which JSON becomes a record of a logged till action and which is refused. The reading table
 * starts from one full entry and changes at most one top-level key per row, so an unexpected
 * result points at that key. The second test checks the values that come out and takes the action
 * texts through both directions.
 */
#include "models/bonier.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

namespace {
// In the changes, QJsonValue::Undefined stands for a key left out and a default QJsonValue() for a
// JSON null; the two differ, as null metadata reads while a missing staffId fails.
QJsonObject entry(std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    return changed(obj(R"({"id":"e1","cartId":"cart-1","seatId":"/seat/101","timestamp":"2024-05-01T12:30:00Z",
        "staffId":"/staff/1","staffName":"Anna","action":"item-sent-to-kitchen",
        "items":[{"productId":"p","productName":"Bier","quantity":2,"price":3,"sides":[{"id":"s","name":"S","price":1}]}]})"),
                   changes);
}
}  // namespace

TEST(BonierRecords, ReadingRules)
{
    expectReadable<BonierEntry>({
        {"full", entry({}), true},
        {"empty items", entry({{"items", QJsonArray{}}}), true},
        {"missing items", entry({{"items", QJsonValue::Undefined}}), false},
        {"missing staffId", entry({{"staffId", QJsonValue::Undefined}}), false},
        {"metadata null", entry({{"metadata", QJsonValue()}}), true},
        {"metadata not an object", entry({{"metadata", "x"}}), false},
        {"metadata quantity as text", entry({{"metadata", QJsonObject{{"previousQuantity", "1"}}}}), false},
        {"german date", entry({{"timestamp", "01.05.2024"}}), false},
        {"action with capitals", entry({{"action", "Cart-Paid"}}), false},
        {"side without name", entry({{"items", obj(R"({"a":[{"productId":"p","productName":"n","quantity":1,"price":1,"sides":[{"id":"s","price":1}]}]})")["a"]}}), false},
        {"quantity 2.5", entry({{"items", obj(R"({"a":[{"productId":"p","productName":"n","quantity":2.5,"price":1}]})")["a"]}}), false},
    });
}

TEST(BonierRecords, Values)
{
    const auto e = BonierEntry::fromJson(entry({{"action", "cart-paid"}, {"metadata", QJsonObject{}}}));
    EXPECT_EQ(e.action, BonierAction::cartPaid);
    EXPECT_EQ(static_cast<int>(e.action), 9);
    EXPECT_EQ(toString(e.action), "BonierAction.cartPaid");
    EXPECT_EQ(e.timestamp, QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC));
    // An empty metadata object still gives a metadata value with its seats unset; without the key
    // there is no value at all.
    ASSERT_TRUE(e.metadata);
    EXPECT_FALSE(e.metadata->fromSeatId);
    EXPECT_FALSE(e.metadata->toSeatId);
    EXPECT_FALSE(BonierEntry::fromJson(entry({})).metadata);

    const auto item = BonierEntryItem::fromJson(obj(R"({"productId":"p","productName":"n","quantity":1,"price":3})"));
    EXPECT_FALSE(item.sides);
    EXPECT_DOUBLE_EQ(item.price, 3.0);
    const auto withEmpty = BonierEntryItem::fromJson(obj(R"({"productId":"p","productName":"n","quantity":1,"price":3,"sides":[]})"));
    // An empty list must stay distinct from a missing one, which leaves sides unset.
    ASSERT_TRUE(withEmpty.sides);
    EXPECT_TRUE(withEmpty.sides->empty());

    try {
        bonierActionFromString("CART-PAID");
        FAIL();
    } catch (const JsonFormatError &err) {
        EXPECT_EQ(err.message(), "Unknown BonierAction: CART-PAID");
    }
    // The upper bound is the number of cartPaid, checked above; an action numbered past 9 is
    // covered only once this bound is raised.
    for (int i = 0; i <= 9; ++i) {
        const auto a = static_cast<BonierAction>(i);
        EXPECT_EQ(bonierActionFromString(bonierActionWireText(a)), a);
    }
}
