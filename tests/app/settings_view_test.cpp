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

class SettingsViewTest : public test::AppShellTest {
protected:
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
};

TEST_F(SettingsViewTest, EveryTabBuildsWithNamedControls)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    prefs().setString(printer_keys::kBluetoothName, "TM-P20");
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1000, 800);
    auto &auth = context().authNotifier();
    ASSERT_TRUE(test::waitUntil([&] { return !auth.isLoading(); }));
    test::signIn(auth);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    router().push("/settings");
    QQuickItem *page = test::waitForItem(w, "settingsScreen", 15s);
    ASSERT_TRUE(page);
    auto *settings = qobject_cast<UnifiedSettingsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(settings);
    PrinterSettingsState &printer = *settings->printer();
    QObject *backendBox = test::propertyOf(test::findItem(w, "printerSettingsTab"), "backendBox").value<QObject *>();
    ASSERT_TRUE(backendBox);
    ASSERT_TRUE(test::waitUntil([&] {
        return printer.configLoaded() &&
               backendBox->property("status").value<BackendPrinterPart::Status>() == BackendPrinterPart::Status::Data;
    }));
    ASSERT_TRUE(test::waitUntilStill(w));
    QStringList unnamed = test::unnamedControls("printer (backend)", page);

    // Every card of the local printer.
    test::click(w, test::findItem(w, "useBackendSwitch"));
    ASSERT_TRUE(test::waitUntil([&] { return !printer.useBackend(); }));
    printer.setDrawerEnabled(true);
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
    EXPECT_EQ(test::propertyOf(test::findItem(w, "serverUrl"), "text").toString(), server().baseUrl());
    EXPECT_EQ(unnamed, QStringList{});

    test::click(w, test::findItem(w, "settingsTab1"));
    ASSERT_TRUE(test::waitUntilStill(w));
    test::click(w, test::findItem(w, "zvtFunctions_zvt"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/settings/zvt/zvt"; }));
    router().pop();
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/settings"; }));
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
