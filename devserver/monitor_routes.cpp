// The kitchen monitor's "Erledigt": POST /api/pos/monitor/complete
// {"cartId": "cart-3"} takes every unit of the cart on (each line's
// "acceptedQuantity" raised to its "quantity") in one transaction, with a
// new version stamp so tills holding the old one notice. Completing a cart
// twice answers 200 again; an unknown cart is 404.
#include "dev_json.h"
#include "dev_module.h"

#include <QSqlError>

namespace velquarin::dev {
namespace {

DevReply complete(DevServer &server, const DevRequest &req)
{
    QSqlDatabase &db = server.db();
    const auto body = req.json();
    if (!body || !body->value(QStringLiteral("cartId")).isString() || body->value(QStringLiteral("cartId")).toString().isEmpty())
        return DevReply::error(400, QStringLiteral("cartId wird benötigt."));
    const QString cartId = body->value(QStringLiteral("cartId")).toString();

    if (!db.transaction())
        throw SqlError(db.lastError().text().toStdString());
    try {
        const auto cart = cartById(db, cartId);
        if (!cart) {
            db.rollback();
            return DevReply::error(404, QStringLiteral("Bestellung nicht gefunden: %1").arg(cartId));
        }
        QJsonArray items = cart->value(QStringLiteral("items")).toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonObject line = items.at(i).toObject();
            line.insert(QStringLiteral("acceptedQuantity"), line.value(QStringLiteral("quantity")).toInteger());
            items.replace(i, line);
        }
        exec(db, QStringLiteral("UPDATE carts SET items = ?, updated_at = ? WHERE id = ?"),
             {QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)), nextCartStamp(db), cartId});
        if (!db.commit())
            throw SqlError(db.lastError().text().toStdString());
    } catch (...) {
        db.rollback();
        throw;
    }
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/monitor/complete"),
                 [&server](const DevRequest &req) { return complete(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(kitchen_monitor, 32, nullptr, nullptr, velquarin::dev::routes)
