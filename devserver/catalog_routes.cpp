// The sales catalogue of the demo restaurant: GET /api/pos/catalog.
// Food at 10 %, drinks at 20 %; a product with plain sides (Wiener
// Schnitzel), one with side groups, limits, free quantities and sub-options
// (Burger), a flexible-price product (Tagesgericht) and drinks that bring a
// bottle deposit.
#include "dev_json.h"
#include "dev_module.h"

namespace velquarin::dev {
namespace {

// Stores the catalogue as JSON documents in four tables of the same shape, fills them with demo
// records and hands them out unchanged in one answer. schema() creates the tables, seed()
// assembles records with the small builder functions and stores them through insert(), and the
// route reads them back by position. Records refer to one another only by id strings that nothing
// here checks, so a changed id must be changed wherever it is named. The day closing also reads
// the category and product tables to name the category of a sold line.
const char *const kTables[] = {"catalog_categories", "catalog_meta_categories", "catalog_products", "catalog_sides"};

// One statement fits all four tables because a record lives whole in "data"; only its id and its
// place in the list have columns. IF NOT EXISTS leaves a table that is already there untouched,
// with its rows and its old columns.
void schema(QSqlDatabase &db)
{
    for (const char *table : kTables)
        exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY, position INTEGER NOT NULL,"
                                " data TEXT NOT NULL)")
                     .arg(QLatin1String(table)));
}

// Appends a record: its position is the number of rows before it, so the first gets 0 and the next
// 1. That numbering stays free of gaps and repeats only while rows are added and not deleted. The
// record's own "id" becomes the primary key, so a second record with the same id is refused by the
// table.
void insert(QSqlDatabase &db, const char *table, const QJsonObject &record)
{
    // A table name cannot be a bound parameter, so it goes into the text; one arg() fills both %1.
    const QString sql = QStringLiteral("INSERT INTO %1(id, position, data) VALUES (?, (SELECT COUNT(*) FROM %1), ?)")
                            .arg(QLatin1String(table));
    exec(db, sql, {record.value(QStringLiteral("id")).toString(), jsonText(record)});
}

// Names go through fromUtf8 because they may hold umlauts, which QLatin1String would garble; ids,
// colours and icons must stay ASCII. The "position" in the record is separate from the column
// insert() counts, so both agree only if the categories are inserted in that order.
QJsonObject category(const char *id, const char *name, int position, const char *color, const char *icon)
{
    return {{QStringLiteral("id"), QLatin1String(id)},        {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("icon"), QLatin1String(icon)},    {QStringLiteral("color"), QLatin1String(color)},
            {QStringLiteral("position"), position},           {QStringLiteral("isActive"), true},
            {QStringLiteral("isQuickSection"), false}};
}

// "tax" is a rate in whole percent. categoryId must be the id of a stored category, otherwise the
// closing puts the product's lines under "Ohne Kategorie".
QJsonObject product(const char *id, const char *name, double price, int tax, const char *categoryId)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("price"), price},
            {QStringLiteral("tax"), tax},
            {QStringLiteral("category"), QLatin1String(categoryId)},
            {QStringLiteral("isActive"), true}};
}

// Takes the object by value, so the caller's stays as it was. A key the object already has is
// replaced, not doubled.
QJsonObject with(QJsonObject o, std::initializer_list<std::pair<const char *, QJsonValue>> extra)
{
    for (const auto &[k, v] : extra)
        o.insert(QLatin1String(k), v);
    return o;
}

QJsonObject side(const char *id, const char *name, double price, int tax)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("price"), price},
            {QStringLiteral("tax"), tax}};
}

// Has no table of its own: it is embedded in the side that offers it.
QJsonObject subOption(const char *id, const char *name, double priceModifier)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("priceModifier"), priceModifier}};
}

// Expects empty tables: the inserts are plain, so a second run would collide with the ids already
// stored. The order of the calls is the order the answer lists.
void seed(QSqlDatabase &db)
{
    const QJsonObject categories[] = {
        category("/category/vorspeisen", "Vorspeisen", 0, "#F59E0B", "soup_kitchen"),
        category("/category/hauptgerichte", "Hauptgerichte", 1, "#EF4444", "restaurant"),
        category("/category/desserts", "Desserts", 2, "#EC4899", "icecream"),
        category("/category/alkoholfrei", "Alkoholfrei", 3, "#3B82F6", "local_drink"),
        category("/category/bier-wein", "Bier & Wein", 4, "#A16207", "sports_bar"),
        category("/category/heiss", "Heißgetränke", 5, "#78350F", "coffee"),
        category("/category/pfand", "Pfand", 6, "#6B7280", "recycling"),
    };
    for (const auto &c : categories)
        insert(db, "catalog_categories", c);

    auto meta = [](const char *id, const char *name, int position, QStringList ids) {
        return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("categoryIds"), QJsonArray::fromStringList(ids)},
                           {QStringLiteral("position"), position},
                           {QStringLiteral("isActive"), true}};
    };
    // Together the three meta categories name each of the seven categories once (3 + 3 + 1); a new
    // category has to be added to one of them too.
    insert(db, "catalog_meta_categories",
           meta("/meta-category/speisen", "Speisen", 0,
                {"/category/vorspeisen", "/category/hauptgerichte", "/category/desserts"}));
    insert(db, "catalog_meta_categories",
           meta("/meta-category/getraenke", "Getränke", 1,
                {"/category/alkoholfrei", "/category/bier-wein", "/category/heiss"}));
    insert(db, "catalog_meta_categories", meta("/meta-category/sonstiges", "Sonstiges", 2, {"/category/pfand"}));

    const QJsonArray sauces{subOption("/sub/ketchup", "Ketchup", 0), subOption("/sub/mayo", "Mayonnaise", 0.3),
                            subOption("/sub/aioli", "Aioli", 0.5)};
    const QJsonArray dressings{subOption("/sub/joghurt", "Joghurt", 0), subOption("/sub/balsamico", "Balsamico", 0),
                               subOption("/sub/french", "French", 0)};
    const QJsonObject sides[] = {
        with(side("/side/pommes", "Pommes frites", 3.5, 10),
             {{"subOptions", sauces}, {"subOptionsSelectMode", "multiple"}, {"subOptionsFreeQuantity", 1}}),
        side("/side/reis", "Reis", 3.0, 10),
        with(side("/side/salat", "Beilagensalat", 3.9, 10),
             {{"subOptions", dressings}, {"subOptionsSelectMode", "single"}}),
        side("/side/suesskartoffel", "Süßkartoffelpommes", 4.5, 10),
        with(side("/side/kaese", "Käse", 1.5, 10), {{"groupName", "Extras"}}),
        with(side("/side/speck", "Speck", 1.9, 10), {{"groupName", "Extras"}}),
        with(side("/side/jalapenos", "Jalapeños", 1.0, 10), {{"groupName", "Extras"}}),
    };
    for (const auto &s : sides)
        insert(db, "catalog_sides", s);

    // Group rules are plain data here; the route enforces none of them. minSelect 1 with maxSelect
    // 1 asks for exactly one side, and "required" must agree with minSelect. The groups name sides
    // by id, so those sides must be in the list above.
    const QJsonArray burgerGroups{
        QJsonObject{{"id", "/side-group/beilage"},
                    {"name", "Beilage"},
                    {"required", true},
                    {"minSelect", 1},
                    {"maxSelect", 1},
                    {"freeQuantity", 1},
                    {"sides", QJsonArray{"/side/pommes", "/side/suesskartoffel", "/side/salat"}},
                    {"position", 0}},
        QJsonObject{{"id", "/side-group/extras"},
                    {"name", "Extras"},
                    {"required", false},
                    {"minSelect", 0},
                    {"maxSelect", 99},
                    {"pricePerExtra", 1.5},
                    {"sides", QJsonArray{"/side/kaese", "/side/speck", "/side/jalapenos"}},
                    {"position", 1}},
    };
    // The Schnitzel lists its sides directly, while the burger embeds whole groups. A deposit is a
    // product of its own, named by id, so it may come later in the list: a Cola at 4.2 names one
    // bottle at 0.3, together 4.5, and the return article at -0.3 offsets one bottle.
    const QJsonObject products[] = {
        product("/product/tomatensuppe", "Tomatensuppe", 5.9, 10, "/category/vorspeisen"),
        with(product("/product/bruschetta", "Bruschetta", 6.5, 10, "/category/vorspeisen"), {{"shortLabel", "Brusch."}}),
        with(product("/product/schnitzel", "Wiener Schnitzel", 16.9, 10, "/category/hauptgerichte"),
             {{"sides", QJsonArray{"/side/pommes", "/side/reis", "/side/salat"}},
              {"description", "Vom Kalb, mit Preiselbeeren"}}),
        with(product("/product/burger", "Hausburger", 14.5, 10, "/category/hauptgerichte"),
             {{"sideGroups", burgerGroups}, {"color", "#DC2626"}}),
        with(product("/product/tagesgericht", "Tagesgericht", 0, 10, "/category/hauptgerichte"),
             {{"isPriceFlexible", true}}),
        product("/product/kaiserschmarrn", "Kaiserschmarrn", 8.9, 10, "/category/desserts"),
        product("/product/apfelstrudel", "Apfelstrudel", 5.5, 10, "/category/desserts"),
        with(product("/product/cola", "Cola 0,33 l", 4.2, 20, "/category/alkoholfrei"),
             {{"depositProductId", "/product/pfand-flasche"}, {"depositQuantity", 1}}),
        product("/product/mineral", "Mineralwasser 0,5 l", 3.5, 20, "/category/alkoholfrei"),
        product("/product/apfelsaft", "Apfelsaft gespritzt", 3.9, 20, "/category/alkoholfrei"),
        with(product("/product/bier", "Bier 0,5 l", 4.9, 20, "/category/bier-wein"),
             {{"depositProductId", "/product/pfand-flasche"}, {"depositQuantity", 1}}),
        product("/product/veltliner", "Grüner Veltliner 1/8", 4.2, 20, "/category/bier-wein"),
        product("/product/espresso", "Espresso", 2.8, 20, "/category/heiss"),
        product("/product/melange", "Melange", 3.9, 20, "/category/heiss"),
        with(product("/product/pfand-flasche", "Pfand Flasche", 0.3, 20, "/category/pfand"),
             {{"isDepositArticle", true}}),
        with(product("/product/pfand-rueckgabe", "Pfandrückgabe", -0.3, 20, "/category/pfand"),
             {{"isDepositArticle", true}, {"depositKind", "return"}}),
    };
    // Products carry no "position" key, so their place in this array alone sets their order: the
    // Cola, after seven others, gets 7.
    for (const auto &p : products)
        insert(db, "catalog_products", p);
}

// The handler holds a reference to the server, which must therefore outlive it. It queries the
// tables on each request, so changed rows show in the next answer.
void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/catalog"), [&server](const DevRequest &) {
        // Without ORDER BY the database promises no order, and a client could not restore that of
        // products or sides.
        auto rows = [&server](const char *table) {
            return jsonRows(server.db(), QStringLiteral("SELECT data FROM %1 ORDER BY position").arg(QLatin1String(table)));
        };
        // Nothing is filtered, so a record with "isActive" false would be sent as well.
        return DevReply::json(QJsonObject{{QStringLiteral("categories"), rows("catalog_categories")},
                                          {QStringLiteral("products"), rows("catalog_products")},
                                          {QStringLiteral("metaCategories"), rows("catalog_meta_categories")},
                                          {QStringLiteral("sides"), rows("catalog_sides")}});
    });
}

}  // namespace
}  // namespace velquarin::dev

// Stands outside the namespaces, hence the full names; the functions in the unnamed namespace can
// be reached only from this source file.
VQ_DEV_MODULE(catalog, 12, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
