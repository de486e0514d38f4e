#pragma once
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace velquarin::test {

// A name server that takes every question and never answers (a router
// whose DNS is down), for the calling thread alone: that thread gets a
// mount namespace of its own in which /etc/resolv.conf names a loopback
// address where a UDP socket swallows every question. A blocking name
// lookup on that thread (the test's UI thread) waits out the resolver's
// whole limit, `perQuestion`, with one attempt; lookups on other threads
// see the system's resolver as it is. Needs root (CAP_SYS_ADMIN), as the
// private pcscd of the NFC tests does: without it the server is not
// active and error() says why (a test fails on it, it never skips).
class SilentNameServer {
public:
    explicit SilentNameServer(std::chrono::seconds perQuestion);
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;

    bool active() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    // The address it listens on (127.x.y.z, port 53).
    const QString &address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QString m_error;
    QString m_address;
    QString m_cwd;
    int m_originalNamespace = -1;
    int m_socket = -1;
    bool m_entered = false;
};

}  // namespace velquarin::test
