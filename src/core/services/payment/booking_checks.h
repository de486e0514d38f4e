#pragma once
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
// from the terminal, if the server's history shows one.
QCoro::Task<std::optional<QString>> receiptNumberBooked(ApiClient &api, BookingJob job);

}  // namespace velquarin
