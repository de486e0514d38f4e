/*
 * Builds a signed-in till on construction, opens one order screen at a time on it, and takes
 * everything down in dependency order.
 */
#pragma once
// A second till: its own preferences, context (and so its own presence
// client id) and scope, signed in against the same stand-in.
#include "order/presentation/order_screen_state.h"

#include "config/server_config.h"
#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "support/dev_server_fixture.h"
#include "support/toast_recorder.h"

#include <memory>

namespace velquarin::test {

struct OtherTill {
    explicit OtherTill(const QString &serverUrl, const QString &user = "demo", const QString &password = "demo1234")
    {
        context = std::make_unique<AppContext>(prefs.open());
        ServerConfigService::setServerUrl(context->preferences(), serverUrl);
        scope = std::make_unique<AppScope>(*context);
        // Recording starts before the login, so toasts raised while signing in are kept too.
        toasts.record(scope->toasts());
        waitUntil([&] { return !context->authNotifier().isLoading(); });
        await(context->authNotifier().login(user, password));
    }
    ~OtherTill()
    {
        screen.reset();
        // Kitchen work still running is awaited while the scope and context are alive.
        if (context)
            await(context->kitchenDispatcher().whenIdle());
        // Reset by hand: `toasts` is declared last and would otherwise be destroyed before the
        // scope it records.
        scope.reset();
        context.reset();
    }
    // The returned reference lasts until the next open() or the till's end; both destroy the
    // screen.
    OrderScreenState &open(const QString &seat, OrderTimings timings, std::function<qint64()> clock = {})
    {
        screen = std::make_unique<OrderScreenState>();
        screen->setBranchId("1");
        screen->setSeatId(seat);
        screen->setTimings(timings);
        if (clock)
            screen->setClock(clock);
        screen->attach(*scope);
        // A timeout fails the test but still returns the screen.
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoadingCart(); }));
        return *screen;
    }

    TempPreferences prefs;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<OrderScreenState> screen;
    ToastRecorder toasts;
};

}  // namespace velquarin::test
