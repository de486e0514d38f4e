#include "services/map_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <typeinfo>

VQ_LOGGER(lcMap, "MapService")

namespace velquarin {

QCoro::Task<MapData> MapService::getMapData(QString branchId)
{
    try {
        const QueryParameters query{{QStringLiteral("branchId"), branchId}};
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/map-data"), query);
        if (!resp.data.isObject())
            throw JsonFormatError(QStringLiteral("map data: the answer is not an object"));
        co_return MapData::fromJson(resp.data.toObject());
    } catch (const std::exception &e) {
        qCWarning(lcMap).noquote() << QStringLiteral("❌ Error fetching map data: ") + QString::fromUtf8(e.what());
        qCWarning(lcMap).noquote() << QStringLiteral("Stack trace: ") + QString::fromLatin1(typeid(e).name());
        throw;
    }
}

}  // namespace velquarin
