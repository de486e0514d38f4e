#include "dev_server.h"

#include "config/api_config.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QElapsedTimer>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <memory>
#include <utility>

#include <algorithm>
#include <cctype>

namespace velquarin::dev {

Q_LOGGING_CATEGORY(lcDevServer, "DevServer")

// ---- module registry -------------------------------------------------------

namespace {
QList<DevModule> &registry()
{
    static QList<DevModule> modules;
    return modules;
}
}  // namespace

void DevModuleRegistry::add(const DevModule &module) { registry().append(module); }

QList<DevModule> DevModuleRegistry::all()
{
    auto list = registry();
    std::stable_sort(list.begin(), list.end(), [](const DevModule &a, const DevModule &b) { return a.order < b.order; });
    return list;
}

// ---- request / reply -------------------------------------------------------

namespace {
QByteArray findHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &[k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}
}  // namespace

QByteArray DevRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

std::optional<QJsonObject> DevRequest::json() const
{
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString DevRequest::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

QByteArray ReceivedRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

QJsonObject ReceivedRequest::json() const { return QJsonDocument::fromJson(body).object(); }

DevReply DevReply::json(const QJsonValue &value, int status)
{
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        body = body.mid(1, body.size() - 2);
    }
    return {status, body, "application/json"};
}

DevReply DevReply::error(int status, const QString &message)
{
    return json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

DevReply DevReply::text(int status, const QByteArray &text) { return {status, text, "text/plain"}; }

DevReply DevReply::noContent() { return {204, {}, {}}; }

QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw SqlError(QStringLiteral("%1: %2").arg(sql, q.lastError().text()).toStdString());
    for (const auto &b : binds)
        q.addBindValue(b);
    if (!q.exec())
        throw SqlError(QStringLiteral("%1: %2").arg(sql, q.lastError().text()).toStdString());
    return q;
}

// ---- server ----------------------------------------------------------------

// What all connections hold together. Bodies are counted by what their heads
// announce, in two pools: requests with the token (the tills) and without
// it (strangers), so strangers cannot take the tills' share.
struct ConnectionLedger {
    qint64 tillBodies = 0;
    qint64 strangerBodies = 0;
    qint64 headBytes = 0;  // what heads hold beyond each connection's allowance
    // Each live connection and when it last sent or took something.
    QHash<QTcpSocket *, qint64> lastHeard;
    QElapsedTimer clock;

    ConnectionLedger() { clock.start(); }
    void heard(QTcpSocket *socket)
    {
        if (const auto it = lastHeard.find(socket); it != lastHeard.end())
            *it = clock.nsecsElapsed();
    }
};

DevServer::DevServer(Options options, QObject *parent)
    : QAbstractHttpServer(parent),
      m_options(std::move(options)),
      m_connectionName(QStringLiteral("devserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_ledger(std::make_shared<ConnectionLedger>())
{
    if (m_options.apiToken.isEmpty())
        m_options.apiToken = ApiConfig::apiToken();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_options.databasePath);
    if (!m_db.open())
        throw SqlError(m_db.lastError().text().toStdString());
    exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"));
    exec(m_db, QStringLiteral("CREATE TABLE IF NOT EXISTS dev_meta (key TEXT PRIMARY KEY, value TEXT)"));
    exec(m_db, QStringLiteral("CREATE TABLE IF NOT EXISTS dev_ids (prefix TEXT PRIMARY KEY, next INTEGER)"));

    const auto modules = DevModuleRegistry::all();
    for (const auto &m : modules) {
        if (m.schema)
            m.schema(m_db);
    }
    if (m_options.seed) {
        for (const auto &m : modules) {
            if (!m.seed)
                continue;
            const QString key = QStringLiteral("seeded:") + QLatin1String(m.name);
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("SELECT 1 FROM dev_meta WHERE key = ?"));
            q.addBindValue(key);
            q.exec();
            if (q.next())
                continue;  // seeded on an earlier start
            m_db.transaction();
            m.seed(m_db);
            exec(m_db, QStringLiteral("INSERT INTO dev_meta(key, value) VALUES (?, '1')"), {key});
            m_db.commit();
        }
    }
    for (const auto &m : modules) {
        if (m.routes)
            m.routes(*this);
    }
}

DevServer::~DevServer()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

namespace {
// Hands each connection to `onConnection` before the HTTP server sees it,
// so a guard's readyRead slot runs ahead of the parser's; the slot it
// returns runs after the parser's, once followParser() has connected it
// (called after the HTTP server took the new connections).
class GuardedTcpServer : public QTcpServer {
public:
    using Guard = std::function<std::function<void()>(QTcpSocket *)>;
    GuardedTcpServer(Guard onConnection, QObject *parent) : QTcpServer(parent), m_onConnection(std::move(onConnection))
    {
    }

    void followParser()
    {
        for (auto &[socket, afterParser] : std::exchange(m_fresh, {})) {
            if (socket)
                QObject::connect(socket, &QTcpSocket::readyRead, socket, std::move(afterParser));
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        m_fresh.append({socket, m_onConnection(socket)});
        addPendingConnection(socket);
    }

private:
    Guard m_onConnection;
    QList<std::pair<QPointer<QTcpSocket>, std::function<void()>>> m_fresh;
};
}  // namespace

quint16 DevServer::start(quint16 port, const QHostAddress &address)
{
    auto *tcp = new GuardedTcpServer([this](QTcpSocket *socket) { return guardConnection(socket); }, this);
    if (!tcp->listen(address, port)) {
        delete tcp;
        return m_port = 0;
    }
    bind(tcp);
    // Connected after the HTTP server's own handler: it runs once the
    // server has taken the new connections and connected its parser.
    connect(tcp, &QTcpServer::newConnection, tcp, [tcp] { tcp->followParser(); });
    m_port = tcp->serverPort();
    return m_port;
}

namespace {
DevReply tooLarge(qsizetype maxBody)
{
    return DevReply::error(413, QStringLiteral("Die Anfrage ist zu groß (höchstens %1 KB).").arg(maxBody / 1024));
}
DevReply tooLarge(const QString &path) { return tooLarge(isUploadPath(path) ? kMaxUploadBodyBytes : kMaxBodyBytes); }

DevReply serverBusy()
{
    return DevReply::error(503, QStringLiteral("Der Server ist gerade ausgelastet. Bitte in einem Moment erneut versuchen."));
}

DevReply badHead(const QString &why)
{
    return DevReply::error(400, QStringLiteral("Ungültige Anfrage: %1").arg(why));
}

// The methods the HTTP parser of the server knows; any other word ends its
// reading of the connection.
bool knownMethod(const QByteArray &m)
{
    static const QList<QByteArray> methods{
        "DELETE", "GET", "HEAD", "POST", "PUT", "CONNECT", "OPTIONS", "TRACE", "COPY", "LOCK", "MKCOL", "MOVE",
        "PROPFIND", "PROPPATCH", "SEARCH", "UNLOCK", "BIND", "REBIND", "UNBIND", "ACL", "REPORT", "MKACTIVITY",
        "CHECKOUT", "MERGE", "M-SEARCH", "NOTIFY", "SUBSCRIBE", "UNSUBSCRIBE", "PATCH", "PURGE", "MKCALENDAR",
        "LINK", "UNLINK", "SOURCE"};
    return methods.contains(m);
}

bool needsToken(const QString &path);

DevReply unauthorised()
{
    return DevReply::error(401, QStringLiteral("Nicht berechtigt: Der Zugangsschlüssel fehlt oder ist falsch."));
}

// The path as the routes and the token check read it ("//api/x" is "/api/x").
QString normalisedPath(const QString &path) { return u'/' + path.split(u'/', Qt::SkipEmptyParts).join(u'/'); }

// Reads each connection's bytes along with the HTTP parser and frames them
// as it does: the request line's words split by any run of blanks (a
// version may be missing), lines ending in LF with or without CR, header
// values folded over lines, the body by Content-Length or in chunks, and
// after a request that does not keep the connection nothing more. So the
// body limit is decided on the request the server will read, whatever
// its form, and every byte the connection holds belongs to a request with
// a bound: its head (kMaxHeadBytes) or its body (the path's limit).
// Forms the parser refuses are refused here first. A request with a body
// on a path that takes the token is refused (401) from its head when the
// token is missing or wrong, so no stranger's body is read; the bodies of
// all connections together stay within kMaxBodiesInFlightBytes, the tills'
// and the strangers' each, and their heads within kMaxHeadsInFlightBytes
// beyond each one's allowance (503).
class RequestFraming {
public:
    // `authorization`: the header value a till's request carries; `ledger`:
    // what all connections hold.
    RequestFraming(QByteArray authorization, std::shared_ptr<ConnectionLedger> ledger)
        : m_authorization(std::move(authorization)), m_ledger(std::move(ledger))
    {
    }
    ~RequestFraming()
    {
        release();
        releaseHead();
    }
    RequestFraming(const RequestFraming &) = delete;
    RequestFraming &operator=(const RequestFraming &) = delete;

    // What the bytes so far ask for: nothing yet, or a refusal.
    std::optional<DevReply> feed(const QByteArray &bytes)
    {
        const qint64 base = m_fed;
        m_fed += bytes.size();
        qsizetype at = 0;
        while (at < bytes.size()) {
            const State before = m_state;
            switch (m_state) {
            case State::Between:
            case State::Dead: {
                // Blank lines between requests are read over.
                const char c = bytes[at];
                if (c == '\r' || c == '\n') {
                    ++at;
                    continue;
                }
                // What follows a request that ended the connection is no
                // request: the connection closes once that one is answered.
                if (m_state == State::Dead) {
                    at = bytes.size();
                    continue;
                }
                m_state = State::Head;
                m_head.clear();
                break;
            }
            case State::Head: {
                const qsizetype before = m_head.size();
                m_head += bytes.mid(at, kMaxHeadBytes + 4 - m_head.size());
                const qsizetype end = headEnd();
                if (end < 0) {
                    if (m_head.size() > kMaxHeadBytes)
                        return headTooLarge();
                    if (!chargeHead())
                        return serverBusy();
                    at = bytes.size();
                    continue;
                }
                if (end > kMaxHeadBytes)
                    return headTooLarge();
                at += end - before;
                m_head.truncate(end);
                auto refusal = readHead();
                releaseHead();
                if (refusal)
                    return refusal;
                break;
            }
            case State::Body: {
                const qint64 take = std::min<qint64>(m_remaining, bytes.size() - at);
                m_remaining -= take;
                at += take;
                if (m_remaining == 0) {
                    release();
                    m_state = m_keepAlive ? State::Between : State::Dead;
                }
                break;
            }
            case State::ChunkLine:
            case State::ChunkDataEnd:
            case State::Trailer: {
                const qsizetype lf = bytes.indexOf('\n', at);
                const qsizetype take = lf < 0 ? bytes.size() - at : lf + 1 - at;
                m_line += bytes.mid(at, take);
                at += take;
                if (auto refusal = countChunked(take))
                    return refusal;
                if (m_line.size() > kMaxHeadBytes)
                    return badHead(QStringLiteral("Eine Zeile der Anfrage ist zu lang."));
                if (lf < 0)
                    continue;
                if (auto refusal = readChunkLine())
                    return refusal;
                m_line.clear();
                break;
            }
            case State::ChunkData: {
                const qint64 take = std::min<qint64>(m_remaining, bytes.size() - at);
                m_remaining -= take;
                at += take;
                if (auto refusal = countChunked(take))
                    return refusal;
                if (m_remaining == 0)
                    m_state = State::ChunkDataEnd;
                break;
            }
            }
            const auto between = [](State state) { return state == State::Between || state == State::Dead; };
            if (between(m_state) && !between(before)) {
                m_passedEnd = base + at;
                if (m_state == State::Dead)
                    m_closesAt = m_passedEnd;
            }
        }
        return std::nullopt;
    }

    // Where, in all the connection brought, the last request this guard
    // passed ends (0: none yet).
    qint64 passedEnd() const { return m_passedEnd; }
    // Where the request ends that ends the connection ("Connection: close",
    // or HTTP/1.0 without "keep-alive"); none while every request keeps it.
    std::optional<qint64> closesAt() const { return m_closesAt; }

private:
    enum class State { Between, Head, Body, ChunkLine, ChunkData, ChunkDataEnd, Trailer, Dead };

    static DevReply headTooLarge()
    {
        return DevReply::error(431, QStringLiteral("Der Kopf der Anfrage ist zu groß (höchstens %1 KB).").arg(kMaxHeadBytes / 1024));
    }

    // A header field's name as the parser takes it: token characters (and
    // blanks, which it reads over).
    static bool isFieldName(const QByteArray &name)
    {
        static const QByteArray marks("!#$%&'*+-.^_`|~ ");
        return std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || marks.contains(c);
        });
    }

    // Where the head ends (after its empty line), or -1.
    qsizetype headEnd() const
    {
        for (qsizetype lf = m_head.indexOf('\n'); lf >= 0; lf = m_head.indexOf('\n', lf + 1)) {
            if (lf + 1 < m_head.size() && m_head[lf + 1] == '\n')
                return lf + 2;
            if (lf + 2 < m_head.size() && m_head[lf + 1] == '\r' && m_head[lf + 2] == '\n')
                return lf + 3;
        }
        return -1;
    }

    std::optional<DevReply> readHead()
    {
        // Lines end in LF; a CR anywhere else is no line end the guard knows.
        QList<QByteArray> lines = m_head.split('\n');
        for (QByteArray &line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (std::any_of(line.begin(), line.end(), [](char c) { return (uchar(c) < 0x20 && c != '\t') || c == 0x7f; }))
                return badHead(QStringLiteral("Der Kopf der Anfrage enthält Steuerzeichen."));
        }
        QList<QByteArray> words = lines.first().split(' ');
        words.removeAll(QByteArray());
        if (words.size() < 2 || words.size() > 3 || !knownMethod(words[0]))
            return badHead(QStringLiteral("Die erste Zeile der Anfrage ist keine Anfrage."));
        static const QRegularExpression version(QStringLiteral("^HTTP/([0-9]{1,3})\\.([0-9]{1,3})$"));
        int major = 0, minor = 9;  // a line without a version is read as HTTP/0.9
        if (words.size() == 3) {
            const auto m = version.match(QString::fromLatin1(words[2]));
            if (!m.hasMatch())
                return badHead(QStringLiteral("Unbekannte HTTP-Version."));
            major = m.captured(1).toInt();
            minor = m.captured(2).toInt();
        }
        const QByteArray target = words[1];
        if (!target.startsWith('/'))
            return DevReply::error(400, QStringLiteral("Ungültiges Anfrageziel: Der Pfad muss mit \"/\" beginnen."));
        // Only the exact path of an upload takes an upload's size; any other
        // spelling of it gets the smaller limit.
        m_limit = isUploadPath(QString::fromLatin1(target.split('?').constFirst())) ? kMaxUploadBodyBytes : kMaxBodyBytes;

        // Header fields, each folded line joined to its field.
        QList<std::pair<QByteArray, QByteArray>> fields;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            if (line.isEmpty())
                continue;
            if (line.startsWith(' ') || line.startsWith('\t')) {
                if (fields.isEmpty())
                    return badHead(QStringLiteral("Ein Kopffeld beginnt mit einem Leerzeichen."));
                fields.last().second = (fields.last().second + ' ' + line.trimmed()).trimmed();
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isFieldName(line.left(colon)))
                return badHead(QStringLiteral("Ein Kopffeld hat keinen gültigen Namen."));
            fields.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
        }
        std::optional<qint64> length;
        bool chunked = false;
        bool upgradeField = false;
        QByteArray connection;
        std::optional<QByteArray> authorization;
        for (const auto &[name, value] : fields) {
            if (name.trimmed() == "content-length") {
                // One length, in digits (the parser refuses anything else).
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (length || !ok || value.isEmpty() ||
                    !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    return badHead(QStringLiteral("Die Längenangabe der Anfrage ist ungültig."));
                length = n;
            } else if (name.trimmed() == "transfer-encoding") {
                if (chunked || value.toLower() != "chunked")
                    return badHead(QStringLiteral("Nur die Übertragung in Stücken (chunked) wird verstanden."));
                chunked = true;
            } else if (name.trimmed() == "connection") {
                connection += ',' + value.toLower();
            } else if (name.trimmed() == "upgrade") {
                upgradeField = true;
            } else if (name.trimmed() == "authorization" && !authorization) {
                authorization = value;
            }
        }
        if (chunked && length)
            return badHead(QStringLiteral("Längenangabe und Übertragung in Stücken zugleich."));
        if (length && *length > m_limit)
            return tooLarge(m_limit);
        const bool hasBody = chunked || (length && *length > 0);
        if (hasBody) {
            // The path as the routes read it, and with every escape decoded:
            // if either reading takes the token, the head must carry it.
            const QString raw = QString::fromLatin1(target.split('?').constFirst());
            if ((needsToken(normalisedPath(raw)) || needsToken(normalisedPath(QUrl::fromPercentEncoding(raw.toLatin1())))) &&
                authorization.value_or(QByteArray()) != m_authorization)
                return unauthorised();
            // A chunked body may grow to the path's limit: that much is kept
            // for it, in the tills' pool when it carries the token.
            const qint64 bytes = chunked ? qint64(m_limit) : *length;
            qint64 &pool = authorization == m_authorization ? m_ledger->tillBodies : m_ledger->strangerBodies;
            if (pool + bytes > kMaxBodiesInFlightBytes)
                return serverBusy();
            pool += bytes;
            m_pool = &pool;
            m_reserved = bytes;
        }
        const auto says = [&](const char *token) {
            for (const QByteArray &t : connection.split(','))
                if (t.trimmed() == token)
                    return true;
            return false;
        };
        // As the parser decides: a protocol change leaves HTTP behind, and
        // only HTTP/1.1 keeps a connection unless told otherwise.
        const bool upgrade = words[0] == "CONNECT" || (upgradeField && says("upgrade"));
        m_keepAlive = !upgrade && (major > 0 && minor > 0 ? !says("close") : says("keep-alive"));
        m_bodyBytes = 0;
        m_line.clear();
        if (chunked) {
            m_state = State::ChunkLine;
        } else if (length && *length > 0) {
            m_remaining = *length;
            m_state = State::Body;
        } else {
            m_state = m_keepAlive ? State::Between : State::Dead;
        }
        return std::nullopt;
    }

    // A chunked body may not hold more than the path's limit, framing included.
    std::optional<DevReply> countChunked(qint64 bytes)
    {
        m_bodyBytes += bytes;
        if (m_bodyBytes > m_limit + kMaxHeadBytes)
            return tooLarge(m_limit);
        return std::nullopt;
    }

    std::optional<DevReply> readChunkLine()
    {
        QByteArray line = m_line;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        switch (m_state) {
        case State::ChunkLine: {
            // Hex digits first, then blanks or ";" and extensions.
            const qsizetype digits = std::find_if(line.begin(), line.end(), [](char c) { return !std::isxdigit(uchar(c)); }) - line.begin();
            const QByteArray size = line.left(digits);
            const QByteArray after = line.mid(digits);
            bool ok = false;
            const qint64 n = size.toLongLong(&ok, 16);
            if (!ok || size.isEmpty() || size.size() > 15 || n < 0 ||
                !(after.isEmpty() || after.startsWith(';') || after.startsWith(' ') || after.startsWith('\t')) ||
                std::any_of(after.begin(), after.end(), [](char c) { return (uchar(c) < 0x20 && c != '\t') || c == 0x7f; }))
                return badHead(QStringLiteral("Ein Stück der Anfrage hat keine gültige Länge."));
            if (n > m_limit)
                return tooLarge(m_limit);
            m_remaining = n;
            m_state = n == 0 ? State::Trailer : State::ChunkData;
            break;
        }
        case State::ChunkDataEnd:
            if (!line.isEmpty())
                return badHead(QStringLiteral("Ein Stück der Anfrage ist länger als angegeben."));
            m_state = State::ChunkLine;
            break;
        default:  // trailer fields until an empty line
            if (line.isEmpty()) {
                release();
                m_state = m_keepAlive ? State::Between : State::Dead;
            } else if (const qsizetype colon = line.indexOf(':'); colon <= 0 || !isFieldName(line.left(colon)) ||
                       std::any_of(line.begin(), line.end(), [](char c) { return (uchar(c) < 0x20 && c != '\t') || c == 0x7f; })) {
                return badHead(QStringLiteral("Ein Kopffeld hat keinen gültigen Namen."));
            }
            break;
        }
        return std::nullopt;
    }

    // The current body is read (or the connection ends): its share of the
    // bytes in flight is free again.
    void release()
    {
        if (m_pool)
            *m_pool -= m_reserved;
        m_reserved = 0;
        m_pool = nullptr;
    }

    // The unfinished head's share of what all heads hold: what it holds
    // beyond the connection's allowance. False when there is no room for it.
    bool chargeHead()
    {
        const qint64 wanted = std::max<qint64>(0, m_head.size() - kHeadAllowanceBytes);
        if (m_ledger->headBytes - m_headCharged + wanted > kMaxHeadsInFlightBytes)
            return false;
        m_ledger->headBytes += wanted - m_headCharged;
        m_headCharged = wanted;
        return true;
    }

    // The head is read (or the connection ends): its memory and share go.
    void releaseHead()
    {
        m_ledger->headBytes -= m_headCharged;
        m_headCharged = 0;
        m_head = QByteArray();
    }

    QByteArray m_authorization;
    std::shared_ptr<ConnectionLedger> m_ledger;
    qint64 *m_pool = nullptr;  // the ledger's pool the current body is counted in
    qint64 m_reserved = 0;     // this connection's share of *m_pool
    qint64 m_headCharged = 0;  // this connection's share of the ledger's head bytes
    State m_state = State::Between;
    QByteArray m_head;   // the current request's head until it ends
    QByteArray m_line;   // the current chunk line
    qsizetype m_limit = kMaxBodyBytes;
    qint64 m_remaining = 0;
    qint64 m_bodyBytes = 0;
    bool m_keepAlive = true;
    qint64 m_fed = 0;         // every byte fed so far
    qint64 m_passedEnd = 0;   // see passedEnd()
    std::optional<qint64> m_closesAt;  // see closesAt()
};

// The refusal as raw HTTP: the parser never sees this request.
QByteArray rawReply(const DevReply &reply)
{
    const char *reason = reply.status == 401   ? "Unauthorized"
                         : reply.status == 413 ? "Payload Too Large"
                         : reply.status == 431 ? "Request Header Fields Too Large"
                         : reply.status == 503 ? "Service Unavailable"
                                               : "Bad Request";
    return QByteArray("HTTP/1.1 ") + QByteArray::number(reply.status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
           "\r\nConnection: close\r\n\r\n" + reply.body;
}
}  // namespace

namespace {
// Reads each connection along with the HTTP parser: its slot before the
// parser's frames what arrived since (each byte once: the parser reads one
// request at a time and tells again of what it left for the next), its
// slot after the parser's sees how far the parser read. A refused request
// is answered once every request before it has been: the parser answers
// those first, in order, and never sees the refused one.
class ConnectionGuard {
public:
    ConnectionGuard(QTcpSocket *socket, std::unique_ptr<RequestFraming> framing) : m_socket(socket), m_framing(std::move(framing))
    {
    }

    void beforeParser()
    {
        const qint64 available = m_socket->bytesAvailable();
        const qint64 fresh = available - m_unread;
        m_unread = available;
        if (fresh <= 0)
            return;
        m_arrived += fresh;
        // Refused: what still comes belongs to the refused request.
        if (m_refusal)
            return;
        const auto refusal = m_framing->feed(m_socket->peek(available).right(fresh));
        if (!refusal)
            return;
        if (m_framing->passedEnd() <= parserAt())
            refuse(*refusal);
        else
            m_refusal = refusal;
    }

    void afterParser()
    {
        m_unread = m_socket->bytesAvailable();
        if (m_refusal && m_framing->passedEnd() <= parserAt())
            refuse(*std::exchange(m_refusal, std::nullopt));
        else if (const auto end = m_framing->closesAt(); end && *end <= parserAt())
            closeAfterAnswer();
    }

private:
    // How much of what arrived the parser has read.
    qint64 parserAt() const { return m_arrived - m_unread; }

    // The parser gets no more of this connection; what still arrives is
    // read and dropped, so an answer reaches a client still sending.
    void stopReading()
    {
        QTcpSocket *socket = m_socket;
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (socket->isTransactionStarted())
            socket->commitTransaction();
        socket->readAll();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    }

    // The request that asked to end the connection is answered (its answer
    // written): the connection ends once the answer is out, and nothing
    // sent behind that request is read or answered.
    void closeAfterAnswer()
    {
        stopReading();
        m_socket->disconnectFromHost();
    }

    void refuse(const DevReply &refusal)
    {
        QTcpSocket *socket = m_socket;
        stopReading();
        // A request before it that ended the connection ("Connection:
        // close") was the last one answered.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(rawReply(refusal));
        QTimer::singleShot(2000, socket, [socket] { socket->disconnectFromHost(); });
    }

    QTcpSocket *m_socket;
    std::unique_ptr<RequestFraming> m_framing;
    qint64 m_arrived = 0;  // every byte the connection brought so far
    qint64 m_unread = 0;   // of them, the ones the parser has not read
    std::optional<DevReply> m_refusal;  // waiting for the requests before it to be answered
};
}  // namespace

std::function<void()> DevServer::guardConnection(QTcpSocket *socket)
{
    const std::shared_ptr<ConnectionLedger> ledger = m_ledger;
    // One connection beyond the bound: the one silent longest makes room,
    // so connections strangers hold cannot keep a till out.
    if (ledger->lastHeard.size() >= std::max(1, m_options.maxConnections)) {
        const auto silent = std::min_element(ledger->lastHeard.begin(), ledger->lastHeard.end());
        QTcpSocket *const oldest = silent.key();
        ledger->lastHeard.erase(silent);
        oldest->abort();
    }
    ledger->lastHeard.insert(socket, ledger->clock.nsecsElapsed());
    QObject::connect(socket, &QObject::destroyed, [ledger, socket] { ledger->lastHeard.remove(socket); });

    // A connection that sends nothing and takes nothing for the idle time
    // is closed, between requests as inside one.
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_options.idleTimeout);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    idle->start();
    const auto heard = [ledger, socket, idle] {
        idle->start();
        ledger->heard(socket);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, heard);

    // Owned by the slots' connections, which go with the socket.
    auto guard = std::make_shared<ConnectionGuard>(
        socket, std::make_unique<RequestFraming>("Bearer " + m_options.apiToken.toLatin1(), ledger));
    connect(socket, &QTcpSocket::readyRead, socket, [guard, heard] {
        heard();
        guard->beforeParser();
    });
    return [guard] { guard->afterParser(); };
}

QString DevServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QString DevServer::publicUrl() const { return m_options.publicUrl.isEmpty() ? baseUrl() : m_options.publicUrl; }

void DevServer::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    Route r;
    r.method = method;
    r.segments = pattern.split(u'/', Qt::SkipEmptyParts);
    if (!r.segments.isEmpty() && r.segments.last() == u"*") {
        r.wildcard = true;
        r.segments.removeLast();
    }
    r.handler = std::move(handler);
    m_routes.append(std::move(r));
}

QString DevServer::nextId(const QString &prefix) { return nextIds(prefix, 1).constFirst(); }

QStringList DevServer::nextIds(const QString &prefix, qsizetype count)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT next FROM dev_ids WHERE prefix = ?"));
    q.addBindValue(prefix);
    q.exec();
    const qint64 next = q.next() ? q.value(0).toLongLong() : 1000;
    exec(m_db, QStringLiteral("INSERT OR REPLACE INTO dev_ids(prefix, next) VALUES (?, ?)"), {prefix, next + count});
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        ids.append(prefix + QString::number(next + i));
    return ids;
}

QList<ReceivedRequest> DevServer::received() const { return m_received; }

QList<ReceivedRequest> DevServer::received(const QByteArray &method, const QString &path) const
{
    QList<ReceivedRequest> out;
    for (const auto &r : m_received) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

void DevServer::clearReceived() { m_received.clear(); }

namespace {
// What the test hooks (injected replies, cut answers) are kept under.
QString hookKey(const QByteArray &method, const QString &path) { return QString::fromLatin1(method) + u' ' + path; }
}  // namespace

void DevServer::injectReply(const QByteArray &method, const QString &path, DevReply reply, int times)
{
    m_injections.insert(hookKey(method, path), {std::move(reply), times});
}

void DevServer::clearInjectedReply(const QByteArray &method, const QString &path)
{
    m_injections.remove(hookKey(method, path));
}

void DevServer::cutAnswers(const QByteArray &method, const QString &path, int times)
{
    m_cuts.insert(hookKey(method, path), times);
}

namespace {
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

// The first id of the body longer than kMaxIdLength ("id" or a key ending in
// "Id", at any depth), or an empty text.
QString overlongId(const QJsonValue &v)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const bool isId = it.key() == u"id" || it.key().endsWith(u"Id");
            if (isId && it.value().isString() && it.value().toString().size() > kMaxIdLength)
                return it.key();
            if (const QString inner = overlongId(it.value()); !inner.isEmpty())
                return inner;
        }
    } else if (v.isArray()) {
        for (const auto &e : v.toArray()) {
            if (const QString inner = overlongId(e); !inner.isEmpty())
                return inner;
        }
    }
    return {};
}

// Refusals every path shares, before any handler parses or stores.
std::optional<DevReply> refuseOutOfBounds(const DevRequest &req)
{
    const qsizetype maxBody = isUploadPath(req.path) ? kMaxUploadBodyBytes : kMaxBodyBytes;
    if (req.body.size() > maxBody)
        return tooLarge(req.path);
    const QString tooLong = QStringLiteral("Kennung \"%1\" ist zu lang (höchstens %2 Zeichen).");
    for (const auto &[key, value] : req.query.queryItems(QUrl::FullyDecoded)) {
        if (value.size() > kMaxIdLength)
            return DevReply::error(400, tooLong.arg(key).arg(kMaxIdLength));
    }
    if (req.path.size() > 2 * kMaxIdLength)
        return DevReply::error(400, tooLong.arg(QStringLiteral("Pfad")).arg(kMaxIdLength));
    if (!req.body.isEmpty() && (req.body.startsWith('{') || req.body.startsWith('['))) {
        const QJsonDocument doc = QJsonDocument::fromJson(req.body);
        const QJsonValue root = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        const QString key = overlongId(root);
        if (!key.isEmpty())
            return DevReply::error(400, tooLong.arg(key).arg(kMaxIdLength));
        QJsonValue texts = root;
        if (const QString picture = pictureField(normalisedPath(req.path)); !picture.isEmpty() && doc.isObject()) {
            QJsonObject withoutPicture = doc.object();
            withoutPicture.remove(picture);
            texts = withoutPicture;
        }
        if (const QString text = overlongText(texts); !text.isEmpty())
            return DevReply::error(400, QStringLiteral("Feld \"%1\" ist zu lang (höchstens %2 Zeichen).").arg(text).arg(kMaxTextLength));
    }
    return std::nullopt;
}

// Paths the real server serves without the bearer header: the server check
// and the receipt logo (printers fetch it without authorisation).
bool needsToken(const QString &path)
{
    return path.startsWith(QLatin1String("/api/")) && path != QLatin1String("/api/health") &&
           path != QLatin1String("/api/pos/company-logo");
}
}  // namespace

DevReply DevServer::dispatch(DevRequest &req)
{
    if (auto it = m_injections.find(hookKey(req.method, req.path)); it != m_injections.end()) {
        DevReply reply = it->reply;
        if (--it->remaining <= 0)
            m_injections.erase(it);
        return reply;
    }

    // Only an origin-form target ("/api/..."): every other form would reach
    // the routes by other segments than the token check reads.
    if (!req.path.startsWith(u'/'))
        return DevReply::error(400, QStringLiteral("Ungültiges Anfrageziel: Der Pfad muss mit \"/\" beginnen."));
    const QStringList segments = req.path.split(u'/', Qt::SkipEmptyParts);
    // The routes match on these segments, so the token check reads the same
    // path: "//api/pos/cart" is "/api/pos/cart" to both.
    const QString normalised = u'/' + segments.join(u'/');
    if (needsToken(normalised)) {
        const QByteArray expected = "Bearer " + m_options.apiToken.toLatin1();
        if (req.header("Authorization") != expected)
            return unauthorised();
    }
    if (auto refused = refuseOutOfBounds(req))
        return *refused;

    bool pathKnown = false;
    for (const auto &route : m_routes) {
        if (route.wildcard ? segments.size() < route.segments.size() : segments.size() != route.segments.size())
            continue;
        QHash<QString, QString> params;
        bool match = true;
        for (qsizetype i = 0; i < route.segments.size() && match; ++i) {
            const QString &s = route.segments[i];
            if (s.startsWith(u':'))
                params.insert(s.mid(1), QUrl::fromPercentEncoding(segments[i].toUtf8()));
            else
                match = s == segments[i];
        }
        if (!match)
            continue;
        pathKnown = true;
        if (route.method != req.method)
            continue;
        req.params = std::move(params);
        try {
            return route.handler(req);
        } catch (const std::exception &e) {
            // The cause (often an SQL statement) stays in the server's log:
            // an answer never shows the database's inside.
            qCWarning(lcDevServer).noquote() << req.method << req.path << QString::fromUtf8(e.what());
            return DevReply::error(500, QStringLiteral("Interner Fehler des Servers."));
        }
    }
    return pathKnown ? DevReply::error(405, QStringLiteral("Methode %1 ist hier nicht erlaubt.").arg(QString::fromLatin1(req.method)))
                     : DevReply::error(404, QStringLiteral("Nicht gefunden: %1").arg(req.path));
}

bool DevServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    DevRequest req;
    req.method = methodName(request.method());
    // Encoded form: an id holding "/" (sent as %2F) stays one segment.
    req.path = request.url().path(QUrl::FullyEncoded);
    req.query = request.query();
    req.headers = request.headers();
    req.body = request.body();

    // "/api" and "/api/health" exist; a path with an encoded "/" keeps it.
    const DevReply reply = dispatch(req);
    if (m_options.recordRequests)
        m_received.append({req.method, req.path, request.url().query(QUrl::FullyEncoded), req.headers, req.body, reply.status});

    if (auto it = m_cuts.find(hookKey(req.method, req.path)); it != m_cuts.end() && it.value() > 0) {
        if (--it.value() == 0)
            m_cuts.erase(it);
        socket->abort();
        return true;
    }
    auto responder = makeResponder(request, socket);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    if (reply.contentType.isEmpty())
        responder.write(status);
    else
        responder.write(reply.body, reply.contentType, status);
    return true;
}

DevReply DevServer::answer(const QByteArray &method, const QUrl &url,
                          const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    DevRequest req;
    req.method = method;
    req.path = url.path(QUrl::FullyEncoded);
    req.query = QUrlQuery(url);
    req.headers = headers;
    req.body = body;
    const DevReply reply = dispatch(req);
    if (m_options.recordRequests)
        m_received.append({req.method, req.path, url.query(QUrl::FullyEncoded), req.headers, req.body, reply.status});
    return reply;
}

void DevServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace velquarin::dev
