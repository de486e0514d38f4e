#pragma once
#include "services/printing/printer_model.h"
#include "services/printing/printer_service.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class PrinterProviders;
class UsbPrinterService;

// The cash drawer's kick and nothing else: despite its name it prints no
// document. Holds the network printer or the local queue of the device's
// own printer setup and forwards the kick to it.
class UnifiedPrinterService {
public:
    PrinterConnectionType connectionType = PrinterConnectionType::Network;
    std::optional<PrinterService> networkPrinter;
    UsbPrinterService *usbPrinter = nullptr;

    // Raw TCP to that port whatever the local model: the kick is five bytes.
    void initNetworkPrinter(PrinterHub &hub, const QString &address, int port);
    // The queue service used for the kick (connected to the saved queue).
    void initUsbPrinter(UsbPrinterService *service);
    // `sending` runs as the kick goes out (not when there is nothing to kick).
    QCoro::Task<bool> openCashDrawer(int pin, std::function<void()> sending = {});
};

// The checkout's kick after a payment: only while the drawer is enabled and
// the device's own printer setup is in force; over the network printer
// ("printer_ip"/"printer_port", when an address is set) or the saved local
// queue, on the configured pin. Any other connection type kicks nothing.
// `sending` runs as the kick goes out.
QCoro::Task<bool> kickCashDrawer(PrinterProviders &providers, std::function<void()> sending = {});

}  // namespace velquarin
