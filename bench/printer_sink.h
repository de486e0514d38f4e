#pragma once
// A printer on loopback for the benchmarks: it only takes bytes and
// answers the till's status queries (DLE EOT n) as a ready printer, and
// notes when a job's paper cut arrived.
#include "printer_simulator.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace velquarin::bench {

class PrinterSink : public QObject {
public:
    explicit PrinterSink(const QHostAddress &host)
    {
        m_server.listen(host, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto *bytes = new QByteArray;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, bytes] {
                    bytes->append(socket->readAll());
                    for (qsizetype at = bytes->indexOf("\x10\x04"); at >= 0 && at + 2 < bytes->size();
                         at = bytes->indexOf("\x10\x04")) {
                        socket->write(QByteArray(1, sim::PrinterSimulator::statusByte(bytes->at(at + 2))));
                        bytes->remove(at, 3);
                    }
                    if (bytes->contains(QByteArrayLiteral("\x1d\x56\x30"))) {
                        ++cuts;
                        bytes->clear();
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, [socket, bytes] {
                    delete bytes;
                    socket->deleteLater();
                });
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    int cuts = 0;

private:
    QTcpServer m_server;
};

}  // namespace velquarin::bench
