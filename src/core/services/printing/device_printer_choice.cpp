/*
 * Works out which of the device's own printers a job can use, by weighing the saved printer
 * settings against what the caller passes in. The queue and Bluetooth questions may scan or
 * reconnect before they answer, while the network question only looks up an address and its model.
 * Settings and printer services all come through the shared providers object, which is held by
 * reference and must outlive this object and any question still running. An empty answer leaves
 * the caller free to ask the next question.
 */
#include "services/printing/device_printer_choice.h"

#include "services/printing/bluetooth_printer_service.h"
#include "services/printing/printer_provider.h"
#include "services/printing/usb_printer_service.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

VQ_LOGGER(lcSelection, "PrinterSelection")

namespace velquarin {

DevicePrinterChoice::DevicePrinterChoice(PrinterProviders &providers) : m_providers(providers) {}

bool DevicePrinterChoice::localHandlesKitchenAndBar()
{
    return m_providers.settings().localPrinterHandlesKitchenBar();
}

QString DevicePrinterChoice::connectionType() { return m_providers.settings().savedPrinterConnectionType(); }

bool DevicePrinterChoice::useBackend() { return m_providers.settings().useBackendPrinterSettings(); }

QCoro::Task<UsbPrinterService *> DevicePrinterChoice::getUsbIfSelected()
{
    PrinterSettings &settings = m_providers.settings();
    const std::optional<QString> saved = settings.savedUsbPrinterDevice();
    const bool hasSaved = saved && !saved->isEmpty();
    const QString type = settings.savedPrinterConnectionType();
    const bool backend = settings.useBackendPrinterSettings();
    // A saved queue name outweighs the backend flag: with the flag set and a name saved the search
    // goes on, with the flag set and no name it ends here.
    if (backend && !hasSaved)
        co_return nullptr;
    if (type != u"usb")
        co_return nullptr;
    UsbPrinterService &usb = m_providers.usbPrinterService();
    // A live connection is used as it is, even when no queue name is saved; the name matters only
    // for a reconnect.
    if (usb.isConnected())
        co_return &usb;
    if (!hasSaved)
        co_return nullptr;

    const QString name = *saved;
    qCInfo(lcSelection).noquote() << "USB printer not connected, attempting auto-reconnect to:" << name;
    const QList<UsbPrinterDevice> devices = co_await usb.scanForPrinters();
    // The saved name must match exactly, since the name is all that was kept to recognise the
    // queue by.
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&name](const UsbPrinterDevice &d) { return d.name == name; });
    if (found == devices.end()) {
        qCInfo(lcSelection).noquote() << "❌ Auto-reconnect error: Saved USB printer not found";
        co_return nullptr;
    }
    // The settings below change only once this connection stands, so a failed attempt leaves them
    // as they were.
    if (!co_await usb.connectToPrinter(*found)) {
        qCInfo(lcSelection).noquote() << "❌ Auto-reconnect failed for:" << name;
        co_return nullptr;
    }
    qCInfo(lcSelection).noquote() << "✅ Auto-reconnected to USB printer:" << name;
    settings.setUsbPrinterConnected(true, name);
    // Written without invalidating: the cached flag stays in force for this run.
    settings.preferences().setBool(printer_keys::kUseBackend, false);
    qCInfo(lcSelection).noquote() << "Set use_backend_printer_settings to false";
    co_return &usb;
}

QCoro::Task<BluetoothPrinterService *> DevicePrinterChoice::getBluetoothIfSelected()
{
    PrinterSettings &settings = m_providers.settings();
    if (settings.useBackendPrinterSettings() || settings.savedPrinterConnectionType() != u"bluetooth")
        co_return nullptr;
    BluetoothPrinterService &bluetooth = m_providers.bluetoothPrinterService();
    const auto name = settings.savedBluetoothPrinterName();
    if (name && !name->isEmpty()) {
        qCInfo(lcSelection).noquote() << "Bluetooth printer not connected, attempting auto-reconnect to:" << *name;
        // Becomes true only after the scan has started, so a scan that throws is logged and costs
        // the job no waiting time.
        bool scanning = false;
        try {
            co_await bluetooth.startScan();
            scanning = true;
        } catch (const std::exception &e) {
            qCInfo(lcSelection).noquote() << "❌ Bluetooth auto-reconnect error:" << QString::fromUtf8(e.what());
        }
        if (scanning) {
            // A print job's wait: it ends at once when the app's printer jobs stop.
            JobWake wait(m_providers.hub());
            wait.wakeIn(m_bluetoothScanWait);
            co_await wait;
            qCInfo(lcSelection).noquote()
                << "Bluetooth auto-reconnect attempted, check service for connection status";
        }
    }
    co_return nullptr;
}

QCoro::Task<std::optional<SelectedNetworkPrinter>> DevicePrinterChoice::getNetworkPrinter(
    std::optional<QString> backendIp, std::optional<QString> backendModel, std::optional<int> backendPort)
{
    const PrinterProviders::NamedPrinter named{backendIp, backendModel, backendPort};
    if (backendIp && !backendIp->isEmpty()) {
        const int port = backendPort.value_or(9100);
        co_return SelectedNetworkPrinter{*backendIp, port, m_providers.printerModelFor(*backendIp, port, named)};
    }
    PrinterSettings &settings = m_providers.settings();
    if (!settings.useBackendPrinterSettings() && settings.savedPrinterConnectionType() == u"network") {
        const auto ip = settings.printerIp();
        const int port = settings.printerPort();
        // An empty backend address ends up here too, and then the local port applies, not the
        // backend's. A missing local address falls through to none.
        if (ip && !ip->isEmpty())
            co_return SelectedNetworkPrinter{*ip, port, m_providers.printerModelFor(*ip, port, named)};
    }
    co_return std::nullopt;
}

}  // namespace velquarin
