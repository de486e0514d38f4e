// The providers by id, one terminal service per branch terminal (rebuilt
// when the back office changes the terminal), and Viva.com on a platform
// without its bridge.
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/viva_terminal_service.h"
#include "services/terminal/zvt_terminal_service.h"

#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "support/qt_printers.h"
#include "support/temp_preferences.h"
#include "zvt_simulator.h"
#include "dev_json.h"
#include "dev_server.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

using PaymentProviderRegistryTest = test::DevServerTest;

// Checks the fixed ids in their order and that the three ZVT ids lead to separate objects; the set
// of pointers would shrink if two ids shared a service.
TEST_F(PaymentProviderRegistryTest, FixedProvidersByIdAndNothingElse)
{
    PaymentProviderRegistry registry(context().apiClient());
    EXPECT_EQ(registry.ids(), (QStringList{"viva", "viva-tap-to-pay", "zvt", "zvt-hobex", "zvt-global"}));
    QSet<PaymentTerminalProvider *> seen;
    for (const char *id : {"zvt", "zvt-hobex", "zvt-global"}) {
        auto *zvt = dynamic_cast<ZvtTerminalService *>(registry.get(id));
        ASSERT_TRUE(zvt) << id;
        EXPECT_EQ(zvt->id(), id);
        seen.insert(zvt);
    }
    EXPECT_EQ(seen.size(), 3);
    // The static_cast relies on the loop above, which has already proved the type for this id.
    EXPECT_EQ(static_cast<ZvtTerminalService *>(registry.get("zvt-hobex"))->settingsPath(),
              "/api/zvt/settings?vendor=hobex");
    EXPECT_TRUE(dynamic_cast<VivaTapToPayService *>(registry.get("viva-tap-to-pay")));
    EXPECT_FALSE(dynamic_cast<VivaTapToPayService *>(registry.get("viva")));
    // The lookup is exact: "ZVT" differs from "zvt" by case, and the id of a branch terminal is
    // not a provider id.
    for (const char *unknown : {"sumup", "/zvt-terminal/1", "", "ZVT"})
        EXPECT_EQ(registry.get(unknown), nullptr) << unknown;
}

// The back office moves a terminal to another address: the next payment
// must go there, not to the address the till saw first.
TEST_F(PaymentProviderRegistryTest, ATerminalChangedInTheBackOfficeGetsANewService)
{
    // Two simulators stand for the old and the new address. Their separate charge counts show
    // which one a payment reached.
    sim::ZvtSimulator before;
    sim::ZvtSimulator after;
    ASSERT_TRUE(before.listen());
    ASSERT_TRUE(after.listen());
    PaymentProviderRegistry registry(context().apiClient());
    ZvtTerminalConfig config{"/zvt-terminal/1", "Theke", "generic", "127.0.0.1", before.port()};

    auto pay = [](ZvtTerminalService &service) {
        PaymentRequest request;
        request.amount = 2.50;
        return test::await(service.startSale(request)).status();
    };
    // Holding the shared_ptr keeps the first service alive after the registry moves on. Its
    // address therefore cannot be reused, and the comparison with the second service means
    // something.
    const std::shared_ptr<ZvtTerminalService> first = registry.getForTerminal(config);
    EXPECT_EQ(registry.getForTerminal(config), first);
    EXPECT_EQ(registry.get(config.id), nullptr);
    EXPECT_EQ(pay(*first), PaymentTerminalStatus::success);

    ZvtTerminalConfig moved = config;
    // The port is the only difference, and the terminal id stays the same, so the id alone must
    // not decide which service is returned.
    moved.port = after.port();
    const std::shared_ptr<ZvtTerminalService> second = registry.getForTerminal(moved);
    EXPECT_NE(second, first);
    EXPECT_EQ(registry.getForTerminal(moved), second);
    EXPECT_EQ(pay(*second), PaymentTerminalStatus::success);
    EXPECT_EQ(before.chargeCount(), 1);
    EXPECT_EQ(after.chargeCount(), 1);

    // Fields the link does not use change nothing.
    ZvtTerminalConfig relabelled = moved;
    relabelled.mode = "test";
    relabelled.currency = "CHF";
    EXPECT_EQ(registry.getForTerminal(relabelled), second);
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and the braced list needs a single one. Password, host and even the name each call for a new
    // service.
    for (auto change : {+[](ZvtTerminalConfig &c) { c.password = "123456"; }, +[](ZvtTerminalConfig &c) { c.host = "::1"; },
                        +[](ZvtTerminalConfig &c) { c.name = "Bar"; }}) {
        ZvtTerminalConfig changed = moved;
        change(changed);
        EXPECT_NE(registry.getForTerminal(changed), second);
        // Returns to the moved configuration, so that each change is made against it and not
        // against the previous change.
        registry.getForTerminal(moved);
    }
}

// The last terminal slip outlives the app: a registry started again on the
// same preferences has the slip of the last run's sale (its card number
// masked) for "Letzten Terminal-Beleg auf Kassendrucker drucken", for the
// generic provider and for a branch terminal alike.
TEST_F(PaymentProviderRegistryTest, TheLastTerminalSlipIsKeptAcrossARestart)
{
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    const QJsonObject data{{"isActive", true}, {"host", "127.0.0.1"}, {"port", terminal.port()}};
    // The generic provider takes its address from the server's settings, so the row is written
    // straight into the database. The branch terminal brings its address in its own configuration.
    dev::exec(server().db(), "INSERT OR REPLACE INTO zvt_settings(vendor, data) VALUES ('generic', ?)", {dev::jsonText(data)});
    const ZvtTerminalConfig branchTerminal{"/zvt-terminal/1", "Theke", "generic", "127.0.0.1", terminal.port()};
    test::TempPreferences folder;
    QStringList generic, theke;
    {
        // The inner scope ends the first run: the registry is destroyed before the preferences it
        // points to, and both are gone before the folder is opened again.
        const std::unique_ptr<Preferences> prefs = folder.open();
        PaymentProviderRegistry registry(context().apiClient(), prefs.get());
        auto *zvt = dynamic_cast<ZvtTerminalService *>(registry.get("zvt"));
        ASSERT_TRUE(zvt);
        PaymentRequest request;
        request.amount = 7.50;
        ASSERT_EQ(test::await(zvt->startSale(request)).status(), PaymentTerminalStatus::success);
        generic = zvt->lastReceiptLines();
        // A different amount makes the two slips differ. That is what lets the checks after the
        // restart notice slips that were swapped.
        request.amount = 3.20;
        ASSERT_EQ(test::await(registry.getForTerminal(branchTerminal)->startSale(request)).status(),
                  PaymentTerminalStatus::success);
        theke = registry.getForTerminal(branchTerminal)->lastReceiptLines();
        // Makes sure the slips are written out before the second run reads the folder.
        ASSERT_TRUE(prefs->sync());
    }
    ASSERT_FALSE(generic.isEmpty());
    ASSERT_NE(generic, theke);
    const std::unique_ptr<Preferences> prefs = folder.open();
    PaymentProviderRegistry again(context().apiClient(), prefs.get());
    EXPECT_EQ(dynamic_cast<ZvtTerminalService *>(again.get("zvt"))->lastReceiptLines(), generic);
    EXPECT_EQ(again.getForTerminal(branchTerminal)->lastReceiptLines(), theke);
    // No sale ran through this provider, so it must not show the slip of its generic sibling.
    EXPECT_TRUE(dynamic_cast<ZvtTerminalService *>(again.get("zvt-hobex"))->lastReceiptLines().isEmpty());
    // A run of twelve digits would be an unmasked card number.
    for (const QString &line : generic)
        EXPECT_FALSE(line.contains(QRegularExpression("\\d{12}"))) << line.toStdString();
}

// An unsupported provider answers a sale with a result instead of throwing, and does not even ask
// the server for its settings. The expected text names linux, so the test is bound to that
// platform.
TEST_F(PaymentProviderRegistryTest, VivaIsNotSupportedHereAndChargesNothing)
{
    PaymentProviderRegistry registry(context().apiClient());
    for (const char *id : {"viva", "viva-tap-to-pay"}) {
        SCOPED_TRACE(id);
        PaymentTerminalProvider *viva = registry.get(id);
        EXPECT_FALSE(test::await(viva->isSupported()));
        PaymentRequest request;
        request.amount = 10;
        const PaymentTerminalResult result = test::await(viva->startSale(request));
        EXPECT_EQ(result.status(), PaymentTerminalStatus::unsupported);
        EXPECT_EQ(result.message(), "Viva.com ist auf linux nicht verfügbar");
    }
    EXPECT_TRUE(server().received("GET", "/api/viva/settings").isEmpty());
}

TEST_F(PaymentProviderRegistryTest, VivaSettingsAreReadForTheSettingsScreen)
{
    // Pairs a settings reply with what three separate reads must make of it: the snapshot, the
    // plain Viva check and the tap-to-pay check.
    struct Case {
        const char *name;
        std::optional<dev::DevReply> reply;  // none: the stand-in's own answer
        VivaSettingsStatus status;
        bool configured;
        bool tapToPayConfigured;
        // A fragment the error text must contain; without one, the snapshot must hold settings and
        // no error.
        std::optional<const char *> error;
    };
    auto json = [](const char *text) { return dev::DevReply::json(QJsonDocument::fromJson(text).object()); };
    // A merchant id alone makes the settings active but not usable for payment; that takes an
    // active entry with a terminal id or a source terminal id. Tap to pay also needs its own
    // switch. Empty ids count as not set up, while an id of the wrong type makes the settings
    // unreadable.
    const Case cases[] = {
        {"stand-in: not set up", std::nullopt, VivaSettingsStatus::notConfigured, false, false, {}},
        {"merchant only", json(R"({"isActive":true,"merchantId":"m1"})"), VivaSettingsStatus::active, false, false, {}},
        {"terminal, inactive", json(R"({"isActive":false,"terminalId":"t1"})"), VivaSettingsStatus::inactive, false, false, {}},
        {"source terminal, active", json(R"({"isActive":true,"sourceTerminalId":"s1","merchantId":null})"),
         VivaSettingsStatus::active, true, false, {}},
        {"tap to pay on", json(R"({"isActive":true,"terminalId":"t1","tapToPayEnabled":true,"mode":"demo"})"),
         VivaSettingsStatus::active, true, true, {}},
        {"empty ids", json(R"({"isActive":true,"merchantId":"","terminalId":""})"), VivaSettingsStatus::notConfigured,
         false, false, {}},
        {"wrong kind", json(R"({"isActive":true,"terminalId":7})"), VivaSettingsStatus::unreachable, false, false,
         "VivaSettings"},
        {"no content", dev::DevReply::noContent(), VivaSettingsStatus::unreachable, false, false, "HTTP 204"},
        {"not found", dev::DevReply::error(404, "fehlt"), VivaSettingsStatus::unreachable, false, false, "404"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called before each of the three reads, because each new service fetches the settings
        // itself and a planted reply serves one request. For the case without a reply it does
        // nothing.
        auto reply = [&] {
            if (c.reply)
                server().injectReply("GET", "/api/viva/settings", *c.reply);
        };
        reply();
        const VivaSettingsSnapshot snapshot = test::await(VivaTerminalService(context().apiClient()).loadSettingsSnapshot());
        EXPECT_EQ(snapshot.status, c.status);
        // Settings and error exclude each other: exactly one of them is present in each case.
        EXPECT_EQ(snapshot.settings.has_value(), !c.error.has_value());
        EXPECT_EQ(snapshot.error.has_value(), c.error.has_value());
        if (c.error) {
            EXPECT_TRUE(snapshot.error->contains(*c.error)) << snapshot.error->toStdString();
        }
        reply();
        EXPECT_EQ(test::await(VivaTerminalService(context().apiClient()).isConfigured()), c.configured);
        reply();
        EXPECT_EQ(test::await(VivaTapToPayService(context().apiClient()).isConfigured()), c.tapToPayConfigured);
    }
}

}  // namespace
