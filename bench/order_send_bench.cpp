// "Absenden" on the order screen of a table with kitchen and bar lines:
// from the tap until both tickets' bytes (up to the paper cut) have reached
// their printers on loopback, through the stand-in back office in-process.
// The pause before a printer connection is closed comes after the bytes and
// is not counted (shortened here so the next round need not wait for it).
#include "order/services/kitchen_and_cancellations.h"
#include "order/presentation/order_screen_state.h"

#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "config/server_config.h"
#include "dev_server.h"
#include "printer_sink.h"
#include "providers/app_context.h"
#include "services/printing/printer_provider.h"
#include "screen/app_scope.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "support/await.h"
#include "support/kitchen_fixture.h"
#include "support/temp_preferences.h"
#include "utils/async.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

using bench::PrinterSink;

std::vector<CartItem> order()
{
    return {test::cartLine("s", "/product/schnitzel", "Wiener Schnitzel", 2),
            test::cartLine("g", "/product/gulasch", "Gulasch", 1),
            test::cartLine("b", "/product/bier", "Bier 0,5 l", 3, std::nullopt, 20),
            test::cartLine("c", "/product/cola", "Cola 0,33 l", 2, std::nullopt, 20)};
}

void BM_SendToKitchenAndBar(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    test::TempPreferences prefs;
    dev::DevServer server(dev::DevServer::Options{});
    if (server.start() == 0) {
        state.SkipWithError("stand-in could not listen");
        return;
    }
    ApiConfig::runtimeBaseUrl = server.baseUrl();
    PrinterSink kitchen(test::kKitchenHost), bar(test::kBarHost);
    test::setBranch1Printers(server, test::StationPrinter{test::kKitchenHost, kitchen.port()},
                             test::StationPrinter{test::kBarHost, bar.port()});
    {
        AppContext context(prefs.open());
        ServerConfigService::setServerUrl(context.preferences(), server.baseUrl());
        context.printers().hub().settings().closePause = 1ms;
        AppScope scope(context);
        auto &auth = context.authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        test::await(auth.login("demo", "demo1234"));
        test::await(auth.selectBranch(BranchId::from(u"1")));
        test::await(auth.selectStaff(StaffId::from(u"/staff/1")));
        CartService &carts = context.cartService();

        // Each round a fresh order on a table of its own (the seed's /seat/101
        // to /seat/130), so nothing of the last round's send carries over.
        int seat = 100;
        for (auto _ : state) {
            state.PauseTiming();
            const QString seatKey = QString::number(++seat);
            const QString cartId =
                test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from("/seat/" + seatKey), "/staff/1", "Anna Berger"));
            test::await(carts.updateCart(cartId, order(), QStringLiteral("active")));
            auto screen = std::make_unique<OrderScreenState>();
            screen->setBranchId("1");
            screen->setSeatId(seatKey);
            screen->attach(scope);
            test::waitUntil([&] { return !screen->isLoadingCart(); });
            const int kitchenBefore = kitchen.cuts, barBefore = bar.cuts;
            state.ResumeTiming();

            runDetached(screen->kitchen().sendToKitchen());
            const bool printed =
                test::waitUntil([&] { return kitchen.cuts > kitchenBefore && bar.cuts > barBefore; }, 5000ms);

            state.PauseTiming();
            if (!printed) {
                state.SkipWithError("a ticket did not reach its printer");
                break;
            }
            test::await(context.kitchenDispatcher().whenIdle());
            screen.reset();
            state.ResumeTiming();
        }
    }
    state.SetLabel("loopback printers, stand-in in-process");
}
BENCHMARK(BM_SendToKitchenAndBar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);  // one per seat of the seed's /branch/1

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
