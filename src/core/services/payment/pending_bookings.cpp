/*
 * Turns checkout jobs into JSON records in the preferences store and back, so that bookings, the
 * steps owed after them, voucher uses and reversed receipt numbers outlast a quit. Bookings, owed
 * steps and voucher uses each have their own key prefix; the reversals share one key.
 * `StoredBooking` reads one booking record, and `PendingBookings` writes records and changes marks
 * on them by reading, merging and writing back. Loading goes through a check of the record's
 * shape, so a damaged record comes out empty and is not half read. `write()` syncs at once, while
 * `keepOwedSteps()` and `forgetWithNextWrite()` leave the sync to a later write so that both
 * changes land together.
 */
#include "services/payment/pending_bookings.h"

#include "models/user.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/order_service.h"
#include "utils/json_reader.h"
#include "utils/kept_records.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/preferences.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <functional>

VQ_LOGGER(lcPayment, "CheckoutScreen")

namespace velquarin {

namespace {

// Taken from the class, so the keys written here and the prefixes handed out by `PendingBookings`
// are the same strings. The `startsWith()` tests and the `mid()` cuts below depend on that.
const QString kPendingPrefix = PendingBookings::pendingPrefix();
const QString kRedemptionPrefix = PendingBookings::redemptionPrefix();
const QString kReversedKey = PendingBookings::reversedKey();
const QString kOwedPrefix = PendingBookings::owedPrefix();

// The lenient way in, without a shape check: no text, broken JSON or a value that is no object all
// give an empty object. `stepDone()` and `receiptAtPrinter()` use it and test the flag they are
// about to change.
QJsonObject parsedRecord(const std::optional<QString> &text)
{
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject{};
}

// The record kept as `text` when it reads as written (`reads`), else none:
// a record this till wrote always reads, and one that does not is never
// guessed at (read as {}, a booking would be lost; a voucher's use posted
// as a request it never was).
QJsonObject readRecord(const std::optional<QString> &text, bool (*reads)(const QString &, const QJsonValue &))
{
    // Nothing kept and a damaged record both come back as {}. A caller that must tell them apart
    // has to look at the text as well, as `owedSteps()` does.
    if (!text)
        return {};
    const std::optional<QJsonValue> stored = parsedStore(*text);
    // The empty string fills the key parameter, which the checks in this class ignore; it is there
    // because `readableList()` takes checks of the same signature.
    return stored && reads(QString(), *stored) ? stored->toObject() : QJsonObject{};
}

// A key of a record that is absent or of the kind it was written as.
bool absentOr(const QJsonObject &o, const char *key, QJsonValue::Type type)
{
    // A missing key gives Undefined and passes. A key stored as JSON null does not: its type is
    // Null, so it fails unless null was asked for.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.type() == type;
}

// One key of the wrong kind fails the whole group, which lets the checks below read as tables of
// keys per kind.
bool allAbsentOr(const QJsonObject &o, std::initializer_list<const char *> keys, QJsonValue::Type type)
{
    return std::all_of(keys.begin(), keys.end(), [&](const char *key) { return absentOr(o, key, type); });
}

// A cart kept with a booking, when present, reads as the cart it was.
bool cartAbsentOrReads(const QJsonObject &o)
{
    const QJsonValue cart = o.value(QStringLiteral("cart"));
    if (cart.isUndefined())
        return true;
    if (!cart.isObject())
        return false;
    // The cart built here is thrown away; what counts is whether `Cart::fromJson` throws.
    try {
        Cart::fromJson(cart.toObject());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// An object-valued part, when present, reads by `reads`.
bool partAbsentOrReads(const QJsonObject &o, const char *key, const std::function<bool(const QJsonObject &)> &reads)
{
    // A present part of another kind, such as a string or null, fails without `reads` being
    // called.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || (v.isObject() && reads(v.toObject()));
}

// What a voucher's use sends: always its code, invoice and amount.
bool redemptionRequestReads(const QJsonObject &request)
{
    const QJsonValue code = request.value(QStringLiteral("code"));
    const QJsonValue order = request.value(QStringLiteral("orderId"));
    // An empty code or invoice fails just as a missing one does. The invoice has to be a string
    // here, which holds for numeric ids too because `keepRedemption()` turns an id of 7 into "7"
    // before it is kept.
    return code.isString() && !code.toString().isEmpty() &&
           order.isString() && !order.toString().isEmpty() &&
           request.value(QStringLiteral("amountUsed")).isDouble() &&
           allAbsentOr(request, {"orderTotal"}, QJsonValue::Double) &&
           allAbsentOr(request, {"staffId", "staffName"}, QJsonValue::String);
}

// The card sale's part of a record: what "Erneut buchen", a reversal and a
// start after a crash need.
QJsonObject cardSaleRecord(const BookingJob &job)
{
    // The job must have a card sale: it is dereferenced without a test. `recordOf()` calls this
    // inside its own test for one.
    const CardSale &sale = *job.cardSale;
    // Branch and seat stand here as well as at the top of the record. `readCardSale()` fills the
    // job from these, while `StoredBooking::branchId()` and `seatId()` read the outer ones, so
    // both have to be written.
    QJsonObject card{{QStringLiteral("providerId"), sale.providerId},
                     {QStringLiteral("displayName"), sale.displayName},
                     {QStringLiteral("branchId"), job.branchId.toPrefKey()},
                     {QStringLiteral("seatId"), job.seatId.toPrefKey()},
                     {QStringLiteral("receiptMode"), job.receiptMode},
                     {QStringLiteral("kioskMode"), job.kioskMode},
                     {QStringLiteral("voucherAmount"), job.voucherAmount},
                     {QStringLiteral("grossTotal"), job.grossTotal},
                     {QStringLiteral("amountDue"), job.amountDue},
                     {QStringLiteral("paymentMethodName"), job.paymentMethodName},
                     {QStringLiteral("staffId"), job.staffId.key()},
                     {QStringLiteral("staffName"), job.staffName},
                     {QStringLiteral("amount"), sale.request.amount},
                     {QStringLiteral("dialogTip"), sale.dialogTip}};
    // The optional fields from here on are written when they are set, so that an absent key reads
    // back as "not known" and not as 0 or an empty text.
    if (sale.receiptNumber)
        card.insert(QStringLiteral("receiptNumber"), *sale.receiptNumber);
    if (!sale.terminalAddress.isEmpty())
        card.insert(QStringLiteral("terminalAddress"), sale.terminalAddress);
    if (job.receiptChecked)
        card.insert(QStringLiteral("receiptChecked"), true);
    if (job.cart)
        card.insert(QStringLiteral("cart"), job.cart->toJson());
    if (job.seatName)
        card.insert(QStringLiteral("seatName"), *job.seatName);
    if (job.voucherCode)
        card.insert(QStringLiteral("voucherCode"), *job.voucherCode);
    if (job.voucherType)
        card.insert(QStringLiteral("voucherType"), *job.voucherType);
    return card;
}

// Restores the card part into a job whose request is already filled; the request is not touched
// here. Missing fields become an empty text, 0 or false. Of the terminal request only the amount
// is kept, so its other fields come back at their defaults.
void readCardSale(const QJsonObject &c, BookingJob &job)
{
    CardSale sale;
    sale.request.amount = c.value(QStringLiteral("amount")).toDouble();
    sale.dialogTip = c.value(QStringLiteral("dialogTip")).toDouble();
    sale.providerId = c.value(QStringLiteral("providerId")).toString();
    sale.displayName = c.value(QStringLiteral("displayName")).toString();
    // `toInt()` would give 0 for a missing number, and the sale would then seem to have receipt 0.
    // The test keeps an unknown number unset.
    if (c.value(QStringLiteral("receiptNumber")).isDouble())
        sale.receiptNumber = c.value(QStringLiteral("receiptNumber")).toInt();
    sale.terminalAddress = c.value(QStringLiteral("terminalAddress")).toString();
    job.cardSale = sale;
    job.branchId = BranchId::from(c.value(QStringLiteral("branchId")).toString());
    job.seatId = SeatId::from(c.value(QStringLiteral("seatId")).toString());
    job.receiptMode = c.value(QStringLiteral("receiptMode")).toString();
    job.kioskMode = c.value(QStringLiteral("kioskMode")).toBool();
    job.receiptChecked = c.value(QStringLiteral("receiptChecked")).toBool();
    job.voucherAmount = c.value(QStringLiteral("voucherAmount")).toDouble();
    job.grossTotal = c.value(QStringLiteral("grossTotal")).toDouble();
    job.amountDue = c.value(QStringLiteral("amountDue")).toDouble();
    job.paymentMethodName = c.value(QStringLiteral("paymentMethodName")).toString();
    job.staffId = StaffId::from(c.value(QStringLiteral("staffId")).toString());
    job.staffName = c.value(QStringLiteral("staffName")).toString();
    if (c.value(QStringLiteral("cart")).isObject()) {
        try {
            job.cart = Cart::fromJson(c.value(QStringLiteral("cart")).toObject());
        } catch (...) {
            // The booking matters; the lines only feed the tickets.
        }
    }
    if (c.value(QStringLiteral("seatName")).isString())
        job.seatName = c.value(QStringLiteral("seatName")).toString();
    if (c.value(QStringLiteral("voucherCode")).isString())
        job.voucherCode = c.value(QStringLiteral("voucherCode")).toString();
    if (c.value(QStringLiteral("voucherType")).isString())
        job.voucherType = c.value(QStringLiteral("voucherType")).toString();
}

// What the steps after the booking need of the checkout (the receipt, the
// drawer, the method remembered): whichever path finds the booking made
// does them from this.
QJsonObject afterRecord(const BookingJob &job)
{
    // Receipt mode, kiosk mode, method name and amount due are also in the card part of a card
    // sale. They are repeated here because a booking without a card sale has no other place for
    // them.
    QJsonObject after{{QStringLiteral("receiptMode"), job.receiptMode},
                      {QStringLiteral("opensDrawer"), job.opensDrawer},
                      {QStringLiteral("kioskMode"), job.kioskMode},
                      {QStringLiteral("paymentMethodName"), job.paymentMethodName},
                      {QStringLiteral("amountDue"), job.amountDue}};
    // Written for a special booking alone. `readAfter()` changes the kind when it finds this flag,
    // so a record without it leaves the job's default kind.
    if (job.kind == BookingJob::Kind::SpecialBooking)
        after.insert(QStringLiteral("special"), true);
    if (job.paymentMethodId)
        after.insert(QStringLiteral("paymentMethodId"), *job.paymentMethodId);
    if (job.cart)
        after.insert(QStringLiteral("cart"), job.cart->toJson());
    if (job.seatName)
        after.insert(QStringLiteral("seatName"), *job.seatName);
    return after;
}

// Runs last in `StoredBooking::job()`, on top of what the card part has set. A key that is present
// wins; a missing one keeps the job's value through the fallback argument. With 18.50 due from the
// card part and no "amountDue" here, the job stays at 18.50.
void readAfter(const QJsonObject &a, BookingJob &job)
{
    if (a.isEmpty())
        return;
    job.receiptMode = a.value(QStringLiteral("receiptMode")).toString(job.receiptMode);
    // No fallback to the job's value, unlike the lines around it: the card part holds no drawer
    // flag, so a missing key means that no drawer is to be opened.
    job.opensDrawer = a.value(QStringLiteral("opensDrawer")).toBool();
    job.kioskMode = a.value(QStringLiteral("kioskMode")).toBool(job.kioskMode);
    job.paymentMethodName = a.value(QStringLiteral("paymentMethodName")).toString(job.paymentMethodName);
    job.amountDue = a.value(QStringLiteral("amountDue")).toDouble(job.amountDue);
    if (a.value(QStringLiteral("special")).toBool())
        job.kind = BookingJob::Kind::SpecialBooking;
    if (a.value(QStringLiteral("paymentMethodId")).isString())
        job.paymentMethodId = a.value(QStringLiteral("paymentMethodId")).toString();
    // A cart the card part has already restored stays; this copy fills the gap for bookings
    // without one. The same goes for the seat name below.
    if (!job.cart && a.value(QStringLiteral("cart")).isObject()) {
        try {
            job.cart = Cart::fromJson(a.value(QStringLiteral("cart")).toObject());
        } catch (...) {
            // The receipt falls back to the answer's lines.
        }
    }
    if (!job.seatName && a.value(QStringLiteral("seatName")).isString())
        job.seatName = a.value(QStringLiteral("seatName")).toString();
}

}  // namespace

// ---- StoredBooking ----------------------------------------------------------

QString StoredBooking::fingerprint() const { return m_record.value(QStringLiteral("fingerprint")).toString(); }
QString StoredBooking::idempotencyKey() const { return m_record.value(QStringLiteral("idempotencyKey")).toString(); }
QJsonObject StoredBooking::body() const { return m_record.value(QStringLiteral("body")).toObject(); }

std::optional<QString> StoredBooking::cartId() const
{
    // A checkout without a cart has no string here, and gives nullopt instead of an empty id that
    // could be compared with a real one.
    const QJsonValue id = body().value(QStringLiteral("cartId"));
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

// Whole means that no lines were split off: a missing "splitItems" and an empty list both count,
// since `toArray()` gives an empty array for either.
bool StoredBooking::isWhole() const { return body().value(QStringLiteral("splitItems")).toArray().isEmpty(); }

BranchId StoredBooking::branchId() const { return BranchId::from(m_record.value(QStringLiteral("branchId")).toString()); }
SeatId StoredBooking::seatId() const { return SeatId::from(m_record.value(QStringLiteral("seatId")).toString()); }

QString StoredBooking::seatName(const QString &fallback) const
{
    // The fallback applies when the name is missing, not when it is empty. `recordOf()` writes the
    // seat's key where the job has no name, so the fallback is for records without that field.
    return m_record.value(QStringLiteral("seatName")).toString(fallback);
}

// What makes a record a card sale is that it has the "card" object, whatever the approval marks
// say; `recordOf()` writes it before the terminal has answered.
bool StoredBooking::isCardSale() const { return m_record.value(QStringLiteral("card")).isObject(); }
// False does not mean that the terminal said no. `markUnclear()` and `markReversalSent()` set it
// back to false on a sale that may have been approved before; "approvalSeen" is a separate mark
// which they leave as it is.
bool StoredBooking::approved() const { return m_record.value(QStringLiteral("approved")).toBool(); }
bool StoredBooking::approvalSeen() const { return m_record.value(QStringLiteral("approvalSeen")).toBool(); }
// The object alone counts. A record with an empty "reversal" is therefore one whose reversal was
// sent, while `reversedReceiptNumber()` gives nullopt for it.
bool StoredBooking::reversalSent() const { return m_record.value(QStringLiteral("reversal")).isObject(); }
std::optional<int> StoredBooking::reversedReceiptNumber() const
{
    const QJsonValue number = m_record.value(QStringLiteral("reversal")).toObject().value(QStringLiteral("receiptNumber"));
    return number.isDouble() ? std::optional(number.toInt()) : std::nullopt;
}
bool StoredBooking::paidElsewhere() const { return m_record.value(QStringLiteral("paidElsewhere")).toBool(); }
// An empty text means that no reason is kept, as it means no mismatch in `chargeMismatch()`;
// neither tells a missing key from an empty one.
QString StoredBooking::unclearReason() const { return m_record.value(QStringLiteral("unclear")).toString(); }
bool StoredBooking::completionSeen() const { return m_record.value(QStringLiteral("completionSeen")).toBool(); }
QString StoredBooking::chargeMismatch() const { return m_record.value(QStringLiteral("chargeMismatch")).toString(); }
bool StoredBooking::bookingRefused() const { return m_record.value(QStringLiteral("bookingRefused")).toBool(); }

// What the payment owes kitchen and bar, or nullopt when it owes nothing: a special booking, a job
// without a cart, a kiosk order, a direct sale, or a cart of which `sendCopies()` leaves no line.
// `recordOf()` then leaves out "owes" altogether.
std::optional<BookedUnits> bookedUnitsOf(const BookingJob &job)
{
    if (job.kind != BookingJob::Kind::Payment || !job.cart || job.kioskMode ||
        job.seatId.kind() == SeatKind::DirectSale)
        return std::nullopt;
    // The fields follow the order of the struct: table, staff, lines. An empty staff name and the
    // literal "POS" both become `unknownStaffName()`, so the ticket does not carry them as a
    // person's name.
    BookedUnits units{ticketTableName(job.seatName, job.seatId),
                      job.staffName.isEmpty() || job.staffName == u"POS" ? unknownStaffName() : job.staffName,
                      sendCopies(job.cart->items)};
    if (units.lines.empty())
        return std::nullopt;
    return units;
}

std::optional<BookedUnits> StoredBooking::bookedUnits() const
{
    const QJsonObject owes = m_record.value(QStringLiteral("owes")).toObject();
    if (owes.isEmpty())
        return std::nullopt;
    // Makes the same three reads as the "owes" check in `bookingReads()`; a field added here
    // belongs there too. A throw costs the ticket's lines alone, and the booking can still be
    // sent.
    try {
        const JsonReader r(owes, QStringLiteral("Bon"));
        return BookedUnits{r.requireString(QStringLiteral("tableName")), r.requireString(QStringLiteral("staffName")),
                           r.requireList<CartItem>(QStringLiteral("lines"), &CartItem::fromJson)};
    } catch (const std::exception &e) {
        qCWarning(lcPayment).noquote() << "Bon der offenen Zahlung nicht lesbar:" << e.what();
        return std::nullopt;
    }
}

PendingBooking StoredBooking::pending() const { return {fingerprint(), idempotencyKey(), body(), approved()}; }

// Rebuilds the job in layers: the request from the body, then the card part or the seat and
// voucher, then the "after" part. The order matters because `readAfter()` uses the values already
// set as its fallbacks.
BookingJob StoredBooking::job() const
{
    BookingJob job;
    job.request = OrderService::checkoutRequest(body());
    // A card sale returns early because its card part holds seat, staff and voucher itself. The
    // separate "voucher" object, which `recordOf()` writes for card sales too, is not read on this
    // path.
    if (isCardSale()) {
        job.saleApproved = approved();
        readCardSale(m_record.value(QStringLiteral("card")).toObject(), job);
        readAfter(m_record.value(QStringLiteral("after")).toObject(), job);
        return job;
    }
    job.branchId = branchId();
    job.seatId = seatId();
    const QJsonObject voucher = m_record.value(QStringLiteral("voucher")).toObject();
    // Outside a card sale, staff and gross total of the job are kept with the voucher. A booking
    // without one comes back with these at their defaults; its tickets take the staff name from
    // "owes" instead.
    if (!voucher.isEmpty()) {
        job.voucherCode = voucher.value(QStringLiteral("code")).toString();
        job.voucherAmount = voucher.value(QStringLiteral("amount")).toDouble();
        // An unset type was written as an empty text, so it comes back as set but empty. In the
        // card part an unset type is left out and stays unset.
        job.voucherType = voucher.value(QStringLiteral("type")).toString();
        job.grossTotal = voucher.value(QStringLiteral("grossTotal")).toDouble();
        job.staffId = StaffId::from(voucher.value(QStringLiteral("staffId")).toString());
        job.staffName = voucher.value(QStringLiteral("staffName")).toString();
    }
    readAfter(m_record.value(QStringLiteral("after")).toObject(), job);
    return job;
}

std::optional<BookingJob> StoredBooking::cardSaleJob() const
{
    if (!isCardSale())
        return std::nullopt;
    BookingJob sale = job();
    // The key is what the server knows the booking by, and branch and seat are how a checkout
    // finds its sale. A record lacking one of the three is not offered as an open sale.
    if (sale.request.idempotencyKey.isEmpty() || sale.branchId.isEmpty() || sale.seatId.isEmpty())
        return std::nullopt;
    return sale;
}

// ---- PendingBookings --------------------------------------------------------

QString PendingBookings::keyOf(const QString &idempotencyKey) { return kPendingPrefix + idempotencyKey; }

// Walks all keys of the store, not just those of bookings. A damaged booking is in the list too,
// with its store key but an empty record, so the caller can still name it or set it aside.
QList<StoredBooking> PendingBookings::all() const
{
    QList<StoredBooking> out;
    for (const QString &key : m_store.keys()) {
        if (key.startsWith(kPendingPrefix))
            out.append(read(key));
    }
    return out;
}

// The result has an empty record when nothing is kept under the key or the text fails
// `bookingReads()`. `update()` and `markChargeMismatch()` rely on this to leave such a key alone.
StoredBooking PendingBookings::read(const QString &storeKey) const
{
    return StoredBooking(storeKey, readRecord(m_store.getString(storeKey), &bookingReads));
}

// Checks the kinds of the known fields and ignores unknown ones. A field that gets a new kind has
// to be changed here together with `recordOf()`, or the records written from then on no longer
// load.
bool PendingBookings::bookingReads(const QString &, const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject r = value.toObject();
    // Every till kept these three.
    const QJsonValue key = r.value(QStringLiteral("idempotencyKey"));
    // The idempotency key must not be empty, but the fingerprint may be: `keepOwedSteps()` keeps
    // its booking with an empty one, and that record passes through here as well.
    if (!r.value(QStringLiteral("fingerprint")).isString() || !key.isString() || key.toString().isEmpty() ||
        !r.value(QStringLiteral("body")).isObject())
        return false;
    using T = QJsonValue::Type;
    // A mark of the wrong kind fails the record because the getters would hide it: "approved" kept
    // as the text "true" would read as false through `toBool()`, and an approved sale would look
    // unapproved.
    if (!allAbsentOr(r, {"branchId", "seatId", "seatName", "unclear", "chargeMismatch"}, T::String) ||
        !allAbsentOr(r, {"approved", "approvalSeen", "completionSeen", "bookingRefused", "paidElsewhere"}, T::Bool))
        return false;
    const auto voucher = [](const QJsonObject &v) {
        return allAbsentOr(v, {"code", "type", "staffId", "staffName"}, T::String) &&
               allAbsentOr(v, {"amount", "grossTotal"}, T::Double);
    };
    const auto after = [](const QJsonObject &a) {
        return allAbsentOr(a, {"receiptMode", "paymentMethodName", "paymentMethodId", "seatName"}, T::String) &&
               allAbsentOr(a, {"opensDrawer", "kioskMode", "special"}, T::Bool) &&
               allAbsentOr(a, {"amountDue"}, T::Double) && cartAbsentOrReads(a);
    };
    const auto card = [](const QJsonObject &c) {
        return allAbsentOr(c,
                           {"providerId", "displayName", "branchId", "seatId", "receiptMode", "paymentMethodName",
                            "staffId", "staffName", "terminalAddress", "seatName", "voucherCode", "voucherType"},
                           T::String) &&
               allAbsentOr(c, {"kioskMode", "receiptChecked"}, T::Bool) &&
               allAbsentOr(c, {"voucherAmount", "grossTotal", "amountDue", "amount", "dialogTip", "receiptNumber"},
                           T::Double) &&
               cartAbsentOrReads(c);
    };
    // Reads the units just as `bookedUnits()` does and keeps nothing of them, so that a record
    // which passes here also yields its lines there.
    const auto owes = [](const QJsonObject &o) {
        try {
            const JsonReader r(o, QStringLiteral("Bon"));
            r.requireString(QStringLiteral("tableName"));
            r.requireString(QStringLiteral("staffName"));
            r.requireList<CartItem>(QStringLiteral("lines"), &CartItem::fromJson);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    const auto reversal = [](const QJsonObject &o) { return allAbsentOr(o, {"receiptNumber"}, T::Double); };
    // One damaged part makes the whole record unreadable, the intact ones included. Nothing is
    // sent on the strength of half a record.
    return partAbsentOrReads(r, "voucher", voucher) && partAbsentOrReads(r, "after", after) &&
           partAbsentOrReads(r, "card", card) && partAbsentOrReads(r, "owes", owes) &&
           partAbsentOrReads(r, "reversal", reversal);
}

// The nested booking goes through `bookingReads()` too, which is why `owedSteps()` can build its
// job from it without a further check.
bool PendingBookings::owedStepsReads(const QString &, const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject record = value.toObject();
    // A record this till wrote always has these; one without them is damaged.
    const auto filled = [&](const char *key) {
        // An empty object counts as missing: neither a booking nor the server's answer is ever
        // kept as {}.
        const QJsonValue v = record.value(QLatin1String(key));
        return v.isObject() && !v.toObject().isEmpty();
    };
    // The receipt's mark and the voucher's key are absent or of their kind:
    // a mark that is not a flag could be read as "nothing came out".
    return filled("booking") && filled("answer") && record.value(QStringLiteral("drawer")).isBool() &&
           record.value(QStringLiteral("receipt")).isBool() && absentOr(record, "receiptAtPrinter", QJsonValue::Bool) &&
           absentOr(record, "redemption", QJsonValue::String) &&
           bookingReads(QString(), record.value(QStringLiteral("booking")));
}

bool PendingBookings::redemptionReads(const QString &, const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject record = value.toObject();
    // An earlier till kept the request alone.
    if (!record.contains(QStringLiteral("request")))
        return redemptionRequestReads(record);
    // In the newer shape the request is nested and the fields for messages and corrections stand
    // beside it. Those may be missing, but the request has to be complete.
    const QJsonValue request = record.value(QStringLiteral("request"));
    return request.isObject() && redemptionRequestReads(request.toObject()) &&
           allAbsentOr(record, {"invoiceNumber", "tableName", "paidWith", "refused"}, QJsonValue::String) &&
           allAbsentOr(record, {"paidOtherwise", "tip"}, QJsonValue::Double);
}

bool PendingBookings::reversalReads(const QString &, const QJsonValue &value)
{
    // `toObject()` gives {} for a value of another kind, so the lookups are harmless before
    // `isObject()` is tested.
    const QJsonObject e = value.toObject();
    const QJsonValue number = e.value(QStringLiteral("number"));
    // `toInt()` gives 0 for a number that is not whole or does not fit an int, so the comparison
    // rejects both: 12.5 is compared with 0 and fails, while 12 equals 12 and passes.
    return value.isObject() && number.isDouble() && number.toDouble() == number.toInt() &&
           e.value(QStringLiteral("at")).isString() && absentOr(e, "terminal", QJsonValue::String) &&
           absentOr(e, "terminalId", QJsonValue::String) && absentOr(e, "slip", QJsonValue::Bool);
}

void PendingBookings::keep(const BookingJob &job, const QString &fingerprint) { keep(job, fingerprint, {}); }

// "approved" is not set here; it comes from the job's `saleApproved` through `recordOf()`. An
// approval that was seen can thus be on record while the sale does not count as approved.
void PendingBookings::keepApprovalSeen(const BookingJob &job, const QString &fingerprint, const QString &reason)
{
    // One write: the approval and why the sale is not clear yet go together.
    keep(job, fingerprint, QJsonObject{{QStringLiteral("approvalSeen"), true}, {QStringLiteral("unclear"), reason}});
}

// Writes the record anew from the job. Marks set on an earlier record under the same key, such as
// "unclear" or "bookingRefused", are gone unless `extra` brings them; use `update()` to keep them.
// The request needs its idempotency key by now, since it forms the store key and a record without
// one does not load again.
void PendingBookings::keep(const BookingJob &job, const QString &fingerprint, const QJsonObject &extra)
{
    QJsonObject record = recordOf(job, fingerprint);
    // `extra` goes in last and so wins over a field of the same name from `recordOf()`.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    write(keyOf(job.request.idempotencyKey), record, "Buchungsschlüssel konnte nicht gespeichert werden");
}

// Builds the record and writes nothing. `keep()` stores it as the booking, and `keepOwedSteps()`
// nests it in the record of the steps still to do. Whatever is added here needs its counterpart in
// `StoredBooking::job()` and its kind in `bookingReads()`.
QJsonObject PendingBookings::recordOf(const BookingJob &job, const QString &fingerprint)
{
    QJsonObject record{{QStringLiteral("fingerprint"), fingerprint},
                       {QStringLiteral("idempotencyKey"), job.request.idempotencyKey},
                       {QStringLiteral("body"), OrderService::checkoutBody(job.request)},
                       {QStringLiteral("branchId"), job.branchId.toPrefKey()},
                       {QStringLiteral("seatId"), job.seatId.toPrefKey()},
                       {QStringLiteral("seatName"), job.seatName.value_or(job.seatId.key())}};
    // What a booking resumed at the next start needs to redeem its voucher.
    if (job.voucherCode && !job.voucherCode->isEmpty())
        record.insert(QStringLiteral("voucher"),
                      QJsonObject{{QStringLiteral("code"), *job.voucherCode},
                                  {QStringLiteral("amount"), job.voucherAmount},
                                  {QStringLiteral("type"), job.voucherType.value_or(QString())},
                                  {QStringLiteral("grossTotal"), job.grossTotal},
                                  {QStringLiteral("staffId"), job.staffId.key()},
                                  {QStringLiteral("staffName"), job.staffName}});
    record.insert(QStringLiteral("after"), afterRecord(job));
    // A card sale, from before its command left.
    if (job.cardSale) {
        // Written even when false, so the record shows a sale whose approval is still open.
        record.insert(QStringLiteral("approved"), job.saleApproved);
        record.insert(QStringLiteral("card"), cardSaleRecord(job));
    }
    // What it owes kitchen and bar once booked: a booking resolved at the
    // next start prints it as any other.
    if (const std::optional<BookedUnits> units = bookedUnitsOf(job))
        record.insert(QStringLiteral("owes"), QJsonObject{{QStringLiteral("tableName"), units->tableName},
                                                          {QStringLiteral("staffName"), units->staffName},
                                                          {QStringLiteral("lines"), toJsonArray(units->lines)}});
    return record;
}

void PendingBookings::keepOwedSteps(const BookingJob &job, const QJsonObject &answer,
                                    const std::optional<QString> &redemption)
{
    // Keeps drawer and receipt as two flags which `stepDone()` clears one by one. Of the receipt
    // modes, "print" alone is owed here.
    const bool drawer = job.opensDrawer;
    const bool receipt = job.receiptMode == u"print";
    // With neither step owed no record is written, since `stepDone()` would have nothing to clear
    // and so would not remove it. Special bookings are left out twice over, by the job's kind and
    // by the server's answer.
    if ((!drawer && !receipt) || job.kind != BookingJob::Kind::Payment ||
        answer.value(QStringLiteral("isSpecialOrder")).toBool())
        return;
    // The fingerprint stays empty because rebuilding the job does not need it. Both flags are
    // written even when false, as `owedStepsReads()` demands them.
    QJsonObject record{{QStringLiteral("booking"), recordOf(job, QString())},
                       {QStringLiteral("answer"), answer},
                       {QStringLiteral("drawer"), drawer},
                       {QStringLiteral("receipt"), receipt}};
    // This is the store key of the kept voucher use, as `keepRedemption()` returned it, and not
    // the voucher's code.
    if (redemption)
        record.insert(QStringLiteral("redemption"), *redemption);
    // Written with the store's next write: the one that lets go of the booking.
    m_store.setString(kOwedPrefix + job.request.idempotencyKey,
                      QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

// Gives the keys without reading the records, so damaged ones are listed as well; `owedSteps()`
// reports those as not readable.
QStringList PendingBookings::owedStepKeys() const
{
    QStringList out;
    for (const QString &key : m_store.keys()) {
        if (key.startsWith(kOwedPrefix))
            out.append(key);
    }
    return out;
}

PendingBookings::OwedSteps PendingBookings::owedSteps(const QString &storeKey) const
{
    const std::optional<QString> text = m_store.getString(storeKey);
    const QJsonObject record = readRecord(text, &owedStepsReads);
    OwedSteps owed;
    // Three cases: nothing kept is readable with both steps false, a good record is readable with
    // its flags, and a text that fails the check is not readable. In the last case nothing else of
    // the result is filled.
    owed.readable = !text || !record.isEmpty();
    if (!owed.readable)
        return owed;
    owed.job = StoredBooking(storeKey, record.value(QStringLiteral("booking")).toObject()).job();
    owed.answer = record.value(QStringLiteral("answer")).toObject();
    owed.drawer = record.value(QStringLiteral("drawer")).toBool();
    owed.receipt = record.value(QStringLiteral("receipt")).toBool();
    // A record without this mark reads as false, meaning that no handover to the printer has been
    // noted.
    owed.receiptAtPrinter = record.value(QStringLiteral("receiptAtPrinter")).toBool();
    if (record.value(QStringLiteral("redemption")).isString())
        owed.redemption = record.value(QStringLiteral("redemption")).toString();
    return owed;
}

QString PendingBookings::owedKeyOf(const QString &idempotencyKey) { return kOwedPrefix + idempotencyKey; }

// `step` is the name of the flag to clear, "drawer" or "receipt". With both owed, the first call
// writes the record with one flag left, and the second finds both false and removes it.
void PendingBookings::stepDone(const QString &storeKey, const QString &step)
{
    QJsonObject record = parsedRecord(m_store.getString(storeKey));
    // A step already done, or a record already gone, ends here without a write, so reporting the
    // same step twice does no harm.
    if (record.isEmpty() || !record.value(step).toBool())
        return;
    record.insert(step, false);
    if (!record.value(QStringLiteral("drawer")).toBool() && !record.value(QStringLiteral("receipt")).toBool())
        forget(storeKey);
    else
        write(storeKey, record, "Offene Schritte der Zahlung konnten nicht gespeichert werden");
}

// Moves a record that does not read under the matching prefix for unreadable ones, with its text
// unchanged and the rest of its key kept. The new prefixes must not begin with the old ones, or
// the scans by prefix would pick the record up again.
void PendingBookings::setAsideUnreadable(const QString &storeKey)
{
    const std::optional<QString> text = m_store.getString(storeKey);
    if (!text)
        return;
    if (storeKey.startsWith(kOwedPrefix))
        m_store.setString(PendingBookings::unreadableOwedPrefix() + storeKey.mid(kOwedPrefix.size()), *text);
    else if (storeKey.startsWith(kPendingPrefix))
        m_store.setString(PendingBookings::unreadableCheckoutPrefix() + storeKey.mid(kPendingPrefix.size()), *text);
    else if (storeKey.startsWith(kRedemptionPrefix))
        m_store.setString(PendingBookings::unreadableRedemptionPrefix() + storeKey.mid(kRedemptionPrefix.size()), *text);
    else
        return;
    // The copy is set before the original is removed, and one sync covers both. A key with none of
    // the three prefixes has already returned and is left as it is.
    m_store.remove(storeKey);
    if (!m_store.sync())
        qCWarning(lcPayment).noquote() << "Unlesbare offene Schritte einer Zahlung konnten nicht beiseitegelegt werden";
}

void PendingBookings::receiptAtPrinter(const QString &storeKey)
{
    QJsonObject record = parsedRecord(m_store.getString(storeKey));
    // Marks just once, and just while the receipt is still owed. The mark does not end the step:
    // the record stays until `stepDone()` clears "receipt".
    if (!record.value(QStringLiteral("receipt")).toBool() || record.value(QStringLiteral("receiptAtPrinter")).toBool())
        return;
    record.insert(QStringLiteral("receiptAtPrinter"), true);
    write(storeKey, record, "Offene Schritte der Zahlung konnten nicht gespeichert werden");
}

void PendingBookings::markUnclear(const QString &storeKey, const QString &reason, bool completed)
{
    QJsonObject changes{{QStringLiteral("approved"), false}, {QStringLiteral("unclear"), reason}};
    // Set when the completion was seen and otherwise left alone, so a later call with `completed`
    // false does not take back what an earlier one noted.
    if (completed)
        changes.insert(QStringLiteral("completionSeen"), true);
    update(storeKey, changes);
}

void PendingBookings::markChargeMismatch(const QString &storeKey, const QString &text)
{
    // Does its own read and write because `update()` can add and replace fields but not remove
    // one.
    QJsonObject record = read(storeKey).record();
    // A missing mismatch reads as an empty text, so clearing one that is not there stops here, as
    // does setting the same text again.
    if (record.isEmpty() || record.value(QStringLiteral("chargeMismatch")).toString() == text)
        return;
    // Clearing the text leaves "bookingRefused" as it was: setting a mismatch turns that mark on,
    // but taking the mismatch away does not turn it off.
    if (text.isEmpty()) {
        record.remove(QStringLiteral("chargeMismatch"));
    } else {
        record.insert(QStringLiteral("chargeMismatch"), text);
        record.insert(QStringLiteral("bookingRefused"), true);
    }
    write(storeKey, record, "Buchungsschlüssel konnte nicht gespeichert werden");
}

namespace {

// The reversals kept under kReversedKey that are younger than two days.
// One that does not read is set aside (named until seen), never taken for
// a number this till did not reverse.
QJsonArray recentReversals(Preferences &store)
{
    // Times are kept and compared in UTC, so a change of the till's time zone does not shift the
    // two days. A reversal noted on Monday at 09:00 still counts on Wednesday at 09:00 and drops
    // out right after.
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-2);
    QJsonArray recent;
    for (const QJsonValue &v : readableList(store, kReversedKey, &PendingBookings::reversalReads)) {
        if (QDateTime::fromString(v.toObject().value(QStringLiteral("at")).toString(), Qt::ISODateWithMs) >= since)
            recent.append(v);
    }
    return recent;
}

}  // namespace

void PendingBookings::noteReversal(const QString &terminal, int receiptNumber, std::optional<int> slipNumber,
                                   const QString &terminalId)
{
    // Starting from the recent entries means that each new note also drops those older than two
    // days, which keeps the list short.
    QJsonArray kept = recentReversals(m_store);
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const auto note = [&](int number, bool slip) {
        QJsonObject entry{{QStringLiteral("terminal"), terminal},
                          {QStringLiteral("number"), number},
                          {QStringLiteral("slip"), slip},
                          {QStringLiteral("at"), at}};
        if (!terminalId.isEmpty())
            entry.insert(QStringLiteral("terminalId"), terminalId);
        kept.append(entry);
    };
    // The reversed sale and the reversal's own slip become separate entries with the same time.
    // Receipt 41 reversed on slip 42 gives 41 with "slip" false and 42 with "slip" true.
    note(receiptNumber, false);
    if (slipNumber)
        note(*slipNumber, true);
    m_store.setString(kReversedKey, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
    if (!m_store.sync())
        qCWarning(lcPayment).noquote() << "Stornierte Belegnummer konnte nicht gespeichert werden";
}

QList<PendingBookings::Reversed> PendingBookings::reversed() const
{
    QList<Reversed> out;
    // Older entries are filtered out of the result, but their removal from the kept list waits for
    // the next `noteReversal()`. A missing terminal ID comes back as an empty text.
    for (const QJsonValue &v : recentReversals(m_store)) {
        const QJsonObject e = v.toObject();
        out.append({e.value(QStringLiteral("terminal")).toString(), e.value(QStringLiteral("number")).toInt(),
                    e.value(QStringLiteral("slip")).toBool(), e.value(QStringLiteral("terminalId")).toString()});
    }
    return out;
}

void PendingBookings::markRefused(const QString &storeKey, bool paidElsewhere)
{
    // "paidElsewhere" is written even when false, so a later refusal replaces what an earlier one
    // had said.
    update(storeKey, QJsonObject{{QStringLiteral("bookingRefused"), true}, {QStringLiteral("paidElsewhere"), paidElsewhere}});
}

void PendingBookings::markReversalSent(const QString &storeKey, int receiptNumber, const QString &reason)
{
    // All three go in one write: a till that ends during the reversal finds a sale that no longer
    // counts as approved, the number being reversed and the reason it is unclear.
    update(storeKey, QJsonObject{{QStringLiteral("approved"), false},
                                 {QStringLiteral("reversal"), QJsonObject{{QStringLiteral("receiptNumber"), receiptNumber}}},
                                 {QStringLiteral("unclear"), reason}});
}

// Puts the whole record back, which undoes every mark set since `before` was read. It therefore
// has to be read before the first mark that may need undoing.
void PendingBookings::restore(const StoredBooking &before)
{
    write(before.storeKey(), before.record(), "Buchungsschlüssel konnte nicht gespeichert werden");
}

void PendingBookings::update(const QString &storeKey, const QJsonObject &changes)
{
    QJsonObject record = read(storeKey).record();
    // Without this, the marks alone would be written as a record with no key and no body, and over
    // the text of a damaged one. Marking a booking that has already been let go does nothing.
    if (record.isEmpty())
        return;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        record.insert(it.key(), it.value());
    write(storeKey, record, "Buchungsschlüssel konnte nicht gespeichert werden");
}

// A failed sync is logged and not reported to the caller, so the callers go on as if the record
// were kept. `failure` is the text for that log line.
void PendingBookings::write(const QString &storeKey, const QJsonObject &record, const char *failure)
{
    m_store.setString(storeKey, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    // A till ended right after must find the record at its next start.
    if (!m_store.sync())
        qCWarning(lcPayment).noquote() << failure;
}

void PendingBookings::forget(const QString &storeKey)
{
    m_store.remove(storeKey);
    m_store.sync();
}

// Leaves the sync to the caller's next write, so that removing the booking and keeping what
// replaces it go to the store together. Use `forget()` when no write follows.
void PendingBookings::forgetWithNextWrite(const QString &storeKey)
{
    m_store.remove(storeKey);
}

// Keeps the voucher's use for sending and returns its store key. The key is a hash of code and
// invoice, so keeping the same pair again replaces the record, a noted refusal included. The line
// break between the two keeps pairs apart: "AB" with "1" and "A" with "B1" would otherwise both be
// "AB1".
std::optional<QString> PendingBookings::keepRedemption(const BookingJob &job, const QJsonObject &answer)
{
    const QJsonValue id = answer.value(QStringLiteral("id"));
    // Without an invoice id there is nothing to charge the voucher against, and nothing is kept.
    // The code is dereferenced below without a test, so `redeemsValueVoucher()` must be true only
    // for a job that has one.
    if (id.isUndefined() || id.isNull() || !job.redeemsValueVoucher())
        return std::nullopt;
    const QString orderId = id.toVariant().toString();
    const QJsonObject body{{QStringLiteral("code"), *job.voucherCode},
                           {QStringLiteral("orderId"), orderId},
                           {QStringLiteral("amountUsed"), job.voucherAmount},
                           {QStringLiteral("orderTotal"), job.grossTotal},
                           {QStringLiteral("staffId"), job.staffId.toServer()},
                           {QStringLiteral("staffName"), job.staffName}};
    // One key per voucher and invoice: the server takes that pair once.
    const QString storeKey =
        kRedemptionPrefix + QString::fromLatin1(QCryptographicHash::hash((*job.voucherCode + u'\n' + orderId).toUtf8(),
                                                                         QCryptographicHash::Sha1)
                                                    .toHex());
    // Where the answer has no invoice number, the order id stands in for it, so messages about
    // this use can still name an invoice.
    const QJsonValue number = answer.value(QStringLiteral("invoiceNumber"));
    // No tip and a negative one both count as 0. With 12.30 due and a tip of 2.00, "paidOtherwise"
    // below becomes 14.30 and "tip" 2.00.
    const double tip = roundMoney(std::max(job.request.tipAmount.value_or(0.0), 0.0));
    const QJsonObject record{
        {QStringLiteral("request"), body},
        {QStringLiteral("invoiceNumber"), number.isUndefined() || number.isNull() ? orderId : number.toVariant().toString()},
        {QStringLiteral("tableName"), job.seatName.value_or(QStringLiteral("Tisch ") + job.seatId.key())},
        // What the guest handed over beside the voucher: the terminal took
        // the tip with the rest, and a correction must not leave it out.
        {QStringLiteral("paidOtherwise"), roundMoney(job.amountDue + tip)},
        {QStringLiteral("tip"), tip},
        {QStringLiteral("paidWith"), job.paymentMethodName}};
    write(storeKey, record, "Gutscheineinlösung konnte nicht gespeichert werden");
    return storeKey;
}

QStringList PendingBookings::redemptionKeys() const
{
    QStringList out;
    for (const QString &key : m_store.keys()) {
        if (key.startsWith(kRedemptionPrefix))
            out.append(key);
    }
    return out;
}

QJsonObject PendingBookings::redemption(const QString &storeKey) const { return keptRedemption(storeKey).request; }

KeptRedemption PendingBookings::keptRedemption(const QString &storeKey) const
{
    // One that does not read keeps nothing to send: it is set aside, never
    // posted as a request it never was nor dropped (redeem()).
    const QJsonObject record = readRecord(m_store.getString(storeKey), &redemptionReads);
    KeptRedemption kept;
    // An empty request is the sign that there is nothing to send, whether the key is gone or its
    // record does not read.
    if (record.isEmpty())
        return kept;
    // An earlier till kept the request alone.
    kept.request = record.value(QStringLiteral("request")).isObject() ? record.value(QStringLiteral("request")).toObject()
                                                                       : record;
    const QJsonValue id = kept.request.value(QStringLiteral("orderId"));
    kept.orderId = id.isString() ? id.toString() : id.toVariant().toString();
    // The fallbacks serve records that hold the request alone. The number is then the part of the
    // order id after the last slash, "117" for "A/117" and the whole id where there is no slash,
    // and the table is named "Rechnung 117".
    kept.invoiceNumber = record.value(QStringLiteral("invoiceNumber")).toString(kept.orderId.section(u'/', -1));
    kept.tableName = record.value(QStringLiteral("tableName")).toString(QStringLiteral("Rechnung ") + kept.invoiceNumber);
    kept.paidOtherwise = record.value(QStringLiteral("paidOtherwise")).toDouble(0);
    kept.tip = record.value(QStringLiteral("tip")).toDouble(0);
    kept.paidWith = record.value(QStringLiteral("paidWith")).toString();
    // Stays unset until `markRedemptionRefused()` has written a reason, which separates a refused
    // use from one still on its way.
    if (record.value(QStringLiteral("refused")).isString())
        kept.refusal = record.value(QStringLiteral("refused")).toString();
    return kept;
}

void PendingBookings::markRedemptionRefused(const QString &storeKey, const QString &reason)
{
    QJsonObject record = readRecord(m_store.getString(storeKey), &redemptionReads);
    if (record.isEmpty())
        return;
    // A record of the older shape is wrapped first. Otherwise "refused" would land inside the
    // request, and the record would still be read as a bare request with no refusal.
    if (!record.value(QStringLiteral("request")).isObject())
        record = QJsonObject{{QStringLiteral("request"), record}};
    record.insert(QStringLiteral("refused"), reason);
    write(storeKey, record, "Gutscheineinlösung konnte nicht gespeichert werden");
}

}  // namespace velquarin
