// The floor of the demo restaurant: branch master data, sections in room
// groups, ~30 seats of /branch/1 with floor-plan geometry, the lines drawn
// on the plan and the staff of each branch (with and without POS PINs):
// GET /api/pos/map-data?branchId=, GET /api/pos/staff/<branch key>.
#include "dev_json.h"
#include "dev_module.h"

#include <QSet>

namespace velquarin::dev {
namespace {

// Builds the demo floor in SQLite and serves it through two read-only routes, one for the staff
// list and one for everything the floor plan shows. Seeding expands compact descriptions of
// sections, seat runs, lines and staff into one JSON object per row, and the routes later return
// those objects in order of position. Both routes first resolve the branch key against the
// branches table and answer 404 when it is unknown. The map route also joins in the open carts,
// which live outside these tables, so its answer changes while the floor itself stays as seeded.
void schema(QSqlDatabase &db)
{
    // All four tables share one shape, which lets a single query text serve them later. A table
    // name cannot be a bound value, so it is put into the text, taken from this fixed list.
    for (const char *table : {"floor_sections", "floor_seats", "floor_lines", "staff"})
        exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                                " position INTEGER NOT NULL, data TEXT NOT NULL)")
                     .arg(QLatin1String(table)));
}

// Room groups have no table of their own: each section repeats the id and name of its group, so
// sections of one group must carry the same pair, as "Fenster" and "Mitte" do.
struct SectionSeed {
    const char *id;
    const char *name;
    const char *shortcut;
    const char *roomGroup;
    const char *roomGroupName;
    const char *color;
};

void addSection(QSqlDatabase &db, const QString &branchId, const SectionSeed &s)
{
    insertRow(db, "floor_sections", branchId,
           {{QStringLiteral("id"), QLatin1String(s.id)},
            {QStringLiteral("name"), QString::fromUtf8(s.name)},
            {QStringLiteral("shortcut"), QLatin1String(s.shortcut)},
            {QStringLiteral("branch"), branchId},
            {QStringLiteral("active"), true},
            {QStringLiteral("roomGroup"), QLatin1String(s.roomGroup)},
            {QStringLiteral("roomGroupName"), QString::fromUtf8(s.roomGroupName)},
            {QStringLiteral("color"), QLatin1String(s.color)}});
}

// `count` seats "<prefix><firstLabel>".. in rows of `perRow`, placed on the
// plan in grid units from (x0, y0), `dx` and `dy` apart; ids
// "/seat/<firstNumber>"..
struct SeatRun {
    const char *section;
    // Seat ids are the table's primary key, so the number ranges of the runs must not overlap,
    // across branches too: 101 to 130 belong to /branch/1, 201 to 208 to /branch/2.
    int firstNumber;
    int count;
    const char *namePrefix;
    int firstLabel;
    // Divides the running index, so it must be at least 1; equal to count it gives a single row.
    int perRow;
    double x0, y0, dx, dy;
    const char *shape;  // "rectangle" or "circle"
    const char *size;   // "small", "medium", "large"
    // Circles are written with these values too, although they are meant for rectangles.
    double width = 2;   // rectangles, in grid units
    double height = 1;
    double rotation = 0;
};

// Seats fill a row from left to right before the next one starts. In the run from 109, index 5
// gives the id "/seat/114" and the name "Tisch 14"; with 4 per row it is column 1 of row 1, so x
// is 3 + 5.5 = 8.5 and y is 4.5 + 2.5 = 7.
void addSeats(QSqlDatabase &db, const QString &branchId, const SeatRun &r)
{
    for (int i = 0; i < r.count; ++i) {
        const int n = r.firstNumber + i;
        insertRow(db, "floor_seats", branchId,
               {{QStringLiteral("id"), QStringLiteral("/seat/%1").arg(n)},
                {QStringLiteral("name"), QString::fromUtf8(r.namePrefix) + QString::number(r.firstLabel + i)},
                {QStringLiteral("active"), true},
                {QStringLiteral("section"), QLatin1String(r.section)},
                {QStringLiteral("position"), i},
                {QStringLiteral("x"), r.x0 + (i % r.perRow) * r.dx},
                {QStringLiteral("y"), r.y0 + (i / r.perRow) * r.dy},
                {QStringLiteral("shape"), QLatin1String(r.shape)},
                {QStringLiteral("size"), QLatin1String(r.size)},
                {QStringLiteral("width"), r.width},
                {QStringLiteral("height"), r.height},
                {QStringLiteral("rotation"), r.rotation}});
    }
}

// Endpoints use the same grid units as the seats of the room group. Colour and thickness are the
// same for every line.
void addLine(QSqlDatabase &db, const QString &branchId, const char *id, const char *roomGroup, double x1, double y1,
             double x2, double y2, const char *label)
{
    QJsonObject line{{QStringLiteral("id"), QLatin1String(id)},     {QStringLiteral("roomGroup"), QLatin1String(roomGroup)},
                     {QStringLiteral("startX"), x1},                {QStringLiteral("startY"), y1},
                     {QStringLiteral("endX"), x2},                  {QStringLiteral("endY"), y2},
                     {QStringLiteral("color"), QStringLiteral("#64748B")}, {QStringLiteral("thickness"), 4}};
    // Without a label the key is left out, rather than stored as null or as an empty text.
    if (label)
        line.insert(QStringLiteral("label"), QString::fromUtf8(label));
    insertRow(db, "floor_lines", branchId, line);
}

// A null pin is stored as JSON null, while an empty one stays an empty string. The seed uses both,
// so a reader of posPin meets two forms of having no PIN.
void addStaff(QSqlDatabase &db, const QString &branchId, const char *id, const char *first, const char *last,
              const char *email, const char *pin)
{
    insertRow(db, "staff", branchId,
           {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("firstName"), QString::fromUtf8(first)},
            {QStringLiteral("lastName"), QString::fromUtf8(last)},
            {QStringLiteral("emailAddress"), QLatin1String(email)},
            {QStringLiteral("posPin"), pin ? QJsonValue(QLatin1String(pin)) : QJsonValue()}});
}

// Rows go in from the plan outwards: sections, then their seats, then the lines. The texts in the
// seats and lines refer to sections and room groups by id only, and no foreign key checks them, so
// a mistyped id here would raise no error.
void seed(QSqlDatabase &db)
{
    const QString main = QStringLiteral("/branch/1");
    const QString harbour = QStringLiteral("/branch/2");
    // The branch rows must already be there: an UPDATE that matches no row succeeds and changes
    // nothing. The name is not part of this JSON, as it has a column of its own.
    exec(db, QStringLiteral("UPDATE branches SET data = ? WHERE id = ?"),
         {jsonText({{"address", "Hauptstraße 12"}, {"zip", "1010"}, {"city", "Wien"}, {"isDefault", true},
                    {"isStorage", false}, {"isKioskMode", false}}),
          main});
    exec(db, QStringLiteral("UPDATE branches SET data = ? WHERE id = ?"),
         {jsonText({{"address", "Hafenstraße 3"}, {"zip", "4020"}, {"city", "Linz"}, {"isDefault", false},
                    {"isStorage", false}, {"isKioskMode", false}}),
          harbour});

    // /branch/1: the dining room (window side and middle), the terrace and the bar.
    addSection(db, main, {"/section/1", "Fenster", "F", "/room-group/gastraum", "Gastraum", "#2563EB"});
    addSection(db, main, {"/section/2", "Mitte", "M", "/room-group/gastraum", "Gastraum", "#7C3AED"});
    addSection(db, main, {"/section/3", "Terrasse", "T", "/room-group/terrasse", "Terrasse", "#16A34A"});
    addSection(db, main, {"/section/4", "Bar", "B", "/room-group/bar", "Bar", "#EA580C"});
    // Positions in grid units: window tables along the top, round tables in
    // the middle, the entrance on the right.
    addSeats(db, main, {"/section/1", 101, 8, "Tisch ", 1, 8, 1, 1, 3, 0, "rectangle", "medium"});
    addSeats(db, main, {"/section/2", 109, 8, "Tisch ", 9, 4, 3, 4.5, 5.5, 2.5, "circle", "large"});
    // Coordinates start afresh in each room group, so T1 may stand at (1, 1) like Tisch 1. These
    // tables are turned by 90 degrees.
    addSeats(db, main, {"/section/3", 117, 8, "T", 1, 4, 1, 1, 3, 2.5, "rectangle", "small", 2, 1, 90});
    addSeats(db, main, {"/section/4", 125, 6, "Bar ", 1, 6, 1, 2, 2, 0, "circle", "small"});
    // Runs level at y 2.75, between the window tables at y 1 and the first round tables at y 4.5.
    addLine(db, main, "/floor-line/1", "/room-group/gastraum", -0.5, 2.75, 22.5, 2.75, nullptr);
    addLine(db, main, "/floor-line/2", "/room-group/gastraum", 23.5, -0.5, 23.5, 8, "Eingang");
    // The counter lies at y 1, just above the bar seats at y 2, and spans their x range of 1 to
    // 11.
    addLine(db, main, "/floor-line/3", "/room-group/bar", 0, 1, 12, 1, "Theke");

    // /branch/2: one room by the harbour.
    addSection(db, harbour, {"/section/5", "Hafenblick", "H", "/room-group/hauptraum", "Hauptraum", "#0891B2"});
    addSeats(db, harbour, {"/section/5", 201, 8, "H", 1, 4, 1, 1, 3, 2, "rectangle", "medium"});

    addStaff(db, main, "/staff/1", "Anna", "Berger", "anna.berger@velquarin.example", "1111");
    addStaff(db, main, "/staff/2", "Max", "Müller", "max.mueller@velquarin.example", "2222");
    addStaff(db, main, "/staff/3", "Lena", "Schmidt", "lena.schmidt@velquarin.example", nullptr);
    addStaff(db, main, "/staff/4", "Tom", "Weber", "tom.weber@velquarin.example", "");
    addStaff(db, harbour, "/staff/5", "Hanna", "Hafen", "hanna.hafen@velquarin.example", "5555");
    addStaff(db, harbour, "/staff/6", "Paul", "Kran", "paul.kran@velquarin.example", nullptr);
}

// Returns the id as the table holds it, or an empty string for an unknown branch, since an invalid
// QVariant converts to one. Callers must test for that before using the result.
QString branchOfRequest(QSqlDatabase &db, const QString &branchId)
{
    const QString path = branchPath(branchId);
    return scalar(db, QStringLiteral("SELECT id FROM branches WHERE id = ?"), {path}).toString();
}

// The open carts on the branch's seats and those opened for the branch
// elsewhere (direct sale, special bookings), each once.
QJsonArray openCarts(QSqlDatabase &db, const QString &branchId)
{
    QJsonArray carts = openCartsOfBranch(db, branchId);
    // Collects the ids of the carts found by branch, so the pass over the seats adds only what
    // that list lacks.
    QSet<QString> ids;
    for (const auto &c : carts)
        ids.insert(c.toObject().value(QStringLiteral("id")).toString());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM floor_seats WHERE branch_id = ? ORDER BY position"));
    q.addBindValue(branchId);
    q.exec();
    // Asks for the cart of one seat at a time, so the cost grows with the number of seats. Carts
    // added here follow the branch's own, in seat order.
    while (q.next()) {
        const auto cart = openCartOfSeat(db, q.value(0).toString());
        if (cart && !ids.contains(cart->value(QStringLiteral("id")).toString())) {
            ids.insert(cart->value(QStringLiteral("id")).toString());
            carts.append(*cart);
        }
    }
    return carts;
}

// The handlers keep a reference to the server, which holds them in its own route list, and they
// query the database anew on each request.
void routes(DevServer &server)
{
    // The staff list of the staff choice: "/api/pos/staff/<branch key>".
    server.route("GET", QStringLiteral("/api/pos/staff/:branch"), [&server](const DevRequest &req) {
        const QString branchId = branchOfRequest(server.db(), req.params.value(QStringLiteral("branch")));
        if (branchId.isEmpty())
            return DevReply::error(404, QStringLiteral("Unbekannter Standort."));
        // The stored objects go out whole, with posPin and emailAddress, unlike the shortened
        // staff entries of map-data.
        return DevReply::json(QJsonObject{
            {QStringLiteral("staff"),
             jsonRows(server.db(), QStringLiteral("SELECT data FROM staff WHERE branch_id = ? ORDER BY position"), {branchId})}});
    });
    server.route("GET", QStringLiteral("/api/pos/map-data"), [&server](const DevRequest &req) {
        QSqlDatabase &db = server.db();
        const QString branchId = branchOfRequest(db, req.queryValue(QStringLiteral("branchId")));
        if (branchId.isEmpty())
            return DevReply::error(404, QStringLiteral("Unbekannter Standort."));
        // The stored JSON has neither id nor name, so both are added from the table's columns to
        // make the branch complete for the reader.
        QJsonObject branch = jsonObject(scalar(db, QStringLiteral("SELECT data FROM branches WHERE id = ?"), {branchId}));
        branch.insert(QStringLiteral("id"), branchId);
        branch.insert(QStringLiteral("name"),
                      scalar(db, QStringLiteral("SELECT name FROM branches WHERE id = ?"), {branchId}).toString());
        // The table name becomes part of the SQL text, so this may be called only with fixed
        // names, never with a value from the request.
        auto rows = [&](const char *table) {
            return jsonRows(db, QStringLiteral("SELECT data FROM %1 WHERE branch_id = ? ORDER BY position").arg(QLatin1String(table)),
                            {branchId});
        };
        // Copies three fields by name instead of passing the rows on, which keeps posPin and
        // emailAddress out of this answer. A field added to the staff rows does not appear here
        // until it is listed.
        QJsonArray staff;
        for (const auto &v : rows("staff")) {
            const QJsonObject s = v.toObject();
            staff.append(QJsonObject{{QStringLiteral("id"), s.value(QStringLiteral("id"))},
                                     {QStringLiteral("firstName"), s.value(QStringLiteral("firstName"))},
                                     {QStringLiteral("lastName"), s.value(QStringLiteral("lastName"))}});
        }
        return DevReply::json(QJsonObject{{QStringLiteral("branch"), branch},
                                          {QStringLiteral("sections"), rows("floor_sections")},
                                          {QStringLiteral("seats"), rows("floor_seats")},
                                          {QStringLiteral("carts"), openCarts(db, branchId)},
                                          {QStringLiteral("staff"), staff},
                                          {QStringLiteral("floorPlanLines"), rows("floor_lines")}});
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(floor, 13, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
