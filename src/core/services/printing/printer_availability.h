#pragma once
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velquarin {

// What the till remembers about each printer address for the app's run: a
// printer that failed in the last 20 s is skipped, and one that printed in
// the last 10 minutes gets a short connect time-out. Keyed by the printer's
// address text exactly as configured with its port ("10.0.0.5:9101"; the
// address alone for ePOS-Print). Times come from a monotonic clock, so a change
// of the wall clock never blocks or unblocks a printer.
class PrinterAvailabilityCache {
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    static constexpr std::chrono::milliseconds kSkipWindow{20000};
    static constexpr std::chrono::milliseconds kRecentSuccess{10 * 60 * 1000};
    static constexpr std::chrono::milliseconds kShortTimeout{2000};
    static constexpr std::chrono::milliseconds kLongTimeout{8000};

    PrinterAvailabilityCache();

    bool shouldAttemptPrint(const QString &address) const;
    std::chrono::milliseconds effectiveTimeout(const QString &address) const;
    void markAvailability(const QString &address, bool success);

    struct Record {
        std::optional<std::chrono::milliseconds> lastSuccess;
        std::optional<std::chrono::milliseconds> lastFailure;
    };
    std::optional<Record> record(const QString &address) const;

    // Tests drive the clock and start from an empty cache.
    void setClock(Clock clock);
    void clear() { m_records.clear(); }

private:
    std::chrono::milliseconds now() const { return m_clock(); }

    Clock m_clock;
    QHash<QString, Record> m_records;
};

}  // namespace velquarin
