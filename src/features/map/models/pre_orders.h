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

// One line of a pre-order as the map data carries it. The map data keeps the
// lines as the server sent them; the list, the search, the totals and the
// details dialog all read them through this record. A value of another kind
// than expected counts as absent, so an oddly sent line still shows (with
// "?" for a name that is no text) instead of hiding the pre-order.
struct PreOrderItem {
    struct Side {
        QString name;
        double price = 0;
    };
    std::optional<QString> productName;
    double quantity = 1;
    double price = 0;
    std::vector<Side> sides;  // entries that are not objects are left out

    static PreOrderItem fromJson(const QJsonObject &json);
    QString displayName() const { return productName.value_or(QStringLiteral("?")); }
};
// The seat's pre-order lines, in order; none without any.
std::vector<PreOrderItem> itemsOf(const Seat &seat);

// The date of a "date:yyyy-MM-dd" filter; none for other filters or a bad date.
std::optional<QDate> filterDate(const QString &filter);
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

// (price + the prices of its sides) × quantity; absent: 0 and 1.
double itemLineTotal(const PreOrderItem &item);
double itemsTotal(const Seat &seat);
// "12.50 EUR"
QString formatAmount(double amount);

}  // namespace velquarin::preorders
