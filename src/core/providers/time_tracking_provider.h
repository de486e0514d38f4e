#pragma once
#include "models/ids.h"

#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace velquarin {

class TimeTrackingService;

// The till's time clock (timeTrackingProvider): the entry this till opened
// and since when, for this run of the app only. It belongs to the till, not
// to a staff member: a change of staff, branch or a logout leaves it as it
// is. clockIn/clockOut never raise; a failure is logged and leaves the state
// as it was. Neither checks isClockedIn or the loading flag: the callers do.
class TimeTrackingNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isClockedIn READ isClockedIn NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString formattedDuration READ formattedDuration NOTIFY changed)
public:
    using Clock = std::function<QDateTime()>;

    explicit TimeTrackingNotifier(TimeTrackingService &service, QObject *parent = nullptr);

    bool isClockedIn() const { return m_clockedIn; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &timeEntryId() const { return m_timeEntryId; }
    const std::optional<QDateTime> &clockInTime() const { return m_clockInTime; }

    // Now minus the clock-in time; none when not clocked in.
    std::optional<std::chrono::seconds> workDuration() const;
    // The work duration as HH:MM ("00:00" when not clocked in).
    QString formattedDuration() const;

    QCoro::Task<void> clockIn(BranchId branch, StaffId staff);
    QCoro::Task<void> clockOut(int breakMinutes);

    // The break as typed in the clock-out dialog: whole minutes; text that
    // is not a whole number, and a negative number, count as 0.
    static int breakMinutesFromText(const QString &text);

    // Tests fix the till's clock.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void changed();

private:
    TimeTrackingService &m_service;
    Clock m_clock;
    std::optional<QString> m_timeEntryId;
    std::optional<QDateTime> m_clockInTime;
    bool m_clockedIn = false;
    bool m_loading = false;
};

}  // namespace velquarin
