/*
 * Covers how a typed server address is normalised, probed, stored and dropped again. The probe
 * asks /api/health first and turns to /api only for some answers, so the tests count requests as
 * well as reading the result. Storing an address touches two places that must agree: the
 * preferences, which outlive the run, and ApiConfig::runtimeBaseUrl, which requests use at once.
 * The notifier loads asynchronously, so its tests wait for isLoaded() before asking whether an
 * address is configured.
 */
#include "config/server_config.h"

#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "support/tcp_peers.h"
#include "utils/preferences.h"

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

TEST(ServerUrlNormalForm, Cases)
{
    const std::pair<QString, QString> cases[] = {
        {"  pos.example.com/ ", "https://pos.example.com"},
        {"http://10.0.0.5:3000", "http://10.0.0.5:3000"},
        {"https://pos.example.com//", "https://pos.example.com/"},
        {"https://pos.example/api?x=1", "https://pos.example/api?x=1"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ServerConfigService::normalizeUrl(in), out) << in.toStdString();
}

class ServerConfigTest : public test::DevServerTest {
protected:
    ServerValidationResult check(const QString &input)
    {
        return await(ServerConfigService::validateServerUrl(context().network(), input));
    }
};

TEST_F(ServerConfigTest, HealthyServerIsValidWithOneRequest)
{
    // The added slash shows that a successful result carries the normalised address, not the
    // input.
    const auto r = check(server().baseUrl() + "/");
    EXPECT_TRUE(r.isValid);
    EXPECT_EQ(r.url, server().baseUrl());
    EXPECT_EQ(r.message, "Server erfolgreich verbunden");
    ASSERT_EQ(server().received().size(), 1);
    EXPECT_TRUE(server().received().first().header("Authorization").isEmpty());
}

TEST_F(ServerConfigTest, SecondAddressDecides)
{
    struct Case { int health; int api; bool valid; int requests; QString message; };
    // An api of 0 means no request to /api is expected, so no reply is prepared for it. With 404
    // and 404 the server still counts as reachable, after two requests. A 204 fails at either
    // address, and from /api/health it ends the check after one request.
    const Case cases[] = {
        {404, 404, true, 2, "Server erfolgreich verbunden"},
        {500, 200, true, 2, "Server erfolgreich verbunden"},
        {204, 0, false, 1, "Server nicht erreichbar"},
        {404, 204, false, 2, "Server nicht erreichbar"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.health * 1000 + c.api);
        // The request count below is per case, so earlier requests must not add to it.
        server().clearReceived();
        server().injectReply("GET", "/api/health", {c.health, c.health == 204 ? QByteArray() : "{}", c.health == 204 ? "" : "application/json"});
        if (c.api)
            server().injectReply("GET", "/api", {c.api, c.api == 204 ? QByteArray() : "{}", c.api == 204 ? "" : "application/json"});
        const auto r = check(server().baseUrl());
        EXPECT_EQ(r.isValid, c.valid);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(server().received().size(), c.requests);
    }
}

TEST_F(ServerConfigTest, NoServerGivesConnectionErrorWithInputAsTyped)
{
    const QString typed = QStringLiteral(" http://127.0.0.1:%1/ ").arg(test::closedPort());
    const auto r = check(typed);
    EXPECT_FALSE(r.isValid);
    EXPECT_TRUE(r.message.startsWith("Verbindungsfehler: ")) << r.message.toStdString();
    EXPECT_EQ(r.message.count("Verbindungsfehler"), 1) << r.message.toStdString();  // the prefix once
    // A failed connection returns the text untouched, blanks and slash included, unlike the
    // normalised address of a success.
    EXPECT_EQ(r.url, typed);
}

TEST_F(ServerConfigTest, ResetForServerChangeKeepsExactlyFiveKeys)
{
    for (const auto &k : {"server_url", "printer_ip", "printer_port", "printer_model", "device_lock_after_checkout",
                          "auth_token", "user_data", "selected_branch", "selected_staff", "split/seat/1", "qr_notified_quantities"})
        prefs().setString(k, "x");
    // Replaces the "x" written by the loop, so that the number can be read back as an int after
    // the reset.
    prefs().setInt("printer_port", 9100);
    const QString normal = ServerConfigService::resetForServerChange(prefs(), " neu.example/ ");
    EXPECT_EQ(normal, "https://neu.example");
    QStringList keys = prefs().keys();
    keys.sort();
    // Comparing the full key list also catches any key that should have gone, such as the per-seat
    // "split/seat/1". server_url survives as a key but with the new address.
    EXPECT_EQ(keys, (QStringList{"device_lock_after_checkout", "printer_ip", "printer_model", "printer_port", "server_url"}));
    EXPECT_EQ(prefs().getString("server_url"), "https://neu.example");
    EXPECT_EQ(prefs().getInt("printer_port"), 9100);
}

TEST_F(ServerConfigTest, NotifierLoadsStoredUrlAndSetTakesEffectAtOnce)
{
    prefs().setString("server_url", server().baseUrl());
    // Emptied so that the address found after loading can only come from the stored one.
    ApiConfig::runtimeBaseUrl.reset();
    auto &cfg = context().serverConfig();
    ASSERT_TRUE(test::waitUntil([&] { return cfg.isLoaded(); }));
    EXPECT_TRUE(cfg.isConfigured());
    EXPECT_EQ(ApiConfig::runtimeBaseUrl, server().baseUrl());

    auto other = startAnotherServer();
    cfg.setServerUrl(other->baseUrl());
    // The same API client must reach the second server straight away, without being built anew.
    await(context().apiClient().get("/api/health"));
    EXPECT_EQ(other->received().size(), 1);
    EXPECT_EQ(prefs().getString("server_url"), other->baseUrl());

    cfg.clearServerUrl();
    EXPECT_FALSE(cfg.isConfigured());
    EXPECT_FALSE(ApiConfig::runtimeBaseUrl);
    EXPECT_FALSE(prefs().containsKey("server_url"));
}

TEST_F(ServerConfigTest, NotifierWithoutStoredUrlIsNotConfigured)
{
    auto &cfg = context().serverConfig();
    ASSERT_TRUE(test::waitUntil([&] { return cfg.isLoaded(); }));
    // Loaded and configured are separate states: loading finishes here too, and requests fall back
    // to the development address.
    EXPECT_FALSE(cfg.isConfigured());
    EXPECT_FALSE(ApiConfig::runtimeBaseUrl);
    EXPECT_EQ(ApiConfig::baseUrl(), ApiConfig::developmentUrl());
}

}  // namespace
