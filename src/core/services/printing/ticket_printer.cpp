#include "services/printing/ticket_printer.h"

#include "services/printing/bluetooth_printer_service.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/printer_provider.h"
#include "services/printing/printer_service.h"
#include "services/printing/usb_printer_service.h"
#include "utils/logging.h"

VQ_LOGGER(lcTickets, "TicketPrinter")

namespace velquarin {

TicketPrinter::TicketPrinter(PrinterProviders &printers) : m_printers(printers) {}

std::optional<PrinterInfo> TicketPrinter::stationPrinter(const POSSettings &settings, Station station)
{
    return station == Station::Bar ? settings.barPrinter : settings.kitchenPrinter;
}

QCoro::Task<TicketPrinter::Outcome> TicketPrinter::print(std::optional<PrinterInfo> printer, KitchenTicket ticket,
                                                        std::function<void()> sending)
{
    DevicePrinterChoice &selection = m_printers.devicePrinterChoice();
    ticket.time = QDateTime::currentDateTime();
    if (selection.localHandlesKitchenAndBar()) {
        // The till's own printer takes the ticket when one is present: the
        // OS queue in the device's printer model.
        if (UsbPrinterService *queue = co_await selection.getUsbIfSelected()) {
            const PrinterModel localModel = m_printers.queuePrinterModel();
            if (sending)
                sending();  // the OS queue takes the job as it is
            co_return co_await queue->printKitchenReceipt(ticket, localModel) ? Outcome::Printed : Outcome::Failed;
        }
        // A Bluetooth printer cannot print tickets; asking for it only
        // starts its reconnect scan. The network decides then.
        co_await selection.getBluetoothIfSelected();
    }
    if (!printer) {
        qCInfo(lcTickets).noquote() << "Kein Drucker für" << ticket.title;
        co_return Outcome::NoPrinter;
    }
    // (Arguments built first: g++ 12 mishandles temporaries inside co_await.)
    const std::optional<QString> address = printer->ipAddress;
    const std::optional<QString> model = printer->model;
    const std::optional<int> port = printer->port;
    const std::optional<SelectedNetworkPrinter> chosen = co_await selection.getNetworkPrinter(address, model, port);
    if (!chosen) {
        qCWarning(lcTickets).noquote() << "Kein Netzwerkdrucker für" << ticket.title;
        co_return Outcome::Failed;
    }
    PrinterService service(m_printers.hub(), chosen->ipAddress, chosen->port, chosen->model);
    const bool ok = co_await service.printKitchenReceipt(ticket.items, ticket.staffName, ticket.tableName, ticket.time,
                                                         ticket.title, ticket.showTableName, std::move(sending));
    co_return ok ? Outcome::Printed : Outcome::Failed;
}

QCoro::Task<TicketPrinter::Outcome> printTicket(PrinterProviders &printers, std::optional<PrinterInfo> printer,
                                                KitchenTicket ticket, std::function<void()> sending)
{
    TicketPrinter tickets(printers);
    QCoro::Task<TicketPrinter::Outcome> job = tickets.print(std::move(printer), std::move(ticket), std::move(sending));
    co_return co_await std::move(job);
}

}  // namespace velquarin
