// The day closing adds up: invoices booked through the stand-in's own
// routes, with the bodies the till sends, and the open figures, the
// closing and the next day's figures checked to the cent against what the
// stand-in answered for each booking.
#include "closing_fixture.h"

#include "config/server_config.h"
#include "models/closing.h"
#include "providers/closing_providers.h"
#include "support/dev_server_fixture.h"

#include <QDate>
#include <QJsonArray>

#include <cmath>
#include <map>

namespace velquarin {
namespace {

using test::book;
using test::line;
using test::paidWith;
using test::today;

qint64 cents(double euros) { return std::llround(euros * 100.0); }

// What the test expects, summed from the stand-in's answers.
struct Expected {
    qint64 revenue = 0, tax = 0, tips = 0, canceledValue = 0, voucherSales = 0, redeemed = 0;
    int paid = 0, canceled = 0, voucherCount = 0;
    std::map<double, qint64> taxByRate;
    std::map<QString, std::pair<int, qint64>> payments;  // name -> count, amount

    void paidInvoice(const QJsonObject &invoice, std::vector<std::pair<QString, qint64>> parts)
    {
        ++paid;
        revenue += cents(invoice.value("total").toDouble());
        tips += cents(invoice.value("tip").toDouble());
        tax += cents(invoice.value("tax").toDouble());
        for (const auto &t : invoice.value("taxes").toArray())
            taxByRate[t.toObject().value("rate").toDouble()] += cents(t.toObject().value("tax").toDouble());
        for (const auto &[name, amount] : parts) {
            ++payments[name].first;
            payments[name].second += amount;
        }
    }
    void canceledInvoice(const QJsonObject &invoice)
    {
        ++canceled;
        canceledValue += cents(invoice.value("total").toDouble());
    }
};

class ClosingAddsUp : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    }

    QJsonObject post(const QString &path, const QJsonObject &body)
    {
        return test::await(context().apiClient().post(path, body)).object();
    }

    QJsonObject book(const QString &seat, std::vector<CartItem> lines, CheckoutRequest pay)
    {
        return test::book(context(), seat, std::move(lines), std::move(pay));
    }

    QJsonObject sellVoucher(const QString &type, double amount)
    {
        return post("/api/pos/voucher/sell", {{"type", type},
                                              {"amount", amount},
                                              {"paymentId", "/payment/cash"},
                                              {"branchId", "/branch/1"},
                                              {"staffId", "/staff/1"},
                                              {"staffName", "Anna Berger"},
                                              {"customerName", QJsonValue::Null},
                                              {"customerEmail", QJsonValue::Null}});
    }

    QJsonObject openFiguresJson()
    {
        return test::await(context().apiClient().get("/api/pos/closing/1/" + today())).object();
    }
    ClosingData openFigures()
    {
        AsyncValue<ClosingData> &figures = context().closingDataProvider("1", today());
        figures.invalidate();
        return test::await(figures.future());
    }

    static void expectFigures(const ClosingData &c, const Expected &e)
    {
        const ClosingSummary &s = c.summary;
        EXPECT_EQ(s.paidOrders, e.paid);
        EXPECT_EQ(s.canceledOrders, e.canceled);
        EXPECT_EQ(s.totalOrders, e.paid + e.canceled);
        EXPECT_EQ(cents(s.totalRevenue), e.revenue);
        EXPECT_EQ(cents(s.totalTax), e.tax);
        EXPECT_EQ(cents(s.canceledValue), e.canceledValue);
        EXPECT_EQ(cents(s.voucherSalesTotal), e.voucherSales);
        EXPECT_EQ(s.voucherSalesCount, e.voucherCount);
        EXPECT_EQ(cents(s.voucherRedeemedTotal), e.redeemed);
        if (e.paid > 0)
            EXPECT_EQ(cents(s.averageOrder), std::llround(static_cast<double>(e.revenue) / e.paid));

        std::map<double, qint64> taxes;
        qint64 taxLines = 0;
        for (const auto &t : c.taxSummary) {
            taxes[t.rate] += cents(t.amount);
            taxLines += cents(t.amount);
        }
        EXPECT_EQ(taxes, e.taxByRate);
        EXPECT_EQ(taxLines, cents(s.totalTax));

        std::map<QString, std::pair<int, qint64>> payments;
        qint64 paymentLines = 0;
        for (const auto &p : c.revenueByPayment) {
            payments[p.paymentMethod] = {p.count, cents(p.amount)};
            paymentLines += cents(p.amount);
        }
        EXPECT_EQ(payments, e.payments);
        // Every payment line together: the revenue plus the tips.
        EXPECT_EQ(paymentLines, e.revenue + e.tips);
        ASSERT_EQ(c.paymentSummary.size(), c.revenueByPayment.size());
        for (std::size_t i = 0; i < c.paymentSummary.size(); ++i)
            EXPECT_EQ(cents(c.paymentSummary[i].amount), cents(c.revenueByPayment[i].amount));
    }
};

TEST_F(ClosingAddsUp, OpenFiguresClosingAndTheNextDayAddUpToTheCent)
{
    Expected e;
    // Two cash invoices, one at 10 %, one at 20 %.
    const QJsonObject food = book("103", {line("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10)},
                                  paidWith("/payment/cash"));
    const QJsonObject drinks = book("104", {line("/product/bier", "Bier 0,5 l", 3, 4.9, 20)}, paidWith("/payment/cash"));

    // A card invoice with a tip.
    CheckoutRequest card = paidWith("/payment/card");
    card.tipAmount = 2.4;
    card.transactionCode = "000123";
    const QJsonObject withTip = book("105",
                                     {line("/product/burger", "Hausburger", 1, 14.5, 10),
                                      line("/product/cola", "Cola 0,33 l", 2, 4.2, 20)},
                                     card);
    e.paidInvoice(withTip, {{"Karte", cents(withTip.value("total").toDouble()) + 240}});

    // Split: 10.00 in cash, the rest by card.
    CheckoutRequest split = paidWith("/payment/cash");
    const double splitTotal = 2 * 5.9 + 2 * 4.2;  // 20.20
    split.paymentSplits = std::vector<PaymentSplit>{{"/payment/cash", 10.0}, {"/payment/card", splitTotal - 10.0}};
    const QJsonObject splitInvoice = book("106",
                                          {line("/product/tomatensuppe", "Tomatensuppe", 2, 5.9, 10),
                                           line("/product/veltliner", "Grüner Veltliner 1/8", 2, 4.2, 20)},
                                          split);
    ASSERT_EQ(cents(splitInvoice.value("total").toDouble()), cents(splitTotal));
    e.paidInvoice(splitInvoice, {{"Bar", 1000}, {"Karte", cents(splitTotal) - 1000}});

    // A value voucher of 20.00 sold, then used on an invoice paid in cash for the rest.
    const QJsonObject valueVoucher = sellVoucher("value", 20.0);
    ++e.voucherCount;
    e.voucherSales += 2000;
    const QJsonObject withVoucher = book("107",
                                         {line("/product/kaiserschmarrn", "Kaiserschmarrn", 2, 8.9, 10),
                                          line("/product/apfelsaft", "Apfelsaft gespritzt", 2, 3.9, 20)},
                                         paidWith("/payment/cash"));
    post("/api/pos/voucher/redeem", {{"code", valueVoucher.value("code")},
                                     {"orderId", withVoucher.value("id")},
                                     {"amountUsed", 20.0},
                                     {"orderTotal", withVoucher.value("total")},
                                     {"staffId", "/staff/1"},
                                     {"staffName", "Anna Berger"}});
    e.redeemed += 2000;
    e.paidInvoice(withVoucher, {{"Gutschein", 2000}, {"Bar", cents(withVoucher.value("total").toDouble()) - 2000}});

    // A percentage voucher travels with the checkout.
    const QJsonObject percentVoucher = sellVoucher("percentage", 10);
    CheckoutRequest percent = paidWith("/payment/cash");
    percent.voucherCode = percentVoucher.value("code").toString();
    const QJsonObject withPercent = book("108", {line("/product/apfelstrudel", "Apfelstrudel", 3, 5.5, 10)}, percent);
    e.paidInvoice(withPercent, {{"Bar", cents(withPercent.value("total").toDouble())}});

    // Special bookings: breakage at the checkout's special seat and a staff meal.
    const QJsonObject breakage =
        book("special-bruch-1", {line("/product/veltliner", "Grüner Veltliner 1/8", 2, 4.2, 20)}, paidWith("none"));
    ASSERT_TRUE(breakage.value("isSpecialOrder").toBool());
    post("/api/pos/special-order",
         {{"type", "personal"},
          {"items", QJsonArray{QJsonObject{{"productId", "/product/schnitzel"},
                                           {"productName", "Wiener Schnitzel"},
                                           {"quantity", 1},
                                           {"price", 16.9},
                                           {"tax", 10}}}},
          {"branchId", "/branch/1"},
          {"staffId", "/staff/1"},
          {"staffName", "Anna Berger"},
          {"notes", ""}});

    // One invoice cancelled, another restored (its table opens again).
    post("/api/pos/orders/cancel", {{"orderId", drinks.value("id")}, {"reason", "Falsch boniert"}});
    post("/api/pos/orders/restore", {{"orderId", food.value("id")}});
    e.canceledInvoice(drinks);
    e.canceledInvoice(food);

    const ClosingData before = openFigures();
    expectFigures(before, e);
    ASSERT_EQ(before.specialTransactions.size(), 2u);
    EXPECT_EQ(before.specialTransactions[0].category, "Bruch");
    EXPECT_EQ(cents(before.specialTransactions[0].amount), 840);
    EXPECT_EQ(before.specialTransactions[1].category, "Personalessen");
    EXPECT_EQ(cents(before.specialTransactions[1].amount), 1690);
    const QJsonObject beforeJson = openFiguresJson();

    // Closing the day freezes exactly these figures.
    const QJsonObject created = post("/api/pos/turnover/create", {{"date", today()},
                                                                   {"branchId", "1"},
                                                                   {"staffId", "1"},
                                                                   {"staffName", "Demo Benutzer"},
                                                                   {"isAutomated", false}});
    EXPECT_EQ(created.value("turnoverData").toObject().value("includedOrderCount").toInt(), e.paid + e.canceled);
    const QString turnoverId = created.value("turnoverId").toString();
    ASSERT_FALSE(turnoverId.isEmpty());

    const ClosingData empty = openFigures();
    expectFigures(empty, Expected{});
    EXPECT_TRUE(empty.specialTransactions.empty());
    EXPECT_TRUE(empty.staffSummary.empty());

    try {
        post("/api/pos/turnover/create", {{"date", today()}, {"branchId", "1"}, {"staffId", "1"},
                                          {"staffName", "Demo Benutzer"}, {"isAutomated", false}});
        ADD_FAILURE() << "a second closing of the same day was created";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.response()->object().value("error").toString(), "No new orders");
    }

    const QJsonObject storedJson = test::await(context().apiClient().get("/api/pos/turnover/" + turnoverId.section('/', -1))).object();
    for (const QString &key : beforeJson.keys())
        EXPECT_EQ(storedJson.value(key), beforeJson.value(key)) << key.toStdString();
    const ClosingData stored = test::await(fetchStoredClosing(context().apiClient(), turnoverId));
    expectFigures(stored, e);

    const auto history = test::await(context().turnoverHistoryProvider("1").future());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, turnoverId);
    EXPECT_TRUE(history[0].isFinalized());
    EXPECT_EQ(cents(history[0].totalRevenue), e.revenue);
    EXPECT_EQ(history[0].totalCanceledOrders, 2);

    // An invoice booked afterwards belongs to the next closing only.
    const QJsonObject later = book("109", {line("/product/mineral", "Mineralwasser 0,5 l", 1, 3.5, 20)},
                                   paidWith("/payment/cash"));
    Expected next;
    next.paidInvoice(later, {{"Bar", 350}});
    expectFigures(openFigures(), next);
    expectFigures(test::await(fetchStoredClosing(context().apiClient(), turnoverId)), e);
}

}  // namespace
}  // namespace velquarin
