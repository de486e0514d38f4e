// A guest ordering from the phone at the table (stand-in only; the till
// never calls it): POST /guest/qr-order adds lines flagged "orderedViaQR"
// to the seat's open cart, opening one when the seat has none.
//
//   {"seatId": "/seat/107", "items": [{"productId": "/product/cola", "quantity": 2,
//     "sides": ["/side/pommes"], "notes": "..."}], "expectedUpdatedAt": "..."}
//
// Names, prices and tax rates come from the catalogue. Like every cart
// write it gives the cart a new stamp, so a till still holding the old one
// gets a conflict; a request naming an older stamp is refused with 409.
// Outside /api: a guest's phone carries no till token.
#include "dev_json.h"
#include "dev_module.h"

#include <QDateTime>
#include <QSqlError>

namespace velquarin::dev {
namespace {

std::optional<QJsonObject> catalogRecord(QSqlDatabase &db, const char *table, const QString &id)
{
    const QVariant data = scalar(db, QStringLiteral("SELECT data FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id});
    if (!data.isValid())
        return std::nullopt;
    return jsonObject(data);
}

// One guest line as the till reads it, or an error text.
std::variant<QJsonObject, QString> guestLine(DevServer &server, const QJsonValue &entry)
{
    QSqlDatabase &db = server.db();
    const QJsonObject wanted = entry.toObject();
    const QString productId = wanted.value(QStringLiteral("productId")).toString();
    const auto product = catalogRecord(db, "catalog_products", productId);
    if (!entry.isObject() || !product)
        return QStringLiteral("Unbekanntes Produkt: %1").arg(productId);
    const QJsonValue quantity = wanted.value(QStringLiteral("quantity"));
    const double q = quantity.isUndefined() ? 1 : quantity.toDouble(0);
    if (q < 1 || q != static_cast<double>(static_cast<qint64>(q)))
        return QStringLiteral("Menge muss eine ganze Zahl ab 1 sein.");
    QJsonArray sides;
    for (const auto &sideId : wanted.value(QStringLiteral("sides")).toArray()) {
        const auto side = catalogRecord(db, "catalog_sides", sideId.toString());
        if (!side)
            return QStringLiteral("Unbekannte Beilage: %1").arg(sideId.toString());
        sides.append(QJsonObject{{QStringLiteral("id"), side->value(QStringLiteral("id"))},
                                 {QStringLiteral("name"), side->value(QStringLiteral("name"))},
                                 {QStringLiteral("price"), side->value(QStringLiteral("price"))}});
    }
    QJsonObject line{{QStringLiteral("lineId"), server.nextId(QStringLiteral("qr-line-"))},
                     {QStringLiteral("productId"), productId},
                     {QStringLiteral("productName"), product->value(QStringLiteral("name"))},
                     {QStringLiteral("quantity"), static_cast<qint64>(q)},
                     {QStringLiteral("price"), product->value(QStringLiteral("price"))},
                     {QStringLiteral("tax"), product->value(QStringLiteral("tax"))},
                     {QStringLiteral("orderedViaQR"), true},
                     {QStringLiteral("printedQuantity"), 0},
                     {QStringLiteral("addedAt"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}};
    if (!sides.isEmpty())
        line.insert(QStringLiteral("sides"), sides);
    if (wanted.value(QStringLiteral("notes")).isString())
        line.insert(QStringLiteral("notes"), wanted.value(QStringLiteral("notes")));
    return line;
}

DevReply placeOrder(DevServer &server, const DevRequest &req)
{
    QSqlDatabase &db = server.db();
    const auto body = req.json();
    if (!body || !body->value(QStringLiteral("seatId")).isString() || !body->value(QStringLiteral("items")).isArray())
        return DevReply::error(400, QStringLiteral("seatId und items werden benötigt."));
    const QString seatId = seatPath(body->value(QStringLiteral("seatId")).toString());
    const QVariant branchId = scalar(db, QStringLiteral("SELECT branch_id FROM floor_seats WHERE id = ?"), {seatId});
    if (!branchId.isValid())
        return DevReply::error(404, QStringLiteral("Unbekannter Tisch: %1").arg(seatId));
    QJsonArray added;
    for (const auto &entry : body->value(QStringLiteral("items")).toArray()) {
        auto line = guestLine(server, entry);
        if (auto *error = std::get_if<QString>(&line))
            return DevReply::error(400, *error);
        added.append(std::get<QJsonObject>(line));
    }
    if (added.isEmpty())
        return DevReply::error(400, QStringLiteral("Die Bestellung enthält keine Artikel."));

    if (!db.transaction())
        throw SqlError(db.lastError().text().toStdString());
    try {
        const auto open = openCartOfSeat(db, seatId);
        const auto expected = body->value(QStringLiteral("expectedUpdatedAt"));
        if (open && expected.isString() && expected.toString() != open->value(QStringLiteral("updatedAt")).toString()) {
            db.rollback();
            return DevReply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("cart conflict")},
                                              {QStringLiteral("currentUpdatedAt"), open->value(QStringLiteral("updatedAt"))},
                                              {QStringLiteral("currentCart"), *open}},
                                  409);
        }
        const QString stamp = nextCartStamp(db);
        QString cartId;
        if (open) {
            cartId = open->value(QStringLiteral("id")).toString();
            QJsonArray items = open->value(QStringLiteral("items")).toArray();
            for (const auto &line : added)
                items.append(line);
            exec(db, QStringLiteral("UPDATE carts SET items = ?, updated_at = ? WHERE id = ?"),
                 {QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)), stamp, cartId});
        } else {
            cartId = server.nextId(QStringLiteral("cart-"));
            exec(db,
                 QStringLiteral("INSERT INTO carts (id, seat_id, branch_id, staff_name, status, items, created_at, updated_at)"
                                " VALUES (?, ?, ?, 'QR-Code Gast', 'active', ?, ?, ?)"),
                 {cartId, seatId, branchId, QString::fromUtf8(QJsonDocument(added).toJson(QJsonDocument::Compact)), stamp,
                  stamp});
        }
        if (!db.commit())
            throw SqlError(db.lastError().text().toStdString());
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true},
                                          {QStringLiteral("cartId"), cartId},
                                          {QStringLiteral("updatedAt"), stamp}});
    } catch (...) {
        db.rollback();
        throw;
    }
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/guest/qr-order"), [&server](const DevRequest &req) { return placeOrder(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(guest_qr_order, 31, nullptr, nullptr, velquarin::dev::routes)
