/*
 * Builds the customer's receipt from the checkout's answer and sends it to the printer.
 * checkoutReceipt fills the receipt step by step: goods from the answer or else from the till's
 * own cart lines, then the voucher line, the sums and VAT, and last the head and customer data.
 * Its helpers turn single JSON parts into lines and texts. Figures or dates that cannot be
 * accepted raise an exception; printCheckoutReceipt catches it and answers with an error notice,
 * while a direct caller of checkoutReceipt has to catch it itself.
 */
#include "services/payment/checkout_receipt.h"

#include "config/api_config.h"
#include "error/domain_error.h"
#include "network/api_error.h"
#include "services/printing/print_layouts.h"
#include "services/printing/receipt_printer.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

VQ_LOGGER(lcCheckoutReceipt, "CheckoutScreen")

namespace velquarin {

namespace {

// Blank parts leave no stray space: an empty zip with the city "Wien" gives "Wien". When all parts
// are blank the result is an empty text.
QString joinNonBlank(std::initializer_list<QString> parts)
{
    QStringList out;
    for (const QString &p : parts) {
        if (!p.trimmed().isEmpty())
            out.append(p.trimmed());
    }
    return out.join(u' ');
}

// A line that is no object fails the whole receipt instead of being skipped, since a receipt short
// of a line would not match its total.
ReceiptItem answerLine(const QJsonValue &value)
{
    if (!value.isObject())
        throw JsonFormatError(QStringLiteral("Rechnungsposition ist kein Objekt"));
    const JsonReader r(value.toObject(), QStringLiteral("receipt item"));
    ReceiptItem item;
    item.productName = r.stringOr(QStringLiteral("productName"));
    item.quantity = double(r.quantityOr(QStringLiteral("quantity"), 1));
    item.unitPrice = r.doubleOr(QStringLiteral("unitPrice"), 0);
    // A line comes to no more than an amount may, whatever total it names:
    // the bill's sums are then sums of bounded amounts.
    const double priced = r.bounded(QStringLiteral("quantity × unitPrice"), item.quantity * item.unitPrice);
    item.total = r.optDouble(QStringLiteral("total")).value_or(priced);
    item.notes = r.optString(QStringLiteral("notes"));
    QList<ReceiptSide> sides;
    // Modifiers are read more leniently than lines: an element that is no object becomes an empty
    // one, has no name and is dropped.
    for (const QJsonValue &m : r.optArray(QStringLiteral("modifiers")).value_or(QJsonArray())) {
        const JsonReader side(m.toObject(), QStringLiteral("receipt modifier"));
        const QString name = side.stringOr(QStringLiteral("name"));
        if (!name.isEmpty())
            sides.append(ReceiptSide{name, side.doubleOr(QStringLiteral("price"), 0)});
    }
    item.modifiers = sides;
    double rate = r.doubleOr(QStringLiteral("taxRate"), 0);
    // The answer may give the rate as a fraction or in percent. Up to and including 1 it is taken
    // as a fraction, so 0.19 becomes 19, while 19 stays as it is.
    if (rate <= 1)
        rate = roundHalfAwayFromZero(rate * 100, 4);  // 0.07 is 7, not 7.000000000000001
    item.taxRate = rate;
    item.originalTotal = r.optDouble(QStringLiteral("originalTotal"));
    item.lineDiscount = r.optDouble(QStringLiteral("lineDiscount"));
    return item;
}

// Stands in for answerLine when the answer has no lines. The tax rate is copied without
// answerLine's conversion of fractions, so the cart line must hold it in percent.
ReceiptItem localLine(const CartItem &line)
{
    ReceiptItem item;
    item.productName = line.productName;
    item.quantity = double(line.quantity);
    item.unitPrice = line.price;
    double unit = line.price;
    QList<ReceiptSide> sides;
    for (const CartItemSide &s : line.sides.value_or(std::vector<CartItemSide>{})) {
        unit += s.price;
        sides.append(ReceiptSide{s.name, s.price});
    }
    // The sides' prices are part of the line's total but not of unitPrice: 2 × 5.00 with a side of
    // 1.00 shows a unit price of 5.00 and a total of 12.00.
    item.total = unit * double(line.quantity);
    item.notes = line.notes;
    item.modifiers = sides;
    item.taxRate = line.tax;
    return item;
}

QString euroText(double amount) { return QString::asprintf("%.2f", amount).replace(u'.', u','); }

}  // namespace

// Expects the discount as a positive figure and negates it: a voucher of 5.00 becomes a line of
// -5.00, so the lines add up to the bill less the voucher.
ReceiptItem voucherReceiptLine(const QString &code, double discount)
{
    ReceiptItem voucher;
    voucher.productName = code.isEmpty() ? QStringLiteral("Gutschein") : QStringLiteral("Gutschein ") + code;
    voucher.quantity = 1;
    voucher.unitPrice = -discount;
    voucher.total = -discount;
    voucher.notes = QStringLiteral("Einlösung");
    voucher.taxRate = 0;
    return voucher;
}

// No details, no lines and lines without any text all give none, so a caller has one case to test.
// Empty texts are kept, as blank lines of the slip.
std::optional<QStringList> terminalReceiptLines(const QJsonObject &answer)
{
    const auto details = JsonReader(answer, QStringLiteral("checkout answer")).optObject(QStringLiteral("paymentDetails"));
    if (!details)
        return std::nullopt;
    QStringList lines;
    for (const QJsonValue &v : details->value(QStringLiteral("receiptLines")).toArray()) {
        if (v.isString())
            lines.append(v.toString());
    }
    return lines.isEmpty() ? std::nullopt : std::optional<QStringList>(lines);
}

// Splits in the answer go before the method's name. Two of them read like "Bar €10,00 + Karte
// €5,50"; a split without a readable name is listed as "Unbekannt" with its amount.
QString receiptPaymentText(const QJsonObject &answer, const QString &paymentMethodName)
{
    const QJsonArray splits = answer.value(QStringLiteral("paymentSplits")).toArray();
    if (!splits.isEmpty()) {
        QStringList parts;
        for (const QJsonValue &v : splits) {
            const QJsonObject s = v.toObject();
            const QJsonValue name = s.value(QStringLiteral("paymentMethod"));
            // An amount of another kind counts 0; a number beyond the
            // amounts' bound fails the receipt as any other figure would.
            const QJsonValue amount = s.value(QStringLiteral("amount"));
            const double paid =
                amount.isDouble() ? JsonReader(s, QStringLiteral("payment split")).requireMoney(QStringLiteral("amount")) : 0.0;
            parts.append((name.isString() ? name.toString() : QStringLiteral("Unbekannt")) + QStringLiteral(" €") +
                         euroText(paid));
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
        double billed = 0;
        for (const QJsonValue &v : items) {
            receipt.items.append(answerLine(v));
            // Summed without signs, so that large lines of opposite sign cannot cancel out and
            // pass the bound: 60 and -60 count as 120.
            billed += std::fabs(receipt.items.back().total);
        }
        r.bounded(QStringLiteral("items"), billed);
    } else {
        qCInfo(lcCheckoutReceipt).noquote()
            << "WARNING: backend order items missing, falling back to local _cart snapshot";
        for (const CartItem &line : context.localLines)
            receipt.items.append(localLine(line));
    }

    // Copied before the voucher line is appended: the VAT groups below are worked out from the
    // goods alone, and the later append does not touch this copy.
    const QList<ReceiptItem> goods = receipt.items;
    const QString voucherCode = r.optString(QStringLiteral("voucherCode")).value_or(context.voucherCode.value_or(QString()));
    // The answer's voucher is a percentage the booking took off; a value
    // voucher is redeemed by the till and pays part of the bill.
    const std::optional<double> bookedDiscount = r.optDouble(QStringLiteral("voucherDiscount"));
    // A discount named by the answer wins over the till's amount even when it is 0; in that case
    // no voucher line is added.
    const double voucherDiscount = bookedDiscount.value_or(context.voucherAmount);
    if (voucherDiscount > 0)
        receipt.items.append(voucherReceiptLine(voucherCode, voucherDiscount));

    // A missing subtotal or tax counts 0 here. Only a tax that is really present leads to the VAT
    // groups below.
    receipt.subtotal = r.doubleOr(QStringLiteral("subtotal"), 0);
    receipt.taxTotal = r.doubleOr(QStringLiteral("tax"), 0);
    // The booked VAT per rate: the lines before the voucher line, with the
    // bill's discount spread over them.
    if (r.optDouble(QStringLiteral("tax")))
        receipt.vatByRate = bookedVatGroups(goods, receipt.subtotal, receipt.taxTotal);
    // A deposit return pays money out: its total is negative and printed as it is.
    const double total = r.doubleOr(QStringLiteral("total"), 0) - voucherDiscount;
    // A total of 42.90 less a voucher of 50.00 would be -7.10 and is shown as 0, whereas a deposit
    // return of -3.50 stays negative.
    receipt.total = isDepositReturn ? total : std::max(total, 0.0);
    if (!isDepositReturn) {
        // Only a voucher redeemed by the till counts as a payment, and only up to the bill: 50.00
        // on a bill of 42.90 pays 42.90. A percentage already booked is left out.
        if (!bookedDiscount && voucherDiscount > 0)
            receipt.voucherPaid = std::min(voucherDiscount, std::max(r.doubleOr(QStringLiteral("total"), 0), 0.0));
        receipt.tip = std::max(r.doubleOr(QStringLiteral("tip"), 0), 0.0);
    }
    receipt.paymentMethod = receiptPaymentText(answer, context.paymentMethodName);

    receipt.receiptNumber = r.optString(QStringLiteral("invoiceNumber")).value_or(QStringLiteral("N/A"));
    // A missing seat and a seat without a name give the same placeholder; the staff below are
    // handled alike.
    const auto seat = r.optObject(QStringLiteral("seat"));
    receipt.tableName = seat ? JsonReader(*seat, QStringLiteral("seat")).stringOr(QStringLiteral("name"), QStringLiteral("Unbekannt"))
                             : QStringLiteral("Unbekannt");
    const auto staff = r.optObject(QStringLiteral("staff"));
    receipt.staffName = staff ? JsonReader(*staff, QStringLiteral("staff")).stringOr(QStringLiteral("name"), QStringLiteral("N/A"))
                              : QStringLiteral("N/A");
    if (const auto created = r.optString(QStringLiteral("createdAt"))) {
        // A time with an offset or "Z" is converted to the till's zone, so 18:30Z prints as 20:30
        // at UTC+2. One without either is taken by Qt as local time and stays unchanged.
        receipt.time = QDateTime::fromString(*created, Qt::ISODateWithMs);
        // An unreadable date stops the receipt rather than falling back to the current time, which
        // is used only when the answer names no date.
        if (!receipt.time.isValid())
            throw DomainError(QStringLiteral("Ungültiges Datum: %1").arg(*created));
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
    // The table's name is filled in above in either case; kiosk mode only keeps it from being
    // shown.
    receipt.showTableName = !context.kioskMode;
    if (const auto company = r.optObject(QStringLiteral("companySettings"))) {
        const JsonReader c(*company, QStringLiteral("companySettings"));
        receipt.companyWebsite = c.optString(QStringLiteral("website"));
        receipt.receiptFooterText = c.optString(QStringLiteral("receiptFooterText"));
    }
    if (const auto customer = r.optObject(QStringLiteral("customer"))) {
        const JsonReader c(*customer, QStringLiteral("customer"));
        // Name, street and city are joined from parts that may each be missing, so a customer
        // known only by company gets an empty name here.
        receipt.customerName = joinNonBlank({c.stringOr(QStringLiteral("firstName")), c.stringOr(QStringLiteral("lastName"))});
        receipt.customerCompany = c.optString(QStringLiteral("companyName"));
        receipt.customerStreet = joinNonBlank({c.stringOr(QStringLiteral("street")), c.stringOr(QStringLiteral("houseNumber"))});
        receipt.customerCity = joinNonBlank({c.stringOr(QStringLiteral("zip")), c.stringOr(QStringLiteral("city"))});
        receipt.customerVatNumber = c.optString(QStringLiteral("vatNumber"));
    }
    receipt.isDepositReturn = isDepositReturn;
    receipt.terminalReceiptLines = terminalReceiptLines(answer);
    receipt.qrCodeData = r.optString(QStringLiteral("qrCodeData"));
    // The path is appended directly, so serverUrl must not end in a slash.
    receipt.logoUrl = serverUrl + QStringLiteral("/api/pos/company-logo");
    return receipt;
}

// Answer and context are taken by value because the coroutine may suspend while printing and must
// not depend on the caller's copies. The printers are only referenced and have to outlive the
// task.
QCoro::Task<PaymentNotice> printCheckoutReceipt(PrinterProviders &printers, QJsonObject answer, ReceiptContext context,
                                                bool isDepositReturn, std::function<void()> sending)
{
    const auto error = [](const QString &m) { return PaymentNotice{m, MessageKind::Error, std::chrono::milliseconds(4000)}; };
    const auto done = [](const QString &m) { return PaymentNotice{m, MessageKind::Success, std::chrono::milliseconds(2000)}; };
    try {
        // The receipt is complete before the printer is addressed, so an answer that cannot be
        // read prints nothing at all, not half a receipt.
        CustomerReceipt receipt = checkoutReceipt(answer, context, isDepositReturn, ApiConfig::baseUrl());
        const ReceiptPrinter::BranchPrinter printer =
            ReceiptPrinter::BranchPrinter::fromJson(answer.value(QStringLiteral("printer")).toObject());
        ReceiptPrinter::Options options;
        options.sending = std::move(sending);
        ReceiptPrinter receipts(printers);
        const ReceiptPrinter::Outcome outcome = co_await receipts.print(std::move(receipt), printer, options);
        using Result = ReceiptPrinter::Outcome::Result;
        // Checked before printed(), so that a till without a printer gets a warning about its
        // setup and not the message of a failed print.
        if (outcome.result == Result::NoPrinter)
            co_return PaymentNotice{QStringLiteral("Kein Drucker konfiguriert"), MessageKind::Warning,
                                    std::chrono::milliseconds(4000)};
        const bool ok = outcome.printed();
        // For the system's print queue the notices say USB, and only there does a deposit return
        // have a success text of its own.
        if (outcome.device == ReceiptPrinter::Device::OsQueue) {
            const QString printed = isDepositReturn ? QStringLiteral("Pfandretour-Bon wurde gedruckt (USB)")
                                                    : QStringLiteral("Bon wurde gedruckt (USB)");
            co_return ok ? done(printed) : error(QStringLiteral("USB Druckfehler"));
        }
        co_return ok ? done(QStringLiteral("Bon wurde gedruckt")) : error(QStringLiteral("Druckfehler - Drucker nicht erreichbar"));
    } catch (...) {
        // Catches failures of building the receipt as well as of printing it. The caller thus gets
        // a notice to show, with the reason in it, and no exception.
        const QString text = errorText(std::current_exception());
        qCWarning(lcCheckoutReceipt).noquote() << "Error printing receipt:" << text;
        co_return error(QStringLiteral("Fehler beim Drucken: ") + text);
    }
}

}  // namespace velquarin
