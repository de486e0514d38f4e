// Cold start of the till against an empty Qt Quick Controls Material window
// (bench/empty_material_window, the reference), measured side by side in one
// run: each iteration starts the reference and then the till as separate
// processes from the build tree, so a busy machine slows both alike.
//   first frame: process start -> the first frame on screen ("[Main] First frame")
//   memory:      resident set size once idle (2 s after the screen is up:
//                the login screen, or for a signed-in device the table map)
// The counters are medians over the iterations; ratio_* = till / reference.
// The same window showing one label (label_*) is measured beside them: the
// share of the difference that any window pays once it draws text at all.
// Run from the build folder:
//   ./bench/app_start_bench                     (offscreen, no GPU)
//   xvfb-run -a ./bench/app_start_bench         (X server, Mesa llvmpipe)
#include "auth/auth_service.h"
#include "auth/auth_state.h"
#include "config/api_config.h"
#include "network/api_client.h"
#include "utils/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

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
    static QTemporaryDir logDir;
    static QString url;
    if (server)
        return url;
    app();
    server = std::make_unique<Server>();
    // Its log goes to a file: a pipe nobody reads any more would fill and
    // stall the server, and with it the till being measured.
    const QString log = logDir.filePath(QStringLiteral("devserver.log"));
    server->setProcessChannelMode(QProcess::MergedChannels);
    server->setStandardOutputFile(log);
    server->start(buildDir() + QStringLiteral("/devserver/velquarin-devserver"),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), QStringLiteral(":memory:")});
    const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    QElapsedTimer waiting;
    waiting.start();
    QFile out(log);
    while (url.isEmpty() && waiting.elapsed() < 10000 && !server->waitForFinished(50)) {
        if (out.open(QIODevice::ReadOnly)) {
            if (const auto m = listening.match(QString::fromUtf8(out.readAll())); m.hasMatch())
                url = m.captured(1);
            out.close();
        }
    }
    return url;
}

// A device set up for the stand-in: on the login screen, or signed in as the
// demo account with branch and staff chosen (the till starts on the map).
struct Device {
    QTemporaryDir home;
    explicit Device(bool signedIn)
    {
        const QString dir = home.filePath(QStringLiteral("Velquarin/Velquarin POS"));
        QDir().mkpath(dir);
        velquarin::Preferences prefs(dir + QStringLiteral("/preferences.ini"));
        prefs.setString(QStringLiteral("server_url"), backOffice());
        if (signedIn) {
            velquarin::ApiConfig::runtimeBaseUrl = backOffice();
            QNetworkAccessManager network;
            velquarin::ApiClient api(network);
            velquarin::AuthService auth(api, prefs);
            QCoro::waitFor(auth.login(QStringLiteral("demo"), QStringLiteral("demo1234")));
            prefs.setString(velquarin::prefkeys::kSelectedBranch, QStringLiteral("/branch/1"));
            prefs.setString(velquarin::prefkeys::kSelectedStaff, QStringLiteral("/staff/1"));
        }
        prefs.sync();
    }
};

struct Start {
    qint64 firstFrameMs = -1;
    qint64 residentKiB = -1;
};

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Starts the program, waits for its first frame and for `ready` in its
// output (the screen that is measured is up), idles 2 s and reads its RSS.
Start measure(const QString &program, const Device &device, const QByteArray &ready,
              const QStringList &arguments = {})
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), device.home.path());
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    Start start;
    QElapsedTimer clock;
    clock.start();
    process.start(buildDir() + program, arguments);
    QByteArray out;
    bool up = false;
    while (!up && clock.elapsed() < 20000 && process.waitForReadyRead(10000)) {
        out += process.readAll();
        if (start.firstFrameMs < 0 && out.contains("[Main] First frame"))
            start.firstFrameMs = clock.elapsed();
        up = start.firstFrameMs >= 0 && out.contains(ready);
    }
    if (up) {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 2000)
            process.waitForReadyRead(int(2000 - idle.elapsed()));
        start.residentKiB = residentKiB(process.processId());
    }
    process.kill();
    process.waitForFinished(5000);
    return start;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// state.range(0): 1 for a signed-in device (measured on the map), 0 for the login.
void BM_ColdStartBesideEmptyMaterialWindow(benchmark::State &state)
{
    const bool signedIn = state.range(0) == 1;
    Device device(signedIn);
    // The map is up once the router has led a signed-in till there.
    const QByteArray tillReady = signedIn ? QByteArrayLiteral("redirecting to map") : QByteArrayLiteral("[Main] First frame");
    const QString reference = QStringLiteral("/bench/empty_material_window");
    std::vector<double> tillMs, emptyMs, labelMs, tillMiB, emptyMiB, labelMiB;
    for (auto _ : state) {
        const Start empty = measure(reference, device, "[Main] First frame");
        const Start label = measure(reference, device, "[Main] First frame", {QStringLiteral("--label")});
        const Start till = measure(QStringLiteral("/src/app/velquarin-pos"), device, tillReady);
        if (empty.residentKiB < 0 || label.residentKiB < 0 || till.residentKiB < 0) {
            state.SkipWithError("a program showed no frame (or not the screen to measure)");
            break;
        }
        state.SetIterationTime(till.firstFrameMs / 1000.0);
        tillMs.push_back(till.firstFrameMs);
        emptyMs.push_back(empty.firstFrameMs);
        labelMs.push_back(label.firstFrameMs);
        tillMiB.push_back(till.residentKiB / 1024.0);
        emptyMiB.push_back(empty.residentKiB / 1024.0);
        labelMiB.push_back(label.residentKiB / 1024.0);
    }
    if (tillMs.empty())
        return;
    state.counters["till_ms"] = median(tillMs);
    state.counters["empty_ms"] = median(emptyMs);
    state.counters["label_ms"] = median(labelMs);
    state.counters["ratio_ms"] = median(tillMs) / median(emptyMs);
    state.counters["till_MiB"] = median(tillMiB);
    state.counters["empty_MiB"] = median(emptyMiB);
    state.counters["label_MiB"] = median(labelMiB);
    state.counters["ratio_MiB"] = median(tillMiB) / median(emptyMiB);
}
BENCHMARK(BM_ColdStartBesideEmptyMaterialWindow)
    ->ArgName("signed_in")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

}  // namespace
