/*
 * Keeps the app's sign-in state and changes it as the saved session is restored, a user logs in or
 * out, or a branch or staff member is picked. Restore, login and logout each raise m_generation;
 * after a wait, a restore or login compares its own number with the current one and drops its
 * result if another has started since. Results reach listeners through setData, which ends loading
 * and emits stateChanged once the fields are set.
 */
#include "auth/auth_notifier.h"

#include "utils/async.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QPointer>

VQ_LOGGER(lcAuthN, "AuthNotifier")

namespace velquarin {

AuthNotifier::AuthNotifier(AuthService &service, Preferences &prefs, QObject *parent)
    : AuthNotifier(service, prefs, Limits{}, parent)
{
}

AuthNotifier::AuthNotifier(AuthService &service, Preferences &prefs, Limits limits, QObject *parent)
    : QObject(parent), m_service(service), m_prefs(prefs), m_limits(limits)
{
    // The task starts running inside the constructor, so a restore that needs no waiting can emit
    // stateChanged before anyone has connected; read isLoading() and state() after construction.
    runDetached(restore());
}

void AuthNotifier::setLoading()
{
    m_loading = true;
    m_restoring = false;
    m_state = {};
    emit stateChanged();
}

void AuthNotifier::setData(AuthState state)
{
    m_loading = false;
    m_restoring = false;
    m_state = std::move(state);
    emit stateChanged();
}

namespace {
template <typename Id>
QString orNull(const std::optional<Id> &v)
{
    return v ? v->toServer() : QStringLiteral("null");
}

}  // namespace

QCoro::Task<void> AuthNotifier::restore()
{
    // The notifier can be destroyed during the co_await, so later code reaches it through this
    // guarded pointer and takes the service from a local reference, not from the member.
    QPointer<AuthNotifier> self(this);
    const quint64 generation = ++m_generation;
    // Held by value: the service outlives the notifier, `self` may not.
    auto abandoned = std::make_shared<bool>(false);
    // A timeout leaves m_generation as it was, so the shared flag is what tells the still running
    // request that it has been given up. The captures are copies because the request can outlive
    // this coroutine.
    auto isCurrent = [self, generation, abandoned] {
        return self && self->m_generation == generation && !*abandoned;
    };
    // Leaves out the abandoned flag: after a timeout this restore still goes on to publish the
    // saved branch and staff, with no user.
    auto overtaken = [&] { return !self || self->m_generation != generation; };
    AuthService &service = m_service;
    const Limits limits = m_limits;
    try {
        qCInfo(lcAuthN) << "Starting initialization...";
        std::optional<User> user;
        // Two optionals are nested here: the outer one is empty on a timeout, the inner one when
        // no session could be restored.
        const auto restored = co_await withTimeLimit(service.restoreSession(isCurrent), limits.restore);
        if (!restored) {
            qCInfo(lcAuthN) << "Timeout restoring session";
            *abandoned = true;  // its late result must not touch the store
        } else {
            user = *restored;
        }
        qCInfo(lcAuthN).noquote() << "Session restored:" << (user ? "yes" : "no");
        if (overtaken())  // disposed, or a login/logout came first
            co_return;

        // Reading the store cannot block: no time limit around it.
        const std::optional<BranchId> b = service.getSavedBranch();
        const std::optional<StaffId> s = service.getSavedStaff();
        qCInfo(lcAuthN).noquote() << QStringLiteral("Saved branch: %1, staff: %2").arg(orNull(b), orNull(s));
        if (overtaken())
            co_return;
        self->setData(AuthState{user, b, s, std::nullopt});
        qCInfo(lcAuthN) << "Initialization complete";
    } catch (const std::exception &e) {
        qCInfo(lcAuthN).noquote() << "ERROR during initialization:" << e.what();
        qCInfo(lcAuthN).noquote() << "Stack:" << typeid(e).name();
        if (!overtaken())
            self->setData({});
    }
}

QCoro::Task<void> AuthNotifier::login(QString username, QString password)
{
    QPointer<AuthNotifier> self(this);
    qCInfo(lcAuthN).noquote() << "Login attempt for:" << username;
    // A restore still running must not undo this login, and a sign-out while
    // this login waits must not be undone by its late answer.
    const quint64 generation = ++m_generation;
    auto isCurrent = [self, generation] { return self && self->m_generation == generation; };
    setLoading();
    AuthService &service = m_service;
    // Success and failure both fill this, and setData runs after the try, so an exception from a
    // stateChanged slot is not turned into a failed login.
    std::optional<AuthState> next;
    try {
        User user = co_await service.login(username, password, isCurrent);
        qCInfo(lcAuthN).noquote() << "Login successful:" << user.email;
        next = AuthState{std::move(user), std::nullopt, std::nullopt, std::nullopt};
    } catch (const AuthException &e) {
        qCInfo(lcAuthN).noquote() << "AuthException:" << e.message();
        next = AuthState{std::nullopt, std::nullopt, std::nullopt, e.message()};
    } catch (const std::exception &e) {
        qCInfo(lcAuthN).noquote() << "Unknown error:" << e.what();
        qCInfo(lcAuthN).noquote() << "Stack trace:" << typeid(e).name();
        next = AuthState{std::nullopt, std::nullopt, std::nullopt,
                         QStringLiteral("Fehler beim Anmelden: %1").arg(QString::fromUtf8(e.what()))};
    }
    if (!isCurrent()) {
        qCInfo(lcAuthN) << "Not mounted after login, aborting state update";
        co_return;
    }
    self->setData(std::move(*next));
}

QCoro::Task<void> AuthNotifier::logout()
{
    // Raised first, so that a login or restore still waiting finds itself out of date and neither
    // stores nor publishes its answer.
    ++m_generation;
    m_service.logout();
    setData({});
    co_return;
}

QCoro::Task<void> AuthNotifier::selectBranch(BranchId id)
{
    m_service.saveBranch(id);
    // While loading, the choice goes to the store alone; a restore still waiting reads it from
    // there before it publishes.
    if (!m_loading)
        setData(m_state.copyWith(id));
    co_return;
}

QCoro::Task<void> AuthNotifier::selectStaff(StaffId id)
{
    m_service.saveStaff(id);
    if (!m_loading)
        setData(m_state.copyWith(std::nullopt, id));
    co_return;
}

QCoro::Task<void> AuthNotifier::clearBranchAndStaffSelection()
{
    m_prefs.remove(prefkeys::kSelectedBranch);
    m_prefs.remove(prefkeys::kSelectedStaff);
    // Built afresh because copyWith cannot clear an id; the error text is dropped as well.
    if (!m_loading)
        setData(AuthState{m_state.user, std::nullopt, std::nullopt, std::nullopt});
    co_return;
}

QCoro::Task<void> AuthNotifier::clearStaffSelection()
{
    m_prefs.remove(prefkeys::kSelectedStaff);
    if (!m_loading)
        setData(AuthState{m_state.user, m_state.selectedBranchId, std::nullopt, std::nullopt});
    co_return;
}

}  // namespace velquarin
