#pragma once
// The stand-in's vouchers as rows: the code, its kind ("value": euros with a
// balance; "percentage": a share of the bill), the balance, the last day it
// may be used and whether it is switched on. A customer card is a value
// voucher with a row in customer_cards that ties a card number to it. What
// only describes a voucher (its name, the sale at the till) stays in the
// row's JSON "data".
#include "dev_json.h"

#include <QDate>

#include <optional>

namespace velquarin::dev {

struct StoredVoucher {
    qint64 rowId = 0;
    QString code;
    QString branchId;
    QString type;  // "value" or "percentage"
    double originalValue = 0;            // euros, or percent
    std::optional<double> remainingValue;  // the balance of a value voucher
    std::optional<QDate> validUntil;       // last day of use
    bool active = true;
    QJsonObject data;

    bool isPercentage() const { return type == QLatin1String("percentage"); }
    bool expiredOn(const QDate &today) const { return validUntil && today > *validUntil; }
    double balance() const { return remainingValue.value_or(isPercentage() ? 0 : originalValue); }
    QString voucherId() const { return QStringLiteral("/voucher/%1").arg(rowId); }

    // The voucher as the server's lists answer it.
    QJsonObject toJson() const
    {
        QJsonObject o = data;
        o.insert(QStringLiteral("id"), voucherId());
        o.insert(QStringLiteral("code"), code);
        o.insert(QStringLiteral("type"), type);
        o.insert(QStringLiteral("originalValue"), originalValue);
        if (!isPercentage())
            o.insert(QStringLiteral("remainingValue"), balance());
        if (validUntil)
            o.insert(QStringLiteral("validUntil"), validUntil->toString(Qt::ISODate));
        o.insert(QStringLiteral("isActive"), active);
        return o;
    }
};

inline const QString &voucherColumns()
{
    static const QString columns = QStringLiteral(
        "rowid, code, branch_id, type, original_value, remaining_value, valid_until, is_active, data");
    return columns;
}

inline StoredVoucher voucherFromQuery(const QSqlQuery &q)
{
    StoredVoucher v;
    v.rowId = q.value(0).toLongLong();
    v.code = q.value(1).toString();
    v.branchId = q.value(2).toString();
    v.type = q.value(3).toString();
    v.originalValue = q.value(4).toDouble();
    if (!q.value(5).isNull())
        v.remainingValue = q.value(5).toDouble();
    if (!q.value(6).isNull())
        v.validUntil = QDate::fromString(q.value(6).toString(), Qt::ISODate);
    v.active = q.value(7).toInt() != 0;
    v.data = jsonObject(q.value(8));
    return v;
}

// The voucher of that code (codes are stored in capitals and looked up so).
inline std::optional<StoredVoucher> findVoucher(QSqlDatabase &db, const QString &code)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT %1 FROM vouchers WHERE code = ?").arg(voucherColumns()),
                       {code.trimmed().toUpper()});
    if (!q.next())
        return std::nullopt;
    return voucherFromQuery(q);
}

// Stores a new voucher; answers its row id.
inline qint64 insertVoucher(QSqlDatabase &db, const StoredVoucher &v, bool quick)
{
    return exec(db,
         QStringLiteral("INSERT INTO vouchers(code, branch_id, quick, position, type, original_value, remaining_value,"
                        " valid_until, is_active, data) VALUES (?, ?, ?, (SELECT COUNT(*) FROM vouchers), ?, ?, ?, ?, ?, ?)"),
         {v.code, v.branchId, quick ? 1 : 0, v.type, v.originalValue,
          v.remainingValue ? QVariant(*v.remainingValue) : QVariant(QMetaType(QMetaType::Double)),
          v.validUntil ? QVariant(v.validUntil->toString(Qt::ISODate)) : QVariant(QMetaType(QMetaType::QString)),
          v.active ? 1 : 0, jsonText(v.data)})
        .lastInsertId()
        .toLongLong();
}

}  // namespace velquarin::dev
