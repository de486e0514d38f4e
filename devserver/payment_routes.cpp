// Payment methods and checkout: GET /api/pos/payments, POST /api/cart/checkout.
#include "dev_json.h"
#include "dev_module.h"

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS payment_methods (id TEXT PRIMARY KEY,"
                            " position INTEGER NOT NULL, data TEXT NOT NULL)"));
}

void seed(QSqlDatabase &db)
{
    const QJsonObject methods[] = {
        {{"id", "/payment/cash"}, {"name", "Bar"}, {"isDefault", true}, {"isCash", true}, {"icon", "payments"}},
        {{"id", "/payment/card"},
         {"name", "Karte"},
         {"isCard", true},
         {"isTip", true},
         {"terminalProvider", "zvt"},
         {"icon", "credit_card"}},
        {{"id", "/payment/voucher"}, {"name", "Gutschein"}, {"icon", "card_giftcard"}},
        {{"id", "/payment/invoice"}, {"name", "Auf Rechnung"}, {"isDisabled", true}, {"icon", "receipt_long"}},
    };
    int position = 0;
    for (const auto &m : methods)
        exec(db, QStringLiteral("INSERT INTO payment_methods(id, position, data) VALUES (?, ?, ?)"),
             {m.value(QStringLiteral("id")).toString(), position++, jsonText(m)});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/payments"), [&server](const DevRequest &) {
        return DevReply::json(QJsonObject{
            {QStringLiteral("payments"),
             jsonRows(server.db(), QStringLiteral("SELECT data FROM payment_methods ORDER BY position"))}});
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(payments, 16, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
