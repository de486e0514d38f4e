// Each part of the checkout alone on a core of its own: no screen, no loads,
// the fields set by hand. The parts agree through the core only: a method
// chip ends split mode under the split editor, the chips open and clear
// their panels, the bill follows; a part that outlives its core (QML
// destroys the page's objects in no set order) shows nothing and does
// nothing.
#include "checkout_parts.h"

#include "checkout/presentation/checkout_screen_state.h"

#include "models/payment_method.h"
#include "support/dev_server_fixture.h"

#include <gtest/gtest.h>

namespace velquarin::test {
namespace {

PaymentMethod method(const QString &id, const QString &name)
{
    PaymentMethod m;
    m.id = id;
    m.name = name;
    return m;
}

class CheckoutPartsTest : public DevServerTest {
protected:
    // A bill of 40,00 with cash and card, cash chosen.
    std::unique_ptr<CheckoutCore> makeCore()
    {
        CheckoutRoute route;
        route.branchId = BranchId::from(u"1");
        route.seatId = SeatId::from(u"12");
        auto core = std::make_unique<CheckoutCore>(checkoutUses(context()), nullptr, route);
        Cart cart;
        CartItem line;
        line.productId = QStringLiteral("/product/a");
        line.productName = QStringLiteral("Schnitzel");
        line.quantity = 2;
        line.price = 20;
        line.tax = 20;
        cart.items = {line};
        core->state.cart = cart;
        core->state.paymentMethods = {method("/payment/cash", "Bar"), method("/payment/card", "Karte")};
        core->state.selectedPaymentMethod = core->state.paymentMethods.front();
        core->state.isLoading = false;
        core->state.isLoadingPaymentMethods = false;
        return core;
    }
};

// One step after the other on one core; each row is what the cashier tapped
// and what the parts show afterwards.
TEST_F(CheckoutPartsTest, TheChipsAndTheSplitSwitchAgreeThroughTheCore)
{
    auto core = makeCore();
    CheckoutParts parts(*core);
    struct Step {
        const char *tap;
        QString method;  // the chosen method, "" for none
        bool split;
        int splitParts;
        bool canPay;
        bool discountShown;
        bool voucherChip;
        QString due;
    };
    const std::vector<Step> steps{
        {"nothing", "/payment/cash", false, 0, true, false, false, "€40,00"},
        {"split on", "", true, 1, true, false, false, "€40,00"},
        {"half of part 1", "", true, 1, false, false, false, "€40,00"},
        // A chip leaves the typed parts as they are; the switch ends split mode.
        {"card chip", "", true, 1, false, false, false, "€40,00"},
        {"split off", "", false, 0, false, false, false, "€40,00"},
        {"card chip", "/payment/card", false, 0, true, false, false, "€40,00"},
        {"unknown chip", "/payment/card", false, 0, true, false, false, "€40,00"},
        {"discount chip", "/payment/card", false, 0, true, true, false, "€40,00"},
        {"quick 10 %", "/payment/card", false, 0, true, true, false, "€36,00"},
        {"discount chip", "/payment/card", false, 0, true, false, false, "€40,00"},
        {"voucher chip", "/payment/card", false, 0, true, false, true, "€40,00"},
        {"voucher chip", "/payment/card", false, 0, true, false, false, "€40,00"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.tap);
        const QString tap = QString::fromUtf8(step.tap);
        if (tap == u"split on")
            parts.split.setSplitMode(true);
        else if (tap == u"split off")
            parts.split.setSplitMode(false);
        else if (tap == u"half of part 1")
            parts.split.setHalf(0);
        else if (tap == u"card chip")
            parts.methods.select("/payment/card");
        else if (tap == u"unknown chip")
            parts.methods.select("/payment/none");
        else if (tap == u"discount chip")
            parts.discount.tapChip();
        else if (tap == u"quick 10 %")
            parts.discount.applyQuick(10);
        else if (tap == u"voucher chip")
            parts.vouchers.tapChip();
        EXPECT_EQ(parts.methods.selectedId(), step.method);
        EXPECT_EQ(parts.split.isOn(), step.split);
        EXPECT_EQ(parts.split.partCount(), step.splitParts);
        EXPECT_EQ(core->canPay(), step.canPay);
        EXPECT_EQ(parts.discount.shown(), step.discountShown);
        EXPECT_EQ(parts.vouchers.chipSelected(), step.voucherChip);
        EXPECT_EQ(parts.vouchers.isVisible(), step.voucherChip);
        EXPECT_EQ(parts.bill.amountDueText(), step.due);
        int selectedChips = 0;
        for (const QVariant &chip : parts.methods.methods())
            selectedChips += chip.toMap().value("selected").toBool() ? 1 : 0;
        EXPECT_EQ(selectedChips, step.method.isEmpty() ? 0 : 1);
    }
}

// The split editor's rest is reckoned in cents: parts that meet a bill whose
// lines add up to no exact binary figure (3 x 5,20 is 15.600000000000001 as
// a double) show "Rest: €0,00" in its blue, never in red. Parts over the
// bill (the guest's 50,00 typed for 43,60) are no parts that meet: the rest
// shows by how much they go over, and a line says what to change.
TEST_F(CheckoutPartsTest, TheRestIsZeroWhenThePartsMeetTheBillToTheCent)
{
    struct Bill {
        double price;
        qint64 quantity;
        QStringList parts;  // typed amounts
        bool zero;
        QString rest;
        QString over;
    };
    const QString overBy640 = QStringLiteral("Die Zahlungen sind €6,40 höher als der Betrag – bitte eine Zahlung um "
                                             "€6,40 verringern (Rückgeld ist keine Zahlung).");
    const Bill bills[] = {
        {5.20, 3, {"7,80", "7,80"}, true, "€0,00", {}},
        {0.10, 3, {"0,10", "0,20"}, true, "€0,00", {}},
        {1.15, 7, {"4,00", "4,05"}, true, "€0,00", {}},
        {5.20, 3, {"7,80", "7,79"}, false, "€0,01", {}},
        {4.36, 10, {"50"}, false, "-€6,40", overBy640},
        {4.36, 10, {"20,00", "30,00"}, false, "-€6,40", overBy640},
        {5.20, 3, {"7,80", "7,81"}, false, "-€0,01",
         QStringLiteral("Die Zahlungen sind €0,01 höher als der Betrag – bitte eine Zahlung um €0,01 verringern "
                        "(Rückgeld ist keine Zahlung).")},
    };
    for (const Bill &bill : bills) {
        SCOPED_TRACE(bill.parts.join(" + ").toStdString());
        auto core = makeCore();
        core->state.cart->items.front().price = bill.price;
        core->state.cart->items.front().quantity = bill.quantity;
        CheckoutParts parts(*core);
        parts.split.setSplitMode(true);
        for (int row = 0; row < bill.parts.size(); ++row) {
            if (row > 0) {
                parts.split.addPart();
                parts.split.setMethod(row, "/payment/card");
            }
            parts.split.setAmountText(row, bill.parts[row]);
        }
        EXPECT_EQ(parts.split.partsMeet(), bill.zero);
        EXPECT_EQ(parts.split.remainingText(), bill.rest);
        EXPECT_EQ(parts.split.overText(), bill.over);
        EXPECT_EQ(parts.split.isValid(), bill.zero);
    }
}

// The view declares the parts before the screen has a core, and may destroy
// the core first: without one every part is empty and every tap is ignored.
TEST_F(CheckoutPartsTest, APartWithoutItsCoreShowsNothingAndIgnoresTaps)
{
    auto core = makeCore();
    CheckoutParts parts(*core);
    ASSERT_EQ(parts.bill.amountDueText(), "€40,00");
    ASSERT_EQ(parts.bill.linesModel()->property("count").toInt(), 1);
    ASSERT_EQ(parts.split.partCount(), 0);
    parts.split.setSplitMode(true);
    ASSERT_EQ(parts.split.partCount(), 1);
    core.reset();

    EXPECT_EQ(parts.bill.amountDueText(), "€0,00");
    EXPECT_EQ(parts.bill.seatName(), "Tisch");
    EXPECT_FALSE(parts.bill.hasLines());
    EXPECT_EQ(parts.bill.linesModel()->property("count").toInt(), 0);
    EXPECT_TRUE(parts.methods.methods().isEmpty());
    EXPECT_EQ(parts.split.partCount(), 0);
    EXPECT_FALSE(parts.split.isValid());
    EXPECT_FALSE(parts.discount.shown());
    EXPECT_FALSE(parts.vouchers.isVisible());
    EXPECT_EQ(parts.vouchers.branchId(), "");
    EXPECT_FALSE(parts.customer.hasCustomer());

    parts.methods.select("/payment/cash");
    parts.split.setSplitMode(false);
    parts.split.addPart();
    parts.discount.tapChip();
    EXPECT_FALSE(parts.discount.apply());
    parts.vouchers.tapChip();
    parts.vouchers.validate();
    parts.customer.pick("/customer/1");
    parts.customer.openDialog();
    EXPECT_EQ(parts.split.partCount(), 0);
    EXPECT_EQ(parts.customer.selectedId(), "");
}

}  // namespace
}  // namespace velquarin::test
