#pragma once
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QPdfDocument;
class QPrinter;

namespace velquarin {

// The system print dialog for a PDF document: lays the pages out for the
// printer the user picks. Returns when the dialog's job is done or the user
// cancelled (which is not reported); throws std::runtime_error with a German
// message when nothing could be printed.
class PdfPrintDialog {
public:
    virtual ~PdfPrintDialog() = default;
    virtual QCoro::Task<void> print(QPdfDocument &document, QString jobName) = 0;
};

// Qt's print dialog. It needs a widget application; without one it logs
// that no dialog can be shown and fails. It opens on the system's default
// queue unless that is a receipt printer's (chooseA4Target), else on
// "Print to File (PDF)": an A4 page sent raw to a thermal printer is
// kilobytes of garbage on its paper. `receiptQueue` names the queue the
// till prints its receipts on (asked at each print; empty for none).
class QtPdfPrintDialog : public PdfPrintDialog {
public:
    explicit QtPdfPrintDialog(std::function<QString()> receiptQueue = {}) : m_receiptQueue(std::move(receiptQueue)) {}
    QCoro::Task<void> print(QPdfDocument &document, QString jobName) override;

private:
    std::function<QString()> m_receiptQueue;
};

// Whether an OS print queue is a receipt printer's: the till's own receipt
// queue, or a raw queue (no driver: bytes go to the device unchanged, which
// only an ESC/POS printer is set up for).
bool isReceiptQueue(const QString &name, const QString &makeAndModel, const QString &tillReceiptQueue);
// Sets `printer` to where an A4 document goes unless the user picks
// otherwise: the system's default queue when there is one and it is not a
// receipt queue; else a PDF file named after `jobName` in the documents
// folder (true).
bool chooseA4Target(QPrinter &printer, const QString &jobName, const QString &tillReceiptQueue);

// No dialog: every document goes to one fixed target, a PDF file or a
// named OS print queue (unattended printing, tests).
class DirectPdfPrinter : public PdfPrintDialog {
public:
    static DirectPdfPrinter toFile(QString pdfPath);
    static DirectPdfPrinter toQueue(QString queueName);
    QCoro::Task<void> print(QPdfDocument &document, QString jobName) override;

    QString lastJobName() const { return m_lastJobName; }
    int lastPageCount() const { return m_lastPageCount; }

private:
    QString m_outputFile;
    QString m_queueName;
    QString m_lastJobName;
    int m_lastPageCount = 0;
};

// Draws every page of `document` onto `printer`, each scaled to fit the
// printable area; returns the number of pages printed. A printer that cannot
// be opened or finished throws std::runtime_error.
int printPdfPages(QPdfDocument &document, QPrinter &printer);

}  // namespace velquarin
