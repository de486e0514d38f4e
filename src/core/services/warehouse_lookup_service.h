#pragma once
#include "models/warehouse.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

class ApiClient;

// The till's client of the server's warehouse. Reads for order taking never
// fail (an empty result instead); writes and the article read for editing
// raise WarehouseStockException with a German message.
class WarehouseLookupService {
public:
    explicit WarehouseLookupService(ApiClient &api) : m_api(api) {}

    // The branch id goes out as given (the screens pass the route's bare
    // key); an empty one is left out.
    QCoro::Task<std::optional<WarehouseLookupItem>> findByBarcode(QString code, QString branchId,
                                                                  bool includeNonSellable = false);
    QCoro::Task<std::vector<WarehouseLookupItem>> search(QString query, QString branchId,
                                                         bool includeNonSellable = false);
    QCoro::Task<WarehouseCatalog> loadCatalog(QString branchId);
    // `mode` "set" or "receive". A booking repeated with the same
    // `idempotencyKey` (after an answer that never arrived) books once: the
    // server answers it with the first booking's result.
    QCoro::Task<WarehouseStockResult> bookStock(QString mode, QString warehouseId, double quantity,
                                                QString idempotencyKey = {});
    // The new article's warehouse id.
    QCoro::Task<QString> createArticle(WarehouseArticleValues values);
    QCoro::Task<void> updateArticle(QString warehouseId, WarehouseArticleValues values, QStringList barcodes);
    QCoro::Task<WarehouseArticleDetail> getArticle(QString warehouseId);
    QCoro::Task<WarehouseMeta> loadMeta();
    QCoro::Task<std::vector<WarehouseSearchHit>> searchArticles(QString query, QString branchId);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
