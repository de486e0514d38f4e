/*
 * Checks that the scan sheet turns camera frames, detected codes and typed text into a single
 * `scanned` signal. Frames are decoded while the event loop runs, so those tests wait; onDetect
 * and submitManual are checked directly after the call. Once a code has been emitted the sheet is
 * finished, and further input yields no second one.
 */
#include "warehouse/presentation/barcode_scan_sheet_state.h"

#include "support/await.h"

#include <QSignalSpy>

// Has to stand before the ZXing headers, since a macro affects only what is included after it.
#define ZX_USE_UTF8 1
#include <BitMatrix.h>
#include <MultiFormatWriter.h>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// A camera-like frame: the barcode drawn in the middle of a larger grey picture.
QImage frameWith(ZXing::BarcodeFormat format, const std::string &text)
{
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, 400, 160);
    QImage frame(800, 600, QImage::Format_RGB32);
    frame.fill(QColor(200, 200, 200));
    // At offset (200, 220) the 400 x 160 matrix is centred in the 800 x 600 frame: 200 + 400 / 2 =
    // 400 and 220 + 160 / 2 = 300.
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            frame.setPixelColor(200 + x, 220 + y, bits.get(x, y) ? Qt::black : Qt::white);
    return frame;
}

QStringList codesOf(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args.at(0).toString();
    return out;
}

TEST(BarcodeScanSheetTest, FramesDecodeToOneTrimmedCode)
{
    // The blanks of the Code128 case are encoded in the barcode itself, so the decoded text is
    // what gets trimmed.
    const std::vector<std::tuple<ZXing::BarcodeFormat, std::string, QString>> cases{
        {ZXing::BarcodeFormat::EAN13, "4006381333931", "4006381333931"},
        {ZXing::BarcodeFormat::EAN8, "96385074", "96385074"},
        {ZXing::BarcodeFormat::Code128, "  L-3001 ", "L-3001"},
    };
    for (const auto &[format, text, expected] : cases) {
        SCOPED_TRACE(text);
        // A fresh sheet for each case, because a finished one answers no more.
        BarcodeScanSheetState sheet;
        QSignalSpy scanned(&sheet, &BarcodeScanSheetState::scanned);
        sheet.offerFrame(frameWith(format, text));
        ASSERT_TRUE(test::waitUntil([&] { return !scanned.isEmpty(); }));
        sheet.offerFrame(frameWith(format, text));  // after the answer: ignored
        test::spin(50ms);  // shows that no second code comes
        EXPECT_EQ(codesOf(scanned), QStringList{expected});
        EXPECT_TRUE(sheet.isFinished());
        EXPECT_FALSE(sheet.isDecoding());
    }
}

TEST(BarcodeScanSheetTest, FrameWithoutBarcodeAnswersNothing)
{
    BarcodeScanSheetState sheet;
    QSignalSpy scanned(&sheet, &BarcodeScanSheetState::scanned);
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    sheet.offerFrame(blank);
    // Decoding is still pending when offerFrame returns. A frame without a code ends it but leaves
    // the sheet unfinished, ready for the next frame.
    EXPECT_TRUE(sheet.isDecoding());
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isDecoding(); }));
    test::spin(20ms);  // shows that no code comes
    EXPECT_TRUE(scanned.isEmpty());
    EXPECT_FALSE(sheet.isFinished());
}

TEST(BarcodeScanSheetTest, OnlyTheFirstUsableDetectionCounts)
{
    BarcodeScanSheetState sheet;
    QSignalSpy scanned(&sheet, &BarcodeScanSheetState::scanned);
    sheet.onDetect({});
    // The second code does not step in for the blank one; the whole detection is dropped.
    sheet.onDetect({"   ", "9001234000017"});  // a blank first barcode: scanning goes on
    EXPECT_TRUE(scanned.isEmpty());
    sheet.onDetect({" 9001234000024 "});
    sheet.onDetect({"9001234000031"});
    sheet.submitManual("4006381333931");
    EXPECT_EQ(codesOf(scanned), QStringList{"9001234000024"});
}

TEST(BarcodeScanSheetTest, ManualEntryAnswersLikeAScan)
{
    BarcodeScanSheetState sheet;
    QSignalSpy scanned(&sheet, &BarcodeScanSheetState::scanned);
    // Blank entries must not finish the sheet, or the real code after them would be lost.
    sheet.submitManual("  ");
    sheet.submitManual("");
    EXPECT_TRUE(scanned.isEmpty());
    sheet.submitManual("  9001234000017\t");
    sheet.onDetect({"9001234000024"});
    EXPECT_EQ(codesOf(scanned), QStringList{"9001234000017"});
}

}  // namespace
}  // namespace velquarin
