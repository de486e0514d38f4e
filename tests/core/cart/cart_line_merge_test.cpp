/*
 * Checks how cart lines that mean the same order are folded into one. The tests build lines in
 * memory and pass them to cartLineCollapseKey, which turns a line into a text key, and to
 * normalizeCartLines, which returns a new list with the duplicates joined. The first test fixes
 * the format of the key, and the rest fix which differences keep lines apart and which values
 * survive a fold. No server or shared state is involved, so the tests can run in any order.
 */
#include "services/cart/cart_line_merge.h"

#include "support/qt_printers.h"

#include <gmock/gmock.h>

using namespace velquarin;

namespace {

// An empty sideIds leaves sides absent instead of present and empty. Side names and prices follow
// from the id alone, so two lines built with the same ids have equal sides.
CartItem line(QString productId, qint64 quantity, double price = 3.5, std::vector<QString> sideIds = {},
              std::optional<QString> notes = std::nullopt)
{
    CartItem item;
    item.productId = std::move(productId);
    item.productName = QStringLiteral("Produkt ") + item.productId;
    item.quantity = quantity;
    item.price = price;
    item.tax = 19;
    item.notes = std::move(notes);
    if (!sideIds.empty()) {
        item.sides.emplace();
        for (const auto &id : sideIds)
            item.sides->push_back({id, QStringLiteral("Beilage ") + id, 1.0});
    }
    return item;
}

}  // namespace

TEST(CartLineMerge, KeyJoinsProductSortedSidesPriceAndNoteHash)
{
    // A line with sides adds the hash of their names and prices.
    EXPECT_THAT(cartLineCollapseKey(line("p1", 1, 3.5, {"s2", "s1"})).toStdString(),
                testing::MatchesRegex("p1__s1,s2__3\\.50__811c9dc5__[0-9a-f]{8}"));
    // Without sides the second part is empty, which gives four underscores in a row, and no side
    // hash is added at the end. The last part is the hash of "abc".
    EXPECT_EQ(cartLineCollapseKey(line("p1", 1, 3.5, {}, QStringLiteral("abc"))), "p1____3.50__1a47e90b");
    // A note that is present but empty gives the same key as an absent one.
    EXPECT_EQ(cartLineCollapseKey(line("p1", 1, 3.5, {}, QString())), cartLineCollapseKey(line("p1", 1, 3.5)));
    EXPECT_EQ(cartLineCollapseKey(line("p1", 1, -1.5)), "p1____-1.50__811c9dc5");
    // Side ids sort by UTF-16 code units, upper case before lower case.
    EXPECT_TRUE(cartLineCollapseKey(line("p", 1, 1, {"b", "a", "B"})).startsWith("p__B,a,b__1.00__811c9dc5__"));
}

TEST(CartLineMerge, PricesMergeWhenTheyWriteTheSameTwoDecimals)
{
    struct Case {
        double a, b;
        bool merge;
    };
    // 2.004 is written as 2.00 and so meets 2.0, while 2.006 becomes 2.01 and stays apart from 2.0
    // but meets 2.01.
    for (const auto &c : {Case{2.004, 2.0, true}, Case{2.006, 2.0, false}, Case{2.006, 2.01, true}}) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(normalizeCartLines({line("p", 1, c.a), line("p", 1, c.b)}).size(), c.merge ? 1u : 2u);
    }
}

TEST(CartLineMerge, FoldsLaterDuplicatesIntoTheFirstInOrderOfFirstAppearance)
{
    CartItem a1 = line("A", 1);
    a1.lineId = QStringLiteral("first-a");
    a1.printedQuantity = 1;
    CartItem a2 = line("A", 2);
    a2.acceptedQuantity = 2;
    a2.lineId = QStringLiteral("second-a");
    CartItem a3 = line("A", 4);
    // The duplicates are interleaved, so a fold that looked at neighbours alone would fail. A adds
    // up to 1 + 2 + 4 = 7 and B to 1 + 3 = 4.
    const std::vector<CartItem> input{a1, line("B", 1), a2, line("C", 5), line("B", 3), a3};

    const auto out = normalizeCartLines(input);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].productId, "A");
    EXPECT_EQ(out[1].productId, "B");
    EXPECT_EQ(out[2].productId, "C");
    EXPECT_EQ(out[0].quantity, 7);
    // An absent counter counts as 0 in the sum: printed is 1 + 0 + 0 and accepted is 0 + 2 + 0.
    EXPECT_EQ(out[0].printedQuantity, 1);
    EXPECT_EQ(out[0].acceptedQuantity, 2);
    EXPECT_EQ(out[0].lineId, "first-a");
    EXPECT_EQ(out[1].quantity, 4);
    EXPECT_EQ(out[1].printedQuantity, 0);  // present after a merge
    EXPECT_EQ(out[1].acceptedQuantity, 0);
    EXPECT_EQ(out[2], input[3]);           // no duplicate: unchanged, counters stay absent
    EXPECT_EQ(input[0].quantity, 1);       // input untouched
    EXPECT_TRUE(normalizeCartLines({}).empty());
}

TEST(CartLineMerge, SideOrderModifiersAndTaxDoNotSeparateLines)
{
    CartItem first = line("p", 1, 3.5, {"s1", "s2"});
    first.modifiers = std::vector<CartItemModifier>{{"m1", "scharf", 0.5, "add"}};
    CartItem second = line("p", 2, 3.5, {"s2", "s1"});
    // The tax of the later line is lost in the fold; the result keeps the 19 of the first.
    second.tax = 7;
    const auto out = normalizeCartLines({first, second});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].quantity, 3);
    EXPECT_EQ(out[0].tax, 19.0);
    EXPECT_EQ(out[0].modifiers, first.modifiers);
    EXPECT_EQ(out[0].sides, first.sides);

    // Different notes or different sides keep lines apart.
    EXPECT_EQ(normalizeCartLines({line("p", 1, 1, {}, QStringLiteral("ohne")), line("p", 1)}).size(), 2u);
    EXPECT_EQ(normalizeCartLines({line("p", 1, 1, {"s1"}), line("p", 1)}).size(), 2u);
}

// A side's sub-options are part of its name and price: "Beilagensalat
// (Joghurt)" and "Beilagensalat (Balsamico)" are two dishes.
TEST(CartLineMerge, SidesMergeOnlyWhenIdNameAndPriceAgree)
{
    struct Case {
        const char *name;
        CartItemSide other;
        bool merge;
    };
    const CartItemSide joghurt{"salat", "Beilagensalat (Joghurt)", 0};
    const Case cases[] = {
        {"same choice", joghurt, true},
        {"other sub-option", {"salat", "Beilagensalat (Balsamico)", 0}, false},
        {"other side price", {"salat", "Beilagensalat (Joghurt)", 3.9}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CartItem first = line("burger", 1);
        first.sides = std::vector<CartItemSide>{joghurt, {"kaese", "Käse", 1.5}};
        CartItem second = line("burger", 1);
        second.sides = std::vector<CartItemSide>{{"kaese", "Käse", 1.5}, c.other};  // order does not matter
        const auto out = normalizeCartLines({first, second});
        ASSERT_EQ(out.size(), c.merge ? 1u : 2u);
        // This holds with and without a merge, because the first line stays in front and keeps its
        // own side order.
        EXPECT_EQ(out[0].sides, first.sides);
    }
}
