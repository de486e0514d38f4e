// Vouchers of the company as rows with a balance (voucher_store.h):
// - GET /api/pos/voucher/quick lists a branch's quick vouchers (the ones the
//   checkout offers as chips);
// - POST /api/pos/voucher/validate checks a code or a customer card against
//   a bill ("orderTotal") and answers what may be redeemed: the balance of a
//   value voucher up to the bill, or the share of a percentage voucher. A
//   voucher that cannot be used (unknown, switched off, expired, used up, a
//   blocked card) is answered with 200, "valid" false and a German "error";
//   only a malformed request gets 400.
// - POST /api/pos/voucher/redeem records the use of a value voucher on a
//   booked invoice (also on the invoice itself, "voucherRedemptions") and
//   lowers its remaining value; more than is left to pay of that invoice is
//   refused (409). A redemption names its invoice; the same voucher on the
//   same invoice is taken once, so a till that repeats the request (its
//   answer was lost) changes nothing the second time.
// A percentage voucher is booked with the checkout itself (payment_routes).
// Customer cards: voucher_card_routes.cpp.
//
// Demo data besides the quick vouchers: "GUTSCHEIN50" (value, €50),
// "GUTSCHEIN10" (value, €10), "RABATT10" (10 percent), "ABGELAUFEN" (value,
// €30, expired), "AUFGEBRAUCHT" (value, used up).
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"
#include "voucher_store.h"

#include "models/payment_method.h"
#include "utils/money.h"

#include <QDateTime>

#include <cmath>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS vouchers (code TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " quick INTEGER NOT NULL, position INTEGER NOT NULL,"
                            " type TEXT NOT NULL DEFAULT 'value' CHECK (type IN ('value', 'percentage')),"
                            " original_value REAL NOT NULL DEFAULT 0, remaining_value REAL, valid_until TEXT,"
                            " is_active INTEGER NOT NULL DEFAULT 1, data TEXT NOT NULL)"));
    // A database of an earlier version kept kind and balance in "data" only.
    bool hasType = false;
    for (QSqlQuery q = exec(db, QStringLiteral("PRAGMA table_info(vouchers)")); q.next();)
        hasType = hasType || q.value(1).toString() == QLatin1String("type");
    if (!hasType) {
        exec(db, QStringLiteral("ALTER TABLE vouchers ADD COLUMN type TEXT NOT NULL DEFAULT 'value'"));
        exec(db, QStringLiteral("ALTER TABLE vouchers ADD COLUMN original_value REAL NOT NULL DEFAULT 0"));
        exec(db, QStringLiteral("ALTER TABLE vouchers ADD COLUMN remaining_value REAL"));
        exec(db, QStringLiteral("ALTER TABLE vouchers ADD COLUMN valid_until TEXT"));
        exec(db, QStringLiteral("ALTER TABLE vouchers ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1"));
        exec(db, QStringLiteral("UPDATE vouchers SET type = COALESCE(json_extract(data, '$.type'), 'value'),"
                                " original_value = COALESCE(json_extract(data, '$.originalValue'), 0),"
                                " remaining_value = json_extract(data, '$.remainingValue'),"
                                " is_active = COALESCE(json_extract(data, '$.isActive'), 1)"));
    }
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS voucher_redemptions (code TEXT NOT NULL, order_id TEXT NOT NULL,"
                            " amount REAL NOT NULL, staff_id TEXT, staff_name TEXT, created_at TEXT NOT NULL,"
                            " PRIMARY KEY (code, order_id))"));
}

void add(QSqlDatabase &db, const QString &branchId, bool quick, const QString &code, const QString &name,
         const QString &type, double value, std::optional<double> remaining = std::nullopt,
         std::optional<QDate> validUntil = std::nullopt)
{
    StoredVoucher v;
    v.code = code;
    v.branchId = branchId;
    v.type = type;
    v.originalValue = value;
    v.remainingValue = type == QLatin1String("value") ? std::optional<double>(remaining.value_or(value)) : std::nullopt;
    v.validUntil = validUntil;
    v.data = {{QStringLiteral("name"), name}};
    insertVoucher(db, v, quick);
}

void seed(QSqlDatabase &db)
{
    const QString b1 = QStringLiteral("/branch/1");
    const QString percentage = QStringLiteral("percentage"), value = QStringLiteral("value");
    add(db, b1, true, QStringLiteral("ZEHN"), QStringLiteral("10 % Stammgast"), percentage, 10);
    add(db, b1, true, QStringLiteral("FRUEHSTUECK"), QStringLiteral("Frühstück 12,5 %"), percentage, 12.5);
    add(db, b1, true, QStringLiteral("GUTSCHEIN20"), QStringLiteral("Wertgutschein 20 €"), value, 20);
    add(db, QStringLiteral("/branch/2"), true, QStringLiteral("HAFEN5"), QStringLiteral("Hafen 5 €"), value, 5);
    add(db, b1, false, QStringLiteral("GUTSCHEIN50"), QStringLiteral("Wertgutschein 50 €"), value, 50);
    add(db, b1, false, QStringLiteral("GUTSCHEIN10"), QStringLiteral("Wertgutschein 10 €"), value, 10);
    add(db, b1, false, QStringLiteral("RABATT10"), QStringLiteral("10 % Rabatt"), percentage, 10);
    add(db, b1, false, QStringLiteral("ABGELAUFEN"), QStringLiteral("Wertgutschein 30 € (abgelaufen)"), value, 30,
        std::nullopt, QDate(2024, 12, 31));
    add(db, b1, false, QStringLiteral("AUFGEBRAUCHT"), QStringLiteral("Wertgutschein 15 € (eingelöst)"), value, 15, 0.0);
}

QString branchPath(const QString &id) { return id.startsWith(u"/branch/") ? id : QStringLiteral("/branch/") + id; }

QString euroText(double v) { return QString::number(v, 'f', 2).replace(u'.', u',') + QStringLiteral(" €"); }

QJsonObject refused(const QString &error)
{
    return {{QStringLiteral("valid"), false}, {QStringLiteral("error"), error}};
}

// Why this voucher cannot be used today, or nothing.
std::optional<QString> unusable(QSqlDatabase &db, const StoredVoucher &v)
{
    if (!v.active)
        return QStringLiteral("Gutschein ist nicht aktiv.");
    if (scalar(db, QStringLiteral("SELECT is_voided FROM customer_cards WHERE voucher_code = ?"), {v.code}).toInt() != 0)
        return QStringLiteral("Karte gesperrt.");
    if (v.expiredOn(QDate::currentDate()))
        return QStringLiteral("Gutschein ist abgelaufen (gültig bis %1).").arg(v.validUntil->toString(QStringLiteral("dd.MM.yyyy")));
    if (!v.isPercentage() && roundMoney(v.balance()) <= 0)
        return QStringLiteral("Gutschein ist bereits aufgebraucht.");
    return std::nullopt;
}

DevReply validate(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    const QJsonValue totalValue = body->value(QStringLiteral("orderTotal"));
    const QJsonValue codeValue = body->value(QStringLiteral("code"));
    const QJsonValue cardValue = body->value(QStringLiteral("cardNumber"));
    if (!totalValue.isDouble() || !(std::fabs(totalValue.toDouble()) <= kMaxMoney))
        return DevReply::error(400, QStringLiteral("orderTotal muss ein Betrag bis %1 € sein.").arg(kMaxMoney, 0, 'f', 0));
    if (!(cardValue.isString() && !cardValue.toString().trimmed().isEmpty()) &&
        !(codeValue.isString() && !codeValue.toString().trimmed().isEmpty()))
        return DevReply::error(400, QStringLiteral("code oder cardNumber ist erforderlich."));
    const double orderTotal = roundMoney(totalValue.toDouble());

    QSqlDatabase &db = server.db();
    std::optional<StoredVoucher> voucher;
    if (cardValue.isString() && !cardValue.toString().trimmed().isEmpty()) {
        const QVariant code = scalar(db, QStringLiteral("SELECT voucher_code FROM customer_cards WHERE card_number = ?"),
                                     {cardValue.toString().trimmed()});
        if (!code.isValid())
            return DevReply::json(refused(QStringLiteral("Karte nicht gefunden.")));
        voucher = findVoucher(db, code.toString());
    } else {
        voucher = findVoucher(db, codeValue.toString());
    }
    if (!voucher)
        return DevReply::json(refused(QStringLiteral("Gutschein nicht gefunden.")));
    if (const auto why = unusable(db, *voucher))
        return DevReply::json(refused(*why));
    if (orderTotal <= 0)
        return DevReply::json(refused(QStringLiteral("Kein Betrag zum Einlösen.")));

    const double redeemable = voucher->isPercentage()
                                  ? roundMoney(std::clamp(voucher->originalValue, 0.0, 100.0) / 100.0 * orderTotal)
                                  : roundMoney(std::min(voucher->balance(), orderTotal));
    QJsonObject answer{{QStringLiteral("valid"), true},
                       {QStringLiteral("code"), voucher->code},
                       {QStringLiteral("type"), voucher->type},
                       {QStringLiteral("redeemableAmount"), redeemable},
                       {QStringLiteral("originalValue"), voucher->originalValue}};
    if (!voucher->isPercentage())
        answer.insert(QStringLiteral("remainingValue"), roundMoney(voucher->balance()));
    if (voucher->validUntil)
        answer.insert(QStringLiteral("validUntil"), voucher->validUntil->toString(Qt::ISODate));
    return DevReply::json(answer);
}

// Whether `branchId` is a branch whose tills offer the voucher payment
// method (enabled), so a voucher's use there reaches its closing.
bool branchTakesVouchers(QSqlDatabase &db, const QString &branchId)
{
    if (!scalar(db, QStringLiteral("SELECT 1 FROM branches WHERE id = ?"), {branchId}).isValid())
        return false;
    for (const auto &row : jsonRows(db, QStringLiteral("SELECT data FROM payment_methods"))) {
        const QJsonObject method = row.toObject();
        if (!method.value(QStringLiteral("isDisabled")).toBool() &&
            PaymentMethod{.name = method.value(QStringLiteral("name")).toString()}.isVoucher())
            return true;
    }
    return false;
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
    // Below a cent the stored redemption would be 0,00 € and, as the first
    // one on its invoice, would stand for every later request.
    if (code.isEmpty() || orderId.isEmpty() || !amountValue.isDouble() || !(roundMoney(amountValue.toDouble()) >= 0.01))
        return DevReply::error(400, QStringLiteral("code, orderId und ein Betrag von mindestens 0,01 € sind erforderlich."));
    // Whole cents only, and the one rounded amount is what the invoice
    // records and what the voucher loses.
    if (const auto reason = moneyRefusal(amountValue, MoneySign::Positive))
        return DevReply::error(400, QStringLiteral("amountUsed ") + *reason + u'.');
    const double amount = roundMoney(amountValue.toDouble());

    QSqlDatabase &db = server.db();
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    auto refuse = [&db](int status, const QString &message) {
        db.rollback();
        return DevReply::error(status, message);
    };
    const auto voucher = findVoucher(db, code);
    if (!voucher)
        return refuse(404, QStringLiteral("Gutschein nicht gefunden."));
    if (!voucher->active)
        return refuse(409, QStringLiteral("Gutschein ist nicht aktiv."));
    if (voucher->isPercentage())
        return refuse(400, QStringLiteral("Ein Prozent-Gutschein wird mit der Rechnung gebucht."));
    QJsonObject invoice = jsonObject(scalar(db, QStringLiteral("SELECT data FROM invoices WHERE id = ?"), {orderId}));
    if (invoice.isEmpty())
        return refuse(404, QStringLiteral("Rechnung nicht gefunden."));
    // A voucher pays only a bill that stands: paid, not cancelled (the
    // cancellation took it out of every closing), no special booking (no
    // guest paid for it), and booked at a branch that takes vouchers.
    if (invoice.value(QStringLiteral("isCanceled")).toBool())
        return refuse(409, QStringLiteral("Die Rechnung ist storniert."));
    if (!invoice.value(QStringLiteral("isPaid")).toBool() || invoice.value(QStringLiteral("isSpecialOrder")).toBool())
        return refuse(409, QStringLiteral("Diese Rechnung ist keine bezahlte Rechnung eines Gastes."));
    if (!branchTakesVouchers(db, invoice.value(QStringLiteral("branchId")).toString()))
        return refuse(409, QStringLiteral("Die Filiale dieser Rechnung nimmt keine Gutscheine an."));
    const double balance = voucher->balance();

    // The same voucher on the same invoice: the first redemption stands.
    QSqlQuery earlier = exec(db, QStringLiteral("SELECT amount FROM voucher_redemptions WHERE code = ? AND order_id = ?"),
                             {voucher->code, orderId});
    if (earlier.next()) {
        db.rollback();
        return DevReply::json(redeemed(voucher->code, earlier.value(0).toDouble(), balance));
    }
    // A voucher that validate refuses (expired, blocked card, used up) is not debited either.
    if (const auto why = unusable(db, *voucher))
        return refuse(409, *why);
    if (roundMoney(amount) > roundMoney(balance))
        return refuse(409, QStringLiteral("Restwert des Gutscheins reicht nicht (%1).").arg(euroText(balance)));
    // A voucher pays at most what is left of this invoice (its total after
    // discounts and a percentage voucher, less other vouchers used on it):
    // it is never debited for money the invoice did not ask for.
    const double otherVouchers =
        scalar(db, QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM voucher_redemptions WHERE order_id = ?"), {orderId})
            .toDouble();
    const double open = roundMoney(invoice.value(QStringLiteral("total")).toDouble() -
                                   invoice.value(QStringLiteral("voucherDiscount")).toDouble() - otherVouchers);
    if (roundMoney(amount) > open)
        return refuse(409, QStringLiteral("Der Gutschein kann höchstens %1 dieser Rechnung bezahlen.")
                               .arg(euroText(std::max(open, 0.0))));
    const double left = roundMoney(balance - amount);
    exec(db, QStringLiteral("UPDATE vouchers SET remaining_value = ? WHERE code = ?"), {left, voucher->code});
    // The invoice names what paid it, so its history shows the voucher.
    QJsonArray used = invoice.value(QStringLiteral("voucherRedemptions")).toArray();
    used.append(QJsonObject{{QStringLiteral("code"), voucher->code}, {QStringLiteral("amount"), roundMoney(amount)}});
    invoice.insert(QStringLiteral("voucherRedemptions"), used);
    exec(db, QStringLiteral("UPDATE invoices SET data = ? WHERE id = ?"), {jsonText(invoice), orderId});
    exec(db, QStringLiteral("INSERT INTO voucher_redemptions(code, order_id, amount, staff_id, staff_name, created_at)"
                            " VALUES (?, ?, ?, ?, ?, ?)"),
         {voucher->code, orderId, roundMoney(amount), body->value(QStringLiteral("staffId")).toString(),
          body->value(QStringLiteral("staffName")).toString(),
          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
    db.commit();
    return DevReply::json(redeemed(voucher->code, roundMoney(amount), left));
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/voucher/quick"), [&server](const DevRequest &req) {
        const QString branch = req.queryValue(QStringLiteral("branchId"));
        if (branch.isEmpty())
            return DevReply::error(400, QStringLiteral("branchId fehlt"));
        QJsonArray vouchers;
        QSqlQuery q = exec(server.db(),
                           QStringLiteral("SELECT %1 FROM vouchers WHERE branch_id = ? AND quick = 1 ORDER BY position")
                               .arg(voucherColumns()),
                           {branchPath(branch)});
        while (q.next())
            vouchers.append(voucherFromQuery(q).toJson());
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("vouchers"), vouchers}});
    });
    server.route("POST", QStringLiteral("/api/pos/voucher/validate"),
                 [&server](const DevRequest &req) { return validate(server, req); });
    server.route("POST", QStringLiteral("/api/pos/voucher/redeem"),
                 [&server](const DevRequest &req) { return redeem(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(vouchers, 20, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
