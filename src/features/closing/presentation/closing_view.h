#pragma once
#include "models/closing.h"

#include <QDate>
#include <QString>
#include <QVariantList>

namespace velquarin::closing_view {

// Money as the closing screen writes it: "€" and two decimals with a point,
// the number's own sign after the "€" ("€-5.00").
QString amount(double value);
// A signed amount: "-€5.00" for a negative value, "€5.00" otherwise.
QString signedAmount(double value);

// Icon names (Material) of a payment method and a special booking.
QString paymentIcon(const RevenueByPayment &payment);
QString specialIcon(const QString &category);

// Special bookings grouped by their exact category text, in order of first appearance.
struct SpecialGroup {
    QString category;
    int count = 0;
    double total = 0;
};
std::vector<SpecialGroup> groupSpecialTransactions(const std::vector<ClosingSpecialTransaction> &bookings);

// The sections of the figures view of one closing, top to bottom; a section
// whose condition fails is left out. Each section is a map:
//   kind "heading" {text}, "revenue" {title, value, stats: [{value, label}]},
//   "notice" {text}, or "card" {title, rows, footnote};
// each row {kind: "detail" | "item" | "divider", label, value, tone
// ("", "green", "red", "blue", "purple", "orange", "grey"), bold, subtitle,
// badge, icon, badgeTone}.
QVariantList figureSections(const ClosingData &closing, const QDate &date);

// The open-figures panel of the main mode: {paid, headline, hasPaid,
// kpis: [{value, label, tone}], chips: [{text, negative}]}.
QVariantMap openPanel(const ClosingData &closing);

}  // namespace velquarin::closing_view
