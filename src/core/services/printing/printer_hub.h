#pragma once
#include "services/printing/printer_availability.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTcpSocket;

namespace velquarin {

// Fixed values of the printer transports (tests shorten the pauses and
// point ePOS-Print at a simulator's port).
struct PrinterIoSettings {
    int eposHttpsPort = 443;                              // ePOS-Print always uses the HTTPS port
    std::chrono::milliseconds eposConnectLimit{6000};     // HTTPS connection time-out
    std::chrono::milliseconds closePause{500};            // before a TCP connection is closed
    std::chrono::milliseconds logoTimeLimit{5000};        // a receipt logo download
};

// One job's place in its printer's queue. A job waits until the turn of
// the job before it has finished, so jobs to one printer never overlap and
// keep their order; each still reports its own result.
class PrintTurn : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish()
    {
        done = true;
        emit finished();
        deleteLater();
    }
signals:
    void finished();
};

// Tells every running print job of a hub that the hub is going away.
class PrintJobStop : public QObject {
    Q_OBJECT
signals:
    void stopping();
};

class PrinterHub;

// What a suspended print job waits on: a zero timer started by whatever
// changed (its socket, the job before it), its time limit, or the hub
// stopping its jobs. The first two resume the job from the event loop;
// a stop resumes it at once, so the job ends while the hub still exists.
class JobWake : public QObject {
    Q_OBJECT
public:
    explicit JobWake(PrinterHub &hub);
    // Woken at once when `stop` stops its jobs (none: only by its timer).
    explicit JobWake(PrintJobStop *stop);

    // Resumes the waiting job at the next turn of the event loop.
    void poke() { m_timer.start(0); }
    // Resumes the job after `limit` unless something wakes it earlier.
    void wakeIn(std::chrono::milliseconds limit) { m_timer.start(limit); }

    struct Awaiter {
        JobWake *wake;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { wake->m_waiting = waiting; }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    void resume();

    QTimer m_timer;
    std::coroutine_handle<> m_waiting;
};

// What outlives a single print job, for the app's run: the availability of
// each printer address, the job queue of each printer, the connections
// still closing after their jobs, the transport settings and the network
// manager of the ePOS-Print and logo requests. Owned by the printer
// providers; every PrinterService of the app shares it.
class PrinterHub {
public:
    explicit PrinterHub(QNetworkAccessManager &network);
    ~PrinterHub();
    PrinterHub(const PrinterHub &) = delete;
    PrinterHub &operator=(const PrinterHub &) = delete;

    QNetworkAccessManager &network() { return m_network; }
    PrinterAvailabilityCache &availability() { return m_availability; }
    PrinterIoSettings &settings() { return m_settings; }

    // The last job queued for the printer `key` (null when none waits).
    QPointer<PrintTurn> queueTail(const QString &key) const { return m_tails.value(key); }
    void setQueueTail(const QString &key, PrintTurn *turn) { m_tails.insert(key, turn); }
    // Forgets `turn` as the tail of `key` unless a later job took its place.
    void leaveQueue(const QString &key, PrintTurn *turn)
    {
        if (m_tails.value(key) == turn)
            m_tails.remove(key);
    }

    // Closes a connection whose job is done, away from whoever waited for
    // the job: after closePause (some printers drop the last bytes of a
    // connection closed at once), then gently, within `limit`. `closed`
    // runs once the connection is gone, also when the hub stops first.
    void closeLater(std::unique_ptr<QTcpSocket> socket, std::chrono::milliseconds limit,
                    std::function<void()> closed);

    // Ends every running job now, each with a failure, and refuses new
    // ones: called before the services the jobs' callers use go away.
    void stopJobs();
    bool stopped() const { return m_stopped; }
    PrintJobStop &jobStop() { return *m_stop; }

private:
    QNetworkAccessManager &m_network;
    PrinterAvailabilityCache m_availability;
    PrinterIoSettings m_settings;
    QHash<QString, QPointer<PrintTurn>> m_tails;
    bool m_stopped = false;
    std::unique_ptr<PrintJobStop> m_stop;  // also the parent of the closing connections
};

}  // namespace velquarin
