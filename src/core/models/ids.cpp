#include "models/ids.h"

namespace velquarin {

namespace {
// The text after one leading "/<kind>/" or "<kind>/"; any other text whole.
QString withoutPrefix(QStringView text, QLatin1String kind)
{
    const QStringView rest = text.startsWith(u'/') ? text.mid(1) : text;
    if (rest.startsWith(kind) && rest.mid(kind.size()).startsWith(u'/'))
        return rest.mid(kind.size() + 1).toString();
    return text.toString();
}
}  // namespace

SeatId SeatId::from(QStringView text) { return SeatId(withoutPrefix(text, QLatin1String("seat"))); }

QString SeatId::toServer() const { return QStringLiteral("/seat/") + m_key; }

BranchId BranchId::from(QStringView text) { return BranchId(withoutPrefix(text, QLatin1String("branch"))); }

QString BranchId::toServer() const { return QStringLiteral("/branch/") + m_key; }

}  // namespace velquarin
