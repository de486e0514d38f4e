// Vouchers of the company: GET /api/pos/voucher/quick lists a branch's quick
// vouchers (the ones the checkout offers as chips).
#include "dev_json.h"
#include "dev_module.h"

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS vouchers (code TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " quick INTEGER NOT NULL, position INTEGER NOT NULL, data TEXT NOT NULL)"));
}

void add(QSqlDatabase &db, const QString &branchId, bool quick, const QJsonObject &v)
{
    exec(db, QStringLiteral("INSERT INTO vouchers(code, branch_id, quick, position, data)"
                            " VALUES (?, ?, ?, (SELECT COUNT(*) FROM vouchers), ?)"),
         {v.value(QStringLiteral("code")).toString(), branchId, quick ? 1 : 0, jsonText(v)});
}

void seed(QSqlDatabase &db)
{
    add(db, QStringLiteral("/branch/1"), true,
        {{"code", "ZEHN"}, {"name", "10 % Stammgast"}, {"type", "percentage"}, {"originalValue", 10}});
    add(db, QStringLiteral("/branch/1"), true,
        {{"code", "FRUEHSTUECK"}, {"name", "Frühstück 12,5 %"}, {"type", "percentage"}, {"originalValue", 12.5}});
    add(db, QStringLiteral("/branch/1"), true,
        {{"code", "GUTSCHEIN20"}, {"name", "Wertgutschein 20 €"}, {"type", "value"}, {"originalValue", 20},
         {"remainingValue", 20}});
    add(db, QStringLiteral("/branch/2"), true,
        {{"code", "HAFEN5"}, {"name", "Hafen 5 €"}, {"type", "value"}, {"originalValue", 5}, {"remainingValue", 5}});
}

QString branchPath(const QString &id) { return id.startsWith(u"/branch/") ? id : QStringLiteral("/branch/") + id; }

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/voucher/quick"), [&server](const DevRequest &req) {
        const QString branch = req.queryValue(QStringLiteral("branchId"));
        if (branch.isEmpty())
            return DevReply::error(400, QStringLiteral("branchId fehlt"));
        return DevReply::json(QJsonObject{
            {QStringLiteral("success"), true},
            {QStringLiteral("vouchers"),
             jsonRows(server.db(), QStringLiteral("SELECT data FROM vouchers WHERE branch_id = ? AND quick = 1 ORDER BY position"),
                      {branchPath(branch)})}});
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(vouchers, 20, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
