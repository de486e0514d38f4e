#pragma once
// The loads that run when the checkout opens, side by side, each writing only
// its own fields: the cart (re-read briefly while the order screen's last
// save is not yet visible) or the split part from the preferences store, the
// payment methods with the preselected one, the seat record and the branch's
// quick vouchers. Cart and method loads that fail are retried while the
// screen is shown; after five failures in a row the screen says so.
#include "checkout/presentation/checkout_core.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace velquarin {

class CheckoutLoading : public QObject {
    Q_OBJECT
public:
    explicit CheckoutLoading(CheckoutCore &core, QObject *parent = nullptr);

    // Starts the four loads without waiting for them.
    void start();
    // Stops the pending retries (the screen is gone).
    void stop();
    // "Erneut versuchen": a pending retry runs at once.
    void retryNow();

    QCoro::Task<void> loadCart(int attempt = 1);
    QCoro::Task<void> loadSplitCart();
    QCoro::Task<void> loadPaymentMethods(int attempt = 1);
    QCoro::Task<void> loadSeatInfo();
    QCoro::Task<void> loadQuickVouchers();

    static constexpr int kReads = 4;  // reads of a cart that is not yet in its final state

private:
    void scheduleCart(int attempt, std::chrono::milliseconds delay);
    void scheduleMethods(int attempt, std::chrono::milliseconds delay);
    std::chrono::milliseconds retryDelay(int attempt) const;

    CheckoutCore &m_core;
    QTimer m_cartTimer;
    QTimer m_methodTimer;
    int m_nextCartAttempt = 1;
    int m_nextMethodAttempt = 1;
};

}  // namespace velquarin
