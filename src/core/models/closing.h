#pragma once
#include "services/printing/closing_report.h"

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// The figures of a day closing as the server computes them: either the still
// open figures of a branch up to a date, or a stored closing ("turnover").
// Both arrive in the same JSON shape. Counts read from a JSON number are
// taken to the nearest whole number, halves away from zero.
struct ClosingSummary {
    int totalOrders = 0;
    int paidOrders = 0;
    int canceledOrders = 0;
    double totalRevenue = 0;  // gross, tips not included
    double totalTax = 0;
    double totalTips = 0;  // given with the paid invoices; in the payment lines, not in the revenue
    double averageOrder = 0;
    double canceledValue = 0;
    double voucherSalesTotal = 0;
    int voucherSalesCount = 0;
    double voucherRedeemedTotal = 0;

    static ClosingSummary fromJson(const QJsonObject &json);  // every key optional, null gives 0
};

// One payment method in the figures.
struct RevenueByPayment {
    QString paymentMethod;
    int count = 0;
    double amount = 0;  // may be negative
    bool isCash = false;
    bool isCard = false;
    std::optional<QString> icon;

    static RevenueByPayment fromJson(const QJsonObject &json);
};

// One special booking (own consumption, breakage, ...).
struct ClosingSpecialTransaction {
    double amount = 0;
    QString category;

    static ClosingSpecialTransaction fromJson(const QJsonObject &json);
};

struct ClosingData {
    QString date;
    std::optional<QString> fromDate;
    std::optional<QString> toDate;
    ClosingSummary summary;
    std::vector<RevenueByPayment> revenueByPayment;
    std::vector<ClosingPaymentSummary> paymentSummary;
    std::vector<ClosingCategorySummary> categorySummary;
    std::vector<ClosingStaffSummary> staffSummary;
    std::vector<ClosingTaxSummary> taxSummary;
    std::vector<ClosingSpecialTransaction> specialTransactions;

    // Raises JsonFormatError on a missing "date" or "summary", a value of
    // another kind, or one bad list entry: no partial closing is produced.
    static ClosingData fromJson(const QJsonObject &json);
};

// One stored day closing in the history.
struct TurnoverHistoryEntry {
    QString id;  // may be path-like ("/turnover/6f1c")
    QString date;
    QString createdAt;
    std::optional<QString> fromDate;
    std::optional<QString> toDate;
    double totalRevenue = 0;
    int totalOrders = 0;
    int totalCanceledOrders = 0;
    QString staffName;
    QString status = QStringLiteral("open");
    bool isAutomated = false;

    bool isFinalized() const { return status == QLatin1String("finalized"); }
    static TurnoverHistoryEntry fromJson(const QJsonObject &json);
};

// The history answer's "turnovers" (a required list).
std::vector<TurnoverHistoryEntry> turnoverHistoryFromJson(const QJsonObject &answer);

// The date span of a stored closing: "14.03.2025" for one day,
// "31.12 - 01.01.2025" across days; `date` (or `today`) when a bound does
// not read as a date.
QString formatTurnoverDateRange(const TurnoverHistoryEntry &entry, QDate today = QDate::currentDate());

}  // namespace velquarin
