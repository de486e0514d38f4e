/*
 * Finds the units guests newly ordered by QR code, turns them into a kitchen ticket and gives a
 * haptic signal. A check loads the stored counts once, groups each open cart's QR lines by key,
 * and compares each key's total with the count already announced and with what is still unprinted.
 * It then drops the counts of carts that are gone and hands the changed map to the preferences.
 * Counts are raised during the check itself, before any ticket prints, so a later print failure
 * does not make the same units new again.
 */
#include "services/qr_orders/qr_order_notification_service.h"

#include "services/kitchen/kitchen_tickets.h"

#include "models/ids.h"
#include "network/api_error.h"
#include "platform/haptics.h"
#include "services/printing/printer_service.h"
#include "utils/async.h"
#include "utils/checked_math.h"
#include "utils/kept_records.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>

VQ_LOGGER(lcQr, "QrOrderNotification")

namespace velquarin {

// Adds up units, not lines: two lines of 2 and 3 give 5.
qint64 NewQrOrderInfo::unitCount() const
{
    qint64 n = 0;
    for (const auto &line : newItems)
        n = saturatingAdd(n, line.quantity);
    return n;
}

namespace {
// One heavy impact; a device that cannot give one only logs it.
void impact(Haptics &haptics)
{
    // Nothing may escape from here: it also runs as a timer callback, and in
    // playNotificationSound() a throw would keep the second impact from being started.
    try {
        haptics.heavyImpact();
    } catch (...) {
        qCWarning(lcQr).noquote() << "Could not play haptic:" << errorText(std::current_exception());
    }
}
}  // namespace

QrOrderNotificationService::QrOrderNotificationService(Preferences &prefs, Haptics &haptics)
    : m_prefs(prefs), m_haptics(haptics)
{
    m_secondImpact.setSingleShot(true);
    m_secondImpact.setInterval(std::chrono::milliseconds(100));
    QObject::connect(&m_secondImpact, &QTimer::timeout, [this] { impact(m_haptics); });
}

// The cart id comes first because forgetCartsGone() finds a key's cart by its prefix. Side ids
// keep the line's order, so the same sides listed differently make another key; a line without
// sides ends in a bare "_", as in "c1_p7_".
QString QrOrderNotificationService::lineKey(const QString &cartId, const CartItem &line)
{
    QStringList sideIds;
    if (line.sides) {
        for (const auto &side : *line.sides)
            sideIds.append(side.id);
    }
    return cartId + u'_' + line.productId + u'_' + sideIds.join(u',');
}

void QrOrderNotificationService::loadState()
{
    if (m_loaded)
        return;
    // Set before reading, so the preference is read at most once per service; from then on the map
    // in memory is what counts.
    m_loaded = true;
    // A store, or an entry, that does not read is set aside and named until
    // seen: the till starts from what reads (QR units not yet sent to the
    // kitchen may be announced once more; units shown printed are never
    // printed again, the claim takes only what is unprinted).
    const QJsonObject stored = readableRecords(m_prefs, kPreferenceKey, &quantityReads);
    for (auto it = stored.begin(); it != stored.end(); ++it)
        m_notified.insert(it.key(), static_cast<qint64>(it.value().toDouble()));
}

bool QrOrderNotificationService::quantityReads(const QString &, const QJsonValue &value)
{
    // The default of -1 makes anything that is not a number fail the range test. The upper bound
    // is 2^53 - 1, up to which a double holds every whole number exactly, so the cast in
    // loadState() loses nothing.
    const double v = value.toDouble(-1);
    return value.isDouble() && v >= 0 && v <= 9007199254740991.0 && v == std::floor(v);
}

void QrOrderNotificationService::saveState()
{
    // Without a load the map is empty, and writing it would wipe the stored counts.
    if (!m_loaded)
        return;
    // The store writes to disk after this turn of the event loop; a write
    // that failed there shows at the next check, which hands the map over again.
    const bool failed = m_prefs.writeFailed();
    if (failed && !m_saveFailureLogged)
        qCWarning(lcQr).noquote() << "Could not store QR quantities; writing again with the next check";
    // Remembers the failure so that a run of failing checks logs one warning; a check that finds
    // the store working again resets it.
    m_saveFailureLogged = failed;
    if (!m_unsaved && !failed)
        return;
    QJsonObject object;
    for (auto it = m_notified.cbegin(); it != m_notified.cend(); ++it)
        object.insert(it.key(), it.value());
    m_prefs.setString(kPreferenceKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    m_unsaved = false;
}

void QrOrderNotificationService::forgetCartsGone(const std::vector<Cart> &carts, const BranchId &branch)
{
    QSet<QString> ids;
    ids.reserve(qsizetype(carts.size()));
    for (const Cart &cart : carts) {
        ids.insert(cart.id);
        // Done before the early return below, so a cart that moved to this branch's map is noted
        // even when the set of ids is unchanged.
        m_branchOfCart.insert(cart.id, branch);
    }
    if (ids == m_lastCartIds)
        return;
    m_lastCartIds = ids;
    // A key is "<cart id>_<product>_<sides>"; a cart id may hold "_" itself,
    // so every "_" is tried as the end of the cart id.
    auto keep = [&](const QString &key) {
        // For the key "a_b_p1_" this tries "a", then "a_b", then "a_b_p1". A chance match only
        // keeps a count longer, while a missed one would announce the units again.
        for (qsizetype at = key.indexOf(u'_'); at > 0; at = key.indexOf(u'_', at + 1)) {
            const QString cartId = key.left(at);
            if (ids.contains(cartId))
                return true;
            const auto listedBy = m_branchOfCart.constFind(cartId);
            if (listedBy != m_branchOfCart.constEnd() && *listedBy != branch)
                return true;
        }
        return false;
    };
    for (auto it = m_notified.begin(); it != m_notified.end();) {
        if (keep(it.key())) {
            ++it;
        } else {
            it = m_notified.erase(it);
            m_unsaved = true;
        }
    }
    // Runs after the counts are pruned, since keep() looks carts up here; other branches' entries
    // stay.
    for (auto it = m_branchOfCart.begin(); it != m_branchOfCart.end();) {
        if (*it == branch && !ids.contains(it.key()))
            it = m_branchOfCart.erase(it);
        else
            ++it;
    }
}

QList<NewQrOrderInfo> QrOrderNotificationService::checkForNewQrOrders(const std::vector<Cart> &carts,
                                                                      const std::vector<Seat> &seats,
                                                                      const BranchId &branch)
{
    loadState();
    QList<NewQrOrderInfo> result;
    for (const Cart &cart : carts) {
        // Carts in other states are skipped but still reach forgetCartsGone() below, so their
        // counts survive while the cart is listed.
        if (cart.status != CartStatus::active && cart.status != CartStatus::checkout)
            continue;
        // QR lines per key, in order of first appearance.
        std::vector<QString> keys;
        std::map<QString, std::vector<size_t>> linesOfKey;
        for (size_t i = 0; i < cart.items.size(); ++i) {
            if (!cart.items[i].orderedViaQR.value_or(false))
                continue;
            const QString key = lineKey(cart.id, cart.items[i]);
            if (!linesOfKey.count(key))
                keys.push_back(key);
            linesOfKey[key].push_back(i);
        }
        // Clamped at both ends: quantity 3 with 5 printed gives 0, and a missing or negative
        // printed count is taken as 0.
        auto unprinted = [&](size_t i) {
            const CartItem &line = cart.items[i];
            return std::max<qint64>(0, line.quantity - std::max<qint64>(0, line.printedQuantity.value_or(0)));
        };
        std::map<size_t, qint64> newUnitsOfLine;
        for (const QString &key : keys) {
            const auto &lines = linesOfKey[key];
            qint64 total = 0, open = 0;
            for (size_t i : lines) {
                total = saturatingAdd(total, std::max<qint64>(0, cart.items[i].quantity));
                open = saturatingAdd(open, unprinted(i));
            }
            const auto stored = m_notified.constFind(key);
            // Copied out before the insert below, which may rehash the map and invalidate the
            // iterator.
            const qint64 notified = stored == m_notified.constEnd() ? 0 : *stored;
            if (stored == m_notified.constEnd() || notified != total) {
                m_notified.insert(key, total);  // follows a lowered quantity down as well
                m_unsaved = true;
            }
            // Never more than the units not yet sent to kitchen or bar.
            qint64 fresh = std::min(total - notified, open);
            // Guests add to the end of a cart: the newest lines hold the new units.
            for (auto it = lines.rbegin(); it != lines.rend() && fresh > 0; ++it) {
                const qint64 take = std::min(fresh, unprinted(*it));
                if (take > 0)
                    newUnitsOfLine[*it] = take;
                fresh -= take;
            }
        }
        if (newUnitsOfLine.empty())
            continue;
        NewQrOrderInfo info;
        info.cartId = cart.id;
        info.seatId = cart.seatId;
        // The map is ordered by line index, so the items come out in cart order although they were
        // filled from the newest line back.
        for (const auto &[index, units] : newUnitsOfLine)
            info.newItems.push_back(cart.items[index].copyWith(units));
        // The seat's key stands in as the name when the seat is not in the list.
        info.seatName = cart.seatId.key();
        for (const Seat &seat : seats) {
            if (seat.id == cart.seatId) {
                info.seatName = seat.name;
                break;
            }
        }
        result.append(info);
    }
    // Pruning comes before saving so that one write covers both the new counts and the removed
    // ones.
    forgetCartsGone(carts, branch);
    saveState();
    return result;
}

QList<ReceiptItem> QrOrderNotificationService::ticketLines(const NewQrOrderInfo &info)
{
    QList<ReceiptItem> lines;
    // The quantity here is already the new units alone, so a line raised from 2 to 5 prints 3.
    for (const CartItem &item : info.newItems)
        lines.append(ticketLine(item, item.quantity));
    return lines;
}

// Takes the order by value because its seat name is still read after the wait; `printers` is only
// referenced and must outlive the job. An exception ends as Failed, so the caller has one result
// to act on.
QCoro::Task<TicketPrinter::Outcome> QrOrderNotificationService::printQrOrder(NewQrOrderInfo info,
                                                                             PrinterProviders &printers,
                                                                             std::optional<PrinterInfo> printer)
{
    try {
        KitchenTicket ticket;
        ticket.items = ticketLines(info);
        ticket.staffName = QStringLiteral("QR-Code Gast");
        ticket.tableName = info.seatName;
        ticket.title = QStringLiteral("📱 QR-BESTELLUNG");
        QCoro::Task<TicketPrinter::Outcome> job = printTicket(printers, std::move(printer), std::move(ticket));
        const TicketPrinter::Outcome outcome = co_await std::move(job);
        if (outcome == TicketPrinter::Outcome::Printed)
            qCInfo(lcQr).noquote() << "Printed order for" << info.seatName;
        co_return outcome;
    } catch (...) {
        qCWarning(lcQr).noquote() << "Print error:" << errorText(std::current_exception());
    }
    co_return TicketPrinter::Outcome::Failed;
}

void QrOrderNotificationService::playNotificationSound()
{
    impact(m_haptics);
    // Starting a timer that is still running restarts it, so a second signal within 100 ms
    // postpones the pending impact instead of adding one.
    m_secondImpact.start();
}

}  // namespace velquarin
