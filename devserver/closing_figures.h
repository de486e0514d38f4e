#pragma once
// The figures of a closing as the stand-in computes them (closing_routes.cpp
// says what each figure holds). Shared by the day closing and the interim
// closing.
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velquarin::dev {

struct Figures {
    QJsonObject closing;  // the closing's answer object
    std::vector<std::pair<QString, QString>> covered;  // (kind, id)
    int includedOrders = 0;
};

struct FigureScope {
    // None: a day closing (everything no day closing covers yet). Else an
    // interim closing of these staff members (last id segments): only their
    // invoices and corrections that neither an interim closing nor a day
    // closing covers yet.
    std::optional<QStringList> staffIds;
    // Invoices whose voucher use was refused and whose correction the till
    // has not sent yet ("awaitingCorrection" of the create): left out, so
    // the closing counts nothing of them until the correction arrives.
    QStringList awaitingCorrection;
};

// The create's "awaitingCorrection" (absent: none); none when it is not a
// list of texts.
inline std::optional<QStringList> awaitingCorrectionOf(const QJsonObject &body)
{
    const QJsonValue value = body.value(QStringLiteral("awaitingCorrection"));
    if (value.isUndefined())
        return QStringList{};
    if (!value.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString())
            return std::nullopt;
        ids << v.toString();
    }
    return ids;
}

// The figures of `branchId` up to the end of the local `day`.
Figures computeFigures(QSqlDatabase &db, const QString &branchId, const QDate &day, const FigureScope &scope);

// The keys a history entry of a stored closing (day or interim) shares.
inline QJsonObject closingHistoryEntry(const QJsonObject &stored)
{
    const QJsonObject s = stored.value(QStringLiteral("summary")).toObject();
    QJsonObject entry{{QStringLiteral("id"), stored.value(QStringLiteral("id"))},
                      {QStringLiteral("date"), stored.value(QStringLiteral("date"))},
                      {QStringLiteral("createdAt"), stored.value(QStringLiteral("createdAt"))},
                      {QStringLiteral("totalRevenue"), s.value(QStringLiteral("totalRevenue"))},
                      {QStringLiteral("totalOrders"), s.value(QStringLiteral("totalOrders"))},
                      {QStringLiteral("totalCanceledOrders"), s.value(QStringLiteral("canceledOrders"))},
                      {QStringLiteral("totalCanceledAmount"), s.value(QStringLiteral("canceledValue"))}};
    for (const char *key : {"fromDate", "toDate"}) {
        if (stored.contains(QLatin1String(key)))
            entry.insert(QLatin1String(key), stored.value(QLatin1String(key)));
    }
    return entry;
}

}  // namespace velquarin::dev
