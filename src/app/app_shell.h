#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlApplicationEngine>

#include <functional>
#include <memory>

class QQuickWindow;
class QTranslator;

namespace velquarin {

class AccessibleVisibility;
class AppContext;
class AppScope;
class Preferences;

// The application object with the platform error hook: an exception that
// escapes an event handler is logged ("Platform Error: ...") and counted as
// handled, so the app keeps running. A widget application, so that the
// system print dialog of the A4 invoice can be shown.
class VelquarinApplication : public QApplication {
public:
    VelquarinApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Logs an escaped error the way the platform error hook does.
void logPlatformError(const QString &error, const QString &stack);

// Qt's own texts in German (the print dialog of the A4 invoice, standard
// dialog buttons), from the system's Qt translations (Debian:
// qt6-translations-l10n). Returns the installed translator, owned by `app`;
// none, logged, when the catalogue is not installed.
QTranslator *installQtTranslations(QCoreApplication &app);

// The root view and its engine: the app scope (router, toasts), the QML
// error hook, the image provider for authorised server images, and
// Main.qml. Tests build it over their own AppContext.
class AppShell {
public:
    explicit AppShell(AppContext &context);
    ~AppShell();

    // Loads the root view. When the root view itself cannot be built, the
    // start-up build-error view is shown instead and false is returned.
    bool load();

    QQmlApplicationEngine &engine() { return *m_engine; }
    AppScope &scope() { return *m_scope; }
    QQuickWindow *window() const;

private:
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<AccessibleVisibility> m_accessibleVisibility;  // owned by the window
};

// Opens the device's preferences store and puts the stored "server_url" in
// force (ApiConfig::runtimeBaseUrl). A store that cannot be opened or read
// is logged and replaced by an empty store for this run.
std::unique_ptr<Preferences> openPreferencesAndServerUrl(
    const std::function<std::unique_ptr<Preferences>()> &open);
// The device's store; raises when its folder cannot be created or written.
std::unique_ptr<Preferences> openDevicePreferences();

// The bare app shown when the start fails: "App-Startfehler" and the error.
std::unique_ptr<QQmlApplicationEngine> showStartupFailure(const QString &error);

// The till's run from the opened preferences to the quit: the root view (or
// the start-up failure page), the event loop, and at the quit (the last
// window closed, or SIGTERM from the system) up to 5 s for the sends and
// tickets still on their way; what is left then is finished at the next
// start. `started` is called once the root view stands (a test till drives
// the app from there).
int runTill(VelquarinApplication &app, const QElapsedTimer &sinceStart,
            const std::function<void(AppContext &, AppShell &)> &started = {});

}  // namespace velquarin
