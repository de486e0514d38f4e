/*
 * Takes print jobs over raw TCP and over an HTTPS endpoint and turns both into the same numbered
 * PrintJob. On the TCP side accept() gives a connection its own buffer and parser, answers status
 * queries while bytes arrive, and ends the job at a query after print data or at the disconnect.
 * On the HTTPS side EposEndpoint copies the request for handleEpos(), which decodes the hex
 * command and prints it only if the configured reply reports success. Both paths meet in
 * finishJob(), which renders, writes the files, stores the job and then emits jobReceived. Fault,
 * hold and delay settings are read as data arrives, so a change also reaches connections already
 * open.
 */
#include "printer_simulator.h"

#include "escpos_render.h"
#include "self_signed.h"
#include "utils/logging.h"

#include <QAbstractHttpServer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

VQ_LOGGER(lcSim, "PrinterSim")

namespace velquarin::sim {

// A refusal is still HTTP 200; only the success attribute differs, and handleEpos() searches for
// exactly success="true" to decide whether to print. The code is inserted unescaped, so it must
// already be valid inside an XML attribute.
EposReply EposReply::success(bool accepted, const QByteArray &code)
{
    return {200, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                 "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                 "<response success=\"" + QByteArray(accepted ? "true" : "false") + "\" code=\"" + code +
                 "\" status=\"251658262\" battery=\"0\" "
                 "xmlns=\"http://www.epson-pos.com/schemas/2011/03/epos-print\"></response>"
                 "</s:Body></s:Envelope>"};
}

EposReply EposReply::withoutSuccessAttribute()
{
    return {200, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                 "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                 "<response code=\"EX_BADPORT\" xmlns=\"http://www.epson-pos.com/schemas/2011/03/epos-print\"/>"
                 "</s:Body></s:Envelope>"};
}

EposReply EposReply::http(int status, const QByteArray &body)
{
    return {status, body};
}

// HTTP header names ignore case, so the lookup does too. The first match wins, and an absent
// header looks the same as an empty one to isEmpty().
QByteArray EposRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The HTTPS side: POST /cgi-bin/epos/service.cgi.
class EposEndpoint : public QAbstractHttpServer {
public:
    explicit EposEndpoint(PrinterSimulator &sim) : m_sim(sim) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        EposRequest r;
        switch (request.method()) {
        case QHttpServerRequest::Method::Post:
            r.method = "POST";
            break;
        case QHttpServerRequest::Method::Get:
            r.method = "GET";
            break;
        // The exact name is not needed: handleEpos() answers 404 to whatever is not POST.
        default:
            r.method = "OTHER";
            break;
        }
        r.path = request.url().path();
        r.query = request.query().toString();
        r.headers = request.headers();
        r.body = request.body();
        // The client may disconnect during the delay below and its socket be deleted. The guard
        // then turns null, and the raw pointer must not be used for a response.
        const QPointer<QTcpSocket> guard(socket);
        // The job is printed before the delay starts, so a client that times out while waiting has
        // still produced a receipt.
        const EposReply reply = m_sim.handleEpos(std::move(r));
        if (m_sim.m_eposDelayMs > 0) {
            // A nested event loop rather than a sleep keeps the TCP side and other requests
            // running during the delay.
            QEventLoop wait;
            QTimer::singleShot(m_sim.m_eposDelayMs, &wait, &QEventLoop::quit);
            wait.exec();
            if (!guard)
                return true;
        }
        makeResponder(request, socket)
            .write(reply.body, "text/xml; charset=utf-8", static_cast<QHttpServerResponder::StatusCode>(reply.status));
        return true;
    }

    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    PrinterSimulator &m_sim;
};

PrinterSimulator::PrinterSimulator(PrinterSimOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &PrinterSimulator::accept);
    if (!m_options.outputDir.isEmpty()) {
        QDir().mkpath(m_options.outputDir);
        // A folder kept from an earlier run: its jobs stay, the new ones follow them.
        const QStringList earlier = QDir(m_options.outputDir).entryList({QStringLiteral("*.bin")}, QDir::Files);
        // Takes the highest number, not the count, so gaps cannot lead to overwriting: with 3.bin
        // and 12.bin the next job is 13. A name that is no number converts to 0 and changes
        // nothing.
        for (const QString &file : earlier)
            m_numberBefore = std::max(m_numberBefore, file.chopped(4).toInt());
    }
}

PrinterSimulator::~PrinterSimulator() = default;

bool PrinterSimulator::listen(quint16 port, const QHostAddress &address)
{
    return m_server->listen(address, port);
}

quint16 PrinterSimulator::port() const
{
    return m_server->serverPort();
}

bool PrinterSimulator::listenEpos(quint16 port, const QHostAddress &address)
{
    const SelfSignedIdentity identity = makeSelfSignedIdentity();
    // Returning here leaves an endpoint from an earlier call in place, since m_epos is replaced
    // only further down.
    if (identity.certificate.isNull() || identity.key.isNull()) {
        qCWarning(lcSim).noquote() << "Zertifikat konnte nicht erzeugt werden";
        return false;
    }
    m_epos = std::make_unique<EposEndpoint>(*this);
    // TLS must be configured before listen(), which opens the port for HTTPS connections.
    m_epos->sslSetup(identity.certificate, identity.key);
    return m_epos->listen(address, port) != 0;
}

quint16 PrinterSimulator::eposPort() const
{
    // Covers both an endpoint that was never created and one whose listen() failed.
    if (!m_epos || m_epos->servers().isEmpty())
        return 0;
    return m_epos->servers().first()->serverPort();
}

char PrinterSimulator::statusByte(int n)
{
    return statusByte(n, Fault::None);
}

// Under PaperOut n = 1, 2 and 4 give 0x1A, 0x32 and 0x72; under CoverOpen they give 0x1A, 0x56 and
// 0x12. CloseAfterData and other values of n leave the healthy 0x12.
char PrinterSimulator::statusByte(int n, Fault fault)
{
    // Bits 1 and 4 are always set; the rest say what is wrong.
    char status = 0x12;
    const bool paperOut = fault == Fault::PaperOut;
    const bool coverOpen = fault == Fault::CoverOpen;
    switch (n) {
    case 1:  // printer status: bit 3 offline
        if (paperOut || coverOpen)
            status |= 0x08;
        break;
    case 2:  // offline cause: bit 2 cover open, bit 5 stopped at paper end, bit 6 error
        if (coverOpen)
            status |= 0x04 | 0x40;
        if (paperOut)
            status |= 0x20;
        break;
    case 4:  // roll paper sensor: bits 5 and 6 paper end
        if (paperOut)
            status |= 0x60;
        break;
    default:
        break;
    }
    return status;
}

void PrinterSimulator::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        m_maxOpen = std::max(m_maxOpen, ++m_open);
        // One job per connection, read once as it arrives: status queries
        // are answered while the connection is open.
        struct Job {
            QByteArray bytes;
            EscPosStream stream;
            qsizetype answered = 0;
            bool done = false;  // printed (or lost) before its connection closed
            bool data = false;  // its print data has begun
        };
        // Shared by the lambdas below, because a delayed or held answer can still need the job
        // after this loop has moved on.
        auto job = std::make_shared<Job>();
        // A job ends with its connection, or earlier at a status query that
        // follows its print data: the printer has the job by the time the
        // till hears that it is fine.
        auto end = [this, job] {
            // Both a status answer and the disconnect handler may call this for one job; the flag
            // keeps it from being printed or counted twice.
            if (job->done)
                return;
            job->done = true;
            // The fault in force when the job ends decides, not the one set when its bytes came
            // in.
            if (m_fault != Fault::None) {
                ++m_lostJobs;  // nothing comes out
                return;
            }
            finishJob(job->bytes, PrintJob::Source::Tcp, job->stream.finish());
        };
        auto read = [this, socket, job, end] {
            const QByteArray chunk = socket->readAll();
            // A refused job is kept as the bytes before the refusal: what a
            // hostile sender streams after it is read off and dropped.
            if (job->stream.refusedAt() >= 0 || job->done)
                return;
            job->bytes.append(chunk);
            job->stream.feed(chunk);
            // The offset fits job->bytes because the buffer and the stream are fed the same chunks
            // from the start.
            if (const qint64 refusedAt = job->stream.refusedAt(); refusedAt >= 0)
                job->bytes.truncate(refusedAt);
            const QList<int> queries = job->stream.statusQueries();  // a copy: ending the job ends the stream
            // Anything beyond status queries is print data.
            const bool printData = job->bytes.size() > 3 * queries.size();
            if (printData && !std::exchange(job->data, true))
                ++m_dataConnections;
            // The list covers the whole connection, so the index is kept between reads: with two
            // answered and a third arriving, only the third is handled.
            for (; job->answered < queries.size(); ++job->answered) {
                // The byte is fixed now; a fault set or cleared while the answer is held or
                // delayed does not alter it.
                QByteArray status(1, statusByte(queries[job->answered], m_fault));
                const StatusAfterData after = printData ? m_statusAfterData : StatusAfterData::Right;
                if (after == StatusAfterData::Bad)
                    status = QByteArray(1, char(0xFF));
                else if (after == StatusAfterData::ThreeBytes)
                    status = status.repeated(3);
                auto answer = [socket, status, printData, end, after] {
                    // Ending the job before the write means jobReceived has been emitted by the
                    // time the status is sent.
                    if (printData)
                        end();
                    if (after != StatusAfterData::Never)
                        socket->write(status);
                };
                // Never and Late come first and so override hold and delay. They apply only after
                // print data, since earlier queries are given Right. Timers use the socket as
                // context and lapse if it is deleted; the disconnect handler then ends the job.
                if (after == StatusAfterData::Never)
                    end();  // printed; the status never comes
                else if (after == StatusAfterData::Late)
                    QTimer::singleShot(m_statusAfterDataLateMs, socket, answer);
                else if (m_statusHold == StatusHold::All || (m_statusHold == StatusHold::AfterData && printData))
                    m_heldAnswers.append([to = QPointer<QTcpSocket>(socket), answer] {
                        // A held answer can outlive its connection, and the pointer is null once
                        // the socket is deleted.
                        if (to)
                            answer();
                    });
                else if (m_statusDelayMs > 0)
                    QTimer::singleShot(m_statusDelayMs, socket, answer);
                else
                    answer();
            }
            // Comes after the loop so that queries in this chunk are still processed. The
            // disconnect handler then ends the job if no query did, and the fault counts it as
            // lost.
            if (m_fault == Fault::CloseAfterData && printData)
                socket->abort();
        };
        connect(socket, &QTcpSocket::readyRead, this, read);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, job, read, end] {
            // Picks up bytes still in the socket's buffer, which would otherwise be missing from
            // the end of the job.
            read();
            --m_open;
            // The socket is emitting this signal, so it cannot be deleted directly here.
            socket->deleteLater();
            // Status queries alone are no job; a refused job keeps the bytes before the refusal.
            if (job->stream.refusedAt() < 0 && job->bytes.size() <= 3 * job->stream.statusQueries().size())
                return;
            end();
        });
    }
}

void PrinterSimulator::releaseStatusAnswers()
{
    // Cleared before the answers run, and the list is swapped out first: an answer can emit
    // jobReceived, and a slot may set a new hold without disturbing this loop.
    m_statusHold = StatusHold::None;
    for (const std::function<void()> &answer : std::exchange(m_heldAnswers, {}))
        answer();
}

EposReply PrinterSimulator::handleEpos(EposRequest request)
{
    // Recorded before the checks, so refused requests also show up in eposRequests().
    m_eposRequests.append(request);
    if (request.method != "POST" || request.path != u"/cgi-bin/epos/service.cgi")
        return EposReply::http(404, "not found");
    // Only the first command element counts, and it must be pure hex: whitespace inside it gives
    // SchemaError, while an empty element matches and yields an empty job.
    static const QRegularExpression command(QStringLiteral("<command>([0-9A-Fa-f]*)</command>"));
    const auto match = command.match(QString::fromUtf8(request.body));
    if (!match.hasMatch())
        return EposReply::success(false, "SchemaError");
    // A copy, because finishJob() emits jobReceived and a slot may call setEposReply(); this
    // request keeps the reply it was judged by.
    const EposReply reply = m_eposReply;
    if (reply.status == 200 && reply.body.contains("success=\"true\""))
        {
        // "1B40" becomes the two bytes 1B 40. m_fault plays no part on this path.
        QByteArray bytes = QByteArray::fromHex(match.captured(1).toLatin1());
        EscPosDocument document = parseEscPos(bytes);
        finishJob(std::move(bytes), PrintJob::Source::Epos, std::move(document));
    }
    return reply;
}

void PrinterSimulator::finishJob(QByteArray bytes, PrintJob::Source source, EscPosDocument document)
{
    PrintJob job;
    // Jobs are only ever appended, so numbers never repeat: after 12 earlier jobs the first new
    // one is 12 + 0 + 1 = 13.
    job.number = m_numberBefore + int(m_jobs.size()) + 1;
    job.source = source;
    job.bytes = std::move(bytes);
    job.document = std::move(document);
    job.text = renderText(job.document, m_options.columns);
    job.image = renderPng(job.document, m_options.columns);
    if (!m_options.outputDir.isEmpty()) {
        const QString base = QDir(m_options.outputDir).filePath(QString::number(job.number));
        QFile bin(base + QStringLiteral(".bin"));
        // A file that cannot be opened is skipped; the job is still stored and announced.
        if (bin.open(QIODevice::WriteOnly))
            bin.write(job.bytes);
        QFile txt(base + QStringLiteral(".txt"));
        if (txt.open(QIODevice::WriteOnly))
            txt.write(job.text.toUtf8());
        job.image.save(base + QStringLiteral(".png"));
    }
    qCInfo(lcSim).noquote() << QStringLiteral("Job %1: %2 bytes%3")
                                   .arg(job.number)
                                   .arg(job.bytes.size())
                                   .arg(m_options.outputDir.isEmpty()
                                            ? QString()
                                            : QStringLiteral(" -> %1/%2.png").arg(m_options.outputDir).arg(job.number));
    if (!job.document.unreadable.isEmpty())
        qCWarning(lcSim).noquote() << QStringLiteral("Job %1 nicht lesbar: %2").arg(job.number).arg(job.document.unreadable);
    m_jobs.append(std::move(job));
    // Emitted last, so a slot finds the job in jobs() and its files already written. The number is
    // read from the list because job has been moved from.
    emit jobReceived(m_jobs.last().number);
}

}  // namespace velquarin::sim
