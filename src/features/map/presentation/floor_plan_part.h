#pragma once
#include "map/models/floor_plan.h"
#include "map/presentation/table_map_part.h"
#include "utils/diffing_list_model.h"

namespace velquarin {

// The table map's floor plan: the tables and lines of a room group drawn
// where the back office placed them, each table coloured by how long its
// cart has waited. Owns the plan's models and size. The map page wires it to
// the map's core, the selected room group and whether the plan view is
// shown; FloorPlan.qml is given only this object.
class FloorPlanPart : public velquarin::TableMapPart {
    Q_OBJECT
    QML_ELEMENT
    // The map's selected room group; empty draws every positioned table.
    Q_PROPERTY(QString roomGroupId READ roomGroupId WRITE setRoomGroupId NOTIFY roomGroupIdChanged)
    // Whether the room group has a positioned table to draw.
    Q_PROPERTY(bool hasFloorPlan READ hasFloorPlan NOTIFY viewChanged)
    // The plan in canvas units; rows: "seatId", "name", "planX", "planY",
    // "tableWidth", "tableHeight", "angle", "round", "occupied", "tone".
    Q_PROPERTY(QAbstractItemModel *planTables READ planTableModel CONSTANT)
    // Rows: "lineId", "x1", "y1", "x2", "y2", "lineColor", "lineDarkColor", "thickness".
    Q_PROPERTY(QAbstractItemModel *planLines READ planLineModel CONSTANT)
    Q_PROPERTY(double planWidth READ planWidth NOTIFY viewChanged)
    Q_PROPERTY(double planHeight READ planHeight NOTIFY viewChanged)
public:
    explicit FloorPlanPart(QObject *parent = nullptr);

    QString roomGroupId() const { return m_roomGroupId; }
    void setRoomGroupId(const QString &id);
    bool hasFloorPlan() const { return m_hasFloorPlan; }
    QAbstractItemModel *planTableModel() { return &m_planTables; }
    QAbstractItemModel *planLineModel() { return &m_planLines; }
    const DiffingListModel<floorplan::PlanTable, SeatId> &planTables() const { return m_planTables; }
    const DiffingListModel<floorplan::PlanLine> &planLines() const { return m_planLines; }
    double planWidth() const { return m_width; }
    double planHeight() const { return m_height; }

    // A table: its order screen.
    Q_INVOKABLE void openTable(const QString &seatId) { openSeat(SeatId::from(seatId)); }

signals:
    void roomGroupIdChanged();
    void viewChanged();

protected:
    void build(const MapData &data, const QDateTime &now) override;
    void clear() override;

private:
    QString m_roomGroupId;
    bool m_hasFloorPlan = false;
    double m_width = 0;
    double m_height = 0;
    DiffingListModel<floorplan::PlanTable, SeatId> m_planTables;
    DiffingListModel<floorplan::PlanLine> m_planLines;
};

}  // namespace velquarin
