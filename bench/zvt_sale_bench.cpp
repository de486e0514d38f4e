// The guest's first card sale on a new terminal link: from the tap on
// "Bezahlen" until the sale's result, against the ZVT terminal simulator on
// loopback with the real time limits (the pause for the terminal's last
// frames after the registration included). The simulator's own pauses
// (about 0.35 s for an approval) are in every figure.
//
//   on_tap:          the link is registered when the sale starts (the road
//                    without the registration at the checkout's opening)
//   after_open/<ms>: the checkout opened <ms> before the tap and registered
//                    the link then; a tap within the registration waits for
//                    its end, never for a second one
#include "network/api_client.h"
#include "services/terminal/zvt_terminal_service.h"
#include "utils/async.h"
#include "zvt_simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

using namespace velquarin;

namespace {

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "zvt_sale_bench";
    static char *argv[] = {name, nullptr};
    static auto *instance = QCoreApplication::instance() ? QCoreApplication::instance()
                                                         : new QCoreApplication(argc, argv);
    return *instance;
}

struct Road {
    QNetworkAccessManager network;
    ApiClient api{network};
    sim::ZvtSimulator terminal;
    Road()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
        terminal.listen();
    }
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double firstSaleMs(Road &road, std::optional<int> openedBeforeTapMs)
{
    // A new service: a new link, as after a start of the app.
    auto service = ZvtTerminalService::forTerminal(road.api, QStringLiteral("/zvt-terminal/1"), QStringLiteral("Theke"),
                                                   QStringLiteral("127.0.0.1"), road.terminal.port(),
                                                   defaultZvtTerminalPassword());
    if (openedBeforeTapMs) {
        runDetached([](ZvtTerminalService *link) -> QCoro::Task<void> { co_await link->initialize(); }(service.get()));
        spin(*openedBeforeTapMs);
    }
    PaymentRequest request;
    request.amount = 23.40;
    request.orderId = QStringLiteral("order-1");
    QElapsedTimer tap;
    tap.start();
    std::optional<PaymentTerminalResult> result;  // a sale never throws
    QCoro::waitFor([](ZvtTerminalService *link, PaymentRequest sale,
                      std::optional<PaymentTerminalResult> *out) -> QCoro::Task<void> {
        out->emplace(co_await link->startSale(sale));
    }(service.get(), request, &result));
    const double ms = tap.nsecsElapsed() / 1e6;
    return result && result->isSuccess() ? ms : -1;
}

void run(benchmark::State &state, std::optional<int> openedBeforeTapMs)
{
    app();
    Road road;
    for (auto _ : state) {
        const double ms = firstSaleMs(road, openedBeforeTapMs);
        if (ms < 0) {
            state.SkipWithError("the sale was not approved");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_FirstCardSale_RegisteredOnTap(benchmark::State &state) { run(state, std::nullopt); }
void BM_FirstCardSale_RegisteredAtCheckoutOpen(benchmark::State &state) { run(state, int(state.range(0))); }

BENCHMARK(BM_FirstCardSale_RegisteredOnTap)->Name("BM_FirstCardSale/on_tap")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstCardSale_RegisteredAtCheckoutOpen)
    ->Name("BM_FirstCardSale/after_open")
    ->Arg(0)
    ->Arg(500)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
