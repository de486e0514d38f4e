// One camera frame of the scan sheet through the decoder (on a worker
// thread in the app; frames arriving meanwhile are dropped, so this time
// bounds how many frames per second are looked at).
#include "warehouse/presentation/barcode_scan_sheet_state.h"

#include <QColor>
#include <QImage>

#define ZX_USE_UTF8 1
#include <BitMatrix.h>
#include <MultiFormatWriter.h>

#include <benchmark/benchmark.h>

namespace {

QImage frame(bool withCode)
{
    QImage f(1280, 720, QImage::Format_RGB32);
    f.fill(QColor(190, 190, 190));
    if (withCode) {
        const auto bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).setMargin(10).encode("4006381333931", 420, 160);
        for (int y = 0; y < bits.height(); ++y)
            for (int x = 0; x < bits.width(); ++x)
                f.setPixelColor(430 + x, 280 + y, bits.get(x, y) ? Qt::black : Qt::white);
    }
    return f;
}

void BM_DecodeFrameWithEan13(benchmark::State &state)
{
    const QImage f = frame(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(velquarin::decodeBarcodes(f));
}
BENCHMARK(BM_DecodeFrameWithEan13)->Unit(benchmark::kMillisecond);

void BM_DecodeFrameWithoutCode(benchmark::State &state)
{
    const QImage f = frame(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(velquarin::decodeBarcodes(f));
}
BENCHMARK(BM_DecodeFrameWithoutCode)->Unit(benchmark::kMillisecond);

}  // namespace
