#pragma once
#include "models/terminal_identity.h"
#include "models/ids.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// One line of a booked invoice.
struct OrderItem {
    std::optional<QString> productId;
    QString productName;
    double quantity = 0;  // fractions allowed
    double unitPrice = 0;
    double total = 0;
    double tax = 0;
    double taxRate = 0;  // a fraction: 0.19; the reader turns a percent (19) into one
    std::optional<QString> notes;
    std::optional<double> originalTotal;  // line total before its discount
    std::optional<double> lineDiscount;
    // The names of its sides and modifiers ("modifiers": [{"name", "price"}]),
    // so the history shows the rice that came with the schnitzel.
    std::vector<QString> sides;

    static OrderItem fromJson(const QJsonObject &json);
    // The discount fields are not written.
    QJsonObject toJson() const;
    // "2" for whole quantities, else up to three decimals with a comma: "1,5".
    QString quantityLabel() const;
    bool operator==(const OrderItem &) const = default;
};

// One part of a split payment: the method's name and the amount it paid.
struct OrderPaymentPart {
    QString method;
    double amount = 0;
    bool operator==(const OrderPaymentPart &) const = default;
};

// A booked invoice as the invoice history lists it.
struct Order {
    QString id;
    SeatId seatId;
    // The table's cart the invoice booked.
    std::optional<QString> cartId;
    QString sectionId;
    QString seatName;
    QString sectionName;
    QString invoiceNumber;
    QString invoicePrefix;
    double subtotal = 0;
    double tax = 0;
    double total = 0;
    double tip = 0;
    bool isPaid = false;
    bool isCanceled = false;
    std::optional<QString> cancelReason;
    QString paymentMethod;
    QString staffName;
    QString createdAt;
    std::optional<QString> completedAt;
    std::vector<OrderItem> items;
    std::optional<QString> voucherCode;
    std::optional<double> voucherDiscount;
    std::optional<QString> voucherKind;
    // The parts of a split payment ("paymentSplits"); empty when one method paid.
    std::vector<OrderPaymentPart> paymentSplits;
    // The card terminal's receipt number ("transactionCode", text or number)
    // and the provider that took it ("paymentDetails"."provider").
    std::optional<QString> transactionCode;
    std::optional<QString> paymentProvider;
    // The terminal that took it, as the payment details name it.
    TerminalIdentity terminal;

    static Order fromJson(const QJsonObject &json);

    QString fullInvoiceNumber() const { return invoicePrefix + invoiceNumber; }
    // `createdAt` in the device's local time; raises JsonFormatError when it
    // is not an ISO-8601 time.
    QDateTime createdAtDate() const;
    bool isPercentageVoucher() const { return voucherKind == QLatin1String("percentage"); }
    // What is left to pay after a value voucher, never below 0; a
    // percentage voucher is already part of `total`.
    double payableTotal() const;
};

// A payment method as the invoice corrections offer it. The list must say
// "isCash", "isCard" and "isDefault" of each (booleans), though only id and
// name are kept.
struct OrderPaymentMethod {
    QString id;
    QString name;
    static OrderPaymentMethod fromJson(const QJsonObject &json);
    bool operator==(const OrderPaymentMethod &) const = default;
};

}  // namespace velquarin
