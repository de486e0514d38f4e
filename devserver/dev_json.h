#pragma once
// Small helpers of the stand-in's modules that keep records as JSON text.
#include "cart_store.h"
#include "dev_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariantList>

#include <optional>

namespace velquarin::dev {

inline QString jsonText(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

inline QJsonObject jsonObject(const QVariant &text) { return QJsonDocument::fromJson(text.toString().toUtf8()).object(); }

// Appends `record` (its "id" as key) to a table of records kept per branch
// (columns id, branch_id, position, data), after the rows already there.
inline void insertRow(QSqlDatabase &db, const char *table, const QString &branchId, const QJsonObject &record)
{
    exec(db,
         QStringLiteral("INSERT INTO %1(id, branch_id, position, data) VALUES (?, ?, (SELECT COUNT(*) FROM %1), ?)")
             .arg(QLatin1String(table)),
         {record.value(QStringLiteral("id")).toString(), branchId, jsonText(record)});
}

// The first column of every row, each a JSON object text, as a list.
inline QJsonArray jsonRows(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q = exec(db, sql, binds);
    QJsonArray out;
    while (q.next())
        out.append(jsonObject(q.value(0)));
    return out;
}

// The first column of the first row, or an invalid value.
inline QVariant scalar(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q = exec(db, sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

// The "idempotencyKey" of a request whose earlier answers are kept in
// `table` (columns idempotency_key, request, answer). A key that is not a
// non-empty text is refused (400); a key seen before answers the first
// answer when the request is the same and `conflict` (409) when it is not.
// Nothing means: carry the request out (with the key in `key`, if any).
inline std::optional<DevReply> earlierAnswer(QSqlDatabase &db, const QString &table, const QJsonObject &body,
                                             const QString &conflict, std::optional<QString> &key)
{
    const QJsonValue value = body.value(QStringLiteral("idempotencyKey"));
    key.reset();
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString() || value.toString().isEmpty())
        return DevReply::error(400, QStringLiteral("\"idempotencyKey\" muss ein nicht leerer Text sein."));
    key = value.toString();
    QSqlQuery earlier =
        exec(db, QStringLiteral("SELECT request, answer FROM %1 WHERE idempotency_key = ?").arg(table), {*key});
    if (!earlier.next())
        return std::nullopt;
    if (earlier.value(0).toString() != jsonText(body))
        return DevReply::error(409, conflict);
    return DevReply{200, earlier.value(1).toString().toUtf8(), "application/json"};
}

// GET <path>?idempotencyKey=: the answer of the request carried out under
// that key (kept in `table`), for a till that lost it and must know before it
// sends anything else; 404 with `nothing` when the key did nothing.
inline DevReply answerUnderKey(QSqlDatabase &db, const QString &table, const DevRequest &req, const QString &nothing)
{
    const QString key = req.queryValue(QStringLiteral("idempotencyKey"));
    if (key.isEmpty())
        return DevReply::error(400, QStringLiteral("\"idempotencyKey\" fehlt."));
    const QVariant answer = scalar(db, QStringLiteral("SELECT answer FROM %1 WHERE idempotency_key = ?").arg(table), {key});
    if (!answer.isValid())
        return DevReply::error(404, nothing);
    return DevReply{200, answer.toString().toUtf8(), "application/json"};
}

}  // namespace velquarin::dev
