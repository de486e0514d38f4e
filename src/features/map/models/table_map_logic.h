#pragma once
// The calculations behind the table map: section kinds, room-group entries,
// visible sections, which cart occupies a seat, how long a table has been
// waiting, the totals and the layout bands of the tile grid. Pure functions
// of the map data and "now", so the screen and its tests share them.
#include "models/ids.h"
#include "models/map_data.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin::tablemap {

inline const QString kPreOrdersEntry = QStringLiteral("__pre-orders__");
inline const QString kCustomersEntry = QStringLiteral("__customers__");
inline const QString kSpecialBookingsEntry = QStringLiteral("__special-bookings__");

enum class SectionKind { Regular, PreOrders, Customers, SpecialBookings };
SectionKind sectionKind(const QString &sectionId);
// "regular", "preOrders", "customers", "specialBookings" (for the views).
QString kindName(SectionKind kind);
// The kind of a room-group entry id (a real room group is Regular).
SectionKind entryKind(const QString &entryId);

struct RoomGroupEntry {
    QString id;
    QString name;
    bool operator==(const RoomGroupEntry &) const = default;
};

// Pre-orders in the window (now − 15 min, now + 60 min), both ends open.
int preOrderCount(const MapData &data, const QDateTime &now);
std::vector<RoomGroupEntry> roomGroupEntries(const MapData &data, const QDateTime &now);
// In section order; see the table of the selected entry in the screen state.
std::vector<const Section *> visibleSections(const MapData &data, const std::optional<QString> &selectedEntry);
// The active seats of a section, in map-data order.
std::vector<const Seat *> seatsOfSection(const MapData &data, const QString &sectionId);

// The first cart of the seat (whichever way the cart spells it) that is
// "active" or "checkout" and has lines; null when the seat is free.
const Cart *activeCartForSeat(const SeatId &seat, const MapData &data);

// activeCartForSeat for every seat at once: one pass over the carts, with
// each cart's digest (the map data's own, or worked out here for a value put
// together by hand).
class ActiveCarts {
public:
    explicit ActiveCarts(const MapData &data);
    ActiveCarts(const ActiveCarts &) = delete;  // may point into itself
    ActiveCarts &operator=(const ActiveCarts &) = delete;
    const Cart *forSeat(const SeatId &seat) const;
    const CartDigest *digestForSeat(const SeatId &seat) const;
    const CartDigest &digestOf(size_t cartIndex) const { return (*m_digests)[cartIndex]; }

private:
    int indexOf(const SeatId &seat) const;

    const MapData &m_data;
    std::vector<CartDigest> m_own;
    const std::vector<CartDigest> *m_digests;
    QHash<SeatId, int> m_bySeat;
};

// The active seats of a section and how many of them hold an open cart.
struct Occupancy {
    int occupied = 0;
    int total = 0;
};
// Per section id, in one pass over the seats.
QHash<QString, Occupancy> occupancyBySection(const MapData &data, const ActiveCarts &carts);

// Whether some active seat has a position, within the selected room group
// when one is selected.
bool hasFloorPlan(const MapData &data, const std::optional<QString> &selectedRoomGroup);

double cartItemLineTotal(const CartItem &item);
double cartItemsTotal(const std::vector<CartItem> *items);

// ISO 8601 date-time; invalid when it does not parse.
QDateTime parseTimestamp(const std::optional<QString> &text);
// Not more than 300 s ahead of now (UTC milliseconds); the digest keeps only
// times after 2023.
bool isReasonableCartTime(qint64 at, qint64 now);
// Whole minutes since the time, never negative; none when missing or implausible.
std::optional<int> minutesSince(std::optional<qint64> at, qint64 now);
// "<1m", "45m", "2h", "1h 05m"; empty when missing or implausible.
QString formatOccupiedDuration(std::optional<qint64> at, qint64 now);
// The newest plausible line time of the cart, else its plausible createdAt,
// else its plausible updatedAt.
std::optional<qint64> lastActivityAt(const CartDigest &cart, qint64 now);
// Initials of the staff member, matched by StaffId.
std::optional<QString> staffInitials(const StaffId &staff, const MapData &data);
// The same for many carts: the staff list read once.
class StaffInitials {
public:
    explicit StaffInitials(const MapData &data);
    std::optional<QString> of(const StaffId &staff) const;

private:
    QHash<StaffId, QString> m_byId;
};

enum class Tone { Free, Fresh, Waiting, Overdue };
Tone occupiedTone(int minutes);
QString toneName(Tone tone);  // "free", "fresh", "waiting", "overdue"

// The tile grid for an area `width` wide.
int gridColumns(double width);
int gridGap(double width);
bool isMediumBand(double width);

// "EUR 1.234,50" in the locale "de_AT".
QString formatEuroAt(double amount);

// One row of the open-tables list.
struct OpenTable {
    const Cart *cart = nullptr;
    const Seat *seat = nullptr;
    const Section *section = nullptr;
    const CartDigest *digest = nullptr;  // amount and last activity
};
// Every open cart with lines, in map-data order.
std::vector<OpenTable> openTables(const MapData &data, const ActiveCarts &carts);
// The sections of the entries (each once, by id), sorted by name.
std::vector<const Section *> openTableSections(const std::vector<OpenTable> &entries);
// The entries of the filter ("all" or a section id), newest activity first.
std::vector<OpenTable> filterOpenTables(std::vector<OpenTable> entries, const QString &sectionFilter);

}  // namespace velquarin::tablemap
