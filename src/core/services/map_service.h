#pragma once
#include "models/map_data.h"

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// Fetches the floor data of a branch (GET /api/pos/map-data).
class MapService {
public:
    explicit MapService(ApiClient &api) : m_api(api) {}

    // `branchId` as the caller holds it. Failures are logged and raised.
    QCoro::Task<MapData> getMapData(QString branchId);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
