#pragma once
// Small helpers of the stand-in's modules that keep records as JSON text.
#include "cart_store.h"
#include "dev_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariantList>

namespace velquarin::dev {

inline QString jsonText(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

inline QJsonObject jsonObject(const QVariant &text) { return QJsonDocument::fromJson(text.toString().toUtf8()).object(); }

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

}  // namespace velquarin::dev
