// The company's customers: GET and POST /api/pos/customers.
#include "booking_seats.h"
#include "dev_json.h"
#include "dev_module.h"

namespace velquarin::dev {
namespace {

// Stores each customer as one JSON text, lists them in the order they were added and takes new
// ones from the till. Seed rows and posted customers both go through add(), which sets the
// position. A posted customer is checked, cut down to known text fields, given an id, stored and
// then handed to addCustomerSeats().
void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS customers (id TEXT PRIMARY KEY, position INTEGER NOT NULL,"
                            " data TEXT NOT NULL)"));
}

void add(QSqlDatabase &db, const QJsonObject &c)
{
    // The count is taken before the new row exists, so the four seed rows get positions 0 to 3 and
    // the first posted customer 4. This order relies on rows not being deleted.
    exec(db, QStringLiteral("INSERT INTO customers(id, position, data) VALUES (?, (SELECT COUNT(*) FROM customers), ?)"),
         {c.value(QStringLiteral("id")).toString(), jsonText(c)});
}

void seed(QSqlDatabase &db)
{
    add(db, {{"id", "/customer/1"}, {"type", "private"}, {"firstName", "Maria"}, {"lastName", "Huber"},
             {"street", "Lindengasse"}, {"houseNumber", "12"}, {"zip", "1070"}, {"city", "Wien"},
             {"email", "maria.huber@example.com"}, {"phone", "+43 660 1234567"}, {"country", "AT"}});
    add(db, {{"id", "/customer/2"}, {"type", "private"}, {"title", "Dr."}, {"firstName", "Stefan"},
             {"lastName", "Gruber"}, {"city", "Graz"}, {"notes", "Stammgast, Fensterplatz"}});
    add(db, {{"id", "/customer/3"}, {"type", "business"}, {"companyName", "Hafenbau GmbH"},
             {"street", "Kaistraße"}, {"houseNumber", "4"}, {"zip", "4020"}, {"city", "Linz"},
             {"email", "office@hafenbau.example"}, {"vatId", "ATU12345678"}});
    add(db, {{"id", "/customer/4"}, {"type", "business"}, {"companyName", "Kanzlei Berger & Partner"},
             {"email", "buchhaltung@berger-partner.example"}});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/customers"), [&server](const DevRequest &) {
        return DevReply::json(QJsonObject{
            {QStringLiteral("success"), true},
            {QStringLiteral("customers"), jsonRows(server.db(), QStringLiteral("SELECT data FROM customers ORDER BY position"))}});
    });
    server.route("POST", QStringLiteral("/api/pos/customers"), [&server](const DevRequest &req) {
        const auto body = req.json();
        // A body that is no JSON object leaves the type empty and is refused below, so `body` is
        // known to hold a value wherever it is dereferenced later.
        const QString type = body ? body->value(QStringLiteral("type")).toString() : QString();
        if (type != QLatin1String("private") && type != QLatin1String("business"))
            return DevReply::error(400, QStringLiteral("type muss \"private\" oder \"business\" sein."));
        QJsonObject customer;
        // Other keys and values that are not text are dropped silently: "zip": "1070" is kept,
        // "zip": 1070 is not.
        for (const char *key : {"type", "companyName", "firstName", "lastName", "street", "zip", "city", "email", "phone"}) {
            const QJsonValue v = body->value(QLatin1String(key));
            if (v.isString())
                customer.insert(QLatin1String(key), v);
        }
        // Drawn after the check, so a refused request uses up no number. A new prefix starts at
        // 1000, clear of the seeded /customer/1 to /customer/4.
        const QString id = server.nextId(QStringLiteral("/customer/"));
        // The list answers only the `data` text, so the id must be in the object before add()
        // stores it.
        customer.insert(QStringLiteral("id"), id);
        add(server.db(), customer);
        addCustomerSeats(server.db(), customer);
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("customerId"), id}});
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(customers, 14, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
