/*
 * Runs the invoice history against a test server: the list with its filters and search, the
 * figures of the detail, the reprint on a simulated receipt printer, the A4 invoice, the shared
 * link, and the corrections (cancel, restore, change of payment). Most tests book invoices first,
 * then open the screen, which loads the list once, and act through the detail part, which works on
 * the screen's selection. Results are read from outside where possible: toasts, requests the
 * server recorded, its database, and the text of printed jobs. The order book, open, select
 * matters, since a selection is made from the list loaded at opening. The figure tests need no
 * screen; they build records from JSON and check the derived labels.
 */
#include "../closing/closing_fixture.h"

#include "config/api_config.h"
#include "config/build_config.h"
#include "invoice_history/presentation/invoice_detail_part.h"
#include "invoice_history/presentation/orders_screen_state.h"
#include "platform/pdf_print_dialog.h"
#include "platform/share_sheet.h"
#include "escpos_render.h"
#include "printer_simulator.h"
#include "services/printing/printer_provider.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "services/payment/checkout_answer.h"
#include "services/payment/payment_controller.h"
#include "services/printing/print_layouts.h"
#include "support/cups_queue.h"
#include "support/log_capture.h"
#include "support/recording_link_opener.h"
#include "support/screen_state_fixture.h"
#include "toast/toasts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = OrdersScreenState;

// Qt gives a null document for text that does not parse, and so an empty object here. A typing
// error in a table's JSON therefore shows up as missing keys further on, not as a parse error at
// this point.
QJsonObject objectOf(const char *json) { return QJsonDocument::fromJson(json).object(); }

// An invoice record with the keys the list requires; `extra` overrides.
QJsonObject invoiceJson(const QString &id, const QJsonObject &extra = {})
{
    // Created now, paid and not cancelled, so a record counts as one of today unless the test
    // overrides it. The amounts are fixed and do not follow from the empty item list; tests that
    // add items still get subtotal 10, tax 2 and total 12 unless they override those too.
    QJsonObject o{{"id", "/order/" + id},   {"seatId", "/seat/1"},    {"sectionId", "/section/1"},
                  {"seatName", "Tisch 1"},  {"sectionName", "Saal"},   {"invoiceNumber", id},
                  {"invoicePrefix", "R-"},  {"subtotal", 10.0},        {"tax", 2.0},
                  {"total", 12.0},          {"tip", 0},                {"isPaid", true},
                  {"isCanceled", false},    {"paymentMethod", "Bar"},  {"staffName", "Anna Berger"},
                  {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                  {"items", QJsonArray{}}};
    // insert() replaces the value of a key that is there already, so `extra` wins. The reprint
    // tests need this: {"id", "2001"} takes the place of "/order/2001".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

OrderList listOf(const std::vector<QJsonObject> &records)
{
    // Each call makes a new list object, even for equal records. The memo check in the filter test
    // tells lists apart by that identity.
    auto list = std::make_shared<InvoiceList>();
    for (const QJsonObject &r : records)
        list->orders.push_back(Order::fromJson(r));
    return list;
}

QStringList numbersOf(const std::vector<Order> &orders)
{
    // Gives prefix and number joined, such as "R-1001", in the order of the list, so a comparison
    // with the result checks the order as well as the choice.
    QStringList out;
    for (const Order &o : orders)
        out << o.fullInvoiceNumber();
    return out;
}

// Joins a screen on the test server with the detail part that acts on it. openOrders() binds the
// two, so a test calls it, directly or through openWithSelection(), before it uses detailPart.
class OrdersScreenTest : public test::ScreenStateTest<Screen> {
protected:
    void SetUp() override
    {
        // The base comes first because server() is used right after it. Recording starts before
        // any screen opens, so the very first list request is counted by listQueries() too.
        ScreenStateTest::SetUp();
        server().recordRequests();
    }
    Screen &openOrders(const QString &branchId = "1")
    {
        // The callback gives the screen its branch and hands its address to the detail part. A
        // test that opens a second screen thereby moves detailPart over to the new one.
        auto &screen = openScreen([&](Screen &s) {
            s.setBranchId(branchId);
            detailPart.setScreen(&s);  // as OrdersScreen.qml declares it
        });
        // The list is loaded, or has failed, when the caller gets the screen. A timeout inside
        // settle() is recorded as a fatal failure but leaves only settle(), since ASSERT_ returns
        // from the function it stands in.
        settle(screen);
        return screen;
    }
    static void settle(Screen &screen)
    {
        // A load shows in the status, a pull to refresh in refreshing(), so both must be over.
        // Error counts as settled too; a test that retries after an error has to wait for Data
        // itself.
        ASSERT_TRUE(test::waitUntil([&] { return screen.status() != OrdersScreenState::Status::Loading && !screen.refreshing(); }));
    }
    void search(Screen &screen, const QString &text)
    {
        // The edited text need not be in searchQuery() when the call returns. Filtering before it
        // has arrived would still use the text of the case before.
        screen.searchTextEdited(text);
        ASSERT_TRUE(test::waitUntil([&] { return screen.searchQuery() == text; }));
    }
    QStringList listQueries()
    {
        // The query strings of the list requests for branch 1, the default of openOrders(), in the
        // order of their arrival. A request without a query gives an empty string, so it still
        // counts.
        QStringList out;
        for (const auto &r : server().received("GET", "/api/pos/orders/1"))
            out << r.query;
        return out;
    }
    // Books and pays one line of beer at 4.90 with 20 % VAT and returns the booked record. The
    // amounts expected later follow from the quantity: 2 give 9.80, 3 give 14.70, 4 give 19.60.
    QJsonObject bookOne(const QString &seat = "103", qint64 quantity = 2)
    {
        return test::book(context(), seat, {test::line("/product/bier", "Bier 0,5 l", quantity, 4.9, 20)});
    }
    QJsonObject storedInvoice(const QString &id)
    {
        // Reads what the server has stored rather than what the screen shows, so a correction can
        // be checked at its source. An unknown id gives an empty object.
        QSqlQuery q = dev::exec(server().db(), "SELECT data FROM invoices WHERE id = ?", {id});
        return q.next() ? QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object() : QJsonObject();
    }
    Screen &openWithSelection(const QJsonObject &booked)
    {
        // The invoice must be booked before this call: the screen loads its list here, and
        // selectOrder() is given an id that this list has to contain.
        Screen &screen = openOrders();
        screen.selectOrder(booked.value("id").toString());
        EXPECT_TRUE(screen.hasSelection());
        return screen;
    }

    // The texts of the toasts shown so far (toasts.clear() forgets them).
    QStringList toastTexts() const { return toasts.texts(); }

    // One detail part per test. It has no screen until openOrders() sets one.
    InvoiceDetailPart detailPart;
};

// Checks filterOrders() on a list made by hand, so the outcome does not depend on what the server
// holds. The zone is changed for the whole process during the test and put back at its end.
TEST_F(OrdersScreenTest, FilterAndSearchAsATable)
{
    // Tills east of UTC: an invoice of 23:30 UTC yesterday is of today here.
    const QByteArray savedTz = qgetenv("TZ");
    // The sign in the Etc zones is reversed: "Etc/GMT-3" is three hours ahead of UTC. tzset()
    // makes the C library read the variable again.
    qputenv("TZ", "Etc/GMT-3");
    tzset();
    // currentDate() is read after the change of zone and gives the local day D. 23:30 UTC on D-1
    // is 02:30 on D at UTC+3, so this invoice is of today at whatever hour the test runs.
    // Comparing the UTC dates instead would put it on yesterday.
    const QString lateYesterdayUtc =
        QDateTime(QDate::currentDate().addDays(-1), QTime(23, 30), Qt::UTC).toString(Qt::ISODate);
    const QString lastWeek = QDateTime::currentDateTimeUtc().addDays(-7).toString(Qt::ISODate);

    Screen &screen = openOrders();
    // Record 1002 is cancelled but keeps isPaid from the base record, which is why it is expected
    // under "paid" as well. 1003 and 1005 differ in the prefix, which lets the search for "r-10"
    // tell them apart.
    const OrderList orders = listOf({
        invoiceJson("1001", {{"seatName", "Terrasse 4"}}),
        invoiceJson("1002", {{"isCanceled", true}, {"staffName", "Ben Huber"}}),
        invoiceJson("1003", {{"isPaid", false}, {"createdAt", lastWeek}}),
        invoiceJson("1004", {{"createdAt", lateYesterdayUtc}, {"sectionName", "Bar "}}),
        invoiceJson("1005", {{"isPaid", false}, {"createdAt", lastWeek}, {"invoicePrefix", "X-"}}),
    });
    // The filter and the text must both match: "anna" under "canceled" finds nothing, because the
    // one cancelled record has Ben Huber as its staff. "1001 " would match only if the number were
    // joined by a blank to another field. "bar " finds 1004 by its section "Bar ", while the
    // payment method "Bar" of the five records has no trailing blank.
    const struct {
        OrderFilter filter;
        QString search;
        QStringList expected;
    } cases[] = {
        {OrderFilter::all, "", {"R-1001", "R-1002", "R-1003", "R-1004", "X-1005"}},
        {OrderFilter::today, "", {"R-1001", "R-1002", "R-1004"}},  // the cancelled one of today too
        {OrderFilter::paid, "", {"R-1001", "R-1002", "R-1004"}},
        {OrderFilter::canceled, "", {"R-1002"}},
        {OrderFilter::all, "r-10", {"R-1001", "R-1002", "R-1003", "R-1004"}},  // prefix and number joined, any case
        {OrderFilter::all, "TERRASSE", {"R-1001"}},
        {OrderFilter::all, "huber", {"R-1002"}},
        {OrderFilter::all, "bar ", {"R-1004"}},  // a trailing blank is searched for
        {OrderFilter::all, "1001 ", {}},
        {OrderFilter::canceled, "anna", {}},
    };
    // One screen serves the table, so each case has to set both the filter and the text. What the
    // last case sets stays in force for the memo checks below.
    for (const auto &c : cases) {
        screen.setFilter(c.filter);
        search(screen, c.search);
        EXPECT_EQ(numbersOf(screen.filterOrders(orders)), c.expected)
            << "filter " << int(c.filter) << " search '" << c.search.toStdString() << "'";
    }

    // The memo: the same list object, filter and text give the very result.
    const std::vector<Order> *first = &screen.filterOrders(orders);
    // The addresses are compared, not the contents. The result is empty at this point, so equal
    // contents would prove nothing about the memo.
    EXPECT_EQ(&screen.filterOrders(orders), first);
    // Another list object is filtered anew (the last case kept nothing).
    const OrderList other = listOf({invoiceJson("1009", {{"isCanceled", true}}), invoiceJson("1010")});
    // The filter "canceled" and the text "anna" still apply. 1009 is cancelled and has Anna Berger
    // from the base record; 1010 is not cancelled and drops out.
    EXPECT_EQ(numbersOf(screen.filterOrders(other)), QStringList{"R-1009"});

    // The variable belongs to the process, so tests run after this one would otherwise stay in the
    // changed zone. qgetenv() gives an empty value for an unset variable too; that case is unset
    // again, because an empty TZ is not the same as none.
    qputenv("TZ", savedTz);
    if (savedTz.isEmpty())
        qunsetenv("TZ");
    tzset();
}

TEST_F(OrdersScreenTest, OnlyAlleAsksForAllAndTheListShowsBookedInvoices)
{
    // Booked before the screen opens, so the first load already brings the invoice. Its card shows
    // 2 × 4.90.
    bookOne();
    Screen &screen = openOrders();
    ASSERT_EQ(screen.cards().size(), 1u);
    EXPECT_EQ(screen.cards()[0].amount, "€9.80");
    EXPECT_EQ(screen.cards()[0].badge, "Bezahlt");
    // These three work on the list already loaded and send no request, not even between one
    // another. Only crossing to or from "all" loads again, as the expected queries below show.
    for (OrderFilter f : {OrderFilter::paid, OrderFilter::canceled, OrderFilter::today})
        screen.setFilter(f);
    screen.setFilter(OrderFilter::all);
    settle(screen);
    screen.setFilter(OrderFilter::today);
    settle(screen);
    // The three requests in order: the opening without a query, "all=1" for the change to all, and
    // a plain one for the change back to today. A filter that asked the server needlessly would
    // add an entry.
    EXPECT_EQ(listQueries(), (QStringList{"", "all=1", ""}));
}

TEST_F(OrdersScreenTest, AFailedLoadShowsTheErrorAndRetries)
{
    // The answer is valid JSON, but "orders" is text instead of a list, so the whole load fails.
    // The injected reply serves one request; the reload gets the server's own answer.
    server().injectReply("GET", "/api/pos/orders/1", dev::DevReply::json(QJsonObject{{"orders", "nope"}}));
    Screen &screen = openOrders();
    EXPECT_EQ(screen.status(), OrdersScreenState::Status::Error);
    EXPECT_TRUE(screen.errorText().startsWith("Fehler: ")) << screen.errorText().toStdString();
    screen.reload();
    // Waits for Data, not with settle(), which would take the earlier Error for a settled state.
    ASSERT_TRUE(test::waitUntil([&] { return screen.status() == OrdersScreenState::Status::Data; }));
    // Nothing was booked, so the retry ends in an empty list. That is Data with no orders, not an
    // error.
    EXPECT_EQ(screen.orderCount(), 0);
    // Pull to refresh waits for the answer.
    screen.pullToRefresh();
    EXPECT_TRUE(screen.refreshing());
    settle(screen);
    // The failed load, the reload and the pull to refresh.
    EXPECT_EQ(listQueries().size(), 3);
}

// An invoice the till cannot read (a tax of 1e17, no figure can be made of
// it, or a record that is no invoice at all) costs that invoice: it is left
// out and named, the others show; a list that is no list still fails whole.
TEST_F(OrdersScreenTest, AnUnreadableInvoiceIsLeftOutAndNamedAndTheOthersShow)
{
    // Two good records around a bad one, then one with nothing but an id, then a bare number. The
    // good record after the bad one shows that reading goes on past it.
    const QJsonArray answer{invoiceJson("1001"), invoiceJson("1002", {{"tax", 1e17}}), invoiceJson("1003"),
                            QJsonObject{{"id", "/order/x"}}, 7};
    server().injectReply("GET", "/api/pos/orders/1", dev::DevReply::json(QJsonObject{{"orders", answer}}));
    test::LogCapture log;
    Screen &screen = openOrders();
    ASSERT_EQ(screen.status(), OrdersScreenState::Status::Data) << screen.errorText().toStdString();
    QStringList numbers;
    for (const auto &card : screen.cards())
        numbers << card.number;
    EXPECT_EQ(numbers, (QStringList{"R-1001", "R-1003"}));
    // Each unreadable entry is named by the best it offers: prefix and number for 1002, the id for
    // the record that has no number, and the place in the list, counted from 1, for the bare 7 in
    // fifth position.
    EXPECT_EQ(screen.unreadableNotice(), "Rechnung R-1002 nicht lesbar · Rechnung /order/x nicht lesbar · Rechnung Eintrag 5 nicht lesbar");
    // The notice names the invoice; the log adds the key that could not be read, so the cause can
    // be found later.
    EXPECT_TRUE(log.contains("Rechnung R-1002 nicht lesbar (Order: key \"tax\"")) << log.lines().join('\n').toStdString();
    // 1003 stands behind an entry that was left out. Selecting it by id must not be upset by the
    // gap.
    screen.selectOrder("/order/1003");
    EXPECT_TRUE(screen.hasSelection());
}

// The argument of back() tells whether the layout is wide. In the narrow one the detail covers the
// list, so going back closes the detail first.
TEST_F(OrdersScreenTest, BackClearsANarrowSelectionOnly)
{
    const QJsonObject booked = bookOne();
    Screen &screen = openWithSelection(booked);
    screen.back(false);
    EXPECT_FALSE(screen.hasSelection());
    screen.selectOrder(booked.value("id").toString());
    screen.back(true);  // wide: the app bar leaves the screen, the selection is not what it clears
    EXPECT_TRUE(screen.hasSelection());
}

// ---- detail figures ----

TEST(OrderDetailFigures, TotalsAndTaxBreakdownAsATable)
{
    // Line totals include the VAT, so the tax in one is total × rate / (1 + rate): 11.90 at 19 %
    // holds 1.90. A line with a tax but no rate gets its rate from tax / (total - tax): 1.6 / 8.4
    // is about 0.1905 and joins the 19 % another line carries, giving 1.60 + 1.90 = 3.50.
    // Subtotal, total tax and "Gesamt" come from the invoice's own fields, which is why "Gesamt"
    // stays at 12.00 whatever the lines add up to.
    const struct {
        const char *name;
        QJsonObject extra;
        QStringList expected;
    } cases[] = {
        {"fractions, two lines of one rate",
         {{"items", QJsonArray{objectOf(R"({"productName":"A","quantity":1,"unitPrice":11.9,"total":11.9,"taxRate":0.19})"),
                               objectOf(R"({"productName":"B","quantity":2,"unitPrice":11.9,"total":23.8,"taxRate":0.19})")}},
          {"tax", 5.7}},
         {"Zwischensumme=€10.00", "MwSt 19%=€5.70", "MwSt gesamt=€5.70", "Gesamt=€12.00"}},
        {"a rate in percent is read as a fraction",
         {{"items", QJsonArray{objectOf(R"({"productName":"A","quantity":1,"unitPrice":10,"total":10.7,"taxRate":7})")}},
          {"tax", 0.7}},
         {"Zwischensumme=€10.00", "MwSt 7%=€0.70", "MwSt gesamt=€0.70", "Gesamt=€12.00"}},
        {"rate from tax and total joins the rate another line carries, rates ascending, a line without either adds "
         "nothing",
         {{"items",
           QJsonArray{objectOf(R"({"productName":"A","quantity":1,"unitPrice":10,"total":10,"tax":1.6})"),
                      objectOf(R"({"productName":"B","quantity":1,"unitPrice":10.7,"total":10.7,"taxRate":0.07})"),
                      objectOf(R"({"productName":"C","quantity":1,"unitPrice":3,"total":3})"),
                      objectOf(R"({"productName":"D","quantity":1,"unitPrice":11.9,"total":11.9,"taxRate":0.19})")}},
          {"subtotal", 31.4},
          {"tax", 4.2}},
         {"Zwischensumme=€31.40", "MwSt 7%=€0.70", "MwSt 19%=€3.50", "MwSt gesamt=€4.20", "Gesamt=€12.00"}},
        {"discounted: the invoice's tax shared by rate, the cent left to the larger remainder",
         {{"items", QJsonArray{objectOf(R"({"productName":"A","quantity":1,"unitPrice":10,"total":10,"tax":1.6})"),
                               objectOf(R"({"productName":"B","quantity":1,"unitPrice":10.7,"total":10.7,"taxRate":0.07})"),
                               objectOf(R"({"productName":"D","quantity":1,"unitPrice":11.9,"total":11.9,"taxRate":0.19})")}},
          {"tax", 2.0}},
         {"Zwischensumme=€10.00", "MwSt 7%=€0.34", "MwSt 19%=€1.66", "MwSt gesamt=€2.00", "Gesamt=€12.00"}},
        // A rate derived from a tax amount is shown only as one a line
        // carries; a taxed line under no rate leaves the total VAT alone.
        {"a derived rate no line carries (once MwSt 450359962737049984%)",
         {{"items", QJsonArray{objectOf(R"({"productName":"A","quantity":1,"unitPrice":1,"total":1.0000000000000002,"tax":1})")}},
          {"tax", 1.0}},
         {"Zwischensumme=€10.00", "MwSt gesamt=€1.00", "Gesamt=€12.00"}},
        {"a derived 19 beside a line carrying 7",
         {{"items", QJsonArray{objectOf(R"({"productName":"A","quantity":1,"unitPrice":10,"total":10,"tax":1.6})"),
                               objectOf(R"({"productName":"B","quantity":1,"unitPrice":10.7,"total":10.7,"taxRate":0.07})")}},
          {"tax", 2.3}},
         {"Zwischensumme=€10.00", "MwSt gesamt=€2.30", "Gesamt=€12.00"}},
        {"tip and value voucher",
         {{"tip", 1.5}, {"total", 3.0}, {"voucherDiscount", 5.0}, {"voucherCode", "ABC"}},
         {"Zwischensumme=€10.00", "MwSt gesamt=€2.00", "Trinkgeld=€1.50", "Gutschein (ABC)=-€5.00", "Gesamt=€0.00"}},
        {"percentage voucher",
         {{"total", 3.0}, {"voucherDiscount", 5.0}, {"voucherCode", "ABC"}, {"voucherKind", "percentage"}},
         {"Zwischensumme=€10.00", "MwSt gesamt=€2.00", "Gutschein-Rabatt (ABC)=-€5.00", "Gesamt=€3.00"}},
    };
    // In the case of a derived 19 beside a carried 7, the 7 % row is missing as well: the rate
    // rows would not cover the whole tax, so the total VAT stands alone. In the voucher cases a
    // value voucher is taken off the total, which does not go below 0.00, while a percentage
    // voucher is shown as a row but leaves the total at 3.00, since that total is already reduced.
    for (const auto &c : cases) {
        const Order order = Order::fromJson(invoiceJson("1", c.extra));
        QStringList rows;
        // Label and value are joined into one text, so the comparison covers the order of the
        // rows, and a failure prints the whole breakdown.
        for (const DetailRow &r : totalsRows(order))
            rows << r.label + "=" + r.value;
        EXPECT_EQ(rows, c.expected) << c.name;
    }
}

TEST(OrderDetailFigures, ItemLabelsAsATable)
{
    // The percentage is the discount over the original total: 2.5 of 10 gives 25 %. With an
    // original total of 0, or one so small (1e-300) that the quotient is no sensible percentage,
    // the figure is left out and the amounts stay. Without an original total there is no discount
    // text at all. Quantities take a decimal comma and no trailing zeros, while the amounts on the
    // screen have a point.
    const struct {
        const char *json;
        QString quantity;
        QString discount;
    } cases[] = {
        {R"({"productName":"A","quantity":2,"unitPrice":1,"total":2})", "2", ""},
        {R"({"productName":"A","quantity":1.5,"unitPrice":1,"total":1.5})", "1,5", ""},
        {R"({"productName":"A","quantity":0.125,"unitPrice":1,"total":1})", "0,125", ""},
        {R"({"productName":"A","quantity":1,"unitPrice":1,"total":7.5,"originalTotal":10,"lineDiscount":2.5})", "1",
         "Rabatt -25% (statt €10.00): -€2.50"},
        {R"({"productName":"A","quantity":1,"unitPrice":1,"total":0,"originalTotal":0,"lineDiscount":2.5})", "1",
         "Rabatt (statt €0.00): -€2.50"},
        {R"({"productName":"A","quantity":1,"unitPrice":1,"total":1,"lineDiscount":2.5})", "1", ""},
        {R"({"productName":"A","quantity":1,"unitPrice":1,"total":0,"originalTotal":1e-300,"lineDiscount":1})", "1",
         "Rabatt (statt €0.00): -€1.00"},
    };
    for (const auto &c : cases) {
        const OrderItem item = OrderItem::fromJson(objectOf(c.json));
        EXPECT_EQ(item.quantityLabel(), c.quantity) << c.json;
        EXPECT_EQ(lineDiscountText(item), c.discount) << c.json;
    }
}

TEST(OrderRecord, ARateInPercentIsReadAsAFraction)
{
    // A rate above 1 is taken as percent and divided by 100, so 19 becomes 0.19. Exactly 1 is the
    // border and stays 1.0, which is 100 %, not 1 %. The comparison allows for the last bits of
    // the division.
    for (const auto &[json, rate] : std::vector<std::pair<const char *, double>>{
             {R"({"productName":"A","quantity":1,"unitPrice":1,"total":1,"taxRate":19})", 0.19},
             {R"({"productName":"A","quantity":1,"unitPrice":1,"total":1,"taxRate":0.19})", 0.19},
             {R"({"productName":"A","quantity":1,"unitPrice":1,"total":1,"taxRate":1})", 1.0}}) {
        EXPECT_DOUBLE_EQ(OrderItem::fromJson(objectOf(json)).taxRate, rate) << json;
    }
}

TEST_F(OrdersScreenTest, TheDetailOfABookedInvoiceShowsItsFigures)
{
    // 9.80 with 20 % included holds 9.80 × 20 / 120 = 1.63 VAT, which leaves 8.17 as the subtotal.
    const QJsonObject booked = bookOne();
    openWithSelection(booked);
    // The detail is a map made for the view. It gives the final amount under "grandTotal", apart
    // from the rows in "totals", so no "Gesamt" row is expected among them.
    const QVariantMap detail = detailPart.detail();
    EXPECT_EQ(detail.value("number"), "R-" + booked.value("invoiceNumber").toString());
    EXPECT_EQ(detail.value("badge"), "Bezahlt");
    QStringList totals;
    for (const QVariant &r : detail.value("totals").toList())
        totals << r.toMap().value("label").toString() + "=" + r.toMap().value("value").toString();
    // The stand-in books 20 % as percent; the history shows 20 %, never 2000 %.
    EXPECT_EQ(totals, (QStringList{"Zwischensumme=€8.17", "MwSt 20%=€1.63", "MwSt gesamt=€1.63"}));
    EXPECT_EQ(detail.value("grandTotal"), "€9.80");
}

// A discounted invoice of two rates: the rows give the tax as booked, after
// the discount, and add up to the invoice's tax.
TEST_F(OrdersScreenTest, TheTaxRowsOfADiscountedInvoiceAddUpToItsTax)
{
    // Ten percent off the whole invoice: 16.50 of strudel becomes 14.85, 9.80 of beer becomes
    // 8.82, together 23.67. The VAT in them is 14.85 × 10 / 110 = 1.35 and 8.82 × 20 / 120 = 1.47.
    CheckoutRequest pay = test::paidWith("/payment/cash");
    pay.manualDiscount = ManualDiscount{"percent", 10};
    const QJsonObject booked = test::book(context(), "104",
                                          {test::line("/product/apfelstrudel", "Apfelstrudel", 3, 5.5, 10),
                                           test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)},
                                          pay);
    // Checks the server's booking before the screen is judged by it. If this fails, the rows below
    // say nothing about the detail.
    ASSERT_DOUBLE_EQ(booked.value("tax").toDouble(), 2.82);  // 1,35 at 10 % and 1,47 at 20 % of 23,67
    openWithSelection(booked);
    QStringList totals;
    for (const QVariant &r : detailPart.detail().value("totals").toList())
        totals << r.toMap().value("label").toString() + "=" + r.toMap().value("value").toString();
    // The first row is the subtotal; the three after it are the tax rows, the last of them the sum
    // of the other two.
    EXPECT_EQ(totals.mid(1, 3), (QStringList{"MwSt 10%=€1.35", "MwSt 20%=€1.47", "MwSt gesamt=€2.82"}));
}

// What paid an invoice besides its method shows in its detail: a value
// voucher redeemed after the booking as "Gutschein", a percentage voucher
// booked with it as "Gutschein-Rabatt", each with what is left to pay.
TEST_F(OrdersScreenTest, TheDetailNamesTheVoucherThatPaidTheInvoice)
{
    const QJsonObject byValue = bookOne("103", 4);  // 19,60
    // A value voucher is redeemed against an invoice that exists, so the booking comes first and
    // its id goes along. Waiting for the answer makes sure that the list loaded below already
    // carries the voucher.
    test::await(context().apiClient().post("/api/pos/voucher/redeem",
                                           QJsonObject{{"code", "GUTSCHEIN10"}, {"orderId", byValue.value("id")},
                                                       {"amountUsed", 10}, {"orderTotal", 19.6}}));
    // The percentage voucher travels with the checkout instead. 3 × 5.50 = 16.50 less 10 % is
    // 14.85, and the 1.65 taken off is what its row shows.
    CheckoutRequest percent = test::paidWith("/payment/cash");
    percent.voucherCode = "ZEHN";
    const QJsonObject byPercent =
        test::book(context(), "104", {test::line("/product/apfelstrudel", "Apfelstrudel", 3, 5.5, 10)}, percent);
    struct Case {
        QJsonObject booked;
        QString row, grandTotal;
    };
    const Case cases[] = {
        {byValue, "Gutschein (GUTSCHEIN10)=-€10.00", "€9.60"},
        {byPercent, "Gutschein-Rabatt (ZEHN)=-€1.65", "€14.85"},
    };
    // Opened after both bookings, so one load holds the two invoices. The loop then moves the
    // selection straight from one to the other.
    Screen &screen = openOrders();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        screen.selectOrder(c.booked.value("id").toString());
        const QVariantMap detail = detailPart.detail();
        QStringList totals;
        for (const QVariant &r : detail.value("totals").toList())
            totals << r.toMap().value("label").toString() + "=" + r.toMap().value("value").toString();
        EXPECT_TRUE(totals.contains(c.row)) << totals.join(" | ").toStdString();
        EXPECT_EQ(detail.value("grandTotal"), c.grandTotal);
    }
}

// A schnitzel with rice, paid half in cash and half by card: the detail
// names the side under its line and both methods with their amounts.
TEST_F(OrdersScreenTest, TheDetailOfASplitInvoiceNamesEachMethodAndTheSides)
{
    CartItem schnitzel = test::line("/product/schnitzel", "Wiener Schnitzel", 1, 16.9, 10);
    CartItemSide rice;
    rice.id = "/side/reis";
    rice.name = "Reis";
    schnitzel.sides = std::vector<CartItemSide>{rice};
    CheckoutRequest pay = test::paidWith("/payment/cash");
    // The parts add up to the total of 16.90. The base request names cash as its method; the
    // detail is expected to list the parts with their amounts instead.
    pay.paymentSplits = std::vector<PaymentSplit>{{"/payment/cash", 10.0}, {"/payment/card", 6.9}};
    openWithSelection(test::book(context(), "104", {schnitzel}, pay));

    const QVariantMap detail = detailPart.detail();
    // The payment method is the third row of "info". The test that changes the method reads it at
    // the same place, so moving the row affects both.
    EXPECT_EQ(detail.value("info").toList().value(2).toMap(),
              (QVariantMap{{"label", "Zahlungsmethode"}, {"value", "Bar €10.00, Karte €6.90"}}));
    const QVariantMap line = detail.value("items").toList().value(0).toMap();
    EXPECT_EQ(line.value("name"), "Wiener Schnitzel");
    EXPECT_EQ(line.value("sides").toStringList(), QStringList{"Reis"});
}

// ---- reprint ----

class OrdersReprintTest : public OrdersScreenTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the simulator starts listening. Its port is known only
        // from then on, so records that name it are put together inside the tests.
        OrdersScreenTest::SetUp();
        ASSERT_TRUE(printer.listen());
    }
    // The branch's receipt printer as its record names it now.
    void setBranchPrinter(const QJsonObject &printerRecord)
    {
        // json() makes SQLite store the bound text as an object. Without it json_set() would put
        // the record in as one quoted string.
        dev::exec(server().db(), "UPDATE branches SET data = json_set(data, '$.printer', json(?)) WHERE id = '/branch/1'",
                  {QString::fromUtf8(QJsonDocument(printerRecord).toJson(QJsonDocument::Compact))});
    }
    // The widest printed line of a rendered job (each line prefixed with its style and "|").
    static qsizetype widestLine(const QString &text)
    {
        // Counts the characters after the first "|". A line without one counts whole, since
        // indexOf() gives -1 and mid() then starts at 0. The line with the cut mark is left out:
        // it spans the paper and would hide the width of the text.
        qsizetype widest = 0;
        for (const QString &line : text.split(u'\n')) {
            const QString printed = line.mid(line.indexOf(u'|') + 1);
            if (!printed.contains("[Schnitt]"))
                widest = std::max(widest, printed.size());
        }
        return widest;
    }
    // The reprint of an invoice whose whole record is `record`; the branch's
    // record names the printer as the invoice's does (unchanged since the booking).
    QString reprint(const QJsonObject &record)
    {
        // Keeps the two records in step, so a test that cares about the invoice's printer need not
        // think of the branch's. A record without a printer leaves the branch as it was.
        if (record.value("printer").isObject())
            setBranchPrinter(record.value("printer").toObject());
        return reprintAsIs(record);
    }
    // The same, the branch's record left as it is.
    QString reprintAsIs(const QJsonObject &record)
    {
        // The id is set to the bare "2001" so that the request goes to the path for which the
        // reply is injected below. The order itself serves to find the invoice; the paper is made
        // from the fetched record.
        const Order order = Order::fromJson(invoiceJson("2001", {{"id", "2001"}}));
        server().injectReply("GET", "/api/pos/order/2001", dev::DevReply::json(record));
        // Toasts are cleared and the jobs counted before the print, so the first toast and any
        // further job belong to this call. That allows several reprints in one test.
        toasts.clear();
        const auto jobs = printer.jobs().size();
        test::await(detailPart.printReceipt(order));
        // The simulator stores a job once it has read it whole.
        if (!toastTexts().value(0).startsWith("✅") || !test::waitUntil([&] { return printer.jobs().size() > jobs; }))
            return {};
        return printer.jobs().last().text;
    }
    QJsonObject printerHere(const QJsonObject &extra = {}) const
    {
        // The address of the simulator as a printer record. `extra` adds keys such as the model,
        // or replaces the address and port.
        QJsonObject p{{"ipAddress", "127.0.0.1"}, {"port", printer.port()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p.insert(it.key(), it.value());
        return p;
    }
    sim::PrinterSimulator printer;
};

TEST_F(OrdersReprintTest, TheReceiptAsBookedAsATable)
{
    openOrders();
    // 2.5 and 0.4 would turn into "3x" and "0x" if they were rounded to whole pieces, so those two
    // texts must be absent. The bread has no quantity and prints as "1x".
    const QJsonObject items{
        {"items", QJsonArray{objectOf(R"({"productName":"Käse","quantity":2.5,"unitPrice":4,"total":10})"),
                             objectOf(R"({"productName":"Oliven","quantity":0.4,"unitPrice":5,"total":2})"),
                             objectOf(R"({"productName":"Brot","unitPrice":3,"total":3})")}}};
    // The order handed to the print names a seat and a staff member, yet the first case expects
    // "Unbekannt" and "N/A", because the fetched record has neither. The customer case mixes a
    // postcode given as text with one given as a number, and a first name of blanks only; both
    // postcodes must print.
    const struct {
        const char *name;
        QJsonObject record;
        QStringList contains;
        QStringList absent;
    } cases[] = {
        {"quantities as booked, seat and staff fallbacks",
         {{"items", items.value("items")}, {"seat", QJsonObject{}}, {"invoiceNumber", "2001"}, {"total", 15}},
         {"2,5x", "0,4x", "1x", "Käse", "Unbekannt", "N/A", "2001"},
         {"3x", "0x"}},
        {"staffName without staff",
         {{"staffName", "Ben Huber"}, {"seat", QJsonObject{{"name", "Tisch 7"}}}},
         {"Ben Huber", "Tisch 7"},
         {}},
        {"kiosk branch prints no table",
         {{"branch", QJsonObject{{"name", "Kiosk"}, {"isKioskMode", true}}}, {"seat", QJsonObject{{"name", "Tisch 7"}}}},
         {"Kiosk"},
         {"Tisch 7"}},
        {"customer block",
         {{"customer", QJsonObject{{"firstName", "   "}, {"lastName", "Maier"}, {"zip", "1010"}, {"street", "Ring"},
                                   {"houseNumber", "5"}}},
          {"branch", QJsonObject{{"name", "Haus"}, {"zip", 1020}, {"city", "Wien"}}}},
         {"Maier", "Ring 5", "1010", "1020 Wien"},
         {}},
    };
    for (const auto &c : cases) {
        // A copy, because the table is const and the printer is added at run time.
        QJsonObject record = c.record;
        record.insert("printer", printerHere());
        const QString text = reprint(record);
        EXPECT_EQ(toastTexts(), QStringList{"✅ Bon wurde gedruckt"}) << c.name;
        for (const QString &s : c.contains)
            EXPECT_TRUE(text.contains(s)) << c.name << ": " << s.toStdString() << "\n" << text.toStdString();
        for (const QString &s : c.absent)
            EXPECT_FALSE(text.contains(s)) << c.name << ": " << s.toStdString() << "\n" << text.toStdString();
    }
}

// The reprint carries what the first print of a card payment carried: the
// card slip, the VAT per rate, the tip in what was paid. A printer out of
// paper printed nothing, and the waiter is told.
TEST_F(OrdersReprintTest, CarriesTheCardSlipVatPerRateAndTipAndSaysWhenNothingPrinted)
{
    openOrders();
    // The tip is not part of the total: 25.10 plus 1.90 makes the 27.00 that the card slip names
    // and that "Bezahlt" must show. Both lines carry their rate in percent.
    QJsonObject record = objectOf(R"({"invoiceNumber": "2001", "subtotal": 22.2, "tax": 2.9, "total": 25.1, "tip": 1.9,
        "paymentMethod": "Karte", "paymentDetails": {"receiptLines": ["Betrag EUR 27,00"]},
        "items": [{"productName": "Wiener Schnitzel", "quantity": 1, "unitPrice": 16.9, "total": 16.9, "taxRate": 10},
                  {"productName": "Bier 0,5 l", "quantity": 1, "unitPrice": 8.2, "total": 8.2, "taxRate": 20}]})");
    record.insert("printer", printerHere());
    const QString text = reprint(record);
    EXPECT_EQ(toastTexts(), QStringList{"✅ Bon wurde gedruckt"});
    for (const char *s : {"Betrag EUR 27,00", "MwSt 10%:", "MwSt 20%:", "Trinkgeld:", "€ 1,90", "Bezahlt: € 27,00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();

    // With the fault set the printer still answers but prints nothing, so the toast must be the
    // error and reprint() returns an empty text. The job count stays at the one from the first
    // print.
    printer.setFault(sim::PrinterSimulator::Fault::PaperOut);
    EXPECT_TRUE(reprint(record).isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{"❌ Druckfehler - Drucker nicht erreichbar"});
    EXPECT_EQ(printer.jobs().size(), 1);
}

// The reprint of a split payment on a branch printer of 42 columns, read at
// that width: three ordinary parts break between parts, never inside one, and
// no line runs past the paper.
TEST_F(OrdersReprintTest, ASplitPaymentsPartsStayWholeOnANarrowPrinter)
{
    openOrders();
    // The three parts add up to the total of 45.50. "Zahlungsart" with the first two takes 40
    // columns; the third, with its plus sign, would need 19 more and does not fit into 42.
    QJsonObject record = objectOf(R"({"invoiceNumber": "2001", "subtotal": 38.18, "tax": 7.32, "total": 45.5,
        "paymentMethod": "Bar",
        "paymentSplits": [{"paymentMethod": "Bar", "amount": 20}, {"paymentMethod": "Karte", "amount": 15.5},
                          {"paymentMethod": "Gutschein", "amount": 10}],
        "items": [{"productName": "Wiener Schnitzel", "quantity": 1, "unitPrice": 45.5, "total": 45.5, "taxRate": 20}]})");
    record.insert("printer", printerHere({{"model", "tm-m20ii"}}));
    ASSERT_FALSE(reprint(record).isEmpty());
    // A copy: jobs() hands out a list of its own, gone at the end of the line.
    const sim::EscPosDocument doc = printer.jobs().last().document;
    const QString paper = sim::renderText(doc, 42);
    // At 420 columns no line is long enough to be wrapped by the paper. The same number of lines
    // at 42 shows that the breaks were made in the receipt itself and that the paper added none.
    EXPECT_EQ(paper.count(u'\n'), sim::renderText(doc, 420).count(u'\n')) << paper.toStdString();
    EXPECT_TRUE(paper.contains(u"|  Zahlungsart: Bar €20,00 + Karte €15,50\n")) << paper.toStdString();
    EXPECT_TRUE(paper.contains(u"|            + Gutschein €10,00\n")) << paper.toStdString();
}

TEST_F(OrdersReprintTest, ABookedInvoicePrintsAgainFromTheServersRecord)
{
    // Three beers at 4.90 give the 14,70 looked for below; the paper writes amounts with a comma,
    // the screen with a point.
    const QJsonObject booked = bookOne("103", 3);
    QJsonObject stored = storedInvoice(booked.value("id").toString());
    stored.insert("printer", printerHere());
    // Changes just the printer in the stored invoice and injects no reply. The print therefore
    // runs on what the server itself answers for a booked invoice.
    dev::exec(server().db(), "UPDATE invoices SET data = ? WHERE id = ?",
              {QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)), booked.value("id").toString()});
    Screen &screen = openWithSelection(booked);
    test::await(detailPart.printReceipt(*screen.selectedOrder()));
    ASSERT_EQ(toastTexts(), QStringList{"✅ Bon wurde gedruckt"});
    // The success toast can come before the simulator has stored the job, so the job is waited for
    // before it is read.
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    const QString text = printer.jobs()[0].text;
    for (const QString &s : {QString("3x"), QString("Bier 0,5 l"), QString("14,70"), booked.value("invoiceNumber").toString(),
                             QString("Anna Berger")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
}

// A voucher on the booked invoice, reprinted with "Bon drucken": the paper
// says what the guest paid. A percentage voucher is off the booked total
// already (2 × 16,90 at 10 % and 2 × 4,90 at 20 % less ZEHN's 10 %: 39,24);
// a value voucher paid part of it (38,00 less GUTSCHEIN10: 28,00 in cash).
TEST_F(OrdersReprintTest, AVoucherIsTakenOffTheReprintOnce)
{
    struct Case {
        const char *code;
        std::vector<CartItem> lines;
        const char *paid;
    };
    const Case cases[] = {
        {"ZEHN",
         {test::line("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10), test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)},
         "39,24"},
        {"GUTSCHEIN10",
         {test::line("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10), test::line("/product/cola", "Cola 0,33 l", 1, 4.2, 20)},
         "28,00"},
    };
    // Each booking gets a table of its own, 104 and 105, so the second does not meet anything left
    // on the first.
    int seat = 104;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        CheckoutRequest pay = test::paidWith("/payment/cash");
        // The two kinds enter at different moments: the percentage voucher goes into the checkout,
        // the value voucher is redeemed afterwards with the id of the finished invoice.
        const bool percentage = std::string_view(c.code) == "ZEHN";
        if (percentage)
            pay.voucherCode = QString::fromLatin1(c.code);
        const QJsonObject booked = test::book(context(), QString::number(seat++), c.lines, pay);
        const QString id = booked.value("id").toString();
        if (!percentage)
            test::await(context().apiClient().post(
                "/api/pos/voucher/redeem",
                QJsonObject{{"code", c.code}, {"orderId", id}, {"amountUsed", 10.0}, {"orderTotal", 38.0}}));
        // Read after the voucher was redeemed. An earlier copy, written back with the printer,
        // would wipe the voucher from the stored invoice.
        QJsonObject stored = storedInvoice(id);
        stored.insert("printer", printerHere());
        dev::exec(server().db(), "UPDATE invoices SET data = ? WHERE id = ?",
                  {QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)), id});
        toasts.clear();
        // The simulator keeps the job of the first round, so the second waits for one more than
        // there were, not for a fixed number.
        const auto jobs = printer.jobs().size();
        Screen &screen = openWithSelection(booked);
        test::await(detailPart.printReceipt(*screen.selectedOrder()));
        ASSERT_EQ(toastTexts(), QStringList{"✅ Bon wurde gedruckt"});
        ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() > jobs; }));
        // Keeps the lines with the total and the amount paid, without the style before the "|" and
        // with runs of blanks reduced to one. Comparing the whole list also catches a figure
        // printed twice.
        QStringList figures;
        for (const QString &l : printer.jobs().last().text.split(u'\n')) {
            const QString text = l.section(u'|', 1).simplified();
            if (text.startsWith("GESAMT:") || text.startsWith("Bezahlt:"))
                figures << text;
        }
        // There is no tip, so both lines show the same amount. Taking the voucher off a second
        // time would lower one of them.
        EXPECT_EQ(figures, (QStringList{QStringLiteral("GESAMT: € ") + c.paid, QStringLiteral("Bezahlt: € ") + c.paid}))
            << printer.jobs().last().text.toStdString();
    }
}

TEST_F(OrdersReprintTest, PrinterChoiceAndFailures)
{
    openOrders();
    // No printer in the answer, the device set to the branch's: nothing prints.
    context().printers().settings().saveUseBackendPrinterSettings(true);
    // The record has no printer, so reprint() leaves the branch's record alone, and the device is
    // set to use no printer of its own. The outcome is a warning, not a print error.
    EXPECT_TRUE(reprint({}).isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{"⚠️ Kein Drucker konfiguriert"});

    // A value of the wrong kind and a failed fetch are reported.
    EXPECT_TRUE(reprint({{"seat", "Tisch"}, {"printer", printerHere()}}).isEmpty());
    ASSERT_EQ(toastTexts().size(), 1);
    EXPECT_TRUE(toastTexts()[0].startsWith("Fehler beim Drucken: ")) << toastTexts()[0].toStdString();
    toasts.clear();
    // No reply is injected and no such invoice was booked, so the fetch itself fails. The direct
    // call leaves out the helper, which would supply an answer.
    test::await(detailPart.printReceipt(Order::fromJson(invoiceJson("404"))));
    ASSERT_EQ(toastTexts().size(), 1);
    EXPECT_TRUE(toastTexts()[0].startsWith("Fehler beim Drucken: ")) << toastTexts()[0].toStdString();

    // A port of nothing listening.
    reprint({{"printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", 1}}}});
    EXPECT_EQ(toastTexts(), QStringList{"❌ Druckfehler - Drucker nicht erreichbar"});
}

TEST_F(OrdersReprintTest, ATmT88ViiPrintsOverEposWith42Columns)
{
    // The simulator opens a second port for ePOS beside the raw one. The app has to be told this
    // port, since the printer record names the raw one.
    ASSERT_TRUE(printer.listenEpos());
    context().printers().hub().settings().eposHttpsPort = printer.eposPort();
    openOrders();
    const QJsonObject record{
        {"items", QJsonArray{objectOf(R"({"productName":"Käse","quantity":2,"unitPrice":4,"total":8})")}},
        {"invoiceNumber", "2001"},
        {"total", 8},
        {"printer", printerHere({{"model", "tm-t88vii"}})}};
    const QString text = reprint(record);
    EXPECT_EQ(toastTexts(), QStringList{"✅ Bon wurde gedruckt"});
    ASSERT_FALSE(text.isEmpty());
    // The record still gives the raw port, so a job that came in over ePOS shows that the model
    // decided the way. The one request rules out a repeated print.
    EXPECT_EQ(printer.jobs().last().source, sim::PrintJob::Source::Epos);
    EXPECT_EQ(printer.eposRequests().size(), 1);
    // The rendering prefixes each line with its style and "|"; the cut mark spans the paper.
    qsizetype widest = 0;
    for (const QString &line : text.split(u'\n')) {
        const QString printed = line.mid(line.indexOf(u'|') + 1);
        if (!printed.contains("[Schnitt]"))
            widest = std::max(widest, printed.size());
    }
    // The widest line fills the paper exactly. A smaller figure would mean a layout for a narrower
    // printer, a larger one would run over the edge.
    EXPECT_EQ(widest, 42) << text.toStdString();
    EXPECT_TRUE(text.contains("Käse")) << text.toStdString();
}

// The branch's printer changed its model after the invoice was booked: the
// reprint prints at the width of the printer as it is now, not at the one
// the invoice kept from its booking.
TEST_F(OrdersReprintTest, AReprintTakesThePrintersModelAsItIsNow)
{
    openOrders();
    // The first two rows swap the models, so a width taken from the booking would fail in both
    // directions: 48 instead of 42, then 42 instead of 48. The third has no change and must print
    // as before.
    const struct {
        const char *booked;
        const char *now;
        qsizetype columns;
    } cases[] = {{"tm-m30", "tm-m20ii", 42}, {"tm-m20ii", "tm-m30", 48}, {"tm-m20ii", "tm-m20ii", 42}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.booked) + " -> " + c.now);
        QJsonObject record = objectOf(R"({"invoiceNumber": "2001", "total": 45.5, "paymentMethod": "Bar",
            "items": [{"productName": "Wiener Schnitzel", "quantity": 1, "unitPrice": 45.5, "total": 45.5, "taxRate": 20}]})");
        record.insert("printer", printerHere({{"model", c.booked}}));
        setBranchPrinter(printerHere({{"model", c.now}}));
        // reprint() would copy the printer of the invoice into the branch's record and undo the
        // difference set up here, hence reprintAsIs().
        const QString text = reprintAsIs(record);
        ASSERT_FALSE(text.isEmpty()) << toastTexts().join(u'|').toStdString();
        EXPECT_EQ(widestLine(text), c.columns) << text.toStdString();
    }
}

TEST_F(OrdersReprintTest, APrinterWithoutPortGoesTo9100)
{
    // A second simulator on a loopback address of its own, because port 9100 is fixed here and may
    // be in use on the usual one. If it is taken after all, the test is skipped rather than
    // failed.
    sim::PrinterSimulator on9100;
    if (!on9100.listen(9100, QHostAddress("127.0.0.87")))
        GTEST_SKIP() << "127.0.0.87:9100 is taken";
    openOrders();
    // The job goes to the other simulator, so the helper waits in vain for one on its own printer
    // and returns an empty text. The result is therefore ignored, and the job is looked for on the
    // other simulator.
    reprint({{"printer", QJsonObject{{"ipAddress", "127.0.0.87"}}}});
    ASSERT_TRUE(test::waitUntil([&] { return !on9100.jobs().isEmpty(); }));
    EXPECT_EQ(toastTexts(), QStringList{"✅ Bon wurde gedruckt"});
}

TEST_F(OrdersReprintTest, TheOsQueueIsTheUsbPrinter)
{
    // The system queue passes its jobs on to the simulator's port, so a print through the queue
    // ends up in printer.jobs() like the others.
    test::CupsTestQueue queue(printer.port());
    ASSERT_TRUE(queue.created());
    context().printers().settings().saveUsbPrinterConfig(queue.name());
    openOrders();
    const Order order = Order::fromJson(invoiceJson("2001", {{"id", "2001"}}));
    // The record names an address at which nothing listens. If the job arrives all the same, the
    // configured queue was used and not the network printer of the invoice.
    server().injectReply("GET", "/api/pos/order/2001",
                         dev::DevReply::json(QJsonObject{{"items", QJsonArray{objectOf(
                                                                       R"({"productName":"Käse","quantity":1,"total":4})")}},
                                                         {"printer", QJsonObject{{"ipAddress", "127.0.0.99"}, {"port", 1}}}}));
    test::await(detailPart.printReceipt(order));
    ASSERT_TRUE(test::waitUntil([&] { return !printer.jobs().isEmpty(); }));
    EXPECT_TRUE(printer.jobs()[0].text.contains("Käse"));
    EXPECT_EQ(toastTexts(), QStringList{"✅ Bon wurde gedruckt (USB)"});
}

// ---- A4 invoice and receipt link ----

TEST_F(OrdersScreenTest, TheA4InvoiceAsksOnlyForARealNumber)
{
    QTemporaryDir dir;
    // Writes the PDF to a file instead of opening a dialog, which would wait for a user. The
    // printer moves into the context, and the folder is removed when the test ends.
    auto direct = std::make_unique<DirectPdfPrinter>(DirectPdfPrinter::toFile(dir.filePath("r.pdf")));
    context().printers().setPdfPrintDialog(std::move(direct));
    openOrders();
    // Both values mean that there is no number. They must be turned away before the server is
    // asked; the list of requested paths at the end would show it otherwise.
    for (const QString number : {"N/A", ""}) {
        toasts.clear();
        test::await(detailPart.printInvoicePdf(Order::fromJson(invoiceJson("1", {{"invoiceNumber", number}}))));
        ASSERT_EQ(toastTexts().size(), 1);
        EXPECT_TRUE(toastTexts()[0].startsWith("Fehler beim A4-Druck: ") &&
                    toastTexts()[0].contains("Keine Rechnungsnummer vorhanden"))
            << toastTexts()[0].toStdString();
    }
    // The slash in the number has to go out as %2F. Left as it is, it would split the path into
    // one more segment and ask for a different address.
    test::await(detailPart.printInvoicePdf(Order::fromJson(invoiceJson("1", {{"invoiceNumber", "7/2026"}}))));
    QStringList pdfPaths;
    for (const auto &r : server().received())
        if (r.path.startsWith("/api/invoice/"))
            pdfPaths << r.path;
    EXPECT_EQ(pdfPaths, QStringList{"/api/invoice/7%2F2026/pdf"});
}

TEST_F(OrdersScreenTest, TheReceiptLinkIsTheOneTheServerChecks)
{
    auto sheet = std::make_unique<test::RecordingShareSheet>();
    // The controller takes over ownership of the sheet, so a plain pointer is kept to read what
    // was shared. It stays usable as long as the controller keeps this sheet.
    test::RecordingShareSheet *shares = sheet.get();
    context().paymentController().setShareSheet(std::move(sheet));
    const QJsonObject booked = bookOne();
    // Capturing starts before the screen opens, so the check at the end covers the opening and the
    // sharing alike.
    test::LogCapture log;
    openWithSelection(booked);
    detailPart.shareSelectedReceipt();
    detailPart.shareVia("copy");
    ASSERT_EQ(shares->shares.size(), 1);
    const QString number = booked.value("invoiceNumber").toString();
    // The expected link is put together from the record the server returned at booking. The one
    // the app shares must carry the same hash.
    const QString link =
        ApiConfig::baseUrl() + "/receipt/" + number + "/" + booked.value("receiptHash").toString();
    EXPECT_EQ(shares->shares[0].first, "Ihre digitale Rechnung R-" + number + " ist bereit:\n" + link);
    EXPECT_EQ(shares->shares[0].second, "Rechnung R-" + number);
    EXPECT_EQ(toastTexts(), QStringList{"✅ Rechnung wurde geteilt"});
    // Comparing texts shows that the link is the expected one; fetching it shows that the server
    // accepts it.
    const HttpResponse page = test::await(context().apiClient().getUndecoded(link));
    EXPECT_EQ(page.status, 200);
    // The key behind the link must not turn up in the log, whatever is written while the receipt
    // is shared.
    EXPECT_FALSE(log.joined().contains(QLatin1String(build::kReceiptLinkKey)));
}

TEST_F(OrdersScreenTest, EMailOpensAMailtoAddressWithSubjectAndBodyEncoded)
{
    auto opener = std::make_unique<test::RecordingLinkOpener>();
    test::RecordingLinkOpener &mail = *opener;
    context().paymentController().setLinkOpener(std::move(opener));
    auto sheet = std::make_unique<test::RecordingShareSheet>();
    test::RecordingShareSheet *shares = sheet.get();
    context().paymentController().setShareSheet(std::move(sheet));
    // Umlauts, "&", "=", "+" and "#" in the number must not end or split a query value.
    server().injectReply("GET", "/api/pos/orders/1",
                         dev::DevReply::json(QJsonObject{
                             {"orders", QJsonArray{invoiceJson("2001", {{"invoicePrefix", "Café&Bär=+#-"}})}}}));
    Screen &screen = openOrders();
    screen.selectOrder("/order/2001");
    ASSERT_TRUE(screen.hasSelection());
    detailPart.shareSelectedReceipt();
    detailPart.shareVia("email");

    ASSERT_EQ(mail.opened.size(), 1);
    // The mail goes to the link opener and must not open the share sheet as well.
    EXPECT_TRUE(shares->shares.isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{"✅ Rechnung wurde geteilt"});
    const QUrl url = mail.opened[0];
    // The injected record has no receiptHash, so the expected hash is computed from the number.
    const QString link = ApiConfig::baseUrl() + "/receipt/2001/" + receiptLinkHash("2001");
    const QString subject = "Rechnung Café&Bär=+#-2001";
    const QString body = "Ihre digitale Rechnung Café&Bär=+#-2001 ist bereit:\n" + link;
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_TRUE(url.path().isEmpty()) << "no recipient: the guest types it";
    // The extra characters are left as they are by the encoding. Blanks become %20 and not "+",
    // which a mail program would show as a plus sign.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              "mailto:?subject=" + QUrl::toPercentEncoding(subject, "!~*'()") +
                  "&body=" + QUrl::toPercentEncoding(body, "!~*'()"));
    // A literal text, so this check does not rest on the same encoding function as the one above.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains("Caf%C3%A9%26B%C3%A4r%3D%2B%23-2001"))
        << url.toString(QUrl::FullyEncoded).toStdString();
    const QUrlQuery query(url);
    // Exactly two values: the "&" in the prefix has not begun a third, and the decoded texts must
    // be whole again.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), subject);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), body);
}

// ---- corrections ----

TEST_F(OrdersScreenTest, ACancelSendsTheAmendedReasonAndClosesTheDetail)
{
    const QJsonObject booked = bookOne();
    Screen &screen = openWithSelection(booked);
    // The single cancel request counted below covers both calls, so it also proves that this one
    // sent nothing.
    detailPart.confirmCancel("");  // an empty field sends nothing
    detailPart.confirmCancel("Küchenfehler - Suppe kalt");
    ASSERT_TRUE(test::waitUntil([&] { return toastTexts().contains("Rechnung storniert"); }));
    EXPECT_EQ(server().received("POST", "/api/pos/orders/cancel").size(), 1);
    // The reason is stored word for word, with the part added after the dash.
    EXPECT_EQ(storedInvoice(booked.value("id").toString()).value("cancelReason"), "Küchenfehler - Suppe kalt");
    EXPECT_FALSE(screen.hasSelection());
    // The list is loaded again after the cancel and may be empty for a moment, so the card is
    // looked at only once there is one.
    ASSERT_TRUE(test::waitUntil([&] { return !screen.cards().empty() && screen.cards()[0].badge == "Storniert"; }));
}

TEST_F(OrdersScreenTest, AChangedMethodIsShownAfterTheReload)
{
    const QJsonObject booked = bookOne();
    Screen &screen = openWithSelection(booked);
    QStringList offered;
    // -2 is no index of the list, so a dialog that was never requested cannot pass for one that
    // has the first method chosen.
    int current = -2;
    QObject::connect(&detailPart, &InvoiceDetailPart::changePaymentDialogRequested,
                     [&](const QString &, const QString &, const QStringList &methods, int index) {
                         offered = methods;
                         current = index;
                     });
    // The methods are not loaded yet, so the first tap starts the load and shows a toast but opens
    // no dialog. The tap after the load opens it with the names and with the place of the
    // invoice's own method, 0 for "Bar".
    detailPart.requestChangePayment();
    EXPECT_EQ(toastTexts(), QStringList{"Lade Zahlungsarten..."});
    ASSERT_TRUE(test::waitUntil([&] { return context().orderPaymentMethodsProvider().value().has_value(); }));
    detailPart.requestChangePayment();
    EXPECT_EQ(offered, (QStringList{"Bar", "Karte", "Gutschein", "Auf Rechnung"}));
    EXPECT_EQ(current, 0);

    // Untouched drop-down: the current name goes out.
    detailPart.confirmChangePayment("");
    // An empty choice stands for the method shown when the dialog opened. The request must carry
    // that name, not an empty one.
    ASSERT_TRUE(test::waitUntil([&] { return toastTexts().contains("Zahlungsart geändert"); }));
    const auto sent = server().received("POST", "/api/pos/orders/change-payment");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(sent[0].body).object().value("paymentMethod"), "Bar");

    detailPart.confirmChangePayment("Karte");
    // The new method appears when the list has been loaded again. The selection has to survive
    // this, or the detail would close under the user's hand.
    ASSERT_TRUE(test::waitUntil([&] { return detailPart.detail().value("info").toList().value(2).toMap().value("value") == "Karte"; }));
    EXPECT_TRUE(screen.hasSelection());

    // A disabled method is refused with the server's text.
    toasts.clear();
    // The dialog offers this method too; the refusal comes from the server, so its answer has to
    // reach the user as a toast.
    detailPart.confirmChangePayment("Auf Rechnung");
    ASSERT_TRUE(test::waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(toastTexts()[0].startsWith("Fehler: ")) << toastTexts()[0].toStdString();
}

TEST_F(OrdersScreenTest, PaymentMethodsThatFailedLoadAgainAtTheNextTap)
{
    const QJsonObject booked = bookOne();
    // A method with nothing but an id and a name is not enough, so this load ends in an error. The
    // reply serves one request, and the next load gets the server's real methods.
    server().injectReply("GET", "/api/pos/payments",
                         dev::DevReply::json(QJsonObject{{"payments", QJsonArray{QJsonObject{{"id", "1"}, {"name", "Bar"}}}}}));
    openWithSelection(booked);
    int dialogs = 0;
    QObject::connect(&detailPart, &InvoiceDetailPart::changePaymentDialogRequested, [&] { ++dialogs; });
    detailPart.requestChangePayment();
    ASSERT_TRUE(test::waitUntil([&] { return context().orderPaymentMethodsProvider().hasError(); }));
    toasts.clear();
    // An error that was kept would block the dialog until the screen is opened anew. This tap
    // reports it once and starts a new load at the same time.
    detailPart.requestChangePayment();  // the error, and a new load
    ASSERT_EQ(toastTexts().size(), 1);
    EXPECT_TRUE(toastTexts()[0].startsWith("Fehler: ")) << toastTexts()[0].toStdString();
    // Both conditions are needed: a value must be there, and the load started by the second tap
    // must be over, before the third tap can open the dialog.
    ASSERT_TRUE(test::waitUntil([&] { return context().orderPaymentMethodsProvider().value().has_value() &&
                                             !context().orderPaymentMethodsProvider().isLoading(); }));
    detailPart.requestChangePayment();
    // Neither the tap that started the failed load nor the one that reported the error opened a
    // dialog; the third did.
    EXPECT_EQ(dialogs, 1);
}

TEST_F(OrdersScreenTest, ARestoreConfirmedTwiceSendsOneRequestAndReopensTheTable)
{
    const QJsonObject booked = bookOne("104", 3);
    Screen &screen = openWithSelection(booked);
    detailPart.confirmRestore();
    // The flag is set by the call itself, before the server has answered. That closes the gap in
    // which a second confirmation could send another request.
    EXPECT_TRUE(detailPart.isRestoring());
    detailPart.confirmRestore();
    int restoreDialogs = 0;
    QObject::connect(&detailPart, &InvoiceDetailPart::restoreDialogRequested, [&] { ++restoreDialogs; });
    // While a restore is running, even the question is not asked again.
    detailPart.requestRestore();
    EXPECT_EQ(restoreDialogs, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !detailPart.isRestoring(); }));
    EXPECT_EQ(server().received("POST", "/api/pos/orders/restore").size(), 1);
    EXPECT_EQ(toastTexts(), QStringList{"Rechnung wurde wiederhergestellt."});
    EXPECT_FALSE(screen.hasSelection());
    // Restoring turns the invoice back into an open table, so the lines must be in an active cart
    // of the same seat, with their quantity and name.
    QSqlQuery q = dev::exec(server().db(), "SELECT items FROM carts WHERE seat_id = '/seat/104' AND status = 'active'");
    ASSERT_TRUE(q.next());
    const QJsonArray lines = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toObject().value("quantity").toInt(), 3);
    EXPECT_EQ(lines[0].toObject().value("productName"), "Bier 0,5 l");
}

TEST_F(OrdersScreenTest, AFailedCorrectionKeepsListAndSelection)
{
    const QJsonObject booked = bookOne();
    Screen &screen = openWithSelection(booked);
    // A copy, to be compared with the list after the three failures.
    const auto cardsBefore = screen.cards();
    for (const char *path : {"/api/pos/orders/cancel", "/api/pos/orders/restore", "/api/pos/orders/change-payment"})
        server().injectReply("POST", path, dev::DevReply::error(500, "Datenbank nicht verfügbar."));
    // The corrections are awaited one after the other instead of being started by the confirm
    // calls, so the toasts come in a fixed order and can be checked by their place.
    test::await(detailPart.cancelOrder(booked.value("id").toString(), "Gast hat storniert"));
    // The selected order can still be read here because the failed cancel has left the selection
    // alone.
    test::await(detailPart.restoreInvoice(*screen.selectedOrder()));
    test::await(detailPart.changePaymentMethod(booked.value("id").toString(), "Karte"));
    ASSERT_EQ(toastTexts().size(), 3);
    EXPECT_TRUE(toastTexts()[0].startsWith("Fehler: ")) << toastTexts()[0].toStdString();
    EXPECT_TRUE(toastTexts()[1].startsWith("Fehler beim Wiederherstellen: ")) << toastTexts()[1].toStdString();
    EXPECT_TRUE(toastTexts()[2].startsWith("Fehler: ")) << toastTexts()[2].toStdString();
    EXPECT_TRUE(screen.hasSelection());
    // A failed restore has to clear the flag as well. Left set, it would block any further attempt
    // on this invoice.
    EXPECT_FALSE(detailPart.isRestoring());
    EXPECT_EQ(screen.cards(), cardsBefore);
    // The server's record is checked too: the screen must not show a state that differs from what
    // is stored.
    EXPECT_FALSE(storedInvoice(booked.value("id").toString()).value("isCanceled").toBool());
}

}  // namespace
}  // namespace velquarin
