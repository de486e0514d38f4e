#pragma once
#include "models/ids.h"
#include "services/printing/closing_report.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class PrinterProviders;

// Prints a closing report (day or interim) on the printer this device uses:
// the OS queue when chosen, else the branch's network printer from the branch details (port
// 9100 when they name none). The branch name is taken from the details.
// Gives the error toast's text ("Kein Drucker verfügbar", "Druck
// fehlgeschlagen: …"), or none once the report is printed.
QCoro::Task<std::optional<QString>> printClosingReport(PrinterProviders &printers, BranchId branch, ClosingReport report);

}  // namespace velquarin
