// The floor plan of a large room: 150 tables and 40 lines. What building its
// items costs (geometry and the rows the view's delegates bind to), and one
// refresh in which one table changes colour, which must update that one row
// (the event loop run, so deferred work is counted). Run with TZ unset.
#include "map_screen_fixture.h"
#include "map/presentation/table_map_screen_state.h"
#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "services/map_service.h"
#include "utils/preferences.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velquarin;

namespace {

// Every third table occupied; the first one's line is `firstMinutes` old.
MapDataRef floor(int firstMinutes)
{
    const QDateTime now = bench::kNow;
    QJsonArray seats, carts, lines;
    for (int i = 0; i < 150; ++i)
        seats.append(QJsonObject{{"id", QStringLiteral("/seat/%1").arg(i)}, {"name", QStringLiteral("Tisch %1").arg(i + 1)},
                                 {"active", true}, {"section", "/section/saal"}, {"position", i},
                                 {"x", (i % 15) * 3}, {"y", (i / 15) * 2.5},
                                 {"shape", i % 2 ? "rectangle" : "circle"}, {"size", i % 3 ? "medium" : "large"},
                                 {"width", 2}, {"height", 1}, {"rotation", (i % 4) * 45}});
    for (int c = 0; c < 50; ++c) {
        const int minutes = c == 0 ? firstMinutes : 5 + c;
        carts.append(QJsonObject{
            {"id", QStringLiteral("cart-%1").arg(c)}, {"seatId", QStringLiteral("/seat/%1").arg(c * 3)},
            {"status", "active"}, {"createdAt", ""}, {"updatedAt", ""},
            {"items", QJsonArray{QJsonObject{{"productId", "/product/1"}, {"productName", "Bier"}, {"quantity", 1},
                                             {"price", 4.9}, {"tax", 20}, {"addedAt", now.addSecs(-60 * minutes).toString(Qt::ISODate)}}}}});
    }
    for (int l = 0; l < 40; ++l)
        lines.append(QJsonObject{{"id", QStringLiteral("/floor-line/%1").arg(l)}, {"roomGroup", "/rg/1"},
                                 {"startX", l}, {"startY", 0}, {"endX", l}, {"endY", 25},
                                 {"color", "#64748B"}, {"thickness", 4}});
    const QJsonObject map{
        {"branch", QJsonObject{{"id", "/branch/1"}, {"name", "Groß"}}},
        {"sections", QJsonArray{QJsonObject{{"id", "/section/saal"}, {"name", "Saal"}, {"roomGroup", "/rg/1"}}}},
        {"seats", seats}, {"carts", carts}, {"staff", QJsonArray{}}, {"floorPlanLines", lines}};
    return std::make_shared<const MapData>(MapService::parse(QJsonDocument(map).toJson(QJsonDocument::Compact)));
}

void BM_BuildFloorPlanItems(benchmark::State &state)
{
    const MapDataRef data = floor(10);
    for (auto _ : state) {
        // A fresh screen and plan: every item is built.
        bench::MapScreenFixture f("plan");
        f.show(data);
        if (f.floorPlan.planTables().count() != 150 || f.floorPlan.planLines().count() != 40)
            state.SkipWithError("plan not built");
    }
    state.SetLabel("150 tables, 40 lines, incl. a screen state");
}
BENCHMARK(BM_BuildFloorPlanItems)->Unit(benchmark::kMillisecond);

void BM_OneTableRecolouredRefresh(benchmark::State &state)
{
    bench::MapScreenFixture f("plan");
    const MapDataRef fresh = floor(10);
    const MapDataRef waiting = floor(40);  // the first table turns amber
    f.show(fresh);
    int changedRows = 0;
    QObject::connect(f.floorPlan.planTableModel(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { changedRows += to.row() - from.row() + 1; });
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        f.show(flip ? waiting : fresh);
    }
    if (changedRows != int(state.iterations()))
        state.SkipWithError("more than the one table was updated");
}
BENCHMARK(BM_OneTableRecolouredRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    bench::asATillRuns();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
