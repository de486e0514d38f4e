#include "providers/unattended_jobs.h"

#include "utils/preferences.h"

namespace velquarin {

AppContext::UnattendedJobs &AppContext::unattendedJobs()
{
    if (!m_unattendedJobs)
        m_unattendedJobs = std::make_unique<UnattendedJobs>();
    return *m_unattendedJobs;
}

HapticFeedback &AppContext::haptics()
{
    auto &jobs = unattendedJobs();
    if (!jobs.haptics)
        jobs.haptics = std::make_unique<SystemBeepHaptics>();
    return *jobs.haptics;
}

void AppContext::setHaptics(std::unique_ptr<HapticFeedback> haptics) { unattendedJobs().haptics = std::move(haptics); }

QrOrderNotificationService &AppContext::qrOrderNotificationService()
{
    auto &jobs = unattendedJobs();
    if (!jobs.qrNotifications)
        jobs.qrNotifications = std::make_unique<QrOrderNotificationService>(preferences(), haptics());
    return *jobs.qrNotifications;
}

QrOrderAlerts &AppContext::qrOrderAlerts()
{
    auto &jobs = unattendedJobs();
    if (!jobs.qrAlerts)
        jobs.qrAlerts = std::make_unique<QrOrderAlerts>(*this);
    return *jobs.qrAlerts;
}

PreOrderAutoPrintController &AppContext::preOrderAutoPrintControllerProvider(const QString &branchId)
{
    auto &slot = unattendedJobs().preOrderControllers[branchId];
    if (!slot) {
        slot = std::make_unique<PreOrderAutoPrintController>(*this, branchId);
        Preferences &prefs = preferences();
        // Until a local printer can be selected on this device, the network
        // printers of the branch print everything.
        slot->setLocalPrinting(LocalTicketPrinting::none(
            [&prefs] { return prefs.getBool(QStringLiteral("local_printer_handles_kitchen_bar")).value_or(true); }));
    }
    return *slot;
}

}  // namespace velquarin
