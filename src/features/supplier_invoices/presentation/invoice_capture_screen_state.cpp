/*
 * Collects photographed or picked pages in memory, uploads them as one invoice, waits until the
 * service reports it read and then opens its review. Camera and gallery both feed addPage(), and
 * edits of the page list end in pagesEdited(), which raises m_pagesVersion. That version ties an
 * upload to the list it was made from: a retry after a timeout waits for the same invoice, while
 * an edited list is uploaded again. The tasks are coroutines, so the page count and the screen's
 * own existence must be checked anew after a suspension. m_busy marks a running scan and blocks
 * both a second one and back().
 */
#include "supplier_invoices/presentation/invoice_capture_screen_state.h"

#include "models/routes.h"
#include "network/api_error.h"
#include "platform/image_picker.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "providers/invoice_providers.h"
#include "services/invoice_service.h"
#include "toast/toasts.h"
#include "utils/async.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace velquarin {

Q_LOGGING_CATEGORY(lcInvoiceCapture, "InvoiceCapture")

namespace {

// What the camera and the gallery hand over: JPEG, quality 90, within 3000 × 3000.
const ImagePickOptions kPageOptions{3000, 90};
// Sent as the uploader when nobody is signed in or the user's first and last name are both blank.
const QString kDefaultUploader = QStringLiteral("flindar-pos");

}  // namespace

InvoiceCaptureScreenState::InvoiceCaptureScreenState(QObject *parent) : ScreenState(parent) {}

InvoiceCaptureScreenState::~InvoiceCaptureScreenState() { dispose(); }

void InvoiceCaptureScreenState::setBranchId(const QString &text)
{
    const BranchId id = BranchId::from(text);
    if (id != m_branchId) {
        m_branchId = id;
        emit branchChanged();
    }
}

// The badge follows the position, the file name stays with the page: after a move the rows count
// from "Seite 1" again, but fileName is unchanged. With three pages the first row cannot move
// earlier and the last cannot move later; a single page can do neither.
QVariantList InvoiceCaptureScreenState::pageRows() const
{
    QVariantList rows;
    const int count = pageCount();
    for (int k = 0; k < count; ++k) {
        const Page &page = m_pages[std::size_t(k)];
        rows << QVariantMap{{QStringLiteral("badge"), QStringLiteral("Seite %1").arg(k + 1)},
                            {QStringLiteral("fileName"), page.fileName},
                            {QStringLiteral("image"), page.image},
                            {QStringLiteral("canMoveEarlier"), k > 0},
                            {QStringLiteral("canMoveLater"), k + 1 < count}};
    }
    return rows;
}

QString InvoiceCaptureScreenState::scanLabel() const
{
    return m_busy ? QStringLiteral("Wird verarbeitet…") : QStringLiteral("Scannen starten (%1)").arg(pageCount());
}

QStringList InvoiceCaptureScreenState::fileNames() const
{
    QStringList names;
    for (const Page &page : m_pages)
        names << page.fileName;
    return names;
}

// Only the last suffix is replaced: a base of "beleg.v2.png" becomes "beleg.v2.jpg". A base
// without a stem, such as ".png", is kept whole and becomes ".png.jpg", so the name is never just
// the suffix.
QString InvoiceCaptureScreenState::galleryPageName(const QString &path, int k)
{
    const QString base = InvoiceService::uploadFileName(path, k);
    if (base == QStringLiteral("page-%1.jpg").arg(k))
        return base;
    // The picture was re-encoded: the name says JPEG whatever it was before.
    const QString stem = QFileInfo(base).completeBaseName();
    return (stem.isEmpty() ? base : stem) + QStringLiteral(".jpg");
}

void InvoiceCaptureScreenState::startIdle(QCoro::Task<void> task)
{
    if (isShown())
        runDetached(std::move(task));
}

// Both fields are set before the one signal, so a handler reads a matching pair. Without a
// progress text the previous one is replaced too.
void InvoiceCaptureScreenState::setBusy(bool busy, const QString &progress)
{
    m_busy = busy;
    m_progress = progress;
    emit busyChanged();
}

// Must follow every change of m_pages: the raised version is what stops startScanTask() from
// reusing an earlier upload. Moving a page and moving it back counts as two edits, so the pages
// are uploaded again although the order is the same.
void InvoiceCaptureScreenState::pagesEdited()
{
    ++m_pagesVersion;
    emit pagesChanged();
    emit busyChanged();  // the scan button's count
}

void InvoiceCaptureScreenState::addPage(QByteArray bytes, QString fileName)
{
    // The preview has to be encoded before the next line moves the bytes away. The limit is not
    // checked here; callers do that first.
    const QString image = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
    m_pages.push_back({std::move(bytes), std::move(fileName), image});
    pagesEdited();
}

void InvoiceCaptureScreenState::back()
{
    if (isShown() && !m_busy && router().canPop())
        router().pop();
}

void InvoiceCaptureScreenState::removePage(int index)
{
    if (index < 0 || index >= pageCount())
        return;
    m_pages.erase(m_pages.begin() + index);
    pagesEdited();
}

// `target` is the page's index in the finished list. Since the page is taken out before it is put
// back, no correction is needed in either direction: A B C with index 0 and delta 2 becomes B C,
// then B C A; index 2 and delta -1 gives A B, then A C B.
void InvoiceCaptureScreenState::movePage(int index, int delta)
{
    const int target = index + delta;
    if (index < 0 || index >= pageCount() || target < 0 || target >= pageCount() || delta == 0)
        return;
    Page page = std::move(m_pages[std::size_t(index)]);
    m_pages.erase(m_pages.begin() + index);
    m_pages.insert(m_pages.begin() + target, std::move(page));
    pagesEdited();
}

QCoro::Task<void> InvoiceCaptureScreenState::takePictureTask()
{
    if (pageCount() >= kMaxPages) {
        toasts().showAppToast(QStringLiteral("Maximal 8 Seiten pro Rechnung"), MessageKind::Warning);
        co_return;
    }
    // The screen may be gone when the picker returns, so members are touched after the co_await
    // only once alive(self) holds. The handler below checks it for the same reason.
    QPointer<ScreenState> self(this);
    try {
        const std::optional<QByteArray> jpeg = co_await context().imagePicker().pickImage(ImageSource::Camera, kPageOptions);
        if (!jpeg || !alive(self))
            co_return;
        if (pageCount() >= kMaxPages) {  // filled from the gallery meanwhile
            toasts().showAppToast(QStringLiteral("Maximal 8 Seiten pro Rechnung"), MessageKind::Warning);
            co_return;
        }
        const int k = pageCount() + 1;
        addPage(*jpeg, QStringLiteral("page-%1.jpg").arg(k));
        toasts().showAppToast(QStringLiteral("Seite %1 hinzugefügt").arg(k), MessageKind::Success);
    } catch (...) {
        if (alive(self))
            toasts().showAppToast(QStringLiteral("Fehler beim Aufnehmen: ") + errorText(std::current_exception()),
                                  MessageKind::Error);
    }
}

QCoro::Task<void> InvoiceCaptureScreenState::pickFromGalleryTask()
{
    if (pageCount() >= kMaxPages) {
        toasts().showAppToast(QStringLiteral("Maximal 8 Seiten pro Rechnung"), MessageKind::Warning);
        co_return;
    }
    QPointer<ScreenState> self(this);
    try {
        const QStringList chosen = co_await context().imagePicker().pickImageFiles();
        if (chosen.isEmpty() || !alive(self))
            co_return;
        // Counted after the picker closed, because the camera may have added pages meanwhile. With
        // a limit of 8, six pages and five chosen pictures, the first two are kept. The lower
        // bound of 0 matters because mid() takes a negative length as "everything to the end".
        const QStringList kept = chosen.mid(0, std::max(0, kMaxPages - pageCount()));
        for (const QString &path : kept) {
            const QByteArray jpeg = ImagePicker::readPicture(path, kPageOptions);
            // The number is taken afresh for each picture, as addPage() has just lengthened the
            // list. Nothing suspends inside this loop, so the room worked out above stays valid.
            addPage(jpeg, galleryPageName(path, pageCount() + 1));
        }
        if (kept.size() < chosen.size())
            toasts().showAppToast(QStringLiteral("Nur %1 von %2 Bildern übernommen — Limit %3")
                                      .arg(kept.size())
                                      .arg(chosen.size())
                                      .arg(kMaxPages),
                                  MessageKind::Warning);
        else
            toasts().showAppToast(QStringLiteral("%1 Seite(n) hinzugefügt").arg(kept.size()), MessageKind::Success);
    } catch (...) {
        // Pages added before the failure stay.
        if (alive(self))
            toasts().showAppToast(QStringLiteral("Fehler beim Auswählen: ") + errorText(std::current_exception()),
                                  MessageKind::Error);
    }
}

QString InvoiceCaptureScreenState::uploader() const
{
    const std::optional<User> user = context().authNotifier().state().user;
    // Trimming drops the joining space when one of the names is missing, and leaves an empty
    // string when both are.
    const QString name = user ? (user->firstName + u' ' + user->lastName).trimmed() : QString();
    return name.isEmpty() ? kDefaultUploader : name;
}

QCoro::Task<void> InvoiceCaptureScreenState::startScanTask()
{
    if (m_pages.empty() || m_busy)
        co_return;
    QPointer<ScreenState> self(this);
    InvoiceService &service = invoiceServiceProvider(context());
    // Branch and version are captured before anything suspends, so the whole run refers to the
    // state at its start.
    const BranchId branch = m_branchId;
    const quint64 version = m_pagesVersion;
    const int count = pageCount();
    QString invoiceId;
    // Pages uploaded at version 3 whose recognition timed out are still at version 3 on the next
    // start, so only the waiting is repeated. Removing one makes it 4 and leads to a new upload.
    if (m_uploaded && m_uploaded->pagesVersion == version) {
        invoiceId = m_uploaded->invoiceId;
        qCInfo(lcInvoiceCapture).noquote() << "Pages already uploaded as" << invoiceId << "- waiting for it again";
    } else {
        setBusy(true, QStringLiteral("Lade %1 Seite(n) hoch…").arg(count));
        // A copy: edits of the page list during the scan change nothing here.
        std::vector<UploadPage> upload;
        for (const Page &page : m_pages)
            upload.push_back({page.bytes, page.fileName});
        const QString uploadedBy = uploader();
        try {
            invoiceId = co_await service.uploadInvoice(branch, std::move(upload), uploadedBy);
        } catch (...) {
            const QString text = QStringLiteral("Upload fehlgeschlagen: ") + serverErrorText(std::current_exception());
            qCWarning(lcInvoiceCapture).noquote() << text;
            if (alive(self)) {
                setBusy(false);
                toasts().showAppToast(text, MessageKind::Error);
            }
            co_return;
        }
        if (!alive(self))
            co_return;
        // Stores the version from the start of the run, not the current one: if the list was
        // edited during the upload, the two differ and the next start uploads the new list.
        m_uploaded = Uploaded{invoiceId, version};
    }
    // Replaces the upload's progress text; when the upload was skipped, this is where the screen
    // first becomes busy.
    setBusy(true, QStringLiteral("QV liest die Rechnung…"));
    std::optional<Invoice> invoice;
    try {
        invoice = co_await service.pollInvoiceUntilReady(invoiceId);
    } catch (const InvoicePollTimeout &) {
        // m_uploaded is kept here and in the handler below, so starting again resumes waiting
        // without a second upload.
        if (alive(self)) {
            setBusy(false);
            toasts().showAppToast(QStringLiteral("Erkennung dauert länger als erwartet — bitte später erneut prüfen"),
                                  MessageKind::Warning);
        }
        co_return;
    } catch (...) {
        if (alive(self)) {
            setBusy(false);
            toasts().showAppToast(QStringLiteral("Fehler beim Prüfen: ") + serverErrorText(std::current_exception()),
                                  MessageKind::Error);
        }
        co_return;
    }
    if (!alive(self))
        co_return;
    if (invoice->status == InvoiceStatus::Rejected) {
        // Recognition has spoken on these pages: starting again uploads them anew.
        m_uploaded.reset();
        setBusy(false);
        toasts().showAppToast(QStringLiteral("Rechnung konnte nicht erkannt werden: ") +
                                  invoice->rejectedReason.value_or(QStringLiteral("Unbekannter Fehler")),
                              MessageKind::Error);
        co_return;
    }
    // The review takes this screen's place: leaving it returns to the screen
    // that opened the capture.
    const QString review = routes::invoiceReview(branch, invoice->shortId());
    // Fetched before pop(), which may end this screen; from there on only locals are used. If
    // there is nothing to pop, go() opens the review instead.
    Router &router = this->router();
    if (router.canPop()) {
        router.pop();
        router.push(review);
    } else {
        router.go(review);
    }
}

}  // namespace velquarin
