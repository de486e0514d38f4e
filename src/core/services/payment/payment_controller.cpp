#include "services/payment/payment_controller.h"

#include "network/api_error.h"
#include "platform/share_sheet.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/order_service.h"
#include "services/payment/booking_checks.h"
#include "services/payment/checkout_answer.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUuid>


#include <algorithm>
#include <cmath>

VQ_LOGGER(lcPayment, "CheckoutScreen")

namespace velquarin {

PaymentController::PaymentController(Uses uses, QObject *parent)
    : QObject(parent),
      m_uses(uses),
      m_store(uses.preferences),
      m_sales({.api = uses.api,
               .carts = uses.carts,
               .terminals = uses.terminals,
               .zvtTerminals = uses.zvtTerminals,
               .store = m_store,
               .running = m_running,
               .preferences = uses.preferences}),
      m_after({.api = uses.api,
               .settings = uses.settings,
               .carts = uses.carts,
               .kitchen = uses.kitchen,
               .printers = uses.printers,
               .preferences = uses.preferences})
{
    connect(&m_sales, &CardSaleLifecycle::notice, this, &PaymentController::notice);
    connect(&m_sales, &CardSaleLifecycle::openSalesChanged, this, &PaymentController::openSalesChanged);
    connect(&m_after, &AfterBookingSteps::notice, this, &PaymentController::notice);
    connect(&m_after, &AfterBookingSteps::noticeWithdrawn, this, &PaymentController::noticeWithdrawn);
    connect(&m_after, &AfterBookingSteps::redemptionsDue, this, &PaymentController::resendRedemptions);
}

PaymentController::~PaymentController()
{
    if (runningJobs() > 0)
        qCWarning(lcPayment).noquote() << QStringLiteral("%1 Zahlungsschritte laufen beim Beenden noch").arg(runningJobs());
}

void PaymentController::setShareSheet(std::unique_ptr<ShareSheet> sheet) { m_after.setShareSheet(std::move(sheet)); }

void PaymentController::setLinkOpener(std::unique_ptr<LinkOpener> opener) { m_after.setLinkOpener(std::move(opener)); }

QString PaymentController::bookedKey(const QString &fingerprint, const BookingJob &job)
{
    // A booked part does not stand for the next part of the same units:
    // that is another guest's payment. A part not yet confirmed keeps its
    // key by the fingerprint alone, so picking it again asks for it again.
    return job.splitPart ? fingerprint + u'/' + *job.splitPart : fingerprint;
}

QString PaymentController::fingerprintOf(const BookingJob &job)
{
    CheckoutRequest request = job.request;
    request.idempotencyKey.clear();
    QJsonObject body = OrderService::checkoutBody(request);
    body.remove(QStringLiteral("idempotencyKey"));
    const QJsonObject all{{QStringLiteral("kind"), int(job.kind)},
                          {QStringLiteral("branch"), job.branchId.key()},
                          {QStringLiteral("body"), body},
                          {QStringLiteral("lines"), linesFingerprint(job.cart)},
                          {QStringLiteral("amountDue"), std::llround(job.amountDue * 100)}};
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(all).toJson(QJsonDocument::Compact), QCryptographicHash::Sha1).toHex());
}

std::optional<PendingBooking> PaymentController::pendingBooking(const BranchId &branchId, const SeatId &seatId) const
{
    for (const StoredBooking &stored : m_store.all()) {
        if (!stored.isOf(branchId, seatId))
            continue;
        const PendingBooking p = stored.pending();
        if (!p.fingerprint.isEmpty() && !p.idempotencyKey.isEmpty())
            return p;
    }
    return std::nullopt;
}

PaymentRun *PaymentController::start(BookingJob job)
{
    // Runs that ended before this start have been read by whoever waited.
    for (PaymentRun *old : findChildren<PaymentRun *>(Qt::FindDirectChildrenOnly)) {
        if (old->isFinished())
            old->deleteLater();
    }
    const QString fingerprint = fingerprintOf(job);
    if (const auto running = m_running.value(fingerprint)) {
        qCInfo(lcPayment).noquote() << "Checkout already running - joining it";
        return running;
    }
    auto *run = new PaymentRun(std::move(job), fingerprint, this);
    if (const auto booked = m_booked.constFind(bookedKey(fingerprint, job)); booked != m_booked.constEnd()) {
        qCInfo(lcPayment).noquote() << "Checkout already booked - not booking again";
        BookingOutcome outcome;
        outcome.state = BookingOutcome::State::Booked;
        outcome.answer = *booked;
        outcome.repeated = true;
        run->finish(std::move(outcome));
        return run;
    }
    const BookingJob &started = run->job();
    if (!started.saleApproved) {
        if (const auto open = openCardSale(started.branchId, started.seatId, started.request.cartId)) {
            // The guest has paid by card already (or may have); another
            // payment or sale would take the money twice.
            BookingOutcome outcome;
            outcome.approvedUnbooked = open->approved;
            outcome.saleUnclear = !open->approved;
            outcome.error = open->approved
                                ? QStringLiteral("Eine genehmigte Kartenzahlung dieses Tisches ist noch nicht gebucht")
                                : QString();
            run->finish(std::move(outcome));
            return run;
        }
    }
    if (started.cardSale && !started.saleApproved && started.request.cartId && !started.isPart()) {
        if (const auto booked = m_bookedCarts.constFind(*started.request.cartId); booked != m_bookedCarts.constEnd()) {
            // Paid a moment ago (by a booking this screen did not see): the
            // terminal must not be asked for the same bill again.
            qCWarning(lcPayment).noquote() << "Card sale refused: the cart is booked already";
            BookingOutcome outcome;
            outcome.saleStatus = PaymentTerminalStatus::failed;
            outcome.error = QStringLiteral("Dieser Tisch ist bereits bezahlt (Rechnung %1) – keine neue Kartenzahlung")
                                .arg(invoiceNumberOf(*booked));
            run->finish(std::move(outcome));
            return run;
        }
    }
    m_running.insert(fingerprint, run);
    runDetached(this->run(run));
    return run;
}

bool PaymentController::isBookingHere(const QString &cartId) const
{
    if (m_bookedCarts.contains(cartId))
        return true;
    return std::any_of(m_running.cbegin(), m_running.cend(), [&cartId](const QPointer<PaymentRun> &run) {
        return run && run->job().request.cartId == cartId;
    });
}

std::optional<BookingJob> PaymentController::approvedBooking(const BranchId &branchId, const SeatId &seatId,
                                                             const std::optional<QString> &cartId) const
{
    const std::optional<OpenCardSale> open = openCardSale(branchId, seatId, cartId);
    if (!open || !open->approved)
        return std::nullopt;
    return open->job;
}

PaymentRun *PaymentController::rebook(const BranchId &branchId, const SeatId &seatId,
                                      const std::optional<QString> &cartId, std::optional<int> receiptNumber,
                                      std::optional<qint64> slipCents)
{
    QString refusal;
    std::optional<BookingJob> job = m_sales.toRebook(branchId, seatId, cartId, receiptNumber, refusal, slipCents);
    if (job && !refusal.isEmpty()) {
        // Nothing is sent: the sale stays held as it was, with the reason.
        auto *run = new PaymentRun(*job, fingerprintOf(*job), this);
        BookingOutcome outcome;
        outcome.saleUnclear = true;
        outcome.error = refusal;
        run->finish(std::move(outcome));
        return run;
    }
    return job ? start(std::move(*job)) : nullptr;
}

PaymentRun *PaymentController::bookChargedLines(const BranchId &branchId, const SeatId &seatId,
                                                const std::optional<QString> &cartId)
{
    std::optional<BookingJob> job = m_sales.toBookChargedLines(branchId, seatId, cartId);
    return job ? start(std::move(*job)) : nullptr;
}

void PaymentController::noteReversal(const QString &terminal, int receiptNumber, std::optional<int> slipNumber,
                                     const QString &terminalId)
{
    m_store.noteReversal(terminal, receiptNumber, slipNumber, terminalId);
}

QCoro::Task<PaymentTerminalResult> PaymentController::reverseOpenSale(BranchId branchId, SeatId seatId,
                                                                       std::optional<QString> cartId,
                                                                       std::optional<int> receiptNumber)
{
    co_return co_await m_sales.reverse(branchId, seatId, cartId, receiptNumber);
}

bool PaymentController::markNotCharged(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId)
{
    return m_sales.markNotCharged(branchId, seatId, cartId);
}

void PaymentController::resend(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId)
{
    const std::optional<QString> key = m_sales.openKey(branchId, seatId, cartId);
    if (key && m_store.read(*key).approved())
        trackBackground(resumeBooking(*key));
}

bool PaymentController::claimClosedCart(const QString &cartId)
{
    if (isBookingHere(cartId))
        return true;
    // A booking of this till kept unconfirmed for the cart (its answer was
    // lost, or came after the till's limit): the server closed the cart for
    // it, most likely. It is asked for once more with its key; its answer
    // brings the invoice and the steps owed to the guest.
    bool kept = false;
    for (const StoredBooking &stored : m_store.all()) {
        if (stored.cartId() != cartId || !stored.isWhole() || stored.idempotencyKey().isEmpty())
            continue;
        if (stored.isCardSale() && (!stored.approved() || stored.bookingRefused()))
            continue;  // a hold the waiter decides on
        kept = true;
        trackBackground(resumeBooking(stored.storeKey()));
    }
    return kept;
}

QCoro::Task<void> PaymentController::run(QPointer<PaymentRun> guard)
{
    // The run is the controller's child: it lives until the run has ended,
    // unless the controller ends first (a quit that did not wait for it):
    // then nothing here is touched again, and the booking kept in the store
    // is sent at the next start.
    PaymentRun &run = *guard;
    BookingOutcome outcome;
    const bool saleHere = run.job().cardSale && !run.job().saleApproved;
    bool ready = saleHere ? co_await chargeCard(run, outcome) : co_await keyBooking(run, outcome);
    if (!guard)
        co_return;
    if (ready)
        ready = co_await m_sales.receiptNumberFree(run, outcome);
    if (!guard)
        co_return;
    if (ready)
        co_await book(run, outcome, saleHere);
    if (!guard)
        co_return;
    end(run, outcome);
}

QCoro::Task<bool> PaymentController::chargeCard(PaymentRun &run, BookingOutcome &outcome)
{
    // Another till may have paid the table since this checkout loaded it:
    // the terminal is not asked for a bill the server no longer has.
    const QPointer<PaymentController> alive(this);
    std::optional<QString> gone = co_await cartChanged(m_uses.carts, run.job());
    if (!alive)
        co_return false;
    if (!gone)
        gone = co_await voucherUsedUp(m_uses.api, run.job());
    if (!alive)
        co_return false;
    if (gone) {
        outcome.saleStatus = PaymentTerminalStatus::failed;
        outcome.error = *gone + QStringLiteral(" – keine Kartenzahlung gestartet");
        co_return false;
    }
    co_return co_await m_sales.charge(run, outcome);
}

QCoro::Task<bool> PaymentController::keyBooking(PaymentRun &run, BookingOutcome &outcome)
{
    BookingJob &job = run.m_job;
    if (job.saleApproved)
        co_return true;  // booked under the key its sale was kept with
    // The same checkout asked again (its answer was lost, the server
    // failed) keeps its key; a changed checkout is another booking, and
    // the earlier one keeps its own key until the server answers it.
    job.request.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool asked = false;
    for (const StoredBooking &stored : m_store.all()) {
        const QString kept = stored.idempotencyKey();
        if (stored.fingerprint() == run.fingerprint() && !kept.isEmpty()) {
            job.request.idempotencyKey = kept;
            asked = true;
        }
    }
    // A first booking only: one asked before may stand on the server.
    // A whole bill is booked with the lines the server holds, so a table
    // changed at another till since this checkout loaded it is not
    // booked for a bill the guest was not shown.
    std::optional<QString> stop;
    if (!asked) {
        const QPointer<PaymentController> alive(this);
        if (job.kind == BookingJob::Kind::Payment && !job.isPart())
            stop = co_await cartChanged(m_uses.carts, job);
        if (!alive)
            co_return false;
        if (!stop)
            stop = co_await voucherUsedUp(m_uses.api, job);
        if (!alive)
            co_return false;
    }
    if (stop) {
        outcome.error = *stop + QStringLiteral(". Nichts gebucht.");
        co_return false;
    }
    m_store.keep(job, run.fingerprint());
    co_return true;
}

QCoro::Task<void> PaymentController::book(PaymentRun &run, BookingOutcome &outcome, bool saleHere)
{
    const BookingJob &job = run.job();
    const bool special = job.kind == BookingJob::Kind::SpecialBooking;
    run.setStatus(special ? QStringLiteral("Sonderbuchung wird abgesendet...") : QStringLiteral("Rechnung wird erstellt..."));

    bool refused = false;
    const QPointer<PaymentController> alive(this);
    // A card booking books only what the gate lets through: the bill the
    // terminal charged (a table changed at another till since is held with
    // the charged lines or the reversal on offer), at the amount the
    // approval names (another amount, or none, is booked on no bill and its
    // reversal offered), never a receipt number reversed here or another
    // hold's.
    std::optional<QString> changed;
    bool otherAmount = false;
    if (job.saleApproved && job.cardSale) {
        const BookingDecision decision = co_await m_sales.decide(job);
        if (!alive)
            co_return;
        switch (decision.kind) {
        case BookingDecision::Kind::ChargeMismatch:
            holdMismatch(job, decision.text, outcome);
            co_return;
        case BookingDecision::Kind::ReceiptTaken:
            // Held as it was, with the reason.
            outcome.approvedUnbooked = true;
            outcome.error = decision.text;
            co_return;
        case BookingDecision::Kind::OtherAmount:
            changed = decision.text;
            otherAmount = true;
            break;
        case BookingDecision::Kind::Book:
            m_sales.clearMismatch(job);
            run.m_job.request.chargedAmount = decision.chargedAmount;
            break;
        }
    }
    // The table was paid while the terminal ran: the booking would take
    // other lines than the guest paid for, so the charge is held for a
    // reversal at the terminal instead.
    if (saleHere && !changed)
        changed = co_await cartChanged(m_uses.carts, job);
    if (!alive)
        co_return;
    try {
        if (changed) {
            refused = true;
            outcome.error = *changed + QStringLiteral(" – die genehmigte Zahlung wurde nicht gebucht. Bitte am Terminal stornieren.");
        } else {
            const CheckoutRequest request = job.request;
            outcome.answer = co_await m_uses.orders.checkout(request);
            outcome.state = BookingOutcome::State::Booked;
        }
    } catch (...) {
        // The waiter reads the server's own reason, never its answer's JSON;
        // the log keeps the whole of it.
        outcome.error = serverErrorText(std::current_exception());
        QString reason;
        refused = OrderService::refusedForGood(std::current_exception(), reason);
        qCWarning(lcPayment).noquote() << (special ? "❌ Special order error:" : "❌ Checkout error:")
                                       << errorText(std::current_exception());
    }
    if (!alive)
        co_return;

    if (outcome.booked() && m_confirmedKeys.contains(job.request.idempotencyKey)) {
        // Another path (a resend after a lost or late answer) found this
        // booking made and did its steps.
        outcome.repeated = true;
    } else if (outcome.booked()) {
        const Confirmed confirmed = confirm(run, outcome.answer);
        co_await m_after.run(run, outcome.answer, confirmed.redemption, confirmed.owedUnits,
                             [this](QCoro::Task<void> step) { trackBackground(std::move(step)); });
    } else if (job.saleApproved) {
        outcome.approvedUnbooked = true;
        // Refused because another till paid the table meanwhile: this
        // charge is the guest's second one and waits for its reversal.
        bool paidElsewhere = false;
        if (refused && job.request.cartId && !job.isPart()) {
            const BookingJob refusedJob = job;
            paidElsewhere = co_await cartClosed(m_uses.carts, refusedJob);
            if (!alive)
                co_return;
            // Refused for a bill the charge does not cover (the table
            // changed between the check and the booking); a charge of
            // another amount is booked on no lines of it.
            if (!paidElsewhere && !otherAmount) {
                const std::optional<QString> mismatch = co_await chargeMismatch(m_uses.carts, refusedJob);
                if (!alive)
                    co_return;
                if (mismatch) {
                    holdMismatch(job, *mismatch, outcome);
                    co_return;
                }
            }
        }
        m_sales.holdApproved(job, refused, paidElsewhere);
    } else if (refused) {
        // Nothing booked, and asking again changes nothing.
        m_sales.forget(PendingBookings::keyOf(job.request.idempotencyKey));
    }
}

void PaymentController::holdMismatch(const BookingJob &job, const QString &text, BookingOutcome &outcome)
{
    outcome.state = BookingOutcome::State::Failed;
    outcome.approvedUnbooked = true;
    outcome.error = text + QStringLiteral(" – die genehmigte Zahlung wurde nicht gebucht. Belastete Positionen buchen "
                                          "oder am Terminal stornieren.");
    m_sales.holdMismatch(job, text);
}

PaymentController::Confirmed PaymentController::confirm(PaymentRun &run, const QJsonObject &answer)
{
    const BookingJob &job = run.job();
    const QString storeKey = PendingBookings::keyOf(job.request.idempotencyKey);
    // The voucher's use is kept first, so a till that ends now records it at
    // its next start.
    const StoredBooking stored = m_store.read(storeKey);
    const bool special = job.kind == BookingJob::Kind::SpecialBooking ||
                         answer.value(QStringLiteral("isSpecialOrder")).toBool();
    const std::optional<QString> redemption = special ? std::nullopt : m_store.keepRedemption(job, answer);
    // What the guest is still owed here (the drawer, the receipt) goes into
    // the store in the write that lets go of the booking, as its units do.
    m_store.forgetWithNextWrite(storeKey);
    m_store.keepOwedSteps(job, answer, redemption);
    std::optional<BookedUnits> units;
    if (!special)
        units = job.cart ? bookedUnitsOf(job) : stored.bookedUnits();
    const quint64 owed = letGoOwingUnits(storeKey, job.branchId, job.seatId, std::move(units));
    m_confirmedKeys.insert(job.request.idempotencyKey);
    if (!run.fingerprint().isEmpty())
        m_booked.insert(bookedKey(run.fingerprint(), job), answer);
    confirmed(stored, answer);
    if (job.cardSale)
        qCInfo(lcPayment).noquote() << QStringLiteral("%1 ok: tx=%2 tip=%3 invoice=%4")
                                           .arg(job.cardSale->displayName, job.request.transactionCode.value_or(QString()))
                                           .arg(job.request.tipAmount.value_or(0))
                                           .arg(invoiceNumberOf(answer));
    qCInfo(lcPayment).noquote() << QStringLiteral("Invoice booked: id=%1 number=%2 total=%3")
                                       .arg(answer.value(QStringLiteral("id")).toVariant().toString(),
                                            invoiceNumberOf(answer),
                                            answer.value(QStringLiteral("total")).toVariant().toString());
    return {redemption, owed};
}

quint64 PaymentController::letGoOwingUnits(const QString &storeKey, const BranchId &branch, const SeatId &seat,
                                           std::optional<BookedUnits> units)
{
    m_store.forgetWithNextWrite(storeKey);
    quint64 owed = 0;
    if (units && !branch.isEmpty() && !seat.isEmpty())
        owed = m_uses.kitchen.keepBookedUnits(TicketSeat{branch, seat, units->tableName, false}, units->staffName,
                                              std::move(units->lines));
    m_sales.forget(storeKey);  // written now if the kitchen kept nothing
    return owed;
}

void PaymentController::end(PaymentRun &run, const BookingOutcome &outcome)
{
    m_running.remove(run.fingerprint());
    run.finish(outcome);
    checkIdle();
}

void PaymentController::confirmed(const StoredBooking &stored, const QJsonObject &answer)
{
    const std::optional<QString> cartId = stored.cartId();
    if (cartId && stored.isWhole())
        m_bookedCarts.insert(*cartId, answer);
    emit bookingConfirmed(stored.branchId(), stored.seatId(), cartId.value_or(QString()), answer);
}

void PaymentController::resumePending()
{
    if (m_resumed)
        return;
    m_resumed = true;
    resendRedemptions();
    // What booked payments of the last run still owe the guest (the till
    // ended between the booking and its receipt).
    for (const QString &key : m_store.owedStepKeys())
        trackBackground(m_after.resumeOwedSteps(key));
    for (const StoredBooking &stored : m_store.all()) {
        if (isRunning(m_running, stored.idempotencyKey()))
            continue;  // this run's own sale, still at the terminal
        if (m_sales.announceUnclear(stored))
            continue;
        if (stored.isCardSale() && stored.bookingRefused()) {
            announceHeld(stored);
            continue;
        }
        trackBackground(resumeBooking(stored.storeKey()));
    }
}

void PaymentController::announceHeld(const StoredBooking &stored)
{
    // Said "nicht gebucht" before the till ended: only the waiter books or
    // reverses it, at the checkout or in the terminal functions.
    // The notice says what the hold needs: a booking, the amount off the
    // terminal's slip, or only the reversal.
    const QString seat = stored.seatName(stored.seatId().key());
    const std::optional<BookingJob> job = stored.cardSaleJob();
    const QString cannotBeBooked = QStringLiteral("Nicht buchbar – bitte am Terminal stornieren.");
    QString why = stored.chargeMismatch();
    QString needs = QStringLiteral("Bitte an der Kasse buchen oder am Terminal stornieren.");
    if (!why.isEmpty()) {
        needs = QStringLiteral("Bitte an der Kasse die belasteten Positionen buchen oder am Terminal stornieren.");
    } else if (!job || stored.paidElsewhere()) {
        why = job ? paidElsewhereText(*job) : QString();
        needs = cannotBeBooked;
    } else if (const std::optional<QString> other = otherAmountCharged(*job)) {
        why = *other;
        // An amount the terminal read stands; one the waiter typed (or none)
        // may be typed again off the slip.
        needs = chargedAmountUnread(*job)
                    ? QStringLiteral("Bitte an der Kasse mit dem Betrag vom Terminal-Beleg buchen oder am Terminal "
                                     "stornieren.")
                    : cannotBeBooked;
    }
    emit notice(PaymentNotice{QStringLiteral("Genehmigte Kartenzahlung von %1 nicht gebucht%2\n%3")
                                  .arg(seat, why.isEmpty() ? QString() : QStringLiteral(": ") + why, needs),
                              MessageKind::Error, std::chrono::milliseconds(10000)});
}

void PaymentController::resendRedemptions()
{
    // A use already on its way is not sent again (redeem() sees to it).
    for (const QString &key : m_store.redemptionKeys())
        trackBackground(m_after.resumeRedemption(key));
}

QCoro::Task<KeptVoucherUses> PaymentController::sendKeptRedemptions()
{
    const QPointer<PaymentController> alive(this);
    for (const QString &key : m_store.redemptionKeys()) {
        co_await m_after.resumeRedemption(key);
        if (!alive)
            co_return KeptVoucherUses{};
    }
    KeptVoucherUses kept;
    for (const QString &key : m_store.redemptionKeys()) {
        const KeptRedemption use = m_store.keptRedemption(key);
        const QString name = QStringLiteral("Gutschein %1 (Rechnung %2)")
                                 .arg(use.request.value(QStringLiteral("code")).toString(), use.invoiceNumber);
        if (!use.refusal) {
            kept.onTheirWay << name;
        } else {
            kept.uncorrected << name;
            kept.uncorrectedOrders << use.orderId;
        }
    }
    kept.onTheirWay.sort();
    kept.uncorrected.sort();
    kept.uncorrectedOrders.sort();
    co_return kept;
}

QCoro::Task<void> PaymentController::resumeBooking(QString storeKey)
{
    const StoredBooking stored = m_store.read(storeKey);
    BookingJob job = stored.job();
    const QString fingerprint = stored.fingerprint();
    if (job.request.idempotencyKey.isEmpty()) {
        // Never dropped, never booked from a guess: set aside and named
        // (SetAsideRecords) until the waiter has seen it.
        qCWarning(lcPayment).noquote() << "Unreadable pending booking set aside:" << storeKey;
        m_store.setAsideUnreadable(storeKey);
        co_return;
    }
    if (m_running.contains(fingerprint) || m_resuming.contains(storeKey))
        co_return;  // the waiter is paying it again right now, or it is on its way
    // A hold that said "nicht gebucht" waits for the waiter's decision.
    if (stored.isCardSale() && stored.bookingRefused())
        co_return;
    // A typed receipt number is booked only once its check answered.
    if (m_sales.holdUnchecked(stored))
        co_return;
    m_resuming.insert(storeKey);
    const struct Done {
        QPointer<PaymentController> self;
        QString key;
        ~Done()
        {
            if (self)
                self->m_resuming.remove(key);
        }
    } done{this, storeKey};
    const QString seat = stored.seatName(job.request.seat);
    const QPointer<PaymentController> alive(this);
    // An approved card sale is booked only as the gate lets it through, as
    // on every other path.
    if (stored.isCardSale() && job.saleApproved) {
        const BookingDecision decision = co_await m_sales.decide(job);
        if (!alive)
            co_return;
        if (!decision.book()) {
            QString ask = QStringLiteral("Bitte am Terminal prüfen.");
            if (decision.kind == BookingDecision::Kind::ChargeMismatch) {
                m_sales.holdMismatch(job, decision.text);
                ask = QStringLiteral("Bitte an der Kasse die belasteten Positionen buchen oder am Terminal stornieren.");
            } else if (decision.kind == BookingDecision::Kind::OtherAmount) {
                m_sales.holdApproved(job, true);
                ask = terminalChargedCents(job) ? QStringLiteral("Bitte am Terminal stornieren.")
                                                : QStringLiteral("Bitte an der Kasse den Betrag vom Terminal-Beleg "
                                                                 "eingeben oder am Terminal stornieren.");
            }
            emit notice(PaymentNotice{QStringLiteral("Genehmigte Kartenzahlung von %1 nicht gebucht: %2\n%3")
                                          .arg(seat, decision.text, ask),
                                      MessageKind::Error, std::chrono::milliseconds(10000)});
            co_return;
        }
        job.request.chargedAmount = decision.chargedAmount;
    }
    qCInfo(lcPayment).noquote() << "Resuming unconfirmed booking of seat" << seat;
    // Started as a checkout ends, maybe just before the app does: once the
    // controller is gone nothing of it is touched, and the kept record is
    // sent again at the next start.
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        const CheckoutRequest request = job.request;
        answer = co_await m_uses.orders.checkout(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        qCInfo(lcPayment).noquote() << "Resumed booking of seat" << seat << "ended with the app; sent again at the next start";
        co_return;
    }
    if (failure) {
        QString error;
        // The server refused this booking for good: asking again at every
        // start would change nothing.
        const bool refused = OrderService::refusedForGood(failure, error);
        qCWarning(lcPayment).noquote() << "Resuming booking failed:" << error;
        if (refused && stored.approved()) {
            m_store.markRefused(storeKey);
            // The guest's card was charged: the record stays for "Erneut
            // buchen" or a reversal at the checkout.
            emit notice(PaymentNotice{QStringLiteral("Genehmigte Kartenzahlung von %1 vom Server abgelehnt: %2\n"
                                                     "Bitte an der Kasse erneut buchen oder am Terminal stornieren.")
                                          .arg(seat, error),
                                      MessageKind::Error, std::chrono::milliseconds(8000)});
        } else if (refused) {
            m_sales.forget(storeKey);
            emit notice(PaymentNotice{QStringLiteral("Offene Zahlung von %1 vom Server abgelehnt: %2").arg(seat, error),
                                      MessageKind::Error, std::chrono::milliseconds(8000)});
        } else {
            warn(QStringLiteral("Offene Zahlung von %1 noch nicht bestätigt, wird beim nächsten Start erneut gesendet: %2")
                     .arg(seat, error));
        }
        co_return;
    }
    if (m_confirmedKeys.contains(job.request.idempotencyKey))
        co_return;  // the booking's own answer came first and did the steps
    // Found booked: the steps the guest is owed are done from the booked
    // record, as after the booking's own answer (the voucher's use, the
    // drawer, kitchen and bar, the receipt).
    const QPointer<PaymentRun> run = new PaymentRun(job, fingerprint, this);
    const Confirmed confirmed = confirm(*run, answer);
    const QString number = invoiceNumberOf(answer);
    qCInfo(lcPayment).noquote() << QStringLiteral("Unconfirmed booking resolved: number=%1").arg(number);
    emit notice(PaymentNotice{QStringLiteral("Offene Zahlung von %1 gebucht: Rechnung %2").arg(seat, number),
                              MessageKind::Success, std::chrono::milliseconds(8000)});
    co_await m_after.run(*run, answer, confirmed.redemption, confirmed.owedUnits,
                         [this](QCoro::Task<void> step) { trackBackground(std::move(step)); });
    if (run)
        run->deleteLater();
}

QCoro::Task<void> PaymentController::whenIdle()
{
    while (runningJobs() > 0) {
        const bool signalled = co_await nextSignal(this, &PaymentController::idle, kWaitForever);
        if (!signalled)
            co_return;
    }
}

void PaymentController::checkIdle()
{
    if (runningJobs() == 0)
        emit idle();
}

void PaymentController::trackBackground(QCoro::Task<void> task)
{
    ++m_background;
    const QPointer<PaymentController> guard(this);
    runDetached([](QPointer<PaymentController> self, QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            qCWarning(lcPayment).noquote() << errorText(std::current_exception());
        }
        if (!self)
            co_return;  // the app ended first
        --self->m_background;
        self->checkIdle();
    }(guard, std::move(task)));
}

void PaymentController::warn(const QString &message)
{
    emit notice(PaymentNotice{message, MessageKind::Warning, std::chrono::milliseconds(5000)});
}

}  // namespace velquarin
