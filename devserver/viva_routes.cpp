// Viva.com: GET /api/viva/settings. The demo restaurant has not set
// Viva.com up: the answer is an empty object ("not configured").
#include "dev_json.h"
#include "dev_module.h"
#include "dev_server.h"

namespace velquarin::dev {
namespace {

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/viva/settings"),
                 [](const DevRequest &) { return DevReply::json(QJsonObject{}); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(viva, 62, nullptr, nullptr, velquarin::dev::routes)
