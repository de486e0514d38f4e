#include "app_shell.h"

#include "utils/logging.h"

#include <QElapsedTimer>
#include <QQuickStyle>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    velquarin::installLogFormat();
    velquarin::VelquarinApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velquarin"));
    QGuiApplication::setApplicationName(QStringLiteral("Velquarin POS"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return velquarin::runTill(app, sinceStart);
}
