// Named entries: kept tickets the map names (a booking's units a station
// lacks, a ticket cut short, a claim whose answer never came) and the
// waiter's "Drucken"/"Angekommen" on them.
#include "services/kitchen/named_entries.h"
#include "services/kitchen/kitchen_parts.h"

#include <array>

#include "error/domain_error.h"
#include "models/catalog.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "services/printing/printer_provider.h"
#include "services/cart/cart_service.h"
#include "services/pos_settings_service.h"
#include "services/map_service.h"
#include "services/order_history_service.h"
#include "models/order.h"
#include "models/map_data.h"
#include "models/user.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUuid>


VQ_LOGGER(lcKitchen, "KitchenDispatcher")

namespace velquarin::kitchen_parts {

NamedEntries::NamedEntries(Common common, Links links) : Part(std::move(common)), m_links(std::move(links))
{
    m_owedRetry.setInterval(kOwedRetryInterval);
    QObject::connect(&m_owedRetry, &QTimer::timeout, &m_common.dispatcher, [this] { retryOwed(); });
    m_readBack.setInterval(kReadBackInterval);
    QObject::connect(&m_readBack, &QTimer::timeout, &m_common.dispatcher, [this] { track(readBackTables()); });
}

QCoro::Task<KitchenPrintResult> NamedEntries::printKitchenReceipts(POSSettings settings, QString staffName,
                                                                   TicketSeat seat, std::vector<CartItem> lines,
                                                                   bool useExactQuantities, QString owner)
{
    return m_links.printKitchenReceipts(std::move(settings), std::move(staffName), std::move(seat), std::move(lines),
                                        useExactQuantities, std::move(owner));
}

quint64 NamedEntries::keepBookedUnits(TicketSeat seat, QString staffName, std::vector<CartItem> lines)
{
    std::erase_if(lines, [](const CartItem &line) { return line.quantity <= 0; });
    if (lines.empty())
        return 0;
    const quint64 id = ++m_lastMarkId;
    OwedTicket ticket{std::move(seat), std::move(staffName), std::move(lines), newOwner()};
    ticket.held = true;
    m_owed.insert(id, std::move(ticket));
    if (!storeUnfinished())
        qCWarning(lcKitchen).noquote() << "Bon der Rechnung nicht gespeichert — wird trotzdem gedruckt";
    return id;
}

std::vector<CartItem> NamedEntries::bookedUnits(quint64 id) const
{
    const auto it = m_owed.constFind(id);
    return it == m_owed.constEnd() ? std::vector<CartItem>() : it->lines;
}

void NamedEntries::setBookedUnits(quint64 id, std::vector<CartItem> lines)
{
    const auto it = m_owed.find(id);
    if (it == m_owed.end() || it->busy)
        return;
    std::erase_if(lines, [](const CartItem &line) { return line.quantity <= 0; });
    if (lines.empty())
        m_owed.erase(it);
    else
        it->lines = std::move(lines);
    owedChanged();
}

QCoro::Task<KitchenPrintResult> NamedEntries::printBookedUnits(quint64 id, POSSettings settings)
{
    const KitchenJob job = countJob();
    if (const auto it = m_owed.find(id); it != m_owed.end())
        it->held = false;
    std::optional<POSSettings> given = std::move(settings);
    const KitchenPrintResult result = co_await printOwed(id, std::move(given));
    co_return result;
}

void NamedEntries::printKeptUnits(quint64 id)
{
    releaseBookedUnits(id);
    track(resumeOwed(id));
}

void NamedEntries::releaseBookedUnits(quint64 id)
{
    const auto it = m_owed.find(id);
    if (it == m_owed.end() || !it->held)
        return;
    it->held = false;
    owedChanged();
}

QCoro::Task<KitchenPrintResult> NamedEntries::printOwed(quint64 id, std::optional<POSSettings> given)
{
    const KitchenJob job = countJob();
    // A print of this ticket under way is joined: one print at a time.
    std::function<QCoro::Task<KitchenPrintResult>()> print = [this, id, given] { return printOwedNow(id, given); };
    const QStringList keys{QString::number(id)};
    const KitchenPrintResult result = co_await m_owedPrints.run(keys, std::move(print));
    co_return result;
}

QCoro::Task<KitchenPrintResult> NamedEntries::printOwedNow(quint64 id, std::optional<POSSettings> given)
{
    KitchenPrintResult result;
    auto it = m_owed.find(id);
    if (it == m_owed.end() || it->busy)
        co_return result;
    if (it->cartId) {
        // Units cancelled since it was named (here or at another till) are
        // not made now: it prints what the saved cart still holds, nothing
        // when the table was cleared, all when it was paid.
        const OwedTicket named = *it;
        NamedFate fate = NamedFate::Print;
        try {
            fate = co_await readBackNamed(id);
        } catch (...) {
            // Whether the table still holds its units is not known: nothing
            // is printed on a guess, the entry stays and says why.
            qCWarning(lcKitchen).noquote() << "Warenkorb vor dem Nachdruck nicht lesbar:" << errorText(std::current_exception());
            it = m_owed.find(id);
            if (it != m_owed.end()) {
                result.failed = {StationFailure{it->station.value_or(Station::Kitchen), false, {}}};
                // A ticket that prints by itself is tried again and says so when it stays unprinted.
                if (it->unconfirmed)
                    emit failureNotice(it->seat.tableName + QStringLiteral(": ") + kNamedUnread.arg(lineUnitsText(it->lines)),
                                       it->owner);
            }
            co_return result;
        }
        it = m_owed.find(id);
        if (it == m_owed.end()) {
            // Gone while it was read: cancelled at another till (said so), or answered.
            result.ok = true;
            co_return result;
        }
        if (fate != NamedFate::Print) {
            // It leaves with a word; a STORNO waiting on it is not owed,
            // since the station never made what it names.
            const bool here = !named.stornoOnArrival.isEmpty();
            std::vector<CartItem> units = named.lines;
            for (const CancellationEntry &entry : named.stornoOnArrival) {
                CartItem line = entry.line;
                line.quantity = entry.quantity;
                units.push_back(std::move(line));
            }
            const QString text = named.seat.tableName + QStringLiteral(": ") +
                                 (fate == NamedFate::Cancelled
                                      ? (here ? kNamedCancelledHere : kNamedCancelledElsewhere).arg(lineUnitsText(units))
                                      : kNamedNothingLeft.arg(lineUnitsText(units)));
            m_owed.erase(it);
            m_account.forget(named.owner);
            ++m_accountTurn;
            owedChanged();
            qCInfo(lcKitchen).noquote() << text;
            if (named.unconfirmed)
                emit noticeWithdrawn(named.owner);
            emit failureNotice(text);
            emit owedTicketPrinted(id);
            result.ok = true;
            co_return result;
        }
        if (it->busy)
            co_return result;
    }
    // From here its units count as at their station: a cancellation while
    // the ticket prints owes its STORNO at once.
    const StationAccount::Units inDoubt = m_account.named(it->owner);
    const StationAccount::Units waited = m_account.waiting(it->owner);
    if (m_account.names(it->owner)) {
        // Its station tickets' records say what each line held surely before
        // them: a print cut by the till's end names its units again on that.
        for (CartItem &line : it->lines)
            line.printedQuantity = m_account.sure(accountLine(it->seat, line));
        m_account.print(it->owner);
        ++m_accountTurn;
    }
    it->busy = true;
    const OwedTicket ticket = *it;
    // Nothing printed, nothing told why (the catalogue or the settings
    // could not be read): every unit is still owed.
    const auto allOwed = [&ticket] {
        KitchenPrintResult none;
        none.failed = {StationFailure{ticket.station.value_or(Station::Kitchen), false, {}}};
        for (const CartItem &line : ticket.lines)
            none.failed.front().units.push_back(printedUnitsOf(line, line.quantity));
        return none;
    };
    bool monitorOnly = false;
    try {
        POSSettings settings;
        if (given)
            settings = std::move(*given);
        else
            settings = co_await m_uses.settings.loadSettings(ticket.seat.branchId);
        if (settings.isFallback)
            throw DomainError("Einstellungen nicht geladen");
        monitorOnly = outputModeIsMonitorOnly(resolveOutputMode(settings)) && ticket.kind == TicketKind::Order;
        if (monitorOnly) {
            // The kitchen monitor shows the branch's orders: no ticket is owed.
            result.ok = true;
        } else if (ticket.station) {
            // One station's ticket: that station prints it, and only it.
            std::vector<PrintedUnits> records;
            for (const CartItem &line : ticket.lines)
                records.push_back(printedUnitsOf(line, line.quantity));
            StationEntry entry{ticket.owner, ticket.kind, *ticket.station, ticket.seat, ticket.staffName, ticket.lines,
                               records};
            const TicketPrinter::Outcome outcome =
                co_await m_stations.print(TicketPrinter::stationPrinter(settings, *ticket.station), std::move(entry));
            result.ok = outcome == TicketPrinter::Outcome::Printed;
            if (result.ok)
                result.printed = records;
            else
                result.failed = {StationFailure{*ticket.station, outcome == TicketPrinter::Outcome::NoPrinter, records}};
        } else {
            result = co_await printKitchenReceipts(settings, ticket.staffName, ticket.seat, ticket.lines, true,
                                                   ticket.owner);
            if (!result.ok && result.failed.empty())
                result = allOwed();
        }
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Bon der Rechnung nicht gedruckt:" << errorText(std::current_exception());
        result = allOwed();
    }
    if (m_stations.ending())
        co_return result;  // the next start looks at its station tickets
    // A station whose job failed after its first byte may have printed it:
    // what is left of the ticket is named, never printed again by itself.
    const std::vector<StationEntry> entries = m_stations.entriesOf(ticket.owner);
    const bool atPrinter = std::any_of(entries.begin(), entries.end(),
                                       [](const StationEntry &e) { return e.state == PrintState::AtPrinter; });
    // Its station tickets are settled with the ticket's next write.
    m_stations.forgetOwner(ticket.owner);
    it = m_owed.find(id);
    if (it == m_owed.end()) {
        storeUnfinished();
        co_return result;
    }
    // Still owed: the units of a station that did not print. A station with
    // no printer at all has nowhere to print them; the waiter was told.
    std::vector<PrintedUnits> owedUnits;
    for (const StationFailure &failure : result.failed) {
        if (!failure.noPrinter)
            owedUnits.insert(owedUnits.end(), failure.units.begin(), failure.units.end());
    }
    std::vector<CartItem> left;
    for (const CartItem &line : ticket.lines) {
        const auto owed = std::find(owedUnits.begin(), owedUnits.end(), printedUnitsOf(line, line.quantity));
        if (owed == owedUnits.end())
            continue;
        owedUnits.erase(owed);
        left.push_back(line);
    }
    const bool printed = left.empty();
    if (printed) {
        m_owed.erase(it);
        if (result.ok && !monitorOnly)
            qCInfo(lcKitchen).noquote() << "Bon der Rechnung gedruckt:" << ticket.seat.tableName << lineUnitsText(ticket.lines);
    } else {
        // What failed left nothing at a printer: a station that did print
        // took its own units off the ticket.
        if (!inDoubt.empty()) {
            StationAccount::Units back;
            for (const CartItem &line : left)
                back[accountLine(ticket.seat, line)] += line.quantity;
            m_account.reopen(ticket.owner, back, waited);
            ++m_accountTurn;
        }
        it->lines = std::move(left);
        // A named ticket stays named until it prints or is taken off.
        it->unconfirmed = ticket.unconfirmed || atPrinter;
        if (atPrinter)
            it->cause = OwedTicket::Cause::NotConfirmed;
        it->busy = false;
        it->held = false;
    }
    owedChanged();
    if (!printed && (ticket.unconfirmed || atPrinter)) {
        // Said at once, whoever started the print: the warning it replaces
        // (under the same key) named a ticket this print did not settle.
        const QString place = ticket.station ? stationPlace(*ticket.station) : QStringLiteral("in Küche/Theke");
        const OwedTicket &left = *m_owed.constFind(id);
        const QString text =
            ticket.seat.tableName + QStringLiteral(": ") +
            (atPrinter ? kNotConfirmed.arg(ticket.kind == TicketKind::Storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon"),
                                          place, lineUnitsText(left.lines)) : kNamedNotPrinted.arg(lineUnitsText(left.lines)));
        qCWarning(lcKitchen).noquote() << text;
        emit failureNotice(text, ticket.owner);
    }
    if (printed) {
        // The warning that asked the waiter to print it no longer holds.
        if (ticket.unconfirmed)
            emit noticeWithdrawn(ticket.owner);
        emit owedTicketPrinted(id);
    }
    co_return result;
}

void NamedEntries::owedChanged()
{
    storeUnfinished();
    const bool waiting =
        std::any_of(m_owed.cbegin(), m_owed.cend(), [](const OwedTicket &t) { return !t.held && !t.unconfirmed; });
    if (!waiting)
        m_owedRetry.stop();
    else if (!m_owedRetry.isActive())
        m_owedRetry.start();
    emit owedTicketsChanged();
}

QCoro::Task<void> NamedEntries::resumeOwed(quint64 id)
{
    const KitchenPrintResult print = co_await printOwed(id);
    const auto it = m_owed.constFind(id);
    if (print.ok || it == m_owed.constEnd() || it->unconfirmed)
        co_return;  // a named ticket's failed print said so itself
    const QString text = it->seat.tableName + QStringLiteral(": ") + kOwedNotPrinted.arg(lineUnitsText(it->lines));
    qCWarning(lcKitchen).noquote() << text;
    emit failureNotice(text);
}

void NamedEntries::retryOwed()
{
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (!it->busy && !it->held && !it->unconfirmed)
            track([](NamedEntries *self, quint64 id) -> QCoro::Task<void> {
                co_await self->printOwed(id);
            }(this, it.key()));
    }
}

QStringList NamedEntries::owedTickets(const BranchId &branch) const
{
    QStringList out;
    for (const OwedEntry &entry : owedEntries(branch))
        out << entry.text;
    return out;
}

QList<NamedEntries::OwedEntry> NamedEntries::owedEntries(const BranchId &branch) const
{
    QList<OwedEntry> out;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        const OwedTicket &ticket = *it;
        if (ticket.seat.branchId != branch || ticket.held)
            continue;
        const QString place = !ticket.place.isEmpty() ? ticket.place
                              : ticket.station        ? stationPlace(*ticket.station)
                                                      : QStringLiteral("in Küche/Theke");
        // The units its "Drucken" would print, and the STORNO its
        // "Angekommen" would.
        QString units = ticket.lines.empty() ? QStringLiteral("nichts mehr zu drucken") : lineUnitsText(ticket.lines);
        if (!ticket.stornoOnArrival.isEmpty())
            units += kStornoOnArrival.arg(stornoEntriesText(ticket.stornoOnArrival));
        const QString &why = ticket.cause == OwedTicket::Cause::NoAnswer       ? kOwedNoAnswer
                             : ticket.cause == OwedTicket::Cause::NotConfirmed ? kOwedNotConfirmed
                                                                               : kOwedAskFirst;
        out.append({it.key(),
                    ticket.seat.tableName + QStringLiteral(": ") +
                        (ticket.kind == TicketKind::Storno ? QStringLiteral("STORNO ") : QString()) + units +
                        (ticket.unconfirmed ? why.arg(place) : QString()),
                    ticket.unconfirmed});
    }
    return out;
}

void NamedEntries::printOwedTickets()
{
    // The waiter says the printer is back: its pause after a failure is not waited out.
    m_uses.printers.hub().availability().clear();
    retryOwed();
}

void NamedEntries::actOnOwed(quint64 id, NamedAction action)
{
    const auto it = m_owed.find(id);
    if (it == m_owed.end() || it->held)
        return;
    if (action == NamedAction::Print) {
        m_uses.printers.hub().availability().clear();
        track([](NamedEntries *self, quint64 ticket) -> QCoro::Task<void> {
            co_await self->printOwed(ticket);
        }(this, id));
        return;
    }
    // It arrived: nothing of it is owed any more. One printing right now is
    // left to its print, which settles it either way.
    if (it->busy)
        return;
    const bool named = it->unconfirmed;
    const OwedTicket ticket = *it;
    qCInfo(lcKitchen).noquote() << "Bon laut Station angekommen:" << it->seat.tableName << lineUnitsText(it->lines);
    m_owed.erase(it);
    if (m_account.names(ticket.owner)) {
        m_account.arrived(ticket.owner);
        ++m_accountTurn;
    }
    // Units cancelled while its fate was unknown are at the station: their
    // STORNO is owed now, kept in the same write that lets the ticket go.
    if (!ticket.stornoOnArrival.isEmpty())
        m_links.addCancellations(ticket.seat, ticket.stornoOnArrival);
    owedChanged();
    if (named)
        emit noticeWithdrawn(ticket.owner);
    if (!ticket.stornoOnArrival.isEmpty()) {
        emit pendingCancellationsChanged(ticket.seat.key());
        m_links.startPendingCancellations(ticket.seat, ticket.staffName);
    }
}

void NamedEntries::nameInAccount(const OwedTicket &ticket, const std::vector<PrintedUnits> &records)
{
    for (const CartItem &line : ticket.lines) {
        // What the line held printed before these units: surely there.
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&](const PrintedUnits &r) { return namesLine(r, line); });
        const qint64 before = record == records.end() ? 0 : record->target - record->units;
        m_account.name(ticket.owner, accountLine(ticket.seat, line), line.quantity, before);
    }
    ++m_accountTurn;
    if (!m_readBack.isActive())
        m_readBack.start();
}

void NamedEntries::keepUnconfirmedClaim(const TicketSeat &seat, const QString &staffName,
                                        std::vector<CartItem> lines, const QString &cartId, const QString &place,
                                        const std::vector<PrintedUnits> &records)
{
    std::erase_if(lines, [](const CartItem &line) { return line.quantity <= 0; });
    if (lines.empty())
        return;
    OwedTicket ticket{seat, staffName, std::move(lines), newOwner()};
    nameInAccount(ticket, records);
    ticket.unconfirmed = true;
    ticket.cartId = cartId;
    ticket.cause = OwedTicket::Cause::NoAnswer;
    ticket.place = place;
    const QString text = seat.tableName + QStringLiteral(": ") +
                         kClaimUnconfirmed.arg(lineUnitsText(ticket.lines),
                                               place.isEmpty() ? QStringLiteral("in Küche und Theke") : place);
    qCWarning(lcKitchen).noquote() << text;
    const QString key = ticket.owner;
    m_owed.insert(++m_lastMarkId, std::move(ticket));
    owedChanged();
    emit failureNotice(text, key);
}

void NamedEntries::nameSetAside(const TicketSeat &seat, const QString &staffName, std::vector<CartItem> lines,
                                const QString &cartId, const std::vector<PrintedUnits> &records)
{
    OwedTicket ticket{seat, staffName, std::move(lines), newOwner()};
    ticket.unconfirmed = true;
    ticket.cartId = cartId;
    nameInAccount(ticket, records);
    // The set-aside record's own warning tells the waiter; the map's row offers the answer.
    qCWarning(lcKitchen).noquote() << seat.tableName + QStringLiteral(": ") + kSetAsideNamed.arg(lineUnitsText(ticket.lines));
    m_owed.insert(++m_lastMarkId, std::move(ticket));
    owedChanged();
}

QCoro::Task<NamedEntries::NamedFate> NamedEntries::readBackNamed(quint64 id)
{
    // A read another event overtook says nothing of the account as it is
    // now: read again (another ticket of the table read it meanwhile).
    for (int attempt = 1;; ++attempt) {
        try {
            co_return co_await readBackNamedOnce(id);
        } catch (const AccountMoved &) {
            if (attempt == 3)
                throw DomainError("Tisch während des Lesens geändert");
        }
    }
}

QCoro::Task<NamedEntries::NamedFate> NamedEntries::readBackNamedOnce(quint64 id)
{
    const OwedTicket before = m_owed.value(id);
    // A write of this till on the table not seen yet (a minus kept from its
    // tap, a send): the cart may still change by it, and read now its minus
    // would count as another till's and again as this till's own.
    if (m_links.seatBusy(before.seat.key()))
        throw DomainError("eigene Änderung am Tisch noch nicht gespeichert");
    const quint64 turn = m_accountTurn;
    // The cart read by its id says what became of the table: still open,
    // paid (its invoices hold the units), or cleared ("completed" with no
    // lines). A cart this server does not give by id is not a cleared one:
    // the entry stays named.
    std::optional<Cart> cart = co_await m_uses.carts.getCartById(*before.cartId);
    if (!cart)
        throw DomainError("Tisch nicht lesbar");
    // The table the lines are on now (moved since by any till): a write of
    // this till there is as unseen as one on the ticket's own table.
    TicketSeat now = before.seat;
    now.seatId = cart->seatId;
    const auto ownWriteUnseen = [&] {
        return m_links.seatBusy(before.seat.key()) || m_links.seatBusy(now.key());
    };
    if (ownWriteUnseen())
        throw AccountMoved{};
    const std::vector<CartItem> lines = entryLines(before);
    if (!m_owed.contains(id))
        co_return NamedFate::NothingLeft;
    const bool open = cart->status == CartStatus::active || cart->status == CartStatus::checkout;
    bool cancelled = false;
    std::optional<Cart> holding;  // the cart its lines were moved or split off to
    if (!open && cart->status != kPaid && cart->items.empty()) {
        // Closed without lines: cleared, or its lines moved to another table.
        std::vector<PrintedUnits> records;
        for (const CartItem &line : lines)
            records.push_back(printedUnitsOf(line, line.quantity));
        holding = co_await cartHoldingLines(m_uses.maps, before.seat.branchId, records);
        if (!m_owed.contains(id))
            co_return NamedFate::NothingLeft;
        cancelled = !holding;
        // Moved onto another table's cart and cleared there by this till:
        // not another till's cancellation, and not told to the account yet.
        if (cancelled && m_links.clearingAnywhere())
            throw AccountMoved{};
    } else if (open) {
        // A whole line split off to another table keeps its id there.
        std::vector<PrintedUnits> gone;
        for (const CartItem &line : lines) {
            if (line.lineId && !line.lineId->isEmpty() &&
                std::none_of(cart->items.begin(), cart->items.end(),
                             [&](const CartItem &on) { return on.lineId == line.lineId; }))
                gone.push_back(printedUnitsOf(line, line.quantity));
        }
        if (!gone.empty()) {
            holding = co_await cartHoldingLines(m_uses.maps, before.seat.branchId, gone);
            if (holding && holding->id == cart->id)
                holding.reset();
            if (!m_owed.contains(id))
                co_return NamedFate::NothingLeft;
        }
    }
    // A part of the bill paid before the table was cleared or moved still
    // holds its units, on this cart's invoices.
    StationAccount::Units saved = co_await savedUnits(before.seat, *cart, lines);
    if (holding) {
        for (const auto &[line, units] : co_await savedUnits(before.seat, *holding, lines))
            saved[line] += units;
    }
    if (!m_owed.contains(id))
        co_return NamedFate::NothingLeft;
    // A write of this till on the seat (a minus, a send) may have landed
    // before the read and not been told to the account yet: the read would
    // take its units a second time.
    // The lines on another table's cart: a write of this till there too.
    TicketSeat merged = before.seat;
    if (holding)
        merged.seatId = holding->seatId;
    if (turn != m_accountTurn || ownWriteUnseen() || (holding && m_links.seatBusy(merged.key())))
        throw AccountMoved{};
    for (const CartItem &line : lines) {
        const StationAccount::Line key = accountLine(before.seat, line);
        const auto it = saved.find(key);
        m_account.savedBack(key, it == saved.end() ? 0 : it->second);
    }
    ++m_accountTurn;
    syncNamed();
    const auto it = m_owed.constFind(id);
    if (cancelled && (it == m_owed.constEnd() || it->lines.empty()))
        co_return NamedFate::Cancelled;
    co_return it == m_owed.constEnd() || it->lines.empty() ? NamedFate::NothingLeft : NamedFate::Print;
}

QCoro::Task<StationAccount::Units> NamedEntries::savedUnits(TicketSeat seat, Cart cart,
                                                            std::vector<CartItem> lines)
{
    // What the open cart holds printed, and what its invoices booked: a
    // paid cart keeps no lines, and a split bill's paid part left them.
    StationAccount::Units open;
    bool missing = cart.status == kPaid;
    for (const CartItem &line : lines) {
        const StationAccount::Line key = accountLine(seat, line);
        qint64 units = 0;
        if (cart.status != kPaid) {
            for (const CartItem &saved : cart.items) {
                if (sameLine(printedUnitsOf(saved, 1), printedUnitsOf(line, 1)))
                    units += std::clamp<qint64>(saved.printedQuantity.value_or(0), 0, saved.quantity);
            }
        }
        open[key] = units;
        missing = missing || units < m_account.counted(key);
    }
    // An open cart that holds every unit counted here tells enough: the
    // invoices are read only when units are missing from it.
    if (!missing)
        co_return open;
    const std::vector<Order> orders = co_await OrderHistoryService(m_uses.api).orders(seat.branchId, false);
    // A paid cart has its invoice: a list without it says nothing of what
    // was paid (never "nothing was").
    if (cart.status == kPaid && std::none_of(orders.begin(), orders.end(), [&](const Order &order) {
            return order.cartId == cart.id && !order.isCanceled;
        }))
        throw DomainError("Rechnung des bezahlten Tischs nicht gefunden");
    StationAccount::Units out;
    for (const CartItem &line : lines) {
        const StationAccount::Line key = accountLine(seat, line);
        qint64 units = open[key];
        for (const Order &order : orders) {
            if (order.cartId != cart.id || order.isCanceled)
                continue;
            for (const OrderItem &item : order.items) {
                if (item.productId == line.productId && item.notes.value_or(QString()) == line.notes.value_or(QString()))
                    units += qint64(item.quantity);
            }
        }
        out[key] = units;
    }
    co_return out;
}

void NamedEntries::setOwedRetryInterval(std::chrono::milliseconds interval)
{
    m_owedRetry.setInterval(interval);
    m_readBack.setInterval(std::min(interval, kReadBackInterval));
}

// ---- what survives a quit ------------------------------------------------------------

void NamedEntries::keepCutShort(StationEntry entry)
{
    entry.state = StationEntry::State::AtPrinter;
    takeOverLeft(entry);
    owedChanged();
}

void NamedEntries::takeOverLeft(const StationEntry &entry, const std::optional<QString> &cartId,
                                const std::vector<PrintedUnits> &claim)
{
    switch (resumeStepOf(entry.state)) {
    case ResumeStep::Done:
        return;
    case ResumeStep::Print:
        // Nothing came out: it prints as any other.
        if (entry.kind == TicketKind::Storno) {
            QList<CancellationEntry> entries;
            for (const CartItem &line : entry.lines)
                entries.append(CancellationEntry{line, line.quantity});
            if (!entries.isEmpty())
                m_links.addCancellations(entry.seat, entries);
        } else {
            OwedTicket ticket{entry.seat, entry.staffName, entry.lines, newOwner(), entry.station, entry.kind};
            ticket.cartId = cartId;
            // Its units are surely not at the station: a cancellation takes them first.
            if (cartId)
                nameInAccount(ticket, claim.empty() ? entry.records : claim);
            m_owed.insert(++m_lastMarkId, std::move(ticket));
        }
        return;
    case ResumeStep::Name: {
        const bool storno = entry.kind == TicketKind::Storno;
        keepAtPrinter(entry, cartId,
                      kCutShort.arg(storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon"),
                                    stationTitle(entry.station), stationPlace(entry.station),
                                    storno ? stornoUnitsText(entry.lines) : lineUnitsText(entry.lines)),
                      OwedTicket::Cause::CutByEnd, claim);
        return;
    }
    }
}

void NamedEntries::keepAtPrinter(const StationEntry &entry, const std::optional<QString> &cartId,
                                 const QString &why, OwedTicket::Cause cause,
                                 const std::vector<PrintedUnits> &claim)
{
    // It may have come out: printed again, the station could act on it
    // twice. It is kept for the waiter, who asks at the station and prints
    // it, or takes it off, by its own action on the map.
    OwedTicket ticket{entry.seat, entry.staffName, entry.lines, newOwner(), entry.station, entry.kind};
    ticket.unconfirmed = true;
    ticket.cartId = cartId;
    ticket.cause = cause;
    if (cartId && entry.kind == TicketKind::Order)
        nameInAccount(ticket, claim.empty() ? entry.records : claim);
    const QString text = entry.seat.tableName + QStringLiteral(": ") + why;
    qCWarning(lcKitchen).noquote() << text;
    const QString key = ticket.owner;
    m_owed.insert(++m_lastMarkId, std::move(ticket));
    storeUnfinished();
    emit failureNotice(text, key);
}

void NamedEntries::keepUnconfirmedJobs(const QString &owner, const std::optional<QString> &cartId,
                                       KitchenPrintResult *result, const std::vector<PrintedUnits> &claim)
{
    bool kept = false;
    for (const StationEntry &entry : m_stations.entriesOf(owner)) {
        if (entry.state != PrintState::AtPrinter)
            continue;
        kept = true;
        const bool storno = entry.kind == TicketKind::Storno;
        keepAtPrinter(entry, cartId,
                      kNotConfirmed.arg(storno ? QStringLiteral("Stornobon") : QStringLiteral("Bon"),
                                        stationPlace(entry.station),
                                        storno ? stornoUnitsText(entry.lines) : lineUnitsText(entry.lines)),
                      OwedTicket::Cause::NotConfirmed, claim);
        if (!result)
            continue;
        // Its units count as at their station: the waiter's word settles them.
        result->printed.insert(result->printed.end(), entry.records.begin(), entry.records.end());
        for (StationFailure &failure : result->failed) {
            if (failure.station == entry.station)
                failure.atPrinter = true;
        }
    }
    if (kept)
        owedChanged();
}

}  // namespace velquarin::kitchen_parts
