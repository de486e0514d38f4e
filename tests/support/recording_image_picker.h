#pragma once
// An image picker whose answers a test queues: a file's bytes, a captured
// image, a cancel or a failure. Whatever it answers still goes through the
// picker's own re-encoding. It records every request it was asked.
#include "platform/image_picker.h"

#include <QList>

#include <functional>
#include <optional>

namespace velquarin::test {

class RecordingImagePicker : public ImagePicker {
public:
    bool camera = true;
    // Each answer handles one request (chooseFile, capture, cancel, fail).
    QList<std::function<void(ImagePickRequest &)>> answers;
    QList<bool> asked;  // per request: was it the camera

    static std::function<void(ImagePickRequest &)> file(const QString &path)
    {
        return [path](ImagePickRequest &r) { r.chooseFile(QUrl::fromLocalFile(path)); };
    }
    // The gallery's answer to a request for several files.
    static std::function<void(ImagePickRequest &)> files(const QStringList &paths)
    {
        return [paths](ImagePickRequest &r) {
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            r.chooseFiles(urls);
        };
    }
    static std::function<void(ImagePickRequest &)> captured(const QImage &image)
    {
        return [image](ImagePickRequest &r) { r.capture(image); };
    }
    static std::function<void(ImagePickRequest &)> cancelled()
    {
        return [](ImagePickRequest &r) { r.cancel(); };
    }

protected:
    bool hasCamera() const override { return camera; }
    QCoro::Task<void> present(ImagePickRequest *request) override
    {
        asked << request->camera();
        if (answers.isEmpty())
            request->fail(QStringLiteral("keine Antwort vorbereitet"));
        else
            answers.takeFirst()(*request);
        co_return;
    }
};

}  // namespace velquarin::test
