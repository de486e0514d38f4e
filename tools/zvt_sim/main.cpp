// velquarin-zvt-sim: a ZVT card terminal on loopback for the demo and for
// manual checks. Every charge, reversal and refund is written to the journal.
#include "zvt_simulator.h"

#include "utils/logging.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using velquarin::sim::ZvtSimBehaviour;
using velquarin::sim::ZvtSimulator;

// Exit code 2 means an option value failed its check before the terminal opened its port; 1 means
// a port could not be opened. A malformed control port also ends with 1, because it is only looked
// at once the terminal is listening.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    velquarin::installLogFormat();
    QCoreApplication::setApplicationName(QStringLiteral("velquarin-zvt-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "ZVT-Terminalsimulator.\n"
        "Verhalten (mit Komma verbunden): approve, decline[=CODE], decline-complete[=CODE], abort[=CODE],\n"
        "silent, close-before-status, close-after-status, nack[=CODE], late=MS, hold=MS,\n"
        "extra-field=before|after|unknowable, broken=tlv|amount, split, pairs, long\n"
        "(Codes hexadezimal). Steuerport, je Zeile: next VERHALTEN | default VERHALTEN |\n"
        "registration ack|nack|silent | repeat-receipt answer|silent|close | journal | reset"));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP-Port des Terminals"),
                                     QStringLiteral("N"), QStringLiteral("22000"));
    // Has no default value: without this option no control port is opened.
    const QCommandLineOption controlOpt(QStringLiteral("control-port"), QStringLiteral("TCP-Port der Steuerung"),
                                        QStringLiteral("M"));
    const QCommandLineOption journalOpt(QStringLiteral("journal"), QStringLiteral("Journaldatei (eine JSON-Zeile je Buchung; Beleg- und Tracenummern daneben in FILE.numbers.json, sie laufen nach einem Neustart weiter)"),
                                        QStringLiteral("FILE"));
    const QCommandLineOption behaviourOpt(QStringLiteral("behaviour"), QStringLiteral("Verhalten für jeden Befehl"),
                                          QStringLiteral("BEHAVIOUR"), QStringLiteral("approve"));
    const QCommandLineOption passwordOpt(QStringLiteral("password"),
                                         QStringLiteral("Terminal-Passwort (Standard: das des Builds)"),
                                         QStringLiteral("DIGITS"));
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Adresse zum Lauschen"), QStringLiteral("IP"),
                                     QStringLiteral("127.0.0.1"));
    const QCommandLineOption terminalIdOpt(QStringLiteral("terminal-id"),
                                           QStringLiteral("Terminal-ID, die es meldet (8 Ziffern, Standard 52500123)"),
                                           QStringLiteral("DIGITS"), QStringLiteral("52500123"));
    parser.addOptions({portOpt, controlOpt, journalOpt, behaviourOpt, passwordOpt, hostOpt, terminalIdOpt});
    // Exits the program itself for --help and for unknown options, so the code below sees only a
    // command line that parsed.
    parser.process(app);

    // Accepts only literal IP addresses; a host name such as localhost is not resolved, gives a
    // null address and ends with code 2.
    const QHostAddress host(parser.value(hostOpt));
    if (host.isNull()) {
        std::fprintf(stderr, "Ungültige Adresse: %s\n", qPrintable(parser.value(hostOpt)));
        return 2;
    }
    // Returns -1 for anything that is not a port. The range is checked on an int because the later
    // cast to quint16 would wrap: 70000 would silently become 4464. 0 is allowed and lets the
    // system choose a free port.
    auto portOf = [&parser](const QCommandLineOption &option) {
        bool ok = false;
        const int port = parser.value(option).toInt(&ok);
        return ok && port >= 0 && port <= 65535 ? port : -1;
    };
    const int port = portOf(portOpt);
    if (port < 0) {
        std::fprintf(stderr, "Ungültiger Port: %s\n", qPrintable(parser.value(portOpt)));
        return 2;
    }
    QString error;
    // An empty result means the text was not understood and error holds the message; past this
    // check the value can be dereferenced.
    const auto behaviour = ZvtSimBehaviour::parse(parser.value(behaviourOpt), &error);
    if (!behaviour) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const QString password = parser.value(passwordOpt);
    // Only a password that was given is checked. Without the option the empty string passes
    // through to the simulator, while an explicit empty value is refused.
    if (parser.isSet(passwordOpt) && (password.isEmpty() || password.size() > 6 ||
                                      !std::all_of(password.cbegin(), password.cend(), [](QChar c) { return c.isDigit(); }))) {
        std::fprintf(stderr, "Das Passwort muss aus 1 bis 6 Ziffern bestehen\n");
        return 2;
    }

    const QString terminalId = parser.value(terminalIdOpt);
    // With exactly eight digits guaranteed here, toLongLong() below can neither fail nor overflow.
    if (terminalId.size() != 8 || !std::all_of(terminalId.cbegin(), terminalId.cend(), [](QChar c) { return c.isDigit(); })) {
        std::fprintf(stderr, "Die Terminal-ID muss aus 8 Ziffern bestehen\n");
        return 2;
    }
    ZvtSimulator sim({password, parser.value(journalOpt), terminalId.toLongLong()});
    // Set before listen(), so the first client already meets the chosen behaviour.
    sim.setDefaultBehaviour(*behaviour);
    if (!sim.listen(quint16(port), host)) {
        std::fprintf(stderr, "Port %d ist nicht frei\n", port);
        return 1;
    }
    // Prints sim.port() rather than the requested number, since for port 0 only the simulator
    // knows which one it got.
    std::printf("ZVT-Terminalsimulator auf %s:%u (Verhalten: %s)\n", qPrintable(host.toString()), sim.port(),
                qPrintable(parser.value(behaviourOpt)));
    if (parser.isSet(controlOpt)) {
        const int controlPort = portOf(controlOpt);
        // The range test must come first: a -1 cast to quint16 would turn into port 65535.
        if (controlPort < 0 || !sim.listenControl(quint16(controlPort), host)) {
            std::fprintf(stderr, "Steuerport %s nicht möglich\n", qPrintable(parser.value(controlOpt)));
            return 1;
        }
        std::printf("Steuerung auf %s:%u\n", qPrintable(host.toString()), sim.controlPort());
    }
    if (!parser.value(journalOpt).isEmpty())
        std::printf("Journal: %s\n", qPrintable(parser.value(journalOpt)));
    // Output to a pipe is buffered in full, so without the flush a script that started the
    // simulator would not see the ports while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
