/*
 * Runs each HTTP request as a coroutine on the given QNetworkAccessManager and turns its end into
 * an HttpResponse or an ApiError. send() starts the reply, lists it in m_running, watches it with
 * two timers and an optional size limit, and awaits its end; sendChecked() adds the test for 2xx.
 * A timer or the size limit sets a local flag before abort(), and the code after the await reads
 * these flags before the reply's own status and error.
 */
#include "network/http_client.h"

#include "network/reply_end.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QScopeGuard>

#include <coroutine>
#include <memory>

namespace velquarin {

HttpClient::HttpClient(QNetworkAccessManager &network, HttpLimits limits, QObject *parent)
    : QObject(parent), m_network(&network), m_limits(limits)
{
}

HttpClient::~HttpClient() { abortAll(); }

void HttpClient::abortAll()
{
    // abort() finishes each reply at once; its awaiter resumes (and leaves
    // m_running) before the next one is aborted.
    const auto running = m_running;
    // A copy is walked because the set shrinks during the loop; the lookup skips a reply that
    // already ended while an earlier one was being aborted.
    for (QNetworkReply *r : running) {
        if (m_running.contains(r))
            r->abort();
    }
}

// An empty body gives null. "42" is read by parsing "[42]"; "1,2" would yield two entries that way
// and so stays text, like everything else that does not parse.
QJsonValue HttpClient::decodeBody(const QByteArray &body)
{
    if (body.isEmpty())
        return QJsonValue();
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(body, &err);
    if (err.error == QJsonParseError::NoError) {
        if (doc.isObject())
            return doc.object();
        if (doc.isArray())
            return doc.array();
    }
    // A bare JSON scalar ("42", "\"x\"", "true") is wrapped to reuse the parser.
    const auto wrapped = QJsonDocument::fromJson("[" + body + "]", &err);
    if (err.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().first();
    return QString::fromUtf8(body);
}

void HttpClient::throwIfNotSuccess(const HttpResponse &response)
{
    if (response.status < 200 || response.status > 299)
        throw ApiError::badStatus(response);
}

namespace {
// These errors become ConnectionError, which isTransientFailure() accepts for a repeat; one that
// falls through to Other is not accepted.
bool isSocketLevel(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Integer division rounds down: 1536 gives "1 KB".
QString bodyLimitText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return bytes >= 1024 ? QStringLiteral("%1 KB").arg(bytes / 1024) : QStringLiteral("%1 Bytes").arg(bytes);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    if (!m_network)
        throw cancelledError();
    QNetworkRequest nr(request.url);
    for (const auto &[name, value] : request.headers)
        nr.setRawHeader(name, value);
    nr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // Copied so that a later setLimits() does not touch this request, and so that the code after
    // the await needs no member of a client that may be gone.
    const HttpLimits limits = m_limits;
    QNetworkReply *sent = nullptr;
    if (request.multipart) {
        sent = m_network->sendCustomRequest(nr, request.method, request.multipart);
        // The form must live while it is being sent; as a child of the reply it is deleted
        // together with it.
        request.multipart->setParent(sent);
    } else if (request.body.isEmpty() && (request.method == "GET" || request.method == "DELETE")) {
        sent = m_network->sendCustomRequest(nr, request.method);
    } else {
        sent = m_network->sendCustomRequest(nr, request.method, request.body);
    }
    // The reply belongs to the network manager; this coroutine deletes it
    // when done, unless the manager went first.
    const QPointer<QNetworkReply> r(sent);
    // The client may be destroyed while the request runs, so the clean-up touches m_running only
    // through this guarded pointer.
    QPointer<HttpClient> self(this);
    m_running.insert(sent);
    const auto done = qScopeGuard([&] {
        if (self)
            self->m_running.remove(sent);
        if (r)
            r->deleteLater();
    });

    // Qt honours ignoreSslErrors() only while sslErrors is being handled, so the decision must
    // come back at once. Without a decision, or when it says no, the handshake fails and ends as
    // BadCertificate.
    if (m_certDecision) {
        const auto decision = m_certDecision;
        const QUrl url = request.url;
        connect(sent, &QNetworkReply::sslErrors, sent, [sent, decision, url](const QList<QSslError> &errors) {
            if (decision(url, errors))
                sent->ignoreSslErrors();
        });
    }

    // The handlers below write to locals of this coroutine by reference. The timers are locals
    // too, and as sender or receiver of each of those connections they end it when the frame goes.
    std::optional<ApiError::Kind> timedOut;
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    connect(&connectTimer, &QTimer::timeout, sent, [&] {
        timedOut = ApiError::Kind::ConnectionTimeout;
        sent->abort();
    });
    connect(&receiveTimer, &QTimer::timeout, sent, [&] {
        timedOut = ApiError::Kind::ReceiveTimeout;
        sent->abort();
    });
    // Once the request went out the connection stands; from then on only
    // silence counts.
    auto connected = [&] {
        if (connectTimer.isActive()) {
            connectTimer.stop();
        }
        // Each sign of life starts the wait afresh: with a limit of 30 s a download may take
        // minutes, provided no pause reaches 30 s.
        receiveTimer.start(limits.receive);
    };
    connect(sent, &QNetworkReply::requestSent, &receiveTimer, connected);
    // Qt repeats requestSent when it sends the request again, so a count of 2 marks the answer as
    // resent.
    int sends = 0;
    connect(sent, &QNetworkReply::requestSent, &receiveTimer, [&sends] { ++sends; });
    connect(sent, &QNetworkReply::metaDataChanged, &receiveTimer, connected);
    connect(sent, &QNetworkReply::downloadProgress, &receiveTimer, connected);
    // Past the limit the answer is dropped at once, announced or not.
    bool tooLarge = false;
    // A negative maximum means no limit, and 0 allows only an empty body. With 1000, an announced
    // length of 5000 aborts on the headers; without an announcement the first progress beyond 1000
    // does.
    if (const qint64 max = request.maxBodyBytes; max >= 0) {
        auto overLimit = [&, sent, max](qint64 received) {
            const QVariant length = sent->header(QNetworkRequest::ContentLengthHeader);
            if (!tooLarge && (received > max || (length.isValid() && length.toLongLong() > max))) {
                tooLarge = true;
                sent->abort();
            }
        };
        connect(sent, &QNetworkReply::metaDataChanged, &receiveTimer, [overLimit] { overLimit(0); });
        connect(sent, &QNetworkReply::downloadProgress, &receiveTimer, [overLimit](qint64 received, qint64) { overLimit(received); });
    }
    connectTimer.start(limits.connect);

    co_await ReplyEnd(sent);
    connectTimer.stop();
    receiveTimer.stop();
    if (!r)
        throw cancelledError();  // the network manager was destroyed
    // Checked before the status: a reply cut off midway may already carry 200 and would otherwise
    // pass as complete. The same holds for the timeouts below.
    if (tooLarge)
        throw ApiError(ApiError::Kind::Other,
                       QStringLiteral("Antwort zu groß (höchstens %1)").arg(bodyLimitText(request.maxBodyBytes)));

    if (timedOut) {
        const bool connectPhase = *timedOut == ApiError::Kind::ConnectionTimeout;
        const auto secs = (connectPhase ? limits.connect : limits.receive).count() / 1000.0;
        throw ApiError(*timedOut,
                       connectPhase
                           ? QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau (%1 s)").arg(secs)
                           : QStringLiteral("Zeitüberschreitung beim Empfang (%1 s)").arg(secs));
    }

    // Qt also flags a 404 or 500 as a reply error, so the status is looked at first: a reply that
    // has one is an answer, not a connection failure.
    const QVariant statusAttr = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttr.isValid()) {
        HttpResponse resp;
        resp.status = statusAttr.toInt();
        resp.body = r->readAll();
        resp.resent = sends > 1;
        // A failed answer is decoded even when decodeJson is false, because serverErrorText()
        // reads its "error" text from data.
        if (request.decodeJson || resp.status < 200 || resp.status > 299)
            resp.data = decodeBody(resp.body);
        co_return resp;
    }

    const auto err = r->error();
    const QString text = r->errorString();
    switch (err) {
    // Timeouts of our own timers were dealt with above, so this is an abort from elsewhere, such
    // as abortAll().
    case QNetworkReply::OperationCanceledError:
        throw cancelledError();
    case QNetworkReply::SslHandshakeFailedError:
        throw ApiError(ApiError::Kind::BadCertificate, QStringLiteral("Zertifikatsfehler: %1").arg(text), std::nullopt, text);
    case QNetworkReply::TimeoutError:
        throw ApiError(ApiError::Kind::ReceiveTimeout, QStringLiteral("Zeitüberschreitung: %1").arg(text));
    default:
        break;
    }
    if (isSocketLevel(err))
        throw ApiError(ApiError::Kind::ConnectionError, QStringLiteral("Verbindungsfehler: %1").arg(text),
                       std::nullopt, text, true);
    throw ApiError(ApiError::Kind::Other, text, std::nullopt, text, false);
}

// A 204 passes, while a 404 is thrown with its answer attached; callers that want to judge the
// status themselves use send().
QCoro::Task<HttpResponse> HttpClient::sendChecked(HttpRequest request)
{
    HttpResponse resp = co_await send(std::move(request));
    throwIfNotSuccess(resp);
    co_return resp;
}

}  // namespace velquarin
