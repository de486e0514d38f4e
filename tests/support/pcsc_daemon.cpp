/*
 * Runs a private pcscd as a child of the test process and watches its reader for a card. Starting
 * writes the reader configuration to a temporary directory, forks a shell that mounts this
 * directory over /run/pcscd, then polls until the daemon answers. Problems end up in m_failure
 * instead of being thrown. waitForCard() is a separate PC/SC client that finds the daemon through
 * the environment variable set during the start, so the start comes first.
 */
#include "support/pcsc_daemon.h"

#include "platform/nfc_reader.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <winscard.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velquarin::test {

namespace {
// vpcd listens on the configured port and the next one (two slots).
quint16 freePortPair()
{
    // The first socket holds its port while the neighbour is tried. Both are released on return,
    // and 0 means that 50 attempts found no pair.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::Any, 0))
            continue;
        const quint16 port = first.serverPort();
        // 65535 + 1 would wrap to 0, which asks for any free port and would pass for a neighbour.
        if (port == 65535)
            continue;
        QTcpServer second;
        if (second.listen(QHostAddress::Any, quint16(port + 1)))
            return port;
    }
    return 0;
}
}  // namespace

PcscDaemon &PcscDaemon::forThisProcess(bool withReader)
{
    // Being static, the daemon is stopped at normal process exit. Only the first call's withReader
    // counts, and a failed start is not repeated.
    static PcscDaemon daemon;
    static bool started = false;
    if (!started) {
        started = true;
        daemon.start(withReader);
    }
    return daemon;
}

void PcscDaemon::start(bool withReader)
{
    const QString pcscd = QStandardPaths::findExecutable(QStringLiteral("pcscd"));
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (pcscd.isEmpty() || unshare.isEmpty()) {
        m_failure = QStringLiteral("pcscd or unshare is not installed (scripts/install-deps.sh)");
        return;
    }
    if (withReader && !QFileInfo::exists(QStringLiteral("/usr/lib/pcsc/drivers/serial/libifdvpcd.so"))) {
        m_failure = QStringLiteral("the vpcd driver is not installed (package vsmartcard-vpcd)");
        return;
    }
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/vq-pcscd-XXXXXX"));
    // The directory must outlive this local object; the destructor of PcscDaemon removes it.
    tmp.setAutoRemove(false);
    m_dir = tmp.path();
    QDir(m_dir).mkpath(QStringLiteral("conf.d"));
    if (withReader) {
        m_port = freePortPair();
        QFile conf(m_dir + QStringLiteral("/conf.d/vpcd"));
        if (m_port == 0 || !conf.open(QIODevice::WriteOnly)) {
            m_failure = QStringLiteral("no free port pair for vpcd");
            return;
        }
        conf.write(QStringLiteral("FRIENDLYNAME \"Velquarin Test\"\nDEVICENAME /dev/null:%1\n"
                                  "LIBPATH /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID %1\n")
                       .arg(m_port)
                       .toUtf8());
    }
    // pcscd's own socket path is built in; inside the namespace that path
    // is our directory.
    QDir().mkpath(QStringLiteral("/run/pcscd"));
    // $1 is the directory and $2 the pcscd binary. exec replaces the shell, so the forked pid
    // becomes pcscd's own and signals reach it.
    const QByteArray script = "mount --bind \"$1\" /run/pcscd && exec \"$2\" -f -c \"$1/conf.d\"";
    const QByteArray dir = QFile::encodeName(m_dir);
    const QByteArray log = dir + "/pcscd.log";
    const QByteArray unshareBin = QFile::encodeName(unshare);
    const QByteArray pcscdBin = QFile::encodeName(pcscd);
    const pid_t pid = fork();
    if (pid == 0) {
        // Ends the child even when the parent dies without running the destructor.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int fd = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execl(unshareBin.constData(), "unshare", "-m", "--propagation", "private", "sh", "-c", script.constData(), "sh",
              dir.constData(), pcscdBin.constData(), static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and static destructors
        // inherited from the parent.
        _exit(127);
    }
    if (pid < 0) {
        m_failure = QStringLiteral("fork failed");
        return;
    }
    m_pid = pid;
    // Set before the reader below makes its first PC/SC call.
    qputenv("PCSCLITE_CSOCK_NAME", dir + "/pcscd.comm");

    auto reader = makePcscNfcReader();
    const bool ready = waitUntil(
        [&] {
            // WNOHANG gives 0 while the child runs and its pid once it has ended. Returning true
            // then stops the wait early, and -1 keeps the destructor from signalling a reaped pid.
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            if (!QFileInfo::exists(m_dir + QStringLiteral("/pcscd.comm")))
                return false;
            return !withReader || await(reader->isAvailable());
        },
        std::chrono::seconds(20));
    if (m_pid < 0 || !ready) {
        QFile f(QString::fromLocal8Bit(log));
        f.open(QIODevice::ReadOnly);
        m_failure = QStringLiteral("pcscd did not start (a mount namespace needs root): ") +
                    QString::fromLocal8Bit(f.readAll().right(600));
    }
}

bool PcscDaemon::waitForCard(bool present) const
{
    SCARDCONTEXT ctx = 0;
    const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx);
    if (rv != SCARD_S_SUCCESS)
        return false;
    // pcscd appends the reader and slot numbers to the configured FRIENDLYNAME.
    const QByteArray name = "Velquarin Test 00 00";
    SCARD_READERSTATE state{};
    state.szReader = name.constData();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    bool reached = false;
    waitUntil([&] {
        // A call without a change answers a timeout: keep the last state.
        if (!reached && SCardGetStatusChange(ctx, 0, &state, 1) == SCARD_S_SUCCESS) {
            // The reported state becomes the known one, so the next call succeeds only on a
            // further change.
            state.dwCurrentState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
            reached = bool(state.dwEventState & SCARD_STATE_PRESENT) == present;
        }
        return reached;
    });
    SCardReleaseContext(ctx);
    return reached;
}

PcscDaemon::~PcscDaemon()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Waits for the exit, so pcscd no longer uses the directory when it is removed.
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

}  // namespace velquarin::test
