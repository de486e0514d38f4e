/*
 * Prints over a queue of the operating system's print service. Connecting only looks the queue up
 * and remembers its name; no handle stays open between jobs. Every receipt method builds its bytes
 * with a layout function and passes them to printData, which hands them to printToQueue. That one
 * submits a raw job first and, if this fails, copies the same bytes straight to the printer's USB
 * device. Callers get a bool; the reason for a failure goes to the log.
 */
#include "services/usb_printer_service.h"

#include "platform/os_print_queue.h"
#include "services/printing/print_layouts.h"
#include "utils/logging.h"

#include <QDir>
#include <QTemporaryFile>

VQ_LOGGER(lcUsb, "UsbPrinter")
VQ_LOGGER(lcUsbDrawer, "UsbPrinterService")

namespace velquarin {

UsbPrinterService::UsbPrinterService(OsPrintQueue &queue) : m_queue(queue) {}

// Tells queues that lead to no paper, by words in the name or by the port, ignoring case. A queue
// "Kasse-PDF" is virtual whatever its port, and one with the URI "file:/tmp/x" whatever its name.
bool UsbPrinterService::isVirtualPrinter(const QString &name, const QString &port)
{
    const QString n = name.toLower();
    const QString p = port.toLower();
    for (const char *word : {"pdf", "onenote", "xps", "fax", "microsoft print"}) {
        if (n.contains(QLatin1String(word)))
            return true;
    }
    // "nul:" counts anywhere in the port, "file:" only at its start.
    return p.contains(u"nul:") || p.startsWith(u"file:");
}

QCoro::Task<QList<UsbPrinterDevice>> UsbPrinterService::scanForPrinters()
{
    qCInfo(lcUsb).noquote() << "Scanning on linux...";
    const auto queues = m_queue.listQueues();
    // No value means the queues could not be listed, while an empty list means there are none. The
    // caller gets an empty list in both cases; only the log tells them apart.
    if (!queues) {
        qCInfo(lcUsb).noquote() << "CUPS scan error:" << m_queue.lastError();
        co_return {};
    }
    QList<UsbPrinterDevice> devices;
    for (const OsQueueInfo &q : *queues) {
        // The device URI takes the place of the port name in the result, and it is also what the
        // filter judges.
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
    // The old printer is let go before the new one is looked up. If the new queue does not exist,
    // the service ends up with no printer rather than with the previous one.
    if (isConnected())
        co_await disconnectPrinter();
    co_return connectQueue(device);
}

bool UsbPrinterService::connectQueue(const UsbPrinterDevice &device)
{
    // This proves only that the queue exists, not that the printer is switched on or has paper.
    if (!m_queue.findQueue(device.name)) {
        qCInfo(lcUsb).noquote() << QStringLiteral("❌ Printer \"%1\" not found").arg(device.name);
        return false;
    }
    // Device and name are set and cleared together. printTest describes the printer from the
    // first, printToQueue addresses the queue by the second.
    m_connectedDevice = device;
    m_connectedPrinterName = device.name;
    qCInfo(lcUsb).noquote() << "✅ CUPS printer ready:" << device.name;
    return true;
}

QCoro::Task<void> UsbPrinterService::disconnectPrinter()
{
    // There is nothing to close, since a connection consists of these two values only.
    m_connectedDevice.reset();
    m_connectedPrinterName.reset();
    qCInfo(lcUsb).noquote() << "Disconnected";
    co_return;
}

QCoro::Task<bool> UsbPrinterService::printData(QByteArray bytes)
{
    // The one gate before printToQueue, which reads the connected name without asking again. New
    // print methods should come through here too.
    if (!isConnected()) {
        qCInfo(lcUsb).noquote() << "❌ No printer connected";
        co_return false;
    }
    qCInfo(lcUsb).noquote() << QStringLiteral("Sending %1 bytes...").arg(bytes.size());
    co_return printToQueue(bytes);
}

bool UsbPrinterService::printToQueue(const QByteArray &bytes)
{
    qCInfo(lcUsb).noquote() << "First 50 bytes:" << hexPreview(bytes);
    // The job's file for the direct-port fallback: created exclusively under
    // an unpredictable name, readable by us only, removed when the job ends.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("velquarin_print_XXXXXX.bin")));
    // The flush matters: the fallback opens the file by its name, and bytes still in this object's
    // buffer would be missing from its copy. The raw job does not depend on the file's content, as
    // it takes the bytes from memory.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        qCInfo(lcUsb).noquote() << "❌ CUPS print error:" << file.errorString();
        return false;
    }
    qCInfo(lcUsb).noquote() << QStringLiteral("Temp file created: %1 (%2 bytes)").arg(file.fileName()).arg(file.size());
    // Both attempts address this one queue.
    const QString queue = *m_connectedPrinterName;
    if (m_queue.submitRawJob(queue, kDocumentName, bytes)) {
        qCInfo(lcUsb).noquote() << "✅ CUPS raw job successful";
        return true;
    }
    qCInfo(lcUsb).noquote() << "CUPS raw job failed:" << m_queue.lastError();
    qCInfo(lcUsb).noquote() << "Native RAW print failed, trying direct USB port fallback...";
    // The copy has to be finished when this call returns, because `file` deletes itself at the end
    // of the function.
    if (printToPortDirectly(queue, file.fileName())) {
        qCInfo(lcUsb).noquote() << "✅ Direct port fallback successful";
        return true;
    }
    qCInfo(lcUsb).noquote() << "❌ CUPS print failed";
    return false;
}

bool UsbPrinterService::printToPortDirectly(const QString &queueName, const QString &filePath)
{
    // Looked up afresh, because only the name is at hand here and the queue may have been removed
    // or changed since it was connected.
    const auto queue = m_queue.findQueue(queueName);
    if (!queue) {
        qCInfo(lcUsb).noquote() << "Could not get port name";
        return false;
    }
    const QString port = queue->deviceUri.trimmed();
    qCInfo(lcUsb).noquote() << "Port name:" << port;
    // A queue whose URI yields no USB device path, such as that of a network printer, has no
    // fallback and the job counts as failed.
    const auto device = usbDevicePath(port);
    if (!device) {
        qCInfo(lcUsb).noquote() << "Not a USB port, skipping direct write";
        return false;
    }
    if (!m_queue.copyToDevice(filePath, *device)) {
        qCInfo(lcUsb).noquote() << "❌ Direct copy failed:" << m_queue.lastError();
        return false;
    }
    qCInfo(lcUsb).noquote() << "✅ Direct copy to port successful";
    return true;
}

QCoro::Task<bool> UsbPrinterService::openCashDrawer(int pin)
{
    if (!isConnected()) {
        qCInfo(lcUsbDrawer).noquote() << "Kassenlade: kein Drucker verbunden.";
        co_return false;
    }
    // The opening pulse travels as ordinary print data, with the same fallback. True means the
    // bytes were handed over, not that the drawer has moved.
    const bool ok = co_await printData(buildCashDrawerKick(pin));
    qCInfo(lcUsbDrawer).noquote() << QStringLiteral("Kassenlade: %1 (Pin %2)").arg(ok ? u"✅ geöffnet" : u"❌ Fehler").arg(pin);
    co_return ok;
}

// Ticket and model come by value, as in the other print coroutines: the caller may be gone by the
// time a suspended coroutine goes on, and a reference would then dangle.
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
    // Clears the logo on this coroutine's own copy; the caller's receipt keeps it.
    receipt.logoUrl.reset();
    QByteArray bytes = buildCustomerReceipt(PrinterProfile::fromModel(model), receipt, {}, ReceiptVariant::OsQueue);
    co_return co_await printData(std::move(bytes));
}

QCoro::Task<bool> UsbPrinterService::printClosingReceipt(ClosingReport report, PrinterModel model)
{
    if (!isConnected())
        co_return false;
    QByteArray bytes;
    // Only the building is guarded. As nothing is sent before all bytes exist, a report that fails
    // here leaves no half-printed closing receipt.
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
    // No printer model is passed in, so the lines are always laid out for the wide profile.
    QByteArray bytes = buildTextLinesReceipt(PrinterProfile::wide(), lines, ReceiptVariant::OsQueue);
    co_return co_await printData(std::move(bytes));
}

QCoro::Task<bool> UsbPrinterService::printTest()
{
    // Stays empty without a connection. The page is built all the same, and printData then refuses
    // to send it.
    std::optional<QPair<QString, QString>> printer;
    if (m_connectedDevice)
        printer = qMakePair(m_connectedDevice->name, m_connectedDevice->portName);
    QByteArray bytes = buildUsbTestPage(printer, QStringLiteral("linux"), m_clock().time());
    qCInfo(lcUsb).noquote() << QStringLiteral("Sending %1 RAW test bytes (EPSON optimized)").arg(bytes.size());
    co_return co_await printData(std::move(bytes));
}

QString hexPreview(const QByteArray &bytes, int count)
{
    // Bytes 0x1B 0x40 give "1b 40". Input shorter than `count` is shown whole.
    return QString::fromLatin1(bytes.left(count).toHex(' '));
}

}  // namespace velquarin
