// One poll tick of the order screen on a 60-line cart: the server's answer
// unchanged (only the text keys are compared) and changed (the lines are
// converted and merged as well).
#include "order/models/local_cart_item.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velquarin;

std::vector<CartItem> serverLines(int n)
{
    std::vector<CartItem> lines;
    for (int i = 0; i < n; ++i) {
        CartItem l;
        l.lineId = QStringLiteral("6f1c2d3e-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
        l.productId = QStringLiteral("/product/%1").arg(i % 20);
        l.productName = QStringLiteral("Produkt %1").arg(i);
        l.quantity = 1 + i % 3;
        l.price = 4.5 + i % 7;
        l.tax = 10;
        l.printedQuantity = i % 2;
        l.addedAt = QStringLiteral("2026-12-14T12:00:00.000");
        l.sides = std::vector<CartItemSide>{{QStringLiteral("/side/%1").arg(i % 5), QStringLiteral("Beilage"), 1.0,
                                             std::nullopt, QStringLiteral("Beilage"), std::nullopt}};
        if (i % 4 == 0)
            l.notes = QStringLiteral("ohne Zwiebeln");
        lines.push_back(std::move(l));
    }
    return lines;
}

// Gives the till's side of the comparison: the same convert and normalize steps that the changed
// tick runs, so both start from lines in the same form.
std::vector<LocalCartItem> working(const std::vector<CartItem> &server)
{
    std::vector<LocalCartItem> out;
    for (const auto &l : server)
        out.push_back(LocalCartItem::fromServerLine(l, nullptr));
    return normalizeLocalCartLines(out);
}

void BM_PollTickUnchanged60(benchmark::State &state)
{
    // Both sides are built before the loop; only building the two keys and comparing them is
    // timed.
    const auto server = serverLines(60);
    const auto lines = working(server);
    for (auto _ : state) {
        const bool same = cartItemsKey(lines) == remoteCartItemsKey(server);
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_PollTickUnchanged60);

void BM_PollTickChanged60(benchmark::State &state)
{
    auto server = serverLines(60);
    const auto lines = working(server);
    server[7].quantity += 1;  // another till raised a line
    for (auto _ : state) {
        // The comparison stays inside the loop because a changed tick pays for it too, before the
        // conversion.
        if (cartItemsKey(lines) != remoteCartItemsKey(server)) {
            std::vector<LocalCartItem> converted;
            converted.reserve(server.size());
            for (const auto &l : server)
                converted.push_back(LocalCartItem::fromServerLine(l, nullptr));
            auto merged = normalizeLocalCartLines(converted);
            benchmark::DoNotOptimize(merged);
        }
    }
}
BENCHMARK(BM_PollTickChanged60);

}  // namespace
