#include "app_shell_fixture.h"
#include "support/signed_in_till.h"

#include "config/server_config.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "services/app_update_service.h"
#include "services/waiter/addimat_controller.h"
#include "support/pty_pair.h"
#include "support/log_capture.h"
#include "support/toast_recorder.h"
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
        test::signIn(auth);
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
    ASSERT_TRUE(test::waitUntilStill(w));
    test::spin(300ms);  // shows that the offer stays away
    EXPECT_FALSE(test::isShown(test::findItem(w, "updateVersions")));
    EXPECT_EQ(server().received("GET", "/releases/latest").size(), 1);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("qrc:/Velquarin")) << line.toStdString();
}

// The branch's waiter-key reader runs while its table map or its staff
// selection is shown: a pulled key signs the waiter out and leads to the
// staff selection, and the next waiter's key signs in from there, pulled
// and inserted in one read or one after the other. Each key read shows a
// snack bar; a pulled key shows none.
TEST_F(TableMapHooksTest, WaiterKeysWorkAcrossSignOuts)
{
    test::PtyPair device;
    ASSERT_TRUE(device.isValid());
    dev::exec(server().db(), QStringLiteral("UPDATE waiter_key_settings SET data = ? WHERE branch_id = '/branch/1'"),
              {QStringLiteral(R"({"isActive": true, "logoutOnRemove": true, "portName": "%1"})").arg(device.slavePath())});
    prefs().setInt("update_prompt_v0.2.0", QDateTime::currentMSecsSinceEpoch());  // no update dialog here
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    const test::ToastRecorder toasts(m_shell->scope().toasts());
    openTableMap();
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    auto &reader = context().addimatReaderService();
    ASSERT_TRUE(test::waitUntil([&] { return reader.isRunning(); }));
    EXPECT_EQ(context().addimatController().branchId(), BranchId::from(u"/branch/1"));
    auto staff = [&] {
        const auto &id = context().authNotifier().state().selectedStaffId;
        return id ? id->toServer() : QString();
    };

    ASSERT_TRUE(device.send("5678OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return staff() == "/staff/2"; }));
    EXPECT_TRUE(test::waitUntil([&] { return toasts.texts().contains("Angemeldet: Max Müller"); }));

    // Pulled, then the next key a moment later: signed in from the staff selection.
    ASSERT_TRUE(device.send("OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/select-staff"; }));
    EXPECT_TRUE(staff().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return reader.isRunning(); }));
    ASSERT_TRUE(device.send("1234OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return staff() == "/staff/1" && router().location() == "/map/1"; }));

    // Pulled and the next key put in at once.
    ASSERT_TRUE(device.send("OUT4711OUT"));
    ASSERT_TRUE(test::waitUntil([&] { return staff() == "/staff/3" && router().location() == "/map/1"; }));
    // The map that opens again takes the reader over.
    ASSERT_TRUE(test::waitUntil([&] { return reader.isRunning(); }));

    ASSERT_TRUE(device.send("0000OUT"));
    EXPECT_TRUE(test::waitUntil([&] { return toasts.texts().contains("Unbekannter Stift (0000)"); }));
    EXPECT_EQ(toasts.texts().filter("Angemeldet").size(), 3);
    EXPECT_EQ(staff(), "/staff/3");
}

// Keys put in or pulled while no screen reads the reader are history: the
// next map that opens it does not sign anybody in or out by them.
TEST_F(TableMapHooksTest, KeysReadWhileTheReaderWasClosedAreDropped)
{
    test::PtyPair device;
    ASSERT_TRUE(device.isValid());
    dev::exec(server().db(), QStringLiteral("UPDATE waiter_key_settings SET data = ? WHERE branch_id = '/branch/1'"),
              {QStringLiteral(R"({"isActive": true, "logoutOnRemove": true, "portName": "%1"})").arg(device.slavePath())});
    prefs().setInt("update_prompt_v0.2.0", QDateTime::currentMSecsSinceEpoch());
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    openTableMap();
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    auto &reader = context().addimatReaderService();
    ASSERT_TRUE(test::waitUntil([&] { return reader.isRunning(); }));

    router().go("/settings");
    ASSERT_TRUE(test::waitUntil([&] { return !reader.isRunning(); }));
    ASSERT_TRUE(device.send("OUT5678OUT"));  // in the device's buffer once written
    router().go("/map/1");
    ASSERT_TRUE(test::waitUntil([&] { return reader.isRunning(); }));
    test::spin(500ms);  // shows that nobody is signed in or out by them
    EXPECT_EQ(context().authNotifier().state().selectedStaffId, StaffId::from(u"/staff/1"));
    EXPECT_EQ(router().location(), "/map/1");
}

}  // namespace
}  // namespace velquarin
