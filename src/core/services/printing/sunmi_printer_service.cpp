#include "services/printing/sunmi_printer_service.h"

#include "platform/built_in_printer.h"
#include "services/printing/print_format.h"
#include "utils/logging.h"
#include "utils/quantity_label.h"
#include "utils/terminal_receipt_utils.h"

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

namespace velquarin {

namespace {

constexpr int kColumns = 32;
using Align = BuiltInTextStyle::Align;

BuiltInTextStyle style(int size = 24, bool bold = false, Align align = Align::Left)
{
    BuiltInTextStyle s;
    s.fontSize = size;
    s.bold = bold;
    s.align = align;
    return s;
}

bool hasText(const std::optional<QString> &t) { return t && !t->isEmpty(); }
bool hasNonBlank(const std::optional<QString> &t) { return t && !t->trimmed().isEmpty(); }

// Label, blanks, value: 32 columns, at least one blank.
QString buildLine(const QString &label, const QString &value)
{
    return label + QString(std::max(1, kColumns - int(label.size()) - int(value.size())), u' ') + value;
}

}  // namespace

QCoro::Task<bool> SunmiPrinterService::printKitchenReceipt(KitchenTicket t)
{
    try {
        BuiltInPrinter &p = m_printer;
        if (t.title.toUpper().contains(u"STORNO"))
            p.printText(QStringLiteral("STORNO"), style(22, true));
        if (t.showTableName && !t.tableName.isEmpty())
            p.printText(QStringLiteral("Tisch: ") + t.tableName, style(36, true));
        p.printText(QStringLiteral("Mitarbeiter: ") + t.staffName, style());
        p.printText(formatPrintDate(t.time) + u' ' + formatPrintTime(t.time), style());
        p.printSeparator();
        p.feed(1);
        for (const ReceiptItem &item : t.items) {
            p.printText(quantityLabel(item.quantity) + QStringLiteral("x ") + item.productName, style(26, true));
            if (hasText(item.notes))
                p.printText(QStringLiteral("  → ") + *item.notes, style());
            if (item.modifiers) {
                for (const ReceiptSide &side : *item.modifiers)
                    p.printText(QStringLiteral("  + ") + side.name, style());
            }
            p.feed(1);
        }
        p.printSeparator();
        p.feed(4);
        p.cut();
    } catch (const std::exception &e) {
        qCInfo(lcSunmi).noquote() << "printKitchenReceipt error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    qCInfo(lcSunmi).noquote() << "✅ Kitchen receipt printed";
    co_return true;
}

QCoro::Task<bool> SunmiPrinterService::printClosingReceipt(ClosingReport report)
{
    using Kind = ClosingLine::Kind;
    try {
        for (const ClosingLine &line : closingReportLines(report, ClosingMoneyStyle::builtIn())) {
            switch (line.kind) {
            case Kind::Title:
                m_printer.printText(line.text, style(32, true, Align::Center));
                break;
            case Kind::Branch:
                m_printer.printText(line.text, style(24, false, Align::Center));
                break;
            case Kind::Feed:
                m_printer.feed(1);
                break;
            case Kind::Rule:
                m_printer.printSeparator();
                break;
            case Kind::Text:
                m_printer.printText(line.text, style());
                break;
            case Kind::Heading:
                m_printer.printText(line.text, style(24, true));
                break;
            case Kind::Pair:
                m_printer.printText(twoColumnLine(line.text, line.value, 22, 10), style(24, line.bold));
                break;
            }
        }
        m_printer.feed(3);
        m_printer.cut();
    } catch (const std::exception &e) {
        qCInfo(lcSunmi).noquote() << "printClosingReceipt error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SunmiPrinterService::printTextLines(QStringList lines)
{
    try {
        m_printer.printText(QStringLiteral("KARTENZAHLUNG"), style(24, true, Align::Center));
        m_printer.printSeparator();
        for (const QString &line : lines)
            m_printer.printText(line, style());
        m_printer.feed(3);
        m_printer.cut();
    } catch (const std::exception &e) {
        qCInfo(lcSunmi).noquote() << "printTextLines error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SunmiPrinterService::printReceipt(CustomerReceipt r)
{
    auto euro = [](double v) { return formatPrintEuro(v); };
    try {
        BuiltInPrinter &p = m_printer;
        if (r.isDepositReturn) {
            p.printText(QStringLiteral("*** PFANDRETOURE ***"), style(36, true, Align::Center));
            p.feed(1);
        }
        if (hasText(r.companyName))
            p.printText(*r.companyName, style(32, true, Align::Center));
        auto centred = [&p](const std::optional<QString> &text, const QString &prefix = {}) {
            if (hasText(text))
                p.printText(prefix + *text, style(24, false, Align::Center));
        };
        centred(r.address);
        centred(r.cityLine);
        centred(r.vatNumber, QStringLiteral("UID: "));
        centred(r.phone, QStringLiteral("Tel: "));
        p.feed(1);
        p.printSeparator();
        p.printText(QStringLiteral("Beleg Nr.: ") + r.receiptNumber, style());
        p.printText(QStringLiteral("Datum: ") + formatPrintDate(r.time) + QStringLiteral("  Zeit: ") +
                        formatPrintTime(r.time),
                    style());
        if (r.showTableName && !r.tableName.isEmpty())
            p.printText(QStringLiteral("Tisch: ") + r.tableName, style());
        p.printText(QStringLiteral("Bedienung: ") + r.staffName, style());

        if (hasNonBlank(r.customerName) || hasNonBlank(r.customerCompany)) {
            p.feed(1);
            p.printSeparator();
            p.printText(QStringLiteral("Rechnungsadresse:"), style(24, true));
            for (const auto *part : {&r.customerCompany, &r.customerName, &r.customerStreet, &r.customerCity}) {
                if (hasNonBlank(*part))
                    p.printText((*part)->trimmed(), style());
            }
            if (hasNonBlank(r.customerVatNumber))
                p.printText(QStringLiteral("UID: ") + r.customerVatNumber->trimmed(), style());
        }

        p.feed(1);
        p.printSeparator();
        p.printText(QStringLiteral("Anz Artikel              Betrag"), style(24, true));
        p.printSeparator();
        for (const ReceiptItem &item : r.items) {
            const QString money = euro(item.total);
            const int column = 27 - int(money.size());
            const QString name = item.productName.size() > column ? item.productName.left(column - 1) + u'…'
                                                                   : padRight(item.productName, column);
            p.printText(padRight(quantityLabel(item.quantity) + u'x', 4) + name + u' ' + money, style());
            if (hasText(item.notes))
                p.printText(QStringLiteral("  * ") + *item.notes, style());
            if (item.modifiers) {
                for (const ReceiptSide &side : *item.modifiers) {
                    const QString sign = side.price < 0 ? QStringLiteral("-") : QStringLiteral("+");
                    const QString amount = side.price == 0 ? QString()
                                                           : QStringLiteral(" (") + sign + QStringLiteral("€ ") +
                                                                 formatPrintPrice(std::abs(side.price)) + u')';
                    p.printText(QStringLiteral("  ") + sign + u' ' + side.name + amount, style());
                }
            }
        }
        p.printSeparator();
        p.printText(buildLine(QStringLiteral("Zwischensumme:"), euro(r.subtotal)), style());
        for (const auto &[label, amount] : vatTotalsLines(r.items, r.taxTotal))
            p.printText(buildLine(label, euro(amount)), style());
        p.feed(1);

        const QString amount = euro(r.isDepositReturn ? std::abs(r.total) : r.total);
        if (r.isDepositReturn) {
            p.printText(QStringLiteral("Retoure-Betrag:"), style(24, true));
            p.printText(amount, style(24, true, Align::Right));
        }
        p.printText(QStringLiteral("GESAMT:"), style(28, true));
        p.printText(amount, style(28, true, Align::Right));
        p.feed(1);
        p.printSeparator();
        if (r.isDepositReturn) {
            p.printText(QStringLiteral("Auszahlung: € ") + formatPrintPrice(std::abs(r.total)), style(24, true));
        } else {
            p.printText(QStringLiteral("Zahlungsart: ") + r.paymentMethod, style());
            p.printText(QStringLiteral("Bezahlt: € ") + formatPrintPrice(r.total), style());
        }

        const QStringList terminalLines = filterTerminalReceiptLines(r.terminalReceiptLines);
        if (!terminalLines.isEmpty()) {
            p.feed(1);
            p.printSeparator();
            for (const QString &line : terminalLines)
                p.printText(line, style());
        }
        if (hasText(r.qrCodeData)) {
            p.feed(1);
            p.printSeparator();
            p.printText(QStringLiteral("RKSV Signatur:"), style(24, true, Align::Center));
            p.feed(1);
            p.printQrCode(*r.qrCodeData, 4, u'H');
        }
        p.feed(1);
        p.printSeparator();
        p.printText(r.receiptFooterText.value_or(QStringLiteral("Vielen Dank für Ihren Besuch!")),
                    style(24, true, Align::Center));
        if (hasText(r.companyWebsite))
            p.printText(*r.companyWebsite, style(24, false, Align::Center));
        p.feed(4);
        p.cut();
    } catch (const std::exception &e) {
        qCInfo(lcSunmi).noquote() << "printReceipt error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    qCInfo(lcSunmi).noquote() << "✅ Receipt printed";
    co_return true;
}

}  // namespace velquarin
