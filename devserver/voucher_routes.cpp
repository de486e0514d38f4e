// Vouchers as rows with a balance: POST /api/pos/voucher/redeem records the
// use of a value voucher on a booked invoice and lowers its balance. A
// redemption names its invoice; the same voucher on the same invoice is
// taken once, so a till that repeats the request (its answer was lost)
// changes nothing the second time.
//
// Demo data: "GUTSCHEIN50" (value, €50), "GUTSCHEIN10" (value, €10),
// "RABATT10" (10 percent, used in the checkout itself).
#include "dev_json.h"
#include "dev_module.h"

#include "utils/money.h"

#include <QDateTime>

#include <cmath>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS vouchers (code TEXT PRIMARY KEY, type TEXT NOT NULL,"
                            " value REAL NOT NULL, balance REAL NOT NULL, active INTEGER NOT NULL DEFAULT 1)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS voucher_redemptions (code TEXT NOT NULL, order_id TEXT NOT NULL,"
                            " amount REAL NOT NULL, staff_id TEXT, staff_name TEXT, created_at TEXT NOT NULL,"
                            " PRIMARY KEY (code, order_id))"));
}

void seed(QSqlDatabase &db)
{
    const struct {
        const char *code, *type;
        double value;
    } vouchers[] = {{"GUTSCHEIN50", "value", 50}, {"GUTSCHEIN10", "value", 10}, {"RABATT10", "percentage", 10}};
    for (const auto &v : vouchers)
        exec(db, QStringLiteral("INSERT INTO vouchers(code, type, value, balance) VALUES (?, ?, ?, ?)"),
             {QLatin1String(v.code), QLatin1String(v.type), v.value, v.value});
}

QJsonObject redeemed(const QString &code, double amount, double balance)
{
    return {{QStringLiteral("success"), true},
            {QStringLiteral("code"), code},
            {QStringLiteral("amountUsed"), amount},
            {QStringLiteral("remainingValue"), balance}};
}

DevReply redeem(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    const QString code = body->value(QStringLiteral("code")).toString().trimmed();
    const QJsonValue orderValue = body->value(QStringLiteral("orderId"));
    const QString orderId = orderValue.isString() ? orderValue.toString() : orderValue.toVariant().toString();
    const QJsonValue amountValue = body->value(QStringLiteral("amountUsed"));
    const double amount = amountValue.toDouble(-1);
    if (code.isEmpty() || orderId.isEmpty() || !amountValue.isDouble() || !std::isfinite(amount) || amount <= 0)
        return DevReply::error(400, QStringLiteral("code, orderId und ein Betrag über 0 sind erforderlich."));

    QSqlDatabase &db = server.db();
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    auto refuse = [&db](int status, const QString &message) {
        db.rollback();
        return DevReply::error(status, message);
    };
    QSqlQuery voucher = exec(db, QStringLiteral("SELECT type, balance, active FROM vouchers WHERE code = ?"), {code});
    if (!voucher.next())
        return refuse(404, QStringLiteral("Gutschein nicht gefunden."));
    const QString type = voucher.value(0).toString();
    const double balance = voucher.value(1).toDouble();
    if (!voucher.value(2).toBool())
        return refuse(409, QStringLiteral("Gutschein ist nicht aktiv."));
    if (type == u"percentage")
        return refuse(400, QStringLiteral("Ein Prozent-Gutschein wird mit der Rechnung gebucht."));
    if (!scalar(db, QStringLiteral("SELECT 1 FROM invoices WHERE id = ?"), {orderId}).isValid())
        return refuse(404, QStringLiteral("Rechnung nicht gefunden."));

    // The same voucher on the same invoice: the first redemption stands.
    QSqlQuery earlier =
        exec(db, QStringLiteral("SELECT amount FROM voucher_redemptions WHERE code = ? AND order_id = ?"), {code, orderId});
    if (earlier.next()) {
        db.rollback();
        return DevReply::json(redeemed(code, earlier.value(0).toDouble(), balance));
    }
    if (roundMoney(amount) > roundMoney(balance))
        return refuse(409, QStringLiteral("Restwert des Gutscheins reicht nicht (%1 €).")
                               .arg(QString::number(balance, 'f', 2).replace(u'.', u',')));
    const double left = roundMoney(balance - amount);
    exec(db, QStringLiteral("UPDATE vouchers SET balance = ? WHERE code = ?"), {left, code});
    exec(db, QStringLiteral("INSERT INTO voucher_redemptions(code, order_id, amount, staff_id, staff_name, created_at)"
                            " VALUES (?, ?, ?, ?, ?, ?)"),
         {code, orderId, roundMoney(amount), body->value(QStringLiteral("staffId")).toString(),
          body->value(QStringLiteral("staffName")).toString(),
          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
    db.commit();
    return DevReply::json(redeemed(code, roundMoney(amount), left));
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/voucher/redeem"),
                 [&server](const DevRequest &req) { return redeem(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(vouchers, 40, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
