// Vouchers of the company as rows with a balance:
// - GET /api/pos/voucher/quick lists a branch's quick vouchers (the ones the
//   checkout offers as chips);
// - POST /api/pos/voucher/redeem records the use of a value voucher on a
//   booked invoice and lowers its remaining value. A redemption names its
//   invoice; the same voucher on the same invoice is taken once, so a till
//   that repeats the request (its answer was lost) changes nothing the
//   second time.
// A percentage voucher is booked with the checkout itself (payment_routes).
//
// Demo data besides the quick vouchers: "GUTSCHEIN50" (value, €50),
// "GUTSCHEIN10" (value, €10), "RABATT10" (10 percent).
#include "dev_json.h"
#include "dev_module.h"

#include "utils/money.h"

#include <QDateTime>

#include <cmath>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS vouchers (code TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " quick INTEGER NOT NULL, position INTEGER NOT NULL, data TEXT NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS voucher_redemptions (code TEXT NOT NULL, order_id TEXT NOT NULL,"
                            " amount REAL NOT NULL, staff_id TEXT, staff_name TEXT, created_at TEXT NOT NULL,"
                            " PRIMARY KEY (code, order_id))"));
}

void add(QSqlDatabase &db, const QString &branchId, bool quick, const QJsonObject &v)
{
    exec(db, QStringLiteral("INSERT INTO vouchers(code, branch_id, quick, position, data)"
                            " VALUES (?, ?, ?, (SELECT COUNT(*) FROM vouchers), ?)"),
         {v.value(QStringLiteral("code")).toString(), branchId, quick ? 1 : 0, jsonText(v)});
}

void seed(QSqlDatabase &db)
{
    add(db, QStringLiteral("/branch/1"), true,
        {{"code", "ZEHN"}, {"name", "10 % Stammgast"}, {"type", "percentage"}, {"originalValue", 10}});
    add(db, QStringLiteral("/branch/1"), true,
        {{"code", "FRUEHSTUECK"}, {"name", "Frühstück 12,5 %"}, {"type", "percentage"}, {"originalValue", 12.5}});
    add(db, QStringLiteral("/branch/1"), true,
        {{"code", "GUTSCHEIN20"}, {"name", "Wertgutschein 20 €"}, {"type", "value"}, {"originalValue", 20},
         {"remainingValue", 20}});
    add(db, QStringLiteral("/branch/2"), true,
        {{"code", "HAFEN5"}, {"name", "Hafen 5 €"}, {"type", "value"}, {"originalValue", 5}, {"remainingValue", 5}});
    add(db, QStringLiteral("/branch/1"), false,
        {{"code", "GUTSCHEIN50"}, {"name", "Wertgutschein 50 €"}, {"type", "value"}, {"originalValue", 50},
         {"remainingValue", 50}});
    add(db, QStringLiteral("/branch/1"), false,
        {{"code", "GUTSCHEIN10"}, {"name", "Wertgutschein 10 €"}, {"type", "value"}, {"originalValue", 10},
         {"remainingValue", 10}});
    add(db, QStringLiteral("/branch/1"), false,
        {{"code", "RABATT10"}, {"name", "10 % Rabatt"}, {"type", "percentage"}, {"originalValue", 10}});
}

QString branchPath(const QString &id) { return id.startsWith(u"/branch/") ? id : QStringLiteral("/branch/") + id; }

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
    QJsonObject voucher = jsonObject(scalar(db, QStringLiteral("SELECT data FROM vouchers WHERE code = ?"), {code}));
    if (voucher.isEmpty())
        return refuse(404, QStringLiteral("Gutschein nicht gefunden."));
    if (voucher.value(QStringLiteral("isActive")) == QJsonValue(false))
        return refuse(409, QStringLiteral("Gutschein ist nicht aktiv."));
    if (voucher.value(QStringLiteral("type")).toString() == u"percentage")
        return refuse(400, QStringLiteral("Ein Prozent-Gutschein wird mit der Rechnung gebucht."));
    if (!scalar(db, QStringLiteral("SELECT 1 FROM invoices WHERE id = ?"), {orderId}).isValid())
        return refuse(404, QStringLiteral("Rechnung nicht gefunden."));
    const double balance = voucher.value(QStringLiteral("remainingValue"))
                               .toDouble(voucher.value(QStringLiteral("originalValue")).toDouble());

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
    voucher.insert(QStringLiteral("remainingValue"), left);
    exec(db, QStringLiteral("UPDATE vouchers SET data = ? WHERE code = ?"), {jsonText(voucher), code});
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
    server.route("GET", QStringLiteral("/api/pos/voucher/quick"), [&server](const DevRequest &req) {
        const QString branch = req.queryValue(QStringLiteral("branchId"));
        if (branch.isEmpty())
            return DevReply::error(400, QStringLiteral("branchId fehlt"));
        return DevReply::json(QJsonObject{
            {QStringLiteral("success"), true},
            {QStringLiteral("vouchers"),
             jsonRows(server.db(), QStringLiteral("SELECT data FROM vouchers WHERE branch_id = ? AND quick = 1 ORDER BY position"),
                      {branchPath(branch)})}});
    });
    server.route("POST", QStringLiteral("/api/pos/voucher/redeem"),
                 [&server](const DevRequest &req) { return redeem(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(vouchers, 20, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
