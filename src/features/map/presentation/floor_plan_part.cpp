/*
 * Feeds the floor plan view with tables, lines and a canvas size. build() gathers the occupancy
 * and waiting minutes of the seats from their carts, lets floorplan::build() lay out the plan, and
 * splits the result between two keyed models and three plain values. The models report their own
 * row changes, while viewChanged covers the size and whether there is a plan. A new room group
 * marks the part dirty, and clear() takes models and values back to their empty state.
 */
#include "map/presentation/floor_plan_part.h"

#include "map/models/table_map_logic.h"

namespace velquarin {

using namespace tablemap;

// Tables are keyed by seat id and lines by their own id. Several roles are named differently from
// the fields they read, such as "angle" for rotation and "thickness" for a line's width, so a
// renamed field must not change the role the QML binds to.
FloorPlanPart::FloorPlanPart(QObject *parent)
    : TableMapPart(parent),
      m_planTables([](const floorplan::PlanTable &r) { return r.seatId; },
                   {{"seatId", [](const floorplan::PlanTable &r) { return QVariant(r.seatId.toServer()); }},
                    {"name", [](const floorplan::PlanTable &r) { return QVariant(r.name); }},
                    {"planX", [](const floorplan::PlanTable &r) { return QVariant(r.x); }},
                    {"planY", [](const floorplan::PlanTable &r) { return QVariant(r.y); }},
                    {"tableWidth", [](const floorplan::PlanTable &r) { return QVariant(r.width); }},
                    {"tableHeight", [](const floorplan::PlanTable &r) { return QVariant(r.height); }},
                    {"angle", [](const floorplan::PlanTable &r) { return QVariant(r.rotation); }},
                    {"round", [](const floorplan::PlanTable &r) { return QVariant(r.round); }},
                    {"occupied", [](const floorplan::PlanTable &r) { return QVariant(r.occupied); }},
                    {"tone", [](const floorplan::PlanTable &r) { return QVariant(r.tone); }}}),
      m_planLines([](const floorplan::PlanLine &r) { return r.id; },
                  {{"lineId", [](const floorplan::PlanLine &r) { return QVariant(r.id); }},
                   {"x1", [](const floorplan::PlanLine &r) { return QVariant(r.x1); }},
                   {"y1", [](const floorplan::PlanLine &r) { return QVariant(r.y1); }},
                   {"x2", [](const floorplan::PlanLine &r) { return QVariant(r.x2); }},
                   {"y2", [](const floorplan::PlanLine &r) { return QVariant(r.y2); }},
                   {"lineColor", [](const floorplan::PlanLine &r) { return QVariant(r.color); }},
                   {"lineDarkColor", [](const floorplan::PlanLine &r) { return QVariant(r.darkColor); }},
                   {"thickness", [](const floorplan::PlanLine &r) { return QVariant(r.width); }}})
{
}

void FloorPlanPart::setRoomGroupId(const QString &id)
{
    if (id == m_roomGroupId)
        return;
    m_roomGroupId = id;
    emit roomGroupIdChanged();
    markDirty();
}

void FloorPlanPart::build(const MapData &data, const QDateTime &at)
{
    // An empty id means no restriction and is passed on as nullopt, not as a group whose id is
    // empty.
    const std::optional<QString> roomGroup = m_roomGroupId.isEmpty() ? std::nullopt : std::optional(m_roomGroupId);
    const ActiveCarts carts(data);
    // The inputs point into data instead of copying it, so they must not outlive this call. They
    // are filled by position; the two empty braces stand for the per-seat maps filled in the loop
    // below.
    floorplan::Inputs in{&data.seats, &data.sections, &data.floorPlanLines, {}, {}, roomGroup};
    const qint64 nowMs = at.toMSecsSinceEpoch();
    for (const Seat &seat : data.seats) {
        const CartDigest *digest = carts.digestForSeat(seat.id);
        in.occupiedBySeat.insert(seat.id, digest != nullptr);
        // A free seat and a cart whose activity time gives no minutes both get 0; the occupied map
        // is what tells them apart. All seats are entered here, whatever their room group, since
        // the restriction is left to floorplan::build().
        in.minutesBySeat.insert(seat.id, digest ? minutesSince(lastActivityAt(*digest, nowMs), nowMs).value_or(0) : 0);
    }
    floorplan::FloorPlan plan = floorplan::build(in);
    // Just the two row lists are moved out; the plan's width and height are still read below.
    m_planLines.apply(std::move(plan.lines));
    m_planTables.apply(std::move(plan.tables));
    // Asked of the map data with the same room group as the plan, so both answers refer to the
    // same selection.
    const bool has = tablemap::hasFloorPlan(data, roomGroup);
    if (has != m_hasFloorPlan || plan.width != m_width || plan.height != m_height) {
        m_hasFloorPlan = has;
        m_width = plan.width;
        m_height = plan.height;
        emit viewChanged();
    }
}

void FloorPlanPart::clear()
{
    m_planLines.apply({});
    m_planTables.apply({});
    // A repeated clear of an already empty plan emits nothing.
    if (m_hasFloorPlan || m_width != 0 || m_height != 0) {
        m_hasFloorPlan = false;
        m_width = m_height = 0;
        emit viewChanged();
    }
}

}  // namespace velquarin
