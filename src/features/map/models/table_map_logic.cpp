/*
 * Works out what the table map shows from the sections, seats, carts and staff in MapData.
 * ActiveCarts indexes the open carts by seat once, and the occupancy counts and the open-tables
 * list then take that index instead of searching the carts again. The open-tables list is built in
 * steps: openTables() makes the rows, openTableSections() derives the sections to filter by, and
 * filterOpenTables() narrows and sorts. Many results are pointers into the map data, so it has to
 * stay alive and unchanged while they are in use.
 */
#include "map/models/table_map_logic.h"

#include "models/ids.h"
#include "utils/money.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace velquarin::tablemap {

namespace {
// A cart without items does not occupy its table, whatever its status.
bool isOpen(const Cart &cart)
{
    return (cart.status == CartStatus::active || cart.status == CartStatus::checkout) && !cart.items.empty();
}

}  // namespace

// Looks for the marker anywhere in the id, so ids with text around it match too. An id holding
// several markers gets the first kind tested.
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

// Unlike sectionKind() this compares whole ids, since the fixed entries have exactly these ids and
// any other id is a room group.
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
    // With now at 18:00 the window runs from 17:45 to 19:00.
    const QDateTime from = now.addSecs(-900);
    const QDateTime to = now.addSecs(3600);
    int n = 0;
    for (const Seat &seat : data.seats) {
        if (!seat.section.contains(u"pre-orders-bookings") || !seat.preOrderId)
            continue;
        const QDateTime at = parseTimestamp(seat.preOrderScheduledFor);
        // An undated or unreadable time is not counted.
        if (at.isValid() && at > from && at < to)
            ++n;
    }
    return n;
}

std::vector<RoomGroupEntry> roomGroupEntries(const MapData &data, const QDateTime &now)
{
    // Room groups come first, in the order their sections appear; the fixed entries follow in a
    // set order, wherever their sections stand in the data.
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
            // Several sections can share a room group, and the first one supplies the name. A
            // section without a group adds no entry.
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
    // A fixed entry shows its own kind of section and nothing else.
    if (wanted != SectionKind::Regular) {
        for (const Section &s : data.sections)
            if (sectionKind(s.id) == wanted)
                out.push_back(&s);
        return out;
    }
    // Regular sections without a room group are shown whichever room group is selected, and also
    // when none is. The separate passes put them ahead of the selected group's sections.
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

// Searches all carts on each call; ActiveCarts suits lookups for many seats better.
const Cart *activeCartForSeat(const SeatId &seat, const MapData &data)
{
    for (const Cart &cart : data.carts) {
        if (cart.seatId.isEmpty())
            continue;
        if (cart.seatId == seat && cart.status != CartStatus::completed && isOpen(cart))
            return &cart;
    }
    return nullptr;
}

// Keeps a reference to the map data and hands out pointers into its carts, so the data must
// outlive this object and its cart list must not change meanwhile.
ActiveCarts::ActiveCarts(const MapData &data) : m_data(data), m_digests(&data.cartDigests)
{
    // Digests belong to carts by index, so a list of another length cannot be used and a full set
    // is made here.
    if (data.cartDigests.size() != data.carts.size()) {
        m_own.reserve(data.carts.size());
        for (const Cart &cart : data.carts)
            m_own.push_back(CartDigest::of(cart));
        m_digests = &m_own;
    }
    m_bySeat.reserve(qsizetype(data.carts.size()));
    // The first open cart of a seat wins.
    for (size_t i = 0; i < data.carts.size(); ++i) {
        if (data.carts[i].seatId.isEmpty() || !(*m_digests)[i].open)
            continue;
        const SeatId &seat = data.carts[i].seatId;
        // insert() would replace the entry, leaving the last open cart instead of the first.
        if (!m_bySeat.contains(seat))
            m_bySeat.insert(seat, int(i));
    }
}

// Index 0 is a real cart, so a missing seat needs -1 rather than the default value of int.
int ActiveCarts::indexOf(const SeatId &seat) const { return m_bySeat.value(seat, -1); }

const Cart *ActiveCarts::forSeat(const SeatId &seat) const
{
    const int i = indexOf(seat);
    return i < 0 ? nullptr : &m_data.carts[size_t(i)];
}

const CartDigest *ActiveCarts::digestForSeat(const SeatId &seat) const
{
    const int i = indexOf(seat);
    return i < 0 ? nullptr : &(*m_digests)[size_t(i)];
}

// A section without active seats has no entry in the result, so callers should read it with a
// default.
QHash<QString, Occupancy> occupancyBySection(const MapData &data, const ActiveCarts &carts)
{
    QHash<QString, Occupancy> counts;
    for (const Seat &seat : data.seats) {
        if (!seat.active)
            continue;
        Occupancy &c = counts[seat.section];
        c.total += 1;
        if (carts.forSeat(seat.id))
            c.occupied += 1;
    }
    return counts;
}

bool hasFloorPlan(const MapData &data, const std::optional<QString> &selectedRoomGroup)
{
    // Seats name only their section, so the room group has to be looked up. A section id that is
    // not in the data gives no group and never matches a selected one.
    QHash<QString, std::optional<QString>> roomGroupOf;
    for (const Section &s : data.sections)
        roomGroupOf.insert(s.id, s.roomGroup);
    return std::any_of(data.seats.begin(), data.seats.end(), [&](const Seat &seat) {
        return seat.active && seat.x && seat.y && (!selectedRoomGroup || roomGroupOf.value(seat.section) == selectedRoomGroup);
    });
}

double cartItemLineTotal(const CartItem &item)
{
    return lineGross(item);
}

// A null list totals 0, like an empty one.
double cartItemsTotal(const std::vector<CartItem> *items)
{
    double total = 0;
    if (items)
        for (const CartItem &item : *items)
            total += cartItemLineTotal(item);
    return total;
}

QDateTime parseTimestamp(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    return QDateTime::fromString(*text, Qt::ISODateWithMs);
}

// The 300,000 ms allow for clocks that differ by up to five minutes; a time exactly that far ahead
// still passes.
bool isReasonableCartTime(qint64 at, qint64 now) { return at <= now + 300'000; }

std::optional<int> minutesSince(std::optional<qint64> at, qint64 now)
{
    if (!at || !isReasonableCartTime(*at, now))
        return std::nullopt;
    // A time slightly ahead of now counts as 0 minutes, and 119 seconds count as 1.
    return int(std::max<qint64>(0, (now - *at) / 60000));
}

QString formatOccupiedDuration(std::optional<qint64> at, qint64 now)
{
    if (!at || !isReasonableCartTime(*at, now))
        return {};
    const qint64 ms = now - *at;
    const qint64 m = ms / 60000;
    // The sign needs its own test: two minutes ahead gives m = -2, which would otherwise print as
    // "-2m".
    if (ms < 0 || m == 0)
        return QStringLiteral("<1m");
    if (m < 60)
        return QString::number(m) + u'm';
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    if (r == 0)
        return QString::number(h) + u'h';
    // The minutes keep two digits: 65 minutes give h = 1 and r = 5, so "1h 05m", while 135 give
    // "2h 15m".
    return QString::number(h) + (r < 10 ? QStringLiteral("h 0") : QStringLiteral("h ")) + QString::number(r) + u'm';
}

std::optional<qint64> lastActivityAt(const CartDigest &cart, qint64 now)
{
    // Newest first: the first one not too far ahead wins.
    for (const qint64 at : cart.lineTimes)
        if (isReasonableCartTime(at, now))
            return at;
    // Used only when no line time is plausible. The creation time is preferred even when the
    // update is newer.
    for (const auto &stamp : {cart.createdAt, cart.updatedAt})
        if (stamp && isReasonableCartTime(*stamp, now))
            return stamp;
    return std::nullopt;
}

// Builds the whole lookup for one answer; for many carts, keep one StaffInitials and call of().
std::optional<QString> staffInitials(const StaffId &staff, const MapData &data)
{
    return StaffInitials(data).of(staff);
}

StaffInitials::StaffInitials(const MapData &data)
{
    // The first member of an id wins, as in staffInitials().
    for (const Staff &s : data.staff)
        if (!m_byId.contains(s.id))
            m_byId.insert(s.id, s.initials());
}

std::optional<QString> StaffInitials::of(const StaffId &staff) const
{
    if (staff.isEmpty())
        return std::nullopt;
    // A staff id that is not in the list gives none, just as an empty one does.
    const auto it = m_byId.constFind(staff);
    return it == m_byId.constEnd() ? std::nullopt : std::optional(*it);
}

// The limits belong to the later tone: 29 is Fresh, 30 is Waiting, 59 is still Waiting and 60 is
// Overdue.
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

// Tested from the widest down: 1400 and more gives 5 columns, 800 to below 1400 gives 4, 620 to
// below 800 gives 3, anything narrower 2.
int gridColumns(double width)
{
    if (width >= 1400)
        return 5;
    if (width >= 800)
        return 4;
    return width >= 620 ? 3 : 2;
}

// Covers only the lower part of the four-column range, where gridGap() narrows the gap to leave
// the tiles more room.
bool isMediumBand(double width) { return width >= 800 && width < 1100; }
int gridGap(double width) { return isMediumBand(width) ? 12 : 16; }

QString formatEuroAt(double amount)
{
    // Built on the first call and then reused; naming the locale keeps the format independent of
    // the device's settings.
    static const QLocale austria(QLocale::German, QLocale::Austria);
    return QStringLiteral("EUR ") + austria.toString(roundMoney(amount), 'f', 2);
}

std::vector<OpenTable> openTables(const MapData &data, const ActiveCarts &carts)
{
    // Indexed once so that each cart finds its seat and section without a search. If an id occurs
    // twice, the last one stays.
    QHash<SeatId, const Seat *> seats;
    for (const Seat &s : data.seats)
        seats.insert(s.id, &s);
    QHash<QString, const Section *> sections;
    for (const Section &s : data.sections)
        sections.insert(s.id, &s);

    std::vector<OpenTable> out;
    for (size_t i = 0; i < data.carts.size(); ++i) {
        const Cart &cart = data.carts[i];
        // The digest is fetched by cart index, so carts must have been built from this same data.
        // The row keeps a pointer to it, so carts must also outlive the rows.
        const CartDigest &digest = carts.digestOf(i);
        if (!digest.open)
            continue;
        OpenTable e;
        e.cart = &cart;
        e.digest = &digest;
        // Null when no seat has the cart's id; the row is still listed, without a section.
        e.seat = seats.value(cart.seatId);
        e.section = e.seat ? sections.value(e.seat->section) : nullptr;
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
    // Names are compared by character code, not by language rules. Sections with equal names stay
    // in the order in which the entries first mention them.
    std::stable_sort(out.begin(), out.end(), [](const Section *a, const Section *b) { return a->name < b->name; });
    return out;
}

std::vector<OpenTable> filterOpenTables(std::vector<OpenTable> entries, const QString &sectionFilter)
{
    // Rows without a section appear only under "all".
    if (sectionFilter != u"all")
        std::erase_if(entries, [&](const OpenTable &e) { return !e.section || e.section->id != sectionFilter; });
    // Reads the digest unchecked, so each row needs one, as openTables() provides. Rows with equal
    // activity keep their order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const OpenTable &a, const OpenTable &b) { return a.digest->lastActivity > b.digest->lastActivity; });
    return entries;
}

}  // namespace velquarin::tablemap
