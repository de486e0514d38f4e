/*
 * Covers reading a branch's whole answer, from sections and seats to carts, staff and floor plan
 * lines, into MapData. Failures have two levels: a broken branch or required list throws, while a
 * single bad list entry is dropped and named in unreadable. The smaller records are also read on
 * their own, where a bad value throws directly. Further tests hold their defaults, the staff
 * initials and the keys the writers put out.
 */
#include "models/map_data.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

namespace {
// Starts from an answer that reads without findings and swaps whole top-level keys, so a case
// differs only in what it names. Undefined removes a key and QJsonValue() sets it to null. Nothing
// is merged: a changed "seats" replaces the entire list.
QJsonObject mapData(std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    return changed(obj(R"({"branch":{"id":"/branch/1","name":"Haupthaus"},"sections":[{"id":"/section/1","name":"F"}],
        "seats":[{"id":"/seat/1","name":"Tisch 1","section":"/section/1","x":10,"y":20.5,"position":1}],
        "carts":[{"id":"c1","seatId":"/seat/1","items":[{"productId":"p","productName":"Bier","quantity":2,"price":4.9,"tax":20}],
                  "createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:05:00Z"}],
        "staff":[{"id":"/staff/1","firstName":"Anna","lastName":"Berger"}],
        "floorPlanLines":[{"id":"l","roomGroup":"g","startX":0,"startY":0,"endX":10,"endY":0}]})"),
                   changes);
}
}  // namespace

TEST(MapDataRecords, ReadingRules)
{
    // Staff and floor plan lines may be missing or null. Seats and carts may not: their absence
    // fails the answer instead of passing for an empty list.
    expectReadable<MapData>({
        {"full", mapData({}), true},
        {"without staff and lines", mapData({{"staff", QJsonValue::Undefined}, {"floorPlanLines", QJsonValue()}}), true},
        {"without carts", mapData({{"carts", QJsonValue::Undefined}}), false},
        {"without seats", mapData({{"seats", QJsonValue()}}), false},
        {"sections not a list", mapData({{"sections", QJsonObject{}}}), false},
        {"branch without name", mapData({{"branch", QJsonObject{{"id", "b"}}}}), false},
        {"seat position 2.0", mapData({{"seats", QJsonArray{QJsonObject{{"position", 2.0}}}}}), true},
        // A record that does not read is left out (see below), not the answer.
        {"seat position 2.5", mapData({{"seats", QJsonArray{QJsonObject{{"position", 2.5}}}}}), true},
    });

    // Null entries inside the pre-order and special item lists are tolerated, while an entry of
    // another type, such as 3, fails the seat.
    expectReadable<Seat>({
        {"empty seat", "{}", true},
        {"pre-order items with null", R"({"preOrderItems":[{"a":1},null,{"b":2}]})", true},
        {"pre-order item a number", R"({"preOrderItems":[{"a":1},3]})", false},
        {"special total as text", R"({"specialOrderTotal":"12,50"})", false},
        {"special items with null", R"({"specialOrderItems":[null,{"x":1}],"isReadOnly":true})", true},
        {"read-only as text", R"({"isReadOnly":"yes"})", false},
        {"width as text", R"({"width":"80"})", false},
    });
}

// One record the till cannot read costs that record: the rest of the
// branch reads, and the record is named as the waiter knows it.
TEST(MapDataRecords, AnUnreadableRecordIsLeftOutAndNamed)
{
    // Makes a line that is within the bound of 1e12 alone but not twice. Nine modifiers of 1000000
    // plus the price of 0.01, times 100000, come to 900000001000; two such lines pass 1.8e12, so
    // the cart fails on its sum.
    QJsonArray modifiers;
    for (int i = 0; i < 9; ++i)
        modifiers.append(QJsonObject{{"id", "m"}, {"name", "Extra"}, {"price", 1000000}, {"type", "add"}});
    const QJsonObject hugeLine{{"productId", "p"}, {"productName", "Bier"}, {"quantity", 100000}, {"price", 0.01},
                               {"tax", 20}, {"modifiers", modifiers}};
    const auto cart = [](const char *seat, QJsonArray items) {
        return QJsonObject{{"id", "c2"}, {"seatId", seat}, {"items", items}, {"createdAt", "t"}, {"updatedAt", "t"}};
    };
    const QJsonObject readableCart = obj(R"({"id":"c1","seatId":"/seat/1","items":[],"createdAt":"t","updatedAt":"t"})");
    const QJsonObject seat1 = obj(R"({"id":"/seat/1","name":"Tisch 1","section":"/section/1"})");
    const QJsonObject seat2 = obj(R"({"id":"/seat/2","name":"Tisch 2","section":"/section/1"})");
    // The text names a record by the best label at hand: a cart by its seat's name, else by the
    // seat's key ("Tisch 19"), else by its place in the list counted from 1 ("Eintrag 2"). The
    // counts say what must remain, so a bad record may not take its neighbours along. In the first
    // case the cart says "2" and the list "/seat/2"; the two still have to match.
    const struct {
        const char *name;
        QJsonObject json;
        QString named;
        std::size_t sections, seats, carts, staff, lines;
    } cases[] = {
        {"a cart beyond the bill bound, named by its seat",
         mapData({{"seats", QJsonArray{seat1, seat2}}, {"carts", QJsonArray{readableCart, cart("2", {hugeLine, hugeLine})}}}),
         "Tisch 2: Warenkorb nicht lesbar", 1, 2, 1, 1, 1},
        {"a cart of a seat the answer does not list",
         mapData({{"carts", QJsonArray{readableCart, cart("/seat/19", {QJsonObject{{"productId", "p"}}})}}}),
         "Tisch 19: Warenkorb nicht lesbar", 1, 1, 1, 1, 1},
        {"a cart that is no object", mapData({{"carts", QJsonArray{readableCart, 3}}}), "Warenkorb Eintrag 2 nicht lesbar", 1, 1, 1, 1, 1},
        {"a seat of position 2.5",
         mapData({{"seats", QJsonArray{seat1, QJsonObject{{"id", "/seat/2"}, {"name", "Tisch 2"}, {"position", 2.5}}}}}),
         "Tisch 2: Tisch nicht lesbar", 1, 1, 1, 1, 1},
        {"a section whose flag is text",
         mapData({{"sections", QJsonArray{QJsonObject{{"id", "/section/1"}}, QJsonObject{{"name", "Bar"}, {"active", "ja"}}}}}),
         "Bereich Bar nicht lesbar", 1, 1, 1, 1, 1},
        {"a staff member without id", mapData({{"staff", QJsonArray{QJsonObject{{"firstName", "Max"}, {"lastName", "Muster"}}}}}),
         "Mitarbeiter Max Muster nicht lesbar", 1, 1, 1, 0, 1},
        {"a line without endY",
         mapData({{"floorPlanLines", QJsonArray{QJsonObject{{"id", "/floor-line/7"}, {"roomGroup", "g"}, {"startX", 0}, {"startY", 0}, {"endX", 1}}}}}),
         "Linie /floor-line/7 nicht lesbar", 1, 1, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MapData m = MapData::fromJson(c.json);
        ASSERT_EQ(m.unreadable.size(), 1u);
        EXPECT_EQ(m.unreadable.front().text, c.named);
        EXPECT_FALSE(m.unreadable.front().finding.isEmpty());
        EXPECT_EQ(m.sections.size(), c.sections);
        EXPECT_EQ(m.seats.size(), c.seats);
        EXPECT_EQ(m.carts.size(), c.carts);
        // Digests are kept for the carts that were read; a dropped cart must not leave one behind.
        EXPECT_EQ(m.cartDigests.size(), c.carts);
        EXPECT_EQ(m.staff.size(), c.staff);
        EXPECT_EQ(m.floorPlanLines.size(), c.lines);
    }
    // Relies on the cart beyond the bill bound being the first case. Its seat is remembered by the
    // bare key, without "/seat/", so a seat whose cart could not be read is distinguishable from
    // one without a cart.
    const MapData bill = MapData::fromJson(cases[0].json);
    EXPECT_EQ(bill.unreadableCartSeats, QSet<QString>{"2"});
    EXPECT_TRUE(MapData::fromJson(mapData({})).unreadable.empty());
}

TEST(MapDataRecords, DefaultsAndValues)
{
    const auto m = MapData::fromJson(mapData({{"staff", QJsonValue::Undefined}, {"floorPlanLines", QJsonValue::Undefined}}));
    EXPECT_TRUE(m.staff.empty());
    EXPECT_TRUE(m.floorPlanLines.empty());
    ASSERT_EQ(m.carts.size(), 1u);
    EXPECT_EQ(m.carts[0].items[0].quantity, 2);

    // The null entry is skipped, not kept as an empty item: three entries give two.
    const auto seat = Seat::fromJson(obj(R"({"preOrderItems":[{"a":1},null,{"b":2}]})"));
    EXPECT_TRUE(seat.id.isEmpty());
    EXPECT_EQ(seat.name, "");
    EXPECT_EQ(seat.section, "");
    EXPECT_TRUE(seat.active);
    ASSERT_TRUE(seat.preOrderItems);
    EXPECT_EQ(seat.preOrderItems->size(), 2u);

    // A section, like a seat, counts as active unless the JSON says otherwise.
    const auto section = Section::fromJson(obj("{}"));
    EXPECT_TRUE(section.active);
    EXPECT_EQ(section.branch, "");
}

TEST(MapDataRecords, StaffInitials)
{
    // Names are trimmed and the first letters put in upper case, umlaut names included. A blank
    // name adds nothing, and "?" appears when both are blank.
    for (const auto &[first, last, initials] : std::vector<std::tuple<QString, QString, QString>>{
             {"  anna ", "", "A"}, {"", "", "?"}, {"max", "müller", "MM"}, {" ", " ", "?"}, {"", "weber", "W"}}) {
        EXPECT_EQ((Staff{StaffId::from(u"id"), first, last}.initials()), initials) << first.toStdString() << "|" << last.toStdString();
    }
}

TEST(MapDataRecords, WritersKeySets)
{
    // Branch and Section write their full key set even when little was read. Seat leaves out
    // optional fields that are unset, yet keeps an empty preOrderItems list, because empty and
    // unset are different states.
    const QJsonObject branch = Branch::fromJson(obj(R"({"id":"b","name":"n"})")).toJson();
    EXPECT_EQ(sortedKeys(branch.keys()),
              sortedKeys({"id", "name", "address", "zip", "city", "isDefault", "isStorage", "isKioskMode"}));
    EXPECT_EQ(branch.value("zip").toString(), "");
    EXPECT_FALSE(branch.value("isKioskMode").toBool());
    EXPECT_EQ(sortedKeys(Section::fromJson(obj("{}")).toJson().keys()), sortedKeys({"id", "name", "shortcut", "branch", "active"}));
    EXPECT_EQ(sortedKeys(Seat::fromJson(obj(R"({"x":1,"preOrderItems":[]})")).toJson().keys()),
              sortedKeys({"id", "name", "active", "section", "x", "preOrderItems"}));
    const auto line = FloorPlanLine::fromJson(obj(R"({"id":"l","roomGroup":"g","startX":0,"startY":1,"endX":2,"endY":3,"label":"Theke"})"));
    EXPECT_EQ(sortedKeys(line.toJson().keys()), sortedKeys({"id", "roomGroup", "startX", "startY", "endX", "endY", "label"}));
    EXPECT_EQ(FloorPlanLine::fromJson(line.toJson()), line);
}
