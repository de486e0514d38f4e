/*
 * Sends the cash drawer kick to the printer that the device's own settings name. kickCashDrawer
 * reads the settings, builds a short-lived UnifiedPrinterService, points it at one printer through
 * an init call and awaits openCashDrawer, which picks the route by connectionType. The init call
 * has to come first, because a fresh object is set to Network but holds no printer and so answers
 * false.
 */
#include "services/printing/unified_printer_service.h"

#include "services/printing/device_printer_choice.h"
#include "services/printing/printer_provider.h"
#include "services/printing/usb_printer_service.h"
#include "utils/logging.h"

VQ_LOGGER(lcUnified, "UnifiedPrinter")

namespace velquarin {

void UnifiedPrinterService::initNetworkPrinter(PrinterHub &hub, const QString &address, int port)
{
    networkPrinter.emplace(hub, address, port, PrinterModel::TmM30);
    connectionType = PrinterConnectionType::Network;
    qCInfo(lcUnified).noquote() << QStringLiteral("Network printer initialized: %1:%2").arg(address).arg(port);
}

void UnifiedPrinterService::initUsbPrinter(UsbPrinterService *service)
{
    // The type is set even for a null service: openCashDrawer then takes the USB branch and
    // answers false there, not in the network one.
    connectionType = PrinterConnectionType::Usb;
    usbPrinter = service;
    qCInfo(lcUnified).noquote() << "USB printer service initialized";
}

QCoro::Task<bool> UnifiedPrinterService::openCashDrawer(int pin, std::function<void()> sending)
{
    switch (connectionType) {
    case PrinterConnectionType::Network:
        if (networkPrinter)
            co_return co_await networkPrinter->openCashDrawer(pin, std::move(sending));
        qCInfo(lcUnified).noquote() << "openCashDrawer: kein Netzwerk-Drucker konfiguriert.";
        co_return false;
    case PrinterConnectionType::Bluetooth:
        qCInfo(lcUnified).noquote() << "openCashDrawer: Bluetooth-Drucker unterstützt keinen Drawer-Kick.";
        co_return false;
    case PrinterConnectionType::Usb:
        // Checked before `sending` runs: the service makes the same check itself, but by then a
        // kick without a queue would already have been announced.
        if (usbPrinter && usbPrinter->isConnected()) {
            if (sending)
                sending();  // the OS queue takes the kick as it is
            co_return co_await usbPrinter->openCashDrawer(pin);
        }
        qCInfo(lcUnified).noquote() << "openCashDrawer: kein USB-Drucker verbunden.";
        co_return false;
    case PrinterConnectionType::Sunmi:
        qCInfo(lcUnified).noquote() << "openCashDrawer: Sunmi-Drucker unterstützt keinen Drawer-Kick.";
        co_return false;
    }
    co_return false;
}

QCoro::Task<bool> kickCashDrawer(PrinterProviders &providers, std::function<void()> sending)
{
    PrinterSettings &settings = providers.settings();
    if (!settings.cashDrawerEnabled() || settings.useBackendPrinterSettings())
        co_return false;
    UnifiedPrinterService unified;
    const QString type = settings.savedPrinterConnectionType();
    if (type == u"network") {
        // Without an address no init call is made, and openCashDrawer meets the Network default
        // with no printer: it logs that and answers false.
        const auto ip = settings.printerIp();
        if (ip && !ip->isEmpty())
            unified.initNetworkPrinter(providers.hub(), *ip, settings.printerPort());
    } else if (type == u"usb") {
        unified.initUsbPrinter(co_await providers.devicePrinterChoice().getUsbIfSelected());
    } else {
        co_return false;
    }
    co_return co_await unified.openCashDrawer(settings.cashDrawerPin(), std::move(sending));
}

}  // namespace velquarin
