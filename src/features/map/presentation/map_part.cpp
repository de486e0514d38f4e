#include "map/presentation/map_part.h"

#include "models/routes.h"
#include "map/models/table_map_logic.h"
#include "routing/router.h"

namespace velquarin {

MapPart::MapPart(QObject *parent) : ScreenState(parent) {}

void MapPart::setBranchId(const QString &id)
{
    const BranchId branch = BranchId::from(id);
    if (branch == m_branchId)
        return;
    m_branchId = branch;
    m_built.reset();
    m_dirty = true;
    emit branchIdChanged();
    if (isShown()) {
        connectData();
        rebuild();
    }
}

void MapPart::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    markDirty();
}

AsyncValue<MapDataRef> &MapPart::mapData() const { return m_mapData(m_branchId); }

void MapPart::onAttached()
{
    prepare();
    connectData();
    // Alone (in a test, or before the screen's first frame) the part asks
    // for the data itself; the screen's load and refresh serve it after.
    if (!m_branchId.isEmpty())
        mapData().ensureLoaded();
    rebuild();
}

void MapPart::connectData()
{
    disconnect(m_dataConnection);
    if (!m_branchId.isEmpty())
        m_dataConnection = connect(&mapData(), &AsyncValueBase::changed, this, &MapPart::rebuild);
}

void MapPart::markDirty()
{
    m_dirty = true;
    rebuild();
}

void MapPart::rebuild()
{
    if (!isShown() || !m_active || m_branchId.isEmpty())
        return;
    // Loading or failed: what was built stays until the next good answer.
    const auto &value = mapData().value();
    if (!value || !*value)
        return;
    const MapDataRef &data = *value;
    const QDateTime at = now();
    const qint64 minute = at.toMSecsSinceEpoch() / 60000;
    if (data == m_built && minute == m_builtMinute && !m_dirty)
        return;
    m_built = data;
    m_builtMinute = minute;
    m_dirty = false;
    build(*data, at);
}

void MapPart::openSeat(const SeatId &seat)
{
    if (isShown())
        router().go(routes::order(m_branchId, seat));
}

}  // namespace velquarin
