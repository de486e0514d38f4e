/*
 * Makes blocking name lookups on one thread wait out a chosen time. The constructor binds a UDP
 * socket to port 53 of a loopback address, writes a resolv.conf naming it, moves the thread into
 * its own mount namespace and binds the file over /etc/resolv.conf there. Each step needs the one
 * before, so a failed step ends the constructor with its reason in m_error. The destructor must
 * run on the same thread, since setns() moves only the calling one.
 */
#include "support/silent_name_server.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velquarin::test {

namespace {
QString systemError(const char *what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))); }
}  // namespace

SilentNameServer::SilentNameServer(std::chrono::seconds perQuestion)
{
    // The socket first: a question must find someone who takes it and
    // says nothing (no listener would refuse it at once).
    for (int attempt = 0; attempt < 20 && m_socket < 0; ++attempt) {
        // Built in host byte order, 127 in the top byte: random parts 5, 9 and 20 give 127.5.9.20.
        // An address already taken costs one of the 20 attempts.
        const quint32 host = (127u << 24) | (QRandomGenerator::global()->bounded(1u, 255u) << 16) |
                             (QRandomGenerator::global()->bounded(1u, 255u) << 8) | QRandomGenerator::global()->bounded(2u, 255u);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(host);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0) {
            m_socket = fd;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &at.sin_addr, text, sizeof text);
            m_address = QString::fromLatin1(text);
        } else {
            // Reads errno before close() can change it.
            m_error = systemError("bind to port 53");
            if (fd >= 0)
                ::close(fd);
        }
    }
    if (m_socket < 0)
        return;
    // A failed earlier attempt leaves its error behind, and active() goes by an empty m_error.
    m_error.clear();
    const QString conf = m_dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(conf);
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("nameserver %1\noptions timeout:%2 attempts:1\n")
                       .arg(m_address)
                       .arg(perQuestion.count())
                       .toLatin1()) < 0) {
        m_error = QStringLiteral("resolv.conf not written");
        return;
    }
    file.close();
    m_cwd = QDir::currentPath();
    // Opened before unshare(), while the path still names the namespace to return to.
    m_originalNamespace = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (m_originalNamespace < 0) {
        m_error = systemError("open /proc/self/ns/mnt");
        return;
    }
    // This thread's own mount namespace; nothing mounted in it may reach
    // the machine's (private, recursively, before anything is mounted).
    if (::unshare(CLONE_NEWNS) != 0) {
        m_error = systemError("unshare(CLONE_NEWNS)");
        return;
    }
    // Set before the mounts, so the destructor also leaves the namespace when one of them fails.
    m_entered = true;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_error = systemError("mount --make-rprivate /");
        return;
    }
    if (::mount(QFile::encodeName(conf).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        m_error = systemError("mount --bind resolv.conf");
        return;
    }
}

SilentNameServer::~SilentNameServer()
{
    // Back to the machine's mount namespace: the private one ends with it.
    if (m_entered && m_originalNamespace >= 0 && ::setns(m_originalNamespace, CLONE_NEWNS) != 0)
        qFatal("SilentNameServer: cannot return to the mount namespace: %s", std::strerror(errno));
    // setns() into a mount namespace resets the working directory to its root, so the saved one is
    // put back.
    if (m_entered && !m_cwd.isEmpty())
        QDir::setCurrent(m_cwd);
    if (m_originalNamespace >= 0)
        ::close(m_originalNamespace);
    if (m_socket >= 0)
        ::close(m_socket);
}

}  // namespace velquarin::test
