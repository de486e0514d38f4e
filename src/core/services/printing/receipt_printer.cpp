/*
 * Prints a customer receipt on the first suitable printer, trying the device's OS print queue,
 * then Bluetooth, then a network printer. DevicePrinterChoice says which of these are selected,
 * and PrinterProviders supplies the hub and the queue's model. The first attempt ends the job
 * unless it fails and the options allow the next printer. The outcome names both the result and
 * the kind of device it belongs to.
 */
#include "services/printing/receipt_printer.h"

#include "services/printing/bluetooth_printer_service.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/printer_provider.h"
#include "services/printing/printer_service.h"
#include "services/printing/usb_printer_service.h"
#include "utils/json_reader.h"

namespace velquarin {

ReceiptPrinter::BranchPrinter ReceiptPrinter::BranchPrinter::fromJson(const QJsonObject &printer)
{
    const JsonReader r(printer, QStringLiteral("printer"));
    return BranchPrinter{r.optString(QStringLiteral("ipAddress")), r.optString(QStringLiteral("model")),
                         int(r.intOr(QStringLiteral("port"), 9100))};
}

ReceiptPrinter::ReceiptPrinter(PrinterProviders &printers) : m_printers(printers) {}

QCoro::Task<ReceiptPrinter::Outcome> ReceiptPrinter::print(CustomerReceipt receipt, BranchPrinter printer)
{
    return print(std::move(receipt), std::move(printer), Options());
}

QCoro::Task<ReceiptPrinter::Outcome> ReceiptPrinter::print(CustomerReceipt receipt, BranchPrinter printer,
                                                           Options options)
{
    using Result = Outcome::Result;
    // A local reference, so the steps after a co_await do not go through this object again.
    PrinterProviders &printers = m_printers;
    DevicePrinterChoice &selection = printers.devicePrinterChoice();
    const auto result = [](bool ok) { return ok ? Result::Printed : Result::Failed; };

    const bool branchPrinter = printer.ipAddress && !printer.ipAddress->isEmpty();
    // Passes over the device's own printers in just one case: a station job whose printer has an
    // address while the device does not handle kitchen and bar.
    const bool ownPrinters = !options.forStation || !branchPrinter || selection.localHandlesKitchenAndBar();
    UsbPrinterService *queue = nullptr;
    if (ownPrinters)
        queue = co_await selection.getUsbIfSelected();
    if (queue) {
        // The logo is dropped from a copy, because a failed queue job may go on to the network
        // printer, which still needs the logo address.
        CustomerReceipt local = receipt;
        local.logoUrl.reset();
        const PrinterModel model = printers.queuePrinterModel();
        // Runs before the result is known. If the queue fails and the next printer is tried, the
        // network job can run the callback a second time.
        if (options.sending)
            options.sending();  // the OS queue takes the job as it is
        const bool ok = co_await queue->printReceipt(local, model);
        if (ok || !options.nextPrinterOnFailure)
            co_return Outcome{result(ok), Device::OsQueue};
    }
    BluetoothPrinterService *bluetooth = nullptr;
    if (ownPrinters)
        bluetooth = co_await selection.getBluetoothIfSelected();
    if (bluetooth) {
        // No receipt layout over Bluetooth: its test page is all it prints.
        const bool ok = co_await bluetooth->printTest();
        if (ok || !options.nextPrinterOnFailure)
            co_return Outcome{result(ok), Device::Bluetooth};
    }
    // A station without an address ends here, so its receipt does not reach the network choice
    // below.
    if (options.forStation && !branchPrinter)
        co_return Outcome{Result::NoPrinter, Device::Network};
    // (Arguments built first: g++ 12 mishandles temporaries inside co_await.)
    const std::optional<QString> address = printer.ipAddress;
    const std::optional<QString> modelName = printer.model;
    const std::optional<int> port = printer.port;
    const std::optional<SelectedNetworkPrinter> chosen = co_await selection.getNetworkPrinter(address, modelName, port);
    // This is the result even when a queue or Bluetooth attempt failed before it.
    if (!chosen)
        co_return Outcome{Result::NoPrinter, Device::Network};
    // Lives in this coroutine's frame until the job has answered. The receipt can be moved now
    // because no further printer follows.
    PrinterService service(printers.hub(), chosen->ipAddress, chosen->port, chosen->model);
    const bool ok = co_await service.printReceipt(std::move(receipt), std::move(options.sending));
    co_return Outcome{result(ok), Device::Network};
}

}  // namespace velquarin
