/*
 * Drives the states of the invoice capture and review screens through whole runs against a dev
 * server, with scripted camera and gallery answers. Settings rows in the server's database steer
 * how a recognition ends, so a test writes them, and queues injected replies or picker answers,
 * before starting the task that is to meet them. Screen tasks are awaited to their end, or held
 * while the test changes the screen under them. Results are read from toasts, the router's
 * location, stored rows and recorded requests. The formatting tests in between need no server and
 * call static functions of the review screen.
 */
#include "supplier_invoices/presentation/invoice_capture_screen_state.h"
#include "supplier_invoices/presentation/invoice_review_screen_state.h"

#include "providers/async_value.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "providers/invoice_providers.h"
#include "services/invoice_service.h"
#include "support/recording_image_picker.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"
#include "utils/money.h"
#include "toast/toasts.h"

#include "dev_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Writes straight to the server's database, so a test can switch behaviour between two runs of one
// screen, such as "mode" from "never" to "ready".
void setQv(dev::DevServer &server, const QString &key, const QString &value)
{
    dev::exec(server.db(), "INSERT OR REPLACE INTO qv_settings(key, value) VALUES (?, ?)", {key, value});
}

// Counts records rather than requests: together with uploads() it shows whether a repeated start
// made a second invoice or went on with the first.
int storedInvoices(dev::DevServer &server)
{
    return dev::scalar(server.db(), "SELECT COUNT(*) FROM qv_invoices").toInt();
}

// ---------------------------------------------------------------- capture

class InvoiceCaptureTest : public test::ScreenStateTest<InvoiceCaptureScreenState> {
protected:
    // The base SetUp runs first because server() and context() are used right after it.
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        server().recordRequests();
        auto fake = std::make_unique<test::RecordingImagePicker>();
        // The pointer is taken before the move hands ownership to the context; tests use it to
        // queue answers and count requests, and must not delete it.
        picker = fake.get();
        context().setImagePicker(std::move(fake));
        // The second value is the limit of the wait: a scan that never finishes gives up after one
        // second, which keeps the time-out tests short.
        invoiceServiceProvider(context()).setPollTiming(20ms, 1000ms);
        setQv(server(), "scanPolls", "1");
        ASSERT_TRUE(dir.isValid());
    }

    // Signed in; the expenses screen below the capture screen, as the till opens it.
    InvoiceCaptureScreenState &openCapture()
    {
        // Signing in supplies the uploader's name. The two pushes build the stack that the tests
        // check after a scan, with the expenses screen left underneath.
        test::signInAsStaff(*m_scope);
        m_scope->router().push("/expenses/1");
        m_scope->router().push("/invoices/1/capture");
        return openScreen([](InvoiceCaptureScreenState &s) { s.setBranchId("1"); });
    }

    // Gives each of the eight possible pages its own red value: k = 1 to 6 yield 40 to 240, then 7
    // gives 280 % 255 = 25 and 8 gives 65.
    static QImage shot(int k)
    {
        QImage image(1200, 1600, QImage::Format_RGB32);
        image.fill(QColor(40 * k % 255, 90, 160));
        return image;
    }
    // Queues one answer and awaits its photo before the next, so pageCount() is current each time.
    // The picture's number follows the pages now held, not the photos taken so far.
    void takePhotos(InvoiceCaptureScreenState &screen, int n)
    {
        for (int k = 0; k < n; ++k) {
            picker->answers << test::RecordingImagePicker::captured(shot(screen.pageCount() + 1));
            test::await(screen.takePictureTask());
        }
    }
    // The picture is half transparent, so turning it into a JPEG, which has no alpha channel, is
    // covered too. The format is passed explicitly and does not depend on the suffix in the name.
    // EXPECT is used because ASSERT cannot return from a function with a result.
    QString pictureFile(const QString &name)
    {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(QColor(10, 200, 30, 128));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Sees only requests made after recordRequests() in SetUp.
    QList<dev::ReceivedRequest> uploads() { return server().received("POST", "/api/qv/invoices/upload"); }

    test::RecordingImagePicker *picker = nullptr;
    QTemporaryDir dir;
};

// Fills seven places by camera so that a gallery choice of three crosses the limit: 8 - 7 leaves
// one place, and the warning names both counts. At eight pages both ways in must refuse before
// they ask the picker.
TEST_F(InvoiceCaptureTest, EightPagesAreTheLimitOfCameraAndGallery)
{
    InvoiceCaptureScreenState &screen = openCapture();
    EXPECT_EQ(screen.scanLabel(), "Scannen starten (0)");
    EXPECT_FALSE(screen.canScan());
    takePhotos(screen, 7);
    ASSERT_FALSE(toasts.lines().empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.lines().last(), "success: Seite 7 hinzugefügt");

    // 7 + 3 chosen: the first is kept, under its own name as the JPEG it became.
    picker->answers << test::RecordingImagePicker::files(
        {pictureFile("Lieferschein \"Mai\".PNG"), pictureFile("b.png"), pictureFile("c.png")});
    test::await(screen.pickFromGalleryTask());
    EXPECT_EQ(screen.pageCount(), 8);
    ASSERT_FALSE(screen.fileNames().empty()) << "the screen holds no page";
    EXPECT_EQ(screen.fileNames().last(), "Lieferschein Mai.jpg");
    ASSERT_FALSE(toasts.lines().empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.lines().last(), "warning: Nur 1 von 3 Bildern übernommen — Limit 8");

    // Taken before the two refused calls; an unchanged count afterwards proves that the picker was
    // never asked.
    const int asked = int(picker->asked.size());
    toasts.clear();
    test::await(screen.takePictureTask());
    test::await(screen.pickFromGalleryTask());
    EXPECT_EQ(picker->asked.size(), asked);  // neither camera nor gallery opened
    EXPECT_EQ(toasts.lines(), QStringList({"warning: Maximal 8 Seiten pro Rechnung", "warning: Maximal 8 Seiten pro Rechnung"}));
    EXPECT_EQ(screen.scanLabel(), "Scannen starten (8)");
}

// A photo is named once, after the page count plus one, and keeps that name. Removing the first of
// three leaves two, so the next photo is page-3.jpg again: names may repeat, and only the badge
// tells the position.
TEST_F(InvoiceCaptureTest, PagesKeepTheirNamesAndAreNumberedByPosition)
{
    InvoiceCaptureScreenState &screen = openCapture();
    takePhotos(screen, 3);
    EXPECT_EQ(screen.fileNames(), QStringList({"page-1.jpg", "page-2.jpg", "page-3.jpg"}));
    screen.removePage(0);
    takePhotos(screen, 1);
    EXPECT_EQ(screen.fileNames(), QStringList({"page-2.jpg", "page-3.jpg", "page-3.jpg"}));
    // Swaps the two pages that share the name page-3.jpg, so the list of names reads the same
    // afterwards.
    screen.movePage(2, -1);
    screen.movePage(0, -1);  // not offered: nothing happens
    screen.movePage(2, 1);
    EXPECT_EQ(screen.fileNames(), QStringList({"page-2.jpg", "page-3.jpg", "page-3.jpg"}));
    const QVariantList rows = screen.pageRows();
    // The badge comes from the row's index: the first row is "Seite 1" although its file is
    // page-2.jpg. The first page cannot move earlier, nor the last one later.
    for (int k = 0; k < 3; ++k) {
        const QVariantMap row = rows[k].toMap();
        EXPECT_EQ(row["badge"].toString(), QString("Seite %1").arg(k + 1));
        EXPECT_EQ(row["canMoveEarlier"].toBool(), k > 0);
        EXPECT_EQ(row["canMoveLater"].toBool(), k < 2);
    }

    // Cancelled camera and gallery change nothing and say nothing.
    toasts.clear();
    // One answer for each of the two calls below, used up in that order.
    picker->answers << test::RecordingImagePicker::cancelled() << test::RecordingImagePicker::cancelled();
    test::await(screen.takePictureTask());
    test::await(screen.pickFromGalleryTask());
    EXPECT_EQ(screen.pageCount(), 3);
    EXPECT_TRUE(toasts.lines().isEmpty());

    // No camera on this machine: the picker's failure is shown.
    picker->camera = false;
    test::await(screen.takePictureTask());
    EXPECT_EQ(toasts.lines(), QStringList{"error: Fehler beim Aufnehmen: Keine Kamera gefunden."});
}

TEST_F(InvoiceCaptureTest, GalleryNamesAreBaseNamesOfTheJpegSent)
{
    struct Case {
        const char *path;
        const char *name;
    };
    // Both slash and backslash end a folder, the suffix becomes .jpg or is added, and quotes and
    // line breaks are dropped. Where nothing is left, as with a name of two quotes or an empty
    // path, the page number passed in makes the name: 4 gives page-4.jpg.
    const Case cases[] = {
        {"/home/kasse/Bilder/rechnung.jpg", "rechnung.jpg"},
        {"/home/kasse/Bilder/scan.png", "scan.jpg"},
        {"C:\\Bilder\\beleg.webp", "beleg.jpg"},
        {"/tmp/a\"b\r\n.png", "ab.jpg"},
        {"/tmp/ohne-endung", "ohne-endung.jpg"},
        {"/tmp/\"\"", "page-4.jpg"},
        {"", "page-4.jpg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InvoiceCaptureScreenState::galleryPageName(QString::fromUtf8(c.path), 4), c.name) << c.path;
}

// The review must take the capture's place on the router's stack instead of lying on top of it;
// otherwise the pop would lead back to the capture screen.
TEST_F(InvoiceCaptureTest, ARecognisedInvoiceReplacesTheCaptureByItsReview)
{
    InvoiceCaptureScreenState &screen = openCapture();
    takePhotos(screen, 2);
    test::await(screen.startScanTask());
    ASSERT_EQ(uploads().size(), 1);
    // One upload means one row, so the query needs no filter. The route holds the short form of
    // this id.
    const QString id = dev::scalar(server().db(), "SELECT id FROM qv_invoices").toString();
    EXPECT_EQ(m_scope->router().location(), "/invoices/1/" + shortInvoiceId(id));
    // Leaving the review returns to the expenses screen.
    m_scope->router().pop();
    EXPECT_EQ(m_scope->router().location(), "/expenses/1");
    EXPECT_EQ(dev::scalar(server().db(), "SELECT uploaded_by FROM qv_invoices").toString(), "Dana Demo");
}

// The pages to send are fixed when the scan starts: removing two of three during the run changes
// what the screen holds, not what is uploaded.
TEST_F(InvoiceCaptureTest, PagesRemovedDuringTheScanAreStillUploaded)
{
    InvoiceCaptureScreenState &screen = openCapture();
    takePhotos(screen, 3);
    setQv(server(), "mode", "rejected");
    setQv(server(), "rejectedReason", "Kein Rechnungsdokument erkannt");
    // Not awaited yet: the task runs up to its first suspension, so the busy state is already set
    // and the pages can be removed while it is under way.
    QCoro::Task<void> scan = screen.startScanTask();
    EXPECT_TRUE(screen.busy());
    EXPECT_FALSE(screen.canScan());
    screen.removePage(0);
    screen.removePage(0);
    EXPECT_EQ(screen.progressText(), "Lade 3 Seite(n) hoch…");
    // A task can only be moved. Awaiting it here lets the upload and the rejection finish before
    // the database and the toasts are read.
    test::await(std::move(scan));
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM qv_pages").toInt(), 3);

    // Rejected: the error toast, the page left stays, the screen stays.
    ASSERT_FALSE(toasts.lines().empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.lines().last(), "error: Rechnung konnte nicht erkannt werden: Kein Rechnungsdokument erkannt");
    EXPECT_FALSE(screen.busy());
    EXPECT_EQ(screen.progressText(), "");
    EXPECT_EQ(screen.pageCount(), 1);
    EXPECT_EQ(m_scope->router().location(), "/invoices/1/capture");
}

// Three starts share one upload. The first runs into the time limit, the second meets a failed
// poll, and the third finds the invoice ready; the screen remembers the invoice through both
// failures because its pages have not changed.
TEST_F(InvoiceCaptureTest, StartingAgainAfterATimeOutWaitsForTheSameInvoice)
{
    InvoiceCaptureScreenState &screen = openCapture();
    takePhotos(screen, 2);
    setQv(server(), "mode", "never");
    test::await(screen.startScanTask());
    ASSERT_FALSE(toasts.lines().empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.lines().last(), "warning: Erkennung dauert länger als erwartet — bitte später erneut prüfen");
    EXPECT_FALSE(screen.busy());

    // A failed poll keeps the invoice too.
    setQv(server(), "mode", "ready");
    const QString id = dev::scalar(server().db(), "SELECT id FROM qv_invoices").toString();
    // Meets the poll of the next start only; the start after it gets the server's real answer and
    // reaches the review.
    server().injectReply("GET", "/api/qv/invoices/" + shortInvoiceId(id), dev::DevReply::error(500, "Datenbank weg"));
    test::await(screen.startScanTask());
    ASSERT_FALSE(toasts.lines().empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.lines().last(), "error: Fehler beim Prüfen: Datenbank weg");

    test::await(screen.startScanTask());
    EXPECT_EQ(storedInvoices(server()), 1);
    EXPECT_EQ(uploads().size(), 1);
    EXPECT_EQ(m_scope->router().location(), "/invoices/1/" + shortInvoiceId(id));
}

TEST_F(InvoiceCaptureTest, ChangedPagesAreUploadedAnewAndFailuresAreShown)
{
    InvoiceCaptureScreenState &screen = openCapture();
    takePhotos(screen, 2);
    setQv(server(), "mode", "never");
    test::await(screen.startScanTask());
    // Order counts as a change: the same two pages swapped no longer match the invoice already
    // sent, so the next start uploads a second one.
    screen.movePage(1, -1);
    setQv(server(), "mode", "ready");
    test::await(screen.startScanTask());
    EXPECT_EQ(storedInvoices(server()), 2);

    // A refused upload: the server's own text.
    InvoiceCaptureScreenState &again = openScreen([](InvoiceCaptureScreenState &s) { s.setBranchId("1"); });
    takePhotos(again, 1);
    // The injected refusal replaces the server's own handling of this upload. Its text must appear
    // unaltered behind the screen's prefix.
    server().injectReply("POST", "/api/qv/invoices/upload", dev::DevReply::error(400, "Die Rechnung hat keine Seite."));
    test::await(again.startScanTask());
    ASSERT_FALSE(toasts.lines().empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.lines().last(), "error: Upload fehlgeschlagen: Die Rechnung hat keine Seite.");
    EXPECT_FALSE(again.busy());
}

// Opens the screen without openCapture(), so nobody is signed in and the upload carries the fixed
// fallback name. The scan is left to time out because only the stored row matters.
TEST_F(InvoiceCaptureTest, TheUploaderWithoutASignedInNameIsTheTill)
{
    InvoiceCaptureScreenState &screen = openScreen([](InvoiceCaptureScreenState &s) { s.setBranchId("1"); });
    takePhotos(screen, 1);
    setQv(server(), "mode", "never");
    test::await(screen.startScanTask());
    EXPECT_EQ(dev::scalar(server().db(), "SELECT uploaded_by FROM qv_invoices").toString(), "flindar-pos");
}

// ---------------------------------------------------------------- review

TEST(InvoiceReviewFormatTest, TheScreensOwnTexts)
{
    using S = InvoiceReviewScreenState;
    // A no-break space stands after the currency and between groups of thousands, so an amount is
    // not split at a line end.
    const QString nb(QChar(0x00A0));
    EXPECT_EQ(S::money(12345.06), "EUR" + nb + "12" + nb + "345,06");
    EXPECT_EQ(S::money(0), "EUR" + nb + "0,00");
    EXPECT_EQ(S::money(-1234567.891), "-EUR" + nb + "1" + nb + "234" + nb + "567,89");
    // Rounding comes before grouping: the amount becomes 1000,00 and so gains a thousands
    // separator.
    EXPECT_EQ(S::money(999.995), "EUR" + nb + "1" + nb + "000,00");
    EXPECT_EQ(S::money(-kMaxMoney), "-EUR" + nb + "1" + nb + "000" + nb + "000" + nb + "000" + nb + "000,00");
    // A negative amount that rounds to zero loses its minus sign.
    EXPECT_EQ(S::money(-0.004), "EUR" + nb + "0,00");
    // percent() takes a fraction, 0.875 becoming 87.5 and then 88, while priceDelta() below takes
    // a value already in percent and puts a plus before a rise.
    EXPECT_EQ(S::percent(0.875), "88 %");
    EXPECT_EQ(S::percent(0.005), "1 %");
    EXPECT_EQ(S::priceDelta(12.5), "+13 %");
    EXPECT_EQ(S::priceDelta(-4), "-4 %");
    EXPECT_EQ(S::priceDelta(0), "0 %");
    EXPECT_EQ(S::priceDelta(-0.2), "0 %");
    // Whole quantities show no decimals, others two with a point, unlike the comma used for money.
    EXPECT_EQ(S::quantity(0.333), "0.33");
    EXPECT_EQ(S::quantity(1.5), "1.50");
    EXPECT_EQ(S::quantity(2), "2");
    EXPECT_EQ(S::duration(12345), "12.3 s");

    InvoicePosition p;
    p.quantity = 2;
    p.unit = "kg";
    p.unitPriceNet = 1.5;
    p.taxRate = 0.1;
    EXPECT_EQ(S::positionSubtitle(p), "2 kg · à EUR" + nb + "1,50 · 10 % USt");
    // An empty unit leaves no gap behind the quantity.
    EXPECT_EQ(S::positionSubtitle(InvoicePosition{}), "0 · à EUR" + nb + "0,00 · 0 % USt");
}

TEST(InvoiceReviewFormatTest, BannerBadgesAndOptionalParts)
{
    const QJsonObject base{{"id", "/invoice/9"}, {"uploadedBy", "Dana Demo"}, {"branchId", "/branch/1"},
                           {"uploadedAt", "2025-03-12T10:00:00Z"}};
    struct Banner {
        const char *status;
        const char *label;
        const char *tone;
    };
    // Several states share one label, and only the state waiting for confirmation is highlighted.
    // The last row shows that the match is case-sensitive: "REJECTED" counts as unknown.
    const Banner banners[] = {{"uploaded", "Wird erkannt…", "neutral"},
                              {"scanning", "Wird erkannt…", "neutral"},
                              {"scanned", "Vorschläge werden vorbereitet…", "neutral"},
                              {"extracted", "Vorschläge werden vorbereitet…", "neutral"},
                              {"awaiting-confirmation", "Bereit zur Prüfung", "highlight"},
                              {"confirmed", "Bestätigt", "neutral"},
                              {"linked", "Verbucht", "neutral"},
                              {"rejected", "Abgelehnt", "error"},
                              {"archived", "Archiviert", "neutral"},
                              {"REJECTED", "Unbekannt", "neutral"}};
    for (const Banner &b : banners) {
        // Works on a copy so that base keeps no status for the bare invoice below.
        QJsonObject json = base;
        json["status"] = b.status;
        const QVariantMap rows = InvoiceReviewScreenState::invoiceRows(Invoice::fromJson(json));
        EXPECT_EQ(rows["bannerLabel"].toString(), b.label) << b.status;
        EXPECT_EQ(rows["bannerTone"].toString(), b.tone) << b.status;
    }

    // Nothing optional: no chips, dashes, no suggestion, no positions, no taxes.
    const QVariantMap bare = InvoiceReviewScreenState::invoiceRows(Invoice::fromJson(base));
    EXPECT_EQ(bare["supplier"].toString(), "Lieferant unbekannt");
    EXPECT_TRUE(bare["chips"].toStringList().isEmpty());
    EXPECT_EQ(bare["net"].toString(), "—");
    EXPECT_EQ(bare["gross"].toString(), "—");
    EXPECT_FALSE(bare["hasAccount"].toBool());
    EXPECT_EQ(bare["positionCount"].toInt(), 0);
    EXPECT_TRUE(bare["taxLines"].toList().isEmpty());
    EXPECT_EQ(bare["confidence"].toString(), "");
    // Three rows are there even for a bare invoice; scan duration and rejection reason each add
    // one, which gives the five expected further down.
    EXPECT_EQ(bare["diagnostics"].toList().size(), 3);

    QJsonObject full = base;
    full["status"] = "awaiting-confirmation";
    full["rawScanConfidence"] = 0.875;
    full["invoiceNumber"] = "GG-1";
    full["dueDate"] = "2025-04-01";
    full["scanDurationMs"] = 12345;
    full["rejectedReason"] = "unscharf";
    // The three positions cover a suggestion without details, which falls back to "Lager-Match"
    // and 0 %, one with all details, and none at all, which shows no badge.
    full["positions"] = QJsonArray{QJsonObject{{"n", 1}, {"suggestedWarehouseId", "/warehouse/1"}},
                                   QJsonObject{{"n", 2}, {"suggestedWarehouseId", "/warehouse/2"}, {"suggestionReason", "EAN"},
                                               {"suggestionConfidence", 0.005}, {"priceDeltaPct", 12.5}},
                                   QJsonObject{{"n", 3}}};
    const QVariantMap rows = InvoiceReviewScreenState::invoiceRows(Invoice::fromJson(full));
    EXPECT_EQ(rows["confidence"].toString(), "QV-Konfidenz: 88 %");
    EXPECT_EQ(rows["chips"].toStringList(), QStringList({"Rechnungs-Nr.: GG-1", "Fällig: 2025-04-01"}));
    const QVariantList positions = rows["positions"].toList();
    ASSERT_FALSE(positions.empty()) << "the review shows no position";
    EXPECT_EQ(positions[0].toMap()["badgeReason"].toString(), "Lager-Match");
    EXPECT_EQ(positions[0].toMap()["badgeConfidence"].toString(), "0 %");
    EXPECT_EQ(positions[0].toMap()["badgeDelta"].toString(), "");
    EXPECT_EQ(positions[1].toMap()["badgeReason"].toString(), "EAN");
    EXPECT_EQ(positions[1].toMap()["badgeConfidence"].toString(), "1 %");
    EXPECT_EQ(positions[1].toMap()["badgeDelta"].toString(), "+13 %");
    EXPECT_FALSE(positions[2].toMap()["hasBadge"].toBool());
    const QVariantList diagnostics = rows["diagnostics"].toList();
    ASSERT_EQ(diagnostics.size(), 5);
    EXPECT_EQ(diagnostics[3].toMap()["value"].toString(), "12.3 s");
    EXPECT_EQ(diagnostics[4].toMap()["value"].toString(), "unscharf");
}

// Starts each test with one invoice already uploaded through the service, so the review has a
// record to load without going through the capture screen.
class InvoiceReviewTest : public test::ScreenStateTest<InvoiceReviewScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        server().recordRequests();
        invoiceServiceProvider(context()).setPollTiming(20ms, 1000ms);
        setQv(server(), "scanPolls", "0");
        // Plain text serves as the page's content; these tests depend on the record, not on a
        // picture.
        const std::vector<UploadPage> pages{{QByteArray("seite eins"), "page-1.jpg"}};
        id = shortInvoiceId(
            test::await(invoiceServiceProvider(context()).uploadInvoice(BranchId::from(u"1"), pages, "Dana Demo")));
    }
    // Returns once loading has ended, whether in the invoice or in an error; the caller checks
    // which.
    InvoiceReviewScreenState &openReview()
    {
        InvoiceReviewScreenState &screen = openScreen([this](InvoiceReviewScreenState &s) { s.setInvoiceId(id); });
        EXPECT_TRUE(test::waitUntil([&] { return screen.view() != InvoiceReviewScreenState::View::Loading; }));
        return screen;
    }
    // The short form, as used both by the screen and in the request paths.
    QString id;
};

// The loaded record belongs to the context and outlives the screen. The request list is cleared
// after the first load, so an empty list at the end proves that the second opening fetched
// nothing.
TEST_F(InvoiceReviewTest, ShowsTheRecognisedInvoiceAndKeepsItForTheRun)
{
    InvoiceReviewScreenState &screen = openReview();
    ASSERT_EQ(screen.view(), InvoiceReviewScreenState::View::Invoice);
    EXPECT_EQ(screen.invoiceMap()["bannerLabel"].toString(), "Bereit zur Prüfung");
    EXPECT_FALSE(screen.invoiceMap()["supplier"].toString().isEmpty());
    EXPECT_GT(screen.invoiceMap()["positionCount"].toInt(), 0);

    // Opened again: the cached record, no second fetch.
    m_screen.reset();
    server().clearReceived();
    InvoiceReviewScreenState &again = openReview();
    EXPECT_EQ(again.view(), InvoiceReviewScreenState::View::Invoice);
    EXPECT_TRUE(server().received().isEmpty());
}

TEST_F(InvoiceReviewTest, AFailedLoadShowsTheErrorAndRetries)
{
    // Queued before the screen opens so that the first load meets it; the retry then gets the real
    // record. The error belongs to the view, hence no toast.
    server().injectReply("GET", "/api/qv/invoices/" + id, dev::DevReply::error(503, "Wartung"));
    InvoiceReviewScreenState &screen = openReview();
    EXPECT_EQ(screen.view(), InvoiceReviewScreenState::View::Error);
    EXPECT_EQ(screen.errorText(), "Wartung");
    screen.retry();
    EXPECT_TRUE(test::waitUntil([&] { return screen.view() == InvoiceReviewScreenState::View::Invoice; }));
    EXPECT_TRUE(toasts.lines().isEmpty());
}

// The rescan runs to its end without an exception, yet a rejected result must be told as an error.
// The same screen can then scan again successfully.
TEST_F(InvoiceReviewTest, ANewScanEndingRejectedIsReportedAsAFailure)
{
    InvoiceReviewScreenState &screen = openReview();
    setQv(server(), "mode", "rejected");
    setQv(server(), "rejectedReason", "Seite unleserlich");
    test::await(screen.rescanTask());
    EXPECT_EQ(toasts.lines(), QStringList{"error: Rechnung konnte nicht erkannt werden: Seite unleserlich"});
    // Waited for, since the shown record may be refreshed only after the task has ended.
    EXPECT_TRUE(test::waitUntil([&] { return screen.invoiceMap()["bannerLabel"].toString() == "Abgelehnt"; }));
    EXPECT_FALSE(screen.rescanning());

    setQv(server(), "mode", "ready");
    test::await(screen.rescanTask());
    ASSERT_FALSE(toasts.lines().empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.lines().last(), "success: Neuer Scan abgeschlossen");
    EXPECT_TRUE(test::waitUntil([&] { return screen.invoiceMap()["bannerLabel"].toString() == "Bereit zur Prüfung"; }));
}

// The one-second limit set in SetUp appears in the message as "1s". The earlier record stays on
// view, and waiting sends the rescan request only once.
TEST_F(InvoiceReviewTest, ANewScanThatTimesOutLeavesTheInvoiceShown)
{
    InvoiceReviewScreenState &screen = openReview();
    setQv(server(), "mode", "never");
    server().clearReceived();
    test::await(screen.rescanTask());
    EXPECT_EQ(toasts.lines(),
              QStringList{"error: Erneuter Scan fehlgeschlagen: invoice " + id + " still pending after 1s"});
    EXPECT_EQ(screen.invoiceMap()["bannerLabel"].toString(), "Bereit zur Prüfung");
    EXPECT_FALSE(screen.rescanning());
    EXPECT_EQ(server().received("POST", "/api/qv/invoices/" + id + "/rescan").size(), 1);
}

TEST_F(InvoiceReviewTest, ANewScanOfAClosedScreenEndsQuietly)
{
    InvoiceReviewScreenState &screen = openReview();
    // Held rather than awaited, so the screen can be closed while the scan is still running.
    QCoro::Task<void> rescan = screen.rescanTask();
    EXPECT_TRUE(screen.rescanning());
    screen.dispose();
    // The task is still awaited after the closing, so that a late toast or refresh would have
    // happened before the checks.
    test::await(std::move(rescan));
    EXPECT_TRUE(toasts.lines().isEmpty());
    EXPECT_FALSE(invoiceDetailProvider(context(), id).isLoading());  // not refreshed
}

}  // namespace
}  // namespace velquarin
