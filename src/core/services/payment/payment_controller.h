#pragma once
#include "models/cart.h"
#include "models/checkout_request.h"
#include "models/ids.h"
#include "services/payment/checkout_receipt.h"
#include "services/terminal/payment_terminal.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velquarin {

class ApiClient;
class CartService;
class KitchenDispatcher;
class OrderService;
class POSSettingsService;
class PaymentProviderRegistry;
class Preferences;
class PrinterProviders;
class ZvtTerminalDirectory;
class LinkOpener;
class ShareSheet;

// A card sale the controller runs on a terminal before the booking.
struct CardSale {
    QString providerId;   // a registry id ("zvt", ...) or a branch terminal's id
    QString displayName;  // the provider's
    std::shared_ptr<PaymentTerminalProvider> provider;
    PaymentRequest request;
    double dialogTip = 0;  // the tip chosen at the checkout, in the request's amount
    // The approved sale's receipt number, for a reversal at the terminal.
    std::optional<int> receiptNumber;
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

// A booking that is kept until the server confirmed it: the same checkout
// started again (a retry after a lost answer, a restart) sends the same key.
struct PendingBooking {
    QString fingerprint;
    QString idempotencyKey;
    QJsonObject body;  // the request as sent
    bool approvedCard = false;  // a card sale approved at the terminal, not yet booked
};

// The card sale of a checkout whose booking the server has not confirmed:
// approved at the terminal, or sent to it with no outcome known (the till
// died meanwhile, the terminal's answer could not be read).
struct OpenCardSale {
    BookingJob job;               // approved: the booking with the terminal's data
    bool approved = false;        // false: the outcome at the terminal is unknown
    bool bookingRefused = false;  // the server refused the booking: no invoice carries it
    // Why the outcome is unknown, when the till knows more than nothing
    // (an approval without its completion, another amount, a reversal sent).
    QString unclearReason;
    // The receipt number of an approval the terminal reported, for the
    // waiter to check against the terminal's slip; none once a reversal of
    // it was sent (its outcome is what the waiter checks then).
    std::optional<int> reportedReceiptNumber;
};

// One booking and the steps after it, owned by the controller.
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
    void setStatus(const QString &status);
    void finish(BookingOutcome outcome);

    BookingJob m_job;
    QString m_fingerprint;
    QString m_status;
    bool m_finished = false;
    BookingOutcome m_outcome;
};

// Books checkouts on the server and finishes them, for the whole app run:
// a checkout screen hands over a job and only watches it. A waiter who
// leaves the screen (or a route change) cuts off neither the booking nor
// the drawer, ticket and receipt steps after it.
//
// Every checkout is booked once: each booking carries an idempotency key,
// kept in the preferences store until the server has confirmed it; the same
// checkout started again (same seat, cart, lines, method, amounts) sends the
// same key, so a server that had booked it answers with that invoice. A
// start while the same checkout is still running joins that run; a start of
// a checkout already booked in this run gives its invoice and runs nothing.
// Once booked, no later step can undo or repeat the booking: a failed
// voucher redemption, ticket, drawer kick or receipt is a warning.
class PaymentController : public QObject {
    Q_OBJECT
public:
    // The checkout and the steps after it: the server (checkout, vouchers),
    // the card terminals, the branch settings and carts (kitchen tickets of
    // a paid order), the kitchen dispatcher, the printers (receipt, drawer,
    // invoice) and the store that keeps unfinished bookings across a quit.
    struct Uses {
        ApiClient &api;
        OrderService &orders;
        PaymentProviderRegistry &terminals;
        ZvtTerminalDirectory &zvtTerminals;
        POSSettingsService &settings;
        CartService &carts;
        KitchenDispatcher &kitchen;
        PrinterProviders &printers;
        Preferences &preferences;
    };

    explicit PaymentController(Uses uses, QObject *parent = nullptr);
    ~PaymentController() override;

    PaymentRun *start(BookingJob job);

    // What identifies "the same checkout": the request without its key, the
    // cart's lines and the amount due.
    static QString fingerprintOf(const BookingJob &job);
    // What a confirmed booking is remembered by for this run.
    static QString bookedKey(const QString &fingerprint, const BookingJob &job);
    // A booking of the seat not yet confirmed by the server, if any (each
    // checkout keeps its own, under its key).
    std::optional<PendingBooking> pendingBooking(const BranchId &branchId, const SeatId &seatId) const;
    // Where the unconfirmed booking with this idempotency key is kept.
    static QString pendingKey(const QString &idempotencyKey);
    // Where the branch's last payment method is kept for the next checkout.
    static QString lastPaymentMethodKey(const BranchId &branch)
    {
        return QStringLiteral("last_payment_method_") + branch.toPrefKey();
    }

    // The open card sale of a checkout (its seat and cart); another cart of
    // the same seat never sees it.
    std::optional<OpenCardSale> openCardSale(const BranchId &branchId, const SeatId &seatId,
                                             const std::optional<QString> &cartId) const;
    // Its booking, when the terminal approved it.
    std::optional<BookingJob> approvedBooking(const BranchId &branchId, const SeatId &seatId,
                                              const std::optional<QString> &cartId) const;
    // Books the open card sale of a checkout again, with its key and the
    // terminal's data; no new sale. A sale of unknown outcome is booked
    // with the receipt number the waiter read off the terminal. Nullptr
    // when there is nothing to book.
    PaymentRun *rebook(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId,
                       std::optional<int> receiptNumber = std::nullopt);
    // Reverses the open card sale of a checkout at its terminal: an approved
    // one only when the server refused its booking (no invoice carries it),
    // one of unknown outcome by the receipt number read off the terminal.
    // On success the open sale is dropped (nothing is booked).
    QCoro::Task<PaymentTerminalResult> reverseOpenSale(BranchId branchId, SeatId seatId, std::optional<QString> cartId,
                                                       std::optional<int> receiptNumber = std::nullopt);
    // The terminal shows that the sale of unknown outcome charged nothing.
    bool markNotCharged(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId);
    // The invoice of a cart booked whole in this run, if any.
    std::optional<QJsonObject> bookedCart(const QString &cartId) const
    {
        const auto it = m_bookedCarts.constFind(cartId);
        return it == m_bookedCarts.constEnd() ? std::nullopt : std::optional(*it);
    }
    // Asks the server once more, in the background, for the booking of an
    // approved sale whose checkout was left (its answer may have been lost).
    void resend(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId);
    // Bookings a lost answer and a quit left unconfirmed are sent once more,
    // each with its own key, when the till is signed in again: the server
    // answers with the invoice it had booked (or books it now, the waiter
    // having been told it failed), the voucher is redeemed and the key goes.
    // A refusal drops the key with a message; a server out of reach keeps
    // it for the next start. Runs once per app run.
    void resumePending();

    int runningJobs() const { return int(m_running.size()) + m_background; }
    QCoro::Task<void> whenIdle();

    // The system share sheet (tests put a recording one in).
    ShareSheet &shareSheet();
    void setShareSheet(std::unique_ptr<ShareSheet> sheet);
    LinkOpener &linkOpener();
    void setLinkOpener(std::unique_ptr<LinkOpener> opener);

signals:
    // A message for the waiter, shown whether or not the checkout is still open.
    void notice(const velquarin::PaymentNotice &notice);
    // The server confirmed the booking of a checkout (seat and cart as sent).
    void bookingConfirmed(const velquarin::BranchId &branchId, const velquarin::SeatId &seatId, const QString &cartId,
                          const QJsonObject &answer);
    void idle();

private:
    QCoro::Task<void> run(QPointer<PaymentRun> run);
    QCoro::Task<bool> runSale(PaymentRun &run, BookingOutcome &outcome);
    // Why the server no longer has the job's cart open as the checkout
    // loaded it (another till paid, replaced or changed it), if it says so;
    // nothing when it could not be asked.
    QCoro::Task<std::optional<QString>> cartChanged(BookingJob job);
    // Why the job's value voucher no longer pays what the checkout deducted
    // (used at another till meanwhile), if the server says so.
    QCoro::Task<std::optional<QString>> voucherUsedUp(BookingJob job);
    // `extra` goes into the same write (one record, one sync).
    void storePending(const BookingJob &job, const QString &fingerprint, const QJsonObject &extra = {});
    // The invoice that already carries the receipt number a waiter confirmed
    // from the terminal, if the server's history shows one.
    QCoro::Task<std::optional<QString>> receiptNumberBooked(BookingJob job);
    // Every unconfirmed booking in the store: its store key and record.
    QList<QPair<QString, QJsonObject>> storedBookings() const;
    // The store key of the open card sale of a checkout, if any.
    std::optional<QString> openSaleKey(const BranchId &branchId, const SeatId &seatId,
                                       const std::optional<QString> &cartId) const;
    // A run of this app is at the terminal or the server with this key.
    bool isRunning(const QString &idempotencyKey) const;
    void updateStored(const QString &storeKey, const QJsonObject &changes);
    void forgetStored(const QString &storeKey);
    void confirmed(const QJsonObject &record, const QJsonObject &answer);
    static QJsonObject approvedRecord(const BookingJob &job);
    static std::optional<BookingJob> jobFromRecord(const QJsonObject &record);
    QCoro::Task<void> afterPayment(PaymentRun &run, QJsonObject answer, std::optional<QString> redemption);
    QCoro::Task<void> afterSpecialBooking(PaymentRun &run, QJsonObject answer);
    QCoro::Task<void> resumeBooking(QString storeKey);
    // The use of the job's value voucher on a booked invoice, kept in the
    // store until the server has recorded it: its store key, if any.
    std::optional<QString> keepRedemption(const BookingJob &job, const QJsonObject &answer);
    QCoro::Task<void> redeemKept(QString storeKey);
    QCoro::Task<void> openDrawer(bool force, bool opens);
    QCoro::Task<void> printKitchenTickets(const BookingJob &job);
    QCoro::Task<void> handOutReceipt(PaymentRun &run, QJsonObject answer);
    QCoro::Task<void> shareDigitalReceipt(QJsonObject answer, QString channel);
    QCoro::Task<void> printInvoicePdf(QJsonObject answer);
    void trackBackground(QCoro::Task<void> task);
    void removeCartKey(const BookingJob &job);
    void warn(const QString &message);
    void checkIdle();

    Uses m_uses;
    std::unique_ptr<ShareSheet> m_shareSheet;
    std::unique_ptr<LinkOpener> m_linkOpener;
    QHash<QString, QPointer<PaymentRun>> m_running;  // by fingerprint
    QHash<QString, QJsonObject> m_booked;            // fingerprint → invoice, this run
    QHash<QString, BookingJob> m_approved;           // store key → approved card sale not yet booked
    QHash<QString, QJsonObject> m_bookedCarts;       // cart id → its invoice, booked whole in this run
    int m_background = 0;
    bool m_resumed = false;
};

ReceiptContext receiptContextOf(const BookingJob &job);

// What the waiter reads about a card sale of unknown outcome at a seat.
QString unclearSaleText(const QString &seatName);

// A provider the registry owns for the whole run, as a shared handle.
std::shared_ptr<PaymentTerminalProvider> unownedProvider(PaymentTerminalProvider *provider);
// The provider of a registry id ("zvt", ...), else of the branch terminal
// with that id (nullptr when there is none).
QCoro::Task<std::shared_ptr<PaymentTerminalProvider>> terminalProvider(PaymentProviderRegistry &registry,
                                                                       ZvtTerminalDirectory &directory,
                                                                       QString providerId, BranchId branchId);

}  // namespace velquarin
