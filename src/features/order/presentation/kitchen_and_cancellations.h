#pragma once
// Kitchen and bar tickets and cancellations of the order screen.
//
// The screen calls these operations; the tickets themselves belong to the
// app-owned kitchen dispatcher (work that must outlive the screen). Until it
// is wired in, sendToKitchen saves with status "checkout" and leaves, and
// the pending cancellations stay queued here. The dispatcher hooks in at
// the places marked "kitchen dispatcher" below.
#include "order/presentation/order_screen_core.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class CartSync;

class KitchenAndCancellations : public QObject {
    Q_OBJECT
public:
    KitchenAndCancellations(OrderScreenCore &core, CartSync &sync, QObject *parent = nullptr);

    // "Absenden": saves with status "checkout", hands the unprinted units
    // to kitchen and bar, and returns to the table map.
    QCoro::Task<void> sendToKitchen();
    // Back to the table map, saving first when the lines changed or
    // cancellations are queued; a failed save keeps the screen open.
    QCoro::Task<void> navigateBackToMap();
    // The minus of a line: one unit less (the line goes at 1), its deposit
    // line one less too. Printed units that disappear are queued for a
    // cancellation ticket; printed and accepted counters are capped.
    QCoro::Task<void> removeFromCart(int index);

    // The lines differ from the loaded snapshot (count, or a line whose
    // partner by product and time added is missing or differs in quantity,
    // note or number of sides).
    bool hasCartChanged() const;
    // Units of the product queued for cancellation.
    qint64 pendingCancellationCount(const QString &productId) const;
    bool hasUnprintedUnits() const;

private:
    OrderScreenCore &m_core;
    CartSync &m_sync;
};

}  // namespace velquarin
