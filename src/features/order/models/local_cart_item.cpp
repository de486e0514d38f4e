/*
 * Converts cart lines between the server's form, the entries of a conflict answer and the order
 * screen's own form, and builds the text keys by which lines and whole carts are compared. Lines
 * come in through fromServerLine or fromConflictEntry and leave through toCartItem. Two keys must
 * not be confused: the collapse key leaves out line id and quantity and decides which lines merge,
 * while the sync token holds both and shows whether a cart changed. Nothing here keeps state
 * between calls, and the catalogue is a borrowed pointer that may be null.
 */
#include "order/models/local_cart_item.h"

#include "services/cart/cart_line_merge.h"
#include "utils/checked_math.h"
#include "utils/json_reader.h"
#include "utils/money.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace velquarin {

// An empty argument means "keep the held value", so a counter can be set to 0 this way but not
// made absent again.
LocalCartItem LocalCartItem::copyWith(std::optional<qint64> newQuantity, std::optional<qint64> newPrinted,
                                      std::optional<qint64> newAccepted, std::optional<QString> newAddedAt) const
{
    LocalCartItem copy = *this;
    if (newQuantity)
        copy.quantity = *newQuantity;
    if (newPrinted)
        copy.printedQuantity = newPrinted;
    if (newAccepted)
        copy.acceptedQuantity = newAccepted;
    if (newAddedAt)
        copy.addedAt = std::move(*newAddedAt);
    return copy;
}

double LocalCartItem::totalPrice() const
{
    // Rounding comes once, after the multiplication, so no rounding error is multiplied by the
    // quantity: 1.25 with a side of 0.50 and 3 units gives 1.75 × 3 = 5.25.
    double unit = price;
    for (const auto &side : sides)
        unit += side.price;
    return roundMoney(unit * static_cast<double>(quantity));
}

std::vector<LocalCartItem> LocalCartItem::fromServerLines(const std::vector<CartItem> &lines, const CatalogData *catalog)
{
    std::vector<LocalCartItem> out;
    out.reserve(lines.size());
    for (const CartItem &line : lines)
        out.push_back(fromServerLine(line, catalog));
    return out;
}

LocalCartItem LocalCartItem::fromServerLine(const CartItem &line, const CatalogData *catalog)
{
    LocalCartItem item;
    item.lineId = line.lineId;
    item.productId = line.productId;
    item.name = line.productName;
    item.price = line.price;
    item.quantity = line.quantity;
    // Absent sides and an empty list both end as an empty vector here; toCartItem then writes an
    // empty list for either.
    if (line.sides) {
        item.sides.reserve(line.sides->size());
        for (const auto &s : *line.sides) {
            Side side;
            side.id = s.id;
            side.name = s.name;
            side.price = s.price;
            side.groupName = s.groupName;
            side.tax = 10;
            item.sides.push_back(std::move(side));
        }
    }
    item.notes = line.notes;
    // The catalogue's rate wins even when the line carries one of its own. The line's rate is used
    // when there is no catalogue or the product is not in it.
    const Product *product = findCatalogProduct(catalog, line.productId);
    item.tax = product ? product->tax : line.tax;
    item.printedQuantity = line.printedQuantity;
    item.acceptedQuantity = line.acceptedQuantity;
    // The placeholder doubles as a marker: toCartItem compares against it and leaves the time
    // absent, so loading and writing a line does not invent a time for it.
    item.addedAt = line.addedAt.value_or(kUnknownAddedAt);
    item.sourceWarehouseId = line.sourceWarehouseId;
    item.isAutoAddedDeposit = line.isAutoAddedDeposit;
    item.triggeredByProductId = line.triggeredByProductId;
    item.modifiers = line.modifiers;
    item.orderedViaQR = line.orderedViaQR;
    item.addedByStaffId = line.addedByStaffId;
    return item;
}

namespace {

// Loose reading of the conflict answer: only productId (and a side's id) is
// required, every other key falls back to its default; a number beyond the
// amounts' bound fails the entry like any malformed record.
double numberOr(const QJsonObject &o, QLatin1String key, double fallback)
{
    // isDouble holds for whole JSON numbers too, so 4 is read as a price, while the text "4" is no
    // number and gives the fallback.
    return o.value(key).isDouble() ? JsonReader(o, QStringLiteral("Position")).requireDouble(key) : fallback;
}

std::optional<QString> textOrNone(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<bool> flagOrNone(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

// A number cut to its whole part, or none when the key holds no number; a
// number out of range fails the entry like any malformed record.
std::optional<qint64> wholeOrNone(const QJsonObject &o, QLatin1String key)
{
    return o.value(key).isDouble() ? JsonReader(o, QStringLiteral("Position")).optTruncated<qint64>(key) : std::nullopt;
}

// Units below 0 are no cart's: the whole answer is unreadable, never taken
// over (and never written back, nor owed to a station as STORNO).
std::optional<qint64> unitsOrNone(const QJsonObject &o, QLatin1String key)
{
    // The sign is checked after the cut to the whole part, so -0.5 becomes 0 and passes, while
    // -1.5 becomes -1 and throws.
    const std::optional<qint64> units = wholeOrNone(o, key);
    if (units && *units < 0)
        throw JsonFormatError(QStringLiteral("Position: \"%1\" ist negativ").arg(key));
    return units;
}

// Throws when the key is missing or holds something other than text; an empty text counts as
// present and is returned.
QString requiredText(const QJsonObject &o, QLatin1String key, const char *what)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw JsonFormatError(QStringLiteral("%1: \"%2\" fehlt").arg(QLatin1String(what), key));
    return v.toString();
}

}  // namespace

// Either a whole line is returned or the exception leaves the method; no half-read line gets out.
// A wrong type in an optional text or flag is treated like a missing key, whereas a negative unit
// count throws.
LocalCartItem LocalCartItem::fromConflictEntry(const QJsonObject &entry, const QString &now)
{
    LocalCartItem item;
    item.lineId = textOrNone(entry, QLatin1String("lineId"));
    item.productId = requiredText(entry, QLatin1String("productId"), "Position");
    // "productName" goes before "name". An empty "productName" is still text and therefore wins;
    // with neither key the name is empty.
    item.name = textOrNone(entry, QLatin1String("productName"))
                    .value_or(textOrNone(entry, QLatin1String("name")).value_or(QString()));
    // A missing quantity counts as one unit. The printed and accepted counters below stay absent
    // instead, which later sums read as 0.
    item.quantity = unitsOrNone(entry, QLatin1String("quantity")).value_or(1);
    item.price = numberOr(entry, QLatin1String("price"), 0);
    item.tax = numberOr(entry, QLatin1String("tax"), 10);
    item.notes = textOrNone(entry, QLatin1String("notes"));
    item.printedQuantity = unitsOrNone(entry, QLatin1String("printedQuantity"));
    item.acceptedQuantity = unitsOrNone(entry, QLatin1String("acceptedQuantity"));
    item.sourceWarehouseId = textOrNone(entry, QLatin1String("sourceWarehouseId"));
    item.addedAt = textOrNone(entry, QLatin1String("addedAt")).value_or(now);
    item.isAutoAddedDeposit = flagOrNone(entry, QLatin1String("isAutoAddedDeposit"));
    item.triggeredByProductId = textOrNone(entry, QLatin1String("triggeredByProductId"));
    item.orderedViaQR = flagOrNone(entry, QLatin1String("orderedViaQR"));
    item.addedByStaffId = textOrNone(entry, QLatin1String("addedByStaffId"));
    // Without an array the modifiers stay absent, while an empty array is kept as an empty list,
    // so the two remain distinct when toCartItem copies them. Elements that are no objects are
    // skipped.
    if (const QJsonValue m = entry.value(QLatin1String("modifiers")); m.isArray()) {
        std::vector<CartItemModifier> modifiers;
        for (const QJsonValue &v : m.toArray()) {
            if (v.isObject())
                modifiers.push_back(CartItemModifier::fromJson(v.toObject()));
        }
        item.modifiers = std::move(modifiers);
    }
    // toArray gives an empty array for a missing or differently typed value, so the line then
    // simply has no sides. An element that is no object is skipped, but an object without a text
    // "id" fails the whole entry.
    for (const QJsonValue &v : entry.value(QLatin1String("sides")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject s = v.toObject();
        Side side;
        side.id = requiredText(s, QLatin1String("id"), "Beilage");
        side.name = textOrNone(s, QLatin1String("name")).value_or(QString());
        side.price = numberOr(s, QLatin1String("price"), 0);
        side.groupName = textOrNone(s, QLatin1String("groupName"));
        side.tax = 10;
        item.sides.push_back(std::move(side));
    }
    return item;
}

CartItem LocalCartItem::toCartItem() const
{
    CartItem line;
    line.lineId = lineId;
    line.productId = productId;
    line.productName = name;
    line.quantity = quantity;
    line.price = price;
    line.tax = tax;
    line.notes = notes;
    std::vector<CartItemSide> out;
    out.reserve(sides.size());
    // A side's tax is not passed on here; it exists on the local line alone.
    for (const auto &s : sides)
        out.push_back(CartItemSide{s.id, s.name, s.price, std::nullopt, s.groupName, std::nullopt});
    line.sides = std::move(out);  // always written, also empty
    line.printedQuantity = printedQuantity;
    line.acceptedQuantity = acceptedQuantity;
    if (addedAt != kUnknownAddedAt)
        line.addedAt = addedAt;
    line.sourceWarehouseId = sourceWarehouseId;
    line.isAutoAddedDeposit = isAutoAddedDeposit;
    line.triggeredByProductId = triggeredByProductId;
    line.modifiers = modifiers;
    line.orderedViaQR = orderedViaQR;
    line.addedByStaffId = addedByStaffId;
    return line;
}

QString newLineId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString localTimestamp() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs); }

namespace {
// A template because local lines hold Side and server lines CartItemSide; all it needs is an id on
// each element.
template <typename Sides>
QStringList idsOf(const Sides &sides)
{
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(sides.size()));
    for (const auto &s : sides)
        ids.append(s.id);
    return ids;
}
}  // namespace

// Group name and tax are left out, so sides that differ in those alone give equal parts. The order
// of the sides is kept as it is.
std::vector<SideKeyPart> sideKeyParts(const std::vector<Side> &sides)
{
    std::vector<SideKeyPart> parts;
    parts.reserve(sides.size());
    for (const Side &side : sides)
        parts.push_back({side.id, side.name, side.price});
    return parts;
}

QString cartLineCollapseKey(const LocalCartItem &line)
{
    // An absent QR flag counts as false, so a line without the flag and one that says false can
    // still merge.
    return cartLineCollapseKey(line.productId, sideKeyParts(line.sides), line.price, line.notes,
                               line.orderedViaQR.value_or(false));
}

std::vector<LocalCartItem> normalizeLocalCartLines(const std::vector<LocalCartItem> &lines)
{
    return collapseLines(
        lines, [](const LocalCartItem &line) { return cartLineCollapseKey(line); },
        [](const LocalCartItem &held, const LocalCartItem &line) {
            // copyWith on the held line keeps its line id, name, tax and time of addition; those
            // of the merged line are dropped. For example 2 units with 1 printed and 3 units with
            // no counter become 5 units with 1 printed, and an accepted counter absent on both
            // becomes 0.
            return held.copyWith(saturatingAdd(held.quantity, line.quantity),
                                 saturatingAdd(held.printedQuantity.value_or(0), line.printedQuantity.value_or(0)),
                                 saturatingAdd(held.acceptedQuantity.value_or(0), line.acceptedQuantity.value_or(0)));
        });
}

QString lineSyncToken(const std::optional<QString> &lineId, const std::optional<QString> &notes,
                      const QString &productId, qint64 quantity, QStringList sideIds, double price)
{
    // An absent and an empty line id both become "-", so they do not count as different.
    const QString id = lineId && !lineId->isEmpty() ? *lineId : QStringLiteral("-");
    // For no id, product "p1", 2 units at 3.5 and no notes the token starts "-:p1:2:3.50::",
    // followed by the side ids. Negative zero equals 0 and is replaced by plain 0.0, so both zeros
    // give the same text. Absent and empty notes give the same token.
    return id + u':' + productId + u':' + QString::number(quantity) + u':' +
           QString::number(price == 0 ? 0.0 : price, 'f', 2) + u':' + notes.value_or(QString()) + u':' +
           sideIdsKey(std::move(sideIds));
}

namespace {
QString joinSorted(QStringList tokens)
{
    // Sorting makes the key independent of the order of the lines, so a reordered cart is not a
    // changed one. Equal tokens are all kept: a line held twice differs from the same line held
    // once.
    std::sort(tokens.begin(), tokens.end());
    return tokens.join(u'|');
}
}  // namespace

// Comparable with remoteCartItemsKey because both build their tokens with lineSyncToken; a change
// to the fields used here must be made there too.
QString cartItemsKey(const std::vector<LocalCartItem> &lines)
{
    QStringList tokens;
    tokens.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto &l : lines)
        tokens.append(lineSyncToken(l.lineId, l.notes, l.productId, l.quantity, idsOf(l.sides), l.price));
    return joinSorted(std::move(tokens));
}

QString remoteCartItemsKey(const std::vector<CartItem> &lines)
{
    QStringList tokens;
    tokens.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto &l : lines) {
        // Absent sides count as an empty list, just as fromServerLine converts them, so a line
        // just loaded has the same token on both sides.
        tokens.append(lineSyncToken(l.lineId, l.notes, l.productId, l.quantity,
                                    l.sides ? idsOf(*l.sides) : QStringList(), l.price));
    }
    return joinSorted(std::move(tokens));
}

// The result points into the catalogue's own product list and holds only as long as that list
// lives unchanged. Null means no catalogue or no such product, so callers must check it.
const Product *findCatalogProduct(const CatalogData *catalog, const QString &productId)
{
    if (!catalog)
        return nullptr;
    for (const auto &p : catalog->products) {
        if (p.id == productId)
            return &p;
    }
    return nullptr;
}

}  // namespace velquarin
