#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace velquarin {

// The one way a request or answer body reaches the log. Values under keys
// that carry secrets are replaced by "***" wherever they sit in the JSON:
// voucher codes, terminal payment details, receipt photos, and anything named like a PIN,
// a password, a token or a card number. A body that is not JSON is logged
// as it is (servers answer refusals with plain German text).
QJsonValue redactedForLog(const QJsonValue &value);
QString redactedBodyForLog(const QByteArray &body);
// As redactedBodyForLog, for the bodies of the voucher and customer-card
// paths, whose "code" is the voucher's or the card's code.
QString redactedVoucherBodyForLog(const QByteArray &body);
// True for a key whose value must never be logged.
bool isSecretKey(const QString &key);

}  // namespace velquarin
