#pragma once
#include "platform/built_in_printer.h"
#include "platform/os_print_queue.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QThread>

namespace velquarin::test {

// An OS print queue in memory: fixed queues, jobs refused or taken as told,
// and a record of what reached a device and of the threads that asked.
// Read its fields only while no call of the service runs.
class FakeOsPrintQueue : public OsPrintQueue {
public:
    enum class Refusal { None, BeforeBytes, AfterBytes };

    QList<OsQueueInfo> queues;
    bool serverDown = false;
    Refusal refusal = Refusal::None;
    OsJobState jobOutcome = OsJobState::Completed;  // what every accepted job comes to
    QList<QByteArray> jobs;
    QList<int> cancelled;
    QList<QPair<QString, QByteArray>> deviceWrites;  // device path, bytes of the file
    QSet<QThread *> callers;
    int lookups = 0;

    std::optional<QList<OsQueueInfo>> listQueues() override
    {
        asked();
        ++lookups;
        if (serverDown)
            return std::nullopt;
        return queues;
    }
    std::optional<OsQueueInfo> findQueue(const QString &name) override
    {
        asked();
        ++lookups;
        for (const OsQueueInfo &q : queues) {
            if (!serverDown && q.name == name)
                return q;
        }
        return std::nullopt;
    }
    OsJobSubmission submitRawJob(const QString &, const QString &, const QByteArray &bytes) override
    {
        asked();
        if (refusal != Refusal::None)
            return {0, refusal == Refusal::AfterBytes};
        jobs.append(bytes);
        return {int(jobs.size()), true};
    }
    OsJobState jobState(int jobId) override
    {
        asked();
        return cancelled.contains(jobId) ? OsJobState::Failed : jobOutcome;
    }
    bool cancelJob(const QString &, int jobId) override
    {
        asked();
        cancelled.append(jobId);
        return true;
    }
    bool copyToDevice(const QString &filePath, const QString &devicePath) override
    {
        asked();
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        deviceWrites.append({devicePath, file.readAll()});
        return true;
    }
    QString lastError() const override { return QStringLiteral("fake failure"); }

private:
    void asked() { callers.insert(QThread::currentThread()); }
};

// A built-in printer that is there and records every call as one line:
// "text|<size>|<align>|<bold>|<text>", "feed|<n>", "barcode|<symbology>|<code>",
// "separator", "qr|<module>|<level>|<data>", "cut".
class RecordingBuiltInPrinter : public BuiltInPrinter {
public:
    QStringList calls;
    bool available = true;
    int failAfter = -1;  // raise on this call (0-based), -1: never

    bool isAvailable() override { return available; }
    void printText(const QString &text, const BuiltInTextStyle &style) override
    {
        record(QStringLiteral("text|%1|%2|%3|%4")
                   .arg(style.fontSize)
                   .arg(style.align == BuiltInTextStyle::Align::Center  ? u"C"
                        : style.align == BuiltInTextStyle::Align::Right ? u"R"
                                                                        : u"L")
                   .arg(style.bold ? 1 : 0)
                   .arg(text));
    }
    void feed(int lines) override { record(QStringLiteral("feed|%1").arg(lines)); }
    void printBarcode(const QString &code, const BuiltInBarcodeStyle &style) override
    {
        const char *kind = style.symbology == BuiltInBarcodeSymbology::Ean13  ? "EAN13"
                           : style.symbology == BuiltInBarcodeSymbology::Ean8 ? "EAN8"
                                                                              : "CODE128";
        record(QStringLiteral("barcode|%1|%2").arg(QLatin1String(kind), code));
    }

    void printSeparator() override { record(QStringLiteral("separator")); }
    void printQrCode(const QString &data, int moduleSize, QChar level) override
    {
        record(QStringLiteral("qr|%1|%2|%3").arg(moduleSize).arg(level).arg(data));
    }
    void cut() override { record(QStringLiteral("cut")); }

    // The texts alone, in order (what a reader of the paper sees).
    QStringList texts() const
    {
        QStringList out;
        for (const QString &c : calls) {
            if (c.startsWith(u"text|"))
                out.append(c.section(u'|', 4));
        }
        return out;
    }

private:
    void record(const QString &call)
    {
        if (failAfter >= 0 && calls.size() >= failAfter)
            throw std::runtime_error("Druckerfehler");
        calls.append(call);
    }
};

}  // namespace velquarin::test
