// Carts of the seats and who has a seat open: /api/pos/cart (GET, POST, PUT),
// /api/pos/cart/status, /api/pos/cart/clear-seat, /api/pos/cart-operations,
// /api/pos/seat-presence. Every cart write runs in one transaction and gives
// the cart a new version stamp; a PUT naming an older stamp is refused with
// 409 and the current cart, so of two racing tills exactly one wins.
#include "bonier_log.h"
#include "cart_store.h"
#include "dev_limits.h"
#include "dev_module.h"
#include "dev_server.h"

#include "models/cart.h"
#include "services/cart/cart_line_merge.h"
#include "utils/checked_math.h"
#include "utils/json_reader.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlError>

#include <algorithm>

namespace velquarin::dev {

namespace {

// How long a seat presence counts without renewal (tills renew every 3 s).
constexpr qint64 kPresenceLifetimeMs = 10000;

const QString kCartColumns = QStringLiteral(
    "id, seat_id, branch_id, staff_id, staff_name, status, items, created_at, updated_at,"
    " is_accepted_by_kitchen, accepted_by_kitchen_at, is_completed_by_kitchen, completed_by_kitchen_at");
const QString kOpen = QStringLiteral("status IN ('active', 'checkout')");

bool isOpenStatus(const QString &status)
{
    return status == CartStatus::active || status == CartStatus::checkout;
}

// The first column of the first row, or an invalid value.
QVariant firstValue(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = exec(db, sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

QVariant nullable(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }

// Rolls back unless committed: a handler that refuses or throws leaves no trace.
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db) : m_db(db)
    {
        if (!m_db.transaction())
            throw SqlError(m_db.lastError().text().toStdString());
    }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        if (!m_db.commit())
            throw SqlError(m_db.lastError().text().toStdString());
        m_done = true;
    }

private:
    QSqlDatabase &m_db;
    bool m_done = false;
};

// What the strict reader found wrong with a request, in German: its
// findings name the key and the problem in the log's English ("Anfrage: key
// "seatId" must be a text but is a number"), which no waiter should read.
QString germanFinding(const JsonFormatError &e)
{
    static const QRegularExpression finding(QStringLiteral("^[^:]*: key \"(.*)\" (.*)$"));
    static const QRegularExpression kinds(QStringLiteral("^must be (.+) but is (.+)$"));
    static const QRegularExpression range(QStringLiteral("^is out of range \\((\\S+) to (\\S+)\\)$"));
    const auto kind = [](const QString &english) {
        static const QHash<QString, QString> german{
            {QStringLiteral("a text"), QStringLiteral("ein Text")},      {QStringLiteral("a number"), QStringLiteral("eine Zahl")},
            {QStringLiteral("an integer"), QStringLiteral("eine ganze Zahl")}, {QStringLiteral("a flag"), QStringLiteral("ein Wahrheitswert")},
            {QStringLiteral("a list"), QStringLiteral("eine Liste")},    {QStringLiteral("an object"), QStringLiteral("ein Objekt")},
            {QStringLiteral("null"), QStringLiteral("leer (null)")}};
        return german.value(english, QStringLiteral("von anderer Art"));
    };
    const auto m = finding.match(e.message());
    if (!m.hasMatch())
        return QStringLiteral("Der Inhalt ist ungültig.");
    const QString field = QStringLiteral("Feld \"%1\" ").arg(m.captured(1));
    const QString problem = m.captured(2);
    if (problem == u"is missing")
        return field + QStringLiteral("fehlt.");
    if (problem == u"is null")
        return field + QStringLiteral("darf nicht leer (null) sein.");
    if (const auto k = kinds.match(problem); k.hasMatch())
        return field + QStringLiteral("muss %1 sein, ist aber %2.").arg(kind(k.captured(1)), kind(k.captured(2)));
    if (const auto r = range.match(problem); r.hasMatch())
        return field + QStringLiteral("muss zwischen %1 und %2 liegen.").arg(r.captured(1), r.captured(2));
    return field + QStringLiteral("ist ungültig.");
}

// A refusal from deep inside a handler; the handler's transaction rolls back.
struct Refusal {
    DevReply reply;
};

// A cart with what a correction left paid of its bill, when there is some.
QJsonObject withPaidBefore(QSqlDatabase &db, QJsonObject cart)
{
    if (const auto paid = paidBeforeOf(db, cart.value(QStringLiteral("id")).toString()))
        cart.insert(QStringLiteral("paidBefore"), *paid);
    return cart;
}

QJsonObject cartFromRow(const QSqlQuery &q)
{
    QJsonObject cart{
        {QStringLiteral("id"), q.value(0).toString()},
        {QStringLiteral("seatId"), q.value(1).toString()},
        {QStringLiteral("items"), QJsonDocument::fromJson(q.value(6).toByteArray()).array()},
        {QStringLiteral("status"), q.value(5).toString()},
        {QStringLiteral("createdAt"), q.value(7).toString()},
        {QStringLiteral("updatedAt"), q.value(8).toString()},
    };
    auto text = [&](int column, const char *key) {
        if (!q.isNull(column))
            cart.insert(QLatin1String(key), q.value(column).toString());
    };
    auto flag = [&](int column, const char *key) {
        if (!q.isNull(column))
            cart.insert(QLatin1String(key), q.value(column).toInt() != 0);
    };
    text(2, "branchId");
    text(3, "staffId");
    text(4, "staffName");
    flag(9, "isAcceptedByKitchen");
    text(10, "acceptedByKitchenAt");
    flag(11, "isCompletedByKitchen");
    text(12, "completedByKitchenAt");
    return cart;
}

std::optional<QJsonObject> oneCart(QSqlDatabase &db, const QString &where, const QVariantList &binds)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT %1 FROM carts WHERE %2").arg(kCartColumns, where), binds);
    if (!q.next())
        return std::nullopt;
    return withPaidBefore(db, cartFromRow(q));
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString itemsText(const QJsonArray &items) { return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)); }

// Every write runs in its handler's transaction: a cart the till's own
// reader would refuse is refused here, before it is kept, since every till
// that reads it (the map of its whole branch) would otherwise fail on it.
void writeCart(QSqlDatabase &db, const QString &cartId, const QJsonArray &items, const QString &status,
               const QString &stamp)
{
    exec(db, QStringLiteral("UPDATE carts SET items = ?, status = ?, updated_at = ? WHERE id = ?"),
        {itemsText(items), status, stamp, cartId});
    const auto written = cartById(db, cartId);
    try {
        if (written)
            Cart::fromJson(*written);
    } catch (const JsonFormatError &e) {
        throw Refusal{DevReply::error(400, QStringLiteral("Der Warenkorb wäre an keiner Kasse lesbar: %1").arg(germanFinding(e)))};
    }
}

QString newCart(DevServer &server, const QString &seatId, const std::optional<QString> &branchId,
                const std::optional<QString> &staffId, const std::optional<QString> &staffName)
{
    const QString id = server.nextId(QStringLiteral("cart-"));
    const QString stamp = nextCartStamp(server.db());
    exec(server.db(),
        QStringLiteral("INSERT INTO carts (id, seat_id, branch_id, staff_id, staff_name, status, items,"
                       " created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'active', '[]', ?, ?)"),
        {id, seatId, branchId ? QVariant(branchPath(*branchId)) : QVariant(), nullable(staffId),
         nullable(staffName), stamp, stamp});
    return id;
}

// The body as a JSON object, or a 400 refusal.
QJsonObject requireBody(const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        throw Refusal{DevReply::error(400, QStringLiteral("Der Inhalt der Anfrage ist kein JSON-Objekt."))};
    return *body;
}

std::optional<QString> optionalStatus(const JsonReader &r)
{
    const auto status = r.optString(QStringLiteral("status"));
    if (status && !isOpenStatus(*status) && *status != CartStatus::completed)
        throw Refusal{DevReply::error(400, QStringLiteral("Unbekannter Status: %1").arg(*status))};
    return status;
}

// A cart that becomes open again must not meet another open cart on its seat.
void refuseSecondOpenCart(QSqlDatabase &db, const QJsonObject &cart, const QString &newStatus)
{
    if (!isOpenStatus(newStatus) || isOpenStatus(cart.value(QStringLiteral("status")).toString()))
        return;
    const auto other = openCartOfSeat(db, cart.value(QStringLiteral("seatId")).toString(),
                                      cart.value(QStringLiteral("branchId")).toString());
    if (other) {
        throw Refusal{DevReply::json(
            QJsonObject{{QStringLiteral("error"), QStringLiteral("Für diesen Platz ist bereits ein anderer Warenkorb offen.")},
                        {QStringLiteral("code"), QStringLiteral("seat has another open cart")},
                        {QStringLiteral("message"), QStringLiteral("Für diesen Platz ist bereits ein anderer Warenkorb offen.")},
                        {QStringLiteral("currentUpdatedAt"), other->value(QStringLiteral("updatedAt"))},
                        {QStringLiteral("currentCart"), *other}},
            409)};
    }
}

// Why a line's money or counters cannot be stored, or nothing: prices of
// the line, its sides, their options and its modifiers by the money rule
// (negative for deposit returns), a tax rate of 0..100 and printed or
// accepted counts of 0..kMaxQuantity.
std::optional<QString> lineRefusal(const QJsonObject &line)
{
    if (const auto reason = moneyRefusal(line.value(QStringLiteral("price"))))
        return QStringLiteral("Der Preis ") + *reason;
    if (!validTaxRate(line.value(QStringLiteral("tax"))))
        return QStringLiteral("Der Steuersatz muss zwischen 0 und 100 liegen");
    const auto pricesOf = [](const QJsonValue &list, const char *what) -> std::optional<QString> {
        for (const auto &entry : list.toArray()) {
            if (const auto reason = moneyRefusal(entry.toObject().value(QStringLiteral("price"))))
                return QStringLiteral("Der Preis %1 ").arg(QLatin1String(what)) + *reason;
        }
        return std::nullopt;
    };
    if (auto reason = pricesOf(line.value(QStringLiteral("modifiers")), "einer Änderung"))
        return reason;
    if (auto reason = pricesOf(line.value(QStringLiteral("sides")), "einer Beilage"))
        return reason;
    for (const auto &side : line.value(QStringLiteral("sides")).toArray()) {
        if (auto reason = pricesOf(side.toObject().value(QStringLiteral("subOptions")), "einer Beilagenoption"))
            return reason;
    }
    for (const char *counter : {"printedQuantity", "acceptedQuantity"}) {
        const QJsonValue v = line.value(QLatin1String(counter));
        if (!v.isUndefined() && !v.isNull() && !((v.isDouble() && v.toDouble() == 0) || validCount(v)))
            return QStringLiteral("\"%1\" muss eine ganze Zahl von 0 bis %2 sein").arg(QLatin1String(counter)).arg(kMaxQuantity);
    }
    return std::nullopt;
}

// ---- /api/pos/cart ---------------------------------------------------------

DevReply getCart(DevServer &server, const DevRequest &req)
{
    // A cart read by its id, open or not: a paid one says "paid", one
    // cleared or moved away "completed" with no lines left.
    if (const QString cartId = req.queryValue(QStringLiteral("cartId")); !cartId.isEmpty()) {
        const auto cart = cartById(server.db(), cartId);
        return DevReply::json(QJsonObject{{QStringLiteral("cart"), cart ? QJsonValue(*cart) : QJsonValue()}});
    }
    const QString seatId = req.queryValue(QStringLiteral("seatId"));
    if (seatId.isEmpty())
        return DevReply::error(400, QStringLiteral("seatId fehlt."));
    // A counter seat's cart of the branch named, when one is.
    const auto cart = openCartOfSeat(server.db(), seatId, req.queryValue(QStringLiteral("branchId")));
    return DevReply::json(QJsonObject{{QStringLiteral("cart"), cart ? QJsonValue(*cart) : QJsonValue()}});
}

DevReply createCart(DevServer &server, const DevRequest &req)
{
    const JsonReader r(requireBody(req), QStringLiteral("Anfrage"));
    const QString seatId = seatPath(r.requireString(QStringLiteral("seatId")));
    // A seat id is "/seat/" and one printable segment: a path or control
    // characters name no seat any map could list.
    if (!isSeatId(seatId))
        return DevReply::error(400, QStringLiteral("Ungültiger Tisch: %1").arg(seatId));
    // A cart on a seat no map lists would be seen by no till and closed by
    // nobody. The counter's seats are the tills' own: no map lists them.
    const bool counter = isCounterSeat(seatId);
    const QVariant seatBranch = firstValue(server.db(), QStringLiteral("SELECT branch_id FROM floor_seats WHERE id = ?"), {seatId});
    if (!counter && !seatBranch.isValid())
        return DevReply::error(404, QStringLiteral("Unbekannter Tisch: %1").arg(seatId));
    // The cart belongs to its seat's branch, so its invoice reaches that
    // branch's closing. The counter's seats are every branch's: there the
    // cart names the branch, which must exist.
    const auto named = r.optString(QStringLiteral("branchId"));
    QString branchId;
    if (counter) {
        if (!named || !firstValue(server.db(), QStringLiteral("SELECT 1 FROM branches WHERE id = ?"), {branchPath(*named)}).isValid())
            return DevReply::error(400, QStringLiteral("Ein Warenkorb an %1 braucht eine bestehende Filiale.").arg(seatId));
        branchId = branchPath(*named);
    } else {
        branchId = seatBranch.toString();
        if (named && branchPath(*named) != branchId)
            return DevReply::error(400, QStringLiteral("Der Tisch %1 gehört zu einer anderen Filiale.").arg(seatId));
    }
    const auto staffId = r.optString(QStringLiteral("staffId"));
    const auto staffName = r.optString(QStringLiteral("staffName"));
    Transaction tx(server.db());
    // One open cart per seat (on a counter seat, per branch): a second
    // opener gets the cart that is there.
    QString cartId;
    if (const auto open = openCartOfSeat(server.db(), seatId, branchId))
        cartId = open->value(QStringLiteral("id")).toString();
    else
        cartId = newCart(server, seatId, branchId, staffId, staffName);
    tx.commit();
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("cartId"), cartId}});
}

// 409: the writer's version of the cart is not the current one.
DevReply conflictReply(const QString &expected, const QJsonObject &cart)
{
    return DevReply::json(
        QJsonObject{{QStringLiteral("error"), QStringLiteral("Der Warenkorb wurde inzwischen an einem anderen Gerät geändert.")},
                    {QStringLiteral("code"), QStringLiteral("cart conflict")},
                    {QStringLiteral("message"), QStringLiteral("Der Warenkorb wurde inzwischen an einem anderen Gerät geändert.")},
                    {QStringLiteral("expectedUpdatedAt"), expected},
                    {QStringLiteral("currentUpdatedAt"), cart.value(QStringLiteral("updatedAt")).toString()},
                    {QStringLiteral("currentCart"), cart}},
        409);
}

DevReply updateCart(DevServer &server, const DevRequest &req)
{
    const JsonReader r(requireBody(req), QStringLiteral("Anfrage"));
    const QString cartId = r.requireString(QStringLiteral("cartId"));
    const QJsonArray items = r.requireArray(QStringLiteral("items"));
    if (items.size() > kMaxCartLines)
        return DevReply::error(400, QStringLiteral("Zu viele Positionen (höchstens %1).").arg(kMaxCartLines));
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items.at(i).isObject())
            return DevReply::error(400, QStringLiteral("Position %1 ist kein JSON-Objekt.").arg(i + 1));
        if (!validCount(items.at(i).toObject().value(QStringLiteral("quantity"))))
            return DevReply::error(400, QStringLiteral("Position %1: Die Menge %2.").arg(i + 1).arg(countRangeText()));
        if (const auto reason = lineRefusal(items.at(i).toObject()))
            return DevReply::error(400, QStringLiteral("Position %1: %2.").arg(i + 1).arg(*reason));
        try {
            CartItem::fromJson(items.at(i).toObject());
        } catch (const JsonFormatError &e) {
            return DevReply::error(400, QStringLiteral("Position %1 ist ungültig: %2").arg(i + 1).arg(germanFinding(e)));
        }
    }
    if (const auto reason = billAmountRefusal(items))
        return DevReply::error(400, *reason);
    const auto status = optionalStatus(r);
    const auto expected = r.optString(QStringLiteral("expectedUpdatedAt"));

    Transaction tx(server.db());
    const auto cart = cartById(server.db(), cartId);
    if (!cart)
        return DevReply::error(404, QStringLiteral("Warenkorb %1 nicht gefunden.").arg(cartId));
    const QString current = cart->value(QStringLiteral("updatedAt")).toString();
    if (expected && *expected != current)
        return conflictReply(*expected, *cart);
    // Without a status the cart keeps its own; a closed cart that gets lines is open again.
    const QString oldStatus = cart->value(QStringLiteral("status")).toString();
    const QString newStatus = status                              ? *status
                              : !isOpenStatus(oldStatus) && !items.isEmpty() ? QString(CartStatus::active)
                                                                             : oldStatus;
    refuseSecondOpenCart(server.db(), *cart, newStatus);
    const QString stamp = nextCartStamp(server.db());
    writeCart(server.db(), cartId, items, newStatus, stamp);
    logCartWrite(server.db(), *cart, items);
    tx.commit();
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true},
                                      {QStringLiteral("cartId"), cartId},
                                      {QStringLiteral("updatedAt"), stamp}});
}

DevReply updateCartStatus(DevServer &server, const DevRequest &req)
{
    const JsonReader r(requireBody(req), QStringLiteral("Anfrage"));
    const QString cartId = r.requireString(QStringLiteral("cartId"));
    const auto status = optionalStatus(r);
    if (!status)
        return DevReply::error(400, QStringLiteral("status fehlt."));
    Transaction tx(server.db());
    const auto cart = cartById(server.db(), cartId);
    if (!cart)
        return DevReply::error(404, QStringLiteral("Warenkorb %1 nicht gefunden.").arg(cartId));
    refuseSecondOpenCart(server.db(), *cart, *status);
    const QString stamp = nextCartStamp(server.db());
    exec(server.db(), QStringLiteral("UPDATE carts SET status = ?, updated_at = ? WHERE id = ?"), {*status, stamp, cartId});
    tx.commit();
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("updatedAt"), stamp}});
}

// Empties and closes the seat's open carts. They stay as rows with a new
// stamp, so a till still writing with the old stamp gets a conflict instead
// of silently reviving the table.
DevReply clearSeat(DevServer &server, const DevRequest &req)
{
    const QJsonObject body = requireBody(req);
    const JsonReader r(body, QStringLiteral("Anfrage"));
    const QString seatId = seatPath(r.requireString(QStringLiteral("seatId")));
    const auto expected = r.optString(QStringLiteral("expectedUpdatedAt"));
    // A counter seat holds a cart per branch: only the branch's named, or
    // the one with the stamp shown, is cleared; never every branch's.
    const std::optional<QString> branch = namedCounterBranch(seatId, body);
    if (isCounterSeat(seatId) && !branch && !expected)
        return DevReply::error(400, counterBranchMissing(seatId));
    Transaction tx(server.db());
    QString which = QStringLiteral("seat_id = ? AND %1").arg(kOpen);
    QVariantList binds{seatId};
    if (branch) {
        which += QStringLiteral(" AND branch_id = ?");
        binds.append(*branch);
    }
    if (expected) {
        // A till clears the version it showed; lines added since stay. A
        // counter seat holds a cart per branch: the till's is the one with
        // the stamp it showed, and only that one is cleared.
        auto open = openCartOfSeat(server.db(), seatId, branch);
        if (isCounterSeat(seatId)) {
            if (auto shown = oneCart(server.db(), which + QStringLiteral(" AND updated_at = ?"), binds + QVariantList{*expected}))
                open = shown;
        }
        if (open) {
            const QString current = open->value(QStringLiteral("updatedAt")).toString();
            if (current != *expected)
                return conflictReply(*expected, *open);
            if (isCounterSeat(seatId)) {
                which += QStringLiteral(" AND id = ?");
                binds.append(open->value(QStringLiteral("id")).toString());
            }
        }
    }
    QSqlQuery q = exec(server.db(), QStringLiteral("SELECT id FROM carts WHERE %1").arg(which), binds);
    int count = 0;
    while (q.next()) {
        if (const auto cart = cartById(server.db(), q.value(0).toString()))
            logCartCleared(server.db(), *cart);
        writeCart(server.db(), q.value(0).toString(), {}, CartStatus::completed, nextCartStamp(server.db()));
        ++count;
    }
    tx.commit();
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("count"), count}});
}

// ---- /api/pos/cart-operations -------------------------------------------------

qint64 counter(const QJsonObject &line, const char *key)
{
    // Stored lines were checked when written; clamped all the same, since a
    // cast of a number past 64 bits is undefined.
    constexpr double kExact = 9007199254740991.0;
    return static_cast<qint64>(std::clamp(line.value(QLatin1String(key)).toDouble(), -kExact, kExact));
}

void setCounter(QJsonObject &line, const char *key, qint64 value)
{
    if (line.contains(QLatin1String(key)) || value != 0)
        line.insert(QLatin1String(key), value);
}

// Takes `entry`'s quantity out of the source lines that carry the same line
// key (product, sides, price, notes), first lines first; refuses when the
// source no longer holds that much. Returns the moved lines.
QJsonArray takeSplitLines(DevServer &server, QJsonArray &source, const QJsonObject &entry)
{
    const CartItem wanted = CartItem::fromJson(entry);
    if (wanted.quantity <= 0)
        throw Refusal{DevReply::error(400, QStringLiteral("Menge für %1 muss größer als 0 sein.").arg(wanted.productName))};
    const QString key = cartLineCollapseKey(wanted);
    qint64 available = 0;
    for (const auto &line : source) {
        const CartItem item = CartItem::fromJson(line.toObject());
        if (cartLineCollapseKey(item) == key)
            available = saturatingAdd(available, item.quantity);
    }
    if (available < wanted.quantity) {
        throw Refusal{DevReply::error(
            409, QStringLiteral("%1 ist am Quellplatz nur noch %2-mal vorhanden.").arg(wanted.productName).arg(available))};
    }

    QJsonArray moved;
    qint64 rest = wanted.quantity;
    for (qsizetype i = 0; i < source.size() && rest > 0; ++i) {
        QJsonObject line = source.at(i).toObject();
        if (cartLineCollapseKey(CartItem::fromJson(line)) != key)
            continue;
        const qint64 quantity = counter(line, "quantity");
        const qint64 take = std::min(rest, quantity);
        rest -= take;
        QJsonObject part = line;
        part.insert(QStringLiteral("quantity"), take);
        // Printed and accepted units go with the moved part first.
        for (const char *c : {"printedQuantity", "acceptedQuantity"}) {
            const qint64 all = counter(line, c);
            const qint64 withPart = std::min(all, take);
            setCounter(part, c, withPart);
            setCounter(line, c, all - withPart);
        }
        if (take == quantity) {
            source.removeAt(i--);
        } else {
            line.insert(QStringLiteral("quantity"), quantity - take);
            source[i] = line;
            if (part.contains(QStringLiteral("lineId")))  // both halves live on: the part needs its own id
                part.insert(QStringLiteral("lineId"), server.nextId(QStringLiteral("line-")));
        }
        moved.append(part);
    }
    return moved;
}

// A bill moved onto a seat that no map of the branch lists would vanish from
// every till: the target must be an active seat of the source seat's branch.
std::optional<DevReply> targetSeatRefusal(QSqlDatabase &db, const QString &sourceSeat, const QString &targetSeat)
{
    QSqlQuery target = exec(db, QStringLiteral("SELECT branch_id, data FROM floor_seats WHERE id = ?"), {targetSeat});
    if (!target.next())
        return DevReply::error(404, QStringLiteral("Unbekannter Zielplatz: %1").arg(targetSeat));
    if (!QJsonDocument::fromJson(target.value(1).toByteArray()).object().value(QStringLiteral("active")).toBool(true))
        return DevReply::error(400, QStringLiteral("Der Zielplatz %1 ist nicht aktiv.").arg(targetSeat));
    QSqlQuery source = exec(db, QStringLiteral("SELECT branch_id FROM floor_seats WHERE id = ?"), {sourceSeat});
    if (source.next() && source.value(0).toString() != target.value(0).toString())
        return DevReply::error(400, QStringLiteral("Der Zielplatz %1 gehört zu einer anderen Filiale.").arg(targetSeat));
    return std::nullopt;
}

DevReply cartOperation(DevServer &server, const DevRequest &req)
{
    const QJsonObject body = requireBody(req);
    const JsonReader r(body, QStringLiteral("Anfrage"));
    const QString operation = r.requireString(QStringLiteral("operation"));
    if (operation != u"transfer" && operation != u"split")
        return DevReply::error(400, QStringLiteral("Unbekannter Vorgang: %1").arg(operation));
    const QString sourceSeat = seatPath(r.requireString(QStringLiteral("sourceSeatId")));
    const QString targetSeat = seatPath(r.requireString(QStringLiteral("targetSeatId")));
    const auto sourceCartId = r.optString(QStringLiteral("sourceCartId"));
    const auto branchId = r.optString(QStringLiteral("branchId"));
    const auto staffId = r.optString(QStringLiteral("staffId"));
    const auto key = r.optString(QStringLiteral("idempotencyKey"));
    const QString requestText = jsonText(body);
    if (sourceSeat == targetSeat)
        return DevReply::error(400, QStringLiteral("Quell- und Zielplatz sind gleich."));

    QSqlDatabase &db = server.db();
    if (const auto refusal = targetSeatRefusal(db, sourceSeat, targetSeat))
        return *refusal;
    Transaction tx(db);
    // A repeat (same key, same request) gets the first answer and moves nothing.
    if (key) {
        QSqlQuery done = exec(db, QStringLiteral("SELECT answer FROM cart_operations WHERE idempotency_key = ? AND request = ?"),
                             {*key, requestText});
        if (done.next())
            return {200, done.value(0).toString().toUtf8(), "application/json"};
    }

    const auto source = sourceCartId ? cartById(db, *sourceCartId) : openCartOfSeat(db, sourceSeat, branchId);
    if (!source || !isOpenStatus(source->value(QStringLiteral("status")).toString()) ||
        source->value(QStringLiteral("seatId")).toString() != sourceSeat)
        return DevReply::error(404, QStringLiteral("Am Platz %1 ist kein offener Warenkorb.").arg(sourceSeat));
    // A bill stays in its branch, whichever seat it came from (a counter
    // seat is every branch's): the target seat must be of the cart's branch.
    const QVariant targetSeatBranch = firstValue(db, QStringLiteral("SELECT branch_id FROM floor_seats WHERE id = ?"), {targetSeat});
    if (source->contains(QStringLiteral("branchId")) &&
        source->value(QStringLiteral("branchId")).toString() != targetSeatBranch.toString())
        return DevReply::error(400, QStringLiteral("Der Zielplatz %1 gehört zu einer anderen Filiale.").arg(targetSeat));
    const QString sourceId = source->value(QStringLiteral("id")).toString();
    QJsonArray sourceItems = source->value(QStringLiteral("items")).toArray();
    const auto target = openCartOfSeat(db, targetSeat);

    QJsonObject data{{QStringLiteral("operation"), operation}, {QStringLiteral("sourceCartId"), sourceId}};
    if (operation == u"transfer" && !target) {
        // The whole cart moves to the free seat, in the seat's branch.
        const QString stamp = nextCartStamp(db);
        exec(db, QStringLiteral("UPDATE carts SET seat_id = ?, branch_id = ?, updated_at = ? WHERE id = ?"),
             {targetSeat, targetSeatBranch.toString(), stamp, sourceId});
        data.insert(QStringLiteral("targetCartId"), sourceId);
        data.insert(QStringLiteral("updatedAt"), stamp);
        logCartMove(db, {sourceId, sourceSeat, sourceId, targetSeat, sourceItems, staffId.value_or(QString())});
    } else {
        QJsonArray moved;
        if (operation == u"transfer") {
            moved = sourceItems;
            sourceItems = {};
        } else {
            const QJsonArray splitItems = r.requireArray(QStringLiteral("splitItems"));
            if (splitItems.isEmpty())
                return DevReply::error(400, QStringLiteral("splitItems ist leer."));
            for (const auto &entry : splitItems) {
                if (!entry.isObject())
                    return DevReply::error(400, QStringLiteral("Eintrag in splitItems ist kein JSON-Objekt."));
                if (!validCount(entry.toObject().value(QStringLiteral("quantity"))))
                    return DevReply::error(400, QStringLiteral("Die Menge in splitItems %1.").arg(countRangeText()));
                for (const auto &line : takeSplitLines(server, sourceItems, entry.toObject()))
                    moved.append(line);
            }
        }
        // A new cart on the target belongs to the target seat's branch.
        std::optional<QString> targetBranch = targetSeatBranch.isValid() ? std::optional(targetSeatBranch.toString()) : branchId;
        if (!targetBranch && source->contains(QStringLiteral("branchId")))
            targetBranch = source->value(QStringLiteral("branchId")).toString();
        QJsonArray targetItems = target ? target->value(QStringLiteral("items")).toArray() : QJsonArray();
        for (const auto &line : moved)
            targetItems.append(line);
        // The target takes what any cart write takes, no more.
        if (targetItems.size() > kMaxCartLines)
            return DevReply::error(400, QStringLiteral("Am Zielplatz wären es zu viele Positionen (höchstens %1).").arg(kMaxCartLines));
        if (const auto reason = billAmountRefusal(targetItems))
            return DevReply::error(400, QStringLiteral("Am Zielplatz: %1").arg(*reason));
        const QString targetId =
            target ? target->value(QStringLiteral("id")).toString()
                   : newCart(server, targetSeat, targetBranch, staffId, std::nullopt);
        const QString sourceStamp = nextCartStamp(db);
        writeCart(db, sourceId, sourceItems,
                  sourceItems.isEmpty() ? QString(CartStatus::completed) : source->value(QStringLiteral("status")).toString(),
                  sourceStamp);
        const QString targetStamp = nextCartStamp(db);
        const QString targetStatus = target ? target->value(QStringLiteral("status")).toString() : QString(CartStatus::active);
        writeCart(db, targetId, targetItems, targetStatus, targetStamp);
        data.insert(QStringLiteral("targetCartId"), targetId);
        data.insert(QStringLiteral("updatedAt"), sourceStamp);
        logCartMove(db, {sourceId, sourceSeat, targetId, targetSeat, moved, staffId.value_or(QString())});
        data.insert(QStringLiteral("targetUpdatedAt"), targetStamp);
    }

    const QString answer = jsonText(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
    if (key)
        exec(db, QStringLiteral("INSERT INTO cart_operations (idempotency_key, request, answer) VALUES (?, ?, ?)"),
            {*key, requestText, answer});
    tx.commit();
    return {200, answer.toUtf8(), "application/json"};
}

// ---- /api/pos/seat-presence -----------------------------------------------

DevReply registerPresence(DevServer &server, const DevRequest &req)
{
    const JsonReader r(requireBody(req), QStringLiteral("Anfrage"));
    const QString seatId = seatPath(r.requireString(QStringLiteral("seatId")));
    const QString clientId = r.requireString(QStringLiteral("clientId"));
    const QString staffId = r.requireString(QStringLiteral("staffId"));
    const QString staffName = r.requireString(QStringLiteral("staffName"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    QSqlDatabase &db = server.db();
    Transaction tx(db);
    exec(db, QStringLiteral("DELETE FROM seat_presence WHERE expires_at_ms <= ?"), {now});
    exec(db, QStringLiteral("INSERT INTO seat_presence (seat_id, client_id, staff_id, staff_name, registered_at_ms, expires_at_ms)"
                           " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (seat_id, client_id) DO UPDATE SET"
                           " staff_id = excluded.staff_id, staff_name = excluded.staff_name, expires_at_ms = excluded.expires_at_ms"),
        {seatId, clientId, staffId, staffName, now, now + kPresenceLifetimeMs});
    QSqlQuery q = exec(db, QStringLiteral("SELECT client_id, staff_id, staff_name FROM seat_presence WHERE seat_id = ?"
                                         " ORDER BY registered_at_ms, client_id"),
                      {seatId});
    QJsonArray clients;
    while (q.next()) {
        clients.append(QJsonObject{{QStringLiteral("clientId"), q.value(0).toString()},
                                   {QStringLiteral("staffId"), q.value(1).toString()},
                                   {QStringLiteral("staffName"), q.value(2).toString()},
                                   {QStringLiteral("isMe"), q.value(0).toString() == clientId}});
    }
    tx.commit();
    return DevReply::json(QJsonObject{{QStringLiteral("seatId"), seatId},
                                      {QStringLiteral("clientCount"), clients.size()},
                                      {QStringLiteral("clients"), clients},
                                      {QStringLiteral("shouldPoll"), clients.size() > 1}});
}

DevReply leavePresence(DevServer &server, const DevRequest &req)
{
    const QString seatId = req.queryValue(QStringLiteral("seatId"));
    const QString clientId = req.queryValue(QStringLiteral("clientId"));
    if (seatId.isEmpty() || clientId.isEmpty())
        return DevReply::error(400, QStringLiteral("seatId und clientId sind nötig."));
    exec(server.db(), QStringLiteral("DELETE FROM seat_presence WHERE seat_id = ? AND client_id = ?"),
        {seatPath(seatId), clientId});
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
}

// ---- module ----------------------------------------------------------------

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS carts ("
                            " id TEXT PRIMARY KEY, seat_id TEXT NOT NULL, branch_id TEXT, staff_id TEXT,"
                            " staff_name TEXT, status TEXT NOT NULL, items TEXT NOT NULL,"
                            " created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
                            " is_accepted_by_kitchen INTEGER, accepted_by_kitchen_at TEXT,"
                            " is_completed_by_kitchen INTEGER, completed_by_kitchen_at TEXT)"));
    // One open cart per seat; on the counter's seats, which every branch
    // has, one per branch. (An earlier database's index allowed one per seat
    // whatever the branch.)
    exec(db, QStringLiteral("DROP INDEX IF EXISTS carts_one_open_per_seat"));
    exec(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS carts_one_open_per_seat_and_counter_branch ON carts"
                            " (seat_id, CASE WHEN seat_id IN ('/seat/direct-sale', '/seat/kiosk') THEN branch_id ELSE '' END)"
                            " WHERE status IN ('active', 'checkout')"));
    exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS carts_by_branch ON carts (branch_id)"));
    // The last stamp given, in microseconds since the epoch.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS cart_clock (id INTEGER PRIMARY KEY CHECK (id = 1),"
                            " last_us INTEGER NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS cart_operations (idempotency_key TEXT NOT NULL,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL, PRIMARY KEY (idempotency_key, request))"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS seat_presence (seat_id TEXT NOT NULL, client_id TEXT NOT NULL,"
                            " staff_id TEXT NOT NULL, staff_name TEXT NOT NULL, registered_at_ms INTEGER NOT NULL,"
                            " expires_at_ms INTEGER NOT NULL, PRIMARY KEY (seat_id, client_id))"));
}

Handler guarded(DevServer &server, DevReply (*handler)(DevServer &, const DevRequest &))
{
    return [&server, handler](const DevRequest &req) {
        try {
            return handler(server, req);
        } catch (const Refusal &refusal) {
            return refusal.reply;
        } catch (const JsonFormatError &e) {
            return DevReply::error(400, QStringLiteral("Ungültige Anfrage: %1").arg(germanFinding(e)));
        }
    };
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/cart"), guarded(server, getCart));
    server.route("POST", QStringLiteral("/api/pos/cart"), guarded(server, createCart));
    server.route("PUT", QStringLiteral("/api/pos/cart"), guarded(server, updateCart));
    server.route("PATCH", QStringLiteral("/api/pos/cart/status"), guarded(server, updateCartStatus));
    server.route("POST", QStringLiteral("/api/pos/cart/clear-seat"), guarded(server, clearSeat));
    server.route("POST", QStringLiteral("/api/pos/cart-operations"), guarded(server, cartOperation));
    server.route("POST", QStringLiteral("/api/pos/seat-presence"), guarded(server, registerPresence));
    server.route("DELETE", QStringLiteral("/api/pos/seat-presence"), guarded(server, leavePresence));
}

}  // namespace

// ---- shared with other modules -----------------------------------------------

bool isSeatId(const QString &seatId)
{
    const QString key = seatId.mid(6);
    return seatId.startsWith(QLatin1String("/seat/")) && !key.isEmpty() && key != u"." && key != u".." &&
           std::none_of(key.begin(), key.end(), [](QChar c) { return c == u'/' || c == u'\\' || !c.isPrint(); });
}

QString seatPath(const QString &seatId)
{
    const QString prefix = QStringLiteral("/seat/");
    return seatId.startsWith(prefix) ? seatId : prefix + seatId;
}

QString branchPath(const QString &branchId)
{
    const QString prefix = QStringLiteral("/branch/");
    return branchId.startsWith(prefix) ? branchId : prefix + branchId;
}

QString nextCartStamp(QSqlDatabase &db)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT last_us FROM cart_clock WHERE id = 1"));
    const qint64 last = q.next() ? q.value(0).toLongLong() : 0;
    // Two writes within one millisecond (or a clock step back) still get
    // distinct, increasing stamps.
    const qint64 us = std::max(QDateTime::currentMSecsSinceEpoch() * 1000, last + 1);
    exec(db, QStringLiteral("INSERT OR REPLACE INTO cart_clock (id, last_us) VALUES (1, ?)"), {us});
    return QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1Z").arg(us % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<QJsonObject> cartById(QSqlDatabase &db, const QString &cartId)
{
    return oneCart(db, QStringLiteral("id = ?"), {cartId});
}

std::optional<QJsonObject> openCartOfSeat(QSqlDatabase &db, const QString &seatId, const std::optional<QString> &branchId)
{
    const QString seat = seatPath(seatId);
    if (isCounterSeat(seat) && branchId && !branchId->isEmpty())
        return oneCart(db, QStringLiteral("seat_id = ? AND branch_id = ? AND %1").arg(kOpen), {seat, branchPath(*branchId)});
    return oneCart(db, QStringLiteral("seat_id = ? AND %1 ORDER BY created_at, id").arg(kOpen), {seat});
}

QJsonArray openCartsOfBranch(QSqlDatabase &db, const QString &branchId)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT %1 FROM carts WHERE branch_id = ? AND %2 ORDER BY created_at, id")
                              .arg(kCartColumns, kOpen),
                      {branchPath(branchId)});
    QJsonArray carts;
    while (q.next())
        carts.append(withPaidBefore(db, cartFromRow(q)));
    return carts;
}

}  // namespace velquarin::dev

VQ_DEV_MODULE(carts, 30, velquarin::dev::schema, nullptr, velquarin::dev::routes)
