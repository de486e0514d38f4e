#pragma once
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace velquarin {

// The totals of a closing period, built by the closing screens.
struct ClosingTotals {
    double totalRevenue = 0.0;
    double totalTax = 0.0;
    double totalTips = 0.0;
    int orderCount = 0;
    int canceledOrders = 0;
    double canceledValue = 0.0;
    // Vouchers sold and customer cards topped up: money in the payment
    // lines that is no revenue.
    double voucherSales = 0.0;
};

// The four breakdowns of a closing, each line read from one JSON object of
// the server's closing data: a missing or null key gives the default, a key
// holding another kind fails the read (JsonFormatError); counts are rounded.
struct ClosingPaymentSummary {
    QString name = QStringLiteral("Unbekannt");  // "paymentMethodName", else "paymentMethod"
    int count = 0;                               // "orderCount", else "count"
    double amount = 0.0;                         // "totalAmount", else "amount"
    static ClosingPaymentSummary fromJson(const QJsonObject &json);
};

struct ClosingCategorySummary {
    QString categoryName = QStringLiteral("Unbekannt");
    int totalQuantity = 0;
    double totalRevenue = 0.0;
    static ClosingCategorySummary fromJson(const QJsonObject &json);
};

struct ClosingStaffSummary {
    QString staffName = QStringLiteral("Unbekannt");
    int orderCount = 0;
    double totalRevenue = 0.0;
    static ClosingStaffSummary fromJson(const QJsonObject &json);
};

struct ClosingTaxSummary {
    double rate = 0.0;  // percent
    double amount = 0.0;
    static ClosingTaxSummary fromJson(const QJsonObject &json);
};

// Everything a closing report prints.
struct ClosingReport {
    QString title;  // "TAGESABSCHLUSS" or "ZWISCHENABSCHLUSS"
    std::optional<QString> branchName;
    QString date;  // ISO-8601 date or date-time
    std::optional<QString> fromDate;
    std::optional<QString> toDate;
    ClosingTotals totals;
    QList<ClosingPaymentSummary> payments;
    QList<ClosingTaxSummary> taxes;
    QList<ClosingStaffSummary> staff;
    QList<ClosingCategorySummary> categories;
};

// How a printer writes money on the report: "€" directly followed by the
// amount with two decimals.
struct ClosingMoneyStyle {
    QChar decimal = u',';
    bool signBeforeEuroInPayments = false;  // "-€15,50" in the payment section

    static ClosingMoneyStyle network() { return {u',', true}; }
    static ClosingMoneyStyle osQueue() { return {u'.', false}; }
};

// One line of the report, before a printer lays it out.
struct ClosingLine {
    enum class Kind { Title, Branch, Feed, Rule, Text, Pair, Heading };
    Kind kind = Kind::Text;
    QString text;   // the text, or the label of a Pair
    QString value;  // the value of a Pair
    bool bold = false;
};

// The report's lines in print order. Raises DomainError when a
// period bound does not read as a date.
QList<ClosingLine> closingReportLines(const ClosingReport &report, const ClosingMoneyStyle &money);

// The calendar day of an ISO-8601 date or date-time as written (no zone
// conversion: "2025-03-14T23:30:00Z" is 14 March).
std::optional<QDate> closingIsoDay(const QString &text);

// A VAT rate as printed: whole rates without decimals ("19"), others with
// their decimals and a decimal comma ("5,5").
QString closingRateLabel(double rate);

// Label and value in two columns: a label longer than its column is
// shortened (shortenForPrint); the value is padded on the left and never cut:
// one wider than its column takes the room it needs from the label's.
QString twoColumnLine(const QString &label, const QString &value, int labelWidth, int valueWidth);

}  // namespace velquarin
