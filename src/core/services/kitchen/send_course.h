#pragma once
// The send course of the kitchen dispatcher: a send to the kitchen and the
// bar, kept at its tap, claimed on the server cart with its stamp, printed
// station by station, settled or given back, and finished or named at the
// next start; the printed-state write of a send. Not for use outside
// src/core/services/kitchen/.
#include "models/pos_settings.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/claim_cycle.h"
#include "services/kitchen/kitchen_part.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velquarin {
class KitchenDispatcher;
}

namespace velquarin::kitchen_parts {

// The open cart holding the lines of `printed` (by line id) on the branch's
// map: where lines moved to another table went. None: no open cart does.
QCoro::Task<std::optional<Cart>> cartHoldingLines(MapService &maps, BranchId branch, std::vector<PrintedUnits> printed);

class SendCourse : public Part {
public:
    // The screen's working lines at the moment of the printed-state write,
    // none once the screen is gone (the write then uses the lines it kept).
    using LiveCart = std::function<std::optional<CartSnapshot>()>;
    // Told the printed counts a send claimed on the server, before its
    // tickets print (the screen takes them with the cart's new stamp).
    using ClaimedCounts = std::function<void(const PrintedStateResult &)>;
    // A printed-state write refused this often by newer carts gives up.
    static constexpr int kPrintedStateAttempts = 4;

    // What the send course asks of the dispatcher and its other parts.
    struct Links {
        PrintRound printKitchenReceipts;
        // The cancellations: a STORNO owed for units taken off while their
        // ticket printed; the seat's queue started; held ones put in the queue.
        std::function<void(const TicketSeat &, CartItem, qint64)> queueCancellation;
        std::function<void(const TicketSeat &, const QString &staffName)> startPendingCancellations;
        std::function<void(const TicketSeat &, const QList<CancellationEntry> &)> addCancellations;
        // The named entries: a claim whose answer never came, a station's
        // ticket left at its printer or by the last run, units of a named
        // line this send put on paper.
        std::function<void(const TicketSeat &, const QString &staffName, std::vector<CartItem>, const QString &cartId,
                           const QString &place, const std::vector<PrintedUnits> &records)>
            keepUnconfirmedClaim;
        std::function<void(const QString &owner, const std::optional<QString> &cartId, KitchenPrintResult *,
                           const std::vector<PrintedUnits> &claim)>
            keepUnconfirmedJobs;
        std::function<void(const StationEntry &, const std::optional<QString> &cartId,
                           const std::vector<PrintedUnits> &claim)>
            takeOverLeft;
        std::function<void(const TicketSeat &, const QString &staffName, std::vector<CartItem>, const QString &cartId,
                           const std::vector<PrintedUnits> &records)>
            nameSetAside;
        std::function<void(const TicketSeat &, const std::vector<PrintedUnits> &printed)> sentToStation;
        // The dispatcher's seatReleased, raised; and the next one waited for
        // (false: the dispatcher is gone).
        std::function<void(const QString &seatKey)> seatReleased;
        std::function<QCoro::Task<bool>()> nextSeatReleased;
    };

    SendCourse(Common common, Links links);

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
                                      CartSnapshot cart, LiveCart live, ClaimedCounts claimed, quint64 sendId);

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

    // The way back to the map: the tickets of the unprinted units and their
    // printed-state write run on after the screen is gone. `sendId` as for
    // sendOrder.
    void sendInBackground(TicketSeat seat, QString staffName, std::optional<QString> cartId, CartSnapshot cart,
                          quint64 sendId);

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
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

    // Holds a cancellation of `line` until its claim's tickets are done;
    // false when no claim covers the line.
    bool holdWhilePrinting(const TicketSeat &seat, const CartItem &line, qint64 quantity);
    QList<CancellationEntry> heldCancellations(const TicketSeat &seat) const;
    // A send of the seat is under way or kept (its writes may not be seen yet).
    bool busy(const QString &seatKey) const;
    // Finishes send `id` a quit or crash left unfinished.
    QCoro::Task<void> resumeSend(quint64 id);

private:
    // The store of unfinished work reads and restores the sends and marks.
    friend class velquarin::KitchenDispatcher;

    // One send per seat at a time: a second one waits for the first and
    // then takes the printed counts the first one recorded.
    struct SeatTurn {
        SendCourse *course = nullptr;
        QString key;
        SeatTurn() = default;
        SeatTurn(SeatTurn &&other) noexcept : course(std::exchange(other.course, nullptr)), key(other.key) {}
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
    // Settles the send's held cancellations once its tickets are done:
    // units of a record in `notPrinted` never reached their station, so
    // they leave both the cancellation and the record's give-back (the
    // minus already took them off the line). What is still owed joins the
    // seat's queue and prints.
    void settleHeld(UnfinishedSend &send, std::vector<PrintedUnits> &notPrinted);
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
    QCoro::Task<void> sendInBackgroundJob(TicketSeat seat, QString staffName, std::optional<QString> cartId,
                                          CartSnapshot cart, quint64 sendId);
    void queueUnitsWithoutLine(const TicketSeat &seat, const std::vector<CartItem> &printedLines,
                               const std::vector<UnitsWithoutLine> &left);
    QCoro::Task<KitchenPrintResult> printKitchenReceipts(POSSettings settings, QString staffName, TicketSeat seat,
                                                         std::vector<CartItem> lines, bool useExactQuantities = false,
                                                         QString owner = {});

    Links m_links;
    ClaimCycle m_claims;
    QSet<QString> m_sendingSeats;
    QHash<quint64, UnfinishedMark> m_marks;
    QHash<quint64, UnfinishedSend> m_sends;
    std::chrono::milliseconds m_retryDelay{1000};
    // A station ticket of the last run did not read at this start.
    bool m_stationsSetAside = false;
};

}  // namespace velquarin::kitchen_parts
