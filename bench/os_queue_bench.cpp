// One 40-line receipt through the OS print queue, end to end: the raw CUPS
// job from the till to the printer simulator behind a raw queue, beside the
// same receipt over raw TCP. Needs a running cupsd (scripts/start-cups.sh)
// and the right to add a queue (root).
#include "platform/os_print_queue.h"
#include "printer_simulator.h"
#include "services/printing/print_layouts.h"
#include "services/printing/printer_hub.h"
#include "services/printing/printer_service.h"
#include "services/printing/usb_printer_service.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

using namespace velquarin;

namespace {

// The simulator renders every job (fonts): a GUI application, offscreen,
// with the per-job log lines off.
QGuiApplication &app()
{
    // QGuiApplication takes argc by reference and expects it and argv to stay valid as long as it
    // lives, hence static storage for all three.
    static int argc = 1;
    static char name[] = "os_queue_bench";
    static char *argv[] = {name, nullptr};
    // The platform plugin is chosen when the application is constructed, so this has to be set
    // first. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    // Constructed on the first call and handed out again on later ones: both benchmarks call
    // app(), but a process may hold only one application object.
    static QGuiApplication instance(argc, argv);
    return instance;
}

QByteArray receipt40()
{
    CustomerReceipt r;
    r.companyName = QStringLiteral("Gasthaus Zur Linde");
    r.cityLine = QStringLiteral("1070 Wien");
    for (int i = 0; i < 40; ++i) {
        ReceiptItem item;
        item.productName = QStringLiteral("Artikel Nr. %1 mit Beilage").arg(i);
        item.quantity = 1 + i % 3;
        item.unitPrice = 4.5 + i;
        item.total = item.unitPrice * item.quantity;
        item.taxRate = 0.2;
        r.items.append(item);
    }
    r.total = 1234.5;
    r.receiptNumber = QStringLiteral("2026-000123");
    r.paymentMethod = QStringLiteral("Karte");
    r.staffName = QStringLiteral("Jürgen");
    r.time = QDateTime(QDate(2026, 5, 1), QTime(21, 5));
    // Both benchmarks print these same bytes, the OsQueue variant over TCP as well, so their times
    // differ by the road and not by the content.
    return buildCustomerReceipt(PrinterProfile::wide(), r, {}, ReceiptVariant::OsQueue);
}

// Runs the loop until the simulator holds `count` jobs (at most 10 s).
void waitForJobs(sim::PrinterSimulator &sim, int count)
{
    QEventLoop loop;
    QTimer poll;
    // Compares with >=, so a job that arrived before this loop started is noticed at the first
    // tick. Polling every millisecond adds up to about that much to a measured round.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (sim.jobs().size() >= count)
            loop.quit();
    });
    poll.start(1);
    // With the loop as context object, the pending timeout is dropped when the loop is destroyed
    // and cannot fire into a later wait.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Blocks the caller but keeps an event loop running until the task has finished, so sockets and
// timers on this thread go on working meanwhile.
template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void BM_Receipt40LinesThroughCups(benchmark::State &state)
{
    app();
    sim::PrinterSimulator sim;
    sim.listen();
    // The process id keeps two runs at the same time from sharing a queue, or from removing each
    // other's at the end.
    const QString queue = QStringLiteral("vq-bench-%1").arg(QCoreApplication::applicationPid());
    // Comes after listen(), since the device address needs the simulator's port. The raw model
    // passes the bytes on unfiltered, and -E enables the queue and lets it accept jobs.
    QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                                  QStringLiteral("socket://127.0.0.1:%1").arg(sim.port()),
                                                  QStringLiteral("-m"), QStringLiteral("raw")});
    CupsPrintQueue cups;
    UsbPrinterService service(cups);
    if (!run(service.connectToPrinter({queue, {}, {}}))) {
        state.SkipWithError("no CUPS queue (cupsd running? root?)");
        return;
    }
    const QByteArray bytes = receipt40();
    // Counts over the whole run, because the simulator keeps the jobs it has received: round 3
    // waits until it holds 3.
    int jobs = 0;
    for (auto _ : state) {
        if (!run(service.printData(bytes))) {
            state.SkipWithError("job refused");
            // Leaves the loop instead of returning, so that the queue is still removed below.
            break;
        }
        waitForJobs(sim, ++jobs);
    }
    QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
}
BENCHMARK(BM_Receipt40LinesThroughCups)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Receipt40LinesThroughTcp(benchmark::State &state)
{
    app();
    sim::PrinterSimulator sim;
    sim.listen();
    QNetworkAccessManager network;
    PrinterHub hub(network);
    // No pause before a connection is closed, so none can slip into the figure.
    hub.settings().closePause = std::chrono::milliseconds(0);
    PrinterService printer(hub, QStringLiteral("127.0.0.1"), sim.port());
    const QByteArray bytes = receipt40();
    int jobs = 0;
    for (auto _ : state) {
        run(printer.sendToPrinter(bytes));
        waitForJobs(sim, ++jobs);
    }
}
BENCHMARK(BM_Receipt40LinesThroughTcp)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
