#include "map/presentation/unreadable_records_part.h"

#include "models/json_lists.h"

namespace velquarin {

UnreadableRecordsPart::UnreadableRecordsPart(QObject *parent) : TableMapPart(parent) {}

void UnreadableRecordsPart::build(const MapData &data, const QDateTime &)
{
    show(unreadableNotice(data.unreadable));
}

void UnreadableRecordsPart::clear() { show(QString()); }

void UnreadableRecordsPart::show(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

}  // namespace velquarin
