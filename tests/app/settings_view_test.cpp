// The settings screen drawn for real: opened from the navigation drawer's
// route, every tab builds without a QML warning and every control has a
// name; "Funktionen" pushes the terminal functions of its provider.
#include "app_shell_fixture.h"
#include "support/signed_in_till.h"

#include "settings/presentation/printer_parts.h"
#include "settings/presentation/unified_settings_screen_state.h"

#include "config/server_config.h"
#include "dev_json.h"
#include "dev_server.h"
#include "services/printing/printer_provider.h"
#include "routing/router.h"
#include "support/log_capture.h"
#include "support/qml_driver.h"

#include <QAccessible>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// openSettings hands out the state object behind the page, so a test can tap a control and read
// the effect from the state, or set the state and look at what is drawn.
class SettingsViewTest : public test::AppShellTest {
protected:
    // Keeps only the log lines that point to the app's own QML or to a script error; other output
    // of the run does not fail a test.
    static QStringList problems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines()) {
            if (line.contains("Flindar Error") || line.contains("qrc:/Velquarin") || line.contains("ReferenceError") ||
                line.contains("TypeError"))
                out << line;
        }
        return out;
    }
    // The app signed in and on the settings page (1000×800, the wide layout):
    // the page's state, none when it did not open.
    UnifiedSettingsScreenState *openSettings(QQuickWindow *&w)
    {
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        // The window goes back through the reference because the return value is the page's state.
        // It can be set even when the result is nullptr, so callers check the state first.
        w = startApp();
        if (!w)
            return nullptr;
        w->resize(1000, 800);
        auto &auth = context().authNotifier();
        if (!test::waitUntil([&] { return !auth.isLoading(); }))
            return nullptr;
        test::signIn(auth);
        // The map is where the sign-in ends; the settings are pushed on top of it only then.
        if (!test::waitForItem(w, "tableMapScreen", 15s))
            return nullptr;
        router().push("/settings");
        QQuickItem *page = test::waitForItem(w, "settingsScreen", 15s);
        // A page whose property holds no such state gives nullptr too, the same as a page that
        // never opened.
        return page ? qobject_cast<UnifiedSettingsScreenState *>(page->property("screenState").value<QObject *>())
                    : nullptr;
    }
};

TEST_F(SettingsViewTest, EveryTabBuildsWithNamedControls)
{
    // Opened before the app starts, so warnings from the start and the sign-in count as well.
    test::LogCapture log;
    QAccessible::setActive(true);
    // Has to be stored before the start, so the printer tab loads with a Bluetooth printer name
    // already present.
    prefs().setString(printer_keys::kBluetoothName, "TM-P20");
    QQuickWindow *w = nullptr;
    auto *settings = openSettings(w);
    ASSERT_TRUE(settings);
    QQuickItem *page = test::findItem(w, "settingsScreen");
    PrinterSettingsState &printer = *settings->printer();
    QObject *backendBox = test::propertyOf(test::findItem(w, "printerSettingsTab"), "backendBox").value<QObject *>();
    ASSERT_TRUE(backendBox);
    // The device's own configuration and the branch's printer are waited for separately. Checking
    // names before both are there would look at a tab that is still loading.
    ASSERT_TRUE(test::waitUntil([&] {
        return printer.configLoaded() &&
               backendBox->property("status").value<BackendPrinterPart::Status>() == BackendPrinterPart::Status::Data;
    }));
    ASSERT_TRUE(test::waitUntilStill(w));
    // The findings of all tabs are gathered in one list and compared once further down, so a
    // single run reports every unnamed control instead of stopping at the first tab.
    QStringList unnamed = test::unnamedControls("printer (backend)", page);

    // Every card of the local printer.
    test::click(w, test::findItem(w, "useBackendSwitch"));
    ASSERT_TRUE(test::waitUntil([&] { return !printer.useBackend(); }));
    // With the drawer on, controls that depend on it are part of the check too.
    printer.setDrawerEnabled(true);
    // Bluetooth comes last on purpose: the check after the loop looks at the card that the last
    // round leaves open.
    for (const char *type : {"network", "usb", "bluetooth"}) {
        printer.setConnectionType(type);
        ASSERT_TRUE(test::waitUntilStill(w));
        unnamed += test::unnamedControls(QString("printer ") + type, page);
    }
    EXPECT_TRUE(test::isShown(test::findItem(w, "bluetoothUnavailable")));

    test::click(w, test::findItem(w, "settingsTab1"));
    QQuickItem *functions = test::waitForItem(w, "zvtFunctions_zvt", 15s);
    ASSERT_TRUE(functions);
    ASSERT_TRUE(test::waitUntilStill(w));
    unnamed += test::unnamedControls("payment", page);
    EXPECT_TRUE(test::isShown(test::findItem(w, "terminalMappingCard")));

    test::click(w, test::findItem(w, "settingsTab2"));
    ASSERT_TRUE(test::waitForItem(w, "readerTest"));
    ASSERT_TRUE(test::waitUntilStill(w));
    unnamed += test::unnamedControls("device", page);
    // The field must show the address that openSettings stored before the start.
    EXPECT_EQ(test::propertyOf(test::findItem(w, "serverUrl"), "text").toString(), server().baseUrl());
    EXPECT_EQ(unnamed, QStringList{});

    // The tab loads afresh each time it opens: its rows are tapped once shown again.
    test::click(w, test::findItem(w, "settingsTab1"));
    // Looked up again, because the item found on the first visit belongs to a tab that has since
    // been replaced.
    functions = test::waitForItem(w, "zvtFunctions_zvt", 15s);
    ASSERT_TRUE(functions);
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, functions);
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/settings/zvt/zvt"; }));
    router().pop();
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/settings"; }));
    // Read after the way back, so problems from opening and leaving the terminal functions are
    // caught as well.
    EXPECT_EQ(problems(log), QStringList{});
}


// The drop-down `box` opened by a tap and its entry `text` tapped.
void choose(QQuickWindow *w, QQuickItem *box, const QString &text)
{
    test::click(w, box);
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // Searches the whole window level by level, since the entries of an open drop-down lie in
        // a popup and not among the children of the box. Each round of the wait starts again from
        // the root, so entries created late are found.
        for (QList<QQuickItem *> all{w->contentItem()}; !all.isEmpty() && !entry;) {
            QQuickItem *i = all.takeFirst();
            all << i->childItems();
            // The classes are compared by name, which needs no private Qt headers. The text alone
            // is not enough: an entry with the same text may exist in a list that is not shown.
            if ((i->inherits("QQuickMenuItem") || i->inherits("QQuickItemDelegate")) && i->property("text").toString() == text &&
                test::isShown(i))
                entry = i;
        }
        return entry != nullptr;
    })) << "no entry " << text.toStdString();
    test::click(w, entry);
    // A popup that is still closing could take the next tap, so the helper returns only once it is
    // gone. A failed assertion here ends this helper, not the calling test.
    ASSERT_TRUE(test::waitUntil([&] { return !box->property("popup").value<QObject *>()->property("visible").toBool(); }));
}

// Under "Drucker-Modell (Bonbreite)" the printer tab says where the model
// chosen applies, for each kind of local printer tapped: the branch's own
// printer keeps its model for the receipts it takes. A model tapped is
// saved for the device's printer.
TEST_F(SettingsViewTest, ThePrinterTabSaysWhereTheModelApplies)
{
    QQuickWindow *w = nullptr;
    auto *settings = openSettings(w);
    ASSERT_TRUE(settings);
    PrinterSettingsState &printer = *settings->printer();
    ASSERT_TRUE(test::waitUntil([&] { return printer.configLoaded(); }));
    // The switch toggles, so it is tapped only when the branch's printer is in use; a tap in the
    // other state would turn it on and hide the local printer's choices.
    if (printer.useBackend()) {
        test::click(w, test::waitForSettledItem(w, "useBackendSwitch"));
        ASSERT_TRUE(test::waitUntil([&] { return !printer.useBackend(); }));
    }
    // Each row holds the entry to tap, the value the state must then have, and the full text
    // expected below the model. The last row leaves the LAN printer chosen, so the model tapped
    // after the loop is picked with that type in force.
    const struct {
        const char *label;
        const char *type;
        const char *says;
    } kinds[] = {
        {"USB", "usb",
         "Gilt für den USB-Drucker. Nur den Bon nach dem Bezahlen druckt er im Modell des Standort-Druckers, wenn der "
         "Standort einen hat."},
        {"Bluetooth (Epson)", "bluetooth",
         "Über Bluetooth druckt die Kasse keine Rechnungen: Sie gehen an den Drucker des Standorts, in seinem Modell."},
        {"LAN / Netzwerk (Epson)", "network",
         "Gilt für diesen LAN-Drucker. Hat der Standort einen eigenen Drucker, gehen die Rechnungen an ihn, in seinem "
         "Modell."},
    };
    for (const auto &kind : kinds) {
        // The loop runs the same checks three times; the label in the trace tells which kind
        // failed.
        SCOPED_TRACE(kind.label);
        choose(w, test::waitForSettledItem(w, "connectionTypeChoice"), kind.label);
        ASSERT_TRUE(test::waitUntil([&] { return printer.connectionType() == kind.type; }));
        // Fetched anew for each kind and only once settled, because the positions are measured
        // below and a layout still moving would give wrong distances.
        QQuickItem *models = test::waitForSettledItem(w, "modelChoice");
        QQuickItem *scope = test::waitForSettledItem(w, "modelScope");
        ASSERT_TRUE(models && scope);
        EXPECT_TRUE(test::isShown(scope));
        EXPECT_EQ(scope->property("text").toString(), QString(kind.says));
        // Under the model's choice, within the card.
        const QRectF choice = models->mapRectToScene(QRectF(0, 0, models->width(), models->height()));
        // Both rectangles are taken to scene coordinates, as the two items need not share a
        // parent.
        const QRectF said = scope->mapRectToScene(QRectF(0, 0, scope->width(), scope->height()));
        EXPECT_GE(said.top(), choice.bottom());
        // The gap must stay under 80: with the choice ending at 400, the text may begin at 400 or
        // 479, but not at 480.
        EXPECT_LT(said.top() - choice.bottom(), 80);
    }
    choose(w, test::findItem(w, "modelChoice"), "TM-M20II");
    // The entry shows "TM-M20II" while the store keeps the lower-case id "tm-m20ii". The wait is
    // on the preferences themselves, so a model changed only on screen does not pass.
    EXPECT_TRUE(test::waitUntil([&] { return prefs().getString(printer_keys::kModel) == QString("tm-m20ii"); }));
    EXPECT_TRUE(test::isShown(test::findItem(w, "modelScope")));
}

}  // namespace
}  // namespace velquarin
