#pragma once
#include "map/models/table_map_logic.h"
#include "map/presentation/table_map_core.h"
#include "map/presentation/seat_menu.h"
#include "screen/screen_state.h"
#include "services/printing/print_journal.h"
#include "utils/diffing_list_model.h"

#include <QDateTime>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velquarin {

class AppContext;

// What the map's parts use of the app (the core of a test is built over it too).
TableMapUses tableMapUses(AppContext &app);

// The home screen of a branch ("/map/<branchId>"): the thin shell of the
// table map. It holds the branch, the selected room group and section (with
// their fallbacks and stored keys), the view mode, the section's tiles and
// the seat menu, and it leaves the map (a tile's order screen, the kiosk
// order of a kiosk branch). It refreshes the branch's map data every 5 s
// while the map is shown and looks for guests' QR orders in each new answer.
//
// Everything else the map shows is a part of its own (see TableMapPart): the
// header, the pre-order list, the customer list, the floor plan, the open
// tables and the special bookings. The shell shares the branch, its map
// data, the clock and what the parts use of the app through its `core`;
// TableMapScreen.qml declares the shell and the parts, hands each part the
// core and wires it to the shell's selection by properties; no part knows
// the shell.
//
// The lists are row-diffing models: a refresh that changes one table
// changes that one row, and a refresh whose answer did not change at all
// touches nothing (the map data keeps its pointer, see MapService).
class TableMapScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The route's bare branch id; set before the screen is attached.
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchIdChanged)
    Q_PROPERTY(Status status READ status NOTIFY viewChanged)
    Q_PROPERTY(QVariantMap error READ error NOTIFY viewChanged)
    // The server address the error view offers to change.
    Q_PROPERTY(QString serverUrl READ serverUrl NOTIFY viewChanged)
    // What the parts share; none before the screen is attached.
    Q_PROPERTY(velquarin::TableMapCore *core READ corePointer NOTIFY coreChanged)
    // The tiles, the floor plan or the open tables (stored).
    Q_PROPERTY(ViewMode viewMode READ viewMode NOTIFY viewChanged)
    Q_PROPERTY(QString selectedRoomGroupId READ selectedRoomGroupId NOTIFY viewChanged)
    Q_PROPERTY(QString selectedSectionId READ selectedSectionId NOTIFY viewChanged)
    Q_PROPERTY(QString currentSectionName READ currentSectionName NOTIFY viewChanged)
    // "regular", "preOrders", "customers", "specialBookings"
    Q_PROPERTY(QString currentSectionKind READ currentSectionKind NOTIFY viewChanged)
    // Rows: "entryId", "name", "kind".
    Q_PROPERTY(QAbstractItemModel *roomGroups READ roomGroupModel CONSTANT)
    // The visible sections; rows: "sectionId", "name", "kind", "occupied", "total".
    Q_PROPERTY(QAbstractItemModel *sections READ sectionModel CONSTANT)
    // The tiles of the current section; rows: "seatId", "name", "occupied",
    // "tone", "duration", "initials", "amount".
    Q_PROPERTY(QAbstractItemModel *tables READ tableModel CONSTANT)
    // The long-press menu of an occupied table.
    Q_PROPERTY(velquarin::SeatMenu *seatMenu READ seatMenu CONSTANT)
    // The branch's units a payment paid that kitchen or bar has not printed
    // yet, one "Tisch 5: 2× Kaiserschmarrn" per ticket; named until printed.
    Q_PROPERTY(QStringList owedTickets READ owedTickets NOTIFY owedTicketsChanged)
    // The same tickets, one map each: "id", "text", and "cut" (its bytes
    // went out as the last run ended: it may have come out).
    Q_PROPERTY(QVariantList owedEntries READ owedEntries NOTIFY owedTicketsChanged)
    // Whether a ticket whose bytes never went out is owed ("Jetzt drucken").
    Q_PROPERTY(bool owedToPrint READ owedToPrint NOTIFY owedTicketsChanged)

public:
    // What the page shows: the map data loading or failed, the kiosk opening,
    // the special bookings section, a branch without sections, or the map.
    enum class Status { Loading, Error, Kiosk, SpecialBookings, NoSections, Map };
    Q_ENUM(Status)
    // Stored as "grid", "plan" and "open".
    enum class ViewMode { Grid, Plan, Open };
    Q_ENUM(ViewMode)

    struct TableTile {
        SeatId seatId;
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

    static constexpr std::chrono::milliseconds kRefreshInterval{5000};
    static constexpr std::chrono::milliseconds kRedrawInterval{60000};

    explicit TableMapScreenState(QObject *parent = nullptr);
    ~TableMapScreenState() override;

    // Before attach(): tests shorten the timers and fix the clock.
    void setIntervals(std::chrono::milliseconds refresh, std::chrono::milliseconds redraw);
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    Status status() const { return m_view.status; }
    QVariantMap error() const { return m_view.error; }
    QString serverUrl() const;
    ViewMode viewMode() const { return m_viewMode; }
    TableMapCore *corePointer() const { return m_core.get(); }
    QString selectedRoomGroupId() const { return m_selectedRoomGroupId.value_or(QString()); }
    QString selectedSectionId() const { return m_selectedSectionId.value_or(QString()); }
    QString currentSectionName() const { return m_view.sectionName; }
    QString currentSectionKind() const { return m_view.sectionKind; }
    bool isAutoRefreshActive() const { return m_refreshTimer.isActive(); }

    QAbstractItemModel *roomGroupModel() { return &m_roomGroups; }
    QAbstractItemModel *sectionModel() { return &m_sections; }
    QAbstractItemModel *tableModel() { return &m_tables; }
    const DiffingListModel<TableTile, SeatId> &tables() const { return m_tables; }
    const DiffingListModel<SectionRow> &sections() const { return m_sections; }
    const DiffingListModel<EntryRow> &roomGroups() const { return m_roomGroups; }
    SeatMenu *seatMenu() { return &m_seatMenu; }

    // The side panel's entries: the entry and the first regular section of it.
    Q_INVOKABLE void selectRoomGroupFromSidebar(const QString &entryId);
    // The pills of the narrow layout: the entry and the first section of its kind.
    Q_INVOKABLE void selectRoomGroupPill(const QString &entryId);
    // The chips of the plan view: the entry only.
    Q_INVOKABLE void selectRoomGroupChip(const QString &entryId);
    Q_INVOKABLE void selectSection(const QString &sectionId);
    Q_INVOKABLE void setViewMode(velquarin::TableMapScreenState::ViewMode mode);
    // A tile: the order screen of the seat.
    Q_INVOKABLE void openTable(const QString &seatId);
    // The error view's retry: loads the map data of every branch again.
    Q_INVOKABLE void retry();
    QStringList owedTickets() const;
    QVariantList owedEntries() const;
    bool owedToPrint() const;
    // "Jetzt drucken": the owed tickets whose bytes never went out are tried
    // on their printers now.
    Q_INVOKABLE void printOwedTickets();
    // A named ticket's own actions: "Drucken" prints it alone,
    // "Angekommen" takes it off (the station has it).
    Q_INVOKABLE void printOwedEntry(const QString &id);
    Q_INVOKABLE void owedEntryArrived(const QString &id);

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
    void coreChanged();
    void viewChanged();
    void owedTicketsChanged();
    // The 60 s redraw while the signed-in staff member is clocked in.
    void redrawn();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    // A named entry's action: a kitchen ticket's, or a pre-order job's.
    void actOnOwedEntry(const QString &id, velquarin::NamedAction action);
    SeatMenu::Uses seatMenuUses() const;
    // What the view shows besides the models; compared before announcing.
    struct View {
        Status status = Status::Loading;
        QVariantMap error;
        QString sectionName;
        QString sectionKind;
        std::optional<QString> roomGroupId;
        std::optional<QString> sectionId;
        bool operator==(const View &) const = default;
    };

    void loadPreferences();
    void afterFirstFrame();
    void onMapDataChanged();
    void rebuild();
    void buildMap(const MapData &data, View &view);
    void markDirty();
    void goTo(const QString &location);
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
    AsyncValue<MapDataRef> &mapData() const;

    bool isStaffClockedIn() const;

    BranchId m_branchId;
    std::optional<QString> m_selectedRoomGroupId;
    std::optional<QString> m_selectedSectionId;
    ViewMode m_viewMode = ViewMode::Grid;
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
    DiffingListModel<TableTile, SeatId> m_tables;
    SeatMenu m_seatMenu;
    std::unique_ptr<TableMapCore> m_core;
};

}  // namespace velquarin
