// The ticket log of a seat: GET /api/pos/bonier-protokoll?seatId=&activeOnly=&sinceLastClosing=&branchId=
// Entries are written by the cart, cart-operation and checkout paths as the
// carts change (see bonier_log.h); the answer lists the newest first.
#include "bonier_log.h"
#include "dev_json.h"
#include "dev_module.h"

#include "models/cart.h"
#include "services/cart/cart_line_merge.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <map>

namespace velquarin::dev {
namespace {

// Keeps a row for each logged change to a cart and answers a seat's log from those rows.
// logCartWrite finds out what was sent or cancelled by comparing printed units before and after,
// while logCartCleared and logCartMove turn their event directly into entries; all three write
// through appendBonierEntry. A row holds the finished answer as JSON, and repeats seat, cart and
// time in columns so that the route can filter and sort. The queries also read carts, turnovers,
// staff and seat_presence, which are not created here.
void schema(QSqlDatabase &db)
{
    // The column other_seat_id is missing here on purpose of the check below, which adds it to new
    // and old tables alike and skips the ALTER once it exists.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS bonier_log (id TEXT PRIMARY KEY, seat_id TEXT NOT NULL,"
                            " cart_id TEXT NOT NULL, timestamp TEXT NOT NULL, data TEXT NOT NULL)"));
    // Demo databases made before moves were logged lack the column.
    if (!scalar(db, QStringLiteral("SELECT 1 FROM pragma_table_info('bonier_log') WHERE name = 'other_seat_id'")).isValid())
        exec(db, QStringLiteral("ALTER TABLE bonier_log ADD COLUMN other_seat_id TEXT"));
}

// Reduces a cart line to what the log shows. Missing texts become empty and missing numbers 0;
// fields such as the printed count are dropped.
QJsonObject entryItem(const QJsonObject &line)
{
    QJsonObject item{{QStringLiteral("productId"), line.value(QStringLiteral("productId")).toString()},
                     {QStringLiteral("productName"), line.value(QStringLiteral("productName")).toString()},
                     {QStringLiteral("quantity"), line.value(QStringLiteral("quantity")).toInteger()},
                     {QStringLiteral("price"), line.value(QStringLiteral("price")).toDouble()}};
    if (line.value(QStringLiteral("sides")).isArray()) {
        QJsonArray sides;
        for (const auto &v : line.value(QStringLiteral("sides")).toArray()) {
            const QJsonObject s = v.toObject();
            sides.append(QJsonObject{{QStringLiteral("id"), s.value(QStringLiteral("id")).toString()},
                                     {QStringLiteral("name"), s.value(QStringLiteral("name")).toString()},
                                     {QStringLiteral("price"), s.value(QStringLiteral("price")).toDouble()}});
        }
        item.insert(QStringLiteral("sides"), sides);
    }
    // Without a text there is no "notes" key at all, rather than an empty one.
    if (line.value(QStringLiteral("notes")).isString())
        item.insert(QStringLiteral("notes"), line.value(QStringLiteral("notes")));
    return item;
}

// Finds the staff row by the id as given or by "/staff/" plus its last part, so "7" and "/staff/7"
// both reach "/staff/7". An unknown id gives an empty name.
QString staffNameOf(QSqlDatabase &db, const QString &staffId)
{
    if (staffId.isEmpty())
        return {};
    return scalar(db,
                  QStringLiteral("SELECT trim(json_extract(data, '$.firstName') || ' ' || json_extract(data, '$.lastName'))"
                                 " FROM staff WHERE id = ? OR id = '/staff/' || ?"),
                  {staffId, staffId.section(u'/', -1)})
        .toString();
}

// Who changed a cart: the PUT does not say, so the one staff member who has
// the seat open now, else whoever opened the cart.
std::pair<QString, QString> actingStaff(QSqlDatabase &db, const QJsonObject &cart)
{
    // DISTINCT counts a person once even with several presence rows for the seat; expired rows are
    // ignored.
    QSqlQuery q = exec(db, QStringLiteral("SELECT DISTINCT staff_id, staff_name FROM seat_presence"
                                          " WHERE seat_id = ? AND expires_at_ms > ?"),
                       {cart.value(QStringLiteral("seatId")).toString(), QDateTime::currentMSecsSinceEpoch()});
    std::vector<std::pair<QString, QString>> present;
    while (q.next())
        present.emplace_back(q.value(0).toString(), q.value(1).toString());
    // With two or more people present nobody can be singled out, so the cart's own staff is used,
    // just as when nobody is there.
    if (present.size() == 1)
        return present.front();
    const QString staffId = cart.value(QStringLiteral("staffId")).toString();
    const QString staffName = cart.value(QStringLiteral("staffName")).toString();
    return {staffId, staffName.isEmpty() ? staffNameOf(db, staffId) : staffName};
}

// Printed units (never more than the line's quantity) and the first line of
// each line key, in the order the keys first appear.
struct PrintedByKey {
    // Needed beside the map, which would iterate sorted by key text instead of in cart order.
    std::vector<QString> order;
    std::map<QString, std::pair<qint64, QJsonObject>> byKey;
};

// Sums by line key, not by line, so splitting or joining equal lines does not look like a change:
// printed counts of 2 and 1 under one key give 3, the same as one line with 3.
PrintedByKey printedUnits(const QJsonArray &items)
{
    PrintedByKey out;
    for (const auto &v : items) {
        const QJsonObject line = v.toObject();
        const CartItem item = CartItem::fromJson(line);
        const QString key = cartLineCollapseKey(item);
        // try_emplace leaves an existing entry alone, so the first line of a key stays its sample.
        auto [it, fresh] = out.byKey.try_emplace(key, 0, line);
        if (fresh)
            out.order.push_back(key);
        // A line with quantity 2 and printed count 3 adds 2; one without a printed count adds 0.
        it->second.first += std::clamp<qint64>(item.printedQuantity.value_or(0), 0, item.quantity);
    }
    return out;
}

// Works on its own copy of the line, so the log can show just the units that changed.
QJsonObject withQuantity(QJsonObject line, qint64 quantity)
{
    line.insert(QStringLiteral("quantity"), quantity);
    return line;
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/bonier-protokoll"), [&server](const DevRequest &req) {
        const QString seat = req.queryValue(QStringLiteral("seatId"));
        if (seat.isEmpty())
            return DevReply::error(400, QStringLiteral("seatId fehlt."));
        const QString seatId = seatPath(seat);
        QString sql;
        QVariantList binds;
        // Only the exact text "true" switches to the open cart; sinceLastClosing and branchId are
        // then not looked at.
        if (req.queryValue(QStringLiteral("activeOnly")) == QLatin1String("true")) {
            // The story of the cart open on the seat now, also from seats it came from.
            const auto open = openCartOfSeat(server.db(), seatId);
            sql = QStringLiteral("SELECT data FROM bonier_log WHERE cart_id = ?");
            binds = {open ? open->value(QStringLiteral("id")).toString() : QString()};
        } else {
            // Everything that happened on the seat, and the story of every cart
            // that stood on it; asked since the last closing, from the branch's
            // latest day closing on.
            sql = QStringLiteral("SELECT data FROM bonier_log WHERE (seat_id = ? OR other_seat_id = ?"
                                 " OR cart_id IN (SELECT id FROM carts WHERE seat_id = ?))");
            // One value for each of the three placeholders. The ORs stand in parentheses so that
            // the AND added below limits all of them.
            binds = {seatId, seatId, seatId};
            const QString branch = req.queryValue(QStringLiteral("branchId"));
            // Without a branchId the wish for entries since the last closing is ignored and the
            // full log is answered.
            if (req.queryValue(QStringLiteral("sinceLastClosing")) == QLatin1String("true") && !branch.isEmpty()) {
                // With no closing yet MAX gives NULL, and a comparison with NULL would drop every
                // row; COALESCE turns it into '' so all entries pass. The times are compared as
                // text, so created_at must have the same form as timestamp.
                sql += QStringLiteral(" AND timestamp > COALESCE((SELECT MAX(created_at) FROM turnovers"
                                      " WHERE branch_id = ?), '')");
                binds.append(branchPath(branch));
            }
        }
        // The rowid decides between entries of the same millisecond: the one written later is
        // listed first.
        sql += QStringLiteral(" ORDER BY timestamp DESC, rowid DESC");
        return DevReply::json(QJsonObject{{QStringLiteral("entries"), jsonRows(server.db(), sql, binds)}});
    });
}

}  // namespace

void appendBonierEntry(QSqlDatabase &db, const BonierLogEntry &e)
{
    const QString id = QStringLiteral("/bonier/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Read once, so the column used for sorting and the time inside the JSON agree.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QJsonArray items;
    for (const auto &line : e.lines)
        items.append(entryItem(line.toObject()));
    QJsonObject entry{{QStringLiteral("id"), id},
                      {QStringLiteral("cartId"), e.cartId},
                      {QStringLiteral("seatId"), e.seatId},
                      {QStringLiteral("timestamp"), now},
                      {QStringLiteral("staffId"), e.staffId},
                      {QStringLiteral("staffName"), e.staffName},
                      {QStringLiteral("action"), e.action},
                      {QStringLiteral("items"), items}};
    if (!e.metadata.isEmpty())
        entry.insert(QStringLiteral("metadata"), e.metadata);
    // An empty other seat is stored as NULL, which matches no seat in the route's query.
    exec(db,
         QStringLiteral("INSERT INTO bonier_log(id, seat_id, cart_id, timestamp, data, other_seat_id)"
                        " VALUES (?, ?, ?, ?, ?, ?)"),
         {id, e.seatId, e.cartId, now, jsonText(entry), e.otherSeatId.isEmpty() ? QVariant() : QVariant(e.otherSeatId)});
}

// Needs the cart as it was before the write. With 2 units printed before, 5 after logs 3 as sent,
// and 1 after logs 1 as removed.
void logCartWrite(QSqlDatabase &db, const QJsonObject &before, const QJsonArray &itemsAfter)
{
    const PrintedByKey was = printedUnits(before.value(QStringLiteral("items")).toArray());
    const PrintedByKey now = printedUnits(itemsAfter);
    QJsonArray sent, removed;
    for (const QString &key : now.order) {
        const auto &[printed, line] = now.byKey.at(key);
        const auto old = was.byKey.find(key);
        // A key that was not in the cart before counts as 0, so all its printed units are new.
        const qint64 raised = printed - (old == was.byKey.end() ? 0 : old->second.first);
        if (raised > 0)
            sent.append(withQuantity(line, raised));
    }
    // The second pass goes over the old keys, because a line that is gone does not appear among
    // the new ones. The old line is also the one logged.
    for (const QString &key : was.order) {
        const auto &[printed, line] = was.byKey.at(key);
        const auto kept = now.byKey.find(key);
        const qint64 gone = printed - (kept == now.byKey.end() ? 0 : kept->second.first);
        if (gone > 0)
            removed.append(withQuantity(line, gone));
    }
    if (sent.isEmpty() && removed.isEmpty())
        return;
    const auto [staffId, staffName] = actingStaff(db, before);
    const QString cartId = before.value(QStringLiteral("id")).toString();
    const QString seatId = before.value(QStringLiteral("seatId")).toString();
    // A cancellation and a new send in one write: the cancellation came first.
    if (!removed.isEmpty())
        appendBonierEntry(db, {cartId, seatId, staffId, staffName, QStringLiteral("item-removed"), removed, {}, {}});
    if (!sent.isEmpty())
        appendBonierEntry(db, {cartId, seatId, staffId, staffName, QStringLiteral("item-sent-to-kitchen"), sent, {}, {}});
}

// Logs each line with its full quantity, printed or not. It must get the cart as read before the
// clearing, since a cart without lines leaves no entry.
void logCartCleared(QSqlDatabase &db, const QJsonObject &cart)
{
    const QJsonArray lines = cart.value(QStringLiteral("items")).toArray();
    if (lines.isEmpty())
        return;
    const auto [staffId, staffName] = actingStaff(db, cart);
    appendBonierEntry(db, {cart.value(QStringLiteral("id")).toString(), cart.value(QStringLiteral("seatId")).toString(),
                           staffId, staffName, QStringLiteral("cart-cleared"), lines, {}, {}});
}

void logCartMove(QSqlDatabase &db, const CartMove &m)
{
    // A move names its staff member, so the presence on the seat is not asked here.
    const QString staffName = staffNameOf(db, m.staffId);
    const QJsonObject seats{{QStringLiteral("fromSeatId"), m.sourceSeatId}, {QStringLiteral("toSeatId"), m.targetSeatId}};
    if (m.sourceCartId == m.targetCartId) {
        // The source seat goes along as the other seat, so this one entry shows up in the logs of
        // both seats.
        appendBonierEntry(db, {m.targetCartId, m.targetSeatId, m.staffId, staffName, QStringLiteral("cart-transferred"),
                               m.lines, seats, m.sourceSeatId});
        return;
    }
    // Two carts get an entry each under their own seat. The other seat stays empty here, or each
    // seat would show both halves; where the lines went is in the metadata.
    appendBonierEntry(db, {m.sourceCartId, m.sourceSeatId, m.staffId, staffName, QStringLiteral("cart-transferred-out"),
                           m.lines, seats, {}});
    appendBonierEntry(db, {m.targetCartId, m.targetSeatId, m.staffId, staffName, QStringLiteral("cart-transferred-in"),
                           m.lines, seats, {}});
}

}  // namespace velquarin::dev

// There is no seed: the log starts empty.
VQ_DEV_MODULE(bonier, 17, velquarin::dev::schema, nullptr, velquarin::dev::routes)
