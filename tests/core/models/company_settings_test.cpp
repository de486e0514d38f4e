/*
 * Pins down which JSON a company settings record accepts, which defaults missing fields get and
 * what the record writes back. Reading goes through CompanySettings::fromJson, which yields a
 * whole record or throws JsonFormatError; toJson then works on a record read that way. Reader and
 * writer are not symmetric: the customer card is read but not written, so it does not survive a
 * round trip.
 */
#include "models/company_settings.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

TEST(CompanySettingsRecord, ReadingRules)
{
    // Only the id is required; an optional field may be missing or null, but a value of the wrong
    // type fails the whole record. The rule reaches into the card too: a bonus of "15" as text is
    // refused, not converted.
    expectReadable<CompanySettings>({
        {"full record",
         R"({"id":"/company/1","companyName":"A","logoUrl":"l","website":"w","receiptFooterText":"f",
             "posAdminPin":"1234","heroImageUrl":"h","customerCard":{"enabled":true}})",
         true},
        {"only id", R"({"id":"c"})", true},
        {"all optional null",
         R"({"id":"c","companyName":null,"posAdminPin":null,"customerCard":null})", true},
        {"missing id", R"({"companyName":"A"})", false},
        {"null id", R"({"id":null})", false},
        {"pin as number", R"({"id":"c","posAdminPin":1234})", false},
        {"card not an object", R"({"id":"c","customerCard":true})", false},
        {"card flag as text", R"({"id":"c","customerCard":{"enabled":"yes"}})", false},
        {"bonus as text", R"({"id":"c","customerCard":{"internalBonusPercent":"15"}})", false},
    });
}

TEST(CompanySettingsRecord, ValuesAndDefaults)
{
    const auto full = CompanySettings::fromJson(obj(
        R"({"id":"/company/1","companyName":"Velquarin","posAdminPin":"1234",
            "customerCard":{"enabled":true,"internalGuestLabel":"Team","internalBonusPercent":15}})"));
    EXPECT_EQ(full.companyName, "Velquarin");
    EXPECT_EQ(full.posAdminPin, "1234");
    EXPECT_FALSE(full.logoUrl);
    ASSERT_TRUE(full.customerCard);
    EXPECT_TRUE(full.customerCard->enabled);
    EXPECT_EQ(full.customerCard->internalGuestLabel, "Team");
    EXPECT_DOUBLE_EQ(full.customerCard->internalBonusPercent, 15.0);

    // An empty card object still counts as a card and takes the default flag, label and bonus,
    // whereas a missing card leaves the field unset. Code that reads the card has to tell these
    // two apart.
    const auto emptyCard = CompanySettings::fromJson(obj(R"({"id":"c","customerCard":{}})"));
    ASSERT_TRUE(emptyCard.customerCard);
    EXPECT_EQ(*emptyCard.customerCard, CustomerCardSettings{});
    EXPECT_FALSE(CustomerCardSettings{}.enabled);
    EXPECT_EQ(CustomerCardSettings{}.internalGuestLabel, "Personal");
    EXPECT_DOUBLE_EQ(CustomerCardSettings{}.internalBonusPercent, 20.0);

    EXPECT_FALSE(CompanySettings::fromJson(obj(R"({"id":"c"})")).customerCard);
}

TEST(CompanySettingsRecord, WriterWritesSevenTextsWithNulls)
{
    const auto s = CompanySettings::fromJson(obj(R"({"id":"c","companyName":"A","customerCard":{}})"));
    const QJsonObject json = s.toJson();
    EXPECT_EQ(sortedKeys(json.keys()), sortedKeys({"id", "companyName", "logoUrl", "website", "receiptFooterText",
                                                   "posAdminPin", "heroImageUrl"}));
    EXPECT_TRUE(json.value("logoUrl").isNull());
    EXPECT_EQ(json.value("companyName").toString(), "A");
    // The card in the source record is lost on writing, so the copy equals a record that never had
    // one.
    EXPECT_EQ(CompanySettings::fromJson(json), CompanySettings::fromJson(obj(R"({"id":"c","companyName":"A"})")));
}
