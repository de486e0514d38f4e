#pragma once
#include "escpos_document.h"

#include <QByteArray>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace velquarin::sim {

// One job as the printer received it, decoded and rendered.
struct PrintJob {
    enum class Source { Tcp, Epos };
    int number = 0;
    Source source = Source::Tcp;
    QByteArray bytes;
    EscPosDocument document;
    QString text;  // renderText
    QImage image;  // renderPng
};

// The answer of the ePOS-Print endpoint to the following requests.
struct EposReply {
    int status = 200;
    QByteArray body;

    static EposReply success(bool accepted, const QByteArray &code = {});
    static EposReply withoutSuccessAttribute();
    static EposReply http(int status, const QByteArray &body);
};

// A request the ePOS-Print endpoint received.
struct EposRequest {
    QByteArray method;
    QString path;
    QString query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const;
};

class EposEndpoint;

struct PrinterSimOptions {
    int columns = 48;   // characters per line of the rendering
    QString outputDir;  // empty: nothing is written
};

// A receipt printer on loopback: raw ESC/POS over TCP (one connection = one
// job, DLE EOT status queries answered while it is open) and, on request,
// an Epson ePOS-Print endpoint over HTTPS with a self-signed certificate.
// Every job is rendered to text and to a picture, and written to the output
// folder as <number>.bin, <number>.txt and <number>.png when one is set,
// numbered on from the jobs already in it.
class PrinterSimulator : public QObject {
    Q_OBJECT
public:
    explicit PrinterSimulator(PrinterSimOptions options = {}, QObject *parent = nullptr);
    ~PrinterSimulator() override;

    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    bool listenEpos(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 eposPort() const;

    void setEposReply(EposReply reply) { m_eposReply = std::move(reply); }
    // A delay before the ePOS endpoint answers (time-out cases).
    void setEposDelay(int ms) { m_eposDelayMs = ms; }

    QList<PrintJob> jobs() const { return m_jobs; }
    QList<EposRequest> eposRequests() const { return m_eposRequests; }
    int connections() const { return m_connections; }
    // Connections whose print data has begun to arrive (a job under way
    // counts before its status after the data is answered).
    int dataConnections() const { return m_dataConnections; }
    // Connections open now (a till may close one a while after its job).
    int openConnections() const { return m_open; }
    // The most connections that were open at one time.
    int maxConcurrentConnections() const { return m_maxOpen; }

    // How the printer misbehaves on purpose.
    enum class Fault {
        None,
        PaperOut,        // offline, paper end: status says so, jobs print nothing
        CoverOpen,       // offline, cover open: likewise
        CloseAfterData,  // takes a job's data, prints nothing and drops the connection
    };
    void setFault(Fault fault) { m_fault = fault; }
    // A printer slow to answer its status queries (DLE EOT), e.g. busy
    // printing a long job: each answer comes `ms` late.
    void setStatusDelay(int ms) { m_statusDelayMs = ms; }
    // Status answers wait until releaseStatusAnswers(): every answer, or only
    // those after a job's print data (its bytes are out, the printer has not
    // said it is done). A job under way for as long as a test needs.
    enum class StatusHold { None, All, AfterData };
    void holdStatusAnswers(StatusHold hold) { m_statusHold = hold; }
    // Sends the held answers and holds no more.
    void releaseStatusAnswers();
    int heldStatusAnswers() const { return int(m_heldAnswers.size()); }
    // How the status after a job's print data is answered once the printer
    // took the job (it prints as usual): right, with a byte no printer sends
    // (0xFF), with three bytes, never, or `lateMs` late.
    enum class StatusAfterData { Right, Bad, ThreeBytes, Never, Late };
    void setStatusAfterData(StatusAfterData answer, int lateMs = 0)
    {
        m_statusAfterData = answer;
        m_statusAfterDataLateMs = lateMs;
    }
    Fault fault() const { return m_fault; }
    // Jobs the printer took but printed nothing of (a fault was set).
    int lostJobs() const { return m_lostJobs; }

    // The status byte a DLE EOT n query answers with no fault: online, no
    // error, paper present.
    static char statusByte(int n);
    // The answer to DLE EOT n under `fault`.
    static char statusByte(int n, Fault fault);

signals:
    void jobReceived(int number);

private:
    friend class EposEndpoint;
    void accept();
    void finishJob(QByteArray bytes, PrintJob::Source source, EscPosDocument document);
    EposReply handleEpos(EposRequest request);

    PrinterSimOptions m_options;
    QTcpServer *m_server = nullptr;
    std::unique_ptr<EposEndpoint> m_epos;
    EposReply m_eposReply = EposReply::success(true);
    int m_eposDelayMs = 0;
    QList<PrintJob> m_jobs;
    int m_numberBefore = 0;  // the last job number found in the output folder
    QList<EposRequest> m_eposRequests;
    int m_connections = 0;
    int m_dataConnections = 0;
    Fault m_fault = Fault::None;
    int m_lostJobs = 0;
    int m_statusDelayMs = 0;
    StatusHold m_statusHold = StatusHold::None;
    StatusAfterData m_statusAfterData = StatusAfterData::Right;
    int m_statusAfterDataLateMs = 0;
    QList<std::function<void()>> m_heldAnswers;
    int m_open = 0;
    int m_maxOpen = 0;
};

}  // namespace velquarin::sim
