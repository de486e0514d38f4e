#pragma once
// The cancellations of the kitchen dispatcher ("STORNO"): queued per seat,
// printed one ticket per station and kept until printed; and the units at a
// station a minus took off, kept from the tap until the write of the smaller
// line is seen. Not for use outside src/core/services/kitchen/.
#include "services/kitchen/kitchen_part.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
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

class Cancellations : public Part {
public:
    // What the cancellations ask of the other parts.
    struct Links {
        // The named entries: a cancellation's units a named entry holds wait
        // on its answer (answers the units owed now).
        std::function<qint64(const TicketSeat &, const CartItem &, qint64)> waitOnNamed;
        // The named entries: `line` as the table held it when this till's
        // stamp-checked write went on it (what another till took off since
        // the last read is told before this till's own cancellation).
        std::function<void(const TicketSeat &, const CartItem &)> seenOnTable;
        // A STORNO batch's station job left at its printer: kept named.
        std::function<void(const QString &owner, const std::optional<QString> &cartId, KitchenPrintResult *,
                           const std::vector<PrintedUnits> &claim)>
            keepUnconfirmedJobs;
        // The pause before kept units are read again (the named entries' retry).
        std::function<int()> retryInterval;
        // The send course: cancellations of lines whose claim prints now.
        std::function<bool(const TicketSeat &, const CartItem &, qint64)> holdWhilePrinting;
        std::function<QList<CancellationEntry>(const TicketSeat &)> heldCancellations;
    };

    Cancellations(Common common, Links links);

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
                       QSet<QString> inDoubt, bool store);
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
    // lines) is refused with a CartConflictException. A clear whose answer
    // failed otherwise (lost, 5xx) may have landed: with `cartId` the cart is
    // read by it, and a cart cleared meanwhile counts as cleared here.
    QCoro::Task<void> clearSeat(TicketSeat seat, std::vector<CartItem> lines, QString staffName,
                                std::optional<QString> expectedUpdatedAt, std::optional<QString> cartId = std::nullopt);

    // Puts `entries` at the end of the seat's queue; the caller stores and tells.
    void addCancellations(const TicketSeat &seat, const QList<CancellationEntry> &entries);
    // Units a minus took off are kept for the seat (a screen's, or the till's to settle).
    bool keepsAtStation(const QString &seatKey) const { return m_atStation.contains(seatKey); }
    // A clear of the seat by this till is under way or kept unsettled: the
    // table's cart may change by it, or has, unseen by the account.
    bool clearing(const QString &seatKey) const;
    bool clearingAnywhere() const { return !m_clearsUnderWay.isEmpty() || !m_clears.isEmpty(); }
    // Reads every kept write of this till again (the retry's round).
    void retryKept();
    bool keepsClears() const { return !m_clears.isEmpty(); }
    // How long a kept clear may stay unanswered before the map names it.
    void setClearNamedAfter(std::chrono::milliseconds after) { m_clearNamedAfter = after; }
    static constexpr std::chrono::milliseconds kClearNamedAfter{60000};

private:
    // The store of unfinished work reads and restores the queue, the
    // batches printing and the kept units.
    friend class velquarin::KitchenDispatcher;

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
        InFlight(Cancellations &part, const TicketSeat &seat, const QList<CancellationEntry> &entries);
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
        Cancellations &m_part;
        quint64 m_id;
        QString m_owner;
    };
    // Whether `cart` was cleared: closed, not paid, without lines, and
    // `lines` on no other table of `branch` (throws when that cannot be read).
    QCoro::Task<bool> isCleared(std::optional<Cart> cart, BranchId branch, std::vector<CartItem> lines);
    // The STORNO of a clear that landed: every printed unit of `lines` and
    // what the seat's queue holds (named units wait on their entry).
    void oweCleared(TicketSeat seat, const std::vector<CartItem> &lines, QString staffName);
    // A clear kept from before its request left, for a till that ended
    // before its answer: the cart read back by its id settles it (cleared:
    // its STORNO prints; still at the clear's stamp: the request may land
    // yet, read again; else it did not land).
    struct KeptClear {
        TicketSeat seat;
        QString cartId;
        std::vector<CartItem> lines;
        QString staffName;
        std::optional<QString> stamp;
        // Not stored: since when this run waits for an answer, and whether
        // the map names it.
        QElapsedTimer unanswered;
        bool named = false;
    };
    // What a kept clear's read-back said: a read that failed, or a cart
    // still as the clear found it while its request may land yet, says
    // nothing (Unknown): the clear stays kept and is read again.
    enum class ClearFate { Cleared, NotCleared, Unknown };
    // `mayLand`: the clear's request may still reach the server.
    QCoro::Task<ClearFate> readClear(KeptClear kept, bool mayLand);
    QCoro::Task<void> settleClear(QString cartId);
    // A kept clear still without an answer: read again later, and named on
    // the map once it has waited kClearNamedAfter.
    void clearUnanswered(const QString &cartId);
    // The kept clear of `cartId` is settled (`fate` Cleared or NotCleared):
    // it leaves, and a name the map gave it is withdrawn.
    void clearSettled(const QString &cartId, ClearFate fate);
    static QString clearNoticeKey(const QString &cartId);
    QCoro::Task<void> printFullCancellation(TicketSeat seat, QList<CancellationEntry> entries, QString staffName);
    // One STORNO batch on the stations' printers, kept in the store until
    // printed; what failed goes back to the seat's queue and is told. True
    // when all of it printed.
    QCoro::Task<bool> printStornoBatch(TicketSeat seat, QList<CancellationEntry> entries, QString staffName,
                                       bool showTableName);
    // Puts entries back in front of the seat's queue, in their order.
    void requeue(const TicketSeat &seat, const QList<CancellationEntry> &entries);
    // For a STORNO's station jobs: true when the job was left at its
    // printer (it is then kept as above, not queued again).
    std::function<bool(const QString &stationOwner)> stornoAtPrinter();

    Links m_links;
    QHash<QString, QList<CancellationEntry>> m_cancellations;
    QHash<QString, AtStation> m_atStation;  // by seat key
    QHash<QString, KeptClear> m_clears;     // by cart id
    QHash<QString, int> m_clearsUnderWay;   // clear requests sent and not answered, by seat key
    std::chrono::milliseconds m_clearNamedAfter = kClearNamedAfter;
    QHash<QString, TicketSeat> m_seats;  // by key, for the store
    QHash<quint64, PrintingStorno> m_printing;
    QTimer m_atStationRetry;
    quint64 m_atStationTurn = 0;
};

}  // namespace velquarin::kitchen_parts
