#pragma once
#include "models/cart.h"
#include "models/pos_settings.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/claim_cycle.h"
#include "services/kitchen/kitchen_tickets.h"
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

class ApiClient;
class CartService;
class MapService;
class POSSettingsService;
class Preferences;
class PrinterProviders;
struct CatalogData;
template <typename T>
class AsyncValue;

// A seat's cart lines with the version stamp they were read or written with.
struct CartSnapshot {
    std::vector<CartItem> lines;
    std::optional<QString> updatedAt;
};

// A station whose ticket did not print.
struct StationFailure {
    Station station = Station::Kitchen;
    bool noPrinter = false;  // none configured (else: it did not print)
    std::vector<PrintedUnits> units;  // what its ticket held
    // Its bytes went out and its printer did not confirm them: kept named
    // for the waiter's word, its units not given back.
    bool atPrinter = false;
};
// "Druck fehlgeschlagen (THEKE) – bitte erneut senden", one part per station.
QString stationFailureText(const std::vector<StationFailure> &failed);

// The outcome of one round of kitchen and bar tickets.
struct KitchenPrintResult {
    bool ok = false;  // every station job printed (also when there was no job)
    // Units that reached their station, or need no ticket (deposit lines, a
    // station the kitchen monitor shows). A failed station's units are not here.
    std::vector<PrintedUnits> printed;
    std::vector<StationFailure> failed;
};

struct PrintedStateResult {
    bool written = false;
    QString cartId;  // the cart written: another one when the lines were moved meanwhile
    // The lines and stamp as written; after a conflict, the server's lines
    // with the printed counts put on them again.
    CartSnapshot cart;
    int conflicts = 0;
    int retries = 0;  // writes repeated after a server error or a time-out (the first may have landed)
};

struct SendResult {
    enum class Outcome {
        Monitor,      // the kitchen monitor reads the order; nothing printed
        Printed,      // every ticket printed
        PrintFailed,  // a ticket failed or the settings could not be read
        NothingLeft,  // every unit had reached its station already (another till sent it first)
        Named,        // the claim's answer was lost and whose claim won is unknown: named on the map, not printed
    };
    Outcome outcome = Outcome::PrintFailed;
    QString failureText;  // the stations that failed, for the waiter
    // The printed-state write, when one was made.
    std::optional<PrintedStateResult> marked;
};

// Printed units that left a cart and still have to reach their station as
// a cancellation ("STORNO").
struct CancellationEntry {
    CartItem line;          // the line as it was before the units were taken off
    qint64 quantity = 0;    // cancelled printed units
};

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
    // The screen's working lines at the moment of the printed-state write,
    // none once the screen is gone (the write then uses the lines it kept).
    using LiveCart = std::function<std::optional<CartSnapshot>()>;
    // Told the printed counts a send claimed on the server, before its
    // tickets print (the screen takes them with the cart's new stamp).
    using ClaimedCounts = std::function<void(const PrintedStateResult &)>;

    // Keeps the app from ending while it lives (a send the screen runs, a
    // ticket that prints): the quit waits for every counted job.
    class Job {
    public:
        explicit Job(KitchenDispatcher &dispatcher);
        Job(Job &&other) noexcept : m_dispatcher(std::exchange(other.m_dispatcher, nullptr)) {}
        Job(const Job &) = delete;
        Job &operator=(const Job &) = delete;
        Job &operator=(Job &&) = delete;
        ~Job();

    private:
        QPointer<KitchenDispatcher> m_dispatcher;
    };
    Job countJob() { return Job(*this); }

    // A printed-state write refused this often by newer carts gives up.
    static constexpr int kPrintedStateAttempts = 4;

    // What the dispatcher works with: the branch settings, the catalogue (a
    // line's station), the server carts and map (printed-state writes, lines
    // moved to another table), the printers and the store that keeps
    // unfinished work across a quit.
    struct Uses {
        POSSettingsService &settings;
        AsyncValue<CatalogData> &catalog;
        CartService &carts;
        MapService &maps;
        PrinterProviders &printers;
        Preferences &preferences;
        ApiClient &api;  // the invoices of a table paid while an entry of it is named
    };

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
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }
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
    // One send per seat at a time: a second one waits for the first and
    // then takes the printed counts the first one recorded.
    struct SeatTurn {
        KitchenDispatcher *dispatcher = nullptr;
        QString key;
        SeatTurn() = default;
        SeatTurn(SeatTurn &&other) noexcept : dispatcher(std::exchange(other.dispatcher, nullptr)), key(other.key) {}
        SeatTurn &operator=(SeatTurn &&) = delete;
        ~SeatTurn();
    };
    QCoro::Task<SeatTurn> takeSeatTurn(const TicketSeat &seat, const std::optional<QString> &cartId,
                                       CartSnapshot &cart);
    // A cart write that changes printed counts only (status "checkout"):
    // `change` is put on the lines, and again on the server's lines when
    // another till wrote first; lines moved onto another table are followed
    // there by the records' line ids. Throws when the write keeps failing.
    using CountChange = CartService::CountChange;
    QCoro::Task<PrintedStateResult> writeCounts(QString cartId, TicketSeat seat, CartSnapshot base, CountChange change,
                                                std::vector<PrintedUnits> follow);
    // A send's claim as kept in the store, with what its tickets need.
    struct UnfinishedSend {
        ClaimRecord claim;
        TicketSeat seat;
        QString staffName;
        // Cancellations of claimed lines made while their tickets are under
        // way: owed only for units their station then printed.
        QList<CancellationEntry> held;
        // Kept at the tap, not yet claimed: `claim` holds the units wanted
        // then (its cart id empty when the table had no cart yet).
        bool beforeClaim = false;
        QString owner;  // its station tickets in the journal
    };
    // The send whose claim covers `line` of `seat` and whose tickets are
    // under way; none when there is none.
    UnfinishedSend *claimUnderWay(const TicketSeat &seat, const CartItem &line);
    // Holds a cancellation of `line` until its claim's tickets are done;
    // false when no claim covers the line.
    bool holdWhilePrinting(const TicketSeat &seat, const CartItem &line, qint64 quantity);
    // Settles the send's held cancellations once its tickets are done:
    // units of a record in `notPrinted` never reached their station, so
    // they leave both the cancellation and the record's give-back (the
    // minus already took them off the line). What is still owed joins the
    // seat's queue and prints.
    void settleHeld(UnfinishedSend &send, std::vector<PrintedUnits> &notPrinted);
    QList<CancellationEntry> heldCancellations(const TicketSeat &seat) const;
    struct ClaimedPrint {
        KitchenPrintResult print;
        std::optional<PrintedStateResult> marked;
        QString failureText;  // the send did not get as far as the printers
        bool nothingLeft = false;  // no unit was left to claim
        bool named = false;        // the claim's fate is unknown: its units are named, not printed
    };
    // Claims `wanted` (none: the unprinted units of `cart`) and prints what
    // was claimed; `sendId` is the kept send it takes over, 0 for a new one.
    QCoro::Task<ClaimedPrint> claimAndPrint(TicketSeat seat, QString staffName, QString cartId, CartSnapshot cart,
                                            POSSettings settings, ClaimedCounts claimed,
                                            std::optional<std::vector<PrintedUnits>> wanted = std::nullopt,
                                            quint64 sendId = 0);
    // A send kept at its tap whose claim was never made: finished on the
    // table's cart as it is now, or named to the waiter.
    QCoro::Task<void> resumeBeforeClaim(quint64 id);
    // The steps of send `id`'s claim cycle: kept in m_sends and the store,
    // printed on the kitchen and bar printers (the result in `print`).
    ClaimCycle::Steps claimSteps(quint64 id, POSSettings settings, KitchenPrintResult *print);
    CountWriteRules countRules(const TicketSeat &seat, std::function<std::vector<PrintedUnits>()> follow);
    static PrintedStateResult printedState(const CountWriteResult &written);
    QCoro::Task<void> resumeSend(quint64 id);
    // Units a minus took off whose write no screen saw settled: their
    // STORNO is owed for what the table's saved cart no longer holds.
    struct AtStation {
        TicketSeat seat;
        QString cartId;
        QList<CancellationEntry> units;
        bool screen = false;      // an order screen holds them and settles them itself
        QSet<QString> inDoubt;    // stamps a write of that screen may still land on
        quint64 turn = 0;         // changed by every keep and release
    };
    // Settles the released units of `seatKey` once the table's cart tells;
    // a cart that did not read, or a write that may still land, tries again
    // after the retry interval.
    QCoro::Task<void> settleAtStation(QString seatKey);
    void settleAtStationLater();
    // False when the store did not take it.
    bool keepSend(quint64 id, const UnfinishedSend &send);
    void forgetSend(quint64 id);
    static void takePrintedCounts(std::vector<CartItem> &lines, const std::vector<CartItem> &server);
    struct UnfinishedMark {
        QString cartId;
        TicketSeat seat;
        CartSnapshot cart;
        std::vector<PrintedUnits> printed;
    };
    // Cancellations taken from the queue for a ticket, stored while it
    // prints, station by station: an entry not yet at its printer prints
    // again at the next start; one whose station's job was under way when
    // the app ended may have come out, so it is named to the waiter instead.
    enum class StornoStep { Waiting, AtStation, Settled };
    struct PrintingStorno {
        QString seatKey;
        QList<CancellationEntry> entries;
        QList<StornoStep> steps;  // one per entry; AtStation: the station journal holds it
    };
    class InFlight {
    public:
        InFlight(KitchenDispatcher &dispatcher, const TicketSeat &seat, const QList<CancellationEntry> &entries);
        ~InFlight();
        InFlight(const InFlight &) = delete;
        InFlight &operator=(const InFlight &) = delete;
        // Kept phase by phase as each station's job starts and ends.
        std::function<void(const QList<qsizetype> &, bool, bool)> progress();
        // Every entry is printed or back in the queue (written with the
        // queue's next store).
        void settleAll();
        // The station tickets of this batch in the journal.
        const QString &owner() const { return m_owner; }

    private:
        KitchenDispatcher &m_dispatcher;
        quint64 m_id;
        QString m_owner;
    };
    bool storeUnfinished();
    void track(QCoro::Task<void> task);
    QCoro::Task<void> sendInBackgroundJob(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                          CartSnapshot cart, quint64 sendId);
    QCoro::Task<void> printFullCancellation(TicketSeat seat, QList<CancellationEntry> entries, QString staffName);
    // One STORNO batch on the stations' printers, kept in the store until
    // printed; what failed goes back to the seat's queue and is told. True
    // when all of it printed.
    QCoro::Task<bool> printStornoBatch(TicketSeat seat, QList<CancellationEntry> entries, QString staffName,
                                       bool showTableName);
    // Puts entries back in front of the seat's queue, in their order.
    void requeue(const TicketSeat &seat, const QList<CancellationEntry> &entries);
    QCoro::Task<std::optional<Cart>> cartHoldingLines(BranchId branch, std::vector<PrintedUnits> printed);
    void queueUnitsWithoutLine(const TicketSeat &seat, const std::vector<CartItem> &printedLines,
                               const std::vector<UnitsWithoutLine> &left);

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
    struct AccountMoved {};  // an event reached the account while its table was read
    QCoro::Task<NamedFate> readBackNamedOnce(quint64 id);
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
    // For a STORNO's station jobs: true when the job was left at its
    // printer (it is then kept as above, not queued again).
    std::function<bool(const QString &stationOwner)> stornoAtPrinter();
    static QString newOwner();

    Uses m_uses;
    TicketPrinter m_tickets;
    PreferencesJournal m_journal;  // unfinished work, across a quit or crash
    StationJournal m_stations;     // each station's ticket while it prints, stored with the rest
    ClaimCycle m_claims;
    QHash<QString, QList<CancellationEntry>> m_cancellations;
    QHash<QString, AtStation> m_atStation;  // by seat key
    QSet<QString> m_sendingSeats;
    QHash<QString, TicketSeat> m_seats;  // by key, for the store
    QHash<quint64, PrintingStorno> m_printing;
    QHash<quint64, UnfinishedMark> m_marks;
    QHash<quint64, UnfinishedSend> m_sends;
    QMap<quint64, OwedTicket> m_owed;  // in the order they were kept
    PrintOnce<KitchenPrintResult> m_owedPrints;  // by kept ticket id
    QTimer m_owedRetry;
    QTimer m_atStationRetry;
    // The units of the lines named entries hold, per seat and line.
    StationAccount m_account;
    QTimer m_readBack;
    quint64 m_accountTurn = 0;  // changed by every event the account is told
    quint64 m_atStationTurn = 0;
    quint64 m_lastMarkId = 0;
    bool m_resumed = false;
    // A station ticket of the last run did not read at this start.
    bool m_stationsSetAside = false;
    int m_running = 0;
    std::chrono::milliseconds m_retryDelay{1000};
};

}  // namespace velquarin
