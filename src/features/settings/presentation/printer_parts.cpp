/*
 * Turns the state of the printer tab into what its three cards draw, and passes their button
 * presses back to it. The getters read the tab anew on each call and keep no copy, so a card is
 * current once changed() makes QML read its properties again. Both signals of the tab, for its own
 * values and for the branch's details, end in that one changed(). Without a tab the getters fall
 * back to empty values and the buttons do nothing.
 */
#include "settings/presentation/printer_parts.h"



namespace velquarin {

void PrinterCardPart::setPrinter(PrinterSettingsState *printer)
{
    if (!setHost(printer))
        return;
    if (printer) {
        connect(printer, &PrinterSettingsState::changed, this, &PrinterCardPart::changed);
        connect(printer, &PrinterSettingsState::backendChanged, this, &PrinterCardPart::changed);
    }
    emit printerChanged();
    emit changed();
}

// ---- the branch's printer ----

BackendPrinterPart::Status BackendPrinterPart::status() const
{
    const auto *details = printer() ? printer()->watchedBranchDetails() : nullptr;
    if (!details)
        return Status::NoBranch;
    // Loading counts only while there is nothing to show: a reload over an earlier value falls
    // through, so the card keeps its rows.
    if (details->isLoading() && !details->value())
        return Status::Loading;
    if (details->hasError())
        return Status::Error;
    const auto value = details->value();
    // The value is optional twice: the outer one is empty until a load has delivered, the inner
    // one when the details hold nothing. Both end as NoPrinter.
    return branchPrinterOf(value ? *value : std::nullopt) ? Status::Data : Status::NoPrinter;
}

QString BackendPrinterPart::error() const
{
    const auto *details = printer() ? printer()->watchedBranchDetails() : nullptr;
    if (!details || !details->hasError())
        return {};
    // The error is stored as an exception pointer, so rethrowing it is the way to its text. One
    // not derived from std::exception gives an empty text, while status() still says Error.
    try {
        std::rethrow_exception(details->error());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

QString BackendPrinterPart::heading() const
{
    const auto *details = printer() ? printer()->watchedBranchDetails() : nullptr;
    if (!details)
        return {};
    const auto &value = details->value();
    // This name comes from the details themselves, so it is the branch's; rows() reads the same
    // key from the printer object inside them.
    const auto name = value && *value ? branchPrinterText(**value, QStringLiteral("name")) : std::nullopt;
    return QStringLiteral("Backend-Drucker (%1)").arg(name.value_or(QStringLiteral("Standort")));
}

QVariantList BackendPrinterPart::rows() const
{
    const auto *details = printer() ? printer()->watchedBranchDetails() : nullptr;
    if (!details)
        return {};
    const auto &value = details->value();
    // From here on the local hides the method printer() of the base class.
    const auto printer = branchPrinterOf(value ? *value : std::nullopt);
    if (!printer)
        return {};
    const auto row = [](const QString &label, const QString &text) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), text}};
    };
    const auto name = branchPrinterText(*printer, QStringLiteral("name"));
    const auto ip = branchPrinterText(*printer, QStringLiteral("ipAddress"));
    const auto model = branchPrinterText(*printer, QStringLiteral("model"));
    return {row(QStringLiteral("Name"), name.value_or(QStringLiteral("—"))),
            row(QStringLiteral("IP-Adresse"), ip.value_or(QStringLiteral("—"))),
            row(QStringLiteral("Port"), QString::number(branchPrinterPort(*printer))),
            row(QStringLiteral("Modell"), model ? PrinterSettingsState::modelLabel(printerModelFromName(model))
                                                : QStringLiteral("TM-M30 (Default)"))};
}

// ---- the queues of this device ----

QVariantList QueuePrinterPart::printers() const
{
    // Keeps the order of usbPrinters(), because connectTo() hands the row back as an index into
    // that same list.
    QVariantList rows;
    if (!printer())
        return rows;
    for (const UsbPrinterDevice &d : printer()->usbPrinters())
        rows.append(QVariantMap{{QStringLiteral("name"), d.name},
                                {QStringLiteral("driverName"), d.driverName},
                                {QStringLiteral("portName"), d.portName}});
    return rows;
}

void QueuePrinterPart::scan()
{
    if (printer())
        printer()->scanUsb();
}

void QueuePrinterPart::connectTo(int row)
{
    if (printer())
        printer()->connectUsb(row);
}

void QueuePrinterPart::test()
{
    if (printer())
        printer()->testUsb();
}

void QueuePrinterPart::disconnectPrinter()
{
    if (printer())
        printer()->disconnectUsb();
}

// ---- Bluetooth ----

void BluetoothPrinterPart::startScan()
{
    if (printer())
        printer()->startBluetoothScan();
}

void BluetoothPrinterPart::test()
{
    if (printer())
        printer()->testBluetooth();
}

void BluetoothPrinterPart::disconnectPrinter()
{
    if (printer())
        printer()->disconnectBluetooth();
}

}  // namespace velquarin
