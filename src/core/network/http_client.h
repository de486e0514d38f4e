#pragma once
#include "network/api_error.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSslError>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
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
    // The most body bytes taken (-1: no limit). A longer answer is cut off
    // and fails with ApiError before it can fill memory or the disk.
    qint64 maxBodyBytes = -1;
};

// "100 Bytes", "64 KB", "256 MB": a body limit as the error message names it.
QString bodyLimitText(qint64 bytes);

// A client over the app's one QNetworkAccessManager (owned by AppContext):
// connect and receive time-outs told apart, failures turned into ApiError.
//
// Status rule: `send` returns every answer whatever its status (for servers
// other than the back office: printers, the release feed); `sendChecked`
// raises ApiError(BadResponse) for any status outside 200..299. The back
// office is reached through ApiClient.
//
// Requests never outlive their client unobserved: destroying the client (or
// the network manager) aborts what it still has running, and each awaiting
// coroutine resumes with ApiError(Cancelled). Nothing is left suspended.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QNetworkAccessManager &network, HttpLimits limits = {}, QObject *parent = nullptr);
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

    // Aborts every request of this client still running.
    void abortAll();

private:
    QPointer<QNetworkAccessManager> m_network;
    HttpLimits m_limits;
    CertificateDecision m_certDecision;
    QSet<QNetworkReply *> m_running;
};

}  // namespace velquarin
