/*
 * Keeps the time of the last success and last failure per printer address and derives from them
 * whether to try a printer and how long to wait. Callers ask before connecting and report the
 * outcome through markAvailability.
 */
#include "services/printing/printer_availability.h"

namespace velquarin {

namespace {
std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}
}  // namespace

PrinterAvailabilityCache::PrinterAvailabilityCache() : m_clock(steadyNow) {}

void PrinterAvailabilityCache::setClock(Clock clock)
{
    // An empty function restores the steady clock, since calling an empty std::function would
    // throw in now().
    m_clock = clock ? std::move(clock) : Clock(steadyNow);
}

bool PrinterAvailabilityCache::shouldAttemptPrint(const QString &address) const
{
    const auto it = m_records.constFind(address);
    if (it == m_records.constEnd() || !it->lastFailure)
        return true;
    // Strictly greater: at exactly 20 s the printer is still skipped.
    return now() - *it->lastFailure > kSkipWindow;
}

std::chrono::milliseconds PrinterAvailabilityCache::effectiveTimeout(const QString &address) const
{
    const auto it = m_records.constFind(address);
    if (it == m_records.constEnd() || !it->lastSuccess)
        return kLongTimeout;
    return now() - *it->lastSuccess < kRecentSuccess ? kShortTimeout : kLongTimeout;
}

void PrinterAvailabilityCache::markAvailability(const QString &address, bool success)
{
    // The first report for an address creates its record.
    Record &r = m_records[address];
    (success ? r.lastSuccess : r.lastFailure) = now();
}

std::optional<PrinterAvailabilityCache::Record> PrinterAvailabilityCache::record(const QString &address) const
{
    const auto it = m_records.constFind(address);
    if (it == m_records.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace velquarin
