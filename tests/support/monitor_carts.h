#pragma once
// Carts put straight into the stand-in's database, as other tills and the
// kitchen leave them: any status, any age, lines with accepted units.
#include "dev_json.h"
#include "dev_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace velquarin::test {

struct MonitorLineData {
    QString productId;
    QString name;
    qint64 quantity = 1;
    std::optional<qint64> accepted;
    double tax = 10;
};

inline QJsonObject monitorLine(const MonitorLineData &data, const QJsonObject &extra = {})
{
    QJsonObject line{{"lineId", data.productId + QStringLiteral("-line")},
                     {"productId", data.productId},
                     {"productName", data.name},
                     {"quantity", data.quantity},
                     {"price", 5.0},
                     {"tax", data.tax}};
    if (data.accepted)
        line.insert("acceptedQuantity", *data.accepted);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        line.insert(it.key(), it.value());
    return line;
}

// A new open cart on `seatId` ("/seat/105"), opened `minutesAgo` minutes ago.
inline QString putMonitorCart(dev::DevServer &server, const QString &seatId, const QJsonArray &items,
                              double minutesAgo = 1, const QString &status = QStringLiteral("checkout"),
                              const QString &branchId = QStringLiteral("/branch/1"))
{
    QSqlDatabase &db = server.db();
    const QString id = server.nextId(QStringLiteral("cart-"));
    const QString created = QDateTime::currentDateTimeUtc()
                                .addMSecs(-qint64(minutesAgo * 60000))
                                .toString(Qt::ISODateWithMs);
    dev::exec(db,
              QStringLiteral("INSERT INTO carts (id, seat_id, branch_id, staff_id, staff_name, status, items, created_at, "
                             "updated_at) VALUES (?, ?, ?, '/staff/1', 'Anna Berger', ?, ?, ?, ?)"),
              {id, seatId, branchId, status, QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)),
               created, dev::nextCartStamp(db)});
    return id;
}

// The cart's lines as the stand-in holds them (none: no such cart).
inline QJsonArray monitorCartItems(dev::DevServer &server, const QString &cartId)
{
    const auto cart = dev::cartById(server.db(), cartId);
    return cart ? cart->value(QStringLiteral("items")).toArray() : QJsonArray{};
}

// Another till changes the cart's lines (a new version stamp).
inline void setMonitorCartItems(dev::DevServer &server, const QString &cartId, const QJsonArray &items)
{
    QSqlDatabase &db = server.db();
    dev::exec(db, QStringLiteral("UPDATE carts SET items = ?, updated_at = ? WHERE id = ?"),
              {QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)), dev::nextCartStamp(db), cartId});
}

}  // namespace velquarin::test

namespace velquarin::test {

// A lunch rush on /branch/1: orders of several ages at both stations,
// with sides, modifiers, notes and a guest's QR order.
inline void seedMonitorRush(dev::DevServer &server)
{
    const auto side = [](const char *name) { return QJsonObject{{"id", QString("/side/") + name}, {"name", name}, {"price", 0}}; };
    const auto modifier = [](const char *name, const char *type) {
        return QJsonObject{{"id", QString("/mod/") + name}, {"name", name}, {"price", 0}, {"type", type}};
    };
    putMonitorCart(server, "/seat/101",
                   {monitorLine({"/product/schnitzel", "Wiener Schnitzel", 2, std::nullopt, 10},
                                {{"sides", QJsonArray{side("Pommes")}}, {"notes", "Eine Portion ohne Preiselbeeren"}}),
                    monitorLine({"/product/bier", "Bier 0,5 l", 2, std::nullopt, 20})},
                   2);
    putMonitorCart(server, "/seat/105",
                   {monitorLine({"/product/burger", "Hausburger", 5, 3, 10},
                                {{"sides", QJsonArray{side("Süßkartoffel-Pommes"), side("BBQ-Sauce")}},
                                 {"modifiers", QJsonArray{modifier("Käse", "addition"), modifier("Zwiebeln", "removal")}}})},
                   14);
    putMonitorCart(server, "/seat/112",
                   {monitorLine({"/product/tomatensuppe", "Tomatensuppe", 1, std::nullopt, 10}),
                    monitorLine({"/product/kaiserschmarrn", "Kaiserschmarrn", 2, std::nullopt, 10}),
                    monitorLine({"/product/cola", "Cola 0,33 l", 2, std::nullopt, 20}, {{"orderedViaQR", true}})},
                   27);
    putMonitorCart(server, "/seat/126", {monitorLine({"/product/veltliner", "Grüner Veltliner 1/8", 3, std::nullopt, 20})}, 0.2);
    putMonitorCart(server, "/seat/119", {monitorLine({"/product/apfelstrudel", "Apfelstrudel", 1, std::nullopt, 10})}, 75);
    // Not work for the monitor: still being taken, and all taken on.
    putMonitorCart(server, "/seat/102", {monitorLine({"/product/bier", "Bier 0,5 l", 1, std::nullopt, 20})}, 3, "active");
    putMonitorCart(server, "/seat/103", {monitorLine({"/product/schnitzel", "Wiener Schnitzel", 1, 1, 10})}, 40);
}

}  // namespace velquarin::test
