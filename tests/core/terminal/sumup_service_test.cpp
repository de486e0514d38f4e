// The SumUp reader on a platform without its SDK: the settings as the back
// office sends them, never available unless the development simulation is
// switched on, and a simulated payment that says what it is.
#include "services/terminal/sumup_service.h"

#include "dev_json.h"
#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

using SumUpServiceTest = test::DevServerTest;

// Reads the stored settings, changes isActive alone and writes the whole object back, so the
// seed's other keys stay as they were. The UPDATE has no WHERE clause and writes to the table as a
// whole. Call it before the service under test asks for its settings.
void switchSumUp(dev::DevServer &server, bool on)
{
    QJsonObject s = dev::jsonObject(dev::scalar(server.db(), QStringLiteral("SELECT data FROM sumup_settings")));
    s.insert(QStringLiteral("isActive"), on);
    dev::exec(server.db(), QStringLiteral("UPDATE sumup_settings SET data = ?"), {dev::jsonText(s)});
}

TEST_F(SumUpServiceTest, SettingsAreReadWithTheirTypes)
{
    struct Case {
        const char *name;
        std::optional<const char *> body;  // none: the stand-in's seed
        bool read;
        bool active;
        std::optional<QString> token;
    };
    const Case cases[] = {
        {"seed: set up, switched off", std::nullopt, true, false, std::nullopt},
        {"active with a token", R"({"id":"s1","isActive":true,"accessToken":"t","isOAuthConnected":true})", true, true,
         QStringLiteral("t")},
        {"nulls and missing keys", R"({"id":null,"isActive":null,"accessToken":null})", true, false, std::nullopt},
        {"a flag as text", R"({"isActive":"true"})", false, false, std::nullopt},
        {"an id as number", R"({"id":7,"isActive":true})", false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.body)
            server().injectReply("GET", "/api/sumup/settings",
                                 dev::DevReply::json(QJsonDocument::fromJson(*c.body).object()));
        SumUpService service(context().apiClient());
        test::LogCapture log;
        const std::optional<SumUpSettings> settings = test::await(service.loadSettings());
        // A wrongly typed key refuses the whole reply, even when isActive itself is usable, as
        // with the numeric id. The assertion also guards the dereferences further down.
        ASSERT_EQ(settings.has_value(), c.read);
        if (!settings) {
            EXPECT_TRUE(log.contains(QStringLiteral("Error loading SumUp settings:")));
            continue;
        }
        EXPECT_EQ(settings->isActive, c.active);
        EXPECT_EQ(settings->accessToken, c.token);
    }
    // An HTTP error ends the same way as an unusable body: no settings, and no exception for the
    // caller to catch.
    server().injectReply("GET", "/api/sumup/settings", dev::DevReply::error(500, "kaputt"));
    EXPECT_FALSE(test::await(SumUpService(context().apiClient()).loadSettings()));
}

TEST_F(SumUpServiceTest, AvailableOnlyWhenActiveAndSimulated)
{
    struct Case {
        const char *name;
        bool active;
        bool simulation;
        bool available;
    };
    const Case cases[] = {
        {"switched off at the back office", false, true, false},
        {"active, no SDK, no simulation", true, false, false},
        {"active, simulation on", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switchSumUp(server(), c.active);
        SumUpService service(context().apiClient());
        service.setSimulation(c.simulation);
        // The simulated payment waits this long, so a short time keeps the test quick.
        service.setSimulatedPaymentTime(10ms);
        EXPECT_EQ(test::await(service.isAvailable()), c.available);
        // The simulation does not stand in for a login: both calls answer false in each case,
        // including the one where the reader is available.
        EXPECT_FALSE(test::await(service.login()));
        EXPECT_FALSE(test::await(service.isLoggedIn()));
        test::await(service.logout());

        PaymentRequest request;
        request.orderId = QStringLiteral("order-1");
        request.amount = 22.0;
        const PaymentTerminalResult result = test::await(service.startSale(request));
        // The sale follows the simulation switch and not the active flag. In the first case
        // isAvailable() is false, yet startSale() succeeds, so asking isAvailable() first is up to
        // the caller.
        EXPECT_EQ(result.isSuccess(), c.simulation);
        if (c.simulation) {
            EXPECT_TRUE(result.transactionCode()->startsWith(QStringLiteral("MOCK-")));
            EXPECT_EQ(result.raw().value("mode").toString(), QStringLiteral("Simulation"));
        } else {
            EXPECT_EQ(result.message(), QStringLiteral("SumUp ist nicht initialisiert"));
        }
    }
}

// A till never simulates SumUp payments unless the development switch is set:
// without a reader such a "payment" would book money nobody took.
TEST_F(SumUpServiceTest, TheSimulationIsOffUnlessItsSwitchIsSet)
{
    switchSumUp(server(), true);
    // The environment belongs to the whole test process, so the value found here is put back at
    // the end.
    const QByteArray before = qgetenv("VELQUARIN_SUMUP_SIMULATION");
    qunsetenv("VELQUARIN_SUMUP_SIMULATION");
    // Each value is tried on a new service, so the test does not depend on whether the variable is
    // read at construction or at the call.
    EXPECT_FALSE(test::await(SumUpService(context().apiClient()).isAvailable()));
    // Being set is not enough: "0" counts as off.
    qputenv("VELQUARIN_SUMUP_SIMULATION", "0");
    EXPECT_FALSE(test::await(SumUpService(context().apiClient()).isAvailable()));
    qputenv("VELQUARIN_SUMUP_SIMULATION", "1");
    EXPECT_TRUE(test::await(SumUpService(context().apiClient()).isAvailable()));
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing. isNull() keeps the two apart, where isEmpty() would unset both.
    if (before.isNull())
        qunsetenv("VELQUARIN_SUMUP_SIMULATION");
    else
        qputenv("VELQUARIN_SUMUP_SIMULATION", before);
}

}  // namespace
