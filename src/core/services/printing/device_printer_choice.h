#pragma once
#include "services/printing/printer_model.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace velquarin {

class BluetoothPrinterService;
class PrinterProviders;
class UsbPrinterService;

// The network printer chosen for a job.
struct SelectedNetworkPrinter {
    QString ipAddress;
    int port = 9100;
    PrinterModel model = PrinterModel::TmM30;
    bool operator==(const SelectedNetworkPrinter &) const = default;
};

// Which of the device's own printers a job uses: the till's printer setup,
// not the station (kitchen, bar) a ticket belongs to. Flows ask in a fixed
// order (local queue, Bluetooth, network) and print on the first answer.
// Only reads the printer settings, except that the local-queue question may
// reconnect the saved queue. Nothing here throws.
class DevicePrinterChoice {
public:
    explicit DevicePrinterChoice(PrinterProviders &providers);

    // The app-wide queue service, connected (reconnected to the saved queue
    // when needed), or none.
    QCoro::Task<UsbPrinterService *> getUsbIfSelected();
    // Always none: no Bluetooth printer can print. With a saved Bluetooth
    // printer a scan is started first.
    QCoro::Task<BluetoothPrinterService *> getBluetoothIfSelected();
    // The backend address when one is given, else the local network printer
    // while local printers are in use; in the model PrinterProviders::
    // printerModelFor gives it with the backend record.
    QCoro::Task<std::optional<SelectedNetworkPrinter>> getNetworkPrinter(std::optional<QString> backendIp,
                                                                         std::optional<QString> backendModel,
                                                                         std::optional<int> backendPort);

    bool localHandlesKitchenAndBar();
    QString connectionType();
    bool useBackend();

    // How long a Bluetooth reconnect scan is given (tests shorten it).
    void setBluetoothScanWait(std::chrono::milliseconds wait) { m_bluetoothScanWait = wait; }

private:
    PrinterProviders &m_providers;
    std::chrono::milliseconds m_bluetoothScanWait{2000};
};

}  // namespace velquarin
