// Kept work: units at a station a minus took off whose write no screen saw
// settled, and the store that keeps all unfinished work across a quit or
// crash.
#include "services/kitchen/kitchen_dispatcher.h"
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

namespace velquarin {

using namespace kitchen_parts;

void KitchenDispatcher::keepAtStation(const TicketSeat &seat, const QString &cartId,
                                      const QList<CancellationEntry> &units, QSet<QString> inDoubt, bool store)
{
    if (units.isEmpty())
        m_atStation.remove(seat.key());
    else
        m_atStation.insert(seat.key(), AtStation{seat, cartId, units, true, std::move(inDoubt), ++m_atStationTurn});
    if (store)
        storeUnfinished();
}

QList<CancellationEntry> KitchenDispatcher::keptAtStation(const TicketSeat &seat, const QString &cartId) const
{
    const auto it = m_atStation.constFind(seat.key());
    return it == m_atStation.constEnd() || it->cartId != cartId ? QList<CancellationEntry>() : it->units;
}

void KitchenDispatcher::releaseAtStation(const TicketSeat &seat, const QString &cartId, QSet<QString> inDoubt)
{
    const auto it = m_atStation.find(seat.key());
    if (it == m_atStation.end() || it->cartId != cartId)
        return;
    it->screen = false;
    it->inDoubt = std::move(inDoubt);
    it->turn = ++m_atStationTurn;
    track(settleAtStation(seat.key()));
}

void KitchenDispatcher::settleAtStationLater()
{
    if (!m_atStationRetry.isActive())
        m_atStationRetry.start(m_owedRetry.interval());
}

QCoro::Task<void> KitchenDispatcher::settleAtStation(QString seatKey)
{
    const auto found = m_atStation.constFind(seatKey);
    if (found == m_atStation.constEnd() || found->screen)
        co_return;
    const AtStation kept = *found;
    const QString table = kept.seat.tableName + QStringLiteral(": ");
    std::optional<Cart> server;
    try {
        server = co_await m_uses.carts.getCart(kept.seat.seatId, kept.seat.branchId);
    } catch (...) {
        qCWarning(lcKitchen).noquote() << "Warenkorb für offenen Storno nicht lesbar:" << errorText(std::current_exception());
        settleAtStationLater();  // kept: read again while the till runs, and at the next start
        co_return;
    }
    // A screen took the units over meanwhile, or another read settled them.
    const auto now = m_atStation.constFind(seatKey);
    if (now == m_atStation.constEnd() || now->turn != kept.turn)
        co_return;
    const bool open = server && server->id == kept.cartId &&
                      (server->status == CartStatus::active || server->status == CartStatus::checkout);
    if (open && kept.inDoubt.contains(server->updatedAt)) {
        // The cart is as the screen's unanswered write found it: that write
        // may still land with fewer units.
        settleAtStationLater();
        co_return;
    }
    m_atStation.remove(seatKey);
    if (!open) {
        // Paid, cleared or moved since: whether the minus landed first is
        // not known here (a paid cart keeps no lines). The waiter asks at
        // the station.
        const QString text = table + kAtStationUnknown.arg(stornoEntriesText(kept.units));
        qCWarning(lcKitchen).noquote() << text;
        storeUnfinished();
        emit failureNotice(text);
        co_return;
    }
    bool queued = false;
    for (const CancellationEntry &entry : std::as_const(kept.units)) {
        const std::ptrdiff_t at = pairLines({entry.line}, server->items).front();
        const qint64 saved = at < 0 ? 0 : std::clamp<qint64>(server->items[size_t(at)].quantity, 0, entry.quantity);
        if (entry.quantity > saved) {
            queueCancellation(kept.seat, entry.line, entry.quantity - saved);
            queued = true;
        }
    }
    storeUnfinished();
    if (queued)
        startPendingCancellations(kept.seat, unknownStaffName());
}

StationAccount::Line KitchenDispatcher::accountLine(const TicketSeat &seat, const PrintedUnits &unit)
{
    // The seat and what the line is, as sameLine tells lines apart.
    return QStringList{seat.key(), unit.lineId.value_or(QString()), unit.guest ? QStringLiteral("q") : QStringLiteral("w"),
                       unit.productId, unit.sideKey, unit.notes.value_or(QString())}
        .join(u'\x1f');
}

StationAccount::Line KitchenDispatcher::accountLine(const TicketSeat &seat, const CartItem &line)
{
    return accountLine(seat, printedUnitsOf(line, 0));
}

std::vector<CartItem> KitchenDispatcher::entryLines(const OwedTicket &ticket)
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

void KitchenDispatcher::syncNamed(const TicketSeat &seat)
{
    bool changed = false;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        OwedTicket &ticket = *it;
        // A ticket printing now took its units out of the account already.
        if (!ticket.cartId || ticket.busy || ticket.kind != TicketKind::Order || ticket.seat.key() != seat.key() ||
            !m_account.names(ticket.owner)) {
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
        const QString text = seat.tableName + QStringLiteral(": ") + kNamedCancelledElsewhere.arg(lineUnitsText(before));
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

qint64 KitchenDispatcher::waitOnNamed(const TicketSeat &seat, const CartItem &line, qint64 quantity)
{
    const StationAccount::Line key = accountLine(seat, line);
    if (!m_account.holds(key))
        return quantity;
    const qint64 owedNow = m_account.cancelHere(key, quantity);
    ++m_accountTurn;
    if (owedNow < quantity)
        qCInfo(lcKitchen).noquote() << "Storno wartet auf den benannten Bon:" << seat.tableName << line.productName;
    syncNamed(seat);
    owedChanged();
    return owedNow;
}

bool KitchenDispatcher::seatBusy(const QString &seatKey) const
{
    // Work of this till whose writes may not have been seen yet: a send, a
    // minus a screen holds, a named ticket printing.
    if (m_sendingSeats.contains(seatKey) || m_atStation.contains(seatKey))
        return true;
    for (const UnfinishedSend &send : m_sends) {
        if (send.seat.key() == seatKey)
            return true;
    }
    for (const OwedTicket &ticket : m_owed) {
        if (ticket.busy && ticket.seat.key() == seatKey)
            return true;
    }
    return false;
}

QCoro::Task<void> KitchenDispatcher::readBackTables()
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

namespace {

// A list of the store or of one of its records: absent reads as none, one of
// another kind does not read at all (never as an empty list: what it held
// would be lost without a word).
QJsonArray listIn(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw JsonFormatError(QStringLiteral("„%1“ ist keine Liste").arg(key));
    return value.toArray();
}

// Each element of `list` read by `read` from an object; an element that is
// no object does not read.
template <typename T>
std::vector<T> objectsIn(const QJsonArray &list, T (*read)(const QJsonObject &))
{
    std::vector<T> out;
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            throw JsonFormatError(QStringLiteral("Eintrag ist kein Objekt"));
        out.push_back(read(value.toObject()));
    }
    return out;
}

// A send as versions of the app before the claim cycle kept it: its phase a
// number (claiming, claimed, printing, releasing: the same steps in the same
// order), the cart's id, lines and stamp and the records beside the seat.
// Read as the claim it stands for, a till updated in the middle of a send
// finishes it; the next write keeps it in the present form.
ClaimRecord claimOfEarlierSend(const QJsonObject &json, const TicketSeat &seat)
{
    const JsonReader r(json, QStringLiteral("Bestellung"));
    const int phase = r.requireInt(QStringLiteral("phase"));
    if (phase < int(ClaimPhase::Claiming) || phase > int(ClaimPhase::Releasing))
        throw DomainError("unbekannter Stand");
    ClaimRecord claim;
    claim.phase = ClaimPhase(phase);
    claim.cart = CountedCart{r.requireString(QStringLiteral("cartId")), seat.seatId, QString(CartStatus::checkout), {},
                             r.optString(QStringLiteral("updatedAt"))};
    claim.cart.lines = objectsIn(listIn(json, QStringLiteral("lines")), &CartItem::fromJson);
    claim.records = objectsIn(listIn(json, QStringLiteral("records")), &printedUnitsFromJson);
    return claim;
}

}  // namespace

bool KitchenDispatcher::storeUnfinished()
{
    QJsonArray cancellations;
    auto entryJson = [&](const QString &seatKey, const CancellationEntry &entry) {
        return QJsonObject{{QStringLiteral("seat"), seatToJson(m_seats.value(seatKey))},
                           {QStringLiteral("line"), entry.line.toJson()},
                           {QStringLiteral("quantity"), entry.quantity}};
    };
    // An entry at its station is kept by the station journal, not here.
    for (const PrintingStorno &printing : std::as_const(m_printing)) {
        for (qsizetype i = 0; i < printing.entries.size(); ++i) {
            if (printing.steps[i] == StornoStep::Waiting)
                cancellations.append(entryJson(printing.seatKey, printing.entries[i]));
        }
    }
    for (auto it = m_cancellations.cbegin(); it != m_cancellations.cend(); ++it) {
        for (const CancellationEntry &entry : it.value())
            cancellations.append(entryJson(it.key(), entry));
    }
    QJsonArray marks;
    for (const UnfinishedMark &mark : std::as_const(m_marks)) {
        QJsonArray printed;
        for (const PrintedUnits &p : mark.printed)
            printed.append(printedUnitsToJson(p));
        QJsonObject json{{QStringLiteral("cartId"), mark.cartId},
                         {QStringLiteral("seat"), seatToJson(mark.seat)},
                         {QStringLiteral("lines"), toJsonArray(mark.cart.lines)},
                         {QStringLiteral("printed"), printed}};
        insertIfPresent(json, QStringLiteral("updatedAt"), mark.cart.updatedAt);
        marks.append(json);
    }
    QJsonArray sends;
    for (const UnfinishedSend &send : std::as_const(m_sends)) {
        const QJsonArray held = entriesToJson(send.held);
        QJsonObject json{{QStringLiteral("claim"), send.claim.toJson()},
                         {QStringLiteral("seat"), seatToJson(send.seat)},
                         {QStringLiteral("staffName"), send.staffName},
                         {QStringLiteral("held"), held},
                         {QStringLiteral("owner"), send.owner}};
        if (send.beforeClaim)
            json.insert(QStringLiteral("beforeClaim"), true);
        sends.append(json);
    }
    QJsonArray owed;
    for (const OwedTicket &ticket : std::as_const(m_owed)) {
        QJsonObject json{{QStringLiteral("seat"), seatToJson(ticket.seat)},
                         {QStringLiteral("staffName"), ticket.staffName},
                         {QStringLiteral("lines"), toJsonArray(ticket.lines)},
                         {QStringLiteral("owner"), ticket.owner}};
        if (ticket.station)
            json.insert(QStringLiteral("station"), stationTitle(*ticket.station));
        if (ticket.kind == TicketKind::Storno)
            json.insert(QStringLiteral("storno"), true);
        if (ticket.unconfirmed)
            json.insert(QStringLiteral("unconfirmed"), true);
        insertIfPresent(json, QStringLiteral("cartId"), ticket.cartId);
        if (!ticket.stornoOnArrival.isEmpty())
            json.insert(QStringLiteral("stornoOnArrival"), entriesToJson(ticket.stornoOnArrival));
        if (ticket.cause != OwedTicket::Cause::CutByEnd)
            json.insert(QStringLiteral("cause"), ticket.cause == OwedTicket::Cause::NoAnswer ? QStringLiteral("noAnswer")
                                                                                           : QStringLiteral("notConfirmed"));
        if (!ticket.place.isEmpty())
            json.insert(QStringLiteral("place"), ticket.place);
        owed.append(json);
    }
    QJsonArray atStation;
    for (const AtStation &kept : std::as_const(m_atStation))
        atStation.append(QJsonObject{{QStringLiteral("seat"), seatToJson(kept.seat)},
                                     {QStringLiteral("cartId"), kept.cartId},
                                     {QStringLiteral("units"), entriesToJson(kept.units)},
                                     {QStringLiteral("inDoubt"), QJsonArray::fromStringList(QStringList(kept.inDoubt.begin(), kept.inDoubt.end()))}});
    QJsonObject all;
    if (!m_account.empty())
        all.insert(QStringLiteral("account"), m_account.toJson());
    for (const auto &[name, list] : {std::pair{QStringLiteral("cancellations"), cancellations},
                                     std::pair{QStringLiteral("atStation"), atStation},
                                     std::pair{QStringLiteral("marks"), marks}, std::pair{QStringLiteral("sends"), sends},
                                     std::pair{QStringLiteral("owed"), owed},
                                     std::pair{QStringLiteral("stations"), m_stations.toJson()}}) {
        if (!list.isEmpty())
            all.insert(name, list);
    }
    return m_journal.replaceAll(all);
}

void KitchenDispatcher::resumeUnfinished()
{
    if (m_resumed)
        return;
    m_resumed = true;
    bool unreadable = false;
    // A store whose text does not read at all (cut as it was written) is
    // set aside whole, as its records are below.
    if (const std::optional<QString> text = m_uses.preferences.getString(m_journal.key()); text && !text->isEmpty()) {
        QJsonParseError error;
        if (!QJsonDocument::fromJson(text->toUtf8(), &error).isObject()) {
            setAsideUnreadable(m_uses.preferences, m_journal.key(), {*text});
            m_journal.replaceAll({});
            unreadable = true;
        }
    }
    const QJsonObject all = m_journal.records();
    if (all.isEmpty() && !unreadable)
        return;
    // A ticket whose record does not read is neither printed nor dropped:
    // set aside before any write of the store, and named until seen.
    QStringList unreadableStations;
    const QJsonValue stations = all.value(QStringLiteral("stations"));
    if (stations.isArray() || stations.isUndefined())
        unreadableStations = m_stations.restore(stations.toArray());
    else
        unreadableStations << QString::fromUtf8(QJsonDocument(QJsonArray{stations}).toJson(QJsonDocument::Compact));
    setAsideUnreadable(m_uses.preferences, m_journal.key(), unreadableStations);
    m_stationsSetAside = !unreadableStations.isEmpty();
    // A record that does not read whole (one damaged line) is never acted
    // on and never dropped without a word: set aside and named.
    const auto setAside = [&](const QJsonValue &value) {
        const QJsonDocument stored = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(QJsonArray{value});
        setAsideUnreadable(m_uses.preferences, m_journal.key(), {QString::fromUtf8(stored.toJson(QJsonDocument::Compact))});
    };
    // A list of the store that is no list is set aside whole.
    const auto listOf = [&](const QString &key) {
        try {
            return listIn(all, key);
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherte Liste nicht lesbar:" << key << e.what();
            setAside(all.value(key));
            return QJsonArray();
        }
    };
    // What the named entries hold: read whole or set aside whole (the
    // entries then count from the saved cart alone, as nothing was sure).
    if (all.contains(QStringLiteral("account"))) {
        try {
            m_account = StationAccount::fromJson(JsonReader(all, QStringLiteral("Küche")).requireObject(QStringLiteral("account")));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeichertes Stationskonto nicht lesbar:" << e.what();
            setAside(all.value(QStringLiteral("account")));
        }
    }
    // STORNO tickets a version before the station journal kept as under
    // way at their station: they may have come out.
    std::vector<StationEntry> earlierCutShort;
    for (const QJsonValue &value : listOf(QStringLiteral("cancellations"))) {
        try {
            const QJsonObject json = value.toObject();
            const JsonReader r(json, QStringLiteral("Storno"));
            const TicketSeat seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            CartItem line = CartItem::fromJson(r.requireObject(QStringLiteral("line")));
            const qint64 quantity = r.requireInt<qint64>(QStringLiteral("quantity"));
            if (const QJsonValue station = json.value(QStringLiteral("atStation")); station.isDouble()) {
                line.quantity = quantity;
                earlierCutShort.push_back(StationEntry{{}, TicketKind::Storno,
                                                       station.toInt() == int(Station::Bar) ? Station::Bar : Station::Kitchen,
                                                       seat, unknownStaffName(), {std::move(line)}, {},
                                                       StationEntry::State::AtPrinter});
                continue;
            }
            m_seats.insert(seat.key(), seat);
            m_cancellations[seat.key()].append(CancellationEntry{std::move(line), quantity});
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Storno nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    QStringList atStation;
    for (const QJsonValue &value : listOf(QStringLiteral("atStation"))) {
        try {
            const JsonReader r(value.toObject(), QStringLiteral("Storno"));
            AtStation kept{seatFromJson(r.requireObject(QStringLiteral("seat"))), r.requireString(QStringLiteral("cartId")),
                           entriesFromJson(r.requireArray(QStringLiteral("units")))};
            // The stamps its write may still land on (none in a store before they were kept).
            if (r.has(QStringLiteral("inDoubt"))) {
                for (const QJsonValue &stamp : r.requireArray(QStringLiteral("inDoubt"))) {
                    if (!stamp.isString())
                        throw JsonFormatError(QStringLiteral("Storno: Stempel ist kein Text"));
                    kept.inDoubt.insert(stamp.toString());
                }
            }
            kept.turn = ++m_atStationTurn;
            m_atStation.insert(kept.seat.key(), kept);
            atStation.append(kept.seat.key());
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Storno nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    std::vector<UnfinishedMark> marks;
    for (const QJsonValue &value : listOf(QStringLiteral("marks"))) {
        try {
            const QJsonObject json = value.toObject();
            const JsonReader r(json, QStringLiteral("Druckmengen"));
            UnfinishedMark mark;
            mark.cartId = r.requireString(QStringLiteral("cartId"));
            mark.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            mark.cart.lines = objectsIn(listIn(json, QStringLiteral("lines")), &CartItem::fromJson);
            mark.cart.updatedAt = r.optString(QStringLiteral("updatedAt"));
            mark.printed = objectsIn(listIn(json, QStringLiteral("printed")), &printedUnitsFromJson);
            marks.push_back(std::move(mark));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherte Druckmengen nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    std::vector<quint64> sends;
    for (const QJsonValue &value : listOf(QStringLiteral("sends"))) {
        try {
            const QJsonObject json = value.toObject();
            const JsonReader r(json, QStringLiteral("Bestellung"));
            UnfinishedSend send;
            send.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            send.claim = json.contains(QStringLiteral("claim"))
                             ? ClaimRecord::fromJson(r.requireObject(QStringLiteral("claim")))
                             : claimOfEarlierSend(json, send.seat);
            send.staffName = r.requireString(QStringLiteral("staffName"));
            send.beforeClaim = r.optBool(QStringLiteral("beforeClaim")).value_or(false);
            send.owner = r.optString(QStringLiteral("owner")).value_or(QString());
            send.held = entriesFromJson(listIn(json, QStringLiteral("held")));
            const quint64 id = ++m_lastMarkId;
            m_sends.insert(id, std::move(send));
            sends.push_back(id);
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherte Bestellung nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    QStringList cutShortOwed;
    for (const QJsonValue &value : listOf(QStringLiteral("owed"))) {
        try {
            const QJsonObject json = value.toObject();
            const JsonReader r(json, QStringLiteral("Bon"));
            OwedTicket ticket;
            ticket.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            ticket.staffName = r.requireString(QStringLiteral("staffName"));
            ticket.lines = r.requireList<CartItem>(QStringLiteral("lines"), &CartItem::fromJson);
            ticket.unconfirmed = r.optBool(QStringLiteral("unconfirmed")).value_or(false);
            ticket.cartId = r.optString(QStringLiteral("cartId"));
            ticket.owner = r.optString(QStringLiteral("owner")).value_or(newOwner());
            ticket.stornoOnArrival = entriesFromJson(listIn(json, QStringLiteral("stornoOnArrival")));
            const QString cause = r.optString(QStringLiteral("cause")).value_or(QString());
            ticket.cause = cause == QStringLiteral("noAnswer")       ? OwedTicket::Cause::NoAnswer
                           : cause == QStringLiteral("notConfirmed") ? OwedTicket::Cause::NotConfirmed
                                                                     : OwedTicket::Cause::CutByEnd;
            ticket.place = r.optString(QStringLiteral("place")).value_or(QString());
            if (const auto station = r.optString(QStringLiteral("station")))
                ticket.station = *station == stationTitle(Station::Bar) ? Station::Bar : Station::Kitchen;
            if (r.optBool(QStringLiteral("storno")).value_or(false))
                ticket.kind = TicketKind::Storno;
            if (r.optBool(QStringLiteral("printing")).value_or(false)) {
                // Kept by a version before the station journal, its bytes out
                // at some station: it may have come out, and printed again the
                // kitchen cooks twice. Printed only at the waiter's word.
                const QString text = ticket.seat.tableName + QStringLiteral(": ") + kOwedCutShort.arg(lineUnitsText(ticket.lines));
                qCWarning(lcKitchen).noquote() << text;
                cutShortOwed << text;
                ticket.unconfirmed = true;
            }
            // Its station tickets under way when the till ended: what a
            // station printed leaves it, what was at a printer is kept apart
            // for the waiter's word, the rest prints as before.
            for (const StationEntry &entry : m_stations.takeLeft(ticket.owner)) {
                for (const PrintedUnits &record : entry.records) {
                    const auto line = std::find_if(ticket.lines.begin(), ticket.lines.end(), [&](const CartItem &l) {
                        return printedUnitsOf(l, l.quantity) == record;
                    });
                    if (line != ticket.lines.end())
                        ticket.lines.erase(line);
                }
                takeOverLeft(entry);
            }
            if (ticket.lines.empty() && ticket.stornoOnArrival.isEmpty())
                continue;
            // A named entry the account does not hold (a store before the
            // account, or one set aside): its units count from the cart.
            if (ticket.cartId && ticket.kind == TicketKind::Order && !m_account.names(ticket.owner)) {
                // Its "Drucken" was under way when the till ended (its units
                // counted as there): they are in doubt again.
                StationAccount::Units back;
                for (const CartItem &line : ticket.lines) {
                    const StationAccount::Line key = accountLine(ticket.seat, line);
                    if (m_account.holds(key))
                        back[key] += line.quantity;
                    else
                        m_account.name(ticket.owner, key, line.quantity, 0);
                }
                m_account.reopen(ticket.owner, back, {});
            }
            m_owed.insert(++m_lastMarkId, std::move(ticket));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Bon nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    // An entry of the account whose ticket did not read has nothing to settle it.
    for (const StationAccount::Entry &entry : m_account.entries()) {
        if (std::none_of(m_owed.cbegin(), m_owed.cend(), [&](const OwedTicket &t) { return t.owner == entry; }))
            m_account.forget(entry);
    }
    if (!m_account.empty())
        m_readBack.start();
    // What was set aside is named by SetAsideRecords, at once and at every
    // start until the waiter has seen it.
    for (const StationEntry &entry : earlierCutShort)
        takeOverLeft(entry);
    storeUnfinished();
    for (const QString &text : std::as_const(cutShortOwed))
        emit failureNotice(text);
    qCInfo(lcKitchen).noquote() << "Vom letzten Lauf offen:" << sends.size() << "Bestellungen," << marks.size()
                                << "Druckmengen," << m_cancellations.size() << "Plätze mit Storno";
    // The sends take their station tickets first (the rest of a send's
    // claim prints through it); a ticket whose owner is gone is taken over.
    for (const quint64 id : sends)
        track(resumeSend(id));
    for (const StationEntry &entry : m_stations.takeLeft())
        takeOverLeft(entry);
    storeUnfinished();
    if (!m_owed.isEmpty())
        owedChanged();
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it) {
        if (!it->unconfirmed)
            track(resumeOwed(it.key()));
    }
    for (const QString &seatKey : std::as_const(atStation))
        track(settleAtStation(seatKey));
    for (UnfinishedMark &mark : marks) {
        track([](KitchenDispatcher *self, UnfinishedMark m) -> QCoro::Task<void> {
            co_await self->markItemsAsPrinted(m.cartId, m.seat, m.cart, m.printed);
        }(this, std::move(mark)));
    }
    for (auto it = m_cancellations.cbegin(); it != m_cancellations.cend(); ++it) {
        emit pendingCancellationsChanged(it.key());
        startPendingCancellations(m_seats.value(it.key()), unknownStaffName());
    }
}

}  // namespace velquarin
