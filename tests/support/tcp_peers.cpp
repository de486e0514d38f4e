/*
 * Loopback TCP endpoints for tests, each with one fixed behaviour: silent, forwarding, late, stuck
 * while connecting or closed. Those built on QTcpServer listen on port 0, so the system picks a
 * free port, and serve connections in newConnection slots, which need a running event loop.
 * BlackholePeer uses plain sockets, because a QTcpServer would take connections off the queue that
 * has to stay full.
 */
#include "support/tcp_peers.h"

#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velquarin::test {

SilentPeer::SilentPeer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One signal may stand for several waiting connections. The sockets are children of
        // m_server and are deleted with it.
        while (auto *s = m_server.nextPendingConnection()) {
            ++m_accepted;
            m_sockets.append(s);
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

TcpForward::TcpForward(quint16 upstreamPort) : m_upstream(upstreamPort)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            // A child of the client, so deleting the client after its disconnect also ends the
            // upstream link.
            auto *upstream = new QTcpSocket(client);
            // What the client sends before the upstream link stands waits in
            // the client's buffer; each end's close closes the other.
            const auto pass = [client, upstream] {
                // Nothing is read until the link stands: 40 bytes sent early stay buffered, and
                // the connected signal runs pass again to send them.
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(client->readAll());
            };
            QObject::connect(client, &QTcpSocket::readyRead, upstream, pass);
            QObject::connect(upstream, &QTcpSocket::connected, upstream, pass);
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            QObject::connect(upstream, &QTcpSocket::errorOccurred, client, &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

DelayedHttpPeer::DelayedHttpPeer(int delayMs, QByteArray response)
    : m_delayMs(delayMs), m_response(std::move(response))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (auto *s = m_server.nextPendingConnection()) {
            // The delay runs from the accepted connection, not from the request, which is dropped
            // unparsed. With s as context the timer dies with the socket.
            QTimer::singleShot(m_delayMs, s, [s, r = m_response] {
                s->readAll();
                s->write(r);
                s->disconnectFromHost();
            });
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

QByteArray DelayedHttpPeer::jsonResponse(int status, const QByteArray &body)
{
    // The length is in bytes: "{}" gives Content-Length: 2.
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

BlackholePeer::BlackholePeer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listenFd, 0);
    // Reads back the port the kernel chose; the fillers below connect to this same addr.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Fill the accept queue; never accept.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, since a connect beyond the full queue would hang the constructor as well.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        m_fillers.append(fd);
    }
    ::usleep(50000);
}

BlackholePeer::~BlackholePeer()
{
    for (int fd : m_fillers)
        ::close(fd);
    ::close(m_listenFd);
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() gives 0. Nothing reserves the port from then
    // on, so use it at once.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace velquarin::test
