#include "providers/unattended_jobs.h"

#include "services/printing/printer_provider.h"
#include "services/printing/bluetooth_printer_service.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/usb_printer_service.h"

namespace velquarin {

namespace {

// The till's own printers in the order the print flows ask for them, for a
// pre-order's customer receipt. The built-in printer has no receipt layout
// of its own here and is never selected on this platform; the OS queue gets
// the network layout's bytes for the device's printer model; a Bluetooth
// printer cannot print.
QCoro::Task<std::optional<bool>> printLocally(PrinterProviders &printers,
                                               std::function<QByteArray(const PrinterProfile &)> build)
{
    DevicePrinterChoice &selection = printers.devicePrinterChoice();
    if (UsbPrinterService *usb = co_await selection.getUsbIfSelected()) {
        const QByteArray bytes = build(PrinterProfile::fromModel(printers.settings().printerModel()));
        co_return co_await usb->printData(bytes);
    }
    if (BluetoothPrinterService *bluetooth = co_await selection.getBluetoothIfSelected())
        co_return co_await bluetooth->printTest();
    co_return std::nullopt;
}

LocalTicketPrinting localPrinting(PrinterProviders &printers)
{
    LocalTicketPrinting local;
    local.handlesKitchenAndBar = [&printers] { return printers.devicePrinterChoice().localHandlesKitchenAndBar(); };
    local.printReceipt = [&printers](CustomerReceipt receipt) {
        // Local receipts carry no logo.
        return printLocally(printers,
                            [receipt](const PrinterProfile &profile) { return buildCustomerReceipt(profile, receipt); });
    };
    return local;
}

}  // namespace

AppContext::UnattendedJobs &AppContext::unattendedJobs()
{
    if (!m_unattendedJobs)
        m_unattendedJobs = std::make_unique<UnattendedJobs>();
    return *m_unattendedJobs;
}

QrOrderNotificationService &AppContext::qrOrderNotificationService()
{
    auto &jobs = unattendedJobs();
    if (!jobs.qrNotifications)
        jobs.qrNotifications = std::make_unique<QrOrderNotificationService>(preferences(), haptics());
    return *jobs.qrNotifications;
}

QrOrderAlerts &AppContext::qrOrderAlerts()
{
    auto &jobs = unattendedJobs();
    if (!jobs.qrAlerts) {
        jobs.qrAlerts = std::make_unique<QrOrderAlerts>(*this);
        PrinterProviders &p = printers();
        jobs.qrAlerts->setBranchPrinter([&p](QString branchId) { return p.branchPrinterService(branchId); });
    }
    return *jobs.qrAlerts;
}

PreOrderAutoPrintController &AppContext::preOrderAutoPrintControllerProvider(const QString &branchId)
{
    auto &slot = unattendedJobs().preOrderControllers[branchId];
    if (!slot) {
        slot = std::make_unique<PreOrderAutoPrintController>(*this, branchId);
        slot->setLocalPrinting(localPrinting(printers()));
    }
    return *slot;
}

}  // namespace velquarin
