#pragma once
#include "models/catalog.h"
#include "network/api_client.h"

#include <QCoro/QCoroTask>

namespace velquarin {

// Fetches the sales catalogue (GET /api/pos/catalog).
class CatalogService {
public:
    explicit CatalogService(QNetworkAccessManager &network, HttpLimits limits = {}) : m_api(network)
    {
        m_api.setLimits(limits);
    }

    // Raises ApiError on a status other than 200 or a failed request, or
    // the record reader's error.
    QCoro::Task<CatalogData> getCatalog();

private:
    ApiClient m_api;
};

}  // namespace velquarin
