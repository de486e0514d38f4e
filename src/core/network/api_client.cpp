/*
 * Turns each REST call into an HttpRequest and hands it to one HttpClient. The verb methods pass
 * their parts to request(), which builds URL and headers through serverRequest() and awaits
 * sendChecked(), so a status outside 200..299 reaches the caller as an ApiError. Server URL and
 * token are read from ApiConfig for each request rather than held here; besides the client itself,
 * only the base URL last used is remembered.
 */
#include "network/api_client.h"

#include "config/api_config.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velquarin {

ApiClient::ApiClient(QNetworkAccessManager &network, QObject *parent) : QObject(parent), m_http(network) {}

HeaderList ApiClient::authHeaders()
{
    return {
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
        {"Authorization", "Bearer " + ApiConfig::apiToken().toLatin1()},
    };
}

void ApiClient::requireOk(const HttpResponse &response, const QString &refusal)
{
    if (response.status == 200)
        return;
    if (refusal.isEmpty())
        throw ApiError::badStatus(response);
    throw ApiError(ApiError::Kind::BadResponse, refusal, response);
}

// An answer from getUndecoded() gives none even at 200, because its data was never filled.
std::optional<QJsonObject> ApiClient::okObject(const HttpResponse &response)
{
    if (response.status != 200 || !response.data.isObject())
        return std::nullopt;
    return response.data.toObject();
}

// A request already running keeps the limits that HttpClient::send copied when it began.
void ApiClient::setLimits(HttpLimits limits) { m_http.setLimits(limits); }

// Keys are encoded like values. The path is joined as it is, without adding a slash, and may bring
// its own query: "/items?a=1" with b set to "x y" becomes "/items?a=1&b=x%20y".
QUrl ApiClient::buildUrl(const QString &base, const QString &path, const QueryParameters &query)
{
    QString url = base + path;
    if (!query.isEmpty()) {
        QString q;
        for (const auto &[k, v] : query) {
            if (!q.isEmpty())
                q += u'&';
            q += QString::fromLatin1(QUrl::toPercentEncoding(k)) + u'=' +
                 QString::fromLatin1(QUrl::toPercentEncoding(v));
        }
        url += (path.contains(u'?') ? u'&' : u'?') + q;
    }
    return QUrl(url, QUrl::TolerantMode);
}

HttpRequest serverRequest(QByteArray method, const QString &pathOrUrl, const QueryParameters &query, QByteArray body)
{
    const bool absolute = pathOrUrl.startsWith(QLatin1String("http://")) || pathOrUrl.startsWith(QLatin1String("https://"));
    HttpRequest req;
    req.method = std::move(method);
    req.url = ApiClient::buildUrl(absolute ? QString() : ApiConfig::baseUrl(), pathOrUrl, query);
    req.headers = ApiClient::authHeaders();
    req.body = std::move(body);
    return req;
}

// Takes its arguments by value because a coroutine can outlive the calling expression, and
// references to temporaries would dangle once it suspends.
QCoro::Task<HttpResponse> ApiClient::request(QByteArray method, QString path, QueryParameters query,
                                             QByteArray body, QHttpMultiPart *form, bool decodeJson)
{
    HttpRequest req = serverRequest(std::move(method), path, query, std::move(body));
    m_baseUrl = ApiConfig::baseUrl();
    // The name is compared case-sensitively, so it must match the spelling in authHeaders(); a
    // JSON content type left in place would hide the boundary from the server.
    if (form) {
        // Multipart sets its own content type with the boundary.
        req.headers.removeIf([](const auto &h) { return h.first == "Content-Type"; });
        req.multipart = form;
    }
    req.decodeJson = decodeJson;
    co_return co_await m_http.sendChecked(std::move(req));
}

namespace {
QByteArray encode(const QJsonValue &data)
{
    if (data.isUndefined())
        return {};
    if (data.isObject())
        return QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact);
    if (data.isArray())
        return QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only an object or a list, so a scalar is wrapped in a list and the
    // brackets are cut off again: 42 becomes [42], then 42.
    QByteArray wrapped = QJsonDocument(QJsonArray{data}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
}  // namespace

QCoro::Task<HttpResponse> ApiClient::get(QString path, QueryParameters queryParameters)
{
    return request("GET", std::move(path), std::move(queryParameters), {}, nullptr);
}

QCoro::Task<HttpResponse> ApiClient::getUndecoded(QString path, QueryParameters queryParameters)
{
    return request("GET", std::move(path), std::move(queryParameters), {}, nullptr, false);
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, QJsonValue data)
{
    return request("POST", std::move(path), {}, encode(data), nullptr);
}

// HttpClient::send makes the form a child of the reply, which then deletes it; the caller must not
// delete it as well.
QCoro::Task<HttpResponse> ApiClient::postMultipart(QString path, QHttpMultiPart *form)
{
    return request("POST", std::move(path), {}, {}, form);
}

QCoro::Task<HttpResponse> ApiClient::put(QString path, QJsonValue data)
{
    return request("PUT", std::move(path), {}, encode(data), nullptr);
}

QCoro::Task<HttpResponse> ApiClient::patch(QString path, QJsonValue data)
{
    return request("PATCH", std::move(path), {}, encode(data), nullptr);
}

QCoro::Task<HttpResponse> ApiClient::del(QString path)
{
    return request("DELETE", std::move(path), {}, {}, nullptr);
}

}  // namespace velquarin
