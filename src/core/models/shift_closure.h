#pragma once
#include "services/printing/closing_report.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velquarin {

// An interim closing ("Zwischenabschluss") settles the takings of chosen
// staff members before the end of the day. The server computes every figure;
// the till shows and prints what it answers. Counts read from a JSON number
// are taken to the nearest whole number.

// One past interim closing in the history list.
struct ShiftClosureHistoryEntry {
    QString id;
    QString date;       // the closing's day as the server writes it
    QString createdAt;  // ISO 8601
    double totalRevenue = 0;
    int totalOrders = 0;
    QStringList staffNames;

    static ShiftClosureHistoryEntry fromJson(const QJsonObject &json);
};

// The history answer's "closures" (a required list), in the server's order.
std::vector<ShiftClosureHistoryEntry> shiftClosureHistoryFromJson(const QJsonObject &answer);

// The totals of one interim closing: every key is required.
struct ShiftClosureSummary {
    int totalOrders = 0;
    int paidOrders = 0;
    int canceledOrders = 0;
    double totalRevenue = 0;
    double totalTax = 0;
    double totalTips = 0;
    double canceledValue = 0;

    static ShiftClosureSummary fromJson(const QJsonObject &json);
};

// One interim closing in full.
struct ShiftClosureData {
    QString date;
    std::optional<QString> fromDate;
    std::optional<QString> toDate;
    ShiftClosureSummary summary;
    std::vector<ClosingPaymentSummary> paymentSummary;
    std::vector<ClosingCategorySummary> categorySummary;
    std::vector<ClosingStaffSummary> staffSummary;
    std::vector<ClosingTaxSummary> taxSummary;

    static ShiftClosureData fromJson(const QJsonObject &json);
    // The printed report, titled "ZWISCHENABSCHLUSS" (the branch name is the caller's).
    ClosingReport report() const;
};

}  // namespace velquarin
