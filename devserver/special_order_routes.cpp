// Bookings of goods that leave without a sale (staff meals, breakage, gifts,
// deposits returned): POST /api/pos/special-order keeps each one with its
// lines, kind, staff, branch and time (UTC) in the table special_orders. A
// request with an "idempotencyKey" books once: the same key with the same
// request gets the first answer, with another request a 409 and nothing stored.
//
// Demo data: /branch/1 gets a "Sonderbuchungen" section with one seat per
// kind (Eigenverbrauch, Personalessen, Bruch, Pfandrückgabe, Gutscheinverkauf),
// and /branch/3 "Velquarin Kiosk" has only such sections, so its map opens on
// the kiosk page.
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace velquarin::dev {
namespace {

// A booking passes through a single route handler: invalidReason checks the body, the branch is
// looked up, a repeat gets its first answer back, and only then does a transaction write the
// booking together with its key. The order matters, because a refusal or a repeat must leave no
// new booking behind. The tables are set up so that running the setup again on an existing
// database does no harm: they are created if missing, and the time column is added after a look at
// the table's columns. The demo seats are independent of the bookings and share just the database
// with them.
void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS special_orders (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " type TEXT, staff_id TEXT NOT NULL, staff_name TEXT NOT NULL, data TEXT NOT NULL,"
                            " created_at TEXT)"));
    // A database made before bookings carried their time gets the column;
    // its older rows have none.
    if (!exec(db, QStringLiteral("SELECT 1 FROM pragma_table_info('special_orders') WHERE name = 'created_at'")).next())
        exec(db, QStringLiteral("ALTER TABLE special_orders ADD COLUMN created_at TEXT"));
    // The request is kept beside the answer so that a true repeat can be told from a key used
    // again for something else.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS special_order_keys (idempotency_key TEXT PRIMARY KEY,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL)"));
}

// The caller chooses the section id because the seats refer to it: the same text has to be passed
// to addSeats as its section.
void addSection(QSqlDatabase &db, const QString &branchId, const QString &id, const char *name)
{
    insertRow(db, "floor_sections", branchId,
              {{QStringLiteral("id"), id},
               {QStringLiteral("name"), QString::fromUtf8(name)},
               {QStringLiteral("shortcut"), QStringLiteral("S")},
               {QStringLiteral("branch"), branchId},
               {QStringLiteral("active"), true},
               {QStringLiteral("color"), QStringLiteral("#9C27B0")}});
}

// Lays the seats out in one row, in the order of the list. The seat id is made from the kind and
// the branch, not the section, so a kind may be used once per branch even when the branch has
// several sections.
void addSeats(QSqlDatabase &db, const QString &branchId, const QString &section,
              std::initializer_list<std::pair<const char *, const char *>> seats)
{
    // "/branch/3" gives "3", so the seat for "bruch" there becomes "/seat/special-bruch-3".
    const QString branchKey = branchId.section(u'/', -1);
    int i = 0;
    for (const auto &[kind, name] : seats) {
        // With a width of 100 and a step of 140 there is a gap of 40 between neighbours: the seats
        // start at x = 40, 180, 320 and so on.
        insertRow(db, "floor_seats", branchId,
                  {{QStringLiteral("id"), QStringLiteral("/seat/special-%1-%2").arg(QLatin1String(kind), branchKey)},
                   {QStringLiteral("name"), QString::fromUtf8(name)},
                   {QStringLiteral("active"), true},
                   {QStringLiteral("section"), section},
                   {QStringLiteral("position"), i},
                   {QStringLiteral("x"), 40 + i * 140},
                   {QStringLiteral("y"), 40},
                   {QStringLiteral("shape"), QStringLiteral("rect")},
                   {QStringLiteral("size"), QStringLiteral("medium")},
                   {QStringLiteral("width"), 100},
                   {QStringLiteral("height"), 80},
                   {QStringLiteral("rotation"), 0}});
        ++i;
    }
}

// Adds to /branch/1 without creating it here, while /branch/3 is built from the ground up: the
// branch row, its link to a user, a staff member, then sections and seats.
void seed(QSqlDatabase &db)
{
    const QString main = QStringLiteral("/branch/1");
    addSection(db, main, QStringLiteral("/section/special-bookings-1"), "Sonderbuchungen");
    addSeats(db, main, QStringLiteral("/section/special-bookings-1"),
             {{"eigenverbrauch", "Eigenverbrauch"},
              {"personal", "Personalessen"},
              {"bruch", "Bruch"},
              {"deposit-return", "Pfandrückgabe"},
              {"voucher", "Gutscheinverkauf"}});

    const QString kiosk = QStringLiteral("/branch/3");
    exec(db, QStringLiteral("INSERT INTO branches(id, name, data) VALUES (?, ?, ?)"),
         {kiosk, QStringLiteral("Velquarin Kiosk"),
          jsonText({{"address", "Bahnhofplatz 1"}, {"zip", "1020"}, {"city", "Wien"}, {"isDefault", false},
                    {"isStorage", false}, {"isKioskMode", false}})});
    // Without a column list the values must match the table's columns in number and order, so a
    // new column in user_branches breaks this insert.
    exec(db, QStringLiteral("INSERT INTO user_branches VALUES ('user-1', ?, 2)"), {kiosk});
    insertRow(db, "staff", kiosk,
              {{QStringLiteral("id"), QStringLiteral("/staff/7")},
               {QStringLiteral("firstName"), QStringLiteral("Kira")},
               {QStringLiteral("lastName"), QStringLiteral("Kiosk")},
               {QStringLiteral("emailAddress"), QStringLiteral("kira.kiosk@velquarin.example")},
               {QStringLiteral("posPin"), QStringLiteral("7777")}});
    addSection(db, kiosk, QStringLiteral("/section/special-bookings-3"), "Sonderbuchungen");
    addSeats(db, kiosk, QStringLiteral("/section/special-bookings-3"),
             {{"eigenverbrauch", "Eigenverbrauch"},
              {"personal", "Personalessen"},
              {"bruch", "Bruch"},
              {"probe", "Verkostung"},
              {"geschenk", "Geschenk"},
              {"deposit", "Pfand"}});
    // The id "/seat/special-deposit-return-3" made here stays apart from "/seat/special-deposit-3"
    // in the section above, as the kinds differ.
    addSection(db, kiosk, QStringLiteral("/section/special-bookings-3-pfand"), "Pfand");
    addSeats(db, kiosk, QStringLiteral("/section/special-bookings-3-pfand"), {{"deposit-return", "Pfandrückgabe"}});
}

bool knownProduct(QSqlDatabase &db, const QString &id)
{
    // A scanned warehouse article is booked under its own id.
    return scalar(db, QStringLiteral("SELECT 1 FROM catalog_products WHERE id = ?"
                                     " UNION ALL SELECT 1 FROM warehouse_articles WHERE id = ?"),
                  {id, id})
        .isValid();
}

// The reason a body cannot be stored, or empty.
QString invalidReason(QSqlDatabase &db, const QJsonObject &body)
{
    // A booking without a kind has to send an explicit null: a missing key is undefined in Qt's
    // JSON, which is neither null nor a text, and is refused.
    const QJsonValue type = body.value(QStringLiteral("type"));
    if (!type.isNull() && !type.isString())
        return QStringLiteral("\"type\" muss ein Text oder null sein.");
    // Tests the form of the id alone; whether the branch exists is asked later by the route, which
    // answers 404 instead of 400.
    if (!body.value(QStringLiteral("branchId")).toString().startsWith(u"/branch/"))
        return QStringLiteral("Keine Filiale angegeben.");
    if (!body.value(QStringLiteral("staffId")).isString() || !body.value(QStringLiteral("staffName")).isString())
        return QStringLiteral("Kein Mitarbeiter angegeben.");
    // A missing "items" or one that is not a list turns into an empty array here and is refused
    // like an empty list.
    const QJsonArray items = body.value(QStringLiteral("items")).toArray();
    if (items.isEmpty())
        return QStringLiteral("Keine Artikel angegeben.");
    // Stands before the loop because every line costs a database lookup.
    if (items.size() > kMaxCartLines)
        return QStringLiteral("Zu viele Positionen (höchstens %1).").arg(kMaxCartLines);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items.at(i).toObject();
        const QJsonValue price = item.value(QStringLiteral("price"));
        const QJsonValue tax = item.value(QStringLiteral("tax"));
        if (!validCount(item.value(QStringLiteral("quantity"))))
            return QStringLiteral("Position %1: Die Menge %2.").arg(i + 1).arg(countRangeText());
        // The limit applies to the absolute value, so a negative price such as -0.25 passes. The
        // tax runs from 0 to 100, both included.
        if (!price.isDouble() || !(std::abs(price.toDouble()) <= kMaxUnitPrice) || !tax.isDouble() ||
            !(tax.toDouble() >= 0 && tax.toDouble() <= 100))
            return QStringLiteral("Ungültige Position in der Sonderbuchung.");
        // The refusal is a sentence ending that follows "Der Preis"; positions in messages count
        // from 1.
        if (const auto reason = moneyRefusal(price))
            return QStringLiteral("Position %1: Der Preis %2.").arg(i + 1).arg(*reason);
        if (!knownProduct(db, item.value(QStringLiteral("productId")).toString()))
            return QStringLiteral("Position %1: Unbekanntes Produkt.").arg(i + 1);
    }
    // Looks at the list as a whole, once the lines have passed one by one.
    if (const auto reason = billAmountRefusal(items))
        return *reason;
    // The empty text means "accepted"; the route tests for exactly that.
    return {};
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/special-order"), [&server](const DevRequest &req) -> DevReply {
        const auto body = req.json();
        if (!body)
            return DevReply::error(400, QStringLiteral("Ungültige Anfrage"));
        const QString reason = invalidReason(server.db(), *body);
        if (!reason.isEmpty())
            return DevReply::error(400, reason);
        const QString branch = body->value(QStringLiteral("branchId")).toString();
        if (!scalar(server.db(), QStringLiteral("SELECT id FROM branches WHERE id = ?"), {branch}).isValid())
            return DevReply::error(404, QStringLiteral("Filiale nicht gefunden"));
        QSqlDatabase &db = server.db();
        // Passed to earlierAnswer and read again after the insert: when it is set, the answer has
        // to be remembered under it.
        std::optional<QString> key;
        // Asked before a new id is taken and before the transaction begins, so a repeat ends here
        // with the stored answer.
        if (auto earlier = earlierAnswer(db, QStringLiteral("special_order_keys"), *body,
                                         QStringLiteral("Diese Sonderbuchung wurde bereits mit anderen Angaben gebucht."), key))
            return *earlier;
        if (!db.transaction())
            return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
        // The booking and its key are committed together. Were the booking stored alone and the
        // key lost, a repeat of the request would book the goods a second time.
        try {
            const QString id = server.nextId(QStringLiteral("/special-order/"));
            const QJsonValue type = body->value(QStringLiteral("type"));
            // A null type is stored as SQL NULL through the empty QVariant. The data column keeps
            // the whole body, including the lines, which have no columns of their own.
            exec(db,
                 QStringLiteral("INSERT INTO special_orders(id, branch_id, type, staff_id, staff_name, data, created_at)"
                                " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {id, branch, type.isString() ? QVariant(type.toString()) : QVariant(),
                  body->value(QStringLiteral("staffId")).toString(), body->value(QStringLiteral("staffName")).toString(),
                  jsonText(*body), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
            // Turned into text once, so that the stored answer and the one sent now are the same.
            const QString answer = jsonText(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("id"), id}});
            if (key)
                exec(db, QStringLiteral("INSERT INTO special_order_keys VALUES (?, ?, ?)"), {*key, jsonText(*body), answer});
            db.commit();
            return DevReply{200, answer.toUtf8(), "application/json"};
        } catch (...) {
            // Takes back the booking and the key, then lets the exception travel on to the caller.
            db.rollback();
            throw;
        }
    });
}

}  // namespace
}  // namespace velquarin::dev

// The functions sit in an unnamed namespace, yet can be named through velquarin::dev because the
// macro is used in the same source file.
VQ_DEV_MODULE(special_orders, 14, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
