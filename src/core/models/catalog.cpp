/*
 * Reads the sales catalogue from JSON and writes its single records back. CatalogData::fromJson is
 * the entry point: it runs each list through readEach with the fromJson of the matching type, and
 * all lists add their failures to one shared unreadable list. Sub-options are read through Side,
 * and side groups through Product. Side, SideSubOption and SideGroup leave absent optional fields
 * out when written, while Product, Category and MetaCategory write them as null.
 */
#include "models/catalog.h"

#include "models/json_lists.h"
#include "utils/json_reader.h"

#include <QJsonArray>

namespace velquarin {

SideSubOption SideSubOption::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("SideSubOption"));
    // The values fill the struct by position, so their order must follow the member order in the
    // header. The price modifier may be missing, unlike the price of a cart's sub-option.
    return {r.requireString(QStringLiteral("id")), r.requireString(QStringLiteral("name")),
            r.optDouble(QStringLiteral("priceModifier"))};
}

QJsonObject SideSubOption::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    insertIfPresent(o, QStringLiteral("priceModifier"), priceModifier);
    return o;
}

Side Side::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Side"));
    Side s;
    s.id = r.requireString(QStringLiteral("id"));
    s.name = r.requireString(QStringLiteral("name"));
    s.price = r.requireDouble(QStringLiteral("price"));
    s.tax = r.requireDouble(QStringLiteral("tax"));
    // A missing modifier stays absent and is not turned into 0, so toJson can leave the key out
    // again.
    s.priceModifier = r.optDouble(QStringLiteral("priceModifier"));
    s.subOptions = r.optList<SideSubOption>(QStringLiteral("subOptions"), &SideSubOption::fromJson);
    s.subOptionsSelectMode = r.optString(QStringLiteral("subOptionsSelectMode"));
    s.subOptionsFreeQuantity = r.optInt(QStringLiteral("subOptionsFreeQuantity"));
    s.groupName = r.optString(QStringLiteral("groupName"));
    return s;
}

QJsonObject Side::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("price"), price},
                  {QStringLiteral("tax"), tax}};
    insertIfPresent(o, QStringLiteral("priceModifier"), priceModifier);
    insertIfPresent(o, QStringLiteral("subOptions"), subOptions);
    insertIfPresent(o, QStringLiteral("subOptionsSelectMode"), subOptionsSelectMode);
    insertIfPresent(o, QStringLiteral("subOptionsFreeQuantity"), subOptionsFreeQuantity);
    insertIfPresent(o, QStringLiteral("groupName"), groupName);
    return o;
}

SideGroup SideGroup::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("SideGroup"));
    SideGroup g;
    g.id = r.requireString(QStringLiteral("id"));
    g.name = r.requireString(QStringLiteral("name"));
    // The defaults here repeat those of the struct: a group sent without limits is voluntary and
    // allows one choice, with minSelect 0 and maxSelect 1. Change both places together.
    g.required = r.boolOr(QStringLiteral("required"), false);
    g.minSelect = r.intOr(QStringLiteral("minSelect"), 0);
    g.maxSelect = r.intOr(QStringLiteral("maxSelect"), 1);
    g.freeQuantity = r.optInt(QStringLiteral("freeQuantity"));
    g.pricePerExtra = r.optDouble(QStringLiteral("pricePerExtra"));
    // A missing list and an empty one both end as an empty list, so the difference is lost: toJson
    // then writes "sides" as an empty array in either case.
    g.sides = optTextList(r, QStringLiteral("sides")).value_or(QStringList{});
    g.position = r.optInt(QStringLiteral("position"));
    return g;
}

QJsonObject SideGroup::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("required"), required},
                  {QStringLiteral("minSelect"), minSelect},
                  {QStringLiteral("maxSelect"), maxSelect},
                  {QStringLiteral("sides"), QJsonArray::fromStringList(sides)}};
    // The limits above are written even when they hold defaults; only these three fields can be
    // left out.
    insertIfPresent(o, QStringLiteral("freeQuantity"), freeQuantity);
    insertIfPresent(o, QStringLiteral("pricePerExtra"), pricePerExtra);
    insertIfPresent(o, QStringLiteral("position"), position);
    return o;
}

Product Product::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Product"));
    Product p;
    p.id = r.requireString(QStringLiteral("id"));
    p.name = r.requireString(QStringLiteral("name"));
    p.shortLabel = r.optString(QStringLiteral("shortLabel"));
    p.color = r.optString(QStringLiteral("color"));
    p.price = r.requireDouble(QStringLiteral("price"));
    p.tax = r.requireDouble(QStringLiteral("tax"));
    p.category = r.requireString(QStringLiteral("category"));
    p.isDepositArticle = r.boolOr(QStringLiteral("isDepositArticle"), false);
    p.depositKind = r.optString(QStringLiteral("depositKind"));
    p.depositProductId = r.optString(QStringLiteral("depositProductId"));
    p.depositQuantity = r.optInt(QStringLiteral("depositQuantity"));
    // A product counts as active unless the server says otherwise, so leaving the key out does not
    // hide it.
    p.isActive = r.boolOr(QStringLiteral("isActive"), true);
    p.sides = optTextList(r, QStringLiteral("sides"));
    // Must come after sides has been read, since it is worked out from that list and not from a
    // "hasSides" key in the JSON. A missing list and an empty one both give false, and one id
    // gives true. Side groups have no influence on it.
    p.hasSides = p.sides && !p.sides->isEmpty();
    p.sideGroups = r.optList<SideGroup>(QStringLiteral("sideGroups"), &SideGroup::fromJson);
    p.image = r.optString(QStringLiteral("image"));
    p.description = r.optString(QStringLiteral("description"));
    p.isPriceFlexible = r.boolOr(QStringLiteral("isPriceFlexible"), false);
    return p;
}

// The result is not a full copy of the product. It carries hasSides but neither the ids nor the
// groups behind it, and fromJson ignores that key. A product with two sides is written with
// hasSides true, yet reading that JSON back gives false and no sides.
QJsonObject Product::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("shortLabel"), toJsonOrNull(shortLabel)},
        {QStringLiteral("color"), toJsonOrNull(color)},
        {QStringLiteral("price"), price},
        {QStringLiteral("tax"), tax},
        {QStringLiteral("category"), category},
        {QStringLiteral("isDepositArticle"), isDepositArticle},
        {QStringLiteral("depositKind"), toJsonOrNull(depositKind)},
        {QStringLiteral("depositProductId"), toJsonOrNull(depositProductId)},
        {QStringLiteral("depositQuantity"), toJsonOrNull(depositQuantity)},
        {QStringLiteral("isActive"), isActive},
        {QStringLiteral("hasSides"), hasSides},
        {QStringLiteral("image"), toJsonOrNull(image)},
        {QStringLiteral("description"), toJsonOrNull(description)},
        {QStringLiteral("isPriceFlexible"), isPriceFlexible},
    };
}

Category Category::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Category"));
    Category c;
    c.id = r.requireString(QStringLiteral("id"));
    c.name = r.requireString(QStringLiteral("name"));
    c.icon = r.optString(QStringLiteral("icon"));
    c.color = r.optString(QStringLiteral("color"));
    // Categories sent without a position all get 0, so the position alone need not give a unique
    // order.
    c.position = r.intOr(QStringLiteral("position"), 0);
    c.isActive = r.boolOr(QStringLiteral("isActive"), true);
    c.defaultCourseSequenceId = r.optString(QStringLiteral("defaultCourseSequenceId"));
    c.isQuickSection = r.boolOr(QStringLiteral("isQuickSection"), false);
    return c;
}

// Absent icon, color and course sequence appear as null instead of being left out, so the set of
// keys is the same for every category.
QJsonObject Category::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("icon"), toJsonOrNull(icon)},
        {QStringLiteral("color"), toJsonOrNull(color)},
        {QStringLiteral("position"), position},
        {QStringLiteral("isActive"), isActive},
        {QStringLiteral("defaultCourseSequenceId"), toJsonOrNull(defaultCourseSequenceId)},
        {QStringLiteral("isQuickSection"), isQuickSection},
    };
}

MetaCategory MetaCategory::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("MetaCategory"));
    MetaCategory m;
    m.id = r.requireString(QStringLiteral("id"));
    m.name = r.requireString(QStringLiteral("name"));
    m.icon = r.optString(QStringLiteral("icon"));
    m.color = r.optString(QStringLiteral("color"));
    // The ids are required here, whereas SideGroup accepts a missing list. Within a catalogue, a
    // group that fails on this is dropped and named, and the others are kept.
    m.categoryIds = requireTextList(r, QStringLiteral("categoryIds"));
    m.position = r.intOr(QStringLiteral("position"), 0);
    m.isActive = r.boolOr(QStringLiteral("isActive"), true);
    return m;
}

QJsonObject MetaCategory::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("icon"), toJsonOrNull(icon)},
        {QStringLiteral("color"), toJsonOrNull(color)},
        {QStringLiteral("categoryIds"), QJsonArray::fromStringList(categoryIds)},
        {QStringLiteral("position"), position},
        {QStringLiteral("isActive"), isActive},
    };
}

// Reads categories and products as required lists, and meta-categories and sides as optional ones.
// The four kinds are not checked against each other here: a product may name a category that is
// not in the list or was left out as unreadable.
CatalogData CatalogData::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CatalogData"));
    CatalogData c;
    // One record that does not read costs that record, named by its kind and
    // name as the till shows them.
    const auto naming = [](const char *kind) {
        // Builds one naming function for each list. The kind is captured as a pointer by value,
        // which stays valid after the outer lambda returns because the callers pass string
        // literals.
        return [kind](qsizetype i, const QJsonObject &raw) {
            // Both places are filled by a single arg call, so a record name that itself contains
            // "%1" is not replaced a second time. With the kind "Produkt" and the name "Cola" the
            // text is "Produkt Cola nicht lesbar".
            return QStringLiteral("%1 %2 nicht lesbar").arg(QLatin1String(kind), recordName(raw, i, recordText(raw, "name")));
        };
    };
    // The four calls share c.unreadable, so their order here decides the order of kinds in it:
    // categories, products, meta-categories, then sides.
    c.categories = readEach(r.requireArray(QStringLiteral("categories")), &Category::fromJson, naming("Kategorie"), c.unreadable);
    c.products = readEach(r.requireArray(QStringLiteral("products")), &Product::fromJson, naming("Produkt"), c.unreadable);
    // Without this key the list stays empty and nothing is noted as unreadable; the same holds for
    // the sides below.
    if (const auto metas = r.optArray(QStringLiteral("metaCategories")))
        c.metaCategories = readEach(*metas, &MetaCategory::fromJson, naming("Oberkategorie"), c.unreadable);
    if (const auto sides = r.optArray(QStringLiteral("sides")))
        c.sides = readEach(*sides, &Side::fromJson, naming("Beilage"), c.unreadable);
    return c;
}

}  // namespace velquarin
