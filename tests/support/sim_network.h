#pragma once
// An in-memory network for simulations: every request of a till goes to the
// in-process stand-in without a socket, and the test decides each one's
// fate (answered, lost, late past the till's limit, held, refused). What a
// held request or answer waits for is the test's next step, never a clock.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

#include <functional>
#include <memory>

namespace velquarin::dev {
class DevServer;
}

namespace velquarin::test {

class SimNetwork : public QNetworkAccessManager {
public:
    enum class Fate {
        Answered,       // handled, answered at once
        Lost,           // handled, the connection drops before its answer
        LatePastLimit,  // handled, its answer later than the till waits (a receive time-out)
        HeldAnswer,     // handled at once, its answer held until release()
        HeldRequest,    // held on its way, handled and answered at release()
        Refused,        // never reaches the server: answered `status` by the way
        Replaced,       // handled, answered `status` with `body` instead (a cut or altered answer)
    };
    // Meets the next request whose "METHOD path?query" contains `line`.
    struct Rule {
        QByteArray line;
        Fate fate = Fate::Answered;
        int status = 0;
        QByteArray body;
    };

    explicit SimNetwork(dev::DevServer &server, QObject *parent = nullptr);
    ~SimNetwork() override;

    // Rules meet requests in the order they were given, each once.
    void next(Rule rule) { m_rules.append(std::move(rule)); }
    qsizetype waitingRules() const { return m_rules.size(); }
    void clearRules() { m_rules.clear(); }
    // The held requests and answers go on, in the order they were held:
    // all, or the first `count`.
    void release() { releaseFirst(m_held.size()); }
    void releaseFirst(qsizetype count);
    qsizetype held() const { return m_held.size(); }
    // Answers decided and not yet delivered (they come from the event loop).
    int delivering() const { return *m_delivering; }
    // Requests so far whose "METHOD path?query" contains `line`.
    int sent(const QByteArray &line) const;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    dev::DevServer &m_server;
    QList<Rule> m_rules;
    QList<std::function<void()>> m_held;
    QList<QByteArray> m_sent;
    std::shared_ptr<int> m_delivering = std::make_shared<int>(0);
};

}  // namespace velquarin::test
