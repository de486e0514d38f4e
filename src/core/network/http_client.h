#pragma once
#include "network/api_error.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSslError>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QHttpMultiPart;
class QIODevice;

namespace velquarin {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Time limits of a client. The connect limit runs until the request has gone
// out; the receive limit is the longest silence while the answer arrives.
struct HttpLimits {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds receive{30000};
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;
    QHttpMultiPart *multipart = nullptr;  // taken over by the request when set
    // False leaves `data` empty for a 2xx answer: the caller reads `body`
    // itself (off the UI thread, or not at all when it did not change).
    bool decodeJson = true;
};

// The one HTTP engine of the app: QNetworkAccessManager with connect and
// receive time-outs told apart, and failures turned into ApiError values.
// `send` returns every answer whatever its status (services that test the
// status themselves); `sendChecked` raises ApiError(BadResponse) outside
// 200..299.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(HttpLimits limits = {}, QObject *parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<HttpResponse> sendChecked(HttpRequest request);
    // Streams the body of a GET into `sink` as it arrives, without a time
    // limit (large files on slow lines), redirects followed. `progress` gets
    // (bytes received, announced length or -1) after each chunk. Returns the
    // status; the body of an answer other than 200 is not written. Network
    // failures raise ApiError. (http_download.cpp)
    QCoro::Task<int> download(HttpRequest request, QIODevice &sink,
                              std::function<void(qint64, qint64)> progress = {});

    void setLimits(HttpLimits limits) { m_limits = limits; }
    HttpLimits limits() const { return m_limits; }

    // Decides per request whether TLS errors may be ignored (self-signed
    // printers on the local network). Unset: every TLS error fails.
    using CertificateDecision = std::function<bool(const QUrl &, const QList<QSslError> &)>;
    void setCertificateDecision(CertificateDecision decision) { m_certDecision = std::move(decision); }

    static QJsonValue decodeBody(const QByteArray &body);
    static void throwIfNotSuccess(const HttpResponse &response);

private:
    QNetworkAccessManager *nam();

    HttpLimits m_limits;
    QNetworkAccessManager *m_nam = nullptr;
    CertificateDecision m_certDecision;
};

}  // namespace velquarin
