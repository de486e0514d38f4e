// Card terminals: GET /api/zvt/settings (?vendor=hobex, ?vendor=global-payments)
// and the branch terminal list GET /api/pos/zvt-terminals?branchId=/branch/<id>.
//
// The generic ZVT settings and the branch terminals point at the demo's
// terminal simulator (127.0.0.1:22000) with the build's default terminal
// password; hobex is set up but switched off, Global Payments not at all.
// /branch/1 has a second terminal, "Terrasse", on 127.0.0.1:22010.
#include "cart_store.h"
#include "dev_json.h"
#include "dev_module.h"
#include "dev_server.h"

#include "config/build_config.h"

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS zvt_settings (vendor TEXT PRIMARY KEY, data TEXT NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS zvt_terminals (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " position INTEGER NOT NULL, data TEXT NOT NULL)"));
}

void seed(QSqlDatabase &db)
{
    const QString password = QString::fromLatin1(build::kDefaultTerminalPassword);
    const QJsonObject settings[] = {
        {{"vendor", "generic"},
         {"isActive", true},
         {"host", "127.0.0.1"},
         {"port", 22000},
         {"password", password},
         {"currency", "EUR"},
         {"mode", "production"}},
        {{"vendor", "hobex"}, {"isActive", false}, {"host", ""}, {"port", 22000}, {"currency", "EUR"}},
    };
    for (const auto &s : settings)
        exec(db, QStringLiteral("INSERT INTO zvt_settings(vendor, data) VALUES (?, ?)"),
             {s.value(QStringLiteral("vendor")).toString(), jsonText(s)});

    const QJsonObject terminals[] = {
        {{"id", "/zvt-terminal/1"},
         {"branchId", "/branch/1"},
         {"name", "Theke"},
         {"vendor", "generic"},
         {"host", "127.0.0.1"},
         {"port", 22000},
         {"password", password},
         {"currency", "EUR"},
         {"mode", "production"}},
        {{"id", "/zvt-terminal/2"},
         {"branchId", "/branch/2"},
         {"name", "Hafen-Terminal"},
         {"vendor", "generic"},
         {"host", "127.0.0.1"},
         {"port", 22000},
         {"password", password}},
        // A second terminal of /branch/1 on another port, so a till has a choice.
        {{"id", "/zvt-terminal/3"},
         {"branchId", "/branch/1"},
         {"name", "Terrasse"},
         {"vendor", "generic"},
         {"host", "127.0.0.1"},
         {"port", 22010},
         {"password", password},
         {"currency", "EUR"},
         {"mode", "production"}},
    };
    int position = 0;
    for (const auto &t : terminals)
        exec(db, QStringLiteral("INSERT INTO zvt_terminals(id, branch_id, position, data) VALUES (?, ?, ?, ?)"),
             {t.value(QStringLiteral("id")).toString(), t.value(QStringLiteral("branchId")).toString(), position++,
              jsonText(t)});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/zvt/settings"), [&server](const DevRequest &req) {
        QString vendor = req.queryValue(QStringLiteral("vendor"));
        if (vendor.isEmpty())
            vendor = QStringLiteral("generic");
        // A vendor without settings answers an empty object: "not configured".
        return DevReply::json(
            jsonObject(scalar(server.db(), QStringLiteral("SELECT data FROM zvt_settings WHERE vendor = ?"), {vendor})));
    });
    server.route("GET", QStringLiteral("/api/pos/zvt-terminals"), [&server](const DevRequest &req) {
        const QString branch = req.queryValue(QStringLiteral("branchId"));
        const QJsonArray terminals =
            branch.isEmpty()
                ? jsonRows(server.db(), QStringLiteral("SELECT data FROM zvt_terminals ORDER BY position"))
                : jsonRows(server.db(),
                           QStringLiteral("SELECT data FROM zvt_terminals WHERE branch_id = ? ORDER BY position"),
                           {branchPath(branch)});
        return DevReply::json(QJsonObject{{QStringLiteral("terminals"), terminals}});
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(zvt, 61, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
