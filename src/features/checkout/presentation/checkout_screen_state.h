#pragma once
// The checkout of one seat, or of one split part the order screen prepared.
//
// One QML-facing state made of parts by concern, each in files of its own
// and testable alone over a CheckoutCore:
//   CheckoutLoading      cart / split part, payment methods, seat, quick vouchers
//   checkout_totals      net, gross, tax per rate, discount, amount due (pure)
//   CheckoutSplit        the split payment editor
//   CheckoutPaymentFlow  the payment the action buttons start
//   CheckoutLeaving      the way back without paying
//   CheckoutVouchers     the voucher section (code, quick vouchers, cards)
// The discount and customer fields live in the core; their panels are
// placeholders for now.
#include "checkout/presentation/checkout_core.h"
#include "checkout/presentation/checkout_leaving.h"
#include "checkout/presentation/checkout_loading.h"
#include "checkout/presentation/checkout_payment_flow.h"
#include "checkout/presentation/checkout_split.h"
#include "checkout/presentation/checkout_vouchers.h"

#include "screen/screen_state.h"

#include <QCoro/QCoroTask>
#include <QVariantList>

#include <memory>
#include <optional>

namespace velquarin {

struct CheckoutLineRow;
template <typename Row, typename Key>
class DiffingListModel;

class CheckoutPaymentAdapter;

class CheckoutScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The route, handed in by the view before the screen starts.
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY routeChanged)
    Q_PROPERTY(QString seatId READ seatId WRITE setSeatId NOTIFY routeChanged)
    Q_PROPERTY(bool isSplit READ isSplit WRITE setIsSplit NOTIFY routeChanged)
    Q_PROPERTY(QString expectedUpdatedAt READ expectedUpdatedAt WRITE setExpectedUpdatedAt NOTIFY routeChanged)

    // "loading", "trouble" (the loads keep failing), "error", "processing",
    // "checkout" or "success".
    Q_PROPERTY(QString view READ view NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString troubleText READ troubleText NOTIFY stateChanged)
    Q_PROPERTY(QString processingStatus READ processingStatus NOTIFY stateChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY stateChanged)
    Q_PROPERTY(bool cardBookingOpen READ cardBookingOpen NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(bool isSpecialOrder READ isSpecialOrder NOTIFY routeChanged)
    Q_PROPERTY(bool isDepositReturn READ isDepositReturn NOTIFY routeChanged)
    Q_PROPERTY(bool isKioskMode READ isKioskMode NOTIFY stateChanged)
    Q_PROPERTY(QString customerId READ customerId NOTIFY stateChanged)

    // The bill.
    Q_PROPERTY(QObject *lines READ linesModel CONSTANT)
    Q_PROPERTY(bool hasLines READ hasLines NOTIFY stateChanged)
    Q_PROPERTY(QString grossTotalText READ grossTotalText NOTIFY stateChanged)
    Q_PROPERTY(QString netTotalText READ netTotalText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList taxLines READ taxLines NOTIFY stateChanged)
    Q_PROPERTY(QString voucherAmountText READ voucherAmountText NOTIFY stateChanged)
    Q_PROPERTY(QString discountAmountText READ discountAmountText NOTIFY stateChanged)
    Q_PROPERTY(double amountDue READ amountDue NOTIFY stateChanged)
    Q_PROPERTY(QString amountDueText READ amountDueText NOTIFY stateChanged)

    // Payment methods and the chips.
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethodList NOTIFY stateChanged)
    Q_PROPERTY(QString selectedPaymentMethodId READ selectedPaymentMethodId NOTIFY stateChanged)
    Q_PROPERTY(bool voucherChipSelected READ voucherChipSelected NOTIFY stateChanged)
    Q_PROPERTY(bool discountChipSelected READ discountChipSelected NOTIFY stateChanged)
    Q_PROPERTY(bool showVoucherSection READ showVoucherSection NOTIFY stateChanged)
    Q_PROPERTY(bool showDiscountSection READ showDiscountSection NOTIFY stateChanged)
    Q_PROPERTY(QVariantList quickVouchers READ quickVoucherList NOTIFY stateChanged)
    // The voucher section (none until the screen is attached).
    Q_PROPERTY(QObject *vouchers READ vouchersObject NOTIFY stateChanged)

    // Split payment.
    Q_PROPERTY(bool splitPayment READ splitPayment WRITE setSplitPayment NOTIFY stateChanged)
    Q_PROPERTY(QObject *splitParts READ splitPartsModel CONSTANT)
    Q_PROPERTY(int splitPartCount READ splitPartCount NOTIFY stateChanged)
    Q_PROPERTY(QVariantList splitMethodChoices READ splitMethodChoices NOTIFY stateChanged)
    Q_PROPERTY(QString splitRemainingText READ splitRemainingText NOTIFY stateChanged)
    Q_PROPERTY(bool splitRemainingZero READ splitRemainingZero NOTIFY stateChanged)
    Q_PROPERTY(bool splitValid READ splitValid NOTIFY stateChanged)

    // The action buttons.
    Q_PROPERTY(bool canPay READ canPay NOTIFY stateChanged)
    Q_PROPERTY(bool canCompleteSpecial READ canCompleteSpecial NOTIFY stateChanged)

    // After the payment.
    Q_PROPERTY(QString invoiceNumber READ invoiceNumber NOTIFY stateChanged)
    Q_PROPERTY(QString paidTotalText READ paidTotalText NOTIFY stateChanged)
public:
    explicit CheckoutScreenState(QObject *parent = nullptr);
    ~CheckoutScreenState() override;

    QString branchId() const { return m_route.branchId; }
    QString seatId() const { return m_route.seatId; }
    bool isSplit() const { return m_route.isSplit; }
    QString expectedUpdatedAt() const { return m_route.expectedUpdatedAt.value_or(QString()); }
    void setBranchId(const QString &id);
    void setSeatId(const QString &id);
    void setIsSplit(bool split);
    void setExpectedUpdatedAt(const QString &stamp);

    QString view() const;
    QString errorText() const;
    QString troubleText() const;
    QString processingStatus() const { return m_core ? m_core->state.processingStatus : QString(); }
    bool isProcessing() const { return m_core && m_core->state.isProcessing; }
    bool cardBookingOpen() const { return m_core && m_core->state.cardBookingOpen; }
    QString title() const;
    bool isSpecialOrder() const { return m_route.isSpecialOrder(); }
    bool isDepositReturn() const { return m_route.isDepositReturn(); }
    bool isKioskMode() const { return m_core && m_core->state.isKioskMode; }
    QString customerId() const;

    QObject *linesModel() const;
    bool hasLines() const;
    QString grossTotalText() const;
    QString netTotalText() const;
    QVariantList taxLines() const;
    QString voucherAmountText() const;
    QString discountAmountText() const;
    double amountDue() const { return m_core ? m_core->amountDue() : 0; }
    QString amountDueText() const;

    QVariantList paymentMethodList() const;
    QString selectedPaymentMethodId() const;
    bool voucherChipSelected() const;
    bool discountChipSelected() const;
    bool showVoucherSection() const { return m_core && m_core->state.showVoucherSection; }
    bool showDiscountSection() const { return m_core && m_core->state.showDiscountSection; }
    QVariantList quickVoucherList() const;
    QObject *vouchersObject() const { return m_vouchers.get(); }

    bool splitPayment() const { return m_core && m_core->state.isSplitPayment; }
    void setSplitPayment(bool on);
    QObject *splitPartsModel() const { return m_split.get(); }
    int splitPartCount() const { return m_split->rowCount(); }
    QVariantList splitMethodChoices() const;
    QString splitRemainingText() const;
    bool splitRemainingZero() const;
    bool splitValid() const { return m_split && m_split->isValid(); }

    bool canPay() const;
    bool canCompleteSpecial() const;

    QString invoiceNumber() const;
    QString paidTotalText() const;

    // ---- actions ----
    Q_INVOKABLE void selectPaymentMethod(const QString &id);
    Q_INVOKABLE void tapVoucherChip();
    Q_INVOKABLE void tapDiscountChip();
    Q_INVOKABLE void clearVoucher();
    Q_INVOKABLE void clearDiscount();
    Q_INVOKABLE void addSplitPart();
    Q_INVOKABLE void removeSplitPart(int row);
    Q_INVOKABLE void setSplitMethod(int row, const QString &methodId);
    Q_INVOKABLE void setSplitAmountText(int row, const QString &text);
    Q_INVOKABLE void setSplitHalf(int row);
    // The action buttons and the "Senden" choices.
    Q_INVOKABLE void processPayment(const QString &receiptMode);
    Q_INVOKABLE void processSpecialOrder(bool printReceipt);
    // An approved card sale whose booking failed: "Erneut buchen", or the
    // reversal at the terminal.
    Q_INVOKABLE void rebookCardPayment();
    Q_INVOKABLE void reverseCardPayment();
    // Back arrow and "Zurück".
    Q_INVOKABLE void back();
    // "Erneut versuchen" while the loads keep failing.
    Q_INVOKABLE void retryLoad();

    // The tip dialog: the tip, 0 for none, nothing when cancelled. The view
    // answers with answerTip.
    QCoro::Task<std::optional<double>> showTipDialog(double amount);
    Q_INVOKABLE void answerTip(const QVariant &tip);
    bool isTipDialogOpen() const { return m_tipOpen; }

    // "€12,50".
    Q_INVOKABLE static QString formatCurrency(double amount);
    // The icon of a payment method (by its icon key, else its kind).
    static QString paymentIcon(const PaymentMethod &method);

    // ---- the parts ----
    CheckoutCore &core() { return *m_core; }
    CheckoutLoading &loading() { return *m_loading; }
    CheckoutSplit &split() { return *m_split; }
    CheckoutPaymentFlow &paymentFlow() { return *m_flow; }
    CheckoutLeaving &leaving() { return *m_leaving; }
    CheckoutVouchers &vouchers() { return *m_vouchers; }
    QCoro::Task<void> handleBackFromCheckout() { return m_leaving->handleBackFromCheckout(); }

    // Tests shorten the delays before the screen is attached.
    void setTimings(CheckoutTimings timings) { m_timings = timings; }

signals:
    void routeChanged();
    void stateChanged();
    // The view opens the tip dialog for this amount.
    void tipDialogRequested(double amount);
    void tipAnswered(const QVariant &tip);
    void snackShown(const QString &text, bool error);

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    void startWhenRouteKnown();
    void refreshLines();
    void showSnack(const QString &text, bool error);

    CheckoutRoute m_route;
    CheckoutTimings m_timings;
    bool m_started = false;
    bool m_tipOpen = false;
    std::unique_ptr<CheckoutCore> m_core;
    std::unique_ptr<CheckoutLoading> m_loading;
    std::unique_ptr<CheckoutSplit> m_split;
    std::unique_ptr<CheckoutPaymentFlow> m_flow;
    std::unique_ptr<CheckoutPaymentAdapter> m_payment;  // what the payment reads and drives
    std::unique_ptr<CheckoutLeaving> m_leaving;
    std::unique_ptr<CheckoutVouchers> m_vouchers;
    std::unique_ptr<DiffingListModel<CheckoutLineRow, QString>> m_lines;
};

}  // namespace velquarin
