#pragma once
#include "models/ids.h"
#include "models/map_data.h"

#include <QByteArray>
#include <QHash>

#include <memory>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// Fetches the floor data of a branch (GET /api/pos/map-data).
class MapService {
public:
    explicit MapService(ApiClient &api) : m_api(api) {}

    // Failures are logged and raised.
    QCoro::Task<MapData> getMapData(BranchId branch);

    // The same answer for the periodic refresh of the table map: an answer
    // byte-identical to the branch's previous one gives the previous value
    // (the same pointer) without reading it again; a changed answer is read
    // on a worker thread, so the UI thread only receives the result.
    QCoro::Task<MapDataRef> loadMapData(BranchId branch);

    // The branch's map as the table map last loaded it (null before the
    // first load): names a seat while a screen's own read is still out.
    MapDataRef lastMapData(const BranchId &branch) const
    {
        const auto it = m_last.constFind(branch);
        return it == m_last.constEnd() ? nullptr : it->data;
    }

    // Reads an answer body; raises JsonFormatError. Safe on any thread.
    static MapData parse(const QByteArray &body);

private:
    struct LastAnswer {
        QByteArray body;
        MapDataRef data;
    };

    ApiClient &m_api;
    QHash<BranchId, LastAnswer> m_last;
    // Expires with the service: a load that resumes after the app context
    // went away (its worker finished late) must not touch m_last.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace velquarin
