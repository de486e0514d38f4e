// velquarin-nfc-card: a virtual customer card for the demo and manual checks.
// It connects to the vpcd driver of pcscd (the virtual reader) and presents an
// NFC Forum Type 4 tag; a control port inserts and removes it.
#include "virtual_nfc_card.h"

#include "utils/logging.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <functional>

using velquarin::sim::VirtualCardProfile;
using velquarin::sim::VirtualNfcCard;

namespace {

// How long an insert waits for pcscd to power the card before it says the
// reader did not take it (a card laid on in place of another comes after the
// swap pause).
constexpr int kInsertAnswerMs = VirtualNfcCard::kSwapPauseMs + 4000;

// "insert 04A23B1C 12345" | "insert-plain 04A23B1C" | "remove" | "status".
// An insert answers nothing here: its answer comes once the reader has the
// card (answerInsert).
QString runCommand(VirtualNfcCard &card, const QString &line)
{
    const QString command = line.section(u' ', 0, 0, QString::SectionSkipEmpty);
    const QString uidHex = line.section(u' ', 1, 1, QString::SectionSkipEmpty);
    const QString text = line.section(u' ', 2, -1, QString::SectionSkipEmpty);
    if (command == u"remove") {
        card.remove();
        return QStringLiteral("ok removed");
    }
    if (command == u"status")
        return card.isInserted() ? QStringLiteral("ok inserted") : QStringLiteral("ok removed");
    if (command == u"insert" || command == u"insert-plain") {
        const QByteArray uid = QByteArray::fromHex(uidHex.toLatin1());
        if (uid.isEmpty() || uid.size() * 2 != uidHex.size())
            return QStringLiteral("error: Kennung als Hexadezimalzahl angeben (z. B. 04A23B1C)");
        VirtualCardProfile profile = text.isEmpty() ? VirtualCardProfile{} : VirtualCardProfile::withText(uid, text);
        profile.identifier = uid;
        profile.type4 = command == u"insert";
        card.insert(profile);
        return QString();
    }
    return QStringLiteral("error: unbekannter Befehl (insert UID [TEXT] | insert-plain UID | remove | status)");
}

// "ok inserted" once pcscd powered the card (a scan reads it from then on),
// an error when the reader did not take it in time: an answer that says the
// card lies there while pcscd does not know it would send the waiter to a
// scan that waits for ever.
void answerInsert(VirtualNfcCard &card, quint16 vpcdPort, const std::function<void(const QString &)> &answer)
{
    if (card.isPowered())
        return answer(QStringLiteral("ok inserted"));
    auto *wait = new QObject(&card);
    const auto done = [wait, answer](const QString &text) {
        answer(text);
        wait->disconnect();
        wait->deleteLater();
    };
    QObject::connect(&card, &VirtualNfcCard::powered, wait, [done] { done(QStringLiteral("ok inserted")); });
    QTimer::singleShot(kInsertAnswerMs, wait, [done, vpcdPort] {
        done(QStringLiteral("error: der Leser hat die Karte nicht angenommen (vpcd auf Port %1; läuft pcscd mit "
                            "vsmartcard-vpcd? scripts/start-pcscd.sh)")
                 .arg(vpcdPort));
    });
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    velquarin::installLogFormat();
    QCoreApplication::setApplicationName(QStringLiteral("velquarin-nfc-card"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Virtuelle Kundenkarte für den virtuellen Leser von pcscd (vpcd).\n"
        "Steuerport, je Zeile: insert UID [TEXT] | insert-plain UID | remove | status"));
    parser.addHelpOption();
    const QCommandLineOption vpcdOpt(QStringLiteral("vpcd-port"), QStringLiteral("Port des vpcd-Lesers"),
                                     QStringLiteral("N"), QStringLiteral("35963"));
    const QCommandLineOption controlOpt(QStringLiteral("control-port"), QStringLiteral("TCP-Port der Steuerung"),
                                        QStringLiteral("M"), QStringLiteral("35970"));
    const QCommandLineOption insertOpt(QStringLiteral("insert"),
                                       QStringLiteral("Beim Start auflegen: UID [TEXT], wie der Steuerbefehl"),
                                       QStringLiteral("CARD"));
    parser.addOptions({vpcdOpt, controlOpt, insertOpt});
    parser.process(app);

    bool okVpcd = false, okControl = false;
    const int vpcdPort = parser.value(vpcdOpt).toInt(&okVpcd);
    const int controlPort = parser.value(controlOpt).toInt(&okControl);
    if (!okVpcd || vpcdPort <= 0 || vpcdPort > 65535 || !okControl || controlPort < 0 || controlPort > 65535) {
        std::fprintf(stderr, "Ungültiger Port\n");
        return 2;
    }

    VirtualNfcCard card{quint16(vpcdPort)};
    QTcpServer control;
    if (!control.listen(QHostAddress::LocalHost, quint16(controlPort))) {
        std::fprintf(stderr, "Steuerport %d ist nicht frei\n", controlPort);
        return 1;
    }
    QObject::connect(&control, &QTcpServer::newConnection, &control, [&control, &card, vpcdPort] {
        while (QTcpSocket *client = control.nextPendingConnection()) {
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [client, &card, vpcdPort] {
                while (client->canReadLine()) {
                    const QString line = QString::fromUtf8(client->readLine()).trimmed();
                    const QString answer = runCommand(card, line);
                    if (!answer.isEmpty()) {
                        client->write(answer.toUtf8() + '\n');
                        continue;
                    }
                    QPointer<QTcpSocket> to(client);
                    answerInsert(card, quint16(vpcdPort), [to](const QString &text) {
                        if (to)
                            to->write(text.toUtf8() + '\n');
                    });
                }
            });
        }
    });
    QObject::connect(&card, &VirtualNfcCard::inserted, [] { std::printf("Karte aufgelegt\n"); std::fflush(stdout); });
    QObject::connect(&card, &VirtualNfcCard::removed, [] { std::printf("Karte entfernt\n"); std::fflush(stdout); });
    if (parser.isSet(insertOpt)) {
        const QString answer = runCommand(card, QStringLiteral("insert ") + parser.value(insertOpt));
        if (answer.startsWith(u"error")) {
            std::fprintf(stderr, "%s\n", qPrintable(answer));
            return 2;
        }
    }
    std::printf("Virtuelle Karte für vpcd auf Port %d, Steuerung auf 127.0.0.1:%u\n", vpcdPort, control.serverPort());
    std::fflush(stdout);
    return app.exec();
}
