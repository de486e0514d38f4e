#pragma once
#include "services/printing/print_layouts.h"
#include "services/printing/printer_hub.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velquarin {

class OsPrintQueue;

// One print queue of the operating system found by a scan.
struct UsbPrinterDevice {
    QString name;        // the queue name
    QString driverName;  // the driver's description (make and model)
    QString portName;    // the queue's device URI

    QString toString() const { return name + QStringLiteral(" (") + portName + u')'; }
    bool operator==(const UsbPrinterDevice &) const = default;
};

// The print queue of the operating system (CUPS here), not a USB driver:
// the name says USB because such printers are mostly attached that way.
// A printer attached to the till (USB or any local port), reached through
// its queue of the operating system. Connecting only checks that the queue
// exists; a job is one raw job of exactly the given bytes, and it counts as
// printed only once the print server reports it completed. A stopped queue,
// or one that takes no jobs, is refused before sending; a job that does not
// complete within the limit is cancelled, so it cannot come out later beside
// the one the waiter sends again. When the queue refused the job before any
// byte reached it and its device is a local USB printer device, the bytes
// are copied straight to that device (never after: that would print them
// twice). The print server is asked on a worker thread of this service, one
// call at a time. Every operation answers success (or an empty list) and
// never throws.
class UsbPrinterService {
public:
    static inline const QString kDocumentName = QStringLiteral("Velquarin ESC/POS Receipt");

    // With a hub, a hub that stops its jobs ends this service's waits at once
    // (the job is cancelled: its units stay unprinted).
    explicit UsbPrinterService(OsPrintQueue &queue, PrinterHub *hub = nullptr);
    // Ends a job's wait early (the job is cancelled: its units stay unprinted).
    ~UsbPrinterService();

    QCoro::Task<QList<UsbPrinterDevice>> scanForPrinters();
    // PDF, OneNote, XPS and fax queues, and queues printing to a file or to nothing.
    static bool isVirtualPrinter(const QString &name, const QString &port);

    QCoro::Task<bool> connectToPrinter(UsbPrinterDevice device);
    QCoro::Task<void> disconnectPrinter();

    const std::optional<UsbPrinterDevice> &connectedDevice() const { return m_connectedDevice; }
    const std::optional<QString> &connectedPrinterName() const { return m_connectedPrinterName; }
    bool isConnected() const { return m_connectedDevice.has_value(); }

    QCoro::Task<bool> printData(QByteArray bytes);
    // The drawer kick on the given connector setting (0: pin 2, else pin 5).
    QCoro::Task<bool> openCashDrawer(int pin);

    // The documents of the local printer, laid out for `model` (the device's
    // printer model). Each answers false at once while no queue is connected.
    QCoro::Task<bool> printKitchenReceipt(KitchenTicket ticket, PrinterModel model);
    QCoro::Task<bool> printReceipt(CustomerReceipt receipt, PrinterModel model);
    QCoro::Task<bool> printClosingReceipt(ClosingReport report, PrinterModel model);
    QCoro::Task<bool> printTextLines(QStringList lines);
    // A fixed page proving that the queue takes raw ESC/POS bytes.
    QCoro::Task<bool> printTest();

    // The clock of the test page (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // How long a job may take to complete before it is cancelled as failed.
    void setJobLimit(std::chrono::milliseconds limit) { m_jobLimit = limit; }

    static constexpr std::chrono::milliseconds kDefaultJobLimit{20000};

private:
    template <typename Result, typename Work>
    QCoro::Task<Result> onWorker(Work work);

    OsPrintQueue &m_queue;
    QPointer<PrintJobStop> m_stop;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    std::chrono::milliseconds m_jobLimit = kDefaultJobLimit;
    std::optional<UsbPrinterDevice> m_connectedDevice;
    std::optional<QString> m_connectedPrinterName;
    std::shared_ptr<std::atomic_bool> m_stopping = std::make_shared<std::atomic_bool>(false);
    // Last member: its end waits for a running call, before the rest goes.
    QThreadPool m_worker;
};

// The first `count` bytes as two lower-case hex digits each, blank-separated.
QString hexPreview(const QByteArray &bytes, int count = 50);

}  // namespace velquarin
