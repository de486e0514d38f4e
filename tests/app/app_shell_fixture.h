#pragma once
#include "app_shell.h"
#include "support/qml_driver.h"
#include "screen/app_scope.h"
#include "support/dev_server_fixture.h"

#include <QQuickStyle>

namespace velquarin::test {

// The app's root view over the test's AppContext and stand-in server.
class AppShellTest : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        // Once per process, before the first QML of Qt Quick Controls.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        (void)styled;
    }
    void TearDown() override
    {
        m_shell.reset();
        DevServerTest::TearDown();
    }

    QQuickWindow *startApp()
    {
        m_shell = std::make_unique<AppShell>(context());
        m_shell->load();
        QQuickWindow *w = m_shell->window();
        if (w) {
            w->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }

    Router &router() { return m_shell->scope().router(); }

    std::unique_ptr<AppShell> m_shell;
};

// Until the seat's cart has loaded, the order screen's loading layer takes
// every tap: a test taps the screen once the waiter can use it.
inline bool waitUntilCartLoaded(QQuickWindow *w)
{
    return waitUntil([&] { return !isShown(findItem(w, QStringLiteral("orderLoadingLayer"))); }, std::chrono::seconds(15));
}

}  // namespace velquarin::test
