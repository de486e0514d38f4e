#pragma once
#include "services/printing/print_layouts.h"
#include "services/printing/printer_model.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class PrinterProviders;

// The one place that prints a customer receipt (a checkout's, a voucher
// sale's, the invoice history's reprint, a due pre-order's) on the till's
// printers, first match wins:
//  - the device's own printer, the OS queue, when one is set up (no logo);
//  - a Bluetooth printer (asking starts its reconnect scan; none can print
//    a receipt, so the choice goes on);
//  - the network printer: the branch printer the caller names when it has
//    an address, else the device's own network printer; with the logo the
//    receipt names. It counts as printed only when the printer says so
//    after the receipt's bytes.
// Never throws; the caller says the outcome in its own words.
class ReceiptPrinter {
public:
    enum class Device { OsQueue, Bluetooth, Network };
    struct Outcome {
        enum class Result {
            Printed,
            Failed,     // the printer did not print it (unreachable, out of paper, ...)
            NoPrinter,  // nothing to print on
        };
        Result result = Result::NoPrinter;
        Device device = Device::Network;
        bool printed() const { return result == Result::Printed; }
    };

    // The branch printer a flow names: {"ipAddress", "model", "port"}.
    struct BranchPrinter {
        std::optional<QString> ipAddress;
        std::optional<QString> model;
        int port = 9100;
        // Reads the object (absent keys: none, port 9100); raises
        // JsonFormatError for a value of another kind.
        static BranchPrinter fromJson(const QJsonObject &printer);
    };

    struct Options {
        // A printer that fails hands the receipt to the next one.
        bool nextPrinterOnFailure = false;
        // A receipt printed for a station (a pre-order's, on the kitchen
        // printer): the till's own printers take it only when the branch
        // printer has no address or they print kitchen and bar too, and the
        // network step prints on the branch printer only.
        bool forStation = false;
        // Runs as the receipt's bytes go out to the printer that takes it:
        // a job that failed before (no connection, a printer out of paper)
        // never reached the printer.
        std::function<void()> sending;
    };

    explicit ReceiptPrinter(PrinterProviders &printers);

    QCoro::Task<Outcome> print(CustomerReceipt receipt, BranchPrinter printer, Options options);
    QCoro::Task<Outcome> print(CustomerReceipt receipt, BranchPrinter printer);

private:
    PrinterProviders &m_printers;
};

}  // namespace velquarin
