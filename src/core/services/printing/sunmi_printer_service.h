#pragma once
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class BuiltInPrinter;

// The built-in printer of a hand-held, for the warehouse's shelf labels
// (receipts and tickets go to the device's other printers). On a device
// without one it is never available and prints nothing. Every operation
// answers success and never throws.
class SunmiPrinterService {
public:
    explicit SunmiPrinterService(BuiltInPrinter &printer);

    QCoro::Task<bool> isAvailable();
    // A barcode label: EAN-13 for 13 digits, EAN-8 for 8, else CODE 128;
    // at least one copy.
    QCoro::Task<bool> printArticleLabel(QString code, int copies, std::optional<QString> priceLine,
                                        QString articleName);

    BuiltInPrinter &printer() { return m_printer; }

private:
    BuiltInPrinter &m_printer;
};

}  // namespace velquarin
