/*
 * Reads a seat's open order from the server's JSON, writes it back and computes what a line bills.
 * Cart::fromJson builds the lines through CartItem::fromJson, which in turn builds modifiers,
 * sides and the sides' sub-options; toJson follows the same nesting on the way out. Amounts are
 * checked against a bound twice while reading, first for each line and then for the sum over the
 * cart, both from maxLineAmount. That figure is only a ceiling for the check, while lineGross
 * gives the amount billed. The copyWith methods return changed copies and leave the original as it
 * is.
 */
#include "models/cart.h"

#include "utils/json_reader.h"

#include <QJsonArray>

#include <cmath>
#include <cstdlib>

namespace velquarin {

CartItemSideSubOption CartItemSideSubOption::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CartItemSideSubOption"));
    // The braces fill the struct by position, so this order must match the member order in the
    // header. Swapping id and name would still compile, as both are QString. Braced values are
    // evaluated left to right, so id is read first.
    return {r.requireString(QStringLiteral("id")), r.requireString(QStringLiteral("name")),
            r.requireDouble(QStringLiteral("price"))};
}

QJsonObject CartItemSideSubOption::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("price"), price}};
}

CartItemModifier CartItemModifier::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CartItemModifier"));
    // The type comes after the price because the struct declares it last; the values are assigned
    // by position.
    return {r.requireString(QStringLiteral("id")), r.requireString(QStringLiteral("name")),
            r.requireDouble(QStringLiteral("price")), r.requireString(QStringLiteral("type"))};
}

QJsonObject CartItemModifier::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), price},
            {QStringLiteral("type"), type}};
}

CartItemSide CartItemSide::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CartItemSide"));
    CartItemSide s;
    s.id = r.requireString(QStringLiteral("id"));
    s.name = r.requireString(QStringLiteral("name"));
    s.price = r.requireDouble(QStringLiteral("price"));
    s.groupId = r.optString(QStringLiteral("groupId"));
    s.groupName = r.optString(QStringLiteral("groupName"));
    s.subOptions = r.optList<CartItemSideSubOption>(QStringLiteral("subOptions"), &CartItemSideSubOption::fromJson);
    return s;
}

QJsonObject CartItemSide::toJson() const
{
    QJsonObject out{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("price"), price}};
    // The three optional fields are left out when absent, so a side read without a group is
    // written without one.
    insertIfPresent(out, QStringLiteral("groupId"), groupId);
    insertIfPresent(out, QStringLiteral("groupName"), groupName);
    insertIfPresent(out, QStringLiteral("subOptions"), subOptions);
    return out;
}

namespace {
// Gives the largest magnitude a line could reach: every price counts by its absolute value, and
// modifiers and sub-options count too, which lineGross leaves out. With a price of 10, one side at
// -2 and a quantity of -3 it gives (10 + 2) × 3 = 36, while lineGross gives (10 - 2) × -3 = -24.
// Anything that lineGross starts to add must be added here as well, or the bound no longer covers
// it.
double maxLineAmount(const CartItem &line)
{
    double unit = std::fabs(line.price);
    // value_or returns a vector by value, which the range-for keeps alive until the loop ends. An
    // absent list becomes an empty one and adds nothing.
    for (const CartItemModifier &m : line.modifiers.value_or(std::vector<CartItemModifier>{}))
        unit += std::fabs(m.price);
    for (const CartItemSide &side : line.sides.value_or(std::vector<CartItemSide>{})) {
        unit += std::fabs(side.price);
        for (const CartItemSideSubOption &o : side.subOptions.value_or(std::vector<CartItemSideSubOption>{}))
            unit += std::fabs(o.price);
    }
    // The product is formed in double, so a high price times a high quantity can't overflow an
    // integer.
    return unit * static_cast<double>(std::abs(line.quantity));
}
}  // namespace

CartItem CartItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CartItem"));
    CartItem i;
    i.lineId = r.optString(QStringLiteral("lineId"));
    i.productId = r.requireString(QStringLiteral("productId"));
    i.productName = r.requireString(QStringLiteral("productName"));
    i.quantity = r.requireUnits(QStringLiteral("quantity"));
    i.price = r.requireDouble(QStringLiteral("price"));
    i.tax = r.requireDouble(QStringLiteral("tax"));
    i.notes = r.optString(QStringLiteral("notes"));
    i.modifiers = r.optList<CartItemModifier>(QStringLiteral("modifiers"), &CartItemModifier::fromJson);
    i.sides = r.optList<CartItemSide>(QStringLiteral("sides"), &CartItemSide::fromJson);
    i.orderedViaQR = r.optBool(QStringLiteral("orderedViaQR"));
    // The accepted and printed counts stay optional: a missing count is kept apart from a count of
    // 0, and toJson writes only the latter.
    i.acceptedQuantity = r.optUnits(QStringLiteral("acceptedQuantity"));
    i.printedQuantity = r.optUnits(QStringLiteral("printedQuantity"));
    i.addedAt = r.optString(QStringLiteral("addedAt"));
    i.addedByStaffId = r.optString(QStringLiteral("addedByStaffId"));
    i.isAutoAddedDeposit = r.optBool(QStringLiteral("isAutoAddedDeposit"));
    i.triggeredByProductId = r.optString(QStringLiteral("triggeredByProductId"));
    i.sourceWarehouseId = r.optString(QStringLiteral("sourceWarehouseId"));
    // What the line may come to, sides and their options at their full price
    // and every sign adding up, holds to the amounts' bound: a sum of lines
    // is then a sum of bounded amounts, never one of unbounded products.
    r.bounded(QStringLiteral("price × quantity"), maxLineAmount(i));
    return i;
}

QJsonObject CartItem::toJson() const
{
    QJsonObject out;
    insertIfPresent(out, QStringLiteral("lineId"), lineId);
    out.insert(QStringLiteral("productId"), productId);
    out.insert(QStringLiteral("productName"), productName);
    out.insert(QStringLiteral("quantity"), quantity);
    out.insert(QStringLiteral("price"), price);
    out.insert(QStringLiteral("tax"), tax);
    insertIfPresent(out, QStringLiteral("notes"), notes);
    insertIfPresent(out, QStringLiteral("modifiers"), modifiers);
    insertIfPresent(out, QStringLiteral("sides"), sides);
    insertIfPresent(out, QStringLiteral("orderedViaQR"), orderedViaQR);
    insertIfPresent(out, QStringLiteral("acceptedQuantity"), acceptedQuantity);
    insertIfPresent(out, QStringLiteral("printedQuantity"), printedQuantity);
    insertIfPresent(out, QStringLiteral("addedAt"), addedAt);
    insertIfPresent(out, QStringLiteral("addedByStaffId"), addedByStaffId);
    insertIfPresent(out, QStringLiteral("isAutoAddedDeposit"), isAutoAddedDeposit);
    insertIfPresent(out, QStringLiteral("triggeredByProductId"), triggeredByProductId);
    insertIfPresent(out, QStringLiteral("sourceWarehouseId"), sourceWarehouseId);
    return out;
}

// An empty argument means "keep", so this method can set an accepted or printed count to 0 but
// can't make it absent again. On a line with quantity 2 and accepted 1, copyWith(5) gives quantity
// 5 and still accepted 1. The bound checked in fromJson is not checked again for the new quantity.
CartItem CartItem::copyWith(std::optional<qint64> newQuantity, std::optional<qint64> newAccepted,
                            std::optional<qint64> newPrinted) const
{
    CartItem copy = *this;
    if (newQuantity)
        copy.quantity = *newQuantity;
    if (newAccepted)
        copy.acceptedQuantity = newAccepted;
    if (newPrinted)
        copy.printedQuantity = newPrinted;
    return copy;
}

// Signs are kept here, so a negative price or quantity lowers the total. A price of 8.50 with
// sides at 1.50 and 2.00 makes a unit of 12.00, and three units bill 36.00. The result is not
// rounded.
double lineGross(const CartItem &line)
{
    double unit = line.price;
    for (const CartItemSide &side : line.sides.value_or(std::vector<CartItemSide>{}))
        unit += side.price;
    return unit * static_cast<double>(line.quantity);
}

Cart Cart::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Cart"));
    Cart c;
    c.id = r.requireString(QStringLiteral("id"));
    c.seatId = SeatId::from(r.requireString(QStringLiteral("seatId")));
    c.items = r.requireList<CartItem>(QStringLiteral("items"), &CartItem::fromJson);
    // Each line has passed its own bound by now, but many lines together could still exceed it, so
    // the sum is checked too. Because the amounts are magnitudes, lines can't cancel out: one at
    // +50 and one at -50 bill 0 but count as 100 here.
    double billed = 0;
    for (const CartItem &line : c.items)
        billed += maxLineAmount(line);
    r.bounded(QStringLiteral("items"), billed);
    c.createdAt = r.requireString(QStringLiteral("createdAt"));
    c.updatedAt = r.requireString(QStringLiteral("updatedAt"));
    // A cart sent without a status is read as an open one, the same default the struct has.
    c.status = r.stringOr(QStringLiteral("status"), CartStatus::active);
    c.staffId = r.optString(QStringLiteral("staffId"));
    if (const auto branch = r.optString(QStringLiteral("branchId")))
        c.branchId = BranchId::from(*branch);
    c.isAcceptedByKitchen = r.optBool(QStringLiteral("isAcceptedByKitchen"));
    c.acceptedByKitchenAt = r.optString(QStringLiteral("acceptedByKitchenAt"));
    c.isCompletedByKitchen = r.optBool(QStringLiteral("isCompletedByKitchen"));
    c.completedByKitchenAt = r.optString(QStringLiteral("completedByKitchenAt"));
    // The object may be missing, which leaves paidBefore at 0. Once it is there, its amount is
    // required and must keep to the bound as well.
    if (const auto paid = r.optObject(QStringLiteral("paidBefore"))) {
        const JsonReader pr(*paid, QStringLiteral("paidBefore"));
        c.paidBefore = pr.bounded(QStringLiteral("amount"), pr.requireDouble(QStringLiteral("amount")));
    }
    return c;
}

QJsonObject Cart::toJson() const
{
    const QJsonArray lines = toJsonArray(items);
    QJsonObject out{
        {QStringLiteral("id"), id},
        {QStringLiteral("seatId"), seatId.toServer()},
        {QStringLiteral("items"), lines},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("status"), status},
    };
    insertIfPresent(out, QStringLiteral("staffId"), staffId);
    // The branch is not a plain value: it has to go through toServer to get its path form, so it
    // is inserted by hand.
    if (branchId)
        out.insert(QStringLiteral("branchId"), branchId->toServer());
    insertIfPresent(out, QStringLiteral("isAcceptedByKitchen"), isAcceptedByKitchen);
    insertIfPresent(out, QStringLiteral("acceptedByKitchenAt"), acceptedByKitchenAt);
    insertIfPresent(out, QStringLiteral("isCompletedByKitchen"), isCompletedByKitchen);
    insertIfPresent(out, QStringLiteral("completedByKitchenAt"), completedByKitchenAt);
    // Zero stands for "nothing paid yet" and is not written; reading a cart without the key gives
    // 0 again. A cart that arrived with an amount of 0 is therefore written without the object.
    if (paidBefore != 0)
        out.insert(QStringLiteral("paidBefore"), QJsonObject{{QStringLiteral("amount"), paidBefore}});
    return out;
}

// Only the lines change. The copy keeps updatedAt, so it still carries the version stamp of the
// cart it was made from, and it keeps the status even if the new list is empty. The sum of the new
// lines is not checked against the bound here.
Cart Cart::copyWith(std::vector<CartItem> newItems) const
{
    Cart copy = *this;
    // The list was taken by value, so it can be moved into the copy without copying the lines a
    // second time.
    copy.items = std::move(newItems);
    return copy;
}

}  // namespace velquarin
