// The station account of the named entries: units a send put on paper, a
// cancellation here that waits on an entry, and the tables of named entries
// read back while the till runs.
#include "services/kitchen/named_entries.h"
#include "services/kitchen/kitchen_parts.h"

#include "models/ids.h"
#include "models/user.h"
#include "utils/logging.h"

#include <QHash>
#include <QSet>


VQ_LOGGER(lcKitchen, "KitchenDispatcher")

namespace velquarin::kitchen_parts {

void NamedEntries::sentToStation(const TicketSeat &seat, const std::vector<PrintedUnits> &printed)
{
    for (const PrintedUnits &record : printed) {
        if (m_account.holds(accountLine(seat, record))) {
            m_account.sent(accountLine(seat, record), record.units);
            ++m_accountTurn;
        }
    }
}

StationAccount::Line NamedEntries::accountLine(const TicketSeat &seat, const PrintedUnits &unit)
{
    // What the line is, as sameLine tells lines apart. A line with an id is
    // that line on whichever table it is now (a move or a merge keeps its
    // id), so its units stay named when another till moves the table; a
    // line without one is known by its seat.
    const bool own = unit.lineId && !unit.lineId->isEmpty();
    return QStringList{own ? QString() : seat.key(), unit.lineId.value_or(QString()),
                       unit.guest ? QStringLiteral("q") : QStringLiteral("w"), unit.productId, unit.sideKey,
                       unit.notes.value_or(QString())}
        .join(u'\x1f');
}

StationAccount::Line NamedEntries::accountLineOfStored(const StationAccount::Line &stored)
{
    // Kept by a till that keyed every line by its seat too.
    QStringList parts = stored.split(u'\x1f');
    if (parts.size() == 6 && !parts[0].isEmpty() && !parts[1].isEmpty())
        parts[0].clear();
    return parts.join(u'\x1f');
}

StationAccount::Line NamedEntries::accountLine(const TicketSeat &seat, const CartItem &line)
{
    return accountLine(seat, printedUnitsOf(line, 0));
}

std::vector<CartItem> NamedEntries::entryLines(const OwedTicket &ticket)
{
    std::vector<CartItem> lines = ticket.lines;
    for (const CancellationEntry &entry : ticket.stornoOnArrival)
        lines.push_back(entry.line);
    std::vector<CartItem> out;
    QSet<StationAccount::Line> seen;
    for (const CartItem &line : lines) {
        if (!seen.contains(accountLine(ticket.seat, line))) {
            seen.insert(accountLine(ticket.seat, line));
            out.push_back(line);
        }
    }
    return out;
}

void NamedEntries::syncNamed()
{
    // Every named ticket, whichever table its lines are on now: a moved
    // line's event reaches the account under another table's name.
    bool changed = false;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        OwedTicket &ticket = *it;
        const TicketSeat &seat = ticket.seat;
        // A ticket printing now took its units out of the account already.
        if (!ticket.cartId || ticket.busy || ticket.kind != TicketKind::Order || !m_account.names(ticket.owner)) {
            ++it;
            continue;
        }
        const StationAccount::Units named = m_account.named(ticket.owner);
        const StationAccount::Units waiting = m_account.waiting(ticket.owner);
        std::vector<CartItem> lines;
        QList<CancellationEntry> stornos;
        const std::vector<CartItem> before = entryLines(ticket);
        for (const CartItem &line : before) {
            const StationAccount::Line key = accountLine(seat, line);
            if (const auto n = named.find(key); n != named.end() && n->second > 0) {
                CartItem units = line;
                units.quantity = n->second;
                lines.push_back(std::move(units));
            }
            if (const auto w = waiting.find(key); w != waiting.end())
                stornos.append(CancellationEntry{line, w->second});
        }
        const auto quantities = [](const std::vector<CartItem> &l) {
            std::vector<qint64> q;
            for (const CartItem &line : l)
                q.push_back(line.quantity);
            return q;
        };
        if (quantities(lines) != quantities(ticket.lines) || stornos.size() != ticket.stornoOnArrival.size() ||
            !std::equal(stornos.begin(), stornos.end(), ticket.stornoOnArrival.begin(),
                        [](const CancellationEntry &a, const CancellationEntry &b) { return a.quantity == b.quantity; }))
            changed = true;
        ticket.lines = std::move(lines);
        ticket.stornoOnArrival = std::move(stornos);
        if (!ticket.lines.empty() || !ticket.stornoOnArrival.isEmpty()) {
            ++it;
            continue;
        }
        // Every unit it named was cancelled at another till: nothing to ask.
        const QString owner = ticket.owner;
        const quint64 id = it.key();
        const QString text = ticket.seat.tableName + QStringLiteral(": ") + kNamedCancelledElsewhere.arg(lineUnitsText(before));
        qCInfo(lcKitchen).noquote() << text;
        m_account.forget(owner);
        it = m_owed.erase(it);
        changed = true;
        emit noticeWithdrawn(owner);
        emit failureNotice(text);
        emit owedTicketPrinted(id);
    }
    if (changed)
        owedChanged();
}

qint64 NamedEntries::waitOnNamed(const TicketSeat &seat, const CartItem &line, qint64 quantity)
{
    const StationAccount::Line key = accountLine(seat, line);
    if (!m_account.holds(key))
        return quantity;
    const qint64 owedNow = m_account.cancelHere(key, quantity);
    ++m_accountTurn;
    if (owedNow < quantity)
        qCInfo(lcKitchen).noquote() << "Storno wartet auf den benannten Bon:" << seat.tableName << line.productName;
    syncNamed();
    owedChanged();
    return owedNow;
}

void NamedEntries::seenOnTable(const TicketSeat &seat, const CartItem &line)
{
    const StationAccount::Line key = accountLine(seat, line);
    if (!m_account.holds(key))
        return;
    // Only fewer: more printed units than counted may be this till's own
    // units a minus kept at their station, not another till's ticket.
    const qint64 saved = std::clamp<qint64>(line.printedQuantity.value_or(0), 0, line.quantity);
    if (saved >= m_account.counted(key))
        return;
    m_account.savedBack(key, saved);
    ++m_accountTurn;
    syncNamed();
    owedChanged();
}

bool NamedEntries::seatBusy(const QString &seatKey) const
{
    // Work of this till whose writes may not have been seen yet: a send, a
    // minus a screen holds, a named ticket printing.
    if (m_links.seatBusy(seatKey))
        return true;
    for (const OwedTicket &ticket : m_owed) {
        if (ticket.busy && ticket.seat.key() == seatKey)
            return true;
    }
    return false;
}

QCoro::Task<void> NamedEntries::readBackTables()
{
    QHash<QString, quint64> seats;  // one named ticket per seat reads its table
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (it->cartId && !it->busy && m_account.names(it->owner) && !seats.contains(it->seat.key()))
            seats.insert(it->seat.key(), it.key());
    }
    if (seats.isEmpty()) {
        m_readBack.stop();
        co_return;
    }
    for (auto it = seats.cbegin(); it != seats.cend(); ++it) {
        if (seatBusy(it.key()) || !m_owed.contains(it.value()))
            continue;
        try {
            co_await readBackNamed(it.value());
        } catch (...) {
            // Read again at the next round; "Drucken" reads it itself.
            qCInfo(lcKitchen).noquote() << "Tisch des benannten Bons nicht gelesen:" << errorText(std::current_exception());
        }
    }
}

}  // namespace velquarin::kitchen_parts
