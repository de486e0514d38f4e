// The ticket log of a seat: GET /api/pos/bonier-protokoll?seatId=&activeOnly=&sinceLastClosing=&branchId=
#include "bonier_log.h"
#include "dev_json.h"
#include "dev_module.h"

#include <QDateTime>
#include <QUuid>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS bonier_log (id TEXT PRIMARY KEY, seat_id TEXT NOT NULL,"
                            " cart_id TEXT NOT NULL, timestamp TEXT NOT NULL, data TEXT NOT NULL)"));
}

QJsonObject entryItem(const QJsonObject &line)
{
    QJsonObject item{{QStringLiteral("productId"), line.value(QStringLiteral("productId")).toString()},
                     {QStringLiteral("productName"), line.value(QStringLiteral("productName")).toString()},
                     {QStringLiteral("quantity"), line.value(QStringLiteral("quantity")).toInteger()},
                     {QStringLiteral("price"), line.value(QStringLiteral("price")).toDouble()}};
    if (line.value(QStringLiteral("sides")).isArray()) {
        QJsonArray sides;
        for (const auto &v : line.value(QStringLiteral("sides")).toArray()) {
            const QJsonObject s = v.toObject();
            sides.append(QJsonObject{{QStringLiteral("id"), s.value(QStringLiteral("id")).toString()},
                                     {QStringLiteral("name"), s.value(QStringLiteral("name")).toString()},
                                     {QStringLiteral("price"), s.value(QStringLiteral("price")).toDouble()}});
        }
        item.insert(QStringLiteral("sides"), sides);
    }
    if (line.value(QStringLiteral("notes")).isString())
        item.insert(QStringLiteral("notes"), line.value(QStringLiteral("notes")));
    return item;
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/bonier-protokoll"), [&server](const DevRequest &req) {
        const QString seat = req.queryValue(QStringLiteral("seatId"));
        if (seat.isEmpty())
            return DevReply::error(400, QStringLiteral("seatId fehlt."));
        const QString seatId = seatPath(seat);
        QString sql = QStringLiteral("SELECT data FROM bonier_log WHERE seat_id = ?");
        QVariantList binds{seatId};
        // Only the entries of the cart that is open on the seat now.
        if (req.queryValue(QStringLiteral("activeOnly")) == QLatin1String("true")) {
            const auto open = openCartOfSeat(server.db(), seatId);
            sql += QStringLiteral(" AND cart_id = ?");
            binds.append(open ? open->value(QStringLiteral("id")).toString() : QString());
        }
        sql += QStringLiteral(" ORDER BY timestamp, rowid");
        return DevReply::json(QJsonObject{{QStringLiteral("entries"), jsonRows(server.db(), sql, binds)}});
    });
}

}  // namespace

void appendBonierEntry(QSqlDatabase &db, const BonierLogEntry &e)
{
    const QString id = QStringLiteral("/bonier/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QJsonArray items;
    for (const auto &line : e.lines)
        items.append(entryItem(line.toObject()));
    QJsonObject entry{{QStringLiteral("id"), id},
                      {QStringLiteral("cartId"), e.cartId},
                      {QStringLiteral("seatId"), e.seatId},
                      {QStringLiteral("timestamp"), now},
                      {QStringLiteral("staffId"), e.staffId},
                      {QStringLiteral("staffName"), e.staffName},
                      {QStringLiteral("action"), e.action},
                      {QStringLiteral("items"), items}};
    if (!e.metadata.isEmpty())
        entry.insert(QStringLiteral("metadata"), e.metadata);
    exec(db, QStringLiteral("INSERT INTO bonier_log(id, seat_id, cart_id, timestamp, data) VALUES (?, ?, ?, ?, ?)"),
         {id, e.seatId, e.cartId, now, jsonText(entry)});
}

}  // namespace velquarin::dev

VQ_DEV_MODULE(bonier, 17, velquarin::dev::schema, nullptr, velquarin::dev::routes)
