/*
 * Reads a serial device by polling it. open() tries libserialport first and falls back to termios,
 * then hands the configured backend to adopt(), which starts the timer. From there tick() asks the
 * backend how many bytes wait, reads them and passes them to the data callback. A failed query, a
 * failed read or a hang-up goes through reportLost(), whose flag keeps later ticks quiet until the
 * next adopt(). closeNow() is the shared way back to the closed state.
 */
#include "services/waiter/serial/serial_reader.h"

#include "error/domain_error.h"

#include <QFile>

#include <libserialport.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velquarin {

namespace {

// Call this right after the failing libserialport call, because the text comes from the last
// system error. The message is allocated by the library, so it is copied into the string before it
// is freed.
DomainError spError(const char *what)
{
    char *message = sp_last_error_message();
    const std::string text = std::string(what) + ": " + (message ? message : "unbekannter Fehler");
    sp_free_error_message(message);
    return DomainError(text);
}

// Owns an already opened port and its configuration; the configuration may be null.
class LibSerialPortBackend : public SerialPortBackend {
public:
    LibSerialPortBackend(sp_port *port, sp_port_config *config) : m_port(port), m_config(config) {}
    ~LibSerialPortBackend() override
    {
        // The port must be closed while its structure still exists, so closing comes before
        // freeing.
        sp_close(m_port);
        sp_free_port(m_port);
        if (m_config)
            sp_free_config(m_config);
    }
    // libserialport answers a failed query with a negative error code, which is what tick() takes
    // as a lost device.
    int bytesWaiting() override { return sp_input_waiting(m_port); }
    void discardInput() override { sp_flush(m_port, SP_BUF_INPUT); }
    QByteArray read(int count, int timeoutMs) override
    {
        QByteArray buffer(count, '\0');
        const int n = sp_blocking_read(m_port, buffer.data(), static_cast<size_t>(count), timeoutMs);
        if (n < 0)
            throw spError("sp_blocking_read");
        // A timeout is no error: if 12 bytes were asked for and 5 came, the array shrinks to 5.
        buffer.truncate(n);
        return buffer;
    }

private:
    sp_port *m_port;
    sp_port_config *m_config;
};

// termios takes its own speed constants, not plain numbers. A rate outside this list throws, and
// open() passes the text to onError.
speed_t speedFor(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw DomainError("Baudrate " + std::to_string(baud) + " nicht unterstützt");
    }
}

// A terminal device opened with termios (pseudo-terminals).
class TermiosBackend : public SerialPortBackend {
public:
    explicit TermiosBackend(int fd) : m_fd(fd) {}
    ~TermiosBackend() override { ::close(m_fd); }

    // Same settings as through libserialport: raw 8N1, no flow control,
    // DTR and RTS on (a pseudo-terminal has no modem lines: ignored there).
    void configure(int baud)
    {
        termios tio{};
        if (::tcgetattr(m_fd, &tio) != 0)
            throw DomainError(std::string("tcgetattr: ") + std::strerror(errno));
        ::cfmakeraw(&tio);
        // CSIZE is a field of several bits, so it has to be cleared before CS8 is set. CLOCAL
        // ignores the modem status lines and CREAD turns the receiver on.
        tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        const speed_t speed = speedFor(baud);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
            throw DomainError(std::string("tcsetattr: ") + std::strerror(errno));
        int lines = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(m_fd, TIOCMBIS, &lines);
    }

    int bytesWaiting() override
    {
        int count = 0;
        // A failed ioctl becomes -1, the negative value that tick() reports as a lost device.
        return ::ioctl(m_fd, FIONREAD, &count) == 0 ? count : -1;
    }
    QByteArray read(int count, int) override
    {
        QByteArray buffer(count, '\0');
        const ssize_t n = ::read(m_fd, buffer.data(), static_cast<size_t>(count));
        // The descriptor is non-blocking, so EAGAIN only means that nothing waits. It gives an
        // empty array, which tick() does not pass on; for the same reason the timeout is not
        // needed here.
        if (n < 0 && errno != EAGAIN)
            throw DomainError(std::string("read: ") + std::strerror(errno));
        buffer.truncate(n < 0 ? 0 : static_cast<int>(n));
        return buffer;
    }
    void discardInput() override { ::tcflush(m_fd, TCIFLUSH); }
    QString lostReason() override
    {
        // A zero timeout makes poll() return at once. The hang-up counts only when no bytes are
        // left, so text sent just before the other side closed is still read by a later tick.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && bytesWaiting() <= 0)
            return QStringLiteral("Gerät getrennt");
        return {};
    }

private:
    int m_fd;
};

// A terminal device libserialport could not open: try it with termios.
std::unique_ptr<TermiosBackend> openTerminal(const QString &portName)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal of the process, and
    // O_NONBLOCK keeps a read from stalling the event loop.
    const int fd = ::open(QFile::encodeName(portName).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A path that is no terminal, such as a regular file, is refused; open() then answers false
    // without calling onError.
    if (!::isatty(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TermiosBackend>(fd);
}

}  // namespace

SerialReaderImpl::SerialReaderImpl(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(std::chrono::milliseconds(50));
    connect(&m_timer, &QTimer::timeout, this, &SerialReaderImpl::tick);
}

SerialReaderImpl::~SerialReaderImpl() { closeNow(); }

QCoro::Task<bool> SerialReaderImpl::open(QString portName, int baudRate, DataCallback onData, ErrorCallback onError)
{
    // The old port is released first, so opening the same name again does not compete with our own
    // handle.
    co_await close();
    const QByteArray name = QFile::encodeName(portName);
    sp_port *port = nullptr;
    if (sp_get_port_by_name(name.constData(), &port) == SP_OK && sp_open(port, SP_MODE_READ_WRITE) == SP_OK) {
        sp_port_config *config = nullptr;
        const bool haveConfig = sp_new_config(&config) == SP_OK;
        // From here the backend owns port and configuration, so the failure paths below release
        // both through its destructor.
        auto backend = std::make_unique<LibSerialPortBackend>(port, haveConfig ? config : nullptr);
        try {
            if (!haveConfig)
                throw spError("sp_new_config");
            // The setters only fill the configuration; sp_set_config applies it to the device and
            // therefore comes last.
            if (sp_set_config_baudrate(config, baudRate) != SP_OK || sp_set_config_bits(config, 8) != SP_OK ||
                sp_set_config_parity(config, SP_PARITY_NONE) != SP_OK || sp_set_config_stopbits(config, 1) != SP_OK ||
                sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE) != SP_OK ||
                sp_set_config_dtr(config, SP_DTR_ON) != SP_OK || sp_set_config_rts(config, SP_RTS_ON) != SP_OK ||
                sp_set_config(port, config) != SP_OK)
                throw spError("sp_set_config");
        } catch (const std::exception &e) {
            backend.reset();
            if (onError)
                onError(QString::fromUtf8(e.what()));
            co_return false;
        }
        adopt(std::move(backend), std::move(onData), std::move(onError));
    } else {
        // The name lookup may have succeeded and only sp_open failed; the port structure then
        // exists and must be freed.
        if (port)
            sp_free_port(port);
        auto terminal = openTerminal(portName);
        if (!terminal)
            co_return false;
        try {
            terminal->configure(baudRate);
        } catch (const std::exception &e) {
            if (onError)
                onError(QString::fromUtf8(e.what()));
            co_return false;
        }
        adopt(std::move(terminal), std::move(onData), std::move(onError));
    }
    co_return true;
}

void SerialReaderImpl::adopt(std::unique_ptr<SerialPortBackend> port, DataCallback onData, ErrorCallback onError)
{
    // This clears the callbacks too, so it must run before the new ones are stored.
    closeNow();
    m_port = std::move(port);
    m_port->discardInput();
    m_onData = std::move(onData);
    m_onError = std::move(onError);
    m_lostReported = false;
    m_timer.start();
}

QCoro::Task<void> SerialReaderImpl::close()
{
    closeNow();
    co_return;
}

void SerialReaderImpl::closeNow()
{
    m_timer.stop();
    m_port.reset();
    m_onData = nullptr;
    m_onError = nullptr;
}

void SerialReaderImpl::reportLost(const QString &reason, const ErrorCallback &onError)
{
    if (m_lostReported)
        return;
    // Set before the callback runs: if onError adopts a new port, adopt() resets the flag, and
    // setting it afterwards would mute that new port.
    m_lostReported = true;
    if (onError)
        onError(reason);
}

void SerialReaderImpl::tick()
{
    // After a loss the timer keeps running and isOpen() stays true until the port is closed or
    // replaced; the flag alone stops the polling work.
    if (!m_port || m_lostReported)
        return;
    // Callbacks may close or reopen the port: keep them for this tick.
    const DataCallback onData = m_onData;
    const ErrorCallback onError = m_onError;
    const int waiting = m_port->bytesWaiting();
    if (waiting < 0) {
        // libserialport reports an unplugged device as a failed query.
        reportLost(QStringLiteral("Gerät getrennt (Abfrage fehlgeschlagen)"), onError);
        return;
    }
    // The loss is looked for only when nothing waits, so remaining input is delivered first.
    if (waiting == 0) {
        const QString lost = m_port->lostReason();
        if (!lost.isEmpty())
            reportLost(lost, onError);
        return;
    }
    try {
        const QByteArray data = m_port->read(waiting, 100);
        if (!data.isEmpty() && onData)
            onData(data);
    } catch (const std::exception &e) {
        reportLost(QString::fromUtf8(e.what()), onError);
    }
}

QStringList SerialReaderImpl::availablePorts()
{
    QStringList names;
    sp_port **ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        return names;
    // The list ends with a null pointer. The names are copied here because freeing the list also
    // frees its ports.
    for (int i = 0; ports[i]; ++i)
        names << QString::fromLocal8Bit(sp_get_port_name(ports[i]));
    sp_free_port_list(ports);
    return names;
}

}  // namespace velquarin
