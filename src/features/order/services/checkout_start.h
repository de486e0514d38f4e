#pragma once
// "Bezahlen" on the order screen: the way to the checkout. Queued
// cancellations print first, then the units not yet sent go to kitchen and
// bar (unless the kitchen monitor takes the orders or it is direct sale), the
// cart is saved with status "checkout", and the checkout route is pushed
// over the order screen with the saved cart's stamp.
#include "order/presentation/order_screen_core.h"

#include "models/map_data.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class CartSync;
class KitchenAndCancellations;

class CheckoutStart : public QObject {
    Q_OBJECT
public:
    CheckoutStart(OrderScreenCore &core, CartSync &sync, KitchenAndCancellations &kitchen,
                  std::function<std::optional<Seat>()> seatRecord, QObject *parent = nullptr);

    // Does nothing while a checkout is already on its way.
    QCoro::Task<void> startCheckout();

    // "/checkout/<branch>/<user>/<section>/<seat>[?expectedUpdatedAt=…]".
    QString checkoutRoute() const;

    // A ticket "Bezahlen" could not print: nothing is left to send once the
    // table is paid, the units stay owed and print when the printer answers.
    static inline const QString kUnitsKept = QStringLiteral(
        "Küchen-/Thekenbon nicht gedruckt – die Positionen bleiben offen und werden gedruckt, sobald der Drucker "
        "wieder antwortet");
    static inline const QString kNegativeTotal =
        QStringLiteral("Negative Pfandretoure bitte über Kassenausgang/Retoure buchen.");

private:
    OrderScreenCore &m_core;
    CartSync &m_sync;
    KitchenAndCancellations &m_kitchen;
    std::function<std::optional<Seat>()> m_seatRecord;
};

}  // namespace velquarin
