#pragma once
#include "models/ids.h"
#include "models/pos_settings.h"
#include "services/kitchen/station_journal.h"
#include "services/printing/ticket_printer.h"
#include "services/pre_orders/due_pre_orders.h"
#include "services/printing/print_layouts.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace velquarin {

class ApiClient;
class Preferences;
class PrinterProviders;
class PosSettingsValue;

// How the poller waits. The default uses QTimer and a random spread; tests
// put a virtual clock behind it and fire the timers themselves.
struct PollTimers {
    // Calls `fire` once after `delay` unless `context` is gone by then.
    std::function<void(QObject *context, std::chrono::milliseconds delay, std::function<void()> fire)> once;
    // A random wait between zero and `upTo` (none: always zero).
    std::function<std::chrono::milliseconds(std::chrono::milliseconds upTo)> spread;

    static PollTimers qt();
};

// Prints due pre-orders of one branch while its table map is shown: asks the
// server every 30–40 s (first 5–35 s after start) which pre-orders are due,
// prints a kitchen or bar ticket per print slot and one customer receipt per
// pre-order. Owned by the app (one per branch, kept for the run), so jobs
// outlive the table map.
//
// Claim first, as kitchen tickets do: a slot is marked printed on the server
// before its ticket prints, and only the till whose mark took the slot prints
// it. The mark carries the claim's key; the back office refuses (409) a mark
// of a slot another till marked first, and that till prints nothing. The
// customer receipt goes with the first slot of the pre-order this till
// claims. A back office that takes every mark (200 to both) leaves only the
// mark's round trip as the window in which two tills print one slot.
//
// Never lost: the claim is kept in the preferences store ("pre_order_claims")
// from before its mark until its ticket is out. A mark whose answer never
// came is asked again with the same key; a claimed ticket that did not print
// is named to the waiter once and printed again at every poll until it comes
// out (also after a restart). A ticket whose job was under way when the app
// ended may have come out: it is named to the waiter, not printed again.
//
// Never twice at once: a work key ("<id>#kitchen", "<id>#bar",
// "<id>#order-receipt") is in flight at most once. A slot the server lists
// as due again after this till printed it (its mark undone) is claimed and
// printed again, once; only an answer that crossed this till's own mark (a
// poll started before the mark ended) is not taken for that. Slots printed
// and kept unmarked by the version before claims were made first
// ("pre_order_printed_unmarked") still get their mark, not a second ticket.
// Every poll reads the settings and printers of this controller's own
// branch, whatever branch the till shows by the time the poll runs.
class PreOrderAutoPrintController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFirstPollDelay{5000};
    static constexpr std::chrono::milliseconds kPollPeriod{30000};
    static constexpr std::chrono::milliseconds kFirstPollSpread{30000};
    static constexpr std::chrono::milliseconds kPollSpread{10000};
    // The work keys printed whose pre-order is still due: "<id>#<slot>"
    // whose mark the server has not taken yet, and "<id>#order-receipt"
    // (a JSON object of {"printerId", "branchId"}; all branches).
    static inline const QString kUnmarkedPreference = QStringLiteral("pre_order_printed_unmarked");
    // Claims not yet printed, by work key: {"branchId", "phase" ("claiming":
    // the mark is on its way, "claimed", "printing"), "claimKey",
    // "printerId", "preOrder" (the due answer's form, the slot alone),
    // "receipt" (the customer receipt riding on this claim), "named"}.
    static inline const QString kClaimsPreference = QStringLiteral("pre_order_claims");
    // Whether one record of the claims, and of the printed unmarked
    // receipts, reads as written.
    static bool claimReads(const QString &key, const QJsonValue &value);
    static bool unmarkedReads(const QString &key, const QJsonValue &value);

    // The server (due pre-orders, marks), the settings of this controller's
    // branch, the printers and the store that keeps printed, unmarked work.
    struct Uses {
        ApiClient &api;
        // Its own kind: a stand-in answer is loaded again at the next read.
        PosSettingsValue &branchSettings;
        PrinterProviders &printers;
        Preferences &preferences;
        // Takes a slot's ticket whose bytes went out when the last run ended
        // (it may have come out): kept for the waiter's word and "Jetzt
        // drucken". None: it is only named.
        std::function<void(StationEntry)> keepCutShort = {};
    };

    PreOrderAutoPrintController(Uses uses, BranchId branch, QObject *parent = nullptr);
    ~PreOrderAutoPrintController() override;

    const BranchId &branchId() const { return m_branchId; }

    // Starts polling unless running or disposed. With a random offset of up
    // to kFirstPollSpread, the first poll comes kFirstPollDelay + offset
    // after the start, the second kPollPeriod + offset + a spread of up to
    // kPollSpread, each next one kPollPeriod + such a spread after the one
    // before. stop() does not cancel a first poll still pending.
    void start();
    // Stops the periodic polls; jobs already started run on.
    void stop();
    // Final: no poll starts any more.
    void dispose();

    bool isRunning() const { return m_running; }
    bool isPolling() const { return m_polling; }
    QSet<QString> jobsInFlight() const { return m_inFlight; }
    QSet<QString> completedReceipts() const { return m_completed; }
    QSet<QString> recentlyMarked() const;
    // The work keys of this branch's claims not yet printed.
    QStringList claims() const;

    // A Bestellbon (or, without the kitchen to take it, a slot's ticket)
    // whose bytes went out as the last run ended, or whose printer never
    // said it printed: it may be out, so it is named to the waiter with
    // "Drucken" and "Angekommen" and never printed by a poll.
    struct NamedJob {
        QString key;
        QString text;
    };
    QList<NamedJob> named() const;
    // The waiter's action on the named job `key`; a print of it that fails
    // leaves it named and says so.
    QCoro::Task<void> actOnNamed(QString key, NamedAction action);

    // A slot's ticket for its station's branch printer (none: the branch
    // has none), the last argument run as its bytes go out; printTicket()
    // unless a test holds the jobs.
    using TicketJob = std::function<QCoro::Task<TicketPrinter::Outcome>(std::optional<PrinterInfo>, KitchenTicket,
                                                                        std::function<void()>)>;
    // A pre-order's customer receipt for the branch printer it goes to
    // (none: the branch has none), true when it printed; the customer-receipt
    // printer for a station unless a test holds the jobs.
    // `sending` runs as the receipt's first byte goes out.
    using ReceiptJob =
        std::function<QCoro::Task<bool>(std::optional<PrinterInfo>, CustomerReceipt, std::function<void()> sending)>;

    // Set before start().
    void setTimers(PollTimers timers) { m_timers = std::move(timers); }
    void setTicketJob(TicketJob job) { m_ticketJob = std::move(job); }
    void setReceiptJob(ReceiptJob job) { m_receiptJob = std::move(job); }

    // "Booking <ext>", "Kunde <id>", "Tisch <seat>" or "Vorbestellung".
    static QString headerLineFor(const DuePreOrder &preOrder);
    // "Für HH:MM" in local time, none for a missing or unreadable time.
    static std::optional<QString> scheduledLabelFor(const std::optional<QString> &scheduledFor);
    // The kitchen or bar ticket lines of a slot (sides not in the total).
    static QList<ReceiptItem> ticketLines(const DueSlot &slot);
    // The customer receipt of a pre-order without branch header, printer
    // fields and time; no lines when no slot holds any.
    static CustomerReceipt orderReceipt(const DuePreOrder &preOrder, const DueBranch &branch);

signals:
    void pollFinished();
    void jobFinished(const QString &workKey, bool ok);
    // A claimed ticket that did not print (retried), or one cut short by the
    // end of the last run: the waiter must know.
    // With a key it is withdrawn (noticeWithdrawn) once it no longer holds.
    void failureNotice(const QString &message, const QString &key = QString());
    void noticeWithdrawn(const QString &key);
    // The named jobs changed.
    void namedChanged();

private:
    // What the server said to a claim's mark.
    enum class MarkAnswer { Taken, Refused, Gone, Unknown, NotKept };

    std::chrono::milliseconds spread(std::chrono::milliseconds upTo) const;
    // The next periodic poll of the running period `run`.
    void scheduleNext(quint64 run);
    QCoro::Task<void> poll();
    void startJobs(const DueResponse &due, const POSSettings &settings, qint64 poll);
    // Claims the slots of one pre-order one after another, the receipt
    // riding on the first it claims, and starts printing each it took.
    QCoro::Task<void> claimPreOrder(DuePreOrder preOrder, std::vector<DueSlot> toClaim,
                                    std::optional<DueBranch> receiptBranch, POSSettings settings);
    // This run's claims continued: marks asked again, tickets printed again.
    void resumeClaims(const POSSettings &settings);
    // Sends the mark of the kept claim `key` and keeps what it answered.
    QCoro::Task<MarkAnswer> takeClaim(QString key, POSSettings settings);
    QCoro::Task<bool> resumeClaim(QString key, POSSettings settings);
    // Prints the claimed ticket or receipt `key` (true when it came out).
    QCoro::Task<bool> printClaimed(QString key, POSSettings settings);
    QCoro::Task<bool> canPrint(std::optional<PrinterInfo> printer);
    QJsonObject claimRecord(const QString &key) const;
    // The kept claims that read; the others are set aside first (the
    // store's aside key, named until seen), never acted on nor written over.
    static QJsonObject readableClaims(Preferences &store);
    // The same for the printed receipts whose marks are still owed.
    static QJsonObject readableUnmarked(Preferences &store);
    // Keeps claim `key` named with `text` (a slot's ticket goes to the
    // kitchen's named tickets instead) and tells the waiter.
    void nameClaim(const QString &key, QJsonObject record, const QString &text);
    bool keepClaim(const QString &key, const QJsonObject &record);
    void forgetClaim(const QString &key);
    // Ends a job that `track` does not own.
    void finishJob(const QString &key, bool ok);
    // Forgets marks a poll started after them no longer needs.
    void settleMarks(const DueResponse &due, qint64 poll);
    QCoro::Task<bool> markAndSettle(QString preOrderId, QString printerId, PreOrderPrintSlot slot);
    QHash<QString, QString> unmarked() const;
    void setUnmarked(const QString &key, std::optional<QString> printerId);
    QCoro::Task<void> track(QString key, QCoro::Task<bool> job, std::optional<QString> completesReceiptOf);
    QCoro::Task<bool> printSlot(DuePreOrder preOrder, DueSlot slot, std::optional<PrinterInfo> printer,
                                std::function<void()> sending);
    // A slot's ticket the last run ended with at its printer, as the station
    // journal keeps it.
    StationEntry cutShortEntry(const QString &key, const DuePreOrder &preOrder) const;
    QCoro::Task<bool> printOrderReceipt(DuePreOrder preOrder, DueBranch branch, std::optional<PrinterInfo> printer,
                                        std::function<void()> sending);
    QCoro::Task<bool> printViaSelectedPrinter(std::optional<PrinterInfo> printer, KitchenTicket ticket,
                                              std::function<void()> sending);
    // True when the server took the mark.
    QCoro::Task<bool> safeMarkPrinted(QString preOrderId, QString printerId, PreOrderPrintSlot slot);

    Uses m_uses;
    BranchId m_branchId;
    PollTimers m_timers;
    TicketJob m_ticketJob;
    ReceiptJob m_receiptJob;
    bool m_running = false;
    quint64 m_runs = 0;  // starts so far: a periodic poll of an earlier run is dropped
    bool m_disposed = false;
    bool m_polling = false;
    QSet<QString> m_inFlight;
    QSet<QString> m_completed;
    qint64 m_pollsStarted = 0;
    // Work key → polls started when this till's mark took it: an answer of
    // a poll started before then may still list the slot.
    QHash<QString, qint64> m_recentlyMarked;
};

}  // namespace velquarin
