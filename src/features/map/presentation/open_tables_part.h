#pragma once
#include "map/presentation/table_map_part.h"
#include "utils/diffing_list_model.h"

namespace velquarin {

// The table map's open-tables list: every open cart of the branch, the most
// recently active first, with their count and sum, narrowed to one section
// by its chips. Owns the list, its section chips and the section filter. The
// map page wires it to the map's core and whether the open-tables view is
// shown; OpenTablesList.qml is given only this object.
class OpenTablesPart : public velquarin::TableMapPart {
    Q_OBJECT
    QML_ELEMENT
    // Rows: "cartId", "title", "sectionName", "lastActivity", "amount", "positions",
    // "seatId" (as the order route takes it).
    Q_PROPERTY(QAbstractItemModel *openTables READ openTableModel CONSTANT)
    // The section chips; rows: "sectionId", "name".
    Q_PROPERTY(QAbstractItemModel *openTableSections READ openTableSectionModel CONSTANT)
    // "all" or a section id.
    Q_PROPERTY(QString openTablesSectionFilter READ openTablesSectionFilter NOTIFY viewChanged)
    Q_PROPERTY(int openTablesCount READ openTablesCount NOTIFY viewChanged)
    Q_PROPERTY(QString openTablesTotal READ openTablesTotal NOTIFY viewChanged)
public:
    struct OpenTableRow {
        QString cartId;
        QString title;
        QString sectionName;
        QString lastActivity;
        QString amount;
        QString positions;
        SeatId seatId;
        bool operator==(const OpenTableRow &) const = default;
    };
    struct SectionChip {
        QString id;
        QString name;
        bool operator==(const SectionChip &) const = default;
    };

    explicit OpenTablesPart(QObject *parent = nullptr);

    QAbstractItemModel *openTableModel() { return &m_openTables; }
    QAbstractItemModel *openTableSectionModel() { return &m_sections; }
    const DiffingListModel<OpenTableRow> &openTables() const { return m_openTables; }
    QString openTablesSectionFilter() const { return m_sectionFilter; }
    int openTablesCount() const { return m_count; }
    QString openTablesTotal() const { return m_total; }

    Q_INVOKABLE void setOpenTablesSectionFilter(const QString &filter);
    // A row: its table's order screen.
    Q_INVOKABLE void openTable(const QString &seatId) { openSeat(SeatId::from(seatId)); }

signals:
    void viewChanged();

protected:
    void build(const MapData &data, const QDateTime &now) override;
    void clear() override;

private:
    QString m_sectionFilter = QStringLiteral("all");
    int m_count = 0;
    QString m_total;
    DiffingListModel<OpenTableRow> m_openTables;
    DiffingListModel<SectionChip> m_sections;
};

}  // namespace velquarin
