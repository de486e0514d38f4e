/*
 * Turns seats, sections and lines into a plan with finished coordinates, sizes and colours. build
 * first picks the seats to draw, takes the bounds from them alone, then places lines and tables
 * through the same shift and scale. The helpers before it supply sizes, colours and rotation and
 * keep no state between calls.
 */
#include "map/models/floor_plan.h"

#include "map/models/table_map_logic.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velquarin::floorplan {

namespace {
// Must stay readable by parseColor, because build dereferences its parsed value without a check.
const QString kDefaultLineColor = QStringLiteral("#374151");

double sizeFactor(const std::optional<QString> &size)
{
    if (size == u"small")
        return 0.7;
    if (size == u"large")
        return 1.4;
    return 1.0;
}

QString argb(const QColor &c) { return c.name(QColor::HexArgb).toUpper(); }
}  // namespace

// The "FF" prefix supplies alpha when six digits are given: "374151" becomes FF374151. With eight
// digits the mask cuts the prefix off again, so the text's own first two digits are the alpha.
std::optional<QColor> parseColor(const QString &text)
{
    QString hex = text;
    hex.remove(u'#');
    if (hex.isEmpty() || hex.size() > 8)
        return std::nullopt;
    bool ok = false;
    const quint64 value = (QStringLiteral("FF") + hex).toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

// Alpha is mixed too, so a translucent colour also grows more opaque. With t = 0.35 a channel of
// 55 becomes 125.
QColor towardsWhite(const QColor &color, double t)
{
    auto mix = [t](int channel) { return int(std::lround(channel + (255 - channel) * t)); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()), mix(color.alpha()));
}

double effectiveRotation(std::optional<double> degrees)
{
    const double radians = degrees.value_or(0) * 0.017453277777777776;
    return radians == 0 ? 0 : radians * 180 / std::numbers::pi;
}

FloorPlan build(const Inputs &in)
{
    FloorPlan plan;
    QSet<QString> sectionsOfGroup;
    if (in.selectedRoomGroupId && in.sections)
        for (const Section &s : *in.sections)
            if (s.roomGroup == in.selectedRoomGroupId)
                sectionsOfGroup.insert(s.id);

    std::vector<const Seat *> drawn;
    // A seat without both coordinates is dropped here, which makes the later dereferences of x and
    // y valid. With a group selected but no sections given, no seat passes.
    if (in.seats)
        for (const Seat &seat : *in.seats)
            if (seat.x && seat.y && seat.active && (!in.selectedRoomGroupId || sectionsOfGroup.contains(seat.section)))
                drawn.push_back(&seat);
    // Lines alone never make a plan.
    if (drawn.empty())
        return plan;

    double minX = *drawn.front()->x, maxX = minX, minY = *drawn.front()->y, maxY = minY;
    for (const Seat *s : drawn) {
        minX = std::min(minX, *s->x);
        maxX = std::max(maxX, *s->x);
        minY = std::min(minY, *s->y);
        maxY = std::max(maxY, *s->y);
    }
    plan.width = (maxX - minX + 4) * kUnit;
    plan.height = (maxY - minY + 4) * kUnit;
    // Two units of margin surround the outermost seat centres: seats at x 3 and 7 give a width of
    // 8 units and centres at 2 and 6.
    auto cx = [&](double gx) { return (gx - minX + 2) * kUnit; };
    auto cy = [&](double gy) { return (gy - minY + 2) * kUnit; };

    if (in.lines) {
        int index = 0;
        for (const FloorPlanLine &l : *in.lines) {
            // Counted before the group filter, so a line without an id keeps the same fallback id
            // whichever group is selected.
            ++index;
            if (in.selectedRoomGroupId && l.roomGroup != *in.selectedRoomGroupId)
                continue;
            // A colour the back office stored wrongly draws in the default.
            const QColor color = parseColor(l.color.value_or(kDefaultLineColor))
                                     .value_or(*parseColor(kDefaultLineColor));
            plan.lines.push_back({l.id.isEmpty() ? QString::number(index) : l.id, cx(l.startX), cy(l.startY), cx(l.endX),
                                  cy(l.endY), argb(color), argb(towardsWhite(color, 0.35)), l.thickness.value_or(3)});
        }
    }

    plan.tables.reserve(drawn.size());
    for (const Seat *s : drawn) {
        const double base = kUnit * sizeFactor(s->size);
        // Only rectangles use their stored width and height; a large one without either is 2.8 by
        // 1.4 units.
        const bool rectangle = s->shape == u"rectangle";
        const double w = rectangle ? s->width.value_or(2) * base : base;
        const double h = rectangle ? s->height.value_or(1) * base : base;
        const bool occupied = in.occupiedBySeat.value(s->id, false);
        const int minutes = in.minutesBySeat.value(s->id, 0);
        plan.tables.push_back({s->id, s->name, cx(*s->x) - w / 2, cy(*s->y) - h / 2, w, h,
                               effectiveRotation(s->rotation), !s->shape || *s->shape == u"circle", occupied,
                               occupied ? tablemap::toneName(tablemap::occupiedTone(minutes))
                                        : tablemap::toneName(tablemap::Tone::Free)});
    }
    return plan;
}

}  // namespace velquarin::floorplan
