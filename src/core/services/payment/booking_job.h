#pragma once
#include "models/cart.h"
#include "models/checkout_request.h"
#include "models/ids.h"
#include "services/payment/checkout_receipt.h"
#include "services/terminal/payment_terminal.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// What one checkout hands the payment controller (the job), what comes of it
// (the outcome) and the run that carries it out.

namespace velquarin {

// A card sale the controller runs on a terminal before the booking.
struct CardSale {
    QString providerId;   // a registry id ("zvt", ...) or a branch terminal's id
    QString displayName;  // the provider's
    std::shared_ptr<PaymentTerminalProvider> provider;
    PaymentRequest request;
    double dialogTip = 0;  // the tip chosen at the checkout, in the request's amount
    // The approved sale's receipt number, for a reversal at the terminal.
    std::optional<int> receiptNumber;
    // Where the till reached the terminal ("host:port"; empty for a
    // provider without one): with the terminal ID it reports, what tells
    // one terminal from another, whatever a setting calls it.
    QString terminalAddress;
};

// One checkout handed to the payment controller: the booking request and
// what the steps after the booking need of the checkout screen, copied, so
// the screen may close at any moment.
struct BookingJob {
    enum class Kind {
        Payment,        // the direct booking: voucher, drawer, tickets, receipt by mode
        SpecialBooking  // nothing paid; a deposit return may print and open the drawer
    };
    Kind kind = Kind::Payment;
    CheckoutRequest request;  // its idempotency key is the controller's
    BranchId branchId;
    SeatId seatId;
    // "print", "qr", "a4-print", or a channel of the digital receipt. For a
    // special booking "print" prints the deposit-return receipt.
    QString receiptMode;
    std::optional<Cart> cart;  // as the checkout loaded it
    // A part of a table's bill, one per load of it: once booked, it does not
    // stand for a later part of the same units.
    std::optional<QString> splitPart;
    bool kioskMode = false;
    std::optional<QString> seatName;
    std::optional<QString> voucherCode;
    double voucherAmount = 0;
    std::optional<QString> voucherType;
    double grossTotal = 0;  // before voucher and discount
    double amountDue = 0;
    bool opensDrawer = false;  // a cash payment (or a cash part of a split)
    std::optional<QString> paymentMethodId;  // remembered for the branch; none in split mode
    QString paymentMethodName;               // the receipt's payment text without splits
    StaffId staffId;                         // "unknown" without one
    QString staffName;                       // "POS" without one
    // A card payment: the sale runs first; once it is approved only the
    // booking is left, with the sale's transaction code and details.
    std::optional<CardSale> cardSale;
    bool saleApproved = false;
    // The approval's receipt number was typed off the terminal for this
    // run: its request has not been sent, so it may still name what the
    // terminal says of itself when asked. Not kept in the store.
    bool receiptJustTyped = false;
    // The receipt number the waiter typed was confirmed by the terminal
    // (its number, amount and ID) and passed every check: kept, so that a
    // booking resumed at the next start is known checked. A typed number
    // kept without it is never booked as it stands.
    bool receiptChecked = false;

    bool isDepositReturn() const;
    // A part of the table's bill: the server books the part's own units.
    bool isPart() const { return request.splitItems && !request.splitItems->isEmpty(); }
    // A value voucher takes off an amount that the server records as used.
    bool redeemsValueVoucher() const
    {
        return voucherCode && !voucherCode->isEmpty() && voucherAmount > 0 && voucherType != u"percentage";
    }
};

struct BookingOutcome {
    enum class State { Booked, Failed };
    State state = State::Failed;
    QJsonObject answer;  // the booked invoice
    QString error;       // why nothing was booked
    // A second start of a checkout this till has already booked: the same
    // invoice, and nothing after the booking runs again.
    bool repeated = false;
    // A card sale the terminal did not approve (nothing charged, nothing booked).
    std::optional<PaymentTerminalStatus> saleStatus;
    // The terminal approved the sale but the booking failed: the charge
    // stands and waits for "Erneut buchen" or a reversal, never a new sale.
    bool approvedUnbooked = false;
    // The sale was sent but what the terminal did is not known: the waiter
    // checks the terminal and books, reverses or marks it as not charged.
    bool saleUnclear = false;

    bool booked() const { return state == State::Booked; }
    bool isSpecialOrder() const { return answer.value(QStringLiteral("isSpecialOrder")).toBool(); }
};

// One booking and the steps after it, owned by the payment controller.
class PaymentRun : public QObject {
    Q_OBJECT
public:
    explicit PaymentRun(BookingJob job, QString fingerprint, QObject *parent = nullptr);

    const BookingJob &job() const { return m_job; }
    const QString &fingerprint() const { return m_fingerprint; }
    const QString &status() const { return m_status; }
    bool isFinished() const { return m_finished; }
    const BookingOutcome &outcome() const { return m_outcome; }

    // The outcome once the run has ended (at once when it has).
    static QCoro::Task<BookingOutcome> result(QPointer<PaymentRun> run);

signals:
    void statusChanged(const QString &status);
    void finished();

private:
    friend class PaymentController;
    friend class CardSaleLifecycle;
    friend class AfterBookingSteps;
    void setStatus(const QString &status);
    void finish(BookingOutcome outcome);

    BookingJob m_job;
    QString m_fingerprint;
    QString m_status;
    bool m_finished = false;
    BookingOutcome m_outcome;
};

ReceiptContext receiptContextOf(const BookingJob &job);

}  // namespace velquarin
