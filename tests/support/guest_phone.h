#pragma once
// A guest's phone ordering by QR code at the stand-in's guest page.
#include "network/http_client.h"
#include "support/await.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

namespace velquarin::test {

// POST /guest/qr-order with `body` ({"seatId", "items", ...}).
inline HttpResponse guestQrOrder(const QString &serverUrl, const QJsonObject &body)
{
    QNetworkAccessManager phone;
    HttpClient http(phone);
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(serverUrl + QStringLiteral("/guest/qr-order"));
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson();
    return await(http.send(request));
}

}  // namespace velquarin::test
