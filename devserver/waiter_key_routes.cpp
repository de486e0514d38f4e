// Waiter keys: the reader settings of a branch and the staff member a key
// belongs to. /api/waiter-keys/settings?branchId=…, /api/waiter-keys/resolve?branchId=…&keyId=…
#include "dev_json.h"
#include "dev_module.h"
#include "dev_server.h"

#include <QJsonArray>

namespace velquarin::dev {
namespace {

// Answers two questions of a till with a key reader: how the reader of its branch is set up, and
// who a key belongs to. Both routes only read; the rows come from seed, which fills the settings
// as JSON per branch and the keys as pairs of branch and key id. The branch is part of every
// lookup, so a key counts just where it was assigned.
void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS waiter_key_settings (branch_id TEXT PRIMARY KEY, data TEXT NOT NULL)"));
    // The primary key spans both columns, so two branches may give the same key id to different
    // staff, but within a branch a key has one owner.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS waiter_keys ("
                            " branch_id TEXT NOT NULL, key_id TEXT NOT NULL, staff_id TEXT NOT NULL,"
                            " PRIMARY KEY (branch_id, key_id))"));
}

// Plain INSERTs: they expect empty tables, as a second run would meet the primary keys already
// there.
void seed(QSqlDatabase &db)
{
    // The demo's reader is the pseudo-terminal of tools/waiter_key_sim,
    // reachable under a fixed link.
    exec(db, QStringLiteral("INSERT INTO waiter_key_settings(branch_id, data) VALUES (?, ?)"),
         {QStringLiteral("/branch/1"),
          jsonText({{QStringLiteral("isActive"), true},
                    {QStringLiteral("portName"), QStringLiteral("/tmp/velquarin-waiter-key")},
                    {QStringLiteral("baudRate"), 9600},
                    {QStringLiteral("logoutOnRemove"), true}})});
    // The second branch has a row that says inactive, with no port or baud rate, so a client must
    // look at "isActive" before it reads the rest.
    exec(db, QStringLiteral("INSERT INTO waiter_key_settings(branch_id, data) VALUES (?, ?)"),
         {QStringLiteral("/branch/2"), jsonText({{QStringLiteral("isActive"), false}})});
    // Key "1234" resolves to /staff/1 in /branch/1, while the same key asked for in /branch/2
    // finds no row and answers 404.
    const QList<std::tuple<const char *, const char *, const char *>> keys{
        {"/branch/1", "1234", "/staff/1"}, {"/branch/1", "5678", "/staff/2"},
        {"/branch/1", "4711", "/staff/3"}, {"/branch/2", "9999", "/staff/5"}};
    for (const auto &[branch, key, staff] : keys)
        exec(db, QStringLiteral("INSERT INTO waiter_keys(branch_id, key_id, staff_id) VALUES (?, ?, ?)"),
             {QString::fromLatin1(branch), QString::fromLatin1(key), QString::fromLatin1(staff)});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/waiter-keys/settings"), [&server](const DevRequest &req) {
        const QString branch = req.queryValue(QStringLiteral("branchId"));
        if (branch.isEmpty())
            return DevReply::error(400, QStringLiteral("branchId fehlt"));
        // The stored JSON goes out as it is, so a new setting needs no change here.
        QSqlQuery q = exec(server.db(), QStringLiteral("SELECT data FROM waiter_key_settings WHERE branch_id = ?"), {branch});
        // A branch without a reader: inactive.
        return DevReply::json(q.next() ? jsonObject(q.value(0)) : QJsonObject{{QStringLiteral("isActive"), false}});
    });
    server.route("GET", QStringLiteral("/api/waiter-keys/resolve"), [&server](const DevRequest &req) {
        const QString branch = req.queryValue(QStringLiteral("branchId"));
        const QString key = req.queryValue(QStringLiteral("keyId"));
        if (branch.isEmpty() || key.isEmpty())
            return DevReply::error(400, QStringLiteral("branchId und keyId sind nötig"));
        // A LEFT JOIN, so that an assigned key is still found when its staff row is gone. An inner
        // join would report such a key as not assigned.
        QSqlQuery q = exec(server.db(),
                           QStringLiteral("SELECT k.staff_id, s.data FROM waiter_keys k LEFT JOIN staff s ON s.id = k.staff_id"
                                          " WHERE k.branch_id = ? AND k.key_id = ?"),
                           {branch, key});
        if (!q.next())
            return DevReply::error(404, QStringLiteral("Schlüssel nicht zugeordnet"));
        // Empty if the join found no staff row. The names are then undefined and drop out of the
        // answer, while "staffId" still comes from the key's own row.
        const QJsonObject staff = jsonObject(q.value(1));
        // "branches" holds just the branch that was asked for, not a list of where the person
        // works.
        return DevReply::json(QJsonObject{{QStringLiteral("staffId"), q.value(0).toString()},
                                          {QStringLiteral("firstName"), staff.value(QStringLiteral("firstName"))},
                                          {QStringLiteral("lastName"), staff.value(QStringLiteral("lastName"))},
                                          {QStringLiteral("keyId"), key},
                                          {QStringLiteral("branches"), QJsonArray{branch}}});
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(waiter_keys, 60, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
