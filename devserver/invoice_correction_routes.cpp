// Corrections of booked invoices: POST /api/pos/orders/cancel {"orderId",
// "reason"} cancels one; POST /api/pos/orders/restore {"orderId"} cancels it
// and opens its table again with the invoice's lines (appended to the
// seat's open cart when it has one), counted as sent to kitchen and bar. A
// cancelled invoice stays cancelled: a repeat changes nothing and answers
// success. POST
// /api/pos/orders/change-payment {"orderId", "paymentMethod"} books the
// invoice on another method, named as the till shows it; an unknown or
// disabled name, or a cancelled invoice, is refused.
//
// Each cancel or restore that changes an invoice is also kept as a
// correction of its own (invoice_corrections): an invoice an earlier
// closing already counted as paid is taken back by the next closing, once.
// What value vouchers paid of a cancelled invoice is credited back to them.
//
// A restore may name an "unpaidAmount": the part of the bill a value voucher
// was to pay and did not (its use was refused after the booking). The money
// taken besides (the rest of the bill and the tip, on the invoice's
// method or split parts) then stays paid: the reopened cart carries it as
// "paidBefore", and the cart's next whole-bill booking books it as paid
// parts of its own, so the table owes only the voucher's part.
#include "cart_store.h"
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include "utils/money.h"

#include <QDateTime>

#include <cmath>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS invoice_corrections (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " invoice_id TEXT NOT NULL UNIQUE, branch_id TEXT, kind TEXT NOT NULL,"
                            " created_at TEXT NOT NULL)"));
    // What a restore left paid of a reopened cart's bill (cart_store.h).
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS cart_paid_before (cart_id TEXT PRIMARY KEY, data TEXT NOT NULL)"));
}

void none(QSqlDatabase &) {}

struct Loaded {
    QJsonObject invoice;
    std::optional<DevReply> refusal;
};

Loaded loadInvoice(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body || !body->value(QStringLiteral("orderId")).isString())
        return {{}, DevReply::error(400, QStringLiteral("orderId ist erforderlich."))};
    const QJsonObject invoice = jsonObject(scalar(server.db(), QStringLiteral("SELECT data FROM invoices WHERE id = ?"),
                                                  {body->value(QStringLiteral("orderId")).toString()}));
    if (invoice.isEmpty())
        return {{}, DevReply::error(404, QStringLiteral("Rechnung nicht gefunden."))};
    return {invoice, std::nullopt};
}

void storeCanceled(QSqlDatabase &db, QJsonObject invoice, const QString &reason, const QString &kind)
{
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    invoice.insert(QStringLiteral("isCanceled"), true);
    invoice.insert(QStringLiteral("cancelReason"), reason);
    invoice.insert(QStringLiteral("canceledAt"), now);
    exec(db, QStringLiteral("UPDATE invoices SET data = ? WHERE id = ?"),
         {jsonText(invoice), invoice.value(QStringLiteral("id")).toString()});
    exec(db, QStringLiteral("INSERT INTO invoice_corrections(invoice_id, branch_id, kind, created_at) VALUES (?, ?, ?, ?)"),
         {invoice.value(QStringLiteral("id")).toString(), invoice.value(QStringLiteral("branchId")).toString(), kind, now});
    // What value vouchers paid of it goes back onto them: the guest keeps
    // the voucher's value, as the closing no longer counts it redeemed.
    exec(db, QStringLiteral("UPDATE vouchers SET remaining_value = ROUND(COALESCE(remaining_value, 0) + (SELECT SUM(r.amount)"
                            " FROM voucher_redemptions r WHERE r.code = vouchers.code AND r.order_id = ?), 2)"
                            " WHERE code IN (SELECT code FROM voucher_redemptions WHERE order_id = ?)"),
         {invoice.value(QStringLiteral("id")).toString(), invoice.value(QStringLiteral("id")).toString()});
}

// The invoice's lines as cart lines again (without line ids).
QJsonArray cartLines(const QJsonObject &invoice)
{
    QJsonArray lines;
    for (const auto &v : invoice.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        QJsonObject line{{QStringLiteral("productId"), item.value(QStringLiteral("productId"))},
                         {QStringLiteral("productName"), item.value(QStringLiteral("productName"))},
                         {QStringLiteral("quantity"), item.value(QStringLiteral("quantity"))},
                         // Booked lines went to kitchen and bar before
                         // (at the latest with the payment): not again.
                         {QStringLiteral("printedQuantity"), item.value(QStringLiteral("quantity"))},
                         {QStringLiteral("price"), item.value(QStringLiteral("unitPrice")).toDouble() - sidesPrice(item)},
                         {QStringLiteral("tax"), item.value(QStringLiteral("taxRate"))}};
        for (const char *key : {"sides", "notes"}) {
            if (item.contains(QLatin1String(key)))
                line.insert(QLatin1String(key), item.value(QLatin1String(key)));
        }
        lines.append(line);
    }
    return lines;
}

// The money taken for `invoice` besides the `unpaid` cents of its bill:
// its tip and the rest of the bill, on its method or its split parts (a
// split that does not add up puts the difference on its first part, as the
// closings count it). Nothing when nothing was taken besides.
std::optional<QJsonObject> paidBesides(QSqlDatabase &db, const QJsonObject &invoice, qint64 unpaid)
{
    const auto cents = [](const QJsonValue &v) { return std::llround(v.toDouble() * 100); };
    const qint64 value = cents(invoice.value(QStringLiteral("total"))) - cents(invoice.value(QStringLiteral("voucherDiscount")));
    const qint64 tip = cents(invoice.value(QStringLiteral("tip")));
    const qint64 paid = value - std::clamp<qint64>(unpaid, 0, std::max<qint64>(value, 0));
    if (paid + tip <= 0)
        return std::nullopt;
    QJsonArray parts;
    qint64 inParts = 0;
    for (const auto &v : invoice.value(QStringLiteral("paymentSplits")).toArray()) {
        parts.append(v);
        inParts += cents(v.toObject().value(QStringLiteral("amount")));
    }
    if (parts.isEmpty()) {
        QString name = invoice.value(QStringLiteral("paymentMethod")).toString();
        const QString id = invoice.value(QStringLiteral("paymentMethodId")).toString();
        if (const QJsonObject m = jsonObject(scalar(db, QStringLiteral("SELECT data FROM payment_methods WHERE id = ?"), {id}));
            !m.isEmpty())
            name = m.value(QStringLiteral("name")).toString(name);
        parts.append(QJsonObject{{QStringLiteral("paymentId"), id}, {QStringLiteral("paymentMethod"), name},
                                 {QStringLiteral("amount"), 0.0}});
    }
    QJsonObject first = parts.first().toObject();
    first.insert(QStringLiteral("amount"),
                 static_cast<double>(cents(first.value(QStringLiteral("amount"))) + paid + tip - inParts) / 100.0);
    parts[0] = first;
    return QJsonObject{{QStringLiteral("amount"), static_cast<double>(paid) / 100.0},
                       {QStringLiteral("tip"), static_cast<double>(tip) / 100.0},
                       {QStringLiteral("invoiceNumber"), invoice.value(QStringLiteral("invoiceNumber")).toString()},
                       {QStringLiteral("parts"), parts}};
}

// The open cart the invoice's lines went back to.
QString reopen(DevServer &server, const QJsonObject &invoice)
{
    QSqlDatabase &db = server.db();
    const QString seatId = invoice.value(QStringLiteral("seatId")).toString();
    QJsonArray lines = cartLines(invoice);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonObject line = lines.at(i).toObject();
        line.insert(QStringLiteral("lineId"), server.nextId(QStringLiteral("line-")));
        lines[i] = line;
    }
    const QString stamp = nextCartStamp(db);
    // A counter seat's cart of the invoice's own branch.
    if (const auto open = openCartOfSeat(db, seatId, invoice.value(QStringLiteral("branchId")).toString())) {
        QJsonArray items = open->value(QStringLiteral("items")).toArray();
        for (const auto &l : lines)
            items.append(l);
        exec(db, QStringLiteral("UPDATE carts SET items = ?, updated_at = ? WHERE id = ?"),
             {QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)), stamp,
              open->value(QStringLiteral("id")).toString()});
        return open->value(QStringLiteral("id")).toString();
    }
    const QString cartId = server.nextId(QStringLiteral("cart-"));
    exec(db,
         QStringLiteral("INSERT INTO carts (id, seat_id, branch_id, staff_id, staff_name, status, items, created_at,"
                        " updated_at) VALUES (?, ?, ?, ?, ?, 'active', ?, ?, ?)"),
         {cartId, seatId, invoice.value(QStringLiteral("branchId")).toString(),
          invoice.value(QStringLiteral("staffId")).toString(), invoice.value(QStringLiteral("staffName")).toString(),
          QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)), stamp, stamp});
    return cartId;
}

// Keeps `paid` on the cart, beside what an earlier restore left there.
void keepPaidBefore(QSqlDatabase &db, const QString &cartId, QJsonObject paid)
{
    if (const auto earlier = paidBeforeOf(db, cartId)) {
        for (const char *key : {"amount", "tip"})
            paid.insert(QLatin1String(key), roundMoney(paid.value(QLatin1String(key)).toDouble() +
                                                       earlier->value(QLatin1String(key)).toDouble()));
        QJsonArray parts = earlier->value(QStringLiteral("parts")).toArray();
        for (const auto &part : paid.value(QStringLiteral("parts")).toArray())
            parts.append(part);
        paid.insert(QStringLiteral("parts"), parts);
        paid.insert(QStringLiteral("invoiceNumber"), earlier->value(QStringLiteral("invoiceNumber")).toString() +
                                                         QStringLiteral(", ") + paid.value(QStringLiteral("invoiceNumber")).toString());
    }
    exec(db, QStringLiteral("INSERT OR REPLACE INTO cart_paid_before(cart_id, data) VALUES (?, ?)"), {cartId, jsonText(paid)});
}

// Why the invoice cannot go back onto its seat, or nothing: the seat's
// cart with the invoice's lines must stay a cart any till can write back.
std::optional<DevReply> restoreRefusal(DevServer &server, const QJsonObject &invoice)
{
    QJsonArray lines;
    if (const auto open = openCartOfSeat(server.db(), invoice.value(QStringLiteral("seatId")).toString(),
                                         invoice.value(QStringLiteral("branchId")).toString()))
        lines = open->value(QStringLiteral("items")).toArray();
    for (const auto &line : cartLines(invoice))
        lines.append(line);
    if (lines.size() > kMaxCartLines)
        return DevReply::error(409, QStringLiteral("Am Tisch wären es zu viele Positionen (höchstens %1); die Rechnung bleibt gebucht.")
                                        .arg(kMaxCartLines));
    if (const auto reason = billAmountRefusal(lines))
        return DevReply::error(409, QStringLiteral("Am Tisch: %1 Die Rechnung bleibt gebucht.").arg(*reason));
    return std::nullopt;
}

template <typename Change>
DevReply correct(DevServer &server, const DevRequest &req, Change change)
{
    Loaded loaded = loadInvoice(server, req);
    if (loaded.refusal)
        return *loaded.refusal;
    if (loaded.invoice.value(QStringLiteral("isCanceled")).toBool())
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
    QSqlDatabase &db = server.db();
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    try {
        change(loaded.invoice);
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
}

DevReply changePayment(DevServer &server, const DevRequest &req)
{
    Loaded loaded = loadInvoice(server, req);
    if (loaded.refusal)
        return *loaded.refusal;
    const QJsonValue name = req.json()->value(QStringLiteral("paymentMethod"));
    QJsonObject method;
    for (const auto &m : jsonRows(server.db(), QStringLiteral("SELECT data FROM payment_methods ORDER BY position"))) {
        if (name.isString() && m.toObject().value(QStringLiteral("name")) == name)
            method = m.toObject();
    }
    if (method.isEmpty() || method.value(QStringLiteral("isDisabled")).toBool())
        return DevReply::error(400, QStringLiteral("Unbekannte oder deaktivierte Zahlungsart: %1").arg(name.toString()));
    if (loaded.invoice.value(QStringLiteral("isCanceled")).toBool())
        return DevReply::error(409, QStringLiteral("Die Rechnung ist storniert."));
    loaded.invoice.insert(QStringLiteral("paymentMethod"), method.value(QStringLiteral("name")));
    loaded.invoice.insert(QStringLiteral("paymentMethodId"), method.value(QStringLiteral("id")));
    exec(server.db(), QStringLiteral("UPDATE invoices SET data = ? WHERE id = ?"),
         {jsonText(loaded.invoice), loaded.invoice.value(QStringLiteral("id")).toString()});
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/orders/change-payment"),
                 [&server](const DevRequest &req) { return changePayment(server, req); });
    server.route("POST", QStringLiteral("/api/pos/orders/cancel"), [&server](const DevRequest &req) {
        const QString reason = req.json().value_or(QJsonObject{}).value(QStringLiteral("reason")).toString();
        return correct(server, req, [&](const QJsonObject &invoice) { storeCanceled(server.db(), invoice, reason, QStringLiteral("cancel")); });
    });
    server.route("POST", QStringLiteral("/api/pos/orders/restore"), [&server](const DevRequest &req) {
        Loaded loaded = loadInvoice(server, req);
        std::optional<qint64> unpaid;
        if (!loaded.refusal) {
            const QJsonValue amount = req.json()->value(QStringLiteral("unpaidAmount"));
            if (!amount.isUndefined() && !amount.isNull()) {
                if (const auto reason = moneyRefusal(amount, MoneySign::NotNegative))
                    return DevReply::error(400, QStringLiteral("unpaidAmount ") + *reason + u'.');
                unpaid = std::llround(amount.toDouble() * 100);
            }
        }
        if (!loaded.refusal && !loaded.invoice.value(QStringLiteral("isCanceled")).toBool()) {
            if (auto refusal = restoreRefusal(server, loaded.invoice))
                return *refusal;
        }
        return correct(server, req, [&](const QJsonObject &invoice) {
            storeCanceled(server.db(), invoice, QStringLiteral("Wiederhergestellt"), QStringLiteral("restore"));
            const QString cartId = reopen(server, invoice);
            if (unpaid) {
                if (const auto paid = paidBesides(server.db(), invoice, *unpaid))
                    keepPaidBefore(server.db(), cartId, *paid);
            }
        });
    });
}

}  // namespace

std::optional<QJsonObject> paidBeforeOf(QSqlDatabase &db, const QString &cartId)
{
    const QVariant data = scalar(db, QStringLiteral("SELECT data FROM cart_paid_before WHERE cart_id = ?"), {cartId});
    return data.isValid() ? std::optional(jsonObject(data)) : std::nullopt;
}

void forgetPaidBefore(QSqlDatabase &db, const QString &cartId)
{
    exec(db, QStringLiteral("DELETE FROM cart_paid_before WHERE cart_id = ?"), {cartId});
}

}  // namespace velquarin::dev

VQ_DEV_MODULE(invoice_corrections, 39, velquarin::dev::schema, velquarin::dev::none, velquarin::dev::routes)
