/*
 * Drives when a part of the table map builds and guards how it leaves the map. setCore() connects
 * the part and asks for data; new answers, changed inputs and activation all end in rebuild(),
 * which decides whether build() is due. Losing the core leads through refresh() to clear().
 */
#include "map/presentation/table_map_part.h"

#include "models/routes.h"
#include "routing/router.h"

namespace velquarin {

TableMapPart::TableMapPart(QObject *parent) : QObject(parent), ScreenPart(this) {}

TableMapPart::~TableMapPart()
{
    for (const auto &c : m_tracked)
        disconnect(c);
}

void TableMapPart::setCore(TableMapCore *core)
{
    if (!setHost(core))
        return;
    // The old core's connections go before prepare() makes new ones; otherwise a service shared by
    // both cores would notify the part twice.
    for (const auto &c : m_tracked)
        disconnect(c);
    m_tracked.clear();
    m_built.reset();
    if (core) {
        connect(core, &TableMapCore::mapDataChanged, this, &TableMapPart::rebuild);
        prepare(*core);
        // Alone (in a test, or before the map's first frame) the part asks
        // for the data itself; the map's load and refresh serve it after.
        if (!core->branch.isEmpty())
            core->mapData().ensureLoaded();
    }
    emit coreChanged();
    refresh();
}

void TableMapPart::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    markDirty();
}

void TableMapPart::refresh()
{
    if (core()) {
        markDirty();
        return;
    }
    // Without a core all build state is forgotten, so a later core starts with a full build.
    m_built.reset();
    m_builtMinute = -1;
    m_dirty = true;
    clear();
}

void TableMapPart::markDirty()
{
    m_dirty = true;
    rebuild();
}

void TableMapPart::rebuild()
{
    // m_dirty is left set on this early return, which is why a part activated later builds at
    // once.
    if (!isLive() || !m_active || core()->branch.isEmpty())
        return;
    // Loading or failed: what was built stays until the next good answer.
    const auto &value = core()->mapData().value();
    if (!value || !*value)
        return;
    const MapDataRef &data = *value;
    const QDateTime at = now();
    const qint64 minute = at.toMSecsSinceEpoch() / 60000;
    if (data == m_built && minute == m_builtMinute && !m_dirty)
        return;
    // Recorded before build(), as a part may signal from there and its getters then read
    // builtData().
    m_built = data;
    m_builtMinute = minute;
    m_dirty = false;
    build(*data, at);
}

void TableMapPart::openSeat(const SeatId &seat)
{
    if (core())
        go(routes::order(core()->branch, seat));
}

void TableMapPart::go(const QString &location)
{
    // A core may have no router; the call then does nothing.
    if (isLive() && core()->router)
        core()->router->go(location);
}

void TableMapPart::push(const QString &location)
{
    if (isLive() && core()->router)
        core()->router->push(location);
}

}  // namespace velquarin
