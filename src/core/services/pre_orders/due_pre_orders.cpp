/*
 * Converts the due pre-orders answer between JSON and structs, level by level: response,
 * pre-order, slot, item, side. Reading runs downward through one shared list helper, and an
 * exception at a low level passes up through all of them. Writing follows the same nesting for the
 * records the till stores and reads again later. Keys in toJson and fromJson must therefore change
 * together, or stored claims no longer read back whole.
 */
#include "services/pre_orders/due_pre_orders.h"

#include "utils/json_reader.h"

#include <QJsonArray>

namespace velquarin {

QString preOrderPrintSlotName(PreOrderPrintSlot slot)
{
    // Whatever is not the bar is named "kitchen", so a third station added to the enum would share
    // the kitchen's work keys until it is named here.
    return slot == PreOrderPrintSlot::bar ? QStringLiteral("bar") : QStringLiteral("kitchen");
}

namespace {

// The object entries of a list (others skipped); a key holding anything but
// a list refuses the answer.
template <typename T>
std::vector<T> objectEntries(const JsonReader &r, const QString &key, T (*read)(const QJsonObject &))
{
    std::vector<T> out;
    // An absent key is an empty list, not an error.
    const auto list = r.optArray(key);
    if (!list)
        return out;
    // List order is kept: [{A}, 7, {B}] gives the records A and B. An exception from read ends the
    // loop, so one malformed record refuses the whole list.
    for (const auto &entry : *list) {
        if (entry.isObject())
            out.push_back(read(entry.toObject()));
    }
    return out;
}

}  // namespace

DueItemSide DueItemSide::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("DueItemSide"));
    // The values must follow the declaration order of the fields; id and name are both strings, so
    // swapping them would still compile.
    return {r.stringOr(QStringLiteral("id")), r.stringOr(QStringLiteral("name")), r.doubleOr(QStringLiteral("price"), 0)};
}

QJsonObject DueItemSide::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("price"), price}};
}

DueItem DueItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("DueItem"));
    DueItem item;
    item.productId = r.requireString(QStringLiteral("productId"));
    item.productName = r.stringOr(QStringLiteral("productName"));
    // 2.7 is read as 2, and an absent quantity as 1.
    item.quantity = r.optTruncated<int>(QStringLiteral("quantity")).value_or(1);  // printed as an int
    item.price = r.doubleOr(QStringLiteral("price"), 0);
    // Only a missing rate becomes 10; an explicit 0 stays 0, and the receipt then counts no VAT
    // for the line. At 10, a gross of 11.00 contains 11 - 11 / 1.1 = 1.00 VAT.
    item.tax = r.doubleOr(QStringLiteral("tax"), 10);
    item.notes = r.optString(QStringLiteral("notes"));
    item.sides = objectEntries(r, QStringLiteral("sides"), &DueItemSide::fromJson);
    return item;
}

QJsonObject DueItem::toJson() const
{
    QJsonArray sideList;
    for (const DueItemSide &side : sides)
        sideList.append(side.toJson());
    QJsonObject json{{QStringLiteral("productId"), productId}, {QStringLiteral("productName"), productName},
                     {QStringLiteral("quantity"), quantity},   {QStringLiteral("price"), price},
                     {QStringLiteral("tax"), tax},             {QStringLiteral("sides"), sideList}};
    // Written only when present, so absent notes read back as absent and not as an empty text.
    if (notes)
        json.insert(QStringLiteral("notes"), *notes);
    return json;
}

DueSlot DueSlot::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("DueSlot"));
    DueSlot slot;
    // An absent "slot" is an empty optional, which equals no text, so it falls to the kitchen.
    slot.slot = r.optString(QStringLiteral("slot")) == QStringLiteral("bar") ? PreOrderPrintSlot::bar
                                                                             : PreOrderPrintSlot::kitchen;
    // The result is dropped, but the read still checks the kind: a number here refuses the answer.
    r.optString(QStringLiteral("printerId"));  // the printer comes from the till's settings, never from here
    slot.items = objectEntries(r, QStringLiteral("items"), &DueItem::fromJson);
    return slot;
}

QJsonObject DueSlot::toJson() const
{
    QJsonArray itemList;
    for (const DueItem &item : items)
        itemList.append(item.toJson());
    return {{QStringLiteral("slot"), preOrderPrintSlotName(slot)}, {QStringLiteral("items"), itemList}};
}

DuePreOrder DuePreOrder::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("DuePreOrder"));
    DuePreOrder order;
    // A missing "preOrder" is read as an empty object, which gives a record with an empty id
    // instead of an exception. The controller's claimReads refuses a stored claim with such an id.
    const JsonReader p(r.optObject(QStringLiteral("preOrder")).value_or(QJsonObject()), QStringLiteral("preOrder"));
    order.id = p.stringOr(QStringLiteral("id"));
    order.scheduledFor = p.optString(QStringLiteral("scheduledFor"));
    order.notes = p.optString(QStringLiteral("notes"));
    // An empty seat id must not become a SeatId, or the ticket's header line would read "Tisch "
    // with nothing after it.
    if (const auto seat = p.optString(QStringLiteral("seatId")); seat && !seat->isEmpty())
        order.seatId = SeatId::from(*seat);
    order.customerId = p.optString(QStringLiteral("customerId"));
    order.externalId = p.optString(QStringLiteral("externalId"));
    // Read from the outer object: "slots" stands beside "preOrder", not inside it.
    order.printSlots = objectEntries(r, QStringLiteral("slots"), &DueSlot::fromJson);
    return order;
}

QJsonObject DuePreOrder::toJson() const
{
    QJsonObject preOrder{{QStringLiteral("id"), id}};
    // The table points at the optionals, so *value is the optional and **value its text. Absent
    // fields get no key, while a present but empty text is written, so both states survive the
    // round trip.
    const std::pair<const char *, const std::optional<QString> *> texts[] = {
        {"scheduledFor", &scheduledFor}, {"notes", &notes}, {"customerId", &customerId}, {"externalId", &externalId}};
    for (const auto &[key, value] : texts) {
        if (*value)
            preOrder.insert(QLatin1String(key), **value);
    }
    if (seatId)
        preOrder.insert(QStringLiteral("seatId"), seatId->toServer());
    QJsonArray slotList;
    for (const DueSlot &slot : printSlots)
        slotList.append(slot.toJson());
    return {{QStringLiteral("preOrder"), preOrder}, {QStringLiteral("slots"), slotList}};
}

DueBranch DueBranch::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("DueBranch"));
    DueBranch b;
    b.id = r.stringOr(QStringLiteral("id"));
    b.name = r.stringOr(QStringLiteral("name"));
    b.address = r.stringOr(QStringLiteral("address"));
    b.zip = r.stringOr(QStringLiteral("zip"));
    b.city = r.stringOr(QStringLiteral("city"));
    // Read for the kind check alone; the values are kept nowhere and toJson does not write them.
    for (const char *unused : {"country", "mail", "url"})
        r.optString(QLatin1String(unused));
    b.phone = r.stringOr(QStringLiteral("phone"));
    b.vatNo = r.stringOr(QStringLiteral("vatNo"));
    return b;
}

QJsonObject DueBranch::toJson() const
{
    return {{QStringLiteral("id"), id},     {QStringLiteral("name"), name}, {QStringLiteral("address"), address},
            {QStringLiteral("zip"), zip},   {QStringLiteral("city"), city}, {QStringLiteral("phone"), phone},
            {QStringLiteral("vatNo"), vatNo}};
}

QString DueBranch::cityLine() const
{
    // Trimming comes before the emptiness tests, so a zip of blanks with the city "Wien" gives
    // "Wien" without a leading space.
    const QString z = zip.trimmed();
    const QString c = city.trimmed();
    if (z.isEmpty())
        return c;
    if (c.isEmpty())
        return z;
    return z + u' ' + c;
}

DueResponse DueResponse::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("DueResponse"));
    DueResponse response;
    // Both are checked for their kind and dropped; the controller goes by the branch it asked for.
    r.optString(QStringLiteral("branchId"));
    r.optDouble(QStringLiteral("leadMinutes"));
    response.disabled = r.boolOr(QStringLiteral("disabled"), false);
    // Tested on the raw value, because the reader would refuse a wrong kind: a text under "branch"
    // leaves it unset. Inside an object the strict rules apply again, so a numeric "zip" still
    // throws.
    if (json.value(QStringLiteral("branch")).isObject())
        response.branch = DueBranch::fromJson(json.value(QStringLiteral("branch")).toObject());
    // Read even when "disabled" is true, so a malformed item refuses that answer too.
    response.items = objectEntries(r, QStringLiteral("items"), &DuePreOrder::fromJson);
    return response;
}

}  // namespace velquarin
