#include "app_shell.h"

#include "utils/logging.h"

#include <QElapsedTimer>
#include <QQuickStyle>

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
    return velquarin::runTill(app, sinceStart);
}
