#pragma once
#include "services/printing/print_layouts.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class BuiltInPrinter;

// The built-in printer of a hand-held. On a device without one it is never
// available and prints nothing. Every operation answers success and never
// throws.
class SunmiPrinterService {
public:
    explicit SunmiPrinterService(BuiltInPrinter &printer);

    QCoro::Task<bool> isAvailable();
    // A barcode label: EAN-13 for 13 digits, EAN-8 for 8, else CODE 128;
    // at least one copy.
    QCoro::Task<bool> printArticleLabel(QString code, int copies, std::optional<QString> priceLine,
                                        QString articleName);

    // The documents on the built-in printer (32 columns, plug-in calls).
    QCoro::Task<bool> printKitchenReceipt(KitchenTicket ticket);
    QCoro::Task<bool> printReceipt(CustomerReceipt receipt);
    QCoro::Task<bool> printClosingReceipt(ClosingReport report);
    QCoro::Task<bool> printTextLines(QStringList lines);

    BuiltInPrinter &printer() { return m_printer; }

private:
    BuiltInPrinter &m_printer;
};

}  // namespace velquarin
