/*
 * Prints one closing report and turns each outcome into either no value or a text for the toast.
 * The branch details are fetched first, as they supply the branch name for both routes; a selected
 * OS queue then ends the job, otherwise a network printer is resolved and used.
 */
#include "closing/presentation/closing_print.h"

#include "network/api_error.h"
#include "services/printing/printer_provider.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/usb_printer_service.h"
#include "utils/json_reader.h"

#include <cmath>

namespace velquarin {

// The report is a by-value copy because the coroutine outlives the call expression; printers is a
// reference and must live until the task ends.
QCoro::Task<std::optional<QString>> printClosingReport(PrinterProviders &printers, BranchId branch, ClosingReport report)
{
    const QString noPrinter = QStringLiteral("Kein Drucker verfügbar");
    try {
        const std::optional<QJsonObject> details = co_await printers.branchDetails(branch).future();
        if (details && details->value(QStringLiteral("name")).isString())
            report.branchName = details->value(QStringLiteral("name")).toString();

        DevicePrinterChoice &selection = printers.devicePrinterChoice();
        // This branch always returns, so the printer entry and its port are not checked for a
        // queue.
        if (UsbPrinterService *queue = co_await selection.getUsbIfSelected()) {
            const PrinterModel model = printers.settings().printerModel();
            if (!co_await queue->printClosingReceipt(report, model))
                co_return noPrinter;
            co_return std::nullopt;
        }
        const QJsonObject printer = details ? details->value(QStringLiteral("printer")).toObject() : QJsonObject();
        const QJsonValue ip = printer.value(QStringLiteral("ipAddress"));
        const QJsonValue model = printer.value(QStringLiteral("model"));
        const QJsonValue portValue = printer.value(QStringLiteral("port"));
        // A fraction is cut, 9101.6 to 9101; a missing port or one sent as text, such as "9200",
        // gives 9100.
        const double port = portValue.isDouble() ? std::trunc(portValue.toDouble()) : 9100;
        // Must precede the cast to int, which is undefined for values out of range; 0.5 has become
        // 0 and is refused here.
        if (!std::isfinite(port) || port < 1 || port > 65535)
            throw JsonFormatError(QStringLiteral("printer port %1 is not a port").arg(port));
        const std::optional<QString> ipText = ip.isString() ? std::optional<QString>(ip.toString()) : std::nullopt;
        const std::optional<QString> modelText = model.isString() ? std::optional<QString>(model.toString()) : std::nullopt;
        const std::optional<int> portNumber = static_cast<int>(port);
        const std::optional<SelectedNetworkPrinter> chosen = co_await selection.getNetworkPrinter(ipText, modelText, portNumber);
        if (!chosen)
            co_return noPrinter;
        PrinterService service(printers.hub(), chosen->ipAddress, chosen->port, chosen->model);
        if (!co_await service.printClosingReceipt(report))
            co_return noPrinter;
        co_return std::nullopt;
    } catch (...) {
        // Failures thrown above, the port error included, end as text, so the caller gets no
        // exception from them.
        co_return QStringLiteral("Druck fehlgeschlagen: ") + errorText(std::current_exception());
    }
}

}  // namespace velquarin
