#pragma once
#include "network/http_client.h"

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

using QueryParameters = QList<QPair<QString, QString>>;

// The app's REST client: paths relative to the server URL in force at the
// moment of each request, JSON headers and the bearer token on every
// request, and any status outside 200..299 raised as ApiError(BadResponse).
class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(QObject *parent = nullptr);

    QCoro::Task<HttpResponse> get(QString path, QueryParameters queryParameters = {});
    // As get(), but a successful answer arrives as `body` only, not decoded.
    QCoro::Task<HttpResponse> getUndecoded(QString path, QueryParameters queryParameters = {});
    // `data` is sent as the JSON body; undefined sends no body.
    QCoro::Task<HttpResponse> post(QString path, QJsonValue data = QJsonValue(QJsonValue::Undefined));
    QCoro::Task<HttpResponse> postMultipart(QString path, QHttpMultiPart *form);
    QCoro::Task<HttpResponse> put(QString path, QJsonValue data);
    QCoro::Task<HttpResponse> patch(QString path, QJsonValue data);
    QCoro::Task<HttpResponse> del(QString path);

    // "Content-Type", "Accept", "Authorization" — for the services that call
    // absolute URLs with a plain HttpClient.
    static HeaderList authHeaders();

    // The base URL the client used for its last request (absent before the
    // first request builds the underlying client).
    std::optional<QString> clientBaseUrl() const { return m_baseUrl; }
    void setLimits(HttpLimits limits);

    // "<base>/<path>?<query>" with every query value percent-encoded.
    static QUrl buildUrl(const QString &base, const QString &path, const QueryParameters &query = {});

private:
    QCoro::Task<HttpResponse> request(QByteArray method, QString path, QueryParameters query,
                                      QByteArray body, QHttpMultiPart *form, bool decodeJson = true);

    HttpClient *m_http = nullptr;
    HttpLimits m_limits;
    std::optional<QString> m_baseUrl;
};

}  // namespace velquarin
