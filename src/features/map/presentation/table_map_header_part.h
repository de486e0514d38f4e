#pragma once
#include "map/presentation/table_map_part.h"

namespace velquarin {

// The bar above the table map: the signed-in staff member, the company
// logo, the direct-sale entry and the occupancy of the selected section.
// The map page wires it to the map's core and the selected section;
// TableMapHeader.qml is given this object (and the view mode as a value).
class TableMapHeaderPart : public velquarin::TableMapPart {
    Q_OBJECT
    QML_ELEMENT
    // The section whose occupancy is shown (the map's selected section).
    Q_PROPERTY(QString sectionId READ sectionId WRITE setSectionId NOTIFY sectionIdChanged)
    Q_PROPERTY(QString staffInitials READ staffInitials NOTIFY changed)
    Q_PROPERTY(QString staffName READ staffName NOTIFY changed)
    Q_PROPERTY(int occupiedCount READ occupiedCount NOTIFY changed)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(QString logoSource READ logoSource NOTIFY changed)
    Q_PROPERTY(bool directSaleVisible READ directSaleVisible NOTIFY changed)
public:
    explicit TableMapHeaderPart(QObject *parent = nullptr);

    QString sectionId() const { return m_sectionId; }
    void setSectionId(const QString &id);
    QString staffInitials() const { return m_figures.staffInitials; }
    QString staffName() const { return m_figures.staffName; }
    int occupiedCount() const { return m_figures.occupied; }
    int totalCount() const { return m_figures.total; }
    QString logoSource() const;
    bool directSaleVisible() const;

    Q_INVOKABLE void openDirectSale();

signals:
    void sectionIdChanged();
    void changed();

protected:
    void prepare(TableMapCore &core) override;
    void build(const MapData &data, const QDateTime &now) override;
    void clear() override;

private:
    struct Figures {
        QString staffInitials = QStringLiteral("U");
        QString staffName = QStringLiteral("User");
        int occupied = 0;
        int total = 0;
        bool operator==(const Figures &) const = default;
    };

    QString m_sectionId;
    Figures m_figures;
};

}  // namespace velquarin
