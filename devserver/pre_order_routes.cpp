// Pre-orders that the till prints by itself when they become due:
// GET /api/pos/pre-orders/due?branchId=/branch/<id> and
// POST /api/pos/pre-orders/<id>/mark-printed.
//
// A pre-order is due from `kLeadMinutes` before its scheduled time. Its
// lines are split into print slots the way the till splits tickets (tax
// rate exactly 20: bar, else kitchen); a slot is listed until it is marked
// printed, and the pre-order as long as one of its slots is.
//
// A mark is a till's claim on the slot (the till marks before it prints): the
// first mark of a slot takes it, and a mark of a slot another till marked
// first is refused with 409 so that only one till prints it. A mark carries
// an "idempotencyKey": the same key again (a till whose answer was lost asks
// once more) gets 200. A slot listed again (its mark undone in the back
// office) is taken by the next mark.
//
// Seed: two pre-orders on /branch/1 that become due two and five minutes
// after the database was made (the demo's first start).
#include "dev_json.h"
#include "dev_module.h"

#include <QDateTime>

namespace velquarin::dev {
namespace {

constexpr int kLeadMinutes = 15;

void schema(QSqlDatabase &db)
{
    // data: the "preOrder" object of the due answer plus its "items" (each
    // with "tax"); printed_*: 1 once that slot was marked printed.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS pre_orders (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " scheduled_for_ms INTEGER NOT NULL, data TEXT NOT NULL,"
                            " printed_kitchen INTEGER NOT NULL DEFAULT 0, printed_bar INTEGER NOT NULL DEFAULT 0)"));
    // claim_*: the key of the mark that took the slot. Demo databases made
    // before marks were claims lack the columns.
    for (const char *column : {"claim_kitchen", "claim_bar"}) {
        if (!scalar(db, QStringLiteral("SELECT 1 FROM pragma_table_info('pre_orders') WHERE name = ?"),
                    {QLatin1String(column)}).isValid())
            exec(db, QStringLiteral("ALTER TABLE pre_orders ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
    }
}

QJsonObject item(const char *productId, const char *name, int quantity, double price, int tax,
                 const QJsonArray &sides = {}, const char *notes = nullptr)
{
    QJsonObject o{{QStringLiteral("productId"), QLatin1String(productId)},
                  {QStringLiteral("productName"), QString::fromUtf8(name)},
                  {QStringLiteral("quantity"), quantity},
                  {QStringLiteral("price"), price},
                  {QStringLiteral("tax"), tax},
                  {QStringLiteral("sides"), sides}};
    if (notes)
        o.insert(QStringLiteral("notes"), QString::fromUtf8(notes));
    return o;
}

void addPreOrder(QSqlDatabase &db, const QString &id, const QString &branchId, const QDateTime &scheduledFor,
                 QJsonObject preOrder, const QJsonArray &items)
{
    preOrder.insert(QStringLiteral("id"), id);
    preOrder.insert(QStringLiteral("scheduledFor"), scheduledFor.toUTC().toString(Qt::ISODateWithMs));
    preOrder.insert(QStringLiteral("items"), items);
    exec(db, QStringLiteral("INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES (?, ?, ?, ?)"),
         {id, branchId, scheduledFor.toMSecsSinceEpoch(), jsonText(preOrder)});
}

void seed(QSqlDatabase &db)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString main = QStringLiteral("/branch/1");
    addPreOrder(db, QStringLiteral("/pre-order/1"), main, now.addSecs((kLeadMinutes + 2) * 60),
                {{QStringLiteral("customerId"), QStringLiteral("/customer/1")},
                 {QStringLiteral("notes"), QStringLiteral("Geburtstag, bitte Kerze")}},
                {item("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10,
                      {QJsonObject{{"id", "/side/pommes"}, {"name", "Pommes frites"}, {"price", 3.5}}}),
                 item("/product/cola", "Cola 0,33 l", 2, 4.2, 20)});
    addPreOrder(db, QStringLiteral("/pre-order/2"), main, now.addSecs((kLeadMinutes + 5) * 60),
                {{QStringLiteral("externalId"), QStringLiteral("OT-4711")}, {QStringLiteral("seatId"), QStringLiteral("/seat/105")}},
                {item("/product/tomatensuppe", "Tomatensuppe", 3, 5.9, 10, {}, "eine ohne Croutons"),
                 item("/product/melange", "Melange", 3, 3.9, 20)});
}

QJsonObject branchHeader(QSqlDatabase &db, const QString &branchId)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT name, data FROM branches WHERE id = ?"), {branchId});
    if (!q.next())
        return {};
    const QJsonObject data = jsonObject(q.value(1));
    auto text = [&](const char *key) { return data.value(QLatin1String(key)).toString(); };
    return {{QStringLiteral("id"), branchId},       {QStringLiteral("name"), q.value(0).toString()},
            {QStringLiteral("address"), text("address")}, {QStringLiteral("zip"), text("zip")},
            {QStringLiteral("city"), text("city")},       {QStringLiteral("country"), QStringLiteral("AT")},
            {QStringLiteral("phone"), QStringLiteral("+43 1 234 56 78")},
            {QStringLiteral("vatNo"), QStringLiteral("ATU98765432")}};
}

// The printer ids of the branch's settings, by slot.
QString printerId(QSqlDatabase &db, const QString &branchId, const char *key)
{
    const QJsonObject settings =
        jsonObject(scalar(db, QStringLiteral("SELECT data FROM pos_settings WHERE branch_id = ?"), {branchId}));
    return settings.value(QLatin1String(key)).toObject().value(QStringLiteral("id")).toString();
}

DevReply due(DevServer &server, const DevRequest &req)
{
    QSqlDatabase &db = server.db();
    const QString requested = req.queryValue(QStringLiteral("branchId"));
    if (requested.isEmpty())
        return DevReply::error(400, QStringLiteral("branchId fehlt."));
    const QString branchId = branchPath(requested);
    const qint64 dueBefore = QDateTime::currentMSecsSinceEpoch() + qint64(kLeadMinutes) * 60 * 1000;
    QSqlQuery q = exec(db,
                       QStringLiteral("SELECT data, printed_kitchen, printed_bar FROM pre_orders WHERE branch_id = ?"
                                      " AND scheduled_for_ms <= ? AND (printed_kitchen = 0 OR printed_bar = 0)"
                                      " ORDER BY scheduled_for_ms, id"),
                       {branchId, dueBefore});
    QJsonArray items;
    while (q.next()) {
        QJsonObject preOrder = jsonObject(q.value(0));
        const QJsonArray lines = preOrder.take(QStringLiteral("items")).toArray();
        QJsonArray kitchen;
        QJsonArray bar;
        for (const auto &line : lines)
            (line.toObject().value(QStringLiteral("tax")).toDouble() == 20 ? bar : kitchen).append(line);
        QJsonArray printSlots;
        if (!kitchen.isEmpty() && q.value(1).toInt() == 0)
            printSlots.append(QJsonObject{{QStringLiteral("slot"), QStringLiteral("kitchen")},
                                     {QStringLiteral("printerId"), printerId(db, branchId, "kitchenPrinter")},
                                     {QStringLiteral("items"), kitchen}});
        if (!bar.isEmpty() && q.value(2).toInt() == 0)
            printSlots.append(QJsonObject{{QStringLiteral("slot"), QStringLiteral("bar")},
                                     {QStringLiteral("printerId"), printerId(db, branchId, "barPrinter")},
                                     {QStringLiteral("items"), bar}});
        if (printSlots.isEmpty())
            continue;
        items.append(QJsonObject{{QStringLiteral("preOrder"), preOrder}, {QStringLiteral("slots"), printSlots}});
    }
    QJsonObject answer{{QStringLiteral("branchId"), branchId},
                       {QStringLiteral("leadMinutes"), kLeadMinutes},
                       {QStringLiteral("disabled"), false},
                       {QStringLiteral("items"), items}};
    const QJsonObject header = branchHeader(db, branchId);
    if (!header.isEmpty())
        answer.insert(QStringLiteral("branch"), header);
    return DevReply::json(answer);
}

DevReply markPrinted(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    const QString slot = body ? body->value(QStringLiteral("slot")).toString() : QString();
    if (slot != u"kitchen" && slot != u"bar")
        return DevReply::error(400, QStringLiteral("slot muss \"kitchen\" oder \"bar\" sein."));
    const QJsonValue keyValue = body->value(QStringLiteral("idempotencyKey"));
    if (!keyValue.isUndefined() && !keyValue.isNull() && (!keyValue.isString() || keyValue.toString().isEmpty()))
        return DevReply::error(400, QStringLiteral("\"idempotencyKey\" muss ein nicht leerer Text sein."));
    const QString key = keyValue.toString();
    const QString given = req.params.value(QStringLiteral("id"));
    const QString id = given.startsWith(u'/') ? given : QStringLiteral("/pre-order/") + given;
    // The column names come from the two fixed texts above, never from the request.
    const bool bar = slot == u"bar";
    const QString printed = bar ? QStringLiteral("printed_bar") : QStringLiteral("printed_kitchen");
    const QString claim = bar ? QStringLiteral("claim_bar") : QStringLiteral("claim_kitchen");
    QSqlDatabase &db = server.db();
    QSqlQuery q = exec(db, QStringLiteral("SELECT %1, %2 FROM pre_orders WHERE id = ?").arg(printed, claim), {id});
    if (!q.next())
        return DevReply::error(404, QStringLiteral("Vorbestellung %1 nicht gefunden.").arg(given));
    if (q.value(0).toInt() != 0) {
        // Marked already: by this till's same claim (its answer was lost), or by another till.
        if (!key.isEmpty() && q.value(1).toString() == key)
            return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
        return DevReply::error(409, QStringLiteral("Vorbestellung %1 (%2) ist schon als gedruckt markiert.").arg(given, slot));
    }
    // Taken only while still unmarked: one statement, so two marks cannot both take it.
    QSqlQuery taken = exec(db, QStringLiteral("UPDATE pre_orders SET %1 = 1, %2 = ? WHERE id = ? AND %1 = 0").arg(printed, claim),
                           {key.isEmpty() ? QVariant() : QVariant(key), id});
    if (taken.numRowsAffected() == 0)
        return DevReply::error(409, QStringLiteral("Vorbestellung %1 (%2) ist schon als gedruckt markiert.").arg(given, slot));
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/pre-orders/due"), [&server](const DevRequest &req) { return due(server, req); });
    server.route("POST", QStringLiteral("/api/pos/pre-orders/:id/mark-printed"),
                 [&server](const DevRequest &req) { return markPrinted(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(pre_orders, 18, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
