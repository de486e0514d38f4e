#pragma once
#include "map/models/floor_plan.h"
#include "map/models/table_map_logic.h"
#include "models/customer.h"
#include "map/presentation/seat_menu.h"
#include "screen/screen_state.h"
#include "utils/diffing_list_model.h"

#include <QDateTime>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTask>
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
    // The pre-orders list of a pre-orders section; rows: "seatId", "name",
    // "statusLabel", "statusColor", "articles", "timeText", "relative",
    // "overdue", "notes", "chips", "more".
    Q_PROPERTY(QAbstractItemModel *preOrders READ preOrderModel CONSTANT)
    Q_PROPERTY(QString preOrderSearch READ preOrderSearch WRITE setPreOrderSearch NOTIFY viewChanged)
    Q_PROPERTY(QString preOrderSummary READ preOrderSummary NOTIFY viewChanged)
    Q_PROPERTY(QString preOrderEmptyText READ preOrderEmptyText NOTIFY viewChanged)
    // The customers list of a customers section; rows: "seatId", "name",
    // "occupied", "subtitle".
    Q_PROPERTY(QAbstractItemModel *customers READ customerModel CONSTANT)
    Q_PROPERTY(QString customerSearch READ customerSearch WRITE setCustomerSearch NOTIFY viewChanged)
    // "1 Ergebnis", "<n> Ergebnisse"; empty without a search.
    Q_PROPERTY(QString customerResultText READ customerResultText NOTIFY viewChanged)
    Q_PROPERTY(QString customerEmptyText READ customerEmptyText NOTIFY viewChanged)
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
    struct PreOrderRow {
        QString seatId;
        QString name;
        QString statusLabel;
        QString statusColor;
        QString articles;
        QString timeText;
        QString relative;
        bool overdue = false;
        QString notes;
        QStringList chips;  // the first five items
        QString more;       // "+<n> weitere" beyond them
        bool operator==(const PreOrderRow &) const = default;
    };
    struct CustomerRow {
        QString seatId;
        QString name;
        bool occupied = false;
        QString subtitle;
        bool operator==(const CustomerRow &) const = default;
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
    // The wait between the polls for a loaded pre-order's cart (300 ms).
    void setPreOrderPollInterval(std::chrono::milliseconds interval) { m_preOrderPoll = interval; }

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
    QAbstractItemModel *preOrderModel() { return &m_preOrders; }
    const DiffingListModel<PreOrderRow> &preOrders() const { return m_preOrders; }
    QString preOrderSearch() const { return m_preOrderSearch; }
    void setPreOrderSearch(const QString &text);
    QString preOrderSummary() const { return m_view.preOrderSummary; }
    QString preOrderEmptyText() const { return m_view.preOrderEmptyText; }
    QAbstractItemModel *customerModel() { return &m_customers; }
    const DiffingListModel<CustomerRow> &customers() const { return m_customers; }
    QString customerSearch() const { return m_customerSearch; }
    void setCustomerSearch(const QString &text);
    QString customerResultText() const { return m_view.customerResultText; }
    QString customerEmptyText() const { return m_view.customerEmptyText; }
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
    // The pre-order filter menus: set at once, then stored.
    Q_INVOKABLE void setPreOrderFilter(const QString &filter);
    Q_INVOKABLE void setPreOrderStatusFilter(const QString &filter);
    // A tap on a pre-order card: loads it into its table's or customer's cart
    // and opens that order screen; a finished pre-order, or one without a
    // target, asks for its details instead (preOrderDetailsRequested).
    Q_INVOKABLE void openPreOrder(const QString &seatId);
    // The details dialog: "name", "timeText", "statusLabel", "statusColor",
    // "notes", "items" (each "quantity", "name", "total", "sides" with
    // "name" and "amount"), "total". Empty when the seat is not listed.
    Q_INVOKABLE QVariantMap preOrderDetails(const QString &seatId) const;
    // The create-customer dialog's "Erstellen": checks the input, creates the
    // customer and reloads the map data (customerCreated), or shows why not
    // in a red snack bar. A second tap while one request runs is ignored.
    Q_INVOKABLE void createCustomer(const QString &type, const QString &companyName, const QString &firstName,
                                    const QString &lastName, const QString &email, const QString &phone);
    // A creation runs (on this screen or another): the button is held.
    bool isCreatingCustomer() const;
    // "yyyy-MM-dd" of the date filter's date, else today (the date picker's start).
    Q_INVOKABLE QString preOrderFilterDate() const;
    // The error view's retry: loads the map data of every branch again.
    Q_INVOKABLE void retry();

    // The tile grid for an area `width` wide.
    Q_INVOKABLE static int gridColumns(double width) { return tablemap::gridColumns(width); }
    Q_INVOKABLE static int gridGap(double width) { return tablemap::gridGap(width); }
    Q_INVOKABLE static bool isMediumBand(double width) { return tablemap::isMediumBand(width); }

    // After a build of new map data (not of a kiosk branch).
    void checkForNewQrOrders(const MapDataRef &data);
    // The 5 s refresh: invalidates the branch's map data.
    void startAutoRefresh();
    void stopAutoRefresh();

signals:
    void branchIdChanged();
    void viewChanged();
    void headerChanged();
    // The 60 s redraw while the signed-in staff member is clocked in.
    void redrawn();
    void preOrderDetailsRequested(const QString &seatId);
    void customerCreated();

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
        QString preOrderSummary;
        QString preOrderEmptyText;
        QString customerResultText;
        QString customerEmptyText;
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
    void buildOpenTables(const MapData &data, const tablemap::ActiveCarts &carts, View &view);
    void buildPreOrders(const MapData &data, const QString &sectionId, const QDateTime &at, View &view);
    QCoro::Task<void> loadPreOrderToCart(Seat seat);
    void buildCustomers(const MapData &data, const QString &sectionId, const tablemap::ActiveCarts &carts, View &view);
    QCoro::Task<void> sendNewCustomer(NewCustomer customer);
    void showRedSnackBar(const QString &text);
    const Seat *builtSeat(const QString &seatId) const;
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
    QString m_preOrderSearch;
    std::chrono::milliseconds m_preOrderPoll{300};
    QSet<QString> m_loadingPreOrders;
    QString m_customerSearch;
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
    DiffingListModel<PreOrderRow> m_preOrders;
    DiffingListModel<CustomerRow> m_customers;
    DiffingListModel<floorplan::PlanTable> m_planTables;
    DiffingListModel<floorplan::PlanLine> m_planLines;
    SeatMenu m_seatMenu;
};

}  // namespace velquarin
