/*
 * Builds the text keys by which cart lines are matched, and folds lines with equal keys into one.
 * A CartItem goes through cartLineCollapseKey and cartLineMergeKey into normalizeCartLines, which
 * groups by the finished text. Sides are sorted before they enter a key, so the order in which
 * they were chosen does not separate equal lines. A change to the key format also changes what
 * peers match.
 */
#include "services/cart/cart_line_merge.h"

#include "services/cart/fnv1a_hash.h"
#include "utils/checked_math.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace velquarin {

namespace {

QString twoDecimals(double value)
{
    // Nearest to the exact stored double, halves away from zero; -0.0 is not negative.
    if (value == 0)
        value = 0.0;
    // A price of 2.675 is stored slightly below that value and therefore gives "2.67".
    return QString::number(value, 'f', 2);
}

// Sorted by id first, so the id part of the key and the details agree.
QStringList sideTokens(std::vector<SideKeyPart> &sides)
{
    // Sorts the caller's own vector; sameSides and the key builder pass their copies. Name and
    // price break ties so that one id chosen twice gives the same tokens in either order.
    std::sort(sides.begin(), sides.end(), [](const SideKeyPart &a, const SideKeyPart &b) {
        if (a.id != b.id)
            return a.id < b.id;  // UTF-16 code units, no locale
        if (a.name != b.name)
            return a.name < b.name;
        return a.price < b.price;
    });
    QStringList tokens;
    tokens.reserve(static_cast<qsizetype>(sides.size()));
    for (const SideKeyPart &side : sides)
        tokens.append(side.id + u'\x1f' + side.name + u'\x1f' + twoDecimals(side.price));
    return tokens;
}

}  // namespace

QString sideIdsKey(QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    return ids.join(u',');
}

// A blank line id counts as none. Without one, product p1 with sides s2 and s1 at 3.5 and no notes
// gives "legacy:p1__s1,s2__3.50__811c9dc5".
QString splitLineIdentifier(const std::optional<QString> &lineId, const QString &productId, QStringList sideIds,
                            double price, const std::optional<QString> &notes)
{
    if (lineId && !lineId->trimmed().isEmpty())
        return QStringLiteral("id:") + lineId->trimmed();
    // One arg call fills all four places at once, so a product id containing "%2" is not replaced
    // again.
    return QStringLiteral("legacy:%1__%2__%3__%4")
        .arg(productId, sideIdsKey(std::move(sideIds)), QString::number(price == 0 ? 0.0 : price, 'f', 2),
             fnv1aHashHex(notes.value_or(QString())));
}

QString splitLineIdentifier(const CartItem &line)
{
    QStringList sideIds;
    if (line.sides) {
        for (const CartItemSide &s : *line.sides)
            sideIds << s.id;
    }
    return splitLineIdentifier(line.lineId, line.productId, sideIds, line.price, line.notes);
}

QString cartLineCollapseKey(const QString &productId, std::vector<SideKeyPart> sides, double price,
                            const std::optional<QString> &notes, bool orderedViaQR)
{
    const QStringList details = sideTokens(sides);
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(sides.size()));
    for (const SideKeyPart &side : sides)
        ids.append(side.id);
    const QString sep = QStringLiteral("__");
    QString key = productId + sep + sideIdsKey(std::move(ids)) + sep + twoDecimals(price) + sep +
                  fnv1aHashHex(notes ? QStringView(*notes) : QStringView());
    if (!details.isEmpty())
        key += sep + fnv1aHashHex(details.join(u'\x1e'));
    if (orderedViaQR)
        key += sep + QStringLiteral("qr");
    return key;
}

// Prices count as equal when their two-decimal texts agree, so 1.001 matches 1.002.
bool sameSides(std::vector<SideKeyPart> a, std::vector<SideKeyPart> b)
{
    return a.size() == b.size() && sideTokens(a) == sideTokens(b);
}

// Leaves orderedViaQR at false, so a guest's line and a waiter's line can share this key;
// cartLineMergeKey is what keeps them apart.
QString cartLineCollapseKey(const CartItem &line)
{
    std::vector<SideKeyPart> sides;
    if (line.sides) {
        sides.reserve(line.sides->size());
        for (const auto &side : *line.sides)
            sides.push_back({side.id, side.name, side.price});
    }
    return cartLineCollapseKey(line.productId, std::move(sides), line.price, line.notes);
}

QString cartLineMergeKey(const CartItem &line)
{
    QString key = cartLineCollapseKey(line);
    if (line.orderedViaQR.value_or(false))
        key += QStringLiteral("__qr");
    return key;
}

std::vector<CartItem> normalizeCartLines(const std::vector<CartItem> &lines)
{
    // Sums build up pair by pair: quantities 1, 2 and 4 become 3 and then 7.
    return collapseLines(
        lines, [](const CartItem &line) { return cartLineMergeKey(line); },
        [](const CartItem &held, const CartItem &line) {
            return held.copyWith(saturatingAdd(held.quantity, line.quantity),
                                 saturatingAdd(held.acceptedQuantity.value_or(0), line.acceptedQuantity.value_or(0)),
                                 saturatingAdd(held.printedQuantity.value_or(0), line.printedQuantity.value_or(0)));
        });
}

}  // namespace velquarin
