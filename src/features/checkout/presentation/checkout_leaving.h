#pragma once
// Leaving the checkout without paying: a cart the order screen put into
// "checkout" goes back to "active", then the app returns to the screen that
// opened the checkout, or to the seat's order screen. After a payment the
// way back leads to the table map; while a payment runs it is ignored.
#include "checkout/presentation/checkout_core.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class CheckoutLeaving : public QObject {
    Q_OBJECT
public:
    explicit CheckoutLeaving(CheckoutCore &core, QObject *parent = nullptr) : QObject(parent), m_core(core) {}

    // Never throws; a refused status reset is logged and the app still leaves.
    QCoro::Task<void> handleBackFromCheckout();

private:
    CheckoutCore &m_core;
};

}  // namespace velquarin
