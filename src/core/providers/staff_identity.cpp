/*
 * Provides the staff list of each branch and works out which member is signed in.
 * currentStaffProvider() takes the selection from AuthNotifier, awaits the list of the selected
 * branch and searches it; it loads again when the auth state changes or that list arrives. Haptics
 * and the time tracking objects share the same StaffIdentity storage, built at first use.
 */
#include "providers/staff_identity.h"

#include "models/ids.h"

namespace velquarin {

std::optional<StaffMember> findStaffMember(const std::vector<StaffMember> &staff, const StaffId &wanted)
{
    for (const StaffMember &member : staff) {
        if (StaffId::from(member.id) == wanted)
            return member;
    }
    return std::nullopt;
}

AppContext::StaffIdentity &AppContext::staffIdentity()
{
    if (!m_staffIdentity)
        m_staffIdentity = std::make_unique<StaffIdentity>();
    return *m_staffIdentity;
}

Haptics &AppContext::haptics()
{
    auto &s = staffIdentity();
    if (!s.haptics)
        s.haptics = std::make_unique<Haptics>();
    return *s.haptics;
}

// After a null argument the next haptics() call builds the default again.
void AppContext::setHaptics(std::unique_ptr<Haptics> haptics) { staffIdentity().haptics = std::move(haptics); }

AsyncValue<std::vector<StaffMember>> &AppContext::staffProvider(const BranchId &branch)
{
    auto &s = staffIdentity();
    if (!s.staffService)
        s.staffService = std::make_unique<StaffService>(apiClient());
    auto &slot = s.staffLists[branch];
    if (!slot) {
        StaffService &service = *s.staffService;
        slot = std::make_unique<AsyncValue<std::vector<StaffMember>>>(
            [&service, branch]() { return service.loadStaff(branch); });
        // The signed-in member follows a (re)load of the selected branch's
        // list. A load that failed leaves the member as known (its next use
        // loads the list again).
        QObject::connect(slot.get(), &AsyncValueBase::changed, this, [this, list = slot.get(), branch] {
            auto &st = staffIdentity();
            const AuthNotifier &auth = authNotifier();
            // Without the hasError() test a failing list would loop: its error would reload the
            // member, whose load calls future() on the list, which loads a failed list again. On
            // first use, the member's load 1 waits for the list; when it arrives, this handler
            // starts load 2, which finds the list ready, and load 1 is then dropped because its
            // generation is old.
            if (st.currentStaff && !list->isLoading() && !list->hasError() && !auth.isLoading() &&
                auth.state().selectedBranchId == branch)
                st.currentStaff->invalidate();
        });
    }
    return *slot;
}

AsyncValue<std::optional<StaffMember>> &AppContext::currentStaffProvider()
{
    auto &s = staffIdentity();
    if (!s.currentStaff) {
        AuthNotifier &auth = authNotifier();
        s.currentStaff = std::make_unique<AsyncValue<std::optional<StaffMember>>>(
            [this, &auth]() -> QCoro::Task<std::optional<StaffMember>> {
                if (auth.isLoading())
                    co_return std::nullopt;
                // A copy, so that the branch awaited and the staff id searched for come from the
                // same selection even if the auth state changes during the wait.
                const AuthState state = auth.state();
                if (!state.selectedStaffId || !state.selectedBranchId)
                    co_return std::nullopt;
                const auto staff = co_await staffProvider(*state.selectedBranchId).future();
                co_return findStaffMember(staff, *state.selectedStaffId);
            });
        QObject::connect(&auth, &AuthNotifier::stateChanged, s.currentStaff.get(),
                         [value = s.currentStaff.get()] { value->invalidate(); });
    }
    return *s.currentStaff;
}

TimeTrackingService &AppContext::timeTrackingService()
{
    auto &s = staffIdentity();
    if (!s.timeTrackingService)
        s.timeTrackingService = std::make_unique<TimeTrackingService>(network(), m_httpLimits);
    return *s.timeTrackingService;
}

TimeTrackingNotifier &AppContext::timeTrackingProvider()
{
    auto &s = staffIdentity();
    if (!s.timeTracking)
        s.timeTracking = std::make_unique<TimeTrackingNotifier>(timeTrackingService());
    return *s.timeTracking;
}

}  // namespace velquarin
