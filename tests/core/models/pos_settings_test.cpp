/*
 * Checks reading and writing of the till's settings together with the kitchen and bar printer
 * nested in them. The first test covers which JSON is accepted, the second the values filled in
 * for absent keys, and the third that a written record has the full set of keys and reads back as
 * an equal one.
 */
#include "models/pos_settings.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

TEST(POSSettingsRecord, ReadingRules)
{
    // branchId and monitorEnabled are enough for a readable record. A printer may be absent, but
    // one that is present and malformed fails the whole settings record.
    expectReadable<POSSettings>({
        {"full record",
         R"({"id":"s","branchId":"/branch/1","monitorEnabled":false,"orderOutputMode":"both",
             "kitchenPrinter":{"id":"k","name":"Küche","ipAddress":"10.0.0.5","model":"tm-m20ii","port":9101},
             "barPrinter":{"id":"b","name":"Bar","ipAddress":"10.0.0.6"},"erpEnabled":true})",
         true},
        {"only required", R"({"branchId":"1","monitorEnabled":true})", true},
        {"erp null", R"({"branchId":"1","monitorEnabled":true,"erpEnabled":null})", true},
        {"missing monitorEnabled", R"({"branchId":"1","orderOutputMode":"both"})", false},
        {"missing branchId", R"({"monitorEnabled":true})", false},
        {"monitor flag as text", R"({"branchId":"1","monitorEnabled":"true"})", false},
        {"printer without name", R"({"branchId":"1","monitorEnabled":true,"kitchenPrinter":{"id":"k","ipAddress":"x"}})",
         false},
        {"port as text", R"({"branchId":"1","monitorEnabled":true,"barPrinter":{"id":"b","name":"n","ipAddress":"x","port":"9100"}})",
         false},
        {"printer not an object", R"({"branchId":"1","monitorEnabled":true,"barPrinter":"x"})", false},
    });
}

TEST(POSSettingsRecord, PrinterDefaultsAndNumericPort)
{
    const auto s = POSSettings::fromJson(obj(
        R"({"branchId":"1","monitorEnabled":true,"kitchenPrinter":{"id":"k","name":"K","ipAddress":"1.2.3.4"},
            "barPrinter":{"id":"b","name":"B","ipAddress":"1.2.3.5","port":9100.0},"erpEnabled":null})"));
    // An assertion that ends the test, because the lines below dereference the optional.
    ASSERT_TRUE(s.kitchenPrinter);
    EXPECT_EQ(s.kitchenPrinter->model, "tm-m30");
    EXPECT_EQ(s.kitchenPrinter->port, 9100);
    EXPECT_EQ(s.barPrinter->port, 9100);
    EXPECT_FALSE(s.erpEnabled);
    EXPECT_FALSE(s.isFallback);
    // A fractional port is cut, not rounded: 9101.7 becomes 9101.
    EXPECT_EQ(PrinterInfo::fromJson(obj(R"({"id":"k","name":"K","ipAddress":"x","port":9101.7})")).port, 9101);
}

TEST(POSSettingsRecord, WriterWritesAllKeysWithNulls)
{
    const auto s = POSSettings::fromJson(obj(
        R"({"branchId":"1","monitorEnabled":true,"kitchenPrinter":{"id":"k","name":"K","ipAddress":"1.2.3.4"}})"));
    const QJsonObject json = s.toJson();
    EXPECT_EQ(sortedKeys(json.keys()), sortedKeys({"id", "branchId", "monitorEnabled", "orderOutputMode",
                                                   "kitchenPrinter", "barPrinter", "erpEnabled"}));
    // An absent key would give an Undefined value, for which isNull() is false, so this proves
    // that the key is written with null.
    EXPECT_TRUE(json.value("barPrinter").isNull());
    EXPECT_EQ(sortedKeys(json.value("kitchenPrinter").toObject().keys()),
              sortedKeys({"id", "name", "ipAddress", "model", "port"}));
    // The nulls written for unset values must read back as unset, or the two records would differ.
    EXPECT_EQ(POSSettings::fromJson(json), s);
}
