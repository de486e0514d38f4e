// The table map's 5 s refresh of a large branch (300 seats in one section,
// 150 open carts of 10 lines each, one of them ordered by QR code): what the
// UI thread pays for an answer that did not change, for one where one table
// changed, and for the minute redraw, with the event loop run so deferred
// work (the QR check) is counted; and the read of the answer itself, which
// runs on a worker thread. Run with TZ unset, as a till runs.
#include "map_screen_fixture.h"
#include "map/presentation/table_map_screen_state.h"
#include "services/map_service.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace velquarin;

namespace {

// `changedQuantity`: the quantity of the first table's first line (and the
// cart's stamp with it), so two answers differ in exactly that table.
QByteArray floorText(int changedQuantity)
{
    const QString stamp = bench::kNow.addSecs(-1200).toString(Qt::ISODate);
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
                             {"addedAt", stamp}, {"addedByStaffId", "/staff/1"}};
            if (l % 2 == 0)
                line.insert("sides", QJsonArray{QJsonObject{{"id", "/side/pommes"}, {"name", "Pommes frites"}, {"price", 3.5}}});
            if (l == 9) {  // a guest's drink, already sent to the bar
                line.insert("orderedViaQR", true);
                line.insert("printedQuantity", 1 + l % 3);
            }
            items.append(line);
        }
        const QString updated = c == 0 ? bench::kNow.addSecs(-changedQuantity).toString(Qt::ISODate) : stamp;
        carts.append(QJsonObject{{"id", QStringLiteral("cart-%1").arg(c)}, {"seatId", QStringLiteral("/seat/%1").arg(c * 2)},
                                 {"items", items}, {"createdAt", stamp}, {"updatedAt", updated}, {"status", "active"},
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

MapDataRef read(const QByteArray &body) { return std::make_shared<const MapData>(MapService::parse(body)); }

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
    if (answer != last) {
        state.SkipWithError("the two answers differ: nothing would be measured");
        return;
    }
    const MapDataRef data = read(last);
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
    const QByteArray bodyA = floorText(1), bodyB = floorText(5);
    const MapDataRef a = read(bodyA);
    const MapDataRef b = read(bodyB);
    f.show(a);
    int changedRows = 0;
    QObject::connect(f.screen.tableModel(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { changedRows += to.row() - from.row() + 1; });
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(bodyA == bodyB);
        f.show(flip ? b : a);
    }
    if (f.screen.tables().count() != 300)
        state.SkipWithError("map not shown");
    else if (changedRows != int(state.iterations()))
        state.SkipWithError("not exactly the one table was updated");
}
BENCHMARK(BM_OneTableChangedRefresh)->Unit(benchmark::kMicrosecond);

// The once-a-minute redraw: the same data, the clock a minute on, every
// occupied table's running time changes.
void BM_MinuteRedraw(benchmark::State &state)
{
    bench::MapScreenFixture f;
    const MapDataRef data = read(floorText(1));
    f.show(data);
    int changedRows = 0;
    QObject::connect(f.screen.tableModel(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { changedRows += to.row() - from.row() + 1; });
    for (auto _ : state) {
        f.now = f.now.addSecs(60);
        f.show(data);
    }
    if (changedRows != 150 * int(state.iterations()))
        state.SkipWithError("the running times were not all redrawn");
}
BENCHMARK(BM_MinuteRedraw)->Unit(benchmark::kMicrosecond);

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
