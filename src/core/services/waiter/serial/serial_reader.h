#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace velquarin {

// One open serial port: how many bytes wait, and reading them. Two kinds:
// libserialport, and plain termios for pseudo-terminals, which libserialport
// refuses.
class SerialPortBackend {
public:
    virtual ~SerialPortBackend() = default;
    // Bytes waiting in the input buffer; negative when the query failed.
    virtual int bytesWaiting() = 0;
    // Reads up to `count` bytes (waiting at most `timeoutMs`); raises
    // DomainError with the library's text on failure.
    virtual QByteArray read(int count, int timeoutMs) = 0;
    // The device went away (a pseudo-terminal whose other side closed):
    // the text to report, or empty.
    virtual QString lostReason() { return {}; }
    // Drops what arrived before the port was opened.
    virtual void discardInput() {}
};

// The waiter-key reader's serial port: opened through libserialport (8N1, no
// flow control, DTR and RTS on) and polled every 50 ms on the event loop;
// each tick reads exactly the bytes that wait. A terminal device that
// libserialport cannot open (a pseudo-terminal) is opened with termios.
// A port that fails (a failed count query, a failed read, a vanished
// device) is a lost device: told to onError once, not on every tick.
class SerialReaderImpl : public QObject {
    Q_OBJECT
public:
    using DataCallback = std::function<void(const QByteArray &)>;
    using ErrorCallback = std::function<void(const QString &)>;

    explicit SerialReaderImpl(QObject *parent = nullptr);
    ~SerialReaderImpl() override;

    // True when the port is open and polling. A port that cannot be opened
    // gives false without calling onError; a failure while configuring
    // calls onError, closes and gives false.
    QCoro::Task<bool> open(QString portName, int baudRate, DataCallback onData, ErrorCallback onError);
    // Starts polling an opened port (open() ends here; tests hand in a port
    // of their own). Input that waited before is dropped: keys put in or
    // pulled while nobody read the port are history.
    void adopt(std::unique_ptr<SerialPortBackend> port, DataCallback onData, ErrorCallback onError);
    QCoro::Task<void> close();
    bool isOpen() const { return m_port != nullptr; }

    // The names of the serial ports libserialport enumerates; empty on error.
    static QStringList availablePorts();

    void setPollInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

private:
    void tick();
    void closeNow();
    void reportLost(const QString &reason, const ErrorCallback &onError);

    std::unique_ptr<SerialPortBackend> m_port;
    QTimer m_timer;
    DataCallback m_onData;
    ErrorCallback m_onError;
    bool m_lostReported = false;
};

}  // namespace velquarin
