/*
 * Turns the floor answer's JSON into typed records and back, and condenses carts into digests for
 * the table map. MapData::fromJson is the entry point: it reads the branch strictly, then passes
 * the lists through readEach, which collects the refused records of all lists in one `unreadable`
 * vector. The order of its steps matters: seats come before carts, because the notice for a
 * refused cart looks up its table's name, and digests come last, because they mirror the carts
 * that were read. The toJson methods leave absent optional fields out, so none stays distinct from
 * an empty value.
 */
#include "models/map_data.h"

#include "models/ids.h"
#include "utils/checked_math.h"
#include "utils/json_reader.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace velquarin {

namespace {
// A list of raw objects: null entries are dropped, any other non-object fails.
std::optional<std::vector<QJsonObject>> rawObjects(const JsonReader &r, const QString &key)
{
    // None and an empty list stay apart: Seat::toJson writes an empty list back as [], but leaves
    // the key out for none.
    const auto arr = r.optArray(key);
    if (!arr)
        return std::nullopt;
    std::vector<QJsonObject> out;
    out.reserve(arr->size());
    for (qsizetype i = 0; i < arr->size(); ++i) {
        const QJsonValue v = arr->at(i);
        // [null, {...}] gives one object. The index in the message below still counts the dropped
        // nulls, so it points at the entry's place in the raw list.
        if (v.isNull())
            continue;
        if (!v.isObject())
            r.fail(key, QStringLiteral("entry %1 is not an object").arg(i));
        out.push_back(v.toObject());
    }
    return out;
}

// An absent value leaves the key out instead of writing null. This suits types QJsonValue can be
// built from, such as QString, double and qint64; seat ids and object lists need their own
// conversion and are written by hand in Seat::toJson.
template <typename T>
void putIf(QJsonObject &o, const char *key, const std::optional<T> &v)
{
    if (v)
        o.insert(QLatin1String(key), *v);
}
}  // namespace

// Needs just an id and a name. MapData::fromJson calls this outside readEach, so a branch that is
// refused here fails the whole answer and not just one record.
Branch Branch::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Branch"));
    Branch b;
    b.id = r.requireString(QStringLiteral("id"));
    b.name = r.requireString(QStringLiteral("name"));
    b.address = r.stringOr(QStringLiteral("address"));
    b.zip = r.stringOr(QStringLiteral("zip"));
    b.city = r.stringOr(QStringLiteral("city"));
    b.isDefault = r.boolOr(QStringLiteral("isDefault"), false);
    b.isStorage = r.boolOr(QStringLiteral("isStorage"), false);
    b.isKioskMode = r.boolOr(QStringLiteral("isKioskMode"), false);
    return b;
}

QJsonObject Branch::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("address"), address},
            {QStringLiteral("zip"), zip},
            {QStringLiteral("city"), city},
            {QStringLiteral("isDefault"), isDefault},
            {QStringLiteral("isStorage"), isStorage},
            {QStringLiteral("isKioskMode"), isKioskMode}};
}

// Nothing is required, not even the id, so a sparse section still reads and a missing `active`
// counts as active.
Section Section::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Section"));
    Section s;
    s.id = r.stringOr(QStringLiteral("id"));
    s.name = r.stringOr(QStringLiteral("name"));
    s.shortcut = r.stringOr(QStringLiteral("shortcut"));
    s.branch = r.stringOr(QStringLiteral("branch"));
    s.active = r.boolOr(QStringLiteral("active"), true);
    s.roomGroup = r.optString(QStringLiteral("roomGroup"));
    s.roomGroupName = r.optString(QStringLiteral("roomGroupName"));
    s.color = r.optString(QStringLiteral("color"));
    return s;
}

QJsonObject Section::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("shortcut"), shortcut},
                  {QStringLiteral("branch"), branch},
                  {QStringLiteral("active"), active}};
    putIf(o, "roomGroup", roomGroup);
    putIf(o, "roomGroupName", roomGroupName);
    putIf(o, "color", color);
    return o;
}

// No field is required: a seat without a name or geometry still reads, and the optional fields
// keep "not sent" apart from zero or empty text.
Seat Seat::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Seat"));
    Seat s;
    s.id = SeatId::from(r.stringOr(QStringLiteral("id")));
    s.name = r.stringOr(QStringLiteral("name"));
    s.active = r.boolOr(QStringLiteral("active"), true);
    s.section = r.stringOr(QStringLiteral("section"));
    s.position = r.optInt(QStringLiteral("position"));
    s.x = r.optDouble(QStringLiteral("x"));
    s.y = r.optDouble(QStringLiteral("y"));
    s.shape = r.optString(QStringLiteral("shape"));
    s.size = r.optString(QStringLiteral("size"));
    s.width = r.optDouble(QStringLiteral("width"));
    s.height = r.optDouble(QStringLiteral("height"));
    s.rotation = r.optDouble(QStringLiteral("rotation"));
    s.preOrderId = r.optString(QStringLiteral("preOrderId"));
    s.preOrderStatus = r.optString(QStringLiteral("preOrderStatus"));
    s.preOrderScheduledFor = r.optString(QStringLiteral("preOrderScheduledFor"));
    s.preOrderItemCount = r.optInt(QStringLiteral("preOrderItemCount"));
    // The items stay raw objects, so keys this class knows nothing about survive a trip through
    // fromJson and toJson.
    s.preOrderItems = rawObjects(r, QStringLiteral("preOrderItems"));
    s.preOrderNotes = r.optString(QStringLiteral("preOrderNotes"));
    s.preOrderCustomerId = r.optString(QStringLiteral("preOrderCustomerId"));
    // Converted only when sent, so a seat without this key keeps none rather than an empty SeatId,
    // and toJson then leaves the key out again.
    if (const auto seat = r.optString(QStringLiteral("preOrderSeatId")))
        s.preOrderSeatId = SeatId::from(*seat);
    s.preOrderCreatedAt = r.optString(QStringLiteral("preOrderCreatedAt"));
    // The special-booking summary and the read-only flag are checked, not kept.
    for (const auto *key : {"specialOrderId", "specialOrderType", "specialOrderTypeLabel", "specialOrderStaffName",
                            "specialOrderTotalFormatted", "specialOrderCreatedAt"})
        r.optString(QLatin1String(key));
    r.optInt(QStringLiteral("specialOrderItemCount"));
    r.optDouble(QStringLiteral("specialOrderTotal"));
    // Called for its check alone: a list holding, say, the number 5 still fails the seat, although
    // nothing of the list is stored.
    rawObjects(r, QStringLiteral("specialOrderItems"));
    r.optBool(QStringLiteral("isReadOnly"));
    return s;
}

QJsonObject Seat::toJson() const
{
    // An empty id is written as empty text and does not go through toServer(), which is meant for
    // ids that name a seat.
    QJsonObject o{{QStringLiteral("id"), id.isEmpty() ? QString() : id.toServer()},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("active"), active},
                  {QStringLiteral("section"), section}};
    putIf(o, "position", position);
    putIf(o, "x", x);
    putIf(o, "y", y);
    putIf(o, "shape", shape);
    putIf(o, "size", size);
    putIf(o, "width", width);
    putIf(o, "height", height);
    putIf(o, "rotation", rotation);
    putIf(o, "preOrderId", preOrderId);
    putIf(o, "preOrderStatus", preOrderStatus);
    putIf(o, "preOrderScheduledFor", preOrderScheduledFor);
    putIf(o, "preOrderItemCount", preOrderItemCount);
    // Tests for presence, not for content: a list that was sent empty is written as [].
    if (preOrderItems) {
        QJsonArray items;
        for (const auto &i : *preOrderItems)
            items.append(i);
        o.insert(QStringLiteral("preOrderItems"), items);
    }
    putIf(o, "preOrderNotes", preOrderNotes);
    putIf(o, "preOrderCustomerId", preOrderCustomerId);
    if (preOrderSeatId)
        o.insert(QStringLiteral("preOrderSeatId"), preOrderSeatId->toServer());
    putIf(o, "preOrderCreatedAt", preOrderCreatedAt);
    return o;
}

// Both end points are required. A line lacking one coordinate is refused and named in the notice,
// instead of being drawn from or to the origin.
FloorPlanLine FloorPlanLine::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("FloorPlanLine"));
    FloorPlanLine l;
    l.id = r.requireString(QStringLiteral("id"));
    l.roomGroup = r.requireString(QStringLiteral("roomGroup"));
    l.startX = r.requireDouble(QStringLiteral("startX"));
    l.startY = r.requireDouble(QStringLiteral("startY"));
    l.endX = r.requireDouble(QStringLiteral("endX"));
    l.endY = r.requireDouble(QStringLiteral("endY"));
    l.color = r.optString(QStringLiteral("color"));
    l.thickness = r.optDouble(QStringLiteral("thickness"));
    l.label = r.optString(QStringLiteral("label"));
    return l;
}

QJsonObject FloorPlanLine::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},         {QStringLiteral("roomGroup"), roomGroup},
                  {QStringLiteral("startX"), startX}, {QStringLiteral("startY"), startY},
                  {QStringLiteral("endX"), endX},     {QStringLiteral("endY"), endY}};
    putIf(o, "color", color);
    putIf(o, "thickness", thickness);
    putIf(o, "label", label);
    return o;
}

// Just the id is required; a member without any name still reads and gets "?" from initials().
Staff Staff::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Staff"));
    return {StaffId::from(r.requireString(QStringLiteral("id"))), r.stringOr(QStringLiteral("firstName")),
            r.stringOr(QStringLiteral("lastName"))};
}

// Joins the two first characters before upper-casing: " anna" and "berg" give "AB". With one name
// blank the result is the other's single letter.
QString Staff::initials() const
{
    // The whole first character, so a letter outside the 16-bit range stays intact.
    auto first = [](const QString &name) -> QString {
        const QString t = name.trimmed();
        if (t.isEmpty())
            return {};
        return t.left(t.at(0).isHighSurrogate() && t.size() > 1 ? 2 : 1);
    };
    const QString out = (first(firstName) + first(lastName)).toUpper();
    return out.isEmpty() ? QStringLiteral("?") : out;
}

// The lambdas run for refused records alone, so naming costs nothing when all records read. They
// capture `m` or the raw record by reference and are used up before this method returns.
MapData MapData::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("MapData"));
    MapData m;
    m.branch = Branch::fromJson(r.requireObject(QStringLiteral("branch")));
    // A record that does not read costs that record: the map shows the rest
    // of the branch and names it.
    m.sections = readEach(
        r.requireArray(QStringLiteral("sections")), &Section::fromJson,
        [&](qsizetype i, const QJsonObject &raw) {
            // Falls back from name to id to place: a section with just the id "s1" gives "Bereich
            // s1 nicht lesbar", and one at index 2 with neither gives "Bereich Eintrag 3 nicht
            // lesbar".
            return QStringLiteral("Bereich %1 nicht lesbar").arg(recordName(raw, i, recordText(raw, "name")));
        },
        m.unreadable);
    m.seats = readEach(
        r.requireArray(QStringLiteral("seats")), &Seat::fromJson,
        [&](qsizetype i, const QJsonObject &raw) {
            return QStringLiteral("%1: Tisch nicht lesbar").arg(recordName(raw, i, recordText(raw, "name")));
        },
        m.unreadable);
    // A cart is named by its seat, as the waiter knows the table.
    const auto seatName = [&m](const QString &key) {
        // Searches the seats that did read, comparing bare keys. If the seat was itself refused or
        // has a blank name, the key stands in: "Tisch 12". The linear search runs once per refused
        // cart with a seat id, not per cart.
        for (const Seat &seat : m.seats)
            if (seat.id.key() == key && !seat.name.trimmed().isEmpty())
                return seat.name.simplified();
        return QStringLiteral("Tisch %1").arg(key);
    };
    m.carts = readEach(
        r.requireArray(QStringLiteral("carts")), &Cart::fromJson,
        [&](qsizetype i, const QJsonObject &raw) {
            // A seatId that is missing, blank or not a text gives an empty string here. Such a
            // cart cannot be tied to a table, so it appears in the notice but not in
            // unreadableCartSeats.
            const QString seat = recordText(raw, "seatId");
            if (seat.isEmpty())
                return QStringLiteral("Warenkorb %1 nicht lesbar").arg(recordName(raw, i));
            const QString key = SeatId::from(seat).key();
            // A side effect of naming: the seat is remembered, so a table whose cart was refused
            // can be told from one without a cart. Two refused carts on one seat give two notices
            // but one key.
            m.unreadableCartSeats.insert(key);
            return QStringLiteral("%1: Warenkorb nicht lesbar").arg(seatName(key));
        },
        m.unreadable);
    // Unlike sections, seats and carts, the staff and floor-plan lists may be missing or null;
    // they then stay empty and leave no notice.
    if (const auto staff = r.optArray(QStringLiteral("staff")))
        m.staff = readEach(
            *staff, &Staff::fromJson,
            [&](qsizetype i, const QJsonObject &raw) {
                // The trim covers a missing half: "Anna" alone gives "Anna", and two missing names
                // give an empty text, so recordName goes on to the id.
                const QString name = (recordText(raw, "firstName") + u' ' + recordText(raw, "lastName")).trimmed();
                return QStringLiteral("Mitarbeiter %1 nicht lesbar").arg(recordName(raw, i, name));
            },
            m.unreadable);
    if (const auto lines = r.optArray(QStringLiteral("floorPlanLines")))
        m.floorPlanLines = readEach(
            *lines, &FloorPlanLine::fromJson,
            [&](qsizetype i, const QJsonObject &raw) {
                return QStringLiteral("Linie %1 nicht lesbar").arg(recordName(raw, i, recordText(raw, "label")));
            },
            m.unreadable);
    // Digest i belongs to cart i. Refused carts are in neither list, and code that sorts or
    // filters the carts must treat the digests alike.
    m.cartDigests.reserve(m.carts.size());
    for (const Cart &cart : m.carts)
        m.cartDigests.push_back(CartDigest::of(cart));
    return m;
}

namespace {
// An ISO 8601 date-time as UTC milliseconds and its year; none when it does
// not read. Lines added together share their stamp: each text is read once.
struct StampReader {
    // The year is the one written in the text, not the UTC year: "2024-01-01T00:30:00+02:00" has
    // the year 2024, though its milliseconds fall on 31 December 2023 in UTC.
    struct Stamp {
        qint64 ms = 0;
        int year = 0;
    };
    std::optional<Stamp> read(const QString &text)
    {
        if (text.isEmpty())
            return std::nullopt;
        // Failures are cached too: the stored value is itself optional, so an unreadable text is
        // found here as none and not parsed again.
        if (const auto it = m_seen.constFind(text); it != m_seen.constEnd())
            return *it;
        const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
        std::optional<Stamp> stamp;
        if (at.isValid())
            stamp = Stamp{at.toMSecsSinceEpoch(), at.date().year()};
        m_seen.insert(text, stamp);
        return stamp;
    }
    // Grows with each distinct text and is never emptied; CartDigest::of makes a new reader per
    // cart, which bounds it.
    QHash<QString, std::optional<Stamp>> m_seen;
};

// The comparison is strict: a stamp from December 2023 gives none, one from January 2024 gives its
// milliseconds. An unreadable stamp also gives none.
std::optional<qint64> after2023(const std::optional<StampReader::Stamp> &stamp)
{
    return stamp && stamp->year > 2023 ? std::optional(stamp->ms) : std::nullopt;
}
}  // namespace

// One pass over the lines gathers sums and times. A line's time is used twice under different
// rules: `newest` takes any readable year, while `lineTimes` takes years after 2023.
CartDigest CartDigest::of(const Cart &cart)
{
    CartDigest d;
    d.bareSeatId = cart.seatId.key();
    // A cart without lines is not open, whatever its status.
    d.open = (cart.status == CartStatus::active || cart.status == CartStatus::checkout) && !cart.items.empty();
    StampReader stamps;
    std::optional<qint64> newest;
    for (const CartItem &item : cart.items) {
        // Side prices are per unit, so they are added before multiplying: 2 units at 4.50 with
        // sides of 0.50 and 1.00 make 2 × 6.00 = 12.00.
        double unit = item.price;
        if (item.sides)
            for (const CartItemSide &side : *item.sides)
                unit += side.price;
        d.total += unit * double(item.quantity);
        // A plain + on qint64 would be undefined behaviour on overflow, and the quantities come
        // from the answer.
        d.quantity = saturatingAdd(d.quantity, item.quantity);
        // Comes after the sums on purpose: a line without a readable time still counts towards
        // total and quantity.
        if (!item.addedAt)
            continue;
        const auto stamp = stamps.read(*item.addedAt);
        if (!stamp)
            continue;
        // The first readable time seeds the maximum itself, so no artificial start value takes
        // part in the comparison.
        newest = std::max(newest.value_or(stamp->ms), stamp->ms);
        if (stamp->year > 2023)
            d.lineTimes.push_back(stamp->ms);
    }
    // Lines may arrive in any order. Equal times stay as separate entries.
    std::sort(d.lineTimes.begin(), d.lineTimes.end(), std::greater<>());
    // Goes through the same reader, so a cart stamp equal to a line's text is not parsed again.
    d.createdAt = after2023(stamps.read(cart.createdAt));
    d.updatedAt = after2023(stamps.read(cart.updatedAt));
    // Times before the epoch never win over the epoch start, as before.
    d.lastActivity = std::max<qint64>(0, newest.value_or(0));
    // Formatted in the time zone of the machine at reading time and then fixed. Without any line
    // time it shows the epoch start, for example "01.01.1970 01:00" at UTC+1.
    d.lastActivityText = QDateTime::fromMSecsSinceEpoch(d.lastActivity).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return d;
}

}  // namespace velquarin
