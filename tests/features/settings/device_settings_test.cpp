// The device tab: the two switches, the waiter-key diagnostics with the key
// simulator on a pseudo-terminal, and the manual update check against the
// stand-in's release feed.
#include "settings_fixture.h"

#include "settings/presentation/device_settings_state.h"

#include "dev_json.h"
#include "dev_server.h"
#include "providers/app_context.h"
#include "providers/device_settings.h"
#include "providers/pos_settings_providers.h"
#include "screen/app_scope.h"
#include "services/app_update_service.h"
#include "utils/preferences.h"
#include "widgets/app_update_dialog.h"

#include "support/pty_pair.h"
#include "support/tcp_peers.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Drives the device tab through its state object and checks what ends up in the preferences, the
// providers, the log and the status texts. openDeviceTab hands each test a tab whose switches have
// loaded and whose clock is fixed, so log lines can be compared word for word. useFeed swaps the
// app's update service and has to run before the check that should use it. Work that finishes
// later is awaited on a running flag, a list or a stored value before its result is read.
class DeviceSettingsTest : public test::SettingsScreenTest {
protected:
    DeviceSettingsState &openDeviceTab()
    {
        DeviceSettingsState &tab = *openSettings().device();
        tab.setTimeOfDay([] { return QStringLiteral("9:41 AM"); });
        // EXPECT, because ASSERT needs a function returning void: after a timeout the failure is
        // recorded, but the test goes on with switches still loading.
        EXPECT_TRUE(test::waitUntil([&] { return !tab.switchesLoading(); }));
        return tab;
    }

    void useFeed(const QString &feedUrl, const QString &installed)
    {
        // Starts from a copy of the current configuration, so only the feed and the installed
        // version differ from what the app uses.
        AppUpdateConfig update = context().appUpdateService().config();
        update.feedUrl = feedUrl;
        update.currentVersion = installed;
        context().setAppUpdateService(new AppUpdateService(context().network(), update));
    }
};

TEST_F(DeviceSettingsTest, SwitchesWriteTheirKeys)
{
    DeviceSettingsState &tab = openDeviceTab();
    EXPECT_FALSE(tab.lockAfterCheckout());
    EXPECT_FALSE(tab.showAllCategories());
    EXPECT_EQ(tab.serverUrl(), server().baseUrl());
    tab.setLockAfterCheckout(true);
    EXPECT_TRUE(tab.lockAfterCheckout());  // shown at once
    tab.setShowAllCategories(true);
    // The setters show the new value at once but the store may follow later, so both keys are
    // awaited together.
    ASSERT_TRUE(test::waitUntil([&] {
        return prefs().getBool(kDeviceLockAfterCheckout) == true && prefs().getBool(kDeviceShowAllCategories) == true;
    }));
    tab.setLockAfterCheckout(false);
    ASSERT_TRUE(test::waitUntil([&] { return prefs().getBool(kDeviceLockAfterCheckout) == false; }));
    // Switching the first key off again must leave the second one on, read here through its
    // provider instead of the store.
    EXPECT_TRUE(context().deviceShowAllCategoriesProvider().value());
}

TEST_F(DeviceSettingsTest, ReaderTestAndItsLog)
{
    DeviceSettingsState &tab = openDeviceTab();
    tab.testReader();
    // Without a branch the test ends inside the call, which is why neither the log nor the flag is
    // waited for.
    EXPECT_EQ(tab.readerLog(), QStringList{"9:41 AM  Kein Standort gewählt (currentBranchId leer)."});
    EXPECT_FALSE(tab.readerTestRunning());

    test::PtyPair device;
    ASSERT_TRUE(device.isValid());
    // The slave end of the pseudo-terminal becomes the configured port, so whatever device.send
    // writes arrives as serial input. The row must be in place before the reader test starts.
    dev::exec(server().db(), QStringLiteral("UPDATE waiter_key_settings SET data = ? WHERE branch_id = '/branch/1'"),
              {QStringLiteral(R"({"isActive": true, "logoutOnRemove": true, "portName": "%1"})").arg(device.slavePath())});
    signIn();
    context().currentBranchIdProvider().set(BranchId::from(u"1"));
    // Drops the line about the missing branch, so the four lines counted below come from this run
    // alone.
    tab.clearLog();
    tab.testReader();
    ASSERT_TRUE(test::waitUntil([&] { return !tab.readerTestRunning(); }));
    const QStringList log = tab.readerLog();
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_EQ(log[0], "9:41 AM  Bitte jetzt den Stift stecken/ziehen — eingelesene IDs erscheinen hier.");
    EXPECT_TRUE(log[1].startsWith("9:41 AM  Reader gestartet: ")) << log[1].toStdString();
    EXPECT_EQ(log[2], "9:41 AM  Serieller Zugriff unterstützt: true");
    EXPECT_TRUE(log[3].startsWith("9:41 AM  Verfügbare Ports: ")) << log[3].toStdString();

    // The newest line is at index 0. value(0) gives an empty string while the log is empty, where
    // operator[] would be out of range.
    const auto top = [&] { return tab.readerLog().value(0); };
    // The running flag is already down, yet the reader still listens. "1234OUT" carries an ID and
    // logs a key, a bare "OUT" logs its removal, and 9876 is read but belongs to nobody.
    ASSERT_TRUE(device.send("1234OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return top() == "9:41 AM  Stift erkannt: 1234 -> Anna Berger"; })) << top().toStdString();
    ASSERT_TRUE(device.send("OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return top() == "9:41 AM  Stift gezogen (Abmeldung)."; })) << top().toStdString();
    ASSERT_TRUE(device.send("9876OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return top() == "9:41 AM  Stift gelesen: 9876 (im Backoffice NICHT zugeordnet!)"; }))
        << top().toStdString();

    // At most 30 lines: the 31st drops the oldest.
    tab.clearLog();
    EXPECT_TRUE(tab.readerLog().isEmpty());
    for (int i = 1; i <= 31; ++i)
        tab.appendLog(QString::number(i));
    ASSERT_EQ(tab.readerLog().size(), 30);
    EXPECT_EQ(tab.readerLog().first(), "9:41 AM  31");
    EXPECT_EQ(tab.readerLog().last(), "9:41 AM  2");

    // Closed: nothing more is logged.
    m_screen->dispose();
    tab.appendLog("spät");
    EXPECT_EQ(tab.readerLog().size(), 30);
}

TEST_F(DeviceSettingsTest, UpdateCheck)
{
    QList<AppUpdateDialogState *> dialogs;
    // Connected before any check starts, so a dialog request cannot be missed.
    QObject::connect(&m_scope->updatePrompt(), &AppUpdatePrompt::dialogRequested, m_scope.get(),
                     [&](AppUpdateDialogState *d) { dialogs << d; });
    DeviceSettingsState &tab = openDeviceTab();
    const QString feed = server().baseUrl() + "/releases/latest";

    // The installed version equals the one the feed offers, so the check must end without a
    // dialog.
    useFeed(feed, "v0.2.0");
    tab.checkForUpdate();
    EXPECT_TRUE(tab.updateCheckRunning());
    EXPECT_EQ(tab.updateStatus(), "Suche nach Updates ...");
    ASSERT_TRUE(test::waitUntil([&] { return !tab.updateCheckRunning(); }));
    EXPECT_EQ(tab.updateStatus(), "Aktuell: v0.2.0 (keine neuere Version verfügbar).");

    useFeed(QString("http://127.0.0.1:%1/releases/latest").arg(test::closedPort()), "0.1.0");
    tab.checkForUpdate();
    ASSERT_TRUE(test::waitUntil([&] { return !tab.updateCheckRunning(); }));
    EXPECT_TRUE(tab.updateStatus().startsWith("Update-Prüfung fehlgeschlagen.\nGrund: ")) << tab.updateStatus().toStdString();
    // Longer than the fixed text means that an actual reason follows "Grund: ".
    EXPECT_GT(tab.updateStatus().size(), QString("Update-Prüfung fehlgeschlagen.\nGrund: ").size());

    useFeed(feed, "0.1.0");
    tab.checkForUpdate();
    // ASSERT keeps dialogs.first() below from running on an empty list.
    ASSERT_TRUE(test::waitUntil([&] { return dialogs.size() == 1; }));
    EXPECT_EQ(tab.updateStatus(), "Update verfügbar: 0.1.0 -> v0.2.0");
    EXPECT_TRUE(tab.updateCheckRunning());  // its button stays disabled while the dialog is open
    QMetaObject::invokeMethod(dialogs.first(), "close");
    ASSERT_TRUE(test::waitUntil([&] { return !tab.updateCheckRunning(); }));
}

}  // namespace
}  // namespace velquarin
