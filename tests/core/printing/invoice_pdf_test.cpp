// The A4 invoice: the stand-in's PDF, loaded and printed without a dialog,
// and the print dialog's starting queue among the machine's CUPS queues.
#include "network/api_error.h"
#include "platform/pdf_print_dialog.h"
#include "printer_simulator.h"
#include "services/printing/invoice_pdf_print_service.h"
#include "services/printing/printer_provider.h"

#include "support/await.h"
#include "support/cups_queue.h"
#include "support/dev_server_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPrintDialog>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velquarin;
using test::await;

namespace {

class InvoicePdfTest : public test::DevServerTest {
protected:
    // An invoice with `lines` article lines, as the checkout books it.
    void addInvoice(qint64 number, int lines)
    {
        QJsonArray items;
        for (int i = 0; i < lines; ++i)
            items.append(QJsonObject{{QStringLiteral("productName"), QStringLiteral("Kaiserschmarrn %1").arg(i + 1)},
                                     {QStringLiteral("quantity"), 1},
                                     {QStringLiteral("total"), 12.5}});
        const QJsonObject order{{QStringLiteral("invoiceNumber"), QString::number(number)},
                                {QStringLiteral("invoicePrefix"), QStringLiteral("R-")},
                                {QStringLiteral("createdAt"), QStringLiteral("2026-12-14T12:00:00Z")},
                                {QStringLiteral("items"), items},
                                {QStringLiteral("total"), 12.5 * lines}};
        dev::exec(server().db(),
                  QStringLiteral("INSERT INTO invoices(id, branch_id, seat_id, invoice_number, created_at, data)"
                                 " VALUES (?, '/branch/1', '/seat/1', ?, '2026-12-14', ?)"),
                  {QStringLiteral("/order/%1").arg(number), number,
                   QString::fromUtf8(QJsonDocument(order).toJson(QJsonDocument::Compact))});
    }

    QTemporaryDir m_dir;
    QString m_output = m_dir.filePath(QStringLiteral("rechnung.pdf"));
    DirectPdfPrinter m_printer = DirectPdfPrinter::toFile(m_output);
    // The context exists from SetUp on.
    InvoicePdfPrintService service() { return {context().apiClient(), m_printer}; }
};

int pageCountOf(const QString &path)
{
    QPdfDocument document;
    return document.load(path) == QPdfDocument::Error::None ? document.pageCount() : -1;
}

TEST_F(InvoicePdfTest, PrintsEveryPageOfTheServersPdf)
{
    addInvoice(1001, 3);
    addInvoice(1002, 70);  // two pages
    for (const auto &[number, pages] : {std::pair{QStringLiteral(" 1001 "), 1}, std::pair{QStringLiteral("1002"), 2}}) {
        QFile::remove(m_output);
        await(service().printInvoice(number));
        EXPECT_EQ(m_printer.lastJobName(), QStringLiteral("Rechnung-") + number.trimmed() + QStringLiteral(".pdf"));
        EXPECT_EQ(m_printer.lastPageCount(), pages);
        EXPECT_EQ(pageCountOf(m_output), pages);
    }
    const auto requests = server().received("GET", QStringLiteral("/api/invoice/1001/pdf"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().header("Authorization").startsWith("Bearer "));
}

TEST_F(InvoicePdfTest, FailuresRaiseWithoutADialog)
{
    for (const QString &number : {QString(), QStringLiteral("  N/A  ")}) {
        try {
            await(service().printInvoice(number));
            ADD_FAILURE() << "no error for " << number.toStdString();
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Keine Rechnungsnummer vorhanden");
        }
    }
    EXPECT_TRUE(server().received().isEmpty());

    // A slash stays one path segment; the server's 404 passes through.
    EXPECT_THROW(await(service().printInvoice(QStringLiteral("2026/17"))), ApiError);
    EXPECT_EQ(server().received("GET", QStringLiteral("/api/invoice/2026%2F17/pdf")).size(), 1);

    for (const QByteArray &body : {QByteArray(), QByteArray("<html>kein PDF</html>")}) {
        server().injectReply("GET", QStringLiteral("/api/invoice/1001/pdf"), dev::DevReply{200, body, "application/pdf"});
        try {
            await(service().printInvoice(QStringLiteral("1001")));
            ADD_FAILURE() << "no error for body " << body.toStdString();
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "PDF konnte nicht geladen werden");
        }
    }
    EXPECT_TRUE(m_printer.lastJobName().isEmpty());
    EXPECT_FALSE(QFile::exists(m_output));
}

// "A4 Rechnung drucken" opens the system print dialog on the system's
// default queue, never on a receipt printer's (the till's own receipt queue,
// or any raw queue): there "Print" would send the PDF to a thermal printer.
// Without a default it can take, the dialog starts on "Print to File (PDF)".
// The default is the one CUPS gives this process (LPDEST), as for a user.
TEST_F(InvoicePdfTest, TheA4DialogNeverStartsOnAReceiptQueue)
{
    addInvoice(1001, 1);
    sim::PrinterSimulator paper;
    ASSERT_TRUE(paper.listen());
    const QString generic = QStringLiteral("drv:///sample.drv/generic.ppd");
    const test::CupsTestQueue till(paper.port(), QStringLiteral("vq-a4-till"), generic);
    const test::CupsTestQueue office(paper.port(), QStringLiteral("vq-a4-office"), generic);
    const test::CupsTestQueue raw(paper.port(), QStringLiteral("vq-a4-raw"));
    ASSERT_TRUE(till.created() && office.created() && raw.created());
    // This device prints its receipts on `till` (a queue with a driver).
    prefs().setString(printer_keys::kUsbDevice, till.name());
    const QString toFile = QPrintDialog::tr("Print to File (PDF)");

    const auto shownDialog = []() -> QPrintDialog * {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<QPrintDialog *>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    };
    test::SystemDefaultQueue systemDefault(QString{});
    struct Case {
        const char *name;
        QString systemDefault;
        QString startsOn;
    };
    const Case cases[] = {
        {"the till's receipt queue is the default", till.name(), toFile},
        {"an office printer is the default", office.name(), office.name()},
        {"a raw queue is the default", raw.name(), toFile},
        {"no default", QStringLiteral("vq-a4-keine-warteschlange"), toFile},
    };
    for (const Case &c : cases) {
        systemDefault.set(c.systemDefault);
        InvoicePdfPrintService a4(context().apiClient(), context().printers().pdfPrintDialog());
        QCoro::Task<void> printing = a4.printInvoice(QStringLiteral("1001"));
        ASSERT_TRUE(test::waitUntil([&] { return shownDialog() != nullptr; })) << c.name;
        QPrintDialog *dialog = shownDialog();
        const auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
        ASSERT_TRUE(printers) << c.name;
        EXPECT_EQ(printers->currentText(), c.startsOn) << c.name;
        dialog->reject();
        await(std::move(printing));
    }
    EXPECT_TRUE(paper.jobs().isEmpty());
}

// A printer that cannot start is a failed print, reported to the caller
// (the checkout shows it as an A4 print error), not a silent success.
TEST_F(InvoicePdfTest, APrinterThatCannotStartFailsThePrint)
{
    addInvoice(1001, 3);
    DirectPdfPrinter unwritable = DirectPdfPrinter::toFile(m_dir.filePath(QStringLiteral("kein-ordner/rechnung.pdf")));
    InvoicePdfPrintService failing(context().apiClient(), unwritable);
    try {
        await(failing.printInvoice(QStringLiteral("1001")));
        ADD_FAILURE() << "reported as printed";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Drucker konnte nicht geöffnet werden");
    }
    EXPECT_EQ(unwritable.lastPageCount(), 0);
}

}  // namespace
