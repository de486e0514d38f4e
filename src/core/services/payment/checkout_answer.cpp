/*
 * Reads amounts and the invoice number out of the JSON answer to a checkout and builds the texts
 * and links of the digital receipt. parseAmount reads one figure, bookedAmount picks the bill's
 * amount from the figures present, and the two QR functions take the deductions off and format the
 * rest. On the link side the hash goes into the URL, the URL into the message and the message into
 * a channel's link, each step fed by its caller. No state is kept between calls.
 */
#include "services/payment/checkout_answer.h"

#include "config/build_config.h"
#include "error/domain_error.h"
#include "utils/money.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace velquarin {

std::optional<double> parseAmount(const QJsonValue &value)
{
    double v = 0;
    if (value.isDouble()) {
        v = value.toDouble();
    } else if (value.isString()) {
        QString text = value.toString().trimmed();
        // Every comma becomes a point, so "12,50" reads as 12.5, while "1.234,50" becomes
        // "1.234.50", which is no number and gives none.
        text.replace(u',', u'.');
        bool ok = false;
        v = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::fabs(v) <= kMaxMoney ? std::optional(v) : std::nullopt;
}

double calculateItemsTotal(const QJsonValue &items)
{
    if (!items.isArray())
        return 0;
    double sum = 0;
    for (const QJsonValue &v : items.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject item = v.toObject();
        double price = 0;
        // The first key present decides, even when its value cannot be read: a "price" of null
        // counts 0 and "unitPrice" is not tried.
        for (const char *key : {"price", "unitPrice", "total"}) {
            if (item.contains(QLatin1String(key))) {
                price = parseAmount(item.value(QLatin1String(key))).value_or(0);
                break;
            }
        }
        const double quantity = parseAmount(item.value(QStringLiteral("quantity"))).value_or(1);
        // A line, or the lines together, beyond what an amount may be are
        // no figure to show: the items give nothing, as an answer without them.
        sum += price * quantity;
        if (!(std::fabs(price * quantity) <= kMaxMoney && std::fabs(sum) <= kMaxMoney))
            return 0;
    }
    return sum;
}

namespace {

// The booked amount: "total", else subtotal + tax, else the items' sum.
double bookedAmount(const QJsonObject &answer)
{
    const std::optional<double> total = parseAmount(answer.value(QStringLiteral("total")));
    // A total of 0 or less counts as not given: total 0 with subtotal 10.00 and tax 1.90 gives
    // 11.90.
    if (total && *total > 0)
        return *total;
    const double subtotal = parseAmount(answer.value(QStringLiteral("subtotal"))).value_or(0);
    const double tax = parseAmount(answer.value(QStringLiteral("tax"))).value_or(0);
    return subtotal + tax > 0 ? subtotal + tax : calculateItemsTotal(answer.value(QStringLiteral("items")));
}

QString twoDecimals(double amount) { return QString::asprintf("%.2f", std::max(amount, 0.0)); }

}  // namespace

QString qrAmount(const QJsonObject &answer, double voucherAmount)
{
    return twoDecimals(bookedAmount(answer) - voucherAmount);
}

QString readerQrAmount(const QJsonObject &answer, double tip, double voucherAmount, double amountDue)
{
    // Total 23.00 with tip 2.00 and voucher 5.00 gives 16.00. The clamp turns a shortfall into
    // exactly 0, which the comparison below relies on.
    const double amount = std::max(bookedAmount(answer) - tip - voucherAmount, 0.0);
    // The amount due has the voucher off and no tip in it: taken as it is.
    if (amount == 0 && amountDue > 0)
        return twoDecimals(amountDue);
    return twoDecimals(amount);
}

QString receiptLinkHash(const QString &invoiceNumber)
{
    // Order, separator and encoding are all part of the hashed bytes: changing one of them yields
    // another hash and breaks the link.
    const QByteArray text = (invoiceNumber + u'-' + QLatin1String(build::kReceiptLinkKey)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
}

QString buildReceiptUrl(const QString &serverUrl, const QString &invoiceNumber, const QString &hash)
{
    if (hash.isEmpty())
        throw DomainError("Receipt hash not available");
    return serverUrl + QStringLiteral("/receipt/") + invoiceNumber + u'/' + hash;
}

QString invoiceNumberOf(const QJsonObject &answer)
{
    const QJsonValue v = answer.value(QStringLiteral("invoiceNumber"));
    if (v.isString())
        return v.toString();
    // Converted as an integer, since a double printed by QString::number would turn 1234567 into
    // "1.23457e+06".
    if (v.isDouble())
        return QString::number(v.toInteger());
    return QStringLiteral("N/A");
}

QString encodeUriComponent(const QString &text)
{
    // "&", "=" and line breaks are encoded, so a text cannot end its query parameter early.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

QString receiptMessage(const QString &invoiceNumber, const QString &receiptUrl)
{
    // Both values go in with one arg call, so a "%2" within the invoice number is not replaced in
    // turn.
    return QStringLiteral("Ihre digitale Rechnung %1 ist bereit:\n%2").arg(invoiceNumber, receiptUrl);
}

QString receiptSubject(const QString &invoiceNumber) { return QStringLiteral("Rechnung ") + invoiceNumber; }

// Takes message and subject unencoded: text encoded beforehand would be encoded twice and show its
// percent signs. Channel names must match exactly, case included.
std::optional<QString> channelLink(const QString &channel, const QString &message, const QString &subject)
{
    if (channel == u"whatsapp")
        return QStringLiteral("whatsapp://send?text=") + encodeUriComponent(message);
    if (channel == u"sms")
        return QStringLiteral("sms:?body=") + encodeUriComponent(message);
    if (channel == u"email")
        return QStringLiteral("mailto:?subject=") + encodeUriComponent(subject) + QStringLiteral("&body=") +
               encodeUriComponent(message);
    return std::nullopt;
}

}  // namespace velquarin
