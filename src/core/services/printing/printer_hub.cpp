#include "services/printing/printer_hub.h"

#include <QTcpSocket>

#include <utility>

namespace velquarin {

JobWake::JobWake(PrinterHub &hub) : JobWake(&hub.jobStop()) {}

JobWake::JobWake(PrintJobStop *stop)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &JobWake::resume);
    if (stop)
        connect(stop, &PrintJobStop::stopping, this, &JobWake::resume);
}

void JobWake::resume()
{
    m_timer.stop();
    // The job may end (and this object with it) inside resume(): touch nothing after.
    if (const std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
        waiting.resume();
}

namespace {

// One connection between the end of its job and its close.
class ClosingConnection : public QObject {
public:
    ClosingConnection(QObject *parent, std::unique_ptr<QTcpSocket> socket, std::chrono::milliseconds pause,
                      std::chrono::milliseconds limit, std::function<void()> closed)
        : QObject(parent), m_socket(std::move(socket)), m_closed(std::move(closed))
    {
        m_socket->setParent(nullptr);
        connect(m_socket.get(), &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState)
                end();
        });
        QTimer::singleShot(pause, this, [this, limit] {
            m_socket->disconnectFromHost();
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                end();
            else
                QTimer::singleShot(limit, this, [this] { end(); });
        });
    }
    ~ClosingConnection() override
    {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.reset();
        if (m_closed)
            m_closed();
    }

private:
    // The connection has closed, or is given up at its limit: the next job
    // to the printer goes now. Not only once the deferred delete has run: an
    // event loop started after the delete was asked for (the quit's wait for
    // the work on its way, a caller's own loop) does not run it, and the
    // printer's queue would stand still until that loop ends.
    void end()
    {
        m_socket->disconnect(this);
        m_socket->abort();
        if (const std::function<void()> closed = std::exchange(m_closed, {}))
            closed();
        deleteLater();
    }

    std::unique_ptr<QTcpSocket> m_socket;
    std::function<void()> m_closed;
};

}  // namespace

PrinterHub::PrinterHub(QNetworkAccessManager &network) : m_network(network), m_stop(std::make_unique<PrintJobStop>()) {}

PrinterHub::~PrinterHub()
{
    stopJobs();
    m_stop.reset();  // the closing connections go with it, finishing their turns
}

void PrinterHub::closeLater(std::unique_ptr<QTcpSocket> socket, std::chrono::milliseconds limit,
                            std::function<void()> closed)
{
    if (m_stopped) {
        socket->abort();
        socket.reset();
        if (closed)
            closed();
        return;
    }
    new ClosingConnection(m_stop.get(), std::move(socket), m_settings.closePause, limit, std::move(closed));
}

void PrinterHub::stopJobs()
{
    if (m_stopped)
        return;
    m_stopped = true;
    emit m_stop->stopping();
    // Connections still closing are closed now: the jobs behind them see
    // the stop as soon as their turn comes.
    qDeleteAll(m_stop->findChildren<QObject *>(Qt::FindDirectChildrenOnly));
}

}  // namespace velquarin
