/*
 * Passes HTTP messages between loopback clients and one upstream port, altering single exchanges
 * by rules queued beforehand. serve() gathers bytes into whole requests and hands each to relay(),
 * which uses up the first rule that meets it, then either answers by itself or opens an upstream
 * socket for that one request. Held work is kept as callbacks in m_held until a release call runs
 * them, while delayed work sits on timers. Everything depends on a running event loop, and a rule
 * has to be queued before its request arrives.
 */
#include "support/http_relay.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace velquarin::test {

namespace {

// The length of one whole HTTP message at the start of `buffer` (headers and
// a Content-Length body), or -1 while it is incomplete.
qsizetype messageLength(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    qsizetype bodyLength = 0;
    for (const QByteArray &line : buffer.left(end).split('\n')) {
        const QByteArray l = line.trimmed();
        // HTTP header names ignore case, so the comparison is made in lower case; 15 is the length
        // of the name with its colon.
        if (l.toLower().startsWith("content-length:"))
            bodyLength = l.mid(15).trimmed().toLongLong();
    }
    // `end` is where the four separator bytes begin: "GET /x HTTP/1.1" followed by them gives 15,
    // so 19 in total without a body. Bytes past the total belong to the next message.
    const qsizetype total = end + 4 + bodyLength;
    return buffer.size() >= total ? total : -1;
}

const QByteArray kTillCookie = "velquarin-test-till";

// The till named in the request's cookie (empty when none).
QByteArray tillOf(const QByteArray &request)
{
    const qsizetype end = request.indexOf("\r\n\r\n");
    for (const QByteArray &line : request.left(end).split('\n')) {
        const QByteArray l = line.trimmed();
        if (!l.toLower().startsWith("cookie:"))
            continue;
        for (const QByteArray &pair : l.mid(7).split(';')) {
            const QList<QByteArray> nameValue = pair.trimmed().split('=');
            // The pair must split into exactly two parts, so a till name containing "=" would read
            // as no till.
            if (nameValue.size() == 2 && nameValue[0] == kTillCookie)
                return nameValue[1];
        }
    }
    return {};
}

}  // namespace

HttpRelay::HttpRelay(quint16 upstreamPort, QObject *parent) : QObject(parent), m_upstreamPort(upstreamPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting clients, hence the loop until
        // none is left.
        while (QTcpSocket *client = m_server.nextPendingConnection())
            serve(client);
    });
    // Port 0 lets the system pick a free port, which url() then reads back from the server.
    m_server.listen(QHostAddress::LocalHost, 0);
}

void HttpRelay::markTill(QNetworkAccessManager &network, const QByteArray &till)
{
    QNetworkCookie cookie(kTillCookie, till);
    cookie.setPath(QStringLiteral("/"));
    network.cookieJar()->setCookiesFromUrl({cookie}, QUrl(QStringLiteral("http://127.0.0.1/")));
}

void HttpRelay::delayNext(const Match &match, int ms, int requestDelayMs)
{
    // The braces fill Rule by position (match, delayMs, lose, drop, requestDelayMs); a field added
    // between these would shift the values.
    m_rules.append({match, ms, false, false, requestDelayMs});
}

void HttpRelay::loseNextAnswer(const Match &match, int answerDelayMs, int requestDelayMs)
{
    m_rules.append({match, answerDelayMs, true, false, requestDelayMs});
}

// The server handles the request, but the caller's connection is cut without a reply, and
// delivered() does not count it.
void HttpRelay::dropNextAnswer(const Match &match)
{
    m_rules.append({match, 0, false, true});
}

void HttpRelay::holdNext(const Match &match, Answer answer)
{
    Rule rule;
    rule.match = match;
    rule.hold = true;
    // The loss takes effect after the release: the request then reaches the server, and its answer
    // is swapped for a 502.
    rule.lose = answer == Answer::Lose;
    m_rules.append(rule);
}

void HttpRelay::holdNextAnswer(const Match &match, Answer answer)
{
    Rule rule;
    rule.match = match;
    rule.holdAnswer = true;
    rule.lose = answer == Answer::Lose;
    m_rules.append(rule);
}

void HttpRelay::failNext(const Match &match, int status)
{
    Rule rule;
    rule.match = match;
    rule.status = status;
    m_rules.append(rule);
}

void HttpRelay::replaceNextAnswer(const Match &match, int status, const QByteArray &body, const QByteArray &contentType)
{
    Rule rule;
    rule.match = match;
    rule.replacement = "HTTP/1.1 " + QByteArray::number(status) + " Altered\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    m_rules.append(rule);
}

void HttpRelay::releaseHeld()
{
    // The list is emptied before the callbacks run, so whatever is put on hold meanwhile waits for
    // the next release.
    for (const std::function<void()> &send : std::exchange(m_held, {}))
        send();
}

void HttpRelay::releaseFirstHeld()
{
    if (!m_held.isEmpty())
        m_held.takeFirst()();
}

bool HttpRelay::meets(const Match &match, const QByteArray &requestLine, const QByteArray &till)
{
    // A plain, case-sensitive substring test: "/carts" also meets "/carts/7". An empty till in the
    // match accepts requests from marked and unmarked tills alike.
    return requestLine.contains(match.line) && (match.till.isEmpty() || match.till == till);
}

int HttpRelay::delivered(const Match &match) const
{
    return int(std::count_if(m_answered.begin(), m_answered.end(),
                             [&](const auto &answered) { return meets(match, answered.first, answered.second); }));
}

void HttpRelay::serve(QTcpSocket *client)
{
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
        buffer->append(client->readAll());
        // One read may bring several requests or part of one; whole ones are relayed in order and
        // an unfinished rest stays buffered.
        for (qsizetype n = messageLength(*buffer); n > 0; n = messageLength(*buffer)) {
            relay(client, buffer->left(n));
            buffer->remove(0, n);
        }
    });
}

void HttpRelay::relay(QTcpSocket *client, QByteArray request)
{
    const QByteArray requestLine = request.left(request.indexOf("\r\n"));
    const QByteArray till = tillOf(request);
    Rule rule;
    // The oldest matching rule wins and is removed, so two equal rules serve two successive
    // requests. Without a match the default Rule passes the exchange through unchanged.
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        if (meets(m_rules[i].match, requestLine, till)) {
            rule = m_rules.takeAt(i);
            break;
        }
    }
    if (rule.status) {
        const QByteArray body = "{\"error\":\"Relais\"}";
        client->write("HTTP/1.1 " + QByteArray::number(rule.status) + " Relay\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        ++m_delivered;
        m_answered.append({requestLine, till});
        return;
    }
    auto *upstream = new QTcpSocket(this);
    auto answer = std::make_shared<QByteArray>();
    // The caller may hang up while its answer is delayed or held; its socket is then deleted and
    // this pointer turns null.
    QPointer<QTcpSocket> to(client);
    connect(upstream, &QTcpSocket::connected, upstream, [upstream, request] { upstream->write(request); });
    connect(upstream, &QTcpSocket::readyRead, upstream, [this, upstream, answer, to, rule, requestLine, till] {
        answer->append(upstream->readAll());
        const qsizetype n = messageLength(*answer);
        if (n < 0)
            return;
        QByteArray reply = answer->left(n);
        // Signals are cut before the abort so that this handler cannot run again for an exchange
        // already settled.
        upstream->disconnect();
        upstream->abort();
        upstream->deleteLater();
        if (rule.drop) {
            if (to)
                to->abort();
            return;
        }
        if (!rule.replacement.isEmpty())
            reply = rule.replacement;
        if (rule.lose) {
            const QByteArray body = "{}";
            reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        // Counting happens when the callback runs, so an answer still delayed or held is not yet
        // in delivered().
        auto deliver = [this, to, reply, requestLine, till] {
            if (to)
                to->write(reply);
            ++m_delivered;
            m_answered.append({requestLine, till});
        };
        if (rule.holdAnswer)
            m_held.append(deliver);
        else
            QTimer::singleShot(rule.delayMs, this, deliver);
    });
    if (rule.hold) {
        // The upstream socket is fully wired but not connected; connecting it on release is what
        // sends the request.
        QPointer<QTcpSocket> held(upstream);
        m_held.append([this, held] {
            if (held)
                held->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
        });
        return;
    }
    QTimer::singleShot(rule.requestDelayMs, upstream,
                       [this, upstream] { upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort); });
}

}  // namespace velquarin::test
