/*
 * Turns the JSON of a seat's ticket log into typed entries and maps the action kinds between their
 * enum values and their texts. BonierEntry::fromJson is the outermost step: it reads the entry's
 * own fields, hands each element of "items" to BonierEntryItem and the optional "metadata" object
 * to BonierMetadata, and items pass their sides on to BonierItemSide. The action text goes through
 * one constant table, which the two functions writing text out also use. Several keys are read
 * only so that their form is checked, and their values are dropped.
 */
#include "models/bonier.h"

#include "utils/json_reader.h"

#include <array>

namespace velquarin {

namespace {
struct ActionName {
    BonierAction action;
    const char *wire;
    const char *name;
};
// Row order must equal the declaration order of BonierAction, because the two text functions below
// use the enum value as the row index. For example, cartPaid is the tenth enumerator, value 9, and
// so picks row 9, "cart-paid". A new action needs its row at the same position and a larger array
// size.
constexpr std::array<ActionName, 10> kActions{{
    {BonierAction::itemAdded, "item-added", "itemAdded"},
    {BonierAction::itemRemoved, "item-removed", "itemRemoved"},
    {BonierAction::itemQuantityChanged, "item-quantity-changed", "itemQuantityChanged"},
    {BonierAction::itemSentToKitchen, "item-sent-to-kitchen", "itemSentToKitchen"},
    {BonierAction::cartCreated, "cart-created", "cartCreated"},
    {BonierAction::cartCleared, "cart-cleared", "cartCleared"},
    {BonierAction::cartTransferred, "cart-transferred", "cartTransferred"},
    {BonierAction::cartTransferredOut, "cart-transferred-out", "cartTransferredOut"},
    {BonierAction::cartTransferredIn, "cart-transferred-in", "cartTransferredIn"},
    {BonierAction::cartPaid, "cart-paid", "cartPaid"},
}};
}  // namespace

BonierAction bonierActionFromString(const QString &text)
{
    // The search compares texts and not positions, so this direction works in whatever order the
    // rows stand.
    for (const auto &a : kActions) {
        if (text == QLatin1String(a.wire))
            return a.action;
    }
    throw JsonFormatError(QStringLiteral("Unknown BonierAction: ") + text);
}

QString bonierActionWireText(BonierAction action)
{
    // There is no range check: the value must be one of the declared enumerators, or the index
    // leaves the table.
    return QLatin1String(kActions[static_cast<size_t>(action)].wire);
}

QString toString(BonierAction action)
{
    return QStringLiteral("BonierAction.") + QLatin1String(kActions[static_cast<size_t>(action)].name);
}

BonierItemSide BonierItemSide::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("BonierItemSide"));
    BonierItemSide s;
    s.id = r.requireString(QStringLiteral("id"));
    r.requireString(QStringLiteral("name"));  // required, not kept
    s.price = r.requireDouble(QStringLiteral("price"));
    return s;
}

BonierEntryItem BonierEntryItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("BonierEntryItem"));
    BonierEntryItem i;
    i.productId = r.requireString(QStringLiteral("productId"));
    i.productName = r.requireString(QStringLiteral("productName"));
    i.quantity = r.requireQuantity(QStringLiteral("quantity"));
    i.price = r.requireDouble(QStringLiteral("price"));
    i.sides = r.optList<BonierItemSide>(QStringLiteral("sides"), &BonierItemSide::fromJson);
    i.notes = r.optString(QStringLiteral("notes"));
    return i;
}

BonierMetadata BonierMetadata::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("BonierMetadata"));
    BonierMetadata m;
    // SeatId::from runs only when there is a text, so a move without this seat keeps the field
    // empty instead of holding an id made from nothing.
    if (const auto from = r.optString(QStringLiteral("fromSeatId")))
        m.fromSeatId = SeatId::from(*from);
    if (const auto to = r.optString(QStringLiteral("toSeatId")))
        m.toSeatId = SeatId::from(*to);
    r.optInt(QStringLiteral("previousQuantity"));  // checked, not kept
    r.optInt(QStringLiteral("newQuantity"));
    r.optBool(QStringLiteral("printedToKitchen"));
    r.optBool(QStringLiteral("printedToBar"));
    return m;
}

BonierEntry BonierEntry::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("BonierEntry"));
    BonierEntry e;
    e.id = r.requireString(QStringLiteral("id"));
    e.cartId = r.requireString(QStringLiteral("cartId"));
    e.seatId = SeatId::from(r.requireString(QStringLiteral("seatId")));
    const QString stamp = r.requireString(QStringLiteral("timestamp"));
    e.timestamp = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    // QDateTime::fromString reports a text it can't parse through an invalid value, not an
    // exception, so the check has to follow here. The original text goes into the message.
    if (!e.timestamp.isValid())
        r.fail(QStringLiteral("timestamp"), QStringLiteral("is not an ISO-8601 time: ") + stamp);
    r.requireString(QStringLiteral("staffId"));  // required, not kept
    e.staffName = r.requireString(QStringLiteral("staffName"));
    e.action = bonierActionFromString(r.requireString(QStringLiteral("action")));
    e.items = r.requireList<BonierEntryItem>(QStringLiteral("items"), &BonierEntryItem::fromJson);
    // Without the object the field stays nullopt, which compares unequal to a BonierMetadata whose
    // two seats are both empty.
    if (const auto meta = r.optObject(QStringLiteral("metadata")))
        e.metadata = BonierMetadata::fromJson(*meta);
    return e;
}

}  // namespace velquarin
