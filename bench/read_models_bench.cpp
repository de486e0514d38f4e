// Reading the floor data of a large branch (300 seats, 150 open carts of 10
// lines each) and a 500-product catalogue: the table map refreshes the floor
// data every 5 s on the UI thread.
#include "models/catalog.h"
#include "models/map_data.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

QJsonObject cartLine(int cart, int line)
{
    QJsonObject l{{"lineId", QStringLiteral("line-%1-%2").arg(cart).arg(line)},
                  {"productId", QStringLiteral("/product/%1").arg(line * 7 % 120)},
                  {"productName", QStringLiteral("Hausgemachte Spezialität Nr. %1").arg(line)},
                  {"quantity", 1 + line % 3},
                  {"price", 4.9 + line},
                  {"tax", line % 2 ? 20 : 10},
                  {"printedQuantity", line % 2},
                  {"addedAt", "2024-05-01T18:30:00.000Z"},
                  {"addedByStaffId", "/staff/1"}};
    if (line % 3 == 0)
        l.insert("notes", "ohne Zwiebeln, Sauce extra");
    // The nested sub-option makes the reader go one level deeper. In a cart of 10 lines, five
    // carry a side (0, 2, 4, 6, 8) and four carry notes (0, 3, 6, 9).
    if (line % 2 == 0)
        l.insert("sides", QJsonArray{QJsonObject{{"id", "/side/pommes"}, {"name", "Pommes frites"}, {"price", 3.5},
                                                 {"groupId", "/side-group/beilage"}, {"groupName", "Beilage"},
                                                 {"subOptions", QJsonArray{QJsonObject{{"id", "/sub/mayo"}, {"name", "Mayonnaise"}, {"price", 0.3}}}}}});
    return l;
}

// Builds the text that the three map benchmarks share. Seats, carts and lines per cart scale with
// the arguments; the 10 sections, 20 staff members and 20 floor plan lines are fixed.
QByteArray mapDataText(int seats, int carts, int linesPerCart)
{
    QJsonArray sections, seatList, cartList, staff, lines;
    // The integer division s / 3 puts three sections into each room group, and the last one,
    // section 9, alone into group 3.
    for (int s = 0; s < 10; ++s)
        sections.append(QJsonObject{{"id", QStringLiteral("/section/%1").arg(s)}, {"name", QStringLiteral("Bereich %1").arg(s)},
                                    {"shortcut", QStringLiteral("B%1").arg(s)}, {"branch", "/branch/1"}, {"active", true},
                                    {"roomGroup", QStringLiteral("/room-group/%1").arg(s / 3)}, {"roomGroupName", "Gastraum"},
                                    {"color", "#2563EB"}});
    // Lays the seats out in rows of 12, 90 apart, which leaves a gap of 10 between tables 80 wide.
    // Seat 13 stands in column 1 of row 1, at x 130 and y 130, and belongs to section 3.
    for (int i = 0; i < seats; ++i)
        seatList.append(QJsonObject{{"id", QStringLiteral("/seat/%1").arg(i)}, {"name", QStringLiteral("Tisch %1").arg(i + 1)},
                                    {"active", true}, {"section", QStringLiteral("/section/%1").arg(i % 10)},
                                    {"position", i}, {"x", 40.0 + (i % 12) * 90}, {"y", 40.0 + (i / 12) * 90},
                                    {"shape", "rect"}, {"size", "medium"}, {"width", 80}, {"height", 80}, {"rotation", 0}});
    for (int c = 0; c < carts; ++c) {
        QJsonArray items;
        for (int l = 0; l < linesPerCart; ++l)
            items.append(cartLine(c, l));
        // Carts sit on every second seat, so no two share one. The last of 150 carts is on seat
        // 298, still within the 300 seats; more carts than half the seats would point at seats
        // that are not in the list.
        cartList.append(QJsonObject{{"id", QStringLiteral("cart-%1").arg(c)}, {"seatId", QStringLiteral("/seat/%1").arg(c * 2)},
                                    {"items", items}, {"createdAt", "2024-05-01T18:00:00.000000Z"},
                                    {"updatedAt", "2024-05-01T18:45:12.123456Z"}, {"status", "active"},
                                    {"staffId", "/staff/1"}, {"branchId", "/branch/1"}});
    }
    for (int s = 0; s < 20; ++s)
        staff.append(QJsonObject{{"id", QStringLiteral("/staff/%1").arg(s)}, {"firstName", "Anna"}, {"lastName", "Berger"}});
    for (int l = 0; l < 20; ++l)
        lines.append(QJsonObject{{"id", QStringLiteral("/line/%1").arg(l)}, {"roomGroup", "/room-group/0"}, {"startX", 0},
                                 {"startY", l * 10}, {"endX", 900}, {"endY", l * 10}});
    // Compact output has no indentation, so the byte figures reported below count the data and not
    // white space.
    return QJsonDocument(QJsonObject{{"branch", QJsonObject{{"id", "/branch/1"}, {"name", "Haupthaus"}}},
                                     {"sections", sections}, {"seats", seatList}, {"carts", cartList},
                                     {"staff", staff}, {"floorPlanLines", lines}})
        .toJson(QJsonDocument::Compact);
}

// Product 20, for example, costs 9.9 (20 % 20 is 0), has tax 10 and lies in category 20. It gets
// both the plain sides and a side group, as 20 divides by 4 and by 10.
QByteArray catalogText(int products)
{
    QJsonArray categories, productList, sides;
    for (int c = 0; c < 25; ++c)
        categories.append(QJsonObject{{"id", QStringLiteral("/category/%1").arg(c)}, {"name", QStringLiteral("Kategorie %1").arg(c)},
                                      {"position", c}, {"color", "#EF4444"}, {"icon", "restaurant"}});
    // Products refer to sides 1 to 3 by id, so these must be among the ones made here.
    for (int s = 0; s < 40; ++s)
        sides.append(QJsonObject{{"id", QStringLiteral("/side/%1").arg(s)}, {"name", QStringLiteral("Beilage %1").arg(s)},
                                 {"price", 2.5}, {"tax", 10}});
    for (int p = 0; p < products; ++p) {
        QJsonObject product{{"id", QStringLiteral("/product/%1").arg(p)}, {"name", QStringLiteral("Gericht Nummer %1").arg(p)},
                            {"price", 9.9 + p % 20}, {"tax", p % 3 ? 10 : 20},
                            {"category", QStringLiteral("/category/%1").arg(p % 25)}, {"isActive", true},
                            {"description", "Mit frischen Zutaten aus der Region"}};
        // Of 500 products, 125 list sides directly and 50 have a side group; 25 of them have both.
        if (p % 4 == 0)
            product.insert("sides", QJsonArray{"/side/1", "/side/2", "/side/3"});
        if (p % 10 == 0)
            product.insert("sideGroups", QJsonArray{QJsonObject{{"id", "/side-group/1"}, {"name", "Beilage"}, {"required", true},
                                                                {"minSelect", 1}, {"maxSelect", 1},
                                                                {"sides", QJsonArray{"/side/1", "/side/2"}}}});
        productList.append(product);
    }
    return QJsonDocument(QJsonObject{{"categories", categories}, {"products", productList}, {"sides", sides}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

// The whole refresh step: JSON text to MapData.
static void BM_MapDataFromText300Seats150Carts(benchmark::State &state)
{
    // The text is made once, outside the loop, so generating it is not timed.
    const QByteArray text = mapDataText(300, 150, 10);
    for (auto _ : state) {
        auto data = velquarin::MapData::fromJson(QJsonDocument::fromJson(text).object());
        benchmark::DoNotOptimize(data);
    }
    // Bytes over all rounds, from which the library reports a throughput; json_kB beside it is the
    // size of one text in units of 1024 bytes.
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["json_kB"] = text.size() / 1024.0;
}
BENCHMARK(BM_MapDataFromText300Seats150Carts)->Unit(benchmark::kMillisecond);

// The two halves of it: the JSON parser alone, and the records from parsed JSON.
static void BM_MapDataJsonParseOnly(benchmark::State &state)
{
    // Takes the same sizes as the whole step above, so that the time of this half can be set
    // against it.
    const QByteArray text = mapDataText(300, 150, 10);
    for (auto _ : state) {
        // The document is declared inside the loop, so freeing it counts towards each round as
        // well.
        auto doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_MapDataJsonParseOnly)->Unit(benchmark::kMillisecond);

static void BM_MapDataRecordsFromParsedJson(benchmark::State &state)
{
    // Parsed once before the loop. Each round reads the same constant object, which leaves only
    // the building of the records in the figure.
    const QJsonObject json = QJsonDocument::fromJson(mapDataText(300, 150, 10)).object();
    for (auto _ : state) {
        auto data = velquarin::MapData::fromJson(json);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_MapDataRecordsFromParsedJson)->Unit(benchmark::kMillisecond);

// Like the map's refresh step, this times parsing and building the records together, here for a
// catalogue with 25 categories and 40 sides.
static void BM_CatalogFromText500Products(benchmark::State &state)
{
    const QByteArray text = catalogText(500);
    for (auto _ : state) {
        auto data = velquarin::CatalogData::fromJson(QJsonDocument::fromJson(text).object());
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CatalogFromText500Products)->Unit(benchmark::kMillisecond);
