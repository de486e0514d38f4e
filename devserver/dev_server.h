#pragma once
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velquarin::dev {

// One request as a route handler sees it.
struct DevRequest {
    QByteArray method;
    QString path;
    QHash<QString, QString> params;  // ":name" segments of the route
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    // The body as a JSON object; std::nullopt when it is not one.
    std::optional<QJsonObject> json() const;
    QString queryValue(const QString &key) const;
};

struct DevReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static DevReply json(const QJsonValue &value, int status = 200);
    static DevReply error(int status, const QString &message);  // {"error": message}
    static DevReply text(int status, const QByteArray &text);
    static DevReply noContent();
};

// What the server received, for tests to read back.
struct ReceivedRequest {
    QByteArray method;
    QString path;
    QString query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int status = 0;

    QByteArray header(const QByteArray &name) const;
    QJsonObject json() const;
};

using Handler = std::function<DevReply(const DevRequest &)>;

struct ConnectionLedger;

// The stand-in back office: a small router over QAbstractHttpServer, SQLite
// state, a bearer check on every /api path except the two health paths, and
// a log of what it received.
class DevServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Options {
        QString databasePath = QStringLiteral(":memory:");
        QString apiToken;  // empty: the token of the build
        bool seed = true;
        // Keep every request for received() (tests). Off: a demo polling all
        // evening must not grow without bound.
        bool recordRequests = false;
        // The address tills reach this server under, for addresses it hands
        // out (release downloads); empty: baseUrl(). Never the request's Host.
        QString publicUrl;
        // The release feed offers its newer version. Off (the demo unless it
        // is asked to show the update path): the feed's latest release is
        // the app's own version, so no till is prompted.
        bool offerUpdate = true;
        // A connection that sends nothing this long (between requests, in
        // a head or in a body) is closed.
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
        // Connections held at once; a new one beyond it closes the one that
        // has been silent longest.
        int maxConnections = 512;
    };

    explicit DevServer(Options options, QObject *parent = nullptr);
    explicit DevServer(QObject *parent = nullptr) : DevServer(Options{}, parent) {}
    ~DevServer() override;

    // Listens on loopback; port 0 picks a free one. Returns the port (0 on failure).
    quint16 start(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return m_port; }
    QString baseUrl() const;  // "http://127.0.0.1:<port>"
    QString publicUrl() const;
    bool offersUpdate() const { return m_options.offerUpdate; }

    // Route paths use ":name" for a captured segment and a trailing "*" for
    // "any rest" ("/api/pos/order/:id", "/api/qv/*").
    void route(const QByteArray &method, const QString &pattern, Handler handler);

    QSqlDatabase &db() { return m_db; }

    // Test hooks. received() holds the requests since recording was
    // switched on (Options::recordRequests or recordRequests()).
    void recordRequests(bool on = true) { m_options.recordRequests = on; }
    QList<ReceivedRequest> received() const;
    QList<ReceivedRequest> received(const QByteArray &method, const QString &path) const;
    void clearReceived();
    // The next `times` requests to method+path answer with `reply` instead.
    void injectReply(const QByteArray &method, const QString &path, DevReply reply, int times = 1);
    // The route answers as itself again.
    void clearInjectedReply(const QByteArray &method, const QString &path);

    // One request answered without a connection (the token checked, the
    // injected replies met, as over HTTP): the in-memory network of the
    // tests' simulations.
    DevReply answer(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                    const QByteArray &body);

    // The next `times` requests to method+path are handled in full (their
    // writes stay) but the connection is cut instead of answering: a till
    // that lost the answer of a request the server carried out.
    void cutAnswers(const QByteArray &method, const QString &path, int times = 1);

    // A new id: "<prefix><n>" unique within this database.
    QString nextId(const QString &prefix);
    // `count` new ids in one read and one write (a request adding many lines).
    QStringList nextIds(const QString &prefix, qsizetype count);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        bool wildcard = false;
        Handler handler;
    };
    struct Injection {
        DevReply reply;
        int remaining;
    };

    DevReply dispatch(DevRequest &req);
    // Reads along with the HTTP parser on each connection: a body larger
    // than a path takes is refused from its Content-Length, or once that
    // much has arrived, before it is read whole; a body without the token
    // a path takes, or beyond what all bodies in flight may hold, from its
    // head; a head beyond what all heads may hold as it grows. A connection
    // silent for the idle time is closed, and one beyond the bound closes
    // the one silent longest. Requests before a refused one on the same
    // connection are answered first, in order. Returns the guard's slot
    // that runs after the parser's.
    std::function<void()> guardConnection(QTcpSocket *socket);

    Options m_options;
    QString m_connectionName;
    QSqlDatabase m_db;
    QList<Route> m_routes;
    QList<ReceivedRequest> m_received;
    QHash<QString, Injection> m_injections;
    QHash<QString, int> m_cuts;
    quint16 m_port = 0;
    // What all connections hold together (bodies announced and not yet
    // read, heads, the connections themselves); shared with each
    // connection's guard, which may outlive this object's members.
    std::shared_ptr<ConnectionLedger> m_ledger;
};

// Runs a statement with bound values and returns it positioned before its
// first row; throws SqlError with the SQL error on failure.
class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});

}  // namespace velquarin::dev
