// Selling vouchers: POST /api/pos/voucher/sell issues one (a value voucher of
// an amount in euros, or a percentage voucher) into the vouchers table with
// its sale ("soldAt", "paymentId", "saleInvoiceNumber"). Their use is booked by
// POST /api/pos/voucher/redeem (voucher_routes.cpp); the day closing reads both.
// A sale is money taken at the till: its "idempotencyKey" sells once, and
// GET /api/pos/voucher/sell?idempotencyKey= tells whether a key sold.
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"
#include "voucher_store.h"

#include "utils/money.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace velquarin::dev {
namespace {

// Turns a request from the till into a voucher row and, where a key came with it, a record of the
// answer. A POST enters sellOnce, which looks the key up first and then hands the request to sell
// for the checks and the insert. With a key, the voucher and the key's record are written in one
// transaction. sell knows nothing of keys or transactions and reports a refusal through the status
// of its reply. The GET route reads the same key table without selling.
void schema(QSqlDatabase &db)
{
    // Keeps the request beside the answer, so a repeated key can be told from a key reused for a
    // different sale.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS voucher_sale_keys (idempotency_key TEXT PRIMARY KEY,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL)"));
}

// There is no demo data for sales, but the module macro takes a seed function.
void seed(QSqlDatabase &) {}

// UTC with milliseconds, so the texts sort in order of time whatever the machine's time zone.
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// Makes all its checks before the first write, so a refusal leaves no voucher behind. sellOnce
// relies on this when it commits after a refused sale.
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
        !std::isfinite(amount) || roundMoney(amount) < 0.01 || amount > (type == QLatin1String("value") ? 10000 : 100))
        return DevReply::error(400, QStringLiteral("Ungültiger Gutschein: Art oder Betrag."));
    // Money taken at the till follows the money rule of every sale: the
    // voucher is worth what was paid, to the cent.
    if (const auto reason = moneyRefusal(amountValue, MoneySign::Positive))
        return DevReply::error(400, QStringLiteral("Ungültiger Gutschein: Der Betrag ") + *reason + u'.');
    const QString branch = body->value(QStringLiteral("branchId")).toString();
    if (!scalar(db, QStringLiteral("SELECT id FROM branches WHERE id = ?"), {branch}).isValid())
        return DevReply::error(404, QStringLiteral("Filiale nicht gefunden."));
    const QString paymentId = body->value(QStringLiteral("paymentId")).toString();
    // An unknown id gives an empty object, so the next check refuses unknown and disabled methods
    // alike.
    const QJsonObject method =
        jsonObject(scalar(db, QStringLiteral("SELECT data FROM payment_methods WHERE id = ?"), {paymentId}));
    if (method.isEmpty() || method.value(QStringLiteral("isDisabled")).toBool())
        return DevReply::error(400, QStringLiteral("Unbekannte oder gesperrte Zahlungsart."));

    // Capitals and trimming match the lookup in findVoucher: " sommer " is stored as "SOMMER".
    QString code = body->value(QStringLiteral("customCode")).toString().trimmed().toUpper();
    // A percentage voucher gets a generated code even if a custom one was sent. Id128 has no
    // braces or dashes, so the eight characters are hex digits and the code is 11 long.
    if (code.isEmpty() || type != QLatin1String("value"))
        code = QStringLiteral("GS-") + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    if (code.size() > 40)
        return DevReply::error(400, QStringLiteral("Der Code ist zu lang."));
    // Looks at generated codes too, not just the ones typed in.
    if (findVoucher(db, code))
        return DevReply::error(409, QStringLiteral("Dieser Gutscheincode ist bereits vergeben."));

    // Drawn after the last check, so a refused sale uses up no number.
    const QString invoiceNumber = server.nextId(QStringLiteral("G-"));
    StoredVoucher voucher;
    voucher.code = code;
    voucher.branchId = branch;
    voucher.type = type;
    voucher.originalValue = roundMoney(amount);
    // A percentage voucher has no balance: the field stays empty, is stored as NULL and is left
    // out of toJson(). A value voucher of 25 starts with 25 in both fields.
    if (type == QLatin1String("value"))
        voucher.remainingValue = roundMoney(amount);
    // toJson() starts from these entries and lays the columns over them. A customer name or e-mail
    // absent from the request is absent here too, while an absent staff field becomes an empty
    // text.
    voucher.data = {{QStringLiteral("name"), type == QLatin1String("value") ? QStringLiteral("Wertgutschein")
                                                                          : QStringLiteral("Prozentgutschein")},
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
    // The row id has to be set before toJson(), which builds the voucher's id from it: row 12
    // answers as "/voucher/12".
    voucher.rowId = insertVoucher(db, voucher, false);
    return DevReply::json(voucher.toJson());
}

// A sale with an "idempotencyKey" sells once: the same key with the same
// request answers the first sale, with another request it is refused.
DevReply sellOnce(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    QSqlDatabase &db = server.db();
    std::optional<QString> key;
    if (auto earlier = earlierAnswer(db, QStringLiteral("voucher_sale_keys"), *body,
                                     QStringLiteral("Dieser Verkauf wurde bereits mit anderen Angaben gebucht."), key))
        return *earlier;
    // Without a key a repeated request sells another voucher.
    if (!key)
        return sell(server, req);
    // Voucher and key must be stored together: a voucher without its key would be sold again on a
    // retry.
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    try {
        const DevReply reply = sell(server, req);
        // A refusal is not recorded, so the till can correct the request and send it under the
        // same key.
        if (reply.status == 200)
            exec(db, QStringLiteral("INSERT INTO voucher_sale_keys VALUES (?, ?, ?)"),
                 {*key, jsonText(*body), QString::fromUtf8(reply.body)});
        db.commit();
        return reply;
    } catch (...) {
        // Takes back the voucher if storing the key fails; the key stays free for a retry.
        db.rollback();
        throw;
    }
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/voucher/sell"),
                 [&server](const DevRequest &req) { return sellOnce(server, req); });
    server.route("GET", QStringLiteral("/api/pos/voucher/sell"), [&server](const DevRequest &req) {
        return answerUnderKey(server.db(), QStringLiteral("voucher_sale_keys"), req,
                              QStringLiteral("Unter diesem Schlüssel wurde kein Gutschein verkauft."));
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(voucher_sales, 38, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
