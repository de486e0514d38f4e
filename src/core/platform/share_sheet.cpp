/*
 * Passes a receipt link on, first to a program through xdg-open and otherwise as text to a share
 * sheet. shareReceiptLink decides between the two and turns the result into an outcome with its
 * toast text. Opening is a coroutine, so the event loop keeps running while the external process
 * is awaited.
 */
#include "platform/share_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

namespace velquarin {

bool ClipboardShareSheet::share(const QString &text, const QString &)
{
    // The clipboard needs a GUI application; under a plain QCoreApplication the cast gives null
    // and share() reports false.
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

QCoro::Task<bool> XdgLinkOpener::open(QUrl url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty() || !url.isValid())
        co_return false;
    // Owned by the application: a quit while it runs ends it with the app.
    QPointer<QProcess> process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    // The encoded link travels as a single argument without a shell, so an "&" in it cannot split
    // the command.
    const QStringList arguments{url.toString(QUrl::FullyEncoded)};
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Applied to the start and to the exit separately, so the caller may wait about six seconds in
    // total.
    const std::chrono::milliseconds limit = std::chrono::seconds(3);
    const bool started = co_await qCoro(process.data()).start(QIODevice::ReadOnly, limit);
    // The application may delete its child during a wait, so the pointer is tested after each
    // co_await before it is used.
    if (!process)
        co_return false;
    if (!started) {
        process->deleteLater();
        co_return false;
    }
    const bool finished = co_await qCoro(process.data()).waitForFinished(limit);
    if (!process)
        co_return false;
    // Destroying a running QProcess kills its program, so here deletion is left to the finished
    // signal.
    if (!finished) {
        // A program holds it open: it took the link.
        QObject::connect(process.data(), &QProcess::finished, process.data(), &QObject::deleteLater);
        co_return true;
    }
    // The exit code means something only after a normal exit; a crash counts as not opened.
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

QCoro::Task<ShareOutcome> shareReceiptLink(LinkOpener &opener, ShareSheet &sheet, std::optional<QString> link,
                                           QString text, QString subject)
{
    bool openFailed = false;
    if (link) {
        // Strict parsing leaves a malformed link as an invalid QUrl, which XdgLinkOpener refuses,
        // so the text goes to the share sheet instead.
        if (co_await opener.open(QUrl(*link, QUrl::StrictMode)))
            co_return ShareOutcome{ShareOutcome::Done, QStringLiteral("✅ Rechnung wurde geteilt")};
        openFailed = true;
    }
    if (!sheet.share(text, subject))
        co_return ShareOutcome{ShareOutcome::Failed, QStringLiteral("Teilen ist auf diesem Gerät nicht verfügbar")};
    // After a failed opening with a sheet that only copies, the message ends in "– Link kopiert",
    // without the check mark.
    const QString done = sheet.onlyCopies() ? QStringLiteral("Link kopiert") : QStringLiteral("Rechnung wurde geteilt");
    if (openFailed)
        co_return ShareOutcome{ShareOutcome::OpenFailed, QStringLiteral("Kein Programm hat den Link geöffnet – ") + done};
    co_return ShareOutcome{ShareOutcome::Done, QStringLiteral("✅ ") + done};
}

}  // namespace velquarin
