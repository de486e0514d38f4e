// A till as a process of its own, for tests that end it the way it ends in
// a restaurant (the window closed, SIGTERM from the system) and start it
// again on the same preferences. It runs the app's own start-up and quit
// (runTill) over the device preferences under $XDG_CONFIG_HOME and is driven
// through its views like a waiter:
//   --server <url>        the stand-in's address, stored before the start
//   --seat <id>           opens the table's order screen of branch 1
//   --tap <productId>     taps a product there (repeatable)
//   --minus <productId>   then the minus of its line (repeatable)
//   --quick               the minus taps follow each other at once, each
//                         within the round trip of the one before
//   --then send|back|clear|pay   the button pressed after the taps ("pay":
//                         "Bezahlen", then "Bon drucken" on the checkout;
//                         READY once its success view shows)
//   --hold                says "LOADED" once the table is open and taps only
//                         after a line "go" on stdin
//   --quit-when-idle      ends once the work left by the last run is done
//   --print-owed          before that, taps "Jetzt drucken" on the table
//                         map's banner of paid units kitchen or bar lacks
//                         (with --hold: says "OWED SHOWN" and taps after "go")
//   --owed print|twice|arrived   before that, the waiter's action on each
//                         ticket the banner names: its own "Drucken" (twice:
//                         tapped twice in a row), or "Angekommen"; with
//                         --seat, after the table's taps and buttons
//   --close-day           opens the day closing and taps "Tagesabschluss
//                         erstellen", then "Abschließen & Bondrucken";
//                         "CLOSING" once tapped
//   --report print|twice|arrived   on the day closing, the waiter's action
//                         on the named report; "REPORTED" once it is settled
//   --interim             --close-day and --report act on the interim
//                         closing instead (the member signed in here, the
//                         report printed, the PIN tapped)
//   --seen                before "IDLE", taps the button of every kept
//                         warning shown ("Gesehen" on a set-aside record's);
//                         "SEEN <text>" for each
//   --die-at-aside        the process kills itself (SIGKILL) right after a
//                         store set a record aside, before the next frame
// On stdout: "READY" once the button is pressed, "NOTICE <text>" for every
// notice the waiter gets, "KEPT <text>" whenever a kept warning is the one
// the window shows ("KEPT NONE" when none is left), "WITHDRAWN" for every
// kept notice taken back; "UNLISTED <key>" for a store of records written
// under a key KeptStores does not list;
// with --quit-when-idle, before "IDLE", what the screens name (sayNamed). A line "close" on stdin closes the window.
#include "app_shell.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "services/closing_reports.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/payment/payment_controller.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "toast/toasts.h"
#include "support/kept_store_check.h"
#include "support/qml_driver.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QCommandLineParser>
#include <QQuickStyle>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Drive {
    QString seat;
    QStringList taps;
    QStringList minus;
    QString then;
    bool quitWhenIdle = false;
    bool hold = false;
    bool printOwed = false;
    QString owed;
    bool closeDay = false;
    QString report;
    bool interim = false;
    bool seen = false;
    bool quick = false;
};

bool g_go = false;  // "go" came on stdin
int g_withdrawn = 0;  // notices the till took back (a named ticket left)

QObject *orderPart(QQuickWindow *w, const char *name)
{
    QQuickItem *page = test::findItem(w, QStringLiteral("orderScreen"));
    return page ? page->findChild<QObject *>(QLatin1String(name)) : nullptr;
}

void fail(const QString &why)
{
    say(QStringLiteral("FAILED ") + why);
    QCoreApplication::exit(3);
}

void openAndPress(const Drive &d, AppShell &shell);
void closeDay(AppShell &shell);
void closeShift(AppShell &shell);
void actOnReport(const Drive &d, AppContext &context, AppShell &shell);
void sayNamed(AppContext &context);

void drive(const Drive &d, AppContext &context, AppShell &shell)
{
    AuthNotifier &auth = context.authNotifier();
    test::waitUntil([&] { return !auth.isLoading(); }, 20s);
    if (!auth.state().user)
        test::await(auth.login(QStringLiteral("demo"), QStringLiteral("demo1234")));
    test::await(auth.selectBranch(BranchId::from(u"/branch/1")));
    test::await(auth.selectStaff(StaffId::from(u"/staff/1")));
    if (!test::waitUntil([&] { return shell.scope().router().location() == QStringLiteral("/map/1"); }, 20s))
        return fail(QStringLiteral("kein Tischplan"));
    auto idle = [&] {
        // The work the last run left starts once the sign-in is seen.
        test::waitUntil([&] { return context.kitchenDispatcher().resumed(); }, 20s);
        // A booking resolved now hands its tickets to the kitchen.
        test::await(context.paymentController().whenIdle());
        test::await(context.kitchenDispatcher().whenIdle());
        test::waitUntil([&] { return !context.closingReports().busy(); }, 60s);
        PreOrderAutoPrintController &preOrders = context.preOrderAutoPrintControllerProvider(BranchId::from(u"/branch/1"));
        test::waitUntil([&] { return preOrders.jobsInFlight().isEmpty(); }, 60s);
    };
    if (d.quitWhenIdle)
        idle();  // the work the last run left starts with the sign-in
    if (d.printOwed) {
        QQuickItem *print = test::waitForItem(shell.window(), QStringLiteral("owedTicketsPrint"), 20s);
        if (!print || !test::isShown(print))
            return fail(QStringLiteral("kein „Jetzt drucken“"));
        if (d.hold) {
            // The test mends the printer before the tap.
            say(QStringLiteral("OWED SHOWN"));
            if (!test::waitUntil([] { return g_go; }, 120s))
                return fail(QStringLiteral("kein go"));
        }
        test::click(shell.window(), print);
        idle();
    }
    if (!d.owed.isEmpty() && !d.seat.isEmpty()) {
        // The table's taps first, then back on the map to answer its tickets.
        openAndPress(d, shell);
        idle();
        shell.scope().router().go(QStringLiteral("/map/1"));
    }
    if (!d.owed.isEmpty()) {
        QQuickWindow *w = shell.window();
        // A pre-order's job is named after the map's first poll for them.
        const auto firstPoll = PreOrderAutoPrintController::kFirstPollDelay + PreOrderAutoPrintController::kFirstPollSpread;
        // The start's own way to the map may come after ours and build the
        // map again, taking the row found first with it.
        QQuickItem *row = nullptr;
        for (int i = 0; i < 3 && !row; ++i)
            row = test::waitForItem(w, QStringLiteral("owedEntry"), i == 0 ? firstPoll + 20s : 10s);
        // Every named ticket of this start may have left by itself meanwhile
        // (its table read back as cancelled elsewhere): nothing is left to answer.
        const bool settled =
            !row && g_withdrawn > 0 && context.kitchenDispatcher().owedEntries(BranchId::from(u"1")).isEmpty();
        if (!row && !settled)
            return fail(QStringLiteral("kein Bon im Tischplan genannt"));
        const QString button = d.owed == QStringLiteral("arrived") ? QStringLiteral("owedEntryArrived")
                                                                  : QStringLiteral("owedEntryPrint");
        // Each named ticket in turn, once, as long as one offers the action
        // (a print that failed leaves its ticket named).
        QStringList tapped;
        const auto entryId = [](QQuickItem *item) {
            QQuickItem *row = item ? item->parentItem() : nullptr;
            return row ? row->property("modelData").toMap().value(QStringLiteral("id")).toString() : QString();
        };
        for (int i = 0; i < 10 && !settled; ++i) {
            test::waitUntilStill(w);
            QPointer<QQuickItem> tap =
                test::findShownItem(w, button, [&](QQuickItem *item) { return !tapped.contains(entryId(item)); });
            if (!tap) {
                if (i == 0)
                    return fail(QStringLiteral("kein Knopf ") + button);
                break;
            }
            tapped << entryId(tap);
            test::click(w, tap);
            if (d.owed == QStringLiteral("twice") && tap)
                test::click(w, tap);  // while the first tap's print runs
            idle();
        }
    }
    if (d.closeDay && d.interim)
        closeShift(shell);
    else if (d.closeDay)
        closeDay(shell);
    if (!d.report.isEmpty())
        actOnReport(d, context, shell);
    if (!d.seat.isEmpty() && d.owed.isEmpty())
        openAndPress(d, shell);
    if (d.quitWhenIdle) {
        idle();
        if (d.seen) {
            QQuickWindow *w = shell.window();
            for (int i = 0; i < 10; ++i) {
                QQuickItem *ok = test::findItem(w, QStringLiteral("keptWarningOk"));
                if (!ok || !test::isShown(ok))
                    break;
                test::waitUntilStill(w);
                const QString text = test::findItem(w, QStringLiteral("keptWarningText"))->property("text").toString();
                test::click(w, ok);
                say(QStringLiteral("SEEN ") + text);
                test::waitUntil([&] {
                    QQuickItem *shown = test::findItem(w, QStringLiteral("keptWarningText"));
                    return !shown || !test::isShown(shown) || shown->property("text").toString() != text;
                }, 10s);
            }
        }
        sayNamed(context);
        say(QStringLiteral("IDLE"));
        QCoreApplication::quit();
    }
}

// The day closing screen, its create button ready to tap when `toCreate`.
bool openClosing(AppShell &shell, bool toCreate)
{
    shell.window()->resize(1280, 900);
    // A start's own way to the map may still come after the first go.
    QQuickItem *create = nullptr;
    for (int i = 0; i < 3 && !create; ++i) {
        shell.scope().router().go(QStringLiteral("/closing/1"));
        create = test::waitForItem(shell.window(), QStringLiteral("closingCreateButton"), 10s);
    }
    return create && (!toCreate || test::waitUntil([&] { return create->isEnabled(); }, 20s));
}

void closeDay(AppShell &shell)
{
    QQuickWindow *w = shell.window();
    if (!openClosing(shell, true))
        return fail(QStringLiteral("kein Tagesabschluss"));
    test::click(w, test::findItem(w, QStringLiteral("closingCreateButton")));
    if (!test::waitUntilOpened(w, QStringLiteral("closingCreateDialog")))
        return fail(QStringLiteral("keine Rückfrage zum Abschluss"));
    test::waitUntilStill(w);
    test::click(w, test::findItem(w, QStringLiteral("closingCreatePrint")));
    say(QStringLiteral("CLOSING"));
    // What the closing screen names once the create has ended.
    QPointer<QQuickItem> footer = test::findItem(w, QStringLiteral("closingOwedReports"));
    if (!footer || !test::waitUntil([&] { return footer && test::isShown(footer); }, 60s))
        return;
    test::waitUntilStill(w);
    if (QQuickItem *text = test::findShownItem(w, QStringLiteral("closingOwedReportText"), [](QQuickItem *) { return true; }))
        say(QStringLiteral("OWED REPORT ") + text->property("text").toString());
    if (test::findShownItem(w, QStringLiteral("closingOwedReportPrint"), [](QQuickItem *) { return true; }))
        say(QStringLiteral("OWED REPORT PRINTABLE"));
}

// The interim closing screen.
bool openShiftClosure(AppShell &shell)
{
    shell.window()->resize(1280, 900);
    QQuickItem *create = nullptr;
    for (int i = 0; i < 3 && !create; ++i) {
        shell.scope().router().go(QStringLiteral("/shift-closure/1"));
        create = test::waitForItem(shell.window(), QStringLiteral("shiftClosureCreate"), 10s);
    }
    return create;
}

void closeShift(AppShell &shell)
{
    QQuickWindow *w = shell.window();
    if (!openShiftClosure(shell))
        return fail(QStringLiteral("kein Zwischenabschluss"));
    test::click(w, test::findItem(w, QStringLiteral("shiftClosureCreate")));
    if (!test::waitForItem(w, QStringLiteral("shiftClosureStaffRow"), 20s) ||
        !test::waitUntilOpened(w, QStringLiteral("shiftClosureStaffDialog")))
        return fail(QStringLiteral("keine Mitarbeiterwahl"));
    test::click(w, test::findItem(w, QStringLiteral("shiftClosurePrint")));
    if (!test::waitForItem(w, QStringLiteral("pinKey1"), 20s) || !test::waitUntilOpened(w, QStringLiteral("pinDialog")))
        return fail(QStringLiteral("keine PIN-Abfrage"));
    for (int i = 0; i < 4; ++i)
        test::click(w, test::findItem(w, QStringLiteral("pinKey1")));
    say(QStringLiteral("CLOSING"));
}

void actOnReport(const Drive &d, AppContext &context, AppShell &shell)
{
    QQuickWindow *w = shell.window();
    if (d.interim ? !openShiftClosure(shell) : !openClosing(shell, false))
        return fail(QStringLiteral("kein Abschluss"));
    const QString button = d.report == QStringLiteral("arrived") ? QStringLiteral("closingOwedReportArrived")
                                                                : QStringLiteral("closingOwedReportPrint");
    if (!test::waitUntil([&] { return test::findShownItem(w, button, [](QQuickItem *) { return true; }); }, 20s))
        return fail(QStringLiteral("kein Knopf ") + button);
    test::waitUntilStill(w);
    QPointer<QQuickItem> tap = test::findShownItem(w, button, [](QQuickItem *) { return true; });
    test::click(w, tap);
    if (d.report == QStringLiteral("twice") && tap)
        test::click(w, tap);  // while the first tap's print runs
    say(QStringLiteral("TAPPED"));
    const BranchId branch = BranchId::from(u"/branch/1");
    ClosingReports &reports = context.closingReports();
    // Settled, or its print ended with the report still owed (its printer
    // did not say it printed).
    test::waitUntil([&] { return reports.owed(branch).isEmpty() || reports.busy(); }, 20s);
    if (!test::waitUntil([&] { return reports.owed(branch).isEmpty() || !reports.busy(); }, 60s))
        return fail(QStringLiteral("Bericht nicht erledigt"));
    say(QStringLiteral("REPORTED"));
}

// What the screens name, each on a line: "NAMED <text>" for a ticket the
// table map names as maybe printed, "NAMED REPORT <text>" for a named report.
void sayNamed(AppContext &context)
{
    const BranchId branch = BranchId::from(u"/branch/1");
    for (const KitchenDispatcher::OwedEntry &entry : context.kitchenDispatcher().owedEntries(branch)) {
        if (entry.cut)
            say(QStringLiteral("NAMED ") + entry.text);
    }
    for (const PreOrderAutoPrintController::NamedJob &job : context.preOrderAutoPrintControllerProvider(branch).named())
        say(QStringLiteral("NAMED ") + job.text);
    for (const ClosingKind kind : {ClosingKind::Day, ClosingKind::Interim}) {
        for (const OwedClosingReport &report : context.closingReports().named(branch, kind))
            say(QStringLiteral("NAMED REPORT ") + report.text());
    }
}

void openAndPress(const Drive &d, AppShell &shell)
{
    QQuickWindow *w = shell.window();
    Router &router = shell.scope().router();
    // A start's own way to the map may still come after the first go.
    QQuickItem *frame = nullptr;
    for (int i = 0; i < 3 && !frame; ++i) {
        router.go(QStringLiteral("/order/1/") + d.seat);
        frame = test::waitForItem(w, QStringLiteral("orderFrame"), 10s);
    }
    if (!frame)
        return fail(QStringLiteral("kein Bestellbildschirm"));
    QQuickItem *page = test::findItem(w, QStringLiteral("orderScreen"));
    QObject *state = page ? page->property("screenState").value<QObject *>() : nullptr;
    if (!state || !test::waitUntil([&] {
            return !state->property("loadingCart").toBool() && state->property("catalogStatus").toString() == "ready";
        }, 20s))
        return fail(QStringLiteral("Bestellbildschirm nicht geladen"));
    if (d.hold) {
        say(QStringLiteral("LOADED"));
        if (!test::waitUntil([] { return g_go; }, 120s))
            return fail(QStringLiteral("kein go"));
    }
    QObject *cart = orderPart(w, "orderCartPart");
    if (!cart)
        return fail(QStringLiteral("kein Warenkorb"));
    for (int i = 0; i < d.taps.size(); ++i) {
        QMetaObject::invokeMethod(orderPart(w, "orderDialogsPart"), "tapProduct", Q_ARG(QString, d.taps[i]));
        if (!test::waitUntil([&] { return cart->property("itemCount").toInt() > i; }, 20s))
            return fail(QStringLiteral("nicht gebucht: ") + d.taps[i]);
    }
    // The minus as on the line's card: the last line of the product.
    for (const QString &product : d.minus) {
        auto *lines = qobject_cast<QAbstractItemModel *>(cart->property("lines").value<QObject *>());
        const int role = lines ? lines->roleNames().key("productId", -1) : -1;
        int index = -1;
        for (int row = 0; lines && row < lines->rowCount(); ++row) {
            if (lines->data(lines->index(row, 0), role).toString() == product)
                index = row;
        }
        if (index < 0)
            return fail(QStringLiteral("keine Zeile: ") + product);
        QMetaObject::invokeMethod(cart, "decrease", Q_ARG(int, index));
        if (d.quick)
            continue;
        if (!test::waitUntil([&] { return !cart->property("saving").toBool(); }, 20s))
            return fail(QStringLiteral("Minus nicht gespeichert: ") + product);
    }
    if (!test::waitUntil([&] { return !cart->property("saving").toBool(); }, 20s))
        return fail(QStringLiteral("Minus nicht gespeichert"));
    const char *button = d.then == QStringLiteral("send")    ? "sendButton"
                         : d.then == QStringLiteral("back")  ? "tablesButton"
                         : d.then == QStringLiteral("clear") ? "clearCartButton"
                         : d.then == QStringLiteral("pay")   ? "payButton"
                                                             : nullptr;
    if (button) {
        QQuickItem *item = test::waitForItem(w, QString::fromLatin1(button), 20s);
        if (!item || !test::waitUntil([&] { return item->isEnabled(); }, 20s))
            return fail(QStringLiteral("kein Knopf ") + QString::fromLatin1(button));
        test::click(w, item);
        if (d.then == QStringLiteral("clear")) {
            QQuickItem *confirm = test::waitForItem(w, QStringLiteral("clearCartConfirm"), 20s);
            if (!confirm)
                return fail(QStringLiteral("keine Rückfrage"));
            test::waitUntilStill(w);  // the dialog's opening transition has ended
            test::click(w, confirm);
        }
        if (d.then == QStringLiteral("pay")) {
            QQuickItem *print = test::waitForItem(w, QStringLiteral("payPrint"), 20s);
            if (!print || !test::waitUntil([&] { return print->isEnabled(); }, 20s))
                return fail(QStringLiteral("keine Kasse"));
            test::click(w, print);
            if (!test::waitForItem(w, QStringLiteral("successInvoice"), 20s))
                return fail(QStringLiteral("nicht bezahlt"));
        }
    }
    say(QStringLiteral("READY"));
}

}  // namespace
}  // namespace velquarin

int main(int argc, char *argv[])
{
    using namespace velquarin;
    QElapsedTimer sinceStart;
    sinceStart.start();
    installLogFormat();
    VelquarinApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velquarin"));
    QGuiApplication::setApplicationName(QStringLiteral("Velquarin POS"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QCommandLineParser args;
    args.addOptions({{"server", "", "url"}, {"seat", "", "id"}, {"tap", "", "product"}, {"minus", "", "product"},
                     {"then", "", "button"},
                     {"quit-when-idle", ""}, {"hold", ""}, {"print-owed", ""}, {"owed", "", "action"},
                     {"close-day", ""}, {"report", "", "action"}, {"interim", ""}, {"seen", ""},
                     {"die-at-aside", ""}, {"quick", ""}});
    args.process(app);
    Drive d{args.value("seat"),          args.values("tap"),    args.values("minus"), args.value("then"),
            args.isSet("quit-when-idle"), args.isSet("hold"),    args.isSet("print-owed"),
            args.value("owed"),          args.isSet("close-day"), args.value("report"), args.isSet("interim"),
            args.isSet("seen"), args.isSet("quick")};
    const bool dieAtAside = args.isSet("die-at-aside");
    if (args.isSet("server")) {
        auto prefs = openDevicePreferences();
        ServerConfigService::setServerUrl(*prefs, args.value("server"));
        prefs->sync();
    }

    // "close" on stdin: the window is closed as by its close button; "go":
    // the held taps start.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QPointer<QQuickWindow> window;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray line(buffer, int(n));
        if (line.contains("go"))
            g_go = true;
        if (line.contains("close") && window)
            window->close();
    });
    return runTill(app, sinceStart, [&, dieAtAside](AppContext &context, AppShell &shell) {
        if (dieAtAside) {
            // Once the store's write is through (the same turn), before the
            // window draws the warning.
            QObject::connect(&context.preferences(), &Preferences::changed, &app, [](const QString &key) {
                if (key.endsWith(QLatin1String("_unreadable")) || key.startsWith(QLatin1String("payment_unreadable_")))
                    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGKILL); });
            });
        }
        // A store of records the till writes that is not on KeptStores' list.
        QObject::connect(&context.preferences(), &Preferences::changed, &app, [&context](const QString &key) {
            if (test::isUnlistedStore(context.preferences(), key))
                say(QStringLiteral("UNLISTED ") + key);
        });
        window = shell.window();
        if (window)
            window->resize(1280, 800);  // the wide layout, "Absenden" in the cart panel
        QObject::connect(&context.kitchenDispatcher(), &KitchenDispatcher::failureNotice, &app,
                         [](const QString &text) { say(QStringLiteral("NOTICE ") + text); });
        QObject::connect(&context.kitchenDispatcher(), &KitchenDispatcher::noticeWithdrawn, &app,
                         [] {
                             ++g_withdrawn;
                             say(QStringLiteral("WITHDRAWN"));
                         });
        QObject::connect(&context.closingReports(), &ClosingReports::notice, &app,
                         [](const QString &text) { say(QStringLiteral("NOTICE ") + text); });
        Toasts &toasts = shell.scope().toasts();
        QObject::connect(&toasts, &Toasts::warningChanged, &app, [&toasts] {
            const QString text = toasts.warning().value(QStringLiteral("text")).toString();
            say(QStringLiteral("KEPT ") + (text.isEmpty() ? QStringLiteral("NONE") : text));
        });

        QObject::connect(&context.preOrderAutoPrintControllerProvider(BranchId::from(u"/branch/1")),
                         &PreOrderAutoPrintController::failureNotice, &app,
                         [](const QString &text) { say(QStringLiteral("NOTICE ") + text); });
        QTimer::singleShot(0, &app, [d, &context, &shell] { drive(d, context, shell); });
    });
}
