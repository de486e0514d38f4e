// A voucher applied in the checkout's voucher section and paid through the
// screen's own buttons: a value voucher (or a card) is redeemed once after
// the booking, a percentage voucher travels with the booking and is never
// redeemed; the balances on the stand-in show it.
#include "payment_fixture.h"

#include "checkout/presentation/checkout_vouchers_part.h"
#include "closing/presentation/closing_screen_state.h"
#include "dev_json.h"
#include "invoice_history/presentation/orders_screen_state.h"
#include "models/order.h"
#include "services/printing/print_layouts.h"
#include "support/http_relay.h"
#include "services/payment/pending_bookings.h"

#include <QDate>
#include <QSignalSpy>

namespace velquarin::test {
namespace {

class VoucherRedemption : public PaymentTest {
protected:
    // Table 101 (2 × 16,90 + 4,20 = 38,00) with this code applied in the
    // checkout its order screen opened.
    CheckoutScreenState &withVoucher(const std::function<void(CheckoutVouchersPart &)> &apply)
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
    // `code` applied in the voucher section of the checkout on screen.
    void applyVoucher(const QString &code)
    {
        parts().vouchers.tapChip();
        parts().vouchers.setCodeText(code);
        parts().vouchers.validate();
        EXPECT_TRUE(waitUntil([&] { return parts().vouchers.isApplied() && !parts().vouchers.isValidating(); }));
    }
    int closings() { return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM turnovers")).toInt(); }
    // The errors shown so far.
    QStringList errors() const
    {
        QStringList out;
        for (const ShownToast &t : toasts.shown) {
            if (t.kind == MessageKind::Error)
                out << t.text;
        }
        return out;
    }
};

TEST_F(VoucherRedemption, AValueVoucherIsRedeemedOnceAfterTheBooking)
{
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchersPart &v) {
        v.setCodeText(QStringLiteral("GUTSCHEIN10"));
        v.validate();
    });
    EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€28,00"));
    screen.processPayment(QStringLiteral("print"));
    screen.processPayment(QStringLiteral("print"));  // a second tap books and redeems nothing more
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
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
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchersPart &v) {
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
        CheckoutScreenState &screen = withVoucher([&](CheckoutVouchersPart &v) {
            v.setCodeText(QString::fromUtf8(c.code));
            v.validate();
        });
        parts().discount.tapChip();
        parts().discount.applyQuick(c.percent);
        EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€0,00"));
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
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
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchersPart &v) {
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

// After a bill a voucher paid whole, the next checkout does not offer
// "Gutschein" again: "Bon drucken" unchanged books cash, into the drawer.
TEST_F(VoucherRedemption, TheVoucherMethodIsNotTheNextBillsMethod)
{
    CheckoutScreenState &first = withVoucher([](CheckoutVouchersPart &v) {
        v.setCodeText(QStringLiteral("GUTSCHEIN50"));
        v.validate();
    });
    ASSERT_EQ(parts().methods.selectedId(), QStringLiteral("/payment/voucher"));  // it covers the whole bill
    first.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(first));
    ASSERT_EQ(invoices(), 1);

    openTable(QStringLiteral("103"), dinner());
    CheckoutScreenState &next = openCheckoutScreen(QStringLiteral("103"));
    EXPECT_EQ(parts().methods.selectedId(), QStringLiteral("/payment/cash"));
    next.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(next));
    EXPECT_EQ(invoices(), 2);
    ASSERT_FALSE(checkouts().empty()) << "the till sent no checkout";
    EXPECT_EQ(checkouts().last().json().value("payment").toString(), QStringLiteral("/payment/cash"));
    EXPECT_EQ(kicks(*drawer), 1);
}

// "Gutschein" pays only what a checked voucher covers, and that is off the
// amount due already: money still due on it is refused, nothing booked.
TEST_F(VoucherRedemption, TheVoucherMethodPaysNothingNoVoucherCovers)
{
    struct Case {
        const char *name;
        const char *seat;
        const char *voucher;  // applied first, or none
        int discount;         // percent, or none
        bool split;           // Bar 20,00 and the rest on "Gutschein"
        const char *refused;  // the amount in the message
    };
    const Case cases[] = {
        {"no voucher", "104", nullptr, 0, false, "€38,00"},
        {"the rest after a discount and a voucher", "105", "GUTSCHEIN10", 50, false, "€9,00"},
        {"a split part", "106", nullptr, 0, true, "€18,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        openTable(QString::fromUtf8(c.seat), dinner(), QStringLiteral("active"));
        CheckoutScreenState &screen = checkoutOverOrder(QString::fromUtf8(c.seat));
        if (c.voucher)
            applyVoucher(QString::fromUtf8(c.voucher));
        if (c.discount) {
            parts().discount.tapChip();
            parts().discount.applyQuick(c.discount);
        }
        if (c.split) {
            parts().split.setSplitMode(true);
            parts().split.setMethod(0, QStringLiteral("/payment/cash"));
            parts().split.setAmountText(0, QStringLiteral("20"));
            parts().split.addPart();
            parts().split.setMethod(1, QStringLiteral("/payment/voucher"));
            parts().split.setAmountText(1, QStringLiteral("18"));
            ASSERT_TRUE(parts().split.isValid());
        } else {
            parts().methods.select(QStringLiteral("/payment/voucher"));
        }
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Checkout);
        EXPECT_EQ(errors(), QStringList{QStringLiteral("Mit Gutschein kann nur bezahlt werden, was ein geprüfter Gutschein "
                                                       "deckt. Bitte für %1 eine andere Zahlungsart wählen.")
                                            .arg(QString::fromUtf8(c.refused))});
        EXPECT_EQ(invoices(), 0);
        EXPECT_TRUE(checkouts().isEmpty());
        EXPECT_TRUE(redemptions().isEmpty());
    }
}

// One voucher checked at two tills for a bill each (38,00, GUTSCHEIN50 with
// 50,00): this till books on "Gutschein" first, but its redemption is slow
// on the way; the other till, asking again before its booking, still sees
// 50,00, books and redeems. This till's redemption is then refused: the
// waiter is told at once what is still to collect where, the invoice is
// cancelled and its table opened again, and the guest pays it in cash.
// The day's figures match what the guests handed over.
TEST_F(VoucherRedemption, AVoucherRedeemedAtAnotherTillFirstLeavesNoBillPaidByNothing)
{
    using namespace std::chrono_literals;
    HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
    openTable(QStringLiteral("102"), dinner(), QStringLiteral("active"));
    const auto mine = secondCheckout(QStringLiteral("101"), QStringLiteral("/payment/cash"));
    SecondTill second(relay.url());
    AppContext &other = second.context;
    const auto theirs = openCheckout(second.scope, QStringLiteral("102"), QStringLiteral("/payment/cash"));
    for (CheckoutScreenState *checkout : {mine.get(), theirs.get()}) {
        CheckoutParts p(checkout->core());
        p.vouchers.tapChip();
        p.vouchers.setCodeText(QStringLiteral("GUTSCHEIN50"));
        p.vouchers.validate();
        ASSERT_TRUE(waitUntil([&] { return p.vouchers.isApplied() && !p.vouchers.isValidating(); }));
        ASSERT_EQ(p.methods.selectedId(), QStringLiteral("/payment/voucher"));
    }
    const QString table = mine->core().state.seat->name;

    // A slow link, not a dead one: the till waits for its answer.
    relay.holdNext("/api/pos/voucher/redeem");
    mine->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return relay.held() == 1; }));
    theirs->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil(
        [&] { return theirs->view() == CheckoutScreenState::View::Success && other.paymentController().runningJobs() == 0; }));
    relay.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !mine->isProcessing() && controller().runningJobs() == 0; }));
    EXPECT_TRUE(toasted(MessageKind::Error,
                        QStringLiteral("Gutschein GUTSCHEIN50 bereits eingelöst – €38,00 an %1 noch offen.").arg(table)))
        << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions")).toInt(), 1);

    // The guest pays what is open, in cash, at the table opened again.
    const auto again = openCheckout(*m_scope, QStringLiteral("101"), QStringLiteral("/payment/cash"));
    EXPECT_EQ(CheckoutParts(again->core()).bill.amountDueText(), QStringLiteral("€38,00"));
    again->processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return again->view() == CheckoutScreenState::View::Success && controller().runningJobs() == 0; }));

    // What the guests handed over: 38,00 by voucher at 102, 38,00 in cash at 101.
    const QMap<QString, double> handedOver{{QStringLiteral("Bar"), 38.0}, {QStringLiteral("Gutschein"), 38.0}};
    const QJsonObject day =
        await(context().apiClient().get(QStringLiteral("/api/pos/closing/1/") + QDate::currentDate().toString(Qt::ISODate)))
            .object();
    EXPECT_EQ(moneyByMethod(day), handedOver);
    const QJsonObject summary = day.value("summary").toObject();
    EXPECT_DOUBLE_EQ(summary.value("totalRevenue").toDouble(), 76);
    EXPECT_DOUBLE_EQ(summary.value("voucherRedeemedTotal").toDouble(), 38);
    EXPECT_EQ(summary.value("canceledOrders").toInt(), 1);
    await(other.paymentController().whenIdle());
    await(other.kitchenDispatcher().whenIdle());
}

// GUTSCHEIN10 and 28,00 in cash on the dinner; the use is slow on its way
// and meanwhile the waiter cancels the invoice. The server refuses the use
// (the invoice is cancelled): the voucher was never charged and nothing is
// owed, so the use is dropped and the waiter hears only that; the table
// stays closed and the voucher keeps its 10,00.
TEST_F(VoucherRedemption, AUseRefusedForACancelledInvoiceIsDroppedAndNamesNoDebt)
{
    using namespace std::chrono_literals;
    HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchersPart &v) {
        v.setCodeText(QStringLiteral("GUTSCHEIN10"));
        v.validate();
    });
    relay.holdNext("/api/pos/voucher/redeem");
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return relay.held() == 1; }));
    const QString orderId =
        dev::scalar(server().db(), QStringLiteral("SELECT id FROM invoices ORDER BY rowid DESC LIMIT 1")).toString();
    await(context().apiClient().post(QStringLiteral("/api/pos/orders/cancel"),
                                      QJsonObject{{"orderId", orderId}, {"reason", "Falsch gebucht"}}));
    relay.releaseHeld();
    ASSERT_TRUE(settled(screen));
    EXPECT_TRUE(waitUntil([&] { return toasted(MessageKind::Info, QStringLiteral("Gutschein GUTSCHEIN10 nicht eingelöst")); }))
        << toasts.texts().join(u'|').toStdString();
    for (const QString &text : toasts.texts()) {
        EXPECT_FALSE(text.contains(QStringLiteral("bereits eingelöst"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("noch offen"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("wieder geöffnet"))) << text.toStdString();
    }
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("GUTSCHEIN10")), 10);
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(u"/seat/101"))));
    EXPECT_TRUE(PendingBookings(prefs()).redemptionKeys().isEmpty());
}

// The voucher's use answered 503 once after the booking (table 101, 38,00,
// all on GUTSCHEIN50): the waiter sees it is still on its way, in a warning
// that stays, and the till sends it again by itself while it runs, with the
// same invoice, taken once. Once it landed the warning goes, and another
// till checking the voucher sees what is left of it.
TEST_F(VoucherRedemption, AUseThatDidNotArriveIsSentAgainWhileTheTillRuns)
{
    using namespace std::chrono_literals;
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchersPart &v) {
        v.setCodeText(QStringLiteral("GUTSCHEIN50"));
        v.validate();
    });
    server().injectReply("POST", QStringLiteral("/api/pos/voucher/redeem"), dev::DevReply::error(503, QStringLiteral("Wartung")));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
    ASSERT_EQ(invoices(), 1);
    const QString kept = m_scope->toasts().warning().value("text").toString();
    EXPECT_TRUE(kept.contains(QStringLiteral("Gutschein GUTSCHEIN50 (Rechnung %1) noch nicht eingelöst").arg(bookedNumber())))
        << kept.toStdString() << " | toasts: " << toasts.texts().join(u'|').toStdString();
    EXPECT_FALSE(kept.contains(QStringLiteral("nächsten Start"))) << kept.toStdString();

    ASSERT_TRUE(waitUntil([&] { return balanceOf(QStringLiteral("GUTSCHEIN50")) == 12; }))
        << redemptions().size() << " redemptions sent";
    ASSERT_TRUE(waitUntil([&] { return m_scope->toasts().warning().isEmpty() && controller().runningJobs() == 0; }))
        << m_scope->toasts().warning().value("text").toString().toStdString();
    ASSERT_EQ(redemptions().size(), 2);
    EXPECT_EQ(redemptions()[0].json(), redemptions()[1].json());
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions")).toInt(), 1);

    SecondTill second(server().baseUrl());
    openTable(QStringLiteral("102"), dinner(), QStringLiteral("active"));
    const auto theirs = openCheckout(second.scope, QStringLiteral("102"), QStringLiteral("/payment/cash"));
    CheckoutParts p(theirs->core());
    p.vouchers.tapChip();
    p.vouchers.setCodeText(QStringLiteral("GUTSCHEIN50"));
    p.vouchers.validate();
    ASSERT_TRUE(waitUntil([&] { return p.vouchers.isApplied() && !p.vouchers.isValidating(); }));
    EXPECT_EQ(p.vouchers.balanceText(), QStringLiteral("Aktuelles Guthaben: €12,00"));
    EXPECT_EQ(p.bill.amountDueText(), QStringLiteral("€26,00"));
    await(second.context.paymentController().whenIdle());
}

// A day closing made while a voucher's use is still on its way (the server
// answers the redemption 503): the closing first sends what the till keeps,
// names what still did not arrive and is made only when confirmed again.
// Its figures are what the guests handed over (the voucher's part never as
// cash, and counted as redeemed), and the use that lands afterwards is not
// counted a second time: the next closing finds nothing new.
TEST_F(VoucherRedemption, AClosingWhileAVoucherUseIsOnItsWayNamesItAndCountsItAsTheVoucher)
{
    using namespace std::chrono_literals;
    struct Case {
        const char *code, *seat;
        double cash, voucher;  // handed over: 38,00 in all
    };
    const Case cases[] = {{"GUTSCHEIN10", "101", 28, 10}, {"GUTSCHEIN50", "102", 0, 38}};
    controller().setRedemptionRetryPause(1h);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        toasts.clear();
        const QString code = QString::fromUtf8(c.code);
        openTable(QString::fromUtf8(c.seat), dinner(), QStringLiteral("active"));
        CheckoutScreenState &screen = checkoutOverOrder(QString::fromUtf8(c.seat));
        applyVoucher(code);
        // The booking's use and both sends of the closing fail.
        server().injectReply("POST", QStringLiteral("/api/pos/voucher/redeem"), dev::DevReply::error(503, QStringLiteral("Wartung")), 3);
        screen.processPayment(QStringLiteral("print"));
        ASSERT_TRUE(settled(screen));
        ASSERT_EQ(screen.view(), CheckoutScreenState::View::Success);
        const QString number = bookedNumber();
        const int before = closings();
        const qsizetype sent = redemptions().size();

        ClosingScreenState closing;
        closing.setBranchId(QStringLiteral("1"));
        closing.attach(*m_scope);
        QSignalSpy askedAgain(&closing, &ClosingScreenState::createAskedAgain);
        EXPECT_FALSE(await(closing.createTurnover(false)));
        EXPECT_EQ(redemptions().size(), sent + 1);  // sent first
        EXPECT_EQ(closings(), before);
        EXPECT_EQ(askedAgain.size(), 1);
        EXPECT_TRUE(closing.unsentVoucherUses().contains(QStringLiteral("Gutschein %1 (Rechnung %2)").arg(code, number)))
            << closing.unsentVoucherUses().toStdString();

        // Confirmed again: the use goes first once more, still in vain, and the closing is made.
        const std::optional<QString> id = await(closing.createTurnover(false));
        ASSERT_TRUE(id);
        const QJsonObject made = await(context().apiClient().get(QStringLiteral("/api/pos/turnover/") + id->section(u'/', -1))).object();
        QMap<QString, double> handedOver{{QStringLiteral("Gutschein"), c.voucher}};
        if (c.cash > 0)
            handedOver.insert(QStringLiteral("Bar"), c.cash);
        EXPECT_EQ(moneyByMethod(made), handedOver);
        EXPECT_DOUBLE_EQ(made.value("summary").toObject().value("voucherRedeemedTotal").toDouble(), c.voucher);

        // The use lands afterwards, once, and no later closing counts it again.
        EXPECT_TRUE(await(controller().sendKeptRedemptions()).empty());
        EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions r JOIN invoices i"
                                                             " ON i.id = r.order_id WHERE i.invoice_number = ?"),
                              {number.toLongLong()})
                      .toInt(),
                  1);
        EXPECT_FALSE(await(closing.createTurnover(false)));
        EXPECT_EQ(closings(), before + 1);
        EXPECT_TRUE(toasted(MessageKind::Error, QStringLiteral("Keine Bestellungen für den Abschluss vorhanden.")))
            << toasts.texts().join(u'|').toStdString();
    }
}

// A redemption recorded on an invoice a closing already counted without a
// voucher part (a till that booked it without naming its voucher): the next
// closing takes it up, moved from the invoice's method to the voucher, so
// the two closings add up to what was handed over.
TEST_F(VoucherRedemption, ARedemptionThatLandsAfterItsInvoicesClosingIsCountedInTheNextOne)
{
    openTable(QStringLiteral("101"), dinner(), QStringLiteral("active"));
    CheckoutScreenState &screen = checkoutOverOrder(QStringLiteral("101"));
    screen.processPayment(QStringLiteral("print"));  // 38,00 booked on cash, no voucher named
    ASSERT_TRUE(settled(screen));
    const QString order = dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices"))).value("id").toString();
    ClosingScreenState closing;
    closing.setBranchId(QStringLiteral("1"));
    closing.attach(*m_scope);
    const std::optional<QString> first = await(closing.createTurnover(false));
    ASSERT_TRUE(first);
    await(context().apiClient().post(QStringLiteral("/api/pos/voucher/redeem"),
                                     QJsonObject{{"code", "GUTSCHEIN10"}, {"orderId", order}, {"amountUsed", 10.0}}));
    const std::optional<QString> second = await(closing.createTurnover(false));
    ASSERT_TRUE(second);
    QMap<QString, double> day;
    for (const QString &id : {*first, *second}) {
        const QJsonObject made = await(context().apiClient().get(QStringLiteral("/api/pos/turnover/") + id.section(u'/', -1))).object();
        for (const auto &[method, amount] : moneyByMethod(made).asKeyValueRange())
            day[method] += amount;
        if (id == *second) {
            EXPECT_EQ(moneyByMethod(made), (QMap<QString, double>{{"Gutschein", 10.0}, {"Bar", -10.0}}));
            EXPECT_DOUBLE_EQ(made.value("summary").toObject().value("voucherRedeemedTotal").toDouble(), 10);
        }
    }
    EXPECT_EQ(day, (QMap<QString, double>{{"Gutschein", 10.0}, {"Bar", 28.0}}));
}

// The same with a server still failing when the pause is long: back at the
// table map the till sends the use at once. A warning tapped away ends
// only the warning; the use still lands, once.
TEST_F(VoucherRedemption, AUseThatDidNotArriveIsSentAgainAtTheReturnToTheMap)
{
    using namespace std::chrono_literals;
    controller().setRedemptionRetryPause(1h);
    CheckoutScreenState &screen = withVoucher([](CheckoutVouchersPart &v) {
        v.setCodeText(QStringLiteral("GUTSCHEIN20"));
        v.validate();
    });
    server().injectReply("POST", QStringLiteral("/api/pos/voucher/redeem"), dev::DevReply::error(503, QStringLiteral("Wartung")));
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    ASSERT_EQ(redemptions().size(), 1);
    ASSERT_FALSE(m_scope->toasts().warning().isEmpty()) << toasts.texts().join(u'|').toStdString();
    m_scope->toasts().dismissWarning();  // "OK"
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("GUTSCHEIN20")), 20);

    m_map = std::make_unique<TableMapScreenState>();
    m_map->setBranchId(QStringLiteral("1"));
    m_map->setIntervals(1h, 1h);
    m_map->attach(*m_scope);
    ASSERT_TRUE(waitUntil([&] { return balanceOf(QStringLiteral("GUTSCHEIN20")) == 0; }))
        << redemptions().size() << " redemptions sent";
    ASSERT_TRUE(waitUntil([&] { return controller().runningJobs() == 0; }));
    EXPECT_EQ(redemptions().size(), 2);
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM voucher_redemptions")).toInt(), 1);
    EXPECT_TRUE(m_scope->toasts().warning().isEmpty()) << m_scope->toasts().warning().value("text").toString().toStdString();
}

// 2 × 16,90 at 10 % and 2 × 4,90 at 20 % (43,60), ZEHN takes 10 % off
// (4,36): the checkout, the receipt, the invoice's detail and reprint and
// the day's figures all give 2,77 at 10 % and 1,47 at 20 %, 4,24 in all,
// and a net of 35,00.
TEST_F(VoucherRedemption, ADiscountedBillHasOneVatPerRateOnEveryPaper)
{
    openTable(QStringLiteral("102"),
              {cartLine(QStringLiteral("l1"), QStringLiteral("/product/schnitzel"), QStringLiteral("Wiener Schnitzel"), 2, 0,
                        10, 16.9),
               cartLine(QStringLiteral("l2"), QStringLiteral("/product/bier"), QStringLiteral("Bier 0,5 l"), 2, 0, 20, 4.9)},
              QStringLiteral("active"));
    CheckoutScreenState &screen = checkoutOverOrder(QStringLiteral("102"));
    applyVoucher(QStringLiteral("ZEHN"));
    EXPECT_EQ(parts().bill.amountDueText(), QStringLiteral("€39,24"));
    EXPECT_EQ(parts().bill.netTotalText(), QStringLiteral("€35,00"));
    QStringList shown;
    for (const QVariant &row : parts().bill.taxLines())
        shown << row.toMap().value("rateText").toString() + "=" + row.toMap().value("amountText").toString();
    EXPECT_EQ(shown, (QStringList{"10=€2,77", "20=€1,47"}));

    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    ASSERT_TRUE(waitUntil([&] { return !receipt->jobs().isEmpty(); }));
    // Each figure on its own line (after the simulator's style mark), label first.
    const QStringList printed = receipt->jobs().last().text.split(u'\n');
    const auto line = [&](const QString &label) {
        for (const QString &l : printed) {
            const QString text = l.section(u'|', 1).simplified();
            if (text.startsWith(label))
                return text;
        }
        return QString();
    };
    EXPECT_EQ(line("Zwischensumme:"), "Zwischensumme: € 35,00");
    EXPECT_EQ(line("MwSt gesamt:"), "MwSt gesamt: € 4,24");
    EXPECT_EQ(line("MwSt 10%:"), "MwSt 10%: € 2,77");
    EXPECT_EQ(line("MwSt 20%:"), "MwSt 20%: € 1,47");

    const QString id = dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices")))
                           .value("id")
                           .toString();
    const QJsonObject record = await(context().apiClient().get(QStringLiteral("/api/pos/order/") + id.section(u'/', -1))).object();
    QStringList detail;
    for (const DetailRow &r : totalsRows(Order::fromJson(record)))
        detail << r.label + "=" + r.value;
    EXPECT_EQ(detail.mid(0, 4),
              (QStringList{"Zwischensumme=€35.00", "MwSt 10%=€2.77", "MwSt 20%=€1.47", "MwSt gesamt=€4.24"}));
    const CustomerReceipt again = reprintReceipt(record);
    EXPECT_EQ(vatTotalsLines(again.items, again.taxTotal, again.vatByRate),
              (QList<QPair<QString, double>>{{"MwSt gesamt:", 4.24}, {"MwSt 10%:", 2.77}, {"MwSt 20%:", 1.47}}));

    const QJsonObject day =
        await(context().apiClient().get(QStringLiteral("/api/pos/closing/1/") + QDate::currentDate().toString(Qt::ISODate)))
            .object();
    QStringList closing;
    for (const QJsonValue &t : day.value("taxSummary").toArray())
        closing << QString::number(t.toObject().value("rate").toDouble()) + "=" +
                       QString::number(t.toObject().value("amount").toDouble(), 'f', 2);
    EXPECT_EQ(closing, (QStringList{"10=2.77", "20=1.47"}));
    EXPECT_DOUBLE_EQ(day.value("summary").toObject().value("totalTax").toDouble(), 4.24);
}

}  // namespace
}  // namespace velquarin::test
