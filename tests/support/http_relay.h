#pragma once
#include <QByteArray>
#include <QPointer>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace velquarin::test {

// An HTTP relay in front of a server on loopback (the in-process stand-in):
// each request is passed on and its answer passed back, unless a rule for
// the next request whose request line ("GET /path?query HTTP/1.1") contains
// a text says otherwise:
//  - delayNext: the answer comes back `ms` later (overlapping requests that
//    complete out of order); with `requestDelayMs` the request reaches the
//    server that much later (it reads the state of then);
//  - loseNextAnswer: the server handles the request, but the caller gets a
//    502 in place of its answer (a gateway that lost it), `answerDelayMs`
//    after the server answered; with `requestDelayMs` the request reaches
//    the server that much later (held on its way);
//  - holdNext: the request waits on its way until releaseHeld() (a slow
//    link whose end the test chooses, whatever the machine's load);
//  - failNext: the request never reaches the server and the caller gets
//    `status` (a server in maintenance, 503, or one that failed, 500).
class HttpRelay : public QObject {
public:
    explicit HttpRelay(quint16 upstreamPort, QObject *parent = nullptr);
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    void delayNext(const QByteArray &requestLineContains, int ms, int requestDelayMs = 0);
    void loseNextAnswer(const QByteArray &requestLineContains, int answerDelayMs = 0, int requestDelayMs = 0);
    void dropNextAnswer(const QByteArray &requestLineContains);
    void holdNext(const QByteArray &requestLineContains);
    void failNext(const QByteArray &requestLineContains, int status);
    // Sends the held requests on.
    void releaseHeld();
    // Requests held on their way now.
    qsizetype held() const { return m_held.size(); }
    // Forgets the rules no request has used yet.
    void clearRules() { m_rules.clear(); }
    // Rules no request has used yet.
    qsizetype waitingRules() const { return m_rules.size(); }
    // Answers written back to callers so far.
    int delivered() const { return m_delivered; }

private:
    struct Rule {
        QByteArray match;
        int delayMs = 0;
        bool lose = false;
        bool drop = false;
        int requestDelayMs = 0;
        bool hold = false;
        int status = 0;  // answered by the relay itself
    };
    void serve(QTcpSocket *client);
    void relay(QTcpSocket *client, QByteArray request);

    quint16 m_upstreamPort;
    QTcpServer m_server;
    QList<Rule> m_rules;
    QList<std::function<void()>> m_held;
    int m_delivered = 0;
};

}  // namespace velquarin::test
