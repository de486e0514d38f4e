#pragma once
// A table map screen over its own context, fed map data directly (the
// benchmarks of the map's screen state), on a clock the benchmark sets; its
// floor plan wired to it as the map's page wires it.
#include "map/presentation/floor_plan_part.h"
#include "map/presentation/table_map_screen_state.h"
#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "utils/preferences.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace velquarin::bench {

// The benchmarks' "now": fixed, so two answers built from it are equal.
inline const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(19, 30));

// A till runs with TZ unset: local time is read from /etc/localtime, as here.
inline void asATillRuns()
{
    ::unsetenv("TZ");
    ::tzset();
}

struct MapScreenFixture {
    // `viewMode`: the saved view the map opens in ("grid" when empty).
    explicit MapScreenFixture(const QString &viewMode = {})
        : context(std::make_unique<Preferences>(dir.filePath("prefs.ini"))), scope(context)
    {
        if (!viewMode.isEmpty())
            context.preferences().setString("pos-view-mode", viewMode);
        screen.setBranchId("1");
        screen.setClock([this] { return now; });
        screen.attach(scope);
        const auto follow = [this] {
            floorPlan.setRoomGroupId(screen.selectedRoomGroupId());
            floorPlan.setActive(screen.viewMode() == TableMapScreenState::ViewMode::Plan);
        };
        follow();
        QObject::connect(&screen, &TableMapScreenState::viewChanged, &floorPlan, follow);
        floorPlan.setCore(screen.corePointer());
    }
    // Hands the data to the screen and runs what it deferred (the QR check,
    // the writes of the preferences store).
    void show(const MapDataRef &data)
    {
        context.mapDataProvider(BranchId::from(u"1")).setValue(data);
        QCoreApplication::processEvents();
    }

    QDateTime now = kNow;
    QTemporaryDir dir;
    AppContext context;
    AppScope scope;
    TableMapScreenState screen;
    FloorPlanPart floorPlan;
};

}  // namespace velquarin::bench
