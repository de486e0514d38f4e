#pragma once
#include "models/closing.h"
#include "services/closing_reports.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <QDate>
#include <QString>
#include <QVariantList>

namespace velquarin {
class ScreenState;
class Toasts;
}  // namespace velquarin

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

// Named closing reports as a screen lists them, one map each: "key", "text",
// "printable" (a confirmed closing's report), "cut" (its bytes went out and
// the printer never said it printed them) and "unconfirmed" (a closing the
// server has not confirmed: "Jetzt klären" asks for it again).
QVariantList owedReportEntries(const QList<OwedClosingReport> &reports);
// The waiter's action on the named report of `key`; a print that failed is
// told in a toast while `screen` is shown.
QCoro::Task<void> actOnOwedReport(QPointer<ScreenState> screen, ClosingReports &reports, Toasts &toasts, QString key,
                                  NamedAction action);

// Before a new closing of `kind` is made, one whose create's answer never
// came is sent again on its own (its report printed when made and wanted)
// and the waiter told what became of it; that tap makes no new closing.
// The outcome; NothingKept when there was none and the tap goes on.
// `forNew` false: the waiter's tap was to settle it ("Offenen Tagesabschluss
// klären", "Jetzt klären"), not for a new closing.
QCoro::Task<SettledClosing> settleBeforeNew(QPointer<ScreenState> screen, ClosingReports &reports, Toasts &toasts,
                                            BranchId branch, ClosingKind kind, bool forNew = true);

}  // namespace velquarin::closing_view
