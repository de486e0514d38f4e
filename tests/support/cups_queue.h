#pragma once
#include <QByteArray>
#include <QString>

namespace velquarin::test {

// A CUPS queue of its own for one test, sending its jobs to a loopback port
// (a printer simulator); removed again when the object goes. Raw unless a
// driver `model` (lpadmin -m, e.g. "drv:///sample.drv/generic.ppd") is
// given. Names are unique per process, so test programs can run side by
// side. A print server that does not answer fails the test: these tests
// never skip.
class CupsTestQueue {
public:
    explicit CupsTestQueue(quint16 port, const QString &prefix = QStringLiteral("vq-test"),
                           const QString &model = QStringLiteral("raw"));
    ~CupsTestQueue();
    CupsTestQueue(const CupsTestQueue &) = delete;
    CupsTestQueue &operator=(const CupsTestQueue &) = delete;

    const QString &name() const { return m_name; }
    QString deviceUri() const { return m_deviceUri; }
    bool created() const { return m_created; }

    // lpadmin with these arguments (no shell); its exit code, output in `output`.
    static int lpadmin(const QStringList &arguments, QString *output = nullptr);
    // Any CUPS command (cupsdisable, cupsreject, lpstat, ...) the same way.
    static int run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    // The jobs the queue still holds (lpstat -o), one line each.
    QStringList waitingJobs() const;

private:
    QString m_name;
    QString m_deviceUri;
    bool m_created = false;
};

// The system's default queue as CUPS gives it to this process (LPDEST, as
// a user's own default), for the object's lifetime; the earlier value is
// put back afterwards. Other programs and the print server are untouched.
class SystemDefaultQueue {
public:
    explicit SystemDefaultQueue(const QString &name);
    ~SystemDefaultQueue();
    SystemDefaultQueue(const SystemDefaultQueue &) = delete;
    SystemDefaultQueue &operator=(const SystemDefaultQueue &) = delete;
    void set(const QString &name);

private:
    bool m_had = false;
    QByteArray m_saved;
};

}  // namespace velquarin::test
