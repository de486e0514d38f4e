/*
 * Checks how payment methods, invoices and invoice lines are read from JSON and which values are
 * derived from them. The tables handed to expectReadable pair a JSON text or object with whether
 * reading it has to succeed; the other tests read or build a record and look at its defaults,
 * derived values or written keys. The invoice cases share one complete sample and change single
 * keys of it, so a row differs from a readable record only in the keys it names.
 */
#include "models/order.h"
#include "models/payment_method.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

TEST(PaymentMethodRecord, ReadingRulesAndDefaults)
{
    // The last value of a row says whether the record must be readable. An absent or null flag is
    // accepted, but a value of the wrong type fails the whole record instead of falling back to
    // false.
    expectReadable<PaymentMethod>({
        {"minimal", R"({"id":"cash","name":"Bar"})", true},
        {"with flags", R"({"id":"c","name":"Karte","isCard":true,"isExpense":false,"terminalProvider":"zvt"})", true},
        {"flags null", R"({"id":"c","name":"n","isDefault":null,"isTip":null})", true},
        {"missing name", R"({"id":"c"})", false},
        {"expense flag as text", R"({"id":"c","name":"n","isExpense":"no"})", false},
        {"provider as number", R"({"id":"c","name":"n","terminalProvider":1})", false},
    });
    const auto m = PaymentMethod::fromJson(obj(R"({"id":"cash","name":"Bar","isCash":true})"));
    EXPECT_TRUE(m.isCash);
    // The flags are joined in one check, so a failure does not tell which of them was set;
    // isExpense is not among them.
    EXPECT_FALSE(m.isDefault || m.isCard || m.isTip || m.isDisabled || m.isSumUp);
}

TEST(PaymentMethodRecord, ResolvedTerminalProvider)
{
    struct Case {
        const char *json;
        std::optional<QString> provider;
    };
    // A named provider wins over the flag: "zvt" with isSumUp set stays "zvt". An empty name
    // counts as none, and then the flag decides between "sumup" and no provider. Blanks are not
    // trimmed, so " " comes back unchanged.
    const std::vector<Case> cases{
        {R"({"id":"c","name":"n","terminalProvider":"zvt","isSumUp":true})", QString("zvt")},
        {R"({"id":"c","name":"n","terminalProvider":"","isSumUp":true})", QString("sumup")},
        {R"({"id":"c","name":"n"})", std::nullopt},
        {R"({"id":"c","name":"n","terminalProvider":""})", std::nullopt},
        {R"({"id":"c","name":"n","terminalProvider":" "})", QString(" ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(PaymentMethod::fromJson(obj(c.json)).resolvedTerminalProvider(), c.provider);
    }
}

namespace {
// The amounts agree with each other (18.18 + 1.82 = 20, one line of 1 x 20). DerivedValues depends
// on the prefix, the number and createdAt, so changing them here breaks it.
const char *const kInvoice = R"({"id":"/order/1","seatId":"/seat/101","sectionId":"/section/1","seatName":"Tisch 1",
    "sectionName":"Fenster","invoiceNumber":"1042","invoicePrefix":"R-","subtotal":18.18,"tax":1.82,"total":20,"tip":0,
    "isPaid":true,"isCanceled":false,"paymentMethod":"Bar","staffName":"Anna Berger","createdAt":"2024-05-01T12:30:00Z",
    "items":[{"productName":"Schnitzel","quantity":1,"unitPrice":20,"total":20,"tax":1.82,"taxRate":10}]})";

// A change to QJsonValue::Undefined stands for a missing key, a default QJsonValue for a key that
// is present and null.
QJsonObject invoice(std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    return changed(obj(kInvoice), changes);
}
}  // namespace

TEST(InvoiceRecords, ReadingRules)
{
    // One bad line in "items" fails the whole order; it is not skipped.
    expectReadable<Order>({
        {"full", invoice({}), true},
        {"without cancel reason and completion", invoice({{"cancelReason", QJsonValue::Undefined}, {"completedAt", QJsonValue()}}), true},
        {"without sectionId", invoice({{"sectionId", QJsonValue::Undefined}}), false},
        {"paid flag as text", invoice({{"isPaid", "yes"}}), false},
        {"line not an object", invoice({{"items", QJsonArray{1}}}), false},
        {"line without price", invoice({{"items", QJsonArray{QJsonObject{{"productName", "x"}}}}}), false},
    });
    expectReadable<OrderItem>({
        {"without tax fields", R"({"productName":"a","quantity":1.5,"unitPrice":2,"total":3})", true},
        {"tax fields null", R"({"productName":"a","quantity":1,"unitPrice":2,"total":2,"tax":null,"taxRate":null})", true},
        {"missing total", R"({"productName":"a","quantity":1,"unitPrice":2})", false},
    });
    // One tax field is null and the other absent, and both have to read as 0. The total of 3 does
    // not match 1 x 2, which is no reason to refuse the line.
    const auto item = OrderItem::fromJson(obj(R"({"productName":"a","quantity":1,"unitPrice":2,"total":3,"tax":null})"));
    EXPECT_EQ(item.tax, 0);
    EXPECT_EQ(item.taxRate, 0);
}

TEST(InvoiceRecords, DerivedValues)
{
    struct Voucher {
        double total;
        QJsonValue discount;
        QJsonValue kind;
        double payable;
    };
    // A discount is taken off the total but never below zero: 20 - 25 gives 0, 20 - 5 gives 15.
    // With the kind "percentage" the total stays 20, as it does without a discount.
    for (const auto &v : std::vector<Voucher>{{20, 25, QJsonValue(), 0},
                                               {20, 5, QJsonValue(), 15},
                                               {20, 5, "percentage", 20},
                                               {20, QJsonValue(), QJsonValue(), 20}}) {
        const auto o = Order::fromJson(invoice({{"total", v.total}, {"voucherDiscount", v.discount}, {"voucherKind", v.kind}}));
        EXPECT_DOUBLE_EQ(o.payableTotal(), v.payable);
    }
    const auto o = Order::fromJson(invoice({}));
    EXPECT_EQ(o.fullInvoiceNumber(), "R-1042");
    // Compared in UTC, since createdAtDate() returns local time and the hour would otherwise
    // depend on the machine's time zone.
    EXPECT_EQ(o.createdAtDate().toUTC(), QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC));
    EXPECT_EQ(o.createdAtDate().timeSpec(), Qt::LocalTime);
    EXPECT_THROW(Order::fromJson(invoice({{"createdAt", "01.05.2024"}})).createdAtDate(), JsonFormatError);
}

TEST(InvoiceRecords, QuantityLabel)
{
    // Labels use a decimal comma, at most three decimals and no trailing zeros: 0.125 keeps its
    // three digits, while 2.0004 rounds to 2.000 and shows as "2".
    for (const auto &[quantity, label] : std::vector<std::pair<double, QString>>{
             {2.0, "2"}, {1.5, "1,5"}, {0.125, "0,125"}, {2.0004, "2"}, {-1.0, "-1"}, {0.1, "0,1"}}) {
        OrderItem item;
        item.quantity = quantity;
        EXPECT_EQ(item.quantityLabel(), label) << quantity;
    }
}

TEST(InvoiceRecords, QuantityBeyondExactIntegersFailsTheRecord)
{
    // Beyond the bound of every amount and quantity (±1e12), let alone 2^53.
    for (const char *quantity : {"1e19", "-1e19", "9007199254740992", "9007199254740991", "1000000000001"}) {
        SCOPED_TRACE(quantity);
        // The digits are pasted into the JSON text as written. 9007199254740991 is 2^53 - 1, which
        // a double still holds exactly, so it is the amount bound that refuses it.
        const QByteArray json = R"({"productName":"a","quantity":)" + QByteArray(quantity) + R"(,"unitPrice":2,"total":3})";
        EXPECT_THROW(OrderItem::fromJson(obj(json.constData())), JsonFormatError);
    }
    // The bound itself is still allowed, and its label has plain digits without an exponent.
    EXPECT_EQ(OrderItem::fromJson(obj(R"({"productName":"a","quantity":1000000000000,"unitPrice":2,"total":3})"))
                  .quantityLabel(),
              "1000000000000");
}

TEST(InvoiceRecords, ItemWriterLeavesDiscountOut)
{
    const auto item = OrderItem::fromJson(obj(
        R"({"productName":"a","quantity":1,"unitPrice":2,"total":1.5,"originalTotal":2,"lineDiscount":0.5,"notes":"n"})"));
    // tax and taxRate are written although the input had neither, while originalTotal and
    // lineDiscount are dropped. Both sides are sorted, so key order does not matter.
    EXPECT_EQ(sortedKeys(item.toJson().keys()),
              sortedKeys({"productName", "quantity", "unitPrice", "total", "tax", "taxRate", "notes"}));
}
