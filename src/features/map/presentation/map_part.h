#pragma once
#include "models/ids.h"
#include "models/map_data.h"
#include "screen/screen_state.h"

#include <QDateTime>

#include <functional>

namespace velquarin {

class AppContext;

// The app's map data, per branch id as the route gives it: what every part
// of the table map reads. The map's shell fills it (mapDataSource(),
// table_map_screen_state.cpp); a part reaches the app only through this and
// the Uses of its own.
using MapDataSource = std::function<AsyncValue<MapDataRef> &(const BranchId &branch)>;
MapDataSource mapDataSource(AppContext &app);

// Base of the table map's parts. The map's QML page declares the screen
// (TableMapScreenState: the branch, the selected room group and section, the
// tiles, leaving) and beside it one part per concern — the header, the
// pre-order list, the customer list, the floor plan, the open tables — and
// wires each part by properties (the branch, the selected section or room
// group, whether it is shown); each sub-view is given only its own part.
//
// A part reads the branch's map data itself and builds what it shows when a
// new answer arrives, when the minute on the clock has turned, or when one
// of its inputs changes; an unchanged refresh in the same minute touches
// nothing. It never reaches into the screen or another part, so it runs, and
// is tested, on its own.
class MapPart : public velquarin::ScreenState {
    Q_OBJECT
    QML_ANONYMOUS
    // The route's bare branch id.
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchIdChanged)
    // A part that is not shown builds nothing (the floor plan outside the
    // plan view); it builds at once when it is shown again.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
public:
    explicit MapPart(QObject *parent = nullptr);

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    const BranchId &branch() const { return m_branchId; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // Before attach(): tests and benchmarks fix the clock.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

signals:
    void branchIdChanged();
    void activeChanged();

protected:
    void takeUses() override { m_mapData = mapDataSource(context()); }
    void onAttached() final;
    // Runs once the part is attached, before its first build.
    virtual void prepare() {}
    // Builds what the part shows from the branch's data at `now`.
    virtual void build(const MapData &data, const QDateTime &now) = 0;

    // An input of the build changed: build again now.
    void markDirty();
    // The data of the last build; none before the first.
    const MapData *builtData() const { return m_built.get(); }
    AsyncValue<MapDataRef> &mapData() const;
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
    // Leaves the map for the order screen of a seat.
    void openSeat(const SeatId &seat);
    // A part's own Uses, filled by the static usesOf() the map's shell
    // defines: for its takeUses().
    template <typename Part>
    typename Part::Uses partUses() const
    {
        return Part::usesOf(context());
    }

private:
    // A part reaches the app only through its Uses and the map data, never
    // through the whole app.
    using ScreenState::context;

    void connectData();
    void rebuild();

    MapDataSource m_mapData;  // from attach on
    BranchId m_branchId;
    bool m_active = true;
    std::function<QDateTime()> m_now;
    QMetaObject::Connection m_dataConnection;
    MapDataRef m_built;
    qint64 m_builtMinute = -1;
    bool m_dirty = true;
};

}  // namespace velquarin
