#pragma once
#include "models/ids.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// The station a pre-order ticket goes to. Its text form ("kitchen", "bar")
// is used in work keys, log lines and the mark-printed body.
enum class PreOrderPrintSlot { kitchen, bar };
QString preOrderPrintSlotName(PreOrderPrintSlot slot);

// Records of GET /api/pos/pre-orders/due. Reading is strict: a key that is
// read must hold its stated kind or be absent or null, otherwise the whole
// answer is refused with JsonFormatError (the poll fails and is tried
// again). Two exceptions keep a partly odd answer usable: "branch" counts as
// absent unless it is an object, and list entries that are not objects are
// skipped.

struct DueItemSide {
    QString id;
    QString name;
    double price = 0;

    static DueItemSide fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

struct DueItem {
    QString productId;  // required
    QString productName;
    qint64 quantity = 1;  // a fractional number is cut toward zero
    double price = 0;     // unit price in euros, without sides
    double tax = 10;      // VAT rate in percent
    std::optional<QString> notes;
    std::vector<DueItemSide> sides;

    static DueItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

struct DueSlot {
    PreOrderPrintSlot slot = PreOrderPrintSlot::kitchen;  // only the exact text "bar" selects the bar
    std::vector<DueItem> items;

    static DueSlot fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// The pre-order itself ("preOrder") and its print slots.
struct DuePreOrder {
    QString id;  // exactly as the server gives it; may be empty
    std::optional<QString> scheduledFor;
    std::optional<QString> notes;
    std::optional<SeatId> seatId;  // none when absent or empty
    std::optional<QString> customerId;
    std::optional<QString> externalId;
    std::vector<DueSlot> printSlots;  // "slots" (a Qt keyword in C++)

    static DuePreOrder fromJson(const QJsonObject &json);
    // The answer's form ({"preOrder", "slots"}), read back by fromJson (a
    // claim the till keeps until its ticket is out).
    QJsonObject toJson() const;
};

// The branch header of the customer receipt.
struct DueBranch {
    QString id;
    QString name;
    QString address;
    QString zip;
    QString city;
    QString phone;
    QString vatNo;

    static DueBranch fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // "<zip> <city>", trimmed; either alone when the other is empty.
    QString cityLine() const;
};

struct DueResponse {
    bool disabled = false;               // auto print switched off for the branch
    std::optional<DueBranch> branch;     // absent: no customer receipts
    std::vector<DuePreOrder> items;      // in answer order

    static DueResponse fromJson(const QJsonObject &json);
};

}  // namespace velquarin
