// The reference of app_start_bench: an empty Qt Quick Controls Material
// window of the till's size, started and measured exactly as the till is.
// With "--label" the window shows one line of text: what drawing any text at
// all costs (fonts, glyph cache, the text shader) is then measured apart.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    const bool label = argc > 1 && qstrcmp(argv[1], "--label") == 0;
    engine.loadData(QByteArrayLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Controls.Material
        ApplicationWindow { width: 1280; height: 800; visible: true; title: "Material"
    )") + (label ? QByteArrayLiteral(R"(Label { anchors.centerIn: parent; text: "Tisch 1" })") : QByteArray())
                    + "}\n");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&sinceStart] {
            static bool first = true;
            if (!first)
                return;
            first = false;
            std::fprintf(stderr, "[Main] First frame after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stderr);
        },
        Qt::DirectConnection);
    return app.exec();
}
