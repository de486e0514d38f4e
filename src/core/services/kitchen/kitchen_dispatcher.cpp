// The dispatcher itself: owns the parts, prints one round of station tickets
// and counts the jobs the quit waits for.
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/kitchen/kitchen_parts.h"

#include <array>

#include "error/domain_error.h"
#include "models/catalog.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "services/printing/printer_provider.h"
#include "services/cart/cart_service.h"
#include "services/pos_settings_service.h"
#include "services/map_service.h"
#include "models/map_data.h"
#include "models/user.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUuid>


// Wires three parts, m_send, m_cancel and m_named, into one dispatcher and passes each public call
// on to one of them. The parts reach each other through link functions built here, which look up
// the target part only when they run. They share the station journal, the id counter and
// storeUnfinished, which writes the open work of all parts at once. A print round splits cart
// lines into a kitchen and a bar ticket, starts both, then reports per station what was printed
// and what failed. Work running in the background is held in m_running by Job objects, and
// whenIdle waits on that count.
VQ_LOGGER(lcKitchen, "KitchenDispatcher")

namespace velquarin {

using namespace kitchen_parts;

// An owner ties a round's station tickets to the work that asked for them: resumeUnfinished hands
// it to takeLeft to find what that work left at a station. It therefore has to be fresh for each
// piece of work; with a shared owner, one ticket would take over the leftovers of another.
QString kitchen_parts::newOwner()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The lambdas and links capture only this, so a part may be built before the parts it links to.
// They must not run during construction, though: storeUnfinished reads m_send, m_cancel and
// m_named, and needs all three to exist.
KitchenDispatcher::KitchenDispatcher(Uses uses, QObject *parent)
    : QObject(parent),
      m_uses(uses),
      m_tickets(uses.printers),
      m_journal(uses.preferences, QStringLiteral("kitchen_unfinished_work")),
      m_stations(
          m_tickets, [this] { return storeUnfinished(); }, [this] { return m_uses.printers.hub().stopped(); }),
      m_send(common(), sendLinks()),
      m_cancel(common(), cancellationLinks()),
      m_named(common(), namedLinks())
{
}

KitchenDispatcher::~KitchenDispatcher()
{
    // Only warns and does not wait. Each Job keeps a plain pointer back to this object and touches
    // m_running when it ends, so the wait through whenIdle belongs before the destruction.
    if (m_running > 0)
        qCWarning(lcKitchen).noquote() << QStringLiteral("%1 Druckaufträge laufen beim Beenden noch").arg(m_running);
}

// ---- the parts and their links -------------------------------------------------

Common KitchenDispatcher::common()
{
    // The entries are matched by position. The callbacks for noticeWithdrawn and
    // pendingCancellationsChanged both take a single text, so swapping them would still compile
    // and send a seat key out as a notice key. The counter is the one resumeUnfinished draws from
    // for both sends and owed tickets, which keeps an id from standing for two things.
    return Common{*this,
                  m_uses,
                  m_stations,
                  m_lastMarkId,
                  [this] { return storeUnfinished(); },
                  [this](QCoro::Task<void> task) { track(std::move(task)); },
                  [this] { return countJob(); },
                  [this](const QString &message, const QString &key) { emit failureNotice(message, key); },
                  [this](const QString &key) { emit noticeWithdrawn(key); },
                  [this](const QString &seatKey) { emit pendingCancellationsChanged(seatKey); }};
}

// Takes its arguments by value and moves them on, because the round is a coroutine that still uses
// them after the caller has returned. Sends and named entries get the same function, so both print
// by the same rules.
PrintRound KitchenDispatcher::printRound()
{
    return [this](POSSettings settings, QString staffName, TicketSeat seat, std::vector<CartItem> lines, bool exact,
                  QString owner) {
        return printKitchenReceipts(std::move(settings), std::move(staffName), std::move(seat), std::move(lines), exact,
                                    std::move(owner));
    };
}

SendCourse::Links KitchenDispatcher::sendLinks()
{
    // Filled by position, so a new link has to go in at the same place here and in the struct. The
    // last two belong together: one emits seatReleased, the other waits for the next such signal,
    // whichever seat it names. A waiter must therefore check its own seat again after waking.
    return SendCourse::Links{
        printRound(),
        [this](const TicketSeat &seat, CartItem line, qint64 quantity) {
            m_cancel.queueCancellation(seat, std::move(line), quantity);
        },
        [this](const TicketSeat &seat, const QString &staffName) {
            m_cancel.startPendingCancellations(seat, staffName);
        },
        [this](const TicketSeat &seat, const QList<CancellationEntry> &entries) {
            m_cancel.addCancellations(seat, entries);
        },
        [this](const TicketSeat &seat, const QString &staffName, std::vector<CartItem> lines, const QString &cartId,
               const QString &place, const std::vector<PrintedUnits> &records) {
            m_named.keepUnconfirmedClaim(seat, staffName, std::move(lines), cartId, place, records);
        },
        [this](const QString &owner, const std::optional<QString> &cartId, KitchenPrintResult *result,
               const std::vector<PrintedUnits> &claim) { m_named.keepUnconfirmedJobs(owner, cartId, result, claim); },
        [this](const StationEntry &entry, const std::optional<QString> &cartId,
               const std::vector<PrintedUnits> &claim) { m_named.takeOverLeft(entry, cartId, claim); },
        [this](const TicketSeat &seat, const QString &staffName, std::vector<CartItem> lines, const QString &cartId,
               const std::vector<PrintedUnits> &records) {
            m_named.nameSetAside(seat, staffName, std::move(lines), cartId, records);
        },
        [this](const TicketSeat &seat, const std::vector<PrintedUnits> &printed) {
            m_named.sentToStation(seat, printed);
        },
        [this](const QString &seatKey) { emit seatReleased(seatKey); },
        [this] { return nextSignal(this, &KitchenDispatcher::seatReleased, kWaitForever); }};
}

Cancellations::Links KitchenDispatcher::cancellationLinks()
{
    // The first link and the one to holdWhilePrinting take the same seat, line and quantity but
    // ask different parts, so mind their order. The retry interval is asked for on each call
    // instead of being copied once, so a later change in m_named is seen.
    return Cancellations::Links{
        [this](const TicketSeat &seat, const CartItem &line, qint64 quantity) {
            return m_named.waitOnNamed(seat, line, quantity);
        },
        [this](const TicketSeat &seat, const CartItem &line) { m_named.seenOnTable(seat, line); },
        [this](const QString &owner, const std::optional<QString> &cartId, KitchenPrintResult *result,
               const std::vector<PrintedUnits> &claim) { m_named.keepUnconfirmedJobs(owner, cartId, result, claim); },
        [this] { return m_named.retryInterval(); },
        [this](const TicketSeat &seat, const CartItem &line, qint64 quantity) {
            return m_send.holdWhilePrinting(seat, line, quantity);
        },
        [this](const TicketSeat &seat) { return m_send.heldCancellations(seat); }};
}

NamedEntries::Links KitchenDispatcher::namedLinks()
{
    return NamedEntries::Links{
        printRound(),
        [this](const TicketSeat &seat, const QList<CancellationEntry> &entries) {
            m_cancel.addCancellations(seat, entries);
        },
        [this](const TicketSeat &seat, const QString &staffName) {
            m_cancel.startPendingCancellations(seat, staffName);
        },
        [this](const QString &seatKey) {
            // One yes is enough for the seat to count as occupied: a send, units kept at a
            // station, or a clear. A new kind of work that must keep named entries off a seat has
            // to be added to this test.
            return m_send.busy(seatKey) || m_cancel.keepsAtStation(seatKey) || m_cancel.clearing(seatKey);
        },
        [this] { return m_cancel.clearingAnywhere(); },
        [this] { emit owedTicketsChanged(); },
        [this](quint64 id) { emit owedTicketPrinted(id); }};
}

// ---- the calls, each answered by its part ----------------------------------------

QCoro::Task<SendResult> KitchenDispatcher::sendOrder(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                                     CartSnapshot cart, LiveCart live, ClaimedCounts claimed,
                                                     quint64 sendId)
{
    // Hands back the part's own task without a coroutine of its own. Nothing is counted in
    // m_running by this forwarding, so a caller cannot take the call itself as holding up
    // whenIdle.
    return m_send.sendOrder(std::move(seat), std::move(staffName), std::move(cartId), std::move(cart), std::move(live),
                            std::move(claimed), sendId);
}

std::optional<quint64> KitchenDispatcher::beginSend(const TicketSeat &seat, const std::optional<QString> &cartId,
                                                   const CartSnapshot &cart)
{
    // The answer can be empty, so a caller has to check it before passing an id on to sendOrder,
    // sendInBackground or dropSend.
    return m_send.beginSend(seat, cartId, cart);
}

void KitchenDispatcher::dropSend(quint64 sendId)
{
    m_send.dropSend(sendId);
}

QString KitchenDispatcher::notKeptText()
{
    return kNotKept;
}

void KitchenDispatcher::sendInBackground(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                         CartSnapshot cart, quint64 sendId)
{
    // Returns no task, so unlike with sendOrder the caller gets no SendResult and has nothing to
    // await.
    m_send.sendInBackground(std::move(seat), std::move(staffName), std::move(cartId), std::move(cart), sendId);
}

QCoro::Task<PrintedStateResult> KitchenDispatcher::markItemsAsPrinted(QString cartId, TicketSeat seat,
                                                                      CartSnapshot cart, std::vector<PrintedUnits> printed,
                                                                      LiveCart live)
{
    // Also the way back in for kept work: resumeUnfinished calls this once for each stored mark,
    // with the cart lines and stamp saved then and without a live cart.
    return m_send.markItemsAsPrinted(std::move(cartId), std::move(seat), std::move(cart), std::move(printed),
                                     std::move(live));
}

void KitchenDispatcher::setRetryDelay(std::chrono::milliseconds delay)
{
    m_send.setRetryDelay(delay);
}

void KitchenDispatcher::seenOnTable(const TicketSeat &seat, const CartItem &line)
{
    m_named.seenOnTable(seat, line);
}

void KitchenDispatcher::queueCancellation(const TicketSeat &seat, CartItem line, qint64 quantity)
{
    m_cancel.queueCancellation(seat, std::move(line), quantity);
}

void KitchenDispatcher::keepAtStation(const TicketSeat &seat, const QString &cartId,
                                      const QList<CancellationEntry> &units, QSet<QString> inDoubt, bool store)
{
    m_cancel.keepAtStation(seat, cartId, units, std::move(inDoubt), store);
}

QList<CancellationEntry> KitchenDispatcher::keptAtStation(const TicketSeat &seat, const QString &cartId) const
{
    return m_cancel.keptAtStation(seat, cartId);
}

void KitchenDispatcher::releaseAtStation(const TicketSeat &seat, const QString &cartId, QSet<QString> inDoubt)
{
    m_cancel.releaseAtStation(seat, cartId, std::move(inDoubt));
}

QList<CancellationEntry> KitchenDispatcher::pendingCancellations(const TicketSeat &seat) const
{
    return m_cancel.pendingCancellations(seat);
}

qint64 KitchenDispatcher::pendingCancellationCount(const TicketSeat &seat, const QString &productId) const
{
    return m_cancel.pendingCancellationCount(seat, productId);
}

bool KitchenDispatcher::hasPendingCancellations(const TicketSeat &seat) const
{
    return m_cancel.hasPendingCancellations(seat);
}

QCoro::Task<bool> KitchenDispatcher::printPendingCancellations(TicketSeat seat, QString staffName)
{
    return m_cancel.printPendingCancellations(std::move(seat), std::move(staffName));
}

void KitchenDispatcher::startPendingCancellations(const TicketSeat &seat, const QString &staffName)
{
    // Called by resumeUnfinished too, for each seat with stored cancellations. The store keeps no
    // staff name with them, so unknownStaffName() is passed there.
    m_cancel.startPendingCancellations(seat, staffName);
}

QCoro::Task<void> KitchenDispatcher::clearSeat(TicketSeat seat, std::vector<CartItem> lines, QString staffName,
                                               std::optional<QString> expectedUpdatedAt, std::optional<QString> cartId)
{
    return m_cancel.clearSeat(std::move(seat), std::move(lines), std::move(staffName), std::move(expectedUpdatedAt),
                              std::move(cartId));
}

quint64 KitchenDispatcher::keepBookedUnits(TicketSeat seat, QString staffName, std::vector<CartItem> lines)
{
    // The id returned is the handle for the other booked-unit calls below. They take nothing else
    // to find the entry, so the caller has to hold on to it.
    return m_named.keepBookedUnits(std::move(seat), std::move(staffName), std::move(lines));
}

std::vector<CartItem> KitchenDispatcher::bookedUnits(quint64 id) const
{
    return m_named.bookedUnits(id);
}

void KitchenDispatcher::setBookedUnits(quint64 id, std::vector<CartItem> lines)
{
    m_named.setBookedUnits(id, std::move(lines));
}

QCoro::Task<KitchenPrintResult> KitchenDispatcher::printBookedUnits(quint64 id, POSSettings settings)
{
    return m_named.printBookedUnits(id, std::move(settings));
}

void KitchenDispatcher::printKeptUnits(quint64 id)
{
    m_named.printKeptUnits(id);
}

void KitchenDispatcher::releaseBookedUnits(quint64 id)
{
    m_named.releaseBookedUnits(id);
}

QStringList KitchenDispatcher::owedTickets(const BranchId &branch) const
{
    return m_named.owedTickets(branch);
}

QList<KitchenDispatcher::OwedEntry> KitchenDispatcher::owedEntries(const BranchId &branch) const
{
    return m_named.owedEntries(branch);
}

void KitchenDispatcher::printOwedTickets()
{
    m_named.printOwedTickets();
}

void KitchenDispatcher::actOnOwed(quint64 id, NamedAction action)
{
    m_named.actOnOwed(id, action);
}

void KitchenDispatcher::keepCutShort(StationEntry entry)
{
    m_named.keepCutShort(std::move(entry));
}

void KitchenDispatcher::keepUnconfirmedClaim(const TicketSeat &seat, const QString &staffName,
                                             std::vector<CartItem> lines, const QString &cartId, const QString &place,
                                             const std::vector<PrintedUnits> &records)
{
    m_named.keepUnconfirmedClaim(seat, staffName, std::move(lines), cartId, place, records);
}

void KitchenDispatcher::setOwedRetryInterval(std::chrono::milliseconds interval)
{
    m_named.setOwedRetryInterval(interval);
}

void KitchenDispatcher::setReadBackInterval(std::chrono::milliseconds interval)
{
    m_named.setReadBackInterval(interval);
}

void KitchenDispatcher::setClearNamedAfter(std::chrono::milliseconds after)
{
    m_cancel.setClearNamedAfter(after);
}

QCoro::Task<void> KitchenDispatcher::readBackNamedNow()
{
    return m_named.readBackNow();
}

void KitchenDispatcher::retryKeptNow()
{
    m_cancel.retryKept();
}

bool KitchenDispatcher::keepsClears() const
{
    return m_cancel.keepsClears();
}

const StationAccount &KitchenDispatcher::account() const
{
    // Gives a reference, not a copy: a caller sees later changes to the account and must not keep
    // it longer than the dispatcher lives.
    return m_named.account();
}

// ---- one round of station tickets -------------------------------------------------

QCoro::Task<KitchenPrintResult> KitchenDispatcher::printKitchenReceipts(POSSettings settings, QString staffName,
                                                                        TicketSeat seat, std::vector<CartItem> lines,
                                                                        bool useExactQuantities, QString owner)
{
    KitchenPrintResult result;
    // With exact quantities the line's whole quantity goes out; otherwise only what unprintedUnits
    // still finds open. For a line of 5 with 2 open, the first prints 5 and the second 2.
    auto countOf = [&](const CartItem &line) { return useExactQuantities ? line.quantity : unprintedUnits(line); };
    // The catalogue only sorts the lines to their stations: a refresh that
    // failed keeps the units going, sorted by the catalogue last read, else
    // by each line's own rate (as a line the catalogue does not know).
    std::optional<CatalogData> catalog;
    // An exception leaving this point would end the round before either station had a ticket, so
    // every failure is caught here and only logged.
    try {
        catalog = co_await m_uses.catalog.future();
    } catch (...) {
        catalog = m_uses.catalog.value();
        qCWarning(lcKitchen).noquote() << "Katalog nicht verfügbar:" << errorText(std::current_exception())
                                       << (catalog ? "— Stationen nach dem zuletzt gelesenen Katalog"
                                                   : "— Stationen nach dem Steuersatz der Positionen");
    }
    // Points into the local catalog, which lives as long as this coroutine, so it stays valid
    // across the awaits below. Null means no catalogue at all, which is a different case from a
    // catalogue that lacks the product.
    const CatalogData *known = catalog ? &*catalog : nullptr;

    // Indexed by int(Station), here and for running below. This holds only while Kitchen and Bar
    // are 0 and 1; a third station needs larger arrays and a place in both loops.
    StationJob jobs[2];
    for (const CartItem &line : lines) {
        const qint64 count = countOf(line);
        if (count <= 0)
            continue;
        const Product *product = catalogProduct(known, line.productId);
        // A known product decides by itself. If the catalogue is there but lacks the product, the
        // line is no deposit and gets printed; the line's own flag counts only when there is no
        // catalogue, and an unset flag then means no deposit.
        const bool deposit = product ? product->isDepositArticle : !known && line.isAutoAddedDeposit.value_or(false);
        if (deposit) {
            // Reported as printed at once, whatever the stations do later. Left out, these units
            // would appear in neither printed nor failed. A round of deposits alone starts no
            // station and still ends with ok set.
            result.printed.push_back(printedUnitsOf(line, count));  // never on a ticket
            continue;
        }
        StationJob &job = jobs[int(stationOf(line, known))];
        job.items.append(ticketLine(line, count));
        CartItem units = line;
        // The kept line must carry this round's units, not the cart's: of 5 with 2 open, the entry
        // says 2. With 5 in it, a ticket taken over later from the journal would claim 3 units too
        // many.
        units.quantity = count;
        job.lines.push_back(std::move(units));
        job.printed.push_back(printedUnitsOf(line, count));
    }

    // Both stations print at the same time; each result is kept apart.
    const bool monitor = outputModeUsesMonitor(resolveOutputMode(settings));
    // Both tasks are created before either is awaited. Awaiting inside the first loop would hold
    // the bar's ticket back until the kitchen's was done. An empty slot means the station had no
    // lines in this round.
    std::optional<QCoro::Task<TicketPrinter::Outcome>> running[2];
    for (Station station : {Station::Kitchen, Station::Bar}) {
        const StationJob &job = jobs[int(station)];
        if (job.items.isEmpty())
            continue;
        const std::optional<PrinterInfo> printer = TicketPrinter::stationPrinter(settings, station);
        StationEntry entry{owner, TicketKind::Order, station, seat, staffName, job.lines, job.printed};
        // With an owner the ticket goes through the station journal, so that a later start can
        // find it by that owner. Without one it goes straight to the printer and leaves no entry
        // to resume. The entry is moved only in the journal branch; the other just reads it to
        // build the ticket.
        running[int(station)].emplace(owner.isEmpty() ? m_tickets.print(printer, StationJournal::ticketOf(entry))
                                                      : m_stations.print(printer, std::move(entry)));
    }
    // Starts as success and is only ever lowered, so a round in which no station had anything to
    // print counts as ok.
    result.ok = true;
    for (Station station : {Station::Kitchen, Station::Bar}) {
        if (!running[int(station)])
            continue;
        const StationJob &job = jobs[int(station)];
        // Awaited in fixed order, so the kitchen's units come before the bar's in the result even
        // if the bar finishes first.
        const TicketPrinter::Outcome outcome = co_await std::move(*running[int(station)]);
        // Without a printer the kitchen monitor, when the branch uses it,
        // still shows the station's order; else nothing reached the station.
        if (outcome == TicketPrinter::Outcome::Printed || (outcome == TicketPrinter::Outcome::NoPrinter && monitor)) {
            // The monitor stands in only for a missing printer. If a printer is set and the print
            // fails, the units go to failed even with the monitor on.
            result.printed.insert(result.printed.end(), job.printed.begin(), job.printed.end());
        } else {
            result.ok = false;
            // The units travel with the failure instead of in printed, so a caller can settle each
            // station by itself: with 2 kitchen units printed and 1 bar unit failed, printed holds
            // the 2, failed holds the 1, and ok is false.
            result.failed.push_back(StationFailure{station, outcome == TicketPrinter::Outcome::NoPrinter, job.printed});
            qCWarning(lcKitchen).noquote() << stationTitle(station) << "nicht gedruckt — Positionen bleiben offen";
        }
    }
    co_return result;
}

QString stationFailureText(const std::vector<StationFailure> &failed)
{
    QStringList parts;
    for (const StationFailure &f : failed) {
        // The missing printer is tested first and wins over atPrinter. Only the last text asks for
        // the order to be sent again; a ticket that may be lying at the printer is to be checked
        // in the table plan, since sending it again could print it twice.
        parts << (f.noPrinter   ? QStringLiteral("Kein Drucker für %1 – nichts gedruckt").arg(stationTitle(f.station))
                  : f.atPrinter ? QStringLiteral("Bon %1 vom Drucker nicht bestätigt – bitte im Tischplan prüfen")
                                      .arg(stationTitle(f.station))
                                : QStringLiteral("Druck fehlgeschlagen (%1) – bitte erneut senden").arg(stationTitle(f.station)));
    }
    return parts.join(QStringLiteral(" · "));
}

// Counts from construction to destruction, so holding the object is what keeps the dispatcher
// busy, also when the work ends by an exception.
KitchenJob::KitchenJob(KitchenDispatcher &dispatcher) : m_dispatcher(&dispatcher)
{
    ++dispatcher.m_running;
}

// Empties the source, so a job that is passed along is still counted once. Without the exchange,
// both objects would lower m_running for a single increment.
KitchenJob::KitchenJob(KitchenJob &&other) noexcept : m_dispatcher(std::exchange(other.m_dispatcher, nullptr)) {}

KitchenJob::~KitchenJob()
{
    // The null test comes first because a moved-from job has nothing to give back. idle goes out
    // only on the step to zero: with two jobs running, the first to end takes 2 to 1 in silence
    // and the second emits.
    if (m_dispatcher && --m_dispatcher->m_running == 0)
        emit m_dispatcher->idle();
}

void KitchenDispatcher::track(QCoro::Task<void> task)
{
    Job job(*this);
    // The lambda captures nothing and takes the job and the task as parameters, because those are
    // moved into the coroutine's frame while the lambda object itself is gone after this
    // statement. The job thus stays counted across every suspension of the task.
    [](Job counted, QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            // Nobody awaits a tracked task, so an exception is logged here or not seen at all.
            // Work whose failure the waiter must know about has to report it itself before it
            // throws.
            co_await std::move(t);
        } catch (...) {
            qCWarning(lcKitchen).noquote() << "Hintergrundauftrag fehlgeschlagen:" << errorText(std::current_exception());
        }
    }(std::move(job), std::move(task));
}

QCoro::Task<void> KitchenDispatcher::whenIdle()
{
    // Checked again after each signal, since a new job may have started between idle and this
    // coroutine going on. With nothing running it returns at once.
    while (m_running > 0) {
        const bool signalled = co_await nextSignal(this, &KitchenDispatcher::idle, kWaitForever);
        // A wait that ends without the signal ends this one too, so returning from here does not
        // prove that m_running is zero.
        if (!signalled)
            co_return;
    }
}

}  // namespace velquarin
