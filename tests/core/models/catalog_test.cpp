/*
 * Checks how the product catalogue is read from JSON and written again. Single records are strict:
 * a missing required key or a wrong type fails the record. The catalogue around them is lenient,
 * so an entry it cannot read is dropped and noted in unreadable while the readable ones stay. The
 * later tests fix the defaults and the keys the writers put out, because a written product does
 * not mirror all that was read.
 */
#include "models/catalog.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

TEST(CatalogRecords, ReadingRules)
{
    // Whole counts are judged by value, not by spelling: a depositQuantity of 2.0 reads, 1.5
    // fails. A null depositKind counts as not given, and one wrong entry inside sides or
    // sideGroups fails the whole product.
    expectReadable<Product>({
        {"minimal", R"({"id":"p","name":"Cola","price":4,"tax":20,"category":"c"})", true},
        {"full",
         R"({"id":"p","name":"Burger","shortLabel":"B","color":"#f00","price":14.5,"tax":10,"category":"c",
             "isDepositArticle":false,"depositKind":null,"depositProductId":"d","depositQuantity":2.0,"isActive":true,
             "sides":["s1"],"sideGroups":[{"id":"g","name":"G"}],"image":"i","description":"d","isPriceFlexible":true})",
         true},
        {"missing price", R"({"id":"p","name":"n","tax":20,"category":"c"})", false},
        {"price as text", R"({"id":"p","name":"n","price":"4","tax":20,"category":"c"})", false},
        {"side id not a text", R"({"id":"p","name":"n","price":4,"tax":20,"category":"c","sides":[3]})", false},
        {"deposit quantity 1.5", R"({"id":"p","name":"n","price":4,"tax":20,"category":"c","depositQuantity":1.5})",
         false},
        {"side group entry not an object", R"({"id":"p","name":"n","price":4,"tax":20,"category":"c","sideGroups":[1]})",
         false},
    });
    expectReadable<Category>({
        {"minimal", R"({"id":"c","name":"n"})", true},
        {"position 2.0", R"({"id":"c","name":"n","position":2.0})", true},
        {"position 2.5", R"({"id":"c","name":"n","position":2.5})", false},
        {"missing name", R"({"id":"c"})", false},
    });
    // An empty categoryIds list is enough, but the key itself must be there.
    expectReadable<MetaCategory>({
        {"minimal", R"({"id":"m","name":"n","categoryIds":[]})", true},
        {"missing categoryIds", R"({"id":"m","name":"n"})", false},
        {"category id not a text", R"({"id":"m","name":"n","categoryIds":[1]})", false},
    });
    expectReadable<Side>({
        {"minimal", R"({"id":"s","name":"n","price":1,"tax":10})", true},
        {"sub-option without name", R"({"id":"s","name":"n","price":1,"tax":10,"subOptions":[{"id":"o"}]})", false},
        {"missing tax", R"({"id":"s","name":"n","price":1})", false},
    });
    // The leniency covers entries, not the list that holds them: products missing or given as an
    // object fails the catalogue, while a product with only an id merely drops out.
    expectReadable<CatalogData>({
        {"without meta and sides", R"({"categories":[],"products":[]})", true},
        {"without products", R"({"categories":[]})", false},
        {"products not a list", R"({"categories":[],"products":{}})", false},
        {"a bad product is left out, not the catalogue", R"({"categories":[],"products":[{"id":"p"}]})", true},
    });
}

// One record the till cannot read costs that record: it is left out and
// named by its kind and name, the rest is offered.
TEST(CatalogRecords, AnUnreadableRecordIsLeftOutAndNamed)
{
    // Suppen fails on its position 2.5, Bruschetta and Pommes on a price given as text, Speisen on
    // its missing categoryIds, and the bare 4 is no object at all. Only Vorspeisen and
    // Tomatensuppe are left.
    const CatalogData c = CatalogData::fromJson(obj(R"({
        "categories":[{"id":"/category/a","name":"Vorspeisen"},{"id":"/category/b","name":"Suppen","position":2.5}],
        "products":[{"id":"/product/1","name":"Tomatensuppe","price":5,"tax":10,"category":"/category/a"},
                    {"id":"/product/2","name":"Bruschetta","price":"6,50","tax":10,"category":"/category/a"},
                    {"id":"/product/3","price":1e13,"tax":10,"category":"/category/a"}, 4],
        "metaCategories":[{"id":"/meta/1","name":"Speisen"}],
        "sides":[{"id":"/side/1","name":"Pommes","price":"x","tax":10}]})"));
    EXPECT_EQ(c.categories.size(), 1u);
    // Must stop the test here, since front() on an empty list is undefined.
    ASSERT_EQ(c.products.size(), 1u);
    EXPECT_EQ(c.products.front().name, "Tomatensuppe");
    EXPECT_TRUE(c.metaCategories.empty());
    EXPECT_TRUE(c.sides.empty());
    QStringList named;
    for (const UnreadableRecord &r : c.unreadable) {
        named << r.text;
        EXPECT_FALSE(r.finding.isEmpty()) << r.text.toStdString();
    }
    // The comparison depends on order: categories, products, meta categories, then sides, each in
    // list order. A record is named by its name, failing that by its id as with /product/3, and
    // failing both as an Eintrag with a number.
    EXPECT_EQ(named, (QStringList{"Kategorie Suppen nicht lesbar", "Produkt Bruschetta nicht lesbar",
                                  "Produkt /product/3 nicht lesbar", "Produkt Eintrag 4 nicht lesbar",
                                  "Oberkategorie Speisen nicht lesbar", "Beilage Pommes nicht lesbar"}));
}

TEST(CatalogRecords, SidesAndGroupsDefaults)
{
    // hasSides follows the content, not the key: an empty list is kept as a present list, yet
    // hasSides stays false.
    const auto withEmpty = Product::fromJson(obj(R"({"id":"p","name":"n","price":4,"tax":20,"category":"c","sides":[]})"));
    EXPECT_FALSE(withEmpty.hasSides);
    ASSERT_TRUE(withEmpty.sides);
    EXPECT_TRUE(withEmpty.sides->isEmpty());

    // A null sideGroups reads like a missing one, so both optionals stay unset rather than
    // becoming empty lists.
    const auto without = Product::fromJson(obj(R"({"id":"p","name":"n","price":4,"tax":20,"category":"c","sideGroups":null})"));
    EXPECT_FALSE(without.hasSides);
    EXPECT_FALSE(without.sides);
    EXPECT_FALSE(without.sideGroups);
    EXPECT_TRUE(without.isActive);
    EXPECT_FALSE(without.isPriceFlexible);

    const auto grouped = Product::fromJson(
        obj(R"({"id":"p","name":"n","price":4,"tax":20,"category":"c","sides":["a"],"sideGroups":[{"id":"g","name":"G"}]})"));
    EXPECT_TRUE(grouped.hasSides);
    ASSERT_EQ(grouped.sideGroups->size(), 1u);
    // A group with only id and name allows no pick or one: minSelect 0, maxSelect 1, not required.
    const SideGroup &g = grouped.sideGroups->front();
    EXPECT_EQ(g.minSelect, 0);
    EXPECT_EQ(g.maxSelect, 1);
    EXPECT_FALSE(g.required);
    EXPECT_TRUE(g.sides.isEmpty());

    const auto side = Side::fromJson(
        obj(R"({"id":"s","name":"n","price":1,"tax":10,"subOptions":[{"id":"o","name":"O"}],"subOptionsSelectMode":"single"})"));
    EXPECT_TRUE(side.isSingleSelect());
    EXPECT_TRUE(side.hasSubOptions());
    // An empty subOptions list counts as having none, the same rule as for a product's sides.
    EXPECT_FALSE(Side::fromJson(obj(R"({"id":"s","name":"n","price":1,"tax":10,"subOptions":[]})")).hasSubOptions());
}

TEST(CatalogRecords, WritersKeySets)
{
    // The ids in sides do not come back out of toJson; the product writes only hasSides, so
    // reading its own output would lose them. Both key lists are sorted so that the order written
    // here does not matter.
    const auto p = Product::fromJson(obj(R"({"id":"p","name":"n","price":4,"tax":20,"category":"c","sides":["a"]})"));
    const QJsonObject pj = p.toJson();
    EXPECT_EQ(sortedKeys(pj.keys()),
              sortedKeys({"id", "name", "shortLabel", "color", "price", "tax", "category", "isDepositArticle",
                          "depositKind", "depositProductId", "depositQuantity", "isActive", "hasSides", "image",
                          "description", "isPriceFlexible"}));
    // A product writes an unset field as null and keeps its key, whereas a plain Side below leaves
    // its unset fields out.
    EXPECT_TRUE(pj.value("image").isNull());
    EXPECT_TRUE(pj.value("hasSides").toBool());

    EXPECT_EQ(sortedKeys(Category::fromJson(obj(R"({"id":"c","name":"n"})")).toJson().keys()),
              sortedKeys({"id", "name", "icon", "color", "position", "isActive", "defaultCourseSequenceId",
                          "isQuickSection"}));
    EXPECT_EQ(sortedKeys(MetaCategory::fromJson(obj(R"({"id":"m","name":"n","categoryIds":["c"]})")).toJson().keys()),
              sortedKeys({"id", "name", "icon", "color", "categoryIds", "position", "isActive"}));
    EXPECT_EQ(sortedKeys(Side::fromJson(obj(R"({"id":"s","name":"n","price":1,"tax":10})")).toJson().keys()),
              sortedKeys({"id", "name", "price", "tax"}));
    EXPECT_EQ(sortedKeys(SideGroup::fromJson(obj(R"({"id":"g","name":"G"})")).toJson().keys()),
              sortedKeys({"id", "name", "required", "minSelect", "maxSelect", "sides"}));
    EXPECT_EQ(sortedKeys(SideSubOption::fromJson(obj(R"({"id":"o","name":"O"})")).toJson().keys()),
              sortedKeys({"id", "name"}));

    // Sets the optional fields that the minimal side above leaves out of its JSON, so the round
    // trip shows that they are written when set and read back unchanged.
    const auto side = Side::fromJson(obj(
        R"({"id":"s","name":"n","price":1,"tax":10,"priceModifier":0.5,"subOptions":[{"id":"o","name":"O","priceModifier":1}],
            "subOptionsSelectMode":"single","subOptionsFreeQuantity":1,"groupName":"G"})"));
    EXPECT_EQ(Side::fromJson(side.toJson()), side);
}
