/*
 * Keeps each kitchen or bar ticket as a stored entry around its print job, so that a restarted
 * till can tell what may have come out. print() puts the entry into m_entries, stores it, sends
 * the ticket and moves the entry's state along through setState(); forgetOwner() drops the entries
 * of settled work. Entries of an earlier run live apart in m_left: restore() fills it and
 * takeLeft() empties it. toJson() writes both lists as one array, which is the form restore()
 * reads.
 */
#include "services/kitchen/station_journal.h"

#include "error/domain_error.h"
#include "services/kitchen/claim_cycle.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QJsonDocument>

#include <algorithm>
#include <array>

VQ_LOGGER(lcStations, "KitchenDispatcher")

namespace velquarin {

QString TicketSeat::key() const
{
    return branchId.key() + u'|' + seatId.toServer();
}

QJsonObject seatToJson(const TicketSeat &seat)
{
    // The seat is stored in its route form, the string SeatId::from gets back in seatFromJson().
    // key() uses the server form, so a stored seatId is not to be compared with a part of a key.
    return QJsonObject{{QStringLiteral("branchId"), seat.branchId.key()},
                       {QStringLiteral("seatId"), seat.seatId.toRoute()},
                       {QStringLiteral("tableName"), seat.tableName},
                       {QStringLiteral("kioskMode"), seat.kioskMode}};
}

TicketSeat seatFromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Platz"));
    return TicketSeat{BranchId::from(r.requireString(QStringLiteral("branchId"))),
                      SeatId::from(r.requireString(QStringLiteral("seatId"))),
                      r.requireString(QStringLiteral("tableName")), r.requireBool(QStringLiteral("kioskMode"))};
}

QString lineUnitsText(const std::vector<CartItem> &lines)
{
    QStringList parts;
    for (const CartItem &line : lines)
        parts << QStringLiteral("%1× %2").arg(line.quantity).arg(line.productName);
    return parts.join(QStringLiteral(", "));
}

// The names written here are the stored format that fromJson() reads in the next run; renaming one
// makes entries already stored unreadable.
QJsonObject StationEntry::toJson() const
{
    QJsonArray printed;
    for (const PrintedUnits &record : records)
        printed.append(printedUnitsToJson(record));
    return QJsonObject{{QStringLiteral("owner"), owner},
                       {QStringLiteral("kind"), kind == TicketKind::Storno ? QStringLiteral("storno")
                                                                          : QStringLiteral("order")},
                       {QStringLiteral("station"), stationTitle(station)},
                       {QStringLiteral("seat"), seatToJson(seat)},
                       {QStringLiteral("staffName"), staffName},
                       {QStringLiteral("lines"), toJsonArray(lines)},
                       {QStringLiteral("records"), printed},
                       {QStringLiteral("state"), printStateName(state)}};
}

StationEntry StationEntry::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Stationsbon"));
    StationEntry entry;
    entry.owner = r.requireString(QStringLiteral("owner"));
    entry.kind = r.requireString(QStringLiteral("kind")) == QStringLiteral("storno") ? TicketKind::Storno
                                                                                     : TicketKind::Order;
    // The station is stored by its title, the same text the ticket prints. Changing what
    // stationTitle() gives therefore also makes stored entries throw here.
    const QString station = r.requireString(QStringLiteral("station"));
    if (station != stationTitle(Station::Kitchen) && station != stationTitle(Station::Bar))
        throw DomainError(QStringLiteral("unbekannte Station: %1").arg(station));
    entry.station = station == stationTitle(Station::Bar) ? Station::Bar : Station::Kitchen;
    entry.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
    entry.staffName = r.requireString(QStringLiteral("staffName"));
    entry.lines = r.requireList<CartItem>(QStringLiteral("lines"), &CartItem::fromJson);
    for (const QJsonValue &p : r.requireArray(QStringLiteral("records")))
        entry.records.push_back(printedUnitsFromJson(p.toObject()));
    // The state tells whether the ticket may have come out, so an unknown name throws instead of
    // falling back to a default.
    const QString state = r.requireString(QStringLiteral("state"));
    const std::optional<PrintState> known = printStateFromName(state);
    if (!known)
        throw DomainError(QStringLiteral("unbekannter Stand: %1").arg(state));
    entry.state = *known;
    return entry;
}

StationJournal::StationJournal(TicketPrinter &tickets, Store store, Ending ending)
    : m_tickets(tickets), m_store(std::move(store)), m_ending(std::move(ending))
{
}

// The time on the ticket is that of this call, as the entry keeps none: one printed again after a
// restart shows the later time. A STORNO differs from an order here by its title alone.
KitchenTicket StationJournal::ticketOf(const StationEntry &entry)
{
    QList<ReceiptItem> items;
    for (const CartItem &line : entry.lines)
        items.append(ticketLine(line, line.quantity));
    const bool storno = entry.kind == TicketKind::Storno;
    return KitchenTicket{items,
                         entry.staffName,
                         entry.seat.tableName,
                         QDateTime::currentDateTime(),
                         storno ? cancellationTitle(entry.station) : stationTitle(entry.station),
                         !entry.seat.kioskMode};
}

QCoro::Task<TicketPrinter::Outcome> StationJournal::print(std::optional<PrinterInfo> printer, StationEntry entry,
                                                          std::function<void()> handOver)
{
    // Built first, because the entry is moved into the map a few lines below.
    KitchenTicket ticket = ticketOf(entry);
    // Ids only grow within a run, and the map sorts by them; entriesOf() and toJson() get their
    // order from this.
    const quint64 id = ++m_lastId;
    // Whatever state the caller passes, a new job starts as owed. An entry taken from the last run
    // as "at the printer" thus begins its course anew.
    entry.state = StationEntry::State::Owed;
    m_entries.insert(id, std::move(entry));
    if (handOver)
        handOver();
    if (!m_store()) {
        // The entry is taken out and the store asked once more, this time without looking at its
        // answer. What handOver released is not put back here; that is left to the caller, who
        // learns of it by Failed.
        qCWarning(lcStations).noquote() << "Stationsbon nicht gespeichert — nicht gedruckt";
        m_entries.remove(id);
        m_store();
        co_return TicketPrinter::Outcome::Failed;
    }
    // Its first byte makes it "at the printer": a till ended before that
    // printed nothing of it.
    std::function<void()> sending = [this, id] { setState(id, StationEntry::State::AtPrinter); };
    const TicketPrinter::Outcome outcome = co_await m_tickets.print(std::move(printer), std::move(ticket), sending);
    if (ending())
        co_return outcome;  // at its printer or not, as a crash would leave it
    // A job that failed before its first byte printed nothing; one that
    // failed after it stays at the printer. The owner decides what comes of it.
    if (const auto it = m_entries.constFind(id); it != m_entries.constEnd())
        setState(id, stateAfterJob(it->state, outcome == TicketPrinter::Outcome::Printed));
    // Even a printed entry stays in the journal after its job; it goes when its owner calls
    // forgetOwner().
    co_return outcome;
}

// An id without an entry is passed over, since the owner may have called forgetOwner() while the
// job was still running. An unchanged state causes no write.
void StationJournal::setState(quint64 id, StationEntry::State state)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || it->state == state)
        return;
    it->state = state;
    m_store();
}

// Entries of the same owner in m_left are not touched; takeLeft() is their way out.
void StationJournal::forgetOwner(const QString &owner)
{
    m_entries.removeIf([&owner](const auto &it) { return it.value().owner == owner; });
}

std::vector<StationEntry> StationJournal::entriesOf(const QString &owner) const
{
    std::vector<StationEntry> out;
    for (const StationEntry &entry : m_entries) {
        if (entry.owner == owner)
            out.push_back(entry);
    }
    return out;
}

// Entries of the earlier run come first, so the older ones stay ahead when the next start reads
// the whole array into m_left.
QJsonArray StationJournal::toJson() const
{
    QJsonArray out;
    for (const StationEntry &entry : m_left)
        out.append(entry.toJson());
    for (const StationEntry &entry : m_entries)
        out.append(entry.toJson());
    return out;
}

// Each value is read in its own try block, so one unreadable entry does not cost the others.
// Entries are appended to m_left: reading the same array twice would hold each readable one twice.
QStringList StationJournal::restore(const QJsonArray &json)
{
    QStringList unreadable;
    for (const QJsonValue &value : json) {
        try {
            if (!value.isObject())
                throw DomainError(QStringLiteral("kein Objekt"));
            m_left.push_back(StationEntry::fromJson(value.toObject()));
        } catch (const std::exception &e) {
            qCWarning(lcStations).noquote() << "Gespeicherter Stationsbon nicht lesbar:" << e.what();
            // A JSON document holds an object or an array at its top, so any other value is
            // wrapped to keep it as text: a stray 5 is answered as "[5]".
            const QJsonDocument stored =
                value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(QJsonArray{value});
            unreadable << QString::fromUtf8(stored.toJson(QJsonDocument::Compact));
        }
    }
    return unreadable;
}

std::vector<StationEntry> StationJournal::takeLeft(const QString &owner)
{
    std::vector<StationEntry> taken;
    // An entry is moved out only after its owner was compared, and is erased in the same pass, so
    // no emptied entry stays behind. With owners a, b, a, takeLeft("a") answers two entries in
    // their order and leaves b.
    std::erase_if(m_left, [&](StationEntry &entry) {
        if (!owner.isEmpty() && entry.owner != owner)
            return false;
        taken.push_back(std::move(entry));
        return true;
    });
    return taken;
}

}  // namespace velquarin
