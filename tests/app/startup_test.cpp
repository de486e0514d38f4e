/*
 * Tests how the stored server address is put in force at start and how the theme follows the
 * system palette. The address cases fill a temporary store, hand a function that opens it to
 * openPreferencesAndServerUrl, and then read the process-wide ApiConfig::runtimeBaseUrl and the
 * log. That global outlives a test, so the fixture saves and restores it.
 */
#include "app_shell.h"

#include "config/api_config.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temp_preferences.h"
#include "theme/system_theme.h"
#include "utils/preferences.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

class StartupTest : public ::testing::Test {
protected:
    void TearDown() override { ApiConfig::runtimeBaseUrl = m_saved; }
    // Taken when the fixture is built, before the test body can change the address.
    std::optional<QString> m_saved = ApiConfig::runtimeBaseUrl;
    test::TempPreferences m_temp;
};

TEST_F(StartupTest, StoredServerUrlIsPutInForce)
{
    // Written through one opening of the store and read through another, as with an address kept
    // from an earlier run.
    m_temp.open()->setString("server_url", "https://kasse.example");
    test::LogCapture log;
    auto prefs = openPreferencesAndServerUrl([&] { return m_temp.open(); });
    EXPECT_EQ(ApiConfig::runtimeBaseUrl, "https://kasse.example");
    EXPECT_TRUE(log.contains("[Main] Server URL loaded: https://kasse.example"));
}

TEST_F(StartupTest, AnEmptyStoredUrlCountsAsNone)
{
    // A leftover value shows that the start clears the address and does not merely leave it unset.
    ApiConfig::runtimeBaseUrl = "stale";
    m_temp.open()->setString("server_url", "");
    test::LogCapture log;
    openPreferencesAndServerUrl([&] { return m_temp.open(); });
    EXPECT_FALSE(ApiConfig::runtimeBaseUrl);
    EXPECT_TRUE(log.contains("[Main] No server URL configured"));
}

TEST_F(StartupTest, AStoreThatCannotBeOpenedStillStartsTheApp)
{
    ApiConfig::runtimeBaseUrl = "stale";
    test::LogCapture log;
    auto prefs = openPreferencesAndServerUrl([]() -> std::unique_ptr<Preferences> {
        throw std::runtime_error("preferences.ini kann nicht gelesen werden");
    });
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(ApiConfig::runtimeBaseUrl);
    EXPECT_FALSE(prefs->containsKey("server_url"));
    EXPECT_TRUE(log.contains("[Main] Server config error (using defaults): preferences.ini kann nicht"));
    prefs->setString("k", "v");  // the stand-in store works
    EXPECT_EQ(prefs->getString("k"), "v");
}

TEST(SystemThemeTest, FollowsTheSystemWhileTheAppRuns)
{
    // A theme forced this way would not follow the palette.
    if (qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_MATERIAL_THEME"))
        GTEST_SKIP() << "the theme is forced by the environment";
    const QPalette original = QGuiApplication::palette();
    SystemTheme theme;
    QSignalSpy changed(&theme, &SystemTheme::darkChanged);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QGuiApplication::setPalette(dark);
    // Lets pending events run, so the theme has heard of the new palette before it is asked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(theme.isDark());
    QGuiApplication::setPalette(original);
    QCoreApplication::processEvents();
    EXPECT_FALSE(theme.isDark());
    // One signal to dark and one back, which takes a light palette to begin with.
    EXPECT_EQ(changed.size(), 2);
}

}  // namespace
}  // namespace velquarin
