// The warehouse: /api/pos/warehouse-lookup, -catalog, -item, -meta, -stock,
// -create and -update. Articles with barcodes, some sellable at the till.
// A stock booking with an "idempotencyKey" books once: the same key with the
// same request gets the first answer, with another request a 409 and nothing
// booked.
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QSet>

namespace velquarin::dev {
namespace {

// Keeps articles as JSON documents in one table and serves them to the till in two shapes: the
// short item of lookupItem for selling, and the stored document for editing. Searches load the
// articles in order of position and filter them in memory, so branch, sellability and barcode
// rules live in small helpers here and not in SQL. Create and update share applyForm for the
// values and codeConflict for the barcodes, and save writes the result. A stock booking changes
// the stock alone and records its key in the same transaction.
const QString kShop = QStringLiteral("/category/__shop__");

// The id and the position are the only parts of an article outside its JSON. The second table
// remembers the bookings by key.
void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS warehouse_articles (id TEXT PRIMARY KEY,"
                            " position INTEGER NOT NULL, data TEXT NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS warehouse_stock_keys (idempotency_key TEXT PRIMARY KEY,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL)"));
}

// The names hold umlauts, so they are read as UTF-8; as Latin-1 "Getränke" would come out garbled.
QJsonArray options(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QJsonArray out;
    for (const auto &[id, name] : list)
        out.append(QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)}, {QStringLiteral("name"), QString::fromUtf8(name)}});
    return out;
}

// Branches come from the database, the other lists are fixed here. lookupItem and the catalogue
// also use the result to turn ids into names, so an id missing from these lists has no name there.
QJsonObject meta(QSqlDatabase &db)
{
    QJsonArray branches;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT id, name FROM branches ORDER BY id"));
    while (q.next())
        branches.append(QJsonObject{{QStringLiteral("id"), q.value(0).toString()}, {QStringLiteral("name"), q.value(1).toString()}});
    QJsonArray taxRates;
    for (int rate : {20, 10, 13, 0})
        taxRates.append(QJsonObject{{QStringLiteral("value"), rate}, {QStringLiteral("label"), QStringLiteral("%1 %").arg(rate)}});
    return {
        {QStringLiteral("suppliers"), options({{"/supplier/1", "Getränke Gruber"},
                                               {"/supplier/2", "Feinkost Steiner"},
                                               {"/supplier/3", "Bäckerei Mühlbauer"}})},
        {QStringLiteral("categories"), options({{"/warehouse-category/getraenke", "Getränke"},
                                                {"/warehouse-category/lebensmittel", "Lebensmittel"},
                                                {"/warehouse-category/feinkost", "Feinkost"}})},
        {QStringLiteral("branches"), branches},
        {QStringLiteral("units"), options({{"Stk", "Stück"}, {"kg", "Kilogramm"}, {"l", "Liter"}})},
        {QStringLiteral("posCategories"), options({{"/category/__shop__", "Shop"}, {"/category/feinkost", "Feinkost"}})},
        {QStringLiteral("taxRates"), taxRates},
    };
}

// An unknown or empty id gives an empty text, not an error, so an article without a supplier can
// still be listed.
QString optionName(const QJsonArray &list, const QString &id)
{
    for (const auto &v : list) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id)
            return v.toObject().value(QStringLiteral("name")).toString();
    }
    return {};
}

void save(QSqlDatabase &db, const QJsonObject &article)
{
    // REPLACE deletes the old row and inserts a new one, so the position has to be read from the
    // old row or an edited article would lose its place. A new id finds none and takes the row
    // count: after the six seeded articles (0 to 5) the next one gets 6.
    exec(db, QStringLiteral("INSERT OR REPLACE INTO warehouse_articles(id, position, data) VALUES (?,"
                            " COALESCE((SELECT position FROM warehouse_articles WHERE id = ?),"
                            " (SELECT COUNT(*) FROM warehouse_articles)), ?)"),
         {article.value(QStringLiteral("id")).toString(), article.value(QStringLiteral("id")).toString(), jsonText(article)});
}

QList<QJsonObject> articles(QSqlDatabase &db)
{
    QList<QJsonObject> out;
    for (const auto &v : jsonRows(db, QStringLiteral("SELECT data FROM warehouse_articles ORDER BY position")))
        out.append(v.toObject());
    return out;
}

// The main barcode comes first, then the further ones without repeats. The main code may stand in
// both fields: the pumpkin seed oil holds two codes in its list, one of them its main code, and
// gives two codes, not three. Empty and null entries are skipped, so an article without a barcode
// gives an empty list.
QStringList codesOf(const QJsonObject &a)
{
    QStringList codes;
    const QString main = a.value(QStringLiteral("barcode")).toString();
    if (!main.isEmpty())
        codes.append(main);
    for (const auto &v : a.value(QStringLiteral("barcodes")).toArray()) {
        if (!v.toString().isEmpty() && !codes.contains(v.toString()))
            codes.append(v.toString());
    }
    return codes;
}

bool sellable(const QJsonObject &a) { return a.value(QStringLiteral("isSellableViaPos")).toBool(); }

// No branch in the request means all branches. Only the request's id goes through branchPath; the
// stored one is compared as it stands.
bool inBranch(const QJsonObject &a, const QString &branchId)
{
    return branchId.isEmpty() || a.value(QStringLiteral("branch")).toString() == branchPath(branchId);
}

// The till's view of an article. It leaves out the purchase price and the minimum stock. Missing
// numbers become 0, and a missing or null "posCategory" falls back to the shop category, so the
// catalogue has a group for every item.
QJsonObject lookupItem(const QJsonObject &a, const QJsonObject &metaData)
{
    const double stock = a.value(QStringLiteral("stock")).toDouble();
    QJsonObject item{
        {QStringLiteral("id"), a.value(QStringLiteral("id"))},
        {QStringLiteral("name"), a.value(QStringLiteral("name"))},
        {QStringLiteral("articleNumber"), a.value(QStringLiteral("articleNumber"))},
        {QStringLiteral("barcode"), a.value(QStringLiteral("barcode"))},
        {QStringLiteral("supplierName"),
         optionName(metaData.value(QStringLiteral("suppliers")).toArray(), a.value(QStringLiteral("supplier")).toString())},
        {QStringLiteral("sellPrice"), a.value(QStringLiteral("sellPrice")).toDouble()},
        {QStringLiteral("sellTax"), a.value(QStringLiteral("sellTax")).toDouble()},
        {QStringLiteral("stock"), stock},
        {QStringLiteral("unit"), a.value(QStringLiteral("unit"))},
        {QStringLiteral("posCategory"), a.value(QStringLiteral("posCategory")).toString(kShop)},
        {QStringLiteral("available"), sellable(a) && stock > 0},
    };
    return item;
}

// Builds an article that is not for sale; forSale adds what the till needs. The barcode goes into
// both "barcode" and "barcodes", as create and update store it. Only the name may hold umlauts,
// since the other texts are read as Latin-1.
QJsonObject article(const char *id, const char *name, const char *number, const char *barcode, const char *unit,
                    double stock, double minStock, double price, const char *supplier, const char *category,
                    const char *branch)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("articleNumber"), QLatin1String(number)},
            {QStringLiteral("unit"), QLatin1String(unit)},
            {QStringLiteral("stock"), stock},
            {QStringLiteral("minStock"), minStock},
            {QStringLiteral("price"), price},
            {QStringLiteral("supplier"), QLatin1String(supplier)},
            {QStringLiteral("branch"), QLatin1String(branch)},
            {QStringLiteral("category"), QLatin1String(category)},
            {QStringLiteral("barcode"), QLatin1String(barcode)},
            {QStringLiteral("barcodes"), QJsonArray{QLatin1String(barcode)}},
            {QStringLiteral("isSellableViaPos"), false}};
}

// Takes the article by value and changes the copy, so a call to article() can be passed straight
// in.
QJsonObject forSale(QJsonObject a, double sellPrice, int sellTax, const char *posCategory)
{
    a.insert(QStringLiteral("isSellableViaPos"), true);
    a.insert(QStringLiteral("sellPrice"), sellPrice);
    a.insert(QStringLiteral("sellTax"), sellTax);
    a.insert(QStringLiteral("posCategory"), QLatin1String(posCategory));
    return a;
}

// The order of the calls is the order of the lists, since save counts the rows already there.
void seed(QSqlDatabase &db)
{
    save(db, forSale(article("/warehouse/1", "Mineralwasser 0,5 l Flasche", "W-1001", "9001234000017", "Stk", 48, 24,
                             0.45, "/supplier/1", "/warehouse-category/getraenke", "/branch/1"),
                     2.5, 20, "/category/__shop__"));
    QJsonObject oil = forSale(article("/warehouse/2", "Kürbiskernöl 250 ml", "F-2001", "9001234000024", "Stk", 12, 4,
                                      6.8, "/supplier/2", "/warehouse-category/feinkost", "/branch/1"),
                              12.9, 10, "/category/feinkost");
    // Replaces the list, so the main code has to be named again beside the second one.
    oil.insert(QStringLiteral("barcodes"), QJsonArray{"9001234000024", "4006381333931"});
    save(db, oil);
    // For sale but with a stock of 0: it is listed, with "available" false.
    save(db, forSale(article("/warehouse/3", "Hausgemachte Marmelade", "F-2002", "9001234000031", "Stk", 0, 6, 2.1,
                             "/supplier/2", "/warehouse-category/feinkost", "/branch/1"),
                     6.5, 10, "/category/feinkost"));
    // This article and the next are not for sale. The till's lookup finds them with
    // includeNonSellable=true, the item search without it.
    save(db, article("/warehouse/4", "Mehl glatt 1 kg", "L-3001", "9001234000048", "kg", 25, 10, 0.89, "/supplier/3",
                     "/warehouse-category/lebensmittel", "/branch/1"));
    save(db, article("/warehouse/5", "Kaffeebohnen 1 kg", "L-3002", "9001234000055", "kg", 6, 5, 14.5, "/supplier/1",
                     "/warehouse-category/lebensmittel", "/branch/1"));
    // The one article of the second branch, which shows whether a list keeps to its branch.
    save(db, forSale(article("/warehouse/6", "Kapitänsbier 0,33 l", "W-1002", "9001234000062", "Stk", 60, 24, 0.95,
                             "/supplier/1", "/warehouse-category/getraenke", "/branch/2"),
                     3.9, 20, "/category/__shop__"));
}

// Tells "no such article" apart from an article with empty data, which an empty object alone could
// not.
std::optional<QJsonObject> findById(QSqlDatabase &db, const QString &id)
{
    const QVariant data = scalar(db, QStringLiteral("SELECT data FROM warehouse_articles WHERE id = ?"), {id});
    if (!data.isValid())
        return std::nullopt;
    return jsonObject(data);
}

// Another article that holds one of `codes` already.
std::optional<std::pair<QJsonObject, QString>> codeConflict(QSqlDatabase &db, const QStringList &codes,
                                                             const QString &ownId)
{
    // Goes through the articles of all branches, so a barcode is unique across the whole
    // warehouse. Main and further codes are compared alike.
    for (const auto &a : articles(db)) {
        // Without this an update that keeps its barcode would conflict with itself. Create passes
        // an empty id, so no stored article is passed over.
        if (a.value(QStringLiteral("id")).toString() == ownId)
            continue;
        for (const auto &code : codesOf(a)) {
            if (codes.contains(code))
                return std::make_pair(a, code);
        }
    }
    return std::nullopt;
}

// Names the article and the code in fields of their own, so that the form can show where the
// barcode is in use.
DevReply conflictReply(const std::pair<QJsonObject, QString> &conflict)
{
    return DevReply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("Barcode bereits vergeben")},
                                      {QStringLiteral("conflictName"), conflict.first.value(QStringLiteral("name"))},
                                      {QStringLiteral("conflictCode"), conflict.second}},
                          409);
}

// The form's values onto an article; `error` names what is wrong.
QJsonObject applyForm(QJsonObject a, const QJsonObject &body, QString &error)
{
    // Works on a copy and stops at the first wrong value. The article returned then is half
    // filled, so a caller must look at `error` before using it. An empty `error` means success,
    // and it has to be empty on entry, as nothing here clears it.
    const QString name = body.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) {
        error = QStringLiteral("Bitte einen Namen angeben.");
        return a;
    }
    a.insert(QStringLiteral("name"), name);
    // A missing field becomes an empty text, so an update has to send all four or it blanks the
    // stored ones.
    for (const char *key : {"unit", "branch", "supplier", "category"})
        a.insert(QLatin1String(key), body.value(QLatin1String(key)).toString());
    // Stocks within what a stock booking may set; a purchase price (to a
    // fraction of a cent per unit) within the money bound.
    for (const char *key : {"stock", "minStock", "price"}) {
        // All three are required: a missing value is undefined and fails isDouble(), and so does a
        // number sent as text.
        const QJsonValue v = body.value(QLatin1String(key));
        const double bound = qstrcmp(key, "price") == 0 ? kMaxUnitPrice : double(kMaxQuantity);
        // Written as "not within the range" so that NaN, which fails every comparison, is refused
        // as well.
        if (!v.isDouble() || !(v.toDouble() >= 0 && v.toDouble() <= bound)) {
            // Cast to an integer so that the bound is shown in full, without an exponent.
            error = QStringLiteral("\"%1\" muss eine Zahl von 0 bis %2 sein.").arg(QLatin1String(key)).arg(qint64(bound));
            return a;
        }
        a.insert(QLatin1String(key), v.toDouble());
    }
    // What the till sells the article for follows the money rule of every sale.
    const QJsonValue sellPrice = body.value(QStringLiteral("sellPrice"));
    // The selling price may be missing or null, as for an article that is not sold at the till;
    // lookupItem then reads it as 0.
    if (!sellPrice.isUndefined() && !sellPrice.isNull()) {
        if (const auto reason = moneyRefusal(sellPrice, MoneySign::NotNegative)) {
            error = QStringLiteral("\"sellPrice\" ") + *reason + u'.';
            return a;
        }
    }
    const QJsonValue sellTax = body.value(QStringLiteral("sellTax"));
    if (!sellTax.isUndefined() && !sellTax.isNull() && !validTaxRate(sellTax)) {
        error = QStringLiteral("\"sellTax\" muss zwischen 0 und 100 liegen.");
        return a;
    }
    // A missing or non-boolean value means not for sale.
    a.insert(QStringLiteral("isSellableViaPos"), body.value(QStringLiteral("isSellableViaPos")).toBool());
    // Unlike the fields above, these are removed when the form leaves them out, so an update
    // without "sellPrice" drops the old price and does not keep it. A null is stored as null.
    for (const char *key : {"articleNumber", "sellPrice", "sellTax", "posCategory"}) {
        if (body.contains(QLatin1String(key)))
            a.insert(QLatin1String(key), body.value(QLatin1String(key)));
        else
            a.remove(QLatin1String(key));
    }
    return a;
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/warehouse-lookup"), [&server](const DevRequest &req) {
        const QString branchId = req.queryValue(QStringLiteral("branchId"));
        // Only the exact text "true" counts; "1" or "True" leaves the list at sellable articles.
        const bool all = req.queryValue(QStringLiteral("includeNonSellable")) == QLatin1String("true");
        const QJsonObject metaData = meta(server.db());
        // Both kinds of lookup draw on this list, so the branch and sellability rules are the same
        // for scanning and searching.
        auto candidates = [&] {
            QList<QJsonObject> out;
            for (const auto &a : articles(server.db())) {
                if (inBranch(a, branchId) && (all || sellable(a)))
                    out.append(a);
            }
            return out;
        };
        // A barcode takes precedence if "q" is sent too. It has to match a whole code, and the
        // first article by position wins.
        if (req.query.hasQueryItem(QStringLiteral("barcode"))) {
            const QString code = req.queryValue(QStringLiteral("barcode")).trimmed();
            for (const auto &a : candidates()) {
                if (codesOf(a).contains(code))
                    return DevReply::json(QJsonObject{{QStringLiteral("item"), lookupItem(a, metaData)}});
            }
            // An unknown code is a normal result of a scan: it answers 200 with a null item, not
            // 404. A code of an article that is not for sale gives the same answer unless those
            // were asked for.
            return DevReply::json(QJsonObject{{QStringLiteral("item"), QJsonValue()}});
        }
        // An empty "q" is contained in every text, so it lists all candidates.
        if (req.query.hasQueryItem(QStringLiteral("q"))) {
            const QString q = req.queryValue(QStringLiteral("q")).trimmed().toLower();
            QJsonArray items;
            for (const auto &a : candidates()) {
                const QJsonObject item = lookupItem(a, metaData);
                // The search covers the name, the number and each barcode, not only the main one.
                // Blanks between them keep the end of one field from running into the start of the
                // next.
                const QString hay = (item.value(QStringLiteral("name")).toString() + u' ' +
                                     item.value(QStringLiteral("articleNumber")).toString() + u' ' + codesOf(a).join(u' '))
                                        .toLower();
                if (hay.contains(q))
                    items.append(item);
            }
            return DevReply::json(QJsonObject{{QStringLiteral("items"), items}});
        }
        return DevReply::error(400, QStringLiteral("barcode oder q angeben"));
    });

    server.route("GET", QStringLiteral("/api/pos/warehouse-catalog"), [&server](const DevRequest &req) {
        const QString branchId = req.queryValue(QStringLiteral("branchId"));
        const QJsonObject metaData = meta(server.db());
        QJsonArray items;
        QStringList used;
        // Gathers the categories while listing the items, so a category with nothing to sell does
        // not appear. They stand in the order first met: the four sellable demo articles of all
        // branches give Shop, Feinkost, Feinkost, Shop and so the two groups Shop and Feinkost.
        for (const auto &a : articles(server.db())) {
            if (!inBranch(a, branchId) || !sellable(a))
                continue;
            const QJsonObject item = lookupItem(a, metaData);
            items.append(item);
            const QString cat = item.value(QStringLiteral("posCategory")).toString();
            if (!used.contains(cat))
                used.append(cat);
        }
        QJsonArray categories;
        // The name is empty for a category that meta does not list, but its items are still
        // grouped under the id.
        for (const auto &id : used)
            categories.append(QJsonObject{
                {QStringLiteral("id"), id},
                {QStringLiteral("name"), optionName(metaData.value(QStringLiteral("posCategories")).toArray(), id)}});
        return DevReply::json(QJsonObject{{QStringLiteral("categories"), categories},
                                          {QStringLiteral("items"), items},
                                          {QStringLiteral("stockTrackingEnabled"), true}});
    });

    server.route("GET", QStringLiteral("/api/pos/warehouse-item"), [&server](const DevRequest &req) {
        // Answers the article as stored, with purchase price, minimum stock and all barcodes, and
        // whether or not it is for sale. The branch is not looked at here.
        if (req.query.hasQueryItem(QStringLiteral("warehouseId"))) {
            const auto a = findById(server.db(), req.queryValue(QStringLiteral("warehouseId")));
            if (!a)
                return DevReply::error(404, QStringLiteral("Artikel nicht gefunden"));
            QJsonObject item = *a;
            // Added to the answer's copy; the stored article does not get it.
            item.insert(QStringLiteral("defaultUnit"), 1);
            return DevReply::json(QJsonObject{{QStringLiteral("item"), item}});
        }
        const QString q = req.queryValue(QStringLiteral("q")).trimmed().toLower();
        // An empty search is refused here, while the lookup route answers it with the full list.
        if (q.isEmpty())
            return DevReply::error(400, QStringLiteral("warehouseId oder q angeben"));
        const QString branchId = req.queryValue(QStringLiteral("branchId"));
        QJsonArray items;
        // Does not ask whether an article is for sale, so the goods kept for the kitchen can be
        // found and edited. The results hold just enough to pick one, whose id then goes in as
        // "warehouseId".
        for (const auto &a : articles(server.db())) {
            const QString hay = (a.value(QStringLiteral("name")).toString() + u' ' +
                                 a.value(QStringLiteral("articleNumber")).toString() + u' ' + codesOf(a).join(u' '))
                                    .toLower();
            if (inBranch(a, branchId) && hay.contains(q))
                items.append(QJsonObject{{QStringLiteral("id"), a.value(QStringLiteral("id"))},
                                         {QStringLiteral("name"), a.value(QStringLiteral("name"))},
                                         {QStringLiteral("articleNumber"), a.value(QStringLiteral("articleNumber"))},
                                         {QStringLiteral("barcode"), a.value(QStringLiteral("barcode"))}});
        }
        return DevReply::json(QJsonObject{{QStringLiteral("items"), items}});
    });

    server.route("GET", QStringLiteral("/api/pos/warehouse-meta"),
                 [&server](const DevRequest &) { return DevReply::json(meta(server.db())); });

    // The checks that need only the request come first, then the key, then those that depend on
    // the stored article. The lambda names its return type because it returns both a dereferenced
    // optional and new replies.
    server.route("POST", QStringLiteral("/api/pos/warehouse-stock"), [&server](const DevRequest &req) -> DevReply {
        const auto body = req.json();
        if (!body)
            return DevReply::error(400, QStringLiteral("Ungültige Anfrage"));
        const QString mode = body->value(QStringLiteral("mode")).toString();
        const QJsonValue quantity = body->value(QStringLiteral("quantity"));
        const QString id = body->value(QStringLiteral("warehouseId")).toString();
        if (id.isEmpty())
            return DevReply::error(400, QStringLiteral("Kein Artikel angegeben."));
        if (mode != QLatin1String("set") && mode != QLatin1String("receive"))
            return DevReply::error(400, QStringLiteral("Unbekannte Buchungsart."));
        // A stock is counted in the article's unit (1.5 kg) and may be set to 0;
        // beyond a line's quantity bound it is a typing error or an attack.
        if (!quantity.isDouble() || !(quantity.toDouble() >= 0 && quantity.toDouble() <= double(kMaxQuantity)))
            return DevReply::error(400, QStringLiteral("Die Menge muss eine Zahl von 0 bis %1 sein.").arg(kMaxQuantity));
        QSqlDatabase &db = server.db();
        std::optional<QString> key;
        // Stands before the article is read and the new stock is checked, so a repeat gets its
        // first answer even if the stock has moved on. A receipt that filled the stock up to the
        // limit would otherwise be refused when sent again.
        if (auto earlier = earlierAnswer(db, QStringLiteral("warehouse_stock_keys"), *body,
                                         QStringLiteral("Diese Buchung wurde bereits mit anderen Angaben gebucht."), key))
            return *earlier;
        auto a = findById(db, id);
        if (!a)
            return DevReply::error(404, QStringLiteral("Artikel nicht gefunden"));
        const double previous = a->value(QStringLiteral("stock")).toDouble();
        // With a stock of 48 and a quantity of 12, "set" leaves 12 and "receive" leaves 60.
        const double next = mode == QLatin1String("set") ? quantity.toDouble() : previous + quantity.toDouble();
        // The stock a booking leaves stays within what create and update
        // take, however many receipts add up to it.
        if (!(next <= double(kMaxQuantity)))
            return DevReply::error(400, QStringLiteral("Der Bestand darf höchstens %1 betragen.").arg(kMaxQuantity));
        // The new stock and the key must be stored together; a receipt saved without its key would
        // be added a second time on a retry.
        if (!db.transaction())
            return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
        try {
            a->insert(QStringLiteral("stock"), next);
            save(db, *a);
            // The same text is stored and sent, so a repeat can be answered from the table. Both
            // stocks are in it because the earlier one cannot be read back after saving.
            const QString answer = jsonText(QJsonObject{{QStringLiteral("warehouseId"), id},
                                                        {QStringLiteral("name"), a->value(QStringLiteral("name"))},
                                                        {QStringLiteral("previousStock"), previous},
                                                        {QStringLiteral("newStock"), next},
                                                        {QStringLiteral("mode"), mode}});
            // A booking without a key is not remembered: sent twice, a receipt adds twice.
            if (key)
                exec(db, QStringLiteral("INSERT INTO warehouse_stock_keys VALUES (?, ?, ?)"), {*key, jsonText(*body), answer});
            db.commit();
            // Built from the finished text and not from an object, so the reply matches the stored
            // answer byte for byte.
            return DevReply{200, answer.toUtf8(), "application/json"};
        } catch (...) {
            // Undoes the stock change if the key cannot be stored, then passes the exception on to
            // the caller.
            db.rollback();
            throw;
        }
    });

    server.route("POST", QStringLiteral("/api/pos/warehouse-create"), [&server](const DevRequest &req) {
        const auto body = req.json();
        if (!body)
            return DevReply::error(400, QStringLiteral("Ungültige Anfrage"));
        QString error;
        // Starts from an empty article, so what the form does not send is absent.
        QJsonObject a = applyForm({}, *body, error);
        if (!error.isEmpty())
            return DevReply::error(400, error);
        // Create takes a single barcode; a "barcodes" list in the request is not read. Further
        // codes come in through an update.
        const QString code = body->value(QStringLiteral("barcode")).toString().trimmed();
        // An article may go without a barcode, and any number of them can, since an empty code is
        // not compared.
        if (!code.isEmpty()) {
            if (const auto conflict = codeConflict(server.db(), {code}, {}))
                return conflictReply(*conflict);
        }
        // Taken after the checks, so a refused form uses up no id. It must be in the article
        // before save, which uses it as the row's key.
        const QString id = server.nextId(QStringLiteral("/warehouse/"));
        a.insert(QStringLiteral("id"), id);
        // No barcode is stored as null with an empty list, which codesOf reads as no codes at all.
        a.insert(QStringLiteral("barcode"), code.isEmpty() ? QJsonValue() : QJsonValue(code));
        a.insert(QStringLiteral("barcodes"), code.isEmpty() ? QJsonArray{} : QJsonArray{code});
        save(server.db(), a);
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("warehouseId"), id}});
    });

    server.route("POST", QStringLiteral("/api/pos/warehouse-update"), [&server](const DevRequest &req) {
        const auto body = req.json();
        if (!body)
            return DevReply::error(400, QStringLiteral("Ungültige Anfrage"));
        const QString id = body->value(QStringLiteral("warehouseId")).toString();
        auto existing = findById(server.db(), id);
        if (!existing)
            return DevReply::error(404, QStringLiteral("Artikel nicht gefunden"));
        QString error;
        // Starts from the stored article, so fields the form does not know survive the update. The
        // stock is not one of them: it is required and overwrites the stored stock.
        QJsonObject a = applyForm(*existing, *body, error);
        if (!error.isEmpty())
            return DevReply::error(400, error);
        const QString code = body->value(QStringLiteral("barcode")).toString().trimmed();
        // Rebuilds the codes from the request, main code first and without repeats. The stored
        // codes are not merged in: an update of the oil that sends just its main barcode drops the
        // second one.
        QStringList codes;
        if (!code.isEmpty())
            codes.append(code);
        for (const auto &v : body->value(QStringLiteral("barcodes")).toArray()) {
            const QString c = v.toString().trimmed();
            if (!c.isEmpty() && !codes.contains(c))
                codes.append(c);
        }
        // Checks the whole list before anything is written, so one code in use elsewhere refuses
        // the entire update.
        if (const auto conflict = codeConflict(server.db(), codes, id))
            return conflictReply(*conflict);
        // The main code is null if "barcode" was empty, even when "barcodes" holds some; those
        // still work for scanning.
        a.insert(QStringLiteral("barcode"), code.isEmpty() ? QJsonValue() : QJsonValue(code));
        a.insert(QStringLiteral("barcodes"), QJsonArray::fromStringList(codes));
        // The id is unchanged, so the article keeps its position in the lists.
        save(server.db(), a);
        return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(warehouse, 15, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
