#pragma once
// The figures of a closing as the stand-in computes them (closing_routes.cpp
// says what each figure holds). Shared by the day closing and the interim
// closing.
#include <QDate>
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
    // invoices that no interim closing covers yet.
    std::optional<QStringList> staffIds;
};

// The figures of `branchId` up to the end of the local `day`.
Figures computeFigures(QSqlDatabase &db, const QString &branchId, const QDate &day, const FigureScope &scope);

}  // namespace velquarin::dev
