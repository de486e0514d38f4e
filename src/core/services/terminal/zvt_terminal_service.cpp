#include "services/terminal/zvt_terminal_service.h"

#include "config/build_config.h"
#include "models/terminal_identity.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "services/terminal/terminal_journal.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>


#include <limits>
#include <utility>

VQ_LOGGER(lcZvtTerminal, "ZvtTerminal")

namespace velquarin {

using std::chrono::milliseconds;

QString defaultZvtTerminalPassword() { return QString::fromLatin1(build::kDefaultTerminalPassword); }

ZvtSettings ZvtSettings::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ZvtSettings"));
    ZvtSettings s;
    s.isActive = r.boolOr(QStringLiteral("isActive"), false);
    s.host = r.stringOr(QStringLiteral("host"));
    // A JSON number with its fraction cut off.
    if (const auto port = r.optDouble(QStringLiteral("port")))
        s.port = static_cast<int>(qBound(double(std::numeric_limits<int>::min()), *port,
                                         double(std::numeric_limits<int>::max())));
    s.password = r.stringOr(QStringLiteral("password"), defaultZvtTerminalPassword());
    for (const char *key : {"vendor", "currency", "mode"})
        r.optString(QLatin1String(key));  // must be texts when present; not used
    return s;
}

namespace {

ZvtSettingsSnapshot classify(const std::optional<ZvtSettings> &settings)
{
    if (!settings || !settings->hasEndpoint())
        return {ZvtSettingsStatus::notConfigured, settings};
    return {settings->isActive ? ZvtSettingsStatus::active : ZvtSettingsStatus::inactive, settings};
}

bool usable(const std::optional<ZvtSettings> &settings)
{
    return settings && settings->isActive && settings->hasEndpoint();
}

// The result-code text and the terminal's own text, as far as there are any.
QString failureDetail(std::optional<int> code, const std::optional<ZvtStatusInformation> &info)
{
    QStringList parts;
    if (code)
        parts.append(zvtErrorText(*code));
    if (info && info->additionalText && !info->additionalText->isEmpty())
        parts.append(*info->additionalText);
    return parts.join(QStringLiteral(" — "));
}

QString hexByte(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')); }

const QString kUnreadable = QStringLiteral("Zahlungsergebnis vom Terminal nicht lesbar – bitte am Terminal prüfen");
const QString kAmountUnreadable =
    QStringLiteral("Zahlung genehmigt, aber der Betrag ist nicht lesbar – bitte den Betrag vom Terminal-Beleg eingeben");
const QString kReceiptAndAmountUnreadable =
    QStringLiteral("Zahlung genehmigt, aber Beleg-Nr. und Betrag sind nicht lesbar – bitte beide vom Terminal-Beleg "
                   "eingeben");
const QString kReversalUnconfirmed = QStringLiteral("Storno nicht bestätigt – bitte am Terminal prüfen");

}  // namespace

ZvtTerminalService::ZvtTerminalService(ApiClient &api, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_options(std::move(options)), m_settings(m_options.fixedSettings)
{
}

ZvtTerminalService::ZvtTerminalService(ApiClient &api, QObject *parent) : ZvtTerminalService(api, Options{}, parent) {}

ZvtTerminalService::~ZvtTerminalService() { dropLink(); }

std::unique_ptr<ZvtTerminalService> ZvtTerminalService::globalPayments(ApiClient &api)
{
    return std::make_unique<ZvtTerminalService>(
        api, Options{QStringLiteral("zvt-global"), QStringLiteral("Global Payments (ZVT)"),
                     QStringLiteral("/api/zvt/settings?vendor=global-payments"), std::nullopt});
}

std::unique_ptr<ZvtTerminalService> ZvtTerminalService::hobex(ApiClient &api)
{
    return std::make_unique<ZvtTerminalService>(
        api, Options{QStringLiteral("zvt-hobex"), QStringLiteral("hobex (ZVT)"),
                     QStringLiteral("/api/zvt/settings?vendor=hobex"), std::nullopt});
}

std::unique_ptr<ZvtTerminalService> ZvtTerminalService::forTerminal(ApiClient &api, const QString &terminalId,
                                                                    const QString &name, const QString &host,
                                                                    int port, const QString &password)
{
    return std::make_unique<ZvtTerminalService>(
        api, Options{terminalId, name, QStringLiteral("/api/zvt/settings"), ZvtSettings{true, host, port, password}});
}

QCoro::Task<bool> ZvtTerminalService::isSupported() { co_return true; }

QCoro::Task<ZvtSettingsSnapshot> ZvtTerminalService::loadSettingsSnapshot(bool forceRefresh)
{
    if (m_options.fixedSettings)
        co_return classify(m_options.fixedSettings);
    if (m_settings && !forceRefresh)
        co_return classify(m_settings);

    QPointer<ZvtTerminalService> self(this);
    const QString path = m_options.settingsPath.section(u'?', 0, 0);
    QueryParameters query;
    for (const auto &item : QUrlQuery(m_options.settingsPath.section(u'?', 1)).queryItems(QUrl::FullyDecoded))
        query.append(item);
    try {
        const HttpResponse response = co_await m_api.get(path, query);
        if (!self)
            co_return ZvtSettingsSnapshot{};
        const std::optional<QJsonObject> answer = ApiClient::okObject(response);
        if (!answer)
            co_return ZvtSettingsSnapshot{};
        m_settings = ZvtSettings::fromJson(*answer);
        co_return classify(m_settings);
    } catch (...) {
        qCInfo(lcZvtTerminal).noquote() << "Failed to load settings: " + errorText(std::current_exception());
    }
    co_return ZvtSettingsSnapshot{};
}

QCoro::Task<std::optional<ZvtSettings>> ZvtTerminalService::loadSettings(bool forceRefresh)
{
    const ZvtSettingsSnapshot snapshot = co_await loadSettingsSnapshot(forceRefresh);
    co_return snapshot.settings;
}

QCoro::Task<bool> ZvtTerminalService::isConfigured()
{
    if (usable(m_settings))
        co_return true;
    const std::optional<ZvtSettings> settings = co_await loadSettings(true);
    co_return usable(settings);
}

QCoro::Task<bool> ZvtTerminalService::initialize()
{
    QPointer<ZvtTerminalService> self(this);
    if (m_registering) {
        // Dropping the link of a registration under way and starting again
        // would cost the whole registration a second time. One that has not
        // ended within its own limits is given up.
        const ZvtSocket::Limits &l = m_limits.socket;
        const std::chrono::milliseconds registrationLimit = l.connect + l.exchange + l.drainCap;
        co_await nextSignal(this, &ZvtTerminalService::registrationFinished, registrationLimit);
        if (!self)
            co_return false;
    }
    // A link the terminal has closed since is no link: register anew.
    if (m_ready && m_socket && m_socket->isConnected())
        co_return true;
    m_registering = true;
    const bool ready = co_await registerLink();
    if (self) {
        m_registering = false;
        emit registrationFinished();
    }
    co_return ready;
}

QCoro::Task<bool> ZvtTerminalService::registerLink()
{
    QPointer<ZvtTerminalService> self(this);
    const std::optional<ZvtSettings> settings = co_await loadSettings();
    if (!self || !usable(settings))
        co_return false;

    dropLink();
    auto socket = std::make_shared<ZvtSocket>(settings->host, settings->port, m_limits.socket);
    m_socket = socket;
    try {
        co_await socket->connect();
        const ZvtFrame registration = buildRegistration(settings->password);
        const std::optional<ZvtFrame> ack = co_await socket->exchange(registration);
        if (!self)
            co_return false;
        if (!ack || !ack->isAck()) {
            const QString what = ack ? QStringLiteral("%1 %2").arg(ack->classByte, 0, 16).arg(ack->instrByte, 0, 16)
                                     : QStringLiteral("timeout");
            qCInfo(lcZvtTerminal).noquote() << "Registration not acknowledged (ack: " + what + ")";
            if (m_socket == socket)
                dropLink();
            co_return false;
        }
        // The terminal answered on this link: its peer is where the till
        // reached it, what its receipt numbers are noted and compared under.
        m_reached = socket->peerEndpoint();
        // An approval among what the terminal still sends belongs to a sale
        // that ended without its answer: acknowledged (the terminal counts
        // it), it is held as unclear for that sale, never dropped.
        QPointer<ZvtTerminalService> service(this);
        ZvtSocket::StatusHook onStatus = [service](const ZvtStatusInformation &info) {
            if (!service || info.resultCode != 0)
                return;
            qCWarning(lcZvtTerminal).noquote()
                << QStringLiteral("⚠️ Approval received while draining after the registration (receipt %1)")
                       .arg(info.receiptNumber ? QString::number(*info.receiptNumber) : QStringLiteral("?"));
            service->m_strayApproval = info;
            service->noteIssued(info);
            if (service->m_unfinishedSale) {
                const ZvtSocket::StatusHook owner = std::exchange(service->m_unfinishedSale, {});
                owner(info);
            }
        };
        const QList<ZvtFrame> drained = co_await socket->drainPendingFrames(onStatus);
        if (!self)
            co_return false;
        if (!drained.isEmpty())
            qCInfo(lcZvtTerminal).noquote() << QStringLiteral("Drained %1 frame(s) after registration").arg(drained.size());
        if (m_socket != socket || !socket->isConnected()) {
            qCInfo(lcZvtTerminal) << "initialize() failed: the terminal closed the link after the registration";
            if (m_socket == socket)
                dropLink();
            co_return false;
        }
        m_ready = true;
        co_return true;
    } catch (...) {
        qCInfo(lcZvtTerminal).noquote() << "initialize() failed: " + errorText(std::current_exception());
    }
    if (self && m_socket == socket)
        dropLink();
    co_return false;
}

QCoro::Task<std::optional<PaymentTerminalResult>> ZvtTerminalService::ensureReady()
{
    QPointer<ZvtTerminalService> self(this);
    const bool configured = co_await isConfigured();
    if (!self)
        co_return PaymentTerminalResult::failed(QStringLiteral("Terminal nicht mehr verfügbar"));
    if (!configured)
        co_return PaymentTerminalResult::notConfigured(displayName() + QStringLiteral(" ist nicht konfiguriert (Host/Port fehlt)"));
    const bool initialized = co_await initialize();
    if (!self)
        co_return PaymentTerminalResult::failed(QStringLiteral("Terminal nicht mehr verfügbar"));
    if (!initialized)
        co_return PaymentTerminalResult::notConfigured(displayName() + QStringLiteral(" Bridge konnte nicht initialisiert werden"));
    co_return std::nullopt;
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::command(FrameBuilder build, milliseconds limit)
{
    Run plain;
    co_return co_await command(std::move(build), limit, std::move(plain));
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::command(FrameBuilder build, milliseconds limit, Run run)
{
    // One command at a time: a second one while the terminal works (a double
    // tap) must not start a second charge.
    if (m_busy)
        co_return PaymentTerminalResult::failed(displayName() +
                                                QStringLiteral(" ist beschäftigt – bitte den laufenden Vorgang abwarten"));
    m_busy = true;
    QPointer<ZvtTerminalService> self(this);
    std::optional<PaymentTerminalResult> result = co_await ensureReady();
    if (!self)
        co_return result.value_or(PaymentTerminalResult::failed(QStringLiteral("Terminal nicht mehr verfügbar")));
    if (!result) {
        std::optional<ZvtFrame> frame;
        try {
            frame = build(m_settings ? m_settings->password : defaultZvtTerminalPassword());
        } catch (const ZvtFormatError &e) {
            result = PaymentTerminalResult::failed(displayName() + QStringLiteral(" Fehler: ") + QString::fromUtf8(e.what()));
        }
        if (frame && m_strayApproval) {
            // Another sale's approval came up at the registration: the
            // waiter looks at the terminal before anything else is sent.
            const ZvtStatusInformation stray = *std::exchange(m_strayApproval, std::nullopt);
            QString what;
            if (stray.amountCents)
                what += QStringLiteral(" über %1 €").arg(formatAmount(*stray.amountCents / 100.0));
            if (stray.receiptNumber)
                what += QStringLiteral(" (Beleg-Nr. %1)").arg(*stray.receiptNumber);
            result = PaymentTerminalResult::failed(
                displayName() + QStringLiteral(" hat eine frühere Zahlung%1 als genehmigt gemeldet – bitte am Terminal "
                                               "prüfen. Es wurde nichts Neues gesendet.")
                                    .arg(what));
            frame.reset();
        }
        if (frame) {
            result = co_await runCommand(*frame, limit, std::move(run));
            if (!self)
                co_return *result;
        }
    }
    m_busy = false;
    co_return *result;
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::runCommand(ZvtFrame frame, milliseconds limit, Run run)
{
    QPointer<ZvtTerminalService> self(this);
    const std::shared_ptr<ZvtSocket> socket = m_socket;
    const QString name = displayName();
    try {
        if (!socket)
            throw ZvtStateError("ZvtSocket not connected");
        const ZvtTransactionOutcome outcome = co_await socket->runTransactionFull(frame, limit, run.beforeStatusAck);
        if (self && run.sale) {
            // A sale without an end of its own may still be approved later.
            const bool ended = outcome.finalFrame || (outcome.statusInformation && outcome.statusInformationAcknowledged);
            m_unfinishedSale = ended ? ZvtSocket::StatusHook{} : run.beforeStatusAck;
        }
        // What the terminal did is reported even when this service has
        // been replaced meanwhile: an approval must reach its caller.
        const PaymentTerminalResult result = outcomeResult(name, outcome, run.sale, run.saleCents, run.needsCompletion);
        if (self && outcome.statusInformation)
            noteIssued(*outcome.statusInformation);
        if (self && !run.enquiry) {
            m_lastReceiptLines = outcome.receiptLines;
            keepLastReceipt();
            if (result.isSuccess() && outcome.statusInformation)
                m_lastStatusInformation = outcome.statusInformation;
        }
        if (self) {
            // A run without an end of its own leaves the link in an unknown
            // state: whatever still comes on it belongs to this run, never
            // to the next command.
            const bool completed = outcome.finalFrame && !(run.needsCompletion && outcome.finalFrame->isAck());
            if (!completed && m_socket == socket)
                dropLink();
        }
        co_return result;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (self && m_socket == socket)
            dropLink();
        co_return PaymentTerminalResult::failed(name + QStringLiteral(" Fehler: ") + error);
    }
}

PaymentTerminalResult ZvtTerminalService::outcomeResult(const QString &displayName,
                                                        const ZvtTransactionOutcome &outcome, bool sale,
                                                        std::optional<qint64> saleCents, bool needsCompletion)
{
    const std::optional<ZvtStatusInformation> &info = outcome.statusInformation;
    if (info && !info->readWhole())
        qCWarning(lcZvtTerminal).noquote()
            << (info->malformed ? QStringLiteral("Status information malformed; fields behind it not read")
                                : QStringLiteral("Status information read up to the unknown tag %1; fields behind it not read")
                                      .arg(hexByte(*info->unreadTag)));

    QJsonObject raw;
    if (info)
        raw.insert(QStringLiteral("statusInformation"), info->toJson());
    if (!outcome.receiptLines.isEmpty())
        raw.insert(QStringLiteral("receiptLines"), QJsonArray::fromStringList(outcome.receiptLines));
    auto transactionCode = [&info]() -> std::optional<QString> {
        if (info && info->receiptNumber)
            return QString::number(*info->receiptNumber);
        return std::nullopt;
    };

    // A sale the terminal may have charged while the till cannot say so for
    // sure: the waiter looks at the terminal and books it with the
    // terminal's data (kept in `raw`), reverses it, or marks it as not
    // charged. Never booked, never forgotten on the till's own judgement.
    auto unclear = [&raw](const QString &message) {
        raw.insert(QStringLiteral("outcomeUnknown"), true);
        return PaymentTerminalResult::failed(message, raw);
    };

    if (!outcome.finalFrame) {
        if (info && info->resultCode == 0 && outcome.statusInformationAcknowledged) {
            qCWarning(lcZvtTerminal).noquote()
                << QStringLiteral("⚠️ Approval received and acknowledged, but the %1 before the completion (receipt %2)")
                       .arg(outcome.linkLost ? QStringLiteral("link broke") : QStringLiteral("time limit ran out"),
                            transactionCode().value_or(QStringLiteral("?")));
            raw.insert(QStringLiteral("completion"),
                       outcome.linkLost ? QStringLiteral("link-lost") : QStringLiteral("timeout"));
            // Without its completion the terminal may not have counted the
            // transaction: a sale is only known to be charged, a reversal
            // only known to be carried out, once it completed.
            if (sale)
                return unclear(QStringLiteral("Zahlung genehmigt, aber vom Terminal nicht abgeschlossen – bitte am "
                                              "Terminal prüfen"));
            if (needsCompletion)
                return unclear(kReversalUnconfirmed);
            return PaymentTerminalResult::success(raw, transactionCode());
        }
        // A status information whose result code the walk never reached,
        // acknowledged and never completed: approved or refused, the till
        // cannot say.
        if (needsCompletion && info && !info->resultCode && outcome.statusInformationAcknowledged) {
            qCWarning(lcZvtTerminal).noquote() << "Status information without a readable result code, and no completion";
            return unclear(sale ? kUnreadable : kReversalUnconfirmed);
        }
        if (outcome.linkLost)
            return PaymentTerminalResult::failed(
                QStringLiteral("Verbindung zum Terminal unterbrochen – bitte Zahlungsstatus am Terminal prüfen"));
        return PaymentTerminalResult::failed(QStringLiteral("Keine Antwort vom %1 erhalten (Timeout)").arg(displayName));
    }

    const ZvtFrame &final = *outcome.finalFrame;
    if (final.classByte == 0x84) {
        const int code = final.instrByte;
        QString text = QStringLiteral("%1 hat den Befehl abgelehnt (84 %2").arg(displayName, hexByte(code));
        if (code != 0)
            text += QStringLiteral(": ") + zvtErrorText(code);
        return PaymentTerminalResult::failed(text + u')', QJsonObject{{QStringLiteral("nackCode"), code}});
    }
    if (final.is(0x06, 0x1E)) {
        std::optional<int> code;
        if (!final.data.isEmpty())
            code = static_cast<quint8>(final.data.at(0));
        else if (info && info->resultCode)
            code = info->resultCode;
        const QString detail = failureDetail(code, info);
        if (!code || *code == 0x6C)
            return PaymentTerminalResult::cancelled(detail.isEmpty()
                                                        ? QStringLiteral("Zahlung am Terminal abgebrochen")
                                                        : QStringLiteral("Zahlung am Terminal abgebrochen: ") + detail);
        QJsonObject abortRaw{{QStringLiteral("abortCode"), *code}};
        if (info)
            abortRaw.insert(QStringLiteral("statusInformation"), info->toJson());
        return PaymentTerminalResult::failed(QStringLiteral("Zahlung abgelehnt: ") + detail, abortRaw);
    }
    if (final.is(0x06, 0x0F) || final.isAck()) {
        // Whether the terminal's own end came: only then is a receipt
        // number it reported offered for the booking.
        if (final.is(0x06, 0x0F))
            raw.insert(QStringLiteral("completed"), true);
        // A status information the till could not read whole says nothing
        // sure about the money: neither an approval nor a refusal.
        if (sale && info && info->malformed) {
            qCWarning(lcZvtTerminal).noquote() << "Sale completed after a malformed status information";
            return unclear(kUnreadable);
        }
        // A completion after a status information with a result code other
        // than 0 closes a refused transaction, not an approved one.
        if (info && info->resultCode && *info->resultCode != 0) {
            QJsonObject refusedRaw{{QStringLiteral("resultCode"), *info->resultCode},
                                   {QStringLiteral("statusInformation"), info->toJson()}};
            return PaymentTerminalResult::failed(QStringLiteral("Zahlung abgelehnt: ") + failureDetail(info->resultCode, info),
                                                 refusedRaw);
        }
        // The walk stopped at a tag nothing defines with bytes behind it:
        // they may name another amount, so the amount read before says
        // nothing sure. Held; only the amount typed off the slip books it
        // (the kept record names no amount).
        if (sale && info && info->resultCode == 0 && info->amountUnreadable()) {
            qCWarning(lcZvtTerminal).noquote() << "Sale approved, but its status information was not read to its end";
            return unclear(info->receiptNumber ? kAmountUnreadable : kReceiptAndAmountUnreadable);
        }
        // The walk stopped at a tag nothing defines before the result code,
        // the amount or the receipt number was read: a reversal is not known
        // to be done (a sale without any of them is held below).
        if (!sale && needsCompletion && info && info->unreadTag &&
            (!info->resultCode || !info->amountCents || !info->receiptNumber)) {
            qCWarning(lcZvtTerminal).noquote() << "Reversal status information read only in part; the outcome is not known";
            return unclear(kReversalUnconfirmed);
        }
        // A sale is approved by its result code 00 alone: a completion after
        // a status information whose result code was never read (a field
        // the walk could not step over) says nothing about the money.
        if (sale && !(info && info->resultCode == 0)) {
            qCWarning(lcZvtTerminal).noquote() << "Sale completed without a readable result code";
            return unclear(kUnreadable);
        }
        // An 80 00 where the completion belongs is no completion: the
        // terminal may have given up on the transaction (it never got the
        // till's acknowledgement) and counted nothing.
        if (needsCompletion && final.isAck()) {
            qCWarning(lcZvtTerminal).noquote() << "Transaction ended by 80 00 instead of its completion 06 0F";
            if (sale)
                return unclear(QStringLiteral("Zahlung genehmigt, aber vom Terminal nicht abgeschlossen – bitte am "
                                              "Terminal prüfen"));
            return unclear(kReversalUnconfirmed);
        }
        raw.insert(QStringLiteral("controlField"), final.isAck() ? QStringLiteral("80 00") : QStringLiteral("06 0F"));
        raw.insert(QStringLiteral("payloadBytes"), final.data.size());
        if (sale) {
            // The booking's transaction code is the receipt number: the
            // waiter types it from the terminal's slip.
            if (!info->receiptNumber) {
                qCWarning(lcZvtTerminal).noquote() << "Sale approved without a receipt number";
                return unclear(QStringLiteral("Zahlung genehmigt, aber ohne Beleg-Nr. – bitte die Beleg-Nr. vom "
                                              "Terminalbeleg eingeben"));
            }
            // The amount is what the approval is for: without it the
            // till cannot say what was charged.
            if (!info->amountCents) {
                qCWarning(lcZvtTerminal).noquote() << "Sale approved without an amount";
                return unclear(QStringLiteral("Zahlung genehmigt, aber ohne Betrag – bitte am Terminal prüfen"));
            }
            if (saleCents && *info->amountCents != *saleCents) {
                qCWarning(lcZvtTerminal).noquote()
                    << QStringLiteral("Sale approved for %1 cents, asked %2").arg(*info->amountCents).arg(*saleCents);
                return unclear(QStringLiteral("Terminal meldet %1 € statt %2 € – bitte am Terminal prüfen")
                                   .arg(formatAmount(*info->amountCents / 100.0), formatAmount(*saleCents / 100.0)));
            }
        }
        return PaymentTerminalResult::success(raw, transactionCode());
    }
    return PaymentTerminalResult::failed(QStringLiteral("Unerwartete Terminal-Antwort: ") + final.controlField());
}

void ZvtTerminalService::dropLink()
{
    if (m_socket)
        m_socket->dispose();
    m_socket.reset();
    m_ready = false;
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::startSale(PaymentRequest request)
{
    const qint64 cents = request.amountCents();
    FrameBuilder build = [cents](const QString &) { return buildAuthorisationSale(cents); };
    Run run;
    run.sale = true;
    run.needsCompletion = true;
    run.saleCents = cents;
    if (request.onApproved) {
        // The caller keeps the approval before the terminal learns that the
        // till has it: a till that dies right after still knows the charge.
        // A record whose result code could not be read is kept as well: it
        // may be an approval, and the hold then knows it could not read it.
        // Only a refusal (a result code other than 00) is no approval. The
        // record is kept as read: an amount it does not name (cut, unread,
        // or named twice) stays absent, never filled in from the request.
        run.beforeStatusAck = [hook = request.onApproved](const ZvtStatusInformation &info) {
            if (info.resultCode && *info.resultCode != 0)
                return;
            hook(info.toJson());
        };
    }
    QPointer<ZvtTerminalService> self(this);
    PaymentTerminalResult result = co_await command(std::move(build), m_limits.sale, std::move(run));
    if (self && result.isSuccess() && result.transactionCode())
        m_lastSaleReceipt = result.transactionCode()->toInt();
    co_return result;
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::refund(qint64 amountCents)
{
    FrameBuilder build = [amountCents](const QString &password) { return buildRefund(amountCents, password); };
    co_return co_await command(std::move(build), m_limits.refund);
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::reversal(int receiptNumber, ZvtSocket::StatusHook beforeStatusAck)
{
    FrameBuilder build = [receiptNumber](const QString &password) { return buildReversal(password, receiptNumber); };
    QPointer<ZvtTerminalService> self(this);
    Run run;
    run.needsCompletion = true;
    run.beforeStatusAck = std::move(beforeStatusAck);
    PaymentTerminalResult result = co_await command(std::move(build), m_limits.reversal, std::move(run));
    if (self && result.isSuccess() && m_lastSaleReceipt == receiptNumber)
        m_lastSaleReceipt.reset();
    co_return result;
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::reversalOfLastTransaction()
{
    if (!m_lastSaleReceipt)
        co_return PaymentTerminalResult::failed(
            QStringLiteral("Keine Belegnummer der letzten Transaktion bekannt — Storno (06 30) nicht möglich"));
    co_return co_await reversal(*m_lastSaleReceipt);
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::topUp()
{
    FrameBuilder build = [](const QString &password) { return buildTopUp(password); };
    co_return co_await command(std::move(build), m_limits.topUp);
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::turnoverTotals()
{
    FrameBuilder build = [](const QString &password) { return buildTurnoverTotals(password); };
    co_return co_await command(std::move(build), m_limits.turnoverTotals);
}

namespace {
QString receiptKey(const QString &providerId)
{
    return QStringLiteral("zvt_last_receipt_lines_") + QString(providerId).replace(u'/', u'_');
}
}  // namespace

void ZvtTerminalService::keepLastReceiptIn(Preferences &store)
{
    m_receiptStore = &store;
    if (!m_lastReceiptLines.isEmpty())
        return;
    const QJsonArray kept =
        QJsonDocument::fromJson(store.getString(receiptKey(id())).value_or(QString()).toUtf8()).array();
    for (const QJsonValue &line : kept) {
        if (line.isString())
            m_lastReceiptLines.append(line.toString());
    }
}

void ZvtTerminalService::keepLastReceipt()
{
    if (!m_receiptStore)
        return;
    if (m_lastReceiptLines.isEmpty()) {
        m_receiptStore->remove(receiptKey(id()));
        return;
    }
    // A full card number is never kept, whatever the terminal printed.
    static const QRegularExpression number(QStringLiteral("\\d{12,19}"));
    QJsonArray lines;
    for (QString line : std::as_const(m_lastReceiptLines)) {
        QRegularExpressionMatch m;
        while ((m = number.match(line)).hasMatch())
            line.replace(m.capturedStart(), m.capturedLength(), maskCardNumber(m.captured()));
        lines.append(line);
    }
    m_receiptStore->setString(receiptKey(id()), QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)));
}

void ZvtTerminalService::noteIssued(const ZvtStatusInformation &info)
{
    if (!m_receiptStore || m_reached.isEmpty() || info.resultCode != 0 || !info.receiptNumber || !info.terminalId)
        return;
    TerminalJournal::note(*m_receiptStore, m_reached, *info.terminalId, int(*info.receiptNumber));
}

std::optional<QString> ZvtTerminalService::address() const
{
    if (!m_reached.isEmpty())
        return m_reached;
    const std::optional<ZvtSettings> &settings = m_options.fixedSettings ? m_options.fixedSettings : m_settings;
    if (!settings || !settings->hasEndpoint())
        return std::nullopt;
    return terminalAddress(settings->host, settings->port);
}

QCoro::Task<ZvtTerminalService::LastReceipt> ZvtTerminalService::lastIssuedReceipt()
{
    FrameBuilder build = [](const QString &password) { return buildRepeatReceipt(password); };
    Run run;
    run.enquiry = true;
    const PaymentTerminalResult result = co_await command(std::move(build), m_limits.enquiry, std::move(run));
    const QJsonObject &raw = result.raw();
    LastReceipt last;
    // A refusal, an abort or a result code is the terminal's own answer;
    // no answer at all is none (the link, the time limit, a busy terminal).
    last.answered = result.isSuccess() || result.status() == PaymentTerminalStatus::cancelled ||
                    raw.contains(QStringLiteral("nackCode")) || raw.contains(QStringLiteral("abortCode")) ||
                    raw.contains(QStringLiteral("resultCode"));
    if (!result.isSuccess())
        co_return last;
    const QJsonObject info = raw.value(QStringLiteral("statusInformation")).toObject();
    if (const QJsonValue number = info.value(QStringLiteral("receiptNumber")); number.isDouble())
        last.number = number.toInt();
    if (const QJsonValue cents = info.value(QStringLiteral("amountCents")); cents.isDouble())
        last.amountCents = cents.toInteger();
    last.terminalId = info.value(QStringLiteral("terminalId")).toString();
    co_return last;
}

QCoro::Task<PaymentTerminalResult> ZvtTerminalService::endOfDay()
{
    FrameBuilder build = [](const QString &password) { return buildEndOfDay(password); };
    co_return co_await command(std::move(build), m_limits.endOfDay);
}

}  // namespace velquarin
