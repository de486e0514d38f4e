// The terminal's settings from the stand-in back office: classification,
// caching, and a sale through settings the server gave.
#include "services/terminal/zvt_terminal_service.h"

#include "network/api_client.h"
#include "support/demo_ports.h"
#include "support/dev_server_fixture.h"
#include "support/qt_printers.h"
#include "zvt_simulator.h"

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

// Runs ZvtTerminalService against the fixture's local server. A reply injected for GET
// /api/zvt/settings becomes a settings snapshot, and that snapshot decides whether a sale may open
// a connection at all. Two counts show what really happened: the requests the server received, and
// the connections and charges the simulator saw. Table cases build their own service, so nothing
// one case has cached can answer the next. A reply has to be injected before the call that is
// meant to fetch it.
class ZvtSettingsTest : public test::DevServerTest {
protected:
    // Status 200 goes out as a JSON object, any other status as text with the bytes unchanged,
    // which lets the 204 case have an empty body. A 200 body must hold a JSON object:
    // QJsonDocument::object() turns anything else into an empty object without an error.
    void answer(const QByteArray &json, int status = 200)
    {
        server().injectReply("GET", "/api/zvt/settings",
                             status == 200 ? dev::DevReply::json(QJsonDocument::fromJson(json).object())
                                           : dev::DevReply::text(status, json));
    }
    // Earlier cases on the same server have added their requests, so callers compare a count taken
    // before a step with one taken after it.
    int settingsRequests() { return int(server().received("GET", "/api/zvt/settings").size()); }
};

TEST_F(ZvtSettingsTest, AnswersAreClassifiedAndOnlyGoodOnesCached)
{
    struct Case {
        const char *name;
        int status;
        const char *body;
        ZvtSettingsStatus expected;
        // Empty means the answer could not be read: no settings in the snapshot and nothing
        // cached. A value is expected for inactive and notConfigured answers too, since those were
        // readable.
        std::optional<int> port;
    };
    // Port 22000.9 is cut to 22000, not rounded up. A missing port becomes 22000, while an
    // explicit 0 stays 0 and makes the terminal notConfigured. One field of the wrong kind makes
    // the whole answer unreachable.
    const Case cases[] = {
        {"active", 200, R"({"isActive":true,"host":"10.0.0.5","port":22000.9,"password":"123456","vendor":"generic","mode":"test"})",
         ZvtSettingsStatus::active, 22000},
        {"empty host", 200, R"({"isActive":true,"host":"","port":22000})", ZvtSettingsStatus::notConfigured, 22000},
        {"inactive, port defaults", 200, R"({"isActive":false,"host":"10.0.0.5"})", ZvtSettingsStatus::inactive, 22000},
        {"port 0", 200, R"({"isActive":true,"host":"10.0.0.5","port":0})", ZvtSettingsStatus::notConfigured, 0},
        {"empty object", 200, R"({})", ZvtSettingsStatus::notConfigured, 22000},
        {"flag of the wrong kind", 200, R"({"isActive":"yes","host":"10.0.0.5"})", ZvtSettingsStatus::unreachable, {}},
        {"vendor of the wrong kind", 200, R"({"isActive":true,"host":"h","vendor":3})", ZvtSettingsStatus::unreachable, {}},
        {"server error", 500, R"({"error":"kaputt"})", ZvtSettingsStatus::unreachable, {}},
        {"no content", 204, "", ZvtSettingsStatus::unreachable, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZvtTerminalService t(context().apiClient());
        answer(c.body, c.status);
        const ZvtSettingsSnapshot snapshot = test::await(t.loadSettingsSnapshot());
        EXPECT_EQ(snapshot.status, c.expected);
        EXPECT_EQ(snapshot.settings.has_value(), c.port.has_value());
        if (snapshot.settings)
            EXPECT_EQ(snapshot.settings->port, *c.port);

        // A readable answer is kept; after a failure the server is asked again.
        const int before = settingsRequests();
        test::await(t.loadSettingsSnapshot());
        // This tests whether a port is present, not its value, so the "port 0" case counts as
        // readable and must add no request.
        EXPECT_EQ(settingsRequests(), before + (c.port ? 0 : 1));
    }
}

TEST_F(ZvtSettingsTest, UnusableSettingsFailTheSaleWithoutAConnection)
{
    // The simulator really listens, so a connection opened by mistake would be accepted and
    // counted.
    sim::ZvtSimulator sim;
    ASSERT_TRUE(sim.listen());
    for (const char *body : {R"({"isActive":true,"host":"","port":22000})",
                             R"({"isActive":false,"host":"127.0.0.1","port":%1})"}) {
        SCOPED_TRACE(body);
        ZvtTerminalService t(context().apiClient());
        // The second body gets the simulator's real port, which leaves isActive false as the only
        // reason not to connect. In the first body it is the empty host.
        const QByteArray json = QString::fromLatin1(body).arg(sim.port()).toLatin1();
        answer(json);
        PaymentRequest request;
        request.amount = 1;
        const PaymentTerminalResult result = test::await(t.startSale(request));
        EXPECT_EQ(result.status(), PaymentTerminalStatus::notConfigured);
        EXPECT_EQ(result.message(), "ZVT Terminal ist nicht konfiguriert (Host/Port fehlt)");
    }
    EXPECT_EQ(sim.connectionCount(), 0);
}

TEST_F(ZvtSettingsTest, TheStandInsSeedAndASaleThroughServerSettings)
{
    auto generic = test::await(ZvtTerminalService(context().apiClient()).loadSettingsSnapshot());
    EXPECT_EQ(generic.status, ZvtSettingsStatus::active);
    // The seed's terminal, kept off the demo's port.
    EXPECT_EQ(generic.settings, (ZvtSettings{true, "127.0.0.1", test::standInPort(22000), defaultZvtTerminalPassword()}));
    EXPECT_EQ(test::await(ZvtTerminalService::hobex(context().apiClient())->loadSettingsSnapshot()).status,
              ZvtSettingsStatus::notConfigured);
    EXPECT_EQ(test::await(ZvtTerminalService::globalPayments(context().apiClient())->loadSettingsSnapshot()).status,
              ZvtSettingsStatus::notConfigured);
    // last() below needs a list that is not empty. The query it reads belongs to the
    // globalPayments load because that one ran after the hobex load.
    ASSERT_FALSE(server().received("GET", "/api/zvt/settings").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("GET", "/api/zvt/settings").last().query, "vendor=global-payments");

    // The generic settings pointed at a simulator on a free port.
    sim::ZvtSimulator sim;
    ASSERT_TRUE(sim.listen());
    answer(QStringLiteral(R"({"isActive":true,"host":"127.0.0.1","port":%1,"password":"%2"})")
               .arg(sim.port())
               .arg(defaultZvtTerminalPassword())
               .toLatin1());
    ZvtTerminalService t(context().apiClient());
    PaymentRequest request;
    // The request is in euros and the simulator's journal in cents, so 42.10 has to arrive as
    // 4210.
    request.amount = 42.10;
    EXPECT_EQ(test::await(t.startSale(request)).status(), PaymentTerminalStatus::success);
    ASSERT_EQ(sim.chargeCount(), 1);
    EXPECT_EQ(sim.journal().first().amountCents, 4210);

    // Fixed settings never ask the server.
    const int before = int(server().received("GET", "/api/zvt/settings").size());
    // Host, port and password come from the arguments, so the count taken just before must be the
    // same after both the load and isConfigured().
    auto fixed = ZvtTerminalService::forTerminal(context().apiClient(), "/zvt-terminal/1", "Theke", "10.1.1.1", 22000, "1");
    EXPECT_EQ(test::await(fixed->loadSettingsSnapshot(true)).status, ZvtSettingsStatus::active);
    EXPECT_TRUE(test::await(fixed->isConfigured()));
    EXPECT_EQ(server().received("GET", "/api/zvt/settings").size(), before);
}

}  // namespace
