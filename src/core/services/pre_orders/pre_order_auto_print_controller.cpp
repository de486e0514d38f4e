#include "services/pre_orders/pre_order_auto_print_controller.h"

#include "config/api_config.h"
#include "error/domain_error.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "providers/pos_settings_providers.h"
#include "services/printing/printer_provider.h"
#include "services/pre_orders/pre_order_auto_print_service.h"
#include "services/printing/receipt_printer.h"
#include "utils/async.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/preferences.h"
#include "utils/preferences_journal.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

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

// A pre-order's receipt goes where its kitchen ticket goes: the branch
// printer, or the till's own printers when the branch has none or they
// print kitchen and bar too.
QCoro::Task<bool> printStationReceipt(PrinterProviders &printers, std::optional<PrinterInfo> printer,
                                      CustomerReceipt receipt)
{
    ReceiptPrinter::BranchPrinter branch;
    if (printer)
        branch = ReceiptPrinter::BranchPrinter{printer->ipAddress, printer->model, printer->port};
    ReceiptPrinter::Options options;
    options.forStation = true;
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
      m_ticketJob([&printers = uses.printers](std::optional<PrinterInfo> printer, KitchenTicket ticket) {
          return printTicket(printers, std::move(printer), std::move(ticket));
      }),
      m_receiptJob([&printers = uses.printers](std::optional<PrinterInfo> printer, CustomerReceipt receipt) {
          return printStationReceipt(printers, std::move(printer), std::move(receipt));
      })
{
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
        if (found.disabled) {
            qCInfo(lcAutoPrint).noquote() << "Filiale hat Auto-Print deaktiviert — überspringe Polling.";
        } else if (!found.items.empty()) {
            const POSSettings settings = co_await m_uses.branchSettings.future();
            if (!self)
                co_return;
            // Stand-in settings carry no printers: printing on them could put
            // a kitchen ticket on the wrong printer. Try again next poll.
            if (settings.isFallback)
                throw DomainError("POS-Einstellungen der Filiale konnten nicht geladen werden");
            // Asked again right before printing: another till on the map may
            // have printed and marked a slot while the settings loaded.
            const DueResponse due = co_await service.fetchDue(m_branchId);
            if (!self)
                co_return;
            if (!due.disabled)
                settleMarks(due, generation);
            if (!due.disabled && !due.items.empty()) {
                qCInfo(lcAutoPrint).noquote()
                    << QStringLiteral("%1 fällige Vorbestellung(en) gefunden — beginne Druck.").arg(due.items.size());
                startJobs(due, settings);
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

void PreOrderAutoPrintController::startJobs(const DueResponse &due, const POSSettings &settings)
{
    const QHash<QString, QString> pending = unmarked();
    for (const DuePreOrder &preOrder : due.items) {
        if (due.branch) {
            const QString key = preOrder.id + QStringLiteral("#order-receipt");
            if (!m_inFlight.contains(key) && !m_completed.contains(preOrder.id) && !pending.contains(key)) {
                m_inFlight.insert(key);
                runDetached(track(key,
                                  printOrderReceipt(preOrder, *due.branch,
                                                    settings.kitchenPrinter ? settings.kitchenPrinter : settings.barPrinter),
                                  preOrder.id));
            }
        }
        for (const DueSlot &slot : preOrder.printSlots) {
            const QString key = preOrder.id + u'#' + preOrderPrintSlotName(slot.slot);
            if (m_inFlight.contains(key) || m_recentlyMarked.contains(key))
                continue;
            m_inFlight.insert(key);
            if (const auto printed = pending.constFind(key); printed != pending.constEnd()) {
                // Printed already; only the server has not heard of it.
                runDetached(track(key, markAndSettle(preOrder.id, *printed, slot.slot), std::nullopt));
                continue;
            }
            const Station station = slot.slot == PreOrderPrintSlot::bar ? Station::Bar : Station::Kitchen;
            runDetached(track(key, printSlot(preOrder, slot, TicketPrinter::stationPrinter(settings, station)),
                              std::nullopt));
        }
    }
}

void PreOrderAutoPrintController::settleMarks(const DueResponse &due, qint64 poll)
{
    QSet<QString> listed;
    for (const DuePreOrder &preOrder : due.items) {
        listed.insert(preOrder.id + QStringLiteral("#order-receipt"));
        for (const DueSlot &slot : preOrder.printSlots)
            listed.insert(preOrder.id + u'#' + preOrderPrintSlotName(slot.slot));
    }
    for (auto it = m_recentlyMarked.begin(); it != m_recentlyMarked.end();) {
        if (poll > *it && !listed.contains(it.key()))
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
    const QJsonObject all = PreferencesJournal(m_uses.preferences, kUnmarkedPreference).records();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        if (BranchId::from(entry.value(QStringLiteral("branchId")).toString()) == m_branchId)
            out.insert(it.key(), entry.value(QStringLiteral("printerId")).toString());
    }
    return out;
}

void PreOrderAutoPrintController::setUnmarked(const QString &key, std::optional<QString> printerId)
{
    // Written through at once: a crash after a ticket printed must not print
    // it again at the next start. The ticket is out either way, so a write
    // the store refused is only logged (by the journal).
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
                                                         std::optional<PrinterInfo> printer)
{
    QPointer<PreOrderAutoPrintController> self(this);
    const QString slotName = preOrderPrintSlotName(slot.slot);
    KitchenTicket ticket;
    ticket.items = ticketLines(slot);
    ticket.staffName = scheduledLabelFor(preOrder.scheduledFor).value_or(QStringLiteral("Auto-Druck"));
    ticket.tableName = headerLineFor(preOrder);
    ticket.title = slot.slot == PreOrderPrintSlot::bar ? QStringLiteral("THEKE — VORBESTELLUNG")
                                                       : QStringLiteral("KÜCHE — VORBESTELLUNG");
    const bool ok = co_await printViaSelectedPrinter(printer, ticket);
    if (!self)
        co_return ok;
    if (!ok) {
        qCInfo(lcAutoPrint).noquote()
            << QStringLiteral("❌ %1 fehlgeschlagen für %2 — wird beim nächsten Poll erneut versucht.").arg(slotName, preOrder.id);
        co_return false;
    }
    qCInfo(lcAutoPrint).noquote() << QStringLiteral("✅ %1 gedruckt für %2").arg(slotName, preOrder.id);
    // Built before the co_await: g++ 12 ends temporaries of a conditional
    // expression inside it too early.
    const QString printerId = printer ? printer->id : QStringLiteral("local:auto-print");
    setUnmarked(preOrder.id + u'#' + slotName, printerId);
    co_await markAndSettle(preOrder.id, printerId, slot.slot);
    co_return true;
}

QCoro::Task<bool> PreOrderAutoPrintController::printViaSelectedPrinter(std::optional<PrinterInfo> printer,
                                                                       KitchenTicket ticket)
{
    // The station rule and the device choice of every kitchen and bar
    // ticket: a station without a printer prints nothing and marks nothing.
    QCoro::Task<TicketPrinter::Outcome> job = m_ticketJob(std::move(printer), std::move(ticket));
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
            ReceiptItem line;
            line.productName = item.productName;
            line.quantity = static_cast<int>(item.quantity);
            line.unitPrice = item.price;
            line.total = gross;
            line.notes = item.notes;
            line.modifiers = sides;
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
                                                                 std::optional<PrinterInfo> printer)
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
    QCoro::Task<bool> job = m_receiptJob(std::move(printer), std::move(receipt));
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
