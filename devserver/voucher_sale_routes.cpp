// Selling and using vouchers: POST /api/pos/voucher/sell issues one (a value
// voucher of an amount in euros, or a percentage voucher) into the vouchers
// table with its sale ("soldAt", "paymentId", "saleInvoiceNumber"); POST
// /api/pos/voucher/redeem records the use of a value voucher on a booked
// invoice and lowers its "remainingValue". The day closing reads both.
#include "dev_json.h"
#include "dev_module.h"

#include "utils/money.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    // One row per (voucher, invoice): a repeated redemption changes nothing.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS voucher_redemptions (code TEXT NOT NULL, order_id TEXT NOT NULL,"
                            " amount_used REAL NOT NULL, staff_id TEXT, staff_name TEXT, created_at TEXT NOT NULL,"
                            " PRIMARY KEY (code, order_id))"));
}

void seed(QSqlDatabase &) {}

QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

DevReply sell(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    QSqlDatabase &db = server.db();
    const QString type = body->value(QStringLiteral("type")).toString();
    const QJsonValue amountValue = body->value(QStringLiteral("amount"));
    const double amount = amountValue.toDouble();
    if ((type != QLatin1String("value") && type != QLatin1String("percentage")) || !amountValue.isDouble() ||
        !std::isfinite(amount) || amount <= 0 || amount > (type == QLatin1String("value") ? 10000 : 100))
        return DevReply::error(400, QStringLiteral("Ungültiger Gutschein: Art oder Betrag."));
    const QString branch = body->value(QStringLiteral("branchId")).toString();
    if (!scalar(db, QStringLiteral("SELECT id FROM branches WHERE id = ?"), {branch}).isValid())
        return DevReply::error(404, QStringLiteral("Filiale nicht gefunden."));
    const QString paymentId = body->value(QStringLiteral("paymentId")).toString();
    const QJsonObject method =
        jsonObject(scalar(db, QStringLiteral("SELECT data FROM payment_methods WHERE id = ?"), {paymentId}));
    if (method.isEmpty() || method.value(QStringLiteral("isDisabled")).toBool())
        return DevReply::error(400, QStringLiteral("Unbekannte oder gesperrte Zahlungsart."));

    QString code = body->value(QStringLiteral("customCode")).toString().trimmed().toUpper();
    if (code.isEmpty() || type != QLatin1String("value"))
        code = QStringLiteral("GS-") + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    if (code.size() > 40)
        return DevReply::error(400, QStringLiteral("Der Code ist zu lang."));
    if (scalar(db, QStringLiteral("SELECT code FROM vouchers WHERE code = ?"), {code}).isValid())
        return DevReply::error(409, QStringLiteral("Dieser Gutscheincode ist bereits vergeben."));

    const QString invoiceNumber = server.nextId(QStringLiteral("G-"));
    QJsonObject voucher{{QStringLiteral("code"), code},
                        {QStringLiteral("name"), type == QLatin1String("value")
                                                     ? QStringLiteral("Wertgutschein")
                                                     : QStringLiteral("Prozentgutschein")},
                        {QStringLiteral("type"), type},
                        {QStringLiteral("originalValue"), roundMoney(amount)},
                        {QStringLiteral("amount"), roundMoney(amount)},
                        {QStringLiteral("invoiceNumber"), invoiceNumber},
                        {QStringLiteral("saleInvoiceNumber"), invoiceNumber},
                        {QStringLiteral("paymentId"), paymentId},
                        {QStringLiteral("paymentMethod"), method.value(QStringLiteral("name"))},
                        {QStringLiteral("staffId"), body->value(QStringLiteral("staffId")).toString()},
                        {QStringLiteral("staffName"), body->value(QStringLiteral("staffName")).toString()},
                        {QStringLiteral("customerName"), body->value(QStringLiteral("customerName"))},
                        {QStringLiteral("customerEmail"), body->value(QStringLiteral("customerEmail"))},
                        {QStringLiteral("soldAt"), now()}};
    if (type == QLatin1String("value"))
        voucher.insert(QStringLiteral("remainingValue"), roundMoney(amount));
    exec(db,
         QStringLiteral("INSERT INTO vouchers(code, branch_id, quick, position, data)"
                        " VALUES (?, ?, 0, (SELECT COUNT(*) FROM vouchers), ?)"),
         {code, branch, jsonText(voucher)});
    return DevReply::json(voucher);
}

DevReply redeem(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    QSqlDatabase &db = server.db();
    const QString code = body->value(QStringLiteral("code")).toString().trimmed().toUpper();
    const QString orderId = body->value(QStringLiteral("orderId")).toString();
    const QJsonValue usedValue = body->value(QStringLiteral("amountUsed"));
    const double used = roundMoney(usedValue.toDouble());
    QJsonObject voucher = jsonObject(scalar(db, QStringLiteral("SELECT data FROM vouchers WHERE code = ?"), {code}));
    if (voucher.isEmpty())
        return DevReply::error(404, QStringLiteral("Gutschein nicht gefunden."));
    if (voucher.value(QStringLiteral("type")).toString() != QLatin1String("value"))
        return DevReply::error(400, QStringLiteral("Prozentgutscheine werden an der Kasse verrechnet."));
    if (!scalar(db, QStringLiteral("SELECT id FROM invoices WHERE id = ?"), {orderId}).isValid())
        return DevReply::error(404, QStringLiteral("Rechnung nicht gefunden."));
    if (scalar(db, QStringLiteral("SELECT code FROM voucher_redemptions WHERE code = ? AND order_id = ?"), {code, orderId})
            .isValid())
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
    const double left = voucher.value(QStringLiteral("remainingValue"))
                            .toDouble(voucher.value(QStringLiteral("originalValue")).toDouble());
    if (!usedValue.isDouble() || !std::isfinite(used) || used <= 0 || used > roundMoney(left))
        return DevReply::error(400, QStringLiteral("Ungültiger Betrag: Restwert des Gutscheins €%1.")
                                        .arg(QString::number(roundMoney(left), 'f', 2)));
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    try {
        voucher.insert(QStringLiteral("remainingValue"), roundMoney(left - used));
        exec(db, QStringLiteral("UPDATE vouchers SET data = ? WHERE code = ?"), {jsonText(voucher), code});
        exec(db,
             QStringLiteral("INSERT INTO voucher_redemptions(code, order_id, amount_used, staff_id, staff_name,"
                            " created_at) VALUES (?, ?, ?, ?, ?, ?)"),
             {code, orderId, used, body->value(QStringLiteral("staffId")).toString(),
              body->value(QStringLiteral("staffName")).toString(), now()});
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("remaining"), roundMoney(left - used)}});
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/voucher/sell"), [&server](const DevRequest &req) { return sell(server, req); });
    server.route("POST", QStringLiteral("/api/pos/voucher/redeem"),
                 [&server](const DevRequest &req) { return redeem(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(voucher_sales, 38, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
