#include "widgets/auth_image_provider.h"

#include "network/api_client.h"
#include "network/http_client.h"

#include <QNetworkAccessManager>

#include <QPointer>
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
class AuthImageResponse : public QQuickImageResponse {
public:
    AuthImageResponse(QNetworkAccessManager &network, QUrl url, QSize requestedSize) : m_requested(requestedSize)
    {
        moveToThread(network.thread());
        QMetaObject::invokeMethod(
            this, [this, &network, url = std::move(url)] { run(network, url); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    QCoro::Task<void> run(QNetworkAccessManager &network, QUrl url)
    {
        QPointer<AuthImageResponse> self(this);
        HttpClient http(network);  // ends with this response: a cancelled one aborts its request
        QImage image;
        QString error;
        try {
            image = co_await fetchAuthorizedImage(http, std::move(url));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
        if (!image.isNull() && m_requested.isValid() && !m_requested.isEmpty())
            image = image.scaled(m_requested, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_image = std::move(image);
        m_error = error;
        emit finished();
    }

    QSize m_requested;
    QImage m_image;
    QString m_error;
};

}  // namespace

QQuickImageResponse *AuthImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new AuthImageResponse(m_network, QUrl(QUrl::fromPercentEncoding(id.toLatin1())), requestedSize);
}

}  // namespace velquarin
