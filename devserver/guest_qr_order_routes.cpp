// A guest ordering from the phone at the table (stand-in only; the till
// never calls it): POST /guest/qr-order adds lines flagged "orderedViaQR"
// to the seat's open cart, opening one when the seat has none.
//
//   {"seatId": "/seat/107", "items": [{"productId": "/product/cola", "quantity": 2,
//     "sides": ["/side/pommes"], "notes": "..."}], "expectedUpdatedAt": "..."}
//
// Names, prices and tax rates come from the catalogue; quantities and the
// number of lines are bounded as on the cart routes. Like every cart
// write it gives the cart a new stamp, so a till still holding the old one
// gets a conflict; a request naming an older stamp is refused with 409,
// which names nothing of the cart. Outside /api: a guest's phone carries no
// till token, so no answer here shows another guest's order.
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QDateTime>
#include <QHash>
#include <QSqlError>

namespace velquarin::dev {
namespace {

// Catalogue records by id, each looked up once per request.
class CatalogLookup {
public:
    CatalogLookup(QSqlDatabase &db, const char *table) : m_db(db), m_table(QLatin1String(table)) {}
    const QJsonObject *find(const QString &id)
    {
        auto it = m_found.find(id);
        if (it == m_found.end()) {
            const QVariant data = scalar(m_db, QStringLiteral("SELECT data FROM %1 WHERE id = ?").arg(m_table), {id});
            it = m_found.insert(id, data.isValid() ? std::optional<QJsonObject>(jsonObject(data)) : std::nullopt);
        }
        return it->has_value() ? &**it : nullptr;
    }

private:
    QSqlDatabase &m_db;
    QLatin1String m_table;
    QHash<QString, std::optional<QJsonObject>> m_found;
};

// One guest line as the till reads it (without its id), or an error text.
std::variant<QJsonObject, QString> guestLine(CatalogLookup &products, CatalogLookup &sideRecords, const QJsonValue &entry,
                                             qsizetype position)
{
    const QJsonObject wanted = entry.toObject();
    const QString productId = wanted.value(QStringLiteral("productId")).toString();
    const QJsonObject *product = entry.isObject() ? products.find(productId) : nullptr;
    if (!product)
        return QStringLiteral("Unbekanntes Produkt: %1").arg(productId);
    const QJsonValue quantityValue = wanted.value(QStringLiteral("quantity"));
    const auto quantity = quantityValue.isUndefined() ? std::optional<qint64>(1) : validCount(quantityValue);
    if (!quantity)
        return QStringLiteral("Position %1: Die Menge %2.").arg(position + 1).arg(countRangeText());
    QJsonArray sides;
    for (const auto &sideId : wanted.value(QStringLiteral("sides")).toArray()) {
        const QJsonObject *side = sideRecords.find(sideId.toString());
        if (!side)
            return QStringLiteral("Unbekannte Beilage: %1").arg(sideId.toString());
        sides.append(QJsonObject{{QStringLiteral("id"), side->value(QStringLiteral("id"))},
                                 {QStringLiteral("name"), side->value(QStringLiteral("name"))},
                                 {QStringLiteral("price"), side->value(QStringLiteral("price"))}});
    }
    QJsonObject line{{QStringLiteral("productId"), productId},
                     {QStringLiteral("productName"), product->value(QStringLiteral("name"))},
                     {QStringLiteral("quantity"), *quantity},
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

QString tooManyLines() { return QStringLiteral("Zu viele Positionen (höchstens %1).").arg(kMaxCartLines); }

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
    // Special bookings are the staff's: no guest orders onto them.
    if (isSpecialSeat(seatId))
        return DevReply::error(400, QStringLiteral("An diesem Platz kann nicht bestellt werden: %1").arg(seatId));
    // Every line is checked before anything is written.
    const QJsonArray items = body->value(QStringLiteral("items")).toArray();
    if (items.size() > kMaxCartLines)
        return DevReply::error(400, tooManyLines());
    CatalogLookup products(db, "catalog_products");
    CatalogLookup sides(db, "catalog_sides");
    QList<QJsonObject> added;
    added.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto line = guestLine(products, sides, items.at(i), i);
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
            // The guest learns that the table changed and what to do, and
            // nothing of the order standing there (lines, notes, staff):
            // this door asks for no token.
            return DevReply::json(QJsonObject{{QStringLiteral("error"),
                                               QStringLiteral("Die Bestellung an diesem Tisch hat sich inzwischen geändert. "
                                                              "Bitte laden Sie die Seite neu und bestellen Sie erneut.")},
                                              {QStringLiteral("code"), QStringLiteral("cart conflict")}},
                                  409);
        }
        QJsonArray lines = open ? open->value(QStringLiteral("items")).toArray() : QJsonArray();
        if (lines.size() + added.size() > kMaxCartLines) {
            db.rollback();
            return DevReply::error(400, tooManyLines());
        }
        // One id read and write for all lines, one write of the cart.
        const QStringList lineIds = server.nextIds(QStringLiteral("qr-line-"), added.size());
        for (qsizetype i = 0; i < added.size(); ++i) {
            added[i].insert(QStringLiteral("lineId"), lineIds.at(i));
            lines.append(added.at(i));
        }
        if (const auto reason = billAmountRefusal(lines)) {
            db.rollback();
            return DevReply::error(400, *reason);
        }
        const QString linesText = QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact));
        const QString stamp = nextCartStamp(db);
        QString cartId;
        if (open) {
            cartId = open->value(QStringLiteral("id")).toString();
            exec(db, QStringLiteral("UPDATE carts SET items = ?, updated_at = ? WHERE id = ?"), {linesText, stamp, cartId});
        } else {
            cartId = server.nextId(QStringLiteral("cart-"));
            exec(db,
                 QStringLiteral("INSERT INTO carts (id, seat_id, branch_id, staff_name, status, items, created_at, updated_at)"
                                " VALUES (?, ?, ?, 'QR-Code Gast', 'active', ?, ?, ?)"),
                 {cartId, seatId, branchId, linesText, stamp, stamp});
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
