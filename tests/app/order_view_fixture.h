#pragma once
// The app signed in as the demo account on Anna Berger's till of
// /branch/1, for tests that drive the order screen's views.
#include "app_shell_fixture.h"
#include "support/signed_in_till.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "support/log_capture.h"
#include "printer_simulator.h"

namespace velquarin::test {

// A screen part the order page declares ("orderCartPart", "orderDialogsPart",
// "orderCatalogPart", "orderDirectSalePart", "orderHeaderPart").
inline QObject *orderPart(QQuickWindow *w, const char *objectName)
{
    QQuickItem *page = findItem(w, QStringLiteral("orderScreen"));
    return page ? page->findChild<QObject *>(QLatin1String(objectName)) : nullptr;
}

// The order page's number of cart lines (-1: no order page).
inline int cartCount(QQuickWindow *w)
{
    QObject *cart = orderPart(w, "orderCartPart");
    return cart ? cart->property("itemCount").toInt() : -1;
}

class OrderViewTest : public AppShellTest {
protected:
    QQuickWindow *startSignedIn()
    {
        using namespace std::chrono_literals;
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        auto &auth = m_shell->scope().context().authNotifier();
        waitUntil([&] { return !auth.isLoading(); });
        signIn(auth);
        // The router settles on the table map once signed in.
        waitUntil([&] { return router().location() == "/map/1"; });
        waitUntilStill(w);
        return w;
    }

    // Taps `entry` ("shiftClosure", "expenses", ...) in the map's navigation drawer.
    static bool openFromDrawer(QQuickWindow *w, const char *entry)
    {
        using namespace std::chrono_literals;
        const auto failed = [](const char *step) {
            ADD_FAILURE() << "openFromDrawer: " << step;
            return false;
        };
        if (!waitForItem(w, "tableMapScreen", 15s))
            return failed("no table map");
        click(w, waitForItem(w, "staffAvatar"));
        QQuickItem *item = waitForItem(w, QStringLiteral("drawer:") + QLatin1String(entry));
        if (!item)
            return failed("no entry");
        if (!waitUntilOpened(w, "tableMapDrawer"))
            return failed("the drawer did not open");
        click(w, item);
        // The drawer slides out before the page it opened takes taps.
        return waitUntilClosed(w, "tableMapDrawer") || failed("the drawer did not close");
    }

    // The order page slides in from the left; wait until it stands.
    static void settle(QQuickWindow *w)
    {
        using namespace std::chrono_literals;
        ASSERT_TRUE(waitUntil([&] {
            auto *frame = findItem(w, "orderFrame");
            return frame && isShown(frame) && frame->mapToScene(QPointF(0, 0)).x() == 0;
        }));
        ASSERT_TRUE(waitUntilStill(w));  // the old page has faded out
    }

    // A keyboard-wedge scanner: the code and Enter in one burst, with the
    // scanner's own key times, so a busy machine cannot split it into a
    // person's typing. Each burst starts well after the keys before it.
    void scan(QQuickWindow *w, const QByteArray &code)
    {
        m_scanAt += 1'000'000;
        quint64 at = m_scanAt;
        for (const char c : code + '\n')
            sendKeyAt(w, QChar::fromLatin1(c), at += 10);
    }

    // A table's order screen, loaded, with its screen state.
    QObject *openTable(QQuickWindow *w, const QString &seat)
    {
        using namespace std::chrono_literals;
        router().go("/order/1/" + seat);
        if (!waitForItem(w, "orderFrame", 20s)) {
            ADD_FAILURE() << "no order screen at " << router().location().toStdString();
            return nullptr;
        }
        settle(w);
        auto *state = propertyOf(findItem(w, "orderScreen"), "screenState").value<QObject *>();
        // The cart and the catalogue the dialogs need.
        if (!state || !waitUntil([&] {
                return !state->property("loadingCart").toBool() && state->property("catalogStatus").toString() == "ready";
            }, 20s)) {
            ADD_FAILURE() << "the order screen did not load";
            return nullptr;
        }
        return state;
    }

    // QML warnings and errors among the captured log lines.
    static QStringList problems(const LogCapture &log)
    {
        QStringList out;
        for (const QString &line : log.lines()) {
            if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
                out << line;
        }
        return out;
    }

private:
    quint64 m_scanAt = 40'000'000;  // above the session's own key times
};

// An order view test with kitchen and bar printers: the shell ends and the
// dispatcher's printing settles before the printers go.
class StationsViewTest : public OrderViewTest {
protected:
    void TearDown() override
    {
        m_shell.reset();
        test::await(context().kitchenDispatcher().whenIdle());
        kitchen.reset();
        bar.reset();
        OrderViewTest::TearDown();
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
};

}  // namespace velquarin::test
