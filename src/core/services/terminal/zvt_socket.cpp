/*
 * Runs the dialogues with a card terminal over one TCP link as coroutines. onData() cuts the
 * received stream into frames and queues a copy for each running dialogue that wants frames; the
 * dialogue is then woken through its timer and handles its own queue. connect() has to succeed
 * before exchange() or runTransactionFull(), which throw without a link. Sent bytes are counted as
 * stream positions, so a dialogue can tell whether an acknowledgement has left. Frames behind an
 * exchange's answer pass to the next dialogue through m_leftOver, and dispose() ends whatever is
 * still waiting.
 */
#include "services/terminal/zvt_socket.h"

#include "network/api_error.h"
#include "utils/logging.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroTimer>


VQ_LOGGER(lcZvtSocket, "ZvtSocket")

namespace velquarin {

using std::chrono::milliseconds;

namespace {
milliseconds remaining(const QDeadlineTimer &deadline)
{
    // Rounds up so that a rest of 0.4 ms counts as 1 ms. Zero then means that the deadline has
    // really passed, which is how the callers test it.
    return std::chrono::ceil<milliseconds>(deadline.remainingTimeAsDuration());
}
}  // namespace

// What one dialogue has received and not handled yet.
struct ZvtSocket::Listener {
    bool wantsFrames = true;
    std::deque<ZvtFrame> frames;
    bool closed = false;
    std::optional<QString> error;
    // Serves both as the time limit and as the wake-up call: wait() starts it with the time left,
    // and notifyAll() restarts it with 0.
    QTimer wake;

    bool hasNews() const { return !frames.empty() || closed || error; }
};

// A dialogue's subscription to the frames, the end of the link and its
// errors, for as long as the dialogue runs.
class ZvtSocket::Subscription {
public:
    // WriteProgressOnly is for a wait nested inside another dialogue: it takes neither frames nor
    // leftovers, which remain for the outer one.
    enum Kind { Frames, WriteProgressOnly };

    // A frames subscription starts with what the exchange before it left.
    explicit Subscription(ZvtSocket &socket, Kind kind = Frames) : m_socket(&socket)
    {
        m_listener.wantsFrames = kind == Frames;
        m_listener.wake.setSingleShot(true);
        // Without this, a dialogue begun on a dead link would wait out its whole deadline, as no
        // further close signal would come.
        m_listener.closed = !socket.isConnected();
        if (m_listener.wantsFrames) {
            m_listener.frames = std::move(socket.m_leftOver);
            socket.m_leftOver.clear();
        }
        // The list holds the address of a member, so the subscription must stay where it is until
        // its destructor takes the entry out. That is why copying is deleted below.
        socket.m_listeners.append(&m_listener);
    }
    ~Subscription()
    {
        // m_socket is a QPointer and turns null if the socket object goes first, so the list is
        // not touched after its owner is gone.
        if (m_socket)
            m_socket->m_listeners.removeAll(&m_listener);
    }
    // What the terminal sent behind the frame an exchange answers (such as
    // its completion right behind the acknowledgement) goes to the very
    // next dialogue. Everything else left at a dialogue's end is dropped.
    void handOverLeftOver()
    {
        if (m_socket)
            m_socket->m_leftOver = std::move(m_listener.frames);
        m_listener.frames.clear();
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    Listener &listener() { return m_listener; }

    // Returns when something arrived, the link ended, or `deadline` passed.
    // Also woken by write progress (the caller checks what it waits for).
    QCoro::Task<void> wait(QDeadlineTimer deadline)
    {
        // News that came in while the dialogue was busy is not signalled again, so it has to be
        // looked for before sleeping. Write progress is not part of hasNews(); waitWritten()
        // compares the positions itself.
        if (m_listener.hasNews())
            co_return;
        const milliseconds left = remaining(deadline);
        if (left <= milliseconds::zero())
            co_return;
        m_listener.wake.start(left);
        // Resumes on the timer's timeout, whether the time ran out or notifyAll() cut it short.
        // The caller has to look at its listener to find out which.
        co_await m_listener.wake;
    }

private:
    QPointer<ZvtSocket> m_socket;
    Listener m_listener;
};

ZvtSocket::ZvtSocket(QString host, int port, Limits limits, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_port(port), m_limits(limits)
{
}

ZvtSocket::~ZvtSocket() { dispose(); }

bool ZvtSocket::isConnected() const
{
    // Asks the socket each time instead of keeping a flag, so the answer cannot lag behind the
    // real state.
    return !m_disposed && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ZvtSocket::requireConnected() const
{
    // write() drops bytes silently without a link, so a dialogue that skipped this check would
    // wait for an answer to a command never sent.
    if (!isConnected())
        throw ZvtStateError("ZvtSocket not connected");
}

QCoro::Task<void> ZvtSocket::connect()
{
    if (m_disposed)
        throw ZvtStateError("ZvtSocket disposed");
    if (isConnected())
        co_return;
    qCInfo(lcZvtSocket).noquote() << QStringLiteral("Connecting to %1:%2").arg(m_host).arg(m_port);
    // A TCP port has 16 bits: a larger number would wrap round to another port.
    if (m_port < 1 || m_port > 65535)
        throw SocketError(QStringLiteral("Ungültiger Port %1").arg(m_port));
    if (m_socket)
        m_socket->deleteLater();
    // Half a frame from an earlier link would shift the decoding of all that follows, and the byte
    // positions count from the start of each link.
    m_rxBuffer.clear();
    m_bytesQueued = m_bytesWritten = 0;

    auto *socket = new QTcpSocket(this);
    // Stored before the first wait, so that dispose() can abort an attempt still under way.
    m_socket = socket;
    const QDeadlineTimer deadline(m_limits.connect);
    QTimer wake;
    wake.setSingleShot(true);
    // Goes through a zero timer so that the loop below resumes from the event loop and not in the
    // middle of the socket's own signal.
    const auto poke = [&wake] { wake.start(0); };
    QObject::connect(socket, &QAbstractSocket::stateChanged, &wake, poke);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &wake, poke);
    socket->connectToHost(m_host, static_cast<quint16>(m_port));
    while (true) {
        // Must come before any use of `socket` after a wait: dispose() may have run meanwhile and
        // marked it for deletion.
        if (m_disposed || m_socket != socket)
            throw ZvtStateError("ZvtSocket disposed");
        if (socket->state() == QAbstractSocket::ConnectedState)
            break;
        // Unconnected alone is also the state of a socket that has not failed. Only together with
        // a recorded error does it mean that the attempt is over.
        if (socket->state() == QAbstractSocket::UnconnectedState &&
            socket->error() != QAbstractSocket::UnknownSocketError)
            throw SocketError(socket->errorString());
        const milliseconds left = remaining(deadline);
        if (left <= milliseconds::zero()) {
            socket->abort();
            throw SocketError(QStringLiteral("Verbindung zu %1:%2 nicht innerhalb von %3 s hergestellt")
                                  .arg(m_host)
                                  .arg(m_port)
                                  .arg(std::chrono::duration_cast<std::chrono::seconds>(m_limits.connect).count()));
        }
        wake.start(left);
        co_await wake;
    }
    QObject::disconnect(socket, nullptr, &wake, nullptr);
    // Switches off the collecting of small packets, so a 3-byte acknowledgement is not held back.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The endpoint the link reached, whatever name the host was given as:
    // what tells this terminal from another without asking a name server.
    QHostAddress peer = socket->peerAddress();
    bool mapped = false;
    // Reduces an IPv4 address in its mapped IPv6 form to plain IPv4, so the same terminal gives
    // the same text either way.
    if (const quint32 v4 = peer.toIPv4Address(&mapped); mapped)
        peer = QHostAddress(v4);
    m_peer = peer.toString() + u':' + QString::number(socket->peerPort());
    qCInfo(lcZvtSocket).noquote() << QStringLiteral("TCP connected to %1:%2").arg(m_host).arg(m_port);

    QObject::connect(socket, &QTcpSocket::readyRead, this, &ZvtSocket::onData);
    QObject::connect(socket, &QTcpSocket::disconnected, this, &ZvtSocket::onClosed);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        if (m_socket != socket || e == QAbstractSocket::RemoteHostClosedError)
            return;  // the end of the link is reported by onClosed
        qCInfo(lcZvtSocket).noquote() << "Socket error: " + socket->errorString();
        // Reaches only the dialogues running now. One started later learns of a dead link from
        // isConnected().
        for (Listener *l : std::as_const(m_listeners))
            l->error = socket->errorString();
        notifyAll();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 n) {
        if (m_socket != socket)
            return;
        m_bytesWritten += n;
        notifyAll();
    });
}

void ZvtSocket::onData()
{
    if (!m_socket)
        return;
    // TCP keeps no frame borders: one read may hold half a frame or several, so the rest waits
    // here for the next read.
    m_rxBuffer.append(m_socket->readAll());
    qsizetype offset = 0;
    while (true) {
        const auto decoded = ZvtFrame::tryDecodeWithLength(QByteArrayView(m_rxBuffer).sliced(offset));
        if (!decoded)
            break;
        // A frame consumes at least its 3 header bytes, so the loop always moves on. The buffer
        // itself is shortened once, after the loop.
        offset += decoded->consumed;
        const ZvtFrame &frame = decoded->frame;
        // Logs the control field and the size only, since the payload may hold card data.
        qCInfo(lcZvtSocket).noquote()
            << QStringLiteral("RX frame %1 (%2 bytes payload)").arg(frame.controlField()).arg(frame.data.size());
        for (Listener *l : std::as_const(m_listeners)) {
            if (l->wantsFrames)
                l->frames.push_back(frame);
        }
    }
    if (offset > 0)
        m_rxBuffer.remove(0, offset);
    notifyAll();
}

void ZvtSocket::onClosed()
{
    if (m_disposed)
        return;
    qCInfo(lcZvtSocket) << "Socket closed by terminal";
    // Frames already queued stay. The dialogues empty their queue before they look at `closed`, so
    // an answer that came just before the end still counts.
    for (Listener *l : std::as_const(m_listeners))
        l->closed = true;
    notifyAll();
}

void ZvtSocket::notifyAll()
{
    // The timer resumes dialogues later, from the event loop. Resuming them here could add or
    // remove listeners while the list is being walked.
    for (Listener *l : std::as_const(m_listeners))
        l->wake.start(0);
}

qint64 ZvtSocket::write(const QByteArray &bytes)
{
    if (!isConnected())
        return m_bytesQueued;  // dropped: nothing will leave
    if (m_socket->write(bytes) != bytes.size()) {
        qCInfo(lcZvtSocket).noquote() << "write failed: " + m_socket->errorString();
        return m_bytesQueued;
    }
    // The result is the stream position behind these bytes: with 100 queued before, a 3-byte
    // acknowledgement ends at 103 and has left once m_bytesWritten reaches 103.
    m_bytesQueued += bytes.size();
    m_socket->flush();
    return m_bytesQueued;
}

QCoro::Task<bool> ZvtSocket::waitWritten(qint64 position, milliseconds limit)
{
    Subscription sub(*this, Subscription::WriteProgressOnly);
    Listener &l = sub.listener();
    const QDeadlineTimer deadline(limit);
    // A loop, because a wake-up may stand for other news or for only part of the bytes. A position
    // already reached returns true without waiting.
    while (m_bytesWritten < position) {
        if (l.closed || l.error || remaining(deadline) <= milliseconds::zero())
            co_return false;
        co_await sub.wait(deadline);
    }
    co_return true;
}

QCoro::Task<std::optional<ZvtFrame>> ZvtSocket::exchange(ZvtFrame frame)
{
    requireConnected();
    // Subscribed before the command is written, so the answer cannot slip past.
    Subscription sub(*this);
    Listener &l = sub.listener();
    const QDeadlineTimer deadline(m_limits.exchange);
    write(frame.encode());
    while (true) {
        // Frames come before errors and the end of the link: an answer that has arrived is
        // returned even if the link broke right after it.
        if (!l.frames.empty()) {
            const ZvtFrame first = l.frames.front();
            l.frames.pop_front();
            if (!first.isAck()) {
                const qint64 ackEnd = write(buildAck().encode());
                // Waits because a caller may dispose of the socket next, and abort() throws away
                // bytes not yet sent. The outcome of the wait does not change what is returned.
                co_await waitWritten(ackEnd, m_limits.exchange);
            }
            // Comes after the wait, so frames that arrived during it are handed over as well.
            sub.handOverLeftOver();
            co_return first;
        }
        // A link error throws, whereas a plain close or a timeout gives an empty result, so
        // callers have two cases to handle.
        if (l.error)
            throw SocketError(*l.error);
        if (l.closed || remaining(deadline) <= milliseconds::zero())
            co_return std::nullopt;
        co_await sub.wait(deadline);
    }
}

QCoro::Task<QList<ZvtFrame>> ZvtSocket::drainPendingFrames(StatusHook beforeStatusAck)
{
    QList<ZvtFrame> drained;
    if (!isConnected())
        co_return drained;
    Subscription sub(*this);
    Listener &l = sub.listener();
    // Two limits work together: `quiet` starts anew with each frame, `cap` does not. With 200 ms
    // and 2 s, for example, a silent terminal ends the wait after 200 ms and one that keeps
    // sending after about 2 s.
    const QDeadlineTimer cap(m_limits.drainCap);
    QDeadlineTimer quiet(m_limits.drainQuiet);
    while (true) {
        while (!l.frames.empty()) {
            const ZvtFrame frame = l.frames.front();
            l.frames.pop_front();
            drained.append(frame);
            // The hook runs before the acknowledgement, so the caller can record the result while
            // the terminal still counts it as undelivered.
            if (frame.is(0x04, 0x0F) && beforeStatusAck)
                beforeStatusAck(parseStatusInformation(frame.data));
            if (!frame.isAck())
                write(buildAck().encode());
            qCInfo(lcZvtSocket).noquote() << "Drained stale frame " + frame.controlField();
            quiet = QDeadlineTimer(m_limits.drainQuiet);
        }
        if (l.error)
            throw SocketError(*l.error);
        const QDeadlineTimer until = quiet.deadlineNSecs() < cap.deadlineNSecs() ? quiet : cap;
        if (l.closed || remaining(until) <= milliseconds::zero())
            co_return drained;
        co_await sub.wait(until);
    }
}

QCoro::Task<ZvtTransactionOutcome> ZvtSocket::runTransactionFull(ZvtFrame frame, milliseconds limit,
                                                                  StatusHook beforeStatusAck)
{
    requireConnected();
    Subscription sub(*this);
    Listener &l = sub.listener();
    ZvtTransactionOutcome outcome;
    // The terminal's first acknowledgement only accepts the command. One that comes after status
    // or print data ends the transaction.
    bool dataSeen = false;
    qint64 statusAckEnd = -1;
    const QDeadlineTimer deadline(limit);
    write(frame.encode());
    while (!outcome.finalFrame) {
        while (!l.frames.empty() && !outcome.finalFrame) {
            const ZvtFrame f = l.frames.front();
            l.frames.pop_front();
            // A refusal is final at once and is not acknowledged.
            if (f.classByte == 0x84) {  // the terminal refused the command
                outcome.finalFrame = f;
                break;
            }
            if (f.is(0x04, 0x0F)) {
                // A later status frame replaces an earlier one in the outcome, but the hook sees
                // each of them. If the hook throws, the frame stays unacknowledged.
                outcome.statusInformation = parseStatusInformation(f.data);
                if (beforeStatusAck)
                    beforeStatusAck(*outcome.statusInformation);
            }
            const qint64 ackEnd = write(buildAck().encode());
            if (f.is(0x04, 0x0F)) {
                statusAckEnd = ackEnd;
                dataSeen = true;
                qCInfo(lcZvtSocket).noquote()
                    << "Status information: " +
                           QString::fromUtf8(QJsonDocument(outcome.statusInformation->toJson()).toJson(QJsonDocument::Compact));
            } else if (f.is(0x06, 0xD1)) {
                // An empty line flagged as the last one only ends the receipt.
                const bool lastLine = !f.data.isEmpty() && (static_cast<quint8>(f.data.at(0)) & 0x80);
                const QString line = f.data.isEmpty() ? QString() : zvtPrintLine(f.data);
                // Attribute 80 with no text adds nothing, 00 with no text adds a blank line, and
                // 80 41 adds "A".
                if (!f.data.isEmpty() && !(lastLine && line.isEmpty()))
                    outcome.receiptLines.append(line);
                dataSeen = true;
            } else if (f.is(0x06, 0xD3)) {
                outcome.receiptLines.append(parsePrintTextBlock(f.data));
                dataSeen = true;
            }
            if (f.is(0x06, 0x0F) || f.is(0x06, 0x1E) || (f.isAck() && dataSeen))
                outcome.finalFrame = f;
        }
        if (outcome.finalFrame)
            break;
        if (l.closed || l.error) {
            // Tells a lost link from a timeout, which leaves linkLost untouched. Neither has a
            // final frame, so the result of the payment is open in both cases.
            outcome.linkLost = true;
            break;
        }
        if (remaining(deadline) <= milliseconds::zero())
            break;
        co_await sub.wait(deadline);
    }
    // Checked once, without waiting: with the acknowledgement ending at 103 and 100 bytes written,
    // it is false. -1 means that no status frame came. True says that the bytes left the socket,
    // not that the terminal read them.
    outcome.statusInformationAcknowledged = statusAckEnd >= 0 && m_bytesWritten >= statusAckEnd;
    co_return outcome;
}

void ZvtSocket::dispose()
{
    if (m_disposed)
        return;
    // Set first, so isConnected() is false for everything that follows. A second call, such as the
    // destructor's, returns above.
    m_disposed = true;
    if (m_socket) {
        QTcpSocket *socket = m_socket;
        m_socket = nullptr;
        // Disconnected before abort(), whose own signals would otherwise come back into onClosed()
        // and the error handler.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // Deleted later because dispose() may be called from one of the socket's signals, and a
        // waiting connect() still holds the pointer.
        socket->deleteLater();
    }
    m_rxBuffer.clear();
    m_leftOver.clear();
    // Waiting dialogues end as if the terminal had closed the link.
    for (Listener *l : std::as_const(m_listeners))
        l->closed = true;
    notifyAll();
}

}  // namespace velquarin
