/*
 * Checks the pure functions behind the pre-order list: filtering by time, status and search text,
 * the German texts of a card, and the amounts of its lines. They get "now" as an argument, so the
 * results do not depend on the day the tests run. Most tests build seats with preOrder() at a
 * distance in minutes from kNow; the filter tests pass them through ids(), which reduces the
 * result to the seats' keys in the order returned, so a comparison covers the selection and the
 * sorting at once.
 */
#include "map/models/pre_orders.h"

#include <QJsonArray>
#include <QTimeZone>

#include <ctime>

#include <gtest/gtest.h>

namespace velquarin::preorders {
namespace {

// kNow is built from this zone during static initialisation, which runs from top to bottom within
// a file, so the zone has to stay above it.
const QTimeZone kVienna("Europe/Vienna");
// A Wednesday afternoon in Vienna.
const QDateTime kNow(QDate(2026, 6, 10), QTime(14, 0), kVienna);

// Without minutes the pre-order has no scheduled time at all, whereas 0 schedules it exactly at
// now. The time is stored as UTC text, so code under test has to convert it back before it can
// compare calendar days.
Seat preOrder(const QString &id, std::optional<qint64> minutesFromNow, std::optional<QString> status = std::nullopt,
              const QDateTime &now = kNow)
{
    Seat s;
    s.id = SeatId::from(id);
    s.name = "Vorbestellung " + id;
    s.section = "/section/pre-orders-bookings-1";
    s.preOrderId = "/pre-order/" + id;
    s.preOrderStatus = status;
    if (minutesFromNow)
        s.preOrderScheduledFor = now.addSecs(*minutesFromNow * 60).toUTC().toString(Qt::ISODateWithMs);
    return s;
}

QStringList ids(const std::vector<Seat> &seats, const QString &time, const QString &status, const QString &search = {},
                const QDateTime &now = kNow)
{
    // These pointers lead into the caller's vector, which must stay unchanged until the result has
    // been read.
    std::vector<const Seat *> in;
    for (const Seat &s : seats)
        in.push_back(&s);
    QStringList out;
    for (const Seat *s : filtered(in, time, status, search, now))
        out << s->id.key();
    return out;
}

TEST(PreOrders, TimeFiltersAroundNow)
{
    // With now at 14:00 on 10 June, "yesterday" is 23:00 on the 9th, "late" 23:59 today and
    // "tomorrow" 00:30 on the 11th. They are listed out of order on purpose of the sorting check:
    // results come back by time.
    const std::vector<Seat> seats{
        preOrder("undated", std::nullopt), preOrder("m15", -15),   preOrder("m14", -14), preOrder("p59", 59),
        preOrder("p60", 60),               preOrder("yesterday", -15 * 60), preOrder("late", 9 * 60 + 59),
        preOrder("tomorrow", 10 * 60 + 30), preOrder("midnight", 10 * 60),  // 00:00 tomorrow
    };
    struct Case {
        QString filter;
        QStringList listed;
    };
    // "upcoming" runs from 15 minutes ago to 60 minutes ahead without either end, so m15 and p60
    // drop out while m14 and p59 stay. Undated pre-orders pass "upcoming" and "today" but neither
    // "past" nor a given date. A date that does not exist, such as month 13, filters nothing.
    const std::vector<Case> cases{
        // Both ends open; undated pre-orders pass and come last.
        {"upcoming", {"m14", "p59", "undated"}},
        {"today", {"m15", "m14", "p59", "p60", "late", "undated"}},
        {"past", {"yesterday", "m15", "m14"}},
        {"date:2026-06-11", {"tomorrow"}},  // exactly at the day's midnight is not on it
        {"date:2026-06-09", {"yesterday"}},
        {"date:2026-13-40", {"yesterday", "m15", "m14", "p59", "p60", "late", "midnight", "tomorrow", "undated"}},
        {"all", {"yesterday", "m15", "m14", "p59", "p60", "late", "midnight", "tomorrow", "undated"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        EXPECT_EQ(ids(seats, c.filter, "all"), c.listed);
    }
}

// The device's local time zone, as a till runs: TZ for the length of a test.
class LocalZone {
public:
    // Whether TZ was set is kept apart from its value, because qgetenv() returns an empty array
    // for an unset variable too. tzset() makes the C library read the new value.
    explicit LocalZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    // Runs also when an ASSERT leaves the test early, so later tests in the process get their old
    // zone back. A variable that was unset is removed again rather than set to an empty text.
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// On the day the clocks go back (25 hours) and forward (23 hours) the day
// filters still cover the calendar day from midnight to midnight: with
// "now" in a named zone, and in the device's local time as the app takes
// it (TZ=Europe/Vienna).
TEST(PreOrders, DayFiltersCountCalendarDaysAcrossAChangeOfTheClocks)
{
    struct Case {
        QDate day;
        int lastHour;  // the day's last hour in local time
    };
    // Has to come before any local QDateTime below is built, and stays in force for both the local
    // and the named-zone rounds.
    const LocalZone vienna("Europe/Vienna");
    for (const bool local : {false, true}) {
        for (const Case &c : {Case{QDate(2026, 10, 25), 23}, Case{QDate(2026, 3, 29), 23}}) {
            SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString() + (local ? " local time" : " named zone"));
            const QDateTime morning = local ? QDateTime(c.day, QTime(8, 0)) : QDateTime(c.day, QTime(8, 0), kVienna);
            // Makes sure that the change of TZ took effect; with another device zone the local
            // rounds would test a different moment.
            ASSERT_EQ(morning.toUTC(), QDateTime(c.day, QTime(8, 0), kVienna).toUTC());
            const QDateTime start = c.day.startOfDay(kVienna);
            auto at = [&](const QDateTime &t) {
                Seat s = preOrder(t.toString("HHmm"), 0, std::nullopt, t);
                return s;
            };
            // A day counted as 24 hours would fail here. On 25 October it would end at 23:00 and
            // lose the order at 23:30; on 29 March it would end at 01:00 the next day and let in
            // that day's 00:30.
            const std::vector<Seat> seats{at(QDateTime(c.day, QTime(c.lastHour, 30), kVienna)),
                                          at(QDateTime(c.day.addDays(1), QTime(0, 30), kVienna)),
                                          at(start.addSecs(30 * 60))};
            // Two of the seats have the key "0030", one on the day itself and one on the next.
            // Sorted by time, the right one stands before "2330"; the wrong one would come after
            // it or make a third entry. The number is 23 * 100 + 30, padded to four digits.
            const QStringList expected{"0030", QString("%1").arg(c.lastHour * 100 + 30, 4, 10, QChar('0'))};
            EXPECT_EQ(ids(seats, "today", "all", {}, morning), expected);
            EXPECT_EQ(ids(seats, "date:" + c.day.toString(Qt::ISODate), "all", {}, morning), expected);
            // The next calendar day reads "Morgen" whatever the length of this one.
            EXPECT_EQ(formatScheduledTime(seats[1], morning), "Morgen, 00:30");
            EXPECT_EQ(formatScheduledTime(seats[0], morning), QString("Heute, %1:30").arg(c.lastHour));
        }
    }
}

TEST(PreOrders, StatusFilters)
{
    // The scheduled minutes rise from seat to seat, so the sorted results keep this order.
    const std::vector<Seat> seats{preOrder("none", 5),
                                  preOrder("pending", 6, QString("pending")),
                                  preOrder("confirmed", 7, QString("confirmed")),
                                  preOrder("prep", 8, QString("in-preparation")),
                                  preOrder("ready", 9, QString("ready")),
                                  preOrder("done", 10, QString("completed")),
                                  preOrder("cancelled", 11, QString("cancelled"))};
    struct Case {
        QString filter;
        QStringList listed;
        QString label;
    };
    // "open" means anything but completed and cancelled.
    const std::vector<Case> cases{
        {"open", {"none", "pending", "confirmed", "prep", "ready"}, "Offen"},
        {"pending", {"none", "pending"}, "Ausstehend"},  // no status counts as pending
        {"in-preparation", {"prep"}, "In Zubereitung"},
        {"completed", {"done"}, "Abgeschlossen"},
        {"all", {"none", "pending", "confirmed", "prep", "ready", "done", "cancelled"}, "Alle Status"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        EXPECT_EQ(ids(seats, "all", c.filter), c.listed);
        EXPECT_EQ(statusFilterLabel(c.filter), c.label);
    }
    EXPECT_EQ(statusLabel(statusOf(seats[0])), "Ausstehend");
    EXPECT_EQ(statusColor(statusOf(seats[0])), "orange");
    // An unknown status falls back to the label for pending, while an unknown filter in the next
    // line has an empty label.
    EXPECT_EQ(statusLabel("unbekannt"), "Ausstehend");
    EXPECT_EQ(statusFilterLabel("unbekannt"), "");
}

TEST(PreOrders, SearchLooksInNameNotesAndProducts)
{
    Seat a = preOrder("a", 5);
    a.name = "Geburtstag Huber";
    Seat b = preOrder("b", 6);
    b.preOrderNotes = "Bitte KERZE";
    Seat c = preOrder("c", 7);
    // The second product has a number for a name; the search has to pass over it without failing.
    c.preOrderItems = std::vector<QJsonObject>{{{"productName", "Kerzenständer"}}, {{"productName", 5}}};
    const std::vector<Seat> seats{a, b, c, preOrder("d", 8)};
    // The search text is trimmed, case does not count and part of a word is enough: "kerze" finds
    // "KERZE" in the notes of b and "Kerzenständer" among the products of c.
    EXPECT_EQ(ids(seats, "all", "all", "  kerze "), (QStringList{"b", "c"}));
    EXPECT_EQ(ids(seats, "all", "all", "HUBER"), QStringList{"a"});
    EXPECT_EQ(ids(seats, "all", "all", ""), (QStringList{"a", "b", "c", "d"}));
}

TEST(PreOrders, TextsOfACard)
{
    struct Case {
        qint64 seconds;
        QString relative;
        bool overdue;
    };
    // Units are cut off, not rounded: 59 minutes 59 seconds read "in 59 Min." and 23 hours 59
    // minutes "in 23 Std.". Hours begin at 3600 seconds and days at 24 hours. Thirty seconds ago
    // already counts as overdue, although the text says 0 minutes.
    const std::vector<Case> cases{
        {-30, "vor 0 Min.", true},          {59 * 60 + 59, "in 59 Min.", false}, {3600, "in 1 Std.", false},
        {23 * 3600 + 59 * 60, "in 23 Std.", false}, {24 * 3600, "in 1 Tag(en)", false}, {-3 * 3600, "vor 3 Std.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        Seat s = preOrder("x", 0);
        s.preOrderScheduledFor = kNow.addSecs(c.seconds).toUTC().toString(Qt::ISODateWithMs);
        EXPECT_EQ(timeUntil(s, kNow), c.relative);
        EXPECT_EQ(isOverdue(s, kNow), c.overdue);
    }
    Seat undated = preOrder("u", std::nullopt);
    // A time that cannot be parsed is treated like a missing one: no relative text, never overdue,
    // and "Keine Zeitangabe".
    undated.preOrderScheduledFor = "kaputt";
    EXPECT_EQ(timeUntil(undated, kNow), "");
    EXPECT_FALSE(isOverdue(undated, kNow));
    EXPECT_EQ(formatScheduledTime(undated, kNow), "Keine Zeitangabe");
    EXPECT_EQ(formatScheduledTime(preOrder("y", -24 * 60), kNow), "Gestern, 14:00");
    // Beyond yesterday, today and tomorrow the full date is written out: three days and five
    // minutes after 14:00 on the 10th is 14:05 on the 13th.
    EXPECT_EQ(formatScheduledTime(preOrder("z", 3 * 24 * 60 + 5), kNow), "13.06.2026, 14:05");

    EXPECT_EQ(summary("upcoming", "open", 3), "Bald fallig (1 Std.) · Offen — 3 Vorbestellungen");
    // One is the singular; the line below shows that zero takes the plural.
    EXPECT_EQ(summary("date:2026-06-11", "all", 1), "11.06.2026 · Alle Status — 1 Vorbestellung");
    EXPECT_EQ(summary("today", "ready", 0), "Heute · Bereit — 0 Vorbestellungen");
    EXPECT_EQ(emptyText("date:2026-06-11"), "Keine Vorbestellungen am 11.06.2026");
    EXPECT_EQ(emptyText("past"), "Keine vergangenen Vorbestellungen");
    EXPECT_EQ(emptyText("all"), "Keine Vorbestellungen vorhanden");
}

TEST(PreOrders, Amounts)
{
    Seat s = preOrder("x", 0);
    s.preOrderItems = std::vector<QJsonObject>{
        {{"productName", "Burger"}, {"quantity", 2}, {"price", 4}, {"sides", QJsonArray{QJsonObject{{"name", "Käse"}, {"price", 0.5}}, "x", QJsonObject{{"name", "Gratis"}}}}},
        {{"productName", "Wasser"}},  // quantity 1, price 0
        {{"productName", "Cola"}, {"price", 2.25}},
    };
    // Sides are priced per unit, so two burgers come to 2 * (4 + 0.5 + 0) = 9. "x" is not an
    // object and drops out, and "Gratis" has no price and adds nothing. With 0 for the water and
    // 2.25 for the cola the sum is 11.25.
    EXPECT_DOUBLE_EQ(itemLineTotal(PreOrderItem::fromJson((*s.preOrderItems)[0])), 9.0);
    EXPECT_EQ(formatAmount(itemsTotal(s)), "11.25 EUR");
    EXPECT_EQ(formatAmount(itemsTotal(preOrder("empty", 0))), "0.00 EUR");
}

// A line the server sent oddly still shows: a value of another kind reads as
// absent (name "?", quantity 1, price 0), sides that are no objects drop out.
TEST(PreOrders, OddLinesReadAsTheirDefaults)
{
    struct Case {
        const char *name;
        QJsonObject json;
        QString shown;
        double quantity;
        double total;
        int sides;
    };
    // Numbers sent as text are not converted: the quantity "2" reads as 1, so the cola costs 2.5
    // and not 5. On the pizza, "x" and 3 drop out, but the side with odd fields is an object and
    // stays at price 0, which gives two sides and a total of 9 + 0 + 1 = 10.
    const std::vector<Case> cases{
        {"complete", {{"productName", "Burger"}, {"quantity", 2}, {"price", 4}, {"sides", QJsonArray{QJsonObject{{"name", "Käse"}, {"price", 0.5}}}}}, "Burger", 2, 9, 1},
        {"empty", {}, "?", 1, 0, 0},
        {"name a number", {{"productName", 5}, {"price", 3}}, "?", 1, 3, 0},
        {"quantity as text", {{"productName", "Cola"}, {"quantity", "2"}, {"price", 2.5}}, "Cola", 1, 2.5, 0},
        {"price null", {{"productName", "Wasser"}, {"quantity", 3}, {"price", QJsonValue::Null}}, "Wasser", 3, 0, 0},
        {"sides not a list", {{"productName", "Suppe"}, {"sides", "Brot"}, {"price", 5}}, "Suppe", 1, 5, 0},
        {"odd sides", {{"productName", "Pizza"}, {"price", 9}, {"sides", QJsonArray{"x", 3, QJsonObject{{"name", 7}, {"price", "1"}}, QJsonObject{{"name", "Oliven"}, {"price", 1}}}}}, "Pizza", 1, 10, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PreOrderItem item = PreOrderItem::fromJson(c.json);
        EXPECT_EQ(item.displayName(), c.shown);
        EXPECT_DOUBLE_EQ(item.quantity, c.quantity);
        EXPECT_DOUBLE_EQ(itemLineTotal(item), c.total);
        EXPECT_EQ(int(item.sides.size()), c.sides);
    }
}

}  // namespace
}  // namespace velquarin::preorders
