/*
 * Carries a payment's outcome from its run to the coroutines waiting for it, and picks from a job
 * what the receipt needs.
 */
#include "services/payment/booking_job.h"

#include "error/domain_error.h"
#include "utils/async.h"

namespace velquarin {

bool BookingJob::isDepositReturn() const
{
    return seatId.kind() == SeatKind::DepositReturn;
}

ReceiptContext receiptContextOf(const BookingJob &job)
{
    ReceiptContext c;
    if (job.cart)
        c.localLines = job.cart->items;
    c.voucherCode = job.voucherCode;
    c.voucherAmount = job.voucherAmount;
    c.paymentMethodName = job.paymentMethodName;
    c.kioskMode = job.kioskMode;
    return c;
}

PaymentRun::PaymentRun(BookingJob job, QString fingerprint, QObject *parent)
    : QObject(parent), m_job(std::move(job)), m_fingerprint(std::move(fingerprint))
{
}

void PaymentRun::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged(status);
}

void PaymentRun::finish(BookingOutcome outcome)
{
    // Outcome and flag are set before the signal, as a waiter it resumes reads the outcome.
    m_outcome = std::move(outcome);
    m_finished = true;
    emit finished();
}

QCoro::Task<BookingOutcome> PaymentRun::result(QPointer<PaymentRun> run)
{
    // A finished run has already sent its signal; waiting for it would never end.
    if (run && !run->isFinished())
        co_await nextSignal(run.data(), &PaymentRun::finished, kWaitForever);
    // Null when passed in so, or when the run was deleted during the wait.
    if (!run)
        throw DomainError("Zahlung nicht mehr verfügbar");
    const BookingOutcome outcome = run->outcome();
    co_return outcome;
}

}  // namespace velquarin
