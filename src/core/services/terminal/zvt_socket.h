#pragma once
#include "error/domain_error.h"
#include "services/terminal/zvt_protocol.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTcpSocket;

namespace velquarin {

// A dialogue on a link that is not (or no longer) open.
class ZvtStateError : public DomainError {
public:
    using DomainError::DomainError;
};

// How one command run on the link ended.
struct ZvtTransactionOutcome {
    // The frame that ended the run: 06 0F, 06 1E, 80 00 after data, or a
    // refusal 84 xx. Absent when the time limit ran out or the link broke.
    std::optional<ZvtFrame> finalFrame;
    // The last status information (04 0F) of the run.
    std::optional<ZvtStatusInformation> statusInformation;
    QStringList receiptLines;
    // The terminal closed the link (or it broke) before the run ended.
    bool linkLost = false;
    // The acknowledgement of the last status information left the till
    // before the run ended: the terminal knows the till has it.
    bool statusInformationAcknowledged = false;
};

// The TCP link to one ZVT terminal: frames the received stream, serialises
// writes and runs the three dialogues the terminal service needs. A frame
// that arrives while no dialogue listens is dropped.
class ZvtSocket : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds connect{5000};
        std::chrono::milliseconds exchange{4000};
        std::chrono::milliseconds drainQuiet{1200};
        std::chrono::milliseconds drainCap{4000};
    };

    ZvtSocket(QString host, int port, Limits limits, QObject *parent = nullptr);
    ZvtSocket(QString host, int port, QObject *parent = nullptr) : ZvtSocket(std::move(host), port, Limits{}, parent) {}
    ~ZvtSocket() override;

    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    bool isConnected() const;
    // "address:port" the link reached once connected (the peer's address,
    // an IPv4 one mapped into IPv6 written as IPv4); empty before.
    const QString &peerEndpoint() const { return m_peer; }
    // Bytes received and not yet framed (never more than one frame's worth
    // plus what the last read brought).
    qsizetype bufferedBytes() const { return m_rxBuffer.size(); }

    // Opens the link (nothing when it is open). Throws SocketError when the
    // terminal refuses or does not answer within the connect limit.
    QCoro::Task<void> connect();
    // Sends `frame` and answers the first frame back (acknowledged unless it
    // is 80 00), or nothing when none comes within the exchange limit.
    QCoro::Task<std::optional<ZvtFrame>> exchange(ZvtFrame frame);
    // Collects (and acknowledges) what the terminal still sends, until it
    // is quiet for drainQuiet or drainCap has passed. A status information
    // among it is shown to `beforeStatusAck` before its acknowledgement.
    using StatusHook = std::function<void(const ZvtStatusInformation &)>;
    QCoro::Task<QList<ZvtFrame>> drainPendingFrames(StatusHook beforeStatusAck = {});
    // A StatusHook sees a status information before its acknowledgement
    // leaves (the terminal counts an approval as delivered once it has that).
    // Runs one command to the terminal's completion, abort or refusal, to
    // the time limit, or to the end of the link, acknowledging every frame.
    QCoro::Task<ZvtTransactionOutcome> runTransactionFull(ZvtFrame frame, std::chrono::milliseconds limit,
                                                          StatusHook beforeStatusAck = {});
    // Drops the link at once. A disposed socket is not used again.
    void dispose();

private:
    struct Listener;
    class Subscription;
    friend class Subscription;

    void onData();
    void onClosed();
    void notifyAll();
    // Queues bytes behind earlier writes; returns the write position at
    // which they have left (counted in m_bytesWritten).
    qint64 write(const QByteArray &bytes);
    QCoro::Task<bool> waitWritten(qint64 position, std::chrono::milliseconds limit);
    void requireConnected() const;

    QString m_host;
    int m_port;
    QString m_peer;
    Limits m_limits;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_rxBuffer;
    QList<Listener *> m_listeners;
    std::deque<ZvtFrame> m_leftOver;
    qint64 m_bytesQueued = 0;
    qint64 m_bytesWritten = 0;
    bool m_disposed = false;
};

}  // namespace velquarin
