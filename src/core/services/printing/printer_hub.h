#pragma once
#include "services/printing/printer_availability.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QNetworkAccessManager;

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

// What outlives a single print job, for the app's run: the availability of
// each printer address, the job queue of each printer, the transport
// settings and the network manager of the ePOS-Print and logo requests.
// Owned by AppContext; every PrinterService of the app shares it.
class PrinterHub {
public:
    explicit PrinterHub(QNetworkAccessManager &network) : m_network(network) {}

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

private:
    QNetworkAccessManager &m_network;
    PrinterAvailabilityCache m_availability;
    PrinterIoSettings m_settings;
    QHash<QString, QPointer<PrintTurn>> m_tails;
};

}  // namespace velquarin
