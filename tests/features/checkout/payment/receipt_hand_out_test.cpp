// The receipt handed out without the receipt printer, started from the
// checkout screen's own actions: the digital receipt link by message (the
// program the system has opens the link; the test records it), the share sheet
// for any other channel, and the server's A4 invoice through the PDF print.
#include "payment_fixture.h"

#include "platform/pdf_print_dialog.h"
#include "platform/share_sheet.h"
#include "support/recording_link_opener.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

namespace velquarin::test {
namespace {

class RecordingShareSheet : public ShareSheet {
public:
    QList<QPair<QString, QString>> shared;
    bool share(const QString &text, const QString &subject) override
    {
        shared.append({text, subject});
        // True reports the text as really shared, which the tests then see as the "Rechnung wurde
        // geteilt" toast.
        return true;
    }
};

// Prints to a file and remembers the job (DirectPdfPrinter has no copy to share).
class FilePdfPrinter : public PdfPrintDialog {
public:
    explicit FilePdfPrinter(QString path) : m_printer(DirectPdfPrinter::toFile(std::move(path))) {}
    // The job name is taken by value, so the coroutine keeps its own copy across the co_await. The
    // document is only a reference and has to outlive the print.
    QCoro::Task<void> print(QPdfDocument &document, QString jobName) override
    {
        co_await m_printer.print(document, jobName);
        // Recorded after the print has finished, so the page count belongs to this document and a
        // print that throws leaves no entry.
        jobs.append({jobName, m_printer.lastPageCount()});
    }
    QList<QPair<QString, int>> jobs;

private:
    DirectPdfPrinter m_printer;
};

class ReceiptHandOutTest : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        auto opener = std::make_unique<RecordingLinkOpener>();
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. The
        // controller owns the object from then on; the test only looks into it. The share sheet
        // and the PDF printer below follow the same pattern.
        links = opener.get();
        controller().setLinkOpener(std::move(opener));
        auto sheet = std::make_unique<RecordingShareSheet>();
        shares = sheet.get();
        controller().setShareSheet(std::move(sheet));
        auto printer = std::make_unique<FilePdfPrinter>(m_dir.filePath(QStringLiteral("rechnung.pdf")));
        pdf = printer.get();
        context().printers().setPdfPrintDialog(std::move(printer));
    }

    // Pays table `seat` in cash on the checkout screen, the receipt by `mode`.
    QString payWith(const QString &seat, const QString &mode)
    {
        openTable(seat, dinner());
        CheckoutScreenState &screen = openCheckoutScreen(seat);
        screen.processPayment(mode);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // After a failure the number may be empty, so callers check it where they depend on it.
        EXPECT_TRUE(settled(screen)) << mode.toStdString();
        EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success) << mode.toStdString();
        return parts().status.invoiceNumber();
    }

    QTemporaryDir m_dir;
    RecordingLinkOpener *links = nullptr;
    RecordingShareSheet *shares = nullptr;
    FilePdfPrinter *pdf = nullptr;
};

TEST_F(ReceiptHandOutTest, MessageChannelsOpenTheReceiptLinkAnyOtherTheShareSheet)
{
    struct Case {
        QString mode;
        // The marker <n> stands for the invoice number, which is not known until the payment has
        // been made.
        QString linkStart;  // empty: the share sheet
    } cases[] = {
        {QStringLiteral("sms"), QStringLiteral("sms:?body=Ihre%20digitale%20Rechnung%20<n>%20ist%20bereit%3A%0A")},
        {QStringLiteral("email"), QStringLiteral("mailto:?subject=Rechnung%20<n>&body=Ihre%20digitale%20Rechnung%20<n>")},
        {QStringLiteral("whatsapp"), QStringLiteral("whatsapp://send?text=Ihre%20digitale%20Rechnung%20<n>")},
        {QStringLiteral("telegram"), {}},
    };
    int seat = 101;
    for (const Case &c : cases) {
        toasts.clear();
        links->opened.clear();
        shares->shared.clear();
        const QString number = payWith(QString::number(seat++), c.mode);
        ASSERT_FALSE(number.isEmpty()) << c.mode.toStdString();
        // The hash is read from the newest invoice in the server's database, so the link is
        // compared with what the server stored and not with what the screen believes.
        const QString hash =
            dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM invoices ORDER BY rowid DESC LIMIT 1")))
                .value("receiptHash")
                .toString();
        ASSERT_FALSE(hash.isEmpty());
        const QString receiptPath = QStringLiteral("/receipt/%1/%2").arg(number, hash);
        if (c.linkStart.isEmpty()) {
            EXPECT_TRUE(links->opened.isEmpty()) << c.mode.toStdString();
            ASSERT_EQ(shares->shared.size(), 1) << c.mode.toStdString();
            EXPECT_EQ(shares->shared[0].first, QStringLiteral("Ihre digitale Rechnung %1 ist bereit:\n%2%3")
                                                   .arg(number, server().baseUrl(), receiptPath));
            EXPECT_EQ(shares->shared[0].second, QStringLiteral("Rechnung ") + number);
        } else {
            ASSERT_EQ(links->opened.size(), 1) << c.mode.toStdString();
            EXPECT_TRUE(shares->shared.isEmpty()) << c.mode.toStdString();
            const QString link = links->opened[0].toString(QUrl::FullyEncoded);
            // replace() changes the string in place and the case is const, so it works on a copy.
            QString start = c.linkStart;
            EXPECT_TRUE(link.startsWith(start.replace(QStringLiteral("<n>"), number))) << link.toStdString();
            // The path is encoded with its slashes: /receipt/1001/ab12 ends the link as
            // %2Freceipt%2F1001%2Fab12. The server's address just before it is not compared.
            EXPECT_TRUE(link.endsWith(QString::fromLatin1(QUrl::toPercentEncoding(receiptPath)))) << link.toStdString();
        }
        EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("✅ Rechnung wurde geteilt"))) << c.mode.toStdString();
    }
    EXPECT_EQ(invoices(), 4);
    EXPECT_TRUE(receipt->jobs().isEmpty());  // no paper
}

TEST_F(ReceiptHandOutTest, A4PrintsTheServersInvoiceAndAFailedPdfOnlyWarns)
{
    const QString number = payWith(QStringLiteral("101"), QStringLiteral("a4-print"));
    ASSERT_EQ(pdf->jobs.size(), 1);
    EXPECT_EQ(pdf->jobs[0].first, QStringLiteral("Rechnung-%1.pdf").arg(number));
    EXPECT_GE(pdf->jobs[0].second, 1);
    EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("A4 Rechnung wurde an den Systemdruck übergeben")));

    // The next invoice's PDF cannot be loaded: booked all the same.
    server().injectReply("GET", QStringLiteral("/api/invoice/%1/pdf").arg(number.toLongLong() + 1),
                         dev::DevReply::error(500, QStringLiteral("PDF-Dienst aus")), 3);
    const QString second = payWith(QStringLiteral("102"), QStringLiteral("a4-print"));
    // The failing reply above was set up for the next number before that invoice existed. This
    // confirms the guess; with another number the error would have waited at the wrong address.
    EXPECT_EQ(second.toLongLong(), number.toLongLong() + 1);
    EXPECT_EQ(pdf->jobs.size(), 1);
    // Only the start and the end are compared, which leaves the reason in between free to change.
    EXPECT_TRUE(std::any_of(toasts.shown.begin(), toasts.shown.end(), [](const ShownToast &t) {
        return t.kind == MessageKind::Warning && t.text.startsWith(u"A4-Druckfehler: ") &&
               t.text.endsWith(u"\nRechnung wurde trotzdem erstellt.");
    }));
    EXPECT_EQ(invoices(), 2);
    EXPECT_TRUE(receipt->jobs().isEmpty());
}

// The desktop's own share layer only copies, and a link no program opens is
// not sent: the waiter is told which of them happened, the message is on
// the clipboard either way.
TEST_F(ReceiptHandOutTest, ACopyIsCalledACopyAndALinkNoProgramOpensIsReported)
{
    // Replaces the recording sheet from SetUp, so `shares` no longer shows what happens in this
    // test.
    controller().setShareSheet(std::make_unique<ClipboardShareSheet>());
    // The recorder still notes the link but answers that no program opened it.
    links->opens = false;
    struct Case {
        QString mode;
        MessageKind kind;
        QString toast;
    } cases[] = {
        {QStringLiteral("telegram"), MessageKind::Success, QStringLiteral("✅ Link kopiert")},
        {QStringLiteral("sms"), MessageKind::Warning, QStringLiteral("Kein Programm hat den Link geöffnet – Link kopiert")},
    };
    int seat = 101;
    for (const Case &c : cases) {
        toasts.clear();
        // The clipboard belongs to the whole application. Cleared here, it cannot pass the check
        // below with the message of the case before.
        QGuiApplication::clipboard()->clear();
        const QString number = payWith(QString::number(seat++), c.mode);
        ASSERT_FALSE(number.isEmpty()) << c.mode.toStdString();
        EXPECT_TRUE(toasted(c.kind, c.toast)) << c.mode.toStdString();
        EXPECT_FALSE(toasted(MessageKind::Success, QStringLiteral("✅ Rechnung wurde geteilt"))) << c.mode.toStdString();
        EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Ihre digitale Rechnung ") + number))
            << c.mode.toStdString();
    }
    EXPECT_EQ(links->opened.size(), 1);  // the SMS link was tried first
}

// The system's opener is judged by xdg-open's exit code, not by its start.
TEST(XdgLinkOpener, OpenedOnlyWhenAProgramTookTheLink)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString script = bin.filePath(QStringLiteral("xdg-open"));
    const QString seen = bin.filePath(QStringLiteral("seen"));
    const QByteArray oldPath = qgetenv("PATH");
    // The test's directory goes first in PATH, so its script is found before a real xdg-open. PATH
    // holds for the whole process, hence the old value is put back at the end.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + oldPath);
    for (const auto &[exitCode, opened] : {std::pair{0, true}, std::pair{3, false}}) {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes down the argument it was given and ends with the case's exit code. It
        // starts properly both times, so only the code, 0 or 3, can make the difference.
        f.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\nexit %2\n").arg(seen).arg(exitCode).toUtf8());
        // Closed before it is run: the content has to be on disk, and Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        XdgLinkOpener opener;
        EXPECT_EQ(await(opener.open(QUrl(QStringLiteral("sms:?body=Rechnung%201001")))), opened) << exitCode;
        QFile out(seen);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        // trimmed() removes the newline that echo adds. The %20 must arrive still encoded, because
        // the program behind the link is the one to decode it.
        EXPECT_EQ(out.readAll().trimmed(), "sms:?body=Rechnung%201001");
    }
    qputenv("PATH", oldPath);
}

}  // namespace
}  // namespace velquarin::test
