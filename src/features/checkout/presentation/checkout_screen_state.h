#pragma once
// The checkout of one seat, or of one split part the order screen prepared.
//
// A thin shell: the route (branch, seat), which view shows, the pay action
// with its tip dialog, and the way back. It owns the screen's CheckoutCore
// (offered to QML as `core`) and the work that is not a panel of its own:
//   CheckoutLoading      cart / split part, payment methods, seat, quick vouchers
//   CheckoutProgressView  the processing and success views the payment drives
//   CheckoutLeaving      the way back without paying
// The panels are parts CheckoutScreen.qml declares over that core, each
// handed to its own view only:
//   CheckoutBillPart            the bill (ReceiptPreview, header amount, success view)
//   CheckoutPaymentMethodsPart  the method chips
//   CheckoutSplitPart           the split payment editor
//   CheckoutVouchersPart        the voucher section and the "Gutschein" chip
//   CheckoutDiscountPart        the discount panel and the "Rabatt" chip
//   CheckoutCustomerPart        the customer button and its dialogs
//   CheckoutPaymentStatusPart   the processing card's status and open card sale,
//                               the booked invoice of the success view
// (checkout_totals works out the figures, pure.)
#include "checkout/presentation/checkout_core.h"
#include "checkout/presentation/checkout_leaving.h"
#include "checkout/presentation/checkout_loading.h"
#include "checkout/presentation/checkout_progress_view.h"

#include "screen/screen_state.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velquarin {

class AppContext;
class AppScope;
class CheckoutPaymentAdapter;
struct PaymentFlowUses;

// The app's services a checkout's parts use, and those of the payment flow.
CheckoutUses checkoutUses(AppContext &app);
PaymentFlowUses paymentFlowUses(AppScope &scope);

class CheckoutScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The route, handed in by the view before the screen starts.
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY routeChanged)
    Q_PROPERTY(QString seatId READ seatId WRITE setSeatId NOTIFY routeChanged)
    Q_PROPERTY(bool isSplit READ isSplit WRITE setIsSplit NOTIFY routeChanged)
    Q_PROPERTY(QString expectedUpdatedAt READ expectedUpdatedAt WRITE setExpectedUpdatedAt NOTIFY routeChanged)
    // What the parts share; none until the screen is attached.
    Q_PROPERTY(velquarin::CheckoutCore *core READ corePointer NOTIFY coreChanged)

    Q_PROPERTY(View view READ view NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString troubleText READ troubleText NOTIFY stateChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY stateChanged)
    // The question before a reversal at the terminal; empty when none is asked.
    Q_PROPERTY(QString reversalQuestion READ reversalQuestion NOTIFY stateChanged)
    Q_PROPERTY(bool isSpecialOrder READ isSpecialOrder NOTIFY routeChanged)
    Q_PROPERTY(bool isDepositReturn READ isDepositReturn NOTIFY routeChanged)

    // The action buttons.
    Q_PROPERTY(bool canPay READ canPay NOTIFY stateChanged)
    Q_PROPERTY(bool canCompleteSpecial READ canCompleteSpecial NOTIFY stateChanged)
public:
    // What the screen shows: its loads, their lasting failure (Trouble), the
    // error, a payment under way, the checkout itself, or the paid bill.
    enum class View { Loading, Trouble, Error, Processing, Checkout, Success };
    Q_ENUM(View)

    explicit CheckoutScreenState(QObject *parent = nullptr);
    ~CheckoutScreenState() override;

    QString branchId() const { return m_route.branchId.toRoute(); }
    QString seatId() const { return m_route.seatId.toRoute(); }
    bool isSplit() const { return m_route.isSplit; }
    QString expectedUpdatedAt() const { return m_route.expectedUpdatedAt.value_or(QString()); }
    void setBranchId(const QString &id);
    void setSeatId(const QString &id);
    void setIsSplit(bool split);
    void setExpectedUpdatedAt(const QString &stamp);
    CheckoutCore *corePointer() const { return m_core.get(); }

    View view() const;
    QString errorText() const;
    QString troubleText() const;
    bool isProcessing() const { return m_core && m_core->state.isProcessing; }
    // What the processing card shows (CheckoutPaymentStatusPart offers it to QML).
    QString processingStatus() const { return m_core ? m_core->state.processingStatus : QString(); }
    bool cardBookingOpen() const { return m_core && m_core->state.cardBookingOpen; }
    bool cardSaleUnclear() const { return m_core && m_core->state.cardSaleUnclear; }
    bool canReverseCard() const { return m_core && m_core->state.canReverseCard; }
    bool canBookChargedLines() const { return m_core && m_core->state.canBookChargedLines; }
    QString cardReceiptNumber() const
    {
        return m_core && m_core->state.reportedCardReceipt ? QString::number(*m_core->state.reportedCardReceipt) : QString();
    }
    bool cardAmountUnread() const { return m_core && m_core->state.cardAmountUnread; }
    QString reversalQuestion() const { return m_reversalQuestion; }
    bool isSpecialOrder() const { return m_route.isSpecialOrder(); }
    bool isDepositReturn() const { return m_route.isDepositReturn(); }
    bool canPay() const { return m_core && m_core->canPay(); }
    bool canCompleteSpecial() const;

    // The screen's name: the seat's, "Direktverkauf" or "Kasse".
    QString title() const;
    bool isKioskMode() const { return m_core && m_core->state.isKioskMode; }

    // ---- actions ----
    // The action buttons and the "Senden" choices.
    Q_INVOKABLE void processPayment(const QString &receiptMode);
    Q_INVOKABLE void processSpecialOrder(bool printReceipt);
    // An open card sale: "Erneut buchen" (a sale of unknown outcome with
    // the receipt number read off the terminal, and the slip's amount where
    // the terminal named none), or the reversal at the terminal, which asks
    // first: confirmReversal() sends it.
    Q_INVOKABLE void rebookCardPayment(const QString &receiptNumber = {}, const QString &slipAmount = {});
    Q_INVOKABLE void reverseCardPayment(const QString &receiptNumber = {});
    Q_INVOKABLE void confirmReversal();
    Q_INVOKABLE void cancelReversal();
    Q_INVOKABLE void markCardNotCharged();
    // "Belastete Positionen buchen": the table changed after the charge;
    // the charged lines are booked, the rest stays on the table.
    Q_INVOKABLE void bookChargedLines();
    // Back arrow and "Zurück".
    Q_INVOKABLE void back();
    // "Erneut versuchen" while the loads keep failing.
    Q_INVOKABLE void retryLoad();

    // The tip dialog: the tip, 0 for none, nothing when cancelled. The view
    // answers with answerTip.
    QCoro::Task<std::optional<double>> showTipDialog(double amount);
    Q_INVOKABLE void answerTip(const QVariant &tip);
    bool isTipDialogOpen() const { return m_tipOpen; }

    // ---- what the shell owns ----
    CheckoutCore &core() { return *m_core; }
    CheckoutLoading &loading() { return *m_loading; }
    CheckoutProgressView &progressView() { return *m_flow; }
    CheckoutLeaving &leaving() { return *m_leaving; }
    QCoro::Task<void> handleBackFromCheckout() { return m_leaving->handleBackFromCheckout(); }

    // Tests shorten the delays before the screen is attached.
    void setTimings(CheckoutTimings timings) { m_timings = timings; }

signals:
    void routeChanged();
    void coreChanged();
    void stateChanged();
    // The view opens the tip dialog for this amount.
    void tipDialogRequested(double amount);
    void tipAnswered(const QVariant &tip);

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    void startWhenRouteKnown();

    CheckoutRoute m_route;
    CheckoutTimings m_timings;
    bool m_started = false;
    bool m_tipOpen = false;
    QVariant m_tipAnswer;  // the last answer of the tip dialog
    bool m_openSaleLooked = false;
    QString m_reversalQuestion;
    std::optional<int> m_reversalReceipt;
    std::unique_ptr<CheckoutCore> m_core;
    std::unique_ptr<CheckoutLoading> m_loading;
    std::unique_ptr<CheckoutProgressView> m_flow;
    std::unique_ptr<CheckoutPaymentAdapter> m_payment;  // what the payment reads and drives
    std::unique_ptr<CheckoutLeaving> m_leaving;
};

}  // namespace velquarin
