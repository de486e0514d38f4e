/*
 * Checks how the till loads the settings of a branch, first through the service and then through
 * the two providers that keep its results. A load sends a GET with the prefixed branch id; a good
 * answer becomes the settings, while the failures tried here give defaults marked by isFallback
 * instead of an exception. The requests recorded by the server are the evidence for what was sent
 * and, in the provider tests, for what was kept.
 */
#include "providers/pos_settings_providers.h"
#include "services/pos_settings_service.h"

#include "support/dev_server_fixture.h"
#include "support/log_capture.h"

using namespace velquarin;
using velquarin::test::await;

namespace {

class POSSettingsServiceTest : public test::DevServerTest {
protected:
    POSSettings load(const QString &branchId)
    {
        return await(context().posSettingsService().loadSettings(BranchId::from(branchId)));
    }
    // Gives one id per recorded settings request, decoded so that tests compare the id itself
    // rather than its encoding.
    QStringList requestedBranchIds() const
    {
        QStringList out;
        for (const auto &r : m_server->received("GET", "/api/pos/settings"))
            out.append(QUrlQuery(r.query).queryItemValue("branchId", QUrl::FullyDecoded));
        return out;
    }
};

TEST_F(POSSettingsServiceTest, BranchIdWithAndWithoutPrefixAsksForThePrefixedIdEncoded)
{
    const auto bare = load("1");
    const auto prefixed = load("/branch/1");
    EXPECT_EQ(requestedBranchIds(), QStringList({"/branch/1", "/branch/1"}));
    // The id travels percent-encoded, not pasted into the query.
    ASSERT_FALSE(m_server->received("GET", "/api/pos/settings").empty()) << "the till sent no such request";
    EXPECT_EQ(m_server->received("GET", "/api/pos/settings").first().query, "branchId=%2Fbranch%2F1");
    EXPECT_EQ(bare, prefixed);
    EXPECT_FALSE(bare.isFallback);
    EXPECT_EQ(bare.orderOutputMode, "both");
    ASSERT_TRUE(bare.kitchenPrinter);
    EXPECT_EQ(bare.kitchenPrinter->port, test::standInPort(9101));  // the seed's, kept off the demo
    ASSERT_TRUE(bare.barPrinter);
    EXPECT_EQ(bare.barPrinter->port, test::standInPort(9102));
    EXPECT_TRUE(bare.erpEnabled);
}

TEST_F(POSSettingsServiceTest, IdsWithQueryCharactersStayOneValue)
{
    // Pasted in raw, the & would start a second branchId parameter and the first would read as
    // "/branch/7". Encoded, the whole text stays one value.
    load("7&branchId=/branch/1");
    EXPECT_EQ(requestedBranchIds(), QStringList({"/branch/7&branchId=/branch/1"}));
}

TEST_F(POSSettingsServiceTest, FailuresGiveTheMarkedFallbackWithTheIdAsPassed)
{
    struct Case {
        const char *name;
        dev::DevReply reply;
    };
    // Each reply fails differently: an error status, a success status other than 200, a missing
    // required field, a flaw inside a nested object, and a body that is no object.
    const std::vector<Case> cases{
        {"404", dev::DevReply::error(404, "none")},
        {"201", dev::DevReply::json(QJsonObject{{"branchId", "/branch/9"}, {"monitorEnabled", false}}, 201)},
        {"no monitorEnabled", dev::DevReply::json(QJsonObject{{"branchId", "/branch/9"}, {"orderOutputMode", "both"}})},
        {"printer without name",
         dev::DevReply::json(QJsonObject{{"branchId", "/branch/9"},
                                         {"monitorEnabled", false},
                                         {"kitchenPrinter", QJsonObject{{"id", "k"}, {"ipAddress", "x"}}},
                                         {"barPrinter", QJsonObject{{"id", "b"}, {"name", "B"}, {"ipAddress", "y"}}}})},
        {"a list", dev::DevReply::json(QJsonArray{})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        server().injectReply("GET", "/api/pos/settings", c.reply);
        const auto s = load("9");
        EXPECT_TRUE(s.isFallback);
        EXPECT_EQ(s.branchId, BranchId::from(u"9"));
        // Two of the replies say false here, so true shows that the defaults were used and not the
        // body.
        EXPECT_TRUE(s.monitorEnabled);
        EXPECT_FALSE(s.erpEnabled);
        // A body is taken whole or not at all: the bar printer in the "printer without name" case
        // is complete, yet it is not kept.
        EXPECT_FALSE(s.kitchenPrinter || s.barPrinter || s.orderOutputMode || s.id);
        EXPECT_TRUE(log.contains("[POSSettingsService] ❌ Error loading settings: "));
        EXPECT_TRUE(log.contains("[POSSettingsService] Using fallback defaults (monitor enabled)"));
    }
}

TEST_F(POSSettingsServiceTest, LogLinesOfASuccessfulLoad)
{
    test::LogCapture log;
    // The id is logged as it was passed, but the logged path shows it prefixed and encoded.
    load("2");
    EXPECT_TRUE(log.contains("[POSSettingsService] Loading settings for branchId: 2"));
    EXPECT_TRUE(log.contains("[POSSettingsService] Fetching from: /api/pos/settings?branchId=%2Fbranch%2F2"));
    EXPECT_TRUE(log.contains("[POSSettingsService] Response status: 200"));
    EXPECT_TRUE(log.contains("[POSSettingsService] ✅ Loaded settings: monitorEnabled=true"));
}

TEST_F(POSSettingsServiceTest, ByBranchProviderKeepsRealSettingsButNeverAFallback)
{
    auto &provider = context().posSettingsByBranchProvider(BranchId::from(u"1"));
    server().injectReply("GET", "/api/pos/settings", dev::DevReply::text(500, "down"));
    // The injected 500 is used up by this read. No invalidate follows: a fallback is not kept, so
    // the next future() sends a second request by itself.
    EXPECT_TRUE(await(provider.future()).isFallback);

    // The next read loads again and gets the real settings, which then stay.
    const auto real = await(provider.future());
    EXPECT_FALSE(real.isFallback);
    EXPECT_EQ(real.branchId, BranchId::from(u"/branch/1"));
    // Every later read sees the whole value, not one emptied by the first.
    for (int i = 0; i < 2; ++i) {
        const auto again = await(provider.future());
        EXPECT_EQ(again, real);
        ASSERT_TRUE(again.kitchenPrinter);
        EXPECT_EQ(again.kitchenPrinter->ipAddress, "127.0.0.1");
    }
    EXPECT_EQ(provider.value(), real);
    // One failed and one good load; the reads in the loop add none.
    EXPECT_EQ(server().received("GET", "/api/pos/settings").size(), 2);
    EXPECT_EQ(&context().posSettingsByBranchProvider(BranchId::from(u"1")), &provider);
}

TEST_F(POSSettingsServiceTest, CurrentBranchProviderFollowsTheCurrentBranch)
{
    auto &provider = context().posSettingsProvider();
    try {
        await(provider.future());
        FAIL() << "no error without a current branch";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "No branchId set for POS settings");
    }
    context().currentBranchIdProvider().set(BranchId::from(u"2"));
    EXPECT_EQ(await(provider.future()).branchId, BranchId::from(u"/branch/2"));
    context().currentBranchIdProvider().set(BranchId::from(u"/branch/1"));
    EXPECT_EQ(await(provider.future()).branchId, BranchId::from(u"/branch/1"));
    await(provider.future());
    // One request for each branch, 2 and then 1: the read before a branch was set sent none, and
    // the repeated read of branch 1 used the kept value.
    EXPECT_EQ(server().received("GET", "/api/pos/settings").size(), 2);
}

}  // namespace
