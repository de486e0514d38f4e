#pragma once
#include "checkout/models/payment_split.h"
#include "models/cart.h"
#include "models/checkout_request.h"
#include "models/ids.h"
#include "models/payment_method.h"

#include <QJsonArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velquarin {

class AuthNotifier;
class DeviceLockAfterCheckoutNotifier;
class PaymentController;
class PaymentProviderRegistry;
class PaymentService;
class Router;
class ScreenState;
class Toasts;
class ZvtTerminalDirectory;
struct BookingJob;
struct MapData;
using MapDataRef = std::shared_ptr<const MapData>;
struct StaffMember;
template <typename T>
class AsyncValue;

// What the payment flow uses of the app; the checkout shell fills it
// (paymentFlowUses()).
struct PaymentFlowUses {
    Router &router;
    Toasts &toasts;
    PaymentController &paymentController;
    PaymentProviderRegistry &paymentProviderRegistry;
    ZvtTerminalDirectory &zvtTerminalDirectory;
    PaymentService &paymentService;
    AuthNotifier &authNotifier;
    AsyncValue<std::optional<StaffMember>> &currentStaff;
    DeviceLockAfterCheckoutNotifier &lockAfterCheckout;
    std::function<AsyncValue<MapDataRef> &(const BranchId &branch)> mapData;
};

// The checkout's state at the moment a payment starts, with its figures.
struct CheckoutSnapshot {
    BranchId branchId;
    SeatId seatId;
    bool isSplit = false;  // opened as a split part of the order screen
    std::optional<Cart> cart;
    std::optional<QString> seatName;
    bool kioskMode = false;
    std::vector<PaymentMethod> paymentMethods;
    std::optional<PaymentMethod> selectedMethod;
    bool splitMode = false;
    std::vector<PaymentSplitEntry> splits;
    bool splitsValid = false;
    QJsonArray splitItems;
    std::optional<QString> splitCartId;
    std::optional<QString> splitPart;  // this load of a split part
    std::optional<QString> customerId;
    std::optional<QString> voucherCode;
    double voucherAmount = 0;
    std::optional<QString> voucherType;
    QString discountType = QStringLiteral("percent");
    double discountValue = 0;
    double grossTotal = 0;
    double amountDue = 0;
};

// What the payment flow needs of the checkout screen. The flow checks that
// the screen is still shown before every use after a wait.
class PaymentScreen {
public:
    virtual ~PaymentScreen() = default;
    virtual CheckoutSnapshot paymentSnapshot() const = 0;
    virtual bool isProcessing() const = 0;
    virtual void setProcessing(bool processing) = 0;
    virtual void setProcessingStatus(const QString &status) = 0;
    // Busy off, the success view on (for this invoice), the status line cleared.
    virtual void showPaymentComplete(const QJsonObject &invoice) = 0;
    // The selected method as the server has it now (no redraw needed).
    virtual void replaceSelectedMethod(const PaymentMethod &method) = 0;
    // The tip dialog: the tip, 0 when declined, none when closed.
    virtual QCoro::Task<std::optional<double>> askTip(double amountDue) = 0;
    // A card sale approved at the terminal whose booking is open: the
    // processing view offers "Erneut buchen" and the reversal.
    virtual void setCardBookingOpen(bool open) { (void)open; }
    virtual bool isCardBookingOpen() const { return false; }
    // What the hold view offers: a sale of unknown outcome is booked with
    // the terminal's receipt number, reversed or marked as not charged; a
    // reversal only where no invoice can carry the charge.
    // `reportedReceipt`: the receipt number of the approval the terminal
    // reported, offered for the booking with the terminal's data.
    // `chargedLines`: the table changed after the charge, and its charged
    // lines may be booked alone. `amountUnread`: the terminal named no
    // amount, so the booking takes the amount typed off the slip.
    virtual void setCardSaleChoices(bool unclear, bool canReverse, std::optional<int> reportedReceipt = std::nullopt,
                                    bool chargedLines = false, bool amountUnread = false)
    {
        (void)unclear;
        (void)canReverse;
        (void)reportedReceipt;
        (void)chargedLines;
        (void)amountUnread;
    }
};

// The cart a checkout books: the split part's cart, else the loaded one.
std::optional<QString> bookedCartId(const CheckoutSnapshot &s);

// The pay action of the checkout in one receipt mode ("print", "qr",
// "a4-print", "email", "sms", "whatsapp"): checks, tip, and the booking by
// the app's payment controller; then the QR page, or the success view and
// the way back. A start while a payment runs is ignored. Never throws.
QCoro::Task<void> processPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app, QString receiptMode);

// "Erneut buchen": books the checkout's open card sale again (its key and
// the terminal's data; no new sale); a sale of unknown outcome with the
// receipt number read off the terminal, and the amount read off its slip
// (`slipCents`) where the terminal named none. Never throws.
QCoro::Task<void> rebookCardPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app,
                                    std::optional<int> receiptNumber = std::nullopt,
                                    std::optional<qint64> slipCents = std::nullopt);
// Reverses the checkout's open card sale at its terminal; the checkout is
// then ready again with nothing charged or booked. Never throws.
QCoro::Task<void> reverseCardPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app,
                                     std::optional<int> receiptNumber = std::nullopt);
// "Belastete Positionen buchen": the open card sale of a table changed since
// the charge books the lines the terminal charged; the rest stays on the
// table. Never throws.
QCoro::Task<void> bookChargedCardLines(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app);
// The terminal shows the sale of unknown outcome charged nothing: the
// checkout is ready again.
void markCardSaleNotCharged(PaymentScreen *payment, const PaymentFlowUses &app);
// The hold view of `payment` leaves for the success view once the server
// confirms its booking, whoever sent it (a resend at sign-in, another tap).
void followBookingsElsewhere(ScreenState *screen, PaymentScreen *payment, const PaymentFlowUses &app);

// A special booking (nothing paid); a deposit return can print its receipt
// and open the drawer. Never throws.
QCoro::Task<void> processSpecialOrder(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app,
                                      bool printReceipt = false);

// The way out after a booked checkout, 1 s later (2 s for a split part) and
// only while the screen is shown: back to the seat's order screen, to the
// staff choice when the till locks after a checkout, else to the table map.
void redirectAfterCheckout(ScreenState *screen, const PaymentFlowUses &app, const BranchId &branchId, const SeatId &seatId,
                           bool isSplit, bool backToOrder);

// The manual discount and percentage voucher as the booking sends them.
std::optional<ManualDiscount> manualDiscountForCheckout(const CheckoutSnapshot &s);
std::optional<QString> percentageVoucherCodeForCheckout(const CheckoutSnapshot &s);

}  // namespace velquarin
