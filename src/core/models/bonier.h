#pragma once
#include "models/ids.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// The kind of a ticket-log entry; the order is the index the log screen uses.
enum class BonierAction {
    itemAdded,
    itemRemoved,
    itemQuantityChanged,
    itemSentToKitchen,
    cartCreated,
    cartCleared,
    cartTransferred,
    cartTransferredOut,
    cartTransferredIn,
    cartPaid,
};

// The wire text ("cart-paid") to the value; raises JsonFormatError
// "Unknown BonierAction: <text>" for any other text (case-sensitive).
BonierAction bonierActionFromString(const QString &text);
QString bonierActionWireText(BonierAction action);
// "BonierAction.cartPaid"
QString toString(BonierAction action);

struct BonierItemSide {
    QString id;
    double price = 0;

    static BonierItemSide fromJson(const QJsonObject &json);
    bool operator==(const BonierItemSide &) const = default;
};

struct BonierEntryItem {
    QString productId;
    QString productName;
    qint64 quantity = 0;
    double price = 0;  // unit price
    std::optional<std::vector<BonierItemSide>> sides;
    std::optional<QString> notes;

    static BonierEntryItem fromJson(const QJsonObject &json);
    bool operator==(const BonierEntryItem &) const = default;
};

// The seats of a move.
struct BonierMetadata {
    std::optional<SeatId> fromSeatId;
    std::optional<SeatId> toSeatId;

    static BonierMetadata fromJson(const QJsonObject &json);
    bool operator==(const BonierMetadata &) const = default;
};

// One entry of a seat's ticket log.
struct BonierEntry {
    QString id;
    QString cartId;
    SeatId seatId;
    QDateTime timestamp;
    QString staffName;
    BonierAction action = BonierAction::itemAdded;
    std::vector<BonierEntryItem> items;
    std::optional<BonierMetadata> metadata;

    static BonierEntry fromJson(const QJsonObject &json);
    bool operator==(const BonierEntry &) const = default;
};

}  // namespace velquarin
