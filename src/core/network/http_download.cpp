/*
 * Fetches a URL with GET and writes the body to a device chunk by chunk, so that a large file is
 * never held whole in memory. The signals of the reply drive one lambda that reads, checks and
 * writes, while the coroutine sleeps on ReplyEnd. That lambda and the coroutine share the received
 * count and two failure marks, and the marks are judged only after the reply has ended.
 */
#include "network/http_client.h"

#include "network/reply_end.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QScopeGuard>

namespace velquarin {

// Of the request, only `url`, `headers` and `maxBodyBytes` are used. `sink` is held by reference
// across the wait, so it must be open for writing and outlive the task.
QCoro::Task<int> HttpClient::download(HttpRequest request, QIODevice &sink,
                                      std::function<void(qint64, qint64)> progress)
{
    QNetworkRequest nr(request.url);
    for (const auto &[name, value] : request.headers)
        nr.setRawHeader(name, value);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_network)
        throw cancelledError();
    QNetworkReply *r = m_network->get(nr);
    // Like send(): the client's end aborts the download and resumes this.
    const QPointer<QNetworkReply> alive(r);
    QPointer<HttpClient> self(this);
    m_running.insert(r);
    // Runs on return and on throw alike. Client and reply can each be gone by then, hence the two
    // checks.
    const auto done = qScopeGuard([&] {
        if (self)
            self->m_running.remove(r);
        if (alive)
            alive->deleteLater();
    });

    qint64 received = 0;
    QString writeError;
    bool tooLarge = false;
    const qint64 max = request.maxBodyBytes;
    // Only the final answer of a redirect chain is 200 and gets written.
    auto take = [&] {
        // After a failure mark is set, later signals must not write any more.
        if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || !writeError.isEmpty() || tooLarge)
            return;
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        const QByteArray chunk = r->readAll();
        // With a limit of 100 and 80 received, a chunk of 30 is refused whole. An announced length
        // of 500 is refused even before a first byte, which is why this precedes the empty test.
        if (max >= 0 && (received + chunk.size() > max || (length.isValid() && length.toLongLong() > max))) {
            tooLarge = true;  // nothing past the limit reaches the sink
            r->abort();
            return;
        }
        if (chunk.isEmpty())
            return;
        if (sink.write(chunk) != chunk.size()) {
            // Set before abort(), which emits `finished` and so can resume the coroutine from
            // inside this call.
            writeError = sink.errorString();
            r->abort();
            return;
        }
        received += chunk.size();
        if (progress) {
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            progress(received, length.isValid() ? length.toLongLong() : -1);
        }
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, take);
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, take);

    co_await ReplyEnd(r);
    if (!alive)
        throw cancelledError();  // the network manager was destroyed
    // Picks up bytes still unread at the end. It can set either mark, so both are tested
    // afterwards.
    take();

    if (tooLarge)
        throw ApiError(ApiError::Kind::Other, QStringLiteral("Download zu groß (höchstens %1)").arg(bodyLimitText(max)));
    if (!writeError.isEmpty())
        throw ApiError(ApiError::Kind::Other, QStringLiteral("Datei konnte nicht geschrieben werden: %1").arg(writeError));
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 is returned although Qt reports it as an error; a 200 that broke off midway falls
    // through and raises.
    if (status.isValid() && (r->error() == QNetworkReply::NoError || status.toInt() != 200))
        co_return status.toInt();
    const QString text = r->errorString();
    if (r->error() == QNetworkReply::SslHandshakeFailedError)
        throw ApiError(ApiError::Kind::BadCertificate, QStringLiteral("Zertifikatsfehler: %1").arg(text), std::nullopt, text);
    throw ApiError(ApiError::Kind::ConnectionError, QStringLiteral("Verbindungsfehler: %1").arg(text), std::nullopt,
                   text, true);
}

}  // namespace velquarin
