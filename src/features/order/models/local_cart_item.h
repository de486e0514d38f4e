#pragma once
#include "models/cart.h"
#include "models/catalog.h"
#include "services/cart/cart_line_merge.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// The order screen's working cart line. It is converted from the server's
// CartItem at every load and poll and back into one for every write.
struct LocalCartItem {
    std::optional<QString> lineId;
    QString productId;
    QString name;
    double price = 0;  // unit price, sides not included
    qint64 quantity = 0;
    std::vector<Side> sides;
    std::optional<QString> notes;
    double tax = 0;
    std::optional<qint64> printedQuantity;   // sent to kitchen or bar; absent counts as 0
    std::optional<qint64> acceptedQuantity;  // accepted by the kitchen; absent counts as 0
    QString addedAt;                         // local ISO-8601 time of the last addition
    std::optional<bool> isAutoAddedDeposit;
    std::optional<QString> triggeredByProductId;
    std::optional<QString> sourceWarehouseId;
    // Kept as read, so that no write of this till erases them.
    std::optional<std::vector<CartItemModifier>> modifiers;
    std::optional<bool> orderedViaQR;
    std::optional<QString> addedByStaffId;

    // Lines read from a server cart without a time of addition show this
    // one; it is never written back.
    static inline const QString kUnknownAddedAt = QStringLiteral("2020-01-01T00:00:00.000Z");

    // Only these four fields can change on a copy.
    LocalCartItem copyWith(std::optional<qint64> quantity = std::nullopt,
                           std::optional<qint64> printedQuantity = std::nullopt,
                           std::optional<qint64> acceptedQuantity = std::nullopt,
                           std::optional<QString> addedAt = std::nullopt) const;

    // (unit price + sides) × quantity, rounded to cents.
    double totalPrice() const;

    // A server line as the screen works on it. `catalog` gives the tax rate
    // of the product when it knows the product; otherwise the line keeps its own.
    static LocalCartItem fromServerLine(const CartItem &line, const CatalogData *catalog);
    // Every line of a server cart so, in its order.
    static std::vector<LocalCartItem> fromServerLines(const std::vector<CartItem> &lines, const CatalogData *catalog);
    // An entry of the cart a conflict answer carries. Throws JsonFormatError
    // when "productId" is missing; `now` stands in for a missing "addedAt".
    static LocalCartItem fromConflictEntry(const QJsonObject &entry, const QString &now);
    // The line as it is written to the server: every field the till read or
    // set, so another till's or the kitchen's data survives this write.
    CartItem toCartItem() const;

    bool operator==(const LocalCartItem &) const = default;
};

// A new random line id (UUID version 4, without braces).
QString newLineId();
// The current local time as ISO-8601 text without a zone.
QString localTimestamp();

// A line's sides as the merge key and the join of a booking compare them.
std::vector<SideKeyPart> sideKeyParts(const std::vector<Side> &sides);
// The merge key of a line (the same rule as the shared cart lines'
// cartLineMergeKey: a guest's QR line keeps apart from a waiter's).
QString cartLineCollapseKey(const LocalCartItem &line);
// Lines with equal keys merged into the first of them (quantities and the
// printed and accepted counters summed); the order of first occurrence stays.
std::vector<LocalCartItem> normalizeLocalCartLines(const std::vector<LocalCartItem> &lines);

// "<lineId|->:<productId>:<quantity>:<price 2 dp>:<notes>:<sorted side ids>".
// Printed/accepted quantities, tax, name and time are not part of it, so a
// change of those alone does not count as a change of the cart.
QString lineSyncToken(const std::optional<QString> &lineId, const std::optional<QString> &notes,
                      const QString &productId, qint64 quantity, QStringList sideIds, double price);
// The sorted tokens joined by "|".
QString cartItemsKey(const std::vector<LocalCartItem> &lines);
QString remoteCartItemsKey(const std::vector<CartItem> &lines);

// The first product of the catalogue with this id.
const Product *findCatalogProduct(const CatalogData *catalog, const QString &productId);

}  // namespace velquarin
