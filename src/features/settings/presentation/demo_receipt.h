#pragma once
#include "services/printing/print_layouts.h"

#include <QDateTime>

namespace velquarin {

// The fixed receipt the printer tab prints to prove a printer: a line with a
// note, a line with a priced side, two VAT rates and a footer of its own.
QList<ReceiptItem> demoReceiptItems();

struct DemoTotals {
    double subtotal = 0.0;
    double taxTotal = 0.0;
    double total = 0.0;
};
// Gross of the demo lines (each side's price counts once per unit) and the
// VAT they contain, unrounded.
DemoTotals demoTotals();

CustomerReceipt demoReceipt(const QDateTime &time);

}  // namespace velquarin
