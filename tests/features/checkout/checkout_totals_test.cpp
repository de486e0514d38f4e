// The checkout's own figures (pure): totals and tax per rate from
// tax-inclusive prices, the manual discount, the amount due, the split parts
// and the tip dialog's suggestions and tip.
#include "checkout_fixture.h"

#include "checkout/models/checkout_totals.h"
#include "checkout/models/payment_split.h"
#include "checkout/presentation/tip_dialog.h"

#include <gtest/gtest.h>

namespace velquarin::test {
namespace {

// Checks the checkout's arithmetic without a screen or a server: cart totals, the manual discount
// beside a voucher, the validity of split parts and the tip dialog's state. Four groups feed a
// table of cases through one parameterized body, and the first field of a row names the case in
// the test output, so a new rule can often be covered by a new row alone. The totals and discount
// groups build their carts with cartOf. Net, tax, due and remaining amounts are compared within
// 1e-9, since doubles do not hold cents exactly.
Cart cartOf(std::vector<CartItem> lines)
{
    Cart c;
    c.items = std::move(lines);
    return c;
}

// Expected figures for one cart. taxByRate pairs a rate in percent with the tax contained in the
// gross, in the order calculateTotals must return them: 10.00 gross at 19 percent contains 10 - 10
// / 1.19, about 1.60.
struct TotalsCase {
    const char *name;
    std::vector<CartItem> lines;
    double gross;
    double net;
    std::vector<std::pair<double, double>> taxByRate;
};

class CheckoutTotalsTest : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(CheckoutTotalsTest, SplitsGrossIntoNetAndTaxPerRate)
{
    const TotalsCase &c = GetParam();
    const CheckoutTotals t = calculateTotals(cartOf(c.lines));
    EXPECT_DOUBLE_EQ(t.grossTotal, c.gross);
    EXPECT_NEAR(t.netTotal, c.net, 1e-9);
    // Stops here when the counts differ, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(t.taxByRate.size(), c.taxByRate.size());
    for (size_t i = 0; i < c.taxByRate.size(); ++i) {
        // Compared by position: a result sorted upwards by rate would fail the mixed case, which
        // expects 20 before 10.
        EXPECT_EQ(t.taxByRate[i].first, c.taxByRate[i].first);
        EXPECT_NEAR(t.taxByRate[i].second, c.taxByRate[i].second, 1e-9);
    }
}

// Lines of one rate share an entry: one Bier at 4.80 and two Cola at 3.90 make 12.60 at 20
// percent, so 10.50 net and 2.10 tax. A side is priced per unit, not per line: 2 × (4.50 + 0.50) =
// 10.00. Negative prices are not clamped, neither for a returned deposit (5 × -0.10 = -0.50) nor
// for a side that lowers its product.
INSTANTIATE_TEST_SUITE_P(
    Checkout, CheckoutTotalsTest,
    ::testing::Values(
        TotalsCase{"SidesCountPerUnit", {checkoutLine("p", "Burger", 2, 4.5, 19, {{"s", "Käse", 0.5}})}, 10.0,
                   10 / 1.19, {{19, 10 - 10 / 1.19}}},
        TotalsCase{"MixedRatesInOrderOfFirstOccurrence",
                   {checkoutLine("a", "Bier", 1, 4.8, 20), checkoutLine("b", "Schnitzel", 1, 16.9, 10),
                    checkoutLine("c", "Cola", 2, 3.9, 20)},
                   4.8 + 16.9 + 7.8, 12.6 / 1.2 + 16.9 / 1.1, {{20, 12.6 - 12.6 / 1.2}, {10, 16.9 - 16.9 / 1.1}}},
        TotalsCase{"RateZeroHasAnEntryWithoutTax",
                   {checkoutLine("pfand", "Pfand Flasche", 3, 0.1, 0), checkoutLine("cola", "Cola", 1, 3.9, 20)},
                   4.2, 0.3 + 3.9 / 1.2, {{0, 0}, {20, 3.9 - 3.9 / 1.2}}},
        TotalsCase{"DepositReturnIsNegative", {checkoutLine("rueck", "Pfandrückgabe", 5, -0.1, 0)}, -0.5, -0.5,
                   {{0, 0}}},
        TotalsCase{"NegativeSideLowersTheLine", {checkoutLine("p", "Salat", 1, 8.5, 10, {{"s", "ohne Ei", -0.5}})},
                   8.0, 8.0 / 1.1, {{10, 8.0 - 8.0 / 1.1}}},
        TotalsCase{"Empty", {}, 0, 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing cart is valid input and distinct from the cart without lines in the Empty case; both
// give a gross of zero and no tax entries.
TEST(CheckoutTotals, NoCartGivesZero)
{
    const CheckoutTotals t = calculateTotals(std::nullopt);
    EXPECT_EQ(t.grossTotal, 0);
    EXPECT_TRUE(t.taxByRate.empty());
    EXPECT_EQ(calculateAmountDue(std::nullopt, {}), 0);
}

// gross serves as the price of the cart's only line and as the base handed to
// manualDiscountAmount. due is what is left after discount and voucher, and it may be negative.
struct DiscountCase {
    const char *name;
    double gross;
    CheckoutReductions r;
    double discount;
    double due;
};

class ManualDiscountTest : public ::testing::TestWithParam<DiscountCase> {};

TEST_P(ManualDiscountTest, ClampsToCentsWithinItsBase)
{
    const DiscountCase &c = GetParam();
    // One unit without sides, so the cart's total equals c.gross and both functions below work on
    // the same bill.
    const Cart cart = cartOf({checkoutLine("p", "Posten", 1, c.gross, 10)});
    EXPECT_DOUBLE_EQ(manualDiscountAmount(c.gross, c.r), c.discount);
    EXPECT_NEAR(calculateAmountDue(cart, c.r), c.due, 1e-9);
}

// The fields are filled by position: voucher amount, voucher type, discount type, discount value.
CheckoutReductions percent(double v, double voucher = 0, std::optional<QString> type = std::nullopt)
{
    return CheckoutReductions{voucher, std::move(type), QStringLiteral("percent"), v};
}
CheckoutReductions amount(double v) { return CheckoutReductions{0, std::nullopt, QStringLiteral("amount"), v}; }

// A percentage voucher comes off before a percent discount, a value voucher does not: on 50 with a
// voucher of 5, ten percent is 4.50 of 45 or 5.00 of 50, leaving 40.50 or 40.00. 1.005 must become
// 1.01 although its double lies just below the half cent, so plainly rounding the value times 100
// would give 1.00. A voucher of 25 on a bill of 20 without a discount is not held at zero but
// gives -5.00.
INSTANTIATE_TEST_SUITE_P(
    Checkout, ManualDiscountTest,
    ::testing::Values(
        DiscountCase{"TenPercent", 50, percent(10), 5.0, 45.0},
        DiscountCase{"PercentageVoucherLowersTheBase", 50, percent(10, 5, "percentage"), 4.5, 40.5},
        DiscountCase{"ValueVoucherDoesNot", 50, percent(10, 5, "value"), 5.0, 40.0},
        DiscountCase{"PercentAboveHundredIsAll", 50, percent(150), 50.0, 0.0},
        DiscountCase{"AmountAboveTheTotalIsTheTotal", 50, amount(80), 50.0, 0.0},
        DiscountCase{"AmountToCents", 50, amount(3.333), 3.33, 46.67},
        DiscountCase{"HalfCentRoundsUp", 50, amount(1.005), 1.01, 48.99},
        DiscountCase{"PercentHalfCentRoundsUp", 0.5, percent(1), 0.01, 0.49},
        DiscountCase{"ZeroIsNoDiscount", 50, amount(0), 0.0, 50.0},
        // The discount comes first; a value voucher pays at most what is left: the bill ends at 0, not below.
        DiscountCase{"ValueVoucherAndWholePercentEndAtZero", 40, percent(100, 10, "value"), 40.0, 0.0},
        DiscountCase{"ValueVoucherAndAmountEndAtZero", 40, CheckoutReductions{10, "value", "amount", 80}, 40.0, 0.0},
        DiscountCase{"ValueVoucherPaysWhatHalfLeaves", 40, percent(50, 30, "value"), 20.0, 0.0},
        DiscountCase{"VoucherAboveTheTotalGoesNegative", 20, CheckoutReductions{25, "value", "percent", 0}, 0.0, -5.0},
        // A deposit return pays out: no discount on it, whatever is typed.
        DiscountCase{"DepositReturnTakesNoPercent", -5, percent(10), 0.0, -5.0},
        DiscountCase{"DepositReturnTakesNoAmount", -5, amount(2), 0.0, -5.0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- split parts ------------------------------------------------------------------

PaymentMethod method(const QString &id, bool sumUp = false)
{
    PaymentMethod m;
    m.id = id;
    m.name = id;
    m.isSumUp = sumUp;
    return m;
}

// remaining is the part of due the parts do not cover yet; it is 0, not negative, when they exceed
// it.
struct SplitValidityCase {
    const char *name;
    std::vector<PaymentSplitEntry> parts;
    double due;
    bool valid;
    double remaining;
};

class SplitValidityTest : public ::testing::TestWithParam<SplitValidityCase> {};

TEST_P(SplitValidityTest, PartsMustMeetTheAmountDueToTheCent)
{
    const SplitValidityCase &c = GetParam();
    EXPECT_EQ(areSplitPaymentsValid(true, c.parts, c.due), c.valid);
    // With the first argument false the answer is false for every row, even where the parts add
    // up.
    EXPECT_FALSE(areSplitPaymentsValid(false, c.parts, c.due));
    EXPECT_NEAR(splitRemaining(c.parts, c.due), c.remaining, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Checkout, SplitValidityTest,
    ::testing::Values(
        SplitValidityCase{"OnePartWhole", {{method("bar"), 47.30}}, 47.30, true, 0},
        SplitValidityCase{"TwoHalves", {{method("bar"), halfOfAmountDue(47.30)}, {method("karte"), halfOfAmountDue(47.30)}},
                          47.30, true, 0},
        SplitValidityCase{"CentsAgreeDespiteFraction", {{method("bar"), 20}, {method("karte"), 27.299999}}, 47.30, true, 0},
        SplitValidityCase{"OneCentShort", {{method("bar"), 20}, {method("karte"), 27.29}}, 47.30, false, 47.30 - 47.29},
        SplitValidityCase{"MoreThanDue", {{method("bar"), 30}, {method("karte"), 20}}, 47.30, false, 0},
        SplitValidityCase{"PartWithoutMethod", {{method("bar"), 40}, {std::nullopt, 7.30}}, 47.30, false, 0},
        SplitValidityCase{"PartsAtZeroAreAllowed", {{method("bar"), 47.30}, {method("karte"), 0}}, 47.30, true, 0},
        SplitValidityCase{"NoParts", {}, 47.30, false, 47.30}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SplitAmounts, TypedAmountsAndHalves)
{
    // Comma and dot both work as the decimal separator, and blanks around the number are dropped.
    EXPECT_EQ(parseTypedAmount("12,5"), 12.5);
    EXPECT_EQ(parseTypedAmount(" 3.25 "), 3.25);
    EXPECT_EQ(parseTypedAmount("abc"), std::nullopt);
    // Text that is not one number gives no value rather than 0, so a caller can tell a missing
    // amount from a typed zero.
    EXPECT_EQ(parseTypedAmount("1,2,3"), std::nullopt);
    EXPECT_EQ(parseTypedAmount(""), std::nullopt);
    EXPECT_EQ(halfOfAmountDue(47.30), 23.65);
    // Half of 0.05 is 0.025, which rounds up to 0.03.
    EXPECT_EQ(halfOfAmountDue(0.05), 0.03);
}

// ---- tip dialog -------------------------------------------------------------------

struct TipCase {
    const char *name;
    double total;
    std::array<double, 3> suggestions;
    // The whole sum the guest wants to pay, not the tip: 25 typed on a bill of 23.10 means a tip
    // of 1.90.
    QString typed;
    double tip;
    bool valid;
    QString confirm;
};

class TipDialogTest : public ::testing::TestWithParam<TipCase> {};

TEST_P(TipDialogTest, OffersWholeEurosAboveTheTotalAndTakesTheDifference)
{
    const TipCase &c = GetParam();
    TipDialogState tip;
    tip.setAmount(c.total);
    EXPECT_EQ(TipDialogState::suggestions(c.total), c.suggestions);
    // The hint repeats the first suggestion with a decimal comma, so 24 reads "z. B. 24,00".
    EXPECT_EQ(tip.hint(), "z. B. " + QString::number(c.suggestions[0], 'f', 2).replace('.', ','));
    tip.setText(c.typed);
    EXPECT_DOUBLE_EQ(tip.tip(), c.tip);
    EXPECT_EQ(tip.isValid(), c.valid);
    EXPECT_EQ(tip.errorText().isEmpty(), c.valid);
    // Valid and confirmable differ: an empty field is valid, but its tip of 0 leaves nothing to
    // confirm.
    EXPECT_EQ(tip.canConfirm(), c.tip > 0 && c.valid);
    EXPECT_EQ(tip.confirmLabel(), c.confirm);
}

// The suggestions are the next three whole euros strictly above the total, so 24.00 starts at 25,
// where rounding up alone would offer 24. 23.404 on 23.40 is 0.004 more, which rounds to no tip
// and is no error. Of the typed texts only a sum below the bill is invalid; "2,5.0" behaves like
// an empty field.
INSTANTIATE_TEST_SUITE_P(
    Checkout, TipDialogTest,
    ::testing::Values(
        TipCase{"Typical", 23.10, {24, 25, 26}, "25", 1.9, true, "Mit 1,90 € Trinkgeld zahlen"},
        TipCase{"WholeTotalIsNeverOffered", 24.00, {25, 26, 27}, "25,50", 1.5, true, "Mit 1,50 € Trinkgeld zahlen"},
        TipCase{"OneCent", 0.01, {1, 2, 3}, "1.00", 0.99, true, "Mit 0,99 € Trinkgeld zahlen"},
        TipCase{"TargetBelowTheTotal", 23.40, {24, 25, 26}, "20", 0, false, "Trinkgeld übernehmen"},
        TipCase{"TargetEqualToTheTotal", 23.40, {24, 25, 26}, "23,40", 0, true, "Trinkgeld übernehmen"},
        TipCase{"LessThanHalfACentAbove", 23.40, {24, 25, 26}, "23.404", 0, true, "Trinkgeld übernehmen"},
        TipCase{"TwoSeparatorsClearTheTarget", 23.40, {24, 25, 26}, "2,5.0", 0, true, "Trinkgeld übernehmen"},
        TipCase{"EmptyField", 23.40, {24, 25, 26}, "", 0, true, "Trinkgeld übernehmen"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TipDialog, AChipFillsTheFieldAndATypedAmountSelectsItsChip)
{
    TipDialogState tip;
    tip.setAmount(23.40);
    tip.chooseSuggestion(25);
    EXPECT_EQ(tip.text(), "25,00");
    EXPECT_DOUBLE_EQ(tip.tip(), 1.6);
    EXPECT_EQ(tip.confirmLabel(), "Mit 1,60 € Trinkgeld zahlen");
    // The selection follows the amount in the field, not the last chip tapped: typing 26 releases
    // the chip for 25 and selects the one for 26.
    tip.setText("26");
    const QVariantList chips = tip.suggestionList();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0].toMap().value("label"), "24,00 €");
    EXPECT_FALSE(chips[1].toMap().value("selected").toBool());
    EXPECT_TRUE(chips[2].toMap().value("selected").toBool());
}

}  // namespace
}  // namespace velquarin::test
