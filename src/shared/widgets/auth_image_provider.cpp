#include "widgets/auth_image_provider.h"

#include "network/api_client.h"
#include "network/http_client.h"

#include <QNetworkAccessManager>

#include <QPointer>
#include <QThread>
#include <QQuickTextureFactory>

namespace velquarin {

QCoro::Task<QImage> fetchAuthorizedImage(HttpClient &http, QUrl url)
{
    HttpRequest request = serverRequest("GET", url.toString(QUrl::FullyEncoded));
    // An image, not JSON: only the bearer header of the set applies.
    request.headers.removeIf([](const auto &h) { return h.first == "Content-Type" || h.first == "Accept"; });
    const HttpResponse response = co_await http.sendChecked(std::move(request));
    QImage image = QImage::fromData(response.body);
    if (image.isNull())
        throw std::runtime_error("Die Antwort des Servers ist kein lesbares Bild");
    co_return image;
}

QString AuthImageProvider::sourceFor(const QString &url)
{
    return QStringLiteral("image://%1/%2").arg(kId, QString::fromLatin1(QUrl::toPercentEncoding(url)));
}

namespace {

// Created in the image reader's thread and moved to the network manager's
// thread at once: the request and every state change run there, and
// `finished` reaches the engine across threads.
//
// The engine deletes a response only once it has finished; one it cancels
// (an image no longer wanted, the engine ending with the app) it leaves to
// itself. So a cancelled response aborts its request, which ends the
// fetch's coroutine at once, and deletes itself: nothing is left waiting
// on a request when the app ends.
class AuthImageResponse : public QQuickImageResponse {
public:
    AuthImageResponse(QNetworkAccessManager &network, QUrl url, QSize requestedSize) : m_requested(requestedSize)
    {
        moveToThread(network.thread());
        QMetaObject::invokeMethod(
            this, [this, &network, url = std::move(url)] { run(network, url); }, Qt::QueuedConnection);
    }
    ~AuthImageResponse() override
    {
        // The fetch ends here, before its client goes with this object.
        m_ending = true;
        if (m_http)
            m_http->abortAll();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    // Called from the engine's reader thread or, as the engine ends, from
    // this object's own.
    void cancel() override
    {
        if (thread() == QThread::currentThread())
            stop();
        else
            QMetaObject::invokeMethod(this, [this] { stop(); }, Qt::QueuedConnection);
    }

private:
    void stop()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        if (m_http)
            m_http->abortAll();  // the fetch resumes and ends before this returns
        if (!m_running)
            deleteLater();
    }

    QCoro::Task<void> run(QNetworkAccessManager &network, QUrl url)
    {
        if (m_cancelled)
            co_return;  // stop() has seen to this object
        QPointer<AuthImageResponse> self(this);
        m_http = new HttpClient(network, {}, this);
        m_running = true;
        QImage image;
        QString error;
        try {
            image = co_await fetchAuthorizedImage(*m_http, std::move(url));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!self || m_ending)
            co_return;
        m_running = false;
        if (m_cancelled) {
            deleteLater();
            co_return;
        }
        if (!image.isNull() && m_requested.isValid() && !m_requested.isEmpty())
            image = image.scaled(m_requested, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_image = std::move(image);
        m_error = error;
        emit finished();
    }

    QSize m_requested;
    QImage m_image;
    QString m_error;
    HttpClient *m_http = nullptr;  // a child: ends with this response
    bool m_running = false;
    bool m_cancelled = false;
    bool m_ending = false;
};

}  // namespace

QQuickImageResponse *AuthImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new AuthImageResponse(m_network, QUrl(QUrl::fromPercentEncoding(id.toLatin1())), requestedSize);
}

}  // namespace velquarin
