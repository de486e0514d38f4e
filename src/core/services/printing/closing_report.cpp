/*
 * Turns a closing report into a flat list of lines that a printer can lay out later. The fromJson
 * readers fill the breakdown records from server data, and closingReportLines then walks the
 * finished report from title to article groups, formatting dates, rates and money on the way.
 * Widths play no part until twoColumnLine, which fits one label and value into a given pair of
 * columns. Nothing is kept between calls.
 */
#include "services/printing/closing_report.h"

#include "error/domain_error.h"
#include "services/printing/print_format.h"
#include "utils/json_reader.h"
#include "utils/money.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace velquarin {

namespace {

// The first key that is present and not null, else the second.
template <typename T, typename Read>
std::optional<T> eitherKey(const JsonReader &r, const QString &first, const QString &second, Read read)
{
    // The test is whether a value was read, not what it is: an "orderCount" of 0 wins over a
    // "count" of 5.
    if (auto v = read(r, first))
        return v;
    return read(r, second);
}

std::optional<QString> optText(const JsonReader &r, const QString &key) { return r.optString(key); }
std::optional<double> optNumber(const JsonReader &r, const QString &key) { return r.optDouble(key); }
std::optional<int> optCount(const JsonReader &r, const QString &key) { return r.optCount(key); }

QString dayText(const QDate &day) { return day.toString(QStringLiteral("dd.MM.yyyy")); }

}  // namespace

// The trimmed text is tried as a date, then as a date-time. Text that fits neither gives nullopt
// and leaves the decision to the caller: closingReportLines prints an unreadable report date as
// received but refuses an unreadable period bound.
std::optional<QDate> closingIsoDay(const QString &text)
{
    const QString t = text.trimmed();
    QDate day = QDate::fromString(t, Qt::ISODate);
    if (!day.isValid()) {
        const QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (time.isValid())
            day = time.date();
    }
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

ClosingPaymentSummary ClosingPaymentSummary::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClosingPaymentSummary"));
    ClosingPaymentSummary s;
    // The fallback is the member's own initial value, so the default name is set in one place, the
    // header.
    s.name = eitherKey<QString>(r, QStringLiteral("paymentMethodName"), QStringLiteral("paymentMethod"), optText)
                 .value_or(s.name);
    s.count = eitherKey<int>(r, QStringLiteral("orderCount"), QStringLiteral("count"), optCount).value_or(0);
    s.amount = eitherKey<double>(r, QStringLiteral("totalAmount"), QStringLiteral("amount"), optNumber).value_or(0.0);
    return s;
}

ClosingCategorySummary ClosingCategorySummary::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClosingCategorySummary"));
    ClosingCategorySummary s;
    s.categoryName = r.stringOr(QStringLiteral("categoryName"), s.categoryName);
    s.totalQuantity = r.optCount(QStringLiteral("totalQuantity")).value_or(0);
    s.totalRevenue = r.doubleOr(QStringLiteral("totalRevenue"), 0.0);
    return s;
}

ClosingStaffSummary ClosingStaffSummary::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClosingStaffSummary"));
    ClosingStaffSummary s;
    s.staffName = r.stringOr(QStringLiteral("staffName"), s.staffName);
    s.orderCount = r.optCount(QStringLiteral("orderCount")).value_or(0);
    s.totalRevenue = r.doubleOr(QStringLiteral("totalRevenue"), 0.0);
    return s;
}

ClosingTaxSummary ClosingTaxSummary::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClosingTaxSummary"));
    // A missing rate reads as 0 and passes the check below, as do the bounds 0 and 100. The check
    // negates the valid range instead of testing for the invalid ones, so NaN fails too.
    const double rate = r.doubleOr(QStringLiteral("rate"), 0.0);
    // The rate is printed and shown as a whole percentage: one no tax can
    // have fails the record instead of turning into a figure of its own.
    if (!(rate >= 0 && rate <= 100))
        r.fail(QStringLiteral("rate"), QStringLiteral("is not a tax rate"));
    return {rate, r.doubleOr(QStringLiteral("amount"), 0.0)};
}

QString closingRateLabel(double rate)
{
    // Rounding comes before the test for a whole rate, so 18.999 becomes 19 and prints as "19". A
    // rate of 5.5 goes through "5.50" and "5.5" to "5,5". The loop that drops zeros cannot reach
    // the point, because a rate that is not whole keeps a decimal other than 0.
    const double r = roundHalfAwayFromZero(rate, 2);
    if (r == std::floor(r))
        return QString::number(r, 'f', 0);
    QString text = QString::number(r, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    return text.replace(u'.', u',');
}

QString twoColumnLine(const QString &label, const QString &value, int labelWidth, int valueWidth)
{
    // A value too wide for its column takes the room it needs, and a blank
    // before it, from the label's.
    const int valueColumn = std::max(valueWidth, printedWidth(value) + 1);
    // With columns of 20 and 12, a value 14 wide takes 15 and leaves the label 17, so the line
    // stays 32 wide. A value 40 wide leaves the label nothing, and the line grows to 41.
    const int labelColumn = std::max(0, labelWidth + valueWidth - valueColumn);
    return padRight(shortenForPrint(label, labelColumn), labelColumn) + padLeft(value, valueColumn);
}

QList<ClosingLine> closingReportLines(const ClosingReport &report, const ClosingMoneyStyle &money)
{
    using Kind = ClosingLine::Kind;
    auto euro = [&](double v) {
        QString amount = formatPrintPrice(v);
        amount.replace(u',', money.decimal);
        return QStringLiteral("€") + amount;
    };
    // Used for payments and tips. The rounded amount decides about the sign, so -0.004 gets no
    // minus in front of the euro sign. With the network style -15.5 gives "-€15,50"; with the flag
    // off, a minus stays behind the euro sign.
    auto paymentEuro = [&](double v) {
        return money.signBeforeEuroInPayments && roundMoney(v) < 0 ? u'-' + euro(std::abs(v)) : euro(v);
    };
    QList<ClosingLine> lines;
    auto add = [&](Kind kind, const QString &text = {}, const QString &value = {}, bool bold = false) {
        lines.append({kind, text, value, bold});
    };

    add(Kind::Title, report.title);
    if (report.branchName && !report.branchName->isEmpty())
        add(Kind::Branch, *report.branchName);
    add(Kind::Feed);
    add(Kind::Rule);
    // A date that cannot be read is printed as received: a fiscal record
    // must not show a day it was not made for.
    const auto day = closingIsoDay(report.date);
    add(Kind::Text, QStringLiteral("Datum: ") + (day ? dayText(*day) : report.date.trimmed()));
    // The period needs both bounds; with only one set, the line is left out. A bound that is set
    // but unreadable ends the whole report with an exception, and the lines collected so far are
    // lost.
    if (report.fromDate && report.toDate) {
        const auto from = closingIsoDay(*report.fromDate);
        const auto to = closingIsoDay(*report.toDate);
        if (!from || !to)
            throw DomainError("Zeitraum ist kein gültiges Datum");
        add(Kind::Text, QStringLiteral("Zeitraum: ") + dayText(*from) + QStringLiteral(" - ") + dayText(*to));
    }
    add(Kind::Rule);

    const ClosingTotals &t = report.totals;
    // Revenue, tax and the number of orders are printed even when they are zero; the other totals
    // appear only when they have something to show.
    add(Kind::Pair, QStringLiteral("Umsatz:"), euro(t.totalRevenue), true);
    add(Kind::Pair, QStringLiteral("MwSt:"), euro(t.totalTax));
    // A tip taken back (its invoice cancelled after an earlier closing) is
    // negative: the payment lines hold it, so it is printed as they are.
    if (roundMoney(t.totalTips) != 0)
        add(Kind::Pair, QStringLiteral("Trinkgeld:"), paymentEuro(t.totalTips));
    if (t.voucherSales > 0)
        add(Kind::Pair, QStringLiteral("Gutscheinverkauf:"), euro(t.voucherSales));
    if (t.canceledValue > 0)
        add(Kind::Pair, QStringLiteral("Storno:"), euro(t.canceledValue));
    add(Kind::Pair, QStringLiteral("Bestellungen:"), QString::number(t.orderCount));
    if (t.canceledOrders > 0)
        add(Kind::Pair, QStringLiteral("Storniert:"), QString::number(t.canceledOrders));
    add(Kind::Rule);

    // Prints one breakdown: a bold heading, a pair for each record and a closing rule. The line
    // callback turns a record into its label and value, which lets one lambda serve all four
    // record types. An empty list adds nothing, not even the rule, so two rules never follow each
    // other here.
    auto section = [&](const QString &heading, const auto &records, const auto &line) {
        if (records.isEmpty())
            return;
        add(Kind::Heading, heading, {}, true);
        for (const auto &record : records) {
            const auto [label, value] = line(record);
            add(Kind::Pair, label, value);
        }
        add(Kind::Rule);
    };
    // arg() applies to the suffix alone, before the name is joined on, so a "%1" inside a name is
    // printed as it stands. "Bar" with 12 gives "Bar (12)".
    auto counted = [](const QString &name, int count) { return name + QStringLiteral(" (%1)").arg(count); };
    // The order of these calls is the order on paper.
    section(QStringLiteral("ZAHLUNGSARTEN"), report.payments, [&](const ClosingPaymentSummary &p) {
        return std::pair{counted(p.name, p.count), paymentEuro(p.amount)};
    });
    section(QStringLiteral("STEUER"), report.taxes, [&](const ClosingTaxSummary &x) {
        return std::pair{QStringLiteral("MwSt ") + closingRateLabel(x.rate) + QStringLiteral("%:"), euro(x.amount)};
    });
    section(QStringLiteral("MITARBEITER"), report.staff, [&](const ClosingStaffSummary &s) {
        return std::pair{counted(s.staffName, s.orderCount), euro(s.totalRevenue)};
    });
    section(QStringLiteral("ARTIKELGRUPPEN"), report.categories, [&](const ClosingCategorySummary &c) {
        return std::pair{counted(c.categoryName, c.totalQuantity), euro(c.totalRevenue)};
    });
    return lines;
}

}  // namespace velquarin
