/*
 * Reads a barcode from camera frames on a worker thread and reports the first usable code. A frame
 * passes from onVideoFrame() through offerFrame() to decodeBarcodes(), and the watcher brings the
 * result back to onDetect(). Manual text joins the same path at finish(), which closes the sheet
 * for further input.
 */
#include "warehouse/presentation/barcode_scan_sheet_state.h"

#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

// Has to stand before the ZXing include: it makes text() return a UTF-8 std::string, which
// fromStdString() below expects.
#define ZX_USE_UTF8 1
#include <ReadBarcode.h>

namespace velquarin {

QStringList decodeBarcodes(const QImage &image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view does not copy the pixels, so gray must outlive it. The row stride is passed because
    // QImage pads rows to four bytes: a width of 101 takes 104 bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // One symbol per frame: zxing-cpp 1.4 asserts when it merges several
    // linear codes found in one picture.
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    return r.isValid() ? QStringList{QString::fromStdString(r.text())} : QStringList{};
}

BarcodeScanSheetState::BarcodeScanSheetState(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<QStringList>::finished, this, [this] {
        if (m_watcher.future().resultCount() > 0)
            onDetect(m_watcher.result());
    });
}

BarcodeScanSheetState::~BarcodeScanSheetState()
{
    setVideoSink(nullptr);
    m_watcher.waitForFinished();
}

void BarcodeScanSheetState::setVideoSink(QVideoSink *sink)
{
    if (sink == m_sink)
        return;
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_sink = sink;
    if (m_sink)
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &BarcodeScanSheetState::onVideoFrame);
    emit videoSinkChanged();
}

void BarcodeScanSheetState::onVideoFrame(const QVideoFrame &frame)
{
    // Tested before toImage() so that dropped frames cost no conversion.
    if (!m_finished && !isDecoding() && frame.isValid())
        offerFrame(frame.toImage());
}

void BarcodeScanSheetState::offerFrame(const QImage &frame)
{
    if (m_finished || isDecoding() || frame.isNull())
        return;
    m_watcher.setFuture(QtConcurrent::run([frame] { return decodeBarcodes(frame); }));
}

void BarcodeScanSheetState::onDetect(const QStringList &barcodes)
{
    // A decode may still be under way when manual text finishes the sheet; its result is dropped
    // here.
    if (m_finished || barcodes.isEmpty())
        return;
    const QString code = barcodes.first().trimmed();
    if (!code.isEmpty())
        finish(code);
}

void BarcodeScanSheetState::submitManual(const QString &text)
{
    const QString code = text.trimmed();
    if (!m_finished && !code.isEmpty())
        finish(code);
}

void BarcodeScanSheetState::finish(const QString &code)
{
    // Set before the signals go out, so a slot that calls back in cannot produce a second code.
    m_finished = true;
    setVideoSink(nullptr);
    emit scanned(code);
}

}  // namespace velquarin
