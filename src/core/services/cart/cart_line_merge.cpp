#include "services/cart/cart_line_merge.h"

#include "services/cart/fnv1a_hash.h"
#include "utils/checked_math.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace velquarin {

QString cartLineCollapseKey(const QString &productId, QStringList sideIds, double price,
                            const std::optional<QString> &notes)
{
    // QString's operator< compares UTF-16 code units, no locale.
    std::sort(sideIds.begin(), sideIds.end());
    // Nearest to the exact stored double, halves away from zero; -0.0 is not negative.
    if (price == 0)
        price = 0.0;
    const QString sep = QStringLiteral("__");
    return productId + sep + sideIds.join(u',') + sep + QString::number(price, 'f', 2) + sep +
           fnv1aHashHex(notes ? QStringView(*notes) : QStringView());
}

QString cartLineCollapseKey(const CartItem &line)
{
    QStringList sideIds;
    if (line.sides) {
        sideIds.reserve(static_cast<qsizetype>(line.sides->size()));
        for (const auto &side : *line.sides)
            sideIds.append(side.id);
    }
    return cartLineCollapseKey(line.productId, std::move(sideIds), line.price, line.notes);
}

std::vector<CartItem> normalizeCartLines(const std::vector<CartItem> &lines)
{
    return collapseLines(
        lines, [](const CartItem &line) { return cartLineCollapseKey(line); },
        [](const CartItem &held, const CartItem &line) {
            return held.copyWith(saturatingAdd(held.quantity, line.quantity),
                                 saturatingAdd(held.acceptedQuantity.value_or(0), line.acceptedQuantity.value_or(0)),
                                 saturatingAdd(held.printedQuantity.value_or(0), line.printedQuantity.value_or(0)));
        });
}

}  // namespace velquarin
