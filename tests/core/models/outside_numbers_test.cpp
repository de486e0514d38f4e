// Numbers from the server that the record's fields cannot hold fail the
// record with its format error instead of being cast with undefined results.
#include "models/cart.h"
#include "models/closing.h"
#include "models/invoice.h"
#include "models/order.h"
#include "models/pos_settings.h"
#include "services/payment/checkout_answer.h"
#include "services/payment/checkout_receipt.h"
#include "services/pre_orders/due_pre_orders.h"
#include "services/printing/closing_report.h"
#include "services/printing/print_format.h"
#include "services/printing/print_layouts.h"
#include "services/waiter/addimat_reader_service.h"
#include "utils/money.h"

#include "json_cases.h"

#include <QJsonArray>

#include <cmath>
#include <limits>
#include <numeric>

using namespace velquarin;
using namespace velquarin::test;

TEST(OutsideNumbers, RecordsRefuseNumbersTheirFieldsCannotHold)
{
    // The range of int (up to 2147483647) is the limit here, not the wider bound for amounts: 1e12
    // would still be a valid amount but fails as a baud rate, with either sign.
    expectReadable<AddimatSettings>({
        {"usual baud rate", R"({"baudRate":9600})", true},
        {"baud rate past int", R"({"baudRate":1e12})", false},
        {"negative baud rate past int", R"({"baudRate":-1e12})", false},
    });
    // A fraction is cut and reads, only the size is refused: 2.5 passes, while 3e9 is beyond
    // 2147483647.
    expectReadable<DueItem>({
        {"quantity cut to whole", R"({"productId":"/p/1","quantity":2.5})", true},
        {"quantity past int (the ticket prints an int)", R"({"productId":"/p/1","quantity":3e9})", false},
        {"quantity 1e300", R"({"productId":"/p/1","quantity":1e300})", false},
        {"quantity -1e300", R"({"productId":"/p/1","quantity":-1e300})", false},
    });
    expectReadable<PrinterInfo>({
        {"port", R"({"id":"k","name":"K","ipAddress":"10.0.0.5","port":9100.5})", true},
        {"port past int", R"({"id":"k","name":"K","ipAddress":"10.0.0.5","port":1e10})", false},
    });
    // The second case keeps quantity valid, so the failure can come only from printedQuantity.
    expectReadable<CartItem>({
        {"quantity 1e300", R"({"productId":"/p/1","productName":"X","price":1,"tax":10,"quantity":1e300})", false},
        {"printed -1e300",
         R"({"productId":"/p/1","productName":"X","price":1,"tax":10,"quantity":1,"printedQuantity":-1e300})", false},
    });
}

// Day and interim closings print counts as int and tax rates as whole
// percentages: a count beyond int or a rate no tax can have fails the record.
TEST(OutsideNumbers, ClosingSummariesRefuseCountsAndRatesTheyCannotPrint)
{
    // The cases use both spellings of the keys, paymentMethod with count and paymentMethodName
    // with orderCount, so the int limit has to hold whichever one the answer carries.
    expectReadable<ClosingPaymentSummary>({
        {"count rounded", R"({"paymentMethod":"Bar","count":2.5})", true},
        {"count past int", R"({"paymentMethod":"Bar","count":3e9})", false},
        {"order count past int", R"({"paymentMethodName":"Bar","orderCount":-3e9})", false},
    });
    expectReadable<ClosingCategorySummary>({
        {"quantity past int", R"({"categoryName":"Speisen","totalQuantity":3e9})", false},
    });
    expectReadable<ClosingStaffSummary>({
        {"order count past int", R"({"staffName":"Anna","orderCount":3e9})", false},
    });
    // A rate has a sign rule that amounts do not: -7 is refused, although amounts may go down to
    // -1e12. A fraction such as 5.5 is still a readable rate.
    expectReadable<ClosingTaxSummary>({
        {"usual rate", R"({"rate":19,"amount":1.9})", true},
        {"rate with a fraction", R"({"rate":5.5,"amount":1})", true},
        {"rate 1e19", R"({"rate":1e19,"amount":1})", false},
        {"negative rate", R"({"rate":-7,"amount":1})", false},
    });
    expectReadable<RevenueByPayment>({
        {"count past int", R"({"paymentMethod":"Bar","count":3e9,"amount":1})", false},
    });
}

// Amounts, rates and quantities share one bound, ±1e12: a record with a
// number beyond it fails with its format error, so no cent count, sum or
// label is ever made of it.
TEST(OutsideNumbers, OneBoundForAmountsRatesAndQuantities)
{
    // The values sit close to the limit on purpose. A double holds 1e12 + 1 exactly, so a quantity
    // can be refused one unit past the bound. 9007199254740991 is 2^53 - 1, also an exact whole
    // number, so it fails for its size and not for a fraction.
    const QJsonObject reader{{"at", 1e12}, {"below", -1e12}, {"past", 1.000001e12}, {"far", -1e300},
                             {"many", 1e12 + 1}, {"all", 9007199254740991.0}, {"fewer", -1e12}};
    const JsonReader r(reader, QStringLiteral("figures"));
    // The bound is inclusive at both ends.
    EXPECT_EQ(r.requireDouble("at"), 1e12);
    EXPECT_EQ(r.optMoney("below"), -1e12);
    EXPECT_EQ(r.requireQuantity("fewer"), -1000000000000);
    // The optional readers must throw as well. A default in doubleOr stands in for a missing
    // value, not for one that is out of range; otherwise a broken amount would quietly turn into
    // 0.
    for (const char *key : {"past", "far"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(r.requireDouble(key), JsonFormatError);
        EXPECT_THROW(r.optDouble(key), JsonFormatError);
        EXPECT_THROW(r.doubleOr(key, 0), JsonFormatError);
    }
    EXPECT_THROW(r.requireQuantity("many"), JsonFormatError);
    EXPECT_THROW(r.optQuantity("all"), JsonFormatError);

    const QJsonObject line = obj(R"({"productName":"Bier","quantity":2,"unitPrice":4.9,"total":9.8,"tax":1.63,"taxRate":0.2})");
    // The bound limits size, not smallness: 1e-300 reads as an original total. Code that divides
    // by it has to cope, as the wholePercent and receipt checks further down show.
    expectReadable<OrderItem>({
        {"as booked", line, true},
        {"tax rate 1e19", changed(line, {{"taxRate", 1e19}}), false},
        {"tax 1e17", changed(line, {{"tax", 1e17}}), false},
        {"quantity 2^53 - 1", changed(line, {{"quantity", 9007199254740991.0}}), false},
        {"a tiny original total reads", changed(line, {{"originalTotal", 1e-300}, {"lineDiscount", 1}}), true},
    });
    const QJsonObject invoice = obj(R"({"id":"/order/1","seatId":"/seat/1","sectionId":"/section/1","seatName":"Tisch 1",
        "sectionName":"Saal","invoiceNumber":"1","invoicePrefix":"R-","subtotal":10,"tax":2,"total":12,"tip":0,
        "isPaid":true,"isCanceled":false,"paymentMethod":"Bar","staffName":"Anna","createdAt":"2026-01-01T10:00:00Z",
        "items":[]})");
    // Splits distinguish shape from size. An entry that is no split, or whose amount is text, does
    // not stop the order from reading, but a well-formed split with an amount out of bounds fails
    // the whole order.
    expectReadable<Order>({
        {"as booked", invoice, true},
        {"a trillion", changed(invoice, {{"total", 1e12}}), true},
        {"tax 1e17", changed(invoice, {{"tax", 1e17}}), false},
        {"tip -1e13", changed(invoice, {{"tip", -1e13}}), false},
        {"voucher 1e308", changed(invoice, {{"voucherDiscount", 1e308}}), false},
        {"a split as booked", changed(invoice, {{"paymentSplits", QJsonArray{QJsonObject{{"paymentMethod", "Bar"}, {"amount", 12}}}}}),
         true},
        {"a split of another shape is left out",
         changed(invoice, {{"paymentSplits", QJsonArray{QJsonObject{{"paymentMethod", "Bar"}, {"amount", "viel"}}, 7}}}), true},
        // Once shown as "Bar €inf" in the history.
        {"a split of 1e308", changed(invoice, {{"paymentSplits", QJsonArray{QJsonObject{{"paymentMethod", "Bar"}, {"amount", 1e308}}}}}),
         false},
        {"a split of -1e13", changed(invoice, {{"paymentSplits", QJsonArray{QJsonObject{{"paymentMethod", "Bar"}, {"amount", -1e13}}}}}),
         false},
    });
    const QJsonObject cartLine = obj(R"({"productId":"/p/1","productName":"X","price":1,"tax":10,"quantity":1})");
    // A line is checked figure by figure and then as a whole: price plus sides and modifiers,
    // times quantity. 1e6 × 1e6 is exactly 1e12 and reads. A price of 1 beside a modifier of 1e12
    // is one past the bound and fails, even at quantity 1.
    expectReadable<CartItem>({
        {"a trillion of them", changed(cartLine, {{"quantity", 1e12}}), true},
        {"price 1e17", changed(cartLine, {{"price", 1e17}}), false},
        {"quantity 2^53 - 1", changed(cartLine, {{"quantity", 9007199254740991.0}}), false},
        {"accepted 2e12", changed(cartLine, {{"acceptedQuantity", 2e12}}), false},
        {"a side at 1e17", changed(cartLine, {{"sides", QJsonArray{QJsonObject{{"id", "s"}, {"name", "S"}, {"price", 1e17}}}}}),
         false},
        // Each factor within the bound, what the line comes to beyond it.
        {"price 1e12 × 100000", changed(cartLine, {{"price", 1e12}, {"quantity", 100000}}), false},
        {"price -1e12 × 2", changed(cartLine, {{"price", -1e12}, {"quantity", 2}}), false},
        {"a side of 1e12 on 2 units",
         changed(cartLine, {{"quantity", 2}, {"sides", QJsonArray{QJsonObject{{"id", "s"}, {"name", "S"}, {"price", 1e12}}}}}), false},
        {"a modifier of 1e12 beside the price",
         changed(cartLine, {{"modifiers", QJsonArray{QJsonObject{{"id", "m"}, {"name", "M"}, {"price", 1e12}, {"type", "add"}}}}}),
         false},
        {"a trillion at the bound", changed(cartLine, {{"price", 1e6}, {"quantity", 1e6}}), true},
    });
    // What a cart's lines come to together holds to the bound as well: no
    // sum of them (the checkout's totals, its VAT in cents) can overflow.
    const QJsonObject cart = obj(R"({"id":"c1","seatId":"/seat/1","createdAt":"2026-01-01T10:00:00Z",
        "updatedAt":"2026-01-01T10:00:00Z","items":[]})");
    // Tax alternates between 19 and 7 because items.size() is taken before the append, so two
    // lines fall under different rates.
    const auto withLines = [&](std::initializer_list<std::pair<double, qint64>> lines) {
        QJsonArray items;
        for (const auto &[price, quantity] : lines)
            items.append(changed(cartLine, {{"price", price}, {"quantity", quantity}, {"tax", items.size() % 2 ? 7 : 19}}));
        return changed(cart, {{"items", items}});
    };
    // The magnitudes are added, not the signed amounts: -1e12 and 1e12 cancel to 0 but still fail,
    // whereas 5e11 twice is exactly 1e12 and reads. Bounding the magnitudes keeps every partial
    // sum in range, in whatever order or grouping the lines are added.
    expectReadable<Cart>({
        {"two lines at a trillion together", withLines({{5e11, 1}, {5e11, 1}}), true},
        {"the server cart that overflowed the checkout's VAT", withLines({{1e12, 100000}, {1e12, 100000}}), false},
        {"two lines at the bound, past it together", withLines({{1e12, 1}, {1e12, 1}}), false},
        {"a refund and a sale past it together", withLines({{-1e12, 1}, {1e12, 1}}), false},
    });
    // Each failing case sends a single figure, so nothing else can be the cause of the refusal.
    expectReadable<ClosingSummary>({
        {"usual", R"({"totalRevenue":1234.5,"voucherSalesTotal":50})", true},
        {"revenue 1e300", R"({"totalRevenue":1e300})", false},
        {"voucher sales 1e308", R"({"voucherSalesTotal":1e308})", false},
    });
    // A confidence is no amount, yet it is held to a limit too: 0.87 reads and 1e307 does not.
    expectReadable<InvoiceAccountSuggestion>({
        {"usual", R"({"code":"4930","label":"Bürobedarf","confidence":0.87})", true},
        {"confidence 1e307", R"({"code":"4930","label":"Bürobedarf","confidence":1e307})", false},
    });
    expectReadable<InvoicePosition>({
        {"confidence 1e307", R"({"n":1,"suggestionConfidence":1e307})", false},
        {"quantity 1e17", R"({"n":1,"quantity":1e17})", false},
    });

    // The booking answer the receipt is printed from, and the amount of the QR page.
    const auto receiptOf = [](const char *answer) {
        // The other arguments stay fixed, so the outcome depends on the answer alone. Building the
        // receipt is what triggers the checks here, which is why these cases do not go through
        // expectReadable.
        return checkoutReceipt(obj(answer), {}, false, QStringLiteral("http://s"));
    };
    EXPECT_THROW(receiptOf(R"({"items":[{"productName":"A","unitPrice":2,"taxRate":1e19}]})"), JsonFormatError);
    EXPECT_THROW(receiptOf(R"({"items":[{"productName":"A","unitPrice":1e17}]})"), JsonFormatError);
    // The receipt applies the same line and sum rules as the cart. 1e12 × 100000 is 1e17 euros or
    // 1e19 cents, more than the roughly 9.22e18 a qint64 holds. The product counts even if the
    // line names a harmless total: 2 × 1e12 with a total of 1 is refused.
    const struct {
        const char *name;
        const char *answer;
        bool readable;
    } answers[] = {
        {"lines as booked", R"({"tax":3,"items":[{"unitPrice":10,"quantity":2,"taxRate":19},{"unitPrice":5,"taxRate":7}]})", true},
        // Once a signed overflow in the receipt's VAT by rate.
        {"the lines that overflowed the receipt's VAT",
         R"({"tax":1,"items":[{"unitPrice":1e12,"quantity":100000,"taxRate":19},{"unitPrice":1e12,"quantity":100000,"taxRate":7}]})",
         false},
        {"a line's quantity × unit price past the bound, whatever total it names",
         R"({"items":[{"unitPrice":1e12,"quantity":2,"total":1}]})", false},
        {"two lines at the bound, past it together", R"({"tax":1,"items":[{"total":1e12},{"total":-1e12}]})", false},
        {"a split paid as booked", R"({"paymentSplits":[{"paymentMethod":"Bar","amount":12.5},{"amount":"x"}]})", true},
        // Once a 309-character payment line on the receipt and its reprint.
        {"a split of 1e300", R"({"paymentSplits":[{"paymentMethod":"Bar","amount":1e300}]})", false},
    };
    for (const auto &c : answers) {
        SCOPED_TRACE(c.name);
        if (c.readable)
            EXPECT_NO_THROW(receiptOf(c.answer));
        else
            EXPECT_THROW(receiptOf(c.answer), JsonFormatError);
    }
    // A split with unusable parts still gets its place in the payment text: the missing method
    // becomes "Unbekannt" and the text amount becomes €0,00.
    EXPECT_EQ(receiptOf(R"({"paymentSplits":[{"paymentMethod":"Bar","amount":12.5},{"amount":"x"}]})").paymentMethod,
              QString::fromUtf8("Bar €12,50 + Unbekannt €0,00"));
    // The QR amount falls back where the receipt would throw. A total out of bounds is passed over
    // for subtotal plus tax, 10 + 2.5 = 12.50. In the second answer those are out of bounds as
    // well, which leaves 0.00.
    EXPECT_EQ(qrAmount(obj(R"({"total":1e300,"subtotal":10,"tax":2.5})"), 0), "12.50");
    EXPECT_EQ(qrAmount(obj(R"({"total":"1e308","subtotal":1e308,"tax":1e308})"), 0), "0.00");
}

// What is made of figures within the bound stays defined: no integer cast
// past its range, no NaN share, no text of 300 digits.
TEST(OutsideNumbers, FiguresWithinTheBoundPrintAndShareAsNumbers)
{
    // Whole rates print without decimals, others with two and a comma. 1e19 is more than a qint64
    // can hold, so the label must not be made through a cast to one.
    EXPECT_EQ(formatTaxRateLabel(19), "19");
    EXPECT_EQ(formatTaxRateLabel(5.5), "5,50");
    EXPECT_EQ(formatTaxRateLabel(1e12), "1000000000000");
    EXPECT_EQ(formatTaxRateLabel(1e19), "10000000000000000000");

    // Cents are rounded, not cut: 12.345 gives 1235. The money bound of 1e12 euros is 1e14 cents,
    // far inside qint64. Larger input stops at the ends of the type, since 1e17 euros would need
    // 1e19 cents, and NaN becomes 0.
    EXPECT_EQ(toCents(12.345), 1235);
    EXPECT_EQ(toCents(-kMaxMoney), -100000000000000);
    EXPECT_EQ(toCents(1e17), std::numeric_limits<qint64>::max());
    EXPECT_EQ(toCents(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(toCents(std::nan("")), 0);

    // 1 of 8 is 12.5 percent and rounds to 13. A whole of 0 has no percentage, and neither has one
    // of 1e-300, where the result would be about 1e302 and fit no integer.
    EXPECT_EQ(wholePercent(1, 8), 13);
    EXPECT_EQ(wholePercent(25, 100), 25);
    EXPECT_EQ(wholePercent(1, 0), std::nullopt);
    EXPECT_EQ(wholePercent(1, 1e-300), std::nullopt);

    // An empty expected list means that only the sum is checked, because the single shares are not
    // pinned down for those weights.
    struct Share {
        const char *name;
        qint64 total;
        std::vector<double> weights;
        std::vector<qint64> expected;
    } shares[] = {
        {"in proportion, the cent to the larger remainder", 100, {1, 2}, {33, 67}},
        {"an order tax of 1e7 euros over weights whose sum overflows", 1000000000, {1e308, 1e308}, {500000000, 500000000}},
        {"a weight that is no number", 101, {std::nan(""), 1}, {51, 50}},
        {"weights that nearly cancel", 100, {1, -1 + 1e-17, 1e-300}, {}},
    };
    // For 100 over {1, 2} the exact shares are 33.33 and 66.67; cut to 33 and 66 they leave one
    // cent, which goes to the larger remainder. A NaN weight makes proportions meaningless, so 101
    // is split evenly, with the odd cent going to the first. In the last case -1 + 1e-17 rounds to
    // -1, so the weights sum to just 1e-300 and a plain division would give shares near 1e302.
    for (const Share &c : shares) {
        SCOPED_TRACE(c.name);
        const std::vector<qint64> got = shareCents(c.total, c.weights);
        // The invariant that holds for all the weights tried here: the shares add up to the total,
        // so no cent is lost or invented.
        EXPECT_EQ(std::accumulate(got.begin(), got.end(), qint64{0}), c.total);
        if (!c.expected.empty())
            EXPECT_EQ(got, c.expected);
    }

    // The receipt: a quantity past 32 bits prints whole; a discount on a
    // line whose original total is all but 0 gives no percentage.
    const CustomerReceipt receipt = checkoutReceipt(
        obj(R"({"items":[{"productName":"Schraube","unitPrice":0.01,"quantity":4294967297,"taxRate":0.19},
                         {"productName":"Probe","unitPrice":0,"total":0,"originalTotal":1e-300,"lineDiscount":1}]})"),
        {}, false, QStringLiteral("http://s"));
    ASSERT_EQ(receipt.items.size(), 2);
    // 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits. At 0.01 each the
    // line comes to 42949672.97, well within the bound, so the receipt accepts it.
    EXPECT_EQ(receipt.items[0].quantity, 4294967297.0);
    const QByteArray printed = buildCustomerReceipt(PrinterProfile::wide(), receipt);
    EXPECT_TRUE(printed.contains("4294967297x")) << printed.toStdString();
    // With no percentage to show, the text runs straight from "Rabatt" to "(statt"; a figure
    // between them would break this match.
    EXPECT_TRUE(printed.contains("Rabatt (statt")) << printed.toStdString();
}
