/*
 * Follows the sign-in state to the staff list of one branch and turns a tap on a card into a
 * selected staff member and the table map. followSelectedBranch keeps m_list and m_listBranch in
 * step with the selected branch, and the staff getters read through m_list. Selecting a member,
 * changing the branch and signing out are coroutines started detached; they wait for the
 * AuthNotifier and navigate only if the screen is still alive.
 */
#include "auth/presentation/staff_selection_screen_state.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "auth/presentation/staff_pin_dialog.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "screen/table_map_hooks.h"
#include "utils/async.h"

#include <QTimer>

namespace velquarin {

StaffSelectionScreenState::StaffSelectionScreenState(QObject *parent) : ScreenState(parent) {}

void StaffSelectionScreenState::onAttached()
{
    connect(&context().authNotifier(), &AuthNotifier::stateChanged, this, [this] {
        emit authChanged();
        followSelectedBranch();
    });
    watchCompanySettings([this] { emit companyChanged(); });
    emit authChanged();
    emit companyChanged();
    followSelectedBranch();
}

// Gives back the key reader that followSelectedBranch may be holding in this screen's name.
void StaffSelectionScreenState::onDisposed() { scope().tableMapHooks().releaseKeyReader(this); }

// Binds the page to the staff list of the selected branch, or leads to the
// branch choice when none is selected.
void StaffSelectionScreenState::followSelectedBranch()
{
    // The redirect waits for the next turn of the event loop and is queued once at a time. The
    // callback tests the status again, since a branch may have been selected or a load begun in
    // between.
    if (authStatus() == AuthStatus::NoBranch && !m_branchRedirectPending) {
        m_branchRedirectPending = true;
        QTimer::singleShot(0, this, [this] {
            m_branchRedirectPending = false;
            if (isShown() && authStatus() == AuthStatus::NoBranch)
                router().go(routes::selectBranch());
        });
    }
    const AuthNotifier &auth = context().authNotifier();
    // While the sign-in state loads, this counts as no branch, so the page lets go of the list and
    // the key reader until loading ends.
    const std::optional<BranchId> branch = auth.isLoading() ? std::nullopt : auth.state().selectedBranchId;
    // A sign-in change that keeps the branch stops here. Without this, each such change would
    // connect to the list a second time and reload a failed one.
    if (branch == m_listBranch && (m_list || !branch))
        return;
    // Otherwise the former branch's list would go on raising staffChanged on this page.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = nullptr;
    m_listBranch = branch;
    // The branch's waiter keys sign in from here too (a pulled key leads
    // here, and the next waiter's key must work without a PIN).
    if (!branch)
        scope().tableMapHooks().releaseKeyReader(this);
    else
        scope().tableMapHooks().holdKeyReader(this, *branch);
    if (branch) {
        auto &list = context().staffProvider(*branch);
        m_list = &list;
        connect(&list, &AsyncValueBase::changed, this, &StaffSelectionScreenState::staffChanged);
        // A failure left from earlier is loaded anew. If a load is already running, it is left to
        // finish even when the old error is still held.
        if (list.hasError() && !list.isLoading())
            list.invalidate();
        else
            list.ensureLoaded();
    }
    // Also needed when the branch went away: the cards must disappear and the status must return
    // to loading.
    emit staffChanged();
}

StaffSelectionScreenState::AuthStatus StaffSelectionScreenState::authStatus() const
{
    if (!isShown() || context().authNotifier().isLoading())
        return AuthStatus::Loading;
    // A sign-in state always has a value once loaded; a failed login is held
    // in it, not as a failed state.
    return context().authNotifier().state().selectedBranchId ? AuthStatus::Ready : AuthStatus::NoBranch;
}

const std::vector<StaffMember> *StaffSelectionScreenState::members() const
{
    // The cast holds because m_list is only ever set from staffProvider, in followSelectedBranch.
    // The pointer returned below leads into the list's own value, so callers must not keep it
    // across a wait.
    const auto *list = static_cast<const AsyncValue<std::vector<StaffMember>> *>(m_list);
    if (!list || list->isLoading() || list->hasError() || !list->value())
        return nullptr;
    return &*list->value();
}

StaffSelectionScreenState::StaffStatus StaffSelectionScreenState::staffStatus() const
{
    // Loading is tested before the error, so a retry shows progress in place of the old failure.
    // Having no list at all counts as loading too.
    if (!m_list || m_list->isLoading())
        return StaffStatus::Loading;
    if (m_list->hasError())
        return StaffStatus::Error;
    const auto *staff = members();
    return !staff || staff->empty() ? StaffStatus::Empty : StaffStatus::List;
}

QString StaffSelectionScreenState::staffError() const
{
    return m_list && !m_list->isLoading() && m_list->hasError() ? errorText(m_list->error()) : QString();
}

QVariantList StaffSelectionScreenState::staff() const
{
    QVariantList out;
    const auto *staff = members();
    if (!staff)
        return out;
    // Colours go by place in the list, not by member: the ninth card has the first one's colour
    // again, and a changed order recolours the cards.
    int position = 0;
    for (const StaffMember &m : *staff) {
        out << QVariantMap{{QStringLiteral("id"), m.id},
                           {QStringLiteral("firstName"), m.firstName},
                           {QStringLiteral("lastName"), m.lastName},
                           {QStringLiteral("initials"), m.initials()},
                           {QStringLiteral("color"), avatarColor(position++)}};
    }
    return out;
}

int StaffSelectionScreenState::staffCount() const
{
    const auto *staff = members();
    return staff ? static_cast<int>(staff->size()) : 0;
}

bool StaffSelectionScreenState::hasSeveralBranches() const
{
    if (!isShown() || context().authNotifier().isLoading())
        return false;
    const auto &user = context().authNotifier().state().user;
    return user && user->branches && user->branches->size() > 1;
}

QString StaffSelectionScreenState::title() const
{
    const auto company = companySettings();
    const QString name = company ? company->companyName.value_or(QString()).trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Velquarin POS") : name;
}

QString StaffSelectionScreenState::heroImageSource() const { return companyHeroImageSource(); }

int StaffSelectionScreenState::columnsForWidth(qreal width)
{
    // The limits belong to the wider layout: 429 gives 2 columns, 430 gives 3 and 640 gives 4.
    if (width < 430)
        return 2;
    return width < 640 ? 3 : 4;
}

QColor StaffSelectionScreenState::avatarColor(int position)
{
    static const QColor colors[] = {
        QColor(0x21, 0x96, 0xF3),  // blue
        QColor(0x4C, 0xAF, 0x50),  // green
        QColor(0xFF, 0x98, 0x00),  // orange
        QColor(0x9C, 0x27, 0xB0),  // purple
        QColor(0xF4, 0x43, 0x36),  // red
        QColor(0x00, 0x96, 0x88),  // teal
        QColor(0x3F, 0x51, 0xB5),  // indigo
        QColor(0xE9, 0x1E, 0x63),  // pink
    };
    // Keeps the index within 0 to 7 for negative positions as well: -1 % 8 is -1 in C++, adding 8
    // gives 7, and the outer remainder leaves 7. Position 9 gives 1.
    return colors[((position % 8) + 8) % 8];
}

void StaffSelectionScreenState::choose(const QString &staffId) { runDetached(selectMember(staffId)); }
void StaffSelectionScreenState::changeBranch() { runDetached(clearBranch()); }
void StaffSelectionScreenState::signOut() { runDetached(logout()); }

void StaffSelectionScreenState::retry()
{
    // A tap during a running load is ignored. The provider is looked up again by branch because
    // m_list is held only as the untyped base.
    if (m_list && !m_list->isLoading() && m_listBranch)
        context().staffProvider(*m_listBranch).invalidate();
}

QCoro::Task<void> StaffSelectionScreenState::selectMember(QString staffId)
{
    QPointer<ScreenState> self(this);
    const auto *staff = members();
    if (!staff)
        co_return;
    const auto it = std::find_if(staff->begin(), staff->end(), [&](const StaffMember &m) { return m.id == staffId; });
    if (it == staff->end())
        co_return;
    // A copy, because the list that `it` points into can be reloaded while the PIN dialog waits.
    const StaffMember member = *it;
    const QString pin = member.posPin.value_or(QString()).trimmed();
    if (!pin.isEmpty()) {
        const bool accepted = co_await StaffPinDialog::show(scope(), pin, member.fullName());
        if (!accepted || !alive(self))
            co_return;
    }
    // Read before the wait: a sign-in change during selectStaff can move m_listBranch, and the
    // route must still lead to the branch that was set before it.
    const BranchId branch = m_listBranch.value_or(BranchId());
    co_await context().authNotifier().selectStaff(StaffId::from(member.id));
    if (alive(self))
        router().go(routes::map(branch));
}

QCoro::Task<void> StaffSelectionScreenState::clearBranch()
{
    QPointer<ScreenState> self(this);
    co_await context().authNotifier().clearBranchAndStaffSelection();
    if (alive(self))
        router().go(routes::selectBranch());
}

QCoro::Task<void> StaffSelectionScreenState::logout()
{
    QPointer<ScreenState> self(this);
    co_await context().authNotifier().logout();
    if (alive(self))
        router().go(routes::login());
}

}  // namespace velquarin
