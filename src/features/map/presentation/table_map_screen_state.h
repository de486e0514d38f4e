#pragma once
#include "map/models/floor_plan.h"
#include "map/models/table_map_logic.h"
#include "map/presentation/seat_menu.h"
#include "screen/screen_state.h"
#include "utils/diffing_list_model.h"

#include <QDateTime>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace velquarin {

// The home screen of a branch ("/map/<branchId>"): the branch's tables by
// room group and section as a tile grid, or the list of open tables,
// refreshed every 5 s while the map is shown.
//
// The lists are row-diffing models: a refresh that changes one table
// changes that one row, and a refresh whose answer did not change at all
// touches nothing (the map data keeps its pointer, see MapService).
class TableMapScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The route's bare branch id; set before the screen is attached.
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchIdChanged)
    // "loading", "error", "kiosk", "specialBookings", "noSections", "map"
    Q_PROPERTY(QString status READ status NOTIFY viewChanged)
    Q_PROPERTY(QVariantMap error READ error NOTIFY viewChanged)
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY viewChanged)
    Q_PROPERTY(QString selectedRoomGroupId READ selectedRoomGroupId NOTIFY viewChanged)
    Q_PROPERTY(QString selectedSectionId READ selectedSectionId NOTIFY viewChanged)
    Q_PROPERTY(QString currentSectionName READ currentSectionName NOTIFY viewChanged)
    Q_PROPERTY(QString currentSectionKind READ currentSectionKind NOTIFY viewChanged)
    Q_PROPERTY(int occupiedCount READ occupiedCount NOTIFY viewChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY viewChanged)
    Q_PROPERTY(bool hasFloorPlan READ hasFloorPlan NOTIFY viewChanged)
    Q_PROPERTY(QString openTablesSectionFilter READ openTablesSectionFilter NOTIFY viewChanged)
    Q_PROPERTY(int openTablesCount READ openTablesCount NOTIFY viewChanged)
    Q_PROPERTY(QString openTablesTotal READ openTablesTotal NOTIFY viewChanged)
    Q_PROPERTY(QString staffInitials READ staffInitials NOTIFY viewChanged)
    Q_PROPERTY(QString staffName READ staffName NOTIFY viewChanged)
    Q_PROPERTY(QString logoSource READ logoSource NOTIFY headerChanged)
    Q_PROPERTY(bool directSaleVisible READ directSaleVisible NOTIFY headerChanged)
    Q_PROPERTY(QString serverUrl READ serverUrl NOTIFY headerChanged)
    Q_PROPERTY(QString preOrderFilter READ preOrderFilter NOTIFY viewChanged)
    Q_PROPERTY(QString preOrderStatusFilter READ preOrderStatusFilter NOTIFY viewChanged)
    // Rows: "entryId", "name", "kind".
    Q_PROPERTY(QAbstractItemModel *roomGroups READ roomGroupModel CONSTANT)
    // The visible sections; rows: "sectionId", "name", "kind", "occupied", "total".
    Q_PROPERTY(QAbstractItemModel *sections READ sectionModel CONSTANT)
    // The tiles of the current section; rows: "seatId", "name", "occupied",
    // "tone", "duration", "initials", "amount".
    Q_PROPERTY(QAbstractItemModel *tables READ tableModel CONSTANT)
    // Rows: "cartId", "title", "sectionName", "lastActivity", "amount", "positions", "seatId".
    Q_PROPERTY(QAbstractItemModel *openTables READ openTableModel CONSTANT)
    // The section chips of the open-tables list; rows: "sectionId", "name".
    Q_PROPERTY(QAbstractItemModel *openTableSections READ openTableSectionModel CONSTANT)
    // The floor plan (view mode "plan") in canvas units; rows: "seatId",
    // "name", "planX", "planY", "tableWidth", "tableHeight", "angle", "round",
    // "occupied", "tone".
    Q_PROPERTY(QAbstractItemModel *planTables READ planTableModel CONSTANT)
    // Rows: "lineId", "x1", "y1", "x2", "y2", "lineColor", "lineDarkColor", "thickness".
    Q_PROPERTY(QAbstractItemModel *planLines READ planLineModel CONSTANT)
    Q_PROPERTY(double planWidth READ planWidth NOTIFY viewChanged)
    Q_PROPERTY(double planHeight READ planHeight NOTIFY viewChanged)
    // The long-press menu of an occupied table.
    Q_PROPERTY(velquarin::SeatMenu *seatMenu READ seatMenu CONSTANT)

public:
    struct TableTile {
        QString seatId;
        QString name;
        bool occupied = false;
        QString tone;
        QString duration;
        QString initials;
        double amount = 0;
        bool operator==(const TableTile &) const = default;
    };
    struct SectionRow {
        QString id;
        QString name;
        QString kind;
        int occupied = 0;
        int total = 0;
        bool operator==(const SectionRow &) const = default;
    };
    struct EntryRow {
        QString id;
        QString name;
        QString kind;
        bool operator==(const EntryRow &) const = default;
    };
    struct OpenTableRow {
        QString cartId;
        QString title;
        QString sectionName;
        QString lastActivity;
        QString amount;
        QString positions;
        QString seatId;  // as the order route takes it
        bool operator==(const OpenTableRow &) const = default;
    };

    static constexpr std::chrono::milliseconds kRefreshInterval{5000};
    static constexpr std::chrono::milliseconds kRedrawInterval{60000};

    explicit TableMapScreenState(QObject *parent = nullptr);
    ~TableMapScreenState() override;

    // Before attach(): tests shorten the timers and fix the clock.
    void setIntervals(std::chrono::milliseconds refresh, std::chrono::milliseconds redraw);
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    QString branchId() const { return m_branchId; }
    void setBranchId(const QString &id);
    QString status() const { return m_view.status; }
    QVariantMap error() const { return m_view.error; }
    QString viewMode() const { return m_viewMode; }
    QString selectedRoomGroupId() const { return m_selectedRoomGroupId.value_or(QString()); }
    QString selectedSectionId() const { return m_selectedSectionId.value_or(QString()); }
    QString currentSectionName() const { return m_view.sectionName; }
    QString currentSectionKind() const { return m_view.sectionKind; }
    int occupiedCount() const { return m_view.occupied; }
    int totalCount() const { return m_view.total; }
    bool hasFloorPlan() const { return m_view.hasFloorPlan; }
    QString openTablesSectionFilter() const { return m_openTablesSectionFilter; }
    int openTablesCount() const { return m_view.openCount; }
    QString openTablesTotal() const { return m_view.openTotal; }
    QString staffInitials() const { return m_view.staffInitials; }
    QString staffName() const { return m_view.staffName; }
    QString logoSource() const;
    bool directSaleVisible() const;
    QString serverUrl() const;
    QString preOrderFilter() const { return m_preOrderFilter; }
    QString preOrderStatusFilter() const { return m_preOrderStatusFilter; }
    bool isAutoRefreshActive() const { return m_refreshTimer.isActive(); }

    QAbstractItemModel *roomGroupModel() { return &m_roomGroups; }
    QAbstractItemModel *sectionModel() { return &m_sections; }
    QAbstractItemModel *tableModel() { return &m_tables; }
    QAbstractItemModel *openTableModel() { return &m_openTables; }
    QAbstractItemModel *openTableSectionModel() { return &m_openTableSections; }
    QAbstractItemModel *planTableModel() { return &m_planTables; }
    QAbstractItemModel *planLineModel() { return &m_planLines; }
    const DiffingListModel<floorplan::PlanTable> &planTables() const { return m_planTables; }
    const DiffingListModel<floorplan::PlanLine> &planLines() const { return m_planLines; }
    double planWidth() const { return m_view.planWidth; }
    double planHeight() const { return m_view.planHeight; }
    const DiffingListModel<TableTile> &tables() const { return m_tables; }
    const DiffingListModel<SectionRow> &sections() const { return m_sections; }
    const DiffingListModel<EntryRow> &roomGroups() const { return m_roomGroups; }
    const DiffingListModel<OpenTableRow> &openTables() const { return m_openTables; }
    SeatMenu *seatMenu() { return &m_seatMenu; }

    // The side panel's entries: the entry and the first regular section of it.
    Q_INVOKABLE void selectRoomGroupFromSidebar(const QString &entryId);
    // The pills of the narrow layout: the entry and the first section of its kind.
    Q_INVOKABLE void selectRoomGroupPill(const QString &entryId);
    // The chips of the plan view: the entry only.
    Q_INVOKABLE void selectRoomGroupChip(const QString &entryId);
    Q_INVOKABLE void selectSection(const QString &sectionId);
    Q_INVOKABLE void setViewMode(const QString &mode);
    Q_INVOKABLE void setOpenTablesSectionFilter(const QString &filter);
    // A tile (or open-tables row): the order screen of the seat.
    Q_INVOKABLE void openTable(const QString &seatId);
    Q_INVOKABLE void openDirectSale();
    // The error view's retry: loads the map data of every branch again.
    Q_INVOKABLE void retry();

    // The tile grid for an area `width` wide.
    Q_INVOKABLE static int gridColumns(double width) { return tablemap::gridColumns(width); }
    Q_INVOKABLE static int gridGap(double width) { return tablemap::gridGap(width); }
    Q_INVOKABLE static bool isMediumBand(double width) { return tablemap::isMediumBand(width); }

    // The 5 s refresh: invalidates the branch's map data.
    void checkForNewQrOrders(const MapData &data);
    void startAutoRefresh();
    void stopAutoRefresh();

signals:
    void branchIdChanged();
    void viewChanged();
    void headerChanged();
    // The 60 s redraw while the signed-in staff member is clocked in.
    void redrawn();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    // What the view shows besides the models; compared before announcing.
    struct View {
        QString status = QStringLiteral("loading");
        QVariantMap error;
        QString sectionName;
        QString sectionKind;
        int occupied = 0;
        int total = 0;
        bool hasFloorPlan = false;
        int openCount = 0;
        QString openTotal;
        QString staffInitials;
        QString staffName;
        double planWidth = 0;
        double planHeight = 0;
        bool operator==(const View &) const = default;
    };

    void loadPreferences();
    void afterFirstFrame();
    void onMapDataChanged();
    void rebuild();
    void buildMap(const MapData &data, View &view);
    void applyFallbacks(const MapData &data, const QDateTime &now);
    void buildOpenTables(const MapData &data, View &view);
    void buildFloorPlan(const MapData &data, const tablemap::ActiveCarts &carts, const QDateTime &at, View &view);
    void fillStaff(const MapData *data, View &view) const;
    void markDirty();
    void goTo(const QString &location);
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
    AsyncValue<MapDataRef> &mapData() const;

    bool isStaffClockedIn() const;

    QString m_branchId;
    std::optional<QString> m_selectedRoomGroupId;
    std::optional<QString> m_selectedSectionId;
    QString m_viewMode = QStringLiteral("grid");
    QString m_preOrderFilter = QStringLiteral("upcoming");
    QString m_preOrderStatusFilter = QStringLiteral("open");
    QString m_openTablesSectionFilter = QStringLiteral("all");
    bool m_didRefreshOnOpen = false;
    bool m_kioskRedirectPending = false;

    QTimer m_refreshTimer;
    QTimer m_redrawTimer;
    std::function<QDateTime()> m_now;

    // The inputs of the last build: nothing to do while they are unchanged.
    MapDataRef m_built;
    qint64 m_builtMinute = -1;
    bool m_dirty = true;
    View m_view;

    DiffingListModel<EntryRow> m_roomGroups;
    DiffingListModel<SectionRow> m_sections;
    DiffingListModel<TableTile> m_tables;
    DiffingListModel<OpenTableRow> m_openTables;
    DiffingListModel<EntryRow> m_openTableSections;
    DiffingListModel<floorplan::PlanTable> m_planTables;
    DiffingListModel<floorplan::PlanLine> m_planLines;
    SeatMenu m_seatMenu;
};

}  // namespace velquarin
