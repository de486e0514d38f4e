#pragma once
// The part of a bill paid on its own: written by the order screen into the
// preferences store under "split_cart_<branchId>_<seat>", read (and
// removed) by the checkout in split mode.
#include "models/ids.h"
#include "order/models/split_selection.h"
#include "services/cart/cart_line_merge.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

struct SplitCartRecord {
    std::optional<QString> cartId;  // the seat's server cart
    // The parts as cart lines: product, name, units, price (without sides),
    // tax, notes, printed units and sides (id, name, price; none when the
    // record gives none).
    std::vector<CartItem> items;

    // {"cartId", "items": [{"productId", "name", "price", "quantity",
    // "printedQuantity", "tax", "selectedSides": [{"id", "name", "price"}],
    // "notes"}]}, one item per pick (its part) in selection order.
    static QJsonObject write(const std::optional<QString> &cartId, const std::vector<SplitSelection::Pick> &picks);
    // The checkout's reading: an object with "cartId" and "items" (empty when
    // missing), or a bare array of items; "tax" 10 when missing. Throws
    // JsonFormatError on text that is not such a record.
    static SplitCartRecord read(const QString &text);
    bool operator==(const SplitCartRecord &) const = default;
};

QString splitCartKey(const BranchId &branch, const SeatId &seat);

}  // namespace velquarin
