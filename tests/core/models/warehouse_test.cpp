/*
 * Checks how warehouse articles, stock results, selection options and the catalog are read from
 * JSON, and how an article is matched against a search text. The reading rules come first as
 * tables of accepted and refused records; the tests after them pin down defaults, number
 * conversions and which list entries are skipped.
 */
#include "models/warehouse.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

TEST(WarehouseRecords, ReadingRules)
{
    expectReadable<WarehouseLookupItem>({
        {"minimal", R"({"id":"w","name":"Öl"})", true},
        {"missing name", R"({"id":"w"})", false},
        {"stock as text", R"({"id":"w","name":"n","stock":"3"})", false},
        {"available as number", R"({"id":"w","name":"n","available":1})", false},
    });
    // An article detail may be entirely empty, but a key that is present must have the right type:
    // a unit of 1.0 is accepted, the text "1" is not.
    expectReadable<WarehouseArticleDetail>({
        {"empty", "{}", true},
        {"default unit number", R"({"defaultUnit":1.0})", true},
        {"default unit text", R"({"defaultUnit":"1"})", false},
        {"barcodes not a list", R"({"barcodes":"123"})", false},
    });
    expectReadable<WarehouseStockResult>({
        {"empty", "{}", true},
        {"mode as number", R"({"mode":1})", false},
    });
    expectReadable<WarehouseMetaOption>({
        {"value and label", R"({"value":"v","label":"l"})", true},
        {"id as number", R"({"id":1})", false},
    });
    expectReadable<WarehouseCatalogCategory>({
        {"without name", R"({"id":"c"})", true},
        {"without id", R"({"name":"c"})", false},
    });
}

TEST(WarehouseRecords, DefaultsAndConversions)
{
    const auto item = WarehouseLookupItem::fromJson(obj(R"({"id":"w","name":"n"})"));
    EXPECT_EQ(item.posCategory, "/category/__shop__");
    EXPECT_FALSE(item.available);
    EXPECT_EQ(item.unit, "");
    EXPECT_EQ(item.sellPrice, 0);

    // Entries that are not objects (3, null, "x") are skipped. An object without a required key is
    // not: an item lacking its name fails the whole catalog, as the last check on it shows.
    const auto catalog = WarehouseCatalog::fromJson(obj(R"({"categories":[{"id":"c"},3],"items":[{"id":"w","name":"n"},null,"x"]})"));
    EXPECT_TRUE(catalog.stockTrackingEnabled);
    ASSERT_EQ(catalog.categories.size(), 1u);
    EXPECT_EQ(catalog.categories[0].name, "Sonstige");
    EXPECT_EQ(catalog.items.size(), 1u);
    EXPECT_THROW(WarehouseCatalog::fromJson(obj(R"({"items":[{"id":"w"}]})")), JsonFormatError);

    const auto detail = WarehouseArticleDetail::fromJson(obj(R"({"barcodes":["a",4006381333931,1.5],"sellTax":19.9})"));
    // Numeric barcodes become text with all their digits and no exponent, while the tax of 19.9 is
    // cut to 19.
    EXPECT_EQ(detail.barcodes, QStringList({"a", "4006381333931", "1.5"}));
    EXPECT_EQ(detail.sellTax, 19);
    // An absent price stays unset here, whereas the lookup item above reads it as 0.
    EXPECT_FALSE(detail.sellPrice);

    const auto meta = WarehouseMeta::fromJson(obj(
        R"({"suppliers":[{"id":"s","name":"S","value":"x","label":"y"},{"value":"v","label":"l"},{}],"taxRates":[{"value":20.0,"label":"20 %"},7]})"));
    ASSERT_EQ(meta.suppliers.size(), 3u);
    // id and name win over value and label, which only step in where the former are absent. An
    // empty object still yields an option, with both texts empty.
    EXPECT_EQ(meta.suppliers[0], (WarehouseMetaOption{"s", "S"}));
    EXPECT_EQ(meta.suppliers[1], (WarehouseMetaOption{"v", "l"}));
    EXPECT_EQ(meta.suppliers[2], (WarehouseMetaOption{"", ""}));
    ASSERT_EQ(meta.taxRates.size(), 1u);
    EXPECT_EQ(meta.taxRates[0].value, 20);
    EXPECT_TRUE(meta.units.empty());
}

TEST(WarehouseRecords, MatchesQuery)
{
    const auto item = WarehouseLookupItem::fromJson(
        obj(R"({"id":"w","name":"Kürbiskernöl","articleNumber":"F-2001","supplierName":"Feinkost Steiner"})"));
    // Name, article number and supplier are each searched for the text as a part, in lower case:
    // "f-20" is found in "F-2001". An empty query matches.
    EXPECT_TRUE(item.matchesQuery("kern"));
    EXPECT_TRUE(item.matchesQuery("f-20"));
    EXPECT_TRUE(item.matchesQuery("steiner"));
    EXPECT_TRUE(item.matchesQuery(""));
    EXPECT_FALSE(item.matchesQuery("Kern"));  // callers lower-case the query
    EXPECT_FALSE(item.matchesQuery("123"));
}
