/*
 * Drives the CUPS command line tools to give a test its own queue, and swaps LPDEST to choose this
 * process's default queue. Both classes undo their work in the destructor: the queue is deleted
 * with lpadmin, the variable restored. Each command goes through run(), which blocks until the
 * program ends.
 */
#include "support/cups_queue.h"

#include "platform/os_print_queue.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

namespace velquarin::test {

int CupsTestQueue::lpadmin(const QStringList &arguments, QString *output)
{
    return run(QStringLiteral("lpadmin"), arguments, output);
}

QStringList CupsTestQueue::waitingJobs() const
{
    QString output;
    run(QStringLiteral("lpstat"), {QStringLiteral("-o"), m_name}, &output);
    return output.split(u'\n', Qt::SkipEmptyParts);
}

int CupsTestQueue::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False after 15 seconds and also when the program cannot be started; both give -1, as a crash
    // does below.
    if (!process.waitForFinished(15000)) {
        if (output)
            *output = process.errorString();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

CupsTestQueue::CupsTestQueue(quint16 port, const QString &prefix, const QString &model)
{
    // Process id and counter together keep names apart, both within one program and between
    // programs running side by side.
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("%1-%2-%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter);
    m_deviceUri = QStringLiteral("socket://127.0.0.1:%1").arg(port);
    if (!CupsPrintQueue::serverReachable()) {
        ADD_FAILURE() << "CUPS print server not reachable (scripts/start-cups.sh starts it)";
        return;
    }
    QString output;
    // After -p, -E enables the queue and lets it accept jobs. With abort-job a failed job is
    // dropped instead of stopping the queue.
    const int rc = lpadmin({QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"), m_deviceUri,
                            QStringLiteral("-m"), model, QStringLiteral("-o"),
                            QStringLiteral("printer-error-policy=abort-job")},
                           &output);
    m_created = rc == 0;
    if (!m_created)
        ADD_FAILURE() << "lpadmin could not add queue " << m_name.toStdString() << ": " << output.toStdString();
}

CupsTestQueue::~CupsTestQueue()
{
    if (m_created)
        lpadmin({QStringLiteral("-x"), m_name});
}

SystemDefaultQueue::SystemDefaultQueue(const QString &name)
    : m_had(qEnvironmentVariableIsSet("LPDEST")), m_saved(qgetenv("LPDEST"))
{
    set(name);
}

SystemDefaultQueue::~SystemDefaultQueue()
{
    // An unset and an empty variable both read as empty bytes, so m_had decides between restoring
    // and unsetting.
    if (m_had)
        qputenv("LPDEST", m_saved);
    else
        qunsetenv("LPDEST");
}

void SystemDefaultQueue::set(const QString &name) { qputenv("LPDEST", name.toLocal8Bit()); }

}  // namespace velquarin::test
