/*
 * Turns the picked parts of a bill into a JSON record and reads such a record back as cart lines.
 * Writing goes through Pick::part, so the record holds the chosen units and not the full line. The
 * key names are the contract between write and read and have to change together. Reading gives a
 * complete record or throws.
 */
#include "order/models/split_cart_record.h"

#include "services/cart/cart_line_merge.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace velquarin {

// Line id, accepted units, modifiers and a side's group name are not written, so lines read back
// lack them.
QJsonObject SplitCartRecord::write(const std::optional<QString> &cartId, const std::vector<SplitSelection::Pick> &picks)
{
    QJsonArray items;
    for (const auto &pick : picks) {
        const CartItem part = pick.part();
        QJsonArray sides;
        // Absent sides are written as an empty list, so each written item has "selectedSides".
        for (const CartItemSide &s : part.sides.value_or(std::vector<CartItemSide>{}))
            sides.append(QJsonObject{{QStringLiteral("id"), s.id},
                                     {QStringLiteral("name"), s.name},
                                     {QStringLiteral("price"), s.price}});
        items.append(QJsonObject{
            {QStringLiteral("productId"), part.productId},
            {QStringLiteral("name"), part.productName},
            {QStringLiteral("price"), part.price},
            {QStringLiteral("quantity"), part.quantity},
            {QStringLiteral("printedQuantity"), part.printedQuantity.value_or(0)},
            {QStringLiteral("tax"), part.tax},
            {QStringLiteral("selectedSides"), sides},
            {QStringLiteral("notes"), part.notes ? QJsonValue(*part.notes) : QJsonValue()},
        });
    }
    // A missing cart id is written as an explicit null, as missing notes are, so the key is
    // present in each record.
    return {{QStringLiteral("cartId"), cartId ? QJsonValue(*cartId) : QJsonValue()}, {QStringLiteral("items"), items}};
}

SplitCartRecord SplitCartRecord::read(const QString &text)
{
    QJsonParseError error;
    // The parser takes UTF-8 bytes. Empty text is a parse error as well and ends in the exception
    // below.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonFormatError(QStringLiteral("Split-Daten: ") + error.errorString());
    SplitCartRecord record;
    QJsonArray items;
    // A bare array has no place for a cart id, so cartId stays empty in that case.
    if (doc.isArray()) {
        items = doc.array();
    } else if (doc.isObject()) {
        const JsonReader r(doc.object(), QStringLiteral("Split-Daten"));
        record.cartId = r.optString(QStringLiteral("cartId"));
        items = r.optArray(QStringLiteral("items")).value_or(QJsonArray());
    } else {
        throw JsonFormatError(QStringLiteral("Split-Daten: kein Objekt und keine Liste"));
    }
    // One bad item fails the whole record instead of being skipped, since a part with an item
    // missing would come to a lower amount.
    for (const QJsonValue &value : items) {
        if (!value.isObject())
            throw JsonFormatError(QStringLiteral("Split-Daten: Position ist kein Objekt"));
        const JsonReader r(value.toObject(), QStringLiteral("Split-Position"));
        CartItem item;
        item.productId = r.requireString(QStringLiteral("productId"));
        item.productName = r.requireString(QStringLiteral("name"));
        item.quantity = r.requireQuantity(QStringLiteral("quantity"));
        item.price = r.requireDouble(QStringLiteral("price"));
        item.tax = r.optDouble(QStringLiteral("tax")).value_or(10);
        item.notes = r.optString(QStringLiteral("notes"));
        item.printedQuantity = r.optQuantity(QStringLiteral("printedQuantity"));
        // Without "selectedSides" the sides stay absent, while an empty list gives a present but
        // empty one; the record's equality tells the two apart.
        if (const auto sides = r.optArray(QStringLiteral("selectedSides"))) {
            std::vector<CartItemSide> out;
            for (const QJsonValue &s : *sides) {
                if (!s.isObject())
                    throw JsonFormatError(QStringLiteral("Split-Daten: Beilage ist kein Objekt"));
                const JsonReader sr(s.toObject(), QStringLiteral("Beilage"));
                CartItemSide side;
                side.id = sr.requireString(QStringLiteral("id"));
                side.name = sr.requireString(QStringLiteral("name"));
                side.price = sr.requireDouble(QStringLiteral("price"));
                out.push_back(std::move(side));
            }
            item.sides = std::move(out);
        }
        record.items.push_back(std::move(item));
    }
    return record;
}

// Writer and reader must both build the key from the same branch and seat, or the record is not
// found. The two-argument arg fills both places in one pass, so a "%2" inside the branch's text
// would not be replaced.
QString splitCartKey(const BranchId &branch, const SeatId &seat)
{
    return QStringLiteral("split_cart_%1_%2").arg(branch.toPrefKey(), seat.toPrefKey());
}


}  // namespace velquarin
