// The cash office's expense and supplier-invoice screens through their real
// views. An expense: the POS PIN tapped on the keypad opens the form, a save
// without amount sends nothing, a filled form is sent as chosen and starts
// again behind the PIN. A supplier invoice: "Rechnung scannen" opens the
// capture, pages from camera and gallery are put in order and one removed,
// the upload carries them in that order, the review shows what recognition
// found, a new scan is asked for, and back returns to the expenses.
#include "order_view_fixture.h"

#include "supplier_invoices/presentation/invoice_review_screen_state.h"
#include "providers/invoice_providers.h"
#include "services/invoice_service.h"
#include "support/recording_image_picker.h"

#include "dev_json.h"

#include <QAccessible>
#include <QTemporaryDir>

#include <algorithm>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class ExpensesViewTest : public test::OrderViewTest {
protected:
    void SetUp() override
    {
        OrderViewTest::SetUp();
        // Before the app starts: its scope hands QML the picker it has then.
        auto fake = std::make_unique<test::RecordingImagePicker>();
        picker = fake.get();
        context().setImagePicker(std::move(fake));
        ASSERT_TRUE(dir.isValid());
    }

    // The app on the expenses screen of /branch/1, opened from the drawer.
    QQuickWindow *openExpenses()
    {
        QQuickWindow *w = startSignedIn();
        if (!w)
            return nullptr;
        w->resize(1000, 1000);
        server().recordRequests();
        if (!openFromDrawer(w, "expenses"))
            return nullptr;
        return settled(w, "expensesPinButton") ? w : nullptr;
    }

    // `name` once the page holding it has come in.
    static QQuickItem *settled(QQuickWindow *w, const char *name)
    {
        QQuickItem *item = test::waitForItem(w, name, 15s);
        EXPECT_TRUE(test::waitUntilStill(w));
        return item && test::isShown(item) ? item : nullptr;
    }

    static QString modelValue(QQuickItem *item, const char *key)
    {
        return item->property("modelData").toMap().value(key).toString();
    }

    static void tapPin(QQuickWindow *w, const char *pin)
    {
        ASSERT_TRUE(test::waitForItem(w, "pinKey1"));
        ASSERT_TRUE(test::waitUntilStill(w));  // the dialog has opened
        for (const char *digit = pin; *digit; ++digit)
            test::click(w, test::findItem(w, QStringLiteral("pinKey") + QChar::fromLatin1(*digit)));
        ASSERT_TRUE(test::waitUntilGone(w, "pinKey1"));
    }

    static QString toastText(QQuickWindow *w)
    {
        QQuickItem *toast = test::findItem(w, "toastText");
        return toast ? toast->property("text").toString() : QString();
    }

    QList<dev::ReceivedRequest> saves() { return server().received("POST", "/api/expenses/add"); }

    test::RecordingImagePicker *picker = nullptr;
    QTemporaryDir dir;
};

TEST_F(ExpensesViewTest, TheFormOpensByPinAndSendsWhatWasChosen)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = openExpenses();
    ASSERT_TRUE(w);
    EXPECT_FALSE(test::isShown(test::findItem(w, "expensesForm")));

    test::click(w, test::findItem(w, "expensesPinButton"));
    tapPin(w, "1111");
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "expensesForm")); }));
    EXPECT_FALSE(test::isShown(test::findItem(w, "expensesPinPanel")));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "expensesStaffName"), "text").toString(), "Anna Berger");
    EXPECT_TRUE(test::waitUntil([&] { return toastText(w) == "POS-PIN verifiziert – Sie können jetzt Ausgaben erfassen."; }));
    QStringList unnamed = test::unnamedControls("ExpensesScreen", test::findItem(w, "expensesScreen"));

    // Saved empty: the fields say what is missing, nothing is sent.
    QQuickItem *submit = test::findItem(w, "expensesSubmit");
    auto *flick = test::findItem(w, "expensesFlick");
    ASSERT_TRUE(flick);
    // Scrolls the form so that `item` stands wholly in view.
    const auto scrollTo = [&](QQuickItem *item) {
        const qreal y = item->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
        const qreal end = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
        flick->setProperty("contentY", std::clamp(y - 16, 0.0, end));
        EXPECT_TRUE(test::waitUntilStill(w));
    };
    scrollTo(submit);
    test::click(w, submit);
    ASSERT_TRUE(test::waitUntil([&] {
        return test::findShownItem(w, "", [](QQuickItem *i) { return i->property("text").toString() == "Bitte Betrag eingeben"; });
    }));
    EXPECT_TRUE(test::findShownItem(w, "", [](QQuickItem *i) { return i->property("text").toString() == "Bitte Beschreibung eingeben"; }));
    test::spin(100ms);  // shows that nothing is saved
    EXPECT_TRUE(saves().isEmpty());

    // The form filled by taps and typing.
    flick->setProperty("contentY", 0);
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findShownItem(w, "expensesCategory", [](QQuickItem *i) { return i->property("text") == "Reinigung"; }));
    test::typeInto(w, test::findItem(w, "expensesDescription"), "Glasreiniger");
    test::typeInto(w, test::findItem(w, "expensesAmount"), "12,50");
    QQuickItem *vat = test::findItem(w, "expensesVat");
    test::click(w, vat);
    QQuickItem *tenPercent = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        tenPercent = test::findShownItem(w, "", [vat](QQuickItem *i) {
            return i != vat && i->inherits("QQuickAbstractButton") && i->property("text") == "10%";
        });
        return tenPercent != nullptr;
    }));
    ASSERT_TRUE(test::waitUntilStill(w));  // the list has opened
    test::click(w, tenPercent);
    ASSERT_TRUE(test::waitUntil([&] { return vat->property("currentText") == "10%"; }));
    QQuickItem *card = test::findShownItem(w, "expensesPaymentTile", [](QQuickItem *i) { return modelValue(i, "id") == "/payment/card"; });
    ASSERT_TRUE(card);
    scrollTo(card);
    test::click(w, card);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *tile = test::findShownItem(w, "expensesPaymentTile", [](QQuickItem *i) { return modelValue(i, "id") == "/payment/card"; });
        return tile && tile->property("modelData").toMap().value("selected").toBool();
    }));
    QQuickItem *supplier = test::findItem(w, "expensesSupplier");
    scrollTo(supplier);
    test::typeInto(w, supplier, "METRO");
    scrollTo(submit);
    test::click(w, submit);

    ASSERT_TRUE(test::waitUntil([&] { return saves().size() == 1; }));
    QJsonObject body = saves()[0].json();
    body.remove("date");
    EXPECT_FALSE(body.take("idempotencyKey").toString().isEmpty());
    EXPECT_EQ(body, (QJsonObject{{"description", "Glasreiniger"},
                                 {"category", "Reinigung"},
                                 {"amount", 12.5},
                                 {"taxRate", 0.1},
                                 {"paymentMethod", "/payment/card"},
                                 {"supplier", "METRO"},
                                 {"invoiceNumber", QJsonValue::Null},
                                 {"notes", QJsonValue::Null},
                                 {"branchId", "/branch/1"},  // the drawer opens the route with the bare key
                                 {"staffName", "Anna Berger"},
                                 {"receiptImageUrl", QJsonValue::Null}}));
    EXPECT_TRUE(test::waitUntil([&] { return toastText(w) == "Ausgabe erfolgreich erfasst"; }));
    // The next expense starts again behind the PIN, on an empty form.
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "expensesPinPanel")); }));
    EXPECT_FALSE(test::isShown(test::findItem(w, "expensesForm")));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "expensesDescription"), "text").toString(), "");
    EXPECT_EQ(test::propertyOf(test::findItem(w, "expensesAmount"), "text").toString(), "");
    EXPECT_EQ(unnamed, QStringList{});
    EXPECT_EQ(problems(log), QStringList{});
}

TEST_F(ExpensesViewTest, ASupplierInvoiceIsCapturedInOrderUploadedAndReviewed)
{
    invoiceServiceProvider(context()).setPollTiming(20ms, 5000ms);
    dev::exec(server().db(), "INSERT OR REPLACE INTO qv_settings(key, value) VALUES ('scanPolls', '1')");
    QImage gallery(400, 300, QImage::Format_RGB32);
    gallery.fill(QColor(10, 200, 30));
    const QString galleryFile = dir.filePath("lieferschein.png");
    ASSERT_TRUE(gallery.save(galleryFile, "PNG"));
    const auto shot = [](QColor colour) {
        QImage image(1200, 1600, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    picker->answers << test::RecordingImagePicker::captured(shot(Qt::darkBlue))
                    << test::RecordingImagePicker::files({galleryFile})
                    << test::RecordingImagePicker::captured(shot(Qt::darkRed));
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = openExpenses();
    ASSERT_TRUE(w);

    test::click(w, test::findItem(w, "expensesScanInvoice"));
    ASSERT_TRUE(settled(w, "invoiceCaptureCamera"));
    EXPECT_EQ(router().location(), "/invoices/1/capture");
    QQuickItem *start = test::findItem(w, "invoiceCaptureStart");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled());

    // Camera, gallery, the gallery page moved first, one more photo removed.
    test::click(w, test::findItem(w, "invoiceCaptureCamera"));
    ASSERT_TRUE(test::waitForItem(w, "invoiceCaptureGallery"));
    test::click(w, test::findItem(w, "invoiceCaptureGallery"));
    ASSERT_TRUE(test::waitForItem(w, "invoicePageEarlier1"));
    // The pages as the grid shows them, by the name each is sent under.
    QQuickItem *grid = test::findItem(w, "invoiceCaptureGrid");
    ASSERT_TRUE(grid);
    const auto pageNames = [grid] {
        QStringList names;
        for (const QVariant &page : grid->property("model").toList())
            names << page.toMap().value("fileName").toString();
        return names;
    };
    EXPECT_EQ(pageNames(), (QStringList{"page-1.jpg", "lieferschein.jpg"}));
    test::click(w, test::findItem(w, "invoicePageEarlier1"));
    ASSERT_TRUE(test::waitUntil([&] { return pageNames() == QStringList({"lieferschein.jpg", "page-1.jpg"}); }));
    test::click(w, test::findItem(w, "invoiceCaptureMore"));
    ASSERT_TRUE(test::waitUntil([&] { return pageNames().size() == 3; }));
    EXPECT_EQ(start->property("text").toString(), "Scannen starten (3)");
    QStringList unnamed = test::unnamedControls("InvoiceCaptureScreen", test::findItem(w, "invoiceCaptureScreen"));
    test::click(w, test::waitForItem(w, "invoicePageRemove2"));
    ASSERT_TRUE(test::waitUntil([&] { return pageNames().size() == 2; }));
    EXPECT_EQ(start->property("text").toString(), "Scannen starten (2)");
    EXPECT_TRUE(server().received("POST", "/api/qv/invoices/upload").isEmpty());

    // One upload of the two pages in their order; the review takes the capture's place.
    test::click(w, start);
    ASSERT_TRUE(test::waitForItem(w, "invoiceReviewSupplier", 15s));
    EXPECT_EQ(server().received("POST", "/api/qv/invoices/upload").size(), 1);
    QStringList stored;
    QSqlQuery pages = dev::exec(server().db(), "SELECT file_name FROM qv_pages ORDER BY position");
    while (pages.next())
        stored << pages.value(0).toString();
    EXPECT_EQ(stored, (QStringList{"lieferschein.jpg", "page-1.jpg"}));
    const QString id = dev::scalar(server().db(), "SELECT id FROM qv_invoices").toString();
    EXPECT_EQ(router().location(), "/invoices/1/" + shortInvoiceId(id));

    // What the stand-in "recognised": one of its seeded invoices, by the pages' bytes.
    struct Found {
        const char *supplier;
        double gross;
    };
    const Found samples[] = {{"Getränke Gruber GmbH", 59.62}, {"Feinkost Steiner", 103.29}, {"Mühle Hofer KG", 120.18}};
    const Found found = samples[dev::scalar(server().db(), "SELECT sample FROM qv_invoices").toInt()];
    EXPECT_EQ(test::propertyOf(test::findItem(w, "invoiceReviewSupplier"), "text").toString(), QString::fromUtf8(found.supplier));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "invoiceReviewGross"), "amount").toString(),
              InvoiceReviewScreenState::money(found.gross));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "invoiceReviewStatus"), "text").toString(), "Bereit zur Prüfung");
    EXPECT_TRUE(test::isShown(test::findItem(w, "invoiceReviewPositions")));
    ASSERT_TRUE(test::waitUntilStill(w));  // the page has come in
    unnamed += test::unnamedControls("InvoiceReviewScreen", test::findItem(w, "invoiceReviewScreen"));

    // A new scan is asked for and read again.
    test::click(w, test::findItem(w, "invoiceReviewRescan"));
    ASSERT_TRUE(test::waitUntil([&] { return server().received("POST", "/api/qv/invoices/" + shortInvoiceId(id) + "/rescan").size() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return toastText(w) == "Neuer Scan abgeschlossen"; }));
    EXPECT_TRUE(test::propertyOf(test::findItem(w, "invoiceReviewRescan"), "enabled").toBool());
    EXPECT_EQ(test::propertyOf(test::findItem(w, "invoiceReviewStatus"), "text").toString(), "Bereit zur Prüfung");

    test::click(w, test::findItem(w, "invoiceReviewBack"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/expenses/1"; }));
    EXPECT_TRUE(settled(w, "expensesPinButton"));
    EXPECT_EQ(unnamed, QStringList{});
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
