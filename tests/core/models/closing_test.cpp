/*
 * Checks how a day's closing and the list of past turnovers are read from JSON, and how a
 * turnover's date or date range is shown. Absent figures and lists become zeros, empty texts or
 * empty lists, and fractional counts are rounded. A value of the wrong type, or a missing required
 * one, throws JsonFormatError for the whole document, with no partial result. The date text is
 * more forgiving and falls back step by step when a date cannot be read.
 */
#include "models/closing.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

// Text that does not parse gives an empty object instead of an error. A row that expects a throw
// must therefore be valid JSON, or it would throw for the missing keys and not for the fault it is
// meant to show.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }

TEST(ClosingDataTest, EmptySummaryAndNoListsGiveZerosAndEmptyLists)
{
    // The summary object is required but may be empty; the lists may be absent altogether.
    const ClosingData c = ClosingData::fromJson(obj(R"({"date": "2025-03-14", "summary": {}})"));
    EXPECT_EQ(c.date, "2025-03-14");
    EXPECT_FALSE(c.fromDate);
    const ClosingSummary &s = c.summary;
    for (double v : {s.totalRevenue, s.totalTax, s.averageOrder, s.canceledValue, s.voucherSalesTotal,
                     s.voucherRedeemedTotal})
        EXPECT_EQ(v, 0.0);
    for (int v : {s.totalOrders, s.paidOrders, s.canceledOrders, s.voucherSalesCount})
        EXPECT_EQ(v, 0);
    EXPECT_TRUE(c.revenueByPayment.empty() && c.paymentSummary.empty() && c.categorySummary.empty() &&
                c.staffSummary.empty() && c.taxSummary.empty() && c.specialTransactions.empty());
}

TEST(ClosingDataTest, ReadsEveryPartAndRoundsCounts)
{
    const ClosingData c = ClosingData::fromJson(obj(R"({
        "date": "2025-03-14", "fromDate": "2025-03-14T08:00:00", "toDate": "2025-03-14T23:10:00",
        "summary": {"totalOrders": 7.4, "paidOrders": 6, "canceledOrders": null, "totalRevenue": 123.45,
                    "voucherSalesCount": 2.5},
        "revenueByPayment": [{"paymentMethod": "Bar", "count": 2.5, "amount": -3.5, "isCash": true, "icon": "cash"},
                             {"paymentMethod": "Karte", "count": 1, "amount": 20}],
        "paymentSummary": [{"paymentMethodName": "Bar", "orderCount": 3, "totalAmount": 10}],
        "taxSummary": [{"rate": 10, "amount": 1.5}],
        "staffSummary": [{"staffName": "Anna", "orderCount": 3, "totalRevenue": 30}],
        "categorySummary": [{"categoryName": "Bier", "totalQuantity": 4, "totalRevenue": 19.6}],
        "specialTransactions": [{"amount": 5, "category": "Bruch", "type": "bruch", "createdBy": "Anna"}, {"amount": 2}]
    })"));
    // Counts round to the nearest whole number with halves going up: 7.4 gives 7 and 2.5 gives 3.
    // A null count reads as 0, while amounts keep their fraction and sign, such as -3.5.
    EXPECT_EQ(c.summary.totalOrders, 7);
    EXPECT_EQ(c.summary.paidOrders, 6);
    EXPECT_EQ(c.summary.canceledOrders, 0);
    EXPECT_EQ(c.summary.voucherSalesCount, 3);
    EXPECT_DOUBLE_EQ(c.summary.totalRevenue, 123.45);
    ASSERT_EQ(c.revenueByPayment.size(), 2u);
    EXPECT_EQ(c.revenueByPayment[0].count, 3);
    EXPECT_DOUBLE_EQ(c.revenueByPayment[0].amount, -3.5);
    EXPECT_TRUE(c.revenueByPayment[0].isCash);
    EXPECT_EQ(c.revenueByPayment[0].icon, "cash");
    // The second payment leaves out its flags and icon: a missing flag reads as false, a missing
    // icon stays unset. A missing category below becomes an empty text instead.
    EXPECT_FALSE(c.revenueByPayment[1].isCard);
    EXPECT_FALSE(c.revenueByPayment[1].icon);
    ASSERT_FALSE(c.paymentSummary.empty()) << "the closing has none";
    EXPECT_EQ(c.paymentSummary.at(0).count, 3);
    ASSERT_FALSE(c.taxSummary.empty()) << "the closing has none";
    EXPECT_EQ(c.taxSummary.at(0).rate, 10);
    ASSERT_FALSE(c.staffSummary.empty()) << "the closing has none";
    EXPECT_EQ(c.staffSummary.at(0).staffName, "Anna");
    ASSERT_FALSE(c.categorySummary.empty()) << "the closing has none";
    EXPECT_EQ(c.categorySummary.at(0).totalQuantity, 4);
    ASSERT_EQ(c.specialTransactions.size(), 2u);
    EXPECT_EQ(c.specialTransactions[0].category, "Bruch");
    EXPECT_EQ(c.specialTransactions[1].category, "");
    EXPECT_EQ(c.fromDate, "2025-03-14T08:00:00");
}

TEST(ClosingDataTest, ABadPartFailsTheWholeClosing)
{
    // A list may be absent but not of another type, so staffSummary given as an object fails. One
    // bad entry in a list also fails everything, and a paidOrders of 1e12, beyond the 32-bit range
    // of about 2.1e9, is refused rather than cut down.
    const char *const bad[] = {
        R"({"summary": {}})",                                    // no date
        R"({"date": "2025-03-14"})",                             // no summary
        R"({"date": null, "summary": {}})",
        R"({"date": "2025-03-14", "summary": []})",
        R"({"date": "2025-03-14", "summary": {"totalRevenue": "12"}})",
        R"({"date": "2025-03-14", "summary": {}, "revenueByPayment": [{"count": 1, "amount": 2}]})",
        R"({"date": "2025-03-14", "summary": {}, "revenueByPayment": [{"paymentMethod": "Bar", "amount": 2}]})",
        R"({"date": "2025-03-14", "summary": {}, "revenueByPayment": [{"paymentMethod": "Bar", "count": 1, "amount": 2, "isCash": "ja"}]})",
        R"({"date": "2025-03-14", "summary": {}, "taxSummary": [7]})",
        R"({"date": "2025-03-14", "summary": {}, "specialTransactions": [{"category": "Bruch"}]})",
        R"({"date": "2025-03-14", "summary": {}, "specialTransactions": [{"amount": 1, "createdAt": 5}]})",
        R"({"date": "2025-03-14", "summary": {}, "staffSummary": {}})",
        R"({"date": "2025-03-14", "summary": {"paidOrders": 1e12}})",
    };
    for (const char *json : bad)
        EXPECT_THROW(ClosingData::fromJson(obj(json)), JsonFormatError) << json;
}

TEST(TurnoverHistoryTest, EntriesStatusAndDefaults)
{
    // The second entry leaves out status and staffName to show their defaults, "open" and an empty
    // text. The third writes its status in capitals, which does not count as finalized because the
    // comparison is exact.
    const auto entries = turnoverHistoryFromJson(obj(R"({"turnovers": [
        {"id": "/turnover/1", "date": "2025-03-14", "createdAt": "x", "totalRevenue": 10, "totalOrders": 2.5,
         "status": "finalized", "isAutomated": true, "staffName": "Anna", "totalCanceledOrders": 2,
         "totalCanceledAmount": 4.5},
        {"id": "2", "date": "2025-03-13", "createdAt": "x", "totalRevenue": 0, "totalOrders": 7.4},
        {"id": "3", "date": "2025-03-12", "createdAt": "x", "totalRevenue": 0, "totalOrders": 0, "status": "FINALIZED"}
    ]})"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].isFinalized());
    EXPECT_EQ(entries[0].totalOrders, 3);
    EXPECT_EQ(entries[0].totalCanceledOrders, 2);
    EXPECT_TRUE(entries[0].isAutomated);
    EXPECT_FALSE(entries[1].isFinalized());
    EXPECT_EQ(entries[1].status, "open");
    EXPECT_EQ(entries[1].totalOrders, 7);
    EXPECT_EQ(entries[1].staffName, "");
    EXPECT_FALSE(entries[2].isFinalized());

    // Unlike the lists of a closing, turnovers itself must be present and be a list; a missing or
    // null one is an error, not an empty history.
    const char *const bad[] = {
        R"({})",
        R"({"turnovers": null})",
        R"({"turnovers": {}})",
        R"({"turnovers": [{"id": "1", "date": "d", "createdAt": "x", "totalRevenue": 1}]})",
        R"({"turnovers": [{"id": "1", "date": "d", "createdAt": "x", "totalRevenue": 1, "totalOrders": 1,
                           "totalCanceledAmount": "4"}]})",
        R"({"turnovers": [{"id": 1, "date": "d", "createdAt": "x", "totalRevenue": 1, "totalOrders": 1}]})",
    };
    for (const char *json : bad)
        EXPECT_THROW(turnoverHistoryFromJson(obj(json)), JsonFormatError) << json;
}

TEST(TurnoverHistoryTest, DateRangeText)
{
    // Passed in so that the result does not hang on the clock. It shows only where date itself is
    // unreadable, and lies far from the other dates so that this fallback is plain to see.
    const QDate today(2026, 12, 14);
    struct Case {
        const char *date;
        std::optional<QString> from, to;
        const char *expected;
    };
    // A range appears only when both ends read and fall on different days, and it carries the year
    // of the end: 31.12 - 01.01.2025. Days are taken as written, without converting the offset.
    // With an unreadable end the start is ignored too, so 2025-03-13 with "kaputt" shows the
    // entry's own date, 14.03.2025, and if that is unreadable as well, today.
    const Case cases[] = {
        {"2025-03-14", {}, {}, "14.03.2025"},
        {"2025-03-14", QString("2025-03-14T22:10:00"), QString("2025-03-15T01:30:00"), "14.03 - 15.03.2025"},
        {"2025-03-14", QString("2025-03-14T08:00:00.123+01:00"), QString("2025-03-14T23:59:00Z"), "14.03.2025"},
        {"2024-12-31", QString("2024-12-31T20:00:00Z"), QString("2025-01-01T02:00:00Z"), "31.12 - 01.01.2025"},
        {"2025-03-14T23:30:00Z", {}, {}, "14.03.2025"},  // the UTC day as written
        {"2025-03-14", QString("2025-03-13"), QString("kaputt"), "14.03.2025"},
        {"kaputt", QString("2025-03-13"), QString("kaputt"), "14.12.2026"},
        {"kaputt", {}, {}, "14.12.2026"},
    };
    for (const Case &c : cases) {
        TurnoverHistoryEntry e;
        e.date = c.date;
        e.fromDate = c.from;
        e.toDate = c.to;
        EXPECT_EQ(formatTurnoverDateRange(e, today), c.expected) << c.date;
    }
}

}  // namespace
}  // namespace velquarin
