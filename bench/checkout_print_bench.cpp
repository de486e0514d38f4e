// Cash "Bon drucken" on the checkout screen of a table: from the tap until
// the success view shows, through the stand-in back office in-process and
// printers on loopback that answer status queries, with the printers'
// close pause at its real length (500 ms). "Bezahlen" with unsent lines
// sends their kitchen and bar tickets first.
#include "checkout/presentation/checkout_screen_state.h"

#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "config/server_config.h"
#include "dev_json.h"
#include "dev_server.h"
#include "printer_sink.h"
#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/payment/payment_controller.h"
#include "services/printing/printer_provider.h"
#include "support/await.h"
#include "support/kitchen_fixture.h"
#include "support/signed_in_till.h"
#include "support/temp_preferences.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

// A loopback address for the receipt printer alone; its sink counts the receipts apart from the
// station tickets.
const QHostAddress kReceiptHost(QStringLiteral("127.0.0.3"));

std::vector<CartItem> dinner(bool sent)
{
    // A sent line has its full quantity printed (2 of 2, 3 of 3), so nothing is left for the
    // stations; an unsent one carries no printed quantity at all.
    const auto printed = [sent](qint64 n) { return sent ? std::optional<qint64>(n) : std::nullopt; };
    return {test::cartLine("s", "/product/schnitzel", "Wiener Schnitzel", 2, printed(2), 10, 16.9),
            test::cartLine("b", "/product/bier", "Bier 0,5 l", 3, printed(3), 20, 4.8)};
}

// Server, printers and signed-in context are set up once; each round then prepares its cart and
// screen with the timer paused, so only the span from processPayment to the success view is timed.
void payInCash(benchmark::State &state, bool linesSent)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    test::TempPreferences prefs;
    dev::DevServer server(dev::DevServer::Options{});
    if (server.start() == 0) {
        state.SkipWithError("stand-in could not listen");
        return;
    }
    // The address is taken after start(), once the server listens, and before the context that
    // uses it is built.
    ApiConfig::runtimeBaseUrl = server.baseUrl();
    // The sinks come first because their ports are written into the branch below. Like the server
    // they are declared outside the inner block, so they outlive the context that talks to them.
    bench::PrinterSink kitchen(test::kKitchenHost), bar(test::kBarHost), receipt(kReceiptHost);
    test::setBranch1Printers(server, test::StationPrinter{test::kKitchenHost, kitchen.port()},
                             test::StationPrinter{test::kBarHost, bar.port()});
    // Reads the stored branch, sets only its "printer" key and writes the whole object back, so
    // its other fields stay as they were.
    QJsonObject branch =
        dev::jsonObject(dev::scalar(server.db(), QStringLiteral("SELECT data FROM branches WHERE id = '/branch/1'")));
    branch.insert(QStringLiteral("printer"),
                  QJsonObject{{"ipAddress", kReceiptHost.toString()}, {"port", receipt.port()}, {"model", "tm-m30"}});
    dev::exec(server.db(), QStringLiteral("UPDATE branches SET data = ? WHERE id = '/branch/1'"), {dev::jsonText(branch)});
    {
        AppContext context(prefs.open());
        ServerConfigService::setServerUrl(context.preferences(), server.baseUrl());
        AppScope scope(context);
        // Signing in waits until the notifier has finished loading.
        test::waitUntil([&] { return !context.authNotifier().isLoading(); });
        test::signInAsStaff(scope);
        CartService &carts = context.cartService();

        // Each round a table of its own (the seed's /seat/101 to /seat/130).
        int seat = 100;
        for (auto _ : state) {
            state.PauseTiming();
            const QString seatKey = QString::number(++seat);
            const QString cartId =
                test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from("/seat/" + seatKey), "/staff/1", "Anna Berger"));
            // A cart already in "checkout" counts as sent; one still "active" has its tickets printed first.
            const std::optional<QString> status =
                linesSent ? std::optional<QString>(QStringLiteral("checkout")) : std::nullopt;
            test::await(carts.updateCart(cartId, dinner(linesSent), status));
            auto screen = std::make_unique<CheckoutScreenState>();
            screen->setBranchId("1");
            screen->setSeatId(seatKey);
            screen->attach(scope);
            test::waitUntil([&] { return screen->view() == CheckoutScreenState::View::Checkout; }, 10s);
            // The printers' connections of the last round are closed.
            test::spin(600ms);
            // The sinks count on over the rounds, so a round is judged by the change since here.
            const int receiptsBefore = receipt.cuts, kitchenBefore = kitchen.cuts;
            state.ResumeTiming();

            screen->processPayment(QStringLiteral("print"));
            const bool shown = test::waitUntil([&] { return screen->view() == CheckoutScreenState::View::Success; }, 10s);

            state.PauseTiming();
            // Checked as soon as the success view shows, so the receipt must be cut by then. A
            // kitchen ticket is required only for unsent lines: a sent cart has none to print.
            if (!shown || receipt.cuts == receiptsBefore || (!linesSent && kitchen.cuts == kitchenBefore)) {
                state.SkipWithError("no success view, no receipt or no kitchen ticket");
                break;
            }
            // Work still running after the success view ends here, untimed and with the screen
            // alive, so it cannot run into the next round.
            test::await(context.paymentController().whenIdle());
            test::await(context.kitchenDispatcher().whenIdle());
            screen.reset();
            // The timer must run again before the loop head, as the library stops it itself after
            // the last round.
            state.ResumeTiming();
        }
    }
    state.SetLabel("loopback printers (500 ms close pause), stand-in in-process");
}

void BM_CashBonDrucken(benchmark::State &state) { payInCash(state, true); }
void BM_CashBonDruckenWithUnsentLines(benchmark::State &state) { payInCash(state, false); }
// Real time, because the payment mostly waits on sockets and the close pause, which CPU time would
// miss. Ten rounds take seats 101 to 110; more than 30 would run past the seeded tables.
BENCHMARK(BM_CashBonDrucken)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CashBonDruckenWithUnsentLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char **argv)
{
    // Set before the application is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argc and argv first; the benchmark library then parses what
    // is left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
