#pragma once
// Who works at this till: the staff lists of the branches, the member signed
// in, the time clock and the device's touch feedback. Owned by AppContext;
// included by the files that define its accessors.
#include "models/user.h"
#include "platform/haptics.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "services/staff_service.h"
#include "services/time_tracking_service.h"
#include "providers/time_tracking_provider.h"

#include <map>
#include <memory>
#include <vector>

namespace velquarin {

// Declaration order matters: the current member's value refers to the lists,
// the lists to the service.
struct AppContext::StaffIdentity {
    std::unique_ptr<Haptics> haptics;
    std::unique_ptr<StaffService> staffService;
    std::map<BranchId, std::unique_ptr<AsyncValue<std::vector<StaffMember>>>> staffLists;
    std::unique_ptr<AsyncValue<std::optional<StaffMember>>> currentStaff;
    std::unique_ptr<TimeTrackingService> timeTrackingService;
    std::unique_ptr<TimeTrackingNotifier> timeTracking;
};

// The member of `staff` with the id `staffId` ("/staff/7" and "7" agree).
std::optional<StaffMember> findStaffMember(const std::vector<StaffMember> &staff, const StaffId &staffId);

}  // namespace velquarin
