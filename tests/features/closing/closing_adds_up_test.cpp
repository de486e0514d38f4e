// The closings add up. A day is booked through the till's own checkout
// screen and services against the stand-in (cash, a card on the ZVT
// simulator with a tip, a split, vouchers of both kinds, a discount with a
// value voucher, a card top-up, a voucher sale, an expense, cancellations
// and restores after an interim closing and after a day closing), and the
// test keeps its own ledger of the money handed over per payment method.
// Every figure of the interim closings, the day closing and the first
// closings after it is checked against that ledger to the cent — never
// against a figure the stand-in computed from the same rows.
#include "../checkout/payment/payment_fixture.h"
#include "closing_fixture.h"
#include "zvt_simulator.h"

#include "checkout/presentation/checkout_discount_part.h"
#include "checkout/presentation/checkout_split_part.h"
#include "checkout/presentation/checkout_vouchers_part.h"
#include "dev_json.h"
#include "models/closing.h"
#include "models/shift_closure.h"
#include "providers/closing_providers.h"
#include "services/closing_service.h"
#include "services/expense_service.h"
#include "services/order_history_service.h"
#include "services/voucher_sale_service.h"
#include "card_top_up/presentation/card_top_up_screen_state.h"

#include <QDate>

#include <cmath>
#include <map>
#include <set>

namespace velquarin::test {
namespace {

using namespace std::chrono_literals;

qint64 cents(double euros) { return std::llround(euros * 100.0); }

// The VAT in a gross amount at a rate, to the cent.
qint64 vatIn(qint64 gross, double rate) { return std::llround(double(gross) * rate / (100.0 + rate)); }

// One invoice as the test handed it over.
struct Handed {
    QString id;
    qint64 value = 0;  // what the guest owed after discount and percentage voucher
    qint64 tip = 0;
    std::map<double, qint64> tax;
    std::vector<std::pair<QString, qint64>> money;  // per method, the tip in it; a value voucher under "Gutschein"
    qint64 voucher = 0;                              // what a value voucher paid
    qint64 quantity = 0, lineGross = 0;              // the lines, before any reduction
};

// What one chain of closings (the day's, or Anna's interim ones) has not
// closed yet.
struct Ledger {
    qint64 revenue = 0, tips = 0, canceledValue = 0, voucherSales = 0, redeemed = 0, staffRevenue = 0;
    int paid = 0, canceled = 0, voucherCount = 0, staffCount = 0;
    qint64 quantity = 0, lineGross = 0;
    std::map<double, qint64> tax;
    std::map<QString, std::pair<int, qint64>> payments;  // name -> count, amount
    std::set<QString> open;                              // paid since this chain's last closing

    void apply(const Handed &h, int sign)
    {
        revenue += sign * h.value;
        tips += sign * h.tip;
        redeemed += sign * h.voucher;
        staffRevenue += sign * h.value;
        quantity += sign * h.quantity;
        lineGross += sign * h.lineGross;
        for (const auto &[rate, t] : h.tax)
            tax[rate] += sign * t;
        for (const auto &[name, amount] : h.money)
            payments[name].second += sign * amount;
    }
    void countOnce(const Handed &h, int by)
    {
        paid += by;
        staffCount += by;
        std::set<QString> names;
        for (const auto &part : h.money)
            names.insert(part.first);
        for (const QString &name : names)
            payments[name].first += by;
    }
    void paidInvoice(const Handed &h)
    {
        apply(h, 1);
        countOnce(h, 1);
        open.insert(h.id);
    }
    // Paid in this chain's open period: it never counted. Counted by an
    // earlier closing: this one takes it back.
    void cancelled(const Handed &h)
    {
        apply(h, -1);
        if (open.erase(h.id))
            countOnce(h, -1);
        ++canceled;
        canceledValue += h.value;
    }
    void sold(const QString &method, qint64 amount)
    {
        voucherSales += amount;
        ++voucherCount;
        ++payments[method].first;
        payments[method].second += amount;
    }
    void closed() { *this = Ledger{}; }
};

template <typename K, typename V>
std::map<K, V> withoutZeros(std::map<K, V> m)
{
    std::erase_if(m, [](const auto &e) { return e.second == V{}; });
    return m;
}

class ClosingAddsUp : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        terminal = std::make_unique<sim::ZvtSimulator>();
        ASSERT_TRUE(terminal->listen(0));
        QSqlDatabase &db = server().db();
        QJsonObject generic =
            dev::jsonObject(dev::scalar(db, QStringLiteral("SELECT data FROM zvt_settings WHERE vendor = 'generic'")));
        generic.insert(QStringLiteral("port"), terminal->port());
        dev::exec(db, QStringLiteral("UPDATE zvt_settings SET data = ? WHERE vendor = 'generic'"), {dev::jsonText(generic)});
        QJsonObject t =
            dev::jsonObject(dev::scalar(db, QStringLiteral("SELECT data FROM zvt_terminals WHERE id = '/zvt-terminal/1'")));
        t.insert(QStringLiteral("port"), terminal->port());
        dev::exec(db, QStringLiteral("UPDATE zvt_terminals SET data = ? WHERE id = '/zvt-terminal/1'"), {dev::jsonText(t)});
    }

    // Pays the table through the checkout screen; `prepare` taps what the
    // cashier taps before "Bezahlen". The booked invoice's id.
    QString payAtCheckout(const QString &seat, std::vector<CartItem> lines,
                          const std::function<void(CheckoutParts &)> &prepare, std::optional<double> tip = {})
    {
        openTable(seat, std::move(lines));
        CheckoutScreenState &screen = openCheckoutScreen(seat);
        prepare(parts());
        const int before = invoices();
        screen.processPayment(QStringLiteral("print"));
        if (tip) {
            EXPECT_TRUE(waitUntil([&] { return screen.isTipDialogOpen(); }));
            screen.answerTip(*tip);
        }
        EXPECT_TRUE(settled(screen));
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
        EXPECT_EQ(invoices(), before + 1);
        return lastInvoice();
    }
    // Pays a table a restore opened again, in cash; the new invoice's id.
    QString payReopened(const QString &seat)
    {
        CheckoutScreenState &screen = openCheckoutScreen(seat);
        screen.processPayment(QStringLiteral("print"));
        EXPECT_TRUE(settled(screen));
        return lastInvoice();
    }
    QString lastInvoice()
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT id FROM invoices ORDER BY rowid DESC LIMIT 1")).toString();
    }
    static void applyVoucher(CheckoutParts &p, const QString &code)
    {
        p.vouchers.tapChip();
        p.vouchers.setCodeText(code);
        p.vouchers.validate();
        EXPECT_TRUE(waitUntil([&] { return p.vouchers.isApplied() && !p.vouchers.isValidating(); }));
    }

    // Both chains learn of a paid invoice.
    void paid(Handed h, const QString &id)
    {
        h.id = id;
        handed[id] = h;
        day.paidInvoice(h);
        interim.paidInvoice(h);
    }
    void cancelled(const QString &id)
    {
        day.cancelled(handed[id]);
        interim.cancelled(handed[id]);
    }

    static Handed invoiceOf(const std::vector<CartItem> &lines, qint64 value, std::vector<std::pair<QString, qint64>> money,
                            qint64 tip = 0, qint64 voucher = 0)
    {
        Handed h;
        h.value = value;
        h.tip = tip;
        h.voucher = voucher;
        h.money = std::move(money);
        std::map<double, qint64> grossByRate;
        for (const CartItem &l : lines) {
            grossByRate[l.tax] += cents(l.price) * l.quantity;
            h.quantity += l.quantity;
            h.lineGross += cents(l.price) * l.quantity;
        }
        // A reduction lowers each rate in proportion (the tests give it one rate).
        for (const auto &[rate, gross] : grossByRate)
            h.tax[rate] = vatIn(grossByRate.size() == 1 ? value : gross, rate);
        return h;
    }

    void checkDay(const ClosingData &c, const Ledger &e)
    {
        const ClosingSummary &s = c.summary;
        EXPECT_EQ(s.paidOrders, e.paid);
        EXPECT_EQ(s.canceledOrders, e.canceled);
        EXPECT_EQ(s.totalOrders, e.paid + e.canceled);
        EXPECT_EQ(cents(s.totalRevenue), e.revenue);
        EXPECT_EQ(cents(s.totalTips), e.tips);
        EXPECT_EQ(cents(s.canceledValue), e.canceledValue);
        EXPECT_EQ(cents(s.voucherSalesTotal), e.voucherSales);
        EXPECT_EQ(s.voucherSalesCount, e.voucherCount);
        EXPECT_EQ(cents(s.voucherRedeemedTotal), e.redeemed);
        EXPECT_EQ(cents(s.averageOrder), e.paid > 0 ? std::llround(double(e.revenue) / e.paid) : 0);
        std::map<QString, std::pair<int, qint64>> lines;
        for (const RevenueByPayment &p : c.revenueByPayment)
            lines[p.paymentMethod] = {p.count, cents(p.amount)};
        EXPECT_EQ(withoutZeros(lines), withoutZeros(e.payments));
        checkLists(c.paymentSummary, c.taxSummary, c.staffSummary, c.categorySummary, s.totalTax, e);
    }
    void checkInterim(const ShiftClosureData &c, const Ledger &e)
    {
        const ShiftClosureSummary &s = c.summary;
        EXPECT_EQ(s.paidOrders, e.paid);
        EXPECT_EQ(s.canceledOrders, e.canceled);
        EXPECT_EQ(s.totalOrders, e.paid + e.canceled);
        EXPECT_EQ(cents(s.totalRevenue), e.revenue);
        EXPECT_EQ(cents(s.totalTips), e.tips);
        EXPECT_EQ(cents(s.canceledValue), e.canceledValue);
        checkLists(c.paymentSummary, c.taxSummary, c.staffSummary, c.categorySummary, s.totalTax, e);
    }
    template <typename List>
    void checkLists(const List &payments, const std::vector<ClosingTaxSummary> &taxes,
                    const std::vector<ClosingStaffSummary> &staff, const std::vector<ClosingCategorySummary> &categories,
                    double totalTax, const Ledger &e)
    {
        std::map<QString, std::pair<int, qint64>> lines;
        for (const ClosingPaymentSummary &p : payments)
            lines[p.name] = {p.count, cents(p.amount)};
        EXPECT_EQ(withoutZeros(lines), withoutZeros(e.payments));
        std::map<double, qint64> byRate;
        qint64 taxSum = 0;
        for (const ClosingTaxSummary &t : taxes) {
            byRate[t.rate] += cents(t.amount);
            taxSum += cents(t.amount);
        }
        EXPECT_EQ(withoutZeros(byRate), withoutZeros(e.tax));
        qint64 expectedTax = 0;
        for (const auto &[rate, t] : e.tax)
            expectedTax += t;
        EXPECT_EQ(cents(totalTax), expectedTax);
        EXPECT_EQ(taxSum, expectedTax);
        std::map<QString, std::pair<int, qint64>> people;
        for (const ClosingStaffSummary &m : staff)
            people[m.staffName] = {m.orderCount, cents(m.totalRevenue)};
        std::map<QString, std::pair<int, qint64>> expectedPeople{{QStringLiteral("Anna Berger"), {e.staffCount, e.staffRevenue}}};
        EXPECT_EQ(withoutZeros(people), withoutZeros(expectedPeople));
        qint64 quantity = 0, lineGross = 0;
        for (const ClosingCategorySummary &c : categories) {
            quantity += c.totalQuantity;
            lineGross += cents(c.totalRevenue);
        }
        EXPECT_EQ(quantity, e.quantity);
        EXPECT_EQ(lineGross, e.lineGross);
    }

    ClosingData openFigures()
    {
        AsyncValue<ClosingData> &figures = context().closingDataProvider(BranchId::from(u"1"), today());
        figures.invalidate();
        return await(figures.future());
    }
    QJsonObject closeDay()
    {
        ClosingService service(context().apiClient(), prefs());
        const QJsonObject body{{"date", today()}, {"branchId", "1"}, {"staffId", "1"}, {"staffName", "Demo Benutzer"},
                               {"isAutomated", false}};
        return await(service.createTurnover(BranchId::from(u"1"), body)).object();
    }
    ShiftClosureData closeInterim()
    {
        ClosingService service(context().apiClient(), prefs());
        const QJsonObject body{{"date", today()},           {"branchId", "1"},
                               {"staffIds", QJsonArray{"/staff/1"}}, {"staffNames", QJsonArray{"Anna Berger"}},
                               {"createdByStaffId", "1"},     {"createdByStaffName", "Demo Benutzer"}};
        const QJsonObject answer = await(service.createShiftClosure(BranchId::from(u"1"), body)).object();
        return await(context().shiftClosureDetailProvider(answer.value("shiftClosureId").toString()).future());
    }

    std::unique_ptr<sim::ZvtSimulator> terminal;
    std::map<QString, Handed> handed;
    Ledger day, interim;
};

CartItem item(const char *id, const char *product, const char *name, qint64 quantity, double price, double tax)
{
    return cartLine(QString::fromUtf8(id), QString::fromUtf8(product), QString::fromUtf8(name), quantity, quantity, tax,
                    price);
}

TEST_F(ClosingAddsUp, InterimAndDayClosingsMatchTheMoneyHandedOver)
{
    // Cash: 2 × 16,90 + 4,20.
    const std::vector<CartItem> dinner{item("a", "/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10),
                                       item("b", "/product/cola", "Cola 0,33 l", 1, 4.2, 20)};
    const QString cashInvoice = payAtCheckout("101", dinner, [](CheckoutParts &) {});
    paid(invoiceOf(dinner, 3800, {{"Bar", 3800}}), cashInvoice);

    // Card on the terminal with a 2,00 tip: 14,50 + 4,20, charged 20,70.
    const std::vector<CartItem> burger{item("a", "/product/burger", "Hausburger", 1, 14.5, 10),
                                       item("b", "/product/cola", "Cola 0,33 l", 1, 4.2, 20)};
    const QString cardInvoice =
        payAtCheckout("102", burger, [](CheckoutParts &p) { p.methods.select("/payment/card"); }, 2.0);
    ASSERT_EQ(terminal->journal().size(), 1);
    EXPECT_EQ(terminal->journal().first().amountCents, 2070);
    paid(invoiceOf(burger, 1870, {{"Karte", 2070}}, 200), cardInvoice);

    // A split: 10,00 cash, 10,20 card.
    const std::vector<CartItem> soup{item("a", "/product/tomatensuppe", "Tomatensuppe", 2, 5.9, 10),
                                     item("b", "/product/veltliner", "Grüner Veltliner 1/8", 2, 4.2, 20)};
    const QString splitInvoice = payAtCheckout("103", soup, [](CheckoutParts &p) {
        p.split.setSplitMode(true);
        p.split.addPart();
        p.split.setMethod(0, "/payment/cash");
        p.split.setAmountText(0, "10");
        p.split.setMethod(1, "/payment/card");
        p.split.setAmountText(1, "10,20");
        EXPECT_TRUE(p.split.isValid());
    });
    paid(invoiceOf(soup, 2020, {{"Bar", 1000}, {"Karte", 1020}}), splitInvoice);

    // A value voucher of 20,00, the rest (5,60) in cash.
    const std::vector<CartItem> dessert{item("a", "/product/kaiserschmarrn", "Kaiserschmarrn", 2, 8.9, 10),
                                        item("b", "/product/apfelsaft", "Apfelsaft gespritzt", 2, 3.9, 20)};
    const QString voucherInvoice =
        payAtCheckout("104", dessert, [](CheckoutParts &p) { applyVoucher(p, QStringLiteral("GUTSCHEIN20")); });
    paid(invoiceOf(dessert, 2560, {{"Gutschein", 2000}, {"Bar", 560}}, 0, 2000), voucherInvoice);

    // A percentage voucher: 3 × 5,50 less 10 %, 14,85 in cash.
    const std::vector<CartItem> strudel{item("a", "/product/apfelstrudel", "Apfelstrudel", 3, 5.5, 10)};
    const QString percentInvoice =
        payAtCheckout("105", strudel, [](CheckoutParts &p) { applyVoucher(p, QStringLiteral("ZEHN")); });
    paid(invoiceOf(strudel, 1485, {{"Bar", 1485}}), percentInvoice);

    // Half off with a value voucher of 10,00: 42,70 → 21,35, the voucher pays 10,00, cash 11,35.
    const std::vector<CartItem> feast{item("a", "/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10),
                                      item("b", "/product/kaiserschmarrn", "Kaiserschmarrn", 1, 8.9, 10)};
    const QString discountInvoice = payAtCheckout("106", feast, [](CheckoutParts &p) {
        applyVoucher(p, QStringLiteral("GUTSCHEIN10"));
        p.discount.tapChip();
        p.discount.applyQuick(50);
    });
    paid(invoiceOf(feast, 2135, {{"Gutschein", 1000}, {"Bar", 1135}}, 0, 1000), discountInvoice);

    // A customer card topped up with 50,00 in cash on the card sheet.
    {
        CardTopUpScreenState sheet;
        sheet.setBranchId(QStringLiteral("/branch/1"));
        sheet.attach(*m_scope);
        ASSERT_TRUE(waitUntil([&] { return !sheet.loadingMethods(); }));
        sheet.setCardNumberInput(QStringLiteral("77740828"));
        sheet.lookupManual();
        ASSERT_TRUE(waitUntil([&] { return !sheet.lookingUp(); }));
        sheet.setAction(QStringLiteral("topUp"));
        sheet.setAmountInput(QStringLiteral("50"));
        sheet.executeTopUp();
        ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
        ASSERT_FALSE(sheet.successText().isEmpty()) << sheet.errorText().toStdString();
    }
    day.sold("Bar", 5000);
    // A value voucher of 30,00 sold for cash.
    await(VoucherSaleService(context().apiClient())
              .sell({{"type", "value"}, {"amount", 30}, {"paymentId", "/payment/cash"}, {"branchId", "/branch/1"},
                     {"staffId", "/staff/1"}, {"staffName", "Anna Berger"}, {"customerName", QJsonValue::Null},
                     {"customerEmail", QJsonValue::Null}, {"idempotencyKey", "sale-1"}}));
    day.sold("Bar", 3000);
    // An expense is paid out of the drawer but is no figure of a closing.
    await(ExpenseService(context().apiClient())
              .add({{"date", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}, {"description", "Milch"},
                    {"category", "Wareneinkauf"}, {"amount", 12}, {"taxRate", 0.1}, {"paymentMethod", "/payment/cash"},
                    {"supplier", QJsonValue::Null}, {"invoiceNumber", QJsonValue::Null}, {"notes", QJsonValue::Null},
                    {"branchId", "1"}, {"staffName", "Anna Berger"}, {"receiptImageUrl", QJsonValue::Null}}));

    checkDay(openFigures(), day);

    // Anna's interim closing: her invoices, no voucher sales.
    checkInterim(closeInterim(), interim);
    interim.closed();

    // After it: one invoice cancelled, another restored and its table paid again.
    OrderHistoryService history(context().apiClient());
    await(history.cancel(cashInvoice, QStringLiteral("Falsch boniert")));
    cancelled(cashInvoice);
    await(history.restore(percentInvoice));
    cancelled(percentInvoice);
    const QString strudelAgain = payReopened(QStringLiteral("105"));
    ASSERT_NE(strudelAgain, percentInvoice);
    paid(invoiceOf(strudel, 1650, {{"Bar", 1650}}), strudelAgain);
    checkDay(openFigures(), day);
    checkInterim(closeInterim(), interim);
    interim.closed();

    // Booked after Anna's interim closing: the day closing settles it, so no
    // interim closing takes it afterwards.
    const std::vector<CartItem> water{item("a", "/product/mineral", "Mineralwasser 0,5 l", 1, 3.5, 20)};
    paid(invoiceOf(water, 350, {{"Bar", 350}}), payAtCheckout("107", water, [](CheckoutParts &) {}));

    // The day closing freezes the day's figures; nothing is left open.
    const ClosingData before = openFigures();
    const QJsonObject created = closeDay();
    EXPECT_EQ(created.value("turnoverData").toObject().value("includedOrderCount").toInt(), day.paid + day.canceled);
    const QString turnoverId = created.value("turnoverId").toString();
    ASSERT_FALSE(turnoverId.isEmpty());
    const ClosingData stored = await(fetchStoredClosing(context().apiClient(), turnoverId));
    checkDay(stored, day);
    EXPECT_EQ(stored.summary.totalRevenue, before.summary.totalRevenue);
    day.closed();
    interim.closed();  // an interim closing starts after the day closing
    checkDay(openFigures(), day);
    try {
        closeDay();
        ADD_FAILURE() << "a second closing of the same day was created";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 400);
    }

    // After the day closing: the card invoice cancelled, the split restored
    // and paid again in cash. The first interim and the next day closing
    // each take them back once, and nothing from before the day closing.
    await(history.cancel(cardInvoice, QStringLiteral("Reklamation")));
    cancelled(cardInvoice);
    await(history.restore(splitInvoice));
    cancelled(splitInvoice);
    const QString soupAgain = payReopened(QStringLiteral("103"));
    ASSERT_NE(soupAgain, splitInvoice);
    paid(invoiceOf(soup, 2020, {{"Bar", 2020}}), soupAgain);
    checkDay(openFigures(), day);
    checkInterim(closeInterim(), interim);
    const QJsonObject next = closeDay();
    checkDay(await(fetchStoredClosing(context().apiClient(), next.value("turnoverId").toString())), day);
    day.closed();
    checkDay(openFigures(), day);

    context().invalidateTurnoverHistory();
    const auto turnovers = await(context().turnoverHistoryProvider(BranchId::from(u"1")).future());
    ASSERT_EQ(turnovers.size(), 2u);
    EXPECT_EQ(turnovers[1].id, turnoverId);
    EXPECT_EQ(turnovers[1].totalCanceledOrders, 2);
}

}  // namespace
}  // namespace velquarin::test
