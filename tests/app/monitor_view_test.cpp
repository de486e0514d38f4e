// The kitchen monitor drawn for real: its views build without a QML
// warning, every control has a name, and the card's "Erledigt" and the
// filter chips work by tap.
#include "app_shell_fixture.h"
#include "support/signed_in_till.h"

#include "config/server_config.h"
#include "dev_json.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "support/kitchen_fixture.h"
#include "support/log_capture.h"
#include "support/monitor_carts.h"
#include "support/recording_sound.h"

#include <QAccessible>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class MonitorViewTest : public test::AppShellTest {
protected:
    QQuickWindow *openMonitor()
    {
        test::recordSounds(context());
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        if (!w)
            return nullptr;
        w->resize(1280, 800);
        auto &auth = context().authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        test::signIn(auth);
        if (!test::waitUntil([&] { return router().location() == "/map/1"; }, 15s))
            return nullptr;
        router().go("/monitor/1");
        return test::waitForItem(w, "monitorScreen", 15s) ? w : nullptr;
    }

    static QStringList problems(const test::LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines())
            if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
                out << line;
        return out;
    }

    // The accessible names of the shown controls named `objectName`.
    static QStringList names(QQuickWindow *w, const QString &objectName)
    {
        QStringList out;
        QList<QQuickItem *> todo{w->contentItem()};  // the visual tree: grid cells included
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->objectName() == objectName && test::isShown(item))
                out << QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name);
            todo << item->childItems();
        }
        out.sort();
        return out;
    }

    int shownCards(QQuickWindow *w) { return names(w, "monitorDone").size(); }
    QString text(QQuickWindow *w, const QString &objectName, std::source_location where = std::source_location::current())
    {
        return test::propertyOf(test::findItem(w, objectName), "text", where).toString();
    }
};

TEST_F(MonitorViewTest, MonitorEmptyOffAndErrorViewsBuildCleanAndNameEveryControl)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    test::seedMonitorRush(server());
    QQuickWindow *w = openMonitor();
    ASSERT_TRUE(w);
    auto *screen = test::findItem(w, "monitorScreen");

    ASSERT_TRUE(test::waitUntil([&] { return shownCards(w) == 5; }));
    EXPECT_EQ(names(w, "monitorDone"),
              (QStringList{"Erledigt: Bar 2 • Bar", "Erledigt: T3 • Terrasse", "Erledigt: Tisch 1 • Fenster",
                           "Erledigt: Tisch 12 • Mitte", "Erledigt: Tisch 5 • Fenster"}));
    EXPECT_EQ(text(w, "monitorQueue"), "Warteschlange: 5");
    EXPECT_EQ(test::unnamedControls("monitor", screen), QStringList{});

    // "Bar": only the carts with bar work, the status line still counts the kitchen.
    test::click(w, test::findItem(w, "monitorChip_bar"));
    ASSERT_TRUE(test::waitUntil([&] { return shownCards(w) == 3; }));
    EXPECT_EQ(text(w, "monitorQueue"), "Warteschlange: 3");
    EXPECT_EQ(text(w, "monitorKitchenCount"), "Küche: 4");

    // Done by tap, one card after the other, down to the empty view.
    test::click(w, test::findItem(w, "monitorChip_all"));
    ASSERT_TRUE(test::waitUntil([&] { return shownCards(w) == 5; }));
    for (int left = 4; left >= 0; --left) {
        test::click(w, test::findItem(w, "monitorDone"));
        ASSERT_TRUE(test::waitUntil([&] { return shownCards(w) == left; })) << left;
        ASSERT_TRUE(test::waitUntilStill(w));
    }
    ASSERT_TRUE(test::waitForItem(w, "monitorEmpty"));
    EXPECT_EQ(text(w, "monitorEmptyText"), "Keine offenen Bestellungen für alle Bereiche");
    test::click(w, test::findItem(w, "monitorAutoRefresh"));
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "monitorAutoRefreshBadge")); }));
    EXPECT_EQ(test::unnamedControls("monitor empty", screen), QStringList{});

    // Printer-only: the off view, live.
    test::setBranch1Printers(server(), std::nullopt, std::nullopt, QStringLiteral("printer-only"));
    context().posSettingsProvider().invalidate();
    ASSERT_TRUE(test::waitForItem(w, "monitorOff"));
    EXPECT_FALSE(test::isShown(test::findItem(w, "monitorFilters")));
    EXPECT_EQ(test::unnamedControls("monitor off", screen), QStringList{});

    // Floor data that fail: the error view and its retry.
    test::setBranch1Printers(server(), std::nullopt, std::nullopt, QStringLiteral("both"));
    context().posSettingsProvider().invalidate();
    // The monitor back on and loaded first: its own load must not take the failure.
    ASSERT_TRUE(test::waitForItem(w, "monitorEmpty"));
    // Every fetch of the floor data fails until the error view is judged:
    // a fetch still on its way from before (the last "Erledigt", another
    // screen) takes the failure as well as the one asked for here.
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::error(500, "Datenbank weg"), 1000);
    context().mapDataProvider(BranchId::from(u"1")).invalidate();
    ASSERT_TRUE(test::waitForItem(w, "monitorRetry"));
    EXPECT_EQ(text(w, "monitorError"), "Fehler: Datenbank weg");
    EXPECT_EQ(test::unnamedControls("monitor error", screen), QStringList{});
    server().clearInjectedReply("GET", "/api/pos/map-data");
    test::click(w, test::findItem(w, "monitorRetry"));
    EXPECT_TRUE(test::waitForItem(w, "monitorEmpty"));

    test::click(w, test::findItem(w, "monitorBack"));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
