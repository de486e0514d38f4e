#include "providers/app_context.h"
#include "utils/logging.h"
#include "utils/preferences.h"
#include "config/api_config.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char *argv[])
{
    velquarin::installLogFormat();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velquarin"));
    QGuiApplication::setApplicationName(QStringLiteral("Velquarin POS"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    velquarin::AppContext context(velquarin::Preferences::openDefault());
    velquarin::ApiConfig::runtimeBaseUrl = context.preferences().getString(QStringLiteral("server_url"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Velquarin/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
