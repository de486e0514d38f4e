/*
 * Mirrors the signed-in user's branches into a list model and turns a choice, tapped or automatic,
 * into a branch selection followed by the staff page. On a sign-in change the model is refreshed
 * before authChanged goes out, so bindings that react to the signal find rows and count in step.
 */
#include "auth/presentation/branch_selection_screen_state.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "utils/async.h"

#include <QTimer>

namespace velquarin {

namespace {
const std::vector<UserBranch> &branchesOf(const AuthState &state)
{
    // Static, so the returned reference stays valid when there is no user or no branch list.
    static const std::vector<UserBranch> none;
    return state.user && state.user->branches ? *state.user->branches : none;
}
}  // namespace

BranchSelectionScreenState::BranchSelectionScreenState(QObject *parent)
    : ScreenState(parent),
      m_branches([](const UserBranch &b) { return b.id; },
                 {{"branchId", [](const UserBranch &b) { return QVariant(b.id); }},
                  {"name", [](const UserBranch &b) { return QVariant(b.name); }}})
{}

void BranchSelectionScreenState::onAttached()
{
    connect(&context().authNotifier(), &AuthNotifier::stateChanged, this, [this] {
        refreshBranches();
        emit authChanged();
        scheduleAutomaticChoice();
    });
    watchCompanySettings([this] { emit companyChanged(); });
    refreshBranches();
    emit authChanged();
    emit companyChanged();
    scheduleAutomaticChoice();
}

bool BranchSelectionScreenState::isLoading() const { return !isShown() || context().authNotifier().isLoading(); }

void BranchSelectionScreenState::refreshBranches()
{
    m_branches.apply(isLoading() ? std::vector<UserBranch>{} : branchesOf(context().authNotifier().state()));
}

int BranchSelectionScreenState::branchCount() const
{
    return isLoading() ? 0 : static_cast<int>(branchesOf(context().authNotifier().state()).size());
}

QString BranchSelectionScreenState::heroImageSource() const
{
    return companyHeroImageSource();
}

void BranchSelectionScreenState::scheduleAutomaticChoice()
{
    // Several sign-in changes can arrive before the timer fires; the flag keeps one choice queued
    // at a time. With 0 or 2 branches nothing is queued.
    if (m_automaticChoicePending || branchCount() != 1)
        return;
    m_automaticChoicePending = true;
    // After the page has been drawn once (it shows only the progress).
    QTimer::singleShot(0, this, [this] {
        m_automaticChoicePending = false;
        // Tested again because the state may have changed since queueing; front() needs a list
        // that is not empty, and branchCount() is 0 while loading.
        if (isShown() && branchCount() == 1)
            choose(branchesOf(context().authNotifier().state()).front().id);
    });
}

void BranchSelectionScreenState::choose(const QString &branchId) { runDetached(selectBranch(BranchId::from(branchId))); }
void BranchSelectionScreenState::signOut() { runDetached(logout()); }

QCoro::Task<void> BranchSelectionScreenState::selectBranch(BranchId branch)
{
    // The screen may be gone when the await resumes, and only a living one may navigate.
    QPointer<ScreenState> self(this);
    co_await context().authNotifier().selectBranch(branch);
    if (alive(self))
        router().go(routes::selectStaff());
}

QCoro::Task<void> BranchSelectionScreenState::logout()
{
    QPointer<ScreenState> self(this);
    co_await context().authNotifier().logout();
    if (alive(self))
        router().go(routes::login());
}

}  // namespace velquarin
