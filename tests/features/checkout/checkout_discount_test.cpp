// The manual discount as the cashier types it: percent or euros, a comma or
// a point, the fixed percentages, the kind switch and "Entfernen"; refused
// input leaves the discount in force and never makes the bill a payout.
#include "checkout_fixture.h"

#include "toast/toasts.h"


#include <gtest/gtest.h>

namespace velquarin::test {
namespace {

class CheckoutDiscountTest : public CheckoutScreenTest {
protected:
    // A bill of 40,00 (two lines at 20 %).
    CheckoutScreenState &openBill()
    {
        putCart("112", {checkoutLine("/product/a", "Schnitzel", 1, 24.0, 20), checkoutLine("/product/b", "Wein", 2, 8.0, 20)});
        auto &s = openCheckout();
        EXPECT_TRUE(settled(s));
        EXPECT_EQ(s.view(), CheckoutScreenState::View::Checkout);
        return s;
    }
};

constexpr const char *kInvalid = "Bitte einen gültigen Rabatt-Wert eingeben.";
constexpr const char *kMax = "Maximal 100% Rabatt möglich.";
constexpr const char *kRefused = "Ungültiger Rabatt";

// One after the other on the same bill: each step is typed into the field
// and applied ("%" / "€" switch the kind, "chip N" taps a fixed percentage).
TEST_F(CheckoutDiscountTest, TypedValuesAndChipsSetTheDiscountOrAreRefusedKeepingTheLastOne)
{
    auto &s = openBill();
    CheckoutDiscountPart &d = discount();
    toasts.clear();
    EXPECT_FALSE(d.shown());
    discount().tapChip();
    ASSERT_TRUE(d.shown());
    EXPECT_TRUE(discount().shown());
    EXPECT_TRUE(d.quickChipsShown());
    EXPECT_EQ(d.fieldLabel(), "Rabatt in %");

    struct Step {
        QString input;
        QString refusal;  // empty: taken
        double value;     // the discount value in force afterwards
        QString due;
        QString summary;
    };
    const std::vector<Step> steps{
        {"10", "", 10, "€36,00", "Rabatt 10%: -€4,00"},
        {"10,5", "", 10.5, "€35,80", "Rabatt 10.50%: -€4,20"},
        {" 12.5 ", "", 12.5, "€35,00", "Rabatt 12.50%: -€5,00"},
        {"", kInvalid, 12.5, "€35,00", "Rabatt 12.50%: -€5,00"},
        {"abc", kInvalid, 12.5, "€35,00", ""},
        {"-5", kInvalid, 12.5, "€35,00", ""},
        {"0", kInvalid, 12.5, "€35,00", ""},
        {"1,2,3", kInvalid, 12.5, "€35,00", ""},
        {"inf", kInvalid, 12.5, "€35,00", ""},
        {"1e999", kInvalid, 12.5, "€35,00", ""},
        {"150", kMax, 12.5, "€35,00", ""},
        {"100,5", kMax, 12.5, "€35,00", ""},
        {"100", "", 100, "€0,00", "Rabatt 100%: -€40,00"},
        {"1,234", "", 1.234, "€39,51", "Rabatt 1.23%: -€0,49"},
        // Euros: the kind switch drops the discount and empties the field.
        {"€", "", 0, "€40,00", ""},
        {"12,5", "", 12.5, "€27,50", "Rabatt: -€12,50"},
        {"40,01", kRefused, 12.5, "€27,50", ""},  // more than the bill
        {"150", kRefused, 12.5, "€27,50", ""},
        {"-5", kInvalid, 12.5, "€27,50", ""},
        {"40", "", 40, "€0,00", "Rabatt: -€40,00"},
        {"%", "", 0, "€40,00", ""},
        {"chip 20", "", 20, "€32,00", "Rabatt 20%: -€8,00"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.input.toStdString());
        toasts.clear();
        if (step.input == u"€" || step.input == u"%") {
            d.setText("33");
            d.setType(step.input == u"€" ? "amount" : "percent");
            EXPECT_EQ(d.text(), "");
            EXPECT_EQ(d.fieldLabel(), step.input == u"€" ? "Rabatt in EUR" : "Rabatt in %");
        } else if (step.input.startsWith(u"chip ")) {
            d.applyQuick(step.input.mid(5).toInt());
            EXPECT_EQ(d.text(), step.input.mid(5));
        } else {
            d.setText(step.input);
            EXPECT_EQ(d.apply(), step.refusal.isEmpty());
            EXPECT_EQ(d.text(), step.input);  // the field keeps what was typed
        }
        EXPECT_DOUBLE_EQ(s.core().state.discountValue, step.value);
        EXPECT_EQ(bill().amountDueText(), step.due);
        EXPECT_GE(bill().amountDue(), 0);
        if (!step.summary.isEmpty())
            EXPECT_EQ(d.summary(), step.summary);
        EXPECT_EQ(d.applied(), step.value > 0);
        EXPECT_EQ(d.quickChipsShown(), step.value == 0 && d.type() == u"percent");
        if (step.refusal.isEmpty()) {
            EXPECT_EQ(toasts.count(), 0);
        } else {
            ASSERT_EQ(toasts.count(), 1);
            EXPECT_EQ(toasts.shown[0].kind, MessageKind::Warning);
            EXPECT_EQ(toasts.shown[0].text, step.refusal);
            EXPECT_EQ(toasts.shown[0].durationMs, 4000);
        }
    }

    // "Entfernen" (or the selected chip) closes the panel, back to percent;
    // opened again it offers the chips.
    d.setType("amount");
    d.setText("5");
    ASSERT_TRUE(d.apply());
    discount().tapChip();
    EXPECT_FALSE(d.shown());
    EXPECT_EQ(bill().amountDueText(), "€40,00");
    EXPECT_EQ(d.type(), "percent");
    EXPECT_EQ(d.text(), "");
    discount().tapChip();
    EXPECT_TRUE(d.shown());
    EXPECT_TRUE(d.quickChipsShown());
    d.applyQuick(5);
    d.clear();
    EXPECT_FALSE(d.shown());
    EXPECT_EQ(s.core().state.discountValue, 0);
}

// The discount comes off the bill first, as the server books it; a value
// voucher then pays at most what is left (and is redeemed for no more): a
// whole percentage leaves the voucher unused, the bill never a payout.
TEST_F(CheckoutDiscountTest, WithAValueVoucherTheDiscountComesFirst)
{
    auto &s = openBill();
    CheckoutDiscountPart &d = discount();
    s.core().state.voucherAmount = 10;
    s.core().state.voucherType = QStringLiteral("value");
    discount().tapChip();
    d.applyQuick(10);  // a value voucher does not lower the base: 10 % of 40
    EXPECT_EQ(bill().discountAmountText(), "€4,00");
    EXPECT_EQ(bill().voucherAmountText(), "€10,00");
    EXPECT_EQ(bill().amountDueText(), "€26,00");
    d.setText("100");
    ASSERT_TRUE(d.apply());
    EXPECT_EQ(bill().discountAmountText(), "€40,00");
    EXPECT_EQ(bill().voucherAmountText(), "");
    EXPECT_EQ(bill().amountDueText(), "€0,00");
    d.setText("75");
    ASSERT_TRUE(d.apply());
    EXPECT_EQ(bill().voucherAmountText(), "€10,00");
    EXPECT_EQ(bill().amountDueText(), "€0,00");

    d.setType("amount");
    d.setText("40,01");
    EXPECT_FALSE(d.apply());
    d.setText("35");
    EXPECT_TRUE(d.apply());
    EXPECT_EQ(bill().voucherAmountText(), "€5,00");
    EXPECT_EQ(bill().amountDueText(), "€0,00");
}

// A deposit return pays money out: there is nothing to take a discount from.
TEST_F(CheckoutDiscountTest, ADepositReturnTakesNoDiscount)
{
    putCart("special-deposit-return-1", {checkoutLine("/product/rueck", "Pfandrückgabe", 5, -0.25, 0)});
    auto &s = openCheckout("special-deposit-return-1");
    ASSERT_TRUE(settled(s));
    discount().tapChip();
    for (const QString type : {"percent", "amount"}) {
        discount().setType(type);
        discount().setText("10");
        EXPECT_FALSE(discount().apply()) << type.toStdString();
    }
    EXPECT_EQ(bill().amountDueText(), "€-1,25");
}

}  // namespace
}  // namespace velquarin::test
