// Writes the README's screenshots when VQ_SCREENSHOT_DIR is set; run under
// xvfb-run with QT_QPA_PLATFORM=xcb (the offscreen platform paints Material
// controls without backgrounds):
//   VQ_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb xvfb-run -a \
//     build/tests/app_tests --gtest_filter='Screenshots*'
#include "app_shell_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "widgets/app_update_dialog.h"

#include <QDir>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class Screenshots : public test::AppShellTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        m_dir = qEnvironmentVariable("VQ_SCREENSHOT_DIR");
        if (m_dir.isEmpty())
            GTEST_SKIP() << "VQ_SCREENSHOT_DIR not set";
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", GetParam());
        AppShellTest::SetUp();
    }
    void TearDown() override
    {
        AppShellTest::TearDown();
        qunsetenv("QT_QUICK_CONTROLS_MATERIAL_THEME");
    }

    void shoot(QQuickWindow *w, const QString &name)
    {
        test::spin(600ms);  // transitions and images settle
        const QString theme = QString::fromLatin1(GetParam()).toLower();
        QDir().mkpath(m_dir);
        const QString path = QStringLiteral("%1/%2-%3.png").arg(m_dir, name, theme);
        ASSERT_TRUE(w->grabWindow().save(path)) << path.toStdString();
    }

    void waitForHero(QQuickWindow *w)
    {
        test::waitUntil([&] {
            auto *hero = test::findItem(w, "heroImage");
            return hero && hero->property("status").toInt() == 1;  // Image.Ready
        });
    }

    QString m_dir;
};

TEST_P(Screenshots, SignInScreens)
{
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1280, 800);

    ASSERT_TRUE(test::waitForItem(w, "serverSetupScreen"));
    test::typeInto(w, test::waitForItem(w, "serverInput"), "cafe-sonne");
    shoot(w, "server-setup");

    ServerConfigService::setServerUrl(prefs(), server().baseUrl());
    auto &scope = m_shell->scope();
    scope.context().serverConfig().setServerUrl(server().baseUrl());
    ASSERT_TRUE(test::waitForItem(w, "loginScreen"));
    waitForHero(w);
    shoot(w, "login");

    test::await(scope.context().authNotifier().login("demo", "demo1234"));
    ASSERT_TRUE(test::waitForItem(w, "branchSelectionScreen"));
    waitForHero(w);
    shoot(w, "branch-selection");

    QQmlComponent component(&m_shell->engine(), QUrl("qrc:/Velquarin/ChangeServerDialog.qml"));
    QObject *dialog = component.create();
    ASSERT_TRUE(dialog) << component.errorString().toStdString();
    dialog->setProperty("parent", QVariant::fromValue(w->contentItem()));
    QMetaObject::invokeMethod(dialog, "openFor", Q_ARG(QVariant, QVariant(server().baseUrl())));
    shoot(w, "change-server");
    delete dialog;
}

TEST_P(Screenshots, UpdateDialog)
{
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForItem(w, "serverSetupScreen"));
    const AppUpdateInfo release{"0.1.0", "v0.2.0",
                                "- Tischplan lädt schneller\n- Kellnerschlüssel melden Bediener an und ab\n"
                                "- Korrekturen beim Bondruck",
                                server().baseUrl(), "http://x/p.zip", "http://x/p.zip.sig"};
    AppUpdateDialogState dialog(context().appUpdateService(), release);
    emit m_shell->scope().updatePrompt().dialogRequested(&dialog);
    ASSERT_TRUE(test::waitForItem(w, "updateVersions"));
    shoot(w, "update-dialog");
}

INSTANTIATE_TEST_SUITE_P(Themes, Screenshots, ::testing::Values("Light", "Dark"));

}  // namespace
}  // namespace velquarin
