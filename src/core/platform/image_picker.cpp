/*
 * Obtains pictures through the user interface and turns them into JPEG bytes of bounded size.
 * ImagePicker creates an ImagePickRequest, announces it by signal and suspends until one of the
 * request's answer methods finishes it. Those methods store a failure as text instead of throwing,
 * and bytes() raises it later inside the waiting coroutine. The first answer counts and later ones
 * are ignored. A pick of several files yields paths only, which readPicture() then loads one at a
 * time.
 */
#include "platform/image_picker.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QLoggingCategory>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QMetaMethod>

#include "utils/async.h"

namespace velquarin {

Q_LOGGING_CATEGORY(lcImagePicker, "ImagePicker")

namespace {
// A picture file larger than this is refused before it is decoded.
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;

// An empty path fails like a file that cannot be opened; chooseFile() relies on this for URLs that
// are not local.
QByteArray readPictureFile(const QString &path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw ImagePickError(QStringLiteral("Die Datei konnte nicht geöffnet werden."));
    // Checked before readAll(), so an oversized file is never loaded. A file of exactly 64 MiB
    // still passes.
    if (f.size() > kMaxPictureFileBytes)
        throw ImagePickError(QStringLiteral("Die Datei ist zu groß."));
    return f.readAll();
}
}  // namespace

QByteArray reencodeAsJpeg(QImage image, ImagePickOptions options)
{
    if (image.isNull())
        throw ImagePickError(QStringLiteral("Die Datei ist kein lesbares Bild."));
    // With maxSide 1920, a 4000x3000 picture becomes 1920x1440, while 800x600 stays as it is.
    if (image.width() > options.maxSide || image.height() > options.maxSide)
        image = image.scaled(options.maxSide, options.maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency: transparent parts become white, not black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so painting is complete before
        // `flat` is used.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(options.quality);
    if (!writer.write(image))
        throw ImagePickError(QStringLiteral("Das Bild konnte nicht als JPEG gespeichert werden."));
    return out;
}

QByteArray reencodeAsJpeg(const QByteArray &bytes, ImagePickOptions options)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Must be set before read(), which applies the orientation to the pixels; the size limit then
    // acts on the upright picture.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image))
        throw ImagePickError(QStringLiteral("Die Datei ist kein lesbares Bild."));
    return reencodeAsJpeg(image, options);
}

void ImagePickRequest::chooseFile(const QUrl &file)
{
    if (m_finished)
        return;
    try {
        m_bytes = readPictureFile(file.isLocalFile() ? file.toLocalFile() : QString());
    } catch (const ImagePickError &e) {
        // Kept as text because the caller here is the user interface; the coroutine gets it from
        // bytes().
        m_error = QString::fromUtf8(e.what());
    }
    finish();
}

void ImagePickRequest::chooseFiles(const QList<QUrl> &files)
{
    if (m_finished)
        return;
    for (const QUrl &file : files) {
        if (!file.isLocalFile()) {
            m_error = QStringLiteral("Die Datei konnte nicht geöffnet werden.");
            // One file that is not local fails the whole pick, so paths gathered before it are
            // dropped too.
            m_files.clear();
            break;
        }
        m_files << file.toLocalFile();
    }
    finish();
}

void ImagePickRequest::capture(const QImage &image)
{
    if (m_finished)
        return;
    if (image.isNull())
        m_error = QStringLiteral("Die Kamera lieferte kein Bild.");
    m_image = image;
    finish();
}

void ImagePickRequest::cancel()
{
    // Finishing with no error, bytes, image or files is what marks a cancelled pick.
    if (!m_finished)
        finish();
}

void ImagePickRequest::fail(const QString &reason)
{
    if (m_finished)
        return;
    // A blank reason is replaced because an empty `m_error` means no failure, and the pick would
    // otherwise look cancelled.
    m_error = reason.trimmed().isEmpty() ? QStringLiteral("Unbekannter Fehler") : reason;
    finish();
}

void ImagePickRequest::finish()
{
    // Set before the signal, so an answer given from within a connected slot is already ignored.
    m_finished = true;
    emit finished();
}

QByteArray ImagePickRequest::bytes() const
{
    if (!m_error.isEmpty())
        throw ImagePickError(m_error);
    return m_bytes;
}

bool ImagePicker::hasCamera() const { return !QMediaDevices::videoInputs().isEmpty(); }

QCoro::Task<void> ImagePicker::present(ImagePickRequest *request)
{
    // Without a listener nobody could answer, and the wait below has no time limit.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ImagePicker::pickRequested)))
        throw ImagePickError(QStringLiteral("Keine Bildauswahl verfügbar."));
    emit pickRequested(request);
    // A listener may answer during the emit. `finished` has then already passed, and waiting for
    // it would never end.
    if (!request->isFinished())
        co_await nextSignal(request, &ImagePickRequest::finished, kWaitForever);
}

QCoro::Task<std::optional<QByteArray>> ImagePicker::pickImage(ImageSource source, ImagePickOptions options)
{
    const bool camera = source == ImageSource::Camera;
    if (camera && !hasCamera())
        throw ImagePickError(QStringLiteral("Keine Kamera gefunden."));
    // The request is a child of the picker and can be destroyed during the wait; the QPointer then
    // reads null and the pick fails with an error.
    QPointer<ImagePickRequest> request = new ImagePickRequest(camera, this);
    std::optional<QByteArray> jpeg;
    try {
        co_await present(request);
        if (!request)
            throw ImagePickError(QStringLiteral("Die Bildauswahl wurde geschlossen."));
        // Gallery picks arrive as file bytes, camera picks as an image. If both are empty, `jpeg`
        // stays unset and the caller gets no picture.
        const QByteArray bytes = request->bytes();
        if (!bytes.isEmpty())
            jpeg = reencodeAsJpeg(bytes, options);
        else if (!request->image().isNull())
            jpeg = reencodeAsJpeg(request->image(), options);
    } catch (...) {
        if (request)
            request->deleteLater();
        throw;
    }
    // Needs no null check: nothing suspends between the test after present() and this line.
    request->deleteLater();
    if (jpeg)
        qCInfo(lcImagePicker).noquote() << "Picture taken:" << jpeg->size() << "bytes";
    co_return jpeg;
}

QCoro::Task<QStringList> ImagePicker::pickImageFiles()
{
    QPointer<ImagePickRequest> request = new ImagePickRequest(false, this, true);
    QStringList files;
    try {
        co_await present(request);
        if (!request)
            throw ImagePickError(QStringLiteral("Die Bildauswahl wurde geschlossen."));
        // Called only for its throw; the bytes of a pick of several files are not used.
        request->bytes();  // raises the failure
        files = request->files();
    } catch (...) {
        if (request)
            request->deleteLater();
        throw;
    }
    request->deleteLater();
    co_return files;
}

QByteArray ImagePicker::readPicture(const QString &path, ImagePickOptions options)
{
    return reencodeAsJpeg(readPictureFile(path), options);
}

}  // namespace velquarin
