#pragma once
#include "models/company_settings.h"
#include "platform/image_picker.h"
#include "providers/async_value.h"
#include "routing/router.h"
#include "toast/toasts.h"
#include "widgets/pin_entry.h"
#include "widgets/app_update_dialog.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <QCoro/QCoroTask>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace velquarin {

class AppContext;
class Haptics;
class PinEntry;
class ScreenState;
class TableMapHooks;

// What the screens of one app run share beyond the AppContext: the router
// and the toasts. One per QML engine; screen states created by QML find it
// through their engine, tests hand it in directly. In QML it is the
// singleton `App`.
class AppScope : public QObject {
    Q_OBJECT
    Q_PROPERTY(velquarin::Router *router READ routerObject CONSTANT)
    Q_PROPERTY(velquarin::Toasts *toasts READ toastsObject CONSTANT)
    Q_PROPERTY(velquarin::AppUpdatePrompt *updatePrompt READ updatePromptObject CONSTANT)
    // The device's image picker: the root view answers its requests.
    Q_PROPERTY(velquarin::ImagePicker *imagePicker READ imagePickerObject CONSTANT)
public:
    // Creating the scope creates the router (and with it the sign-in state
    // and the server configuration).
    explicit AppScope(AppContext &context, QObject *parent = nullptr);
    ~AppScope() override;

    AppContext &context() const { return m_context; }
    Router &router() const { return *m_router; }
    Toasts &toasts() const { return *m_toasts; }
    // The update offer (its dialog is drawn by the root view).
    AppUpdatePrompt &updatePrompt() const { return *m_updatePrompt; }
    // What the table map starts and stops for its branch.
    TableMapHooks &tableMapHooks() const { return *m_tableMapHooks; }
    // The device's touch feedback (the PIN dialogs).
    Haptics &haptics() const;
    // The company settings (the admin PIN among them).
    AsyncValue<std::optional<CompanySettings>> &companySettings() const;

    // Makes this scope the one of `engine` (and its `App` singleton).
    void install(QQmlEngine &engine);
    // The scope of the engine that created `object`; null outside QML or
    // before install().
    static AppScope *of(const QObject *object);

    static AppScope *create(QQmlEngine *engine, QJSEngine *);

    // How the drawer's "admin" entry opens the admin area over `host`. The
    // admin feature installs it (installAdminArea) where the app is put
    // together, so shared widgets need not know the feature; without one the
    // entry opens nothing.
    using AdminAreaOpener = std::function<QCoro::Task<void>(AppScope &scope, QPointer<ScreenState> host)>;
    void setAdminAreaOpener(AdminAreaOpener opener) { m_adminAreaOpener = std::move(opener); }
    QCoro::Task<void> openAdminArea(QPointer<ScreenState> host);

    // The company settings for a screen that shows them while it is shown.
    // The settings live while some screen watches them: the first watcher
    // after a time without any loads them afresh.
    AsyncValue<std::optional<CompanySettings>> &watchCompanySettings(ScreenState &watcher);

signals:
    // A PIN dialog is wanted for `entry` (see PinEntry::ask); the root view
    // shows it and the entry reports the answer.
    void pinEntryRequested(velquarin::PinEntry *entry);

private:
    Router *routerObject() const { return m_router; }
    Toasts *toastsObject() const { return m_toasts; }
    AppUpdatePrompt *updatePromptObject() const { return m_updatePrompt; }
    ImagePicker *imagePickerObject() const;

    AppContext &m_context;
    Router *m_router;
    Toasts *m_toasts;
    AppUpdatePrompt *m_updatePrompt;
    TableMapHooks *m_tableMapHooks;
    AdminAreaOpener m_adminAreaOpener;
    int m_companyWatchers = 0;
    bool m_companyStale = true;
};

}  // namespace velquarin
