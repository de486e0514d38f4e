#pragma once
#include "models/ids.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// Status values the till writes on a cart.
namespace CartStatus {
inline constexpr QLatin1String active{"active"};        // an open cart (the default)
inline constexpr QLatin1String checkout{"checkout"};    // sent, waiting for payment
inline constexpr QLatin1String completed{"completed"};  // saved with no lines left
}  // namespace CartStatus

// Records of the server's open order of one seat. Reading is strict: a
// required key that is missing, null or of another kind throws
// JsonFormatError and fails the whole record. Writing leaves absent optional
// fields out; an empty list that was read stays an empty list on write.
// (QJsonObject orders keys by name; key order carries no meaning in JSON.)

struct CartItemSideSubOption {
    QString id;
    QString name;
    double price = 0;

    static CartItemSideSubOption fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const CartItemSideSubOption &) const = default;
};

struct CartItemModifier {
    QString id;
    QString name;
    double price = 0;
    QString type;

    static CartItemModifier fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const CartItemModifier &) const = default;
};

// A side chosen on a line; its price is added to the line's unit price for
// every unit of the line.
struct CartItemSide {
    QString id;
    QString name;
    double price = 0;
    std::optional<QString> groupId;
    std::optional<QString> groupName;
    std::optional<std::vector<CartItemSideSubOption>> subOptions;

    static CartItemSide fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const CartItemSide &) const = default;
};

// One line of a cart. `price` is the unit price in euros, tax included,
// without the sides; `tax` the rate in percent.
struct CartItem {
    std::optional<QString> lineId;
    QString productId;
    QString productName;
    qint64 quantity = 0;
    double price = 0;
    double tax = 0;
    std::optional<QString> notes;
    std::optional<std::vector<CartItemModifier>> modifiers;
    std::optional<std::vector<CartItemSide>> sides;
    std::optional<bool> orderedViaQR;
    std::optional<qint64> acceptedQuantity;  // done by the kitchen
    std::optional<qint64> printedQuantity;   // already sent to kitchen or bar
    std::optional<QString> addedAt;
    std::optional<QString> addedByStaffId;
    std::optional<bool> isAutoAddedDeposit;
    std::optional<QString> triggeredByProductId;
    std::optional<QString> sourceWarehouseId;

    static CartItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // A given argument replaces its field; an absent one keeps the old value.
    CartItem copyWith(std::optional<qint64> quantity = std::nullopt,
                      std::optional<qint64> acceptedQuantity = std::nullopt,
                      std::optional<qint64> printedQuantity = std::nullopt) const;
    bool operator==(const CartItem &) const = default;
};

// What a line bills, and what the back office books for it: its unit price
// with its sides' prices, times its quantity. A side's price already holds
// the surcharges of the options chosen under it; the options' own prices
// and the line's modifiers are not counted again.
double lineGross(const CartItem &line);

// The server-side open order of one seat. `updatedAt` is the version stamp
// a writer sends back as "expectedUpdatedAt".
struct Cart {
    QString id;
    SeatId seatId;  // written "/seat/<id>"
    std::vector<CartItem> items;
    QString createdAt;
    QString updatedAt;
    QString status = CartStatus::active;
    std::optional<QString> staffId;
    std::optional<BranchId> branchId;  // written "/branch/<id>"
    std::optional<bool> isAcceptedByKitchen;
    std::optional<QString> acceptedByKitchenAt;
    std::optional<bool> isCompletedByKitchen;
    std::optional<QString> completedByKitchenAt;
    // What was paid already of the bill ("paidBefore"."amount", without a
    // tip): a correction reopened the table owing only what a refused
    // voucher was to pay. The whole bill's booking carries it as paid.
    double paidBefore = 0;

    static Cart fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    Cart copyWith(std::vector<CartItem> newItems) const;
    bool operator==(const Cart &) const = default;
};

}  // namespace velquarin
