#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

struct ManualDiscount {
    QString kind;
    double value = 0;
};

struct PaymentSplit {
    QString paymentId;
    double amount = 0;
};

// One checkout: what is paid, how, and by whom. Optional parts left absent
// are not sent.
struct CheckoutRequest {
    QString seat;     // the last path segment of the seat id
    QString payment;  // the payment method id; "none" for a special booking
    std::optional<QString> cartId;
    std::optional<QString> checkoutStaffId;
    std::optional<QString> customerId;
    std::optional<QJsonArray> splitItems;  // the lines paid by this part of a split bill
    std::optional<QString> transactionCode;
    std::optional<double> tipAmount;
    std::optional<std::vector<PaymentSplit>> paymentSplits;
    std::optional<QString> voucherCode;
    std::optional<ManualDiscount> manualDiscount;
    std::optional<QJsonObject> paymentDetails;  // "provider", "statusInformation", "receiptLines"
    // A card payment: what the terminal charged (tip included), so the
    // server books no bill the charge does not cover.
    std::optional<double> chargedAmount;
    // What a value voucher, redeemed after the booking, pays of the bill
    // (any payment with one): the invoice keeps it for the closings.
    std::optional<double> valueVoucherAmount;
    // One key per checkout attempt; a retry of the same attempt passes the
    // same key so the server books it once. Empty: a new key is made.
    QString idempotencyKey;
};

}  // namespace velquarin
