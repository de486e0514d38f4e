#include "app_shell_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "support/log_capture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class OrderScreenViewTest : public test::AppShellTest {
protected:
    QQuickWindow *startSignedIn()
    {
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        auto &auth = m_shell->scope().context().authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        test::await(auth.login("demo", "demo1234"));
        test::await(auth.selectBranch("/branch/1"));
        test::await(auth.selectStaff("/staff/1"));
        // The router settles on the table map once signed in.
        test::waitUntil([&] { return router().location() == "/map/1"; });
        test::spin(50ms);
        return w;
    }

    // The order page slides in from the left; wait until it stands.
    static void settle(QQuickWindow *w)
    {
        ASSERT_TRUE(test::waitUntil([&] {
            auto *frame = test::findItem(w, "orderFrame");
            return frame && test::isShown(frame) && frame->mapToScene(QPointF(0, 0)).x() == 0;
        }));
        test::spin(100ms);  // the old page fades out
    }

    static QStringList problems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines()) {
            if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
                out << line;
        }
        return out;
    }
};

// A table, direct sale and a special seat, each wide and narrow: the frame
// builds without a QML warning and shows the layout of its width.
TEST_F(OrderScreenViewTest, TheOrderScreenBuildsForEachKindOfSeatInBothLayouts)
{
    test::LogCapture log;
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    for (const QString location : {"/order/1/105", "/direct-sale/1", "/order/1/special-geschenk-1"}) {
        SCOPED_TRACE(location.toStdString());
        w->resize(1280, 800);
        router().go("/map/1");  // the previous order page goes first
        ASSERT_TRUE(test::waitUntil([&] { return !test::findItem(w, "orderScreen"); }));
        router().go(location);
        ASSERT_TRUE(test::waitForItem(w, "orderFrame")) << router().location().toStdString();
        settle(w);
        ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "orderLoadingLayer")); }));
        EXPECT_TRUE(test::isShown(test::findItem(w, "orderCartPanel")));
        const bool directSale = location.startsWith("/direct-sale");
        EXPECT_EQ(test::isShown(test::findItem(w, "orderSearchWide")), !directSale);
        auto title = [&] { return test::findItem(w, "orderTitle")->property("text").toString(); };
        if (location.endsWith("/105"))  // the seat's own name once its record has loaded
            EXPECT_TRUE(test::waitUntil([&] { return !title().isEmpty() && title() != "Tisch"; }));
        else
            EXPECT_EQ(title(), directSale ? "Direktverkauf" : "Tisch");

        w->resize(600, 800);
        test::spin(50ms);
        EXPECT_EQ(test::isShown(test::findItem(w, "orderActionBar")), !directSale);
        EXPECT_EQ(test::isShown(test::findItem(w, "orderSearchNarrow")), !directSale);
    }
    EXPECT_EQ(problems(log), QStringList{});
}

// "Tische" on an unchanged table goes back to the table map.
TEST_F(OrderScreenViewTest, TablesLeadsBackToTheMap)
{
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    router().go("/order/1/105");
    ASSERT_TRUE(test::waitForItem(w, "orderFrame"));
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "orderLoadingLayer")); }));
    settle(w);
    test::click(w, test::waitForItem(w, "tablesButton"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
}

}  // namespace
}  // namespace velquarin
