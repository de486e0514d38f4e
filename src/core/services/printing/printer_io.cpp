/*
 * Carries a finished byte stream to a network printer, either over a raw TCP connection or as an
 * ePOS-Print request over HTTPS. The TCP job is one coroutine that connects, optionally asks the
 * printer's status, writes, waits for the buffer to drain, asks again and hands the socket to the
 * hub for closing. Each of its pauses goes through one wait helper, which rechecks its conditions
 * after every wake and ends early when the hub stops its jobs. The HTTPS job sends a single
 * request and judges the reply text. Both report a plain bool, so the reason for a failure is
 * found only in the log.
 */
#include "services/printing/printer_io.h"

#include "network/http_client.h"
#include "utils/logging.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>


#include <algorithm>
#include <functional>
#include <utility>
#include <optional>

VQ_LOGGER(lcPrinter, "PrinterService")

namespace velquarin {

namespace {

qint64 wholeSeconds(std::chrono::milliseconds d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// How a wait ended. Stopped is kept apart from Failed so that a shutdown is logged as such and not
// blamed on the printer.
enum class SocketWait { Done, Failed, TimedOut, Stopped };

// Suspends until `done` holds, `failed` holds, `limit` passes or the hub
// stops its jobs, waking on every change of the socket.
template <typename Done, typename Failed>
QCoro::Task<SocketWait> waitOnSocket(PrinterHub &hub, QAbstractSocket &socket, std::chrono::milliseconds limit,
                                     Done done, Failed failed)
{
    // Set once for the whole wait: socket activity wakes the loop but does not extend the limit.
    const QDeadlineTimer deadline(limit);
    JobWake wake(hub);
    // Only starts the timer, so the job goes on from the event loop and never from inside a signal
    // of the socket it may abort. With `wake` as context object the connections end together with
    // this wait.
    auto poke = [&wake] { wake.poke(); };
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &wake, poke);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &wake, poke);
    QObject::connect(&socket, &QAbstractSocket::bytesWritten, &wake, poke);
    QObject::connect(&socket, &QIODevice::readyRead, &wake, poke);
    while (true) {
        // The order matters. A stop wins over everything, and `done` is tested before `failed`, so
        // an answer that arrived just before the connection dropped still counts. Testing before
        // the first suspension also catches a condition that already holds and would send no
        // further signal.
        if (hub.stopped())
            co_return SocketWait::Stopped;
        if (done())
            co_return SocketWait::Done;
        if (failed())
            co_return SocketWait::Failed;
        // Rounded up, so 0.4 ms left becomes a 1 ms wait; rounding down would give 0 and report
        // the time-out too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (left <= std::chrono::milliseconds::zero())
            co_return SocketWait::TimedOut;
        wake.wakeIn(left);
        co_await wake;
    }
}

void logSocketError(const QTcpSocket &socket)
{
    qCInfo(lcPrinter).noquote() << "❌ Socket error:" << socket.errorString();
    const bool refused = socket.error() == QAbstractSocket::ConnectionRefusedError;
    // The text is checked as well, so a time-out reported under another error code gets the same
    // hint. Other errors are logged without one.
    const bool timedOut = socket.error() == QAbstractSocket::SocketTimeoutError ||
                          socket.errorString().contains(u"timed out", Qt::CaseInsensitive);
    if (refused)
        qCInfo(lcPrinter).noquote() << "💡 Connection refused - Drucker offline oder falsche IP/Port";
    else if (timedOut)
        qCInfo(lcPrinter).noquote() << "💡 Operation timed out - Drucker nicht erreichbar";
}

void logTimeout(std::chrono::milliseconds timeout, const QString &what)
{
    qCInfo(lcPrinter).noquote() << QStringLiteral("⏱️ Timeout after %1s: %2").arg(wholeSeconds(timeout)).arg(what);
    qCInfo(lcPrinter).noquote() << "💡 Drucker antwortet nicht. Prüfen Sie die Netzwerkverbindung.";
}

// The printer's real-time status (DLE EOT n): the answer byte, none when
// the printer sent none in time or dropped the connection.
QCoro::Task<std::optional<char>> queryStatus(PrinterHub &hub, QTcpSocket &socket, char n,
                                             std::chrono::milliseconds timeout)
{
    const char query[3] = {0x10, 0x04, n};
    socket.write(query, 3);
    // One received byte is enough, as each status query is answered by a single byte. A time-out,
    // a drop and a stopping hub all come back as no value.
    const SocketWait answered = co_await waitOnSocket(
        hub, socket, timeout, [&socket] { return socket.bytesAvailable() > 0; },
        [&socket] { return socket.state() != QAbstractSocket::ConnectedState; });
    if (answered != SocketWait::Done)
        co_return std::nullopt;
    char byte = 0;
    socket.getChar(&byte);
    co_return byte;
}

// Whether the printer is ready to print, asked before the job and again
// after it: offline (paper out, cover open, an error) or no answer is not.
QCoro::Task<bool> printerReady(PrinterHub &hub, QTcpSocket &socket, std::chrono::milliseconds timeout,
                               const char *when)
{
    const std::optional<char> status = co_await queryStatus(hub, socket, 1, timeout);
    if (!status) {
        qCInfo(lcPrinter).noquote() << QStringLiteral("❌ Keine Statusantwort des Druckers (%1)").arg(QLatin1String(when));
        co_return false;
    }
    // Bit 0x08 is the offline flag: 0x12 has it clear and means ready, 0x1A has it set and leads
    // to the questions below. Each question has its own full `timeout`, so an offline printer can
    // hold the job for several of them.
    if (!(*status & 0x08))
        co_return true;
    // Offline: ask why, for the log and the waiter's message.
    const std::optional<char> cause = co_await queryStatus(hub, socket, 2, timeout);
    const std::optional<char> paper = co_await queryStatus(hub, socket, 4, timeout);
    QStringList why;
    // Either source may report missing paper, and a query without an answer simply adds nothing. A
    // cause byte of 0x36 has 0x20 and 0x04 set but not 0x40, which gives "Papier leer, Deckel
    // offen".
    if ((cause && (*cause & 0x20)) || (paper && (*paper & 0x60)))
        why << QStringLiteral("Papier leer");
    if (cause && (*cause & 0x04))
        why << QStringLiteral("Deckel offen");
    if (cause && (*cause & 0x40))
        why << QStringLiteral("Fehler");
    qCInfo(lcPrinter).noquote() << QStringLiteral("❌ Drucker offline (%1): %2")
                                       .arg(QLatin1String(when), why.isEmpty() ? QStringLiteral("unbekannt") : why.join(u", "));
    co_return false;
}

// Runs `closed` once when it goes out of scope, unless handed on.
class WhenClosed {
public:
    explicit WhenClosed(std::function<void()> closed) : m_closed(std::move(closed)) {}
    // Covers every early return and exception of the job. The callback must not throw, since an
    // exception leaving a destructor ends the program.
    ~WhenClosed()
    {
        if (m_closed)
            m_closed();
    }
    // Leaves the member empty, so the destructor does not run the callback a second time.
    std::function<void()> handOn() { return std::exchange(m_closed, {}); }

private:
    std::function<void()> m_closed;
};

void logStopped()
{
    qCInfo(lcPrinter).noquote() << "❌ Druckauftrag abgebrochen: die Kasse wird beendet";
}

}  // namespace

QCoro::Task<bool> sendToPrinterViaTcp(PrinterHub &hub, QString host, int port, QByteArray bytes,
                                      std::chrono::milliseconds timeout, bool confirm, std::function<void()> closed,
                                      std::function<void()> sending)
{
    // Declared outside the try block so that it is destroyed after the socket: on a failure
    // `closed` runs once the connection object is gone. `host` and `bytes` are taken by value
    // because the coroutine uses them after the caller's expressions have ended.
    WhenClosed whenClosed(std::move(closed));
    try {
        if (hub.stopped()) {
            logStopped();
            co_return false;
        }
        qCInfo(lcPrinter).noquote() << QStringLiteral("📱 Native: Connecting to printer at %1:%2").arg(host).arg(port);
        qCInfo(lcPrinter).noquote() << QStringLiteral("⏱️ Timeout: %1s").arg(wholeSeconds(timeout));

        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket &s = *socket;
        const auto unconnected = [&s] { return s.state() == QAbstractSocket::UnconnectedState; };
        const auto notConnected = [&s] { return s.state() != QAbstractSocket::ConnectedState; };
        s.connectToHost(host, static_cast<quint16>(port));
        // Only the unconnected state is a failure here. The socket first passes through host
        // lookup and connecting, which `notConnected` would mistake for a lost connection.
        const SocketWait connected = co_await waitOnSocket(
            hub, s, timeout, [&s] { return s.state() == QAbstractSocket::ConnectedState; }, unconnected);
        if (connected == SocketWait::Stopped) {
            s.abort();
            logStopped();
            co_return false;
        }
        if (connected == SocketWait::TimedOut) {
            s.abort();
            logTimeout(timeout, QStringLiteral("Verbindung zu %1:%2 nicht hergestellt").arg(host).arg(port));
            co_return false;
        }
        if (connected == SocketWait::Failed) {
            logSocketError(s);
            co_return false;
        }
        qCInfo(lcPrinter).noquote() << QStringLiteral("✅ Connected, sending %1 bytes").arg(bytes.size());
        // Bytes that reached the socket are not a printed document: a printer
        // out of paper takes them and prints nothing.
        if (confirm && !co_await printerReady(hub, s, timeout, "vor dem Druck")) {
            s.abort();
            co_return false;
        }

        // The stream must leave completely. A printer that takes no bytes for
        // a whole time-out would otherwise hold its queue for ever.
        if (sending)
            sending();
        // An empty stream writes nothing and the wait below ends at once, so such a job succeeds
        // if the connection (and the status, when asked) is good. `sending` has still run.
        if (!bytes.isEmpty())
            s.write(bytes);
        const SocketWait written =
            co_await waitOnSocket(hub, s, timeout, [&s] { return s.bytesToWrite() == 0; }, notConnected);
        if (written == SocketWait::Stopped) {
            s.abort();
            logStopped();
            co_return false;
        }
        if (written == SocketWait::TimedOut) {
            s.abort();
            logTimeout(timeout, QStringLiteral("Druckdaten nicht abgenommen"));
            co_return false;
        }
        // An empty write buffer counts as Done even if the connection has dropped, because the
        // wait tests `done` first. The state is therefore checked again before the job may
        // succeed.
        if (written == SocketWait::Failed || s.state() != QAbstractSocket::ConnectedState) {
            logSocketError(s);
            co_return false;
        }

        if (confirm && !co_await printerReady(hub, s, timeout, "nach dem Druck")) {
            s.abort();
            co_return false;
        }
        // Last check before the socket changes owner: once the hub has stopped, the connection is
        // aborted here and not queued for a background close.
        if (hub.stopped()) {
            s.abort();
            logStopped();
            co_return false;
        }
        // The job is done: the pause and the close that some printers need
        // happen without anyone waiting for them.
        hub.closeLater(std::move(socket), timeout, whenClosed.handOn());
        // The hub owns the socket and the callback from here on, so `s` must no longer be used.
        qCInfo(lcPrinter).noquote() << "✅ Print data sent successfully via TCP";
        co_return true;
    } catch (const std::exception &e) {
        qCInfo(lcPrinter).noquote() << "❌ Unexpected error:" << QString::fromUtf8(e.what());
    } catch (...) {
        qCInfo(lcPrinter).noquote() << "❌ Unexpected error: unbekannter Fehler";
    }
    co_return false;
}

QString bytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

bool isPrivateIp(const QString &host)
{
    if (host == u"localhost")
        return true;
    QHostAddress address;
    // Only literal addresses parse. A host name ends here without any lookup, whatever it would
    // resolve to.
    if (!address.setAddress(host))
        return false;
    if (address.isLoopback() || address.isLinkLocal())
        return true;
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // The first two octets decide. 172.20.x.x gives a = 172 and b = 20, inside 16 to 31 and so
    // private; 172.32.x.x gives b = 32 and is not.
    const quint32 v4 = address.toIPv4Address();
    const quint32 a = v4 >> 24;
    const quint32 b = (v4 >> 16) & 0xFF;
    return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
}

std::unique_ptr<HttpClient> printerHttpsClient(PrinterHub &hub, const QString &host,
                                               std::chrono::milliseconds receiveLimit)
{
    // Connecting never gets longer than the whole answer may take: with the default 6000 ms, a
    // receive limit of 3000 ms lowers it to 3000, while 10000 ms leaves it at 6000.
    auto client = std::make_unique<HttpClient>(
        hub.network(), HttpLimits{std::min(hub.settings().eposConnectLimit, receiveLimit), receiveLimit});
    // Decided once from `host`, not from the URL in question, so a client must be used only for
    // the printer it was made for.
    const bool lenient = isPrivateIp(host);
    client->setCertificateDecision([lenient](const QUrl &, const QList<QSslError> &) { return lenient; });
    return client;
}

QCoro::Task<bool> sendToPrinterViaEposPrintHttps(PrinterHub &hub, QString host, QByteArray bytes,
                                                 std::chrono::milliseconds timeout)
{
    std::unique_ptr<HttpClient> client = printerHttpsClient(hub, host, timeout);
    const int httpsPort = hub.settings().eposHttpsPort;
    try {
        // Hex digits need no XML escaping, so any byte can stand in the command element; ESC @ (1B
        // 40) becomes "1B40".
        const QString envelope =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                           "<s:Body>"
                           "<epos-print xmlns=\"http://www.epson-pos.com/schemas/2011/03/epos-print\">"
                           "<command>%1</command>"
                           "</epos-print>"
                           "</s:Body>"
                           "</s:Envelope>")
                .arg(bytesToHex(bytes));

        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(host);
        if (httpsPort != 443)
            url.setPort(httpsPort);
        url.setPath(QStringLiteral("/cgi-bin/epos/service.cgi"));
        // This time-out is fixed and goes to the printer; the `timeout` argument limits only the
        // waiting on this side.
        url.setQuery(QStringLiteral("devid=local_printer&timeout=10000"));
        qCInfo(lcPrinter).noquote()
            << QStringLiteral("ePOS-Print HTTPS -> %1 (%2 bytes)").arg(url.toString()).arg(bytes.size());

        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                           {"SOAPAction", "\"\""},
                           {"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}};
        request.body = envelope.toUtf8();
        const HttpResponse response = co_await client->send(std::move(request));

        // Decoded strictly and before the status is looked at, so a reply with broken UTF-8 fails
        // even with HTTP 200.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString body = decoder.decode(response.body);
        if (decoder.hasError()) {
            qCInfo(lcPrinter).noquote() << "ePOS-Print error: Antwort ist kein gültiges UTF-8";
            co_return false;
        }
        if (response.status != 200) {
            qCInfo(lcPrinter).noquote() << QStringLiteral("ePOS-Print HTTP %1: %2").arg(response.status).arg(body.left(200));
            co_return false;
        }
        // The reply is searched as text, not parsed as XML, and the first match counts. Status 200
        // alone is not a success: a body with success="false", or without the attribute, is a
        // rejection, logged with its code or "null".
        static const QRegularExpression successAttr(QStringLiteral("\\bsuccess\\s*=\\s*[\"'](true|false)[\"']"));
        static const QRegularExpression codeAttr(QStringLiteral("\\bcode\\s*=\\s*[\"']([^\"']*)[\"']"));
        const auto success = successAttr.match(body);
        if (success.hasMatch() && success.captured(1) == u"true") {
            qCInfo(lcPrinter).noquote() << "ePOS-Print accepted by printer";
            co_return true;
        }
        const auto code = codeAttr.match(body);
        qCInfo(lcPrinter).noquote() << QStringLiteral("ePOS-Print rejected: code=%1 body=%2")
                                           .arg(code.hasMatch() ? code.captured(1) : QStringLiteral("null"), body);
        co_return false;
    } catch (const ApiError &e) {
        // The kind of error changes only the log text; the job fails either way.
        const bool timedOut = e.kind() == ApiError::Kind::ConnectionTimeout ||
                              e.kind() == ApiError::Kind::ReceiveTimeout ||
                              e.kind() == ApiError::Kind::SendTimeout;
        qCInfo(lcPrinter).noquote() << (timedOut ? "ePOS-Print timeout:" : "ePOS-Print error:") << e.message();
    } catch (const std::exception &e) {
        qCInfo(lcPrinter).noquote() << "ePOS-Print error:" << QString::fromUtf8(e.what());
    } catch (...) {
        qCInfo(lcPrinter).noquote() << "ePOS-Print error: unbekannter Fehler";
    }
    co_return false;
}

}  // namespace velquarin
