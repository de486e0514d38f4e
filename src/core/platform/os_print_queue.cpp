/*
 * Talks to the CUPS server to list queues and to submit, follow and cancel raw jobs, and can also
 * write a file straight to a printer device. Each CUPS operation opens its own connection and
 * closes it on return, so operations share no connection. What lasts between them is m_lastError,
 * which a failure overwrites and a success leaves as it was. A job goes through submitRawJob, then
 * jobState with the id it returned, and cancelJob if it should not go on.
 */
#include "platform/os_print_queue.h"

#include <QFile>
#include <QRegularExpression>

#include <cups/cups.h>

#include <iterator>
#include <memory>

namespace velquarin {

namespace {

// Milliseconds here but seconds below, as the two libcups calls expect them.
constexpr int kConnectLimitMs = 3000;
constexpr double kReplyLimitSeconds = 10.0;

// Closes the connection on every return path, including the early ones.
struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// libcups keeps its last error per thread and overwrites it with the next request, so this must be
// read on the same thread before another CUPS call.
QString cupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// A connection of our own to the local print server, so that a server that
// stops answering costs at most the limits above instead of libcups' long
// defaults.
HttpPtr connectToServer(QString &error)
{
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                kConnectLimitMs, nullptr);
    if (!http) {
        error = QStringLiteral("Druckserver nicht erreichbar (%1)").arg(QString::fromUtf8(cupsServer()));
        return {};
    }
    // Returning 0 from the callback gives up once the limit has passed; any other value would keep
    // waiting.
    httpSetTimeout(http, kReplyLimitSeconds, [](http_t *, void *) { return 0; }, nullptr);
    return HttpPtr(http);
}

QString attributeText(ipp_attribute_t *attr)
{
    const char *text = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

}  // namespace

// Asks for all printers and filters by name here, so a name without a match gives an empty list,
// while std::nullopt means that the query itself failed.
std::optional<QList<OsQueueInfo>> CupsPrintQueue::queryPrinters(const std::optional<QString> &onlyName)
{
    HttpPtr http = connectToServer(m_lastError);
    if (!http)
        return std::nullopt;
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char *const kAttributes[] = {"printer-name",  "device-uri",
                                              "printer-make-and-model", "printer-state",
                                              "printer-is-accepting-jobs", "printer-state-message"};
    // An attribute that the server leaves out of its answer keeps the default of its OsQueueInfo
    // field.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(kAttributes)),
                  nullptr, kAttributes);
    IppPtr response(cupsDoRequest(http.get(), request, "/"));  // takes the request
    const ipp_status_t status = cupsLastError();
    // Tested before the general check below, which would take this status for a failure as well.
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return QList<OsQueueInfo>();  // a server without queues
    // Statuses up to IPP_STATUS_OK_CONFLICTING are successes, some with remarks; errors have
    // higher values.
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        m_lastError = cupsError();
        return std::nullopt;
    }
    QList<OsQueueInfo> queues;
    OsQueueInfo current;
    bool inPrinter = false;
    // Ends the printer being collected and resets the state for the next one. Calling it with
    // nothing collected adds nothing, so several separators in a row do no harm.
    auto flush = [&] {
        if (inPrinter && !current.name.isEmpty() && (!onlyName || current.name == *onlyName))
            queues.append(current);
        current = {};
        inPrinter = false;
    };
    for (ipp_attribute_t *attr = ippFirstAttribute(response.get()); attr; attr = ippNextAttribute(response.get())) {
        // The answer is one flat list in which a separator without a printer tag stands between
        // two printers. With printers A and B, the separator stores A, and B is stored by the
        // flush after the loop.
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
            flush();
            continue;
        }
        inPrinter = true;
        const char *name = ippGetName(attr);
        if (!name)
            continue;
        const QByteArray key(name);
        if (key == "printer-name")
            current.name = attributeText(attr);
        else if (key == "device-uri")
            current.deviceUri = attributeText(attr);
        else if (key == "printer-make-and-model")
            current.makeAndModel = attributeText(attr);
        else if (key == "printer-state")
            current.stopped = ippGetInteger(attr, 0) == IPP_PSTATE_STOPPED;
        else if (key == "printer-is-accepting-jobs")
            current.acceptingJobs = ippGetBoolean(attr, 0) != 0;
        else if (key == "printer-state-message")
            current.stateMessage = attributeText(attr);
    }
    // No separator follows the last printer, so it would be lost without this call.
    flush();
    return queues;
}

std::optional<QList<OsQueueInfo>> CupsPrintQueue::listQueues()
{
    return queryPrinters(std::nullopt);
}

std::optional<OsQueueInfo> CupsPrintQueue::findQueue(const QString &name)
{
    const auto found = queryPrinters(name);
    if (!found)
        return std::nullopt;
    // The query succeeded, so it left no error text for this case; it is set here.
    if (found->isEmpty()) {
        m_lastError = QStringLiteral("Druckerwarteschlange nicht gefunden");
        return std::nullopt;
    }
    return found->first();
}

// Creates the job, opens its document, sends the bytes and finishes, all on one connection. The
// result gets its job id only after the last step, so an id of 0 marks a failure at whichever step
// it came.
OsJobSubmission CupsPrintQueue::submitRawJob(const QString &queue, const QString &documentName,
                                             const QByteArray &bytes)
{
    OsJobSubmission result;
    HttpPtr http = connectToServer(m_lastError);
    if (!http)
        return result;
    // Kept in variables because the pointers passed to libcups must stay valid through all the
    // calls below.
    const QByteArray dest = queue.toUtf8();
    const QByteArray title = documentName.toUtf8();
    // libcups builds the printer URI from the name with every reserved
    // character percent-encoded.
    const int jobId = cupsCreateJob(http.get(), dest.constData(), title.constData(), 0, nullptr);
    if (jobId <= 0) {
        m_lastError = cupsError();
        return result;
    }
    // The error text is saved first because the cancel request would replace it. The returned copy
    // keeps bytesSent as it stood at the failure.
    auto fail = [&] {
        m_lastError = cupsError();
        cupsCancelJob2(http.get(), dest.constData(), jobId, 0);
        return result;
    };
    // The final 1 marks this as the job's last document, so the server need not wait for more.
    if (cupsStartDocument(http.get(), dest.constData(), jobId, title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE)
        return fail();
    // Set before the write, since a write that fails may already have sent a part.
    result.bytesSent = true;
    if (cupsWriteRequestData(http.get(), bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE)
        return fail();
    if (cupsFinishDocument(http.get(), dest.constData()) > IPP_STATUS_OK_CONFLICTING)
        return fail();
    result.jobId = jobId;
    return result;
}

// A failed connection counts as waiting, but a request that fails on an open connection counts as
// failed, which includes a job the server does not know.
OsJobState CupsPrintQueue::jobState(int jobId)
{
    HttpPtr http = connectToServer(m_lastError);
    if (!http)
        return OsJobState::Waiting;  // the server may answer again; the caller's limit decides
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = QByteArrayLiteral("ipp://localhost/jobs/") + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    IppPtr response(cupsDoRequest(http.get(), request, "/"));  // takes the request
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        m_lastError = cupsError();
        return OsJobState::Failed;
    }
    ipp_attribute_t *state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    // A missing attribute becomes 0, which matches no job state and so ends in the default branch,
    // as do stopped, cancelled and aborted jobs.
    switch (state ? ippGetInteger(state, 0) : 0) {
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_PROCESSING:
        return OsJobState::Waiting;
    case IPP_JSTATE_COMPLETED:
        return OsJobState::Completed;
    default:
        m_lastError = QStringLiteral("Druckauftrag %1 abgebrochen").arg(jobId);
        return OsJobState::Failed;
    }
}

bool CupsPrintQueue::cancelJob(const QString &queue, int jobId)
{
    HttpPtr http = connectToServer(m_lastError);
    if (!http)
        return false;
    // The final 0 asks for a plain cancel, without purging the job's record from the server.
    if (cupsCancelJob2(http.get(), queue.toUtf8().constData(), jobId, 0) > IPP_STATUS_OK_CONFLICTING) {
        m_lastError = cupsError();
        return false;
    }
    return true;
}

bool CupsPrintQueue::copyToDevice(const QString &filePath, const QString &devicePath)
{
    // The source is opened first, so an unreadable file leaves the device untouched.
    QFile source(filePath);
    if (!source.open(QIODevice::ReadOnly)) {
        m_lastError = source.errorString();
        return false;
    }
    // ExistingOnly: a missing device is an error, never a new file.
    QFile device(devicePath);
    if (!device.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        m_lastError = device.errorString();
        return false;
    }
    const QByteArray data = source.readAll();
    // Unbuffered, so a device error shows in this count and not at a later flush; a short write is
    // a failure too.
    if (device.write(data) != data.size()) {
        m_lastError = device.errorString();
        return false;
    }
    return true;
}

bool CupsPrintQueue::serverReachable()
{
    QString error;
    // The connection is a temporary that closes at once; no request is sent over it.
    return static_cast<bool>(connectToServer(error));
}

std::optional<QString> usbDevicePath(const QString &deviceUri)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.-]*:)?(?://)?(/dev/usb/lp[0-9]+)$"));
    const auto match = pattern.match(deviceUri.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

}  // namespace velquarin
