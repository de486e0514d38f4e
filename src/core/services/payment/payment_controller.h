#pragma once
#include "models/ids.h"
#include "services/payment/after_booking_steps.h"
#include "services/payment/booking_job.h"
#include "services/payment/card_sale_lifecycle.h"
#include "services/payment/pending_bookings.h"
#include "services/terminal/payment_terminal.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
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
//
// The bookings kept until confirmed are `PendingBookings`, a card sale's
// course is `CardSaleLifecycle`, the steps after a booking `AfterBookingSteps`.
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
    static QString pendingKey(const QString &idempotencyKey) { return PendingBookings::keyOf(idempotencyKey); }
    // Where the branch's last payment method is kept for the next checkout.
    static QString lastPaymentMethodKey(const BranchId &branch)
    {
        return QStringLiteral("last_payment_method_") + branch.toPrefKey();
    }

    // The open card sale of a checkout (its seat and cart); another cart of
    // the same seat never sees it.
    std::optional<OpenCardSale> openCardSale(const BranchId &branchId, const SeatId &seatId,
                                             const std::optional<QString> &cartId) const
    {
        return m_sales.open(branchId, seatId, cartId);
    }
    // Every open card sale of this till (held approved or unclear), also
    // those whose table was paid or closed meanwhile: each is reached by its
    // job's branch, seat and cart with the calls below.
    QList<OpenCardSale> openCardSales() const { return m_sales.all(); }
    // Its booking, when the terminal approved it.
    std::optional<BookingJob> approvedBooking(const BranchId &branchId, const SeatId &seatId,
                                              const std::optional<QString> &cartId) const;
    // Books the open card sale of a checkout again, with its key and the
    // terminal's data; no new sale. A sale of unknown outcome is booked
    // with the receipt number the waiter read off the terminal, and one the
    // terminal named no amount for with the amount typed off its slip
    // (`slipCents`). Nullptr when there is nothing to book.
    PaymentRun *rebook(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId,
                       std::optional<int> receiptNumber = std::nullopt, std::optional<qint64> slipCents = std::nullopt);
    // Reverses the open card sale of a checkout at its terminal: an approved
    // one only when the server refused its booking (no invoice carries it),
    // one of unknown outcome by the receipt number read off the terminal.
    // On success the open sale is dropped (nothing is booked).
    QCoro::Task<PaymentTerminalResult> reverseOpenSale(BranchId branchId, SeatId seatId, std::optional<QString> cartId,
                                                       std::optional<int> receiptNumber = std::nullopt);
    // Books the charged lines alone of an approved sale held because the
    // table's bill no longer matches the charge (another till changed the
    // table): the rest stays on the table. Nullptr when there is no such sale.
    PaymentRun *bookChargedLines(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId);
    // A reversal run by hand at a terminal (the terminal functions): the
    // reversed receipt number and the reversal's own slip number are never
    // booked as a sale's approval. `terminal`: the address the terminal was
    // reached at, `terminalId` the ID it reported with the reversal.
    void noteReversal(const QString &terminal, int receiptNumber, std::optional<int> slipNumber,
                      const QString &terminalId = {});
    // The terminal shows that the sale of unknown outcome charged nothing.
    bool markNotCharged(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId);
    // The invoice of a cart booked whole in this run, if any.
    std::optional<QJsonObject> bookedCart(const QString &cartId) const
    {
        const auto it = m_bookedCarts.constFind(cartId);
        return it == m_bookedCarts.constEnd() ? std::nullopt : std::optional(*it);
    }
    // A booking of this till is running for the cart or has booked it whole
    // in this run: the cart closing on the server is this till's own doing.
    bool isBookingHere(const QString &cartId) const;
    // The server closed the cart: true when that is this till's own doing
    // (see isBookingHere), or may be, for a booking of the cart this till
    // keeps unconfirmed; that one is asked for once more, and once booked
    // the guest gets the steps owed (receipt, drawer, voucher, tickets).
    bool claimClosedCart(const QString &cartId);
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
    // Voucher uses kept because the server did not take them are sent again
    // now (each at most once at a time): after a pause that grows with each
    // miss, and at each return to the table map.
    void resendRedemptions();
    // Before a closing: the kept voucher uses are sent now, and what is
    // still kept afterwards is named, "Gutschein <code> (Rechnung <number>)"
    // each: a use on its way (the server did not take it yet, or it is
    // being sent this moment), or a use the server refused whose invoice's
    // correction did not reach it yet.
    QCoro::Task<KeptVoucherUses> sendKeptRedemptions();
    void setRedemptionRetryPause(std::chrono::milliseconds first) { m_after.setRedemptionRetryPause(first); }

    int runningJobs() const { return int(m_running.size()) + m_background; }
    QCoro::Task<void> whenIdle();

    // The system share sheet (tests put a recording one in).
    ShareSheet &shareSheet() { return m_after.shareSheet(); }
    void setShareSheet(std::unique_ptr<ShareSheet> sheet);
    LinkOpener &linkOpener() { return m_after.linkOpener(); }
    void setLinkOpener(std::unique_ptr<LinkOpener> opener);

signals:
    // A message for the waiter, shown whether or not the checkout is still open.
    void notice(const velquarin::PaymentNotice &notice);
    // What a notice with this pending key named has ended (a voucher's use landed).
    void noticeWithdrawn(const QString &pendingKey);
    // The server confirmed the booking of a checkout (seat and cart as sent).
    void bookingConfirmed(const velquarin::BranchId &branchId, const velquarin::SeatId &seatId, const QString &cartId,
                          const QJsonObject &answer);
    void idle();
    // An open card sale changed or ended outside its checkout (a reversal
    // in the terminal functions).
    void openSalesChanged();

private:
    QCoro::Task<void> run(QPointer<PaymentRun> run);
    // The card sale of a run, once the server still has the bill the
    // checkout showed: true once the terminal approved it.
    QCoro::Task<bool> chargeCard(PaymentRun &run, BookingOutcome &outcome);
    // The key of a booking with no sale here: the same checkout asked again
    // keeps the key it was sent with; a first booking is checked against
    // the server first. False when the booking must not be sent.
    QCoro::Task<bool> keyBooking(PaymentRun &run, BookingOutcome &outcome);
    QCoro::Task<void> book(PaymentRun &run, BookingOutcome &outcome, bool saleHere);
    // The server booked the run: the key has done its work. What it leaves
    // to do: the store key of the voucher's use, when there is one to
    // redeem, and the kitchen's id of the units it owes (0: none).
    struct Confirmed {
        std::optional<QString> redemption;
        quint64 owedUnits = 0;
    };
    Confirmed confirm(PaymentRun &run, const QJsonObject &answer);
    // Lets go of the booking kept under `storeKey` in the one write that
    // keeps the units it owes kitchen and bar: a till ended before still
    // has the booking (sent again at the next start, owing them then), one
    // ended after has the units. The kitchen's id of them (0: none).
    quint64 letGoOwingUnits(const QString &storeKey, const BranchId &branch, const SeatId &seat,
                            std::optional<BookedUnits> units);
    // The approved sale is not sent: the table's bill differs from its charge.
    void holdMismatch(const BookingJob &job, const QString &text, BookingOutcome &outcome);
    void end(PaymentRun &run, const BookingOutcome &outcome);
    void confirmed(const StoredBooking &stored, const QJsonObject &answer);
    QCoro::Task<void> resumeBooking(QString storeKey);
    // A held sale the till said "nicht gebucht" of, found at the start.
    void announceHeld(const StoredBooking &stored);
    void trackBackground(QCoro::Task<void> task);
    void warn(const QString &message);
    void checkIdle();

    Uses m_uses;
    PaymentRuns m_running;                       // by fingerprint
    QHash<QString, QJsonObject> m_booked;        // fingerprint → invoice, this run
    QHash<QString, QJsonObject> m_bookedCarts;   // cart id → its invoice, booked whole in this run
    QSet<QString> m_confirmedKeys;               // idempotency keys the server confirmed in this run
    QSet<QString> m_resuming;                    // store keys asked for once more right now
    PendingBookings m_store;
    CardSaleLifecycle m_sales;
    AfterBookingSteps m_after;
    int m_background = 0;
    bool m_resumed = false;
};

}  // namespace velquarin
