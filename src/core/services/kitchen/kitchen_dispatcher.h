#pragma once
#include "models/cart.h"
#include "models/pos_settings.h"
#include "services/kitchen/cancellations.h"
#include "services/kitchen/claim_cycle.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/kitchen/kitchen_types.h"
#include "services/kitchen/named_entries.h"
#include "services/kitchen/send_course.h"
#include "services/kitchen/station_account.h"
#include "services/kitchen/station_journal.h"
#include "services/printing/print_journal.h"
#include "services/printing/ticket_printer.h"
#include "services/printing/printer_service.h"
#include "utils/preferences_journal.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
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
// Its parts, one job each, hold what they work on and ask each other only
// through the links the dispatcher gives them: the send course
// (send_course.h: a send, its claim and station jobs, the printed-state
// write), the cancellations (cancellations.h: STORNO tickets, units at a
// station a minus took off) and the named entries (named_entries.h: the
// map's named tickets, the waiter's "Drucken"/"Angekommen", the station
// account of the lines they hold). Each call below is answered by the part
// that names it, whose header says what it promises. The dispatcher itself
// prints one round of station tickets, keeps all unfinished work in one
// store across a quit or crash (kept_work.cpp) and counts the jobs the quit
// waits for.
class KitchenDispatcher : public QObject {
    Q_OBJECT
public:
    using LiveCart = kitchen_parts::SendCourse::LiveCart;
    using ClaimedCounts = kitchen_parts::SendCourse::ClaimedCounts;
    using Job = KitchenJob;
    Job countJob() { return Job(*this); }
    static constexpr int kPrintedStateAttempts = kitchen_parts::SendCourse::kPrintedStateAttempts;
    using Uses = KitchenUses;

    explicit KitchenDispatcher(Uses uses, QObject *parent = nullptr);
    ~KitchenDispatcher() override;

    // ---- sending (the send course) -------------------------------------------

    // The part of "Absenden" after the cart was saved: claims the unprinted
    // units of `cart` on the server cart and prints them. Never throws.
    QCoro::Task<SendResult> sendOrder(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                      CartSnapshot cart, LiveCart live = {}, ClaimedCounts claimed = {},
                                      quint64 sendId = 0);
    // "Absenden" tapped: the send is kept before anything goes to the server.
    // None when the store did not take it (nothing may be sent then).
    std::optional<quint64> beginSend(const TicketSeat &seat, const std::optional<QString> &cartId,
                                     const CartSnapshot &cart);
    void dropSend(quint64 sendId);
    static QString notKeptText();
    // The way back to the map: the send runs on after the screen is gone.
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

    // Records `printed` on the server cart (status "checkout"). Never throws.
    QCoro::Task<PrintedStateResult> markItemsAsPrinted(QString cartId, TicketSeat seat, CartSnapshot cart,
                                                       std::vector<PrintedUnits> printed, LiveCart live = {});

    // ---- cancellations -------------------------------------------------------

    // `line` as the table held it when a stamp-checked write of this till
    // went on it: what another till took off since the last read of a
    // named table is told before this till's own cancellation of it.
    void seenOnTable(const TicketSeat &seat, const CartItem &line);
    void queueCancellation(const TicketSeat &seat, CartItem line, qint64 quantity);
    // Printed units a minus took off at the order screen, kept from the tap
    // until a write of the smaller line is seen.
    void keepAtStation(const TicketSeat &seat, const QString &cartId, const QList<CancellationEntry> &units,
                       QSet<QString> inDoubt, bool store = true);
    QList<CancellationEntry> keptAtStation(const TicketSeat &seat, const QString &cartId) const;
    void releaseAtStation(const TicketSeat &seat, const QString &cartId, QSet<QString> inDoubt);
    QList<CancellationEntry> pendingCancellations(const TicketSeat &seat) const;
    qint64 pendingCancellationCount(const TicketSeat &seat, const QString &productId) const;
    bool hasPendingCancellations(const TicketSeat &seat) const;
    // One combined cancellation ticket per station; true when nothing is left.
    QCoro::Task<bool> printPendingCancellations(TicketSeat seat, QString staffName);
    // The same without waiting for it (a send, the way back).
    void startPendingCancellations(const TicketSeat &seat, const QString &staffName);
    // Clears the seat on the server, then prints its full cancellation ticket.
    // With `cartId`, a clear whose answer failed is read back by it.
    QCoro::Task<void> clearSeat(TicketSeat seat, std::vector<CartItem> lines, QString staffName,
                                std::optional<QString> expectedUpdatedAt = std::nullopt,
                                std::optional<QString> cartId = std::nullopt);

    // ---- named entries: the tickets of a booking, units in doubt --------------

    // Kitchen and bar tickets of units a booking paid: kept as the booking's
    // answer arrives, printed by its own steps (0: nothing to keep).
    quint64 keepBookedUnits(TicketSeat seat, QString staffName, std::vector<CartItem> lines);
    std::vector<CartItem> bookedUnits(quint64 id) const;
    void setBookedUnits(quint64 id, std::vector<CartItem> lines);
    QCoro::Task<KitchenPrintResult> printBookedUnits(quint64 id, POSSettings settings);
    void printKeptUnits(quint64 id);
    void releaseBookedUnits(quint64 id);
    // "Tisch 5: 2× Kaiserschmarrn", one per kept ticket of `branch`.
    QStringList owedTickets(const BranchId &branch) const;
    using OwedEntry = kitchen_parts::NamedEntries::OwedEntry;
    QList<OwedEntry> owedEntries(const BranchId &branch) const;
    // The waiter's "Jetzt drucken" and the action on one named ticket.
    void printOwedTickets();
    void actOnOwed(quint64 id, NamedAction action);
    static constexpr std::chrono::milliseconds kOwedRetryInterval = kitchen_parts::NamedEntries::kOwedRetryInterval;
    static constexpr std::chrono::milliseconds kReadBackInterval = kitchen_parts::NamedEntries::kReadBackInterval;
    // A pre-order's station ticket cut short as the last run ended.
    void keepCutShort(StationEntry entry);
    // Units whose fate this till cannot learn (a claim whose answer never came).
    void keepUnconfirmedClaim(const TicketSeat &seat, const QString &staffName, std::vector<CartItem> lines,
                              const QString &cartId, const QString &place = {},
                              const std::vector<PrintedUnits> &records = {});
    void setOwedRetryInterval(std::chrono::milliseconds interval);
    void setReadBackInterval(std::chrono::milliseconds interval);
    // How long a "Stornieren" whose answer never came waits before the map names it.
    void setClearNamedAfter(std::chrono::milliseconds after);
    // Tests drive the background rounds themselves: the read of named
    // tables, the retry of kept writes; and see whether a clear is kept.
    QCoro::Task<void> readBackNamedNow();
    void retryKeptNow();
    bool keepsClears() const;
    // What this till counts of the lines its named entries hold (tests).
    const StationAccount &account() const;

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
    void setRetryDelay(std::chrono::milliseconds delay);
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
    kitchen_parts::PrintRound printRound();
    kitchen_parts::SendCourse::Links sendLinks();
    kitchen_parts::Cancellations::Links cancellationLinks();
    kitchen_parts::NamedEntries::Links namedLinks();
    // Every part's unfinished work in one write of the store; false when
    // the store did not take it.
    bool storeUnfinished();
    void track(QCoro::Task<void> task);

    Uses m_uses;
    TicketPrinter m_tickets;
    PreferencesJournal m_journal;  // unfinished work, across a quit or crash
    StationJournal m_stations;     // each station's ticket while it prints, stored with the rest
    quint64 m_lastMarkId = 0;      // one sequence for the ids of every part's kept work
    bool m_resumed = false;
    int m_running = 0;
    kitchen_parts::SendCourse m_send;
    kitchen_parts::Cancellations m_cancel;
    kitchen_parts::NamedEntries m_named;
};

}  // namespace velquarin
