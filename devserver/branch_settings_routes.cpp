// The POS settings of the branches: GET /api/pos/settings?branchId=/branch/<id>.
// /branch/1 prints kitchen and bar tickets on the demo's printer simulators
// (127.0.0.1:9101 kitchen, 127.0.0.1:9102 bar) and has the warehouse on;
// /branch/2 sends orders to the kitchen monitor only.
#include "dev_json.h"
#include "dev_module.h"

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    // An existing table is kept with its rows, so a column changed here does not reach a database
    // that already has the table.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS pos_settings (branch_id TEXT PRIMARY KEY, data TEXT NOT NULL)"));
}

// The name goes through fromUtf8 because it may hold umlauts, as in "Küche"; id and model are read
// as Latin-1, so keep them plain ASCII.
QJsonObject printer(const char *id, const char *name, int port, const char *model)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("model"), QLatin1String(model)},
            {QStringLiteral("port"), port}};
}

void seed(QSqlDatabase &db)
{
    const QJsonObject main{
        {QStringLiteral("id"), QStringLiteral("/pos-settings/1")},
        {QStringLiteral("branchId"), QStringLiteral("/branch/1")},
        {QStringLiteral("monitorEnabled"), true},
        {QStringLiteral("orderOutputMode"), QStringLiteral("both")},
        {QStringLiteral("kitchenPrinter"), printer("/printer/kitchen-1", "Küche", 9101, "tm-m30")},
        {QStringLiteral("barPrinter"), printer("/printer/bar-1", "Theke", 9102, "tm-m20ii")},
        {QStringLiteral("erpEnabled"), true},
    };
    // The printers are explicit nulls: both keys stay in the stored JSON, so a reader finds them
    // empty rather than missing.
    const QJsonObject harbour{
        {QStringLiteral("id"), QStringLiteral("/pos-settings/2")},
        {QStringLiteral("branchId"), QStringLiteral("/branch/2")},
        {QStringLiteral("monitorEnabled"), true},
        {QStringLiteral("orderOutputMode"), QStringLiteral("monitor-only")},
        {QStringLiteral("kitchenPrinter"), QJsonValue()},
        {QStringLiteral("barPrinter"), QJsonValue()},
        {QStringLiteral("erpEnabled"), false},
    };
    // The row key is taken from the object's own branchId, so column and JSON cannot disagree. A
    // plain INSERT fails on the primary key if the branch already has a row.
    for (const auto &s : {main, harbour})
        exec(db, QStringLiteral("INSERT INTO pos_settings(branch_id, data) VALUES (?, ?)"),
             {s.value(QStringLiteral("branchId")).toString(), jsonText(s)});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/settings"), [&server](const DevRequest &req) {
        const QString branch = req.queryValue(QStringLiteral("branchId"));
        // Checked before branchPath, which would turn an empty id into "/branch/" and end in a 404
        // instead of this 400.
        if (branch.isEmpty())
            return DevReply::error(400, QStringLiteral("branchId fehlt."));
        // branchPath adds the prefix only where it is absent, so "2" and "/branch/2" both find the
        // row of "/branch/2".
        const QVariant data =
            scalar(server.db(), QStringLiteral("SELECT data FROM pos_settings WHERE branch_id = ?"), {branchPath(branch)});
        if (!data.isValid())
            return DevReply::error(404, QStringLiteral("Keine Kasseneinstellungen für Filiale %1.").arg(branch));
        return DevReply::json(jsonObject(data));
    });
}

}  // namespace
}  // namespace velquarin::dev

// The schema has to run before the seed, which inserts into its table.
VQ_DEV_MODULE(branch_settings, 11, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
