#pragma once
#include "models/ids.h"
#include "models/invoice.h"
#include "screen/screen_state.h"

#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

// Photographs a supplier invoice of up to 8 pages ("/invoices/<branchId>/capture"),
// puts the pages in order and hands them to the server's recognition; when
// recognition has finished, the review of the new invoice takes this
// screen's place. The pages live only in memory, as long as the screen.
//
// One set of pages is one invoice: once uploaded, the invoice's id is kept
// while the page list stays as it was, and starting again (after a poll that
// timed out or failed) waits for that invoice instead of uploading the pages
// a second time. Any change of the pages uploads anew.
class InvoiceCaptureScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
    // [{badge, fileName, image, canMoveEarlier, canMoveLater}] in page order.
    Q_PROPERTY(QVariantList pages READ pageRows NOTIFY pagesChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY busyChanged)
    Q_PROPERTY(QString scanLabel READ scanLabel NOTIFY busyChanged)
    Q_PROPERTY(bool canScan READ canScan NOTIFY busyChanged)

public:
    static constexpr int kMaxPages = 8;

    explicit InvoiceCaptureScreenState(QObject *parent = nullptr);
    ~InvoiceCaptureScreenState() override;

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    QVariantList pageRows() const;
    int pageCount() const { return int(m_pages.size()); }
    bool busy() const { return m_busy; }
    QString progressText() const { return m_progress; }
    QString scanLabel() const;
    bool canScan() const { return !m_pages.empty() && !m_busy; }
    // The file names of the pages in page order (tests).
    QStringList fileNames() const;

    Q_INVOKABLE void back();
    Q_INVOKABLE void takePicture() { startIdle(takePictureTask()); }
    Q_INVOKABLE void pickFromGallery() { startIdle(pickFromGalleryTask()); }
    Q_INVOKABLE void removePage(int index);
    Q_INVOKABLE void movePage(int index, int delta);
    Q_INVOKABLE void startScan() { startIdle(startScanTask()); }

    QCoro::Task<void> takePictureTask();
    QCoro::Task<void> pickFromGalleryTask();
    QCoro::Task<void> startScanTask();

    // The name a gallery picture is sent under: its own base name without
    // path separators, quotes and control characters, with the suffix of
    // the JPEG it became; "page-<k>.jpg" when nothing is left.
    static QString galleryPageName(const QString &path, int k);

signals:
    void branchChanged();
    void pagesChanged();
    void busyChanged();

private:
    struct Page {
        QByteArray bytes;
        QString fileName;
        QString image;  // data URL of the thumbnail
    };
    void startIdle(QCoro::Task<void> task);
    void addPage(QByteArray bytes, QString fileName);
    void pagesEdited();
    void setBusy(bool busy, const QString &progress = {});
    QString uploader() const;

    BranchId m_branchId;
    std::vector<Page> m_pages;
    quint64 m_pagesVersion = 0;
    // The invoice the current pages were uploaded as.
    struct Uploaded {
        QString invoiceId;
        quint64 pagesVersion;
    };
    std::optional<Uploaded> m_uploaded;
    bool m_busy = false;
    QString m_progress;
};

}  // namespace velquarin
