#pragma once
#include "models/ids.h"
#include "models/terminal_identity.h"
#include "services/payment/booking_job.h"
#include "services/terminal/payment_terminal.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velquarin {

class ApiClient;
class CartService;
class Preferences;
class PaymentProviderRegistry;
class PendingBookings;
class StoredBooking;
class TerminalJournal;
class ZvtTerminalDirectory;

// The runs of the payment controller, by fingerprint.
using PaymentRuns = QHash<QString, QPointer<PaymentRun>>;
// A run of this app is at the terminal or the server with this key.
bool isRunning(const PaymentRuns &runs, const QString &idempotencyKey);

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
    // The receipt number of an approval whose completion never came: the
    // terminal may have given up on it, so it is named only as reported,
    // never filled in for the booking.
    std::optional<int> unconfirmedReceiptNumber;
    // The receipt number of a reversal this till sent for the sale: never
    // booked as its approval.
    std::optional<int> reversedReceiptNumber;
    // The server refused the booking because the table was paid at another
    // till meanwhile: the charge is the guest's second one.
    bool paidElsewhere = false;
    // Approved, and not booked because the table's bill differs from what
    // the terminal charged ("Am Terminal 38,00 belastet, Tisch jetzt 42,90"):
    // the charged lines may be booked, or the charge reversed.
    QString chargeMismatch;
    // Approved for another amount than asked, or for none the till could
    // read: what the hold says. Never booked; its reversal is offered.
    QString otherAmount;
    // The terminal's record named no amount the till could read: the sale
    // is booked only with the amount the waiter types off the slip.
    bool amountUnread = false;
};

// Whether an approved card sale is booked, and at what amount: the one
// answer every path that books one asks (the first booking, "Erneut
// buchen", "Mit Terminaldaten buchen", "Belastete Positionen buchen", the
// resend on leaving and on quit, the resume at the next start, the terminal
// functions' list).
struct BookingDecision {
    enum class Kind {
        Book,            // at `chargedAmount`, what the terminal charged
        OtherAmount,     // the approval names another amount or none: never booked
        ChargeMismatch,  // the table's bill is not what was charged
        ReceiptTaken     // its receipt number was reversed here or is another hold's
    };
    Kind kind = Kind::Book;
    QString text;  // why not, as the hold says it
    std::optional<double> chargedAmount;
    bool book() const { return kind == Kind::Book; }
};

// A card sale from the command to the terminal until the charge is booked,
// reversed or found never made: sent, approval seen, completed (approved),
// held as unclear, reversal under way. Each state is kept in the store of
// pending bookings before the terminal or the waiter acts on it.
class CardSaleLifecycle : public QObject {
    Q_OBJECT
public:
    // The server (a receipt number's invoice), the card terminals, the
    // store of pending bookings and the controller's runs (a sale one of
    // them runs is joined by its checkout, not held).
    struct Uses {
        ApiClient &api;
        CartService &carts;
        PaymentProviderRegistry &terminals;
        ZvtTerminalDirectory &zvtTerminals;
        PendingBookings &store;
        const PaymentRuns &running;
        Preferences &preferences;  // the till's journal of each terminal
    };

    explicit CardSaleLifecycle(Uses uses, QObject *parent = nullptr);

    // Runs the run's sale at its terminal: true once it is approved (the
    // job then carries the approval, kept for its booking); otherwise the
    // outcome says what happened and an unclear sale stays held.
    QCoro::Task<bool> charge(PaymentRun &run, BookingOutcome &outcome);
    // The gate: whether the approved sale `job` is booked now (a job that
    // is no approved card sale always is). Asks the server for the table's
    // bill; a bill it could not read leaves the charged amount to the
    // server's own rule.
    QCoro::Task<BookingDecision> decide(BookingJob job);
    // A receipt number the waiter confirmed that another invoice of the same
    // terminal carries already (misread, or that sale booked), that the
    // terminal has not issued yet (a typo), that this till reversed at that
    // terminal, or that the terminal could not be asked about (no answer):
    // the sale is held as unclear, since booking it would put one charge on
    // two invoices. Before it asks the server, it asks the terminal for its
    // last receipt number and its ID: the run's job then names every ID the
    // device is known by, for the server's check too. True when the booking
    // may go on.
    QCoro::Task<bool> receiptNumberFree(PaymentRun &run, BookingOutcome &outcome);

    // What the job's terminal says when asked for its last receipt: none
    // asked (`terminal` false) for a provider that is no ZVT terminal.
    struct TerminalAnswer {
        bool terminal = false;
        bool answered = false;
        std::optional<int> lastNumber;
        std::optional<qint64> amountCents;  // what it says its last receipt took
        QString terminalId;
    };
    QCoro::Task<TerminalAnswer> askTerminal(BookingJob job);
    // The server did not book an approved sale: the charge stands, for
    // "Erneut buchen", and for a reversal once the server refused it.
    // `paidElsewhere`: the table was paid at another till meanwhile.
    void holdApproved(const BookingJob &job, bool refused, bool paidElsewhere = false);
    // The approved sale was not sent: the table's bill differs from the
    // charge (`text` says how). No invoice carries the charge.
    void holdMismatch(const BookingJob &job, const QString &text);
    // The table's bill matches the charge (again).
    void clearMismatch(const BookingJob &job);
    // The booking of the charged lines alone of an approved sale held for a
    // changed table, kept under the sale's key; the rest stays on the
    // table. None when there is no such sale.
    std::optional<BookingJob> toBookChargedLines(const BranchId &branchId, const SeatId &seatId,
                                                 const std::optional<QString> &cartId);

    // The store key of the open card sale of a checkout, if any.
    std::optional<QString> openKey(const BranchId &branchId, const SeatId &seatId,
                                   const std::optional<QString> &cartId) const;
    std::optional<OpenCardSale> open(const BranchId &branchId, const SeatId &seatId,
                                     const std::optional<QString> &cartId) const;
    // Every open card sale of this till, whatever became of its table.
    QList<OpenCardSale> all() const;
    // The booking of the open sale once the waiter read its approval off the
    // terminal (kept under the sale's key); an approved sale's booking as it
    // stands. None when there is nothing to book.
    // A receipt number that may not be booked (one this till sent a
    // reversal of) gives the sale's job unchanged and why, in `refusal`.
    // `slipCents`: the amount the waiter typed off the terminal's slip, the
    // sale's charge when the terminal's record named none it could read.
    std::optional<BookingJob> toRebook(const BranchId &branchId, const SeatId &seatId,
                                       const std::optional<QString> &cartId, std::optional<int> receiptNumber,
                                       QString &refusal, std::optional<qint64> slipCents = std::nullopt);
    QCoro::Task<PaymentTerminalResult> reverse(BranchId branchId, SeatId seatId, std::optional<QString> cartId,
                                               std::optional<int> receiptNumber);
    bool markNotCharged(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId);
    // A sale kept sent with no outcome, found at the start: the waiter is
    // told to check the terminal. True when the record is such a sale.
    bool announceUnclear(const StoredBooking &stored);
    // A kept booking of a receipt number the waiter typed whose check never
    // answered (the till ended meanwhile): held again as unclear and named,
    // never booked as confirmed. True when the record is such a booking.
    bool holdUnchecked(const StoredBooking &stored);
    // Drops a record from the store (and an approved sale held with it).
    void forget(const QString &storeKey);

signals:
    void notice(const velquarin::PaymentNotice &notice);
    // An open sale changed or ended without a checkout's own tap (a
    // reversal from the terminal functions): a hold in view shows it anew.
    void openSalesChanged();

private:
    std::optional<OpenCardSale> openOf(const StoredBooking &stored) const;
    // Why a receipt number typed for `job` may not be booked as its
    // approval (this till reversed it, it is a reversal's slip); empty if
    // it may.
    // Each check reads the till's journal of the terminals once
    // (`journal`) and asks it as often as it needs.
    QString reversedRefusal(const BookingJob &job, int receiptNumber, const TerminalJournal &journal) const;
    // Another open sale of this till that names the receipt number.
    std::optional<OpenCardSale> otherSaleNaming(const BookingJob &job, int receiptNumber,
                                                const TerminalJournal &journal) const;
    // Whether two sales ran on one terminal, by every ID the journal knows
    // the first one's device by.
    static bool oneTerminal(const BookingJob &a, const BookingJob &b, const TerminalJournal &journal);
    // The job naming the terminal as `answer` read it: its ID when the
    // sale's record named none, and every ID the device is known by.
    static BookingJob withTerminalRead(BookingJob job, const TerminalAnswer &answer, const TerminalJournal &journal);

    Uses m_uses;
    QHash<QString, BookingJob> m_approved;  // store key → approved card sale not yet booked
};

// What the waiter reads about a card sale of unknown outcome at a seat.
QString unclearSaleText(const QString &seatName);
// What the waiter reads about the receipt number of an approval whose
// completion never came: to be checked against the terminal's slip.
QString unconfirmedReceiptText(int receiptNumber);
// What the waiter reads about a sale whose reversal of this receipt number
// the terminal did not confirm (sent, and no completion came or its answer
// could not be read).
QString reversalUnconfirmedText(int receiptNumber);
// What the waiter reads about a reversal the terminal refused (its result
// code, negative acknowledgement or abort in `terminalAnswer`): nothing was
// reversed, the charge stands, unless an earlier reversal of that number
// (`reversedBefore`, its outcome unknown) took it back already.
QString reversalRefusedText(int receiptNumber, const QJsonObject &terminalAnswer, bool reversedBefore);
// What the waiter reads about an approved sale whose booking was refused
// because another till paid the table meanwhile.
QString paidElsewhereText(const BookingJob &job);

// What a held card sale (of the seat named `seat`) says, at its checkout
// and in the terminal functions' list alike: unclear, approved for another
// amount or none, a changed table, paid elsewhere, refused by the server.
// Empty for an approved sale whose booking is merely still open.
QString heldSaleText(const OpenCardSale &sale, const QString &seat);

// A provider the registry owns for the whole run, as a shared handle.
std::shared_ptr<PaymentTerminalProvider> unownedProvider(PaymentTerminalProvider *provider);
// The provider of a registry id ("zvt", ...), else of the branch terminal
// with that id (nullptr when there is none).
QCoro::Task<std::shared_ptr<PaymentTerminalProvider>> terminalProvider(PaymentProviderRegistry &registry,
                                                                       ZvtTerminalDirectory &directory,
                                                                       QString providerId, BranchId branchId);

}  // namespace velquarin
