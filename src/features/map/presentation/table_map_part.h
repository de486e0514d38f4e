#pragma once
// Base of the table map's parts (see screen/screen_part.h): the header, the
// pre-order list, the customer list, the floor plan, the open tables, the
// special bookings and the notice of unreadable records. TableMapScreen.qml
// declares each beside the map's shell, wires it to the shell's core
// (`core: screen.core`) and to its own inputs (the selected section or room
// group, whether it is shown), and hands it only to its own view.
//
// A part builds what it shows from the core's map data when a new answer
// arrives, when the minute on the clock has turned (looked at with every
// answer), or when one of its inputs changes; an unchanged refresh in the
// same minute touches nothing. It never reaches into the shell or another
// part, so it runs, and is tested, on its own core.
#include "map/presentation/table_map_core.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velquarin {

class TableMapPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(velquarin::TableMapCore *core READ core WRITE setCore NOTIFY coreChanged)
    // A part that is not shown builds nothing (the floor plan outside the
    // plan view); it builds at once when it is shown again.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
public:
    explicit TableMapPart(QObject *parent = nullptr);
    ~TableMapPart() override;

    TableMapCore *core() const { return host<TableMapCore>(); }
    void setCore(TableMapCore *core);
    bool isActive() const { return m_active; }
    void setActive(bool active);

signals:
    void coreChanged();
    void activeChanged();

protected:
    // Runs when the part gets a core, before its first build: connections
    // made here to what the core uses go with the core (track()).
    virtual void prepare(TableMapCore &) {}
    // Builds what the part shows from the branch's data at `now`.
    virtual void build(const MapData &data, const QDateTime &now) = 0;
    // The part lost its core: it shows nothing.
    virtual void clear() = 0;
    void refresh() final;

    // Keeps a connection to something the core uses until the core changes.
    void track(QMetaObject::Connection connection) { m_tracked.push_back(std::move(connection)); }
    // A core whose map is shown: the part builds and acts.
    bool isLive() const { return core() && core()->isShown(); }
    // An input of the build changed: build again now.
    void markDirty();
    // The data of the last build; none before the first.
    const MapData *builtData() const { return m_built.get(); }
    QDateTime now() const { return core() ? core()->now() : QDateTime::currentDateTime(); }
    // The route's branch; empty without a core.
    BranchId branch() const { return core() ? core()->branch : BranchId(); }
    // Leaves the map for the order screen of a seat.
    void openSeat(const SeatId &seat);
    // Leaves the map for `location` (a push keeps the map below).
    void go(const QString &location);
    void push(const QString &location);

private:
    void rebuild();

    std::vector<QMetaObject::Connection> m_tracked;
    bool m_active = true;
    MapDataRef m_built;
    qint64 m_builtMinute = -1;
    bool m_dirty = true;
};

}  // namespace velquarin
