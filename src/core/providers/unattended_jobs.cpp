/*
 * Creates the background jobs on first use and keeps them in one holder, so later calls reach the
 * same objects. The alerts are built on the notification service, while pre-order controllers
 * exist one per branch. The callbacks given to the alerts and the controllers look up the kitchen
 * dispatcher when they run, not when the job is built.
 */
#include "providers/unattended_jobs.h"

#include "providers/pos_settings_providers.h"

#include "services/kitchen/kitchen_dispatcher.h"
#include "services/printing/printer_provider.h"

namespace velquarin {

AppContext::UnattendedJobs &AppContext::unattendedJobs()
{
    if (!m_unattendedJobs)
        m_unattendedJobs = std::make_unique<UnattendedJobs>();
    return *m_unattendedJobs;
}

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
    if (!jobs.qrAlerts) {
        // Asking for the notification service here fills jobs.qrNotifications first. The holder
        // destroys its members in reverse order, so the alerts go before the service they were
        // given.
        jobs.qrAlerts = std::make_unique<QrOrderAlerts>(
            QrOrderAlerts::Uses{.notifications = qrOrderNotificationService(),
                                .printers = printers(),
                                .carts = cartService(),
                                .preferences = preferences(),
                                .nameUnconfirmed =
                                    [this](const TicketSeat &seat, std::vector<CartItem> lines, const QString &cartId) {
                                        // The guest's QR ticket prints on the branch's receipt printer.
                                        kitchenDispatcher().keepUnconfirmedClaim(
                                            seat, QStringLiteral("QR-Code Gast"), std::move(lines), cartId,
                                            QStringLiteral("am Bondrucker der Filiale"));
                                    }});
        // The callback keeps a reference to the context's printers, so these must outlive the
        // alerts.
        PrinterProviders &p = printers();
        jobs.qrAlerts->setBranchPrinter([&p](BranchId branch) { return p.branchPrinterService(branch); });
    }
    return *jobs.qrAlerts;
}

PreOrderAutoPrintController &AppContext::preOrderAutoPrintControllerProvider(const BranchId &branch)
{
    // Indexing inserts an empty slot for a branch seen for the first time, which the null test
    // then fills. Inserting other branches does not move a map's entries, so the reference stays
    // valid.
    auto &slot = unattendedJobs().preOrderControllers[branch];
    if (!slot) {
        PreOrderAutoPrintController::Uses uses{
            .api = apiClient(),
            .branchSettings = posSettingsByBranchProvider(branch),
            .printers = printers(),
            .preferences = preferences(),
            .keepCutShort = [this](StationEntry entry) { kitchenDispatcher().keepCutShort(std::move(entry)); }};
        slot = std::make_unique<PreOrderAutoPrintController>(uses, branch);
    }
    return *slot;
}

}  // namespace velquarin
