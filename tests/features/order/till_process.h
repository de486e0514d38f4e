#pragma once
// A till as a process of its own (the app's own start-up and quit), on a
// preferences folder that stays for its restarts. It is driven by the
// arguments of tests/features/order/till_process/main.cpp.
#include "printer_simulator.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace velquarin::test {

struct TillProcess {
    QTemporaryDir config;  // its $XDG_CONFIG_HOME
    QProcess process;
    int runs = 0;

    ~TillProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Judged by the peers' records, not by what the process frees at its end.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(logFile(++runs));
        m_output.clear();
        process.start(QStringLiteral(VQ_TEST_TILL), args);
    }
    void write(const QByteArray &line) { process.write(line); }

    // Until the run's stdout holds `line`, or the process has ended.
    bool waitFor(const QByteArray &line, std::chrono::milliseconds limit)
    {
        return waitUntil([&] {
            m_output += process.readAllStandardOutput();
            return m_output.contains(line) || process.state() == QProcess::NotRunning;
        }, limit) && m_output.contains(line);
    }
    // Until the run's stdout has a match of `pattern`, or the process has ended.
    bool waitFor(const QRegularExpression &pattern, std::chrono::milliseconds limit)
    {
        const auto matched = [&] { return QString::fromUtf8(m_output).contains(pattern); };
        return waitUntil([&] {
            m_output += process.readAllStandardOutput();
            return matched() || process.state() == QProcess::NotRunning;
        }, limit) && matched();
    }
    bool waitForEnd(std::chrono::milliseconds limit)
    {
        const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
        m_output += process.readAllStandardOutput();
        return ended;
    }
    // Until this run's log holds `text`, or the process has ended.
    bool waitForLog(const QByteArray &text, std::chrono::milliseconds limit)
    {
        const auto logged = [&] {
            QFile file(logFile(runs));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
        };
        return waitUntil([&] { return logged() || process.state() == QProcess::NotRunning; }, limit) && logged();
    }
    // This run's stdout.
    QString output() const { return QString::fromUtf8(m_output); }
    // This run's stdout and the end of its log, for a failure's message.
    std::string log() const
    {
        QFile file(logFile(runs));
        file.open(QIODevice::ReadOnly);
        return (output() + QStringLiteral("\n--- log ---\n") + QString::fromUtf8(file.readAll().right(6000))).toStdString();
    }

private:
    QString logFile(int run) const { return config.filePath(QStringLiteral("till-%1.log").arg(run)); }
    QByteArray m_output;
};

// "Bon drucken" at `seat` in `till` while `stations` are out of paper, then
// the till closed: the booked units are kept, owed to the stations at its
// next start. The stations take paper again afterwards.
inline ::testing::AssertionResult payWhileStationsAreOut(TillProcess &till, const QString &serverUrl, const QString &seat,
                                                         std::initializer_list<sim::PrinterSimulator *> stations)
{
    using namespace std::chrono_literals;
    for (sim::PrinterSimulator *station : stations)
        station->setFault(sim::PrinterSimulator::Fault::PaperOut);
    till.start({QStringLiteral("--server"), serverUrl, QStringLiteral("--seat"), seat, QStringLiteral("--then"),
                QStringLiteral("pay")});
    const bool ready = till.waitFor("READY", 60s);
    if (ready)
        till.write("close\n");
    const bool ended = ready && till.waitForEnd(30s);
    for (sim::PrinterSimulator *station : stations)
        station->setFault(sim::PrinterSimulator::Fault::None);
    if (!ended)
        return ::testing::AssertionFailure() << (ready ? "the till did not end\n" : "the till was not ready\n") << till.log();
    return ::testing::AssertionSuccess();
}

}  // namespace velquarin::test
