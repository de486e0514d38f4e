/*
 * Masks secrets in JSON by key name before it reaches the log. The two body functions share
 * redactedBody, which parses the bytes, lets redacted() walk the tree and writes the result back
 * as compact JSON. Keys alone decide what is masked, so a secret sitting under a harmless key, or
 * in text that does not parse, passes through unchanged.
 */
#include "utils/log_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velquarin {

namespace {
const QString kMask = QStringLiteral("***");

// Dropping everything but letters and digits makes "card_number", "Card-Number" and "cardNumber"
// all compare as "cardnumber".
QString normalisedKey(const QString &key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}
}  // namespace

bool isSecretKey(const QString &key)
{
    const QString k = normalisedKey(key);
    if (k == u"vouchercode" || k == u"paymentdetails")
        return true;
    // A receipt photo: a megabyte of Base64 that shows a customer's bill.
    if (k == u"receiptimageurl")
        return true;
    // "pin", "posPin", "staff_pin" — but not "shipping" or "pinned".
    if (k.endsWith(u"pin"))
        return true;
    if (k.contains(u"password") || k.contains(u"passwort") || k.contains(u"token"))
        return true;
    // "pan" has to match the whole key: as a mere part it would also hit "company".
    return k.contains(u"cardnumber") || k.contains(u"cardno") || k == u"pan";
}

namespace {

QJsonValue redacted(const QJsonValue &value, bool voucherCodes)
{
    // "code" is compared as a whole key, so "errorCode" stays readable even in voucher bodies.
    auto secret = [voucherCodes](const QString &key) {
        return isSecretKey(key) || (voucherCodes && key.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0);
    };
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        // A secret key's value is replaced whole, even an object or array; anything else is
        // searched further down.
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = secret(it.key()) ? QJsonValue(kMask) : redacted(it.value(), voucherCodes);
        return o;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (auto it = a.begin(); it != a.end(); ++it)
            *it = redacted(*it, voucherCodes);
        return a;
    }
    return value;
}

QString redactedBody(const QByteArray &body, bool voucherCodes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull())
        return QString::fromUtf8(body);
    const QJsonValue clean = redacted(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), voucherCodes);
    const QJsonDocument out = clean.isObject() ? QJsonDocument(clean.toObject()) : QJsonDocument(clean.toArray());
    return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
}

}  // namespace

QJsonValue redactedForLog(const QJsonValue &value) { return redacted(value, false); }

QString redactedBodyForLog(const QByteArray &body) { return redactedBody(body, false); }

QString redactedVoucherBodyForLog(const QByteArray &body) { return redactedBody(body, true); }

}  // namespace velquarin
