#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velquarin {

// One print queue of the operating system.
struct OsQueueInfo {
    QString name;
    QString deviceUri;     // where the queue sends its jobs ("socket://...", "usb://...", "parallel:/dev/usb/lp0")
    QString makeAndModel;  // the driver's description
    bool stopped = false;       // the queue holds its jobs (disabled, or stopped after a device error)
    bool acceptingJobs = true;  // the queue takes new jobs
    QString stateMessage;       // the print server's word on the queue's state
};

// Where a job of the print server stands.
enum class OsJobState {
    Waiting,    // held, pending or being sent to the device
    Completed,  // the device took all of it
    Failed,     // aborted, cancelled, stopped, or unknown to the server
};

// What became of a raw job handed to the print server.
struct OsJobSubmission {
    int jobId = 0;           // > 0: the server holds the whole job
    bool bytesSent = false;  // some of the job's bytes left for the server (then it must never be delivered another way)
};

// The operating system's print queues. Calls are synchronous and bounded
// by short time limits (the print server is local); callers keep them off
// the UI thread. Failures are reported
// through the result and `lastError()`, never thrown. A queue name is only
// ever passed on as a value (an IPP attribute, a URI path segment), never
// inside a command text.
class OsPrintQueue {
public:
    virtual ~OsPrintQueue() = default;

    // Every local queue; std::nullopt when the print server cannot be asked.
    virtual std::optional<QList<OsQueueInfo>> listQueues() = 0;
    // The queue of that exact name, when it exists.
    virtual std::optional<OsQueueInfo> findQueue(const QString &name) = 0;
    // One raw job holding exactly `bytes` (no filter touches them). A job
    // that failed after its first bytes went out is cancelled.
    virtual OsJobSubmission submitRawJob(const QString &queue, const QString &documentName,
                                         const QByteArray &bytes) = 0;
    virtual OsJobState jobState(int jobId) = 0;
    // Cancels a job that has not finished; false when the server refused.
    virtual bool cancelJob(const QString &queue, int jobId) = 0;
    // Copies a file byte for byte to a local device (the queue's port).
    virtual bool copyToDevice(const QString &filePath, const QString &devicePath) = 0;

    // The text of the last failure.
    virtual QString lastError() const = 0;
};

// The CUPS print server of this machine (libcups).
class CupsPrintQueue : public OsPrintQueue {
public:
    std::optional<QList<OsQueueInfo>> listQueues() override;
    std::optional<OsQueueInfo> findQueue(const QString &name) override;
    OsJobSubmission submitRawJob(const QString &queue, const QString &documentName, const QByteArray &bytes) override;
    OsJobState jobState(int jobId) override;
    bool cancelJob(const QString &queue, int jobId) override;
    bool copyToDevice(const QString &filePath, const QString &devicePath) override;
    QString lastError() const override { return m_lastError; }

    // Whether the local print server answers (tests and diagnostics).
    static bool serverReachable();

private:
    std::optional<QList<OsQueueInfo>> queryPrinters(const std::optional<QString> &onlyName);
    QString m_lastError;
};

// The path of a local USB printer device ("/dev/usb/lp0") a queue's device
// URI names ("parallel:/dev/usb/lp0", "file:///dev/usb/lp1"); none for any
// other device.
std::optional<QString> usbDevicePath(const QString &deviceUri);

}  // namespace velquarin
