#pragma once
// The floor plan of a branch: which tables and lines are drawn and where,
// in canvas units (120 per grid unit, with a margin of two units around the
// positioned tables). The view stretches the canvas to its area; this is
// the pure geometry, so the screen, its tests and the benchmark share it.
#include "models/ids.h"
#include "models/map_data.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin::floorplan {

inline constexpr double kUnit = 120;

struct PlanTable {
    SeatId seatId;
    QString name;
    double x = 0;  // top-left corner on the canvas
    double y = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;  // degrees, about the table's centre
    bool round = false;
    bool occupied = false;
    QString tone;  // "free", "fresh", "waiting", "overdue"
    bool operator==(const PlanTable &) const = default;
};

struct PlanLine {
    QString id;  // the line's id, else its index
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    QString color;      // "#AARRGGBB"
    QString darkColor;  // the colour moved 35 % towards white
    double width = 3;   // canvas units
    bool operator==(const PlanLine &) const = default;
};

struct FloorPlan {
    double width = 0;  // canvas size; 0 when no table is drawn
    double height = 0;
    std::vector<PlanTable> tables;
    std::vector<PlanLine> lines;  // empty when no table is drawn
};

struct Inputs {
    const std::vector<Seat> *seats = nullptr;
    const std::vector<Section> *sections = nullptr;
    const std::vector<FloorPlanLine> *lines = nullptr;
    QHash<SeatId, bool> occupiedBySeat;
    QHash<SeatId, int> minutesBySeat;
    std::optional<QString> selectedRoomGroupId;
};

FloorPlan build(const Inputs &in);

// "#RRGGBB" (opaque) or "#AARRGGBB"; none when the text is no hex colour.
std::optional<QColor> parseColor(const QString &text);
// Each channel moved a fraction `t` of the way towards white.
QColor towardsWhite(const QColor &color, double t);
// The turn the plan gives a table of `degrees` (its angle uses 3.14159 for
// pi, as the back office's own plan does); 0 when none is set.
double effectiveRotation(std::optional<double> degrees);

}  // namespace velquarin::floorplan
