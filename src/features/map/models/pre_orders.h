#pragma once
// The pre-orders list of the table map: which pre-order seats a time and a
// status filter keep, in which order, and the texts and amounts of a card.
// Pure functions of the seats and "now", shared by the screen and its tests.
#include "models/map_data.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin::preorders {

// The status of a pre-order seat; "pending" when none is given.
QString statusOf(const Seat &seat);
// "all", "open" (pending, confirmed, in preparation, ready) or one status.
bool matchesStatus(const Seat &seat, const QString &statusFilter);
// "upcoming", "today", "past", "all" or "date:yyyy-MM-dd".
bool matchesTime(const Seat &seat, const QString &timeFilter, const QDateTime &now);
// Seats with a pre-order id that pass both filters and the search (trimmed,
// any case, in the name, the notes or a product name), earliest first and
// undated ones last.
std::vector<const Seat *> filtered(const std::vector<const Seat *> &seats, const QString &timeFilter,
                                   const QString &statusFilter, const QString &search, const QDateTime &now);

// The scheduled time; invalid when absent or unreadable.
QDateTime scheduledAt(const Seat &seat);
bool isOverdue(const Seat &seat, const QDateTime &now);

QString statusLabel(const QString &status);        // cards and details
QString statusFilterLabel(const QString &filter);  // the summary line
QString statusColor(const QString &status);        // "orange", "blue", "purple", "green", "grey", "red"
QString timeFilterLabel(const QString &filter);
QString emptyText(const QString &timeFilter);
// "<time filter> · <status filter> — <n> Vorbestellung(en)"
QString summary(const QString &timeFilter, const QString &statusFilter, int count);
// "Heute, 18:30", "Morgen, ...", "Gestern, ...", "24.12.2026, 18:30", "Keine Zeitangabe".
QString formatScheduledTime(const Seat &seat, const QDateTime &now);
// "in 5 Min.", "vor 2 Std.", "in 1 Tag(en)"; empty when undated.
QString timeUntil(const Seat &seat, const QDateTime &now);

// (price + the numeric prices of its sides) × quantity; absent: 0 and 1.
double itemLineTotal(const QJsonObject &item);
double itemsTotal(const Seat &seat);
// "12.50 EUR"
QString formatAmount(double amount);

}  // namespace velquarin::preorders
