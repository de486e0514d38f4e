#include "services/printing/sunmi_printer_service.h"

#include "platform/built_in_printer.h"
#include "utils/logging.h"

#include <QRegularExpression>

#include <algorithm>

VQ_LOGGER(lcSunmi, "SunmiPrinter")

namespace velquarin {

SunmiPrinterService::SunmiPrinterService(BuiltInPrinter &printer) : m_printer(printer) {}

QCoro::Task<bool> SunmiPrinterService::isAvailable()
{
    if (!m_printer.isAvailable()) {
        qCInfo(lcSunmi).noquote() << "Not available - not Android";
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SunmiPrinterService::printArticleLabel(QString code, int copies, std::optional<QString> priceLine,
                                                         QString articleName)
{
    if (!co_await isAvailable()) {
        qCInfo(lcSunmi).noquote() << "printArticleLabel skipped - not available";
        co_return false;
    }
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    BuiltInBarcodeStyle barcode;
    if (digitsOnly.match(trimmed).hasMatch() && trimmed.size() == 13)
        barcode.symbology = BuiltInBarcodeSymbology::Ean13;
    else if (digitsOnly.match(trimmed).hasMatch() && trimmed.size() == 8)
        barcode.symbology = BuiltInBarcodeSymbology::Ean8;
    else
        barcode.symbology = BuiltInBarcodeSymbology::Code128;
    try {
        for (int i = 0; i < std::max(1, copies); ++i) {
            if (!articleName.trimmed().isEmpty())
                m_printer.printText(articleName.trimmed(),
                                    {24, BuiltInTextStyle::Align::Center, true});
            if (priceLine && !priceLine->trimmed().isEmpty())
                m_printer.printText(priceLine->trimmed(), {22, BuiltInTextStyle::Align::Center, false});
            m_printer.feed(1);
            m_printer.printBarcode(trimmed, barcode);
            m_printer.feed(3);
        }
    } catch (const std::exception &e) {
        qCInfo(lcSunmi).noquote() << "printArticleLabel error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    co_return true;
}

}  // namespace velquarin
