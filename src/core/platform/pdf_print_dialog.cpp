/*
 * Puts the pages of a QPdfDocument on paper or into a PDF file, either after asking the user in
 * Qt's dialog or straight to a fixed target. Both print() methods set up a QPrinter and pass it to
 * printPdfPages, which renders each page to an image and paints it. On the dialog path
 * chooseA4Target first presets the printer, using isReceiptQueue to reject an unsuitable default
 * queue, and the dialog then edits that same printer. Failures leave as exceptions and reach
 * whoever awaits the returned task.
 */
#include "platform/pdf_print_dialog.h"

#include "utils/async.h"
#include "utils/logging.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

VQ_LOGGER(lcPdfPrint, "InvoicePdfPrint")

namespace velquarin {

int printPdfPages(QPdfDocument &document, QPrinter &printer)
{
    const int pages = document.pageCount();
    // An empty document returns before the painter begins, so no print job is opened and nothing
    // is thrown.
    if (pages <= 0)
        return 0;
    // A print that cannot start or finish is a failed print, never a silent one.
    const auto fail = [](const char *reason) {
        qCInfo(lcPdfPrint).noquote() << reason;
        throw std::runtime_error(reason);
    };
    QPainter painter;
    if (!painter.begin(&printer))
        fail("Drucker konnte nicht geöffnet werden");
    // The painter's origin is already the corner of the printable area, so only the size of this
    // rectangle is used and pages are drawn at (0, 0).
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    for (int i = 0; i < pages; ++i) {
        // begin() has already opened the first page; calling newPage() for it too would put a
        // blank sheet in front.
        if (i > 0 && !printer.newPage())
            fail("Druckauftrag konnte nicht abgeschlossen werden");
        const QSizeF points = document.pagePointSize(i);
        // Fits the page by its tighter side: 595 x 842 points into an area of 4800 x 6800 gives
        // 4800 x 6792.
        const QSize target = points.toSize().scaled(area.size(), Qt::KeepAspectRatio);
        // Rendered at no more than 300 dpi (a 1200 dpi A4 page is a
        // 140-megapixel image), then scaled onto the page.
        const qreal dpi = std::min<qreal>(printer.resolution(), 300);
        // PDF points are 1/72 inch, so a 595 x 842 point page at 300 dpi becomes 2479 x 3508
        // pixels. A printer below 300 dpi gets its own resolution.
        const QImage image = document.render(i, (points * dpi / 72.0).toSize());
        painter.drawImage(QRect(QPoint(0, 0), target), image);
    }
    // Ended by hand because the destructor would end the job too, but drop the result.
    if (!painter.end())
        fail("Druckauftrag konnte nicht abgeschlossen werden");
    return pages;
}

// An empty `tillReceiptQueue` switches the name test off, leaving the driver name alone to decide.
// Both comparisons are exact, including case.
bool isReceiptQueue(const QString &name, const QString &makeAndModel, const QString &tillReceiptQueue)
{
    // CUPS names every queue added with "-m raw" so.
    return (!tillReceiptQueue.isEmpty() && name == tillReceiptQueue) || makeAndModel == u"Local Raw Printer";
}

bool chooseA4Target(QPrinter &printer, const QString &jobName, const QString &tillReceiptQueue)
{
    const QPrinterInfo system = QPrinterInfo::defaultPrinter();
    if (!system.isNull() && !isReceiptQueue(system.printerName(), system.makeAndModel(), tillReceiptQueue)) {
        printer.setPrinterName(system.printerName());
        return false;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The reported documents folder need not exist, hence the check and the fallback to the home
    // folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QString file = jobName;
    // A slash would be taken for a folder separator: "R/17" becomes "R-17.pdf" instead of a file
    // "17" in a folder "R".
    file.replace(u'/', u'-');
    // Ignoring case keeps "R-17.PDF" from turning into "R-17.PDF.pdf".
    if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        file += QStringLiteral(".pdf");
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QDir(folder).filePath(file));
    return true;
}

namespace {

// Qt's dialog starts on the system's default printer (or the first one)
// whatever the printer it is given says: its own list is the one way to
// start it on the PDF file.
void startOnPdfFile(QPrintDialog &dialog, const QString &path)
{
    auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
    // Translated in QPrintDialog's own context so that the text matches the entry in the running
    // language. Without a match the dialog stays on the entry it chose itself.
    const int pdf = printers ? printers->findText(QPrintDialog::tr("Print to File (PDF)")) : -1;
    if (pdf < 0) {
        qCInfo(lcPdfPrint).noquote() << "Druckdialog: kein Eintrag für die PDF-Datei";
        return;
    }
    // Changing the index runs the dialog's own handlers at once, so the path is written afterwards
    // to have the last word.
    printers->setCurrentIndex(pdf);
    if (auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("filename")))
        file->setText(path);
}

}  // namespace

// The coroutine is suspended while the dialog is open, so `document` must stay alive until the
// task completes.
QCoro::Task<void> QtPdfPrintDialog::print(QPdfDocument &document, QString jobName)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCInfo(lcPdfPrint).noquote() << "Kein Druckdialog verfügbar:" << jobName;
        throw std::runtime_error("Kein Druckdialog verfügbar");
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    // Calling an empty std::function would throw, so a missing callback counts as no receipt
    // queue.
    const bool toFile = chooseA4Target(printer, jobName, m_receiptQueue ? m_receiptQueue() : QString());
    const QString file = printer.outputFileName();
    // The dialog has no parent. Should it be deleted during the wait, the QPointer turns null and
    // the outcome counts as a cancel.
    QPointer<QPrintDialog> dialog = new QPrintDialog(&printer);
    dialog->setWindowTitle(jobName);
    dialog->open();
    if (toFile)
        startOnPdfFile(*dialog, file);
    co_await nextSignal(dialog.data(), &QDialog::finished, kWaitForever);
    const int result = dialog ? dialog->result() : int(QDialog::Rejected);
    if (dialog)
        dialog->deleteLater();
    if (result == QDialog::Accepted)
        printPdfPages(document, printer);
}

DirectPdfPrinter DirectPdfPrinter::toFile(QString pdfPath)
{
    DirectPdfPrinter p;
    p.m_outputFile = std::move(pdfPath);
    return p;
}

DirectPdfPrinter DirectPdfPrinter::toQueue(QString queueName)
{
    DirectPdfPrinter p;
    p.m_queueName = std::move(queueName);
    return p;
}

// There is no co_await here, so printing is over when the call returns; an exception is kept in
// the task for its awaiter.
QCoro::Task<void> DirectPdfPrinter::print(QPdfDocument &document, QString jobName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    // The factories fill one target each; if both were set, the file would win.
    if (!m_outputFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_outputFile);
    } else {
        printer.setPrinterName(m_queueName);
    }
    // Set before printing: if printPdfPages throws, the new job name stands beside the page count
    // of the previous job.
    m_lastJobName = jobName;
    m_lastPageCount = printPdfPages(document, printer);
    co_return;
}

}  // namespace velquarin
