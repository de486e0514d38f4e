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
};

// The operating system's print queues. Calls are synchronous and bounded
// by short time limits (the print server is local). Failures are reported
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
    // One raw job holding exactly `bytes` (no filter touches them).
    virtual bool submitRawJob(const QString &queue, const QString &documentName, const QByteArray &bytes) = 0;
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
    bool submitRawJob(const QString &queue, const QString &documentName, const QByteArray &bytes) override;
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
