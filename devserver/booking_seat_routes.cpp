// The map data's pre-orders and customers of /branch/1: a pre-orders
// section whose seats are pre-orders (statuses, times around the moment the
// database was made, lines with sides, notes, a table or a customer as
// target) and a customers section with one seat per customer.
//
// POST /api/pos/pre-orders/load-to-cart {"preOrderId", "branchId"} copies a
// pre-order's lines into the open cart of its table or customer (opening one
// when there is none) with a new stamp. A pre-order is loaded once: a second
// request answers "itemsAdded": 0 and changes nothing.
#include "booking_seats.h"
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QDateTime>
#include <QUuid>

namespace velquarin::dev {
namespace {

// Fills the map data with seats that stand for pre-orders and customers, and copies a pre-order
// into a cart on request. The seed writes the two sections first, because addCustomerSeats looks
// up the customers section before it adds a seat. A pre-order lives only as JSON in its floor
// seat: addPreOrderSeat writes the keys that targetSeat and loadToCart read back, so they must
// change together. What has been loaded is kept apart in pre_order_loads, and the pre-order's seat
// itself is not changed by loading.
const QString kPreOrdersSection = QStringLiteral("/section/pre-orders-bookings-1");
// The id must keep the text "customers-bookings", by which addCustomerSeats finds the section.
const QString kCustomersSection = QStringLiteral("/section/customers-bookings-1");

void schema(QSqlDatabase &db)
{
    // The key allows one load per pre-order. The seat is kept so that a repeated request can still
    // name where the lines went.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS pre_order_loads (pre_order_id TEXT PRIMARY KEY,"
                            " seat_id TEXT NOT NULL)"));
}

// Names are read as UTF-8 because they hold umlauts. "sides" is written even when empty, and there
// is no tax, so loadToCart falls back to its default.
QJsonObject line(const char *productId, const char *name, int quantity, double price, const QJsonArray &sides = {})
{
    return {{QStringLiteral("productId"), QLatin1String(productId)}, {QStringLiteral("productName"), QString::fromUtf8(name)},
            {QStringLiteral("quantity"), quantity}, {QStringLiteral("price"), price}, {QStringLiteral("sides"), sides}};
}

QJsonObject side(const char *id, const char *name, double price)
{
    return {{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("price"), price}};
}

// The pointers are not owned; the seed passes string literals. A nullptr means that the key is
// left out of the seat.
struct PreOrderSeed {
    int number;
    const char *name;
    const char *status;  // nullptr: none sent
    // Negative for a time in the past: -5 lies five minutes back.
    int minutesFromNow;
    const char *seat;      // target table, or nullptr
    const char *customer;  // target customer, or nullptr
    const char *notes;
    QJsonArray items;
};

void addPreOrderSeat(QSqlDatabase &db, const QString &branchId, const QDateTime &now, const PreOrderSeed &p)
{
    // Seat and pre-order share the number but not the id: number 2 gives "/seat/pre-order-2" and
    // "/pre-order/2".
    QJsonObject seat{{QStringLiteral("id"), QStringLiteral("/seat/pre-order-%1").arg(p.number)},
                     {QStringLiteral("name"), QString::fromUtf8(p.name)},
                     {QStringLiteral("active"), true},
                     {QStringLiteral("section"), kPreOrdersSection},
                     {QStringLiteral("preOrderId"), QStringLiteral("/pre-order/%1").arg(p.number)},
                     {QStringLiteral("preOrderScheduledFor"),
                      now.addSecs(p.minutesFromNow * 60).toUTC().toString(Qt::ISODateWithMs)},
                     {QStringLiteral("preOrderCreatedAt"), now.addDays(-1).toUTC().toString(Qt::ISODateWithMs)},
                     {QStringLiteral("preOrderItems"), p.items}};
    qint64 count = 0;
    // Counts units, not lines: 2 schnitzel and 2 cola make 4. An item without a quantity counts as
    // 1.
    for (const auto &i : p.items)
        count += i.toObject().value(QStringLiteral("quantity")).toInt(1);
    seat.insert(QStringLiteral("preOrderItemCount"), count);
    if (p.status)
        seat.insert(QStringLiteral("preOrderStatus"), QLatin1String(p.status));
    // Table and customer may both be set; targetSeat then decides for the table.
    if (p.seat)
        seat.insert(QStringLiteral("preOrderSeatId"), QLatin1String(p.seat));
    if (p.customer)
        seat.insert(QStringLiteral("preOrderCustomerId"), QLatin1String(p.customer));
    if (p.notes)
        seat.insert(QStringLiteral("preOrderNotes"), QString::fromUtf8(p.notes));
    insertRow(db, "floor_seats", branchId, seat);
}

// A business goes by its company name, anyone else by first and last name.
QString customerName(const QJsonObject &c)
{
    const QString company = c.value(QStringLiteral("companyName")).toString().trimmed();
    if (c.value(QStringLiteral("type")).toString() == u"business" && !company.isEmpty())
        return company;
    // Trimming removes the space left over when one of the two names is missing.
    const QString name = (c.value(QStringLiteral("firstName")).toString() + u' ' +
                          c.value(QStringLiteral("lastName")).toString()).trimmed();
    // Without any personal name the company is the last resort, even for a customer who is not a
    // business; the result may be empty.
    return name.isEmpty() ? company : name;
}

void seed(QSqlDatabase &db)
{
    const QString main = QStringLiteral("/branch/1");
    // The shortcut is the first letter of the decoded title, "V" and "K".
    for (const auto &[id, name] : {std::pair{kPreOrdersSection, "Vorbestellungen"}, std::pair{kCustomersSection, "Kunden"}})
        insertRow(db, "floor_sections", main,
                  {{QStringLiteral("id"), id}, {QStringLiteral("name"), QString::fromUtf8(name)},
                   {QStringLiteral("shortcut"), QString::fromUtf8(name).left(1)}, {QStringLiteral("branch"), main},
                   {QStringLiteral("active"), true}});

    // Taken once, so all pre-orders are placed around the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    // Covers the cases a till has to show: each status and none, table, customer or both, past and
    // future. The offset 24 * 60 + 120 is 1560 minutes, 26 hours ahead.
    const std::vector<PreOrderSeed> preOrders{
        {1, "Geburtstag Huber", "confirmed", 17, nullptr, "/customer/1", "Geburtstag, bitte Kerze",
         {line("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, {side("/side/pommes", "Pommes frites", 3.5)}),
          line("/product/cola", "Cola 0,33 l", 2, 4.2)}},
        {2, "OT-4711 Tisch 5", nullptr, 20, "/seat/105", nullptr, "eine Suppe ohne Croutons",
         {line("/product/tomatensuppe", "Tomatensuppe", 3, 5.9), line("/product/melange", "Melange", 3, 3.9)}},
        {3, "Mittagsmenü Gruber", "in-preparation", 45, "/seat/110", "/customer/2", nullptr,
         {line("/product/burger", "Hausburger", 1, 14.5,
               {side("/side/pommes", "Pommes frites", 3.5), side("/side/kaese", "Käse", 1.0)}),
          line("/product/bier", "Bier 0,5 l", 1, 4.9)}},
        {4, "Abholung Hafenbau", "ready", -5, nullptr, "/customer/3", "Abholung an der Bar",
         {line("/product/espresso", "Espresso", 6, 2.8)}},
        {5, "Firmenessen Berger", "pending", 24 * 60 + 120, "/seat/112", nullptr, "Rechnung auf Firma",
         {line("/product/schnitzel", "Wiener Schnitzel", 8, 16.9), line("/product/bier", "Bier 0,5 l", 8, 4.9)}},
        {6, "Frühstück Tisch 3", "completed", -180, "/seat/103", nullptr, nullptr,
         {line("/product/melange", "Melange", 2, 3.9)}},
        {7, "Storniert Weber", "cancelled", 90, "/seat/104", nullptr, "Gast hat abgesagt",
         {line("/product/cola", "Cola 0,33 l", 1, 4.2)}},
    };
    for (const PreOrderSeed &p : preOrders)
        addPreOrderSeat(db, main, now, p);

    // Customers must already be stored when this runs, or they get no seat here. They are
    // collected first so that the inserts do not run while this SELECT is still being read.
    QSqlQuery q = exec(db, QStringLiteral("SELECT data FROM customers ORDER BY position"));
    std::vector<QJsonObject> customers;
    while (q.next())
        customers.push_back(jsonObject(q.value(0)));
    for (const QJsonObject &c : customers)
        addCustomerSeats(db, c);
}

// The pre-order's target seat as the carts store it, or empty.
QString targetSeat(const QJsonObject &seat)
{
    // A table wins over a customer: pre-order 3 has both and goes to /seat/110.
    const QString table = seat.value(QStringLiteral("preOrderSeatId")).toString();
    // mid(6) cuts off the six characters of "/seat/", so seatPath gets "105" whether the prefix
    // was stored or not.
    if (!table.isEmpty())
        return seatPath(table.startsWith(u"/seat/") ? table.mid(6) : table);
    const QString customer = seat.value(QStringLiteral("preOrderCustomerId")).toString();
    // "/customer/1" becomes "/seat/customer-1", the same id that addCustomerSeats gives the seat.
    if (!customer.isEmpty())
        return QStringLiteral("/seat/customer-") + customer.section(u'/', -1);
    return {};
}

// Makes all its checks before the first write to a cart, so a refused request leaves the cart and
// pre_order_loads as they were and can be sent again.
DevReply loadToCart(DevServer &server, const DevRequest &req)
{
    QSqlDatabase &db = server.db();
    const auto body = req.json();
    // A body that cannot be read leaves both ids empty and ends in the same 400 as missing fields.
    const QString preOrderId = body ? body->value(QStringLiteral("preOrderId")).toString() : QString();
    const QString branchId = body ? body->value(QStringLiteral("branchId")).toString() : QString();
    if (preOrderId.isEmpty() || branchId.isEmpty())
        return DevReply::error(400, QStringLiteral("preOrderId und branchId sind erforderlich."));

    QJsonObject preOrder;
    QSqlQuery q = exec(db, QStringLiteral("SELECT data FROM floor_seats WHERE branch_id = ? ORDER BY position"),
                       {branchPath(branchId)});
    // The pre-order id is inside the JSON, so the branch's seats are read one by one until it
    // matches. The match is exact: "/pre-order/2" is found, "2" is not.
    while (q.next() && preOrder.isEmpty()) {
        const QJsonObject seat = jsonObject(q.value(0));
        if (seat.value(QStringLiteral("preOrderId")).toString() == preOrderId)
            preOrder = seat;
    }
    if (preOrder.isEmpty())
        return DevReply::error(404, QStringLiteral("Vorbestellung %1 nicht gefunden.").arg(preOrderId));
    const QString seatId = targetSeat(preOrder);
    if (seatId.isEmpty())
        return DevReply::error(400, QStringLiteral("Die Vorbestellung hat keinen Tisch und keinen Kunden."));

    // Has to come before the lines are built, or a second request would add them again. The answer
    // names the seat stored at the first load.
    const QVariant loadedTo =
        scalar(db, QStringLiteral("SELECT seat_id FROM pre_order_loads WHERE pre_order_id = ?"), {preOrderId});
    if (loadedTo.isValid())
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("itemsAdded"), 0},
                                          {QStringLiteral("seatId"), loadedTo.toString()}});

    const QString stamp = nextCartStamp(db);
    const QString addedAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    QJsonArray lines;
    for (const auto &v : preOrder.value(QStringLiteral("preOrderItems")).toArray()) {
        const QJsonObject item = v.toObject();
        // Each line gets a fresh lineId, as the seeded items have none. The printed count of 0
        // marks the units as not yet sent, so printing them later shows up as a rise in the ticket
        // log.
        QJsonObject l{{QStringLiteral("lineId"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                      {QStringLiteral("productId"), item.value(QStringLiteral("productId")).toString()},
                      {QStringLiteral("productName"), item.value(QStringLiteral("productName")).toString()},
                      {QStringLiteral("quantity"), item.value(QStringLiteral("quantity")).toInt(1)},
                      {QStringLiteral("price"), item.value(QStringLiteral("price")).toDouble()},
                      {QStringLiteral("tax"), item.value(QStringLiteral("tax")).toDouble(10)},
                      {QStringLiteral("printedQuantity"), 0},
                      {QStringLiteral("addedAt"), addedAt}};
        const QJsonArray sides = item.value(QStringLiteral("sides")).toArray();
        // The seeded items carry an empty array when they have no sides; the cart line leaves the
        // key out.
        if (!sides.isEmpty())
            l.insert(QStringLiteral("sides"), sides);
        lines.append(l);
    }
    const auto open = openCartOfSeat(db, seatId);
    // The seat's cart with the pre-order stays a cart any till can write back.
    QJsonArray items = open ? open->value(QStringLiteral("items")).toArray() : QJsonArray();
    // Appended behind the existing lines without merging equal products.
    for (const auto &l : lines)
        items.append(l);
    // Counts old and new lines together; exactly kMaxCartLines is still accepted.
    if (items.size() > kMaxCartLines)
        return DevReply::error(409, QStringLiteral("Am Tisch wären es zu viele Positionen (höchstens %1).").arg(kMaxCartLines));
    // Checked over the whole cart as well, since the lines already there count towards the bill.
    if (const auto reason = billAmountRefusal(items))
        return DevReply::error(409, QStringLiteral("Am Tisch: %1").arg(*reason));
    if (open) {
        // Writes the joined list, as the column is replaced as a whole; the new lines alone would
        // wipe out what was in the cart.
        exec(db, QStringLiteral("UPDATE carts SET items = ?, updated_at = ? WHERE id = ?"),
             {QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)), stamp,
              open->value(QStringLiteral("id")).toString()});
    } else {
        // With no open cart the new lines are the whole cart, and one stamp serves as both
        // creation and update time.
        exec(db,
             QStringLiteral("INSERT INTO carts (id, seat_id, branch_id, status, items, created_at, updated_at)"
                            " VALUES (?, ?, ?, 'active', ?, ?, ?)"),
             {server.nextId(QStringLiteral("cart-")), seatId, branchPath(branchId),
              QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)), stamp, stamp});
    }
    // Recorded only after the cart was written, so no refusal above can mark the pre-order as
    // loaded.
    exec(db, QStringLiteral("INSERT INTO pre_order_loads (pre_order_id, seat_id) VALUES (?, ?)"), {preOrderId, seatId});
    // itemsAdded counts lines, not units: pre-order 1 answers 2, though it brings 4 units.
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true},
                                      {QStringLiteral("itemsAdded"), int(lines.size())},
                                      {QStringLiteral("seatId"), seatId}});
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/pre-orders/load-to-cart"),
                 [&server](const DevRequest &req) { return loadToCart(server, req); });
}

}  // namespace

// Adds a seat in the customers section that exists; without such a section it does nothing.
void addCustomerSeats(QSqlDatabase &db, const QJsonObject &customer)
{
    // The part after the last slash, so "/customer/3" gives "3" and the seat "/seat/customer-3".
    const QString number = customer.value(QStringLiteral("id")).toString().section(u'/', -1);
    // One customers section per branch at most (seat ids are unique).
    QSqlQuery q = exec(db, QStringLiteral("SELECT id, branch_id FROM floor_sections WHERE id LIKE '%customers-bookings%'"));
    // Collected before the inserts, so the SELECT has been read to its end when the first seat is
    // written.
    QList<std::pair<QString, QString>> sections;
    while (q.next())
        sections.append({q.value(0).toString(), q.value(1).toString()});
    for (const auto &[sectionId, branchId] : sections)
        insertRow(db, "floor_seats", branchId,
                  {{QStringLiteral("id"), QStringLiteral("/seat/customer-") + number},
                   {QStringLiteral("name"), customerName(customer)},
                   {QStringLiteral("active"), true},
                   {QStringLiteral("section"), sectionId}});
}

}  // namespace velquarin::dev

// The seed reads customers and writes floor sections and seats, so those tables must exist before
// it runs.
VQ_DEV_MODULE(booking_seats, 19, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
