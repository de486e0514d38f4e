#pragma once
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace velquarin::test {

// Accepts connections on loopback and never answers (receive time-outs).
class SilentPeer {
public:
    SilentPeer();
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    int connections() const { return m_accepted; }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    int m_accepted = 0;
};

// Answers every HTTP request with `response` (status line, headers, body as
// raw bytes) after `delayMs` (late answers racing a caller's time limit).
class DelayedHttpPeer {
public:
    DelayedHttpPeer(int delayMs, QByteArray response);
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    static QByteArray jsonResponse(int status, const QByteArray &body);

private:
    QTcpServer m_server;
    int m_delayMs;
    QByteArray m_response;
};

// A loopback port whose accept queue is full: a new connection attempt is
// neither accepted nor refused, so it hangs until the client's connect
// time-out (the SYN is dropped).
class BlackholePeer {
public:
    BlackholePeer();
    ~BlackholePeer();
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_listenFd = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
};

// A second loopback port in front of a peer: each connection is passed on
// to `upstreamPort`, the bytes both ways as they come (one device reached
// at two ports, as through a port forwarded to it).
class TcpForward {
public:
    explicit TcpForward(quint16 upstreamPort);
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    quint16 m_upstream;
};

// A loopback port with nobody listening (connection refused).
quint16 closedPort();

}  // namespace velquarin::test
