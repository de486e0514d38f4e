/*
 * Reads interim closings from the server's JSON, both the short history entries and one closing in
 * full, and turns the full one into a printable report. The figures are carried over as answered
 * and none is recomputed. A full closing holds its required totals and four breakdown lists, by
 * payment, category, staff and tax, which use the closing types of the report, so the report takes
 * them over without converting their entries.
 */
#include "models/shift_closure.h"

#include "utils/json_reader.h"

namespace velquarin {

ShiftClosureHistoryEntry ShiftClosureHistoryEntry::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ShiftClosureHistoryEntry"));
    ShiftClosureHistoryEntry e;
    e.id = r.requireString(QStringLiteral("id"));
    e.date = r.requireString(QStringLiteral("date"));
    e.createdAt = r.requireString(QStringLiteral("createdAt"));
    e.totalRevenue = r.requireDouble(QStringLiteral("totalRevenue"));
    e.totalOrders = r.requireCount(QStringLiteral("totalOrders"));
    // Without the list the names stay empty. Otherwise each element adds one name in the list's
    // order, repeated names included.
    if (const auto names = r.optArray(QStringLiteral("staffNames"))) {
        for (const QJsonValue &name : *names)
            e.staffNames << jsonValueText(name);
    }
    // Read for their kind only; nothing shows them.
    r.optString(QStringLiteral("fromDate"));
    r.optString(QStringLiteral("toDate"));
    r.optDouble(QStringLiteral("totalCanceledOrders"));
    r.optDouble(QStringLiteral("totalCanceledAmount"));
    return e;
}

std::vector<ShiftClosureHistoryEntry> shiftClosureHistoryFromJson(const QJsonObject &answer)
{
    const JsonReader r(answer, QStringLiteral("ShiftClosureHistory"));
    return r.requireList<ShiftClosureHistoryEntry>(QStringLiteral("closures"), &ShiftClosureHistoryEntry::fromJson);
}

ShiftClosureSummary ShiftClosureSummary::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ShiftClosureSummary"));
    ShiftClosureSummary s;
    // The three counts are taken one by one; nothing checks that paid and canceled orders add up
    // to the total.
    s.totalOrders = r.requireCount(QStringLiteral("totalOrders"));
    s.paidOrders = r.requireCount(QStringLiteral("paidOrders"));
    s.canceledOrders = r.requireCount(QStringLiteral("canceledOrders"));
    s.totalRevenue = r.requireDouble(QStringLiteral("totalRevenue"));
    s.totalTax = r.requireDouble(QStringLiteral("totalTax"));
    s.totalTips = r.requireDouble(QStringLiteral("totalTips"));
    s.canceledValue = r.requireDouble(QStringLiteral("canceledValue"));
    r.requireDouble(QStringLiteral("averageOrder"));  // required, not kept
    return s;
}

ShiftClosureData ShiftClosureData::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ShiftClosureData"));
    ShiftClosureData d;
    d.date = r.requireString(QStringLiteral("date"));
    d.fromDate = r.optString(QStringLiteral("fromDate"));
    d.toDate = r.optString(QStringLiteral("toDate"));
    d.summary = ShiftClosureSummary::fromJson(r.requireObject(QStringLiteral("summary")));
    // The breakdowns are read with listOr, unlike the summary above and the history's "closures",
    // which are required.
    d.paymentSummary = r.listOr<ClosingPaymentSummary>(QStringLiteral("paymentSummary"), &ClosingPaymentSummary::fromJson);
    d.categorySummary =
        r.listOr<ClosingCategorySummary>(QStringLiteral("categorySummary"), &ClosingCategorySummary::fromJson);
    d.staffSummary = r.listOr<ClosingStaffSummary>(QStringLiteral("staffSummary"), &ClosingStaffSummary::fromJson);
    d.taxSummary = r.listOr<ClosingTaxSummary>(QStringLiteral("taxSummary"), &ClosingTaxSummary::fromJson);
    return d;
}

ClosingReport ShiftClosureData::report() const
{
    ClosingReport report;
    report.title = QStringLiteral("ZWISCHENABSCHLUSS");
    report.date = date;
    report.fromDate = fromDate;
    report.toDate = toDate;
    const ShiftClosureSummary &s = summary;
    // Filled by position: revenue, tax, tips, orders, canceled orders, canceled value. Swapping
    // two amounts or the two counts would still compile and print under the wrong label, so keep
    // this in step with the order the totals type declares. The paid orders are not passed on.
    report.totals = {s.totalRevenue, s.totalTax, s.totalTips, s.totalOrders, s.canceledOrders, s.canceledValue};
    // The report holds QList where this type holds std::vector, so each list is copied element by
    // element in its order. The closing itself stays unchanged and can give a report again.
    report.payments = QList<ClosingPaymentSummary>(paymentSummary.begin(), paymentSummary.end());
    report.taxes = QList<ClosingTaxSummary>(taxSummary.begin(), taxSummary.end());
    report.staff = QList<ClosingStaffSummary>(staffSummary.begin(), staffSummary.end());
    report.categories = QList<ClosingCategorySummary>(categorySummary.begin(), categorySummary.end());
    return report;
}

}  // namespace velquarin
