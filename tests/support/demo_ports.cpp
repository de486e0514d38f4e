/*
 * Keeps tests away from the demo's devices by rewriting the seeded port numbers in the database.
 * moveSeededDevicesOffTheDemo searches the JSON of each table that has a data column and replaces
 * each demo port with the result of standInPort. That function reserves a loopback port on first
 * request and returns the same one afterwards.
 */
#include "support/demo_ports.h"

#include "dev_server.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <stdexcept>

namespace velquarin::test {

const QList<quint16> &demoDevicePorts()
{
    static const QList<quint16> ports{9100, 9101, 9102, 9103, 22000};
    return ports;
}

namespace {

// A loopback port held by a socket that is bound and never listens.
quint16 reserveRefusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then tells which one it was.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("no loopback port to stand in for a demo device");
    // The descriptor stays open until the program ends: the port stays ours.
    return ntohs(address.sin_port);
}

}  // namespace

quint16 standInPort(quint16 demoPort)
{
    static std::mutex lock;
    static QHash<quint16, quint16> ports;
    // Held across look-up and insert, so two threads asking for the same demo port cannot reserve
    // two different ones.
    const std::lock_guard guard(lock);
    auto it = ports.find(demoPort);
    if (it == ports.end())
        it = ports.insert(demoPort, reserveRefusingPort());
    return *it;
}

void moveSeededDevicesOffTheDemo(QSqlDatabase &db)
{
    QStringList tables;
    for (QSqlQuery q = dev::exec(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")); q.next();)
        tables << q.value(0).toString();
    for (const QString &table : tables) {
        // Tables without a data column are skipped, as the SELECT on data below would fail on
        // them.
        bool hasData = false;
        for (QSqlQuery q = dev::exec(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}); q.next();)
            hasData = hasData || q.value(0).toString() == u"data";
        if (!hasData)
            continue;
        // Every "port" at any depth of a row's JSON that names a demo port.
        struct Move {
            qlonglong row;
            QString path;
            quint16 port;
        };
        // Changes are collected first and written after the SELECT is finished, so no row is
        // updated while the table is still being read.
        QList<Move> moves;
        QSqlQuery rows = dev::exec(
            db, QStringLiteral("SELECT rowid, data FROM \"%1\" WHERE json_valid(data)").arg(table));
        for (; rows.next();) {
            QSqlQuery ports = dev::exec(
                db, QStringLiteral("SELECT fullkey, value FROM json_tree(?) WHERE key = 'port' AND type = 'integer'"),
                {rows.value(1).toString()});
            while (ports.next()) {
                const auto port = quint16(ports.value(1).toInt());
                if (demoDevicePorts().contains(port))
                    moves.append({rows.value(0).toLongLong(), ports.value(0).toString(), port});
            }
        }
        rows.finish();
        // One UPDATE per port: json_set works on the row as the previous one left it, so a row
        // with two demo ports gets both replaced.
        for (const Move &m : moves)
            dev::exec(db, QStringLiteral("UPDATE \"%1\" SET data = json_set(data, ?, ?) WHERE rowid = ?").arg(table),
                      {m.path, standInPort(m.port), m.row});
    }
}

}  // namespace velquarin::test
