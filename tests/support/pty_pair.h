#pragma once
// A pseudo-terminal pair standing in for a serial waiter-key reader: bytes
// written to the master arrive at whoever opened the slave, as a device
// would send them.
#include <QByteArray>
#include <QString>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace velquarin::test {

class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) == 0)
            m_path = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    bool isValid() const { return !m_path.isEmpty(); }
    QString slavePath() const { return m_path; }
    bool send(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), bytes.size()) == bytes.size();
    }
    // The device is unplugged: our slave handle goes too, so the reader's
    // handle is the last one and sees the hang-up.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    void closeOwnSlave()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        m_slave = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

}  // namespace velquarin::test
