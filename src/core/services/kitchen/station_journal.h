#pragma once
#include "models/cart.h"
#include "models/ids.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/printing/print_journal.h"
#include "services/printing/ticket_printer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace velquarin {

// The seat a ticket is for, as the order screen names it.
struct TicketSeat {
    BranchId branchId;
    SeatId seatId;
    QString tableName;       // printed as "Tisch: <name>"
    bool kioskMode = false;  // kitchen tickets of a kiosk carry no table line

    // One cancellation queue per seat of a branch: "<branch>|/seat/<seat>".
    QString key() const;
};
QJsonObject seatToJson(const TicketSeat &seat);
// Throws JsonFormatError or DomainError when it does not read.
TicketSeat seatFromJson(const QJsonObject &json);

// What a station's ticket announces: units to make, or units to stop (STORNO).
enum class TicketKind { Order, Storno };

// One station's ticket, as the journal keeps it from before its printer is
// reached until the job is settled.
struct StationEntry {
    // Owed (nothing came out), at the printer (it may have), printed.
    using State = PrintState;
    QString owner;  // the work it belongs to (a send, a paid bill's units, a STORNO batch)
    TicketKind kind = TicketKind::Order;
    Station station = Station::Kitchen;
    TicketSeat seat;
    QString staffName;
    std::vector<CartItem> lines;        // quantity: the units on the ticket
    std::vector<PrintedUnits> records;  // the same units as the cart records them
    State state = State::Owed;

    QJsonObject toJson() const;
    static StationEntry fromJson(const QJsonObject &json);
};

// The journal of unfinished station work: every ticket a kitchen or bar
// station gets (a send's, the units a payment owes, a STORNO) is one entry
// per station, kept along the print course of print_journal.h (resumed by
// its resumeStepOf). What one station printed is never given back by
// another station's failure.
//
// The entries are written with their owner's other unfinished work in one
// write (`store`), so that a crash never finds the two apart.
class StationJournal {
public:
    using Store = std::function<bool()>;
    // Whether the app is ending: a job cut short by the end is no printer's
    // failure, so it is left as the end found it for the next start.
    using Ending = std::function<bool()>;
    StationJournal(TicketPrinter &tickets, Store store, Ending ending);
    bool ending() const { return m_ending(); }

    // The ticket of `entry` on `printer`, kept as described above. A ticket
    // the store did not take is not printed (Failed): printed unkept, a
    // crash would print it again. `handOver` runs as the entry is kept, in
    // the same write (its owner lets go of what the entry now holds).
    QCoro::Task<TicketPrinter::Outcome> print(std::optional<PrinterInfo> printer, StationEntry entry,
                                              std::function<void()> handOver = {});
    // The ticket an entry prints: its lines under the station's title.
    static KitchenTicket ticketOf(const StationEntry &entry);

    // The owner settled its work: its entries of this run go, written with
    // the owner's own change (its next store).
    void forgetOwner(const QString &owner);
    // Entries of `owner` this run, in the order they were opened.
    std::vector<StationEntry> entriesOf(const QString &owner) const;

    QJsonArray toJson() const;
    // The entries the last run left; they wait for their owners (takeLeft)
    // and stay in the store until taken. Those that do not read are left
    // out and answered as they were stored, for their store to set aside.
    QStringList restore(const QJsonArray &json);
    // The last run's entries of `owner` (all owners: empty), taken out.
    std::vector<StationEntry> takeLeft(const QString &owner = QString());
    bool hasLeft() const { return !m_left.empty(); }

private:
    void setState(quint64 id, StationEntry::State state);

    TicketPrinter &m_tickets;
    Store m_store;
    Ending m_ending;
    QMap<quint64, StationEntry> m_entries;
    std::vector<StationEntry> m_left;
    quint64 m_lastId = 0;
};

// "2× Kaiserschmarrn, 1× Espresso": the units of ticket lines, for the waiter.
QString lineUnitsText(const std::vector<CartItem> &lines);

}  // namespace velquarin
