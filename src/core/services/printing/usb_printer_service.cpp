/*
 * Prints raw bytes through a queue of the operating system and reports whether they came out. The
 * document methods lay out their bytes and hand them to printData, which runs printToQueue on the
 * worker thread through onWorker; that submits the job and polls it in waitForJob, or copies the
 * bytes to the USB device when nothing was sent. A successful connectToPrinter must come before
 * any print. One shared stop flag, set by the destructor or after a hub stop, makes a running wait
 * cancel its job.
 */
#include "services/printing/usb_printer_service.h"

#include <QFutureWatcher>

#include "platform/os_print_queue.h"
#include "services/printing/print_layouts.h"
#include "utils/logging.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QPromise>
#include <QTemporaryFile>
#include <QThread>

VQ_LOGGER(lcUsb, "UsbPrinter")
VQ_LOGGER(lcUsbDrawer, "UsbPrinterService")

namespace velquarin {

namespace {

// With the default limit of 20000 ms this makes about 200 state queries at most before a job is
// cancelled.
constexpr auto kJobPollInterval = std::chrono::milliseconds(100);

// Copies the job straight to the queue's device when that is a local USB
// printer device. Only for a job no byte of which reached the print server.
bool printToPortDirectly(OsPrintQueue &queue, const OsQueueInfo &info, const QByteArray &bytes)
{
    const QString port = info.deviceUri.trimmed();
    qCInfo(lcUsb).noquote() << "Port name:" << port;
    const auto device = usbDevicePath(port);
    if (!device) {
        qCInfo(lcUsb).noquote() << "Not a USB port, skipping direct write";
        return false;
    }
    // Created exclusively under an unpredictable name, readable by us only,
    // removed when the copy ends.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("velquarin_print_XXXXXX.bin")));
    // The flush matters because the copy is given the file by name: bytes still held in this
    // object's buffer would be missing from it.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        qCInfo(lcUsb).noquote() << "❌ CUPS print error:" << file.errorString();
        return false;
    }
    qCInfo(lcUsb).noquote() << QStringLiteral("Temp file created: %1 (%2 bytes)").arg(file.fileName()).arg(file.size());
    if (!queue.copyToDevice(file.fileName(), *device)) {
        qCInfo(lcUsb).noquote() << "❌ Direct copy failed:" << queue.lastError();
        return false;
    }
    qCInfo(lcUsb).noquote() << "✅ Direct copy to port successful";
    return true;
}

// Waits until the print server reports the job completed or failed; a job
// still waiting at the limit is cancelled (unless it completed meanwhile).
bool waitForJob(OsPrintQueue &queue, const QString &name, int jobId, std::chrono::milliseconds limit,
                const std::atomic_bool &stopping)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        switch (queue.jobState(jobId)) {
        case OsJobState::Completed:
            return true;
        case OsJobState::Failed:
            qCInfo(lcUsb).noquote() << QStringLiteral("❌ CUPS job %1 failed: %2").arg(jobId).arg(queue.lastError());
            return false;
        case OsJobState::Waiting:
            break;
        }
        // Tested after the state query, so a job is asked for at least once even with a limit of
        // 0, and one that has completed counts as printed although the limit has passed or a stop
        // was asked for.
        if (clock.elapsed() >= limit.count() || stopping)
            break;
        QThread::msleep(quint64(kJobPollInterval.count()));
    }
    const bool cancelled = queue.cancelJob(name, jobId);
    // The job can complete between the last query and the cancel, which then fails; without this
    // second look a printed job would be reported as failed and sent again.
    if (!cancelled && queue.jobState(jobId) == OsJobState::Completed)
        return true;
    qCInfo(lcUsb).noquote() << QStringLiteral("❌ CUPS job %1 not printed within %2 s%3")
                                   .arg(jobId)
                                   .arg(limit.count() / 1000.0)
                                   .arg(cancelled ? QStringLiteral(", cancelled") : QStringLiteral(": ") + queue.lastError());
    return false;
}

// Tries the queue first and the device second. The direct copy is reached in two cases only: the
// queue is stopped or takes no jobs, or the submission failed with no byte sent. An unknown queue
// ends at once, as there is no device URI to copy to.
bool printToQueue(OsPrintQueue &queue, const QString &name, const QByteArray &bytes, std::chrono::milliseconds limit,
                  const std::atomic_bool &stopping)
{
    qCInfo(lcUsb).noquote() << "First 50 bytes:" << hexPreview(bytes);
    const auto info = queue.findQueue(name);
    if (!info) {
        qCInfo(lcUsb).noquote() << "❌ Printer queue not available:" << queue.lastError();
        return false;
    }
    if (info->stopped || !info->acceptingJobs) {
        // Sent now, the job would wait in the queue and come out whenever
        // someone starts it again, after the waiter has sent it once more.
        qCInfo(lcUsb).noquote() << QStringLiteral("❌ Printer queue %1: %2")
                                       .arg(info->stopped ? u"stopped" : u"not accepting jobs", info->stateMessage);
    } else {
        const OsJobSubmission job = queue.submitRawJob(name, UsbPrinterService::kDocumentName, bytes);
        // From here on the print server has the job, so a failed or cancelled wait returns false
        // without trying the device.
        if (job.jobId > 0) {
            qCInfo(lcUsb).noquote() << QStringLiteral("CUPS raw job %1 accepted").arg(job.jobId);
            if (!waitForJob(queue, name, job.jobId, limit, stopping))
                return false;
            qCInfo(lcUsb).noquote() << "✅ CUPS raw job successful";
            return true;
        }
        qCInfo(lcUsb).noquote() << "CUPS raw job failed:" << queue.lastError();
        if (job.bytesSent) {
            qCInfo(lcUsb).noquote() << "❌ CUPS print failed after the job reached the print server, no direct write";
            return false;
        }
    }
    qCInfo(lcUsb).noquote() << "Native RAW print failed, trying direct USB port fallback...";
    if (printToPortDirectly(queue, *info, bytes)) {
        qCInfo(lcUsb).noquote() << "✅ Direct port fallback successful";
        return true;
    }
    qCInfo(lcUsb).noquote() << "❌ CUPS print failed";
    return false;
}

}  // namespace

UsbPrinterService::UsbPrinterService(OsPrintQueue &queue, PrinterHub *hub)
    : m_queue(queue), m_stop(hub ? &hub->jobStop() : nullptr)
{
    // With a single thread, jobs run one after another, and lastError() read right after a call on
    // the queue is not overwritten by another job of this service.
    m_worker.setMaxThreadCount(1);
}

UsbPrinterService::~UsbPrinterService()
{
    *m_stopping = true;
    // The stop flag has to be set before this wait: waitForJob then leaves its loop after at most
    // one more 100 ms pause, where it could otherwise hold the destructor for the whole job limit.
    m_worker.waitForDone();
}

// Runs `work` on the worker thread and suspends the calling coroutine until its result is there or
// the hub stops its jobs. The promise is shared with the task, so the task can still deliver its
// result after the coroutine has given up.
template <typename Result, typename Work>
QCoro::Task<Result> UsbPrinterService::onWorker(Work work)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    m_worker.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    // After the wait only locals are touched: the service may be gone.
    const std::shared_ptr<std::atomic_bool> stopping = m_stopping;
    QFutureWatcher<Result> watcher;
    JobWake wake(m_stop.data());
    // Connected before the future is set, so the finish cannot slip by unnoticed; work that is
    // already done by the check below skips the wait.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &wake, &JobWake::poke);
    watcher.setFuture(future);
    if (!future.isFinished())
        co_await wake;
    if (!future.isFinished()) {
        // The hub stopped its jobs: a running job is cancelled.
        *stopping = true;
        // An empty result reads as failure to the callers: false for a job or a lookup, no list
        // for a scan. The flag is not cleared again, so later jobs of this service stop waiting
        // after their first state query.
        co_return Result{};
    }
    co_return future.result();
}

bool UsbPrinterService::isVirtualPrinter(const QString &name, const QString &port)
{
    const QString n = name.toLower();
    const QString p = port.toLower();
    for (const char *word : {"pdf", "onenote", "xps", "fax", "microsoft print"}) {
        // Matches anywhere in the lower-cased name, so a queue called "Cups-PDF" is left out
        // because of "pdf".
        if (n.contains(QLatin1String(word)))
            return true;
    }
    return p.contains(u"nul:") || p.startsWith(u"file:");
}

QCoro::Task<QList<UsbPrinterDevice>> UsbPrinterService::scanForPrinters()
{
    qCInfo(lcUsb).noquote() << "Scanning on linux...";
    OsPrintQueue *queue = &m_queue;
    auto list = [queue] {
        const auto queues = queue->listQueues();
        if (!queues)
            qCInfo(lcUsb).noquote() << "CUPS scan error:" << queue->lastError();
        return queues;
    };
    const auto queues = co_await onWorker<std::optional<QList<OsQueueInfo>>>(std::move(list));
    // No value means the scan failed, unlike an empty list of queues; the caller gets an empty
    // list for both.
    if (!queues)
        co_return {};
    QList<UsbPrinterDevice> devices;
    for (const OsQueueInfo &q : *queues) {
        if (!isVirtualPrinter(q.name, q.deviceUri))
            devices.append({q.name, q.makeAndModel, q.deviceUri});
    }
    qCInfo(lcUsb).noquote() << QStringLiteral("Found %1 CUPS printers").arg(devices.size());
    for (const UsbPrinterDevice &d : devices)
        qCInfo(lcUsb).noquote() << QStringLiteral("  - %1 (Port: %2)").arg(d.name, d.portName);
    co_return devices;
}

QCoro::Task<bool> UsbPrinterService::connectToPrinter(UsbPrinterDevice device)
{
    qCInfo(lcUsb).noquote() << QStringLiteral("Connecting to %1...").arg(device.name);
    // The old queue is dropped before the new one is looked up, so a failed attempt leaves the
    // service unconnected.
    if (isConnected())
        co_await disconnectPrinter();
    OsPrintQueue *queue = &m_queue;
    auto find = [queue, name = device.name] { return queue->findQueue(name).has_value(); };
    const bool found = co_await onWorker<bool>(std::move(find));
    if (!found) {
        qCInfo(lcUsb).noquote() << QStringLiteral("❌ Printer \"%1\" not found").arg(device.name);
        co_return false;
    }
    // Name and device are set and reset together, because printData checks the device but
    // dereferences the name.
    m_connectedDevice = device;
    m_connectedPrinterName = device.name;
    qCInfo(lcUsb).noquote() << "✅ CUPS printer ready:" << device.name;
    co_return true;
}

QCoro::Task<void> UsbPrinterService::disconnectPrinter()
{
    m_connectedDevice.reset();
    m_connectedPrinterName.reset();
    qCInfo(lcUsb).noquote() << "Disconnected";
    co_return;
}

QCoro::Task<bool> UsbPrinterService::printData(QByteArray bytes)
{
    if (!isConnected()) {
        qCInfo(lcUsb).noquote() << "❌ No printer connected";
        co_return false;
    }
    qCInfo(lcUsb).noquote() << QStringLiteral("Sending %1 bytes...").arg(bytes.size());
    OsPrintQueue *queue = &m_queue;
    // Name and limit are copied now, so a disconnect or a new limit during the job does not change
    // it. The flag is shared instead, so a later stop still reaches the job.
    auto print = [queue, name = *m_connectedPrinterName, bytes = std::move(bytes), limit = m_jobLimit,
                  stopping = m_stopping] { return printToQueue(*queue, name, bytes, limit, *stopping); };
    co_return co_await onWorker<bool>(std::move(print));
}

QCoro::Task<bool> UsbPrinterService::openCashDrawer(int pin)
{
    if (!isConnected()) {
        qCInfo(lcUsbDrawer).noquote() << "Kassenlade: kein Drucker verbunden.";
        co_return false;
    }
    // The kick travels as an ordinary raw job, so true means that the print server completed it,
    // not that the drawer was seen to open.
    const bool ok = co_await printData(buildCashDrawerKick(pin));
    qCInfo(lcUsbDrawer).noquote() << QStringLiteral("Kassenlade: %1 (Pin %2)").arg(ok ? u"✅ geöffnet" : u"❌ Fehler").arg(pin);
    co_return ok;
}

QCoro::Task<bool> UsbPrinterService::printKitchenReceipt(KitchenTicket ticket, PrinterModel model)
{
    if (!isConnected())
        co_return false;
    QByteArray bytes = buildKitchenTicket(PrinterProfile::fromModel(model), ticket);
    co_return co_await printData(std::move(bytes));
}

QCoro::Task<bool> UsbPrinterService::printReceipt(CustomerReceipt receipt, PrinterModel model)
{
    if (!isConnected())
        co_return false;
    // `receipt` is this coroutine's own copy, so the caller's logo URL stays as it was.
    receipt.logoUrl.reset();
    QByteArray bytes = buildCustomerReceipt(PrinterProfile::fromModel(model), receipt, {}, ReceiptVariant::OsQueue);
    co_return co_await printData(std::move(bytes));
}

QCoro::Task<bool> UsbPrinterService::printClosingReceipt(ClosingReport report, PrinterModel model)
{
    if (!isConnected())
        co_return false;
    QByteArray bytes;
    // An exception from the layout becomes a plain false here, which keeps the promise that no
    // operation throws.
    try {
        bytes = buildClosingReport(PrinterProfile::fromModel(model), report, ClosingMoneyStyle::osQueue());
    } catch (const std::exception &e) {
        qCInfo(lcUsb).noquote() << "❌ Closing receipt error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    co_return co_await printData(std::move(bytes));
}

QCoro::Task<bool> UsbPrinterService::printTextLines(QStringList lines)
{
    if (!isConnected())
        co_return false;
    QByteArray bytes = buildTextLinesReceipt(PrinterProfile::wide(), lines, ReceiptVariant::OsQueue);
    co_return co_await printData(std::move(bytes));
}

QCoro::Task<bool> UsbPrinterService::printTest()
{
    // Stays empty while no queue is connected; the page is built all the same, and printData then
    // refuses it.
    std::optional<QPair<QString, QString>> printer;
    if (m_connectedDevice)
        printer = qMakePair(m_connectedDevice->name, m_connectedDevice->portName);
    QByteArray bytes = buildUsbTestPage(printer, QStringLiteral("linux"), m_clock().time());
    qCInfo(lcUsb).noquote() << QStringLiteral("Sending %1 RAW test bytes (EPSON optimized)").arg(bytes.size());
    co_return co_await printData(std::move(bytes));
}

QString hexPreview(const QByteArray &bytes, int count)
{
    // The bytes 0x1B 0x40 give "1b 40"; fewer bytes than `count` are shown whole, and the default
    // 50 make 149 characters.
    return QString::fromLatin1(bytes.left(count).toHex(' '));
}

}  // namespace velquarin
