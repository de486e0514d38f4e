// The bill on screen: line totals with their sides, net and tax per rate,
// the voucher row and "GESAMT" after voucher and discount (no discount row),
// a deposit return and a split part.
#include "checkout_fixture.h"

#include "checkout/models/checkout_preview.h"
#include "order/models/split_cart_record.h"
#include "utils/money.h"

#include <gtest/gtest.h>

namespace velquarin::test {
namespace {

TEST(CheckoutPreview, TaxRatesAndRowsAsTheBillWritesThem)
{
    // A decimal comma, and no decimals at all for a whole rate: 2.5 gives "2,5" but 19 gives "19".
    EXPECT_EQ(formatTaxRate(19), "19");
    EXPECT_EQ(formatTaxRate(2.5), "2,5");
    EXPECT_EQ(formatTaxRate(10.7), "10,7");
    EXPECT_EQ(formatTaxRate(0), "0");

    VatBreakdown t;
    // Each entry holds the rate, the gross amount and the tax in it. The rates stand out of order
    // on purpose, as the rows must come out ascending.
    t.rates = {{19, 11.9, 1.9}, {0, 7, 0}, {7, 10.7, 0.7}, {10, 5, 0}};
    const auto rows = previewTaxRows(t);
    ASSERT_EQ(rows.size(), 2u);  // rate 0 and a rate without tax are left out
    EXPECT_EQ(rows[0].first, 7);
    EXPECT_EQ(rows[1].first, 19);

    EXPECT_EQ(voucherRowLabel(QStringLiteral("GS-5")), "Gutschein (GS-5)");
    // No code and an empty code both give the bare label, without empty brackets.
    EXPECT_EQ(voucherRowLabel(std::nullopt), "Gutschein");
    EXPECT_EQ(voucherRowLabel(QString()), "Gutschein");
}

// Reads the bill through its model's role names and variant maps, the way a view does, and turns
// it into plain values that can be compared whole.
class CheckoutPreviewTest : public CheckoutScreenTest {
protected:
    struct Row {
        QString name, unit, total;
        qint64 quantity;
        QVariantList sides;
        QString notes;
    };
    std::vector<Row> rows(CheckoutScreenState &)
    {
        auto *model = qobject_cast<QAbstractItemModel *>(bill().linesModel());
        // key() gives 0 for a name the model lacks, which is Qt::DisplayRole, so a renamed role
        // shows up as wrong or empty values and not as a crash.
        auto role = [&](const char *name) { return model->roleNames().key(name); };
        std::vector<Row> out;
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex at = model->index(i, 0);
            // The values follow the order in which Row declares its fields, with quantity after
            // the three texts.
            out.push_back({at.data(role("name")).toString(), at.data(role("unitPriceText")).toString(),
                           at.data(role("totalText")).toString(), at.data(role("quantity")).toLongLong(),
                           at.data(role("sides")).toList(), at.data(role("notes")).toString()});
        }
        return out;
    }
    // The price text carries no sign; a side that lowers the price is marked by the flag, so -0.5
    // becomes "€0,50" with minus set.
    static QVariantMap side(const QString &name, const QString &price, bool minus)
    {
        return {{"name", name}, {"priceText", price}, {"minus", minus}};
    }
    QStringList taxRows(CheckoutScreenState &)
    {
        QStringList out;
        // Joins each row to a text such as "10=€3,00", so that one comparison covers rates,
        // amounts and their order.
        for (const QVariant &row : bill().taxLines())
            out << row.toMap().value("rateText").toString() + "=" + row.toMap().value("amountText").toString();
        return out;
    }
};

TEST_F(CheckoutPreviewTest, LinesSidesTaxVoucherAndTheAmountDue)
{
    // One burger with its sides costs 4.50 + 1.00 - 0.50 = 5.00, so two come to the "€10,00"
    // checked below.
    CartItem burger = checkoutLine("/product/burger", "Burger", 2, 4.5, 19,
                                   {{"/side/kaese", "Käse", 1.0}, {"/side/zwiebel", "ohne Zwiebel", -0.5}});
    burger.notes = QStringLiteral("  medium ");
    putCart("112", {burger, checkoutLine("/product/wein", "Wein", 1, 33.0, 10),
                   checkoutLine("/product/wasser", "Leitungswasser", 1, 7.0, 0)});
    auto &s = openCheckout();
    ASSERT_TRUE(settled(s));

    const auto lines = rows(s);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].name, "Burger");
    EXPECT_EQ(lines[0].quantity, 2);
    EXPECT_EQ(lines[0].unit, "€4,50");  // without the sides
    EXPECT_EQ(lines[0].total, "€10,00");
    EXPECT_EQ(lines[0].sides, (QVariantList{side("Käse", "€1,00", false), side("ohne Zwiebel", "€0,50", true)}));
    // Stored with blanks around it, shown trimmed.
    EXPECT_EQ(lines[0].notes, "medium");
    EXPECT_EQ(lines[1].total, "€33,00");
    EXPECT_TRUE(lines[1].sides.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return bill().seatName() != u"Tisch"; }));  // "Tisch" until the seat is known
    EXPECT_EQ(bill().seatName(), "Tisch 12");
    // 8.40 + 30.00 + 7.00 = 45.40 net; the untaxed water counts here although it has no tax row.
    EXPECT_EQ(bill().netTotalText(), formatCurrency(10 / 1.19 + 33 / 1.1 + 7));
    // Rate 0 has no row; 10 % before 19 % although 19 % comes first.
    EXPECT_EQ(taxRows(s), (QStringList{"10=€3,00", "19=" + formatCurrency(10 - 10 / 1.19)}));
    EXPECT_EQ(bill().amountDueText(), "€50,00");
    EXPECT_EQ(bill().voucherAmountText(), "");

    // A value voucher of 5 and a 10 % discount on 50: the voucher row, no
    // discount row, "GESAMT" 40.
    s.core().state.voucherAmount = 5;
    // The voucher is written straight into the core's state, without a validation, so the bill has
    // to pick it up from there.
    s.core().state.voucherType = QStringLiteral("value");
    s.core().state.voucherCode = QStringLiteral("GS-5");
    discount().tapChip();
    discount().applyQuick(10);
    EXPECT_EQ(bill().voucherLabel(), "Gutschein (GS-5)");
    EXPECT_EQ(bill().voucherAmountText(), "€5,00");
    // The discount is 10 % of the full 50.00, not of what the voucher leaves: 50 - 5 - 5 = 40.00,
    // where 10 % of 45 would have led to 40.50.
    EXPECT_EQ(bill().amountDueText(), "€40,00");
    // Net and VAT of the discounted bill (45,00; the voucher pays, it does
    // not discount): 5,00 off spread over the rates, as the receipt prints it.
    EXPECT_EQ(bill().netTotalText(), "€40,86");
    // Ten per cent off each rate leaves 29.70 at 10 %, with 2.70 tax, and 9.00 at 19 %, with 1.44.
    // Together that is 4.14, and 45.00 - 4.14 gives the net 40.86.
    EXPECT_EQ(taxRows(s), (QStringList{"10=€2,70", "19=€1,44"}));
    EXPECT_FALSE(bill().voucherIsDiscount());

    // The payment method box names the chosen method.
    EXPECT_EQ(bill().paymentMethodName(), s.core().state.selectedPaymentMethod->name);
    EXPECT_FALSE(bill().paymentMethodIcon().isEmpty());
}

TEST_F(CheckoutPreviewTest, ADepositReturnShowsItsPayoutWithoutTaxRows)
{
    // 5 × -0.25 = -1.25, at rate 0 and therefore without a tax row. The negative amount stays
    // negative up to the amount due.
    putCart("special-deposit-return-1", {checkoutLine("/product/rueck", "Pfandrückgabe", 5, -0.25, 0)});
    auto &s = openCheckout("special-deposit-return-1");
    ASSERT_TRUE(settled(s));
    const auto lines = rows(s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].unit, "€-0,25");
    EXPECT_EQ(lines[0].total, "€-1,25");
    EXPECT_TRUE(taxRows(s).isEmpty());
    EXPECT_EQ(bill().amountDueText(), "€-1,25");
}

TEST_F(CheckoutPreviewTest, ASplitPartShowsOnlyItsOwnLines)
{
    // Must be stored before the checkout opens, as the part is read from the preferences and no
    // cart is put on the seat.
    prefs().setString(splitCartKey(BranchId::from(u"1"), SeatId::from(u"112")),
                      R"({"cartId":"c1","items":[{"productId":"/product/cola","name":"Cola","quantity":1,"price":3.9,"tax":20},)"
                      R"({"productId":"/product/schnitzel","name":"Schnitzel","quantity":2,"price":16.9,)"
                      R"("selectedSides":[{"id":"/side/pommes","name":"Pommes","price":0}]}]})");
    Open o;
    o.split = true;
    auto &s = openCheckout(o);
    ASSERT_TRUE(settled(s));
    const auto lines = rows(s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].total, "€3,90");
    EXPECT_EQ(lines[1].total, "€33,80");
    // A side that costs nothing is still listed, with its zero price and without the minus mark.
    EXPECT_EQ(lines[1].sides, (QVariantList{side("Pommes", "€0,00", false)}));
    // The schnitzel has no tax in the record and is reckoned at 10 %: 33.80 - 33.80 / 1.1 = 3.07.
    // The cola's 20 % gives 3.90 - 3.25 = 0.65.
    EXPECT_EQ(taxRows(s), (QStringList{"10=" + formatCurrency(33.8 - 33.8 / 1.1), "20=€0,65"}));
    EXPECT_EQ(bill().amountDueText(), "€37,70");
}

}  // namespace
}  // namespace velquarin::test
