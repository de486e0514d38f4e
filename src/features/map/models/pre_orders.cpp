/*
 * Decides which pre-order seats a list shows and produces the German texts, colour names and
 * amounts that go with them. filtered() puts each seat through the status test, the time test and
 * the text search, then sorts what is left by scheduled time. The time functions all start from
 * scheduledAt(), which parses the seat's stored text, so an unreadable time is treated like a
 * missing one. The caller passes "now" in; no function here reads the clock. Item lines are parsed
 * from JSON on demand by itemsOf(), and nothing is kept between calls.
 */
#include "map/models/pre_orders.h"

#include "map/models/table_map_logic.h"
#include "utils/json_reader.h"
#include "utils/money.h"

#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>

namespace velquarin::preorders {

namespace {
// filterDate() cuts this prefix off by its length and emptyText() tests for it, so both follow a
// change made here.
const QString kDatePrefix = QStringLiteral("date:");

// Days are counted in the zone of "now" (the device's local time in the app).
QDateTime dayStart(const QDate &d, const QDateTime &now)
{
    // startOfDay() gives the first moment that exists on the day, which need not be 00:00 where
    // the clocks jump at midnight. A named zone is passed as an object because its offset differs
    // between days.
    return now.timeSpec() == Qt::TimeZone ? d.startOfDay(now.timeZone()) : d.startOfDay(now.timeSpec(), now.offsetFromUtc());
}

// The instant stays the same and only its wall clock changes: to the named zone of "now" when it
// has one, else to the device's local time.
QDateTime inZoneOf(const QDateTime &t, const QDateTime &now)
{
    return now.timeSpec() == Qt::TimeZone ? t.toTimeZone(now.timeZone()) : t.toLocalTime();
}

// A calendar day, from its midnight to the next one: 23 or 25 hours on the
// days the clocks change.
bool onDay(const QDateTime &t, const QDate &day, const QDateTime &now)
{
    return t > dayStart(day, now) && t < dayStart(day.addDays(1), now);
}

// One key through the strict reader, a value of another kind read as absent.
template <typename Read>
auto lenient(Read read) -> decltype(read())
{
    // Only a format error becomes an absent value; any other exception passes through. The
    // callback has to return an optional, since both returns share its type.
    try {
        return read();
    } catch (const JsonFormatError &) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<QDate> filterDate(const QString &filter)
{
    if (!filter.startsWith(kDatePrefix))
        return std::nullopt;
    // QDate refuses days that do not exist: "date:2026-02-28" gives a date, "date:2026-02-30"
    // gives none.
    const QDate d = QDate::fromString(filter.mid(kDatePrefix.size()), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional(d) : std::nullopt;
}

QString statusOf(const Seat &seat) { return seat.preOrderStatus.value_or(QStringLiteral("pending")); }

bool matchesStatus(const Seat &seat, const QString &statusFilter)
{
    // A seat without a status is read as pending, so it passes both "open" and "pending".
    const QString status = statusOf(seat);
    if (statusFilter == u"all")
        return true;
    if (statusFilter == u"open")
        return status == u"pending" || status == u"confirmed" || status == u"in-preparation" || status == u"ready";
    // An exact, case-sensitive comparison, so an unknown filter word keeps only seats that carry
    // that same word.
    return status == statusFilter;
}

QDateTime scheduledAt(const Seat &seat) { return tablemap::parseTimestamp(seat.preOrderScheduledFor); }

bool matchesTime(const Seat &seat, const QString &timeFilter, const QDateTime &now)
{
    const QDateTime t = scheduledAt(seat);
    const bool dated = t.isValid();
    // With now at 18:00 this keeps times between 17:45 and 19:00. Undated pre-orders stay in
    // "upcoming" and "today", as they may still be due, but never match "past" or a date.
    if (timeFilter == u"upcoming")
        return !dated || (t > now.addSecs(-15 * 60) && t < now.addSecs(60 * 60));
    if (timeFilter == u"today")
        return !dated || onDay(t, inZoneOf(now, now).date(), now);
    if (timeFilter == u"past")
        return dated && t < now;
    if (const auto day = filterDate(timeFilter))
        return dated && onDay(t, *day, now);
    // "all" ends up here, and so does any other text that is neither a known word nor a readable
    // date: no time limit applies.
    return true;
}

std::vector<const Seat *> filtered(const std::vector<const Seat *> &seats, const QString &timeFilter,
                                   const QString &statusFilter, const QString &search, const QDateTime &now)
{
    // An empty query, or one of blanks only, switches the search off.
    const QString query = search.trimmed().toLower();
    std::vector<std::pair<QDateTime, const Seat *>> kept;
    for (const Seat *seat : seats) {
        // The stored id and the two filters are tested first, so seats they drop never have their
        // item lines parsed.
        if (!seat->preOrderId || !matchesStatus(*seat, statusFilter) || !matchesTime(*seat, timeFilter, now))
            continue;
        if (!query.isEmpty()) {
            bool hit = seat->name.toLower().contains(query) || seat->preOrderNotes.value_or(QString()).toLower().contains(query);
            // Parsing the JSON lines is the costly part, so it happens only when neither name nor
            // notes contain the query. A line without a product name cannot match, even though it
            // is displayed as "?".
            if (!hit)
                for (const PreOrderItem &item : itemsOf(*seat)) {
                    if (item.productName && item.productName->toLower().contains(query)) {
                        hit = true;
                        break;
                    }
                }
            if (!hit)
                continue;
        }
        // The parsed time is stored beside the seat so that the sort does not parse the text again
        // at each comparison.
        kept.push_back({scheduledAt(*seat), seat});
    }
    // Dated seats come before undated ones. Two undated seats compare as equal, and the stable
    // sort then leaves them, like seats with the same time, in the order they came in.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        return a.first.isValid() && a.first < b.first;
    });
    std::vector<const Seat *> out;
    out.reserve(kept.size());
    for (const auto &k : kept)
        out.push_back(k.second);
    return out;
}

// The same test as the "past" filter. The status plays no part, so a completed pre-order with an
// earlier time counts too.
bool isOverdue(const Seat &seat, const QDateTime &now)
{
    const QDateTime t = scheduledAt(seat);
    return t.isValid() && t < now;
}

QString statusLabel(const QString &status)
{
    if (status == u"confirmed")
        return QStringLiteral("Bestatigt");
    if (status == u"in-preparation")
        return QStringLiteral("In Zubereitung");
    if (status == u"ready")
        return QStringLiteral("Bereit");
    if (status == u"completed")
        return QStringLiteral("Abgeschlossen");
    if (status == u"cancelled")
        return QStringLiteral("Storniert");
    // Covers "pending" and every status not named above.
    return QStringLiteral("Ausstehend");
}

QString statusFilterLabel(const QString &filter)
{
    if (filter == u"open")
        return QStringLiteral("Offen");
    if (filter == u"all")
        return QStringLiteral("Alle Status");
    // Known words are checked first because statusLabel() would answer "Ausstehend" for an unknown
    // one; here that gives an empty text.
    for (const char *s : {"pending", "confirmed", "in-preparation", "ready", "completed", "cancelled"})
        if (filter == QLatin1String(s))
            return statusLabel(filter);
    return {};
}

// Mirrors the cases of statusLabel(), so a new status needs a branch in both. "pending" and
// unknown ones share the last colour.
QString statusColor(const QString &status)
{
    if (status == u"confirmed")
        return QStringLiteral("blue");
    if (status == u"in-preparation")
        return QStringLiteral("purple");
    if (status == u"ready")
        return QStringLiteral("green");
    if (status == u"completed")
        return QStringLiteral("grey");
    if (status == u"cancelled")
        return QStringLiteral("red");
    return QStringLiteral("orange");
}

QString timeFilterLabel(const QString &filter)
{
    // "date:2026-12-24" reads "24.12.2026".
    if (const auto day = filterDate(filter))
        return day->toString(QStringLiteral("dd.MM.yyyy"));
    if (filter == u"upcoming")
        return QStringLiteral("Bald fallig (1 Std.)");
    if (filter == u"today")
        return QStringLiteral("Heute");
    if (filter == u"past")
        return QStringLiteral("Vergangene");
    if (filter == u"all")
        return QStringLiteral("Alle");
    return {};
}

QString emptyText(const QString &timeFilter)
{
    if (timeFilter == u"upcoming")
        return QStringLiteral("Keine Vorbestellungen in der nachsten Stunde");
    if (timeFilter == u"today")
        return QStringLiteral("Keine Vorbestellungen heute");
    if (timeFilter == u"past")
        return QStringLiteral("Keine vergangenen Vorbestellungen");
    if (timeFilter.startsWith(kDatePrefix))
        return QStringLiteral("Keine Vorbestellungen am ") + timeFilterLabel(timeFilter);
    return QStringLiteral("Keine Vorbestellungen vorhanden");
}

QString summary(const QString &timeFilter, const QString &statusFilter, int count)
{
    // The two labels go in through one arg() call, which fills %1 and %2 together; the later calls
    // each fill the lowest number left, so their order matters.
    return QStringLiteral("%1 · %2 — %3 %4")
        .arg(timeFilterLabel(timeFilter), statusFilterLabel(statusFilter))
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Vorbestellung") : QStringLiteral("Vorbestellungen"));
}

QString formatScheduledTime(const Seat &seat, const QDateTime &now)
{
    const QDateTime t = scheduledAt(seat);
    if (!t.isValid())
        return QStringLiteral("Keine Zeitangabe");
    // The day and the clock are both taken from this converted value, so they belong to the same
    // wall clock.
    const QDateTime local = inZoneOf(t, now);
    const QString clock = local.toString(QStringLiteral("HH:mm"));
    // Calendar days, so the day after a change of the clocks still reads "Morgen".
    const qint64 days = inZoneOf(now, now).date().daysTo(local.date());
    if (days == 0)
        return QStringLiteral("Heute, ") + clock;
    if (days == 1)
        return QStringLiteral("Morgen, ") + clock;
    if (days == -1)
        return QStringLiteral("Gestern, ") + clock;
    // Day and month are padded to two digits: 5 March 2026 at 18:30 reads "05.03.2026, 18:30".
    return QStringLiteral("%1.%2.%3, %4")
        .arg(local.date().day(), 2, 10, QChar(u'0'))
        .arg(local.date().month(), 2, 10, QChar(u'0'))
        .arg(local.date().year())
        .arg(clock);
}

QString timeUntil(const Seat &seat, const QDateTime &now)
{
    const QDateTime t = scheduledAt(seat);
    if (!t.isValid())
        return {};
    const qint64 ms = now.msecsTo(t);
    const QString prefix = ms >= 0 ? QStringLiteral("in ") : QStringLiteral("vor ");
    const qint64 abs = ms >= 0 ? ms : -ms;
    // Whole units, rounded down: 90 minutes give "1 Std." and 47 hours give "1 Tag(en)". The sign
    // was removed before, so past and future times round alike.
    const qint64 minutes = abs / 60000, hours = abs / 3600000, days = abs / 86400000;
    if (minutes < 60)
        return prefix + QStringLiteral("%1 Min.").arg(minutes);
    if (hours > 23)
        return prefix + QStringLiteral("%1 Tag(en)").arg(days);
    return prefix + QStringLiteral("%1 Std.").arg(hours);
}

PreOrderItem PreOrderItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("PreOrderItem"));
    PreOrderItem item;
    // Each key is read on its own, so one badly typed value falls back to its default without
    // affecting the others.
    item.productName = lenient([&] { return r.optString(QStringLiteral("productName")); });
    item.quantity = lenient([&] { return r.optDouble(QStringLiteral("quantity")); }).value_or(1);
    item.price = lenient([&] { return r.optDouble(QStringLiteral("price")); }).value_or(0);
    const auto sides = lenient([&] { return r.optArray(QStringLiteral("sides")); });
    for (const QJsonValue &entry : sides.value_or(QJsonArray())) {
        if (!entry.isObject())
            continue;
        const JsonReader side(entry.toObject(), QStringLiteral("PreOrderItemSide"));
        item.sides.push_back({lenient([&] { return side.optString(QStringLiteral("name")); }).value_or(QString()),
                              lenient([&] { return side.optDouble(QStringLiteral("price")); }).value_or(0)});
    }
    return item;
}

// Parses afresh on each call and returns copies, so a caller that needs the lines repeatedly
// should keep the result.
std::vector<PreOrderItem> itemsOf(const Seat &seat)
{
    std::vector<PreOrderItem> out;
    if (seat.preOrderItems) {
        out.reserve(seat.preOrderItems->size());
        for (const QJsonObject &item : *seat.preOrderItems)
            out.push_back(PreOrderItem::fromJson(item));
    }
    return out;
}

// The quantity multiplies the sides as well: price 10.00 with sides of 1.50 and 0.50, ordered
// twice, gives 12.00 × 2 = 24.00.
double itemLineTotal(const PreOrderItem &item)
{
    double unit = item.price;
    for (const PreOrderItem::Side &side : item.sides)
        unit += side.price;
    return unit * item.quantity;
}

// Adds up unrounded line totals; rounding happens in formatAmount(). A seat without lines gives 0.
double itemsTotal(const Seat &seat)
{
    double total = 0;
    for (const PreOrderItem &item : itemsOf(seat))
        total += itemLineTotal(item);
    return total;
}

// QString::number() ignores the locale, so the decimal sign is a point on every device.
QString formatAmount(double amount) { return QString::number(roundMoney(amount), 'f', 2) + QStringLiteral(" EUR"); }

}  // namespace velquarin::preorders
