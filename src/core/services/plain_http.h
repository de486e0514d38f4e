#pragma once
#include "config/api_config.h"
#include "network/api_client.h"
#include "network/http_client.h"

namespace velquarin {

// A request for the services that call "<server URL>/api/..." with a plain
// HttpClient and test the status themselves: the server URL in force at
// this moment, the bearer header set, query values percent-encoded.
inline HttpRequest plainRequest(QByteArray method, const QString &path, const QueryParameters &query = {},
                                QByteArray body = {})
{
    HttpRequest req;
    req.method = std::move(method);
    req.url = ApiClient::buildUrl(ApiConfig::baseUrl(), path, query);
    req.headers = ApiClient::authHeaders();
    req.body = std::move(body);
    return req;
}

}  // namespace velquarin
