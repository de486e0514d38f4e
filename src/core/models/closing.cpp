/*
 * Turns the server's closing JSON into plain value structs and writes the date span of a stored
 * closing. ClosingData::fromJson reads its own dates, then hands the nested summary and the list
 * entries to the fromJson of their types, so an error raised in a nested reader ends the whole
 * read. turnoverHistoryFromJson works the same way for the history list, whose entries are what
 * formatTurnoverDateRange takes. The functions share no state: each builds its result from its
 * arguments alone.
 */
#include "models/closing.h"

#include "utils/json_reader.h"

namespace velquarin {

ClosingSummary ClosingSummary::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClosingSummary"));
    ClosingSummary s;
    // Counts come back as optionals and get their 0 from value_or, amounts get it as the second
    // argument. Both ways end the same, so a summary of {} gives zeros throughout.
    s.totalOrders = r.optCount(QStringLiteral("totalOrders")).value_or(0);
    s.paidOrders = r.optCount(QStringLiteral("paidOrders")).value_or(0);
    s.canceledOrders = r.optCount(QStringLiteral("canceledOrders")).value_or(0);
    s.totalRevenue = r.doubleOr(QStringLiteral("totalRevenue"), 0);
    s.totalTax = r.doubleOr(QStringLiteral("totalTax"), 0);
    s.totalTips = r.doubleOr(QStringLiteral("totalTips"), 0);
    s.averageOrder = r.doubleOr(QStringLiteral("averageOrder"), 0);
    s.canceledValue = r.doubleOr(QStringLiteral("canceledValue"), 0);
    s.voucherSalesTotal = r.doubleOr(QStringLiteral("voucherSalesTotal"), 0);
    s.voucherSalesCount = r.optCount(QStringLiteral("voucherSalesCount")).value_or(0);
    s.voucherRedeemedTotal = r.doubleOr(QStringLiteral("voucherRedeemedTotal"), 0);
    return s;
}

RevenueByPayment RevenueByPayment::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("RevenueByPayment"));
    RevenueByPayment p;
    // Method, count and amount are required, unlike the summary's figures: a line without its
    // amount fails the read rather than passing for a payment of 0.
    p.paymentMethod = r.requireString(QStringLiteral("paymentMethod"));
    p.count = r.requireCount(QStringLiteral("count"));
    p.amount = r.requireDouble(QStringLiteral("amount"));
    // The two flags are read independently. A method with neither is not cash and not card, and
    // nothing here rules out both being set.
    p.isCash = r.boolOr(QStringLiteral("isCash"), false);
    p.isCard = r.boolOr(QStringLiteral("isCard"), false);
    p.icon = r.optString(QStringLiteral("icon"));
    return p;
}

ClosingSpecialTransaction ClosingSpecialTransaction::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClosingSpecialTransaction"));
    ClosingSpecialTransaction t;
    t.amount = r.requireDouble(QStringLiteral("amount"));
    t.category = r.stringOr(QStringLiteral("category"));
    // Read for their kind only; nothing shows them.
    for (const char *key : {"type", "description", "createdAt", "createdBy"})
        r.optString(QLatin1String(key));
    return t;
}

ClosingData ClosingData::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClosingData"));
    ClosingData d;
    d.date = r.requireString(QStringLiteral("date"));
    d.fromDate = r.optString(QStringLiteral("fromDate"));
    d.toDate = r.optString(QStringLiteral("toDate"));
    // The object itself must be there but may be empty, because ClosingSummary::fromJson asks for
    // no key.
    d.summary = ClosingSummary::fromJson(r.requireObject(QStringLiteral("summary")));
    d.revenueByPayment = r.listOr<RevenueByPayment>(QStringLiteral("revenueByPayment"), &RevenueByPayment::fromJson);
    d.paymentSummary = r.listOr<ClosingPaymentSummary>(QStringLiteral("paymentSummary"), &ClosingPaymentSummary::fromJson);
    d.categorySummary =
        r.listOr<ClosingCategorySummary>(QStringLiteral("categorySummary"), &ClosingCategorySummary::fromJson);
    d.staffSummary = r.listOr<ClosingStaffSummary>(QStringLiteral("staffSummary"), &ClosingStaffSummary::fromJson);
    d.taxSummary = r.listOr<ClosingTaxSummary>(QStringLiteral("taxSummary"), &ClosingTaxSummary::fromJson);
    d.specialTransactions = r.listOr<ClosingSpecialTransaction>(QStringLiteral("specialTransactions"),
                                                                &ClosingSpecialTransaction::fromJson);
    return d;
}

TurnoverHistoryEntry TurnoverHistoryEntry::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("TurnoverHistoryEntry"));
    TurnoverHistoryEntry e;
    e.id = r.requireString(QStringLiteral("id"));
    e.date = r.requireString(QStringLiteral("date"));
    e.createdAt = r.requireString(QStringLiteral("createdAt"));
    e.fromDate = r.optString(QStringLiteral("fromDate"));
    e.toDate = r.optString(QStringLiteral("toDate"));
    e.totalRevenue = r.requireDouble(QStringLiteral("totalRevenue"));
    e.totalOrders = r.requireCount(QStringLiteral("totalOrders"));
    // Optional, while totalOrders above is required: an entry without this count still reads, as
    // one with no cancellations.
    e.totalCanceledOrders = r.optCount(QStringLiteral("totalCanceledOrders")).value_or(0);
    r.optDouble(QStringLiteral("totalCanceledAmount"));  // read for its kind only
    e.staffName = r.stringOr(QStringLiteral("staffName"));
    // The member's own initial value goes in as the fallback, so "open" is written in the struct
    // alone. An entry without a status is therefore not finalized.
    e.status = r.stringOr(QStringLiteral("status"), e.status);
    e.isAutomated = r.boolOr(QStringLiteral("isAutomated"), false);
    return e;
}

std::vector<TurnoverHistoryEntry> turnoverHistoryFromJson(const QJsonObject &answer)
{
    const JsonReader r(answer, QStringLiteral("TurnoverHistory"));
    return r.requireList<TurnoverHistoryEntry>(QStringLiteral("turnovers"), &TurnoverHistoryEntry::fromJson);
}

QString formatTurnoverDateRange(const TurnoverHistoryEntry &entry, QDate today)
{
    // An absent bound takes the entry's date before parsing. A closing with only fromDate runs
    // from there to its own date, and one with neither bound is a single day.
    const auto start = closingIsoDay(entry.fromDate.value_or(entry.date));
    const auto end = closingIsoDay(entry.toDate.value_or(entry.date));
    const QString dayPattern = QStringLiteral("dd.MM.yyyy");
    // One unreadable bound drops the whole span, even when the other reads, because half a span
    // would look like a single day that was never stored.
    if (!start || !end)
        return closingIsoDay(entry.date).value_or(today).toString(dayPattern);
    // Compares the parsed days, not the texts.
    if (*start == *end)
        return start->toString(dayPattern);
    // The start carries no year, so 3 to 9 March 2025 gives "03.03 - 09.03.2025". The order of the
    // bounds is not checked: an end before the start is written as it stands.
    return start->toString(QStringLiteral("dd.MM")) + QStringLiteral(" - ") + end->toString(dayPattern);
}

}  // namespace velquarin
