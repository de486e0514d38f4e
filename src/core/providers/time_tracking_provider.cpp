/*
 * Opens and closes a time entry through the service and derives the shown duration from the stored
 * start time. Both coroutines have one shape: raise the loading flag and emit changed, await the
 * service, write the state on success only, then lower the flag and emit again. clockOut needs the
 * entry id that a successful clockIn stored.
 */
#include "providers/time_tracking_provider.h"

#include "network/api_error.h"
#include "services/time_tracking_service.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcClock, "TimeTrackingNotifier")

namespace velquarin {

TimeTrackingNotifier::TimeTrackingNotifier(TimeTrackingService &service, QObject *parent)
    : QObject(parent), m_service(service), m_clock([] { return QDateTime::currentDateTime(); })
{
}

std::optional<std::chrono::seconds> TimeTrackingNotifier::workDuration() const
{
    if (!m_clockInTime)
        return std::nullopt;
    return std::chrono::seconds(m_clockInTime->secsTo(m_clock()));
}

QString TimeTrackingNotifier::formattedDuration() const
{
    const auto duration = workDuration();
    if (!duration)
        return QStringLiteral("00:00");
    // A clock set back while clocked in shows no negative time.
    const qint64 minutes = std::max<qint64>(0, duration->count() / 60);
    // Both parts are padded to two digits and hours do not wrap at a day: 3725 seconds are 62
    // whole minutes, shown as 01:02.
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

int TimeTrackingNotifier::breakMinutesFromText(const QString &text)
{
    bool ok = false;
    const int minutes = text.trimmed().toInt(&ok);
    return ok && minutes > 0 ? minutes : 0;
}

QCoro::Task<void> TimeTrackingNotifier::clockIn(BranchId branch, StaffId staff)
{
    // The notifier may be destroyed while the request runs, so members are touched after the await
    // only once this pointer has been tested.
    QPointer<TimeTrackingNotifier> self(this);
    m_loading = true;
    emit changed();
    try {
        const QString id = co_await m_service.clockIn(branch, staff);
        if (!self)
            co_return;
        m_timeEntryId = id;
        m_clockInTime = m_clock();
        m_clockedIn = true;
        qCInfo(lcClock).noquote() << "✅ Clocked in at" << m_clockInTime->toString(Qt::ISODate);
    } catch (...) {
        qCInfo(lcClock).noquote() << "❌ Clock in error:" << errorText(std::current_exception());
    }
    // Also reached from the catch block, where the test inside the try was skipped.
    if (!self)
        co_return;
    m_loading = false;
    emit changed();
}

QCoro::Task<void> TimeTrackingNotifier::clockOut(int breakMinutes)
{
    // Without an open entry no request is sent and the loading flag stays down.
    if (!m_timeEntryId) {
        emit changed();
        co_return;
    }
    QPointer<TimeTrackingNotifier> self(this);
    m_loading = true;
    emit changed();
    try {
        co_await m_service.clockOut(breakMinutes, *m_timeEntryId);
        if (!self)
            co_return;
        // Logged before the resets: formattedDuration reads the start time and would give 00:00
        // after them.
        qCInfo(lcClock).noquote() << "✅ Clocked out. Duration:" << formattedDuration();
        m_timeEntryId.reset();
        m_clockInTime.reset();
        m_clockedIn = false;
    } catch (...) {
        qCInfo(lcClock).noquote() << "❌ Clock out error:" << errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_loading = false;
    emit changed();
}

}  // namespace velquarin
