#pragma once
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

// The barcodes found in an image (any symbology; texts as read, not trimmed).
QStringList decodeBarcodes(const QImage &image);

// The state of one camera scan sheet: it answers at most one trimmed,
// non-empty code. Camera frames arrive through offerFrame() (from the QML
// camera's video sink, or from a test); each is decoded off the UI thread,
// and frames arriving while one is decoded are dropped. The manual entry
// beside the camera answers its trimmed text like a scan.
class BarcodeScanSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY scanned)
public:
    explicit BarcodeScanSheetState(QObject *parent = nullptr);
    ~BarcodeScanSheetState() override;

    QVideoSink *videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink *sink);
    bool isFinished() const { return m_finished; }
    bool isDecoding() const { return m_watcher.isRunning(); }

    // One camera frame.
    void offerFrame(const QImage &frame);
    // One detection: the barcodes of a frame. Only the first one counts; a
    // blank first barcode is ignored and scanning goes on.
    void onDetect(const QStringList &barcodes);
    // The manual entry field; blank text is ignored.
    Q_INVOKABLE void submitManual(const QString &text);

signals:
    void videoSinkChanged();
    // The sheet closes with `code`.
    void scanned(const QString &code);

private:
    void onVideoFrame(const QVideoFrame &frame);
    void finish(const QString &code);

    QPointer<QVideoSink> m_sink;
    QFutureWatcher<QStringList> m_watcher;
    bool m_finished = false;
};

}  // namespace velquarin
