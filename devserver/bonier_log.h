#pragma once
// The ticket log of the seats (GET /api/pos/bonier-protokoll). Any module
// that changes a cart may add an entry.
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

namespace velquarin::dev {

struct BonierLogEntry {
    QString cartId;
    QString seatId;  // "/seat/<id>"
    QString staffId;
    QString staffName;
    QString action;    // wire text: "item-added", "item-sent-to-kitchen", "cart-paid", ...
    QJsonArray lines;  // cart lines as the till wrote them
    QJsonObject metadata;
};

void appendBonierEntry(QSqlDatabase &db, const BonierLogEntry &entry);

}  // namespace velquarin::dev
