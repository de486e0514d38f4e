/*
 * Drives print jobs over real loopback sockets: to a plain recording port for the raw bytes, to
 * the simulator where the printer's status answers count, and to peers that refuse or stay silent.
 * Services to one address share a hub, whose availability cache decides whether to connect at all
 * and how long to wait, and jobs to one printer run one after the other. The fixture replaces the
 * cache's clock, so its time windows pass without waiting. Further tests check that jobs end with
 * the app's context, which addresses count as private, and how the receipt logo is fetched.
 */
#include "services/printing/printer_io.h"
#include "services/printing/printer_service.h"
#include "services/printing/printer_provider.h"
#include "printer_simulator.h"
#include "providers/app_context.h"

#include "services/printing/usb_printer_service.h"
#include "support/cups_queue.h"
#include "support/temp_preferences.h"
#include "utils/async.h"

#include "support/await.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/tcp_peers.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;

namespace {

// A loopback port that keeps what every connection sent.
class RecordingPeer {
public:
    // Port 0 lets the system choose a free one; a given port lets a test start the printer on an
    // address that has already refused a connection.
    RecordingPeer(quint16 port = 0)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The entry is made on accepting, so a connection that sends nothing still shows
                // up as an empty array. The handlers keep its index, not a reference, because a
                // later append may move the list's contents.
                const qsizetype index = m_received.size();
                m_received.append(QByteArray());
                m_maxOpen = std::max(m_maxOpen, ++m_open);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, index] { m_received[index] += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s, index] {
                    // Reads what is still buffered before counting the connection as closed. Tests
                    // wait for closed() and then compare received(), so the bytes have to be
                    // complete by then.
                    m_received[index] += s->readAll();
                    ++m_closed;
                    --m_open;
                    // This runs inside a signal of the socket itself, so the deletion is left to
                    // the event loop.
                    s->deleteLater();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return m_server.serverPort(); }
    bool listening() const { return m_server.isListening(); }
    QList<QByteArray> received() const { return m_received; }
    int closed() const { return m_closed; }
    int maxOpen() const { return m_maxOpen; }

private:
    QList<QByteArray> m_received;
    int m_closed = 0;
    int m_open = 0;
    int m_maxOpen = 0;
    QTcpServer m_server;  // last: its sockets go first, while the counters still exist
};

// A printer hub of its own (fresh cache on a clock the test moves), short
// pause before closing.
class PrinterTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hub.settings().closePause = 10ms;
        // The lambda reads m_now on each call, so advance() or an assignment to m_now moves the
        // cache's time at once.
        cache().setClock([this] { return m_now; });
    }
    PrinterAvailabilityCache &cache() { return m_hub.availability(); }
    void advance(std::chrono::milliseconds d) { m_now += d; }

    std::chrono::milliseconds m_now{1000000};
    QNetworkAccessManager m_network;
    PrinterHub m_hub{m_network};
};

// The window includes its end: exactly 20 s after the failure the printer is still skipped, one
// millisecond later it is tried.
TEST_F(PrinterTransportTest, CacheSkipsForTwentySecondsAfterAFailure)
{
    const QString a = QStringLiteral("10.0.0.5");
    EXPECT_TRUE(cache().shouldAttemptPrint(a));
    cache().markAvailability(a, false);
    const struct {
        std::chrono::milliseconds since;
        bool attempt;
    } steps[] = {{0ms, false}, {19s, false}, {20s, false}, {20001ms, true}, {21s, true}};
    const auto failedAt = m_now;
    for (const auto &s : steps) {
        m_now = failedAt + s.since;
        EXPECT_EQ(cache().shouldAttemptPrint(a), s.attempt) << s.since.count();
    }
    // A later success keeps the failure, which no longer skips anything.
    cache().markAvailability(a, true);
    EXPECT_TRUE(cache().record(a)->lastFailure.has_value());
    EXPECT_TRUE(cache().shouldAttemptPrint(a));
    // The address text is the key exactly as written.
    EXPECT_TRUE(cache().shouldAttemptPrint(a + u' '));
    // Asking about an unknown address is allowed and leaves no record behind.
    EXPECT_FALSE(cache().record(a + u' ').has_value());
}

// Without a success on record the timeout is 8 s, and a failure alone does not change it. A
// success shortens it to 2 s for less than ten minutes: one millisecond before the ten are up it
// is 2 s, at ten exactly it is 8 s.
TEST_F(PrinterTransportTest, RecentSuccessShortensTheTimeout)
{
    const QString a = QStringLiteral("192.168.1.50");
    EXPECT_EQ(cache().effectiveTimeout(a), 8s);
    cache().markAvailability(a, false);
    EXPECT_EQ(cache().effectiveTimeout(a), 8s);
    cache().markAvailability(a, true);
    const auto printedAt = m_now;
    const struct {
        std::chrono::milliseconds since;
        std::chrono::milliseconds timeout;
    } steps[] = {{0ms, 2s}, {9min, 2s}, {10min - 1ms, 2s}, {10min, 8s}, {11min, 8s}};
    for (const auto &s : steps) {
        m_now = printedAt + s.since;
        EXPECT_EQ(cache().effectiveTimeout(a), s.timeout) << s.since.count();
    }
}

TEST_F(PrinterTransportTest, RefusedPrinterIsSkippedWithoutConnectingThenTriedAgain)
{
    test::LogCapture log;
    const quint16 port = test::closedPort();
    PrinterService first(m_hub, QStringLiteral("127.0.0.1"), port);
    EXPECT_FALSE(await(first.sendToPrinter("job 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ❌ Socket error:")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] 💡 Connection refused - Drucker offline oder falsche IP/Port")));

    // The printer comes up, but within 20 s nobody knocks.
    RecordingPeer printer(port);
    ASSERT_TRUE(printer.listening());
    advance(19s);
    log.clear();
    PrinterService second(m_hub, QStringLiteral("127.0.0.1"), port);  // shares the cache
    EXPECT_FALSE(await(second.sendToPrinter("job 2")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ⚠️ Skipping print - recent failure cached")));
    test::spin(50ms);  // shows that nothing reaches the printer
    EXPECT_TRUE(printer.received().isEmpty());

    // The skip did not restart the window.
    advance(2s);
    // 19 s + 2 s make 21 s since the refusal, past the window. Had the skipped job counted as a
    // new failure, this would be just 2 s into the next window and skipped as well.
    EXPECT_TRUE(await(second.sendToPrinter("job 3")));
    ASSERT_TRUE(test::waitUntil([&] { return printer.closed() == 1; }));
    // The skipped job is dropped, not kept for later: just the third one arrives.
    EXPECT_EQ(printer.received(), QList<QByteArray>{"job 3"});
}

TEST_F(PrinterTransportTest, TimeoutFollowsTheLastSuccess)
{
    RecordingPeer printer;
    test::LogCapture log;
    PrinterService service(m_hub, QStringLiteral("127.0.0.1"), printer.port());
    EXPECT_TRUE(await(service.sendToPrinter("a")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ⏱️ Timeout: 8s")));
    log.clear();
    advance(9min);
    EXPECT_TRUE(await(service.sendToPrinter("b")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ⏱️ Timeout: 2s")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] 📱 Native: Connecting to printer at 127.0.0.1:%1").arg(printer.port())));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ✅ Connected, sending 1 bytes")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ✅ Print data sent successfully via TCP")));
}

TEST_F(PrinterTransportTest, EmptyStreamConnectsAndSucceeds)
{
    RecordingPeer printer;
    EXPECT_TRUE(await(sendToPrinterViaTcp(m_hub, QStringLiteral("127.0.0.1"), printer.port(), {}, 2s)));
    ASSERT_TRUE(test::waitUntil([&] { return printer.closed() == 1; }));
    // A list with one empty entry, not an empty list: the connection was made and closed without a
    // byte.
    EXPECT_EQ(printer.received(), QList<QByteArray>{QByteArray()});
}

TEST_F(PrinterTransportTest, ConnectTimeoutIsLoggedAndFalse)
{
    test::BlackholePeer hole;
    test::LogCapture log;
    EXPECT_FALSE(await(sendToPrinterViaTcp(m_hub, QStringLiteral("127.0.0.1"), hole.port(), "x", 300ms)));
    // The limit of 300 ms is logged in whole seconds, which makes it 0.
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ⏱️ Timeout after 0s:")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] 💡 Drucker antwortet nicht. Prüfen Sie die Netzwerkverbindung.")));
}

TEST_F(PrinterTransportTest, JobsToOnePrinterArriveWholeAndInOrder)
{
    RecordingPeer printer;
    PrinterService kitchen(m_hub, QStringLiteral("127.0.0.1"), printer.port());
    PrinterService bar(m_hub, QStringLiteral("127.0.0.1"), printer.port());
    const QByteArray a(20000, 'a');
    const QByteArray b(20000, 'b');
    // A coroutine lambda reads its captures through the lambda object, so it is kept in a variable
    // that outlives the task.
    auto both = [&]() -> QCoro::Task<std::pair<bool, bool>> {
        // QCoro tasks start running when called, so both jobs are under way before the first is
        // awaited. The second is therefore requested without waiting for the first to finish,
        // which is the situation under test.
        auto first = kitchen.sendToPrinter(a);
        auto second = bar.sendToPrinter(b);
        const bool r1 = co_await std::move(first);
        const bool r2 = co_await std::move(second);
        co_return std::pair{r1, r2};
    };
    const auto [r1, r2] = await(both());
    EXPECT_TRUE(r1);
    EXPECT_TRUE(r2);
    ASSERT_TRUE(test::waitUntil([&] { return printer.closed() == 2; }));
    EXPECT_EQ(printer.received(), (QList<QByteArray>{a, b}));
    // The order of the bytes alone would not exclude two open connections at once; this does.
    EXPECT_EQ(printer.maxOpen(), 1);
}

// A document is done once its bytes are out and the printer said it is
// fine after them: whoever waits for it does not wait for the pause before
// the close, nor for the close. The next job to that printer does.
TEST_F(PrinterTransportTest, DocumentIsDoneBeforeItsConnectionCloses)
{
    // A second is long enough to catch the connection still open after the print has reported
    // success.
    m_hub.settings().closePause = 1s;
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    PrinterService service(m_hub, QStringLiteral("127.0.0.1"), printer.port());
    const QStringList lines{QStringLiteral("Betrag EUR 27,00")};
    EXPECT_TRUE(await(service.printTextLines(lines)));
    EXPECT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(printer.openConnections(), 1);  // in its close pause

    EXPECT_TRUE(await(service.printTextLines(lines)));
    EXPECT_EQ(printer.jobs().size(), 2);
    EXPECT_EQ(printer.maxConcurrentConnections(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return printer.openConnections() == 0; }));
}

// Every document on a network printer counts only when the printer says
// it is fine after the bytes: on a printer out of paper (it takes the bytes
// and prints nothing) each one fails. The drawer kick is no document.
TEST_F(PrinterTransportTest, EveryDocumentOnAPrinterOutOfPaperFails)
{
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    printer.setFault(sim::PrinterSimulator::Fault::PaperOut);
    PrinterService service(m_hub, QStringLiteral("127.0.0.1"), printer.port());
    const QList<ReceiptItem> items{ReceiptItem{QStringLiteral("Gulasch"), 1, 9.8, 9.8}};
    CustomerReceipt receipt;
    receipt.items = items;
    ClosingReport report;
    report.title = QStringLiteral("TAGESABSCHLUSS");
    report.date = QStringLiteral("2026-12-14");
    const QStringList slip{QStringLiteral("Betrag EUR 27,00")};
    const QDateTime now = QDateTime::currentDateTime();
    // Kept as functions so that each job starts when its turn comes, after the cache has been
    // cleared.
    const struct {
        const char *document;
        std::function<QCoro::Task<bool>()> print;
    } documents[] = {
        {"receipt", [&] { return service.printReceipt(receipt); }},
        {"closing report", [&] { return service.printClosingReceipt(report); }},
        {"card slip", [&] { return service.printTextLines(slip); }},
        {"kitchen ticket", [&] { return service.printKitchenReceipt(items, "Anna", "Tisch 5", now, "KÜCHE"); }},
    };
    for (const auto &d : documents) {
        // Without this, a failure remembered from the previous document could make the next one
        // skip the printer, and it would return false without having tested anything.
        cache().clear();
        EXPECT_FALSE(await(d.print())) << d.document;
    }
    cache().clear();
    EXPECT_TRUE(await(service.openCashDrawer(0)));
    EXPECT_TRUE(printer.jobs().isEmpty());
}

// The service is a local of the coroutine and lives as long as the job, while the hub and the
// result variable belong to the caller and have to outlive it. The result stays empty until the
// print returns, which tells a job that failed from one that never ended.
QCoro::Task<void> printTicketOn(PrinterHub &hub, quint16 port, std::optional<bool> &printed)
{
    PrinterService service(hub, QStringLiteral("127.0.0.1"), port);
    QList<ReceiptItem> items{ReceiptItem{QStringLiteral("Wiener Schnitzel"), 1, 16.9, 16.9}};
    const QDateTime now = QDateTime::currentDateTime();
    printed = co_await service.printKitchenReceipt(items, QStringLiteral("Anna"), QStringLiteral("Tisch 5"), now,
                                                   QStringLiteral("KÜCHE"));
}

// logoUrl is taken by value because the caller passes a temporary, which is gone once the
// statement that starts the detached job ends.
QCoro::Task<void> printReceiptOn(PrinterHub &hub, quint16 port, QString logoUrl, std::optional<bool> &printed)
{
    PrinterService service(hub, QStringLiteral("127.0.0.1"), port);
    CustomerReceipt receipt;
    receipt.logoUrl = logoUrl;
    printed = co_await service.printReceipt(receipt);
}

// The app's context goes away while tickets print (the printer is slow to
// answer its status; a second ticket waits for its turn) and a receipt
// waits for its logo: each job ends, failed, before the context is gone,
// and nothing of them wakes up later.
TEST(PrintJobLifetime, ContextDestroyedMidPrintEndsItsJobsFirst)
{
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen());
    // The first ticket then hangs on its status answer and keeps the connection, so the second has
    // to stay in line behind it.
    printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);
    test::SilentPeer logoServer;
    test::TempPreferences prefs;
    auto context = std::make_unique<AppContext>(prefs.open());
    std::optional<bool> first, second, receipt;
    runDetached(printTicketOn(context->printers().hub(), printer.port(), first));
    runDetached(printTicketOn(context->printers().hub(), printer.port(), second));
    runDetached(printReceiptOn(context->printers().hub(), printer.port(), logoServer.url() + "/logo.png", receipt));
    ASSERT_TRUE(test::waitUntil([&] { return printer.heldStatusAnswers() > 0; }));

    context.reset();
    // The value is read straight after reset(), without running the event loop: each job must have
    // ended by then, with false and not with an empty optional.
    EXPECT_EQ(first, std::optional<bool>(false));
    EXPECT_EQ(second, std::optional<bool>(false));
    EXPECT_EQ(receipt, std::optional<bool>(false));
    printer.releaseStatusAnswers();  // the printer's late answers: nobody is waiting for them
    test::spin(300ms);               // shows that nothing wakes up on them
    // The one connection is the first ticket's: the second was still in line, the receipt still
    // waiting for its logo.
    EXPECT_EQ(printer.connections(), 1);
    EXPECT_TRUE(printer.jobs().isEmpty());
}

QCoro::Task<void> printOnQueue(UsbPrinterService &queue, std::optional<bool> &printed)
{
    printed = co_await queue.printData(QByteArrayLiteral("\x1B@Bon\n"));
}

// The same for a job on the OS print queue whose device never takes it: the
// job ends, failed, with the context, and the print server drops it.
TEST(PrintJobLifetime, ContextDestroyedWhileAnOsQueueJobWaitsEndsIt)
{
    // Nothing listens on the port the queue delivers to, so the job stays in the queue.
    test::CupsTestQueue queue(test::closedPort());
    ASSERT_TRUE(queue.created());
    test::TempPreferences prefs;
    auto context = std::make_unique<AppContext>(prefs.open());
    UsbPrinterService &usb = context->printers().usbPrinterService();
    ASSERT_TRUE(await(usb.connectToPrinter({queue.name(), {}, {}})));
    std::optional<bool> printed;
    runDetached(printOnQueue(usb, printed));
    ASSERT_TRUE(test::waitUntil([&] { return !queue.waitingJobs().isEmpty(); }));

    context.reset();
    EXPECT_EQ(printed, std::optional<bool>(false));
    // The print's result is there as soon as the context is gone, but its removal from the print
    // server may take a while, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return queue.waitingJobs().isEmpty(); }));
}

TEST(PrinterIo, HexAndPrivateAddresses)
{
    EXPECT_EQ(bytesToHex(QByteArray::fromHex("1b40")), QStringLiteral("1B40"));
    EXPECT_EQ(bytesToHex(QByteArray::fromHex("00ff0a")), QStringLiteral("00FF0A"));

    // The edges of the 172 range are 172.16 and 172.31, with 172.15 and 172.32 just outside. Names
    // are compared as written, so localhost counts and LOCALHOST does not; of the IPv6 addresses
    // listed, loopback and fe80 count, fd00 does not.
    const struct {
        const char *host;
        bool isPrivate;
    } hosts[] = {
        {"192.168.1.50", true}, {"10.0.0.5", true},    {"172.20.1.1", true},   {"172.16.0.1", true},
        {"172.31.255.255", true}, {"169.254.3.3", true}, {"127.0.0.1", true},  {"127.8.9.10", true},
        {"localhost", true},    {"::1", true},         {"fe80::1", true},      {"172.32.0.1", false},
        {"172.15.0.1", false},  {"8.8.8.8", false},    {"192.169.0.1", false}, {"fd00::1", false},
        {"2001:db8::1", false}, {"LOCALHOST", false},  {"printer.local", false}, {"", false},
    };
    for (const auto &h : hosts)
        EXPECT_EQ(isPrivateIp(QString::fromLatin1(h.host)), h.isPrivate) << h.host;
}

// The logo comes from the app's assets for "dev", else by one plain GET.
class ReceiptLogoLoadTest : public test::DevServerTest {
protected:
    // A picture of a known size made in memory, so the scaling can be checked without a file.
    // save() writes to the buffer, which must be open for writing by then.
    static QByteArray png(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::black);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
};

TEST_F(ReceiptLogoLoadTest, DevLoadsTheBundledAsset)
{
    test::LogCapture log;
    const QImage logo = await(loadAndPrepareLogoImage(context().printers().hub(), QStringLiteral("dev")));
    ASSERT_FALSE(logo.isNull());
    EXPECT_LE(logo.width(), 384);
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] Loading logo from local asset (DEV mode)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ✅ Asset loaded successfully,")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] Logo prepared: %1x%2").arg(logo.width()).arg(logo.height())));
}

TEST_F(ReceiptLogoLoadTest, UrlIsFetchedWithoutAuthorisationAndPrepared)
{
    server().injectReply("GET", "/api/pos/company-logo", dev::DevReply{200, png(1000, 500), "image/png"});
    const QImage logo = await(loadAndPrepareLogoImage(context().printers().hub(), server().baseUrl() + QStringLiteral("/api/pos/company-logo")));
    // Scaled to a width of 384 with the proportions kept: 500 * 384 / 1000 = 192.
    EXPECT_EQ(logo.size(), QSize(384, 192));
    const auto requests = server().received("GET", "/api/pos/company-logo");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].header("Authorization").isEmpty());
}

TEST_F(ReceiptLogoLoadTest, FailuresGiveNoLogo)
{
    // Bounds the case with the hanging server, which would otherwise use the full time limit.
    context().printers().hub().settings().logoTimeLimit = 300ms;
    server().injectReply("GET", "/garbage.png", dev::DevReply::text(200, "not an image"));
    test::SilentPeer hanging;
    // One case per way to fail: an error status, a reply that is no picture, a refused connection,
    // a server that does not answer, and the URL of a local file. Each gives an empty image and a
    // log line, not an exception.
    const struct {
        QString url;
        QString logLine;
    } cases[] = {
        {server().baseUrl() + QStringLiteral("/missing.png"), QStringLiteral("[PrinterService] Failed to load logo: HTTP 404")},
        {server().baseUrl() + QStringLiteral("/garbage.png"), QStringLiteral("[PrinterService] Failed to decode logo image")},
        {QStringLiteral("http://127.0.0.1:%1/logo.png").arg(test::closedPort()),
         QStringLiteral("[PrinterService] Error loading/processing logo:")},
        {hanging.url() + QStringLiteral("/logo.png"), QStringLiteral("[PrinterService] Error loading/processing logo: Zeitüberschreitung")},
        {QStringLiteral("file:///etc/hostname"), QStringLiteral("[PrinterService] Error loading/processing logo:")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // A capture per case keeps a line logged by an earlier case from satisfying this one.
        test::LogCapture log;
        EXPECT_TRUE(await(loadAndPrepareLogoImage(context().printers().hub(), c.url)).isNull());
        EXPECT_TRUE(log.contains(c.logLine)) << log.joined().toStdString();
    }
}

}  // namespace
