/*
 * Builds the QML views inside a running app and collects two kinds of findings: logged QML
 * warnings and controls without an accessible name. A parameterised test drives several walks
 * through one sequence: optional preparation, app start, optional sign-in, the walk itself, then
 * the verdict. The walks assert only that they get where they are going; names missing on the way
 * gather in a shared list that is compared with an empty one at the end, together with the
 * captured log. Three further tests start the app themselves and look closely at accessible names,
 * toasts and lazily built views. The log capture and the accessibility switch have to come before
 * the app starts, or what happens during startup escapes them.
 */
#include "app_shell_fixture.h"

#include <QAccessible>

#include "closing/presentation/shift_closure_screen_state.h"
#include "map/presentation/customer_list_part.h"
#include "map/presentation/floor_plan_part.h"
#include "map/presentation/open_tables_part.h"
#include "map/presentation/pre_order_list_part.h"
#include "map/presentation/table_map_header_part.h"
#include "map/presentation/table_map_screen_state.h"
#include "invoice_history/presentation/invoice_detail_part.h"
#include "settings/presentation/unified_settings_screen_state.h"

#include "auth/auth_notifier.h"
#include "checkout/presentation/checkout_screen_state.h"
#include "checkout/presentation/checkout_vouchers_part.h"
#include "order/presentation/order_screen_state.h"
#include "services/cart/cart_service.h"
#include "config/server_config.h"
#include "routing/route_table.h"
#include "widgets/app_update_dialog.h"
#include "support/log_capture.h"
#include "support/signed_in_till.h"
#include "support/screen_checks.h"
#include "support/recording_image_picker.h"
#include "widgets/pin_entry.h"
#include "invoice_samples.h"
#include "providers/invoice_providers.h"
#include "services/invoice_service.h"
#include "dev_json.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QTemporaryDir>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class QmlSmokeTest : public test::AppShellTest {
protected:
    // Picks the QML complaints out of the captured log by their text. Returning the lines instead
    // of a flag lets a comparison with an empty list print every offending one.
    static QStringList problems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines()) {
            // The resource path catches messages that name one of the module's files, in the form
            // "qrc:/Velquarin/X.qml:12: ...". The error names catch script errors even when no
            // such path is in the line. Ordinary log output matches none of these and is ignored.
            if (line.contains("Flindar Error") || line.contains("qrc:/Velquarin") || line.contains("ReferenceError") ||
                line.contains("TypeError"))
                out << line;
        }
        return out;
    }

    // Creates the view under the window's content item and lets it settle.
    QStringList m_unnamed;
    // Fatal assertions are used only until the object exists. After that the checks are EXPECTs,
    // so a failing one still reaches the delete at the end. A fatal failure in here returns from
    // this method alone: a caller's loop goes on to its next file, and the test body notices
    // through HasFatalFailure().
    void load(QQuickWindow *w, const QString &file, const QVariantMap &props)
    {
        // The app's own engine is used, so the view is built with the types and context the
        // running app has.
        QQmlComponent component(&m_shell->engine(), QUrl("qrc:/Velquarin/" + file));
        ASSERT_TRUE(component.isReady()) << file.toStdString() << ": " << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties(props);
        ASSERT_TRUE(object) << file.toStdString() << ": " << component.errorString().toStdString();
        // An item gets a visual parent and the window's full size, since outside its usual layout
        // nobody else would size it. An object that is neither an item nor a popup, such as a
        // window, is only built, settled and deleted.
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            item->setParentItem(w->contentItem());
            item->setSize(w->contentItem()->size());
        } else if (object->metaObject()->indexOfProperty("parent") >= 0) {
            object->setProperty("parent", QVariant::fromValue(w->contentItem()));  // a popup
        }
        // An untyped QML function appears in the meta-object with QVariant parameters, hence this
        // exact signature. A view that has the function is given the test server's address before
        // its controls are looked at.
        if (object->metaObject()->indexOfMethod("openFor(QVariant)") >= 0)
            QMetaObject::invokeMethod(object, "openFor", Q_ARG(QVariant, QVariant(server().baseUrl())));
        EXPECT_TRUE(test::waitUntilStill(w)) << file.toStdString();
        if (auto *item = qobject_cast<QQuickItem *>(object))
            m_unnamed += test::unnamedControls(file, item);
        else if (object->inherits("QQuickPopup")) {
            // A popup is no QQuickItem, and its controls hang below its contentItem. "opened"
            // turns true only when the enter transition is over, so the names are read from the
            // finished popup.
            QMetaObject::invokeMethod(object, "open");
            EXPECT_TRUE(test::waitUntil([&] { return object->property("opened").toBool(); })) << file.toStdString();
            if (auto *content = qobject_cast<QQuickItem *>(object->property("contentItem").value<QObject *>()))
                m_unnamed += test::unnamedControls(file, content);
            QMetaObject::invokeMethod(object, "close");
        }
        delete object;
        // Objects the view released with deleteLater() would otherwise live until the next event
        // loop turn that handles them. Flushing them here destroys them while the objects passed
        // in as properties still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Views built for real, each walk in its own app: not one QML warning and
// every control named. The walks differ in what they prepare before the app
// starts and where they go; the start, the sign-in and the check are one.
class QmlSmokeViews;
// One row of the parameter table. prepare may be null and is then skipped; walk is called
// unconditionally and must be set. The class is declared ahead because it derives from a template
// that takes this struct, while the struct points at its methods.
struct SmokeWalk {
    const char *name;
    bool signedIn;  // the demo account at /branch/1, the table map shown
    void (QmlSmokeViews::*prepare)();  // before the app starts, or nothing
    void (QmlSmokeViews::*walk)(QQuickWindow *w);
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SmokeWalk. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const SmokeWalk &walk, std::ostream *os)
{
    *os << walk.name;
}

// The walks and their preparations are public because the parameter table takes their addresses
// from outside the class. GoogleTest makes a new fixture for each parameter, so the collected
// names and the temporary folder start empty every time.
class QmlSmokeViews : public QmlSmokeTest, public ::testing::WithParamInterface<SmokeWalk> {
public:
    // Every view of the module, built offscreen.
    void everyView(QQuickWindow *w)
    {
        // A stand-alone route for screens that expect one. The same login route serves all of
        // them, as the screens are only built here and not navigated to.
        const QVariantMap route{{"name", "login"}, {"location", "/login"}, {"arguments", QVariantMap{}}};
        // These objects live on the stack and are handed to the views as plain pointers. They
        // outlive the views because load() deletes each view before it returns.
        TableMapScreenState mapState;  // the table map's parts without a map
        TableMapHeaderPart headerPart;
        PreOrderListPart preOrderPart;
        CustomerListPart customerPart;
        FloorPlanPart floorPlanPart;
        OpenTablesPart openTablesPart;
        const QVariant preOrders = QVariant::fromValue(&preOrderPart);
        const QVariant customers = QVariant::fromValue(&customerPart);
        const QVariant floorPlan = QVariant::fromValue(&floorPlanPart);
        ShiftClosureScreenState shiftState;  // the staff dialog without a screen
        const QVariant map = QVariant::fromValue(&mapState);
        InvoiceDetailPart invoicePart;  // the invoice history's detail without a screen
        const QVariant invoice = QVariant::fromValue(&invoicePart);
        UnifiedSettingsScreenState settingsState;  // the tabs without a shown screen
        AppUpdateInfo release{"0.1.0", "v0.2.0", "- Neu", "http://x", "http://x/p.zip", "http://x/p.zip.sig"};
        // The property table below keeps only the raw pointer, so this owner has to stay alive
        // until the loop over the files is done.
        auto updateDialog = std::make_unique<AppUpdateDialogState>(context().appUpdateService(), release);
        // Properties by file name. A file without an entry is created with an empty map, or with
        // just the route. A view that declares a required property needs its value here, because
        // the engine refuses to create it otherwise and load() reports a failure.
        const QHash<QString, QVariantMap> props{
            {"TableMapHeader.qml", {{"header", QVariant::fromValue(&headerPart)}, {"viewMode", int(TableMapScreenState::ViewMode::Grid)}}},
            {"OrderActionButtons.qml", {{"invoice", invoice}}},
            {"OrderCorrectionDialogs.qml", {{"invoice", invoice}}},
            {"TableMapSidebar.qml", {{"screen", map}}},
            {"TableGrid.qml", {{"screen", map}, {"preOrders", preOrders}, {"customers", customers}, {"floorPlan", floorPlan}}},
            {"OpenTablesList.qml", {{"openTables", QVariant::fromValue(&openTablesPart)}}},
            {"FloorPlan.qml", {{"floorPlan", floorPlan}}},
            {"PreOrderList.qml", {{"preOrders", preOrders}}},
            {"CustomerList.qml", {{"customers", customers}}},
            {"CreateCustomerDialog.qml", {{"customers", customers}}},
            {"PreOrderFilterButtons.qml", {{"preOrders", preOrders}}},
            {"PreOrderDetailsDialog.qml", {{"preOrders", preOrders}}},
            {"RouterView.qml", {{"router", QVariant::fromValue(&router())}}},
            {"ShiftClosureStaffDialog.qml", {{"screen", QVariant::fromValue(&shiftState)}}},
            {"ToastHost.qml", {{"toasts", QVariant::fromValue(&m_shell->scope().toasts())}}},
            {"BuildErrorWindow.qml", {{"errorText", "x"}, {"stackText", "y"}}},
            {"StartupFailureWindow.qml", {{"errorText", "x"}}},
            {"NavigationErrorPage.qml", {{"route", QVariantMap{{"name", "error"}, {"error", "x"}}}}},
            {"AppUpdateDialogHost.qml", {{"prompt", QVariant::fromValue(&m_shell->scope().updatePrompt())}}},
            {"AppUpdateDialog.qml", {{"dialogState", QVariant::fromValue(updateDialog.get())}}},
            {"WarehouseTileView.qml", {{"warehouseId", "/warehouse/1"}, {"name", "Mineralwasser"}, {"supplier", "Gruber"},
                                       {"stockText", "Bestand: 48 Stk"}, {"priceText", "€2,50"}, {"inCart", 2},
                                       {"available", true}, {"tappable", true}}},
            {"BonierProtokollScreen.qml", {{"seatId", "/seat/101"}, {"seatName", "Tisch 1"}, {"branchId", "1"}}},
            {"PrinterSettingsTab.qml", {{"printer", QVariant::fromValue(settingsState.printer())}}},
            {"PaymentSettingsTab.qml", {{"payment", QVariant::fromValue(settingsState.payment())}}},
            {"DeviceSettingsTab.qml", {{"device", QVariant::fromValue(settingsState.device())}}},
            {"ArticleFormField.qml", {{"field", "name"}, {"label", "Name *"}}},
            {"ArticleChoiceField.qml", {{"list", "unit"}, {"label", "Einheit *"}}},
            {"PlatformTextField.qml", {{"label", "Notiz"}}},
        };
        QStringList files;
        // The files are listed from the compiled-in resources, so a view added to the module's top
        // folder is picked up without touching this test. Subfolders are not searched.
        for (QDirIterator it(":/Velquarin", {"*.qml"}); it.hasNext();)
            files << QFileInfo(it.next()).fileName();
        // The iterator promises no order; sorting keeps the sequence the same from run to run.
        files.sort();
        // Guards against an empty listing: if the resource path changed, the loop below would have
        // nothing to build and the test would pass without checking anything.
        ASSERT_GE(files.size(), 20);
        // Views opened by file name at run time (sheets, dialogs, pushed pages)
        // must be in the module: a missing one would only fail when a waiter taps.
        for (const char *opened : {"BonierProtokollScreen.qml", "CardTopUpSheet.qml", "ClearCartDialog.qml",
                                   "CreateCustomerDialog.qml", "PreOrderDetailsDialog.qml", "SeatMenuSheet.qml",
                                   "SeatPickerDialog.qml", "SpecialBookingsDialog.qml", "SpecialBookingsPage.qml"})
            EXPECT_TRUE(files.contains(QLatin1String(opened))) << opened;
        for (const QString &file : files) {
            if (file == "AppTheme.qml")  // a singleton, used by all the others
                continue;
            SCOPED_TRACE(file.toStdString());
            // value() returns a copy, so adding the route leaves the table as it is.
            QVariantMap p = props.value(file);
            // The route is chosen by file name: LoginScreen.qml gets it, CardTopUpScreen.qml is
            // the named exception, and ScreenPage.qml is named because its ending does not match.
            if ((file.endsWith("Screen.qml") && file != "CardTopUpScreen.qml") || file == "ScreenPage.qml")
                p.insert("route", route);
            load(w, file, p);
        }
        // The placeholder with the parameters of every route.
        for (const QString location : {"/map/1", "/order/1/5?refresh=2", "/checkout/1/u/s/5?split=true",
                                       "/checkout/qr?amount=x", "/warehouse/1/edit?warehouseId=w", "/settings"})
            load(w, "PlaceholderScreen.qml", {{"route", matchLocation(location)->toVariant()}});
    }

    // The cash office as staff reach it: the interim closing with its staff
    // dialog, the expenses screen before the PIN, with its form, and with a
    // receipt photo.
    void cashOfficePrepare()
    {
        ASSERT_TRUE(m_dir.isValid());
        // A real PNG is written, 400 by 300 pixels, so the picker hands over a file that can be
        // loaded as an image.
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString photo = m_dir.filePath("beleg.png");
        ASSERT_TRUE(picture.save(photo));
        auto picker = std::make_unique<test::RecordingImagePicker>();
        // The answer is queued while the picker is still owned here; the next statement moves it
        // into the context and leaves this pointer empty.
        picker->answers << test::RecordingImagePicker::file(photo);
        context().setImagePicker(std::move(picker));
    }
    void cashOffice(QQuickWindow *w)
    {
        // Connected before the first navigation, so every PIN request of this walk is answered at
        // once with four digits. The lambda captures nothing and the scope is its own receiver, so
        // the connection may outlive this method.
        QObject::connect(&m_shell->scope(), &AppScope::pinEntryRequested, &m_shell->scope(), [](PinEntry *entry) {
            for (const char *digit : {"1", "1", "1", "1"})
                entry->addDigit(digit);
        });
        const auto check = [&](const QString &what) {
            checkControls(w, what);
            if (QQuickItem *overlay = w->contentItem()->parentItem())
                m_unnamed += test::unnamedControls(what, overlay);
        };

        router().go("/shift-closure/1");
        ASSERT_TRUE(test::waitForItem(w, "shiftClosureCreate", 15s));
        check("interim closing");
        test::click(w, test::findItem(w, "shiftClosureCreate"));
        ASSERT_TRUE(test::waitForItem(w, "shiftClosureStaffRow", 15s));
        check("staff dialog");
        // At 1280×800 its three actions stay inside it.
        EXPECT_EQ(w->size(), QSize(1280, 800));
        EXPECT_EQ(test::buttonsOutsideTheirPopup("staff dialog", w), QStringList{});
        test::click(w, test::findItem(w, "shiftClosureCancel"));

        router().go("/expenses/1");
        ASSERT_TRUE(test::waitForItem(w, "expensesPinButton", 15s));
        check("expenses PIN panel");
        // The click raises the PIN request that the handler above answers. The form's fields
        // appearing afterwards is the sign that the PIN was accepted.
        test::click(w, test::findItem(w, "expensesPinButton"));
        ASSERT_TRUE(test::waitForItem(w, "expensesDescription", 15s));
        ASSERT_TRUE(test::waitForItem(w, "expensesPaymentTile", 15s));
        check("expenses form");
        // The photo buttons sit below the fold.
        QQuickItem *form = test::findItem(w, "expensesFlick");
        ASSERT_TRUE(form);
        // Scrolls to the last screenful: a form 1400 high in a view 700 high gets contentY 700.
        // Setting the property avoids a flick gesture, and the wait after it lets the layout come
        // to rest before the button's position is used for a click.
        form->setProperty("contentY", form->property("contentHeight").toReal() - form->height());
        ASSERT_TRUE(test::waitUntilStill(w));
        // The picker takes the queued photo as its answer, so no system dialog opens. The remove
        // button appears once the photo is attached.
        test::click(w, test::findItem(w, "expensesPickImage"));
        ASSERT_TRUE(test::waitForItem(w, "expensesRemovePhoto", 15s));
        check("expenses form with photo");
    }

    // The checkout's voucher section (open, then with a voucher applied) and
    // the voucher sale page, live.
    void vouchersPrepare()
    {
        CartService &carts = context().cartService();
        // The cart is made through the service for seat 107 before the app starts, and the walk
        // later opens the checkout of that same seat. Its one line is two beers at 4.9, so the
        // checkout has 9.8 to apply a voucher to.
        const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/107"), QString("/staff/1"), QString("Anna")));
        CartItem line;
        line.productId = "/product/bier";
        line.productName = "Bier 0,5 l";
        line.quantity = 2;
        line.price = 4.9;
        line.tax = 20;
        test::await(carts.updateCart(id, {line}, QString("checkout")));
    }
    void vouchers(QQuickWindow *w)
    {
        // The walk waits for the checkout's wide layout, so the window gets a wide size before the
        // page is opened.
        w->resize(1280, 800);
        router().push("/checkout/1/1/1/107");
        ASSERT_TRUE(test::waitForItem(w, "checkoutWide", 30s));
        // The C++ state behind the QML screen is fetched through its "screenState" property. A
        // missing or different object makes the cast null and ends the walk at the assertion
        // instead of at a later dereference.
        auto *checkout = qobject_cast<CheckoutScreenState *>(
            test::propertyOf(test::findItem(w, "checkoutScreen"), "screenState").value<QObject *>());
        ASSERT_TRUE(checkout);
        auto *vouchers = test::childOf<CheckoutVouchersPart>(w, "checkoutScreen");
        ASSERT_TRUE(vouchers);
        // The quick vouchers arrive some time after the page is shown. The chip is tapped only
        // when the list is filled, because the next wait is for one of its entries.
        ASSERT_TRUE(test::waitUntil([&] { return !vouchers->quickVoucherList().isEmpty(); }));
        vouchers->tapChip();
        ASSERT_TRUE(test::waitForItem(w, "quickVoucher:ZEHN", 30s));
        checkControls(w, "voucher section");
        vouchers->applyQuick("ZEHN");
        ASSERT_TRUE(test::waitForItem(w, "voucherRemoveButton", 30s));
        checkControls(w, "voucher applied");

        // The voucher-sale seat shows VoucherSalePage over the order screen.
        router().go("/order/1/special-voucher-1");
        ASSERT_TRUE(test::waitForItem(w, "voucherSalePage", 30s));
        ASSERT_TRUE(test::waitForItem(w, "voucherPayment:/payment/cash", 30s));
        checkControls(w, "voucher sale");
        auto *order = qobject_cast<OrderScreenState *>(
            test::propertyOf(test::findItem(w, "orderScreen"), "screenState").value<QObject *>());
        ASSERT_TRUE(order);
        // Another voucher type changes which fields the form shows. The custom code field has to
        // be gone before the second look, or the names would be read from the form of the previous
        // type.
        order->voucherSale().setType("percentage");
        ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "voucherCustomCodeField")); }));
        checkControls(w, "percentage voucher sale");
    }

    // Supplier invoices as staff reach them: the capture screen from the
    // expenses screen, empty and with two gallery pages, then the review with
    // each tone of its banner.
    void supplierInvoicesPrepare()
    {
        ASSERT_TRUE(m_dir.isValid());
        auto picker = std::make_unique<test::RecordingImagePicker>();
        // The sample pages are written into the fixture's folder, which exists until the test is
        // over, so the app can read them at any point of the walk.
        picker->answers << test::RecordingImagePicker::files(dev::writeSampleInvoicePages(m_dir.path()));
        context().setImagePicker(std::move(picker));
        // The walk allows up to 30 s for the review screen, longer than the 20 s given here; keep
        // that order when changing either number.
        invoiceServiceProvider(context()).setPollTiming(50ms, 20s);
    }
    void supplierInvoices(QQuickWindow *w)
    {
        router().go("/expenses/1");
        ASSERT_TRUE(test::waitForItem(w, "expensesScanInvoice", 15s));
        ASSERT_TRUE(test::waitUntilStill(w));  // the page's transition ends
        test::click(w, test::findItem(w, "expensesScanInvoice"));
        ASSERT_TRUE(test::waitForItem(w, "invoiceCaptureGalleryEmpty", 15s)) << router().location().toStdString();
        ASSERT_TRUE(test::waitUntilStill(w));
        checkControls(w, "capture, empty");
        test::click(w, test::findItem(w, "invoiceCaptureGalleryEmpty"));
        ASSERT_TRUE(test::waitForItem(w, "invoicePageRemove1", 15s)) << m_log->joined().toStdString();
        checkControls(w, "capture with pages");
        test::click(w, test::findItem(w, "invoiceCaptureStart"));
        ASSERT_TRUE(test::waitForItem(w, "invoiceReviewScreen", 30s));
        // The text is awaited and not just the screen, since the screen can be up while
        // recognition is still running. The null check matters because the item may not exist yet
        // on the first tries.
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem *status = test::findItem(w, "invoiceReviewStatus");
            return status && status->isVisible() && status->property("text").toString() == "Bereit zur Prüfung";
        }));
        checkControls(w, "review, ready");

        // Recognition answers at the first fetch (or, "never", not at all).
        dev::exec(server().db(), "INSERT OR REPLACE INTO qv_settings(key, value) VALUES ('scanPolls', '0')");
        for (const auto &[mode, label] : {std::pair{"never", "Wird erkannt…"}, std::pair{"rejected", "Abgelehnt"}}) {
            // The row is replaced on each pass, before the upload, so "rejected" does not inherit
            // the "never" of the pass before.
            dev::exec(server().db(), "INSERT OR REPLACE INTO qv_settings(key, value) VALUES ('mode', ?)", {QString(mode)});
            // The page's bytes are just the mode's name. That makes the content of the two uploads
            // differ.
            const std::vector<UploadPage> pages{{QByteArray(mode), "page-1.jpg"}};
            // Uploading through the service skips the capture screen, which was covered above, and
            // yields the id that the review route needs in its short form.
            const QString id = test::await(invoiceServiceProvider(context()).uploadInvoice(BranchId::from(u"1"), pages, "Dana Demo"));
            router().go("/invoices/1/" + shortInvoiceId(id));
            // A status item from the previous review may still be on the page stack, for example
            // one reading "Bereit zur Prüfung". Waiting for the new label rather than for any
            // status item keeps the check from looking at the old page.
            ASSERT_TRUE(test::waitUntil([&] {
                QQuickItem *status = test::findItem(w, "invoiceReviewStatus");
                return status && status->isVisible() && status->property("text").toString() == QString(label);
            })) << mode;
            checkControls(w, QString("review, ") + label);
        }
    }

protected:
    // The window's controls, once what was just opened has settled.
    void checkControls(QQuickWindow *w, const QString &what)
    {
        // A window that does not come to rest is noted without stopping the walk. Names found
        // missing are added to the list and not asserted here, so one run reports them for all
        // places visited.
        EXPECT_TRUE(test::waitUntilStill(w));
        m_unnamed += test::unnamedControls(what, w->contentItem());
    }

    // Holds the picker's files. It belongs to the fixture and not to a preparation, because the
    // files are first read during the walk, long after the preparation has returned.
    QTemporaryDir m_dir;
    // Points at the log on the test body's stack. It is set before the preparation runs and is
    // valid only while the body is running.
    test::LogCapture *m_log = nullptr;
};

TEST_P(QmlSmokeViews, BuildWithoutWarnings)
{
    const SmokeWalk &c = GetParam();
    test::LogCapture log;
    m_log = &log;
    QAccessible::setActive(true);  // controls report their role and name
    // The server address goes into the preferences before startApp(), so that the app finds it
    // when it starts. The walk that stays signed out starts without it.
    if (c.signedIn)
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    if (c.prepare) {
        (this->*c.prepare)();
        // A fatal assertion leaves only the function it stands in. Without this check the app
        // would start on a half-finished preparation; the same check after the walk keeps a
        // broken-off walk from being judged on incomplete findings.
        if (HasFatalFailure())
            return;
    }
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    if (c.signedIn) {
        AuthNotifier &auth = context().authNotifier();
        // The sign-in waits until the notifier has finished its own loading at startup, so the two
        // do not overlap.
        ASSERT_TRUE(test::waitUntil([&] { return !auth.isLoading(); }));
        test::signIn(auth);
        ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 30s));
    } else {
        ASSERT_TRUE(test::waitUntilStill(w));
    }
    (this->*c.walk)(w);
    if (HasFatalFailure())
        return;

    // Both lists are compared with an empty one, so a failure prints each warning and each unnamed
    // control. They are EXPECTs, so the second is reported even if the first fails.
    EXPECT_EQ(problems(log), QStringList{});
    EXPECT_EQ(m_unnamed, QStringList{});
}

// The last argument turns a walk's name into the test's name, for example
// Walks/QmlSmokeViews.BuildWithoutWarnings/EveryView. Names must therefore be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Walks, QmlSmokeViews,
    ::testing::Values(SmokeWalk{"EveryView", false, nullptr, &QmlSmokeViews::everyView},
                      SmokeWalk{"CashOffice", true, &QmlSmokeViews::cashOfficePrepare, &QmlSmokeViews::cashOffice},
                      SmokeWalk{"Vouchers", true, &QmlSmokeViews::vouchersPrepare, &QmlSmokeViews::vouchers},
                      SmokeWalk{"SupplierInvoices", true, &QmlSmokeViews::supplierInvoicesPrepare,
                                &QmlSmokeViews::supplierInvoices}),
    [](const ::testing::TestParamInfo<SmokeWalk> &info) { return std::string(info.param.name); });

// Controls a screen reader finds only by their role and name: the sign-in
// fields and buttons, the PIN pad's delete key and a cart line's buttons,
// each read through the accessibility interface and found in the window's
// accessibility tree.
TEST_F(QmlSmokeTest, ControlsCarryTheirOwnAccessibleNames)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    const QVariantMap route{{"name", "login"}, {"location", "/login"}, {"arguments", QVariantMap{}}};
    struct Control {
        const char *objectName;
        QAccessible::Role role;
        QString name;
    };
    struct Case {
        const char *file;
        QVariantMap props;
        std::vector<Control> controls;
    };
    // Expected names as a screen reader would speak them. A cart line's buttons include the
    // article, so "Weniger: Cola 0,33 l" can be told apart from the same button on another line;
    // the name has to follow the "name" property given to the card.
    const Case cases[] = {
        {"ServerSetupScreen.qml", {{"route", route}},
         {{"serverInput", QAccessible::EditableText, "Name Ihrer Velquarin-Adresse"},
          {"connectButton", QAccessible::Button, "Verbinden"}}},
        {"LoginScreen.qml", {{"route", route}},
         {{"usernameField", QAccessible::EditableText, "Benutzername"},
          {"passwordField", QAccessible::EditableText, "Passwort"},
          {"signInButton", QAccessible::Button, "Anmelden"}}},
        {"PinKeypad.qml", {}, {{"pinBackspace", QAccessible::Button, "Löschen"}, {"pinKey7", QAccessible::Button, "7"}}},
        {"OrderLineCard.qml", {{"name", "Cola 0,33 l"}, {"quantity", 2}},
         {{"minusButton", QAccessible::Button, "Weniger: Cola 0,33 l"},
          {"plusButton", QAccessible::Button, "Mehr: Cola 0,33 l"}}},
    };
    // By object name in the visual tree (delegates included).
    const std::function<QQuickItem *(QQuickItem *, QLatin1String)> findIn = [&findIn](QQuickItem *root,
                                                                                   QLatin1String name) {
        // A depth-first search that returns the first match and does not test the root itself. It
        // calls itself through the std::function, which is why that is captured by reference.
        for (QQuickItem *child : root->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        // The cast gives all return statements the same type; a bare nullptr would break the
        // lambda's return type deduction.
        return static_cast<QQuickItem *>(nullptr);
    };
    // Reachable from the window's root: every parent lists its child.
    const auto inTree = [w](QAccessibleInterface *a) {
        // Qt keeps one interface per object, so comparing pointers is enough to recognise the
        // window's own.
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(w);
        for (QAccessibleInterface *child = a; child;) {
            if (child == root)
                return true;
            QAccessibleInterface *parent = child->parent();
            // A screen reader also walks downwards, so a parent link alone is not enough: the
            // parent must list the child too. A control whose ancestor leaves it out fails here
            // even though it has a role and a name.
            if (!parent || parent->indexOfChild(child) < 0)
                return false;
            child = parent;
        }
        // Reached only when the lambda is given a null interface; inside the loop each step ends
        // in a result or moves to a parent that exists.
        return false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QQmlComponent component(&m_shell->engine(), QUrl(QStringLiteral("qrc:/Velquarin/") + c.file));
        // The visual parent set below does not own the view. This pointer does, and it removes the
        // view at the end of its case, before the next one is built.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(c.props));
        auto *view = qobject_cast<QQuickItem *>(object.get());
        ASSERT_TRUE(view) << component.errorString().toStdString();
        view->setParentItem(w->contentItem());
        view->setSize(w->contentItem()->size());
        ASSERT_TRUE(test::waitUntilStill(w));
        for (const Control &control : c.controls) {
            SCOPED_TRACE(control.objectName);
            QQuickItem *item = findIn(view, QLatin1String(control.objectName));
            ASSERT_TRUE(item);
            // A text field is its inner input.
            if (auto *input = item->property("field").value<QQuickItem *>())
                item = input;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
            // One missing interface is recorded and the remaining controls are still checked,
            // whereas a control that cannot be found at all ends the test.
            if (!a) {
                ADD_FAILURE() << "not in the accessibility tree";
                continue;
            }
            EXPECT_EQ(a->role(), control.role);
            EXPECT_EQ(a->text(QAccessible::Name), control.name);
            EXPECT_TRUE(inTree(a));
        }
    }
    EXPECT_EQ(problems(log), QStringList{});
}




// Toasts and the error snack bar, drawn for real.
TEST_F(QmlSmokeTest, ToastsReplaceEachOtherAndTheErrorSnackBar)
{
    test::LogCapture log;
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    Toasts &toasts = m_shell->scope().toasts();

    // A 401 answer wrapped as an exception, the form in which the snack bar takes its errors.
    toasts.showErrorSnackBar(std::make_exception_ptr(ApiError(
        ApiError::Kind::BadResponse, "x", HttpResponse{401, {}, {}})));
    auto *snack = test::waitForItem(w, "errorSnackBar");
    ASSERT_TRUE(snack);
    EXPECT_TRUE(test::waitForItem(w, "errorSnackBarOk"));  // no retry: stays until OK

    toasts.showAppToast("Erster", MessageKind::Success);
    auto *toast = test::waitForItem(w, "toast");
    ASSERT_TRUE(toast);
    EXPECT_FALSE(snack->isVisible());
    toasts.showAppToast("Zweiter", MessageKind::Warning);
    // Read straight after the call without waiting: the second text replaces the first at once and
    // does not queue behind it.
    EXPECT_EQ(test::propertyOf(test::findItem(w, "toastText"), "text").toString(), "Zweiter");
    // The item found for the first message is read again after the second. It now has the warning
    // colour, which shows that the toast is reused and restyled.
    EXPECT_EQ(toast->property("color").value<QColor>(), QColor(0xF5, 0x7C, 0x00));
    // The pictograph a message begins with is drawn as the kind's icon: the
    // till has no emoji font, which would show "✅" as an empty box.
    for (const auto &[text, kind, shown] :
         {std::tuple{"✅ Bon wurde gedruckt", MessageKind::Success, "Bon wurde gedruckt"},
          std::tuple{"❌ USB Druckfehler", MessageKind::Error, "USB Druckfehler"},
          std::tuple{"⚠️ Kein Drucker konfiguriert", MessageKind::Warning, "Kein Drucker konfiguriert"},
          std::tuple{"Gutschein 2 × eingelöst", MessageKind::Info, "Gutschein 2 × eingelöst"}}) {
        toasts.showAppToast(QString::fromUtf8(text), kind);
        // Only a pictograph at the start is removed, with the space after it: "✅ Bon wurde
        // gedruckt" becomes "Bon wurde gedruckt". The last case has its "×" in the middle and has
        // to come through unchanged.
        EXPECT_EQ(test::propertyOf(test::findItem(w, "toastText"), "text").toString(), QString::fromUtf8(shown));
        // Once it has faded in (the check skips what is transparent).
        ASSERT_TRUE(test::waitUntil([&] { return toast->property("entry").toReal() == 1.0; }));
        EXPECT_EQ(test::undrawableTexts("toast", toast), QStringList{});
    }

    // The two widths sit on either side of the layout's switch. At 393 the toast is 360 wide and
    // kept 16 from the right edge, so x is 393 - 360 - 16 = 17. At 392 it spans the window with 16
    // on both sides, which gives x 16 and again a width of 360, so there is no jump between the
    // two.
    w->resize(393, 600);
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_EQ(toast->x(), 393 - 376);
    EXPECT_EQ(toast->width(), 360);
    w->resize(392, 600);
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_EQ(toast->x(), 16);
    EXPECT_EQ(toast->width(), 392 - 32);
    EXPECT_EQ(problems(log), QStringList{});
}

// A hidden panel costs nothing until it is first wanted, then keeps what it
// holds while hidden; a dialog's build() hands out the same item every time.
TEST_F(QmlSmokeTest, ALazyViewBuildsOnFirstUseAndKeepsItsItem)
{
    test::LogCapture log;
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    QQmlComponent component(&m_shell->engine());
    // The source is compiled under an address inside the module, so a warning from it carries the
    // path that problems() looks for. The aliases make both lazy views reachable from C++.
    component.setData("import QtQuick\nimport Velquarin\n"
                      "Item { property alias panel: panel; property alias dialog: dialog\n"
                      "  LazyView { id: panel; sourceComponent: Component { Item { property int typed: 0 } } }\n"
                      "  LazyView { id: dialog; sourceComponent: Component { Item {} } } }",
                      QUrl("qrc:/Velquarin/lazy_view_test.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root);
    qobject_cast<QQuickItem *>(root.get())->setParentItem(w->contentItem());
    auto *panel = root->property("panel").value<QObject *>();
    auto *dialog = root->property("dialog").value<QObject *>();
    // Nothing has been shown or built so far, so neither view may have an item yet.
    EXPECT_EQ(panel->property("item").value<QObject *>(), nullptr);
    EXPECT_EQ(dialog->property("item").value<QObject *>(), nullptr);

    // The item is read on the next line without a wait, so showing the panel has to build it
    // synchronously.
    panel->setProperty("shown", true);
    auto *built = panel->property("item").value<QObject *>();
    ASSERT_TRUE(built);
    EXPECT_TRUE(panel->property("visible").toBool());
    // A mark on the built item. A rebuilt one would start again at 0, so finding 7 after hiding
    // and showing proves the content was kept, which the pointer alone could not if an address
    // were reused.
    built->setProperty("typed", 7);
    panel->setProperty("shown", false);
    EXPECT_FALSE(panel->property("visible").toBool());
    panel->setProperty("shown", true);
    EXPECT_EQ(panel->property("item").value<QObject *>(), built);
    EXPECT_EQ(built->property("typed").toInt(), 7);

    QVariant first, second;
    // An untyped QML function returns a QVariant, so the result has to be received as one. The
    // dialog is not shown at any point: build() alone creates its item.
    QMetaObject::invokeMethod(dialog, "build", Q_RETURN_ARG(QVariant, first));
    QMetaObject::invokeMethod(dialog, "build", Q_RETURN_ARG(QVariant, second));
    ASSERT_TRUE(first.value<QObject *>());
    // The assertion before this one matters, since two null results would also compare equal.
    EXPECT_EQ(first.value<QObject *>(), second.value<QObject *>());
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
