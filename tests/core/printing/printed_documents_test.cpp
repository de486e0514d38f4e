// The documents on every printer path: network (simulator over TCP), the
// OS queue (CUPS into the simulator) and the built-in printer (recording).
#include "platform/os_print_queue.h"
#include "printer_simulator.h"
#include "services/printing/closing_report.h"
#include "services/printing/print_format.h"
#include "services/printing/print_layouts.h"
#include "services/printing/printer_hub.h"
#include "services/printing/printer_io.h"
#include "services/printing/printer_service.h"
#include "services/printing/usb_printer_service.h"
#include "utils/json_reader.h"

#include "support/await.h"
#include "support/cups_queue.h"
#include "support/fake_printers.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;

namespace {

// A full day whose figures agree with each other: the payments give 1250.0 - 15.5 = 1234.5 and 30
// + 12 = 42 orders, the taxes 150.2 + 31.1 = 181.3, the staff 25 + 17 = 42 orders and 800.0 +
// 434.5, the categories 420.0 + 814.5. If one figure changes, the totals and the assertions on
// them have to follow.
ClosingReport dayClosing()
{
    ClosingReport r;
    r.title = QStringLiteral("TAGESABSCHLUSS");
    r.branchName = QStringLiteral("Velquarin Hauptstraße");
    // Half an hour before midnight UTC, so a conversion to Central European time would move the
    // day to the 15th and show up in the printed date.
    r.date = QStringLiteral("2026-12-14T23:30:00Z");
    // The zeros stand in the places that interimClosing() fills with 12.0, 2 and 9.8, so this
    // report covers the lines that are left out when there are no tips and no cancellations.
    r.totals = {1234.5, 181.3, 0, 42, 0, 0};
    r.payments = {{QStringLiteral("Bar"), 30, 1250.0}, {QStringLiteral("Karte"), 12, -15.5}};
    r.taxes = {{19, 150.2}, {5.5, 31.1}};
    r.staff = {{QStringLiteral("Anna Berger"), 25, 800.0}, {QStringLiteral("Ben Wolf"), 17, 434.5}};
    r.categories = {{QStringLiteral("Getränke"), 60, 420.0},
                    {QStringLiteral("Hauptspeisen mit einem sehr langen Gruppennamen"), 31, 814.5}};
    return r;
}

// The counterpart of dayClosing(): a period, tips and cancellations are set, while the branch name
// and the four breakdown lists stay empty. The period runs over midnight and its end carries an
// offset, so both bounds have to keep the day they are written with.
ClosingReport interimClosing()
{
    ClosingReport r;
    r.title = QStringLiteral("ZWISCHENABSCHLUSS");
    r.date = QStringLiteral("2026-12-14");
    r.fromDate = QStringLiteral("2026-12-14T08:00:00");
    r.toDate = QStringLiteral("2026-12-15T01:00:00+01:00");
    r.totals = {310.0, 49.5, 12.0, 9, 2, 9.8};
    return r;
}

// Twenty lines: eighteen numbered ones, one with a dash outside the code page, umlauts and ß, and
// one of 70 characters. The last is longer than the 48 columns of the wide paper, so it has to
// wrap.
QStringList terminalSlip()
{
    QStringList lines;
    for (int i = 1; i <= 18; ++i)
        lines.append(QStringLiteral("Zeile %1 Kartenzahlung Händlerbeleg").arg(i));
    lines.append(QStringLiteral("Betrag EUR 23,80 – Prüfziffer äöü ß"));
    lines.append(QStringLiteral("Diese Zeile ist deutlich länger als das Papier breit ist und bricht um"));
    return lines;
}

// A simulator, a CUPS queue to it, a connected queue service and a network
// printer service on the same simulator.
class PrintedDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hub.settings().closePause = 10ms;
        m_hub.availability().clear();
        ASSERT_TRUE(m_sim.listen());
        m_queue = std::make_unique<test::CupsTestQueue>(m_sim.port());
        ASSERT_TRUE(m_queue->created());
        ASSERT_TRUE(await(m_usb.connectToPrinter({m_queue->name(), {}, m_queue->deviceUri()})));
    }

    // The service is often a temporary in the calling statement, which keeps it alive until the
    // surrounding await has finished. Services to the same printer share their state through the
    // hub.
    PrinterService network(PrinterModel model = PrinterModel::TmM30)
    {
        return PrinterService(m_hub, QStringLiteral("127.0.0.1"), m_sim.port(), model);
    }
    // The next job of the simulator.
    sim::PrintJob nextJob()
    {
        // m_seen counts the jobs already handed out, so the wait is for one more than that. With
        // one job read, wanted is 2 and jobs()[1] is returned, after which m_seen is 2. Each print
        // needs its own nextJob() call, or the following checks look at the wrong job.
        const int wanted = m_seen + 1;
        EXPECT_TRUE(test::waitUntil([&] { return m_sim.jobs().size() >= wanted; }));
        if (m_sim.jobs().size() < wanted)
            return {};
        return m_sim.jobs()[m_seen++];
    }

    QNetworkAccessManager m_network;
    // The order of declaration matters: the hub takes m_network by reference and m_usb takes
    // m_cups, so each is built after what it refers to. Destruction runs backwards, which takes
    // down the queue service before the CUPS test queue and the simulator.
    PrinterHub m_hub{m_network};
    sim::PrinterSimulator m_sim;
    std::unique_ptr<test::CupsTestQueue> m_queue;
    CupsPrintQueue m_cups;
    UsbPrinterService m_usb{m_cups};
    int m_seen = 0;
};

TEST_F(PrintedDocuments, DayClosingOnNetworkAndOsQueue)
{
    ASSERT_TRUE(await(network().printClosingReceipt(dayClosing())));
    const QString net = nextJob().text;
    ASSERT_TRUE(await(m_usb.printClosingReceipt(dayClosing(), PrinterModel::TmM30)));
    const QString usb = nextJob().text;

    for (const QString &text : {net, usb}) {
        EXPECT_TRUE(text.contains(QStringLiteral("TAGESABSCHLUSS")));
        EXPECT_TRUE(text.contains(QStringLiteral("Velquarin Hauptstraße")));
        EXPECT_TRUE(text.contains(QStringLiteral("Datum: 14.12.2026")));  // the day as written, not converted
        EXPECT_FALSE(text.contains(QStringLiteral("Zeitraum:")));
        EXPECT_FALSE(text.contains(QStringLiteral("Trinkgeld:")));
        EXPECT_FALSE(text.contains(QStringLiteral("Storniert:")));
        for (const char *heading : {"ZAHLUNGSARTEN", "STEUER", "MITARBEITER", "ARTIKELGRUPPEN"})
            EXPECT_TRUE(text.contains(QLatin1String(heading))) << heading;
        // Wide paper puts the label in 38 columns and the value in the remaining 10, 48 together.
        // Matching the padded line checks the alignment as well as the number.
        EXPECT_TRUE(text.contains(padRight(QStringLiteral("Bestellungen:"), 38) + padLeft(QStringLiteral("42"), 10)));
        // A long label is cut to 37 characters with a full stop.
        EXPECT_TRUE(text.contains(QStringLiteral("Hauptspeisen mit einem sehr langen Gr.   €814")));
    }
    // Whole VAT rates print whole, others with their decimals.
    EXPECT_TRUE(net.contains(padRight(QStringLiteral("MwSt 19%:"), 38) + padLeft(QStringLiteral("€150,20"), 10)));
    EXPECT_TRUE(net.contains(padRight(QStringLiteral("MwSt 5,5%:"), 38) + padLeft(QStringLiteral("€31,10"), 10)));
    EXPECT_TRUE(usb.contains(QStringLiteral("MwSt 5,5%:")));
    // Money: decimal comma and "-€" on the network printer, decimal point on the queue.
    EXPECT_TRUE(net.contains(padRight(QStringLiteral("Umsatz:"), 38) + padLeft(QStringLiteral("€1234,50"), 10)));
    EXPECT_TRUE(usb.contains(padRight(QStringLiteral("Umsatz:"), 38) + padLeft(QStringLiteral("€1234.50"), 10)));
    EXPECT_TRUE(net.contains(padRight(QStringLiteral("Karte (12)"), 38) + padLeft(QStringLiteral("-€15,50"), 10)));
    EXPECT_TRUE(usb.contains(padRight(QStringLiteral("Karte (12)"), 38) + padLeft(QStringLiteral("€-15.50"), 10)));
    // The breakdowns add up to the totals printed above them.
    EXPECT_DOUBLE_EQ(1250.0 - 15.5, 1234.5);
    // This and the line above calculate with literals repeated from dayClosing(), not with printed
    // text, so they have to be changed along with it.
    EXPECT_DOUBLE_EQ(800.0 + 434.5, 1234.5);
}

// Runs on a 42-column model, so a line is 33 columns of label and 9 of value.
TEST_F(PrintedDocuments, InterimClosingWithPeriodAndCancellations)
{
    ASSERT_TRUE(await(network(PrinterModel::TmM20II).printClosingReceipt(interimClosing())));
    const QString text = nextJob().text;
    EXPECT_TRUE(text.contains(QStringLiteral("ZWISCHENABSCHLUSS")));
    // Just the days of the two bounds print. The end, 01:00 with offset +01:00, stays on the 15th
    // as written.
    EXPECT_TRUE(text.contains(QStringLiteral("Zeitraum: 14.12.2026 - 15.12.2026")));
    EXPECT_TRUE(text.contains(padRight(QStringLiteral("Trinkgeld:"), 33) + padLeft(QStringLiteral("€12,00"), 9)));
    EXPECT_TRUE(text.contains(QStringLiteral("Storno:")));
    EXPECT_TRUE(text.contains(padRight(QStringLiteral("Storniert:"), 33) + padLeft(QStringLiteral("2"), 9)));
    EXPECT_FALSE(text.contains(QStringLiteral("ZAHLUNGSARTEN")));
    EXPECT_FALSE(text.contains(QStringLiteral("ARTIKELGRUPPEN")));
}

// A tip taken back after an earlier closing (its invoice cancelled) leaves
// the period's tips negative: the payment lines hold it, so it is printed.
TEST_F(PrintedDocuments, ANegativeTipIsPrinted)
{
    ClosingReport r = interimClosing();
    // With 12.0 printed, -1.5 printed and 0 left out in the other closings, the condition for the
    // line is a value other than zero, not a value above zero.
    r.totals.totalTips = -1.5;
    ASSERT_TRUE(await(network(PrinterModel::TmM20II).printClosingReceipt(r)));
    const QString net = nextJob().text;
    ASSERT_TRUE(await(m_usb.printClosingReceipt(r, PrinterModel::TmM20II)));
    const QString usb = nextJob().text;
    EXPECT_TRUE(net.contains(padRight(QStringLiteral("Trinkgeld:"), 33) + padLeft(QStringLiteral("-€1,50"), 9))) << net.toStdString();
    EXPECT_TRUE(usb.contains(padRight(QStringLiteral("Trinkgeld:"), 33) + padLeft(QStringLiteral("€-1.50"), 9))) << usb.toStdString();
}

// Two ways of treating text that is no date: an unreadable closing date is printed as it came,
// while an unreadable bound of a complete period makes the whole document fail.
TEST_F(PrintedDocuments, ClosingDatesThatDoNotRead)
{
    ClosingReport r = interimClosing();
    r.date = QStringLiteral("Montag");
    r.fromDate.reset();  // no period without both bounds
    ASSERT_TRUE(await(network().printClosingReceipt(r)));
    const QString text = nextJob().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Datum: Montag")));  // as received, never today's date
    EXPECT_FALSE(text.contains(QStringLiteral("Zeitraum:")));

    r.fromDate = QStringLiteral("gestern");
    test::LogCapture log;
    EXPECT_FALSE(await(network().printClosingReceipt(r)));
    EXPECT_FALSE(await(m_usb.printClosingReceipt(r, PrinterModel::TmM30)));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] ❌ Closing receipt error:")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] ❌ Closing receipt error:")));
    test::spin(300ms);  // shows that no job follows
    EXPECT_EQ(m_sim.jobs().size(), 1);
}

TEST_F(PrintedDocuments, TerminalSlipOnNetworkAndOsQueue)
{
    const QStringList slip = terminalSlip();
    ASSERT_TRUE(await(network().printTextLines(slip)));
    const sim::PrintJob net = nextJob();
    ASSERT_TRUE(await(m_usb.printTextLines(slip)));
    const sim::PrintJob usb = nextJob();
    for (const sim::PrintJob &job : {net, usb}) {
        EXPECT_TRUE(job.text.contains(QStringLiteral("KARTENZAHLUNG")));
        EXPECT_TRUE(job.text.contains(QStringLiteral("Zeile 18 Kartenzahlung Händlerbeleg")));
        // These are the first 46 of the line's 70 characters. They fit on 48 columns, so the check
        // does not depend on how the rest wraps.
        EXPECT_TRUE(job.text.contains(QStringLiteral("Diese Zeile ist deutlich länger als das Papier")));
        EXPECT_TRUE(job.text.contains(QStringLiteral("Prüfziffer äöü ß")));
    }
    // The two differ only in how the lines are written, not in what they say.
    EXPECT_EQ(net.bytes.count("\n"), usb.bytes.count("\n"));

    // The queue printer's rule is 48 dashes whatever the model; an empty
    // slip still prints heading, rule, feed and cut.
    EXPECT_EQ(buildTextLinesReceipt(PrinterProfile::narrow(), {}, ReceiptVariant::OsQueue),
              buildTextLinesReceipt(PrinterProfile::wide(), {}, ReceiptVariant::OsQueue));
    // Taken from the narrow profile, where a rule that followed the paper width would be 42 dashes
    // long and miss this match.
    EXPECT_TRUE(buildTextLinesReceipt(PrinterProfile::narrow(), {}, ReceiptVariant::OsQueue)
                    .contains(QByteArray(48, '-') + '\n'));
    // 43 dashes are one more than the narrow paper holds, so this fails as soon as the network
    // variant prints a rule wider than its profile.
    EXPECT_FALSE(buildTextLinesReceipt(PrinterProfile::narrow(), {}, ReceiptVariant::Network)
                     .contains(QByteArray(43, '-')));
}

TEST_F(PrintedDocuments, UsbTestPageArrivesByteIdentical)
{
    m_usb.setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5)); });
    test::LogCapture log;
    ASSERT_TRUE(await(m_usb.printTest()));
    const QByteArray expected =
        buildUsbTestPage(qMakePair(m_queue->name(), m_queue->deviceUri()), QStringLiteral("linux"), QTime(9, 5));
    EXPECT_EQ(nextJob().bytes, expected);
    // The expected page comes from buildUsbTestPage() itself, so the comparison above would not
    // notice a change to that builder. These literals pin its beginning, its details and its end.
    EXPECT_TRUE(expected.startsWith(QByteArray::fromHex("1b401b74131b61011d21111b4501") + "USB TEST\n"));
    EXPECT_TRUE(expected.contains("Zeit: 09:05\n\n"));
    EXPECT_TRUE(expected.contains("Drucker: " + m_queue->name().toUtf8() + "\nPort: "));
    EXPECT_TRUE(expected.endsWith("ABCDEFG\n\n\n\n\n\n" + QByteArray::fromHex("1d5600")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UsbPrinter] Sending %1 RAW test bytes (EPSON optimized)").arg(expected.size())));
    EXPECT_FALSE(buildUsbTestPage(std::nullopt, QStringLiteral("linux"), QTime(9, 5)).contains("Drucker: "));
}

TEST_F(PrintedDocuments, KitchenTicketAndReceiptOnTheOsQueue)
{
    ReceiptItem pasta;
    pasta.productName = QStringLiteral("Spaghetti Carbonara");
    pasta.quantity = 2;
    pasta.unitPrice = 12.5;
    pasta.total = 25.0;
    pasta.taxRate = 19;
    pasta.notes = QStringLiteral("ohne Speck");
    pasta.modifiers = QList<ReceiptSide>{{QStringLiteral("Parmesan extra"), 1.5}};
    const KitchenTicket ticket{{pasta}, QStringLiteral("Anna"), QStringLiteral("Tisch 4"),
                               QDateTime(QDate(2026, 12, 14), QTime(19, 45)), QStringLiteral("KÜCHE")};

    // The kitchen ticket is the same stream on both paths.
    ASSERT_TRUE(await(network(PrinterModel::TmM20II).printKitchenReceipt(ticket.items, ticket.staffName,
                                                                        ticket.tableName, ticket.time, ticket.title)));
    // Over raw TCP the ticket is framed by the printer's status queries
    // (DLE EOT n); the ticket itself is what both paths must agree on.
    QByteArray netTicket = nextJob().bytes;
    // Each query is three bytes long. The search goes on from the same position because the bytes
    // behind a removed query move up to it: of two queries in a row, at 0 and 3, the second is at
    // 0 after the first removal.
    for (qsizetype at = netTicket.indexOf("\x10\x04"); at >= 0; at = netTicket.indexOf("\x10\x04", at))
        netTicket.remove(at, 3);
    ASSERT_TRUE(await(m_usb.printKitchenReceipt(ticket, PrinterModel::TmM20II)));
    EXPECT_EQ(nextJob().bytes, netTicket);

    CustomerReceipt receipt;
    receipt.companyName = QStringLiteral("Velquarin");
    receipt.cityLine = QStringLiteral("1010 Wien");
    receipt.receiptNumber = QStringLiteral("R-1001");
    receipt.items = {pasta};
    receipt.subtotal = 21.01;
    receipt.taxTotal = 3.99;
    receipt.total = 25.0;
    receipt.paymentMethod = QStringLiteral("Bar");
    receipt.staffName = QStringLiteral("Anna");
    receipt.tableName = QStringLiteral("Tisch 4");
    receipt.time = ticket.time;
    ASSERT_TRUE(await(network().printReceipt(receipt)));
    const QString netText = nextJob().text;
    ASSERT_TRUE(await(m_usb.printReceipt(receipt, PrinterModel::TmM30)));
    const QString usbText = nextJob().text;
    // The one documented difference: amounts with a decimal point.
    EXPECT_NE(netText, usbText);
    // The replacement touches every comma in the text, not just those in amounts. A comma in one
    // of the names above would be turned into a point here and make the comparison fail.
    EXPECT_EQ(QString(netText).replace(u',', u'.'), usbText);
    EXPECT_TRUE(usbText.contains(QStringLiteral("+ Parmesan extra (+€ 1.50)")));

    // No line-discount line on the queue printer.
    receipt.items[0].originalTotal = 30.0;
    // 30.0 less 5.0 is the 25.0 already set as the total, so the item stays consistent. The two
    // receipts below are built but not printed, hence no nextJob().
    receipt.items[0].lineDiscount = 5.0;
    EXPECT_TRUE(buildCustomerReceipt(PrinterProfile::wide(), receipt).contains("Rabatt"));
    EXPECT_FALSE(buildCustomerReceipt(PrinterProfile::wide(), receipt, {}, ReceiptVariant::OsQueue).contains("Rabatt"));
}

// A note typed on a tablet reaches the kitchen and the guest alike: one
// mapping of characters to the code page for every document, and no "?"
// for a mark that has a plain stand-in (the ticket's own note arrow too).
TEST_F(PrintedDocuments, ANoteReadsAlikeOnTheKitchenTicketAndTheReceipt)
{
    ReceiptItem steak;
    steak.productName = QStringLiteral("Steak “Café” → Grill");
    steak.quantity = 1;
    steak.unitPrice = 24.0;
    steak.total = 24.0;
    steak.notes = QStringLiteral("Sauce ’extra’ • medium → gut");
    const QByteArray note = "Sauce 'extra' . medium > gut\n";

    ASSERT_TRUE(await(network().printKitchenReceipt({steak}, QStringLiteral("Anna"), QStringLiteral("Tisch 4"),
                                                    QDateTime(QDate(2026, 12, 14), QTime(19, 45)),
                                                    QStringLiteral("KÜCHE"))));
    const QByteArray ticket = nextJob().bytes;
    CustomerReceipt receipt;
    receipt.companyName = QStringLiteral("Velquarin");
    receipt.receiptNumber = QStringLiteral("R-1002");
    receipt.items = {steak};
    receipt.subtotal = receipt.total = 24.0;
    receipt.paymentMethod = QStringLiteral("Bar");
    ASSERT_TRUE(await(network().printReceipt(receipt)));
    const QByteArray bon = nextJob().bytes;

    // The two documents put their own mark in front of the note, and the bytes after it must be
    // identical. The streamed hex dump shows the bytes that were sent when a match fails.
    EXPECT_TRUE(ticket.contains("  > " + note)) << ticket.toHex(' ').toStdString();
    EXPECT_TRUE(bon.contains("  * " + note)) << bon.toHex(' ').toStdString();
    // The article line: the quotation marks print as plain ones on both; é
    // prints as the code page's é (82).
    const QByteArray name = "Steak \"Caf\x82\" > Grill";
    EXPECT_TRUE(ticket.contains("1x " + name + "\n"));
    EXPECT_TRUE(bon.contains(name));
    // No text given to either document contains a question mark, so a single one here means that a
    // character was replaced for lack of a match.
    EXPECT_EQ(ticket.count('?'), 0);
    EXPECT_EQ(bon.count('?'), 0);
}

// Undoes the connection made in SetUp() and then tries five kinds of print. Empty documents are
// enough for the ticket and the receipt, since the result must be false whatever the content.
TEST_F(PrintedDocuments, NothingReachesADisconnectedQueue)
{
    await(m_usb.disconnectPrinter());
    EXPECT_FALSE(await(m_usb.printKitchenReceipt({}, PrinterModel::TmM30)));
    EXPECT_FALSE(await(m_usb.printReceipt({}, PrinterModel::TmM30)));
    EXPECT_FALSE(await(m_usb.printClosingReceipt(dayClosing(), PrinterModel::TmM30)));
    EXPECT_FALSE(await(m_usb.printTextLines({QStringLiteral("x")})));
    EXPECT_FALSE(await(m_usb.printTest()));
    test::spin(300ms);  // shows that no job follows
    EXPECT_TRUE(m_sim.jobs().isEmpty());
}

// Reads the breakdown entries directly, without a printer. Missing and null values fall back to
// another key or a default, while a value of the wrong type throws.
TEST(ClosingBreakdowns, ReadFromJson)
{
    auto obj = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    struct PaymentCase {
        const char *json;
        QString name;
        int count;
        double amount;
    };
    // Row by row: the preferred keys; the second set of keys, with 2.5 rounded up to 3; nulls that
    // count as absent, so that paymentMethod and count step in; and an empty object, which gives
    // the name Unbekannt and zeros.
    const PaymentCase payments[] = {
        {R"({"paymentMethodName":"Karte","orderCount":12,"totalAmount":-15.5})", "Karte", 12, -15.5},
        {R"({"paymentMethod":"Bar","count":2.5,"amount":10})", "Bar", 3, 10.0},
        {R"({"paymentMethodName":null,"paymentMethod":"Bar","orderCount":null,"count":4})", "Bar", 4, 0.0},
        {R"({})", "Unbekannt", 0, 0.0},
    };
    for (const auto &c : payments) {
        const auto p = ClosingPaymentSummary::fromJson(obj(c.json));
        EXPECT_EQ(p.name, c.name) << c.json;
        EXPECT_EQ(p.count, c.count) << c.json;
        EXPECT_DOUBLE_EQ(p.amount, c.amount) << c.json;
    }
    const auto category = ClosingCategorySummary::fromJson(obj(R"({"categoryName":"Getränke","totalQuantity":59.5,"totalRevenue":420})"));
    EXPECT_EQ(category.categoryName, QStringLiteral("Getränke"));
    EXPECT_EQ(category.totalQuantity, 60);
    const auto staff = ClosingStaffSummary::fromJson(obj(R"({"orderCount":3})"));
    EXPECT_EQ(staff.staffName, QStringLiteral("Unbekannt"));
    EXPECT_EQ(staff.orderCount, 3);
    const auto tax = ClosingTaxSummary::fromJson(obj(R"({"rate":5.5,"amount":null})"));
    EXPECT_DOUBLE_EQ(tax.rate, 5.5);
    EXPECT_DOUBLE_EQ(tax.amount, 0.0);

    // A value of another kind fails the read.
    EXPECT_THROW(ClosingPaymentSummary::fromJson(obj(R"({"paymentMethodName":7})")), JsonFormatError);
    EXPECT_THROW(ClosingPaymentSummary::fromJson(obj(R"({"count":"3"})")), JsonFormatError);
    EXPECT_THROW(ClosingCategorySummary::fromJson(obj(R"({"totalRevenue":"9"})")), JsonFormatError);
    EXPECT_THROW(ClosingStaffSummary::fromJson(obj(R"({"staffName":["Anna"]})")), JsonFormatError);
    EXPECT_THROW(ClosingTaxSummary::fromJson(obj(R"({"rate":"19"})")), JsonFormatError);
}

// The label has a decimal comma and no trailing zeros. 0.19 stays 0,19 and is not taken for 19
// percent, and 20.0000000001, the sort of remainder floating-point arithmetic leaves, prints as
// 20.
TEST(ClosingRateLabel, WholeAndFractionalRates)
{
    const QList<QPair<double, QString>> cases = {
        {19, QStringLiteral("19")}, {5.5, QStringLiteral("5,5")}, {7.25, QStringLiteral("7,25")},
        {0.19, QStringLiteral("0,19")}, {0, QStringLiteral("0")}, {20.0000000001, QStringLiteral("20")}};
    for (const auto &[rate, label] : cases)
        EXPECT_EQ(closingRateLabel(rate), label) << rate;
}

}  // namespace
