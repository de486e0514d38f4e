/*
 * Turns one GET of the sales catalogue into CatalogData: the undecoded answer passes a status
 * check, then parsing, and its counts and unreadable records are logged before it is returned.
 */
#include "services/catalog_service.h"

#include "utils/json_reader.h"
#include "utils/logging.h"

VQ_LOGGER(lcCatalog, "CatalogService")

namespace velquarin {

QCoro::Task<CatalogData> CatalogService::getCatalog()
{
    const QString path = QStringLiteral("/api/pos/catalog");
    qCInfo(lcCatalog).noquote() << QStringLiteral("Fetching catalog from: ") + serverRequest("GET", path).url.toString();
    const HttpResponse resp = co_await m_api.getUndecoded(path);
    // Must come before the parsing: an error answer then fails by its status, not as malformed
    // JSON.
    ApiClient::requireOk(resp);
    CatalogData data = CatalogData::fromJson(parseJsonObject(resp.body, QStringLiteral("catalog answer")));
    qCInfo(lcCatalog).noquote() << QStringLiteral("Loaded %1 categories, %2 products, %3 meta-categories, %4 sides")
                                       .arg(data.categories.size())
                                       .arg(data.products.size())
                                       .arg(data.metaCategories.size())
                                       .arg(data.sides.size());
    // Records listed here do not fail the fetch; the caller still gets them in the returned data.
    for (const UnreadableRecord &record : data.unreadable)
        qCWarning(lcCatalog).noquote() << QStringLiteral("⚠️ %1 (%2)").arg(record.text, record.finding);
    co_return data;
}

}  // namespace velquarin
