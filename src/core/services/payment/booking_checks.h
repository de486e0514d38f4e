#pragma once
#include "models/terminal_identity.h"
#include "services/payment/booking_job.h"

#include <QJsonArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;
class CartService;

// What the server is asked before a payment goes on, so that no card is
// charged and nothing booked for a bill that changed meanwhile. Each answers
// why the payment must stop, and nothing when it may go on or the server
// could not be asked (the booking's own rules decide then).

// The lines of a cart as they identify a bill: what they are, how many, at
// what price, with which sides and notes.
QJsonArray linesFingerprint(const std::optional<Cart> &cart);

// The server no longer has the job's cart open as the checkout loaded it
// (another till paid, replaced or changed it).
QCoro::Task<std::optional<QString>> cartChanged(CartService &carts, BookingJob job);

// The server holds no open cart of the job's seat with the job's cart id
// any more (booked at another till). False when it could not be asked.
QCoro::Task<bool> cartClosed(CartService &carts, BookingJob job);

// The job's value voucher no longer pays what the checkout deducted (used
// at another till meanwhile).
QCoro::Task<std::optional<QString>> voucherUsedUp(ApiClient &api, BookingJob job);

// The invoice that already carries the receipt number a waiter confirmed
// from the terminal, if the server's history shows one; `checked` is false
// when the history could not be read (nothing is known then).
struct ReceiptCheck {
    std::optional<QString> invoice;
    bool checked = true;
};
QCoro::Task<ReceiptCheck> receiptNumberBooked(ApiClient &api, BookingJob job);

// The terminal the job's card sale ran on: the ID its record reported, the
// address the till reached it at.
TerminalIdentity terminalOf(const BookingJob &job);

// An approved card sale's bill on the server differs from what the
// terminal charged for it (another till changed the table since): what the
// hold says ("Am Terminal 38,00 belastet, Tisch jetzt 42,90"). Nothing when
// the table is as it was charged, for a part of a bill (the server books
// the part's own units), and when the job's cart is no longer the table's
// open one or the server could not be asked: the booking's key and the
// server's own rule on the charged amount decide then.
QCoro::Task<std::optional<QString>> chargeMismatch(CartService &carts, BookingJob job);

// What the job's card sale charged, in cents: the amount its terminal's
// status information names, else the amount the waiter typed off the
// terminal's slip; none when neither is there (a record read without its
// amount, a sale the waiter confirmed by its receipt number alone). Only a
// provider that reports approvals without any status information (SumUp)
// is taken at the amount it was asked for.
std::optional<qint64> terminalChargedCents(const BookingJob &job);

// A card sale whose approval the waiter read off the terminal.
bool confirmedAtTerminal(const BookingJob &job);

// The terminal's record of the card sale names no amount the till could
// read: only an amount the waiter types off the slip can book it.
bool chargedAmountUnread(const BookingJob &job);

// An approved card sale whose approval names another amount than the sale
// asked for, or none: what the hold says ("Terminal meldet 45,00 € statt
// 38,00 €", "Terminal-Beleg zeigt 45,00 € statt 38,00 €" for an amount the
// waiter typed). Such a charge is never booked on the bill; it waits for
// its reversal at the terminal, or for the slip's amount.
std::optional<QString> otherAmountCharged(const BookingJob &job);

// The charged lines of a card sale as a part of the table's bill: the
// lines of the cart it was charged for, each named as the server names a
// split line, with its quantity.
QJsonArray chargedLinesOf(const Cart &cart);

}  // namespace velquarin
