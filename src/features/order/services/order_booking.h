#pragma once
#include "order/presentation/order_screen_core.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

class CartSync;

// The sides and note a side dialog answered.
struct SideChoice {
    std::vector<Side> sides;
    std::optional<QString> notes;
};

// Turns a chosen product into cart lines: joins an equal line or appends a
// new one, books the product's bottle deposit on a line of its own, prices
// deposit articles, and saves. Which dialog a product needs first is
// decided here; the dialogs answer through the add* operations.
class OrderBooking : public QObject {
    Q_OBJECT
public:
    OrderBooking(OrderScreenCore &core, CartSync &sync, QObject *parent = nullptr);

    enum class Dialog { None, FlexiblePrice, SideGroups, Sides, Unavailable };
    // What a tap on the product must open before anything is booked.
    // Unavailable: sides are needed but the catalogue is not loaded.
    Dialog dialogFor(const Product &product) const;
    // The sides the flat side dialog offers (catalogue order).
    std::vector<Side> offeredSides(const Product &product) const;

    static double effectivePrice(const Product &product);

    // A product without a dialog (or with the dialog's answer). Nothing for
    // a quantity of 0 or less. Save errors reach the caller; the lines have
    // changed already.
    QCoro::Task<void> addProduct(const Product &product, qint64 quantity, std::optional<SideChoice> choice = std::nullopt);
    // A free-price product: always a line of its own, named after `description`.
    QCoro::Task<void> addFlexiblePrice(const Product &product, qint64 quantity, double price, QString description);
    // Quantity and note from the keypad: with a note the product is booked
    // directly, without any other dialog.
    QCoro::Task<void> addWithNote(const Product &product, qint64 quantity, QString note);
    // The plus of a line: one unit more, and one more on its deposit line.
    QCoro::Task<void> increaseCartItem(int index);

signals:
    // A line was appended or raised; the cart list scrolls to its end.
    void lineAdded();

private:
    void joinOrAppend(const Product &product, qint64 quantity, const SideChoice &choice, bool matchSideSet);
    void addAutoDepositIfNeeded(const Product &product, qint64 quantity);
    LocalCartItem newLine(const Product &product, qint64 quantity) const;
    QCoro::Task<void> finish(const Product &product, qint64 quantity);

    OrderScreenCore &m_core;
    CartSync &m_sync;
};

}  // namespace velquarin
