// The OS print queue path against a real CUPS scheduler: raw queues that
// send their jobs to a printer simulator on loopback.
#include "platform/os_print_queue.h"
#include "printer_simulator.h"
#include "services/printing/print_layouts.h"
#include "services/printing/usb_printer_service.h"

#include "support/await.h"
#include "support/cups_queue.h"
#include "support/fake_printers.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;
using test::CupsTestQueue;

namespace {

// Checks that a print job reaches the printer unchanged and exactly when it should, and that a
// failed one is reported and leaves nothing behind. The fixture tests run a real CUPS queue that
// forwards to a simulator on loopback; the service first connects to the queue by name and then
// prints, and a print without a connection fails. Other tests swap in a fake queue that can refuse
// a job or leave it waiting, and that records device writes, cancellations and calling threads.
// Two tables pin the rules for virtual printers and for USB device paths. The ticket built first
// is the job for the byte comparison.
KitchenTicket sampleTicket()
{
    ReceiptItem schnitzel;
    schnitzel.productName = QStringLiteral("Wiener Schnitzel");
    schnitzel.quantity = 2;
    schnitzel.notes = QStringLiteral("ohne Zitrone");
    schnitzel.modifiers = QList<ReceiptSide>{{QStringLiteral("Pommes"), 0.0}};
    ReceiptItem suppe;
    suppe.productName = QStringLiteral("Grießnockerlsuppe");
    suppe.quantity = 1;
    // Filled by position: items, staff, table, time, title. Staff and table are both strings, so
    // swapping them would still compile.
    return {{schnitzel, suppe}, QStringLiteral("Anna"), QStringLiteral("Tisch 7"),
            QDateTime(QDate(2026, 12, 14), QTime(12, 30)), QStringLiteral("KÜCHE")};
}

// A simulator, a queue pointing at it, and a service of its own. Jobs are
// written under a temporary folder of this test only, so "no file is left"
// can be checked.
class OsQueuePrinting : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The variable belongs to the whole process, so the old value is kept before it is
        // replaced.
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        ASSERT_TRUE(m_sim.listen());
    }
    // Tests that follow in the same process must not be pointed at a folder that is deleted
    // together with this fixture.
    void TearDown() override { qputenv("TMPDIR", m_savedTmp); }

    QStringList leftoverJobFiles() const
    {
        // Matches by name prefix. If job files were named differently, the list would be empty and
        // the checks on it would pass without testing anything.
        return QDir(m_tmp.path()).entryList({QStringLiteral("velquarin_print_*")}, QDir::Files);
    }
    // Waits for at least this many jobs and returns false after 20 seconds; the time is generous
    // because a job has to pass through the scheduler first.
    bool waitForJobs(int count) { return test::waitUntil([&] { return m_sim.jobs().size() >= count; }, 20s); }

    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
    sim::PrinterSimulator m_sim;
    CupsPrintQueue m_cups;
    // Must stay below m_cups, which it is built from: members are constructed in the order they
    // are declared and destroyed in reverse.
    UsbPrinterService m_service{m_cups};
};

TEST_F(OsQueuePrinting, ScanFindsTheQueueAndDropsVirtualOnes)
{
    CupsTestQueue receipt(m_sim.port());
    // Leads to the same simulator as the first queue, so the PDF in its name is what gets it
    // dropped.
    CupsTestQueue pdf(m_sim.port(), QStringLiteral("vq-PDF"));
    ASSERT_TRUE(receipt.created() && pdf.created());

    const QList<UsbPrinterDevice> devices = await(m_service.scanForPrinters());
    // Looks queues up by name instead of comparing the whole list, since the machine may have
    // queues of its own.
    const auto find = [&](const QString &name) {
        return std::find_if(devices.begin(), devices.end(), [&](const UsbPrinterDevice &d) { return d.name == name; });
    };
    // Has to stop the test on failure, because the next lines dereference the iterator.
    ASSERT_NE(find(receipt.name()), devices.end());
    EXPECT_EQ(find(receipt.name())->portName, receipt.deviceUri());
    EXPECT_FALSE(find(receipt.name())->driverName.isEmpty());
    EXPECT_EQ(find(pdf.name()), devices.end());
}

TEST_F(OsQueuePrinting, ConnectToAMissingQueueFails)
{
    test::LogCapture log;
    EXPECT_FALSE(await(m_service.connectToPrinter({QStringLiteral("vq-does-not-exist"), {}, {}})));
    EXPECT_FALSE(m_service.isConnected());
    // The false result does not say why; the log line proves the queue was looked for and not
    // found.
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] ❌ Printer \"vq-does-not-exist\" not found")));
}

TEST_F(OsQueuePrinting, KitchenTicketArrivesByteIdentical)
{
    CupsTestQueue queue(m_sim.port());
    ASSERT_TRUE(queue.created());
    // Uses the same layout code as the application, so the comparison covers the transport alone,
    // not the look of the ticket.
    const QByteArray bytes = buildKitchenTicket(PrinterProfile::wide(), sampleTicket());

    test::LogCapture log;
    ASSERT_TRUE(await(m_service.connectToPrinter({queue.name(), {}, queue.deviceUri()})));
    EXPECT_EQ(m_service.connectedPrinterName(), queue.name());
    ASSERT_TRUE(await(m_service.printData(bytes)));
    // Printing and arrival are separate events, and first() on an empty job list is invalid, so
    // the test waits and stops here if nothing comes.
    ASSERT_TRUE(waitForJobs(1));
    EXPECT_EQ(m_sim.jobs().first().bytes, bytes);
    EXPECT_TRUE(m_sim.jobs().first().text.contains(QStringLiteral("2x Wiener Schnitzel")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] Sending %1 bytes...").arg(bytes.size())));
    // The log shows the start of the job in hex: the reset 1b 40, then the code page selection 1b
    // 74 13.
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] First 50 bytes: 1b 40 1b 74 13")));
    // The job's file was created privately and is gone again.
    EXPECT_TRUE(leftoverJobFiles().isEmpty()) << leftoverJobFiles().join(u' ').toStdString();
}

TEST_F(OsQueuePrinting, QueueNamesReachCupsAsPlainValues)
{
    // Shell syntax is allowed in CUPS queue names; it must print, not run.
    const QString marker = QDir(m_tmp.path()).filePath(QStringLiteral("pwned"));
    CupsTestQueue queue(m_sim.port(), QStringLiteral("vq$(touch;pwned)`id`&|;"));
    ASSERT_TRUE(queue.created());
    ASSERT_TRUE(await(m_service.connectToPrinter({queue.name(), {}, {}})));
    ASSERT_TRUE(await(m_service.printData("\x1B@Name-Test\n")));
    ASSERT_TRUE(waitForJobs(1));
    EXPECT_EQ(m_sim.jobs().first().bytes, QByteArray("\x1B@Name-Test\n"));

    // Quotes and blanks cannot name a CUPS queue: not found, nothing run.
    for (const QString &name : {QStringLiteral("Bon 'Drucker' \"$(touch pwned)\""), QStringLiteral("a' ; touch pwned; '")}) {
        EXPECT_FALSE(await(m_service.connectToPrinter({name, {}, {}}))) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(marker));
    // A relative touch would write to the working directory, not to the temporary folder, so both
    // places are checked.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(OsQueuePrinting, PrintWithNothingConnectedSendsNoJob)
{
    // Never connected to; it exists so that a stray job would have somewhere to arrive and the
    // empty job list means something.
    CupsTestQueue queue(m_sim.port());
    test::LogCapture log;
    EXPECT_FALSE(await(m_service.printData("\x1B@nothing\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] ❌ No printer connected")));
    test::spin(300ms);  // shows that no job follows
    EXPECT_TRUE(m_sim.jobs().isEmpty());
    EXPECT_TRUE(leftoverJobFiles().isEmpty());
}

TEST_F(OsQueuePrinting, AQueueRemovedAfterConnectFailsTheJob)
{
    // Held by pointer so the queue can be destroyed in the middle of the test, while the service
    // still counts as connected to it.
    auto queue = std::make_unique<CupsTestQueue>(m_sim.port());
    ASSERT_TRUE(await(m_service.connectToPrinter({queue->name(), {}, {}})));
    queue.reset();
    test::LogCapture log;
    // Being connected is no promise that the queue still exists: printing asks again and fails
    // before any job file stays behind.
    EXPECT_FALSE(await(m_service.printData("\x1B@gone\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] ❌ Printer queue not available")));
    EXPECT_TRUE(leftoverJobFiles().isEmpty());
}

// A job counts as printed only once the print server completed it. A
// stopped queue, or one that takes no jobs, gets nothing (a job left there
// would come out whenever the queue starts again, after the waiter sent it
// once more); a job its device never takes is cancelled at the limit.
TEST_F(OsQueuePrinting, AJobCountsOnlyOnceTheQueuePrintedIt)
{
    // The system picks a free port for the probe, and closing the probe at the end of the block
    // frees it again, so a queue aimed there finds no listener.
    quint16 deadPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        deadPort = probe.serverPort();
    }
    struct Case {
        const char *name;
        quint16 port;
        const char *command;  // run on the queue before printing
        const char *logged;
    };
    const Case cases[] = {
        {"stopped", m_sim.port(), "cupsdisable", "[UsbPrinter] ❌ Printer queue stopped"},
        {"not accepting", m_sim.port(), "cupsreject", "[UsbPrinter] ❌ Printer queue not accepting jobs"},
        {"device gone", deadPort, nullptr, "not printed within 2 s, cancelled"},
    };
    // The limit is quoted in the expected log text "not printed within 2 s", so the two have to
    // change together.
    m_service.setJobLimit(2s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own queue, because a queue stays stopped or rejecting once the
        // command has run on it.
        CupsTestQueue queue(c.port);
        ASSERT_TRUE(queue.created());
        ASSERT_TRUE(await(m_service.connectToPrinter({queue.name(), {}, {}})));
        // Runs after the connection, so the connection succeeds on a healthy queue and it is the
        // print that has to notice the new state.
        if (c.command)
            ASSERT_EQ(CupsTestQueue::run(QString::fromLatin1(c.command), {queue.name()}), 0);
        test::LogCapture log;
        EXPECT_FALSE(await(m_service.printData("\x1B@Bon\n")));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.joined().toStdString();
        EXPECT_TRUE(queue.waitingJobs().isEmpty()) << queue.waitingJobs().join(u'\n').toStdString();
    }
    // Two of the three cases point at this simulator, so a job that slipped through would be seen
    // here.
    EXPECT_TRUE(m_sim.jobs().isEmpty());
}

TEST(VirtualPrinterRule, NameAndDeviceUri)
{
    struct Case {
        const char *name;
        const char *port;
        bool isVirtual;
    };
    // Either the name or the port is enough: "XPS Writer" is virtual even on a socket, and "Bon"
    // is virtual on a nul or file port. Upper-case NUL: and FILE: count as well.
    const Case cases[] = {
        {"Microsoft Print to PDF", "PORTPROMPT:", true},
        {"PDF", "cups-pdf:/", true},
        {"OneNote (Desktop)", "nul:", true},
        {"XPS Writer", "socket://10.0.0.2", true},
        {"Fax", "usb://x", true},
        {"Bon", "NUL:", true},
        {"Bon", "file:///tmp/out.prn", true},
        {"Bon", "FILE:", true},
        {"EPSON TM-T20", "usb://EPSON/TM-T20III?serial=1", false},
        {"Bon", "parallel:/dev/usb/lp0", false},
        {"Bon", "socket://127.0.0.1:9100", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UsbPrinterService::isVirtualPrinter(QString::fromUtf8(c.name), QString::fromUtf8(c.port)), c.isVirtual)
            << c.name << " / " << c.port;
}

TEST(UsbDevicePath, OnlyLocalUsbPrinterDevices)
{
    const QList<QPair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("parallel:/dev/usb/lp0"), QStringLiteral("/dev/usb/lp0")},
        {QStringLiteral("file:///dev/usb/lp12"), QStringLiteral("/dev/usb/lp12")},
        {QStringLiteral("/dev/usb/lp1"), QStringLiteral("/dev/usb/lp1")},
        {QStringLiteral("usb://EPSON/TM-T20III?serial=1"), std::nullopt},
        {QStringLiteral("parallel:/dev/lp0"), std::nullopt},
        {QStringLiteral("serial:/dev/ttyS0"), std::nullopt},
        {QStringLiteral("socket://127.0.0.1:9100"), std::nullopt},
        {QStringLiteral("parallel:/dev/usb/lp0/../../sda"), std::nullopt},
        {QStringLiteral("parallel:/dev/usb/lp0\"x"), std::nullopt},
    };
    for (const auto &[uri, path] : cases)
        EXPECT_EQ(usbDevicePath(uri), path) << uri.toStdString();
}

// The direct-port fallback, on a queue that refuses jobs.
TEST(UsbPortFallback, CopiesTheJobToAUsbDeviceOnly)
{
    // The length is 1 + 1 + 8 + 3 = 13 bytes and must follow any change to the text.
    const QByteArray bytes("\x1B@fallback\x1D\x56\x30", 13);
    for (const auto &[uri, copied] : {std::pair{QStringLiteral("parallel:/dev/usb/lp0"), true},
                                      std::pair{QStringLiteral("serial:/dev/ttyS0"), false}}) {
        test::FakeOsPrintQueue fake;
        // The job is turned down before any byte leaves, which is the refusal that allows a direct
        // copy without the risk of printing twice.
        fake.refusal = test::FakeOsPrintQueue::Refusal::BeforeBytes;
        fake.queues = {{QStringLiteral("Bon"), uri, QStringLiteral("Local Raw Printer")}};
        UsbPrinterService service(fake);
        ASSERT_TRUE(await(service.connectToPrinter({QStringLiteral("Bon"), {}, uri})));
        test::LogCapture log;
        // A successful direct copy counts as printed, so the caller sees true although the queue
        // refused; on the serial port the refusal stands.
        EXPECT_EQ(await(service.printData(bytes)), copied) << uri.toStdString();
        if (copied) {
            ASSERT_EQ(fake.deviceWrites.size(), 1);
            // The device gets the path without its parallel: prefix, and the job's bytes
            // unaltered.
            EXPECT_EQ(fake.deviceWrites.first(), qMakePair(QStringLiteral("/dev/usb/lp0"), bytes));
            EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] ✅ Direct port fallback successful")));
        } else {
            EXPECT_TRUE(fake.deviceWrites.isEmpty());
            EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] Not a USB port, skipping direct write")));
        }
    }
}

TEST(UsbPortFallback, AcceptedJobNeverAsksForThePort)
{
    test::FakeOsPrintQueue fake;
    fake.queues = {{QStringLiteral("Bon"), QStringLiteral("parallel:/dev/usb/lp0"), {}}};
    UsbPrinterService service(fake);
    ASSERT_TRUE(await(service.connectToPrinter({QStringLiteral("Bon"), {}, {}})));
    // Read after connecting, so lookups made by the connection do not count. A fallback that went
    // on to ask for the port would add a second one.
    const int lookups = fake.lookups;
    EXPECT_TRUE(await(service.printData("x")));
    EXPECT_EQ(fake.lookups, lookups + 1);  // the queue's state, asked before sending
    EXPECT_TRUE(fake.deviceWrites.isEmpty());
}

// Bytes that reached the print server are never copied to the device as
// well (that prints them twice); only a job the server never got is. The
// print server is asked off the UI thread.
TEST(UsbPortFallback, NeverOnceTheJobReachedThePrintServer)
{
    using Refusal = test::FakeOsPrintQueue::Refusal;
    struct Case {
        const char *name;
        Refusal refusal;
        // What the fake reports for a job it accepted; it plays no part where the queue is stopped
        // or refuses.
        OsJobState outcome;
        bool queueStopped;
        bool printed;
        int deviceWrites;
        int cancelled;
    };
    // "never completed" is accepted, still waits when the limit runs out, is cancelled once and
    // counts as failed with no device write. "queue stopped" sends nothing to the server, so the
    // one device write is the only copy and the print succeeds.
    const Case cases[] = {
        {"completed", Refusal::None, OsJobState::Completed, false, true, 0, 0},
        {"refused after its bytes went out", Refusal::AfterBytes, OsJobState::Completed, false, false, 0, 0},
        {"aborted", Refusal::None, OsJobState::Failed, false, false, 0, 0},
        {"never completed", Refusal::None, OsJobState::Waiting, false, false, 0, 1},
        {"queue stopped, nothing sent", Refusal::None, OsJobState::Completed, true, true, 1, 0},
    };
    const QByteArray bytes("\x1B@Bon\n", 6);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeOsPrintQueue fake;
        fake.queues = {{QStringLiteral("Bon"), QStringLiteral("parallel:/dev/usb/lp0"), {}, c.queueStopped}};
        fake.refusal = c.refusal;
        fake.jobOutcome = c.outcome;
        UsbPrinterService service(fake);
        // Only the case that never completes waits this out, so a short limit keeps the test
        // quick.
        service.setJobLimit(300ms);
        ASSERT_TRUE(await(service.connectToPrinter({QStringLiteral("Bon"), {}, {}})));
        EXPECT_EQ(await(service.printData(bytes)), c.printed);
        EXPECT_EQ(fake.deviceWrites.size(), c.deviceWrites);
        EXPECT_EQ(fake.cancelled.size(), c.cancelled);
        // The fake keeps a job only if it accepted it, so the list is empty for a stopped queue
        // and for both kinds of refusal.
        EXPECT_EQ(fake.jobs.isEmpty(), c.queueStopped || c.refusal != Refusal::None);
        // The test's own thread plays the UI thread, which a slow print server would otherwise
        // freeze.
        EXPECT_FALSE(fake.callers.contains(QThread::currentThread()));
    }
}

TEST(UsbPortFallback, RealCopyWritesAnExistingDeviceOnly)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("job.bin"));
    const QString device = dir.filePath(QStringLiteral("lp0"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x1B@abc", 5);
    }
    CupsPrintQueue cups;
    // Creating the target would leave an ordinary file under the device's name and report a print
    // that never reached paper.
    EXPECT_FALSE(cups.copyToDevice(source, device));  // never creates the device
    EXPECT_FALSE(QFile::exists(device));
    {
        QFile f(device);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(cups.copyToDevice(source, device));
    QFile f(device);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x1B@abc", 5));
}

}  // namespace
