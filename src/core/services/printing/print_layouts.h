#pragma once
#include "services/printing/closing_report.h"
#include "services/printing/printer_model.h"
#include "services/printing/receipt_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QStringList>

#include <optional>

namespace velquarin {

// A kitchen, bar or cancellation ticket. The title names the ticket's kind
// ("KÜCHE", "*** STORNO THEKE ***", ...); it is never printed, but a title
// holding "STORNO" (any case) puts a "STORNO" line on top.
struct KitchenTicket {
    QList<ReceiptItem> items;
    QString staffName;
    QString tableName;
    QDateTime time;
    QString title;
    bool showTableName = true;
};

// One VAT group of a receipt: the rate in percent (rounded to 0.01) and the
// VAT contained in its lines' totals.
struct VatGroup {
    double percent = 0.0;
    double amount = 0.0;
};

// Every printed fact of a customer receipt ("Bon").
struct CustomerReceipt {
    std::optional<QString> address;      // street line under the title
    QString cityLine;                    // postcode and city
    std::optional<QString> companyName;  // the title; absent prints "VELQUARIN"
    std::optional<QString> phone;
    std::optional<QString> vatNumber;
    double subtotal = 0.0;
    double taxTotal = 0.0;
    // The VAT per rate of a booked bill (see bookedVatGroups), adding up to
    // `taxTotal`; without it the lines' rates and totals give it.
    std::optional<QList<VatGroup>> vatByRate;
    double total = 0.0;
    // The guest's tip on top of `total`: printed as its own line and
    // included in what the receipt says was paid.
    double tip = 0.0;
    // What a value voucher paid of the bill (its line is among the items
    // and `total` is what was left to pay): printed beside the payment.
    double voucherPaid = 0.0;
    QString receiptNumber;
    QList<ReceiptItem> items;
    QString paymentMethod;
    QString staffName;
    QString tableName;
    QDateTime time;

    std::optional<QString> qrCodeData;  // fiscal signature, printed as QR code
    std::optional<QString> logoUrl;     // "dev" prints the bundled logo
    std::optional<QString> companyWebsite;
    std::optional<QString> receiptFooterText;
    bool showTableName = true;
    bool isDepositReturn = false;
    // A reprint of a cancelled invoice: it says so at its head and in place
    // of what was paid, so no guest takes it for a paid bill.
    bool isCanceled = false;
    std::optional<QString> customerName;
    std::optional<QString> customerCompany;
    std::optional<QString> customerStreet;
    std::optional<QString> customerCity;
    std::optional<QString> customerVatNumber;
    std::optional<QStringList> terminalReceiptLines;
};

// Where a customer receipt prints. The OS queue printer writes amounts
// with a decimal point, has no line-discount line and writes the deposit
// return's amount as a totals line; it never gets a logo.
enum class ReceiptVariant { Network, OsQueue };

// The ESC/POS streams of the printer layouts. `logo` is a prepared receipt
// logo (see loadAndPrepareLogoImage) or a null image. A kitchen ticket is
// the same on the network and the OS queue printer.
QByteArray buildKitchenTicket(const PrinterProfile &profile, const KitchenTicket &ticket);
QByteArray buildCustomerReceipt(const PrinterProfile &profile, const CustomerReceipt &receipt,
                                const QImage &logo = {}, ReceiptVariant variant = ReceiptVariant::Network);

// The closing report (day or interim closing). Raises when a period bound
// is not a date.
QByteArray buildClosingReport(const PrinterProfile &profile, const ClosingReport &report,
                              const ClosingMoneyStyle &money);

// "KARTENZAHLUNG" over ready-made lines (a card terminal's receipt). The
// network printer writes them through the text path with its own rule; the
// OS queue printer writes them through the code page with a 48-dash rule.
QByteArray buildTextLinesReceipt(const PrinterProfile &profile, const QStringList &lines, ReceiptVariant variant);

// The OS queue printer's test page, written byte by byte without the
// builder, its texts in code page 858 (selected with ESC t 19) like every
// other document. `printer` (queue name, port) only while a printer is
// connected.
QByteArray buildUsbTestPage(const std::optional<QPair<QString, QString>> &printer, const QString &platform,
                            const QTime &time);

// The drawer kick, sent alone: ESC p m 25 250 (a 50 ms pulse, a 500 ms
// pause), m = 0 for the pin setting 0 (connector pin 2), else 1 (pin 5).
QByteArray buildCashDrawerKick(int pin);

// Groups in order of first appearance; lines without a positive rate belong
// to none.
QList<VatGroup> vatGroups(const QList<ReceiptItem> &items);
// The VAT per rate of a booked bill, in ascending order of rate: its lines
// (before the bill's discount) with the booked net `subtotal` and VAT
// `tax`, the discount spread over the rates (vatBreakdown). The rates add
// up to `tax`.
QList<VatGroup> bookedVatGroups(const QList<ReceiptItem> &lines, double subtotal, double tax);
// The VAT lines of a customer receipt: "MwSt:" with the caller's total when
// no line has a rate; the one rate's sum; or "MwSt gesamt:" and each rate in
// ascending order. The groups are `byRate` when given, else vatGroups(items).
QList<QPair<QString, double>> vatTotalsLines(const QList<ReceiptItem> &items, double taxTotal,
                                             const std::optional<QList<VatGroup>> &byRate = std::nullopt);

}  // namespace velquarin
