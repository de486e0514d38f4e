// The stand-in back office for the demo and for manual testing.
//   velquarin-devserver [--port 3000] [--db FILE|:memory:]
//   velquarin-devserver --write-invoice-pages DIR   (the demo's sample pages, then exit)
#include "dev_server.h"
#include "invoice_samples.h"
#include "utils/logging.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char *argv[])
{
    velquarin::installLogFormat();
    // Drawing text needs a GUI application; the server itself does not.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--write-invoice-pages") == 0) {
            // Qt picks its platform plugin when the QGuiApplication is constructed, so this must
            // be set first. "offscreen" lets the pages be drawn on a machine without a display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication gui(argc, argv);
            const QStringList written = velquarin::dev::writeSampleInvoicePages(QString::fromLocal8Bit(argv[i + 1]));
            for (const QString &path : written)
                std::printf("%s\n", qPrintable(path));
            // Exit code 0 only when both pages were written. Returning here also keeps the
            // QCoreApplication below from being created beside this one; Qt allows one application
            // object per process.
            return written.size() == 2 ? 0 : 1;
        }
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velquarin-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velquarin stand-in back office"));
    parser.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP port (default 3000)"), QStringLiteral("port"),
                               QStringLiteral("3000"));
    QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("SQLite file or :memory:"), QStringLiteral("file"),
                             QStringLiteral("velquarin-devserver.sqlite"));
    QCommandLineOption anyOpt(QStringLiteral("listen-any"), QStringLiteral("listen on every interface, not only loopback"));
    QCommandLineOption publicOpt(QStringLiteral("public-url"),
                                 QStringLiteral("address tills reach the server under (default http://127.0.0.1:<port>)"),
                                 QStringLiteral("url"));
    QCommandLineOption noUpdateOpt(QStringLiteral("no-update-offer"),
                                   QStringLiteral("the release feed offers no newer version than the app's own"));
    parser.addOptions({portOpt, dbOpt, anyOpt, publicOpt, noUpdateOpt});
    // Ends the process itself for --help and for unknown options, so neither gets as far as
    // creating the server.
    parser.process(app);

    try {
        velquarin::dev::DevServer::Options options;
        options.databasePath = parser.value(dbOpt);
        options.publicUrl = parser.value(publicOpt);
        // The switch is negative, the option positive: updates are offered unless
        // --no-update-offer is given.
        options.offerUpdate = !parser.isSet(noUpdateOpt);
        velquarin::dev::DevServer server(options);
        // toUShort gives 0 for text that is no number or lies above 65535, such as "70000". The
        // port returned is the one reported below, and 0 means that listening failed. Without
        // --listen-any only this machine can connect.
        const quint16 port = server.start(parser.value(portOpt).toUShort(),
                                          parser.isSet(anyOpt) ? QHostAddress::Any : QHostAddress::LocalHost);
        if (port == 0) {
            std::fprintf(stderr, "[DevServer] cannot listen on port %s\n", qPrintable(parser.value(portOpt)));
            return 1;
        }
        std::printf("[DevServer] listening on http://127.0.0.1:%u (database %s)\n", port,
                    qPrintable(parser.value(dbOpt)));
        // Stdout is usually buffered in full when it goes to a pipe or file, and exec() blocks
        // until the server quits. Without the flush, a script waiting for this line might not see
        // it.
        std::fflush(stdout);
        // The event loop runs inside the try block because the server is a local of it and has to
        // outlive the loop.
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "[DevServer] start failed: %s\n", e.what());
        return 1;
    }
}
