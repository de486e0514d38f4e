#pragma once
#include "models/ids.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velquarin {

// Readers of the booked invoice the checkout answers with, and the links
// built from it. Pure functions: the payment flow, the receipt and the QR
// page share them.

// A number as it is, or a text with a decimal comma or point; anything else
// (absent, another kind, a text that is not a number, a number beyond
// ±kMaxMoney as the strict reader refuses it) gives none.
std::optional<double> parseAmount(const QJsonValue &value);

// Sum of price × quantity over the object elements of "items" (price: the
// first present of "price", "unitPrice", "total"; quantity 1 when absent).
// A line or a sum beyond ±kMaxMoney makes it 0, as items without figures.
double calculateItemsTotal(const QJsonValue &items);

// The amount shown with the QR receipt: the answer's "total", else
// subtotal + tax, else the items' sum; less the voucher applied at the
// till, not below 0; two decimals with a point ("12.50").
QString qrAmount(const QJsonObject &answer, double voucherAmount);
// The same after a card-reader payment, whose booked amount holds the tip:
// less the tip and the voucher, not below 0; when the answer's figures give
// nothing while something was due, the amount due itself (it has the
// voucher off and holds no tip).
QString readerQrAmount(const QJsonObject &answer, double tip, double voucherAmount, double amountDue);

// "<server>/receipt/<invoice number>/<hash>": both parts as they are, the
// server's address unchanged. An empty hash raises "Receipt hash not
// available".
// The 40 hex digits that prove a receipt link: SHA-1 over the invoice number
// (without prefix), "-" and the build's receipt-link key, as the server
// computes it.
QString receiptLinkHash(const QString &invoiceNumber);
QString buildReceiptUrl(const QString &serverUrl, const QString &invoiceNumber, const QString &hash);

// The answer's "invoiceNumber" as text ("N/A" when absent).
QString invoiceNumberOf(const QJsonObject &answer);

// Percent-encoding as a URI component: UTF-8, only letters, digits and
// - _ . ! ~ * ' ( ) left as they are.
QString encodeUriComponent(const QString &text);

// The digital receipt's message and subject, and the link a channel opens
// ("whatsapp", "sms", "email"); none for any other channel (share sheet).
QString receiptMessage(const QString &invoiceNumber, const QString &receiptUrl);
QString receiptSubject(const QString &invoiceNumber);
std::optional<QString> channelLink(const QString &channel, const QString &message, const QString &subject);

}  // namespace velquarin
