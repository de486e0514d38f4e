#include "map/models/table_map_logic.h"

#include "utils/checked_math.h"
#include "utils/money.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace velquarin::tablemap {

namespace {
const QString kSeatPrefix = QStringLiteral("/seat/");
const QString kStaffPrefix = QStringLiteral("/staff/");

bool isOpen(const Cart &cart)
{
    return (cart.status == CartStatus::active || cart.status == CartStatus::checkout) && !cart.items.empty();
}

QString withoutFirst(QString text, const QString &part)
{
    const qsizetype at = text.indexOf(part);
    if (at >= 0)
        text.remove(at, part.size());
    return text;
}
}  // namespace

SectionKind sectionKind(const QString &sectionId)
{
    if (sectionId.contains(u"pre-orders-bookings"))
        return SectionKind::PreOrders;
    if (sectionId.contains(u"customers-bookings"))
        return SectionKind::Customers;
    if (sectionId.contains(u"special-bookings"))
        return SectionKind::SpecialBookings;
    return SectionKind::Regular;
}

QString kindName(SectionKind kind)
{
    switch (kind) {
    case SectionKind::PreOrders:
        return QStringLiteral("preOrders");
    case SectionKind::Customers:
        return QStringLiteral("customers");
    case SectionKind::SpecialBookings:
        return QStringLiteral("specialBookings");
    case SectionKind::Regular:
        break;
    }
    return QStringLiteral("regular");
}

SectionKind entryKind(const QString &entryId)
{
    if (entryId == kPreOrdersEntry)
        return SectionKind::PreOrders;
    if (entryId == kCustomersEntry)
        return SectionKind::Customers;
    if (entryId == kSpecialBookingsEntry)
        return SectionKind::SpecialBookings;
    return SectionKind::Regular;
}

int preOrderCount(const MapData &data, const QDateTime &now)
{
    const QDateTime from = now.addSecs(-900);
    const QDateTime to = now.addSecs(3600);
    int n = 0;
    for (const Seat &seat : data.seats) {
        if (!seat.section.contains(u"pre-orders-bookings") || !seat.preOrderId)
            continue;
        const QDateTime at = parseTimestamp(seat.preOrderScheduledFor);
        if (at.isValid() && at > from && at < to)
            ++n;
    }
    return n;
}

std::vector<RoomGroupEntry> roomGroupEntries(const MapData &data, const QDateTime &now)
{
    std::vector<RoomGroupEntry> out;
    QSet<QString> seen;
    bool preOrders = false, customers = false, special = false;
    for (const Section &s : data.sections) {
        switch (sectionKind(s.id)) {
        case SectionKind::PreOrders:
            preOrders = true;
            break;
        case SectionKind::Customers:
            customers = true;
            break;
        case SectionKind::SpecialBookings:
            special = true;
            break;
        case SectionKind::Regular:
            if (s.roomGroup && !seen.contains(*s.roomGroup)) {
                seen.insert(*s.roomGroup);
                out.push_back({*s.roomGroup, s.roomGroupName.value_or(*s.roomGroup)});
            }
            break;
        }
    }
    if (preOrders) {
        const int n = preOrderCount(data, now);
        out.push_back({kPreOrdersEntry, n >= 1 ? QStringLiteral("Vorbestellungen (%1)").arg(n)
                                               : QStringLiteral("Vorbestellungen")});
    }
    if (customers)
        out.push_back({kCustomersEntry, QStringLiteral("Kunden")});
    if (special)
        out.push_back({kSpecialBookingsEntry, QStringLiteral("Sonderbuchungen")});
    return out;
}

std::vector<const Section *> visibleSections(const MapData &data, const std::optional<QString> &selectedEntry)
{
    std::vector<const Section *> out;
    const SectionKind wanted = selectedEntry ? entryKind(*selectedEntry) : SectionKind::Regular;
    if (wanted != SectionKind::Regular) {
        for (const Section &s : data.sections)
            if (sectionKind(s.id) == wanted)
                out.push_back(&s);
        return out;
    }
    for (const Section &s : data.sections)
        if (sectionKind(s.id) == SectionKind::Regular && !s.roomGroup)
            out.push_back(&s);
    if (selectedEntry)
        for (const Section &s : data.sections)
            if (sectionKind(s.id) == SectionKind::Regular && s.roomGroup == selectedEntry)
                out.push_back(&s);
    return out;
}

std::vector<const Seat *> seatsOfSection(const MapData &data, const QString &sectionId)
{
    std::vector<const Seat *> out;
    for (const Seat &seat : data.seats)
        if (seat.section == sectionId && seat.active)
            out.push_back(&seat);
    return out;
}

QString bareSeatId(const QString &seatId)
{
    return seatId.startsWith(kSeatPrefix) ? seatId.mid(kSeatPrefix.size()) : seatId;
}

const Cart *activeCartForSeat(const QString &seatId, const MapData &data)
{
    const QString bare = bareSeatId(seatId);
    for (const Cart &cart : data.carts) {
        if (cart.seatId.isEmpty())
            continue;
        const bool matches = cart.seatId == seatId || cart.seatId == bare || cart.seatId == kSeatPrefix + bare ||
                             bareSeatId(cart.seatId) == bare;
        if (matches && cart.status != CartStatus::completed && isOpen(cart))
            return &cart;
    }
    return nullptr;
}

ActiveCarts::ActiveCarts(const MapData &data)
{
    m_bySeat.reserve(qsizetype(data.carts.size()));
    // The four ways a cart may name a seat all come down to equal bare ids.
    for (const Cart &cart : data.carts)
        if (!cart.seatId.isEmpty() && isOpen(cart))
            m_bySeat.insert(bareSeatId(cart.seatId), m_bySeat.value(bareSeatId(cart.seatId), &cart));
}

bool hasFloorPlan(const MapData &data, const std::optional<QString> &selectedRoomGroup)
{
    QHash<QString, std::optional<QString>> roomGroupOf;
    for (const Section &s : data.sections)
        roomGroupOf.insert(s.id, s.roomGroup);
    return std::any_of(data.seats.begin(), data.seats.end(), [&](const Seat &seat) {
        return seat.active && seat.x && seat.y && (!selectedRoomGroup || roomGroupOf.value(seat.section) == selectedRoomGroup);
    });
}

double cartItemLineTotal(const CartItem &item)
{
    double unit = item.price;
    if (item.sides)
        for (const CartItemSide &side : *item.sides)
            unit += side.price;
    return unit * double(item.quantity);
}

double cartItemsTotal(const std::vector<CartItem> *items)
{
    double total = 0;
    if (items)
        for (const CartItem &item : *items)
            total += cartItemLineTotal(item);
    return total;
}

qint64 cartQuantity(const Cart &cart)
{
    qint64 q = 0;
    for (const CartItem &item : cart.items)
        q = saturatingAdd(q, item.quantity);
    return q;
}

QDateTime parseTimestamp(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    return QDateTime::fromString(*text, Qt::ISODateWithMs);
}

bool isReasonableCartTimestamp(const QDateTime &time, const QDateTime &now)
{
    return time.isValid() && time.date().year() > 2023 && time <= now.addSecs(300);
}

std::optional<int> minutesSince(const std::optional<QString> &timestamp, const QDateTime &now)
{
    const QDateTime at = parseTimestamp(timestamp);
    if (!isReasonableCartTimestamp(at, now))
        return std::nullopt;
    return int(std::max<qint64>(0, at.msecsTo(now) / 60000));
}

QString formatOccupiedDuration(const std::optional<QString> &timestamp, const QDateTime &now)
{
    const QDateTime at = parseTimestamp(timestamp);
    if (!isReasonableCartTimestamp(at, now))
        return {};
    const qint64 ms = at.msecsTo(now);
    const qint64 m = ms / 60000;
    if (ms < 0 || m == 0)
        return QStringLiteral("<1m");
    if (m < 60)
        return QStringLiteral("%1m").arg(m);
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    return r == 0 ? QStringLiteral("%1h").arg(h) : QStringLiteral("%1h %2m").arg(h).arg(r, 2, 10, QLatin1Char('0'));
}

std::optional<QString> cartLastItemAt(const Cart *cart, const QDateTime &now)
{
    if (!cart)
        return std::nullopt;
    const CartItem *newest = nullptr;
    QDateTime newestAt;
    for (const CartItem &item : cart->items) {
        const QDateTime at = parseTimestamp(item.addedAt);
        if (isReasonableCartTimestamp(at, now) && (!newest || at > newestAt)) {
            newest = &item;
            newestAt = at;
        }
    }
    if (newest)
        return newest->addedAt;
    for (const QString &stamp : {cart->createdAt, cart->updatedAt})
        if (isReasonableCartTimestamp(parseTimestamp(stamp), now))
            return stamp;
    return std::nullopt;
}

std::optional<QString> staffInitials(const std::optional<QString> &staffId, const MapData &data)
{
    if (!staffId || staffId->isEmpty())
        return std::nullopt;
    const QString wanted = withoutFirst(*staffId, kStaffPrefix);
    for (const Staff &s : data.staff)
        if (withoutFirst(s.id, kStaffPrefix) == wanted)
            return s.initials();
    return std::nullopt;
}

Tone occupiedTone(int minutes)
{
    if (minutes < 30)
        return Tone::Fresh;
    return minutes < 60 ? Tone::Waiting : Tone::Overdue;
}

QString toneName(Tone tone)
{
    switch (tone) {
    case Tone::Fresh:
        return QStringLiteral("fresh");
    case Tone::Waiting:
        return QStringLiteral("waiting");
    case Tone::Overdue:
        return QStringLiteral("overdue");
    case Tone::Free:
        break;
    }
    return QStringLiteral("free");
}

int gridColumns(double width)
{
    if (width >= 1400)
        return 5;
    if (width >= 800)
        return 4;
    return width >= 620 ? 3 : 2;
}

bool isMediumBand(double width) { return width >= 800 && width < 1100; }
int gridGap(double width) { return isMediumBand(width) ? 12 : 16; }

QString formatEuroAt(double amount)
{
    static const QLocale austria(QLocale::German, QLocale::Austria);
    return QStringLiteral("EUR ") + austria.toString(roundMoney(amount), 'f', 2);
}

std::vector<OpenTable> openTables(const MapData &data)
{
    QHash<QString, const Seat *> seats;
    for (const Seat &s : data.seats)
        seats.insert(s.id, &s);
    QHash<QString, const Section *> sections;
    for (const Section &s : data.sections)
        sections.insert(s.id, &s);
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0).toLocalTime();

    std::vector<OpenTable> out;
    for (const Cart &cart : data.carts) {
        if (!isOpen(cart))
            continue;
        OpenTable e;
        e.cart = &cart;
        e.seat = seats.value(cart.seatId, seats.value(kSeatPrefix + withoutFirst(cart.seatId, kSeatPrefix)));
        e.section = e.seat ? sections.value(e.seat->section) : nullptr;
        e.amount = cartItemsTotal(&cart.items);
        e.lastActivity = epoch;
        for (const CartItem &item : cart.items) {
            const QDateTime at = parseTimestamp(item.addedAt);
            if (at.isValid() && at > e.lastActivity)
                e.lastActivity = at.toLocalTime();
        }
        out.push_back(e);
    }
    return out;
}

std::vector<const Section *> openTableSections(const std::vector<OpenTable> &entries)
{
    std::vector<const Section *> out;
    QSet<QString> seen;
    for (const OpenTable &e : entries)
        if (e.section && !seen.contains(e.section->id)) {
            seen.insert(e.section->id);
            out.push_back(e.section);
        }
    std::stable_sort(out.begin(), out.end(), [](const Section *a, const Section *b) { return a->name < b->name; });
    return out;
}

std::vector<OpenTable> filterOpenTables(std::vector<OpenTable> entries, const QString &sectionFilter)
{
    if (sectionFilter != u"all")
        std::erase_if(entries, [&](const OpenTable &e) { return !e.section || e.section->id != sectionFilter; });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const OpenTable &a, const OpenTable &b) { return a.lastActivity > b.lastActivity; });
    return entries;
}

}  // namespace velquarin::tablemap
