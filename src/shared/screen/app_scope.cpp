#include "screen/app_scope.h"

#include "services/kept_stores.h"
#include "services/closing_reports.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/payment/payment_controller.h"
#include "services/printing/set_aside_records.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "screen/screen_state.h"
#include "screen/table_map_hooks.h"
#include "toast/toasts.h"
#include "widgets/app_update_dialog.h"
#include "widgets/pos_sidebar_drawer_state.h"

#include <QTimer>

#include <QQmlEngine>

namespace velquarin {

namespace {
constexpr const char *kEngineProperty = "velquarinAppScope";
}

AppScope::AppScope(AppContext &context, QObject *parent)
    : QObject(parent),
      m_context(context),
      m_router(new Router(context.authNotifier(), context.serverConfig(), this)),
      m_toasts(new Toasts(this)),
      m_updatePrompt(new AppUpdatePrompt({.updateInfo = [&context]() -> AsyncValue<std::optional<AppUpdateInfo>> & {
                                              return context.appUpdateInfoProvider();
                                          },
                                          .preferences = context.preferences(),
                                          .updateService = [&context]() -> AppUpdateService & {
                                              return context.appUpdateService();
                                          }},
                                         this)),
      m_tableMapHooks(new TableMapHooks(*this, this))
{
    // Tickets that fail after their screen has closed still reach the
    // waiter, and stay until tapped away: the screen's own success toast of
    // the same send (or the map's toasts) must not hide them.
    connect(m_toasts, &Toasts::noticeRouteRequested, m_router, &Router::go);
    connect(&context.kitchenDispatcher(), &KitchenDispatcher::failureNotice, m_toasts,
            [toasts = m_toasts](const QString &message, const QString &key) {
                toasts->showKeptWarning(message, MessageKind::Error, key);
            });
    connect(&context.kitchenDispatcher(), &KitchenDispatcher::noticeWithdrawn, m_toasts, &Toasts::withdrawWarning);
    // So do the receipt, voucher and ticket outcomes of a payment: a
    // warning of the payment (units not at the kitchen, a receipt not
    // printed) stays until tapped away, and the success after it ("Bon
    // wurde gedruckt") shows above it instead of replacing it. A state still
    // going on (a voucher's use not yet recorded) stays in view until it ends
    // or is tapped away.
    connect(&context.paymentController(), &PaymentController::notice, m_toasts,
            [toasts = m_toasts](const PaymentNotice &n) {
                if (!n.pendingKey.isEmpty() || n.kind == MessageKind::Warning || n.kind == MessageKind::Error)
                    toasts->showKeptWarning(n.message, n.kind, n.pendingKey);
                else
                    toasts->show(n.message, n.kind, n.duration);
            });
    connect(&context.paymentController(), &PaymentController::noticeWithdrawn, m_toasts, &Toasts::withdrawWarning);
    // A day closing's report that still did not print at a start stays
    // named until tapped away, like a receipt that did not print.
    connect(&context.closingReports(), &ClosingReports::notice, m_toasts,
            [toasts = m_toasts](const QString &message) { toasts->showKeptWarning(message, MessageKind::Error); });
    // A record of any store that did not read is named, after the stores
    // set theirs aside, at every start until the waiter taps "Gesehen":
    // only that tap removes it.
    SetAsideRecords &setAside = context.setAsideRecords();
    connect(&setAside, &SetAsideRecords::named, m_toasts,
            [toasts = m_toasts](const QString &asideKey, const QString &text) {
                toasts->showKeptWarning(text, MessageKind::Error, SetAsideRecords::warningKey(asideKey),
                                        QStringLiteral("Gesehen"));
            });
    connect(m_toasts, &Toasts::warningDismissed, &setAside, [&setAside](const QString &key) {
        if (const std::optional<QString> asideKey = SetAsideRecords::asideKeyOfWarning(key))
            setAside.markSeen(*asideKey);
    });
    // Tickets, printed counts and bookings a quit left unfinished (approved
    // card sales among them) are done once the till is signed in again.
    auto resume = [&context] {
        const AuthNotifier &auth = context.authNotifier();
        if (!auth.isLoading() && auth.state().user) {
            // What the last run left that does not read is set aside first:
            // no owner below acts on a guess of it.
            KeptStores::sweep(context.preferences());
            context.kitchenDispatcher().resumeUnfinished();
            context.paymentController().resumePending();
            context.closingReports().resume();
            context.setAsideRecords().nameAll();
        }
    };
    connect(&context.authNotifier(), &AuthNotifier::stateChanged, this, resume);
    resume();
}

AppScope::~AppScope() = default;

PosSidebarDrawerState::Uses PosSidebarDrawerState::usesOf(AppContext &app)
{
    return {.authNotifier = app.authNotifier(),
            .currentStaff = app.currentStaffProvider(),
            .timeTracking = app.timeTrackingProvider(),
            .companySettings = app.companySettingsProvider(),
            .branchSettings = [&app](const BranchId &branch) -> PosSettingsValue & {
                return app.posSettingsByBranchProvider(branch);
            }};
}

Haptics &AppScope::haptics() const { return m_context.haptics(); }

AsyncValue<std::optional<CompanySettings>> &AppScope::companySettings() const
{
    return m_context.companySettingsProvider();
}

QCoro::Task<void> AppScope::openAdminArea(QPointer<ScreenState> host)
{
    if (m_adminAreaOpener)
        co_await m_adminAreaOpener(*this, host);
}

void AppScope::install(QQmlEngine &engine)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

AppScope *AppScope::of(const QObject *object)
{
    QQmlEngine *engine = object ? qmlEngine(object) : nullptr;
    return engine ? qobject_cast<AppScope *>(engine->property(kEngineProperty).value<QObject *>()) : nullptr;
}

AppScope *AppScope::create(QQmlEngine *engine, QJSEngine *)
{
    auto *scope = qobject_cast<AppScope *>(engine->property(kEngineProperty).value<QObject *>());
    if (scope)
        QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

}  // namespace velquarin

namespace velquarin {

AsyncValue<std::optional<CompanySettings>> &AppScope::watchCompanySettings(ScreenState &watcher)
{
    auto &settings = m_context.companySettingsProvider();
    if (m_companyWatchers++ == 0 && m_companyStale) {
        m_companyStale = false;
        settings.invalidate();
    }
    auto released = std::make_shared<bool>(false);
    auto release = [this, released] {
        if (*released)
            return;
        *released = true;
        // A screen replaced by the next one (a router rebuild) hands the
        // settings over without a reload.
        if (--m_companyWatchers == 0)
            QTimer::singleShot(0, this, [this] {
                if (m_companyWatchers == 0)
                    m_companyStale = true;
            });
    };
    connect(&watcher, &ScreenState::shownChanged, this, [release, w = QPointer<ScreenState>(&watcher)] {
        if (!w || !w->isShown())
            release();
    });
    connect(&watcher, &QObject::destroyed, this, release);
    return settings;
}

ImagePicker *AppScope::imagePickerObject() const { return &m_context.imagePicker(); }

}  // namespace velquarin
