// SumUp: GET /api/sumup/settings. The demo restaurant has SumUp set up but
// switched off; tests switch it on in the table.
#include "dev_json.h"
#include "dev_module.h"
#include "dev_server.h"

namespace velquarin::dev {
namespace {

// Keeps the payment settings as JSON text in a table and answers them as they stand there, so a
// change to the row shows in the next request.
void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS sumup_settings (id TEXT PRIMARY KEY, data TEXT NOT NULL)"));
}

void seed(QSqlDatabase &db)
{
    // The tokens are explicit nulls, so their keys are present in the answer although no account
    // is connected.
    const QJsonObject settings{{"id", "/sumup-settings/1"},
                               {"affiliateKey", "demo-affiliate-key"},
                               {"merchantCode", "MDEMO001"},
                               {"isActive", false},
                               {"accessToken", QJsonValue::Null},
                               {"accessTokenExpiresAt", QJsonValue::Null},
                               {"isOAuthConnected", false},
                               {"createdAt", "2026-01-01T00:00:00Z"},
                               {"updatedAt", "2026-01-01T00:00:00Z"}};
    // The id column is filled from the JSON itself, which keeps the two from differing.
    exec(db, QStringLiteral("INSERT INTO sumup_settings(id, data) VALUES (?, ?)"),
         {settings.value(QStringLiteral("id")).toString(), jsonText(settings)});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/sumup/settings"), [&server](const DevRequest &) {
        // Without an ORDER BY this relies on the table holding one row, as seed leaves it.
        return DevReply::json(jsonObject(scalar(server.db(), QStringLiteral("SELECT data FROM sumup_settings LIMIT 1"))));
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(sumup, 63, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
