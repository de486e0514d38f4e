#pragma once
#include "support/await.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpSocket>

#include <chrono>
#include <utility>

namespace velquarin::test {

// Raw bytes on one connection of their own, answers read one after another
// (for requests no HTTP client would send, or heads sent without a body).
class RawConnection {
public:
    explicit RawConnection(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_in += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // The next answer's status and body, or status 0 when none came within `limit`.
    std::pair<int, QJsonObject> answer(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        qsizetype head = -1;
        qint64 length = 0;
        const auto complete = [&] {
            head = m_in.indexOf("\r\n\r\n");
            if (head < 0)
                return false;
            const QByteArray lower = m_in.left(head).toLower();
            const qsizetype at = lower.indexOf("content-length:");
            if (at < 0)
                return false;
            qsizetype eol = lower.indexOf('\r', at);
            length = lower.mid(at + 15, (eol < 0 ? lower.size() : eol) - at - 15).trimmed().toLongLong();
            return m_in.size() - head - 4 >= length;
        };
        if (!waitUntil(complete, limit))
            return {0, {}};
        const int status = m_in.left(m_in.indexOf('\r')).split(' ').value(1).toInt();
        const QJsonObject body = QJsonDocument::fromJson(m_in.mid(head + 4, length)).object();
        m_in.remove(0, head + 4 + length);
        return {status, body};
    }
    // An answer's head has arrived.
    bool answered() const { return m_in.contains("\r\n\r\n"); }
    // The connection has ended (the server closed it, or it never came about).
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    void close() { m_socket.abort(); }

private:
    QTcpSocket m_socket;
    QByteArray m_in;
};

}  // namespace velquarin::test
