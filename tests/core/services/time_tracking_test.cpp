/*
 * Checks clocking in and out from the till's state down to the stored row. The notifier sends its
 * requests through the time tracking service to the dev server, and the tests read that server's
 * time_entries table directly to compare both sides. A refused or failed request does not throw at
 * the caller: it leaves the previous state standing, and tests that capture the log find the
 * reason there. A clock-out depends on the entry id kept from an earlier clock-in.
 */
#include "providers/time_tracking_provider.h"
#include "services/time_tracking_service.h"

#include "support/dev_server_fixture.h"
#include "support/log_capture.h"

#include <QSignalSpy>

using namespace velquarin;
using velquarin::test::await;

namespace {

class TimeTrackingTest : public test::DevServerTest {
protected:
    // breakMinutes stays a QVariant because it can hold an SQL NULL, which toInt() would turn into
    // 0.
    struct Entry {
        QString id, staffId, branchId;
        bool closed;
        QVariant breakMinutes;
    };
    // Reads the rows in rowid order, with closed meaning that clock_out is set. The fields are
    // taken by position, so the column order in the SELECT and the order in Entry must change
    // together.
    QList<Entry> entries()
    {
        QList<Entry> out;
        QSqlQuery q = dev::exec(server().db(), "SELECT id, staff_id, branch_id, clock_out IS NOT NULL, break_minutes"
                                               " FROM time_entries ORDER BY rowid");
        while (q.next())
            out << Entry{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toBool(),
                         q.value(4)};
        return out;
    }
};

TEST_F(TimeTrackingTest, ClockInAndOutWithABreakIsStored)
{
    auto &clock = context().timeTrackingProvider();
    // Connected before the first call, otherwise the signal for the start of loading would be
    // missed.
    QSignalSpy changes(&clock, &TimeTrackingNotifier::changed);
    await(clock.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/1")));
    EXPECT_TRUE(clock.isClockedIn());
    EXPECT_FALSE(clock.isLoading());
    EXPECT_EQ(changes.count(), 2);  // loading, then done
    ASSERT_TRUE(clock.timeEntryId());
    ASSERT_FALSE(server().received("POST", "/api/pos/time-tracking/clock-in").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/time-tracking/clock-in").last().json(),
              (QJsonObject{{"staffId", "/staff/1"}, {"branchId", "1"}}));

    await(clock.clockOut(15));
    EXPECT_FALSE(clock.isClockedIn());
    EXPECT_FALSE(clock.timeEntryId());
    EXPECT_EQ(clock.formattedDuration(), "00:00");
    ASSERT_FALSE(server().received("POST", "/api/pos/time-tracking/clock-out").empty()) << "the till sent no such request";
    const QJsonObject sent = server().received("POST", "/api/pos/time-tracking/clock-out").last().json();
    // Equal only if the break is sent as a JSON number; the text "15" would not match.
    EXPECT_EQ(sent.value("breakMinutes"), QJsonValue(15));
    const auto stored = entries();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].staffId, "/staff/1");
    // The till sent the bare "1" and the server stored the full id.
    EXPECT_EQ(stored[0].branchId, "/branch/1");
    EXPECT_TRUE(stored[0].closed);
    EXPECT_EQ(stored[0].breakMinutes.toInt(), 15);
}

// A till restarted while its waiter is clocked in has forgotten the entry:
// clocking in again finds the open entry instead of opening a second one.
TEST_F(TimeTrackingTest, ARestartedTillClosesTheOneRealEntry)
{
    auto &first = context().timeTrackingProvider();
    await(first.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/2")));
    // Copied, because the id is compared after later calls on both notifiers.
    const QString id = *first.timeEntryId();

    // A second notifier with its own service plays the restarted till: it shares the server with
    // the first, but none of its memory.
    TimeTrackingService service(context().network());
    TimeTrackingNotifier restarted(service);
    EXPECT_FALSE(restarted.isClockedIn());
    // The bare "2" must be recognised as the "/staff/2" who is still clocked in, or a second row
    // would appear.
    await(restarted.clockIn(BranchId::from(u"1"), StaffId::from(u"2")));
    EXPECT_EQ(restarted.timeEntryId(), id);
    await(restarted.clockOut(0));
    EXPECT_FALSE(restarted.isClockedIn());

    const auto stored = entries();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].closed);
    EXPECT_EQ(stored[0].breakMinutes.toInt(), 0);

    // The first till's entry is closed now: its clock-out is refused with the
    // server's text, and it stays clocked in.
    test::LogCapture log;
    await(first.clockOut(5));
    EXPECT_TRUE(first.isClockedIn());
    EXPECT_EQ(first.timeEntryId(), id);
    EXPECT_TRUE(log.contains("[TimeTrackingNotifier] ❌ Clock out error: Der Zeiteintrag ist bereits abgeschlossen."))
        << log.joined().toStdString();
    EXPECT_EQ(entries().size(), 1);
}

TEST_F(TimeTrackingTest, OnlyStatus200Counts)
{
    auto &clock = context().timeTrackingProvider();
    test::LogCapture log;
    // The reply carries an entry id and a success status, and still does not count because the
    // status is 201 and not 200.
    server().injectReply("POST", "/api/pos/time-tracking/clock-in", dev::DevReply::json(QJsonObject{{"timeEntryId", "x"}}, 201));
    await(clock.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/1")));
    EXPECT_FALSE(clock.isClockedIn());
    EXPECT_FALSE(clock.timeEntryId());
    EXPECT_TRUE(log.contains("[TimeTrackingNotifier] ❌ Clock in error: Der Server antwortete mit Status 201"));

    // 200 without an entry id is no clock-in either.
    server().injectReply("POST", "/api/pos/time-tracking/clock-in", dev::DevReply::json(QJsonObject{{"ok", true}}));
    await(clock.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/1")));
    EXPECT_FALSE(clock.isClockedIn());

    // The server's own text reaches the log line.
    await(clock.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/99")));
    EXPECT_FALSE(clock.isClockedIn());
    EXPECT_TRUE(log.contains("[TimeTrackingNotifier] ❌ Clock in error: Unbekannter Mitarbeiter."));
    // None of the three attempts may leave a row behind.
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(TimeTrackingTest, AFailedClockOutKeepsTheEntryOpen)
{
    auto &clock = context().timeTrackingProvider();
    QDateTime now(QDate(2026, 3, 2), QTime(8, 0));
    // The notifier reads the time through this function, so changing now moves its clock without
    // waiting.
    clock.setClock([&] { return now; });
    await(clock.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/1")));
    server().injectReply("POST", "/api/pos/time-tracking/clock-out", dev::DevReply::text(502, "Bad Gateway"));
    now = now.addSecs(3600);
    await(clock.clockOut(10));
    EXPECT_TRUE(clock.isClockedIn());
    EXPECT_FALSE(clock.isLoading());
    now = now.addSecs(120);
    ASSERT_FALSE(entries().empty()) << "the stand-in holds no time entry";
    // 3600 + 120 seconds since the clock-in make 1 hour and 2 minutes. The failed clock-out in
    // between must not have reset the start.
    EXPECT_EQ(clock.formattedDuration(), "01:02");  // still running
    EXPECT_FALSE(entries()[0].closed);

    // The 502 was queued once, so the second try reaches the server's own handling and closes the
    // same entry.
    await(clock.clockOut(10));
    EXPECT_FALSE(clock.isClockedIn());
    ASSERT_FALSE(entries().empty()) << "the stand-in holds no time entry";
    EXPECT_TRUE(entries()[0].closed);
}

TEST_F(TimeTrackingTest, ClockOutWithoutAnEntrySendsNothing)
{
    auto &clock = context().timeTrackingProvider();
    QSignalSpy changes(&clock, &TimeTrackingNotifier::changed);
    await(clock.clockOut(5));
    // One signal, against the two of a clock-in that goes through loading.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(server().received("POST", "/api/pos/time-tracking/clock-out").isEmpty());
}

TEST_F(TimeTrackingTest, FormattedDuration)
{
    auto &clock = context().timeTrackingProvider();
    const QDateTime start(QDate(2026, 3, 2), QTime(8, 0));
    QDateTime now = start;
    clock.setClock([&] { return now; });
    EXPECT_EQ(clock.formattedDuration(), "00:00");
    EXPECT_FALSE(clock.workDuration());
    await(clock.clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/1")));
    // Seconds are cut off, not rounded: 59 * 60 + 59 = 3599 gives "00:59". Hours run on past a
    // day, so 100 * 3600 gives "100:00". A clock set back by two minutes gives "00:00" and not a
    // negative time.
    const std::pair<qint64, const char *> cases[] = {
        {0, "00:00"}, {59 * 60 + 59, "00:59"}, {2 * 3600 + 7 * 60, "02:07"}, {10 * 3600 + 5 * 60, "10:05"},
        {100 * 3600, "100:00"}, {-120, "00:00"}};
    for (const auto &[seconds, text] : cases) {
        // Counted from start, not from the previous case, so the cases do not depend on their
        // order.
        now = start.addSecs(seconds);
        EXPECT_EQ(clock.formattedDuration(), text) << seconds;
    }
}

// A plain TEST, since the parser is static and needs no server.
TEST(TimeTrackingBreak, TypedBreakMinutes)
{
    // Surrounding spaces are ignored. Input that is not a whole number of zero or more counts as
    // no break, including "1.5" and "-15"; 99999999999 does not fit into a 32-bit int and gives 0
    // as well.
    const std::pair<const char *, int> cases[] = {{"15", 15}, {" 20 ", 20}, {"0", 0},   {"", 0},
                                                  {"abc", 0}, {"1.5", 0},   {"-15", 0}, {"99999999999", 0}};
    for (const auto &[text, minutes] : cases)
        EXPECT_EQ(TimeTrackingNotifier::breakMinutesFromText(text), minutes) << text;
}

}  // namespace
