#include "models/ids.h"

namespace velquarin {

namespace {
QString lastSegment(QStringView text)
{
    const qsizetype slash = text.lastIndexOf(u'/');
    return (slash < 0 ? text : text.mid(slash + 1)).toString();
}
}  // namespace

SeatId SeatId::from(QStringView text) { return SeatId(lastSegment(text)); }

QString SeatId::toServer() const { return QStringLiteral("/seat/") + m_key; }

BranchId BranchId::from(QStringView text) { return BranchId(lastSegment(text)); }

QString BranchId::toServer() const { return QStringLiteral("/branch/") + m_key; }

}  // namespace velquarin
