#pragma once
#include "models/catalog.h"
#include "network/http_client.h"

#include <QCoro/QCoroTask>

namespace velquarin {

// Fetches the sales catalogue (GET /api/pos/catalog).
class CatalogService {
public:
    explicit CatalogService(QNetworkAccessManager &network, HttpLimits limits = {}) : m_http(network, limits) {}

    // Raises "Failed to load catalog: <status>" on a status other than 200,
    // the HTTP client's error, or the record reader's error.
    QCoro::Task<CatalogData> getCatalog();

private:
    HttpClient m_http;
};

}  // namespace velquarin
