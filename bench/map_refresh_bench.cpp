// The table map's 5 s refresh of a large branch (300 seats in one section,
// 150 open carts of 10 lines each): what the UI thread pays for an answer
// that did not change, for one where one table changed (the answer is read
// on a worker thread, measured apart), and that read itself.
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

QByteArray floorText(int changedQuantity)
{
    const QString now = QDateTime::currentDateTime().addSecs(-1200).toString(Qt::ISODate);
    QJsonArray seats, carts, staff;
    for (int i = 0; i < 300; ++i)
        seats.append(QJsonObject{{"id", QStringLiteral("/seat/%1").arg(i)}, {"name", QStringLiteral("Tisch %1").arg(i + 1)},
                                 {"active", true}, {"section", "/section/saal"}, {"position", i},
                                 {"x", 40.0 + (i % 12) * 90}, {"y", 40.0 + (i / 12) * 90}, {"shape", "rect"},
                                 {"size", "medium"}, {"width", 80}, {"height", 80}, {"rotation", 0}});
    for (int c = 0; c < 150; ++c) {
        QJsonArray items;
        for (int l = 0; l < 10; ++l) {
            QJsonObject line{{"lineId", QStringLiteral("line-%1-%2").arg(c).arg(l)},
                             {"productId", QStringLiteral("/product/%1").arg(l * 7)},
                             {"productName", QStringLiteral("Hausgemachte Spezialität Nr. %1").arg(l)},
                             {"quantity", c == 0 && l == 0 ? changedQuantity : 1 + l % 3},
                             {"price", 4.9 + l}, {"tax", l % 2 ? 20 : 10}, {"printedQuantity", l % 2},
                             {"addedAt", now}, {"addedByStaffId", "/staff/1"}};
            if (l % 2 == 0)
                line.insert("sides", QJsonArray{QJsonObject{{"id", "/side/pommes"}, {"name", "Pommes frites"}, {"price", 3.5}}});
            items.append(line);
        }
        carts.append(QJsonObject{{"id", QStringLiteral("cart-%1").arg(c)}, {"seatId", QStringLiteral("/seat/%1").arg(c * 2)},
                                 {"items", items}, {"createdAt", now}, {"updatedAt", now}, {"status", "active"},
                                 {"staffId", QStringLiteral("/staff/%1").arg(c % 20)}});
    }
    for (int s = 0; s < 20; ++s)
        staff.append(QJsonObject{{"id", QStringLiteral("/staff/%1").arg(s)}, {"firstName", "Anna"}, {"lastName", "Berger"}});
    const QJsonObject map{
        {"branch", QJsonObject{{"id", "/branch/1"}, {"name", "Groß"}}},
        {"sections", QJsonArray{QJsonObject{{"id", "/section/saal"}, {"name", "Saal"}, {"roomGroup", "/rg/1"}}}},
        {"seats", seats}, {"carts", carts}, {"staff", staff}};
    return QJsonDocument(map).toJson(QJsonDocument::Compact);
}

void BM_ReadChangedAnswer(benchmark::State &state)
{
    const QByteArray body = floorText(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(MapService::parse(body));
    state.SetLabel("on the worker thread");
}
BENCHMARK(BM_ReadChangedAnswer)->Unit(benchmark::kMillisecond);

void BM_UnchangedRefresh(benchmark::State &state)
{
    bench::MapScreenFixture f;
    const QByteArray last = floorText(1);
    const QByteArray answer = floorText(1);  // equal bytes, other buffer
    const MapDataRef data = std::make_shared<const MapData>(MapService::parse(last));
    f.show(data);
    for (auto _ : state) {
        // What the UI thread does: compare the bytes, hand on the kept value.
        if (answer == last)
            f.show(data);
    }
    if (f.screen.tables().count() != 300)
        state.SkipWithError("map not shown");
}
BENCHMARK(BM_UnchangedRefresh)->Unit(benchmark::kMicrosecond);

void BM_OneTableChangedRefresh(benchmark::State &state)
{
    bench::MapScreenFixture f;
    const MapDataRef a = std::make_shared<const MapData>(MapService::parse(floorText(1)));
    const MapDataRef b = std::make_shared<const MapData>(MapService::parse(floorText(5)));
    const QByteArray bodyA = floorText(1), bodyB = floorText(5);
    f.show(a);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(bodyA == bodyB);
        f.show(flip ? b : a);
    }
    if (f.screen.tables().count() != 300)
        state.SkipWithError("map not shown");
}
BENCHMARK(BM_OneTableChangedRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
