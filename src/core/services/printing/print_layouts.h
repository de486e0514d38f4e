#pragma once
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

// Every printed fact of a customer receipt ("Bon").
struct CustomerReceipt {
    std::optional<QString> address;      // street line under the title
    QString cityLine;                    // postcode and city
    std::optional<QString> companyName;  // the title; absent prints "VELQUARIN"
    std::optional<QString> phone;
    std::optional<QString> vatNumber;
    double subtotal = 0.0;
    double taxTotal = 0.0;
    double total = 0.0;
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
    std::optional<QString> customerName;
    std::optional<QString> customerCompany;
    std::optional<QString> customerStreet;
    std::optional<QString> customerCity;
    std::optional<QString> customerVatNumber;
    std::optional<QStringList> terminalReceiptLines;
};

// The ESC/POS streams of the network printer layouts. `logo` is a prepared
// receipt logo (see loadAndPrepareLogoImage) or a null image.
QByteArray buildKitchenTicket(const PrinterProfile &profile, const KitchenTicket &ticket);
QByteArray buildCustomerReceipt(const PrinterProfile &profile, const CustomerReceipt &receipt,
                                const QImage &logo = {});

// The drawer kick, sent alone: ESC p m 25 250 (a 50 ms pulse, a 500 ms
// pause), m = 0 for the pin setting 0 (connector pin 2), else 1 (pin 5).
QByteArray buildCashDrawerKick(int pin);

// One VAT group of a receipt: the rate in percent (rounded to 0.01) and the
// VAT contained in its lines' totals.
struct VatGroup {
    double percent = 0.0;
    double amount = 0.0;
};
// Groups in order of first appearance; lines without a positive rate belong
// to none.
QList<VatGroup> vatGroups(const QList<ReceiptItem> &items);

}  // namespace velquarin
