#include "services/catalog_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

VQ_LOGGER(lcCatalog, "CatalogService")

namespace velquarin {

QCoro::Task<CatalogData> CatalogService::getCatalog()
{
    HttpRequest req = serverRequest("GET", QStringLiteral("/api/pos/catalog"));
    qCInfo(lcCatalog).noquote() << QStringLiteral("Fetching catalog from: ") + req.url.toString();
    const auto resp = co_await m_http.send(std::move(req));
    if (resp.status != 200)
        throw std::runtime_error(QStringLiteral("Failed to load catalog: %1").arg(resp.status).toStdString());
    CatalogData data = CatalogData::fromJson(parseJsonObject(resp.body, QStringLiteral("catalog answer")));
    qCInfo(lcCatalog).noquote() << QStringLiteral("Loaded %1 categories, %2 products, %3 meta-categories, %4 sides")
                                       .arg(data.categories.size())
                                       .arg(data.products.size())
                                       .arg(data.metaCategories.size())
                                       .arg(data.sides.size());
    co_return data;
}

}  // namespace velquarin
