// Printer settings and the choice of printer for a job.
#include "escpos_render.h"
#include "network/api_client.h"
#include "printer_simulator.h"
#include "services/closing_reports.h"
#include "services/printing/closing_report.h"
#include "services/printing/receipt_printer.h"
#include "services/printing/ticket_printer.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/printer_provider.h"
#include "services/printing/sunmi_printer_service.h"
#include "services/printing/usb_printer_service.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"

#include "support/await.h"
#include "support/dev_server_fixture.h"
#include "support/fake_printers.h"
#include "support/log_capture.h"
#include "support/temp_preferences.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace velquarin;
using namespace velquarin::printer_keys;
using test::await;

namespace {

// Providers over a temporary store and a fake OS queue holding "Bon-USB".
class PrinterProvidersTest : public ::testing::Test {
protected:
    // Puts the fake print queue in place before a test can ask for a printer, so no lookup reaches
    // the queues of the machine running the tests.
    PrinterProvidersTest()
    {
        auto fake = std::make_unique<test::FakeOsPrintQueue>();
        // The pointer is taken before the queue is moved into the providers, which own it from
        // then on. It is for looking at the fake only and must not be deleted or used after the
        // providers are gone.
        m_queue = fake.get();
        m_queue->queues = {{QStringLiteral("Bon-USB"), QStringLiteral("usb://EPSON/TM-T20III"), QStringLiteral("EPSON")}};
        m_providers.setOsPrintQueue(std::move(fake));
    }
    PrinterSettings &settings() { return m_providers.settings(); }
    DevicePrinterChoice &selection() { return m_providers.devicePrinterChoice(); }

    // The order matters: the store needs the temporary folder, and the providers hold on to the
    // store, the client and the network manager.
    test::TempPreferences m_temp;
    std::unique_ptr<Preferences> m_prefs = m_temp.open();
    QNetworkAccessManager m_network;
    ApiClient m_api{m_network};
    PrinterProviders m_providers{*m_prefs, m_api, m_network};
    test::FakeOsPrintQueue *m_queue = nullptr;
};

// With nothing stored, each getter falls back to its default, and these defaults decide how a new
// till prints before anyone has opened the settings.
TEST_F(PrinterProvidersTest, FreshDeviceDefaults)
{
    EXPECT_EQ(settings().savedPrinterConnectionType(), u"network");
    EXPECT_EQ(settings().printerModel(), PrinterModel::TmM30);
    EXPECT_EQ(settings().printerIp(), std::nullopt);
    EXPECT_EQ(settings().printerPort(), 9100);
    EXPECT_TRUE(settings().useBackendPrinterSettings());
    EXPECT_TRUE(settings().localPrinterHandlesKitchenBar());
    EXPECT_FALSE(settings().cashDrawerEnabled());
    EXPECT_EQ(settings().cashDrawerPin(), 0);
    EXPECT_EQ(settings().savedUsbPrinterDevice(), std::nullopt);
    // The port has a default but the address has none, and without an address there is no local
    // printer.
    EXPECT_FALSE(m_providers.printerService().has_value());
}

// A getter reads the store once and keeps the value. Saving writes to the store alone, so a caller
// that wants to see the change has to invalidate that key.
TEST_F(PrinterProvidersTest, ValuesAreReadOnceUntilInvalidated)
{
    m_prefs->setString(kModel, QStringLiteral("TM-T88VII"));
    // The stored text differs from the known id only in its capitals, yet it counts as unknown and
    // gives the default model. That default is now the cached value.
    EXPECT_EQ(settings().printerModel(), PrinterModel::TmM30);  // exact ids only
    settings().savePrinterModel(PrinterModel::TmT88VII);
    EXPECT_EQ(m_prefs->getString(kModel), QStringLiteral("tm-t88vii"));
    EXPECT_EQ(settings().printerModel(), PrinterModel::TmM30);  // still the cached value
    // Drops the cached value of this one key, so the next read sees what was saved.
    settings().invalidate(kModel);
    EXPECT_EQ(settings().printerModel(), PrinterModel::TmT88VII);

    settings().savePrinterConfig(QStringLiteral("127.0.0.5"), 9101);
    // Address and port are cached under separate keys. Dropping only one could pair a new address
    // with an old port.
    settings().invalidate(kIp);
    settings().invalidate(kPort);
    const auto local = m_providers.printerService();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->ipAddress(), u"127.0.0.5");
    EXPECT_EQ(local->port(), 9101);
    EXPECT_EQ(local->printerModel(), PrinterModel::TmT88VII);

    // One call stores three things: the queue's name, the connection type and the backend flag
    // switched off. They are checked in the store itself because the getters may still hold older
    // values.
    settings().saveUsbPrinterConfig(QStringLiteral("Bon-USB"));
    EXPECT_EQ(m_prefs->getString(kConnectionType), QStringLiteral("usb"));
    EXPECT_EQ(m_prefs->getBool(kUseBackend), false);
    settings().clearUsbPrinterConfig();
    EXPECT_FALSE(m_prefs->containsKey(kUsbDevice));
}

// Backend flag x connection type x saved queue -> is the local queue chosen?
TEST_F(PrinterProvidersTest, UsbSelectionTable)
{
    // Choosing and scanning are separate results: a scan may run and find nothing, as with the
    // name in the wrong case.
    struct Case {
        bool backend;
        const char *type;
        const char *saved;  // nullptr: none saved
        bool chosen;
        bool scans;
    };
    // The type must be "usb" and a queue must be saved before anything is looked up. With type
    // "network" the saved "Bon-USB" is ignored and no scan runs. With "bon-usb" the scan runs,
    // finds "Bon-USB", and does not accept it.
    const Case cases[] = {
        {true, "usb", "Bon-USB", true, true},   // a saved queue wins over the backend flag
        {true, "usb", nullptr, false, false},
        {false, "usb", nullptr, false, false},  // nothing connected, nothing saved: no scan
        {false, "usb", "Bon-USB", true, true},
        {false, "usb", "bon-usb", false, true},  // names match exactly
        {false, "network", "Bon-USB", false, false},
        {true, "network", nullptr, false, false},
    };
    for (const Case &c : cases) {
        // A successful choice changes the stored backend flag and leaves a queue connected, so
        // each row starts from a fresh store, fake and providers.
        test::TempPreferences temp;
        auto prefs = temp.open();
        prefs->setBool(kUseBackend, c.backend);
        prefs->setString(kConnectionType, QString::fromLatin1(c.type));
        if (c.saved)
            prefs->setString(kUsbDevice, QString::fromLatin1(c.saved));
        auto fake = std::make_unique<test::FakeOsPrintQueue>();
        fake->queues = m_queue->queues;
        test::FakeOsPrintQueue *queue = fake.get();
        PrinterProviders providers(*prefs, m_api, m_network);
        providers.setOsPrintQueue(std::move(fake));

        test::LogCapture log;
        UsbPrinterService *chosen = await(providers.devicePrinterChoice().getUsbIfSelected());
        const std::string label = std::string(c.type) + (c.backend ? " backend " : " local ") + (c.saved ? c.saved : "-");
        EXPECT_EQ(chosen != nullptr, c.chosen) << label;
        // Listing the system's queues is work the till should not do in vain, so the count of
        // lookups is checked for rows without a choice too.
        EXPECT_EQ(queue->lookups > 0, c.scans) << label;
        if (c.chosen) {
            // The returned pointer is the providers' own service, not a new object, so the caller
            // does not delete it.
            EXPECT_EQ(chosen, &providers.usbPrinterService());
            EXPECT_TRUE(chosen->isConnected());
            EXPECT_TRUE(providers.settings().usbPrinterConnected());
            EXPECT_EQ(providers.settings().usbPrinterDeviceName(), QStringLiteral("Bon-USB"));
            // Stored off, while the cached flag stays for this run.
            EXPECT_EQ(prefs->getBool(kUseBackend), false);
            // In the first row the store now says false while the getter still answers true,
            // because nothing invalidated the key. In the other chosen row both are false.
            EXPECT_EQ(providers.settings().useBackendPrinterSettings(), c.backend);
            EXPECT_TRUE(log.contains(QStringLiteral("[PrinterSelection] ✅ Auto-reconnected to USB printer: Bon-USB")));
        }
        // Turned into a QByteArray so that the text is compared, as == on two char pointers would
        // compare addresses.
        if (c.saved && QByteArray(c.saved) == "bon-usb") {
            EXPECT_TRUE(log.contains(QStringLiteral("[PrinterSelection] ❌ Auto-reconnect error: Saved USB printer not found")));
        }
    }
}

TEST_F(PrinterProvidersTest, ConnectedQueueIsReusedWithoutAScan)
{
    // Saving leaves cached values alone, so the three keys it wrote are dropped before the choice
    // reads them.
    settings().saveUsbPrinterConfig(QStringLiteral("Bon-USB"));
    settings().invalidate(kUsbDevice);
    settings().invalidate(kConnectionType);
    settings().invalidate(kUseBackend);
    ASSERT_NE(await(selection().getUsbIfSelected()), nullptr);
    // Taken after the first call, which had to scan to connect. The second call finds the queue
    // connected and must leave the count as it is.
    const int lookups = m_queue->lookups;
    EXPECT_NE(await(selection().getUsbIfSelected()), nullptr);
    EXPECT_EQ(m_queue->lookups, lookups);
}

// The backend's address, model and port come in as arguments and the device's own printer lies in
// the settings. The result is one of the two or none, never an address from one with a port from
// the other.
TEST_F(PrinterProvidersTest, NetworkPrinterTable)
{
    struct Case {
        std::optional<QString> backendIp;
        std::optional<QString> backendModel;
        std::optional<int> backendPort;
        bool backend;
        const char *type;
        std::optional<SelectedNetworkPrinter> expected;
    };
    // Differs from the defaults in port and model, so a row shows whether a missing backend value
    // was filled from a default or from the device.
    const SelectedNetworkPrinter local{QStringLiteral("127.0.0.50"), 9101, PrinterModel::TmM20II};
    // In the first row the missing port becomes 9100 and not the device's 9101. In the second,
    // "TM-M20II" is no exact id and gives the default TmM30, not the device's TmM20II. An empty
    // backend address counts as none. The device's printer is then used only with the backend flag
    // off and the type "network", so the last two rows give nothing.
    const Case cases[] = {
        // A backend address always wins, whatever the device is set to.
        {QStringLiteral("127.0.0.9"), QStringLiteral("tm-t88vii"), std::nullopt, false, "network",
         SelectedNetworkPrinter{QStringLiteral("127.0.0.9"), 9100, PrinterModel::TmT88VII}},
        {QStringLiteral("127.0.0.9"), QStringLiteral("TM-M20II"), 9200, true, "usb",
         SelectedNetworkPrinter{QStringLiteral("127.0.0.9"), 9200, PrinterModel::TmM30}},
        {QString(), std::nullopt, std::nullopt, false, "network", local},
        {std::nullopt, std::nullopt, std::nullopt, false, "usb", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, true, "network", std::nullopt},
    };
    settings().savePrinterConfig(local.ipAddress, local.port);
    settings().savePrinterModel(local.model);
    for (const Case &c : cases) {
        settings().saveUseBackendPrinterSettings(c.backend);
        settings().savePrinterConnectionType(QString::fromLatin1(c.type));
        // The settings object is shared by all rows, so without this the second row would still
        // see the flag and type of the first.
        for (const QString &key : {kUseBackend, kConnectionType, kIp, kPort, kModel})
            settings().invalidate(key);
        EXPECT_EQ(await(selection().getNetworkPrinter(c.backendIp, c.backendModel, c.backendPort)), c.expected)
            << c.backendIp.value_or(QStringLiteral("-")).toStdString() << " " << c.type << " " << c.backend;
    }
}

// A saved Bluetooth printer leads to a reconnect attempt, and its failure is logged and answered
// with no printer instead of an exception.
TEST_F(PrinterProvidersTest, BluetoothIsNeverChosenHere)
{
    test::LogCapture log;
    m_prefs->setBool(kUseBackend, false);
    m_prefs->setString(kConnectionType, QStringLiteral("bluetooth"));
    m_prefs->setString(kBluetoothName, QStringLiteral("BT-Drucker"));
    // The choice waits for the scan to find something. One millisecond keeps the test from sitting
    // through that wait.
    selection().setBluetoothScanWait(std::chrono::milliseconds(1));
    EXPECT_EQ(await(selection().getBluetoothIfSelected()), nullptr);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[PrinterSelection] Bluetooth printer not connected, attempting auto-reconnect to: BT-Drucker")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterSelection] ❌ Bluetooth auto-reconnect error:")));
}

// The branch's server-side printer through the stand-in.
class BranchPrinterTest : public test::DevServerTest {
protected:
    PrinterProviders &printers() { return context().printers(); }
    // Makes the server answer for branch 7 with the given printer, and only that field. A test can
    // call it again to change the printer halfway through.
    void answerBranch(const QJsonObject &printer)
    {
        server().injectReply("GET", QStringLiteral("/api/pos/branch/7"),
                             dev::DevReply::json(QJsonObject{{QStringLiteral("printer"), printer}}));
        // Branch details are kept once loaded, so without this the next lookup would answer with
        // the printer of the previous reply.
        printers().branchDetails(BranchId::from(u"7")).invalidate();
    }
};

TEST_F(BranchPrinterTest, SeededBranchPrinter)
{
    const auto printer = await(printers().branchPrinterService(BranchId::from(u"1")));
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->ipAddress(), u"127.0.0.1");
    EXPECT_EQ(printer->port(), test::standInPort(9100));  // the seed's, kept off the demo
    EXPECT_EQ(await(printers().branchPrinterService(BranchId::from(u"2"))), std::nullopt);
}

TEST_F(BranchPrinterTest, BranchPrinterCases)
{
    // The reply below names no model, so this stored one is what the branch's printer gets.
    prefs().setString(kModel, QStringLiteral("tm-m20ii"));
    // The port may come as a floating-point number with a whole value. The same digits sent as
    // text are rejected further down.
    answerBranch({{QStringLiteral("ipAddress"), QStringLiteral("127.0.0.7")}, {QStringLiteral("port"), 9100.0}});
    auto printer = await(printers().branchPrinterService(BranchId::from(u"7")));
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->ipAddress(), u"127.0.0.7");
    EXPECT_EQ(printer->port(), 9100);
    EXPECT_EQ(printer->printerModel(), PrinterModel::TmM20II);  // the device's own model

    // An empty address is no printer, even with a local printer set up.
    printers().settings().savePrinterConfig(QStringLiteral("127.0.0.8"), 9100);
    answerBranch({{QStringLiteral("ipAddress"), QString()}});
    EXPECT_EQ(await(printers().branchPrinterService(BranchId::from(u"7"))), std::nullopt);

    answerBranch({{QStringLiteral("ipAddress"), QStringLiteral("127.0.0.7")}, {QStringLiteral("port"), QStringLiteral("9100")}});
    // A reply of the wrong shape reaches the caller as an exception, unlike the failed request
    // below, which is logged and counts as no printer.
    EXPECT_THROW(await(printers().branchPrinterService(BranchId::from(u"7"))), JsonFormatError);

    test::LogCapture log;
    server().injectReply("GET", QStringLiteral("/api/pos/branch/7"), dev::DevReply::error(500, QStringLiteral("kaputt")));
    // Done by hand here because answerBranch can only inject a successful reply.
    printers().branchDetails(BranchId::from(u"7")).invalidate();
    EXPECT_EQ(await(printers().branchPrinterService(BranchId::from(u"7"))), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[BranchDetailsProvider] Error loading branch details:")));
}

// With the backend flag off, the branch lookup answers with the device's own printer, whatever the
// branch number.
TEST_F(BranchPrinterTest, LocalPrintersOffTheBackend)
{
    // Set before the first lookup, since the flag is cached when it is first read.
    prefs().setBool(kUseBackend, false);
    EXPECT_EQ(await(printers().branchPrinterService(BranchId::from(u"1"))), std::nullopt);  // no local address
    // The seeded branch 1 does have a printer, so the empty result alone would not prove that the
    // server was left out. The missing request does.
    EXPECT_TRUE(server().received("GET", QStringLiteral("/api/pos/branch/1")).isEmpty());
    prefs().setString(kIp, QStringLiteral("127.0.0.8"));
    // The lookup above already cached that there is no address, and would go on saying so.
    printers().settings().invalidate(kIp);
    const auto printer = await(printers().branchPrinterService(BranchId::from(u"1")));
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->ipAddress(), u"127.0.0.8");
}

// One rule decides the paper's width of every document on a printer. The
// device's own printer (127.0.0.1 at the simulator's port) is also the
// branch's receipt printer and the kitchen's, as in the demo; the device's
// model setting is always the other width. Every document, with the
// device's printer in use ("Drucker aus Standort verwenden" off) or the
// branch's, prints in the branch record's model: read back at that many
// columns no line wraps, and the widest line fills them.
TEST_F(BranchPrinterTest, EveryDocumentPrintsInTheOneModelOfItsPrinter)
{
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    const QString here = QStringLiteral("127.0.0.1");
    // Read after listen() has succeeded. Device, branch and kitchen all get this same port, so
    // their jobs arrive in one list.
    const int port = printer.port();
    const BranchId branch = BranchId::from(u"7");

    CustomerReceipt receipt;
    receipt.companyName = QStringLiteral("Velquarin");
    receipt.receiptNumber = QStringLiteral("R-2001");
    receipt.paymentMethod = QStringLiteral("Bar");
    receipt.staffName = QStringLiteral("Anna");
    receipt.tableName = QStringLiteral("Tisch 7");
    ReceiptItem item;
    item.productName = QStringLiteral("Wiener Schnitzel");
    item.quantity = 1;
    // One item makes up the whole receipt, so its unit price, its total and the receipt's total
    // are the same 18.90.
    item.unitPrice = item.total = receipt.total = 18.9;
    item.taxRate = 10;
    receipt.items = {item};
    KitchenTicket ticket{{item}, QStringLiteral("Anna"), QStringLiteral("Tisch 7"), QDateTime::currentDateTime(),
                         QStringLiteral("KÜCHE")};
    ClosingReport closing;
    closing.title = QStringLiteral("TAGESABSCHLUSS");
    closing.date = QStringLiteral("2026-12-14");
    // Fits the receipt above: the 10% tax contained in 18.90 is 18.90 - 18.90 / 1.1, rounded to
    // 1.72.
    closing.totals = {18.9, 1.72, 0, 1, 0, 0};
    const QStringList slip{QStringLiteral("KARTENZAHLUNG"), QStringLiteral("Betrag EUR 38,00"),
                           QStringLiteral("Zahlung erfolgt")};

    // Each entry prints one document and returns whether that worked. The model is passed in for
    // documents whose caller names it; the others ignore it and have to find it by way of the
    // branch.
    struct Document {
        const char *name;
        std::function<bool(const QString &model)> print;
    };
    // The functions capture the local variables by reference and run only inside this test. The
    // closing report's result is negated because it is empty when printing worked.
    const Document documents[] = {
        {"receipt (checkout, reprint, voucher sale)",
         [&](const QString &model) {
             // Address, model and port are handed over directly, as the branch record would give
             // them. Even then the device's own model setting must not take over, though its
             // address and port are the same.
             const ReceiptPrinter::BranchPrinter at{here, model, port};
             return await(ReceiptPrinter(printers()).print(receipt, at)).printed();
         }},
        {"kitchen ticket",
         [&](const QString &model) {
             PrinterInfo station;
             station.ipAddress = here;
             station.port = port;
             station.model = model;
             return await(printTicket(printers(), station, ticket)) == TicketPrinter::Outcome::Printed;
         }},
        {"day closing", [&](const QString &) { return !await(printClosingReport(printers(), branch, closing)); }},
        // "Letzten Terminal-Beleg auf Kassendrucker drucken" and the QR
        // order ticket take the branch's printer service, as their screens do.
        {"terminal slip",
         [&](const QString &) {
             std::optional<PrinterService> service = await(printers().branchPrinterService(branch));
             return service && await(service->printTextLines(slip));
         }},
        {"QR order ticket",
         [&](const QString &) {
             // The ticket is not printed on the service itself: its address, port and model are
             // copied into a PrinterInfo and go through the same printTicket as the kitchen's. A
             // wrong model in the service would therefore show up here as a wrong width.
             const std::optional<PrinterService> service = await(printers().branchPrinterService(branch));
             if (!service)
                 return false;
             PrinterInfo at;
             at.ipAddress = service->ipAddress();
             at.port = service->port();
             // PrinterInfo holds the model as text, so the service's value is turned back into its
             // id.
             at.model = printerModelName(service->printerModel());
             return await(printTicket(printers(), at, ticket)) == TicketPrinter::Outcome::Printed;
         }},
    };
    struct Model {
        const char *name;
        int columns;
        const char *other;  // the device's own model setting
    };
    // Each model is paired with the other one as the device's setting. Were the device's setting
    // used by mistake, the paper would come out at 48 columns instead of 42, or the reverse.
    const Model models[] = {{"tm-m20ii", 42, "tm-m30"}, {"tm-m30", 48, "tm-m20ii"}};
    // Two printer settings, two models and five documents make 20 prints, all into the same
    // simulator.
    for (const bool devicePrinter : {true, false}) {
        for (const Model &model : models) {
            answerBranch({{QStringLiteral("ipAddress"), here},
                          {QStringLiteral("port"), port},
                          {QStringLiteral("model"), QString::fromLatin1(model.name)}});
            prefs().setBool(kUseBackend, !devicePrinter);
            prefs().setString(kConnectionType, QStringLiteral("network"));
            prefs().setString(kIp, here);
            prefs().setInt(kPort, port);
            prefs().setString(kModel, QString::fromLatin1(model.other));
            // The settings object outlives each round, and its cached values would otherwise carry
            // the last round's model and flag into this one.
            for (const QString &key : {kUseBackend, kConnectionType, kIp, kPort, kModel})
                printers().settings().invalidate(key);
            for (const Document &document : documents) {
                SCOPED_TRACE(::testing::Message() << document.name << ", device printer " << (devicePrinter ? "on" : "off")
                                                  << ", branch " << model.name);
                // Jobs pile up over the rounds, so the new one is recognised by the count before
                // printing.
                const qsizetype before = printer.jobs().size();
                ASSERT_TRUE(document.print(QString::fromLatin1(model.name)));
                // The job is taken in apart from the call that printed it, so its arrival is
                // waited for. Exactly one more is expected, which also keeps last() pointing at
                // this document.
                ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == before + 1; }));
                const sim::EscPosDocument doc = printer.jobs().last().document;
                const QString paper = sim::renderText(doc, model.columns);
                // At 1000 columns nothing wraps, so this has one line for each printed line. A
                // line of 43 characters on 42 columns would add a line break to the other
                // rendering, and the two counts would differ.
                const QString unwrapped = sim::renderText(doc, 1000);
                EXPECT_EQ(paper.count(u'\n'), unwrapped.count(u'\n')) << "a line runs past the paper\n"
                                                                      << paper.toStdString();
                qsizetype widest = 0;
                for (const QString &line : unwrapped.split(u'\n')) {
                    // Only lines that begin with the paper's edge carry print. The cut mark stands
                    // on such a line too but is not part of the document's width.
                    if (line.startsWith(QStringLiteral("  |")) && !line.contains(QStringLiteral("[Schnitt]")))
                        widest = std::max(widest, line.mid(3).trimmed().size());
                }
                // The other half of the check: a document laid out for 42 columns does not wrap on
                // 48, but its widest line then stops at 42.
                EXPECT_EQ(widest, model.columns) << paper.toStdString();
            }
        }
    }
}

}  // namespace
