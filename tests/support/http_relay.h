#pragma once
#include <QByteArray>
#include <QPointer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

#include <functional>

class QNetworkAccessManager;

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
//  - holdNextAnswer: the server handles the request at once, its answer
//    waits until releaseHeld() (passed on, or lost as a 502);
//  - failNext: the request never reaches the server and the caller gets
//    `status` (a server in maintenance, 503, or one that failed, 500);
//  - replaceNextAnswer: the server handles the request, the caller gets
//    `status` with `body` in its place (a proxy that alters answers).
// A rule made with from() meets only the requests of one till: two tills
// of one test process share the server address, so the relay tells them
// apart by the name markTill() gave each till's network manager.
class HttpRelay : public QObject {
public:
    // Which requests a rule meets: those whose request line contains
    // `line`, of any till or of the till named `till`.
    struct Match {
        Match(const char *requestLineContains) : line(requestLineContains) {}
        Match(QByteArray requestLineContains) : line(std::move(requestLineContains)) {}
        QByteArray line;
        QByteArray till;
    };
    static Match from(const QByteArray &till, const QByteArray &requestLineContains)
    {
        Match m(requestLineContains);
        m.till = till;
        return m;
    }
    // Names the till whose requests go out through `network` (a cookie its
    // manager sends with every request to the loopback address).
    static void markTill(QNetworkAccessManager &network, const QByteArray &till);

    explicit HttpRelay(quint16 upstreamPort, QObject *parent = nullptr);
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    enum class Answer { Pass, Lose };
    void delayNext(const Match &match, int ms, int requestDelayMs = 0);
    void loseNextAnswer(const Match &match, int answerDelayMs = 0, int requestDelayMs = 0);
    void dropNextAnswer(const Match &match);
    void holdNext(const Match &match, Answer answer = Answer::Pass);
    void holdNextAnswer(const Match &match, Answer answer = Answer::Pass);
    void failNext(const Match &match, int status);
    void replaceNextAnswer(const Match &match, int status, const QByteArray &body,
                           const QByteArray &contentType = "application/json");
    // Sends the held requests on and the held answers back.
    void releaseHeld();
    // Sends on (or back) only the one held first.
    void releaseFirstHeld();
    // Requests held on their way and answers held back now.
    qsizetype held() const { return m_held.size(); }
    // Forgets the rules no request has used yet.
    void clearRules() { m_rules.clear(); }
    // Rules no request has used yet.
    qsizetype waitingRules() const { return m_rules.size(); }
    // Answers written back to callers so far: all, or those to requests `match` meets.
    int delivered() const { return m_delivered; }
    int delivered(const Match &match) const;

private:
    struct Rule {
        Match match{""};
        int delayMs = 0;
        bool lose = false;
        bool drop = false;
        int requestDelayMs = 0;
        bool hold = false;
        bool holdAnswer = false;
        int status = 0;  // answered by the relay itself
        QByteArray replacement;  // the whole answer the caller gets instead of the server's
    };
    static bool meets(const Match &match, const QByteArray &requestLine, const QByteArray &till);
    void serve(QTcpSocket *client);
    void relay(QTcpSocket *client, QByteArray request);

    quint16 m_upstreamPort;
    QTcpServer m_server;
    QList<Rule> m_rules;
    QList<std::function<void()>> m_held;
    int m_delivered = 0;
    QList<QPair<QByteArray, QByteArray>> m_answered;  // request line and till of each answer written back
};

}  // namespace velquarin::test
