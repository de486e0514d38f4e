#pragma once
#include "models/pos_settings.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/printing/print_layouts.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class PrinterProviders;

// The one place that decides where a kitchen, bar, STORNO, pre-order or QR
// ticket prints, and prints it:
//  - the station rule: the kitchen's tickets go to the branch's kitchen
//    printer, the bar's to its bar printer, no stand-in for a missing one;
//  - the device choice: the till's own printer (the OS queue) when it
//    is set to print kitchen and bar too, else the branch printer on the
//    network (an empty address means the device's own network printer);
//  - the job, which counts as printed only when the printer says so.
class TicketPrinter {
public:
    enum class Outcome {
        Printed,
        Failed,     // the printer did not print it (unreachable, out of paper, ...)
        NoPrinter,  // nothing to print on: no branch printer, no local one
    };

    explicit TicketPrinter(PrinterProviders &printers);

    // The branch printer of a station, none when the settings have none.
    static std::optional<PrinterInfo> stationPrinter(const POSSettings &settings, Station station);

    // Prints `ticket` for the branch printer `printer` (none: the branch
    // has no printer for it). `sending` runs as its bytes go out: a job
    // that failed before (no connection, a printer out of paper) never
    // reached the printer.
    QCoro::Task<Outcome> print(std::optional<PrinterInfo> printer, KitchenTicket ticket,
                               std::function<void()> sending = {});

private:
    PrinterProviders &m_printers;
};

// TicketPrinter::print on an instance of its own, for the unattended jobs
// (pre-orders, QR orders) that run on after whoever started them.
QCoro::Task<TicketPrinter::Outcome> printTicket(PrinterProviders &printers, std::optional<PrinterInfo> printer,
                                                KitchenTicket ticket, std::function<void()> sending = {});

}  // namespace velquarin
