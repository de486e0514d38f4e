/*
 * Stands between the payment and the checkout: paymentSnapshot gathers what a payment needs from
 * m_core, and progress, completion and card booking changes go back through m_flow. Only
 * replaceSelectedMethod writes to the core state directly. The adapter's own methods keep no copy
 * of that state, so what they return is as current as the core at the time of the call.
 */
#include "checkout/payment/checkout_payment_adapter.h"

#include "checkout/presentation/checkout_core.h"
#include "checkout/presentation/checkout_progress_view.h"

#include "services/map_service.h"

#include <QJsonArray>

#include <algorithm>

namespace velquarin {

// Figures such as the amount due are worked out at the call and do not follow later changes to the
// cart or the splits; take a new snapshot after those.
CheckoutSnapshot CheckoutPaymentAdapter::paymentSnapshot() const
{
    const CheckoutData &d = m_core.state;
    CheckoutSnapshot s;
    s.branchId = m_core.route.branchId;
    s.seatId = m_core.route.seatId;
    s.isSplit = m_core.route.isSplit;
    s.cart = d.cart;
    // The loaded seat comes first, then the last map data of the branch. If neither has the seat,
    // the name is left unset.
    if (d.seat) {
        s.seatName = d.seat->name;
    } else if (const MapDataRef map = m_core.uses.mapService.lastMapData(s.branchId)) {
        // "Bezahlen" before the checkout's own read of the seat came back:
        // the waiter knows the table by its name, never by its id.
        const auto found = std::find_if(map->seats.begin(), map->seats.end(),
                                        [&](const Seat &seat) { return seat.id == s.seatId; });
        if (found != map->seats.end())
            s.seatName = found->name;
    }
    s.kioskMode = d.isKioskMode;
    s.paymentMethods = d.paymentMethods;
    s.selectedMethod = d.selectedPaymentMethod;
    s.splitMode = d.isSplitPayment;
    s.splits = d.paymentSplits;
    s.amountDue = m_core.amountDue();
    // Checked against the amount just stored, so the snapshot's sum and its verdict on the splits
    // rest on the same figure.
    s.splitsValid = areSplitPaymentsValid(d.isSplitPayment, d.paymentSplits, s.amountDue);
    // Without a list the array stays empty, so a reader of the snapshot cannot tell that from a
    // list with no items.
    if (d.splitItems) {
        for (const SplitItemRef &ref : *d.splitItems)
            s.splitItems.append(QJsonObject{{QStringLiteral("identifier"), ref.identifier}, {QStringLiteral("count"), ref.count}});
    }
    s.splitCartId = d.splitCartId;
    s.splitPart = d.splitPart;
    s.customerId = d.customerId;
    s.voucherCode = d.voucherCode;
    s.voucherAmount = m_core.voucherPaid();  // what is redeemed after the booking
    s.voucherType = d.voucherType;
    s.discountType = d.discountType;
    s.discountValue = d.discountValue;
    s.grossTotal = m_core.totals().grossTotal;
    return s;
}

bool CheckoutPaymentAdapter::isProcessing() const { return m_core.state.isProcessing; }

// Starting passes on the status already held, so switching processing on brings no new text; that
// is the job of setProcessingStatus.
void CheckoutPaymentAdapter::setProcessing(bool processing)
{
    if (processing)
        m_flow.beginProcessing(m_core.state.processingStatus);
    else
        m_flow.endProcessing();
}

void CheckoutPaymentAdapter::setProcessingStatus(const QString &status) { m_flow.setProcessingStatus(status); }

void CheckoutPaymentAdapter::showPaymentComplete(const QJsonObject &invoice) { m_flow.complete(invoice); }

void CheckoutPaymentAdapter::replaceSelectedMethod(const PaymentMethod &method)
{
    m_core.state.selectedPaymentMethod = method;
}

void CheckoutPaymentAdapter::setCardBookingOpen(bool open) { m_flow.setCardBookingOpen(open); }

bool CheckoutPaymentAdapter::isCardBookingOpen() const { return m_core.state.cardBookingOpen; }

void CheckoutPaymentAdapter::setCardSaleChoices(bool unclear, bool canReverse, std::optional<int> reportedReceipt,
                                                bool chargedLines, bool amountUnread)
{
    m_flow.setCardSaleChoices(unclear, canReverse, reportedReceipt, chargedLines, amountUnread);
}

// The tip question is a callable that may be unset. Then the result is none at once, without a
// wait; otherwise its answer is passed on unchanged.
QCoro::Task<std::optional<double>> CheckoutPaymentAdapter::askTip(double amountDue)
{
    if (!m_flow.askTip)
        co_return std::nullopt;
    co_return co_await m_flow.askTip(amountDue);
}

}  // namespace velquarin
