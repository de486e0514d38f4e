#pragma once
// The ticket log of the seats (GET /api/pos/bonier-protokoll), written from
// what really happens to the carts. Each function writes inside the caller's
// transaction, so a refused or failed write leaves no entry behind.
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
    QString action;    // wire text: "item-sent-to-kitchen", "cart-paid", ...
    QJsonArray lines;  // cart lines as the till wrote them
    QJsonObject metadata;
    QString otherSeatId;  // a whole cart's move: the seat it left, whose log shows it too
};

void appendBonierEntry(QSqlDatabase &db, const BonierLogEntry &entry);

// A cart write (`before` as GET /api/pos/cart answers it): units whose
// printed count rose were sent to kitchen or bar, printed units that are
// gone were cancelled. Unprinted changes are not logged.
void logCartWrite(QSqlDatabase &db, const QJsonObject &before, const QJsonArray &itemsAfter);
// The seat was cleared: the lines the open cart held.
void logCartCleared(QSqlDatabase &db, const QJsonObject &cart);
// Lines moved between seats. When the whole cart moved (source and target
// cart are the same) one "cart-transferred" entry; otherwise the source cart
// gives them away and the target cart receives them.
struct CartMove {
    QString sourceCartId;
    QString sourceSeatId;
    QString targetCartId;
    QString targetSeatId;
    QJsonArray lines;
    QString staffId;
};
void logCartMove(QSqlDatabase &db, const CartMove &move);

}  // namespace velquarin::dev
