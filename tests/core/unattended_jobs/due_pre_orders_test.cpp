// Reading the due answer of the pre-order printing, and the pure parts of a
// pre-order's tickets and receipt.
#include "services/pre_orders/due_pre_orders.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/pre_orders/pre_order_auto_print_service.h"
#include "utils/json_reader.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

// Malformed text doesn't fail here: QJsonDocument::fromJson returns a null document and object()
// then gives an empty object. A typo in a raw literal therefore acts like "{}", which the reader
// accepts, so a case expected to be readable would still pass.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// One row of the table below. The name serves both as the failure message and, after cleaning, as
// the suffix of the generated test's name.
struct ReadCase {
    const char *name;
    const char *answer;
    bool readable;
};

class DueAnswerReading : public ::testing::TestWithParam<ReadCase> {};

// Reading is all or nothing: one wrongly typed value, even in a side deep inside a slot, makes
// DueResponse::fromJson throw JsonFormatError rather than return the parts that were fine.
TEST_P(DueAnswerReading, AcceptsOrRefusesTheWholeAnswer)
{
    const ReadCase &c = GetParam();
    if (c.readable)
        EXPECT_NO_THROW(DueResponse::fromJson(json(c.answer))) << c.name;
    else
        EXPECT_THROW(DueResponse::fromJson(json(c.answer)), JsonFormatError) << c.name;
}

// The rows fix where the reader is lenient and where it is strict. Missing or null top-level
// fields pass, and so do entries of the wrong kind inside a list, such as the 7 among the sides. A
// field that is present with the wrong type refuses the answer, so "15" is no substitute for 15.
// The two nested objects differ: a text as branch counts as absent, while a list as preOrder
// throws. An item must carry its productId.
INSTANTIATE_TEST_SUITE_P(
    Cases, DueAnswerReading,
    ::testing::Values(
        ReadCase{"empty", "{}", true},
        ReadCase{"nulls everywhere",
                 R"({"branchId":null,"leadMinutes":null,"disabled":null,"branch":null,"items":null})", true},
        ReadCase{"branch not an object counts as absent", R"({"branch":"Hauptstraße"})", true},
        ReadCase{"non-object entries skipped",
                 R"({"items":[1,"x",{"preOrder":{"id":"a"},"slots":[null,{"items":[true,{"productId":"p","sides":[7]}]}]}]})",
                 true},
        ReadCase{"leadMinutes fractional", R"({"leadMinutes":12.5})", true},
        ReadCase{"branchId a number", R"({"branchId":1})", false},
        ReadCase{"leadMinutes a text", R"({"leadMinutes":"15"})", false},
        ReadCase{"disabled a text", R"({"disabled":"true"})", false},
        ReadCase{"items an object", R"({"items":{}})", false},
        ReadCase{"preOrder id a number", R"({"items":[{"preOrder":{"id":5}}]})", false},
        ReadCase{"preOrder a list", R"({"items":[{"preOrder":[]}]})", false},
        ReadCase{"slot a number", R"({"items":[{"slots":[{"slot":1}]}]})", false},
        ReadCase{"printerId a number", R"({"items":[{"slots":[{"printerId":3}]}]})", false},
        ReadCase{"item without productId", R"({"items":[{"slots":[{"items":[{"productName":"X"}]}]}]})", false},
        ReadCase{"quantity a text", R"({"items":[{"slots":[{"items":[{"productId":"p","quantity":"2"}]}]}]})", false},
        ReadCase{"side price a text",
                 R"({"items":[{"slots":[{"items":[{"productId":"p","sides":[{"price":"1"}]}]}]}]})", false},
        ReadCase{"branch name a number", R"({"branch":{"name":1}})", false}),
    [](const auto &info) {
        std::string name = info.param.name;
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so "slot a
        // number" becomes "slot_a_number". The results must stay unique, so two names may not
        // differ in punctuation alone.
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(DueAnswer, ReadsValuesAndDefaults)
{
    // The three slots differ in their slot text: "BAR", "bar" and none. Quantity and tax are left
    // out of some items so that the defaults show.
    const DueResponse r = DueResponse::fromJson(json(R"({
        "disabled": false,
        "branch": {"id": "/branch/1", "name": "Velquarin", "zip": " 1010 ", "city": "Wien"},
        "items": [{"preOrder": {"id": "/pre-order/1", "scheduledFor": "2026-05-01T16:30:00Z", "externalId": "OT-1"},
                   "slots": [{"slot": "BAR", "items": [{"productId": "p", "quantity": 2.7}]},
                             {"slot": "bar", "items": [{"productId": "q", "price": 3, "tax": 20, "notes": "kalt",
                                                        "sides": [{"id": "s", "name": "Eis", "price": 0.5}]}]},
                             {"items": [{"productId": "r"}]}]}]})"));
    // ASSERT rather than EXPECT, because the next line dereferences the optional; the size checks
    // below guard the indexing in the same way.
    ASSERT_TRUE(r.branch);
    EXPECT_EQ(r.branch->cityLine(), QStringLiteral("1010 Wien"));
    ASSERT_EQ(r.items.size(), 1u);
    const auto &printSlots = r.items[0].printSlots;
    ASSERT_EQ(printSlots.size(), 3u);
    EXPECT_EQ(printSlots[0].slot, PreOrderPrintSlot::kitchen);  // only the exact text selects the bar
    EXPECT_EQ(printSlots[1].slot, PreOrderPrintSlot::bar);
    EXPECT_EQ(printSlots[2].slot, PreOrderPrintSlot::kitchen);
    // A fractional quantity is cut, not rounded: 2.7 gives 2.
    EXPECT_EQ(printSlots[0].items[0].quantity, 2);
    // This item names no tax, so the default rate of 10 applies.
    EXPECT_EQ(printSlots[0].items[0].tax, 10);
    // A missing quantity counts as one piece.
    EXPECT_EQ(printSlots[2].items[0].quantity, 1);
    EXPECT_EQ(printSlots[1].items[0].notes, QStringLiteral("kalt"));
    EXPECT_EQ(printSlots[1].items[0].sides[0].name, QStringLiteral("Eis"));
}

TEST(DueBranchCityLine, JoinsWhatIsThere)
{
    // The fields are set directly, without fromJson, so the trimming seen here is done by cityLine
    // itself.
    auto line = [](const char *zip, const char *city) {
        DueBranch b;
        b.zip = QString::fromUtf8(zip);
        b.city = QString::fromUtf8(city);
        return b.cityLine();
    };
    EXPECT_EQ(line("1010", "Wien"), QStringLiteral("1010 Wien"));
    // A zip of blanks counts as empty and leaves no leading space before the city.
    EXPECT_EQ(line("  ", " Wien "), QStringLiteral("Wien"));
    EXPECT_EQ(line("1010", ""), QStringLiteral("1010"));
    EXPECT_EQ(line("", ""), QString());
}

// Takes a single entry of the answer's "items" list, with "preOrder" and "slots" at its top level,
// not a whole answer.
DuePreOrder preOrder(const char *text) { return DuePreOrder::fromJson(json(text)); }

TEST(PreOrderTicketText, HeaderLineAndScheduledLabel)
{
    using C = PreOrderAutoPrintController;
    // The external id wins over customer and seat. An empty one counts as absent, and the customer
    // id is then reduced to its last path segment and cut to eight characters.
    EXPECT_EQ(C::headerLineFor(preOrder(R"({"preOrder":{"externalId":"OT-9","customerId":"/customer/1","seatId":"/seat/4"}})")),
              QStringLiteral("Booking OT-9"));
    EXPECT_EQ(C::headerLineFor(preOrder(R"({"preOrder":{"externalId":"","customerId":"/customer/0123456789"}})")),
              QStringLiteral("Kunde 01234567"));
    EXPECT_EQ(C::headerLineFor(preOrder(R"({"preOrder":{"seatId":"/seat/105"}})")), QStringLiteral("Tisch 105"));
    EXPECT_EQ(C::headerLineFor(preOrder(R"({"preOrder":{}})")), QStringLiteral("Vorbestellung"));

    // The expected text is computed through toLocalTime, so the test holds in any time zone.
    // 18:30+02:00 is the same instant as 16:30Z and must give the same label.
    const QDateTime utc(QDate(2026, 5, 1), QTime(16, 30), Qt::UTC);
    EXPECT_EQ(C::scheduledLabelFor(QStringLiteral("2026-05-01T16:30:00Z")),
              QStringLiteral("Für ") + utc.toLocalTime().toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(C::scheduledLabelFor(QStringLiteral("2026-05-01T18:30:00+02:00")),
              QStringLiteral("Für ") + utc.toLocalTime().toString(QStringLiteral("HH:mm")));
    EXPECT_FALSE(C::scheduledLabelFor(QStringLiteral("morgen")));
    EXPECT_FALSE(C::scheduledLabelFor(QString()));
    EXPECT_FALSE(C::scheduledLabelFor(std::nullopt));
}

TEST(PreOrderTicketText, ReceiptAddsSidesAndTaxWhileTicketDoesNot)
{
    // Prices include tax. The kitchen line is 10.0 + 1.9 = 11.9, of which 11.9 * 19 / 119 = 1.9 is
    // tax; the bar line is 2 * 2.0 = 4.0 at rate 0. That makes 15.9 in total and 14.0 without tax.
    const DuePreOrder order = preOrder(R"({"preOrder":{"id":"/pre-order/abcdefghij","notes":"Fensterplatz"},
        "slots":[{"slot":"kitchen","items":[{"productId":"p","productName":"Schnitzel","price":10.0,"quantity":1,"tax":19,
                  "sides":[{"name":"Pommes","price":1.9}]}]},
                 {"slot":"bar","items":[{"productId":"w","productName":"Wasser","price":2.0,"quantity":2,"tax":0}]}]})");
    DueBranch branch;
    branch.name = QStringLiteral("Velquarin");
    const CustomerReceipt receipt = PreOrderAutoPrintController::orderReceipt(order, branch);
    // The receipt merges the items of both slots, whereas a ticket below covers one slot.
    ASSERT_EQ(receipt.items.size(), 2);
    // The unit price with its side, as the checkout's receipt prints it.
    EXPECT_DOUBLE_EQ(receipt.items[0].unitPrice, 11.9);
    EXPECT_EQ(receipt.items[0].taxRate, 19);
    EXPECT_DOUBLE_EQ(receipt.items[0].total, 11.9);
    EXPECT_DOUBLE_EQ(receipt.total, 15.9);
    EXPECT_DOUBLE_EQ(receipt.taxTotal, 1.9);
    EXPECT_DOUBLE_EQ(receipt.subtotal, 14.0);
    // The number is built from the first eight characters of the id's last segment.
    EXPECT_EQ(receipt.receiptNumber, QStringLiteral("V-abcdefgh"));
    EXPECT_EQ(receipt.receiptFooterText, QStringLiteral("Notiz: Fensterplatz"));
    EXPECT_EQ(receipt.paymentMethod, QStringLiteral("Vorbestellung"));
    EXPECT_EQ(receipt.staffName, QStringLiteral("Vorbestellung"));

    ASSERT_FALSE(order.printSlots.empty()) << "the pre-order has no print slot";
    const QList<ReceiptItem> ticket = PreOrderAutoPrintController::ticketLines(order.printSlots[0]);
    ASSERT_FALSE(ticket.empty()) << "the ticket has no line";
    // The side's 1.9 stays out of the ticket's total; the side appears only as a modifier.
    EXPECT_DOUBLE_EQ(ticket[0].total, 10.0);
    ASSERT_TRUE(ticket[0].modifiers);
    EXPECT_EQ(ticket[0].modifiers->at(0).name, QStringLiteral("Pommes"));
}

TEST(PreOrderMarkPrinted, IdIsOneEncodedPathSegment)
{
    using S = PreOrderAutoPrintService;
    EXPECT_EQ(S::markPrintedPath(QStringLiteral("/pre-order/abcdefghij")),
              QStringLiteral("/api/pos/pre-orders/abcdefghij/mark-printed"));
    EXPECT_EQ(S::markPrintedPath(QStringLiteral("7")), QStringLiteral("/api/pos/pre-orders/7/mark-printed"));
    // Only the leading "/pre-order/" is dropped. The remaining slashes, "?", "=" and "#" are
    // percent-encoded, so an id can't add path segments, a query or a fragment to the request.
    EXPECT_EQ(S::markPrintedPath(QStringLiteral("/pre-order/../../cart?x=1#y")),
              QStringLiteral("/api/pos/pre-orders/..%2F..%2Fcart%3Fx%3D1%23y/mark-printed"));
}

}  // namespace
