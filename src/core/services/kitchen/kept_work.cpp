// Kept work: the store that keeps every part's unfinished work across a quit
// or crash, written whole, and the resume of it at the next start.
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

namespace {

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
    claim.cart.lines = r.listOr<CartItem>(QStringLiteral("lines"), &CartItem::fromJson);
    claim.records = r.listOr<PrintedUnits>(QStringLiteral("records"), &printedUnitsFromJson);
    return claim;
}

}  // namespace

bool KitchenDispatcher::storeUnfinished()
{
    QJsonArray cancellations;
    auto entryJson = [&](const QString &seatKey, const CancellationEntry &entry) {
        return QJsonObject{{QStringLiteral("seat"), seatToJson(m_cancel.m_seats.value(seatKey))},
                           {QStringLiteral("line"), entry.line.toJson()},
                           {QStringLiteral("quantity"), entry.quantity}};
    };
    // An entry at its station is kept by the station journal, not here.
    for (const Cancellations::PrintingStorno &printing : std::as_const(m_cancel.m_printing)) {
        for (qsizetype i = 0; i < printing.entries.size(); ++i) {
            if (printing.steps[i] == Cancellations::StornoStep::Waiting)
                cancellations.append(entryJson(printing.seatKey, printing.entries[i]));
        }
    }
    for (auto it = m_cancel.m_cancellations.cbegin(); it != m_cancel.m_cancellations.cend(); ++it) {
        for (const CancellationEntry &entry : it.value())
            cancellations.append(entryJson(it.key(), entry));
    }
    QJsonArray marks;
    for (const SendCourse::UnfinishedMark &mark : std::as_const(m_send.m_marks)) {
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
    for (const SendCourse::UnfinishedSend &send : std::as_const(m_send.m_sends)) {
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
    for (const NamedEntries::OwedTicket &ticket : std::as_const(m_named.m_owed)) {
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
        if (ticket.cause != NamedEntries::OwedTicket::Cause::CutByEnd)
            json.insert(QStringLiteral("cause"), ticket.cause == NamedEntries::OwedTicket::Cause::NoAnswer ? QStringLiteral("noAnswer")
                                                                                           : QStringLiteral("notConfirmed"));
        if (!ticket.place.isEmpty())
            json.insert(QStringLiteral("place"), ticket.place);
        owed.append(json);
    }
    QJsonArray atStation;
    for (const Cancellations::AtStation &kept : std::as_const(m_cancel.m_atStation))
        atStation.append(QJsonObject{{QStringLiteral("seat"), seatToJson(kept.seat)},
                                     {QStringLiteral("cartId"), kept.cartId},
                                     {QStringLiteral("units"), entriesToJson(kept.units)},
                                     {QStringLiteral("inDoubt"), QJsonArray::fromStringList(QStringList(kept.inDoubt.begin(), kept.inDoubt.end()))}});
    QJsonArray clears;
    for (const Cancellations::KeptClear &kept : std::as_const(m_cancel.m_clears)) {
        QJsonObject json{{QStringLiteral("seat"), seatToJson(kept.seat)},
                         {QStringLiteral("cartId"), kept.cartId},
                         {QStringLiteral("lines"), toJsonArray(kept.lines)},
                         {QStringLiteral("staffName"), kept.staffName}};
        if (kept.stamp)
            json.insert(QStringLiteral("stamp"), *kept.stamp);
        clears.append(json);
    }
    QJsonObject all;
    if (!m_named.m_account.empty())
        all.insert(QStringLiteral("account"), m_named.m_account.toJson());
    for (const auto &[name, list] : {std::pair{QStringLiteral("cancellations"), cancellations},
                                     std::pair{QStringLiteral("atStation"), atStation},
                                     std::pair{QStringLiteral("clears"), clears},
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
    m_send.m_stationsSetAside = !unreadableStations.isEmpty();
    // A record that does not read whole (one damaged line) is never acted
    // on and never dropped without a word: set aside and named.
    const auto setAside = [&](const QJsonValue &value) {
        const QJsonDocument stored = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(QJsonArray{value});
        setAsideUnreadable(m_uses.preferences, m_journal.key(), {QString::fromUtf8(stored.toJson(QJsonDocument::Compact))});
    };
    // A list of the store that is no list is set aside whole.
    const auto listOf = [&](const QString &key) {
        try {
            return JsonReader(all, QStringLiteral("Küche")).optArray(key).value_or(QJsonArray());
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
            m_named.m_account = StationAccount::fromJson(JsonReader(all, QStringLiteral("Küche")).requireObject(QStringLiteral("account")))
                                    .rekeyed(&NamedEntries::accountLineOfStored);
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
            m_cancel.m_seats.insert(seat.key(), seat);
            m_cancel.m_cancellations[seat.key()].append(CancellationEntry{std::move(line), quantity});
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Storno nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    QStringList atStation;
    for (const QJsonValue &value : listOf(QStringLiteral("atStation"))) {
        try {
            const JsonReader r(value.toObject(), QStringLiteral("Storno"));
            Cancellations::AtStation kept{seatFromJson(r.requireObject(QStringLiteral("seat"))), r.requireString(QStringLiteral("cartId")),
                           entriesFromJson(r.requireArray(QStringLiteral("units")))};
            // The stamps its write may still land on (none in a store before they were kept).
            if (r.has(QStringLiteral("inDoubt"))) {
                for (const QJsonValue &stamp : r.requireArray(QStringLiteral("inDoubt"))) {
                    if (!stamp.isString())
                        throw JsonFormatError(QStringLiteral("Storno: Stempel ist kein Text"));
                    kept.inDoubt.insert(stamp.toString());
                }
            }
            kept.turn = ++m_cancel.m_atStationTurn;
            m_cancel.m_atStation.insert(kept.seat.key(), kept);
            atStation.append(kept.seat.key());
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Storno nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    QStringList clears;
    for (const QJsonValue &value : listOf(QStringLiteral("clears"))) {
        try {
            const JsonReader r(value.toObject(), QStringLiteral("Tisch leeren"));
            Cancellations::KeptClear kept{seatFromJson(r.requireObject(QStringLiteral("seat"))),
                                          r.requireString(QStringLiteral("cartId")),
                                          r.requireList<CartItem>(QStringLiteral("lines"), &CartItem::fromJson),
                                          r.requireString(QStringLiteral("staffName")), r.optString(QStringLiteral("stamp"))};
            clears.append(kept.cartId);
            m_cancel.m_clears.insert(kept.cartId, std::move(kept));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeichertes Leeren nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    std::vector<SendCourse::UnfinishedMark> marks;
    for (const QJsonValue &value : listOf(QStringLiteral("marks"))) {
        try {
            const QJsonObject json = value.toObject();
            const JsonReader r(json, QStringLiteral("Druckmengen"));
            SendCourse::UnfinishedMark mark;
            mark.cartId = r.requireString(QStringLiteral("cartId"));
            mark.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            mark.cart.lines = r.listOr<CartItem>(QStringLiteral("lines"), &CartItem::fromJson);
            mark.cart.updatedAt = r.optString(QStringLiteral("updatedAt"));
            mark.printed = r.listOr<PrintedUnits>(QStringLiteral("printed"), &printedUnitsFromJson);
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
            SendCourse::UnfinishedSend send;
            send.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            send.claim = json.contains(QStringLiteral("claim"))
                             ? ClaimRecord::fromJson(r.requireObject(QStringLiteral("claim")))
                             : claimOfEarlierSend(json, send.seat);
            send.staffName = r.requireString(QStringLiteral("staffName"));
            send.beforeClaim = r.optBool(QStringLiteral("beforeClaim")).value_or(false);
            send.owner = r.optString(QStringLiteral("owner")).value_or(QString());
            send.held = entriesFromJson(r.optArray(QStringLiteral("held")).value_or(QJsonArray()));
            const quint64 id = ++m_lastMarkId;
            m_send.m_sends.insert(id, std::move(send));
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
            NamedEntries::OwedTicket ticket;
            ticket.seat = seatFromJson(r.requireObject(QStringLiteral("seat")));
            ticket.staffName = r.requireString(QStringLiteral("staffName"));
            ticket.lines = r.requireList<CartItem>(QStringLiteral("lines"), &CartItem::fromJson);
            ticket.unconfirmed = r.optBool(QStringLiteral("unconfirmed")).value_or(false);
            ticket.cartId = r.optString(QStringLiteral("cartId"));
            ticket.owner = r.optString(QStringLiteral("owner")).value_or(newOwner());
            ticket.stornoOnArrival = entriesFromJson(r.optArray(QStringLiteral("stornoOnArrival")).value_or(QJsonArray()));
            const QString cause = r.optString(QStringLiteral("cause")).value_or(QString());
            ticket.cause = cause == QStringLiteral("noAnswer")       ? NamedEntries::OwedTicket::Cause::NoAnswer
                           : cause == QStringLiteral("notConfirmed") ? NamedEntries::OwedTicket::Cause::NotConfirmed
                                                                     : NamedEntries::OwedTicket::Cause::CutByEnd;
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
            // for the waiter's word, the rest prints as before. A send's
            // ticket stays tied to its table: a cut one's units are in doubt
            // again, the first a cancellation takes, and its "Drucken" prints
            // what the table still holds.
            const std::vector<StationEntry> left = m_stations.takeLeft(ticket.owner);
            for (const StationEntry &entry : left) {
                for (const PrintedUnits &record : entry.records) {
                    const auto line = std::find_if(ticket.lines.begin(), ticket.lines.end(), [&](const CartItem &l) {
                        return printedUnitsOf(l, l.quantity) == record;
                    });
                    if (line != ticket.lines.end())
                        ticket.lines.erase(line);
                }
                m_named.takeOverLeft(entry, ticket.kind == TicketKind::Order ? ticket.cartId : std::nullopt);
            }
            // Its print was under way: the units cancelled while it was named
            // were never on that ticket, so their STORNO is owed by no answer.
            if (!left.empty())
                ticket.stornoOnArrival.clear();
            if (ticket.lines.empty() && ticket.stornoOnArrival.isEmpty())
                continue;
            // A named entry the account does not hold (a store before the
            // account, or one set aside): its units count from the cart.
            if (ticket.cartId && ticket.kind == TicketKind::Order && !m_named.m_account.names(ticket.owner)) {
                // Its "Drucken" was under way when the till ended (its units
                // counted as there): they are in doubt again. The STORNO
                // waiting on it waits on in the account, or the table's next
                // read would leave it with no answer to print it.
                StationAccount::Units back;
                StationAccount::Units waiting;
                for (const CartItem &line : ticket.lines) {
                    const StationAccount::Line key = NamedEntries::accountLine(ticket.seat, line);
                    if (m_named.m_account.holds(key))
                        back[key] += line.quantity;
                    else
                        m_named.m_account.name(ticket.owner, key, line.quantity, 0);
                }
                for (const CancellationEntry &entry : std::as_const(ticket.stornoOnArrival))
                    waiting[NamedEntries::accountLine(ticket.seat, entry.line)] += entry.quantity;
                m_named.m_account.reopen(ticket.owner, back, waiting);
            }
            m_named.m_owed.insert(++m_lastMarkId, std::move(ticket));
        } catch (const std::exception &e) {
            qCWarning(lcKitchen).noquote() << "Gespeicherter Bon nicht lesbar:" << e.what();
            setAside(value);
        }
    }
    // An entry of the account whose ticket did not read has nothing to settle it.
    for (const StationAccount::Entry &entry : m_named.m_account.entries()) {
        if (std::none_of(m_named.m_owed.cbegin(), m_named.m_owed.cend(), [&](const NamedEntries::OwedTicket &t) { return t.owner == entry; }))
            m_named.m_account.forget(entry);
    }
    if (!m_named.m_account.empty())
        m_named.m_readBack.start();
    // What was set aside is named by SetAsideRecords, at once and at every
    // start until the waiter has seen it.
    for (const StationEntry &entry : earlierCutShort)
        m_named.takeOverLeft(entry);
    storeUnfinished();
    for (const QString &text : std::as_const(cutShortOwed))
        emit failureNotice(text);
    qCInfo(lcKitchen).noquote() << "Vom letzten Lauf offen:" << sends.size() << "Bestellungen," << marks.size()
                                << "Druckmengen," << m_cancel.m_cancellations.size() << "Plätze mit Storno";
    // The sends take their station tickets first (the rest of a send's
    // claim prints through it); a ticket whose owner is gone is taken over.
    for (const quint64 id : sends)
        track(m_send.resumeSend(id));
    for (const StationEntry &entry : m_stations.takeLeft())
        m_named.takeOverLeft(entry);
    storeUnfinished();
    if (!m_named.m_owed.isEmpty())
        m_named.owedChanged();
    for (auto it = m_named.m_owed.cbegin(); it != m_named.m_owed.cend(); ++it) {
        if (!it->unconfirmed)
            track(m_named.resumeOwed(it.key()));
    }
    for (const QString &seatKey : std::as_const(atStation))
        track(m_cancel.settleAtStation(seatKey));
    for (const QString &cartId : std::as_const(clears))
        track(m_cancel.settleClear(cartId));
    for (SendCourse::UnfinishedMark &mark : marks) {
        track([](KitchenDispatcher *self, SendCourse::UnfinishedMark m) -> QCoro::Task<void> {
            co_await self->markItemsAsPrinted(m.cartId, m.seat, m.cart, m.printed);
        }(this, std::move(mark)));
    }
    for (auto it = m_cancel.m_cancellations.cbegin(); it != m_cancel.m_cancellations.cend(); ++it) {
        emit pendingCancellationsChanged(it.key());
        startPendingCancellations(m_cancel.m_seats.value(it.key()), unknownStaffName());
    }
}

}  // namespace velquarin
