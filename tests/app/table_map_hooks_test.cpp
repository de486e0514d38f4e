#include "app_shell_fixture.h"

#include "config/server_config.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "services/app_update_service.h"
#include "services/waiter/addimat_controller.h"
#include "support/pty_pair.h"
#include "support/log_capture.h"
#include "utils/preferences.h"

#include <QDateTime>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class TableMapHooksTest : public test::AppShellTest {
protected:
    void SetUp() override
    {
        AppShellTest::SetUp();
        AppUpdateConfig update = context().appUpdateService().config();
        update.currentVersion = QStringLiteral("0.1.0");
        context().setAppUpdateService(new AppUpdateService(context().network(), update));
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    }

    // Signs in down to the table map of /branch/1.
    void openTableMap()
    {
        auto &auth = context().authNotifier();
        test::await(auth.login("demo", "demo1234"));
        test::await(auth.selectBranch("/branch/1"));
        test::await(auth.selectStaff("/staff/1"));
    }
};

// The table map offers the stand-in's release when it opens; "Später"
// closes the offer, and the next opening within 20 hours stays quiet.
TEST_F(TableMapHooksTest, TableMapOffersTheReleaseOnce)
{
    test::LogCapture log;
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    openTableMap();
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));

    auto *versions = test::waitForItem(w, "updateVersions");
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->property("text").toString(), "Installiert: 0.1.0\nVerfügbar: v0.2.0");
    EXPECT_TRUE(test::waitForItem(w, "updateNotes"));
    EXPECT_TRUE(test::waitForItem(w, "installButton"));
    EXPECT_FALSE(test::isShown(test::findItem(w, "manualUpdateHint")));
    EXPECT_TRUE(prefs().getInt("update_prompt_v0.2.0").has_value());

    test::click(w, test::waitForItem(w, "laterButton"));
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "updateVersions")); }));

    router().go("/settings");
    router().go("/map/1");
    test::spin(300ms);
    EXPECT_FALSE(test::isShown(test::findItem(w, "updateVersions")));
    EXPECT_EQ(server().received("GET", "/releases/latest").size(), 1);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("qrc:/Velquarin")) << line.toStdString();
}

// The table map runs the branch's waiter-key reader while it is shown: a
// pulled key signs the waiter out, which leaves the map and stops the reader.
TEST_F(TableMapHooksTest, TableMapRunsTheWaiterKeyReader)
{
    test::PtyPair device;
    ASSERT_TRUE(device.isValid());
    dev::exec(server().db(), QStringLiteral("UPDATE waiter_key_settings SET data = ? WHERE branch_id = '/branch/1'"),
              {QStringLiteral(R"({"isActive": true, "logoutOnRemove": true, "portName": "%1"})").arg(device.slavePath())});
    prefs().setInt("update_prompt_v0.2.0", QDateTime::currentMSecsSinceEpoch());  // no update dialog here
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    openTableMap();
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    auto &reader = context().addimatReaderService();
    ASSERT_TRUE(test::waitUntil([&] { return reader.isRunning(); }));
    EXPECT_EQ(context().addimatController().branchId(), "/branch/1");

    ASSERT_TRUE(device.send("5678OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return context().authNotifier().state().selectedStaffId == "/staff/2"; }));
    ASSERT_TRUE(device.send("OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/select-staff"; }));
    EXPECT_FALSE(context().authNotifier().state().selectedStaffId);
    EXPECT_TRUE(test::waitUntil([&] { return !reader.isRunning(); }));
}

}  // namespace
}  // namespace velquarin
