#pragma once
#include "models/cart.h"
#include "models/pos_settings.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/claim_cycle.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/kitchen/cancellations.h"
#include "services/kitchen/kitchen_types.h"
#include "services/kitchen/send_course.h"
#include "services/kitchen/station_account.h"
#include "services/kitchen/station_journal.h"
#include "services/printing/print_journal.h"
#include "services/printing/ticket_printer.h"
#include "services/printing/printer_service.h"
#include "utils/preferences_journal.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velquarin {

// The till's way to the kitchen and the bar, one per app run. The order
// screen hands it the work that must not end with the screen: the kitchen
// and bar tickets of a send or of the way back, the write that records the
// printed units on the server cart, and the per-seat queue of cancellations
// with its tickets. Everything it needs it keeps itself, so a screen that
// closes cuts nothing off.
//
// Every unit ordered reaches its station once: only the units a station
// actually printed are recorded as printed, and a write refused by another
// till's newer cart puts the counts on that cart and tries again. Printed
// units taken off reach their station as STORNO once: a cancellation ticket
// that failed stays queued for the seat's next send or way back.
//
// One account per seat and station: units printed, maybe printed (a named
// ticket) and cancelled; every path changes it here. Its parts, one job
// each: send_course.cpp (a send, its claim and station jobs),
// cancellations.cpp (STORNO tickets), named_entries.cpp (the map's named
// tickets and the waiter's "Drucken"/"Angekommen"), station_account.cpp
// (units at a station a minus took off, the units a cancellation waits on,
// and the store of all unfinished work); this file's .cpp owns them and
// counts the jobs the quit waits for.
class KitchenDispatcher : public QObject {
    Q_OBJECT
public:
    using LiveCart = kitchen_parts::SendCourse::LiveCart;
    using ClaimedCounts = kitchen_parts::SendCourse::ClaimedCounts;

    // Keeps the app from ending while it lives: the quit waits for every counted job.
    using Job = KitchenJob;
    Job countJob() { return Job(*this); }

    // A printed-state write refused this often by newer carts gives up.
    static constexpr int kPrintedStateAttempts = kitchen_parts::SendCourse::kPrintedStateAttempts;

    using Uses = KitchenUses;

    explicit KitchenDispatcher(Uses uses, QObject *parent = nullptr);
    ~KitchenDispatcher() override;

    // ---- sending -------------------------------------------------------------

    // The part of "Absenden" after the cart was saved: reads the branch's
    // settings, starts the seat's queued cancellation tickets, then hands
    // the unprinted units of `cart` to the monitor (all recorded as sent) or
    // to the kitchen and bar printers. Before a ticket prints its units are
    // claimed on the server cart with the cart's stamp: another till that
    // sends the same table meanwhile meets the conflict, reads the cart
    // again and prints only what no one claimed. A station that did not
    // print gives its units back (stamp-checked too). Settings that could
    // not be read count as a failed print: nothing is recorded. Never throws.
    //
    // The claim and the print are kept in the preferences store until done,
    // and a quit or crash in between is cleared up at the next start: a
    // claim whose answer never came is looked up on the server (its units
    // shown printed: named to the waiter with "Drucken" and "Angekommen",
    // since another till's send leaves the cart the same; else named as not
    // sent); a claim whose print had not
    // begun is printed; a print that was under way may have come out, so its
    // (or failed as the app ended) may have come out, so its units are given
    // back and the waiter is told to ask at the station.
    //
    // `sendId` names the send kept by beginSend: it is taken over here and
    // forgotten once the send is done or its claim is kept instead.
    QCoro::Task<SendResult> sendOrder(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                      CartSnapshot cart, LiveCart live = {}, ClaimedCounts claimed = {},
                                      quint64 sendId = 0);

    // "Absenden" tapped: the send is kept in the preferences store before
    // anything goes to the server (its save, the settings, the claim), with
    // the unprinted units of `cart` as they were at the tap. A crash before
    // the claim is cleared up at the next start: the units still unprinted
    // on the table's cart are claimed and printed, and a send whose table
    // was closed or moved meanwhile, or whose lines are gone, is named to
    // the waiter with its units. Answers the send's id for sendOrder; none
    // when the store did not take it (nothing may be sent then).
    std::optional<quint64> beginSend(const TicketSeat &seat, const std::optional<QString> &cartId,
                                     const CartSnapshot &cart);
    // The send ended before its claim and the waiter knows (its save was
    // refused or failed): nothing is left to finish.
    void dropSend(quint64 sendId);
    static QString notKeptText();

    // The way back to the map: the tickets of the unprinted units and their
    // printed-state write run on after the screen is gone. `sendId` as for
    // sendOrder.
    void sendInBackground(TicketSeat seat, QString staffName, std::optional<QString> cartId, CartSnapshot cart,
                          quint64 sendId = 0);

    // Kitchen and bar tickets of `lines`: the unprinted part of each line, or
    // its whole quantity with `useExactQuantities`. Deposit articles are
    // never printed. A station without a printer is a failed station unless
    // the output mode also sends orders to the kitchen monitor. The
    // stations print concurrently, each ticket kept in the station journal
    // under `owner` (none: a print nothing is owed for).
    QCoro::Task<KitchenPrintResult> printKitchenReceipts(POSSettings settings, QString staffName, TicketSeat seat,
                                                         std::vector<CartItem> lines, bool useExactQuantities = false,
                                                         QString owner = {});

    // Records `printed` on the server cart (status "checkout"), starting from
    // the live lines when the screen still shows them, else from `cart`. A
    // write refused by a newer cart takes that cart's lines, records the
    // units on them again and retries; a cart that was closed because its
    // lines were moved onto another table is followed there by line id. A
    // server error or a time-out is retried a few times. Printed units whose
    // line lost them meanwhile are queued as STORNO for the seat. Other
    // failures are logged and reported. Never throws.
    QCoro::Task<PrintedStateResult> markItemsAsPrinted(QString cartId, TicketSeat seat, CartSnapshot cart,
                                                       std::vector<PrintedUnits> printed, LiveCart live = {});

    // ---- cancellations -------------------------------------------------------

    void queueCancellation(const TicketSeat &seat, CartItem line, qint64 quantity);
    // Printed units a minus took off at the order screen, kept from the tap
    // until a write of the smaller line is seen (each entry: the line as it
    // was, and the units its station holds). Kept before the write leaves,
    // so a crash cannot lose their STORNO: the next start reads the table
    // and owes the units its saved cart no longer holds. Empty: forgotten.
    // `store` false leaves the write to the next one (a queued STORNO's).
    // `inDoubt`: the cart stamps the minus's write may go on; a start that
    // finds the table still at one of them waits for the write to land.
    void keepAtStation(const TicketSeat &seat, const QString &cartId, const QList<CancellationEntry> &units,
                       QSet<QString> inDoubt, bool store = true);
    QList<CancellationEntry> keptAtStation(const TicketSeat &seat, const QString &cartId) const;
    // The screen of `seat` ended with units still kept at their station: the
    // till settles them itself from here on, while it runs, reading the
    // table's cart until no write the screen sent on one of the stamps
    // `inDoubt` can still land (a cart with another stamp refuses it).
    void releaseAtStation(const TicketSeat &seat, const QString &cartId, QSet<QString> inDoubt);
    QList<CancellationEntry> pendingCancellations(const TicketSeat &seat) const;
    qint64 pendingCancellationCount(const TicketSeat &seat, const QString &productId) const;
    bool hasPendingCancellations(const TicketSeat &seat) const;

    // One combined cancellation ticket per station on the branch's network
    // printers, for the entries queued when it starts (later ones wait for
    // the next print). The entries of a station whose ticket failed stay
    // queued. True when nothing is left to print.
    QCoro::Task<bool> printPendingCancellations(TicketSeat seat, QString staffName);

    // The same without waiting for it (a send, the way back).
    void startPendingCancellations(const TicketSeat &seat, const QString &staffName);

    // Clears the seat on the server, then prints the full cancellation ticket
    // of the printed units on `lines` and of the seat's queued entries in the
    // background. A failed clear throws and leaves queue and tickets alone;
    // with `expectedUpdatedAt` a newer cart (another till added or printed
    // lines) is refused with a CartConflictException.
    QCoro::Task<void> clearSeat(TicketSeat seat, std::vector<CartItem> lines, QString staffName,
                                std::optional<QString> expectedUpdatedAt = std::nullopt);

    // ---- the tickets of a booking ----------------------------------------------

    // Kitchen and bar tickets of units a booking paid (`lines`: each line's
    // quantity the units to print). Their table is closed, so no later send
    // carries them: keepBookedUnits keeps them in the preferences store as
    // the booking's answer arrives (before the booking itself is let go),
    // and the booking's own steps print them (printBookedUnits). What a
    // station could not print (not one without a printer) stays kept,
    // named by owedTickets(), and prints once: when its station answers
    // again (tried every owedRetryInterval while the till runs, and at the
    // next start) or at printOwedTickets(). A ticket whose bytes had gone
    // out to a printer when the till ended may have come out: the next
    // start names it to the waiter and keeps it until the waiter's action
    // on it (actOnOwed) once the station was asked. Never throws.
    //
    // The id of the kept units (0: nothing to keep). They wait for the
    // booking's own steps (no retry, not named) until printBookedUnits,
    // printKeptUnits or releaseBookedUnits.
    quint64 keepBookedUnits(TicketSeat seat, QString staffName, std::vector<CartItem> lines);
    std::vector<CartItem> bookedUnits(quint64 id) const;
    // What of the kept units is still owed after all (none: nothing).
    void setBookedUnits(quint64 id, std::vector<CartItem> lines);
    QCoro::Task<KitchenPrintResult> printBookedUnits(quint64 id, POSSettings settings);
    // Tried now in the background; the waiter is told when it fails.
    void printKeptUnits(quint64 id);
    // The booking's own steps are done: what is left is named and retried.
    void releaseBookedUnits(quint64 id);
    // "Tisch 5: 2× Kaiserschmarrn", one per kept booking's ticket of `branch`.
    QStringList owedTickets(const BranchId &branch) const;
    // The same, each with its id and whether its bytes went out as the last
    // run ended (`cut`: it may have come out; the waiter asks first).
    struct OwedEntry {
        quint64 id = 0;
        QString text;
        bool cut = false;
    };
    QList<OwedEntry> owedEntries(const BranchId &branch) const;
    // The waiter's "Jetzt drucken": every kept ticket whose bytes never went
    // out is tried now, also on a printer that failed a moment ago. One
    // that may have come out is printed only by its own action below.
    void printOwedTickets();
    // The waiter's action on one named ticket: print that ticket alone (a
    // print of it under way is joined, not repeated), or take it off the
    // list because the station has it.
    void actOnOwed(quint64 id, NamedAction action);
    static constexpr std::chrono::milliseconds kOwedRetryInterval{15000};
    // How often a table with a named entry is read again (a table map's pace).
    static constexpr std::chrono::milliseconds kReadBackInterval{5000};
    // A station's ticket printed elsewhere (a pre-order's) whose bytes went
    // out as the last run ended: named to the waiter and kept for the
    // waiter's action on it like one of this dispatcher's own.
    void keepCutShort(StationEntry entry);
    // Units whose fate this till cannot learn: a claim whose answer never
    // came (a send's, a guest's QR ticket's), met at the next start with
    // its units shown printed — by this claim, whose ticket never printed,
    // or by another till's send, whose did. Named to the waiter like a
    // ticket cut after its bytes, printed only at its "Drucken".
    // `place` says where its ticket would have printed ("am Bondrucker der
    // Filiale"); none: kitchen and bar.
    // `records`: the claim's records of those units (what was printed of
    // each line before them); none: nothing was.
    void keepUnconfirmedClaim(const TicketSeat &seat, const QString &staffName, std::vector<CartItem> lines,
                              const QString &cartId, const QString &place = {},
                              const std::vector<PrintedUnits> &records = {});
    void setOwedRetryInterval(std::chrono::milliseconds interval);
    void setReadBackInterval(std::chrono::milliseconds interval) { m_readBack.setInterval(interval); }
    // What this till counts of the lines its named entries hold (tests).
    const StationAccount &account() const { return m_account; }

    // ---- what survives a quit -------------------------------------------------

    // Queued and printing cancellations and unfinished printed-state writes
    // are kept in the preferences store until done. Once per run (after the
    // sign-in, so the server answers) this prints the cancellations and
    // finishes the writes a quit or crash left behind.
    void resumeUnfinished();
    // Whether resumeUnfinished has run (its work started).
    bool resumed() const { return m_resumed; }

    // ---- background work -----------------------------------------------------

    int runningJobs() const { return m_running; }
    // The pause before the n-th repeat of a failed printed-state write is n
    // times this (tests shorten it).
    void setRetryDelay(std::chrono::milliseconds delay) { m_send.setRetryDelay(delay); }
    // Completes once no background job runs (tests, orderly shutdown).
    QCoro::Task<void> whenIdle();

signals:
    void seatReleased(const QString &seatKey);
    // A failure the waiter must see, also after the screen is gone (red).
    // With a key it is withdrawn (noticeWithdrawn) once it no longer holds.
    void failureNotice(const QString &message, const QString &key = QString());
    void noticeWithdrawn(const QString &key);
    void pendingCancellationsChanged(const QString &seatKey);
    // The kept tickets of bookings changed (one printed, one more kept).
    void owedTicketsChanged();
    // Every unit of kept ticket `id` has reached its station.
    void owedTicketPrinted(quint64 id);
    void idle();

private:
    friend class KitchenJob;
    kitchen_parts::Common common();
    kitchen_parts::SendCourse::Links sendLinks();
    kitchen_parts::Cancellations::Links cancellationLinks();
    // Units of a line a named entry holds that a send put on paper are
    // surely at their station.
    void sentToStation(const TicketSeat &seat, const std::vector<PrintedUnits> &printed);
    bool storeUnfinished();
    void track(QCoro::Task<void> task);
    // Units a booking paid that a station has not printed yet, or one
    // station's ticket a restart found cut short.
    struct OwedTicket {
        TicketSeat seat;
        QString staffName;
        std::vector<CartItem> lines;  // quantity: the units owed
        QString owner;                // its station tickets in the journal
        // One station's ticket (none: each line's station).
        std::optional<Station> station;
        TicketKind kind = TicketKind::Order;
        // Kept: the last run ended after its bytes went out; it prints
        // only at the waiter's action on it, after asking at the station.
        bool unconfirmed = false;
        bool busy = false;  // being printed now
        bool held = false;  // its booking's steps print it first
        // A send's ticket: the open cart whose units it names. What the
        // cart no longer holds of them (cancelled here or elsewhere) is
        // taken off it before it prints.
        std::optional<QString> cartId;
        // Units of it cancelled at this till while its fate is unknown:
        // their STORNO prints at "Angekommen" and is dropped at "Drucken",
        // which prints only what is left.
        QList<CancellationEntry> stornoOnArrival;
        // Why its fate is unknown, for the words of its row.
        enum class Cause { CutByEnd, NoAnswer, NotConfirmed };
        Cause cause = Cause::CutByEnd;
        QString place;  // where to ask (none: its station, or kitchen and bar)
    };
    // A cancellation at this till of `quantity` printed units of `line`:
    // units a named entry holds are taken first and their STORNO waits on
    // the entry's answer; answers the units whose STORNO is owed now.
    qint64 waitOnNamed(const TicketSeat &seat, const CartItem &line, qint64 quantity);
    // What became of a named ticket's table, read by the cart's id.
    enum class NamedFate { Print, NothingLeft, Cancelled };
    // Tells the account what the table's server holds now of a named
    // ticket's lines (its open cart, the invoice of a paid one, nothing of a
    // cleared one); throws when that cannot be read, 4xx included.
    QCoro::Task<NamedFate> readBackNamed(quint64 id);
    // The printed units of `lines` that `cart` holds, or its invoices hold
    // when it was paid, by account line.
    QCoro::Task<StationAccount::Units> savedUnits(TicketSeat seat, Cart cart, std::vector<CartItem> lines);
    // The named tickets of `seat` take their units and waiting STORNO from
    // the account; one left with neither is gone (cancelled).
    void syncNamed(const TicketSeat &seat);
    // Every table with a named entry is read again while the till runs, so
    // that a cancellation or send at another till reaches the account
    // before this till's next step. A seat with work of this till under way
    // is left for its next round.
    QCoro::Task<void> readBackTables();
    bool seatBusy(const QString &seatKey) const;
    // A named ticket's units go into the account; `records` say what each
    // line held printed before them.
    void nameInAccount(const OwedTicket &ticket, const std::vector<PrintedUnits> &records);
    static StationAccount::Line accountLine(const TicketSeat &seat, const PrintedUnits &unit);
    static StationAccount::Line accountLine(const TicketSeat &seat, const CartItem &line);
    // A named entry's lines as the account knows them (quantity aside).
    static std::vector<CartItem> entryLines(const OwedTicket &ticket);
    // Prints kept ticket `id` (with `given` settings, else the branch's);
    // what printed leaves it. A print of it under way is joined (its result
    // answered), never started a second time.
    QCoro::Task<KitchenPrintResult> printOwed(quint64 id, std::optional<POSSettings> given = std::nullopt);
    // The print itself, under printOwed's one-at-a-time guard.
    QCoro::Task<KitchenPrintResult> printOwedNow(quint64 id, std::optional<POSSettings> given);
    // A ticket kept by the last run: printed now, else named to the waiter.
    QCoro::Task<void> resumeOwed(quint64 id);
    // Tries every kept ticket but those the last run may have printed.
    void retryOwed();
    void owedChanged();
    // A station's ticket the last run left in the journal: printed again
    // when its bytes never went out (a STORNO back in its seat's queue),
    // kept for the waiter's word when they did, done when it printed.
    // `claim`: the records of the send's claim (what each line held printed
    // before its units); none: the entry's own.
    void takeOverLeft(const StationEntry &entry, const std::optional<QString> &cartId = std::nullopt,
                      const std::vector<PrintedUnits> &claim = {});
    // A station's ticket whose bytes went out and whose printer never
    // confirmed it (the till ended, or a bad, late or missing status): kept
    // for the waiter's "Drucken" or "Angekommen", named with `why`.
    void keepAtPrinter(const StationEntry &entry, const std::optional<QString> &cartId, const QString &why,
                       OwedTicket::Cause cause = OwedTicket::Cause::CutByEnd,
                       const std::vector<PrintedUnits> &claim = {});
    // The jobs of `owner` this run left at their printer, so kept; with
    // `result`, their units count as at their station there.
    void keepUnconfirmedJobs(const QString &owner, const std::optional<QString> &cartId, KitchenPrintResult *result,
                             const std::vector<PrintedUnits> &claim = {});

    Uses m_uses;
    TicketPrinter m_tickets;
    PreferencesJournal m_journal;  // unfinished work, across a quit or crash
    StationJournal m_stations;     // each station's ticket while it prints, stored with the rest
    quint64 m_lastMarkId = 0;      // one sequence for the ids of every part's kept work
    QMap<quint64, OwedTicket> m_owed;  // in the order they were kept
    PrintOnce<KitchenPrintResult> m_owedPrints;  // by kept ticket id
    QTimer m_owedRetry;
    // The units of the lines named entries hold, per seat and line.
    StationAccount m_account;
    QTimer m_readBack;
    quint64 m_accountTurn = 0;  // changed by every event the account is told
    bool m_resumed = false;
    int m_running = 0;
    kitchen_parts::SendCourse m_send;
    kitchen_parts::Cancellations m_cancel;
};

}  // namespace velquarin
