#pragma once
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace velquarin {

enum class ImageSource { Camera, Gallery };

// What a picked picture is turned into: JPEG of `quality`, at most `maxSide`
// pixels wide and high (aspect kept, never enlarged).
struct ImagePickOptions {
    int maxSide = 1920;
    int quality = 85;
};

// A picture could not be taken or read; the message is German and says why.
class ImagePickError : public std::runtime_error {
public:
    explicit ImagePickError(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

// Decodes any picture Qt reads (turned upright by its orientation tag) and
// encodes it as JPEG within `options`, so what is sent as "image/jpeg" is
// JPEG. Raises ImagePickError when the bytes are no picture.
QByteArray reencodeAsJpeg(const QByteArray &bytes, ImagePickOptions options);
QByteArray reencodeAsJpeg(QImage image, ImagePickOptions options);

// One pick the user interface answers: the gallery's file dialog or the
// camera's capture page (ImagePickerHost.qml draws both).
class ImagePickRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool camera READ camera CONSTANT)
    // A gallery request that takes several files (chooseFiles).
    Q_PROPERTY(bool multiple READ multiple CONSTANT)
public:
    explicit ImagePickRequest(bool camera, QObject *parent = nullptr, bool multiple = false)
        : QObject(parent), m_camera(camera), m_multiple(multiple)
    {
    }
    bool camera() const { return m_camera; }
    bool multiple() const { return m_multiple; }

    // The file chosen in the gallery.
    Q_INVOKABLE void chooseFile(const QUrl &file);
    // The files chosen in a gallery request for several (none: cancelled).
    Q_INVOKABLE void chooseFiles(const QList<QUrl> &files);
    // The local paths chooseFiles() was given, in their order.
    QStringList files() const { return m_files; }
    // The picture the capture page took.
    Q_INVOKABLE void capture(const QImage &image);
    Q_INVOKABLE void cancel();
    // The camera or the dialog failed; `reason` in German.
    Q_INVOKABLE void fail(const QString &reason);

    bool isFinished() const { return m_finished; }
    // The picture's bytes (encoded as they came) or the captured image; both
    // empty when cancelled. Raises the failure.
    QByteArray bytes() const;
    QImage image() const { return m_image; }

signals:
    void finished();

private:
    void finish();

    bool m_camera;
    bool m_multiple;
    bool m_finished = false;
    QStringList m_files;
    QByteArray m_bytes;
    QImage m_image;
    QString m_error;
};

// The device's image picker: one picture from the camera or the gallery,
// re-encoded as JPEG. A desktop till has no system picker: the gallery is a
// file dialog for image files and the camera a capture page over Qt
// Multimedia, both drawn by the root view when it hears pickRequested. Tests
// install a fake that answers present() itself.
class ImagePicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The JPEG bytes of the picture, or none when the user cancelled.
    // Raises ImagePickError (no camera, unreadable file, capture failed).
    QCoro::Task<std::optional<QByteArray>> pickImage(ImageSource source, ImagePickOptions options);
    // Any number of picture files from the gallery, as local paths in the
    // order chosen; empty when the user cancelled. Nothing is read yet:
    // readPicture() reads each.
    QCoro::Task<QStringList> pickImageFiles();
    // The picture file's JPEG within `options`. Raises ImagePickError.
    static QByteArray readPicture(const QString &path, ImagePickOptions options);

signals:
    // The root view shows the file dialog or the capture page for `request`.
    void pickRequested(velquarin::ImagePickRequest *request);

protected:
    // Whether the machine has a camera at all.
    virtual bool hasCamera() const;
    // Shows the request and waits until it is answered.
    virtual QCoro::Task<void> present(ImagePickRequest *request);
};

}  // namespace velquarin
