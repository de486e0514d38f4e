#include "app_shell.h"

#include "accessible_control.h"
#include "accessible_visibility.h"
#include "admin/presentation/admin_access.h"

#include "config/api_config.h"
#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "utils/logging.h"
#include "utils/preferences.h"
#include "widgets/auth_image_provider.h"

#include "services/kitchen/kitchen_dispatcher.h"
#include "services/payment/payment_controller.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <typeinfo>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#if __has_include(<xcb/xproto.h>)
#include <xcb/xproto.h>
#define VQ_HAVE_XCB_EVENTS 1
#endif

VQ_LOGGER(lcMain, "Main")

namespace velquarin {

VelquarinApplication::VelquarinApplication(int &argc, char **argv) : QApplication(argc, argv) {}

QTranslator *installQtTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qt"), QStringLiteral("_"),
                          folder)) {
        qCInfo(lcMain).noquote() << "Qt-Übersetzungen nicht gefunden in" << folder
                                 << "(Paket qt6-translations-l10n): Qt-Dialoge bleiben englisch";
        delete translator;
        return nullptr;
    }
    app.installTranslator(translator);
    return translator;
}

void logPlatformError(const QString &error, const QString &stack)
{
    qCInfo(lcMain).noquote() << QStringLiteral("Platform Error: ") + error;
    qCInfo(lcMain).noquote() << QStringLiteral("Stack: ") + stack;
}

bool VelquarinApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        logPlatformError(QString::fromUtf8(e.what()), QString::fromUtf8(typeid(e).name()));
    } catch (...) {
        logPlatformError(QStringLiteral("unbekannter Fehler"), QStringLiteral("nicht verfügbar"));
    }
    return true;
}

namespace {

void installQmlErrorHook(QQmlEngine &engine)
{
    // The engine prints each warning itself first; this adds the app's lines.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings) {
            qCInfo(lcMain).noquote() << QStringLiteral("Flindar Error: ") + w.description();
            qCInfo(lcMain).noquote() << QStringLiteral("Stack: %1:%2:%3")
                                     .arg(w.url().toString())
                                     .arg(w.line())
                                     .arg(w.column());
        }
    });
}

QString errorsText(const QList<QQmlError> &errors)
{
    QStringList lines;
    for (const QQmlError &e : errors)
        lines << e.toString();
    return lines.join(u'\n');
}

}  // namespace

AppShell::AppShell(AppContext &context)
    : m_scope(std::make_unique<AppScope>(context)), m_engine(std::make_unique<QQmlApplicationEngine>())
{
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    installQmlErrorHook(*m_engine);
    m_scope->install(*m_engine);
    installAdminArea(*m_scope);
    m_engine->addImageProvider(AuthImageProvider::kId, new AuthImageProvider(context.network()));
}

AppShell::~AppShell()
{
    // Views go before the scope they read.
    m_engine.reset();
}

bool AppShell::load()
{
    QList<QQmlError> errors;
    auto conn = QObject::connect(m_engine.get(), &QQmlEngine::warnings,
                                 [&errors](const QList<QQmlError> &w) { errors << w; });
    // Before the first control is asked for its accessible interface.
    AccessibleControl::install();
    m_engine->load(QUrl(QStringLiteral("qrc:/Velquarin/Main.qml")));
    QObject::disconnect(conn);
    if (QQuickWindow *w = window()) {
        m_accessibleVisibility = new AccessibleVisibility(w);
        return true;
    }
    // The root view itself failed: the start-up build-error view instead.
    m_engine->setInitialProperties({{QStringLiteral("heading"), QStringLiteral("Widget Build Error")},
                                    {QStringLiteral("errorText"), errors.isEmpty() ? QStringLiteral("Main.qml")
                                                                                   : errors.first().description()},
                                    {QStringLiteral("stackText"), errorsText(errors)},
                                    {QStringLiteral("monospaceStack"), true}});
    m_engine->load(QUrl(QStringLiteral("qrc:/Velquarin/BuildErrorWindow.qml")));
    return false;
}

QQuickWindow *AppShell::window() const
{
    for (QObject *o : m_engine->rootObjects()) {
        if (auto *w = qobject_cast<QQuickWindow *>(o); w && w->objectName() == u"appWindow")
            return w;
    }
    return nullptr;
}

std::unique_ptr<Preferences> openDevicePreferences()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw std::runtime_error(QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(dir).toStdString());
    const QFileInfo file(dir + QStringLiteral("/preferences.ini"));
    if (!QFileInfo(dir).isWritable() || (file.exists() && (!file.isReadable() || !file.isWritable())))
        throw std::runtime_error(
            QStringLiteral("%1 kann nicht gelesen oder geschrieben werden").arg(file.filePath()).toStdString());
    return Preferences::openDefault();
}

std::unique_ptr<Preferences> openPreferencesAndServerUrl(const std::function<std::unique_ptr<Preferences>()> &open)
{
    try {
        qCInfo(lcMain) << "Opening preferences...";
        auto prefs = open();
        qCInfo(lcMain) << "Preferences opened";
        const auto url = prefs->getString(QStringLiteral("server_url"));
        if (url && !url->isEmpty()) {
            ApiConfig::runtimeBaseUrl = *url;
            qCInfo(lcMain).noquote() << "Server URL loaded:" << *url;
        } else {
            ApiConfig::runtimeBaseUrl.reset();
            qCInfo(lcMain) << "No server URL configured";
        }
        return prefs;
    } catch (const std::exception &e) {
        qCInfo(lcMain).noquote() << "Server config error (using defaults):" << e.what();
        qCInfo(lcMain).noquote() << "Stack:" << typeid(e).name();
        ApiConfig::runtimeBaseUrl.reset();
        // An empty store for this run: the server setup decides from there.
        static QTemporaryDir fallbackDir;
        return std::make_unique<Preferences>(fallbackDir.filePath(QStringLiteral("preferences.ini")));
    }
}

std::unique_ptr<QQmlApplicationEngine> showStartupFailure(const QString &error)
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->setInitialProperties({{QStringLiteral("errorText"), error}});
    engine->load(QUrl(QStringLiteral("qrc:/Velquarin/StartupFailureWindow.qml")));
    return engine;
}

}  // namespace velquarin

namespace velquarin {

namespace {

// How long the quit waits for sends, tickets and bookings on their way.
constexpr std::chrono::milliseconds kQuitWait{5000};

// SIGTERM (a shutdown, a service manager) ends the till like a closed
// window: the handler only writes to a socket the event loop watches.
int g_termSocket[2] = {-1, -1};

void onTerm(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_termSocket[1], &byte, 1);
}

void quitOnTerm(QCoreApplication &app)
{
    if (g_termSocket[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_termSocket) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_termSocket[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_termSocket[0], &byte, 1);
        qCInfo(lcMain) << "SIGTERM: Beenden";
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

#ifdef VQ_HAVE_XCB_EVENTS
// Another client can destroy the till's window on X11 without asking it to
// close (xdotool windowclose, a crashed window manager's clean-up): Qt then
// keeps running with no window, and a second start runs beside it. A shown
// window destroyed that way is closed as if the close button were pressed,
// so the till ends the way a close ends it. Windows the till destroys itself
// are hidden first and have no native window left when the notice comes.
class DestroyedWindowCloser : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
            return false;
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->handle() || !window->isVisible() || window->winId() != destroyed->window)
                continue;
            qCInfo(lcMain) << "Fenster ohne Schließen-Anfrage zerstört: Beenden wie beim Schließen";
            QMetaObject::invokeMethod(window, &QWindow::close, Qt::QueuedConnection);
        }
        return false;
    }
};
#endif

}  // namespace

int runTill(VelquarinApplication &app, const QElapsedTimer &sinceStart,
            const std::function<void(AppContext &, AppShell &)> &started)
{
    quitOnTerm(app);
    installQtTranslations(app);
#ifdef VQ_HAVE_XCB_EVENTS
    DestroyedWindowCloser closeOnDestroy;
    app.installNativeEventFilter(&closeOnDestroy);
#endif
    std::unique_ptr<AppContext> context;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<QQmlApplicationEngine> failure;
    try {
        qCInfo(lcMain) << "UI binding initialized";
        // A desktop till has no system back action to take over.
        qCInfo(lcMain) << "Platform initialized";
        auto prefs = openPreferencesAndServerUrl(openDevicePreferences);
        qCInfo(lcMain) << "Starting app...";
        context = std::make_unique<AppContext>(std::move(prefs));
        shell = std::make_unique<AppShell>(*context);
        shell->load();
        if (QQuickWindow *window = shell->window()) {
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [&sinceStart, window] {
                    static bool first = true;
                    if (!first)
                        return;
                    first = false;
                    qCInfo(lcMain).noquote() << "First frame after" << sinceStart.elapsed() << "ms";
                },
                Qt::DirectConnection);
        }
        if (started)
            started(*context, *shell);
    } catch (const std::exception &e) {
        qCInfo(lcMain).noquote() << "CRITICAL STARTUP ERROR:" << e.what();
        qCInfo(lcMain).noquote() << "Stack:" << typeid(e).name();
        shell.reset();
        context.reset();
        failure = showStartupFailure(QString::fromUtf8(e.what()));
    }
    const int rc = app.exec();
    if (context) {
        // The screens go first: one that ends may hand work on (a checkout
        // left with an approved sale asks the server once more for its
        // booking). Then sends, tickets and bookings on their way get a
        // moment to finish, so none is cut off inside the objects it uses;
        // whatever is left is kept and done, or named to the waiter, at the
        // next start.
        shell.reset();
        KitchenDispatcher &kitchen = context->kitchenDispatcher();
        const int waitingFor = kitchen.runningJobs() + context->paymentController().runningJobs();
        if (waitingFor > 0)
            qCInfo(lcMain).noquote() << "Beenden: warte auf" << waitingFor << "Druckaufträge und Zahlungsschritte";
        if (!context->finishRunningWork(kQuitWait))
            qCWarning(lcMain).noquote() << kitchen.runningJobs() + context->paymentController().runningJobs()
                                        << "Druckaufträge und Zahlungsschritte nicht fertig — beim nächsten Start fortgesetzt";
    }
    shell.reset();
    context.reset();
    return rc;
}

}  // namespace velquarin
