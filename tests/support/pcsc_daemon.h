#pragma once
#include <QString>

namespace velquarin::test {

// A private pcscd for this test process, with the vpcd driver as its one
// reader (or none). It runs in its own mount namespace so its socket does not
// meet the machine's pcscd or another test's, and this process's PC/SC client
// is pointed at it (PCSCLITE_CSOCK_NAME, read once per process: one daemon
// per process). It needs the right to create a mount namespace (root in CI);
// when it cannot start, `failure()` says why and the calling test fails.
class PcscDaemon {
public:
    // Starts the daemon on first use; later calls answer the same one.
    static PcscDaemon &forThisProcess(bool withReader = true);

    bool running() const { return m_pid > 0 && m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    // The port where the virtual card connects (vpcd's first slot).
    quint16 vpcdPort() const { return m_port; }
    // Waits until pcscd sees a card in the first slot (or none). pcscd polls
    // the virtual reader, so it learns of a removal a moment later.
    bool waitForCard(bool present) const;

    ~PcscDaemon();
    PcscDaemon(const PcscDaemon &) = delete;
    PcscDaemon &operator=(const PcscDaemon &) = delete;

private:
    PcscDaemon() = default;
    void start(bool withReader);

    int m_pid = -1;
    quint16 m_port = 0;
    QString m_dir;
    QString m_failure;
};

}  // namespace velquarin::test
