#pragma once
// A table map screen over its own context, fed map data directly (the
// benchmarks of the map's screen state).
#include "map/presentation/table_map_screen_state.h"
#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "utils/preferences.h"

#include <QTemporaryDir>

#include <memory>

namespace velquarin::bench {

struct MapScreenFixture {
    // `viewMode`: the saved view the map opens in ("grid" when empty).
    explicit MapScreenFixture(const QString &viewMode = {})
        : context(std::make_unique<Preferences>(dir.filePath("prefs.ini"))), scope(context)
    {
        if (!viewMode.isEmpty())
            context.preferences().setString("pos-view-mode", viewMode);
        screen.setBranchId("1");
        screen.attach(scope);
    }
    void show(const MapDataRef &data) { context.mapDataProvider("1").setValue(data); }

    QTemporaryDir dir;
    AppContext context;
    AppScope scope;
    TableMapScreenState screen;
};

}  // namespace velquarin::bench
