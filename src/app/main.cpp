#include "app_shell.h"

#include "providers/app_context.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickStyle>
#include <QQuickWindow>

#include <typeinfo>

VQ_LOGGER(lcMain, "Main")

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    velquarin::installLogFormat();
    // Without a GPU (Mesa llvmpipe) every texture lives in main memory, and
    // Qt Quick sizes its texture atlas after the window: 2048 x 1024 pixels,
    // 8 MiB, for the till's 1280 x 800. The few small images of the app fit
    // in 512 x 512 (1 MiB); larger ones get textures of their own as before.
    // A size given in the environment wins.
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "512");
    }
    velquarin::VelquarinApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velquarin"));
    QGuiApplication::setApplicationName(QStringLiteral("Velquarin POS"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    std::unique_ptr<velquarin::AppContext> context;
    std::unique_ptr<velquarin::AppShell> shell;
    std::unique_ptr<QQmlApplicationEngine> failure;
    try {
        qCInfo(lcMain) << "UI binding initialized";
        // A desktop till has no system back action to take over.
        qCInfo(lcMain) << "Platform initialized";
        auto prefs = velquarin::openPreferencesAndServerUrl(velquarin::openDevicePreferences);
        qCInfo(lcMain) << "Starting app...";
        context = std::make_unique<velquarin::AppContext>(std::move(prefs));
        shell = std::make_unique<velquarin::AppShell>(*context);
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
    } catch (const std::exception &e) {
        qCInfo(lcMain).noquote() << "CRITICAL STARTUP ERROR:" << e.what();
        qCInfo(lcMain).noquote() << "Stack:" << typeid(e).name();
        shell.reset();
        context.reset();
        failure = velquarin::showStartupFailure(QString::fromUtf8(e.what()));
    }
    const int rc = app.exec();
    if (context) {
        // Tickets on their way and their printed counts get a moment to
        // finish; whatever is left is kept and done at the next start.
        QElapsedTimer waiting;
        waiting.start();
        while (context->kitchenDispatcher().runningJobs() > 0 && waiting.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    shell.reset();
    context.reset();
    return rc;
}
