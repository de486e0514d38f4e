#pragma once
#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QUrl>

class QNetworkAccessManager;

#include <QCoro/QCoroTask>

namespace velquarin {

class HttpClient;

// Fetches an image from the server with the bearer header set; raises
// ApiError for a failed request or a status outside 2xx, and
// std::runtime_error for bytes that are no image.
QCoro::Task<QImage> fetchAuthorizedImage(HttpClient &http, QUrl url);

// "image://auth/<percent-encoded absolute URL>": server images that need
// the API token (the header image of the sign-in screens). Requests run on
// the app's network manager, in its thread, whatever thread the engine asks
// from.
class AuthImageProvider : public QQuickAsyncImageProvider {
public:
    explicit AuthImageProvider(QNetworkAccessManager &network) : m_network(network) {}

    static inline const QString kId = QStringLiteral("auth");
    // The source a QML Image uses for `url`.
    static QString sourceFor(const QString &url);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    QNetworkAccessManager &m_network;
};

}  // namespace velquarin
