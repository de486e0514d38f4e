// Walks every screen in the light and the dark theme and reads the contrast
// of each button shown (WCAG 4.5:1 at least). With VQ_SCREENSHOT_DIR set it
// also writes the README's screenshots; run that under xvfb-run with
// QT_QPA_PLATFORM=xcb (the offscreen platform paints Material controls
// without backgrounds):
//   VQ_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb xvfb-run -a
//     build/tests/app_tests --gtest_filter='Themes/Screenshots*'
#include <QTest>
#include "support/signed_in_till.h"
#include "app_shell_fixture.h"
#include "order_view_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "providers/time_tracking_provider.h"
#include "routing/router.h"
#include "support/screen_checks.h"
#include "support/qml_driver.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "services/order_service.h"
#include "models/checkout_request.h"
#include "widgets/app_update_dialog.h"
#include "checkout/presentation/checkout_customer_part.h"
#include "checkout/presentation/checkout_payment_methods_part.h"
#include "checkout/presentation/checkout_screen_state.h"
#include "checkout/presentation/checkout_split_part.h"
#include "checkout/presentation/checkout_vouchers_part.h"
#include "utils/async.h"
#include "features/closing/closing_fixture.h"
#include "dev_json.h"
#include "printer_simulator.h"
#include "services/payment/payment_controller.h"
#include "zvt_simulator.h"

#include <QAccessible>
#include <QDir>
#include <QJsonArray>
#include "invoice_history/presentation/invoice_detail_part.h"
#include "settings/presentation/unified_settings_screen_state.h"
#include "settings/presentation/zvt_terminal_functions_screen_state.h"
#include "support/zvt_terminal.h"
#include "services/app_update_service.h"
#include "providers/pos_settings_providers.h"
#include "support/kitchen_fixture.h"
#include "support/monitor_carts.h"
#include "support/recording_sound.h"
#include "screen/app_scope.h"
#include "support/recording_image_picker.h"
#include "widgets/pin_entry.h"
#include <QPainter>
#include "invoice_samples.h"
#include "providers/invoice_providers.h"
#include "services/invoice_service.h"
#include <QTemporaryDir>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Fixture of the picture tests. Its parameter is a theme name, "Light" or "Dark", which both
// switches the Material style and, in lower case, ends the picture names. The tests follow one
// pattern: put data on the test server, start the app, bring a page up, wait for a named item on
// it, then call shoot(). The wait matters because shoot() itself only waits for the window to
// stand still, and a page still waiting for its data can stand still as well.
class Screenshots : public test::AppShellTest, public ::testing::WithParamInterface<const char *> {
protected:
    // The theme variable is set before the base class sets up, because Qt's Material style reads
    // it when the style is first used and does not follow a later change.
    void SetUp() override
    {
        // An unset variable gives an empty string, which shoot() takes as "check, but write no
        // picture".
        m_dir = qEnvironmentVariable("VQ_SCREENSHOT_DIR");
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", GetParam());
        AppShellTest::SetUp();
    }
    void TearDown() override
    {
        // The app goes first and the variable after it, so the theme holds for as long as the app
        // lives and does not leak into tests of other suites run later in the same process.
        AppShellTest::TearDown();
        qunsetenv("QT_QUICK_CONTROLS_MATERIAL_THEME");
    }

    // Checks the window as it stands and, with a directory set, writes its picture. The checks on
    // the screen are EXPECTs, so one call reports the findings of all of them at once. The ASSERTs
    // leave shoot() alone and not the calling test: after a window that never settles, the test
    // still goes on to its next step.
    void shoot(QQuickWindow *w, const QString &name)
    {
        // A screen reader comes: the tree it walks is built (the offscreen
        // platform starts without one).
        QAccessible::setActive(true);
        // Transitions and images settle, and the screen reader's tree with
        // them: nothing says when it has caught up.
        ASSERT_TRUE(test::waitUntilStill(w));
        // A fixed pause after the stillness check, since the accessibility tree gives no signal to
        // wait for. Cutting it lets the tree checks below read a state older than the picture.
        test::spin(600ms);
        // "Light" becomes "light", so the page "login" is reported and saved as "login-light".
        const QString theme = QString::fromLatin1(GetParam()).toLower();
        // Every button of every screen reads in both themes.
        EXPECT_EQ(test::lowContrastButtons(name + u'-' + theme, w), QStringList{});
        // And so does every text, badge and figure beside them.
        EXPECT_EQ(test::lowContrastTexts(name + u'-' + theme, w->contentItem(), w), QStringList{});
        // A modal dialog's backdrop darkens the page in both themes, and
        // the dialog stands apart from the page it dims.
        EXPECT_EQ(test::lighteningBackdrops(name + u'-' + theme, w), QStringList{});
        EXPECT_EQ(test::dialogsLostOnBackdrop(name + u'-' + theme, w), QStringList{});
        // No text shows a character the till has no font for.
        EXPECT_EQ(test::undrawableTexts(name + u'-' + theme, w->contentItem()), QStringList{});
        // No dialog's button sticks out of it.
        EXPECT_EQ(test::buttonsOutsideTheirPopup(name + u'-' + theme, w), QStringList{});
        // And a screen reader finds only what is shown.
        EXPECT_EQ(test::hiddenInAccessibilityTree(name + u'-' + theme, w), QStringList{});
        // And hears each control by its name, a disabled one as disabled,
        // a ticked one as ticked.
        EXPECT_EQ(test::misreportedInAccessibilityTree(name + u'-' + theme, w), QStringList{});
        // The checks above have run by now, so a plain test run without a directory still covers
        // the page in the current theme.
        if (m_dir.isEmpty())
            return;
        // Creates missing parent directories too, and an existing directory is fine. A failure
        // here shows up as a failed save below.
        QDir().mkpath(m_dir);
        // With docs/screenshots as the directory, the page "login" in the dark theme goes to
        // docs/screenshots/login-dark.png. The three values go in with one arg() call, so a
        // percent sign in the directory name is not taken for a placeholder.
        const QString path = QStringLiteral("%1/%2-%3.png").arg(m_dir, name, theme);
        // The picture format follows from the .png ending. save() reports failure by returning
        // false, and the path is printed with it.
        ASSERT_TRUE(w->grabWindow().save(path)) << path.toStdString();
    }

    void waitForHero(QQuickWindow *w)
    {
        // Waits for the background picture, which loads on its own after the page is there. The
        // item is looked up anew each round, because it may not exist at first. The result is not
        // asserted: if the picture does not come in time, the caller goes on to shoot the page
        // without it.
        test::waitUntil([&] {
            auto *hero = test::findItem(w, "heroImage");
            return hero && hero->property("status").toInt() == 1;  // Image.Ready
        });
    }

    // A wide window with Anna Berger signed in at the seed branch (the router goes to its map).
    QQuickWindow *startSignedIn()
    {
        // The address is stored before the app starts. Without one the app opens on the server
        // set-up page, as SignInScreens shows.
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        if (!w)
            return nullptr;
        // 1280×800 is the wide layout that openCheckout() relies on, and pointer positions such as
        // (640, 790) in the tests are chosen for this size.
        w->resize(1280, 800);
        auto &auth = context().authNotifier();
        // The app first looks for a session of its own at start. Signing in begins once that has
        // ended, so the two do not run into each other.
        test::waitUntil([&] { return !auth.isLoading(); });
        test::signIn(auth);
        // The window comes back as soon as the sign-in is through, while the router may still be
        // on its way to the map. Callers therefore wait for "/map/1" or for an item of the map
        // before they navigate themselves.
        return w;
    }

    // From the table map, the checkout of `seat` on branch 1 in its wide
    // layout; null when it does not come up.
    CheckoutScreenState *openCheckout(QQuickWindow *w, const QString &seat)
    {
        // The sign-in sends the router to the map on its own. Pushing the checkout before that has
        // happened would let the redirect replace it.
        test::waitUntil([&] { return router().location() == "/map/1"; });
        // `seat` is the bare number: "106" gives /checkout/1/1/1/106. The page is pushed on top of
        // the map, so the map is there to go back to after paying.
        router().push("/checkout/1/1/1/" + seat);
        // The wide layout is what proves the page is up, so this has to be called while the window
        // is still wide. A test that wants the narrow checkout resizes afterwards.
        if (!test::waitForItem(w, "checkoutWide", 15s))
            return nullptr;
        // The page hands out its state as a plain QObject. The cast gives null for a state of
        // another type, so callers assert the result before using it.
        return qobject_cast<CheckoutScreenState *>(
            test::propertyOf(test::findItem(w, "checkoutScreen"), "screenState").value<QObject *>());
    }

    // Directory for the pictures, read once per test in SetUp(). Empty means that shoot() writes
    // nothing.
    QString m_dir;
};

// Walks the pages before a waiter is signed in, in the order a new till shows them: server
// address, login, branch. No address is stored beforehand, which is what brings up the set-up
// page. The dialog for changing the server is then laid over the last page.
TEST_P(Screenshots, SignInScreens)
{
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1280, 800);

    ASSERT_TRUE(test::waitForItem(w, "serverSetupScreen"));
    // The typed text is there for the picture and is not submitted. The address that the app
    // really uses is set in code below.
    test::typeInto(w, test::waitForItem(w, "serverInput"), "cafe-sonne");
    shoot(w, "server-setup");

    // The address goes to two places: into the stored preferences here and into the running app's
    // configuration below. The login page is waited for after both.
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    auto &scope = m_shell->scope();
    scope.context().serverConfig().setServerUrl(server().baseUrl());
    ASSERT_TRUE(test::waitForItem(w, "loginScreen"));
    waitForHero(w);
    shoot(w, "login");

    // Logs the account in without choosing a branch, which leaves the app at the branch selection.
    test::await(scope.context().authNotifier().login("demo", "demo1234"));
    ASSERT_TRUE(test::waitForItem(w, "branchSelectionScreen"));
    waitForHero(w);
    shoot(w, "branch-selection");

    // The dialog is built straight from its QML file, not reached by tapping through the app. It
    // therefore has no parent and no window until it is given one.
    QQmlComponent component(&m_shell->engine(), QUrl("qrc:/Velquarin/ChangeServerDialog.qml"));
    QObject *dialog = component.create();
    ASSERT_TRUE(dialog) << component.errorString().toStdString();
    // A popup needs a parent item inside a window to open in, so this comes before openFor().
    dialog->setProperty("parent", QVariant::fromValue(w->contentItem()));
    // A QML function with untyped parameters takes its arguments as QVariant when called from C++,
    // hence the text wrapped in a QVariant and not passed as a QString.
    QMetaObject::invokeMethod(dialog, "openFor", Q_ARG(QVariant, QVariant(server().baseUrl())));
    shoot(w, "change-server");
    // create() leaves the object to the caller. It is deleted here, while the engine and the
    // window it hangs in are still alive.
    delete dialog;
}

// Staff selection, PIN entry, drawer and time clock, in one run. Account and branch are signed in
// before the app starts and the staff member is left open, so the app comes up on the staff
// selection.
TEST_P(Screenshots, StaffScreens)
{
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    test::await(context().authNotifier().login("demo", "demo1234"));
    test::await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "staffCard"));
    waitForHero(w);
    shoot(w, "staff-selection");

    test::click(w, test::waitForItem(w, "staff-/staff/1"));
    ASSERT_TRUE(test::waitForItem(w, "pinDialogTitle"));
    // Four digits that are not this waiter's PIN. The entry checks itself after the fourth, with
    // no key to confirm, and the error text is what the next line waits for.
    for (const char *key : {"pinKey1", "pinKey2", "pinKey3", "pinKey4"})
        test::click(w, test::waitForItem(w, key));
    ASSERT_TRUE(test::waitForItem(w, "pinError"));
    // The wrong PIN stays on screen while the picture is taken.
    for (QObject *entry : m_shell->scope().findChildren<PinEntry *>())
        static_cast<PinEntry *>(entry)->setClearDelay(std::chrono::hours(1));
    shoot(w, "staff-pin");
    // With the clear delay at an hour, the four wrong digits are still in the entry. Four
    // backspaces take them out before the right PIN goes in; without them the new digits would
    // have no room.
    for (const char *key : {"pinBackspace", "pinBackspace", "pinBackspace", "pinBackspace", "pinKey1", "pinKey1",
                            "pinKey1", "pinKey1"})
        test::click(w, test::waitForItem(w, key));

    // Reaching the map is the proof that the PIN was accepted.
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    ASSERT_TRUE(test::waitUntilStill(w));  // the router's rebuild after the sign-in change
    test::click(w, test::waitForItem(w, "staffAvatar", 15s));
    // The warehouse entry stands for the drawer being open and filled.
    ASSERT_TRUE(test::waitForItem(w, "drawer:warehouse"));
    shoot(w, "drawer");
    // Every entry and the version fit at 1280×800, none cut off or over another.
    QQuickItem *entries = test::findItem(w, "drawerEntries");
    // The check below runs on the parent of the entries and not on the entries alone, so that the
    // version line beside them is measured too.
    ASSERT_TRUE(entries);
    EXPECT_EQ(test::layoutFaults("drawer", entries->parentItem(), w), QStringList{});

    // The same drawer entry does two things. The first tap clocks the waiter in at once. Once
    // clocked in, the second tap further down opens the dialog with the time worked, which is the
    // one in the picture.
    test::click(w, test::waitForItem(w, "drawer:timeClock"));
    ASSERT_TRUE(test::waitUntil([&] { return context().timeTrackingProvider().isClockedIn(); }));
    // The drawer is still moving after the tap. The avatar is clicked again once the window is
    // still, so that the click lands on it.
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::waitForItem(w, "staffAvatar"));
    test::click(w, test::waitForItem(w, "drawer:timeClock"));
    ASSERT_TRUE(test::waitForItem(w, "clockOutDuration"));
    shoot(w, "time-clock");
}

// Shows the update dialog for a made-up release. No update check is involved: the test builds the
// dialog's state and raises the app's own signal with it.
TEST_P(Screenshots, UpdateDialog)
{
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "serverSetupScreen"));
    // The installed version comes first and the offered one second, followed by the release notes.
    // The notes run over three lines, so the picture shows a list and not a single sentence.
    const AppUpdateInfo release{"0.1.0", "v0.2.0",
                                "- Tischplan lädt schneller\n- Kellnerschlüssel melden Bediener an und ab\n"
                                "- Korrekturen beim Bondruck",
                                server().baseUrl(), "http://x/p.zip", "http://x/p.zip.sig"};
    // The state is a local of the test and goes out by pointer, so it must stay in scope until the
    // picture has been taken.
    AppUpdateDialogState dialog(context().appUpdateService(), release);
    emit m_shell->scope().updatePrompt().dialogRequested(&dialog);
    ASSERT_TRUE(test::waitForItem(w, "updateVersions"));
    shoot(w, "update-dialog");
}

// The neutral first frame of a till whose saved session is still being
// restored, once its spinner shows (after 0.8 s).
TEST_P(Screenshots, StartingPage)
{
    // The page is laid over the set-up screen of a running app, since in a normal start it gives
    // way as soon as the session is restored. Here it stays for as long as the test needs it.
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "serverSetupScreen"));
    QQmlComponent component(&m_shell->engine(), QUrl("qrc:/Velquarin/StartingPage.qml"));
    // The pointer owns the page although the window displays it. It is destroyed when the test
    // body ends, before TearDown() closes the app, and a Qt Quick item detaches itself from its
    // visual parent when it goes.
    std::unique_ptr<QObject> page(component.create());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    auto *item = qobject_cast<QQuickItem *>(page.get());
    // The visual parent puts the page into the window. Nothing lays it out there, so its size has
    // to be set by hand as well.
    item->setParentItem(w->contentItem());
    item->setSize(w->contentItem()->size());
    // Asks for the spinner to be shown and not merely to exist, because it stays hidden for the
    // first moment of the page.
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(test::findItem(w, "startingBusy")); }));
    shoot(w, "starting");
}

// The order page of table 105: a filled cart, the question before clearing it, the dialog for side
// dishes, and the same cart in a narrow window. The cart is built up once and carried through the
// pictures, so each dialog on the way has to be left without losing it.
TEST_P(Screenshots, OrderScreen)
{
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    auto &context = m_shell->scope().context();
    test::waitUntil([&] { return !context.authNotifier().isLoading(); });
    // The three steps of a full sign-in one after the other: account, branch, staff member. Each
    // needs the one before it, and after the third the router goes to the map.
    test::await(context.authNotifier().login("demo", "demo1234"));
    test::await(context.authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    test::await(context.authNotifier().selectStaff(StaffId::from(u"/staff/1")));
    test::waitUntil([&] { return router().location() == "/map/1"; });
    w->resize(1280, 800);
    router().go("/order/1/105");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
    // The cart is loaded from the server after the page is up. Products are added once it is
    // there, so they join the loaded cart.
    test::waitUntilCartLoaded(w);
    // Two Cola (their deposit comes along) and a Schnitzel with a note.
    auto *dialogs = test::orderPart(w, "orderDialogsPart");
    auto *cart = test::orderPart(w, "orderCartPart");
    ASSERT_TRUE(cart);
    // Adds through the page's own dialog part and not by tapping tiles. The arguments are product,
    // quantity and note, with an empty note for the Cola.
    QMetaObject::invokeMethod(dialogs, "addQuantity", Q_ARG(QString, "/product/cola"), Q_ARG(int, 2), Q_ARG(QString, ""));
    QMetaObject::invokeMethod(dialogs, "addQuantity", Q_ARG(QString, "/product/schnitzel"), Q_ARG(int, 1),
                              Q_ARG(QString, "ohne Preiselbeeren"));
    // Five items: two Cola, the two deposits that come with them, and one Schnitzel. Waiting for
    // the full count keeps the picture from showing a half-filled cart.
    test::waitUntil([&] { return cart->property("itemCount").toInt() == 5; }, 15s);
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "order-wide");
    // The cart's lines with their "neu" badges read too.
    EXPECT_EQ(test::lowContrastTexts("order-wide", test::findItem(w, "orderCartPanel"), w), QStringList{});
    // Opens the question and then answers it with cancel, since the pictures further down still
    // need the lines in the cart.
    test::click(w, test::waitForItem(w, "clearCartButton"));
    ASSERT_TRUE(test::waitForItem(w, "clearCartConfirm"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "clear-cart");
    test::click(w, test::waitForItem(w, "clearCartCancel"));
    ASSERT_TRUE(test::waitUntilStill(w));

    // This product has sides to choose from, so the tap opens a dialog and does not add it
    // directly.
    QMetaObject::invokeMethod(dialogs, "tapProduct", Q_ARG(QString, "/product/burger"));
    test::click(w, test::waitForItem(w, "side_/side/pommes"));
    test::click(w, test::waitForItem(w, "side_/side/kaese"));
    shoot(w, "side-group-dialog");
    // A screen reader hears the dialog by its product, not by the running
    // price in its footer, and the ticked sides as ticked.
    EXPECT_EQ(test::popupsInAccessibilityTree(w), QStringList{QStringLiteral("%1 'Hausburger'").arg(int(QAccessible::Dialog))});
    for (const char *side : {"side_/side/pommes", "side_/side/kaese"}) {
        // Asks the accessible object and not the QML item, since the state read out to a user can
        // differ from the one painted. It is null when nothing accessible belongs to the item, so
        // it is asserted first.
        QAccessibleInterface *box = QAccessible::queryAccessibleInterface(test::findItem(w, side));
        ASSERT_TRUE(box) << side;
        EXPECT_TRUE(box->state().checked) << side;
    }
    test::click(w, test::waitForItem(w, "sideGroupConfirm"));

    // At a width of 600 the page takes its narrow form, where the cart shrinks to a summary row.
    // Tapping that row opens the cart as a sheet.
    w->resize(600, 900);
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "order-narrow");
    test::click(w, test::waitForItem(w, "cartSummaryRow"));
    shoot(w, "cart-sheet");
}

// The table map of the seed branch with a few open tables of different
// ages, the open-tables list, and a large section.
TEST_P(Screenshots, TableMap)
{
    // The open tables are created before anyone signs in, so the map finds them on its first load.
    auto &carts = context().cartService();
    // Each entry is seat, waiter, minutes since the order, product name, quantity and price. The
    // minutes run from 5 to 75, so the tiles show tables of clearly different age.
    const std::vector<std::tuple<const char *, const char *, int, const char *, qint64, double>> open{
        {"/seat/102", "/staff/1", 5, "Bier 0,5 l", 2, 4.9},        {"/seat/104", "/staff/2", 42, "Wiener Schnitzel", 2, 16.9},
        {"/seat/107", "/staff/1", 75, "Espresso", 3, 2.8},          {"/seat/110", "/staff/3", 12, "Hausburger", 1, 14.5},
        {"/seat/118", "/staff/2", 33, "Bier 0,5 l", 4, 4.9},        {"/seat/customer-2", "/staff/1", 8, "Melange", 2, 3.9}};
    for (const auto &[seat, staff, minutes, name, quantity, price] : open) {
        const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(QString::fromLatin1(seat)), QString(staff), std::nullopt));
        CartItem line;
        line.productId = "/product/x";
        line.productName = name;
        line.quantity = quantity;
        line.price = price;
        line.tax = 20;
        // The time of the order is moved into the past by the entry's minutes: 75 minutes are 4500
        // seconds before now. Counting back from the clock keeps the ages the same on each run.
        line.addedAt = QDateTime::currentDateTime().addSecs(-60 * minutes).toString(Qt::ISODate);
        test::await(carts.updateCart(id, {line}));
    }
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "seat-/seat/104", 15s));
    shoot(w, "table-map");

    test::click(w, test::waitForItem(w, "viewMode:open"));
    ASSERT_TRUE(test::waitForItem(w, "openTablesList"));
    shoot(w, "open-tables");

    // The floor plan is drawn per room group, so the view is switched first and the room picked
    // second, before a table of that room is waited for.
    test::click(w, test::waitForItem(w, "viewMode:plan"));
    test::click(w, test::waitForItem(w, "roomGroupChip:/room-group/gastraum"));
    ASSERT_TRUE(test::waitForItem(w, "planTable-/seat/104"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "floor-plan");
    // Back to the tiles, as the lists and the large hall below are pictured in that view.
    test::click(w, test::waitForItem(w, "viewMode:grid"));

    // The pre-orders of the seed, every time and status.
    auto *mapState = test::propertyOf(test::findItem(w, "tableMapScreen"), "screenState").value<QObject *>();
    // Two objects of the same page are driven here: its state picks the pill, and its pre-order
    // part holds the filters. Both are plain QObjects at this point, so their methods are called
    // by name. A misspelt name would not fail to compile, it would only do nothing.
    auto *preOrders = test::childOf<QObject>(w, "tableMapScreen", "preOrderListPart");
    ASSERT_TRUE(mapState && preOrders);
    QMetaObject::invokeMethod(mapState, "selectRoomGroupPill", Q_ARG(QString, "__pre-orders__"));
    // Both filters are opened up fully, so the seed's pre-orders appear whatever the day and hour
    // of the test run.
    QMetaObject::invokeMethod(preOrders, "setPreOrderFilter", Q_ARG(QString, "all"));
    QMetaObject::invokeMethod(preOrders, "setPreOrderStatusFilter", Q_ARG(QString, "all"));
    ASSERT_TRUE(test::waitForItem(w, "preOrder-/seat/pre-order-1"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "pre-orders");
    QMetaObject::invokeMethod(preOrders, "preOrderDetailsRequested", Q_ARG(QString, "/seat/pre-order-1"));
    ASSERT_TRUE(test::waitForItem(w, "preOrderDetailsStatus"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "pre-order-details");
    // Escape closes the details. The next pill is chosen once they have faded out, so that no
    // dialog is left over the customers.
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilStill(w));

    QMetaObject::invokeMethod(mapState, "selectRoomGroupPill", Q_ARG(QString, "__customers__"));
    ASSERT_TRUE(test::waitForItem(w, "customer-/seat/customer-1"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "customers");
    test::click(w, test::waitForItem(w, "newCustomer"));
    ASSERT_TRUE(test::waitForItem(w, "customerFirstName"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "create-customer");
    QTest::keyClick(w, Qt::Key_Escape);
    // Leaves the customer list for a room group, so that tables are on show when the hall below
    // arrives.
    QMetaObject::invokeMethod(mapState, "selectRoomGroupPill", Q_ARG(QString, "/room-group/gastraum"));

    // A hall of 40 tables, a third of them taken.
    QJsonArray seats, open40;
    // Seat ids run from /seat/90 and /seat/91 up to /seat/939, as the running number is simply put
    // behind the 9. The names shown count from 1 to 40.
    for (int i = 0; i < 40; ++i) {
        seats.append(QJsonObject{{"id", QStringLiteral("/seat/9%1").arg(i)}, {"name", QString::number(i + 1)},
                                 {"section", "/section/saal"}, {"active", true}});
        // Every third seat gets a cart: 0, 3, 6 and so on to 39, which makes 14 of 40. Staff ids
        // go round from 1 to 4, so seat 3 belongs to staff 4 and seat 6 to staff 3. Ages grow by
        // 170 seconds per seat, from just now at seat 0 to 6630 seconds, about 110 minutes, at
        // seat 39.
        if (i % 3 == 0)
            open40.append(QJsonObject{
                {"id", QStringLiteral("cart-%1").arg(i)}, {"seatId", QStringLiteral("/seat/9%1").arg(i)},
                {"status", "active"}, {"staffId", QStringLiteral("/staff/%1").arg(1 + i % 4)},
                {"createdAt", ""}, {"updatedAt", ""},
                {"items", QJsonArray{QJsonObject{{"productId", "/product/x"}, {"productName", "Menü"}, {"quantity", 2},
                                                 {"price", 12.5}, {"tax", 10},
                                                 {"addedAt", QDateTime::currentDateTime().addSecs(-170 * i).toString(Qt::ISODate)}}}}});
    }
    // A complete answer of the map request, with the branch, its sections, seats, carts and staff.
    // The ids must agree with each other: seats name their section, carts their seat and their
    // waiter.
    const QJsonObject hall{{"branch", QJsonObject{{"id", "/branch/1"}, {"name", "Velquarin Hauptstraße"}}},
                           {"sections", QJsonArray{QJsonObject{{"id", "/section/saal"}, {"name", "Großer Saal"}, {"roomGroup", "/rg/saal"},
                                                               {"roomGroupName", "Festsaal"}}}},
                           {"seats", seats},
                           {"carts", open40},
                           {"staff", QJsonArray{QJsonObject{{"id", "/staff/1"}, {"firstName", "Anna"}, {"lastName", "Berger"}},
                                                QJsonObject{{"id", "/staff/2"}, {"firstName", "Max"}, {"lastName", "Müller"}},
                                                QJsonObject{{"id", "/staff/3"}, {"firstName", "Lena"}, {"lastName", "Schmidt"}},
                                                QJsonObject{{"id", "/staff/4"}, {"firstName", "Tom"}, {"lastName", "Weber"}}}}};
    // The last argument is how often the reply is given. CardPayment uses 1 to have one booking
    // refused; here 1000 keeps the hall in place when the map is fetched again.
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::json(hall), 1000);
    // The map still holds the data loaded earlier. Dropping it makes the app fetch again and so
    // receive the hall.
    context().invalidateAllMapData();
    ASSERT_TRUE(test::waitForItem(w, "seat-/seat/90", 15s));
    shoot(w, "table-map-large");
}

// Direct sale after a scan, the warehouse scan sheet with a search, the
// kiosk start page with its special booking dialog, and the special
// bookings of the main branch as a list.
TEST_P(Screenshots, ScanningAndSpecialBookings)
{
    // The staff meal is booked before the sign-in. It belongs to the last picture of the test, the
    // list of special bookings, where its seat is waited for.
    auto &carts = context().cartService();
    const QString staffMeal = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/special-personal-1"), QString("/staff/1"), std::nullopt));
    CartItem meal;
    meal.productId = "/product/schnitzel";
    meal.productName = "Wiener Schnitzel";
    meal.quantity = 1;
    meal.price = 16.9;
    meal.tax = 10;
    meal.addedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    test::await(carts.updateCart(staffMeal, {meal}));

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    test::waitUntil([&] { return router().location() == "/map/1"; });

    router().go("/direct-sale/1");
    ASSERT_TRUE(test::waitForItem(w, "warehouse-/warehouse/1", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    auto *page = test::findItem(w, "orderScreen");
    ASSERT_TRUE(page);
    auto *state = page->property("screenState").value<QObject *>();
    auto *directSale = test::orderPart(w, "orderDirectSalePart");
    // A complete code finds exactly the one article, which goes into the sale at once. The count
    // on its tile is the sign that it has arrived.
    QMetaObject::invokeMethod(directSale, "submitSearch", Q_ARG(QString, "9001234000017"));
    ASSERT_TRUE(test::waitForItem(w, "warehouseCount-/warehouse/1", 15s));
    // A second article is tapped, so the sale in the picture holds one scanned and one tapped
    // line.
    QMetaObject::invokeMethod(directSale, "tapWarehouseArticle", Q_ARG(QString, "/warehouse/2"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "direct-sale");

    QMetaObject::invokeMethod(state, "openWarehouseScanner");
    auto *input = test::waitForItem(w, "scanSheetInput");
    ASSERT_TRUE(input);
    ASSERT_TRUE(test::waitUntilStill(w));
    auto *sheet = state->property("scanSheet").value<QObject *>();
    // The first seven digits of the code used above. Being only a beginning, it fits several
    // articles, and the sheet lists them for choosing.
    QMetaObject::invokeMethod(sheet, "submit", Q_ARG(QString, "9001234"));
    // Waits for at least two hits, since the picture is meant to show a list to pick from.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("results").toList().size() > 1; }));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "scan-sheet");

    // Branch 3 opens on the kiosk start page where branch 1 opens on the table map.
    router().go("/map/3");
    ASSERT_TRUE(test::waitForItem(w, "kioskWelcome", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "kiosk-start");
    test::click(w, test::waitForItem(w, "kioskEntrySpecial"));
    ASSERT_TRUE(test::waitForItem(w, "special-seat-/seat/special-bruch-3", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "sonderbuchung-auswahl");

    // Going back to branch 1 with the dialog still open is deliberate: the check below wants it
    // gone together with the page that opened it.
    router().go("/map/1");
    auto *special = test::waitForItem(w, "roomGroupTile:__special-bookings__", 15s);
    ASSERT_TRUE(special);
    ASSERT_TRUE(test::waitUntilStill(w));
    // The kiosk page's dialog went with its page.
    EXPECT_FALSE(test::findPopup(w, "specialBookingsDialog") &&
                 test::findPopup(w, "specialBookingsDialog")->property("visible").toBool());
    test::click(w, special);
    ASSERT_TRUE(test::waitForItem(w, "specialListSeat:/seat/special-personal-1", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "sonderbuchungen-tische");
}

// The ticket log of a table that was sent, cancelled in part, moved and paid.
TEST_P(Screenshots, TicketLog)
{
    auto &carts = context().cartService();
    const QString cart = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/103"), QString("/staff/2"), QString("Max Müller")));
    // Builds the whole cart for one moment of the evening. Beers and printed beers are separate
    // numbers, while the Schnitzel count as printed in full.
    const auto lines = [](qint64 beers, qint64 printedBeers, qint64 schnitzel) {
        std::vector<CartItem> out;
        for (const auto &[id, name, quantity, printed, price] :
             {std::tuple{"/product/bier", "Bier 0,5 l", beers, printedBeers, 4.9},
              std::tuple{"/product/schnitzel", "Wiener Schnitzel", schnitzel, schnitzel, 16.9}}) {
            CartItem line;
            line.productId = id;
            line.productName = name;
            line.quantity = quantity;
            line.printedQuantity = printed;
            line.price = price;
            line.tax = 20;
            out.push_back(line);
        }
        return out;
    };
    // Three states of the same cart make the log: 3 beers sent, then 2, so one was cancelled, then
    // 4, so two more were ordered. The Schnitzel stay at 2 throughout. The order of the calls is
    // the story the log tells.
    test::await(carts.updateCart(cart, lines(3, 3, 2)));
    test::await(carts.updateCart(cart, lines(2, 2, 2)));
    test::await(carts.updateCart(cart, lines(4, 4, 2)));
    CartOperationsService operations(context().apiClient());
    // Moves the cart from table 103 to 105. The log is opened for 105 afterwards and so has to
    // show what happened at the first table as well.
    test::await(operations.transferTable("/branch/1", cart, std::nullopt, SeatId::from(u"/seat/103"), "/staff/1", SeatId::from(u"/seat/105")));
    // The payment names the seat by its bare number, unlike the move above, which uses the full
    // id.
    CheckoutRequest pay;
    pay.seat = "105";
    pay.payment = "/payment/cash";
    pay.checkoutStaffId = "/staff/1";
    test::await(context().orderService().checkout(pay));

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    auto *map = test::waitForItem(w, "tableMapScreen", 15s);
    ASSERT_TRUE(map);
    ASSERT_TRUE(test::waitUntilStill(w));
    // Opens the log through the page's QML function, so both arguments go as QVariant.
    QMetaObject::invokeMethod(map, "openTicketLog", Q_ARG(QVariant, "/seat/105"), Q_ARG(QVariant, "Tisch 5"));
    // The table has been paid and has no open cart, so the log starts out empty. That is the state
    // expected here; the switch below brings in the finished tickets.
    ASSERT_TRUE(test::waitForItem(w, "bonierEmpty"));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::waitForItem(w, "bonierShowAllSwitch"));
    // The payment came last, so its card being there means that the log has loaded to its end.
    ASSERT_TRUE(test::waitForItem(w, "bonierCard:Bezahlt"));
    QTest::mouseMove(w, QPoint(640, 760));  // no tooltip over the cards
    shoot(w, "ticket-log");
}

// The seat menu of an occupied table, its seat picker, and the split dialog
// of the order screen with one unit chosen.
TEST_P(Screenshots, MoveAndSplit)
{
    // Two tables are taken: 110, whose menu is opened, and 112, so that the seat picker has an
    // occupied table to show beside the free ones.
    auto &carts = context().cartService();
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/110"), QString("/staff/1"), QString("Anna Berger")));
    std::vector<CartItem> lines;
    for (const auto &[product, name, quantity, price, tax] :
         {std::tuple{"/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10.0}, std::tuple{"/product/bier", "Bier 0,5 l", 3, 4.9, 20.0}}) {
        CartItem line;
        // The last part of the product id serves as line id, so /product/schnitzel gives
        // "schnitzel". The two lines thus get different ids.
        line.lineId = QString::fromLatin1(product).section('/', -1);
        line.productId = product;
        line.productName = name;
        line.quantity = quantity;
        line.price = price;
        line.tax = tax;
        lines.push_back(line);
    }
    // Relies on the order of the list above: the first line is the Schnitzel, and it gets the side
    // dish.
    lines[0].sides = std::vector<CartItemSide>{{"/side/pommes", "Pommes frites", 3.5, std::nullopt, std::nullopt, std::nullopt}};
    test::await(carts.updateCart(id, lines));
    const QString other = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/112"), QString("/staff/2"), QString("Max Müller")));
    // Table 112 gets the beer line alone.
    test::await(carts.updateCart(other, {lines[1]}));

    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    auto &auth = context().authNotifier();
    test::waitUntil([&] { return !auth.isLoading(); });
    test::signIn(auth);
    // Table 110 lies in the second section, so that section is opened before its tile can be
    // found.
    test::click(w, test::waitForItem(w, "sectionTile:/section/2", 15s));
    auto *tile = test::waitForItem(w, "seat-/seat/110", 15s);
    ASSERT_TRUE(tile);
    // Raises the tile's long press directly, so the test does not have to hold the mouse button
    // down for the required time.
    QMetaObject::invokeMethod(tile, "pressAndHold");
    ASSERT_TRUE(test::waitForItem(w, "seatMenuTransfer"));
    shoot(w, "seat-menu");
    test::click(w, test::waitForItem(w, "seatMenuTransfer"));
    ASSERT_TRUE(test::waitForItem(w, "seatPickerTitle"));
    test::click(w, test::waitForItem(w, "seatPickerTab:Mitte"));
    shoot(w, "seat-picker");
    // Cancelling leaves the order on table 110, which the order page opens next.
    test::click(w, test::waitForItem(w, "seatPickerCancel"));
    ASSERT_TRUE(test::waitUntilStill(w));

    router().go("/order/1/110");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame", 15s));
    test::waitUntilCartLoaded(w);
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::waitForItem(w, "splitButton"));
    // One tap on each of the two lines moves one unit of it over. The wait below is for the second
    // line's entry, so both taps have taken effect by the time of the picture.
    test::click(w, test::waitForItem(w, "splitRemaining:0"));
    test::click(w, test::waitForItem(w, "splitRemaining:1"));
    ASSERT_TRUE(test::waitForItem(w, "splitChosen:1"));
    shoot(w, "split-dialog");
}

// The checkout of a table, wide and narrow, with the split editor and the tip dialog.
// A dinner for the checkout on `seat`, sent to the kitchen already.
void putDinnerOnTable(CartService &carts, const QString &seat)
{
    // `seat` is the bare number, so "106" becomes /seat/106. openCheckout() takes it in the same
    // form, and tests pass the same text to both.
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from("/seat/" + seat), QString("/staff/1"), QString("Anna Berger")));
    std::vector<CartItem> lines;
    for (const auto &[product, name, quantity, price, tax] :
         {std::tuple{"/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10.0}, std::tuple{"/product/bier", "Bier 0,5 l", 3, 4.9, 20.0},
          std::tuple{"/product/espresso", "Espresso", 2, 2.8, 20.0}}) {
        CartItem line;
        line.productId = product;
        line.productName = name;
        line.quantity = quantity;
        line.price = price;
        line.tax = tax;
        // As many printed as ordered, so nothing is left to send to the kitchen when the table is
        // paid.
        line.printedQuantity = quantity;
        lines.push_back(line);
    }
    // The first line is the Schnitzel. Without this side the bill is 2 × 16.90 + 3 × 4.90 + 2 ×
    // 2.80 = 54.10.
    lines[0].sides = std::vector<CartItemSide>{{"/side/pommes", "Pommes frites", 3.5, std::nullopt, std::nullopt, std::nullopt}};
    test::await(carts.updateCart(id, lines, QString("checkout")));
}

// One checkout taken through both layouts. The split is set up in the narrow window and then kept
// while the window grows, so the wide picture tests the same rows. The tip dialog comes last,
// because it covers the page.
TEST_P(Screenshots, Checkout)
{
    putDinnerOnTable(context().cartService(), "106");

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    auto *state = openCheckout(w, "106");
    ASSERT_TRUE(state);
    shoot(w, "checkout-wide");

    w->resize(600, 900);
    ASSERT_TRUE(test::waitForItem(w, "checkoutNarrow"));
    shoot(w, "checkout-narrow");
    // Row 0 gets its half, a second row is added, and that one gets the other half. The row must
    // exist before its button can be tapped, so the order is fixed.
    test::click(w, test::waitForItem(w, "splitSwitch"));
    test::click(w, test::waitForItem(w, "splitHalf_0"));
    test::click(w, test::waitForItem(w, "splitAdd"));
    test::click(w, test::waitForItem(w, "splitHalf_1"));
    auto *split = test::childOf<CheckoutSplitPart>(w, "checkoutScreen");
    ASSERT_TRUE(split);
    // The second payment is switched to card, so that the rows differ. The check of the spoken
    // method below counts on it.
    split->setMethod(1, "/payment/card");
    ASSERT_TRUE(test::waitUntil([&] { return split->isValid(); }));
    shoot(w, "checkout-split");
    // A screen reader tells the split editor's rows apart by their names.
    QStringList names;
    // Collects the names kind by kind and, within a kind, row by row: both method boxes, both
    // amounts, both halves, both delete buttons. The expected list of eight follows the same
    // order, so a new control has to be put in at the same place in both.
    for (const char *control : {"splitMethod_", "splitAmount_", "splitHalf_", "splitDelete_"}) {
        for (const char *row : {"0", "1"}) {
            const QString name = QLatin1String(control) + QLatin1String(row);
            QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(test::findItem(w, name));
            ASSERT_TRUE(heard) << name.toStdString();
            names << heard->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(names, QStringList({"Zahlungsart, Zahlung 1", "Zahlungsart, Zahlung 2", "Betrag, Zahlung 1", "Betrag, Zahlung 2",
                                  "50 Prozent, Zahlung 1", "50 Prozent, Zahlung 2", "Zahlung 1 entfernen",
                                  "Zahlung 2 entfernen"}));
    // Each row tells the method chosen in it, and the split switch is heard as on.
    QAccessibleInterface *secondMethod = QAccessible::queryAccessibleInterface(test::findItem(w, "splitMethod_1"));
    QAccessibleInterface *splitSwitch = QAccessible::queryAccessibleInterface(test::findItem(w, "splitSwitch"));
    ASSERT_TRUE(secondMethod && splitSwitch);
    // Two checks of one text. The first ties what is heard to what is painted, and the second pins
    // it to the method set above, so that two equal but wrong texts do not pass.
    EXPECT_EQ(secondMethod->text(QAccessible::Description), test::propertyOf(test::findItem(w, "splitMethod_1"), "displayText").toString());
    EXPECT_EQ(secondMethod->text(QAccessible::Description), "Karte");
    EXPECT_TRUE(splitSwitch->state().checked);
    // Its drop-down opens named as the row's box, not after the first method.
    test::click(w, test::findItem(w, "splitMethod_0"));
    // True when exactly one popup is in the tree and its name is that of the first row's box.
    const auto methodList = [&] {
        const QStringList popups = test::popupsInAccessibilityTree(w);
        return popups.size() == 1 && popups[0].endsWith(QLatin1String(" 'Zahlungsart, Zahlung 1'"));
    };
    // The tree catches up a little after the list has opened, hence the wait. On failure the
    // popups that were really found are printed.
    EXPECT_TRUE(test::waitUntil(methodList)) << test::popupsInAccessibilityTree(w).join(u'|').toStdString();
    QTest::keyClick(w, Qt::Key_Escape);
    // The list has to be out of the tree before the window is resized and measured.
    ASSERT_TRUE(test::waitUntil([&] { return test::popupsInAccessibilityTree(w).isEmpty(); }));

    // The split editor in the wide layout at 1280×800: its rows, the
    // customer and the receipt buttons each in view, none over another.
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "checkoutWide"));
    ASSERT_TRUE(test::waitUntilStill(w));
    EXPECT_EQ(test::layoutFaults("checkout-split-wide", test::findItem(w, "checkoutWide"), w), QStringList{});
    // The dialog's coroutine ends when the dialog is answered, and the test itself has to answer
    // it. Awaiting it here would wait for ever, so it runs detached. The state goes in as a
    // parameter and not as a capture: a coroutine keeps its parameters, while the captures die
    // with the temporary lambda at the end of this statement.
    runDetached([](CheckoutScreenState *s) -> QCoro::Task<void> { co_await s->showTipDialog(s->core().amountDue()); }(state));
    test::click(w, test::waitForItem(w, "tipSuggestion_1"));
    ASSERT_TRUE(test::waitForItem(w, "tipConfirm"));
    shoot(w, "tip-dialog");
    // Looks at the whole window but keeps only findings that name the tip dialog, leaving out the
    // page dimmed behind it.
    EXPECT_EQ(test::lowContrastTexts("tip-dialog", w->contentItem(), w).filter("in TipDialog"), QStringList{});
    // Answers the dialog, which lets the detached coroutine above come to its end.
    test::click(w, test::waitForItem(w, "tipCancel"));
}

// The checkout with a 10 % discount and a customer (wide), the customer
// dialog, the compact bill (narrow) and the success view.
TEST_P(Screenshots, CheckoutDiscountCustomer)
{
    putDinnerOnTable(context().cartService(), "106");

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    auto *state = openCheckout(w, "106");
    ASSERT_TRUE(state);
    // The page is up before its cart and payment methods are. Waiting until it can be paid makes
    // sure that the discount is given on a loaded bill.
    ASSERT_TRUE(test::waitUntil([&] { return state->view() == CheckoutScreenState::View::Checkout && state->canPay(); }));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::waitForItem(w, "discountChip"));
    test::click(w, test::waitForItem(w, "discountQuick_10"));
    ASSERT_TRUE(test::waitForItem(w, "discountSummary"));
    test::click(w, test::waitForItem(w, "customerButton"));
    ASSERT_TRUE(test::waitForItem(w, "customerEntry_0", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "checkout-customer-dialog");
    test::click(w, test::findItem(w, "customerNew"));
    ASSERT_TRUE(test::waitForItem(w, "newCustomerFirstName"));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "checkout-new-customer");
    test::click(w, test::findItem(w, "newCustomerClose"));
    // The form may be destroyed or only hidden once closed, and either counts as gone. The
    // customer list beneath it can be clicked after that.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *form = test::findItem(w, "newCustomerFirstName");
        return !form || !form->isVisible();
    }));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, "customerEntry_0"));
    auto *customers = test::childOf<CheckoutCustomerPart>(w, "checkoutScreen");
    ASSERT_TRUE(customers);
    // The choice arrives at the part after the click, so the test waits for the id and not for a
    // change on the screen.
    ASSERT_TRUE(test::waitUntil([&] { return !customers->selectedId().isEmpty(); }));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "checkout-discount-customer");

    w->resize(600, 900);
    ASSERT_TRUE(test::waitForItem(w, "receiptPreviewCompact"));
    shoot(w, "checkout-compact");

    w->resize(1280, 800);
    // The success page is reached by writing the result into the state. No payment is made, and
    // the invoice number and total are made up for the picture.
    state->core().state.completedOrder = QJsonObject{{"invoiceNumber", "RE-2026-0042"}, {"total", 48.51}};
    state->core().state.paymentComplete = true;
    // Writing the fields tells nobody. This call announces the new state to the page, so it has to
    // follow both assignments.
    state->core().changed();
    ASSERT_TRUE(test::waitForItem(w, "successToMap"));
    shoot(w, "checkout-success");
}

// A table paid in cash: the receipt as the printer on the branch prints it
// (paper has no theme), and the QR page of a table paid with "QR Code".
TEST_P(Screenshots, Paying)
{
    sim::PrinterSimulator printer;
    // Port 0 lets the system pick a free one. The real number is known only after listen(), which
    // is why the branch gets its printer afterwards.
    ASSERT_TRUE(printer.listen(0));
    // Reads the branch as stored, changes the printer alone and writes it back, so the rest of the
    // branch stays as seeded. This happens before the app starts and loads it.
    QJsonObject branch = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM branches WHERE id = '/branch/1'"));
    branch.insert("printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    dev::exec(server().db(), "UPDATE branches SET data = ? WHERE id = '/branch/1'", {dev::jsonText(branch)});
    putDinnerOnTable(context().cartService(), "106");
    putDinnerOnTable(context().cartService(), "107");

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    test::waitUntil([&] { return router().location() == "/map/1"; });
    // Taps once the checkout has loaded its cart and methods.
    auto pay = [&](const QString &seat, const char *button) {
        // Used for both tables. While pages change, the checkout of the first table can still be
        // found, so the condition below also compares the seat. Without that the second call could
        // tap the button of the page that is leaving.
        router().push("/checkout/1/1/1/" + seat);
        ASSERT_TRUE(test::waitUntil([&] {
            auto *page = test::findItem(w, "checkoutScreen");
            auto *state = page ? qobject_cast<CheckoutScreenState *>(page->property("screenState").value<QObject *>()) : nullptr;
            return state && state->seatId() == seat && state->view() == CheckoutScreenState::View::Checkout && state->canPay();
        }));
        ASSERT_TRUE(test::waitUntilStill(w));
        test::click(w, test::waitForItem(w, button));
    };
    pay("106", "payPrint");
    // The receipt goes over the network to the simulator after the payment, so its arrival is
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !printer.jobs().isEmpty(); }));
    if (QString::fromLatin1(GetParam()) == "Light")
        ASSERT_TRUE(printer.jobs().first().image.save(m_dir + "/checkout-receipt.png"));

    // The app returns to the map by itself after a printed receipt. The second checkout is opened
    // from there.
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    pay("107", "payQr");
    // Paying by this button ends on a page with the code, which stays until it is confirmed. That
    // is why no return to the map is awaited.
    ASSERT_TRUE(test::waitForItem(w, "checkoutQrDone", 15s));
    shoot(w, "checkout-qr");
    // The printer simulator is a local and goes when the test ends. Waiting for the controller to
    // finish keeps it alive for as long as work is under way.
    test::await(context().paymentController().whenIdle());
}

// A card payment on the terminal simulator: the processing view with the
// terminal's status, the approved sale whose booking failed, the card
// receipt as the printer simulator renders it, and a sale whose answer the
// till could not read, held until the waiter has checked the terminal.
TEST_P(Screenshots, CardPayment)
{
    // Terminal and printer are played by simulators on free ports. Both are locals, so each
    // payment below is followed by a wait for the controller to be idle.
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen(0));
    sim::PrinterSimulator printer;
    ASSERT_TRUE(printer.listen(0));
    QSqlDatabase &db = server().db();
    QJsonObject zvt = dev::jsonObject(dev::scalar(db, "SELECT data FROM zvt_settings WHERE vendor = 'generic'"));
    // Only the port changes in the stored terminal settings; the other values remain those of the
    // seed.
    zvt.insert("port", terminal.port());
    dev::exec(db, "UPDATE zvt_settings SET data = ? WHERE vendor = 'generic'", {dev::jsonText(zvt)});
    QJsonObject branch = dev::jsonObject(dev::scalar(db, "SELECT data FROM branches WHERE id = '/branch/1'"));
    branch.insert("printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", printer.port()}, {"model", "tm-m30"}});
    dev::exec(db, "UPDATE branches SET data = ? WHERE id = '/branch/1'", {dev::jsonText(branch)});

    auto &carts = context().cartService();
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/106"), QString("/staff/1"), QString("Anna Berger")));
    CartItem line;
    line.productId = "/product/schnitzel";
    line.productName = "Wiener Schnitzel";
    line.quantity = 2;
    line.price = 16.9;
    line.tax = 10.0;
    // Both portions count as printed, so the kitchen gets nothing. The bill is 2 × 16.90 = 33.80.
    line.printedQuantity = 2;
    test::await(carts.updateCart(id, {line}, QString("checkout")));

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    auto *state = openCheckout(w, "106");
    ASSERT_TRUE(state);
    auto *methods = test::childOf<CheckoutPaymentMethodsPart>(w, "checkoutScreen");
    ASSERT_TRUE(methods);
    methods->select("/payment/card");

    // The terminal takes its time; the booking is refused once.
    terminal.queueBehaviour(*sim::ZvtSimBehaviour::parse("late=2500"));
    // The refusal concerns the booking on the server and not the card. The terminal approves the
    // sale, and the till is left with money taken and no invoice. The reply is given once, so the
    // next attempt goes through.
    server().injectReply("POST", "/api/cart/checkout", dev::DevReply::error(409, "Zahlungsart gesperrt"), 1);
    state->processPayment("print");
    // The question about a tip comes before the terminal is addressed, and the payment waits for
    // the answer.
    test::click(w, test::waitForItem(w, "tipNone"));
    // Catches a status that holds only while the terminal is still working. The late answer queued
    // above leaves time to take the picture.
    ASSERT_TRUE(test::waitUntil([&] { return state->processingStatus().endsWith("Zahlung wird gestartet..."); }));
    shoot(w, "checkout-card-terminal");
    ASSERT_TRUE(test::waitUntil([&] { return state->cardBookingOpen(); }));
    ASSERT_TRUE(test::waitForItem(w, "checkoutRebook"));
    shoot(w, "checkout-card-rebook");

    // Books the approved sale again, without a second card payment. The refusal has been used up,
    // so this time the invoice is made and its receipt printed. Exactly one job also shows that
    // the refused attempt printed nothing.
    test::click(w, test::waitForItem(w, "checkoutRebook"));
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    const QString theme = QString::fromLatin1(GetParam()).toLower();
    if (theme == "light")
        ASSERT_TRUE(printer.jobs().first().image.save(m_dir + "/card-receipt.png"));
    test::await(context().paymentController().whenIdle());

    // A second table for the unclear sale, with the same line as the first.
    const QString held = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/107"), QString("/staff/1"), QString("Anna Berger")));
    test::await(carts.updateCart(held, {line}, QString("checkout")));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    router().push("/checkout/1/1/1/107");
    QQuickItem *page = nullptr;
    // `state` and `methods` still point into the first checkout, which is gone. Both are fetched
    // again from the new page, and the seat is compared so that the old page is not taken for it.
    ASSERT_TRUE(test::waitUntil([&] {
        page = test::findItem(w, "checkoutScreen");
        state = page ? qobject_cast<CheckoutScreenState *>(page->property("screenState").value<QObject *>()) : nullptr;
        return state && state->seatId() == "107" && state->view() == CheckoutScreenState::View::Checkout && state->canPay();
    }));
    methods = page->findChild<CheckoutPaymentMethodsPart *>();
    ASSERT_TRUE(methods);
    methods->select("/payment/card");
    // The approval comes, its completion does not (the link breaks).
    terminal.queueBehaviour(*sim::ZvtSimBehaviour::parse("close-after-status"));
    state->processPayment("print");
    test::click(w, test::waitForItem(w, "tipNone"));
    // Two flags tell the cases apart. After the refused booking it was enough that a booking was
    // open. Here the sale itself is unclear too, and the page offers the choice that the card was
    // not charged.
    ASSERT_TRUE(test::waitUntil([&] { return state->cardBookingOpen() && state->cardSaleUnclear(); }));
    ASSERT_TRUE(test::waitForItem(w, "checkoutCardNotCharged"));
    // Without its completion the approval's receipt number is named, not
    // filled in: the waiter types it from the terminal's slip.
    QQuickItem *number = test::waitForItem(w, "checkoutCardReceiptNumber");
    ASSERT_TRUE(number);
    ASSERT_FALSE(terminal.journal().empty()) << "the terminal simulator journaled nothing";
    // The number comes from the terminal's own record, standing in for the slip that the waiter
    // would read it from.
    const QString receipt = QString::number(terminal.journal().last().receiptNumber);
    // The field must start empty although the till knows a number, while the status text names it.
    // Filling it in would let the waiter confirm without looking at the terminal.
    EXPECT_EQ(number->property("text").toString(), QString());
    EXPECT_TRUE(state->processingStatus().contains(unconfirmedReceiptText(receipt.toInt())));
    shoot(w, "checkout-card-unclear");
    // The count is taken before the booking, so the check further down proves that the held sale
    // ends in exactly one invoice.
    const int booked = dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt();
    test::typeInto(w, number, receipt);
    test::click(w, test::waitForItem(w, "checkoutRebook"));
    ASSERT_TRUE(test::waitUntil([&] { return state->view() == CheckoutScreenState::View::Success; }));
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), booked + 1);
    test::await(context().paymentController().whenIdle());
}

// The day closing: a closed day with every kind of figure in the history,
// the next day's open figures, the creation dialog and the stored closing.
TEST_P(Screenshots, DayClosing)
{
    using test::line;
    AppContext &ctx = context();
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    // Sends one request and gives back the answer as an object. Later steps need ids and codes
    // from it, so the requests have to run one after the other.
    const auto post = [&](const QString &path, const QJsonObject &body) {
        return test::await(ctx.apiClient().post(path, body)).object();
    };
    // From here to the closing, each sale adds another kind of figure: food and drinks at two tax
    // rates, a card payment with a tip, a cancelled invoice, a voucher sold, a voucher redeemed
    // and a breakage booking.
    test::book(ctx, "103", {line("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10), line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    CheckoutRequest card = test::paidWith("/payment/card");
    card.tipAmount = 3.0;
    test::book(ctx, "104", {line("/product/burger", "Hausburger", 2, 14.5, 10), line("/product/cola", "Cola 0,33 l", 2, 4.2, 20)}, card);
    const QJsonObject wrong = test::book(ctx, "105", {line("/product/bier", "Bier 0,5 l", 1, 4.9, 20)});
    // Cancels the invoice just made, by the id that came back with it.
    post("/api/pos/orders/cancel", {{"orderId", wrong.value("id")}, {"reason", "Falsch boniert"}});
    const QJsonObject voucher = post("/api/pos/voucher/sell", {{"type", "value"}, {"amount", 25.0}, {"paymentId", "/payment/cash"},
                                                               {"branchId", "/branch/1"}, {"staffId", "/staff/1"},
                                                               {"staffName", "Anna Berger"}, {"customerName", QJsonValue::Null},
                                                               {"customerEmail", QJsonValue::Null}});
    const QJsonObject paidByVoucher = test::book(ctx, "106", {line("/product/kaiserschmarrn", "Kaiserschmarrn", 2, 8.9, 10)});
    // Pays 10.00 of the bill with the voucher of 25.00 sold above, so part of the voucher remains.
    // The order total is the 2 × 8.90 = 17.80 booked one step earlier, and the two have to match
    // if either is changed.
    post("/api/pos/voucher/redeem", {{"code", voucher.value("code")}, {"orderId", paidByVoucher.value("id")},
                                     {"amountUsed", 10.0}, {"orderTotal", 17.8}, {"staffId", "/staff/1"},
                                     {"staffName", "Anna Berger"}});
    test::book(ctx, "special-bruch-1", {line("/product/veltliner", "Grüner Veltliner 1/8", 2, 4.2, 20)}, test::paidWith("none"));
    // Closes the day. What was booked before this call belongs to the stored closing. The two
    // sales after it are the open figures of the next one, so moving a line across this call moves
    // it between the pictures.
    post("/api/pos/turnover/create", {{"date", test::today()}, {"branchId", "1"}, {"staffId", "user-1"},
                                      {"staffName", "Dana Demo"}, {"isAutomated", false}});
    test::book(ctx, "107", {line("/product/tomatensuppe", "Tomatensuppe", 2, 5.9, 10)});
    test::book(ctx, "108", {line("/product/veltliner", "Grüner Veltliner 1/8", 3, 4.2, 20)}, test::paidWith("/payment/card"));

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().go("/closing/1");
    ASSERT_TRUE(test::waitForItem(w, "closingHistoryCard", 15s));
    // The button is there before the open figures have loaded and becomes usable with them, so
    // both are asked for.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *create = test::findItem(w, "closingCreateButton");
        return create && create->isEnabled();
    }));
    // Parks the pointer at the lower edge of the window, so that nothing in the picture is shown
    // as hovered or with a tooltip.
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "closing");
    test::click(w, test::findItem(w, "closingCreateButton"));
    ASSERT_TRUE(test::waitForItem(w, "closingCreatePrint"));
    shoot(w, "closing-dialog");
    // Leaves the dialog without creating a closing, so the history still holds the one made above.
    test::click(w, test::findItem(w, "closingCreateCancel"));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, "closingHistoryCard"));
    ASSERT_TRUE(test::waitForItem(w, "closingRevenue", 15s));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "closing-detail");
}

// The warehouse pages one after the other: hub, stock with its scan sheet, label, article search
// and article form. Nothing is saved on the way; the quantity typed on the stock page is there for
// the picture only.
TEST_P(Screenshots, Warehouse)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    // `name` once its page or sheet has finished fading in.
    const auto settled = [&](const char *name) { return test::waitForSettledItem(w, name, 15s); };
    // Types into the field and finishes with Return, the way a hand scanner ends a code.
    const auto enter = [&](const char *field, const QString &text) {
        test::typeInto(w, settled(field), text);
        QTest::keyClick(w, Qt::Key_Return);
    };
    router().go("/warehouse/1");
    ASSERT_TRUE(settled("warehouseTile_stock"));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "warehouse-hub");

    // Pushed on top of the hub. Before each further page the test goes back to the hub, so that
    // the pages do not pile up on one another.
    router().push("/warehouse/1/stock");
    test::click(w, settled("stockScanButton"));
    ASSERT_TRUE(settled("scanManualInput"));
    QTest::mouseMove(w, QPoint(640, 100));
    shoot(w, "warehouse-scan-sheet");
    enter("scanManualInput", "9001234000017");
    // Waits until the sheet has left the item tree, since while it fades out it still covers the
    // buttons needed next.
    ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "scanManualInput"); }));
    test::click(w, settled("stockMode_receive"));
    test::typeInto(w, settled("stockQuantityField"), "24");
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "warehouse-stock");

    router().go("/warehouse/1");
    router().push("/warehouse/1/label");
    enter("labelCodeField", "9001234000017");
    ASSERT_TRUE(settled("labelArticleCard"));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "warehouse-label");

    router().go("/warehouse/1");
    router().push("/warehouse/1/edit-picker");
    // Typing alone brings the hits here, so there is no Return as in the fields before.
    test::typeInto(w, settled("pickerSearchField"), "F-200");
    ASSERT_TRUE(settled("pickerHit"));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "warehouse-picker");

    test::click(w, settled("pickerHit"));
    // The form is shown before the article has loaded. Its name being filled in is the sign that
    // the data has arrived.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *name = test::findItem(w, "articleField_name");
        return name && test::isShown(name) && !name->property("text").toString().isEmpty();
    }));
    settled("articleField_name");
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "warehouse-article-form");
}

// The checkout's voucher section with a value voucher applied, and the
// voucher sale on the voucher-sale seat.
TEST_P(Screenshots, Vouchers)
{
    // The table gets its dinner first, because a voucher is applied to a bill.
    putDinnerOnTable(context().cartService(), "107");
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    auto *state = openCheckout(w, "107");
    ASSERT_TRUE(state);
    auto *vouchers = test::childOf<CheckoutVouchersPart>(w, "checkoutScreen");
    ASSERT_TRUE(vouchers);
    // Opens the voucher section. A quick voucher in it shows that the list has come from the
    // server, and only then is a code entered.
    vouchers->tapChip();
    ASSERT_TRUE(test::waitForItem(w, "quickVoucher:ZEHN", 15s));
    vouchers->setCodeText("GUTSCHEIN50");
    // The check runs on the server, so the result is waited for and not read straight away.
    vouchers->validate();
    ASSERT_TRUE(test::waitUntil([&] { return vouchers->isApplied(); }));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "checkout-voucher");

    // The same kind of address as a table's order page, but this seat sells vouchers, so its
    // payment choice is what appears.
    router().go("/order/1/special-voucher-1");
    ASSERT_TRUE(test::waitForItem(w, "voucherPayment:/payment/cash", 15s));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "voucher-sale");
}

// The two values are handed to Qt as they stand in SetUp(), so they must be names that the
// Material style knows. GoogleTest puts tests and values together when it starts, so the tests
// written below this line run in both themes as well.
INSTANTIATE_TEST_SUITE_P(Themes, Screenshots, ::testing::Values("Light", "Dark"));

// The invoice history: the list, one invoice in detail (wide and narrow),
// the cancel and the change-of-method dialogs.
TEST_P(Screenshots, InvoiceHistory)
{
    using test::line;
    AppContext &ctx = context();
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    // Four invoices: a cash sale, one by card with a tip, one that is cancelled, and one with a
    // note on a line. The last is the one opened in detail.
    test::book(ctx, "103", {line("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10), line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    CheckoutRequest card = test::paidWith("/payment/card");
    card.tipAmount = 3.0;
    test::book(ctx, "104", {line("/product/burger", "Hausburger", 2, 14.5, 10), line("/product/cola", "Cola 0,33 l", 2, 4.2, 20)}, card);
    const QJsonObject wrong = test::book(ctx, "105", {line("/product/bier", "Bier 0,5 l", 1, 4.9, 20)});
    test::await(ctx.apiClient().post("/api/pos/orders/cancel", QJsonObject{{"orderId", wrong.value("id")}, {"reason", "Falsch boniert"}}));
    // A line with a note: the note reads on the card in both themes.
    CartItem sweet = line("/product/kaiserschmarrn", "Kaiserschmarrn", 2, 8.9, 10);
    sweet.notes = QStringLiteral("ohne Rosinen");
    const QJsonObject shown = test::book(ctx, "106", {sweet, line("/product/veltliner", "Grüner Veltliner 1/8", 3, 4.2, 20)});

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().go("/orders/1");
    // The card is found by the number the server gave to the last invoice, so the test does not
    // depend on how many there were before.
    const QString card106 = "ordersCard_R-" + shown.value("invoiceNumber").toString();
    ASSERT_TRUE(test::waitForItem(w, card106, 15s));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "orders");
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, card106));
    ASSERT_TRUE(test::waitForItem(w, "ordersPrintReceipt"));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "orders-detail-wide");
    // The invoice's actions and its total in view at 1280×800 without scrolling.
    EXPECT_EQ(test::layoutFaults("orders-detail-wide", test::findItem(w, "ordersSummaryCard"), w), QStringList{});
    EXPECT_EQ(test::textsOutOfView("orders-detail-wide", test::findItem(w, "ordersSummaryCard"), w, {"Gesamt"}),
              QStringList{});
    QQuickItem *note = test::findItem(w, "orderItemNote");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->property("text").toString(), "ohne Rosinen");
    test::click(w, test::findItem(w, "ordersCancel"));
    // A reason is picked for the picture, but the dialog is then left without cancelling. The
    // invoice stays valid, which the change of method below needs.
    test::click(w, test::waitForItem(w, "ordersCancelReason2"));
    shoot(w, "orders-cancel-dialog");
    test::click(w, test::findItem(w, "ordersCancelAbort"));
    ASSERT_TRUE(test::waitUntilStill(w));
    auto *state = test::childOf<InvoiceDetailPart>(w, "ordersScreen", "invoiceDetail");
    ASSERT_TRUE(state);
    // Asked twice on purpose. The payment methods may not have been loaded at the first request,
    // so the test waits until they are there and asks again, now with the dialog able to open.
    state->requestChangePayment();
    ASSERT_TRUE(test::waitUntil([&] { return ctx.orderPaymentMethodsProvider().value().has_value(); }));
    state->requestChangePayment();
    ASSERT_TRUE(test::waitForItem(w, "ordersChangeConfirm"));
    shoot(w, "orders-change-dialog");
    test::click(w, test::findItem(w, "ordersChangeAbort"));
    ASSERT_TRUE(test::waitUntilStill(w));
    w->resize(600, 900);
    ASSERT_TRUE(test::waitForItem(w, "ordersNarrowDetail"));
    shoot(w, "orders-detail-narrow");
}


// The settings screen: the printer tab with the local network printer, the
// payment tab with the ZVT terminal and the mapping, the device tab with a
// reader log and an update check.
TEST_P(Screenshots, Settings)
{
    // Set before the app starts: the till uses its own printer and not the one from the server, so
    // the printer tab shows the address fields filled.
    prefs().setBool("use_backend_printer_settings", false);
    prefs().setString("printer_ip", "127.0.0.1");
    prefs().setInt("printer_port", 9100);
    prefs().setBool("cash_drawer_enabled", true);
    // Takes a copy of the current configuration, changes the version in it and installs a new
    // service, all before the app starts and could ask for updates with the old one.
    AppUpdateConfig installed = context().appUpdateService().config();
    installed.currentVersion = "v0.2.0";  // the newest: no update dialog
    context().setAppUpdateService(new AppUpdateService(context().network(), installed));
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().push("/settings");
    QQuickItem *page = test::waitForItem(w, "settingsScreen", 15s);
    ASSERT_TRUE(page);
    auto *settings = qobject_cast<UnifiedSettingsScreenState *>(page->property("screenState").value<QObject *>());
    // Both the stored configuration and the search for USB printers arrive on their own time.
    // Taking the picture earlier would show a tab that is still loading.
    ASSERT_TRUE(test::waitUntil([&] { return settings->printer()->configLoaded() && !settings->printer()->usbScanRunning(); }));
    shoot(w, "settings-printer");
    test::click(w, test::findItem(w, "settingsTab1"));
    ASSERT_TRUE(test::waitForItem(w, "zvtFunctions_zvt", 15s));
    shoot(w, "settings-payment");
    test::click(w, test::findItem(w, "settingsTab2"));
    ASSERT_TRUE(test::waitForItem(w, "readerTest"));
    // A fixed time of day, so the log lines look the same on each run. It has to be set before the
    // first line is added.
    settings->device()->setTimeOfDay([] { return QStringLiteral("9:41 AM"); });
    settings->device()->appendLog("Verfügbare Ports: /dev/ttyS0");
    settings->device()->appendLog("Stift erkannt: 1234 -> Anna Berger");
    settings->device()->checkForUpdate();
    // The status begins with "Suche" while the check is running, so any other beginning means that
    // a result is there.
    ASSERT_TRUE(test::waitUntil([&] { return !settings->device()->updateStatus().startsWith("Suche"); }));
    ASSERT_TRUE(test::waitUntilStill(w));
    shoot(w, "settings-device");
}


// The kitchen monitor in a lunch rush (orders of several ages at both
// stations), under the "Bar" filter, with nothing left to do, and switched
// off for a branch that prints only.
TEST_P(Screenshots, KitchenMonitor)
{
    test::recordSounds(context());
    test::seedMonitorRush(server());
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    // A larger window than in the other tests, for several order cards side by side. Pointer
    // positions here follow this size.
    w->resize(1400, 860);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().go("/monitor/1");
    ASSERT_TRUE(test::waitForItem(w, "monitorCard", 15s));
    QTest::mouseMove(w, QPoint(700, 855));
    shoot(w, "monitor");
    // The station headings and the age of each order read on their cards.
    for (QQuickItem *card : test::findItem(w, "monitorCard")->parentItem()->childItems())
        EXPECT_EQ(test::lowContrastTexts("monitor", card, w), QStringList{});
    test::click(w, test::findItem(w, "monitorChip_bar"));
    shoot(w, "monitor-bar");
    // Completes all carts directly in the database. The app learns nothing of a change made this
    // way, so its map data is dropped by hand in the next step to make it load again.
    dev::exec(server().db(), "UPDATE carts SET status = 'completed'");
    context().mapDataProvider(BranchId::from(u"1")).invalidate();
    ASSERT_TRUE(test::waitForItem(w, "monitorEmpty", 15s));
    QTest::mouseMove(w, QPoint(700, 855));
    shoot(w, "monitor-empty");
    // Here too the change is made on the server behind the app's back, and the settings have to be
    // dropped before the page can notice that the branch prints only.
    test::setBranch1Printers(server(), std::nullopt, std::nullopt, QStringLiteral("printer-only"));
    context().posSettingsProvider().invalidate();
    ASSERT_TRUE(test::waitForItem(w, "monitorOff", 15s));
    shoot(w, "monitor-off");
}


// Interim closings: two closings in the history, then the staff dialog.
TEST_P(Screenshots, InterimClosing)
{
    using test::line;
    AppContext &ctx = context();
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    // Books one cash sale of two portions for the given waiter. A tip of 0 leaves the field unset
    // and does not send a zero.
    const auto bookBy = [&](const char *staff, const char *seat, double price, double tip) {
        CheckoutRequest pay = test::paidWith("/payment/cash");
        pay.checkoutStaffId = QString(staff);
        if (tip > 0)
            pay.tipAmount = tip;
        test::book(ctx, seat, {line("/product/schnitzel", "Wiener Schnitzel", 2, price, 10)}, pay);
    };
    // One sale for each waiter, 2 × 16.90 with a tip of 2.00 and 2 × 14.50 without. Both come
    // before the closings, which sum up what their waiter has sold so far.
    bookBy("/staff/1", "103", 16.9, 2.0);
    bookBy("/staff/2", "104", 14.5, 0);
    const auto close = [&](const QJsonArray &ids, const QJsonArray &names) {
        test::await(ctx.apiClient().post("/api/pos/shift-closure/create",
                                         QJsonObject{{"date", test::today()}, {"branchId", "1"}, {"staffIds", ids},
                                                     {"staffNames", names}, {"createdByStaffId", "user-1"},
                                                     {"createdByStaffName", "Dana Demo"}}));
    };
    // One closing per waiter, so the history shows two cards and not one for both.
    close({"/staff/1"}, {"Anna Berger"});
    close({"/staff/2"}, {"Max Müller"});

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().go("/shift-closure/1");
    ASSERT_TRUE(test::waitForItem(w, "shiftClosureCard", 15s));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "interim-closing");
    test::click(w, test::findItem(w, "shiftClosureCreate"));
    QQuickItem *row = test::waitForItem(w, "shiftClosureStaffRow", 15s);
    ASSERT_TRUE(row);
    // Anna Berger ticked: a screen reader hears her row as ticked.
    if (!row->property("checked").toBool())
        test::click(w, row);
    // The row is looked up again in each round, because the list may be rebuilt after the tap and
    // the earlier pointer would then be stale.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *r = test::findItem(w, "shiftClosureStaffRow");
        return r && r->property("checked").toBool();
    }));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(test::findItem(w, "shiftClosureStaffRow"))->state().checked);
    shoot(w, "interim-closing-dialog");
    // Leaves the dialog without making a third closing.
    test::click(w, test::findItem(w, "shiftClosureCancel"));
}

// Expenses: the PIN panel, then the filled form with a receipt photo.
TEST_P(Screenshots, Expenses)
{
    // Holds the photo until the test ends and removes it then. The picker only gets the path, so
    // the directory must outlive the form that shows the picture.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A receipt as a camera would see it.
    QImage receipt(900, 1200, QImage::Format_RGB32);
    // A new QImage has undefined contents, so it is filled with a paper tone before anything is
    // drawn.
    receipt.fill(QColor(0xF2, 0xEE, 0xE3));
    {
        // The painter gets a block of its own, because it has to be finished before the image is
        // saved below.
        QPainter p(&receipt);
        p.setPen(Qt::black);
        p.setFont(QFont("DejaVu Sans Mono", 28));
        // Baseline of the first row. With 60 pixels per row the six rows end at 420, well inside
        // the height of 1200.
        int y = 120;
        for (const char *row : {"GROSSMARKT WIEN", "", "Mineralwasser 24x0,5l", "      12,50 EUR", "", "SUMME 12,50 EUR"}) {
            p.drawText(80, y, QString::fromUtf8(row));
            y += 60;
        }
    }
    const QString photo = dir.filePath("beleg.png");
    ASSERT_TRUE(receipt.save(photo));
    auto picker = std::make_unique<test::RecordingImagePicker>();
    // The answer is queued while the test still holds the picker. After the move below the pointer
    // is empty.
    picker->answers << test::RecordingImagePicker::file(photo);
    context().setImagePicker(std::move(picker));

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().go("/expenses/1");
    ASSERT_TRUE(test::waitForItem(w, "expensesPinButton", 15s));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "expenses-pin");

    // Answers the request for a PIN in code, so the PIN dialog needs no tapping. It has to be
    // connected before the button is clicked, or the request would go by unanswered.
    QObject::connect(&m_shell->scope(), &AppScope::pinEntryRequested, &m_shell->scope(), [](PinEntry *entry) {
        for (const char *digit : {"1", "1", "1", "1"})
            entry->addDigit(digit);
    });
    test::click(w, test::findItem(w, "expensesPinButton"));
    ASSERT_TRUE(test::waitForItem(w, "expensesDescription", 15s));
    QObject *form = test::propertyOf(test::findItem(w, "expensesScreen"), "screenState").value<QObject *>();
    ASSERT_TRUE(form);
    form->setProperty("description", "Mineralwasser 24x0,5l");
    form->setProperty("amount", "12,50");
    form->setProperty("supplier", "Großmarkt Wien");
    QMetaObject::invokeMethod(form, "pickImage");  // "Aus Galerie"
    // The button for removing a photo exists once there is one, so it tells that the picked file
    // has arrived in the form.
    ASSERT_TRUE(test::waitForItem(w, "expensesRemovePhoto", 15s));
    QQuickItem *flick = test::findItem(w, "expensesFlick");
    ASSERT_TRUE(flick);
    ASSERT_TRUE(test::waitUntilStill(w));
    // Scrolls to the very end, where the photo is: content 1100 high in a view of 700 gives an
    // offset of 400.
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "expenses-form");
}

// The customer-card sheet over the kiosk page: a staff card looked up, with
// the bonus preview of a top-up.
TEST_P(Screenshots, CardSheet)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    // Branch 3 is the kiosk, and its start page has the entry that opens the card sheet.
    router().go("/map/3");
    auto *entry = test::waitForItem(w, "kioskEntryTopUp", 15s);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, entry);
    ASSERT_TRUE(test::waitForItem(w, "cardScanButton", 15s));
    QQuickItem *sheet = test::findItem(w, "cardTopUpScreen");
    ASSERT_TRUE(sheet);
    // The sheet is driven through two helpers, one for finding the card and one for the booking. A
    // wrong property name would give null here, so both are asserted.
    QObject *lookup = sheet->property("cardLookup").value<QObject *>();
    QObject *action = sheet->property("cardAction").value<QObject *>();
    ASSERT_TRUE(lookup && action);
    lookup->setProperty("cardNumberInput", "900100200");
    QMetaObject::invokeMethod(lookup, "lookup");
    // The card is looked up on the server. The amount goes in after it is known, as the bonus
    // preview depends on both. Nothing is booked.
    ASSERT_TRUE(test::waitUntil([&] { return lookup->property("known").toBool(); }));
    action->setProperty("amountInput", "25");
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "card-sheet");
}

// Supplier invoices: two pages from the gallery on the capture screen, then
// the review of what recognition made of them.
TEST_P(Screenshots, SupplierInvoices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto picker = std::make_unique<test::RecordingImagePicker>();
    // One answer with all the sample pages, so a single visit to the gallery brings them in
    // together. The files lie in the temporary directory, which has to last until recognition has
    // read them.
    picker->answers << test::RecordingImagePicker::files(dev::writeSampleInvoicePages(dir.path()));
    context().setImagePicker(std::move(picker));
    // Set before recognition is started further down, so that the polling for its result already
    // uses this timing.
    invoiceServiceProvider(context()).setPollTiming(100ms, 30s);

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().go("/expenses/1");
    ASSERT_TRUE(test::waitForItem(w, "expensesScanInvoice", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));  // the page's transition has ended
    test::click(w, test::findItem(w, "expensesScanInvoice"));
    ASSERT_TRUE(test::waitForItem(w, "invoiceCaptureGalleryEmpty", 15s));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, "invoiceCaptureGalleryEmpty"));
    ASSERT_TRUE(test::waitForItem(w, "invoicePageRemove1", 15s));
    QTest::mouseMove(w, QPoint(640, 790));
    ASSERT_TRUE(test::waitUntilGone(w, "toast"));  // the toast has faded
    shoot(w, "invoice-capture");

    test::click(w, test::findItem(w, "invoiceCaptureStart"));
    // The review page is up while recognition still works. The picture waits for the status that
    // says it is ready to be checked, and for that status to be visible.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *status = test::findItem(w, "invoiceReviewStatus");
        return status && status->isVisible() && status->property("text").toString() == "Bereit zur Prüfung";
    }));
    QTest::mouseMove(w, QPoint(640, 790));
    shoot(w, "invoice-review");
}

}  // namespace
}  // namespace velquarin

namespace velquarin {
namespace {

// The terminal functions of the seed's ZVT terminal (the simulator) after an
// approved and a declined sale, and the question before a reversal.
TEST_P(Screenshots, TerminalFunctions)
{
    // The terminal is a local simulator, entered into the server's settings before the app starts.
    sim::ZvtSimulator terminal;
    ASSERT_TRUE(terminal.listen());
    test::useZvtSimulator(server(), context(), terminal);

    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().push("/settings/zvt/zvt");
    QQuickItem *page = test::waitForItem(w, "zvtTerminalFunctionsScreen", 15s);
    ASSERT_TRUE(page);
    auto *screen = qobject_cast<ZvtTerminalFunctionsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(screen);
    screen->tap("sale");
    // The amount is typed as a waiter would, with a decimal comma. The call says whether it was
    // accepted.
    ASSERT_TRUE(screen->submitAmount("12,50"));
    // Both conditions are needed. The screen is also idle before the sale has begun, so the new
    // log entry is what shows that it is over.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->busy() && screen->log().size() == 1; }, 60s));
    // Queued after the first sale has ended, so that one stays approved and this one is declined.
    terminal.queueBehaviour(*sim::ZvtSimBehaviour::parse("decline=05"));
    screen->tap("sale");
    ASSERT_TRUE(screen->submitAmount("80,00"));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->busy() && screen->log().size() == 2; }, 60s));
    ASSERT_TRUE(test::waitUntilGone(w, "toast") && test::waitUntilGone(w, "errorSnackBar"));  // the snack bars have gone
    QTest::mouseMove(w, QPoint(1270, 790));
    shoot(w, "zvt-functions");
    // The reversal asks before it runs, and that question is the picture. It is cancelled
    // afterwards, so the terminal gets no reversal.
    screen->tap("reversal");
    ASSERT_TRUE(test::waitForItem(w, "zvtConfirmStart"));
    shoot(w, "zvt-functions-reversal");
    screen->cancelDialog();
}

}  // namespace
}  // namespace velquarin
