/*
 * Turns tickets, receipts, closing reports and drawer kicks into ESC/POS bytes and delivers them
 * to one network printer. The print methods build the bytes first and then hand them to deliver
 * with a Target that copies the address, port and model. There, jobs queue per printer through
 * turns kept in the shared PrinterHub, the availability cache decides whether to try, and the
 * model picks raw TCP or ePOS-Print. The logo is fetched and shrunk before its receipt joins that
 * queue, so a slow logo server does not hold up other jobs for the printer.
 */
#include "services/printing/printer_service.h"

#include "network/http_client.h"
#include "services/printing/escpos_builder.h"
#include "services/printing/printer_io.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QUrl>


#include <cmath>
#include <memory>

VQ_LOGGER(lcPrinter, "PrinterService")

namespace velquarin {

// The hub is kept as a plain pointer, so it must outlive the service and its running jobs. The
// model is used twice: its profile shapes the layout, and the model itself picks the transport in
// deliver.
PrinterService::PrinterService(PrinterHub &hub, QString ipAddress, int port, PrinterModel printerModel)
    : m_hub(&hub),
      m_ipAddress(std::move(ipAddress)),
      m_port(port),
      m_model(printerModel),
      m_profile(PrinterProfile::fromModel(printerModel))
{
}

QCoro::Task<bool> PrinterService::printKitchenReceipt(QList<ReceiptItem> items, QString staffName,
                                                      QString tableName, QDateTime time, QString title,
                                                      bool showTableName, std::function<void()> sending)
{
    const Target target{m_ipAddress, m_port, m_model, true, std::move(sending)};
    QByteArray bytes;
    try {
        qCInfo(lcPrinter).noquote() << "Printing kitchen/bar receipt:" << title;
        bytes = buildKitchenTicket(m_profile, KitchenTicket{std::move(items), std::move(staffName),
                                                            std::move(tableName), time, title, showTableName});
    } catch (const std::exception &e) {
        // A ticket that cannot be laid out ends here, before deliver: it takes no turn, leaves the
        // availability cache as it was and does not run `sending`.
        qCInfo(lcPrinter).noquote() << "❌ Kitchen receipt error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    co_return co_await deliver(*m_hub, target, std::move(bytes));
}

QCoro::Task<bool> PrinterService::printReceipt(CustomerReceipt receipt, std::function<void()> sending)
{
    // Target, profile and hub are taken as locals before the first co_await, so nothing after a
    // suspension reads the service's members. Keep it that way when adding steps, since callers
    // build a service per job.
    const Target target{m_ipAddress, m_port, m_model, true, std::move(sending)};
    const PrinterProfile profile = m_profile;
    PrinterHub &hub = *m_hub;
    try {
        qCInfo(lcPrinter).noquote() << QStringLiteral("Connecting to printer at %1:%2").arg(target.ipAddress).arg(target.port);
        QImage logo;
        // A failed load gives a null image rather than an exception, so the receipt goes on to
        // printing without its logo.
        if (receipt.logoUrl && !receipt.logoUrl->isEmpty())
            logo = co_await loadAndPrepareLogoImage(hub, *receipt.logoUrl);
        const QByteArray bytes = buildCustomerReceipt(profile, receipt, logo);
        const bool ok = co_await deliver(hub, target, bytes);
        if (ok)
            qCInfo(lcPrinter).noquote() << "✅ Receipt printed successfully";
        else
            qCInfo(lcPrinter).noquote() << "❌ Failed to print receipt";
        co_return ok;
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qCInfo(lcPrinter).noquote() << "❌ Print error:" << text;
        // These matches on the exception text are case-sensitive and only choose the hint that is
        // logged; the answer is false either way.
        if (text.contains(u"TimeoutException") || text.contains(u"timeout")) {
            qCInfo(lcPrinter).noquote() << "⏱️ Timeout: Drucker nicht erreichbar nach 8s";
            qCInfo(lcPrinter).noquote()
                << QStringLiteral("💡 Tipp: Prüfen Sie Netzwerkverbindung und Drucker-IP (%1)").arg(target.ipAddress);
        } else if (text.contains(u"SocketException") || text.contains(u"Connection refused")) {
            qCInfo(lcPrinter).noquote() << "🔌 Verbindungsfehler: Drucker antwortet nicht";
            qCInfo(lcPrinter).noquote() << "💡 Tipp: Ist der Drucker eingeschaltet und im Netzwerk?";
        }
    }
    co_return false;
}

// Works like the kitchen ticket: a layout error answers false before the job takes a turn, and
// `sending` then does not run.
QCoro::Task<bool> PrinterService::printClosingReceipt(ClosingReport report, std::function<void()> sending)
{
    const Target target{m_ipAddress, m_port, m_model, true, std::move(sending)};
    QByteArray bytes;
    try {
        bytes = buildClosingReport(m_profile, report, ClosingMoneyStyle::network());
    } catch (const std::exception &e) {
        qCInfo(lcPrinter).noquote() << "❌ Closing receipt error:" << QString::fromUtf8(e.what());
        co_return false;
    }
    co_return co_await deliver(*m_hub, target, std::move(bytes));
}

QCoro::Task<bool> PrinterService::printTextLines(QStringList lines)
{
    // Without a callback here; `confirm` keeps its default of true, so the printer's status counts
    // as it does for the other documents.
    const Target target{m_ipAddress, m_port, m_model};
    QByteArray bytes = buildTextLinesReceipt(m_profile, lines, ReceiptVariant::Network);
    co_return co_await deliver(*m_hub, target, std::move(bytes));
}

QCoro::Task<bool> PrinterService::openCashDrawer(int pin, std::function<void()> sending)
{
    // Built before the co_await: g++ 12 mishandles temporaries inside one.
    // The kick is no document: a drawer opens on a printer out of paper.
    const Target target{m_ipAddress, m_port, m_model, false, std::move(sending)};
    QByteArray kick = buildCashDrawerKick(pin);
    const bool ok = co_await deliver(*m_hub, target, std::move(kick));
    qCInfo(lcPrinter).noquote() << QStringLiteral("Kassenlade: %1 (Pin %2)").arg(ok ? u"✅ geöffnet" : u"❌ Fehler").arg(pin);
    co_return ok;
}

QCoro::Task<bool> PrinterService::sendToPrinter(QByteArray bytes)
{
    // Not a coroutine itself: it passes on deliver's task, whose by-value parameters hold the
    // target and bytes, so the service need not live until the job ends.
    return deliver(*m_hub, Target{m_ipAddress, m_port, m_model, false}, std::move(bytes));
}

namespace {
// Deleter that finishes a turn instead of deleting it, so each early return or exception in
// deliver still lets the next job go on.
struct TurnFinisher {
    void operator()(PrintTurn *turn) const { turn->finish(); }
};
}  // namespace

QCoro::Task<bool> PrinterService::deliver(PrinterHub &hub, Target target, QByteArray bytes)
{
    if (hub.stopped())
        co_return false;
    // The key decides which jobs wait for each other. Port 9100 and port 9101 at one address give
    // two TCP queues, while a TM-T88VII has one queue per address whatever its port.
    const bool epos = target.model == PrinterModel::TmT88VII;
    const QString queueKey = epos ? QStringLiteral("epos:") + target.ipAddress
                                  : target.ipAddress + u':' + QString::number(target.port);
    // Reading the old tail and setting the new one must stay free of a co_await in between;
    // otherwise two jobs could both wait for the same predecessor and then print at the same time.
    const QPointer<PrintTurn> previous = hub.queueTail(queueKey);
    std::unique_ptr<PrintTurn, TurnFinisher> turn(new PrintTurn);
    hub.setQueueTail(queueKey, turn.get());
    // A turn already done will not signal again, so waiting for it could hang the job. The
    // QPointer covers a predecessor that has been destroyed.
    if (previous && !previous->done) {
        JobWake wake(hub);
        QObject::connect(previous.data(), &PrintTurn::finished, &wake, &JobWake::poke);
        co_await wake;
        // The wake comes from the predecessor finishing or from the hub stopping its jobs, so the
        // cause has to be checked before anything is sent.
        if (hub.stopped()) {
            hub.leaveQueue(queueKey, turn.get());
            co_return false;
        }
    }

    bool ok = false;
    PrinterAvailabilityCache &cache = hub.availability();
    // Kitchen and bar printers may share an address on different ports: one
    // that is down must not silence the other. (ePOS-Print has no port.)
    const QString printerKey = epos ? target.ipAddress : queueKey;
    // A skipped job answers false without running `sending` and without calling markAvailability,
    // so skipping does not count as a new failure. It still holds its turn and gives it up at the
    // end.
    if (!cache.shouldAttemptPrint(printerKey)) {
        qCInfo(lcPrinter).noquote() << "⚠️ Skipping print - recent failure cached";
    } else {
        const auto timeout = cache.effectiveTimeout(printerKey);
        if (epos) {
            qCInfo(lcPrinter).noquote() << "🖨️ TM-T88VII detected → using ePOS-Print (HTTP)";
            // ePOS-Print gets no callback parameter, so `sending` runs just before the request;
            // the TCP path passes it on to the transport.
            if (target.sending)
                target.sending();
            ok = co_await sendToPrinterViaEposPrintHttps(hub, target.ipAddress, bytes, timeout);
        } else {
            // The next job to this printer waits for this one's connection
            // to close; whoever waits for this job does not.
            PrintTurn *const closing = turn.release();
            // After release() the turn belongs to this callback, and later jobs with this key stay
            // waiting until it has run. It runs independently of this coroutine, so it captures
            // the key by value and relies on the hub still existing when the connection closes.
            std::function<void()> closed = [&hub, queueKey, closing] {
                hub.leaveQueue(queueKey, closing);
                closing->finish();
            };
            ok = co_await sendToPrinterViaTcp(hub, target.ipAddress, target.port, bytes, timeout, target.confirm,
                                              std::move(closed), target.sending);
        }
        // A job cut short by a stopping hub says nothing about the printer, so its result is not
        // recorded.
        if (hub.stopped())
            co_return false;
        cache.markAvailability(printerKey, ok);
    }
    // Still set for ePOS and skipped jobs; for TCP the callback does this work. The turn leaves
    // the queue first and is finished when the locals are destroyed on return.
    if (turn)
        hub.leaveQueue(queueKey, turn.get());
    co_return ok;
}

QImage prepareLogoImage(const QImage &image)
{
    constexpr int kMaxWidth = 384;
    QImage source = image.convertToFormat(QImage::Format_ARGB32);
    if (source.width() > kMaxWidth) {
        // A 1000x500 image becomes 384x192, as 500 * 384 / 1000 = 192. A very flat one, such as
        // 2000x1, would round to height 0 and is held at 1.
        const int height = std::max(1, static_cast<int>(std::lround(double(source.height()) * kMaxWidth / source.width())));
        QImage scaled(kMaxWidth, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            // Maps each target row and column back by integer division: with 500 source rows and
            // 192 target rows, row 191 reads source row 497. The result stays below the source
            // size, and qint64 keeps the product from overflowing. Reading pixels as QRgb relies
            // on the ARGB32 conversion above.
            const auto *src = reinterpret_cast<const QRgb *>(
                source.constScanLine(static_cast<int>(qint64(y) * source.height() / height)));
            auto *dst = reinterpret_cast<QRgb *>(scaled.scanLine(y));
            for (int x = 0; x < kMaxWidth; ++x)
                dst[x] = src[qint64(x) * source.width() / kMaxWidth];
        }
        source = scaled;
    }
    return printerGreyscale(source);
}

namespace {

struct Fetch {
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    bool done = false;
};

// Started without being awaited, so it may outlive its caller. That is why the result is shared,
// the waiter is a QPointer, and exceptions are stored instead of thrown.
QCoro::Task<void> runFetch(QNetworkAccessManager &network, QUrl url, std::chrono::milliseconds limit,
                           std::shared_ptr<Fetch> fetch, QPointer<JobWake> waiting)
{
    try {
        HttpClient client(network, HttpLimits{limit, limit});
        HttpRequest request;
        request.url = url;
        fetch->response = co_await client.send(std::move(request));
    } catch (...) {
        fetch->error = std::current_exception();
    }
    // Must be set before the poke, because the woken waiter reads it to tell an answer from a
    // timeout.
    fetch->done = true;
    if (waiting)
        waiting->poke();
}

// One GET within `limit` (none when it did not answer in time). The wait
// is a print job's: a hub that stops its jobs ends it at once.
QCoro::Task<std::optional<HttpResponse>> fetchWithin(PrinterHub &hub, QUrl url, std::chrono::milliseconds limit)
{
    auto fetch = std::make_shared<Fetch>();
    JobWake wake(hub);
    runFetch(hub.network(), url, limit, fetch, QPointer<JobWake>(&wake));
    // A QCoro task starts running at the call, so the fetch may already be done here; its poke
    // would then have come before the wait.
    if (!fetch->done && !hub.stopped()) {
        wake.wakeIn(limit);
        co_await wake;
    }
    if (!fetch->done)
        co_return std::nullopt;
    // Hands the stored failure to the caller, where the logo loader logs it and goes on without an
    // image.
    if (fetch->error)
        std::rethrow_exception(fetch->error);
    co_return fetch->response;
}

}  // namespace

QCoro::Task<QImage> loadAndPrepareLogoImage(PrinterHub &hub, QString logoUrl)
{
    try {
        QByteArray data;
        if (logoUrl == u"dev") {
            const QString asset = QStringLiteral(":/assets/bon-logo.png");
            qCInfo(lcPrinter).noquote() << "Loading logo from local asset (DEV mode)";
            qCInfo(lcPrinter).noquote() << "Platform: native build (not web)";
            qCInfo(lcPrinter).noquote() << "Source: app asset bundle" << asset;
            QFile file(asset);
            if (!file.open(QIODevice::ReadOnly)) {
                qCInfo(lcPrinter).noquote() << "❌ Failed to load local asset:" << file.errorString();
                co_return QImage();
            }
            data = file.readAll();
            qCInfo(lcPrinter).noquote() << QStringLiteral("✅ Asset loaded successfully, %1 bytes").arg(data.size());
        } else {
            qCInfo(lcPrinter).noquote() << "Loading logo from URL:" << logoUrl;
            const QUrl url(logoUrl);
            // An address without a scheme, such as "logo.png", is turned away here as well.
            if (url.scheme() != u"http" && url.scheme() != u"https") {
                qCInfo(lcPrinter).noquote() << "Error loading/processing logo: keine HTTP-Adresse";
                co_return QImage();
            }
            const auto limit = hub.settings().logoTimeLimit;
            const std::optional<HttpResponse> response = co_await fetchWithin(hub, url, limit);
            // Empty when the limit passed and also when the hub stopped during the wait.
            if (!response) {
                qCInfo(lcPrinter).noquote()
                    << QStringLiteral("Error loading/processing logo: Zeitüberschreitung nach %1 ms").arg(limit.count());
                co_return QImage();
            }
            if (response->status != 200) {
                qCInfo(lcPrinter).noquote() << "Failed to load logo: HTTP" << response->status;
                co_return QImage();
            }
            data = response->body;
        }
        const QImage decoded = QImage::fromData(data);
        if (decoded.isNull()) {
            qCInfo(lcPrinter).noquote() << "Failed to decode logo image";
            co_return QImage();
        }
        QImage prepared = prepareLogoImage(decoded);
        qCInfo(lcPrinter).noquote() << QStringLiteral("Logo prepared: %1x%2").arg(prepared.width()).arg(prepared.height());
        co_return prepared;
    } catch (const ApiError &e) {
        qCInfo(lcPrinter).noquote() << "Error loading/processing logo:" << e.message();
    } catch (const std::exception &e) {
        qCInfo(lcPrinter).noquote() << "Error loading/processing logo:" << QString::fromUtf8(e.what());
    }
    co_return QImage();
}

}  // namespace velquarin

