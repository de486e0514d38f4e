// The drawer kick over the network printer and the OS queue.
#include "network/api_client.h"
#include "printer_simulator.h"
#include "services/printing/print_layouts.h"
#include "services/printing/printer_io.h"
#include "services/printing/printer_provider.h"
#include "services/printing/unified_printer_service.h"
#include "services/printing/usb_printer_service.h"
#include "utils/preferences.h"

#include "support/await.h"
#include "support/cups_queue.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temp_preferences.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace velquarin;
using namespace velquarin::printer_keys;
using namespace std::chrono_literals;
using test::await;

namespace {

// Checks the bytes of the drawer kick, then lets kickCashDrawer send them to a simulated printer,
// once straight over the network and once through a CUPS queue, and last the cases in which
// nothing may be sent. The fixture owns the simulator, a temporary settings store and the
// providers that read it. A test writes its settings first, kicks, and then reads the job back
// from the simulator. Return value, log line and received bytes are checked separately, since a
// kick can report success before the job has arrived.
TEST(CashDrawerKick, Bytes)
{
    EXPECT_EQ(buildCashDrawerKick(0), QByteArray::fromHex("1b700019fa"));
    EXPECT_EQ(buildCashDrawerKick(1), QByteArray::fromHex("1b700119fa"));
    // A pin other than 0 and 1 still gives a usable kick: 7 yields the bytes of pin 1, so the
    // third byte does not become 07.
    EXPECT_EQ(buildCashDrawerKick(7), QByteArray::fromHex("1b700119fa"));
}

// The providers are built on the store, the API client and the network manager, so they are
// declared last: members are created in this order and destroyed in reverse.
class CashDrawerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_providers.hub().settings().closePause = 10ms;
        // The port is read from the simulator once it listens. A fatal failure here also keeps the
        // test body from running.
        ASSERT_TRUE(m_sim.listen());
        // Both flags are needed for a kick: the drawer switched on and the server's printers
        // switched off. Turning either one round is enough to stop it, as the last test shows.
        m_prefs->setBool(kCashDrawerEnabled, true);
        m_prefs->setBool(kUseBackend, false);
    }
    // The long limit leaves room for the print queue, which passes the job on in its own time. The
    // wait ends as soon as a job is there.
    bool waitForJob() { return test::waitUntil([&] { return !m_sim.jobs().isEmpty(); }, 20s); }

    sim::PrinterSimulator m_sim;
    test::TempPreferences m_temp;
    std::unique_ptr<Preferences> m_prefs = m_temp.open();
    QNetworkAccessManager m_network;
    ApiClient m_api{m_network};
    PrinterProviders m_providers{*m_prefs, m_api, m_network};
};

TEST_F(CashDrawerTest, NetworkKickGoesByRawTcpWhateverTheModel)
{
    m_prefs->setString(kConnectionType, QStringLiteral("network"));
    m_prefs->setString(kIp, QStringLiteral("127.0.0.1"));
    m_prefs->setInt(kPort, m_sim.port());
    m_prefs->setString(kModel, QStringLiteral("tm-t88vii"));  // would print over ePOS-Print
    m_prefs->setInt(kCashDrawerPin, 1);
    test::LogCapture log;
    EXPECT_TRUE(await(kickCashDrawer(m_providers)));
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(m_sim.jobs().first().bytes, QByteArray::fromHex("1b700119fa"));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] Kassenlade: ✅ geöffnet (Pin 1)")));
}

TEST_F(CashDrawerTest, UsbKickGoesThroughTheCupsQueue)
{
    // The queue prints to the simulator's port, so a job sent by USB settings is read back from
    // the same job list as a network one.
    test::CupsTestQueue queue(m_sim.port());
    ASSERT_TRUE(queue.created());
    m_prefs->setString(kConnectionType, QStringLiteral("usb"));
    m_prefs->setString(kUsbDevice, queue.name());
    test::LogCapture log;
    // No pin was stored, so the default 0 applies and the third byte is 00.
    EXPECT_TRUE(await(kickCashDrawer(m_providers)));
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(m_sim.jobs().first().bytes, QByteArray::fromHex("1b700019fa"));
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinterService] Kassenlade: ✅ geöffnet (Pin 0)")));
}

TEST_F(CashDrawerTest, NoKickWithoutAPrinterOrWhileOff)
{
    // Drawer off, or the server's printers in force: nothing is sent.
    for (const auto &[key, value] : {std::pair{kCashDrawerEnabled, false}, std::pair{kUseBackend, true}}) {
        // Each round gets its own store and providers, because settings once read stay cached in
        // the providers.
        test::TempPreferences temp;
        auto prefs = temp.open();
        prefs->setBool(kCashDrawerEnabled, true);
        prefs->setBool(kUseBackend, false);
        prefs->setString(kIp, QStringLiteral("127.0.0.1"));
        prefs->setInt(kPort, m_sim.port());
        // Written last, so that it overrides one of the two flags set above while the rest would
        // allow a kick.
        prefs->setBool(key, value);
        PrinterProviders providers(*prefs, m_api, m_network);
        EXPECT_FALSE(await(kickCashDrawer(providers)));
    }

    struct Case {
        PrinterConnectionType type;
        const char *log;
    };
    const Case cases[] = {
        {PrinterConnectionType::Network, "[UnifiedPrinter] openCashDrawer: kein Netzwerk-Drucker konfiguriert."},
        {PrinterConnectionType::Usb, "[UnifiedPrinter] openCashDrawer: kein USB-Drucker verbunden."},
        {PrinterConnectionType::Bluetooth,
         "[UnifiedPrinter] openCashDrawer: Bluetooth-Drucker unterstützt keinen Drawer-Kick."},
        {PrinterConnectionType::Sunmi, "[UnifiedPrinter] openCashDrawer: Sunmi-Drucker unterstützt keinen Drawer-Kick."},
    };
    for (const Case &c : cases) {
        // The service is given a connection type but no printer. Network and USB fail for want of
        // one, Bluetooth and Sunmi because they have no drawer kick at all.
        UnifiedPrinterService unified;
        unified.connectionType = c.type;
        test::LogCapture log;
        EXPECT_FALSE(await(unified.openCashDrawer(0)));
        // The expected texts hold umlauts as UTF-8 bytes, so they are converted with fromUtf8.
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.log;
    }
    // A USB type whose saved queue is gone: no kick.
    m_prefs->setString(kConnectionType, QStringLiteral("usb"));
    m_prefs->setString(kUsbDevice, QStringLiteral("vq-not-there"));
    EXPECT_FALSE(await(kickCashDrawer(m_providers)));
    // There is no event to wait for when nothing should come. The job list is shared by the whole
    // test, so this also covers the two flag rounds above, which pointed at the simulator's port.
    test::spin(200ms);  // shows that no kick follows
    EXPECT_TRUE(m_sim.jobs().isEmpty());
}

}  // namespace
