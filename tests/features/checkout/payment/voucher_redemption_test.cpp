// A voucher applied in the checkout's voucher section and paid through the
// screen's own buttons: a value voucher (or a card) is redeemed once after
// the booking, a percentage voucher travels with the booking and is never
// redeemed; the balances on the stand-in show it.
#include "payment_fixture.h"

#include "checkout/presentation/checkout_vouchers.h"
#include "dev_json.h"

namespace velquarin::test {
namespace {

class VoucherRedemption : public PaymentTest {
protected:
    // Table 101 (2 × 16,90 + 4,20 = 38,00) with this code applied in the
    // checkout its order screen opened.
    CheckoutScreenState &withVoucher(const std::function<void(CheckoutVouchers &)> &apply)
    {
        openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
        CheckoutScreenState &screen = checkoutOverOrder(QStringLiteral("101"));
        parts().vouchers.tapChip();
        apply(parts().vouchers);
        EXPECT_TRUE(waitUntil([&] { return parts().vouchers.isApplied() && !parts().vouchers.isValidating(); }));
        return screen;
    }
    double balanceOf(const QString &code)
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT remaining_value FROM vouchers WHERE code = ?"), {code})
            .toDouble();
    }
    QList<dev::ReceivedRequest> redemptions() { return server().received("POST", QStringLiteral("/api/pos/voucher/redeem")); }
};

TEST_F(VoucherRedemption, AValueVoucherIsRedeemedOnceAfterTheBooking)
{
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchers &v) {
        v.setCodeText(QStringLiteral("GUTSCHEIN10"));
        v.validate();
    });
    EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€28,00"));
    screen.processPayment(QStringLiteral("print"));
    screen.processPayment(QStringLiteral("print"));  // a second tap books and redeems nothing more
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), QStringLiteral("success"));
    EXPECT_EQ(invoices(), 1);
    ASSERT_EQ(checkouts().size(), 1);
    EXPECT_FALSE(checkouts()[0].json().contains("voucherCode"));  // a value voucher is not booked with the invoice
    ASSERT_EQ(redemptions().size(), 1);
    EXPECT_EQ(redemptions()[0].json().value("code").toString(), QStringLiteral("GUTSCHEIN10"));
    EXPECT_DOUBLE_EQ(redemptions()[0].json().value("amountUsed").toDouble(), 10);
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("GUTSCHEIN10")), 0);
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions")).toInt(), 1);
}

TEST_F(VoucherRedemption, ACardPaysPartOfTheBillFromItsBalance)
{
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchers &v) {
        v.setCardScan([](std::function<void(const QString &)>) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("77740828");
        });
        v.scanNfc();
    });
    EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€13,00"));  // 38,00 less the card's 25,00
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    ASSERT_EQ(redemptions().size(), 1);
    EXPECT_EQ(redemptions()[0].json().value("code").toString(), QStringLiteral("KK-77740828"));
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("KK-77740828")), 0);
}

// A value voucher with a manual discount: the discount comes off first, as
// the stand-in books it, and the voucher pays only what the invoice left.
TEST_F(VoucherRedemption, WithADiscountTheVoucherPaysOnlyWhatTheInvoiceLeft)
{
    struct Case {
        const char *code;
        int percent;
        double booked, redeemed, balance;
    };
    const Case cases[] = {
        {"GUTSCHEIN10", 100, 0, 0, 10},   // nothing left to pay: the voucher keeps its 10,00
        {"GUTSCHEIN50", 50, 19, 19, 31},  // 38,00 half off: the voucher pays 19,00 of its 50,00
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        server().clearReceived();
        CheckoutScreenState &screen = withVoucher([&](CheckoutVouchers &v) {
            v.setCodeText(QString::fromUtf8(c.code));
            v.validate();
        });
        parts().discount.tapChip();
        parts().discount.applyQuick(c.percent);
        EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€0,00"));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_EQ(screen.view(), QStringLiteral("success"));
        const QJsonObject invoice = dev::jsonObject(
            dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices ORDER BY rowid DESC LIMIT 1")));
        EXPECT_DOUBLE_EQ(invoice.value("total").toDouble(), c.booked);
        const double redeemed =
            redemptions().isEmpty() ? 0 : redemptions().last().json().value("amountUsed").toDouble();
        EXPECT_DOUBLE_EQ(redeemed, c.redeemed);
        EXPECT_DOUBLE_EQ(balanceOf(QString::fromUtf8(c.code)), c.balance);
    }
}

TEST_F(VoucherRedemption, APercentageVoucherTravelsWithTheBookingAndIsNotRedeemed)
{
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchers &v) {
        v.setCodeText(QStringLiteral("RABATT10"));
        v.validate();
    });
    EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€34,20"));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    ASSERT_EQ(checkouts().size(), 1);
    EXPECT_EQ(checkouts()[0].json().value("voucherCode").toString(), QStringLiteral("RABATT10"));
    EXPECT_TRUE(redemptions().isEmpty());
    const QJsonObject invoice =
        dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices ORDER BY rowid DESC LIMIT 1")));
    EXPECT_DOUBLE_EQ(invoice.value("voucherDiscount").toDouble(), 3.8);
}

}  // namespace
}  // namespace velquarin::test
