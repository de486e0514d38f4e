#include "services/payment/checkout_receipt.h"

#include "config/api_config.h"
#include "network/api_error.h"
#include "services/printing/printer_provider.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/printer_service.h"
#include "services/printing/sunmi_printer_service.h"
#include "services/printing/usb_printer_service.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QJsonArray>

#include <algorithm>
#include <stdexcept>

VQ_LOGGER(lcCheckoutReceipt, "CheckoutScreen")

namespace velquarin {

namespace {

QString joinNonBlank(std::initializer_list<QString> parts)
{
    QStringList out;
    for (const QString &p : parts) {
        if (!p.trimmed().isEmpty())
            out.append(p.trimmed());
    }
    return out.join(u' ');
}

ReceiptItem answerLine(const QJsonValue &value)
{
    if (!value.isObject())
        throw JsonFormatError(QStringLiteral("Rechnungsposition ist kein Objekt"));
    const JsonReader r(value.toObject(), QStringLiteral("receipt item"));
    ReceiptItem item;
    item.productName = r.stringOr(QStringLiteral("productName"));
    item.quantity = int(r.intOr(QStringLiteral("quantity"), 1));
    item.unitPrice = r.doubleOr(QStringLiteral("unitPrice"), 0);
    item.total = r.optDouble(QStringLiteral("total")).value_or(item.quantity * item.unitPrice);
    item.notes = r.optString(QStringLiteral("notes"));
    QList<ReceiptSide> sides;
    for (const QJsonValue &m : r.optArray(QStringLiteral("modifiers")).value_or(QJsonArray())) {
        const JsonReader side(m.toObject(), QStringLiteral("receipt modifier"));
        const QString name = side.stringOr(QStringLiteral("name"));
        if (!name.isEmpty())
            sides.append(ReceiptSide{name, side.doubleOr(QStringLiteral("price"), 0)});
    }
    item.modifiers = sides;
    double rate = r.doubleOr(QStringLiteral("taxRate"), 0);
    if (rate <= 1)
        rate = roundHalfAwayFromZero(rate * 100, 4);  // 0.07 is 7, not 7.000000000000001
    item.taxRate = rate;
    item.originalTotal = r.optDouble(QStringLiteral("originalTotal"));
    item.lineDiscount = r.optDouble(QStringLiteral("lineDiscount"));
    return item;
}

ReceiptItem localLine(const CartItem &line)
{
    ReceiptItem item;
    item.productName = line.productName;
    item.quantity = int(line.quantity);
    item.unitPrice = line.price;
    double unit = line.price;
    QList<ReceiptSide> sides;
    for (const CartItemSide &s : line.sides.value_or(std::vector<CartItemSide>{})) {
        unit += s.price;
        sides.append(ReceiptSide{s.name, s.price});
    }
    item.total = unit * double(line.quantity);
    item.notes = line.notes;
    item.modifiers = sides;
    item.taxRate = line.tax;
    return item;
}

QString euroText(double amount) { return QString::asprintf("%.2f", amount).replace(u'.', u','); }

}  // namespace

QString receiptPaymentText(const QJsonObject &answer, const QString &paymentMethodName)
{
    const QJsonArray splits = answer.value(QStringLiteral("paymentSplits")).toArray();
    if (!splits.isEmpty()) {
        QStringList parts;
        for (const QJsonValue &v : splits) {
            const QJsonObject s = v.toObject();
            const QJsonValue name = s.value(QStringLiteral("paymentMethod"));
            parts.append((name.isString() ? name.toString() : QStringLiteral("Unbekannt")) + QStringLiteral(" €") +
                         euroText(s.value(QStringLiteral("amount")).toDouble(0)));
        }
        return parts.join(QStringLiteral(" + "));
    }
    return paymentMethodName.isEmpty() ? QStringLiteral("Unbekannt") : paymentMethodName;
}

CustomerReceipt checkoutReceipt(const QJsonObject &answer, const ReceiptContext &context, bool isDepositReturn,
                                const QString &serverUrl)
{
    const JsonReader r(answer, QStringLiteral("checkout answer"));
    CustomerReceipt receipt;

    const QJsonArray items = r.optArray(QStringLiteral("items")).value_or(QJsonArray());
    if (!items.isEmpty()) {
        for (const QJsonValue &v : items)
            receipt.items.append(answerLine(v));
    } else {
        qCInfo(lcCheckoutReceipt).noquote()
            << "WARNING: backend order items missing, falling back to local _cart snapshot";
        for (const CartItem &line : context.localLines)
            receipt.items.append(localLine(line));
    }

    const QString voucherCode = r.optString(QStringLiteral("voucherCode")).value_or(context.voucherCode.value_or(QString()));
    const double voucherDiscount = r.optDouble(QStringLiteral("voucherDiscount")).value_or(context.voucherAmount);
    if (voucherDiscount > 0) {
        ReceiptItem voucher;
        voucher.productName = voucherCode.isEmpty() ? QStringLiteral("Gutschein") : QStringLiteral("Gutschein ") + voucherCode;
        voucher.quantity = 1;
        voucher.unitPrice = -voucherDiscount;
        voucher.total = -voucherDiscount;
        voucher.notes = QStringLiteral("Einlösung");
        voucher.taxRate = 0;
        receipt.items.append(voucher);
    }

    receipt.subtotal = r.doubleOr(QStringLiteral("subtotal"), 0);
    receipt.taxTotal = r.doubleOr(QStringLiteral("tax"), 0);
    // A deposit return pays money out: its total is negative and printed as it is.
    const double total = r.doubleOr(QStringLiteral("total"), 0) - voucherDiscount;
    receipt.total = isDepositReturn ? total : std::max(total, 0.0);
    receipt.paymentMethod = receiptPaymentText(answer, context.paymentMethodName);

    receipt.receiptNumber = r.optString(QStringLiteral("invoiceNumber")).value_or(QStringLiteral("N/A"));
    const auto seat = r.optObject(QStringLiteral("seat"));
    receipt.tableName = seat ? JsonReader(*seat, QStringLiteral("seat")).stringOr(QStringLiteral("name"), QStringLiteral("Unbekannt"))
                             : QStringLiteral("Unbekannt");
    const auto staff = r.optObject(QStringLiteral("staff"));
    receipt.staffName = staff ? JsonReader(*staff, QStringLiteral("staff")).stringOr(QStringLiteral("name"), QStringLiteral("N/A"))
                              : QStringLiteral("N/A");
    if (const auto created = r.optString(QStringLiteral("createdAt"))) {
        receipt.time = QDateTime::fromString(*created, Qt::ISODateWithMs);
        if (!receipt.time.isValid())
            throw std::runtime_error(QStringLiteral("Ungültiges Datum: %1").arg(*created).toStdString());
        receipt.time = receipt.time.toLocalTime();
    } else {
        receipt.time = QDateTime::currentDateTime();
    }

    if (const auto branch = r.optObject(QStringLiteral("branch"))) {
        const JsonReader b(*branch, QStringLiteral("branch"));
        receipt.companyName = b.optString(QStringLiteral("name"));
        receipt.address = b.optString(QStringLiteral("address"));
        receipt.phone = b.optString(QStringLiteral("phone"));
        receipt.vatNumber = b.optString(QStringLiteral("uid"));
        receipt.cityLine = joinNonBlank({b.stringOr(QStringLiteral("zip")), b.stringOr(QStringLiteral("city"))});
    }
    receipt.showTableName = !context.kioskMode;
    if (const auto company = r.optObject(QStringLiteral("companySettings"))) {
        const JsonReader c(*company, QStringLiteral("companySettings"));
        receipt.companyWebsite = c.optString(QStringLiteral("website"));
        receipt.receiptFooterText = c.optString(QStringLiteral("receiptFooterText"));
    }
    if (const auto customer = r.optObject(QStringLiteral("customer"))) {
        const JsonReader c(*customer, QStringLiteral("customer"));
        receipt.customerName = joinNonBlank({c.stringOr(QStringLiteral("firstName")), c.stringOr(QStringLiteral("lastName"))});
        receipt.customerCompany = c.optString(QStringLiteral("companyName"));
        receipt.customerStreet = joinNonBlank({c.stringOr(QStringLiteral("street")), c.stringOr(QStringLiteral("houseNumber"))});
        receipt.customerCity = joinNonBlank({c.stringOr(QStringLiteral("zip")), c.stringOr(QStringLiteral("city"))});
        receipt.customerVatNumber = c.optString(QStringLiteral("vatNumber"));
    }
    receipt.isDepositReturn = isDepositReturn;
    if (const auto details = r.optObject(QStringLiteral("paymentDetails"))) {
        QStringList lines;
        for (const QJsonValue &v : details->value(QStringLiteral("receiptLines")).toArray()) {
            if (v.isString())
                lines.append(v.toString());
        }
        if (!lines.isEmpty())
            receipt.terminalReceiptLines = lines;
    }
    receipt.qrCodeData = r.optString(QStringLiteral("qrCodeData"));
    receipt.logoUrl = serverUrl + QStringLiteral("/api/pos/company-logo");
    return receipt;
}

QCoro::Task<PaymentNotice> printCheckoutReceipt(PrinterProviders &printers, QJsonObject answer, ReceiptContext context,
                                                bool isDepositReturn)
{
    const auto error = [](const QString &m) { return PaymentNotice{m, NoticeKind::Error, std::chrono::milliseconds(4000)}; };
    const auto done = [](const QString &m) { return PaymentNotice{m, NoticeKind::Success, std::chrono::milliseconds(2000)}; };
    try {
        CustomerReceipt receipt = checkoutReceipt(answer, context, isDepositReturn, ApiConfig::baseUrl());
        const QString deposit = QStringLiteral("Pfandretour-Bon wurde gedruckt");
        const QString normal = QStringLiteral("Bon wurde gedruckt");
        DevicePrinterChoice &selection = printers.devicePrinterChoice();

        if (SunmiPrinterService *sunmi = co_await selection.getSunmiIfSelected()) {
            receipt.logoUrl.reset();
            const bool ok = co_await sunmi->printReceipt(receipt);
            co_return ok ? done((isDepositReturn ? deposit : normal) + QStringLiteral(" (Sunmi)"))
                         : error(QStringLiteral("Sunmi Druckfehler"));
        }
        if (UsbPrinterService *usb = co_await selection.getUsbIfSelected()) {
            receipt.logoUrl.reset();
            const JsonReader printer(answer.value(QStringLiteral("printer")).toObject(), QStringLiteral("printer"));
            const auto modelName = printer.optString(QStringLiteral("model"));
            const PrinterModel model =
                modelName ? printerModelFromName(modelName) : printers.settings().printerModel();
            const bool ok = co_await usb->printReceipt(receipt, model);
            co_return ok ? done((isDepositReturn ? deposit : normal) + QStringLiteral(" (USB)"))
                         : error(QStringLiteral("USB Druckfehler"));
        }
        co_await selection.getBluetoothIfSelected();

        const JsonReader printer(answer.value(QStringLiteral("printer")).toObject(), QStringLiteral("printer"));
        const auto ip = printer.optString(QStringLiteral("ipAddress"));
        const auto model = printer.optString(QStringLiteral("model"));
        const int port = int(printer.intOr(QStringLiteral("port"), 9100));
        const auto selected = co_await selection.getNetworkPrinter(ip, model, port);
        if (!selected)
            co_return PaymentNotice{QStringLiteral("Kein Drucker konfiguriert"), NoticeKind::Warning,
                                    std::chrono::milliseconds(4000)};
        PrinterService service(printers.hub(), selected->ipAddress, selected->port, selected->model);
        const bool ok = co_await service.printReceipt(receipt);
        co_return ok ? done(normal) : error(QStringLiteral("Druckfehler - Drucker nicht erreichbar"));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcCheckoutReceipt).noquote() << "Error printing receipt:" << text;
        co_return error(QStringLiteral("Fehler beim Drucken: ") + text);
    }
}

}  // namespace velquarin
