// Writing a cart (the PUT body of every save) and merging its lines.
#include "models/cart.h"
#include "services/cart/cart_line_merge.h"
#include "services/cart/cart_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace velquarin;

namespace {
// Lines as a busy table has them: two sides each, every third with a note,
// `distinct` different products so that lines repeat.
std::vector<CartItem> lines(int count, int distinct)
{
    std::vector<CartItem> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int p = i % distinct;
        CartItem item;
        item.lineId = QStringLiteral("line-%1").arg(i);
        item.productId = QStringLiteral("/product/%1").arg(p);
        item.productName = QStringLiteral("Wiener Schnitzel Nr. %1").arg(p);
        item.quantity = 1 + i % 3;
        item.price = 12.5 + p * 0.1;
        item.tax = p % 2 ? 20 : 10;
        // 0 or 1, so never above the quantity, which is at least 1.
        item.printedQuantity = i % 2;
        item.addedAt = QStringLiteral("2024-05-01T12:00:00.000");
        if (p % 3 == 0)
            item.notes = QStringLiteral("ohne Zwiebel, extra Soße");
        // The b side stands before the a side, so the ids are not in sorted order: product 7 gets
        // side-b3, then side-a2.
        item.sides = std::vector<CartItemSide>{{QStringLiteral("side-b%1").arg(p % 4), QStringLiteral("Pommes"), 3.0,
                                                QStringLiteral("g1"), QStringLiteral("Beilage"), std::nullopt},
                                               {QStringLiteral("side-a%1").arg(p % 5), QStringLiteral("Salat"), 2.5,
                                                std::nullopt, std::nullopt, std::nullopt}};
        out.push_back(std::move(item));
    }
    return out;
}
}  // namespace

static void BM_CartPutBody100LinesEncodeAndRead(benchmark::State &state)
{
    const auto items = lines(100, 100);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text =
            QJsonDocument(CartService::updateBody(QStringLiteral("cart-1"), items, std::nullopt,
                                                  QStringLiteral("2024-05-01T12:00:00.000001Z")))
                .toJson(QJsonDocument::Compact);
        // Read back from the text, not from the object just built, so parsing is part of the time.
        const QJsonArray read = QJsonDocument::fromJson(text).object().value(QStringLiteral("items")).toArray();
        std::vector<CartItem> back;
        back.reserve(read.size());
        for (const auto &v : read)
            back.push_back(CartItem::fromJson(v.toObject()));
        benchmark::DoNotOptimize(back);
        // SetBytesProcessed wants the total over the iterations and turns it into a rate; the text
        // counts once, though it is both written and read.
        bytes += text.size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CartPutBody100LinesEncodeAndRead)->Unit(benchmark::kMicrosecond);

static void BM_NormalizeCartLines200(benchmark::State &state)
{
    const auto items = lines(200, 60);
    for (auto _ : state) {
        // The input is const, so each iteration merges the same 200 unmerged lines.
        auto merged = normalizeCartLines(items);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_NormalizeCartLines200)->Unit(benchmark::kMicrosecond);
