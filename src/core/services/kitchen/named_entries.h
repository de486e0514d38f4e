#pragma once
// The named entries of the kitchen dispatcher: kept tickets the map names (a
// booking's units a station lacks, a ticket cut short, a claim whose answer
// never came), the waiter's "Drucken"/"Angekommen" on them, and the station
// account of the lines they hold, read back from the table while the till
// runs. Not for use outside src/core/services/kitchen/.
#include "models/pos_settings.h"
#include "services/kitchen/kitchen_part.h"
#include "services/kitchen/station_account.h"
#include "services/printing/print_journal.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace velquarin {
class KitchenDispatcher;
}

namespace velquarin::kitchen_parts {

class NamedEntries : public Part {
public:
    static constexpr std::chrono::milliseconds kOwedRetryInterval{15000};
    // How often a table with a named entry is read again (a table map's pace).
    static constexpr std::chrono::milliseconds kReadBackInterval{5000};

    // A kept ticket as the map names it: its id, its row, and whether its
    // bytes went out as the last run ended (`cut`: it may have come out;
    // the waiter asks first).
    struct OwedEntry {
        quint64 id = 0;
        QString text;
        bool cut = false;
    };

    // What the named entries ask of the dispatcher and its other parts.
    struct Links {
        PrintRound printKitchenReceipts;
        // The cancellations: STORNO owed at "Angekommen" or left by the last
        // run joins the seat's queue (stored and told by the caller); the
        // seat's queue started.
        std::function<void(const TicketSeat &, const QList<CancellationEntry> &)> addCancellations;
        std::function<void(const TicketSeat &, const QString &staffName)> startPendingCancellations;
        // Work of the other parts on the seat whose writes may not be seen
        // yet (a send, a minus a screen holds, a clear): its table is not
        // read back.
        std::function<bool(const QString &seatKey)> seatBusy;
        // A clear of this till under way or kept on any table: a cart read
        // closed with its lines on no table may be its work.
        std::function<bool()> clearingAnywhere;
        // The dispatcher's signals of kept tickets.
        std::function<void()> owedTicketsChanged;
        std::function<void(quint64 id)> owedTicketPrinted;
    };

    NamedEntries(Common common, Links links);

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
    QList<OwedEntry> owedEntries(const BranchId &branch) const;
    // The waiter's "Jetzt drucken": every kept ticket whose bytes never went
    // out is tried now, also on a printer that failed a moment ago. One
    // that may have come out is printed only by its own action below.
    void printOwedTickets();
    // The waiter's action on one named ticket: print that ticket alone (a
    // print of it under way is joined, not repeated), or take it off the
    // list because the station has it.
    void actOnOwed(quint64 id, NamedAction action);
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
    const StationAccount &account() const { return m_account; }
    // One round of the periodic read of named tables, now (tests drive it).
    QCoro::Task<void> readBackNow() { return readBackTables(); }
    // The pause before a kept ticket is tried again.
    int retryInterval() const { return m_owedRetry.interval(); }

    // A cancellation at this till of `quantity` printed units of `line`:
    // units a named entry holds are taken first and their STORNO waits on
    // the entry's answer; answers the units whose STORNO is owed now.
    qint64 waitOnNamed(const TicketSeat &seat, const CartItem &line, qint64 quantity);
    // `line` as the table held it when a stamp-checked write of this till
    // went on it: fewer printed units than the account counts were taken
    // off by another till since the last read (named units first).
    void seenOnTable(const TicketSeat &seat, const CartItem &line);
    // Units of a line a named entry holds that a send put on paper are
    // surely at their station.
    void sentToStation(const TicketSeat &seat, const std::vector<PrintedUnits> &printed);
    // A station's ticket the last run left in the journal: printed again
    // when its bytes never went out (a STORNO back in its seat's queue),
    // kept for the waiter's word when they did, done when it printed.
    // `claim`: the records of the send's claim (what each line held printed
    // before its units); none: the entry's own.
    void takeOverLeft(const StationEntry &entry, const std::optional<QString> &cartId = std::nullopt,
                      const std::vector<PrintedUnits> &claim = {});
    // The jobs of `owner` this run left at their printer, so kept; with
    // `result`, their units count as at their station there.
    void keepUnconfirmedJobs(const QString &owner, const std::optional<QString> &cartId, KitchenPrintResult *result,
                             const std::vector<PrintedUnits> &claim = {});

private:
    // The store of unfinished work reads and restores the kept tickets and
    // the account.
    friend class velquarin::KitchenDispatcher;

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
    // What became of a named ticket's table, read by the cart's id.
    enum class NamedFate { Print, NothingLeft, Cancelled };
    // Tells the account what the table's server holds now of a named
    // ticket's lines (its open cart, the invoice of a paid one, nothing of a
    // cleared one); throws when that cannot be read, 4xx included.
    QCoro::Task<NamedFate> readBackNamed(quint64 id);
    struct AccountMoved {};  // an event reached the account while its table was read
    QCoro::Task<NamedFate> readBackNamedOnce(quint64 id);
    // The printed units of `lines` that `cart` holds, or its invoices hold
    // when it was paid, by account line.
    QCoro::Task<StationAccount::Units> savedUnits(TicketSeat seat, Cart cart, std::vector<CartItem> lines);
    // The named tickets take their units and waiting STORNO from the
    // account; one left with neither is gone (cancelled).
    void syncNamed();
    // Every table with a named entry is read again while the till runs, so
    // that a cancellation or send at another till reaches the account
    // before this till's next step. A seat with work of this till under way
    // is left for its next round.
    QCoro::Task<void> readBackTables();
    bool seatBusy(const QString &seatKey) const;
    // A named ticket's units go into the account; `records` say what each
    // line held printed before them.
    void nameInAccount(const OwedTicket &ticket, const std::vector<PrintedUnits> &records);
    // A send's units no readable station ticket holds, when one of its
    // station tickets was set aside at this start: they may have come out,
    // so they are named for the waiter, never printed by the till itself.
    void nameSetAside(const TicketSeat &seat, const QString &staffName, std::vector<CartItem> lines,
                      const QString &cartId, const std::vector<PrintedUnits> &records);
    static StationAccount::Line accountLine(const TicketSeat &seat, const PrintedUnits &unit);
    static StationAccount::Line accountLine(const TicketSeat &seat, const CartItem &line);
    // The key of a line an older till's store kept.
    static StationAccount::Line accountLineOfStored(const StationAccount::Line &stored);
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
    // A station's ticket whose bytes went out and whose printer never
    // confirmed it (the till ended, or a bad, late or missing status): kept
    // for the waiter's "Drucken" or "Angekommen", named with `why`.
    void keepAtPrinter(const StationEntry &entry, const std::optional<QString> &cartId, const QString &why,
                       OwedTicket::Cause cause = OwedTicket::Cause::CutByEnd,
                       const std::vector<PrintedUnits> &claim = {});
    QCoro::Task<KitchenPrintResult> printKitchenReceipts(POSSettings settings, QString staffName, TicketSeat seat,
                                                         std::vector<CartItem> lines, bool useExactQuantities = false,
                                                         QString owner = {});
    void owedTicketsChanged() { m_links.owedTicketsChanged(); }
    void owedTicketPrinted(quint64 id) { m_links.owedTicketPrinted(id); }

    Links m_links;
    QMap<quint64, OwedTicket> m_owed;  // in the order they were kept
    PrintOnce<KitchenPrintResult> m_owedPrints;  // by kept ticket id
    QTimer m_owedRetry;
    // The units of the lines named entries hold, per seat and line.
    StationAccount m_account;
    QTimer m_readBack;
    quint64 m_accountTurn = 0;  // changed by every event the account is told
};

}  // namespace velquarin::kitchen_parts
