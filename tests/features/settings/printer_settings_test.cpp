// The printer tab: what opening the screen reads (and never writes), where
// each control sends the next job of any screen, the test print and the
// drawer test into the printer simulator, over the network and CUPS.
#include "settings_fixture.h"

#include "settings/presentation/demo_receipt.h"
#include "settings/presentation/printer_parts.h"
#include "settings/presentation/printer_settings_state.h"

#include "auth/auth_notifier.h"
#include "dev_json.h"
#include "dev_server.h"
#include "printer_simulator.h"
#include "services/printing/printer_provider.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/usb_printer_service.h"
#include "utils/preferences.h"

#include "support/cups_queue.h"
#include "support/log_capture.h"
#include "support/tcp_peers.h"

#include <QJsonDocument>
#include <QTcpServer>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using namespace printer_keys;

class PrinterSettingsTest : public test::SettingsScreenTest {
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        context().printers().hub().settings().closePause = 10ms;
        ASSERT_TRUE(m_sim.listen());
    }

    PrinterSettingsState &openPrinterTab()
    {
        PrinterSettingsState &tab = *openSettings().printer();
        backendBox.setPrinter(&tab);  // as PrinterSettingsTab.qml declares it
        EXPECT_TRUE(test::waitUntil([&] { return tab.configLoaded() && !tab.usbScanRunning(); }));
        return tab;
    }

    // The branch's receipt printer in the stand-in (none: removed).
    void setBranchPrinter(const QString &branch, const std::optional<QJsonObject> &printer)
    {
        QJsonObject data = QJsonDocument::fromJson(
            dev::scalar(server().db(), "SELECT data FROM branches WHERE id = ?", {branch}).toByteArray()).object();
        if (printer)
            data.insert("printer", *printer);
        else
            data.remove("printer");
        dev::exec(server().db(), "UPDATE branches SET data = ? WHERE id = ?",
                  {QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)), branch});
    }

    void signInAt(const QString &branch)
    {
        signIn();
        test::await(context().authNotifier().selectBranch(BranchId::from(branch)));
    }

    DevicePrinterChoice &selection() { return context().printers().devicePrinterChoice(); }
    bool waitForJobs(int count) { return test::waitUntil([&] { return m_sim.jobs().size() >= count; }, 30s); }

    sim::PrinterSimulator m_sim;
    BackendPrinterPart backendBox;
};

// What the tab shows after opening, for stored preferences.
TEST_F(PrinterSettingsTest, OpeningTakesOverTheStoredPreferences)
{
    struct Case {
        const char *name;
        std::function<void(Preferences &)> store;
        QString address, port;
        int model;
        QString type;
        bool backend, kitchenBar, drawer;
        int pin;
    };
    const Case cases[] = {
        {"none", [](Preferences &) {}, kDefaultPrinterAddress, "9100", 0, "network", true, true, false, 0},
        {"empty address", [](Preferences &p) { p.setString(kIp, ""); }, kDefaultPrinterAddress, "9100", 0, "network",
         true, true, false, 0},
        {"everything",
         [](Preferences &p) {
             p.setString(kIp, "10.0.0.7");
             p.setInt(kPort, 9200);
             p.setString(kModel, "tm-t88vii");
             p.setString(kConnectionType, "usb");
             p.setBool(kUseBackend, false);
             p.setBool(kLocalHandlesKitchenBar, false);
             p.setBool(kCashDrawerEnabled, true);
             p.setInt(kCashDrawerPin, 1);
         },
         "10.0.0.7", "9200", 2, "usb", false, false, true, 1},
        {"unknown model", [](Preferences &p) { p.setString(kModel, "TM-M20II"); }, kDefaultPrinterAddress, "9100", 0,
         "network", true, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs().clear();
        c.store(prefs());
        // A fresh read of the store, as at the start of a run.
        for (const QString &key : {kIp, kPort, kModel, kConnectionType, kUseBackend, kLocalHandlesKitchenBar,
                                   kCashDrawerEnabled, kCashDrawerPin, kUsbDevice, kBluetoothName})
            context().printers().settings().invalidate(key);
        const QStringList before = prefs().keys();
        PrinterSettingsState &tab = openPrinterTab();
        EXPECT_EQ(tab.address(), c.address);
        EXPECT_EQ(tab.port(), c.port);
        EXPECT_EQ(tab.modelIndex(), c.model);
        EXPECT_EQ(tab.connectionType(), c.type);
        EXPECT_EQ(tab.useBackend(), c.backend);
        EXPECT_EQ(tab.handlesKitchenBar(), c.kitchenBar);
        EXPECT_EQ(tab.drawerEnabled(), c.drawer);
        EXPECT_EQ(tab.drawerPin(), c.pin);
        EXPECT_FALSE(tab.bluetoothAvailable());  // no Bluetooth stack here
        EXPECT_EQ(prefs().keys(), before);       // looking writes nothing
        m_screen.reset();
    }
}

TEST_F(PrinterSettingsTest, AScreenClosedBeforeTheLoadTakesOverNothing)
{
    prefs().setString(kIp, "10.0.0.7");
    prefs().setBool(kUseBackend, false);
    UnifiedSettingsScreenState &screen = openSettings();
    screen.dispose();
    test::spin(300ms);  // shows that nothing loads after the dispose
    EXPECT_FALSE(screen.printer()->configLoaded());
    EXPECT_EQ(screen.printer()->address(), kDefaultPrinterAddress);
    EXPECT_TRUE(screen.printer()->useBackend());
    EXPECT_TRUE(messages().isEmpty());
}

// A saved queue that the scan finds is connected on the screen's own
// service; nothing is written, the printer source stays as it was.
TEST_F(PrinterSettingsTest, OpeningReconnectsASavedQueueWithoutWritingAnything)
{
    test::CupsTestQueue queue(m_sim.port());
    ASSERT_TRUE(queue.created());
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found ? "found" : "not found");
        const QString saved = found ? queue.name() : QStringLiteral("vq-gone");
        for (const QString &key : prefs().keys())
            prefs().remove(key);
        prefs().setString(kUsbDevice, saved);
        context().printers().settings().invalidate(kUsbDevice);
        test::LogCapture log;
        PrinterSettingsState &tab = openPrinterTab();
        if (found) {
            ASSERT_TRUE(test::waitUntil([&] { return tab.usbConnected(); }));
            EXPECT_EQ(tab.usbConnectedName(), queue.name());
            EXPECT_TRUE(log.contains("[Settings] ✅ Auto-reconnected to USB printer: " + queue.name()));
        } else {
            test::spin(300ms);  // shows that nothing connects
            EXPECT_FALSE(tab.usbConnected());
            EXPECT_TRUE(log.contains("[Settings] Saved USB printer \"vq-gone\" not found in scan results"));
        }
        EXPECT_TRUE(tab.useBackend());
        EXPECT_FALSE(prefs().containsKey(kUseBackend));
        EXPECT_EQ(prefs().keys(), QStringList{kUsbDevice});
        // Closing lets go of the screen's queue; the saved name stays.
        m_screen.reset();
        EXPECT_EQ(prefs().getString(kUsbDevice), saved);
    }
}

// Each control writes its key and the next job of any screen follows at
// once: the printer DevicePrinterChoice hands out afterwards.
TEST_F(PrinterSettingsTest, EveryControlReachesTheNextJobOfAnyScreen)
{
    test::CupsTestQueue queue(m_sim.port());
    ASSERT_TRUE(queue.created());
    const auto networkPrinter = [&] { return test::await(selection().getNetworkPrinter({}, {}, {})); };
    const auto queuePrinter = [&]() -> QString {
        UsbPrinterService *usb = test::await(selection().getUsbIfSelected());
        return usb && usb->connectedDevice() ? usb->connectedDevice()->name : QString();
    };
    // Another screen printed before: every key has been read and cached.
    EXPECT_EQ(networkPrinter(), std::nullopt);
    EXPECT_EQ(queuePrinter(), QString());

    PrinterSettingsState &tab = openPrinterTab();
    const int row = int(std::find_if(tab.usbPrinters().begin(), tab.usbPrinters().end(),
                                     [&](const UsbPrinterDevice &d) { return d.name == queue.name(); }) -
                        tab.usbPrinters().begin());
    ASSERT_LT(row, tab.usbPrinters().size());

    // Network: backend off, address and port saved.
    tab.setUseBackend(false);
    EXPECT_EQ(prefs().getBool(kUseBackend), false);
    tab.setAddress(" 127.0.0.1 ");
    tab.setPort(QString::number(m_sim.port()));
    tab.setModelIndex(1);
    tab.saveConfig();
    ASSERT_TRUE(waitForMessage("✅ Drucker-Konfiguration gespeichert"));
    EXPECT_EQ(prefs().getString(kIp), "127.0.0.1");
    EXPECT_EQ(prefs().getString(kModel), "tm-m20ii");
    EXPECT_EQ(networkPrinter(), (SelectedNetworkPrinter{"127.0.0.1", m_sim.port(), PrinterModel::TmM20II}));

    // The queue: "Verbinden" makes it the device's printer.
    tab.setConnectionType("usb");
    tab.connectUsb(row);
    ASSERT_TRUE(waitForMessage("✅ Verbunden mit " + queue.name()));
    EXPECT_EQ(prefs().getString(kUsbDevice), queue.name());
    EXPECT_EQ(prefs().getString(kConnectionType), "usb");
    EXPECT_EQ(queuePrinter(), queue.name());
    EXPECT_EQ(networkPrinter(), std::nullopt);

    // "Trennen": the app-wide service lets the queue go too.
    tab.disconnectUsb();
    ASSERT_TRUE(waitForMessage("USB Drucker getrennt"));
    EXPECT_FALSE(prefs().containsKey(kUsbDevice));
    EXPECT_EQ(prefs().getString(kConnectionType), "usb");
    EXPECT_EQ(queuePrinter(), QString());

    // Back to the network printer, then to the branch's printer.
    tab.setConnectionType("network");
    EXPECT_EQ(networkPrinter(), (SelectedNetworkPrinter{"127.0.0.1", m_sim.port(), PrinterModel::TmM20II}));
    tab.setUseBackend(true);
    EXPECT_EQ(networkPrinter(), std::nullopt);
    EXPECT_TRUE(selection().useBackend());

    // The other switches.
    tab.setHandlesKitchenBar(false);
    EXPECT_FALSE(selection().localHandlesKitchenAndBar());
    tab.setDrawerEnabled(true);
    tab.setDrawerPin(1);
    EXPECT_TRUE(context().printers().settings().cashDrawerEnabled());
    EXPECT_EQ(context().printers().settings().cashDrawerPin(), 1);
    tab.setModelIndex(2);
    EXPECT_EQ(prefs().getString(kModel), "tm-t88vii");
    ASSERT_FALSE(messages().empty()) << "the screen showed no message";
    EXPECT_EQ(messages().last(), "Drucker-Modell: TM-T88VII");
}

// Typed ports for "Speichern", "Test-Druck" and the drawer test: out of
// range is refused by all three, a text that is no number means 9100.
TEST_F(PrinterSettingsTest, TypedPorts)
{
    struct Case {
        const char *typed;
        std::optional<int> port;  // none: refused
    };
    const Case cases[] = {{"0", {}}, {"1", 1}, {"65535", 65535}, {"65536", {}}, {"abc", 9100}, {" 9100 ", 9100}};
    prefs().setBool(kUseBackend, false);
    PrinterSettingsState &tab = openPrinterTab();
    tab.setDrawerEnabled(true);
    tab.setAddress(QStringLiteral("127.0.0.1"));
    const QString refused = QStringLiteral("Ungültiger Port (1-65535)");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        prefs().remove(kPort);
        tab.setPort(c.typed);
        EXPECT_EQ(tab.typedPortOrDefault(), c.port);
        toasts.clear();
        tab.saveConfig();
        if (c.port && QString(c.typed) != "abc") {
            ASSERT_TRUE(waitForMessage("✅ Drucker-Konfiguration gespeichert"));
            EXPECT_EQ(prefs().getInt(kPort), *c.port);
        } else {
            EXPECT_EQ(messages(), QStringList{refused});
            EXPECT_FALSE(prefs().containsKey(kPort));
        }
        if (c.port)
            continue;
        // Refused before anything reaches a printer.
        for (auto action : {&PrinterSettingsState::testPrinter, &PrinterSettingsState::testDrawer}) {
            toasts.clear();
            (tab.*action)();
            EXPECT_TRUE(test::waitUntil([&] { return !messages().isEmpty(); }));
            EXPECT_EQ(messages(), QStringList{refused});
            EXPECT_FALSE(tab.testPrintRunning());
        }
    }
    // Empty address: neither saves nor prints; the drawer has no printer.
    tab.setAddress(" ");
    tab.setPort("9100");
    toasts.clear();
    tab.saveConfig();
    tab.testPrinter();
    tab.testDrawer();
    ASSERT_TRUE(waitForMessage("❌ Kassenlade konnte nicht geöffnet werden"));
    EXPECT_EQ(messages().mid(0, 2), (QStringList{"Bitte Drucker-IP eingeben", "Bitte Drucker-IP eingeben"}));
    EXPECT_EQ(m_sim.connections(), 0);
}

// The branch printer's port as the server sends it: only a port a printer
// can listen on, anything else (1e300 once an int cast past its range) is
// the usual 9100.
TEST(BranchPrinterPort, OnlyAPortAPrinterCanListenOn)
{
    const std::pair<QJsonValue, int> cases[] = {{9101, 9101},    {9101.7, 9101}, {65535, 65535}, {QJsonValue(), 9100},
                                                {"9101", 9100},  {0, 9100},      {-1, 9100},     {65536, 9100},
                                                {1e300, 9100},   {-1e300, 9100}};
    for (const auto &[port, expected] : cases)
        EXPECT_EQ(branchPrinterPort(QJsonObject{{"port", port}}), expected) << port.toVariant().toString().toStdString();
}

TEST(DemoReceipt, Totals)
{
    const DemoTotals totals = demoTotals();
    EXPECT_NEAR(totals.subtotal, 37.30, 1e-9);
    EXPECT_NEAR(totals.total, 37.30, 1e-9);
    EXPECT_NEAR(totals.taxTotal, 18.90 / 11 + 10.00 / 11 + 8.40 / 6, 1e-9);
    EXPECT_NEAR(totals.taxTotal, 4.0272, 1e-4);
}

// The demo receipt on the local network printer and on the branch's
// printer (found by the backend box), and a printer that does not answer.
TEST_F(PrinterSettingsTest, TestPrintOfTheDemoReceipt)
{
    signInAt("/branch/1");
    setBranchPrinter("/branch/1", QJsonObject{{"name", "Bon"}, {"ipAddress", "127.0.0.1"}, {"port", m_sim.port()}});
    PrinterSettingsState &tab = openPrinterTab();
    ASSERT_TRUE(test::waitUntil([&] { return backendBox.status() == BackendPrinterPart::Status::Data; }));
    QStringList rows;
    for (const QVariant &r : backendBox.rows())
        rows << r.toMap().value("label").toString() + "=" + r.toMap().value("value").toString();
    EXPECT_EQ(backendBox.heading(), "Backend-Drucker (Velquarin Hauptstraße)");
    EXPECT_EQ(rows, (QStringList{"Name=Bon", "IP-Adresse=127.0.0.1", "Port=" + QString::number(m_sim.port()),
                                 "Modell=TM-M30 (Default)"}));

    tab.testBackendPrinter();
    EXPECT_TRUE(tab.testPrintRunning());
    ASSERT_TRUE(waitForMessage("✅ Test-Druck erfolgreich (Standort)"));
    EXPECT_FALSE(tab.testPrintRunning());
    ASSERT_TRUE(waitForJobs(1));
    const QString text = m_sim.jobs().first().text;
    for (const char *expected : {"VELQUARIN POS", "Test-Straße 1", "1010 Wien", "UID: ATU12345678", "0000-TEST",
                                 "Wiener Schnitzel", "mit Petersilkartoffeln", "Pommes Frites", "Ketchup",
                                 "Bier 0,5l", "37,30", "Tisch: Testdruck", "VELQUARIN", "Bar",
                                 "Dies ist ein Testdruck - keine gültige Rechnung."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(u'?')) << text.toStdString();  // every mark the code page lacks has its nearest
    // The VAT: the total handed over, and per rate from the lines' totals.
    QStringList vat;
    for (const QString &line : text.split('\n')) {
        if (line.contains("MwSt"))
            vat << line.mid(line.indexOf("MwSt")).simplified();
    }
    EXPECT_EQ(vat, (QStringList{"MwSt gesamt: € 4,03", "MwSt 10%: € 2,54", "MwSt 20%: € 1,40"}));

    tab.setAddress("127.0.0.1");
    tab.setPort(QString::number(m_sim.port()));
    tab.testPrinter();
    ASSERT_TRUE(waitForMessage("✅ Test-Druck erfolgreich (Lokal)"));
    ASSERT_TRUE(waitForJobs(2));
    EXPECT_TRUE(m_sim.jobs().at(1).text.contains("Wiener Schnitzel"));

    test::BlackholePeer blackHole;
    tab.setPort(QString::number(blackHole.port()));
    tab.testPrinter();
    ASSERT_TRUE(waitForMessage("❌ Druckfehler (Lokal) — Verbindung prüfen", 60s));
    EXPECT_FALSE(tab.testPrintRunning());
    EXPECT_FALSE(prefs().containsKey(kIp));  // a test writes nothing
}

// The backend box: no branch, a branch without printer, a printer without
// port and model.
TEST_F(PrinterSettingsTest, BackendPrinterPart)
{
    PrinterSettingsState &tab = openPrinterTab();
    EXPECT_EQ(backendBox.status(), BackendPrinterPart::Status::NoBranch);
    tab.testBackendPrinter();
    EXPECT_EQ(messages(), QStringList{"Kein Standort ausgewählt"});

    signInAt("/branch/2");
    ASSERT_TRUE(test::waitUntil([&] { return backendBox.status() == BackendPrinterPart::Status::NoPrinter; }));
    tab.testBackendPrinter();
    ASSERT_TRUE(waitForMessage("Im ausgewählten Standort ist kein Drucker konfiguriert"));
    EXPECT_FALSE(tab.testPrintRunning());

    setBranchPrinter("/branch/2", QJsonObject{{"ipAddress", "127.0.0.1"}});
    context().printers().branchDetails(BranchId::from(u"/branch/2")).invalidate();
    ASSERT_TRUE(test::waitUntil([&] { return backendBox.status() == BackendPrinterPart::Status::Data; }));
    QStringList rows;
    for (const QVariant &r : backendBox.rows())
        rows << r.toMap().value("value").toString();
    EXPECT_EQ(rows, (QStringList{"—", "127.0.0.1", "9100", "TM-M30 (Default)"}));
}

// The drawer kick on pin 2 and pin 5, over the typed network printer and
// the queue connected on this screen.
TEST_F(PrinterSettingsTest, DrawerTest)
{
    test::CupsTestQueue queue(m_sim.port());
    ASSERT_TRUE(queue.created());
    prefs().setBool(kUseBackend, false);
    PrinterSettingsState &tab = openPrinterTab();
    tab.setDrawerEnabled(true);
    tab.setAddress("127.0.0.1");
    tab.setPort(QString::number(m_sim.port()));
    int jobs = 0;
    for (const char *type : {"network", "usb"}) {
        tab.setConnectionType(type);
        if (QString(type) == "usb") {
            toasts.clear();
            tab.testDrawer();  // nothing connected on this screen yet
            ASSERT_TRUE(waitForMessage("❌ Kassenlade konnte nicht geöffnet werden"));
            for (int row = 0; row < tab.usbPrinters().size(); ++row) {
                if (tab.usbPrinters()[row].name == queue.name())
                    tab.connectUsb(row);
            }
            ASSERT_TRUE(waitForMessage("✅ Verbunden mit"));
        }
        for (const int pin : {0, 1}) {
            SCOPED_TRACE(QString("%1 pin %2").arg(type).arg(pin).toStdString());
            tab.setDrawerPin(pin);
            toasts.clear();
            tab.testDrawer();
            ASSERT_TRUE(waitForMessage("✅ Kassenlade geöffnet"));
            ASSERT_TRUE(waitForJobs(++jobs));
            EXPECT_EQ(m_sim.jobs().last().bytes, pin == 0 ? QByteArray::fromHex("1b700019fa") : QByteArray::fromHex("1b700119fa"));
        }
    }
}

// The app going away stops every print job while what the jobs use still
// exists: a queue test print of this tab waiting on a device that never
// takes the job ends at once, with its error, not after the job's limit.
TEST_F(PrinterSettingsTest, StoppingThePrintJobsEndsTheTabsQueueJob)
{
    quint16 deadPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        deadPort = probe.serverPort();
    }
    test::CupsTestQueue queue(deadPort);
    ASSERT_TRUE(queue.created());
    PrinterSettingsState &tab = openPrinterTab();
    for (int row = 0; row < tab.usbPrinters().size(); ++row) {
        if (tab.usbPrinters()[row].name == queue.name())
            tab.connectUsb(row);
    }
    ASSERT_TRUE(waitForMessage("✅ Verbunden mit"));
    tab.testUsb();
    ASSERT_TRUE(tab.testPrintRunning());
    test::spin(500ms);  // shows that no answer comes while the job runs
    ASSERT_TRUE(messages().filter("USB").isEmpty());
    context().printers().hub().stopJobs();
    EXPECT_TRUE(waitForMessage("❌ USB Druckfehler", 5s));
    EXPECT_FALSE(tab.testPrintRunning());
    EXPECT_TRUE(test::waitUntil([&] { return queue.waitingJobs().isEmpty(); })) << queue.waitingJobs().join(u'\n').toStdString();
}

TEST_F(PrinterSettingsTest, BluetoothIsNotAvailableHere)
{
    prefs().setString(kBluetoothName, "TM-P20");
    prefs().setString(kBluetoothId, "00:11");
    PrinterSettingsState &tab = openPrinterTab();
    EXPECT_EQ(context().printers().settings().savedBluetoothPrinterName(), "TM-P20");
    EXPECT_EQ(tab.savedBluetoothName(), "TM-P20");
    EXPECT_FALSE(tab.bluetoothAvailable());
    tab.testBluetooth();
    ASSERT_TRUE(waitForMessage("❌ Bluetooth Druckfehler"));
    tab.disconnectBluetooth();
    ASSERT_TRUE(waitForMessage("Bluetooth Drucker getrennt"));
    EXPECT_FALSE(prefs().containsKey(kBluetoothName));
    EXPECT_FALSE(prefs().containsKey(kBluetoothId));
    EXPECT_EQ(context().printers().settings().savedBluetoothPrinterName(), std::nullopt);
    EXPECT_EQ(tab.savedBluetoothName(), "");
}

}  // namespace
}  // namespace velquarin
