// velquarin-printer-sim: a receipt printer on loopback for the demo and for
// manual checks. Every job lands in the output folder as .bin, .txt and .png.
#include "printer_simulator.h"

#include "utils/logging.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

using velquarin::sim::EposReply;
using velquarin::sim::PrinterSimulator;

// Checks the options one after the other, sets up the simulator, opens its ports and then stays in
// the event loop. It returns 2 for an option value it rejects, and 1 when the ESC/POS port cannot
// be opened or the ePOS port is invalid or cannot be opened.
int main(int argc, char **argv)
{
    // Has to happen before the application object is created, which loads the platform plugin.
    // Offscreen lets the program run without a display, and a value already set in the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A GUI application, although no window is shown, because drawing text with QFont and QPainter
    // needs one.
    QGuiApplication app(argc, argv);
    velquarin::installLogFormat();
    QCoreApplication::setApplicationName(QStringLiteral("velquarin-printer-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ESC/POS-Druckersimulator"));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP-Port für ESC/POS"), QStringLiteral("N"),
                                     QStringLiteral("9100"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("Ordner für die Aufträge"), QStringLiteral("DIR"));
    const QCommandLineOption eposOpt(QStringLiteral("epos-port"), QStringLiteral("HTTPS-Port für ePOS-Print"),
                                     QStringLiteral("M"));
    const QCommandLineOption eposAnswerOpt(QStringLiteral("epos-answer"),
                                           QStringLiteral("Antwort von ePOS-Print: true oder false"),
                                           QStringLiteral("true|false"), QStringLiteral("true"));
    const QCommandLineOption columnsOpt(QStringLiteral("columns"), QStringLiteral("Zeichen pro Zeile (48 oder 42)"),
                                        QStringLiteral("C"), QStringLiteral("48"));
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Adresse zum Lauschen"), QStringLiteral("IP"),
                                     QStringLiteral("127.0.0.1"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"),
                                      QStringLiteral("Störung: paper-out, cover-open oder close-after-data"),
                                      QStringLiteral("F"));
    const QCommandLineOption statusDelayOpt(QStringLiteral("status-delay"),
                                            QStringLiteral("Statusantworten (DLE EOT) um MS Millisekunden verzögern"),
                                            QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOptions({portOpt, outOpt, eposOpt, eposAnswerOpt, columnsOpt, hostOpt, faultOpt, statusDelayOpt});
    // Handles --help and unknown options itself and ends the program in both cases.
    parser.process(app);

    bool ok = false;
    const int port = parser.value(portOpt).toInt(&ok);
    // The range check comes before the cast to quint16 further down, which would turn 70000 into
    // 4464. Port 0 passes.
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "Ungültiger Port: %s\n", qPrintable(parser.value(portOpt)));
        return 2;
    }
    const int columns = parser.value(columnsOpt).toInt(&ok);
    // The widest character GS ! can ask for is 8 cells, so even the narrowest paper holds it. At
    // 96 columns the image is 1176 pixels wide.
    if (!ok || columns < 8 || columns > 96) {
        std::fprintf(stderr, "Ungültige Spaltenzahl: %s\n", qPrintable(parser.value(columnsOpt)));
        return 2;
    }
    // Takes a literal IP address and looks up no names, so "localhost" ends up as null and is
    // rejected.
    const QHostAddress host(parser.value(hostOpt));
    if (host.isNull()) {
        std::fprintf(stderr, "Ungültige Adresse: %s\n", qPrintable(parser.value(hostOpt)));
        return 2;
    }

    PrinterSimulator sim({columns, parser.value(outOpt)});
    // The option has no default: without it no fault is set, and a misspelt one stops the program
    // rather than running without a fault.
    if (parser.isSet(faultOpt)) {
        const QString fault = parser.value(faultOpt);
        if (fault == u"paper-out")
            sim.setFault(PrinterSimulator::Fault::PaperOut);
        else if (fault == u"cover-open")
            sim.setFault(PrinterSimulator::Fault::CoverOpen);
        else if (fault == u"close-after-data")
            sim.setFault(PrinterSimulator::Fault::CloseAfterData);
        else {
            std::fprintf(stderr, "Unbekannte Störung: %s\n", qPrintable(fault));
            return 2;
        }
    }
    const int statusDelay = parser.value(statusDelayOpt).toInt(&ok);
    if (!ok || statusDelay < 0 || statusDelay > 60000) {
        std::fprintf(stderr, "Ungültige Verzögerung: %s\n", qPrintable(parser.value(statusDelayOpt)));
        return 2;
    }
    // Delay and fault are set before listen(), so they hold from the first connection on.
    sim.setStatusDelay(statusDelay);
    if (!sim.listen(static_cast<quint16>(port), host)) {
        std::fprintf(stderr, "Port %d ist nicht frei\n", port);
        return 1;
    }
    std::printf("Druckersimulator: ESC/POS auf %s:%u\n", qPrintable(host.toString()), sim.port());
    // ePOS-Print has no default port and is opened only on request.
    if (parser.isSet(eposOpt)) {
        const int eposPort = parser.value(eposOpt).toInt(&ok);
        // The order matters: listenEpos() is reached only with a number that parsed and fits into
        // 16 bits.
        if (!ok || eposPort < 0 || eposPort > 65535 || !sim.listenEpos(static_cast<quint16>(eposPort), host)) {
            std::fprintf(stderr, "ePOS-Print auf Port %s nicht möglich\n", qPrintable(parser.value(eposOpt)));
            return 1;
        }
        // Only the exact word "false" refuses jobs; the error code goes along with the refusal and
        // stays empty otherwise.
        const bool accept = parser.value(eposAnswerOpt) != u"false";
        sim.setEposReply(EposReply::success(accept, accept ? QByteArray() : QByteArray("EPTR_REC_EMPTY")));
        std::printf("Druckersimulator: ePOS-Print auf https://%s:%u/cgi-bin/epos/service.cgi\n",
                    qPrintable(host.toString()), sim.eposPort());
    }
    // Output to a pipe or file is buffered, and exec() does not return while the simulator runs,
    // so without the flush a script waiting for the address lines would not see them.
    std::fflush(stdout);
    return app.exec();
}
