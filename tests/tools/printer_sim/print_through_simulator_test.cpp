// Tickets and receipts sent by PrinterService to the in-process simulator,
// over raw TCP and ePOS-Print. The pictures land in the test output folder.
#include "printer_simulator.h"

#include "services/printing/printer_io.h"
#include "services/printing/printer_service.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/tcp_peers.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace velquarin::sim;
using namespace std::chrono_literals;
using test::await;

namespace {

// Gives each test its own simulator, on a port read after listen(), and a hub that prints to it.
// Members are destroyed in reverse order, so the hub goes before the network manager it was built
// from, and the simulator goes last.
class PrintThroughSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hub.settings().closePause = 10ms;
        // A fatal failure in SetUp skips the test body, so no test prints to a port nobody listens
        // on.
        ASSERT_TRUE(m_sim.listen());
    }
    // A print call can finish before the simulator has recorded the job, so tests wait here before
    // reading jobs(). At least n jobs are enough; a surplus job does not show.
    bool waitForJobs(int n)
    {
        return test::waitUntil([&] { return m_sim.jobs().size() >= n; });
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper: the
    // test is marked failed, but the caller carries on with its checks.
    static void saveForPeople(const PrintJob &job, const QString &name)
    {
        QDir().mkpath(QStringLiteral(VQ_TEST_OUTPUT_DIR));
        ASSERT_TRUE(job.image.save(QStringLiteral(VQ_TEST_OUTPUT_DIR "/") + name + QStringLiteral(".png")));
        QFile text(QStringLiteral(VQ_TEST_OUTPUT_DIR "/") + name + QStringLiteral(".txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(job.text.toUtf8());
    }
    // Shared by the kitchen ticket and the customer receipt, so both layouts meet notes, sides
    // with and without a price, a discount, and VAT rates written as a fraction (0.1) and as a
    // percentage (20.0).
    static QList<ReceiptItem> orderLines()
    {
        // Two at 14.50 plus Pommes at 1.00 for each: 2 x 15.50 = 31.00. The side without a price
        // adds nothing.
        ReceiptItem schnitzel{QStringLiteral("Wiener Schnitzel"), 2, 14.5, 31.0, QStringLiteral("Preiselbeeren extra"),
                              QList<ReceiptSide>{{QStringLiteral("Pommes"), 1.0}, {QStringLiteral("ohne Zitrone"), 0}},
                              0.1};
        ReceiptItem beer{QStringLiteral("Zwickl 0,5l"), 3, 4.9, 14.7, std::nullopt, std::nullopt, 20.0};
        // The last two values are the undiscounted total and the discount: 9.80 - 0.98 = 8.82,
        // which the receipt shows as 10 % off.
        ReceiptItem dessert{QStringLiteral("Kaiserschmarrn"), 1, 9.8, 8.82, std::nullopt, std::nullopt, 0.1, 9.8, 0.98};
        return {schnitzel, beer, dessert};
    }

    PrinterSimulator m_sim;
    QNetworkAccessManager m_network;
    PrinterHub m_hub{m_network};  // the test's own: no state shared with other tests
};

TEST_F(PrintThroughSimulatorTest, KitchenTicketArrivesReadable)
{
    PrinterService printer(m_hub, QStringLiteral("127.0.0.1"), m_sim.port());
    test::LogCapture log;
    ASSERT_TRUE(await(printer.printKitchenReceipt(orderLines(), QStringLiteral("Jürgen"), QStringLiteral("Terrasse 4"),
                                                  QDateTime(QDate(2026, 5, 1), QTime(19, 42)), QStringLiteral("KÜCHE"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] Printing kitchen/bar receipt: KÜCHE")));
    ASSERT_TRUE(waitForJobs(1));
    const PrintJob job = m_sim.jobs().first();
    saveForPeople(job, QStringLiteral("kitchen-ticket"));

    EXPECT_TRUE(job.document.warnings.isEmpty()) << job.document.warnings.join(u';').toStdString();
    const QStringList lines = job.text.split(u'\n');
    // Compared as whole lines, with the two style columns in front: the table is bold and double
    // width, the dishes bold, notes and sides plain.
    for (const char *expected : {"B2|Tisch: Terrasse 4", "  |Mitarbeiter: Jürgen", "  |01.05.2026 19:42",
                                 "B |2x Wiener Schnitzel", "  |  > Preiselbeeren extra", "  |  + Pommes",
                                 "  |  + ohne Zitrone", "B |3x Zwickl 0,5l", "B |1x Kaiserschmarrn"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n" << job.text.toStdString();
    EXPECT_FALSE(job.text.contains(QStringLiteral("€")));  // no prices on a ticket
    // The simulator's default paper is 48 columns wide: 48 x 12 + 24 = 600 dots.
    EXPECT_EQ(job.image.width(), 48 * 12 + 24);
}

TEST_F(PrintThroughSimulatorTest, CustomerReceiptArrivesReadable)
{
    CustomerReceipt r;
    r.companyName = QStringLiteral("Gasthaus Zur Linde");
    r.address = QStringLiteral("Lindengasse 3");
    r.cityLine = QStringLiteral("1070 Wien");
    r.phone = QStringLiteral("+43 1 5550123");
    r.vatNumber = QStringLiteral("ATU12345678");
    r.items = orderLines();
    // 31.00 + 14.70 + 8.82 = 54.52, the sum of the article lines.
    r.subtotal = 54.52;
    r.taxTotal = 6.08;
    r.total = 54.52;
    r.receiptNumber = QStringLiteral("2026-000123");
    r.paymentMethod = QStringLiteral("Karte");
    r.staffName = QStringLiteral("Jürgen");
    r.tableName = QStringLiteral("Terrasse 4");
    r.time = QDateTime(QDate(2026, 5, 1), QTime(21, 5));
    r.qrCodeData = QStringLiteral("_R1-AT1_KASSE-1_2026-000123_2026-05-01T21:05:00_0,00_54,52_0,00_0,00_0,00_abc=");
    r.logoUrl = QStringLiteral("dev");
    r.customerCompany = QStringLiteral("Muster GmbH");
    r.customerStreet = QStringLiteral("Ring 1");
    r.customerCity = QStringLiteral("1010 Wien");
    // Two copies in one list: the lines from KUNDENBELEG on belong on the receipt, the ones before
    // it do not.
    r.terminalReceiptLines = QStringList{"HAENDLERBELEG", "----------", "KUNDENBELEG", "Visa ****1234", "EUR 54,52",
                                         "Zahlung akzeptiert", "Danke"};
    r.companyWebsite = QStringLiteral("www.zur-linde.example");

    test::LogCapture log;
    PrinterService printer(m_hub, QStringLiteral("127.0.0.1"), m_sim.port(), PrinterModel::TmM30);
    ASSERT_TRUE(await(printer.printReceipt(r)));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] Connecting to printer at 127.0.0.1:%1").arg(m_sim.port())));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ✅ Receipt printed successfully")));
    ASSERT_TRUE(waitForJobs(1));
    const PrintJob job = m_sim.jobs().first();
    saveForPeople(job, QStringLiteral("customer-receipt"));

    EXPECT_TRUE(job.document.warnings.isEmpty()) << job.document.warnings.join(u';').toStdString();
    const QString &t = job.text;
    for (const char *expected : {"[Bild 256x80]", "Gasthaus Zur Linde", "Lindengasse 3", "UID: ATU12345678",
                                 "Beleg Nr.: 2026-000123", "Datum: 01.05.2026", "Zeit: 21:05", "Tisch: Terrasse 4",
                                 "Bedienung: Jürgen", "Rechnungsadresse:", "Muster GmbH", "2x  Wiener Schnitzel",
                                 "  * Preiselbeeren extra", "  + Pommes (+€ 1,00)", "  + ohne Zitrone",
                                 "  Rabatt -10% (statt € 9,80): -€ 0,98", "MwSt gesamt:", "MwSt 10%:", "MwSt 20%:",
                                 "GESAMT:", "Zahlungsart: Karte", "Bezahlt: € 54,52", "KUNDENBELEG", "Visa ****1234",
                                 "RKSV Signatur:", "[QR-Code: _R1-AT1_KASSE-1", "Vielen Dank für Ihren Besuch!",
                                 "www.zur-linde.example", "[Schnitt]"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(expected))) << expected << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("HAENDLERBELEG")));
    // The VAT of each group comes from the line totals: 10 % of 31 + 8.82, 20 % of 14.7.
    EXPECT_TRUE(t.contains(QStringLiteral("MwSt 10%:") + QString(29 + 4, u' ') + QStringLiteral("€ 3,62")));
    // Prices include VAT: 14.70 x 20 / 120 = 2.45, and 39.82 x 10 / 110 = 3.62. The label fills 9
    // of 38 columns, leaving 29, and the amount 6 of 10, leaving 4.
    EXPECT_TRUE(t.contains(QStringLiteral("MwSt 20%:") + QString(29 + 4, u' ') + QStringLiteral("€ 2,45")));
}

TEST_F(PrintThroughSimulatorTest, KitchenAndBarTicketsToOnePrinterNeverOverlap)
{
    PrinterService kitchen(m_hub, QStringLiteral("127.0.0.1"), m_sim.port());
    PrinterService bar(m_hub, QStringLiteral("127.0.0.1"), m_sim.port());
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
    // A QCoro task starts running when it is called, so both prints are under way before the first
    // co_await. The lambda captures by reference and its coroutine reads those captures later, so
    // the lambda has to outlive the task; the named variable sees to that.
    auto both = [&]() -> QCoro::Task<int> {
        auto k = kitchen.printKitchenReceipt({ReceiptItem{QStringLiteral("Gulasch"), 1}}, QStringLiteral("Eva"),
                                             QStringLiteral("1"), now, QStringLiteral("KÜCHE"));
        auto b = bar.printKitchenReceipt({ReceiptItem{QStringLiteral("Almdudler"), 2}}, QStringLiteral("Eva"),
                                         QStringLiteral("1"), now, QStringLiteral("THEKE"));
        const bool kOk = co_await std::move(k);
        const bool bOk = co_await std::move(b);
        co_return int(kOk) + int(bOk);
    };
    EXPECT_EQ(await(both()), 2);
    ASSERT_TRUE(waitForJobs(2));
    // One connection at a time shows that the second job waited for the first; the order below is
    // the order of the calls.
    EXPECT_EQ(m_sim.maxConcurrentConnections(), 1);
    EXPECT_TRUE(m_sim.jobs()[0].text.contains(QStringLiteral("1x Gulasch")));
    EXPECT_TRUE(m_sim.jobs()[1].text.contains(QStringLiteral("2x Almdudler")));
    EXPECT_FALSE(m_sim.jobs()[0].text.contains(QStringLiteral("Almdudler")));
}

TEST_F(PrintThroughSimulatorTest, HangingLogoAddressDoesNotHoldUpTheReceipt)
{
    // Far below the 3000 ms allowed for the whole print, so a receipt that waited on the logo
    // without a limit would fail the test.
    m_hub.settings().logoTimeLimit = 200ms;
    test::SilentPeer hangingLogo;
    CustomerReceipt r;
    r.receiptNumber = QStringLiteral("7");
    r.logoUrl = hangingLogo.url() + QStringLiteral("/api/pos/company-logo");
    PrinterService printer(m_hub, QStringLiteral("127.0.0.1"), m_sim.port());
    ASSERT_TRUE(await(printer.printReceipt(r), 3000ms));
    ASSERT_TRUE(waitForJobs(1));
    EXPECT_FALSE(m_sim.jobs().first().text.contains(QStringLiteral("[Bild")));
    EXPECT_TRUE(m_sim.jobs().first().text.contains(QStringLiteral("Beleg Nr.: 7")));
}

TEST_F(PrintThroughSimulatorTest, StatusQueriesAreAnsweredAndJobsWrittenToDisk)
{
    QTemporaryDir dir;
    PrinterSimulator sim({42, dir.path()});
    ASSERT_TRUE(sim.listen());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    // ESC @, ESC t 19, a line of text, then DLE EOT 1 and DLE EOT 4: two status queries inside one
    // job.
    socket.write(QByteArray::fromHex("1b401b7413") + "Hallo\n" + QByteArray::fromHex("100401100404"));
    // The answers have to arrive while the connection is still open; the job itself ends only when
    // the socket closes below.
    ASSERT_TRUE(test::waitUntil([&] { return socket.bytesAvailable() >= 2; }));
    EXPECT_EQ(socket.readAll(), QByteArray::fromHex("1212"));
    socket.disconnectFromHost();
    ASSERT_TRUE(test::waitUntil([&] { return sim.jobs().size() == 1; }));
    // Files are named after the job's number: 1.bin, 1.txt and 1.png.
    for (const char *ext : {".bin", ".txt", ".png"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("1") + QString::fromLatin1(ext)))) << ext;
    QFile text(dir.filePath(QStringLiteral("1.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // The queries and the code page command leave no trace in the text.
    EXPECT_EQ(QString::fromUtf8(text.readAll()), QStringLiteral("  |Hallo\n"));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("1.png"))).width(), 42 * 12 + 24);

    // The next run on the same folder numbers on and leaves job 1 as it was.
    PrinterSimulator next({42, dir.path()});
    ASSERT_TRUE(next.listen());
    QTcpSocket again;
    again.connectToHost(QStringLiteral("127.0.0.1"), next.port());
    ASSERT_TRUE(again.waitForConnected(2000));
    again.write(QByteArray::fromHex("1b40") + "Zweiter Lauf\n");
    again.flush();
    again.disconnectFromHost();
    ASSERT_TRUE(test::waitUntil([&] { return next.jobs().size() == 1; }));
    // Numbering goes by what is in the folder, not by this simulator's own count, which is 1 job.
    EXPECT_EQ(next.jobs()[0].number, 2);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("2.bin"))));
    // Closed and opened again so that reading starts at the beginning; the first readAll() left
    // the position at the end.
    text.close();
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), QStringLiteral("  |Hallo\n"));
}

// A hostile job over TCP is recorded as unreadable, not rendered, and the
// simulator keeps taking jobs.
TEST_F(PrintThroughSimulatorTest, HostileJobIsReportedUnreadable)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_sim.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    // Each 8 bytes announce an image 0 dots wide and 65535 high, so 8 KB with no image data would
    // come to 65 million dot rows.
    socket.write(QByteArray::fromHex("1d7630000000ffff").repeated(1000));
    socket.disconnectFromHost();
    ASSERT_TRUE(waitForJobs(1));
    const PrintJob job = m_sim.jobs().first();
    EXPECT_FALSE(job.document.unreadable.isEmpty());
    EXPECT_TRUE(job.text.startsWith(QStringLiteral("! Druckauftrag nicht lesbar"))) << job.text.toStdString();
    EXPECT_LT(job.image.height(), 100);
}

// The refusal is recorded; what was sent after it is not kept.
TEST_F(PrintThroughSimulatorTest, BytesAfterARefusalAreDropped)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_sim.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    const QByteArray head("Kopf\n");
    socket.write(head + QByteArray::fromHex("1d76300001010100"));  // an image wider than any paper
    // 4 MB behind the refused header, enough to show in job.bytes if the simulator went on
    // collecting.
    socket.write(QByteArray(4 * 1024 * 1024, 'x'));
    socket.disconnectFromHost();
    ASSERT_TRUE(waitForJobs(1));
    const PrintJob job = m_sim.jobs().first();
    EXPECT_TRUE(job.document.unreadable.contains(QStringLiteral("breiter als"))) << job.document.unreadable.toStdString();
    // Only the readable start is kept: not even the refused header is in it.
    EXPECT_EQ(job.bytes, head);
}

// ePOS-Print: the same stream as hex in a SOAP request over HTTPS.
class EposPrintTest : public PrintThroughSimulatorTest {
protected:
    // The raw TCP side starts as well; the hub can be given the HTTPS port only after listenEpos()
    // has opened it. A failed assertion in the base SetUp returns only from there, so this one
    // goes on.
    void SetUp() override
    {
        PrintThroughSimulatorTest::SetUp();
        ASSERT_TRUE(m_sim.listenEpos());
        m_hub.settings().eposHttpsPort = m_sim.eposPort();
    }
};

TEST_F(EposPrintTest, TmT88ViiPostsTheStreamAsSoapToTheHttpsPort)
{
    test::LogCapture log;
    PrinterService printer(m_hub, QStringLiteral("127.0.0.1"), 9100, PrinterModel::TmT88VII);  // the port plays no part
    ASSERT_TRUE(await(printer.printKitchenReceipt({ReceiptItem{QStringLiteral("Suppe"), 1}}, QStringLiteral("Eva"),
                                                  QStringLiteral("2"), QDateTime(QDate(2026, 5, 1), QTime(12, 0)),
                                                  QStringLiteral("KÜCHE"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] 🖨️ TM-T88VII detected → using ePOS-Print (HTTP)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ePOS-Print accepted by printer")));
    // No waitForJobs() here: the print ended with the printer's answer, and the simulator has the
    // request by then.
    ASSERT_EQ(m_sim.eposRequests().size(), 1);
    const EposRequest req = m_sim.eposRequests().first();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, QStringLiteral("/cgi-bin/epos/service.cgi"));
    EXPECT_EQ(req.query, QStringLiteral("devid=local_printer&timeout=10000"));
    EXPECT_EQ(req.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(req.header("SOAPAction"), "\"\"");
    EXPECT_EQ(req.header("If-Modified-Since"), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(req.header("Content-Length").toInt(), req.body.size());
    // The job travels as upper-case hex: 1B40 is ESC @, 1B7413 is ESC t 19.
    EXPECT_TRUE(req.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                                    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><epos-print "
                                    "xmlns=\"http://www.epson-pos.com/schemas/2011/03/epos-print\"><command>1B401B7413"));
    // 1D5630 is GS V 0, the cut, so the whole job up to its end is in one request.
    EXPECT_TRUE(req.body.endsWith("1D5630</command></epos-print></s:Body></s:Envelope>"));
    ASSERT_EQ(m_sim.jobs().size(), 1);
    EXPECT_TRUE(m_sim.jobs().first().text.contains(QStringLiteral("1x Suppe")));
}

TEST_F(EposPrintTest, AnswersOtherThanSuccessTrueFailAndAreCached)
{
    // Each case pairs one reply with the log text it must cause. HTTP 200 alone is not a success:
    // the body must be readable and carry success true.
    const struct {
        const char *name;
        EposReply reply;
        QString logLine;
    } cases[] = {
        {"success false", EposReply::success(false, "EPTR_COVER_OPEN"),
         QStringLiteral("[PrinterService] ePOS-Print rejected: code=EPTR_COVER_OPEN body=<?xml")},
        {"no success attribute", EposReply::withoutSuccessAttribute(),
         QStringLiteral("[PrinterService] ePOS-Print rejected: code=EX_BADPORT")},
        {"server error", EposReply::http(500, QByteArray(200, 'a') + QByteArray(300, 'b')),
         QStringLiteral("[PrinterService] ePOS-Print HTTP 500: ") + QString(200, u'a')},
        {"not UTF-8", EposReply::http(200, "success=\"true\" \xff\xfe"), QStringLiteral("[PrinterService] ePOS-Print error:")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A failed case leaves the host marked as not to be tried, and the next case prints to the
        // same host, so the mark has to go first.
        m_hub.availability().clear();
        m_sim.setEposReply(c.reply);
        test::LogCapture log;
        PrinterService printer(m_hub, QStringLiteral("127.0.0.1"), 9100, PrinterModel::TmT88VII);
        EXPECT_FALSE(await(printer.sendToPrinter("\x1b@")));
        EXPECT_TRUE(log.contains(c.logLine)) << log.joined().toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("b")  + QString(200, u'a')));  // nothing past 200 characters
        // The failure is remembered in the hub, which outlives this PrinterService.
        EXPECT_FALSE(m_hub.availability().shouldAttemptPrint(QStringLiteral("127.0.0.1")));
    }
}

TEST_F(EposPrintTest, SelfSignedCertificateOnlyForPrivateHosts)
{
    // The simulator's certificate fails verification. 127.0.0.1 and
    // "localhost" are private; "Localhost" is a host name like any other.
    const struct {
        const char *host;
        bool accepted;
    } hosts[] = {{"127.0.0.1", true}, {"localhost", true}, {"Localhost", false}};
    for (const auto &h : hosts) {
        SCOPED_TRACE(h.host);
        // A till of its own per host: a network manager keeps an accepted
        // connection per host, and "Localhost" reaches the same host.
        QNetworkAccessManager network;
        PrinterHub hub(network);
        // A new hub knows nothing of the simulator's port, so it is set again for each host.
        hub.settings().eposHttpsPort = m_sim.eposPort();
        test::LogCapture log;
        // The result hangs on the certificate alone: job, port and time limit are the same for the
        // three hosts.
        EXPECT_EQ(await(sendToPrinterViaEposPrintHttps(hub, QString::fromLatin1(h.host), "\x1b@", 2s)), h.accepted);
        if (!h.accepted) {
            EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ePOS-Print error:"))) << log.joined().toStdString();
        }
    }
}

TEST_F(EposPrintTest, SlowAnswerIsATimeout)
{
    // The simulator answers after 600 ms (it holds the event loop meanwhile).
    m_sim.setEposDelay(600);
    test::LogCapture log;
    // 300 ms is half the simulator's delay, so the limit has run out before the answer can come.
    // The log has to say timeout, not error, which is the wording of the other failures.
    EXPECT_FALSE(await(sendToPrinterViaEposPrintHttps(m_hub, QStringLiteral("127.0.0.1"), "\x1b@", 300ms)));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ePOS-Print timeout:"))) << log.joined().toStdString();
}

}  // namespace
