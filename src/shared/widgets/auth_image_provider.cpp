#include "widgets/auth_image_provider.h"

#include "network/api_client.h"
#include "network/http_client.h"

#include <QPointer>
#include <QQuickTextureFactory>

namespace velquarin {

QCoro::Task<QImage> fetchAuthorizedImage(HttpClient &http, QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = ApiClient::authHeaders();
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

// Lives in the image reader's thread; the request runs on that thread's
// event loop with a client of its own.
class AuthImageResponse : public QQuickImageResponse {
public:
    AuthImageResponse(QUrl url, QSize requestedSize) : m_requested(requestedSize)
    {
        run(std::move(url));
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    QCoro::Task<void> run(QUrl url)
    {
        QPointer<AuthImageResponse> self(this);
        HttpClient *http = new HttpClient(HttpLimits{}, this);
        QImage image;
        QString error;
        try {
            image = co_await fetchAuthorizedImage(*http, std::move(url));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
        // A cancelled response still reports finished so the engine can
        // clean it up.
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
    return new AuthImageResponse(QUrl(QUrl::fromPercentEncoding(id.toLatin1())), requestedSize);
}

}  // namespace velquarin
