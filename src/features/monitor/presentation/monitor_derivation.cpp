/*
 * Turns a branch's carts into what the kitchen monitor shows. derive() cleans the completing set
 * first, because visibility depends on it, then picks the visible carts, gathers their pending
 * keys, decides on a ping, sorts and counts. buildCard() makes the texts and line maps of one
 * cart's card. Both use the same pending quantity and bar test, so lists, counts and cards agree
 * on which lines are open and where they belong. No state is kept here: the keys of one result
 * come back in as the previous keys of the next call.
 */
#include "monitor/presentation/monitor_derivation.h"

#include <QHash>

#include <algorithm>

namespace velquarin::monitor {

qint64 pendingQuantity(const CartItem &line) { return line.quantity - line.acceptedQuantity.value_or(0); }

bool isBarLine(const CartItem &line) { return line.tax == 20.0; }

// The quantity is part of the key, so a changed pending count makes a new key. With 3 ordered and
// 1 accepted the key ends in ":2"; one more unit ordered makes it ":3", which derive() treats as
// new work.
QString pendingKey(const Cart &cart, const CartItem &line)
{
    return cart.id + u':' + line.productId + u':' + QString::number(pendingQuantity(line));
}

namespace {

bool hasPending(const Cart &cart)
{
    return std::any_of(cart.items.begin(), cart.items.end(), [](const CartItem &l) { return pendingQuantity(l) > 0; });
}

bool hasPendingAt(const Cart &cart, bool bar)
{
    return std::any_of(cart.items.begin(), cart.items.end(),
                       [bar](const CartItem &l) { return pendingQuantity(l) > 0 && isBarLine(l) == bar; });
}

}  // namespace

bool isShown(const Cart &cart, MonitorFilter filter, const QSet<QString> &completing)
{
    if (completing.contains(cart.id) || cart.status != CartStatus::checkout || cart.items.empty() || !hasPending(cart))
        return false;
    // The station cases need a pending line of their own side, whereas All is already settled by
    // hasPending() above.
    switch (filter) {
    case MonitorFilter::Kitchen:
        return hasPendingAt(cart, false);
    case MonitorFilter::Bar:
        return hasPendingAt(cart, true);
    case MonitorFilter::All:
        break;
    }
    return true;
}

Derivation derive(const std::vector<Cart> &carts, MonitorFilter filter, const QSet<QString> &completing,
                  const std::optional<QSet<QString>> &previousKeys)
{
    Derivation d;
    d.completing = completing;
    if (!completing.isEmpty()) {
        QHash<QString, const Cart *> byId;
        for (const Cart &c : carts)
            byId.insert(c.id, &c);
        // An id stays only while its cart is present and still has pending lines. Once dropped,
        // later work in the same cart can show again. The loop walks the parameter and removes
        // from the copy, so the iteration is undisturbed.
        for (const QString &id : completing) {
            const Cart *cart = byId.value(id);
            if (!cart || !hasPending(*cart))
                d.completing.remove(id);
        }
    }
    for (int i = 0; i < int(carts.size()); ++i) {
        const Cart &cart = carts[size_t(i)];
        if (!isShown(cart, filter, d.completing))
            continue;
        d.shown.push_back(i);
        // The filter chose the cart, not the lines: under Kitchen, a pending drink in a shown cart
        // adds its key too.
        for (const CartItem &line : cart.items) {
            if (pendingQuantity(line) > 0)
                d.pendingKeys.insert(pendingKey(cart, line));
        }
    }
    // Only added keys count: going from {a, b} to {b} is silent, going from {b} to {b, c} pings.
    if (previousKeys) {
        for (const QString &key : d.pendingKeys) {
            if (!previousKeys->contains(key)) {
                d.ping = true;
                break;
            }
        }
    }
    // ISO texts of one form sort as text.
    std::stable_sort(d.shown.begin(), d.shown.end(),
                     [&carts](int a, int b) { return carts[size_t(a)].createdAt < carts[size_t(b)].createdAt; });
    // Counted per station whatever filter is selected, so the numbers stay put when the filter
    // changes. A cart with a pending dish and a pending drink adds 1 to all three, so kitchen plus
    // bar can exceed the total.
    for (const Cart &cart : carts) {
        d.countAll += isShown(cart, MonitorFilter::All, d.completing);
        d.countKitchen += isShown(cart, MonitorFilter::Kitchen, d.completing);
        d.countBar += isShown(cart, MonitorFilter::Bar, d.completing);
    }
    return d;
}

namespace {

std::optional<qint64> ageMinutes(const QString &createdAt, const QDateTime &now)
{
    // A text without a UTC offset is read as local time; msecsTo() then compares instants,
    // whatever the two time zones are.
    const QDateTime at = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    // Cut toward zero: 59.9 s is 0 minutes, and a time in the future is
    // below one minute too.
    return at.msecsTo(now) / 60000;
}

}  // namespace

QString elapsedText(const QString &createdAt, const QDateTime &now)
{
    const auto minutes = ageMinutes(createdAt, now);
    if (!minutes)
        return {};
    if (*minutes < 1)
        return QStringLiteral("Gerade eben");
    if (*minutes < 60)
        return QStringLiteral("%1 Min").arg(*minutes);
    // 135 minutes give "2h 15m". Hours are not split into days: 1500 minutes give "25h 0m".
    return QStringLiteral("%1h %2m").arg(*minutes / 60).arg(*minutes % 60);
}

QString ageTone(const QString &createdAt, const QDateTime &now)
{
    const auto minutes = ageMinutes(createdAt, now);
    if (!minutes)
        return QStringLiteral("grey");
    if (*minutes < 10)
        return QStringLiteral("green");
    if (*minutes < 20)
        return QStringLiteral("orange");
    return QStringLiteral("red");
}

int gridColumns(double width)
{
    // The widest limit is tested first and each limit is inclusive: 1100 gives 4 columns, 1099
    // gives 3.
    if (width >= 1400)
        return 5;
    if (width >= 1100)
        return 4;
    if (width >= 800)
        return 3;
    if (width >= 500)
        return 2;
    return 1;
}

namespace {

QVariantMap lineRow(const CartItem &line)
{
    QStringList sides;
    for (const CartItemSide &side : line.sides.value_or(std::vector<CartItemSide>{}))
        sides << side.name;
    QStringList modifiers;
    // Every type other than "addition" gets the minus sign.
    for (const CartItemModifier &m : line.modifiers.value_or(std::vector<CartItemModifier>{}))
        modifiers << (m.type == u"addition" ? u'+' : u'-') + m.name;
    // Shows what is still open, not what was ordered: 3 ordered with 1 accepted reads "2x".
    return {{QStringLiteral("quantity"), QStringLiteral("%1x").arg(pendingQuantity(line))},
            {QStringLiteral("name"), line.productName},
            {QStringLiteral("qr"), line.orderedViaQR.value_or(false)},
            {QStringLiteral("sides"), sides.join(QStringLiteral(", "))},
            {QStringLiteral("modifiers"), modifiers.join(QStringLiteral(", "))},
            {QStringLiteral("notes"), line.notes.value_or(QString())}};
}

}  // namespace

// Does not test isShown(); a cart without pending lines of the chosen station yields a card with
// empty line lists.
Card buildCard(const Cart &cart, const MapData &data, MonitorFilter filter, const QDateTime &now)
{
    Card card;
    card.cartId = cart.id;
    const SeatId cartSeat = SeatId::from(cart.seatId);
    const auto seat = std::find_if(data.seats.begin(), data.seats.end(), [&](const Seat &s) { return s.id == cartSeat; });
    if (seat == data.seats.end()) {
        card.title = QStringLiteral("Unbekannt");
    } else {
        card.title = seat->name;
        const auto section = std::find_if(data.sections.begin(), data.sections.end(),
                                          [&](const Section &s) { return s.id == seat->section; });
        if (section != data.sections.end())
            card.title += QStringLiteral(" • ") + section->name;
    }
    card.ageText = elapsedText(cart.createdAt, now);
    card.ageTone = ageTone(cart.createdAt, now);
    for (const CartItem &line : cart.items) {
        if (pendingQuantity(line) <= 0)
            continue;
        const bool bar = isBarLine(line);
        if (bar && filter != MonitorFilter::Kitchen)
            card.barLines << lineRow(line);
        else if (!bar && filter != MonitorFilter::Bar)
            card.kitchenLines << lineRow(line);
    }
    return card;
}

}  // namespace velquarin::monitor
