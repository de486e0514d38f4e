// The payment tab against the stand-in and the ZVT terminal simulator:
// which providers show, their test sales (charged once, also on a double
// tap), the terminal mapping and Viva.com without its bridge.
#include "settings_fixture.h"
#include "support/signed_in_till.h"

#include "settings/presentation/payment_settings_state.h"

#include "dev_json.h"
#include "dev_server.h"
#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "services/terminal/zvt_terminal_service.h"
#include "utils/preferences.h"
#include "zvt_simulator.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class PaymentSettingsTest : public test::SettingsScreenTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, and the simulator must listen before a test calls
        // zvtSettings, which writes its port into the row. A failed ASSERT here keeps the test
        // body from running.
        SettingsScreenTest::SetUp();
        ASSERT_TRUE(m_sim.listen());
    }

    // The stand-in's settings of one ZVT vendor ("generic", "hobex", "global-payments").
    void zvtSettings(const QString &vendor, bool active)
    {
        // Host and port are stored for a switched-off vendor too, so isActive alone decides
        // whether its row shows.
        const QJsonObject data{{"isActive", active}, {"host", "127.0.0.1"}, {"port", m_sim.port()}};
        dev::exec(server().db(), "INSERT OR REPLACE INTO zvt_settings(vendor, data) VALUES (?, ?)",
                  {vendor, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))});
    }

    PaymentSettingsState &openPaymentTab()
    {
        PaymentSettingsState &tab = *openSettings().payment();
        // Read before the refresh: taken afterwards, the count could already include a quick load,
        // and the wait would run into its limit.
        const int before = tab.loads();
        tab.refresh();
        EXPECT_TRUE(test::waitUntil([&] { return tab.loads() > before; }));
        return tab;
    }

    // Waits for the next finished load.
    bool reloaded(PaymentSettingsState &tab, int before)
    {
        // The higher count alone is not enough, as another load may be under way; the status must
        // have left Loading too.
        return test::waitUntil([&] { return tab.loads() > before && tab.status() != PaymentSettingsState::Status::Loading; });
    }

    QStringList rowIds(const QVariantList &rows, const char *key)
    {
        // A row without the key adds an empty string, so the result keeps one entry per row and a
        // missing key fails the comparison.
        QStringList out;
        for (const QVariant &r : rows)
            out << r.toMap().value(key).toString();
        return out;
    }

    // New for each test, as the fixture is, so charges and connections count from zero.
    sim::ZvtSimulator m_sim;
};

TEST_F(PaymentSettingsTest, WhichProvidersShow)
{
    test::signIn(context().authNotifier());
    // Nothing active: only the notice.
    zvtSettings("generic", false);
    PaymentSettingsState &tab = openPaymentTab();
    EXPECT_EQ(tab.status(), PaymentSettingsState::Status::None);
    EXPECT_FALSE(tab.vivaVisible());
    EXPECT_TRUE(tab.zvtRows().isEmpty());
    EXPECT_FALSE(tab.mappingVisible());
    EXPECT_FALSE(tab.sumUpVisible());

    // Only Global Payments: one row, whose "Funktionen" opens its terminal functions.
    zvtSettings("global-payments", true);
    int before = tab.loads();
    tab.refresh();
    ASSERT_TRUE(reloaded(tab, before));
    EXPECT_EQ(tab.status(), PaymentSettingsState::Status::Ready);
    ASSERT_EQ(tab.zvtRows().size(), 1);
    const QVariantMap row = tab.zvtRows().first().toMap();
    // The row's ID is not the vendor key in the database: "global-payments" there is "zvt-global"
    // here, and the route uses the latter.
    EXPECT_EQ(row.value("id"), "zvt-global");
    EXPECT_EQ(row.value("name"), "Global Payments (ZVT)");
    EXPECT_EQ(row.value("address"), QString("127.0.0.1:%1").arg(m_sim.port()));
    tab.openFunctions("zvt-global");
    EXPECT_EQ(m_scope->router().location(), "/settings/zvt/zvt-global");

    // Reading the tab asks nothing; a refresh asks each provider once.
    const auto settingsRequests = [&] { return server().received("GET", "/api/zvt/settings").size(); };
    // The baseline leaves out the requests of earlier loads, so only the difference matters.
    const auto asked = settingsRequests();
    for (int i = 0; i < 5; ++i)
        (void)tab.zvtRows();
    EXPECT_EQ(settingsRequests(), asked);
    before = tab.loads();
    tab.refresh();
    ASSERT_TRUE(reloaded(tab, before));
    // Exact on purpose: with 6 requests before, 9 must follow. More would mean that a provider was
    // asked twice.
    EXPECT_EQ(settingsRequests(), asked + 3);
}

// SumUp's card shows when the back office switched SumUp on, also with no
// other provider; without the reader's SDK a sign-in leaves it signed out.
TEST_F(PaymentSettingsTest, SumUpCardFollowsTheBackOfficeAndStaysSignedOutWithoutItsReader)
{
    test::signIn(context().authNotifier());
    zvtSettings("generic", false);
    // Changes isActive inside the stored JSON and writes the rest back as it was.
    auto sumUp = [&](bool on) {
        QJsonObject data = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM sumup_settings"));
        data.insert("isActive", on);
        dev::exec(server().db(), "UPDATE sumup_settings SET data = ?", {dev::jsonText(data)});
    };
    sumUp(true);
    PaymentSettingsState &tab = openPaymentTab();
    EXPECT_EQ(tab.status(), PaymentSettingsState::Status::Ready);
    EXPECT_TRUE(tab.sumUpVisible());
    EXPECT_FALSE(tab.sumUpLoggedIn());

    // The sign-in starts a load by itself, so the count is taken before it and no refresh follows.
    int before = tab.loads();
    tab.sumUpLogin();
    ASSERT_TRUE(reloaded(tab, before));
    EXPECT_TRUE(tab.sumUpVisible());
    EXPECT_FALSE(tab.sumUpLoggedIn());

    sumUp(false);
    before = tab.loads();
    tab.refresh();
    ASSERT_TRUE(reloaded(tab, before));
    // With the ZVT vendor off as well, switching SumUp off leaves no provider, so the status falls
    // back from Ready to None.
    EXPECT_EQ(tab.status(), PaymentSettingsState::Status::None);
    EXPECT_FALSE(tab.sumUpVisible());
}

// "Test" charges 1,00 € once; a double tap starts no second charge; a
// declined sale says why.
TEST_F(PaymentSettingsTest, ZvtTestSale)
{
    zvtSettings("generic", true);
    PaymentSettingsState &tab = openPaymentTab();
    ASSERT_EQ(rowIds(tab.zvtRows(), "id"), QStringList{"zvt"});

    tab.runZvtTest("zvt");
    // The flag is set before runZvtTest returns; the second call below depends on it to be turned
    // away.
    EXPECT_TRUE(tab.isTestRunning("zvt"));
    EXPECT_TRUE(tab.zvtRows().first().toMap().value("testRunning").toBool());  // its "Test" is disabled
    tab.runZvtTest("zvt");
    ASSERT_TRUE(waitForMessage("ZVT Terminal: erfolgreich", 60s));
    test::spin(300ms);  // shows that no second run or message follows
    EXPECT_EQ(messages(), (QStringList{"Test-Sale 1,00 € an ZVT Terminal ...", "ZVT Terminal: erfolgreich"}));
    // Checked with ASSERT since the journal's first entry is read next. The amount is in cents:
    // 1,00 € is 100.
    ASSERT_EQ(m_sim.chargeCount(), 1);
    EXPECT_EQ(m_sim.journal().first().amountCents, 100);
    EXPECT_FALSE(tab.isTestRunning("zvt"));

    // Cleared so that two messages mean this run's start and its result.
    toasts.clear();
    // Queued before the sale so that this sale meets it. A declined sale is not counted as a
    // charge, hence the count stays at 1.
    m_sim.queueBehaviour(*sim::ZvtSimBehaviour::parse("decline=05"));
    tab.runZvtTest("zvt");
    ASSERT_TRUE(test::waitUntil([&] { return messages().size() == 2; }, 60s));
    EXPECT_TRUE(messages().last().startsWith("ZVT Terminal: Zahlung abgelehnt")) << messages().last().toStdString();
    EXPECT_EQ(m_sim.chargeCount(), 1);
}

// The mapping of card methods to the branch's terminals on this device.
TEST_F(PaymentSettingsTest, TerminalMapping)
{
    zvtSettings("generic", true);
    context().currentBranchIdProvider().set(BranchId::from(u"1"));
    const QString key = ZvtTerminalDirectory::mappingKey("/payment/card");
    prefs().setString(key, "/zvt-terminal/99");  // a terminal the branch no longer has
    PaymentSettingsState &tab = openPaymentTab();
    ASSERT_TRUE(tab.mappingVisible());
    ASSERT_FALSE(server().received("GET", "/api/pos/zvt-terminals").empty()) << "the till sent no such request";
    // The branch set as "1" is sent as "/branch/1", its slashes encoded as %2F.
    EXPECT_EQ(server().received("GET", "/api/pos/zvt-terminals").last().query, "branchId=%2Fbranch%2F1");
    // The position in this list is the number chooseTerminal takes: 0 is no terminal, the branch's
    // terminals follow from 1.
    EXPECT_EQ(tab.terminalChoices(),
              (QStringList{"Kein Terminal", QStringLiteral("Theke (127.0.0.1:%1)").arg(test::standInPort(22000)),
                           "Terrasse (127.0.0.1:22010)"}));
    EXPECT_EQ(rowIds(tab.mappingRows(), "methodId"), QStringList{"/payment/card"});  // "Auf Rechnung" is disabled
    // A stored terminal that is not among the choices is shown as "Kein Terminal".
    EXPECT_EQ(tab.mappingRows().first().toMap().value("selected"), 0);
    EXPECT_EQ(prefs().getString(key), "/zvt-terminal/99");  // kept until a choice is made

    struct Step {
        int choice;
        // No value: the key must be gone from the preferences, not stored empty.
        std::optional<QString> stored;
    };
    // The choice is a position, not part of the ID: 2 stores "/zvt-terminal/3". Choice 0 comes
    // last so that there is a stored terminal to remove.
    for (const Step &s : {Step{2, "/zvt-terminal/3"}, Step{1, "/zvt-terminal/1"}, Step{0, std::nullopt}}) {
        const int before = tab.loads();
        tab.chooseTerminal("/payment/card", s.choice);
        // The preference is written before chooseTerminal returns; the selected row follows only
        // with the next load.
        EXPECT_EQ(prefs().getString(key), s.stored);
        ASSERT_TRUE(reloaded(tab, before));
        EXPECT_EQ(tab.mappingRows().first().toMap().value("selected"), s.choice);
    }

    // Only disabled card methods: no mapping card. No branch: every terminal is asked for.
    server().injectReply("GET", "/api/pos/payments",
                         dev::DevReply::json(QJsonObject{{"payments", QJsonArray{QJsonObject{
                                                 {"id", "/payment/card"}, {"name", "Karte"}, {"isCard", true},
                                                 {"isDisabled", true}}}}}));
    // Branch and injected reply are both in place before the refresh, so a single load sees the
    // two changes.
    context().currentBranchIdProvider().set(std::nullopt);
    int before = tab.loads();
    tab.refresh();
    ASSERT_TRUE(reloaded(tab, before));
    ASSERT_FALSE(server().received("GET", "/api/pos/zvt-terminals").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("GET", "/api/pos/zvt-terminals").last().query, "");
    EXPECT_FALSE(tab.mappingVisible());
}

TEST_F(PaymentSettingsTest, VivaWithoutItsBridge)
{
    zvtSettings("generic", false);
    // Viva.com is the only provider switched on here, so it alone must bring the tab to Ready. The
    // terminal row below shows the sourceTerminalId.
    server().injectReply("GET", "/api/viva/settings",
                         dev::DevReply::json(QJsonObject{{"isActive", true}, {"terminalId", ""},
                                                         {"sourceTerminalId", "SRC-7"}, {"tapToPayEnabled", false}}));
    PaymentSettingsState &tab = openPaymentTab();
    ASSERT_EQ(tab.status(), PaymentSettingsState::Status::Ready);
    ASSERT_TRUE(tab.vivaVisible());
    QStringList rows;
    // Joined as "label=value", so one comparison covers labels, values and their order.
    for (const QVariant &r : tab.vivaRows())
        rows << r.toMap().value("label").toString() + "=" + r.toMap().value("value").toString();
    EXPECT_EQ(rows, (QStringList{"Modus=production", "Terminal=SRC-7", "Tap to Pay=deaktiviert"}));
    EXPECT_FALSE(tab.vivaTapToPay());
    tab.runVivaTest(false);
    // Waits for the beginning only; the full text, and that nothing else was shown, is checked on
    // the whole list next.
    ASSERT_TRUE(waitForMessage("Zahlung fehlgeschlagen: "));
    EXPECT_EQ(messages(), (QStringList{"Viva Testzahlung wird gestartet ...",
                                       "Zahlung fehlgeschlagen: Viva.com ist auf linux nicht verfügbar"}));
    // The Viva.com test must not fall back to the ZVT terminal, although that one is listening.
    EXPECT_EQ(m_sim.connectionCount(), 0);
}

}  // namespace
}  // namespace velquarin
