/*
 * Checks that a customer reads even from an empty object, as long as the fields that are present
 * have the right type, and that the display name and one-line address are assembled from whatever
 * parts exist. Both tests build the record through Customer::fromJson; the second then asks it for
 * the two derived strings.
 */
#include "models/customer.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

TEST(CustomerRecord, ReadingRules)
{
    expectReadable<Customer>({
        {"empty object", "{}", true},
        {"full",
         R"({"id":"c","type":"business","companyName":"A","title":"Dr.","firstName":"F","lastName":"L","street":"S",
             "houseNumber":"1","zip":"1010","city":"Wien","email":"e","notes":"n","country":"AT","phone":"1",
             "taxId":"t","vatId":"v"})",
         true},
        {"zip as number", R"({"zip":1010})", false},
        {"phone as number", R"({"phone":123})", false},
        {"email as list", R"({"email":[]})", false},
    });
    const auto c = Customer::fromJson(obj("{}"));
    EXPECT_EQ(c.type, "private");
    EXPECT_EQ(c.id, "");
    EXPECT_FALSE(c.email);
}

TEST(CustomerRecord, DisplayNameAndAddress)
{
    struct Case {
        const char *json;
        const char *displayName;
        const char *address;
    };
    // A business without a company name shows the fallback "Firma", but an empty name is taken as
    // it stands. Blank parts leave no stray space or comma: "Gasse" with an empty house number
    // stays "Gasse".
    const std::vector<Case> cases{
        {R"({"type":"business"})", "Firma", ""},
        {R"({"type":"business","companyName":""})", "", ""},
        {R"({"lastName":"Huber"})", "Huber", ""},
        {R"({"title":"Dr.","firstName":"Stefan","lastName":"Gruber"})", "Dr. Stefan Gruber", ""},
        {R"({"firstName":"","lastName":"Huber","street":"Gasse","houseNumber":""})", "Huber", "Gasse"},
        {R"({"city":"Wien"})", "", "Wien"},
        {R"({"zip":"1010"})", "", "1010"},
        {R"({"street":"Gasse","houseNumber":"3","zip":"1010","city":"Wien"})", "", "Gasse 3, 1010 Wien"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto customer = Customer::fromJson(obj(c.json));
        EXPECT_EQ(customer.displayName(), c.displayName);
        EXPECT_EQ(customer.fullAddress(), c.address);
    }
}
