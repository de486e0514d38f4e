#include "models/cart.h"

#include "utils/json_reader.h"

#include <QJsonArray>

namespace velquarin {

namespace {

template <typename T>
void putIfPresent(QJsonObject &out, const QString &key, const std::optional<T> &value)
{
    if (value)
        out.insert(key, *value);
}

template <typename T>
void putListIfPresent(QJsonObject &out, const QString &key, const std::optional<std::vector<T>> &list)
{
    if (!list)
        return;
    QJsonArray arr;
    for (const auto &entry : *list)
        arr.append(entry.toJson());
    out.insert(key, arr);
}

}  // namespace

CartItemSideSubOption CartItemSideSubOption::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CartItemSideSubOption"));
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
    putIfPresent(out, QStringLiteral("groupId"), groupId);
    putIfPresent(out, QStringLiteral("groupName"), groupName);
    putListIfPresent(out, QStringLiteral("subOptions"), subOptions);
    return out;
}

CartItem CartItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CartItem"));
    CartItem i;
    i.lineId = r.optString(QStringLiteral("lineId"));
    i.productId = r.requireString(QStringLiteral("productId"));
    i.productName = r.requireString(QStringLiteral("productName"));
    i.quantity = r.requireInt(QStringLiteral("quantity"));
    i.price = r.requireDouble(QStringLiteral("price"));
    i.tax = r.requireDouble(QStringLiteral("tax"));
    i.notes = r.optString(QStringLiteral("notes"));
    i.modifiers = r.optList<CartItemModifier>(QStringLiteral("modifiers"), &CartItemModifier::fromJson);
    i.sides = r.optList<CartItemSide>(QStringLiteral("sides"), &CartItemSide::fromJson);
    i.orderedViaQR = r.optBool(QStringLiteral("orderedViaQR"));
    i.acceptedQuantity = r.optInt(QStringLiteral("acceptedQuantity"));
    i.printedQuantity = r.optInt(QStringLiteral("printedQuantity"));
    i.addedAt = r.optString(QStringLiteral("addedAt"));
    i.addedByStaffId = r.optString(QStringLiteral("addedByStaffId"));
    i.isAutoAddedDeposit = r.optBool(QStringLiteral("isAutoAddedDeposit"));
    i.triggeredByProductId = r.optString(QStringLiteral("triggeredByProductId"));
    i.sourceWarehouseId = r.optString(QStringLiteral("sourceWarehouseId"));
    return i;
}

QJsonObject CartItem::toJson() const
{
    QJsonObject out;
    putIfPresent(out, QStringLiteral("lineId"), lineId);
    out.insert(QStringLiteral("productId"), productId);
    out.insert(QStringLiteral("productName"), productName);
    out.insert(QStringLiteral("quantity"), quantity);
    out.insert(QStringLiteral("price"), price);
    out.insert(QStringLiteral("tax"), tax);
    putIfPresent(out, QStringLiteral("notes"), notes);
    putListIfPresent(out, QStringLiteral("modifiers"), modifiers);
    putListIfPresent(out, QStringLiteral("sides"), sides);
    putIfPresent(out, QStringLiteral("orderedViaQR"), orderedViaQR);
    putIfPresent(out, QStringLiteral("acceptedQuantity"), acceptedQuantity);
    putIfPresent(out, QStringLiteral("printedQuantity"), printedQuantity);
    putIfPresent(out, QStringLiteral("addedAt"), addedAt);
    putIfPresent(out, QStringLiteral("addedByStaffId"), addedByStaffId);
    putIfPresent(out, QStringLiteral("isAutoAddedDeposit"), isAutoAddedDeposit);
    putIfPresent(out, QStringLiteral("triggeredByProductId"), triggeredByProductId);
    putIfPresent(out, QStringLiteral("sourceWarehouseId"), sourceWarehouseId);
    return out;
}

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

Cart Cart::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Cart"));
    Cart c;
    c.id = r.requireString(QStringLiteral("id"));
    c.seatId = r.requireString(QStringLiteral("seatId"));
    c.items = r.requireList<CartItem>(QStringLiteral("items"), &CartItem::fromJson);
    c.createdAt = r.requireString(QStringLiteral("createdAt"));
    c.updatedAt = r.requireString(QStringLiteral("updatedAt"));
    c.status = r.stringOr(QStringLiteral("status"), CartStatus::active);
    c.staffId = r.optString(QStringLiteral("staffId"));
    c.branchId = r.optString(QStringLiteral("branchId"));
    c.isAcceptedByKitchen = r.optBool(QStringLiteral("isAcceptedByKitchen"));
    c.acceptedByKitchenAt = r.optString(QStringLiteral("acceptedByKitchenAt"));
    c.isCompletedByKitchen = r.optBool(QStringLiteral("isCompletedByKitchen"));
    c.completedByKitchenAt = r.optString(QStringLiteral("completedByKitchenAt"));
    return c;
}

QJsonObject Cart::toJson() const
{
    QJsonArray lines;
    for (const auto &item : items)
        lines.append(item.toJson());
    QJsonObject out{
        {QStringLiteral("id"), id},
        {QStringLiteral("seatId"), seatId},
        {QStringLiteral("items"), lines},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("status"), status},
    };
    putIfPresent(out, QStringLiteral("staffId"), staffId);
    putIfPresent(out, QStringLiteral("branchId"), branchId);
    putIfPresent(out, QStringLiteral("isAcceptedByKitchen"), isAcceptedByKitchen);
    putIfPresent(out, QStringLiteral("acceptedByKitchenAt"), acceptedByKitchenAt);
    putIfPresent(out, QStringLiteral("isCompletedByKitchen"), isCompletedByKitchen);
    putIfPresent(out, QStringLiteral("completedByKitchenAt"), completedByKitchenAt);
    return out;
}

Cart Cart::copyWith(std::vector<CartItem> newItems) const
{
    Cart copy = *this;
    copy.items = std::move(newItems);
    return copy;
}

}  // namespace velquarin
