#pragma once
// The app-owned background jobs of the table map, held by AppContext.
// Included by app_context.cpp only (its destructor needs them).
#include "providers/app_context.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "services/qr_orders/qr_order_notification_service.h"

#include <map>
#include <memory>

namespace velquarin {

// Declaration order matters: the jobs go before what they use.
struct AppContext::UnattendedJobs {
    std::unique_ptr<QrOrderNotificationService> qrNotifications;
    std::unique_ptr<QrOrderAlerts> qrAlerts;
    std::map<BranchId, std::unique_ptr<PreOrderAutoPrintController>> preOrderControllers;
};

}  // namespace velquarin
