#pragma once
// What the parts of the checkout share: the route's seat, the screen's
// fields, and the few ways back into the screen (is it shown, a toast).
// CheckoutScreenState owns one from the moment it is attached and
// offers it to QML as its `core`; CheckoutScreen.qml hands it to every part
// it declares (`core: checkoutState.core`), and a test builds its own to
// drive one part alone. Only the parts change the fields; each one says so
// with `changed`, and every part redraws from it.
#include "checkout/models/checkout_totals.h"
#include "checkout/models/payment_split.h"

#include "models/cart.h"
#include "models/ids.h"
#include "models/map_data.h"
#include "models/message_kind.h"
#include "models/payment_method.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace velquarin {

class ApiClient;
class CartService;
class CustomerNotifier;
class MapService;
class NfcCardService;
class PaymentProviderRegistry;
class PaymentService;
class Preferences;
class Router;
class ZvtTerminalDirectory;

// What the checkout's parts use of the app. The screen shell fills it
// (checkoutUses()); a part reaches nothing else.
struct CheckoutUses {
    Preferences &preferences;
    ApiClient &apiClient;  // the vouchers
    CartService &cartService;
    MapService &mapService;
    PaymentService &paymentService;
    CustomerNotifier &customers;
    // Looked up when a card is read: tests put in another reader meanwhile.
    std::function<NfcCardService &()> nfcCardService;
    ZvtTerminalDirectory &zvtTerminalDirectory;
    PaymentProviderRegistry &paymentProviderRegistry;
    // The owner of the objects above: null once they are gone (work that
    // runs on after the screen checks it after each wait).
    QPointer<QObject> app;
};

// The checkout's route: "/checkout/<branch>/<user>/<section>/<seat>".
struct CheckoutRoute {
    BranchId branchId;
    SeatId seatId;  // a table, "kiosk", "direct-sale", "special-…", "customer-<id>"
    bool isSplit = false;
    std::optional<QString> expectedUpdatedAt;  // the cart's stamp after the order screen's last save

    // Booked without payment: a special booking, or a deposit paid out.
    bool isSpecialOrder() const { return isDepositReturn() || seatId.kind() == SeatKind::SpecialBooking; }
    bool isDepositReturn() const { return seatId.kind() == SeatKind::DepositReturn; }
    // "/customer/<id>" for a customer's seat ("customer-<id>").
    std::optional<QString> customerId() const { return seatId.customerId(); }
};

// One line of a split part as the server's checkout names it.
struct SplitItemRef {
    QString identifier;
    qint64 count = 0;
};

// The screen's fields. The cart, the method list and the seat are replaced
// whole; the split rows are edited in place by the split editor.
struct CheckoutData {
    std::optional<PaymentMethod> selectedPaymentMethod;  // none while split mode is on
    std::optional<QString> customerId;                   // "/customer/<id>" the invoice is booked to
    bool isProcessing = false;
    QString processingStatus;
    bool cardBookingOpen = false;  // an approved card sale waits for its booking
    bool cardSaleUnclear = false;  // ... or a sale whose outcome only the terminal knows
    bool canReverseCard = false;   // no invoice can carry it: a reversal is offered
    std::optional<int> reportedCardReceipt;  // the receipt number of the approval the terminal reported
    bool canBookChargedLines = false;        // the table changed after the charge: its charged lines may be booked
    bool cardAmountUnread = false;           // the terminal named no amount: the slip's is typed to book it
    bool isLoading = true;
    bool isLoadingPaymentMethods = true;
    bool paymentComplete = false;
    std::optional<Cart> cart;
    std::optional<QString> error;  // a failed load, shown instead of the checkout
    std::vector<PaymentMethod> paymentMethods;  // all of the server's, in its order
    std::optional<std::vector<SplitItemRef>> splitItems;
    std::optional<QString> splitCartId;
    // This load of a split part: the next part may hold the very same units
    // (a second guest's beer) and is another payment, not a repeat.
    std::optional<QString> splitPart;
    std::optional<Seat> seat;

    // Vouchers.
    bool showVoucherSection = false;
    bool isValidatingVoucher = false;
    std::optional<QString> voucherError;
    std::optional<QString> voucherCode;
    double voucherAmount = 0;
    std::optional<double> voucherRemainingValue;
    std::optional<QString> voucherType;
    std::vector<QJsonObject> quickVouchers;

    // Manual discount.
    bool showDiscountSection = false;
    QString discountText;  // the field as typed; a refused text stays in it
    QString discountType = QStringLiteral("percent");
    double discountValue = 0;

    // Split payment.
    bool isSplitPayment = false;
    std::vector<PaymentSplitEntry> paymentSplits;

    // The company has customer cards switched on: the voucher section reads them.
    bool customerCardsEnabled = false;

    bool isKioskMode = false;
    bool isSpecialOrder = false;

    // The loads that keep failing: after this many failed attempts in a row
    // the screen says so (the retries go on behind it).
    int cartLoadFailures = 0;
    int methodLoadFailures = 0;
    QString lastLoadError;

    // The booked invoice once the payment is done (the success view).
    std::optional<QJsonObject> completedOrder;

    CheckoutReductions reductions() const
    {
        return CheckoutReductions{voucherAmount, voucherType, discountType, discountValue};
    }
};

// Delays of the screen; tests shorten them.
struct CheckoutTimings {
    std::chrono::milliseconds rereadStep{150};  // the re-read for a save not yet visible: × attempt
    std::chrono::milliseconds retryStep{500};   // after a failed load: × attempt (at most 5)
};

class CheckoutCore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The checkout screen makes its core")
public:
    CheckoutCore(CheckoutUses u, Router *r, CheckoutRoute rt, QObject *parent = nullptr)
        : QObject(parent), uses(std::move(u)), router(r), route(std::move(rt))
    {
    }

    static constexpr int kFailuresShown = 5;

    const CheckoutUses uses;
    Router *router;  // none in tests of a single part
    CheckoutRoute route;
    CheckoutData state;
    CheckoutTimings timings;

    std::function<bool()> isShown = [] { return true; };
    // A toast of `kind` (a warning: what the cashier typed was not taken).
    std::function<void(const QString &, MessageKind)> snack = [](auto &&...) {};
    std::function<qint64()> nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };

    CheckoutTotals totals() const { return calculateTotals(state.cart); }
    // The VAT per rate and the net after the bill's discounts.
    VatBreakdown vat() const { return calculateVat(state.cart, state.reductions()); }
    double amountDue() const { return calculateAmountDue(state.cart, state.reductions()); }
    // What the applied voucher pays of this bill (what is redeemed).
    double voucherPaid() const { return velquarin::voucherPaid(totals().grossTotal, state.reductions()); }
    bool hasLoadTrouble() const
    {
        return (state.isLoading && state.cartLoadFailures >= kFailuresShown) ||
               (state.isLoadingPaymentMethods && state.methodLoadFailures >= kFailuresShown);
    }
    // A payment can start: a chosen method, or split parts that are valid.
    bool canPay() const
    {
        return state.isSplitPayment ? areSplitPaymentsValid(true, state.paymentSplits, amountDue())
                                    : state.selectedPaymentMethod.has_value();
    }
signals:
    // Any field changed.
    void changed();
};

}  // namespace velquarin
