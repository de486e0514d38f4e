#include "services/pre_orders/pre_order_auto_print_controller.h"

#include <memory>

#include "config/api_config.h"
#include "error/domain_error.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "services/printing/device_printer_choice.h"
#include "providers/pos_settings_providers.h"
#include "services/printing/print_journal.h"
#include "services/printing/printer_provider.h"
#include "services/pre_orders/pre_order_auto_print_service.h"
#include "services/printing/receipt_printer.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/preferences.h"
#include "utils/preferences_journal.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <typeinfo>

VQ_LOGGER(lcAutoPrint, "PreOrderAutoPrint")

namespace velquarin {

PollTimers PollTimers::qt()
{
    PollTimers timers;
    timers.once = [](QObject *context, std::chrono::milliseconds delay, std::function<void()> fire) {
        QTimer::singleShot(delay, context, std::move(fire));
    };
    timers.spread = [](std::chrono::milliseconds upTo) {
        return std::chrono::milliseconds(QRandomGenerator::global()->bounded(static_cast<qint64>(upTo.count()) + 1));
    };
    return timers;
}

namespace {

// The key of a named Bestellbon's warning, withdrawn once it is settled.
QString namedNoticeKey(const QString &claimKey) { return QStringLiteral("preorder:") + claimKey; }

// A pre-order's receipt goes where its kitchen ticket goes: the branch
// printer, or the till's own printers when the branch has none or they
// print kitchen and bar too.
QCoro::Task<bool> printStationReceipt(PrinterProviders &printers, std::optional<PrinterInfo> printer,
                                      CustomerReceipt receipt, std::function<void()> sending)
{
    ReceiptPrinter::BranchPrinter branch;
    if (printer)
        branch = ReceiptPrinter::BranchPrinter{printer->ipAddress, printer->model, printer->port};
    ReceiptPrinter::Options options;
    options.forStation = true;
    options.sending = std::move(sending);
    ReceiptPrinter receiptPrinter(printers);
    QCoro::Task<ReceiptPrinter::Outcome> job = receiptPrinter.print(std::move(receipt), branch, options);
    const ReceiptPrinter::Outcome outcome = co_await std::move(job);
    if (outcome.result == ReceiptPrinter::Outcome::Result::NoPrinter)
        qCInfo(lcAutoPrint).noquote()
            << "Bestellbon: weder lokaler noch Netzwerk-Drucker verfügbar — wird im nächsten Poll erneut probiert.";
    co_return outcome.printed();
}

}  // namespace

PreOrderAutoPrintController::PreOrderAutoPrintController(Uses uses, BranchId branch, QObject *parent)
    : QObject(parent),
      m_uses(uses),
      m_branchId(std::move(branch)),
      m_timers(PollTimers::qt()),
      m_ticketJob([&printers = uses.printers](std::optional<PrinterInfo> printer, KitchenTicket ticket,
                                              std::function<void()> sending) {
          return printTicket(printers, std::move(printer), std::move(ticket), std::move(sending));
      }),
      m_receiptJob([&printers = uses.printers](std::optional<PrinterInfo> printer, CustomerReceipt receipt,
                                               std::function<void()> sending) {
          return printStationReceipt(printers, std::move(printer), std::move(receipt), std::move(sending));
      })
{
    // Records of the last run that do not read are set aside (and named)
    // at the start, before any poll could act on them.
    readableClaims(m_uses.preferences);
    readableUnmarked(m_uses.preferences);
}

PreOrderAutoPrintController::~PreOrderAutoPrintController() { dispose(); }

std::chrono::milliseconds PreOrderAutoPrintController::spread(std::chrono::milliseconds upTo) const
{
    return m_timers.spread ? m_timers.spread(upTo) : std::chrono::milliseconds(0);
}

void PreOrderAutoPrintController::start()
{
    if (m_running || m_disposed)
        return;
    m_running = true;
    const quint64 run = ++m_runs;
    // Tills whose maps open together would otherwise poll together for as
    // long as they stay open, and print what becomes due twice: each start
    // shifts this till's polls by a random offset, and each period by a
    // random spread.
    const std::chrono::milliseconds offset = spread(kFirstPollSpread);
    m_timers.once(this, kFirstPollDelay + offset, [self = QPointer(this)] {
        if (self && !self->m_disposed)
            runDetached(self->poll());
    });
    m_timers.once(this, kPollPeriod + offset + spread(kPollSpread), [self = QPointer(this), run] {
        if (self)
            self->scheduleNext(run);
    });
}

void PreOrderAutoPrintController::scheduleNext(quint64 run)
{
    if (!m_running || m_disposed || run != m_runs)
        return;
    runDetached(poll());
    m_timers.once(this, kPollPeriod + spread(kPollSpread), [self = QPointer(this), run] {
        if (self)
            self->scheduleNext(run);
    });
}

void PreOrderAutoPrintController::stop()
{
    m_running = false;
}

void PreOrderAutoPrintController::dispose()
{
    m_disposed = true;
    stop();
}

// ---- poll ----------------------------------------------------------------------

namespace {

const QString kReceiptSuffix = QStringLiteral("#order-receipt");
const QString kClaiming = QStringLiteral("claiming");
const QString kClaimed = QStringLiteral("claimed");
const QString kPrinting = QStringLiteral("printing");
// Its bytes went out and no printer said it printed: kept for the waiter's
// "Drucken" or "Angekommen", never printed by a poll.
const QString kNamed = QStringLiteral("named");
const QString kAskAndAct = QStringLiteral(" – im Tischplan bei ihm „Drucken“, falls nicht, „Angekommen“, falls ja");

QString receiptKeyOf(const QString &preOrderId) { return preOrderId + kReceiptSuffix; }

// "KÜCHE", "THEKE" or "Bestellbon": what the waiter asks about.
QString jobName(const QString &key, const DuePreOrder &preOrder)
{
    if (key.endsWith(kReceiptSuffix))
        return QStringLiteral("Bestellbon");
    const bool bar = !preOrder.printSlots.empty() && preOrder.printSlots.front().slot == PreOrderPrintSlot::bar;
    return bar ? QStringLiteral("THEKE") : QStringLiteral("KÜCHE");
}

QString stationPlace(const QString &key, const DuePreOrder &preOrder)
{
    const QString name = jobName(key, preOrder);
    return name == u"THEKE" ? QStringLiteral("an der Theke") : QStringLiteral("in der Küche");
}

// Whether a kept claim reads whole: a known phase, its pre-order, and what
// its phase acts on. Read loosely, a named Bestellbon whose phase is spelt
// otherwise would print again by itself, and one whose branch is a number
// would quietly no longer be named.
bool claimReads(const QString &key, const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    try {
        const JsonReader r(value.toObject(), QStringLiteral("Vormerkung"));
        r.requireString(QStringLiteral("branchId"));
        const QString phase = r.requireString(QStringLiteral("phase"));
        if (phase != kClaiming && phase != kClaimed && phase != kPrinting && phase != kNamed)
            return false;
        const DuePreOrder preOrder = DuePreOrder::fromJson(r.requireObject(QStringLiteral("preOrder")));
        if (preOrder.id.isEmpty())
            return false;
        if (key.endsWith(kReceiptSuffix))
            DueBranch::fromJson(r.requireObject(QStringLiteral("branch")));
        else if (preOrder.printSlots.empty())
            return false;
        r.optString(QStringLiteral("printerId"));
        r.optString(QStringLiteral("claimKey"));
        r.optBool(QStringLiteral("named"));
        if (phase == kNamed)
            r.requireString(QStringLiteral("text"));
        if (const std::optional<QJsonObject> receipt = r.optObject(QStringLiteral("receipt"))) {
            const JsonReader rr(*receipt, QStringLiteral("Bestellbon"));
            DuePreOrder::fromJson(rr.requireObject(QStringLiteral("preOrder")));
            DueBranch::fromJson(rr.requireObject(QStringLiteral("branch")));
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// A printed receipt whose mark the server has not taken yet: its printer and
// branch. Read loosely, one whose branch is a number would stay unmarked and
// unnamed, and a store cut as it was written would be written over.
bool unmarkedReads(const QString &, const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    try {
        const JsonReader r(value.toObject(), QStringLiteral("Druckvermerk"));
        r.requireString(QStringLiteral("printerId"));
        return !BranchId::from(r.requireString(QStringLiteral("branchId"))).isEmpty();
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

bool PreOrderAutoPrintController::claimReads(const QString &key, const QJsonValue &value)
{
    return velquarin::claimReads(key, value);
}

bool PreOrderAutoPrintController::unmarkedReads(const QString &key, const QJsonValue &value)
{
    return velquarin::unmarkedReads(key, value);
}

QJsonObject PreOrderAutoPrintController::readableClaims(Preferences &store)
{
    return readableRecords(store, kClaimsPreference, claimReads);
}

QJsonObject PreOrderAutoPrintController::readableUnmarked(Preferences &store)
{
    return readableRecords(store, kUnmarkedPreference, unmarkedReads);
}

QCoro::Task<void> PreOrderAutoPrintController::poll()
{
    if (m_polling || m_disposed)
        co_return;
    m_polling = true;
    const qint64 generation = ++m_pollsStarted;
    QPointer<PreOrderAutoPrintController> self(this);
    try {
        PreOrderAutoPrintService service(m_uses.api);
        const DueResponse found = co_await service.fetchDue(m_branchId);
        if (!self)
            co_return;
        if (!found.disabled)
            settleMarks(found, generation);
        if (found.disabled)
            qCInfo(lcAutoPrint).noquote() << "Filiale hat Auto-Print deaktiviert — überspringe Polling.";
        const bool work = !found.disabled && !found.items.empty();
        // Claims this till took are printed whatever the server lists now.
        if (work || !claims().isEmpty()) {
            const POSSettings settings = co_await m_uses.branchSettings.future();
            if (!self)
                co_return;
            // Stand-in settings carry no printers: printing on them could put
            // a kitchen ticket on the wrong printer. Try again next poll.
            if (settings.isFallback)
                throw DomainError("POS-Einstellungen der Filiale konnten nicht geladen werden");
            resumeClaims(settings);
            if (work) {
                // Asked again right before claiming: a slot another till took
                // while the settings loaded costs no refused mark.
                const DueResponse due = co_await service.fetchDue(m_branchId);
                if (!self)
                    co_return;
                if (!due.disabled)
                    settleMarks(due, generation);
                if (!due.disabled && !due.items.empty()) {
                    qCInfo(lcAutoPrint).noquote()
                        << QStringLiteral("%1 fällige Vorbestellung(en) gefunden — beginne Druck.").arg(due.items.size());
                    startJobs(due, settings, generation);
                }
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcAutoPrint).noquote() << QStringLiteral("Polling fehlgeschlagen: %1\n%2")
                                                .arg(errorText(std::current_exception()),
                                                     QString::fromLatin1(typeid(e).name()));
    }
    if (!self)
        co_return;
    m_polling = false;
    emit pollFinished();
}

void PreOrderAutoPrintController::startJobs(const DueResponse &due, const POSSettings &settings, qint64 poll)
{
    const QHash<QString, QString> pending = unmarked();
    const QStringList claimed = claims();
    // Pre-orders whose receipt rides on a claim of this till still unanswered.
    QSet<QString> riding;
    const QJsonObject all = readableClaims(m_uses.preferences);
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject receipt = it.value().toObject().value(QStringLiteral("receipt")).toObject();
        if (!receipt.isEmpty())
            riding.insert(DuePreOrder::fromJson(receipt.value(QStringLiteral("preOrder")).toObject()).id);
    }
    for (const DuePreOrder &preOrder : due.items) {
        std::vector<DueSlot> toClaim;
        for (const DueSlot &slot : preOrder.printSlots) {
            const QString key = preOrder.id + u'#' + preOrderPrintSlotName(slot.slot);
            // This till's own claim (printed by resumeClaims), a job under
            // way, or an answer that crossed this till's own mark.
            if (m_inFlight.contains(key) || claimed.contains(key))
                continue;
            if (const auto marked = m_recentlyMarked.constFind(key); marked != m_recentlyMarked.constEnd() && poll <= *marked)
                continue;
            m_inFlight.insert(key);
            if (const auto printed = pending.constFind(key); printed != pending.constEnd()) {
                // Printed by the version before claims came first; only the
                // server has not heard of it.
                runDetached(track(key, markAndSettle(preOrder.id, *printed, slot.slot), std::nullopt));
                continue;
            }
            toClaim.push_back(slot);
        }
        if (toClaim.empty())
            continue;
        const QString receiptKey = receiptKeyOf(preOrder.id);
        std::optional<DueBranch> receiptBranch;
        if (due.branch && !m_inFlight.contains(receiptKey) && !m_completed.contains(preOrder.id) &&
            !pending.contains(receiptKey) && !claimed.contains(receiptKey) && !riding.contains(preOrder.id)) {
            receiptBranch = due.branch;
            m_inFlight.insert(receiptKey);
        }
        runDetached(claimPreOrder(preOrder, std::move(toClaim), std::move(receiptBranch), settings));
    }
}

QCoro::Task<void> PreOrderAutoPrintController::claimPreOrder(DuePreOrder preOrder, std::vector<DueSlot> toClaim,
                                                             std::optional<DueBranch> receiptBranch, POSSettings settings)
{
    QPointer<PreOrderAutoPrintController> self(this);
    const QString receiptKey = receiptKeyOf(preOrder.id);
    bool receiptRides = false;
    bool receiptStarted = false;
    for (const DueSlot &slot : toClaim) {
        const QString key = preOrder.id + u'#' + preOrderPrintSlotName(slot.slot);
        const Station station = slot.slot == PreOrderPrintSlot::bar ? Station::Bar : Station::Kitchen;
        const std::optional<PrinterInfo> printer = TicketPrinter::stationPrinter(settings, station);
        const bool printable = co_await canPrint(printer);
        if (!self)
            co_return;
        if (!printable) {
            // A station that cannot print claims nothing: it stays due.
            qCInfo(lcAutoPrint).noquote() << "Kein lokaler Drucker verbunden und kein Netzwerk-Drucker im Backend"
                                             " konfiguriert — Slot wird im nächsten Poll erneut probiert.";
            finishJob(key, false);
            continue;
        }
        DuePreOrder alone = preOrder;
        alone.printSlots = {slot};
        // Built before the co_await: g++ 12 ends temporaries of a conditional
        // expression inside it too early.
        const QString printerId = printer ? printer->id : QStringLiteral("local:auto-print");
        QJsonObject record{{QStringLiteral("branchId"), m_branchId.toRoute()},
                           {QStringLiteral("phase"), kClaiming},
                           {QStringLiteral("claimKey"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {QStringLiteral("printerId"), printerId},
                           {QStringLiteral("preOrder"), alone.toJson()}};
        // The receipt rides on the first slot this till tries to claim: the
        // till that takes that slot prints it (another till that took the
        // slot first took the receipt with it).
        const bool rider = receiptBranch && !receiptRides;
        if (rider) {
            receiptRides = true;
            record.insert(QStringLiteral("receipt"), QJsonObject{{QStringLiteral("preOrder"), preOrder.toJson()},
                                                                 {QStringLiteral("branch"), receiptBranch->toJson()}});
        }
        if (!keepClaim(key, record)) {
            finishJob(key, false);
            continue;
        }
        const MarkAnswer answer = co_await takeClaim(key, settings);
        if (!self)
            co_return;
        if (answer == MarkAnswer::Taken) {
            receiptStarted = receiptStarted || rider;  // takeClaim started the receipt's job
            runDetached(track(key, printClaimed(key, settings), std::nullopt));
        } else {
            finishJob(key, false);
        }
    }
    if (receiptBranch && !receiptRides) {
        qCInfo(lcAutoPrint).noquote()
            << "Bestellbon: weder lokaler noch Netzwerk-Drucker verfügbar — wird im nächsten Poll erneut probiert.";
    }
    if (receiptBranch && !receiptStarted)
        finishJob(receiptKey, false);
}

QCoro::Task<PreOrderAutoPrintController::MarkAnswer> PreOrderAutoPrintController::takeClaim(QString key,
                                                                                           POSSettings settings)
{
    QPointer<PreOrderAutoPrintController> self(this);
    QJsonObject record = claimRecord(key);
    const DuePreOrder preOrder = DuePreOrder::fromJson(record.value(QStringLiteral("preOrder")).toObject());
    if (preOrder.printSlots.empty()) {
        forgetClaim(key);
        co_return MarkAnswer::Gone;
    }
    const PreOrderPrintSlot slot = preOrder.printSlots.front().slot;
    const QString slotName = preOrderPrintSlotName(slot);
    MarkAnswer answer = MarkAnswer::Unknown;
    try {
        PreOrderAutoPrintService service(m_uses.api);
        const QString printerId = record.value(QStringLiteral("printerId")).toString();
        const QString claimKey = record.value(QStringLiteral("claimKey")).toString();
        co_await service.markPrinted(preOrder.id, printerId, slot, claimKey);
        answer = MarkAnswer::Taken;
    } catch (const ApiError &e) {
        const int status = e.status().value_or(0);
        answer = status == 409                                                          ? MarkAnswer::Refused
                 : status >= 400 && status < 500 && status != 408 && status != 429 ? MarkAnswer::Gone
                                                                                   : MarkAnswer::Unknown;
        if (answer != MarkAnswer::Refused)
            qCWarning(lcAutoPrint).noquote() << QStringLiteral("mark-printed Aufruf fehlgeschlagen für %1 (%2): %3")
                                                    .arg(preOrder.id, slotName, errorText(std::current_exception()));
    } catch (...) {
        qCWarning(lcAutoPrint).noquote() << QStringLiteral("mark-printed Aufruf fehlgeschlagen für %1 (%2): %3")
                                                .arg(preOrder.id, slotName, errorText(std::current_exception()));
    }
    if (!self)
        co_return answer;
    switch (answer) {
    case MarkAnswer::Taken: {
        m_recentlyMarked.insert(key, m_pollsStarted);
        const QJsonObject receipt = record.take(QStringLiteral("receipt")).toObject();
        record.insert(QStringLiteral("phase"), kClaimed);
        if (!keepClaim(key, record)) {
            // Taken on the server, but the store would not keep it: printed
            // now, or never.
            qCWarning(lcAutoPrint).noquote() << QStringLiteral("Vormerkung %1 nicht gespeichert — wird sofort gedruckt.").arg(key);
        }
        if (!receipt.isEmpty()) {
            const QString receiptKey = receiptKeyOf(preOrder.id);
            const QJsonObject receiptRecord{{QStringLiteral("branchId"), m_branchId.toRoute()},
                                            {QStringLiteral("phase"), kClaimed},
                                            {QStringLiteral("preOrder"), receipt.value(QStringLiteral("preOrder"))},
                                            {QStringLiteral("branch"), receipt.value(QStringLiteral("branch"))}};
            keepClaim(receiptKey, receiptRecord);
            m_inFlight.insert(receiptKey);
            runDetached(track(receiptKey, printClaimed(receiptKey, settings), preOrder.id));
        }
        break;
    }
    case MarkAnswer::Refused:
        qCInfo(lcAutoPrint).noquote()
            << QStringLiteral("%1 für %2 schon von einer anderen Kasse vorgemerkt — nicht gedruckt.").arg(slotName, preOrder.id);
        forgetClaim(key);
        break;
    case MarkAnswer::Gone:
        forgetClaim(key);
        break;
    case MarkAnswer::Unknown:
    case MarkAnswer::NotKept:
        // Asked again with the same key at the next poll.
        break;
    }
    co_return answer;
}

void PreOrderAutoPrintController::resumeClaims(const POSSettings &settings)
{
    const QJsonObject all = readableClaims(m_uses.preferences);
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        const QString key = it.key();
        if (BranchId::from(record.value(QStringLiteral("branchId")).toString()) != m_branchId || m_inFlight.contains(key))
            continue;
        const QString phase = record.value(QStringLiteral("phase")).toString();
        if (phase == kNamed)
            continue;  // the waiter's to settle
        if (phase == kPrinting) {
            // Within a run a printing claim is always in flight: this one's
            // bytes went out when the last run ended, and it may have come
            // out. Printed again it could be a second ticket the kitchen
            // cooks from: the waiter asks at the station instead, and a
            // slot's ticket is kept for the waiter's action on it.
            const DuePreOrder preOrder = DuePreOrder::fromJson(record.value(QStringLiteral("preOrder")).toObject());
            const QString text = QStringLiteral("Vorbestellung %1: %2 beim Beenden unterbrochen – bitte %3 nachfragen, ob er ankam")
                                     .arg(headerLineFor(preOrder), jobName(key, preOrder), stationPlace(key, preOrder));
            nameClaim(key, record, text);
            continue;
        }
        m_inFlight.insert(key);
        const std::optional<QString> receiptOf =
            key.endsWith(kReceiptSuffix) ? std::optional<QString>(key.chopped(kReceiptSuffix.size())) : std::nullopt;
        runDetached(track(key, resumeClaim(key, settings), receiptOf));
    }
}

QCoro::Task<bool> PreOrderAutoPrintController::resumeClaim(QString key, POSSettings settings)
{
    QPointer<PreOrderAutoPrintController> self(this);
    if (claimRecord(key).value(QStringLiteral("phase")).toString() == kClaiming) {
        const MarkAnswer answer = co_await takeClaim(key, settings);
        if (!self || answer != MarkAnswer::Taken)
            co_return false;
    }
    co_return co_await printClaimed(key, settings);
}

QCoro::Task<bool> PreOrderAutoPrintController::printClaimed(QString key, POSSettings settings)
{
    QPointer<PreOrderAutoPrintController> self(this);
    QJsonObject record = claimRecord(key);
    if (record.isEmpty())
        co_return true;
    const DuePreOrder preOrder = DuePreOrder::fromJson(record.value(QStringLiteral("preOrder")).toObject());
    const bool receipt = key.endsWith(kReceiptSuffix);
    // The Bestellbon and a slot's ticket are kept as printing from their
    // first byte: cut short before that, nothing came out and it prints at
    // the next poll as any other.
    QJsonObject printing = record;
    printing.insert(QStringLiteral("phase"), kPrinting);
    const auto sent = std::make_shared<bool>(false);
    std::function<void()> sending = [this, self, key, printing, sent] {
        *sent = true;
        if (self)
            keepClaim(key, printing);
    };
    bool ok = false;
    if (receipt) {
        const DueBranch branch = DueBranch::fromJson(record.value(QStringLiteral("branch")).toObject());
        const std::optional<PrinterInfo> printer = settings.kitchenPrinter ? settings.kitchenPrinter : settings.barPrinter;
        ok = co_await printOrderReceipt(preOrder, branch, printer, std::move(sending));
    } else if (!preOrder.printSlots.empty()) {
        const DueSlot slot = preOrder.printSlots.front();
        const Station station = slot.slot == PreOrderPrintSlot::bar ? Station::Bar : Station::Kitchen;
        const std::optional<PrinterInfo> printer = TicketPrinter::stationPrinter(settings, station);
        ok = co_await printSlot(preOrder, slot, printer, std::move(sending));
    } else {
        ok = true;  // nothing to print
    }
    if (!self)
        co_return ok;
    if (ok) {
        forgetClaim(key);
        if (record.value(QStringLiteral("phase")).toString() == kNamed)
            emit namedChanged();
        co_return true;
    }
    // Its bytes went out and the printer never said it printed (a bad,
    // late or missing status), or it was named already: it may be out, so
    // it stays with the waiter, never printed again by a poll.
    if (*sent || record.value(QStringLiteral("phase")).toString() == kNamed) {
        const QString text =
            *sent ? QStringLiteral("Vorbestellung %1: %2 vom Drucker nicht bestätigt – bitte %3 nachfragen, ob er ankam")
                        .arg(headerLineFor(preOrder), jobName(key, preOrder), stationPlace(key, preOrder))
                  : QStringLiteral("Vorbestellung %1: %2 nicht gedruckt, der Drucker ist nicht bereit")
                        .arg(headerLineFor(preOrder), jobName(key, preOrder));
        nameClaim(key, record, text);
        co_return false;
    }
    // Claimed and not out: printed again at the next poll, never dropped.
    const bool named = record.value(QStringLiteral("named")).toBool();
    record.insert(QStringLiteral("phase"), kClaimed);
    record.insert(QStringLiteral("named"), true);
    keepClaim(key, record);
    if (!named)
        emit failureNotice(QStringLiteral("Vorbestellung %1: Druck fehlgeschlagen (%2) – wird beim nächsten Abruf erneut "
                                          "gedruckt, bitte Drucker prüfen")
                               .arg(headerLineFor(preOrder), jobName(key, preOrder)));
    co_return false;
}

QCoro::Task<bool> PreOrderAutoPrintController::canPrint(std::optional<PrinterInfo> printer)
{
    if (printer)
        co_return true;
    DevicePrinterChoice &selection = m_uses.printers.devicePrinterChoice();
    if (!selection.localHandlesKitchenAndBar())
        co_return false;
    co_return co_await selection.getUsbIfSelected() != nullptr;
}

void PreOrderAutoPrintController::nameClaim(const QString &key, QJsonObject record, const QString &text)
{
    const DuePreOrder preOrder = DuePreOrder::fromJson(record.value(QStringLiteral("preOrder")).toObject());
    if (!key.endsWith(kReceiptSuffix) && !preOrder.printSlots.empty() && m_uses.keepCutShort) {
        // A slot's ticket joins the kitchen's named tickets, kept there
        // before the claim goes: a till ended in between names it twice,
        // never not at all.
        qCWarning(lcAutoPrint).noquote() << text;
        m_uses.keepCutShort(cutShortEntry(key, preOrder));
        forgetClaim(key);
        return;
    }
    record.insert(QStringLiteral("phase"), kNamed);
    record.insert(QStringLiteral("text"), text);
    keepClaim(key, record);
    qCWarning(lcAutoPrint).noquote() << text;
    emit namedChanged();
    emit failureNotice(text + kAskAndAct, namedNoticeKey(key));
}

QList<PreOrderAutoPrintController::NamedJob> PreOrderAutoPrintController::named() const
{
    QList<NamedJob> out;
    const QJsonObject all = readableClaims(m_uses.preferences);
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        if (BranchId::from(record.value(QStringLiteral("branchId")).toString()) == m_branchId &&
            record.value(QStringLiteral("phase")).toString() == kNamed)
            out.append({it.key(), record.value(QStringLiteral("text")).toString()});
    }
    return out;
}

QCoro::Task<void> PreOrderAutoPrintController::actOnNamed(QString key, NamedAction action)
{
    QPointer<PreOrderAutoPrintController> self(this);
    if (claimRecord(key).value(QStringLiteral("phase")).toString() != kNamed || m_inFlight.contains(key))
        co_return;  // settled, or its print runs
    if (action == NamedAction::Arrived) {
        qCInfo(lcAutoPrint).noquote() << QStringLiteral("%1 laut Küche angekommen").arg(key);
        forgetClaim(key);
        emit noticeWithdrawn(namedNoticeKey(key));
        emit namedChanged();
        co_return;
    }
    m_inFlight.insert(key);
    emit namedChanged();
    try {
        const POSSettings settings = co_await m_uses.branchSettings.future();
        if (!self)
            co_return;
        if (settings.isFallback)
            throw DomainError("POS-Einstellungen der Filiale konnten nicht geladen werden");
        co_await printClaimed(key, settings);
    } catch (...) {
        if (!self)
            co_return;
        emit failureNotice(QStringLiteral("Vorbestellung: nicht gedruckt – ") + errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    m_inFlight.remove(key);
    // Printed now: its warning goes with its entry.
    if (claimRecord(key).value(QStringLiteral("phase")).toString() != kNamed)
        emit noticeWithdrawn(namedNoticeKey(key));
    emit namedChanged();
}

QJsonObject PreOrderAutoPrintController::claimRecord(const QString &key) const
{
    return readableClaims(m_uses.preferences).value(key).toObject();
}

bool PreOrderAutoPrintController::keepClaim(const QString &key, const QJsonObject &record)
{
    // Written through at once: a claim the store did not take is not sent,
    // and a ticket whose printing phase it did not take is not printed.
    readableClaims(m_uses.preferences);  // what does not read is set aside, not written over
    if (PreferencesJournal(m_uses.preferences, kClaimsPreference).keep(key, record))
        return true;
    qCWarning(lcAutoPrint).noquote() << QStringLiteral("Vormerkung %1 nicht gespeichert — der Speicher des Geräts nimmt nichts an.").arg(key);
    return false;
}

void PreOrderAutoPrintController::forgetClaim(const QString &key)
{
    readableClaims(m_uses.preferences);
    PreferencesJournal(m_uses.preferences, kClaimsPreference).forget(key);
}

QStringList PreOrderAutoPrintController::claims() const
{
    QStringList out;
    const QJsonObject all = readableClaims(m_uses.preferences);
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (BranchId::from(it.value().toObject().value(QStringLiteral("branchId")).toString()) == m_branchId)
            out.append(it.key());
    }
    return out;
}

void PreOrderAutoPrintController::finishJob(const QString &key, bool ok)
{
    m_inFlight.remove(key);
    emit jobFinished(key, ok);
}

void PreOrderAutoPrintController::settleMarks(const DueResponse &due, qint64 poll)
{
    QSet<QString> listed;
    for (const DuePreOrder &preOrder : due.items) {
        listed.insert(receiptKeyOf(preOrder.id));
        for (const DueSlot &slot : preOrder.printSlots)
            listed.insert(preOrder.id + u'#' + preOrderPrintSlotName(slot.slot));
    }
    // A poll started after this till's mark sees the server as it is: a
    // slot it lists is due again.
    for (auto it = m_recentlyMarked.begin(); it != m_recentlyMarked.end();) {
        if (poll > *it)
            it = m_recentlyMarked.erase(it);
        else
            ++it;
    }
    // A pre-order of this branch no longer due needs no mark and no
    // reminder of its receipt any more.
    for (const QString &key : unmarked().keys())
        if (!listed.contains(key) && !m_inFlight.contains(key))
            setUnmarked(key, std::nullopt);
}

QSet<QString> PreOrderAutoPrintController::recentlyMarked() const
{
    const QList<QString> keys = m_recentlyMarked.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QHash<QString, QString> PreOrderAutoPrintController::unmarked() const
{
    // The stored slots of all branches: "<id>#<slot>" → {"printerId", "branchId"}.
    QHash<QString, QString> out;
    const QJsonObject all = readableUnmarked(m_uses.preferences);
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        if (BranchId::from(entry.value(QStringLiteral("branchId")).toString()) == m_branchId)
            out.insert(it.key(), entry.value(QStringLiteral("printerId")).toString());
    }
    return out;
}

void PreOrderAutoPrintController::setUnmarked(const QString &key, std::optional<QString> printerId)
{
    // Written through at once: a crash after a receipt printed must not
    // print it again at the next start. The receipt is out either way, so a
    // write the store refused is only logged (by the journal).
    readableUnmarked(m_uses.preferences);  // what does not read is set aside, not written over
    PreferencesJournal journal(m_uses.preferences, kUnmarkedPreference);
    if (printerId)
        journal.keep(key, QJsonObject{{QStringLiteral("printerId"), *printerId},
                                      {QStringLiteral("branchId"), m_branchId.toRoute()}});
    else
        journal.forget(key);
}

QCoro::Task<bool> PreOrderAutoPrintController::markAndSettle(QString preOrderId, QString printerId, PreOrderPrintSlot slot)
{
    QPointer<PreOrderAutoPrintController> self(this);
    const QString key = preOrderId + u'#' + preOrderPrintSlotName(slot);
    const bool marked = co_await safeMarkPrinted(preOrderId, printerId, slot);
    if (!self || !marked)
        co_return false;
    setUnmarked(key, std::nullopt);
    m_recentlyMarked.insert(key, m_pollsStarted);
    co_return true;
}

QCoro::Task<void> PreOrderAutoPrintController::track(QString key, QCoro::Task<bool> job,
                                                     std::optional<QString> completesReceiptOf)
{
    QPointer<PreOrderAutoPrintController> self(this);
    bool ok = false;
    try {
        ok = co_await std::move(job);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    m_inFlight.remove(key);
    if (ok && completesReceiptOf) {
        m_completed.insert(*completesReceiptOf);
        // Kept past a restart while the pre-order is still due.
        setUnmarked(key, QString());
    }
    emit jobFinished(key, ok);
}

// ---- tickets -------------------------------------------------------------------

StationEntry PreOrderAutoPrintController::cutShortEntry(const QString &key, const DuePreOrder &preOrder) const
{
    const DueSlot &slot = preOrder.printSlots.front();
    StationEntry entry;
    entry.owner = key;
    entry.station = slot.slot == PreOrderPrintSlot::bar ? Station::Bar : Station::Kitchen;
    entry.seat = TicketSeat{m_branchId, preOrder.seatId.value_or(SeatId()),
                            QStringLiteral("Vorbestellung ") + headerLineFor(preOrder), false};
    entry.staffName = scheduledLabelFor(preOrder.scheduledFor).value_or(QStringLiteral("Auto-Druck"));
    for (const DueItem &item : slot.items) {
        CartItem line;
        line.productId = item.productId;
        line.productName = item.productName;
        line.quantity = item.quantity;
        line.price = item.price;
        line.tax = item.tax;
        line.notes = item.notes;
        std::vector<CartItemSide> sides;
        for (const DueItemSide &side : item.sides)
            sides.push_back(CartItemSide{QString(), side.name, side.price, {}, {}, {}});
        if (!sides.empty())
            line.sides = std::move(sides);
        entry.lines.push_back(std::move(line));
    }
    entry.state = StationEntry::State::AtPrinter;
    return entry;
}

QList<ReceiptItem> PreOrderAutoPrintController::ticketLines(const DueSlot &slot)
{
    QList<ReceiptItem> lines;
    for (const DueItem &item : slot.items) {
        ReceiptItem line;
        line.productName = item.productName;
        line.quantity = static_cast<int>(item.quantity);
        line.unitPrice = item.price;
        line.total = item.price * item.quantity;
        line.notes = item.notes;
        QList<ReceiptSide> sides;
        for (const DueItemSide &side : item.sides)
            sides.append({side.name, side.price});
        line.modifiers = sides;
        lines.append(line);
    }
    return lines;
}

QCoro::Task<bool> PreOrderAutoPrintController::printSlot(DuePreOrder preOrder, DueSlot slot,
                                                         std::optional<PrinterInfo> printer,
                                                         std::function<void()> sending)
{
    const QString slotName = preOrderPrintSlotName(slot.slot);
    KitchenTicket ticket;
    ticket.items = ticketLines(slot);
    ticket.staffName = scheduledLabelFor(preOrder.scheduledFor).value_or(QStringLiteral("Auto-Druck"));
    ticket.tableName = headerLineFor(preOrder);
    ticket.title = slot.slot == PreOrderPrintSlot::bar ? QStringLiteral("THEKE — VORBESTELLUNG")
                                                       : QStringLiteral("KÜCHE — VORBESTELLUNG");
    const bool ok = co_await printViaSelectedPrinter(printer, ticket, std::move(sending));
    if (ok)
        qCInfo(lcAutoPrint).noquote() << QStringLiteral("✅ %1 gedruckt für %2").arg(slotName, preOrder.id);
    else
        qCInfo(lcAutoPrint).noquote()
            << QStringLiteral("❌ %1 fehlgeschlagen für %2 — wird beim nächsten Poll erneut versucht.").arg(slotName, preOrder.id);
    co_return ok;
}

QCoro::Task<bool> PreOrderAutoPrintController::printViaSelectedPrinter(std::optional<PrinterInfo> printer,
                                                                       KitchenTicket ticket,
                                                                       std::function<void()> sending)
{
    // The station rule and the device choice of every kitchen and bar
    // ticket: a station without a printer prints nothing and marks nothing.
    QCoro::Task<TicketPrinter::Outcome> job = m_ticketJob(std::move(printer), std::move(ticket), std::move(sending));
    const TicketPrinter::Outcome outcome = co_await std::move(job);
    if (outcome == TicketPrinter::Outcome::NoPrinter)
        qCInfo(lcAutoPrint).noquote() << "Kein lokaler Drucker verbunden und kein Netzwerk-Drucker im Backend konfiguriert"
                                         " — Slot wird im nächsten Poll erneut probiert.";
    co_return outcome == TicketPrinter::Outcome::Printed;
}

// ---- customer receipt ------------------------------------------------------------

CustomerReceipt PreOrderAutoPrintController::orderReceipt(const DuePreOrder &preOrder, const DueBranch &branch)
{
    CustomerReceipt receipt;
    receipt.companyName = branch.name;
    receipt.address = branch.address;
    receipt.cityLine = branch.cityLine();
    receipt.phone = branch.phone;
    receipt.vatNumber = branch.vatNo;
    receipt.paymentMethod = QStringLiteral("Vorbestellung");
    double total = 0;
    double tax = 0;
    for (const DueSlot &slot : preOrder.printSlots) {
        for (const DueItem &item : slot.items) {
            double sideSum = 0;
            QList<ReceiptSide> sides;
            for (const DueItemSide &side : item.sides) {
                sideSum += side.price;
                sides.append({side.name, side.price});
            }
            const double gross = (item.price + sideSum) * item.quantity;
            const double rate = item.tax / 100.0;
            total += gross;
            tax += rate != 0 ? gross - gross / (1 + rate) : 0;
            // Priced as the checkout's receipt is: the unit price with its
            // sides, and the line's rate, so the VAT is printed per rate.
            ReceiptItem line;
            line.productName = item.productName;
            line.quantity = static_cast<int>(item.quantity);
            line.unitPrice = item.price + sideSum;
            line.total = gross;
            line.notes = item.notes;
            line.modifiers = sides;
            line.taxRate = item.tax;
            receipt.items.append(line);
        }
    }
    receipt.total = roundMoney(total);
    receipt.taxTotal = roundMoney(tax);
    receipt.subtotal = roundMoney(receipt.total - receipt.taxTotal);
    receipt.receiptNumber = QStringLiteral("V-") + recordKey(preOrder.id).left(8);
    if (preOrder.notes && !preOrder.notes->isEmpty())
        receipt.receiptFooterText = QStringLiteral("Notiz: ") + *preOrder.notes;
    receipt.staffName = scheduledLabelFor(preOrder.scheduledFor).value_or(QStringLiteral("Vorbestellung"));
    receipt.tableName = headerLineFor(preOrder);
    return receipt;
}

QCoro::Task<bool> PreOrderAutoPrintController::printOrderReceipt(DuePreOrder preOrder, DueBranch branch,
                                                                 std::optional<PrinterInfo> printer,
                                                                 std::function<void()> sending)
{
    CustomerReceipt receipt = orderReceipt(preOrder, branch);
    if (receipt.items.isEmpty()) {
        qCInfo(lcAutoPrint).noquote()
            << QStringLiteral("Bestellbon übersprungen — keine druckbaren Items in %1.").arg(preOrder.id);
        co_return false;
    }
    receipt.time = QDateTime::currentDateTime();
    // Only the network printer prints the logo; it loads it itself.
    receipt.logoUrl = ApiConfig::baseUrl() + QStringLiteral("/api/pos/company-logo");
    QCoro::Task<bool> job = m_receiptJob(std::move(printer), std::move(receipt), std::move(sending));
    const bool ok = co_await std::move(job);
    if (ok)
        qCInfo(lcAutoPrint).noquote() << QStringLiteral("✅ Bestellbon gedruckt für %1").arg(preOrder.id);
    else
        qCInfo(lcAutoPrint).noquote()
            << QStringLiteral("❌ Bestellbon fehlgeschlagen für %1 — wird beim nächsten Poll erneut versucht.").arg(preOrder.id);
    co_return ok;
}

QCoro::Task<bool> PreOrderAutoPrintController::safeMarkPrinted(QString preOrderId, QString printerId,
                                                               PreOrderPrintSlot slot)
{
    try {
        PreOrderAutoPrintService service(m_uses.api);
        co_await service.markPrinted(preOrderId, printerId, slot);
        co_return true;
    } catch (...) {
        qCWarning(lcAutoPrint).noquote() << QStringLiteral("mark-printed Aufruf fehlgeschlagen für %1 (%2): %3")
                                                .arg(preOrderId, preOrderPrintSlotName(slot),
                                                     errorText(std::current_exception()));
    }
    co_return false;
}

// ---- header lines ------------------------------------------------------------------

QString PreOrderAutoPrintController::headerLineFor(const DuePreOrder &preOrder)
{
    auto given = [](const std::optional<QString> &v) { return v && !v->isEmpty(); };
    if (given(preOrder.externalId))
        return QStringLiteral("Booking ") + *preOrder.externalId;
    if (given(preOrder.customerId))
        return QStringLiteral("Kunde ") + recordKey(*preOrder.customerId).left(8);
    if (preOrder.seatId)
        return QStringLiteral("Tisch ") + preOrder.seatId->key();
    return QStringLiteral("Vorbestellung");
}

std::optional<QString> PreOrderAutoPrintController::scheduledLabelFor(const std::optional<QString> &scheduledFor)
{
    if (!scheduledFor || scheduledFor->isEmpty())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(*scheduledFor, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return QStringLiteral("Für ") + at.toLocalTime().toString(QStringLiteral("HH:mm"));
}

}  // namespace velquarin
