/*
 * Runs the company settings loader and its provider against a local dev server and checks what is
 * left after each kind of bad answer. Settings are put together from two requests, the company
 * record and the hero image answer: losing the record loses everything, losing the hero answer
 * only empties heroImageUrl. The tests with bad answers inject their replies first and then await
 * the load. The last test goes through the provider instead, which is invalidated after each
 * change of ApiConfig::runtimeBaseUrl so that it loads again.
 */
#include "models/company_settings.h"
#include "providers/async_value.h"
#include "services/company_settings_service.h"

#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"
#include "support/tcp_peers.h"

using namespace velquarin;
using velquarin::test::await;

namespace {

class CompanySettingsServiceTest : public test::DevServerTest {
protected:
    std::optional<CompanySettings> load() { return await(CompanySettingsService(context().apiClient()).load()); }
    void heroAnswers(const QJsonValue &body)
    {
        server().injectReply("GET", "/api/pos/hero-image", dev::DevReply::json(body), 5);
    }
    QString imageUrl() const { return m_server->baseUrl() + "/api/pos/hero-image/image"; }
};

TEST_F(CompanySettingsServiceTest, SeedCompanyLoadsWithHeaderImageOfTheServer)
{
    const auto s = load();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->posAdminPin, "1234");
    ASSERT_TRUE(s->customerCard);
    EXPECT_TRUE(s->customerCard->enabled);
    // The record's own image address is replaced by the server's image path.
    EXPECT_EQ(s->heroImageUrl, imageUrl());
}

TEST_F(CompanySettingsServiceTest, HeaderImageAddressFollowsTheHeroAnswer)
{
    struct Case {
        const char *name;
        QJsonValue body;
        bool hasImage;
    };
    // Either a heroImageUrl or a headerResourceId is enough, and the value itself is not passed
    // on: "/x.png" still gives imageUrl(). In the last row the number 5 voids the whole answer,
    // even though "r1" alone would have counted.
    const std::vector<Case> cases{
        {"empty url, resource id", QJsonObject{{"heroImageUrl", ""}, {"headerResourceId", "r1"}}, true},
        {"url only", QJsonObject{{"heroImageUrl", "/x.png"}}, true},
        {"null url, empty resource", QJsonObject{{"heroImageUrl", QJsonValue()}, {"headerResourceId", ""}}, false},
        {"not an object", QJsonArray{1, 2}, false},
        {"url of the wrong kind", QJsonObject{{"heroImageUrl", 5}, {"headerResourceId", "r1"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server().injectReply("GET", "/api/pos/hero-image", dev::DevReply::json(c.body));
        const auto s = load();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->heroImageUrl.has_value(), c.hasImage);
        if (c.hasImage) {
            EXPECT_EQ(*s->heroImageUrl, imageUrl());
        }
    }
}

TEST_F(CompanySettingsServiceTest, FailedHeroRequestLeavesNoImageAndIsLogged)
{
    test::LogCapture log;
    server().injectReply("GET", "/api/pos/hero-image", dev::DevReply::error(404, "none"));
    const auto s = load();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->heroImageUrl);
    EXPECT_TRUE(log.contains("[CompanySettingsProvider] Error loading hero image: "));
}

TEST_F(CompanySettingsServiceTest, AnyFailureOfTheCompanyRecordGivesNoSettings)
{
    // Only the first case is an HTTP error. The others are JSON answers the reader must refuse: no
    // id, the PIN as the number 1234 instead of a text, a list instead of an object.
    const std::vector<std::pair<const char *, dev::DevReply>> cases{
        {"500", dev::DevReply::text(500, "kaputt")},
        {"no id", dev::DevReply::json(QJsonObject{{"companyName", "A"}})},
        {"wrong kind", dev::DevReply::json(QJsonObject{{"id", "c"}, {"posAdminPin", 1234}})},
        {"a list", dev::DevReply::json(QJsonArray{})},
    };
    for (const auto &[name, reply] : cases) {
        SCOPED_TRACE(name);
        test::LogCapture log;
        server().injectReply("GET", "/api/pos/company-settings", reply);
        EXPECT_FALSE(load());
        EXPECT_TRUE(log.contains("[CompanySettingsProvider] Error loading company settings: "));
    }
    server().injectReply("GET", "/api/pos/company-settings", dev::DevReply::text(200, "null"));
    EXPECT_FALSE(load());
}

TEST_F(CompanySettingsServiceTest, ProviderNeverFailsAndImageFollowsAServerChange)
{
    auto &provider = context().companySettingsProvider();
    EXPECT_EQ(await(provider.future())->heroImageUrl, imageUrl());

    auto second = startAnotherServer();
    ApiConfig::runtimeBaseUrl = second->baseUrl();
    // The address is changed before invalidate(), so the reload goes to the second server and the
    // image path has to carry its base URL.
    provider.invalidate();
    EXPECT_EQ(await(provider.future())->heroImageUrl, second->baseUrl() + "/api/pos/hero-image/image");

    ApiConfig::runtimeBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    provider.invalidate();
    // A refused connection ends as an empty value, not as an error state, so hasError() cannot
    // tell a caller that loading failed.
    EXPECT_FALSE(await(provider.future()));
    EXPECT_FALSE(provider.hasError());
}

}  // namespace
