#pragma once
#include <QString>

#include <QCoro/QCoroTask>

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
// that no dialog can be shown and fails.
class QtPdfPrintDialog : public PdfPrintDialog {
public:
    QCoro::Task<void> print(QPdfDocument &document, QString jobName) override;
};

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
