// Cold start of the app (process start -> first frame of the first screen)
// and its resident memory when idle on the login screen. Starts the stand-in
// back office and the app as separate processes from the build tree; run
// from the build folder:
//   ./bench/app_start_bench                     (offscreen, no GPU)
//   xvfb-run -a ./bench/app_start_bench         (X server, Mesa GL)
#include "utils/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString buildDir()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(QStringLiteral(".."));
}

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "app_start_bench";
    static char *argv[] = {name, nullptr};
    static auto *instance = QCoreApplication::instance() ? QCoreApplication::instance()
                                                         : new QCoreApplication(argc, argv);
    return *instance;
}

// The stand-in back office on a free port, for the whole run.
QString backOffice()
{
    struct Server : QProcess {
        ~Server() override
        {
            kill();
            waitForFinished(5000);
        }
    };
    static std::unique_ptr<Server> server;
    static QString url;
    if (server)
        return url;
    app();
    server = std::make_unique<Server>();
    server->setProcessChannelMode(QProcess::MergedChannels);
    server->start(buildDir() + QStringLiteral("/devserver/velquarin-devserver"),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), QStringLiteral(":memory:")});
    const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    QByteArray out;
    while (server->waitForReadyRead(5000)) {
        out += server->readAll();
        if (const auto m = listening.match(QString::fromUtf8(out)); m.hasMatch()) {
            url = m.captured(1);
            break;
        }
    }
    return url;
}

// A device that is set up for the stand-in: the app starts on the login.
struct Device {
    QTemporaryDir home;
    Device()
    {
        const QString dir = home.filePath(QStringLiteral("Velquarin/Velquarin POS"));
        QDir().mkpath(dir);
        velquarin::Preferences prefs(dir + QStringLiteral("/preferences.ini"));
        prefs.setString(QStringLiteral("server_url"), backOffice());
        prefs.sync();
    }
};

struct Run {
    std::unique_ptr<QProcess> process;
    qint64 firstFrameMs = -1;
};

Run startApp(const Device &device)
{
    Run run;
    run.process = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), device.home.path());
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.process->setProcessEnvironment(env);
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    run.process->start(buildDir() + QStringLiteral("/src/app/velquarin-pos"), {});
    QByteArray out;
    while (run.process->waitForReadyRead(10000)) {
        out += run.process->readAll();
        if (out.contains("[Main] First frame")) {
            run.firstFrameMs = clock.elapsed();
            break;
        }
    }
    return run;
}

void stop(Run &run)
{
    run.process->kill();
    run.process->waitForFinished(5000);
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    Device device;
    for (auto _ : state) {
        Run run = startApp(device);
        if (run.firstFrameMs < 0) {
            state.SkipWithError("the app showed no frame");
            stop(run);
            break;
        }
        state.SetIterationTime(run.firstFrameMs / 1000.0);
        stop(run);
    }
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IdleMemoryOnLogin(benchmark::State &state)
{
    Device device;
    qint64 kib = -1;
    for (auto _ : state) {
        Run run = startApp(device);
        QThread::msleep(1500);  // the login screen has loaded its settings and image
        kib = residentKiB(run.process->processId());
        stop(run);
    }
    state.counters["RSS_MiB"] = kib / 1024.0;
}
BENCHMARK(BM_IdleMemoryOnLogin)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
