#pragma once
#include "network/http_client.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

using QueryParameters = QList<QPair<QString, QString>>;

// The one builder of a request to the back office: the server URL in force
// at this moment (a server change takes effect on the very next request),
// the path, every query value percent-encoded, and the header set (JSON
// content type and accept, the bearer token). An absolute http(s) address in
// place of the path is kept as it is (addresses the server handed out, such
// as its images). Every client of the back office builds its requests here.
HttpRequest serverRequest(QByteArray method, const QString &pathOrUrl, const QueryParameters &query = {},
                          QByteArray body = {});

// The app's REST client on the app's network manager.
//
// Status rule: any status outside 200..299 is raised as
// ApiError(BadResponse) carrying the answer; callers never test the status
// of an answer they receive (it is always 2xx), except through requireOk.
class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(QNetworkAccessManager &network, QObject *parent = nullptr);

    QCoro::Task<HttpResponse> get(QString path, QueryParameters queryParameters = {});
    // As get(), but a successful answer arrives as `body` only, not decoded.
    QCoro::Task<HttpResponse> getUndecoded(QString path, QueryParameters queryParameters = {});
    // `data` is sent as the JSON body; undefined sends no body.
    QCoro::Task<HttpResponse> post(QString path, QJsonValue data = QJsonValue(QJsonValue::Undefined));
    QCoro::Task<HttpResponse> postMultipart(QString path, QHttpMultiPart *form);
    QCoro::Task<HttpResponse> put(QString path, QJsonValue data);
    QCoro::Task<HttpResponse> patch(QString path, QJsonValue data);
    QCoro::Task<HttpResponse> del(QString path);

    // For the requests whose server promises exactly 200: any other 2xx
    // (a 201 or 204 where a body was due) fails as the statuses outside
    // 2xx do, with ApiError(BadResponse) carrying the answer; its message is
    // `refusal` where the caller names what was refused, otherwise
    // "Der Server antwortete mit Status <status>".
    static void requireOk(const HttpResponse &response, const QString &refusal = {});
    // For the reads that take another 2xx or an answer without a JSON object
    // as "nothing there" rather than as a failure: the answer's object when
    // the status is exactly 200, none otherwise.
    static std::optional<QJsonObject> okObject(const HttpResponse &response);

    // "Content-Type", "Accept", "Authorization" (the header set of serverRequest).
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

    HttpClient m_http;
    std::optional<QString> m_baseUrl;
};

}  // namespace velquarin
