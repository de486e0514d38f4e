#pragma once
#include "models/ids.h"
#include "services/payment/booking_job.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velquarin {

class Preferences;

// A booking that is kept until the server confirmed it: the same checkout
// started again (a retry after a lost answer, a restart) sends the same key.
struct PendingBooking {
    QString fingerprint;
    QString idempotencyKey;
    QJsonObject body;  // the request as sent
    bool approvedCard = false;  // a card sale approved at the terminal, not yet booked
};

// A value voucher's use on a booked invoice, kept until the server recorded
// it, with what the waiter must be told when the server refuses it.
struct KeptRedemption {
    QJsonObject request;  // as it is sent (empty when nothing readable is kept)
    QString orderId;
    QString invoiceNumber;
    QString tableName;
    double paidOtherwise = 0;  // what the guest paid beside the voucher, tip included
    double tip = 0;            // the tip in it (0 in a record kept without one)
    QString paidWith;          // the payment text of that part
    // The server refused the use: the voucher's money was never paid, and
    // the invoice waits for its correction.
    std::optional<QString> refusal;
};

// The voucher uses a till still keeps, named for a closing.
struct KeptVoucherUses {
    QStringList onTheirWay;   // not taken by the server yet: sent again
    QStringList uncorrected;  // refused by the server, their invoice's correction not sent yet
    QStringList uncorrectedOrders;  // those invoices' ids
    bool empty() const { return onTheirWay.isEmpty() && uncorrected.isEmpty(); }
    bool operator==(const KeptVoucherUses &) const = default;
};

// The kitchen and bar units a booking pays that no station has had yet,
// with what their ticket names.
struct BookedUnits {
    QString tableName;
    QString staffName;
    std::vector<CartItem> lines;  // quantity: the units owed
};
// None when the booking sends nothing to kitchen and bar (a special
// booking, a kiosk, a direct sale) or every unit reached its station.
std::optional<BookedUnits> bookedUnitsOf(const BookingJob &job);

// One booking record as the store keeps it, read field by field here and
// nowhere else.
class StoredBooking {
public:
    StoredBooking() = default;
    StoredBooking(QString storeKey, QJsonObject record) : m_storeKey(std::move(storeKey)), m_record(std::move(record)) {}

    const QString &storeKey() const { return m_storeKey; }
    const QJsonObject &record() const { return m_record; }

    QString fingerprint() const;
    QString idempotencyKey() const;
    QJsonObject body() const;  // the request as sent
    // The cart the booking was sent for (the split part's cart for a split).
    std::optional<QString> cartId() const;
    // The whole bill, not a part of it.
    bool isWhole() const;
    // The seat and branch: kept as the route gave them, read in any
    // spelling a till ever wrote.
    BranchId branchId() const;
    SeatId seatId() const;
    bool isOf(const BranchId &branchId, const SeatId &seatId) const
    {
        return this->branchId() == branchId && this->seatId() == seatId;
    }
    // The seat's name as the checkout showed it, else `fallback`.
    QString seatName(const QString &fallback) const;

    // A card sale, kept from before its command left for the terminal.
    bool isCardSale() const;
    bool approved() const;
    // The terminal reported an approval of the sale (kept before the till
    // acknowledged it), whether or not the sale completed.
    bool approvalSeen() const;
    // A reversal of the sale was sent to the terminal (kept before it left).
    bool reversalSent() const;
    // The receipt number that reversal named.
    std::optional<int> reversedReceiptNumber() const;
    // The booking was refused because the table was paid at another till.
    bool paidElsewhere() const;
    QString unclearReason() const;
    // The terminal's completion came after the approval it reported (the
    // sale is unclear for another reason).
    bool completionSeen() const;
    // The table's bill no longer matches what the terminal charged: why the
    // approved sale was not booked (empty when it matches).
    QString chargeMismatch() const;
    // The server refused the booking: no invoice carries the charge.
    bool bookingRefused() const;

    PendingBooking pending() const;
    // The booking as the checkout handed it over: a card sale's record
    // carries the whole job, any other the request, the seat and what its
    // voucher's redemption needs.
    BookingJob job() const;
    // A card sale's job, when the record holds all a booking or a reversal
    // of it needs.
    std::optional<BookingJob> cardSaleJob() const;
    // What the booking owes kitchen and bar once it is booked (none in a
    // record kept without it).
    std::optional<BookedUnits> bookedUnits() const;

private:
    QString m_storeKey;
    QJsonObject m_record;
};

// The bookings not yet confirmed by the server, and the voucher redemptions
// not yet recorded by it, kept in the preferences store (one key each) so
// that a lost answer or a quit neither loses nor doubles them.
class PendingBookings {
public:
    explicit PendingBookings(Preferences &store) : m_store(store) {}

    // Where the unconfirmed booking with this idempotency key is kept.
    static QString keyOf(const QString &idempotencyKey);
    // Where a record of owed steps, or of an unconfirmed booking, that does
    // not read is set aside (the rest of the key is the record's own).
    static QString unreadableOwedPrefix() { return QStringLiteral("payment_unreadable_owed_steps_"); }
    static QString unreadableCheckoutPrefix() { return QStringLiteral("payment_unreadable_checkout_"); }
    static QString unreadableRedemptionPrefix() { return QStringLiteral("payment_unreadable_voucher_redeem_"); }
    // The stores' own key prefixes (KeptStores lists them).
    static QString pendingPrefix() { return QStringLiteral("pending_checkout_"); }
    static QString owedPrefix() { return QStringLiteral("payment_owed_steps_"); }
    static QString redemptionPrefix() { return QStringLiteral("pending_voucher_redeem_"); }
    static QString reversedKey() { return QStringLiteral("card_reversed_receipts"); }

    // Whether a record of each store reads as this till writes it (and
    // earlier tills wrote it): a key every till wrote is there, every other
    // key absent or of its kind, a kept cart or line reads as one.
    static bool bookingReads(const QString &id, const QJsonValue &record);
    static bool owedStepsReads(const QString &id, const QJsonValue &record);
    static bool redemptionReads(const QString &id, const QJsonValue &record);
    static bool reversalReads(const QString &id, const QJsonValue &record);

    QList<StoredBooking> all() const;
    // Empty when nothing (readable) is kept there.
    StoredBooking read(const QString &storeKey) const;

    // Keeps the job's booking under its key, before it is sent.
    void keep(const BookingJob &job, const QString &fingerprint);
    // A card sale whose approval the terminal reported, before its completion.
    void keepApprovalSeen(const BookingJob &job, const QString &fingerprint, const QString &reason);
    // A card sale whose outcome at the terminal is not known; `completed`:
    // the terminal's completion came.
    void markUnclear(const QString &storeKey, const QString &reason, bool completed = false);
    // An approved sale not booked because the table's bill differs from the
    // charge (no invoice carries it); an empty text clears that.
    void markChargeMismatch(const QString &storeKey, const QString &text);
    void markRefused(const QString &storeKey, bool paidElsewhere = false);
    // A reversal of the sale is about to leave for the terminal.
    void markReversalSent(const QString &storeKey, int receiptNumber, const QString &reason);
    // Puts a record back as it was read.
    void restore(const StoredBooking &before);
    void forget(const QString &storeKey);
    // Forgets the record with the store's next write, not before: the write
    // that keeps what the booking left to do (its kitchen units) lets go of
    // it at the same moment.
    void forgetWithNextWrite(const QString &storeKey);

    // A reversal this till ran at a terminal: the receipt number it
    // reversed and, when it came back with one, its own slip number. Neither
    // is ever booked as a sale's. Kept for two days, the window in which
    // terminals do not number receipts again. `terminal` is the address the
    // terminal was reached at (a provider's id where none was known),
    // `terminalId` the ID it reported with the reversal, if any.
    struct Reversed {
        QString terminal;
        int number = 0;
        bool slip = false;
        QString terminalId;
    };
    void noteReversal(const QString &terminal, int receiptNumber, std::optional<int> slipNumber,
                      const QString &terminalId = {});
    QList<Reversed> reversed() const;

    // What a booked payment still owes the guest at this till: the drawer
    // and the printed receipt, done from this record by whichever path
    // found the booking made, each once; a till ended on the way does what
    // is left at its next start.
    struct OwedSteps {
        BookingJob job;
        QJsonObject answer;  // the booked invoice
        bool drawer = false;
        bool receipt = false;
        // The receipt's first byte went out: it may have come out.
        bool receiptAtPrinter = false;
        std::optional<QString> redemption;  // the store key of its voucher's use
        // False for a record whose text does not read as one (a damaged
        // store): nothing in it is to be acted on.
        bool readable = true;
    };
    // Kept with the store's next write (the one that lets go of the booking);
    // nothing when the booking owes neither.
    void keepOwedSteps(const BookingJob &job, const QJsonObject &answer, const std::optional<QString> &redemption);
    static QString owedKeyOf(const QString &idempotencyKey);
    QStringList owedStepKeys() const;
    OwedSteps owedSteps(const QString &storeKey) const;
    // "drawer" or "receipt" is done; the record goes with the last.
    void stepDone(const QString &storeKey, const QString &step);
    // The receipt's first byte is going out, written before it does.
    void receiptAtPrinter(const QString &storeKey);
    // An owed-steps, pending-booking or voucher-use record that does not
    // read is moved, as it is, to a key no start resumes
    // (payment_unreadable_owed_steps_…, payment_unreadable_checkout_…,
    // payment_unreadable_voucher_redeem_…): named until seen, never acted on.
    void setAsideUnreadable(const QString &storeKey);

    // The use of the job's value voucher on a booked invoice: its store key,
    // if the job redeems one.
    std::optional<QString> keepRedemption(const BookingJob &job, const QJsonObject &answer);
    QStringList redemptionKeys() const;
    // The redemption request kept there (empty when none, or when the
    // record does not read).
    QJsonObject redemption(const QString &storeKey) const;
    KeptRedemption keptRedemption(const QString &storeKey) const;
    // The server refused the use: kept until the invoice is corrected.
    void markRedemptionRefused(const QString &storeKey, const QString &reason);

private:
    static QJsonObject recordOf(const BookingJob &job, const QString &fingerprint);
    void keep(const BookingJob &job, const QString &fingerprint, const QJsonObject &extra);
    void update(const QString &storeKey, const QJsonObject &changes);
    void write(const QString &storeKey, const QJsonObject &record, const char *failure);

    Preferences &m_store;
};

}  // namespace velquarin
