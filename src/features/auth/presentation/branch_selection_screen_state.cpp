#include "auth/presentation/branch_selection_screen_state.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "utils/async.h"

#include <QTimer>

namespace velquarin {

namespace {
const std::vector<UserBranch> &branchesOf(const AuthState &state)
{
    static const std::vector<UserBranch> none;
    return state.user && state.user->branches ? *state.user->branches : none;
}
}  // namespace

BranchSelectionScreenState::BranchSelectionScreenState(QObject *parent) : ScreenState(parent) {}

void BranchSelectionScreenState::onAttached()
{
    connect(&context().authNotifier(), &AuthNotifier::stateChanged, this, [this] {
        emit authChanged();
        scheduleAutomaticChoice();
    });
    watchCompanySettings([this] { emit companyChanged(); });
    emit authChanged();
    emit companyChanged();
    scheduleAutomaticChoice();
}

bool BranchSelectionScreenState::isLoading() const { return !isShown() || context().authNotifier().isLoading(); }

QVariantList BranchSelectionScreenState::branches() const
{
    QVariantList out;
    if (isLoading())
        return out;
    for (const UserBranch &b : branchesOf(context().authNotifier().state()))
        out << QVariantMap{{QStringLiteral("id"), b.id}, {QStringLiteral("name"), b.name}};
    return out;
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
    if (m_automaticChoicePending || branchCount() != 1)
        return;
    m_automaticChoicePending = true;
    // After the page has been drawn once (it shows only the progress).
    QTimer::singleShot(0, this, [this] {
        m_automaticChoicePending = false;
        if (isShown() && branchCount() == 1)
            choose(branchesOf(context().authNotifier().state()).front().id);
    });
}

void BranchSelectionScreenState::choose(const QString &branchId) { runDetached(selectBranch(branchId)); }
void BranchSelectionScreenState::signOut() { runDetached(logout()); }

QCoro::Task<void> BranchSelectionScreenState::selectBranch(QString branchId)
{
    QPointer<ScreenState> self(this);
    co_await context().authNotifier().selectBranch(branchId);
    if (alive(self))
        router().go(QStringLiteral("/select-staff"));
}

QCoro::Task<void> BranchSelectionScreenState::logout()
{
    QPointer<ScreenState> self(this);
    co_await context().authNotifier().logout();
    if (alive(self))
        router().go(QStringLiteral("/login"));
}

}  // namespace velquarin
