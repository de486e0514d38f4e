#pragma once
#include "map/presentation/table_map_part.h"

namespace velquarin {

// The records of the branch's map data the till could not read and left out
// of the map, named for the notice above it ("T3: Warenkorb nicht lesbar ·
// …"); the rest of the branch stays usable.
class UnreadableRecordsPart : public velquarin::TableMapPart {
    Q_OBJECT
    QML_ELEMENT
    // Empty when every record was read.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
public:
    explicit UnreadableRecordsPart(QObject *parent = nullptr);

    QString notice() const { return m_notice; }

signals:
    void noticeChanged();

protected:
    void build(const MapData &data, const QDateTime &now) override;
    void clear() override;

private:
    void show(const QString &notice);

    QString m_notice;
};

}  // namespace velquarin
