/*
 * Feeds the navigation drawer from the app's shared state and turns its taps into navigation, time
 * clock and sign-in actions. onAttached() connects each source to one of the drawer's own signals,
 * and the getters read the source afresh whenever such a signal makes the view ask again. The
 * settings source depends on the branch and is exchanged when the branch changes. Before
 * attachment the getters give neutral values, since the app's objects are not there yet. Actions
 * that wait run as detached coroutines and check that the drawer is still alive before they
 * navigate or show a message.
 */
#include "widgets/pos_sidebar_drawer_state.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "config/app_version.h"
#include "models/ids.h"
#include "providers/pos_settings_providers.h"
#include "providers/time_tracking_provider.h"
#include "routing/route_table.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "utils/async.h"

namespace velquarin {

PosSidebarDrawerState::PosSidebarDrawerState(QObject *parent) : ScreenState(parent) {}

void PosSidebarDrawerState::onAttached()
{
    auto &current = m_uses->currentStaff;
    // Connected before the load is requested, so a change raised during ensureLoaded() is not
    // missed.
    connect(&current, &AsyncValueBase::changed, this, &PosSidebarDrawerState::staffChanged);
    current.ensureLoaded();
    connect(&m_uses->timeTracking, &TimeTrackingNotifier::changed, this,
            &PosSidebarDrawerState::clockChanged);
    connect(&router(), &Router::pagesChanged, this, &PosSidebarDrawerState::locationChanged);
    watchCompanySettings([this] { emit companyChanged(); });
    // Picks up a branch id that was set before attachment, when setBranchId() could only store it.
    followBranchSettings();
    // Bindings read before this point hold the neutral values; these signals make them read again,
    // even if no source changes.
    emit staffChanged();
    emit clockChanged();
    emit companyChanged();
    emit locationChanged();
}

void PosSidebarDrawerState::setBranchId(const QString &text)
{
    const BranchId branch = BranchId::from(text);
    if (branch == m_branchId)
        return;
    m_branchId = branch;
    emit branchIdChanged();
    // Before attachment m_uses is empty and must not be dereferenced; onAttached() makes up for
    // the skipped call.
    if (isShown())
        followBranchSettings();
}

void PosSidebarDrawerState::followBranchSettings()
{
    // Cuts all connections from the previous branch's settings to this drawer. Otherwise their
    // changes would go on raising settingsChanged(), and returning to that branch would connect
    // them twice.
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = nullptr;
    if (!m_branchId.isEmpty()) {
        auto &settings = m_uses->branchSettings(m_branchId);
        m_settings = &settings;
        connect(&settings, &AsyncValueBase::changed, this, &PosSidebarDrawerState::settingsChanged);
        settings.ensureLoaded();
    }
    // Emitted even without a branch or a load, because the visible entries may differ as soon as
    // the source is exchanged.
    emit settingsChanged();
}

QString PosSidebarDrawerState::staffStatus() const
{
    if (!isShown())
        return QStringLiteral("loading");
    const auto &current = m_uses->currentStaff;
    // Loading is tested before the error, so a source that reports both shows as loading.
    if (current.isLoading())
        return QStringLiteral("loading");
    return current.hasError() ? QStringLiteral("error") : QStringLiteral("ready");
}

QString PosSidebarDrawerState::staffName() const
{
    if (staffStatus() != u"ready")
        return {};
    const auto &member = m_uses->currentStaff.value();
    // Two levels are tested: whether there is a value at all, and whether it holds a staff member.
    // Ready without a member gives the name "User", while staffEmail() gives an empty text.
    return member && *member ? (*member)->fullName() : QStringLiteral("User");
}

QString PosSidebarDrawerState::staffEmail() const
{
    if (staffStatus() != u"ready")
        return {};
    const auto &member = m_uses->currentStaff.value();
    return member && *member ? (*member)->emailAddress : QString();
}

bool PosSidebarDrawerState::isClockedIn() const { return isShown() && m_uses->timeTracking.isClockedIn(); }

QString PosSidebarDrawerState::clockText() const
{
    if (!isClockedIn())
        return QStringLiteral("Einstempeln");
    return QStringLiteral("Ausstempeln (%1)").arg(m_uses->timeTracking.formattedDuration());
}

bool PosSidebarDrawerState::isWarehouseVisible() const
{
    // The cast holds because followBranchSettings() stores nothing but PosSettingsValue objects
    // here. The entry stays hidden while the settings load, after an error and for fallback
    // values, so it appears only on settings that really say so.
    const auto *settings = static_cast<const PosSettingsValue *>(m_settings);
    return settings && !settings->isLoading() && !settings->hasError() && settings->value() &&
           !settings->value()->isFallback && settings->value()->erpEnabled;
}

bool PosSidebarDrawerState::isCardTopUpVisible() const
{
    const auto company = companySettings();
    return company && company->customerCard && company->customerCard->enabled;
}

QString PosSidebarDrawerState::versionText() const { return QStringLiteral("Version ") + posAppVersion(); }

QString PosSidebarDrawerState::location() const { return isShown() ? router().location() : QString(); }

bool PosSidebarDrawerState::isEntryActive(const QString &entry) const
{
    using Location = QString (*)(const BranchId &);
    // Holds functions, not finished paths, because the location depends on the branch at the time
    // of the call. An unknown entry yields a null pointer and counts as not active.
    static const QHash<QString, Location> screens{
        {QStringLiteral("orders"), &routes::orders},     {QStringLiteral("shiftClosure"), &routes::shiftClosure},
        {QStringLiteral("closing"), &routes::closing},   {QStringLiteral("expenses"), &routes::expenses},
        {QStringLiteral("warehouse"), &routes::warehouse}};
    const QString path = locationPath(location());
    // The entry's location or a page below it.
    auto shows = [&path](const QString &screen) { return path == screen || path.startsWith(screen + u'/'); };
    // Kept out of the table because this route takes no branch.
    if (entry == u"settings")
        return shows(routes::settings());
    const Location of = screens.value(entry);
    return of && shows(of(m_branchId));
}

void PosSidebarDrawerState::opened()
{
    if (isShown())
        m_uses->companySettings.invalidate();
}

void PosSidebarDrawerState::activate(const QString &entry)
{
    if (!isShown())
        return;
    AuthNotifier &auth = m_uses->authNotifier;
    if (entry == u"timeClock") {
        const auto &clock = m_uses->timeTracking;
        // While the clock state is loading it is not known which way the tap should go, so it is
        // ignored.
        if (clock.isLoading())
            return;
        // Clocking out needs the break first: the view asks for it and comes back through
        // clockOut(). Clocking in needs no input and starts directly.
        if (clock.isClockedIn())
            emit clockOutRequested(clock.formattedDuration());
        else
            runDetached(clockIn());
    } else if (entry == u"orders") {
        router().go(routes::orders(m_branchId));
    } else if (entry == u"monitor") {
        router().go(routes::monitor(m_branchId));
    } else if (entry.startsWith(u"special:")) {
        // The prefix "special:" has 8 characters, so "special:abc" passes on "abc" as the kind.
        router().go(routes::order(m_branchId, SeatId::special(QStringView(entry).mid(8), m_branchId)));
    } else if (entry == u"cardTopUp") {
        emit cardTopUpRequested();
    } else if (entry == u"shiftClosure") {
        router().push(routes::shiftClosure(m_branchId));
    } else if (entry == u"closing") {
        router().push(routes::closing(m_branchId));
    } else if (entry == u"expenses") {
        router().push(routes::expenses(m_branchId));
    } else if (entry == u"warehouse") {
        router().push(routes::warehouse(m_branchId));
    } else if (entry == u"admin") {
        runDetached(scope().openAdminArea(this));
    } else if (entry == u"settings") {
        router().push(routes::settings());
    } else if (entry == u"switchUser") {
        runDetached(afterSignInChange(auth.clearStaffSelection(), routes::selectStaff()));
    } else if (entry == u"switchBranch") {
        runDetached(afterSignInChange(auth.clearBranchAndStaffSelection(), routes::selectBranch()));
    } else if (entry == u"logout") {
        runDetached(afterSignInChange(auth.logout(), routes::login()));
    }
}

// Navigates only once the sign-in change has completed; if it throws, the location stays as it is.
// The location is taken by value because it is needed after the wait, when the caller's text may
// be gone.
QCoro::Task<void> PosSidebarDrawerState::afterSignInChange(QCoro::Task<void> change, QString location)
{
    QPointer<ScreenState> self(this);
    co_await std::move(change);
    if (alive(self))
        router().go(location);
}

QCoro::Task<void> PosSidebarDrawerState::clockIn()
{
    QPointer<ScreenState> self(this);
    const auto &state = m_uses->authNotifier.state();
    // Without a settled sign-in state and a selected staff member there is nobody to clock in, so
    // the tap has no effect.
    if (m_uses->authNotifier.isLoading() || !state.selectedStaffId)
        co_return;
    auto &clock = m_uses->timeTracking;
    co_await clock.clockIn(m_branchId, *state.selectedStaffId);
    // The message depends on the state after the call, not on its return, so an attempt that
    // leaves the clock stopped reports no success.
    if (alive(self) && clock.isClockedIn())
        toasts().showAppToast(QStringLiteral("Erfolgreich eingestempelt"), MessageKind::Success);
}

void PosSidebarDrawerState::clockOut(const QString &breakText)
{
    // The typed text becomes minutes before the coroutine starts, so nothing refers to the view's
    // string during the wait.
    runDetached(clockOutWith(TimeTrackingNotifier::breakMinutesFromText(breakText)));
}

QCoro::Task<void> PosSidebarDrawerState::clockOutWith(int breakMinutes)
{
    QPointer<ScreenState> self(this);
    auto &clock = m_uses->timeTracking;
    co_await clock.clockOut(breakMinutes);
    // The mirror of clockIn(): the message appears only if the clock has really stopped and the
    // drawer is still alive.
    if (alive(self) && !clock.isClockedIn())
        toasts().showAppToast(QStringLiteral("Erfolgreich abgemeldet"), MessageKind::Info);
}

}  // namespace velquarin
