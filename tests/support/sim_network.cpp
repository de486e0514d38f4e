/*
 * Answers HTTP requests from an in-process server and lets rules bend the outcome. createRequest()
 * takes the first rule matching the request and, by its fate, runs the server now, at release or
 * not at all. Answers and failures reach the caller through a SimReply that queues them on the
 * event loop, so a test must run the loop to see them. Held steps wait in m_held for
 * releaseFirst(); m_delivering, shared with the replies, counts the queued steps.
 */
#include "support/sim_network.h"

#include "dev_server.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace velquarin::test {

namespace {

// A reply filled by the simulation; its signals come from the event loop,
// as a real reply's do.
class SimReply : public QNetworkReply {
public:
    SimReply(const QNetworkRequest &request, std::shared_ptr<int> delivering, QObject *parent)
        : QNetworkReply(parent), m_delivering(std::move(delivering))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::CustomOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void answer(const dev::DevReply &reply)
    {
        // Status and headers are set before metaDataChanged and the body before readyRead, so
        // slots on these signals can already read them.
        later([this, reply] {
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, reply.status);
            if (!reply.contentType.isEmpty())
                setHeader(QNetworkRequest::ContentTypeHeader, reply.contentType);
            setHeader(QNetworkRequest::ContentLengthHeader, reply.body.size());
            m_body = reply.body;
            emit metaDataChanged();
            emit readyRead();
            end();
        });
    }

    void fail(NetworkError error, const QString &text)
    {
        later([this, error, text] {
            setError(error, text);
            emit errorOccurred(error);
            end();
        });
    }

    void sent()
    {
        later([this] { emit requestSent(); });
    }

    void abort() override
    {
        if (isFinished())
            return;
        // Finishing here makes later() skip the steps still queued, so an aborted reply gets no
        // late answer.
        setError(OperationCanceledError, QStringLiteral("abgebrochen"));
        end();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_read + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // A body of 10 bytes read 4 at a time gives 4, 4 and 2; then 0 while the reply is
        // unfinished and -1 once it is finished, the end for a sequential device.
        const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_read);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        std::memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    // Queues a step on the event loop. The count goes up here and comes down just before the step
    // runs, or when it is skipped because the reply has finished meanwhile.
    void later(std::function<void()> step)
    {
        QPointer<SimReply> self(this);
        ++*m_delivering;
        QTimer::singleShot(0, this, [self, step = std::move(step), delivering = m_delivering] {
            --*delivering;
            if (self && !self->isFinished())
                step();
        });
    }
    void end()
    {
        setFinished(true);
        emit finished();
    }

    std::shared_ptr<int> m_delivering;
    QByteArray m_body;
    qint64 m_read = 0;
};

}  // namespace

SimNetwork::SimNetwork(dev::DevServer &server, QObject *parent) : QNetworkAccessManager(parent), m_server(server) {}

SimNetwork::~SimNetwork() = default;

void SimNetwork::releaseFirst(qsizetype count)
{
    // Taken out of m_held before the first one runs, so the list no longer holds a step while it
    // runs. A count above the number held runs them all.
    const QList<std::function<void()>> first = m_held.mid(0, count);
    m_held.remove(0, std::min(count, m_held.size()));
    for (const auto &go : first)
        go();
}

int SimNetwork::sent(const QByteArray &line) const
{
    // A substring match: "GET /tables" also counts "GET /tables/7".
    return int(std::count_if(m_sent.begin(), m_sent.end(), [&](const QByteArray &s) { return s.contains(line); }));
}

QNetworkReply *SimNetwork::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QByteArray method;
    switch (op) {
    case GetOperation:
        method = "GET";
        break;
    case PostOperation:
        method = "POST";
        break;
    case PutOperation:
        method = "PUT";
        break;
    case DeleteOperation:
        method = "DELETE";
        break;
    case HeadOperation:
        method = "HEAD";
        break;
    default:
        method = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    }
    const QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray &name : request.rawHeaderList())
        headers.append({name, request.rawHeader(name)});
    const QUrl url = request.url();
    const QByteArray line = method + ' ' + url.path(QUrl::FullyEncoded).toUtf8() +
                            (url.hasQuery() ? '?' + url.query(QUrl::FullyEncoded).toUtf8() : QByteArray());
    // Noted before a rule is chosen, so sent() also counts lost, held and refused requests.
    m_sent.append(line);

    Rule rule;
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        if (line.contains(m_rules[i].line)) {
            // Each rule is used up by its match: two rules for the same line meet the first and
            // the second such request. Without a match the default fate, Answered, stands.
            rule = m_rules.takeAt(i);
            break;
        }
    }
    auto *reply = new SimReply(request, m_delivering, this);
    QPointer<SimReply> r(reply);
    dev::DevServer &server = m_server;
    // Holds copies of the request, as a held one runs after createRequest() has returned. The
    // server is held by reference and must outlive the held steps.
    const auto handle = [&server, method, url, headers, body] { return server.answer(method, url, headers, body); };
    switch (rule.fate) {
    case Fate::Answered:
        reply->sent();
        reply->answer(handle());
        break;
    case Fate::Lost:
        // The server's answer is dropped but what it changed stands, so the caller sees an error
        // for a request that was handled.
        handle();
        reply->sent();
        reply->fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("Verbindung getrennt"));
        break;
    case Fate::LatePastLimit:
        handle();
        reply->sent();
        reply->fail(QNetworkReply::TimeoutError, QStringLiteral("keine Antwort"));
        break;
    case Fate::HeldAnswer: {
        // Fixed now, so it shows the server's state at the request; a HeldRequest gets the state
        // at its release.
        const dev::DevReply answer = handle();
        reply->sent();
        m_held.append([r, answer] {
            if (r)
                r->answer(answer);
        });
        break;
    }
    case Fate::HeldRequest:
        reply->sent();
        m_held.append([r, handle] {
            const dev::DevReply answer = handle();  // handled even when the till gave up on it
            if (r)
                r->answer(answer);
        });
        break;
    case Fate::Refused:
        reply->sent();
        // The only fate that never calls handle().
        reply->answer(dev::DevReply::error(rule.status, QStringLiteral("abgelehnt")));
        break;
    case Fate::Replaced:
        handle();
        reply->sent();
        reply->answer(dev::DevReply{rule.status, rule.body, "application/json"});
        break;
    }
    return reply;
}

}  // namespace velquarin::test
