/*
 * Turns warehouse JSON into plain value structs: the catalogue, a single article, stock changes,
 * form choices and search hits. Each fromJson works through a JsonReader labelled with its type;
 * the catalogue and the form choices build their lists through objectsOf, which calls the entry
 * type's own fromJson. Lookup items and categories insist on an id, and lookup items on a name as
 * well, while the other types demand no key.
 */
#include "models/warehouse.h"

#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velquarin {

namespace {
// Entries that are not objects are skipped; the others must read.
template <typename T>
std::vector<T> objectsOf(const JsonReader &r, const QString &key, T (*read)(const QJsonObject &))
{
    // A missing key gives an empty list. For an object, the number 5 and another object, two
    // entries come back in their order; an exception from read is not caught, so one unreadable
    // object fails the whole list.
    std::vector<T> out;
    const auto arr = r.optArray(key);
    if (!arr)
        return out;
    out.reserve(arr->size());
    for (const auto &v : *arr) {
        if (v.isObject())
            out.push_back(read(v.toObject()));
    }
    return out;
}

}  // namespace

WarehouseLookupItem WarehouseLookupItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseLookupItem"));
    WarehouseLookupItem i;
    i.id = r.requireString(QStringLiteral("id"));
    i.name = r.requireString(QStringLiteral("name"));
    i.articleNumber = r.optString(QStringLiteral("articleNumber"));
    i.barcode = r.optString(QStringLiteral("barcode"));
    i.supplierName = r.optString(QStringLiteral("supplierName"));
    i.sellPrice = r.doubleOr(QStringLiteral("sellPrice"), 0);
    i.sellTax = r.doubleOr(QStringLiteral("sellTax"), 0);
    i.stock = r.doubleOr(QStringLiteral("stock"), 0);
    i.unit = r.stringOr(QStringLiteral("unit"));
    // Same fallback as the field's initialiser in the header; the two must stay in step.
    i.posCategory = r.stringOr(QStringLiteral("posCategory"), QStringLiteral("/category/__shop__"));
    i.available = r.boolOr(QStringLiteral("available"), false);
    return i;
}

// Only the fields are lower-cased, so the query "Cola" finds nothing in "Cola 1l" while "cola"
// does. An absent field counts as empty text, which contains no query but the empty one.
bool WarehouseLookupItem::matchesQuery(const QString &query) const
{
    return name.toLower().contains(query) || articleNumber.value_or(QString()).toLower().contains(query) ||
           barcode.value_or(QString()).toLower().contains(query) ||
           supplierName.value_or(QString()).toLower().contains(query);
}

WarehouseCatalogCategory WarehouseCatalogCategory::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseCatalogCategory"));
    return {r.requireString(QStringLiteral("id")), r.stringOr(QStringLiteral("name"), QStringLiteral("Sonstige"))};
}

WarehouseCatalog WarehouseCatalog::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseCatalog"));
    WarehouseCatalog c;
    c.categories = objectsOf(r, QStringLiteral("categories"), &WarehouseCatalogCategory::fromJson);
    c.items = objectsOf(r, QStringLiteral("items"), &WarehouseLookupItem::fromJson);
    c.stockTrackingEnabled = r.boolOr(QStringLiteral("stockTrackingEnabled"), true);
    return c;
}

// The function-local static is built on the first call and lives until the program ends, so
// callers may keep the reference. It is shared by all of them; copy it to change anything.
const WarehouseCatalog &WarehouseCatalog::empty()
{
    static const WarehouseCatalog e;
    return e;
}

// No key is required here: an article without an id reads with an empty one, unlike
// WarehouseLookupItem.
WarehouseArticleDetail WarehouseArticleDetail::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseArticleDetail"));
    WarehouseArticleDetail d;
    d.id = r.stringOr(QStringLiteral("id"));
    d.name = r.stringOr(QStringLiteral("name"));
    d.articleNumber = r.optString(QStringLiteral("articleNumber"));
    d.unit = r.stringOr(QStringLiteral("unit"));
    d.stock = r.doubleOr(QStringLiteral("stock"), 0);
    d.minStock = r.doubleOr(QStringLiteral("minStock"), 0);
    d.price = r.doubleOr(QStringLiteral("price"), 0);
    d.supplier = r.stringOr(QStringLiteral("supplier"));
    d.branch = r.stringOr(QStringLiteral("branch"));
    d.category = r.stringOr(QStringLiteral("category"));
    d.barcode = r.optString(QStringLiteral("barcode"));
    // The single barcode and the list are read independently; neither fills the other, and
    // duplicates in the list are kept.
    if (const auto list = r.optArray(QStringLiteral("barcodes"))) {
        for (const auto &v : *list)
            d.barcodes.append(jsonValueText(v));
    }
    d.isSellableViaPos = r.boolOr(QStringLiteral("isSellableViaPos"), false);
    // These stay optional so that a price not given differs from a price of 0. The tax is a whole
    // number here but a double in the lookup item.
    d.sellPrice = r.optDouble(QStringLiteral("sellPrice"));
    d.sellTax = r.optTruncated<qint64>(QStringLiteral("sellTax"));
    d.posCategory = r.optString(QStringLiteral("posCategory"));
    r.optDouble(QStringLiteral("defaultUnit"));  // checked, not kept
    return d;
}

WarehouseStockResult WarehouseStockResult::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseStockResult"));
    WarehouseStockResult s;
    s.name = r.stringOr(QStringLiteral("name"));
    s.previousStock = r.doubleOr(QStringLiteral("previousStock"), 0);
    s.newStock = r.doubleOr(QStringLiteral("newStock"), 0);
    r.optString(QStringLiteral("warehouseId"));  // checked, not kept
    r.optString(QStringLiteral("mode"));
    return s;
}

// id wins over value and name over label, by presence and not by content: an empty id still beats
// a filled value. An object with only value "kg" and label "Kilo" gives exactly those two. All
// four keys are read first, so the losing ones go through the reader as well.
WarehouseMetaOption WarehouseMetaOption::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseMetaOption"));
    const auto id = r.optString(QStringLiteral("id"));
    const auto value = r.optString(QStringLiteral("value"));
    const auto name = r.optString(QStringLiteral("name"));
    const auto label = r.optString(QStringLiteral("label"));
    return {id ? *id : value.value_or(QString()), name ? *name : label.value_or(QString())};
}

// A missing value becomes 0 and cannot be told from a real rate of 0.
WarehouseTaxOption WarehouseTaxOption::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseTaxOption"));
    return {r.optTruncated<qint64>(QStringLiteral("value")).value_or(0), r.stringOr(QStringLiteral("label"))};
}

WarehouseMeta WarehouseMeta::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseMeta"));
    WarehouseMeta m;
    m.suppliers = objectsOf(r, QStringLiteral("suppliers"), &WarehouseMetaOption::fromJson);
    m.categories = objectsOf(r, QStringLiteral("categories"), &WarehouseMetaOption::fromJson);
    m.branches = objectsOf(r, QStringLiteral("branches"), &WarehouseMetaOption::fromJson);
    m.units = objectsOf(r, QStringLiteral("units"), &WarehouseMetaOption::fromJson);
    m.posCategories = objectsOf(r, QStringLiteral("posCategories"), &WarehouseMetaOption::fromJson);
    m.taxRates = objectsOf(r, QStringLiteral("taxRates"), &WarehouseTaxOption::fromJson);
    return m;
}

const WarehouseMeta &WarehouseMeta::empty()
{
    static const WarehouseMeta e;
    return e;
}

// Filled by field order; id and name, or the two optional fields, could be swapped without a
// compile error.
WarehouseSearchHit WarehouseSearchHit::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WarehouseSearchHit"));
    return {r.stringOr(QStringLiteral("id")), r.stringOr(QStringLiteral("name")),
            r.optString(QStringLiteral("articleNumber")), r.optString(QStringLiteral("barcode"))};
}

}  // namespace velquarin
