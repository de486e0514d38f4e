#pragma once
#include <QList>
#include <QString>

#include <optional>

namespace velquarin {

// A side or modifier printed under an order line. `price` is the surcharge
// per unit; 0 prints no amount, a negative value is a reduction.
struct ReceiptSide {
    QString name;
    double price = 0.0;
};

// One printable order line, whichever screen produced it. `total` is the
// line's amount as printed (VAT included); layouts never recompute it.
// `taxRate` of at most 1 is a fraction (0.2 = 20 %), a larger value a
// percentage.
struct ReceiptItem {
    QString productName;
    double quantity = 0;  // whole units print as today, fractions as "2,5"
    double unitPrice = 0.0;
    double total = 0.0;
    std::optional<QString> notes;
    std::optional<QList<ReceiptSide>> modifiers;
    std::optional<double> taxRate;
    std::optional<double> originalTotal;
    std::optional<double> lineDiscount;
};

}  // namespace velquarin
