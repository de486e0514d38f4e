// Health, sign-in and the account of the device: /api/health, /api,
// /api/pos/login, /api/pos/me.
#include "dev_module.h"
#include "dev_server.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSqlQuery>

namespace velquarin::dev {
namespace {

// Answers the health and name requests, signs the device in and tells which account it is signed
// in with. The seed stores accounts through addUser, and the login recomputes the hash with the
// row's own salt, so both depend on passwordHash joining salt, colon and password in the same way;
// changing it locks out accounts already stored. A successful login writes the single
// device_session row, and GET /api/pos/me reads it back. Both answers build the user with
// userJson, so they have the same shape.
QByteArray passwordHash(const QString &salt, const QString &password)
{
    return QCryptographicHash::hash((salt + u':' + password).toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Each statement uses IF NOT EXISTS, so running it again on a filled database keeps the rows.
void schema(QSqlDatabase &db)
{
    // Only the username is unique here; the email is not. The column order matters as well,
    // because addUser inserts by position.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                            " id TEXT PRIMARY KEY, username TEXT UNIQUE NOT NULL, salt TEXT NOT NULL,"
                            " password_hash TEXT NOT NULL, email TEXT NOT NULL, first_name TEXT NOT NULL,"
                            " last_name TEXT NOT NULL, role TEXT NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS branches ("
                            " id TEXT PRIMARY KEY, name TEXT NOT NULL, data TEXT NOT NULL DEFAULT '{}')"));
    // The key over both columns refuses the same branch twice for one user, while position keeps
    // the order in which userJson lists the branches.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS user_branches ("
                            " user_id TEXT NOT NULL, branch_id TEXT NOT NULL, position INTEGER NOT NULL,"
                            " PRIMARY KEY (user_id, branch_id))"));
    // The account the device signed in with last (answers GET /api/pos/me).
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS device_session (id INTEGER PRIMARY KEY CHECK (id = 1),"
                            " user_id TEXT NOT NULL)"));
}

// Keeps the salt and the hash of the password, not the password itself.
void addUser(QSqlDatabase &db, const QString &id, const QString &username, const QString &password,
             const QString &email, const QString &first, const QString &last, const QString &role)
{
    // Derived from the id, so "user-1" gets "user-1-salt" and a new seed gives the same hash
    // again.
    const QString salt = id + QStringLiteral("-salt");
    // No column names are given, so the eight values must follow the order of the CREATE TABLE
    // above.
    exec(db, QStringLiteral("INSERT INTO users VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         {id, username, salt, passwordHash(salt, password), email, first, last, role});
}

// Plain INSERTs with fixed ids: a second run on the same database would collide with the primary
// keys.
void seed(QSqlDatabase &db)
{
    exec(db, QStringLiteral("INSERT INTO branches(id, name) VALUES ('/branch/1', 'Velquarin Hauptstraße')"));
    exec(db, QStringLiteral("INSERT INTO branches(id, name) VALUES ('/branch/2', 'Velquarin am Hafen')"));
    addUser(db, QStringLiteral("user-1"), QStringLiteral("demo"), QStringLiteral("demo1234"),
            QStringLiteral("demo@velquarin.example"), QStringLiteral("Dana"), QStringLiteral("Demo"),
            QStringLiteral("admin"));
    // Position 0 before position 1 puts /branch/1 first in the answer.
    exec(db, QStringLiteral("INSERT INTO user_branches VALUES ('user-1', '/branch/1', 0)"));
    exec(db, QStringLiteral("INSERT INTO user_branches VALUES ('user-1', '/branch/2', 1)"));
    // One account with a single branch (the branch choice is skipped for it).
    addUser(db, QStringLiteral("user-2"), QStringLiteral("hafen"), QStringLiteral("hafen1234"),
            QStringLiteral("hafen@velquarin.example"), QStringLiteral("Hanna"), QStringLiteral("Hafen"),
            QStringLiteral("manager"));
    exec(db, QStringLiteral("INSERT INTO user_branches VALUES ('user-2', '/branch/2', 0)"));
}

// Takes two queries, one for the account and one for its branches, and gives an empty object when
// the id is unknown. Salt and hash are left out of the SELECT, so they cannot reach an answer.
QJsonObject userJson(QSqlDatabase &db, const QString &userId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, email, first_name, last_name, role FROM users WHERE id = ?"));
    q.addBindValue(userId);
    q.exec();
    if (!q.next())
        return {};
    QJsonObject u{{QStringLiteral("id"), q.value(0).toString()},
                  {QStringLiteral("email"), q.value(1).toString()},
                  {QStringLiteral("firstName"), q.value(2).toString()},
                  {QStringLiteral("lastName"), q.value(3).toString()},
                  {QStringLiteral("role"), q.value(4).toString()}};
    QSqlQuery b(db);
    // The inner join drops a link whose branch has no row.
    b.prepare(QStringLiteral("SELECT b.id, b.name FROM user_branches ub JOIN branches b ON b.id = ub.branch_id"
                             " WHERE ub.user_id = ? ORDER BY ub.position"));
    b.addBindValue(userId);
    b.exec();
    QJsonArray branches;
    while (b.next())
        branches.append(QJsonObject{{QStringLiteral("id"), b.value(0).toString()},
                                    {QStringLiteral("name"), b.value(1).toString()}});
    u.insert(QStringLiteral("branches"), branches);
    return u;
}

// The handlers keep a reference to the server, so it must outlive them.
void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/health"), [](const DevRequest &) {
        return DevReply::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    });
    server.route("GET", QStringLiteral("/api"), [](const DevRequest &) {
        return DevReply::json(QJsonObject{{QStringLiteral("name"), QStringLiteral("Velquarin stand-in back office")}});
    });

    server.route("POST", QStringLiteral("/api/pos/login"), [&server](const DevRequest &req) {
        const auto body = req.json();
        // A missing field and one of another type, such as a number as password, are both answered
        // with 400.
        if (!body || !body->value(QStringLiteral("username")).isString() ||
            !body->value(QStringLiteral("password")).isString())
            return DevReply::error(400, QStringLiteral("Benutzername und Passwort sind erforderlich."));
        QSqlQuery q(server.db());
        q.prepare(QStringLiteral("SELECT id, salt, password_hash FROM users WHERE username = ? OR email = ?"));
        // The name is trimmed and may be the username or the email; the password is taken exactly
        // as sent, spaces included.
        const QString username = body->value(QStringLiteral("username")).toString().trimmed();
        q.addBindValue(username);
        q.addBindValue(username);
        q.exec();
        // next() has to come first, since the salt and hash can only be read once the query stands
        // on a row. An unknown name and a wrong password share one answer.
        if (!q.next() ||
            passwordHash(q.value(1).toString(), body->value(QStringLiteral("password")).toString()) !=
                q.value(2).toByteArray())
            return DevReply::error(401, QStringLiteral("Benutzername oder Passwort ist falsch."));
        const QString userId = q.value(0).toString();
        // The fixed id 1 makes a new sign-in replace the previous one. A refused login returns
        // earlier and leaves the old row as it was.
        exec(server.db(), QStringLiteral("INSERT OR REPLACE INTO device_session(id, user_id) VALUES (1, ?)"), {userId});
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true},
                                          {QStringLiteral("user"), userJson(server.db(), userId)}});
    });

    server.route("GET", QStringLiteral("/api/pos/me"), [&server](const DevRequest &) {
        QSqlQuery q(server.db());
        q.exec(QStringLiteral("SELECT user_id FROM device_session WHERE id = 1"));
        // There is no row until the first successful login.
        if (!q.next())
            return DevReply::error(401, QStringLiteral("Auf diesem Gerät ist niemand angemeldet."));
        return DevReply::json(QJsonObject{{QStringLiteral("user"), userJson(server.db(), q.value(0).toString())}});
    });
}

}  // namespace
}  // namespace velquarin::dev

// The schema has to run before the seed, which inserts into its tables.
VQ_DEV_MODULE(auth, 0, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
