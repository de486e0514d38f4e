#include "services/payment/payment_controller.h"

#include "config/api_config.h"
#include "error/domain_error.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "platform/share_sheet.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/order_service.h"
#include "services/payment/booking_checks.h"
#include "services/payment/checkout_answer.h"
#include "services/pos_settings_service.h"
#include "services/printing/invoice_pdf_print_service.h"
#include "services/printing/printer_provider.h"
#include "services/printing/unified_printer_service.h"
#include "utils/async.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUuid>

#include <QCoro/QCoroSignal>

#include <cmath>

VQ_LOGGER(lcPayment, "CheckoutScreen")

namespace velquarin {

namespace {

const QString kStillBooked = QStringLiteral("\nRechnung wurde trotzdem erstellt.");
const QString kKitchenFailed = QStringLiteral("Küchenbon konnte nicht gedruckt werden");

// "2× Wiener Schnitzel, 1× Cola": the units of `unsent` that `printed` did
// not put on paper, for the waiter to pass on by hand.
QString unitsNotPrinted(const std::vector<CartItem> &unsent, const std::vector<PrintedUnits> &printed)
{
    QStringList parts;
    for (const CartItem &line : unsent) {
        qint64 missing = line.quantity;
        for (const PrintedUnits &p : printed) {
            const bool same = line.lineId ? p.lineId == line.lineId
                                          : (!p.lineId && p.productId == line.productId && p.sideKey == sideIdKey(line) &&
                                             p.notes == line.notes);
            if (same)
                missing -= p.units;
        }
        if (missing > 0)
            parts << QStringLiteral("%1× %2").arg(missing).arg(line.productName);
    }
    return parts.join(QStringLiteral(", "));
}

QString cartKey(const BookingJob &job)
{
    return QStringLiteral("cart_%1_%2").arg(job.branchId.toPrefKey(), job.seatId.toPrefKey());
}

}  // namespace

PaymentController::PaymentController(Uses uses, QObject *parent)
    : QObject(parent),
      m_uses(uses),
      m_store(uses.preferences),
      m_sales({.api = uses.api,
               .terminals = uses.terminals,
               .zvtTerminals = uses.zvtTerminals,
               .store = m_store,
               .running = m_running})
{
    connect(&m_sales, &CardSaleLifecycle::notice, this, &PaymentController::notice);
}

PaymentController::~PaymentController()
{
    if (runningJobs() > 0)
        qCWarning(lcPayment).noquote() << QStringLiteral("%1 Zahlungsschritte laufen beim Beenden noch").arg(runningJobs());
}

ShareSheet &PaymentController::shareSheet()
{
    if (!m_shareSheet)
        m_shareSheet = std::make_unique<ClipboardShareSheet>();
    return *m_shareSheet;
}

void PaymentController::setShareSheet(std::unique_ptr<ShareSheet> sheet) { m_shareSheet = std::move(sheet); }

LinkOpener &PaymentController::linkOpener()
{
    if (!m_linkOpener)
        m_linkOpener = std::make_unique<XdgLinkOpener>();
    return *m_linkOpener;
}

void PaymentController::setLinkOpener(std::unique_ptr<LinkOpener> opener) { m_linkOpener = std::move(opener); }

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

std::optional<BookingJob> PaymentController::approvedBooking(const BranchId &branchId, const SeatId &seatId,
                                                             const std::optional<QString> &cartId) const
{
    const std::optional<OpenCardSale> open = openCardSale(branchId, seatId, cartId);
    if (!open || !open->approved)
        return std::nullopt;
    return open->job;
}

PaymentRun *PaymentController::rebook(const BranchId &branchId, const SeatId &seatId,
                                      const std::optional<QString> &cartId, std::optional<int> receiptNumber)
{
    std::optional<BookingJob> job = m_sales.toRebook(branchId, seatId, cartId, receiptNumber);
    return job ? start(std::move(*job)) : nullptr;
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

QCoro::Task<void> PaymentController::run(QPointer<PaymentRun> guard)
{
    PaymentRun &run = *guard;  // the controller's child: it lives until the run has ended
    BookingOutcome outcome;
    const bool saleHere = run.job().cardSale && !run.job().saleApproved;
    bool ready = saleHere ? co_await chargeCard(run, outcome) : co_await keyBooking(run, outcome);
    if (ready)
        ready = co_await m_sales.receiptNumberFree(run.job(), outcome);
    if (ready)
        co_await book(run, outcome, saleHere);
    end(run, outcome);
}

QCoro::Task<bool> PaymentController::chargeCard(PaymentRun &run, BookingOutcome &outcome)
{
    // Another till may have paid the table since this checkout loaded it:
    // the terminal is not asked for a bill the server no longer has.
    std::optional<QString> gone = co_await cartChanged(m_uses.carts, run.job());
    if (!gone)
        gone = co_await voucherUsedUp(m_uses.api, run.job());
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
        if (job.kind == BookingJob::Kind::Payment && !job.isPart())
            stop = co_await cartChanged(m_uses.carts, job);
        if (!stop)
            stop = co_await voucherUsedUp(m_uses.api, job);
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
    // The table changed or was paid while the terminal ran: the booking
    // would take other lines than the guest paid for, so the charge is held
    // for a reversal at the terminal instead.
    std::optional<QString> changed;
    if (saleHere)
        changed = co_await cartChanged(m_uses.carts, job);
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
        outcome.error = errorText(std::current_exception());
        QString reason;
        refused = OrderService::refusedForGood(std::current_exception(), reason);
        qCWarning(lcPayment).noquote() << (special ? "❌ Special order error:" : "❌ Checkout error:") << outcome.error;
    }

    if (outcome.booked()) {
        const std::optional<QString> redemption = confirm(run, outcome.answer);
        try {
            if (special)
                co_await afterSpecialBooking(run, outcome.answer);
            else
                co_await afterPayment(run, outcome.answer, redemption);
        } catch (...) {
            // Nothing after the booking may make it look unbooked.
            const QString text = errorText(std::current_exception());
            qCWarning(lcPayment).noquote() << "Error after booking:" << text;
            warn(QStringLiteral("Fehler nach der Buchung: ") + text + kStillBooked);
        }
    } else if (job.saleApproved) {
        outcome.approvedUnbooked = true;
        m_sales.holdApproved(job, refused);
    } else if (refused) {
        // Nothing booked, and asking again changes nothing.
        m_sales.forget(PendingBookings::keyOf(job.request.idempotencyKey));
    }
}

std::optional<QString> PaymentController::confirm(PaymentRun &run, const QJsonObject &answer)
{
    const BookingJob &job = run.job();
    const QString storeKey = PendingBookings::keyOf(job.request.idempotencyKey);
    // The voucher's use is kept first, so a till that ends now records it at
    // its next start.
    const StoredBooking stored = m_store.read(storeKey);
    const bool special = job.kind == BookingJob::Kind::SpecialBooking ||
                         answer.value(QStringLiteral("isSpecialOrder")).toBool();
    const std::optional<QString> redemption = special ? std::nullopt : m_store.keepRedemption(job, answer);
    m_sales.forget(storeKey);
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
    return redemption;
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
    for (const QString &key : m_store.redemptionKeys())
        trackBackground(redeemKept(key));
    for (const StoredBooking &stored : m_store.all()) {
        if (isRunning(m_running, stored.idempotencyKey()))
            continue;  // this run's own sale, still at the terminal
        if (!m_sales.announceUnclear(stored))
            trackBackground(resumeBooking(stored.storeKey()));
    }
}

QCoro::Task<void> PaymentController::resumeBooking(QString storeKey)
{
    const StoredBooking stored = m_store.read(storeKey);
    BookingJob job = stored.job();
    const QString fingerprint = stored.fingerprint();
    if (job.request.idempotencyKey.isEmpty()) {
        qCWarning(lcPayment).noquote() << "Unreadable pending booking dropped:" << storeKey;
        m_store.forget(storeKey);
        co_return;
    }
    if (m_running.contains(fingerprint))
        co_return;  // the waiter is paying it again right now, with this key
    const QString seat = stored.seatName(job.request.seat);
    qCInfo(lcPayment).noquote() << "Resuming unconfirmed booking of seat" << seat;
    QJsonObject answer;
    try {
        const CheckoutRequest request = job.request;
        answer = co_await m_uses.orders.checkout(request);
    } catch (...) {
        QString error;
        // The server refused this booking for good: asking again at every
        // start would change nothing.
        const bool refused = OrderService::refusedForGood(std::current_exception(), error);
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
    const std::optional<QString> redemption = m_store.keepRedemption(job, answer);
    m_sales.forget(storeKey);
    if (!fingerprint.isEmpty())
        m_booked.insert(fingerprint, answer);
    confirmed(stored, answer);
    const QString number = invoiceNumberOf(answer);
    qCInfo(lcPayment).noquote() << QStringLiteral("Unconfirmed booking resolved: number=%1").arg(number);
    if (!job.branchId.isEmpty() && !job.seatId.isEmpty())
        removeCartKey(job);
    if (redemption)
        co_await redeemKept(*redemption);
    emit notice(PaymentNotice{QStringLiteral("Offene Zahlung von %1 gebucht: Rechnung %2").arg(seat, number),
                              MessageKind::Success, std::chrono::milliseconds(8000)});
}

QCoro::Task<void> PaymentController::whenIdle()
{
    while (runningJobs() > 0)
        co_await qCoro(this, &PaymentController::idle);
}

void PaymentController::checkIdle()
{
    if (runningJobs() == 0)
        emit idle();
}

void PaymentController::trackBackground(QCoro::Task<void> task)
{
    ++m_background;
    runDetached([](PaymentController *self, QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            qCWarning(lcPayment).noquote() << errorText(std::current_exception());
        }
        --self->m_background;
        self->checkIdle();
    }(this, std::move(task)));
}

void PaymentController::warn(const QString &message)
{
    emit notice(PaymentNotice{message, MessageKind::Warning, std::chrono::milliseconds(5000)});
}

void PaymentController::removeCartKey(const BookingJob &job)
{
    try {
        m_uses.preferences.remove(cartKey(job));
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Error clearing cart:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> PaymentController::afterPayment(PaymentRun &run, QJsonObject answer, std::optional<QString> redemption)
{
    const BookingJob &job = run.job();
    if (answer.value(QStringLiteral("isSpecialOrder")).toBool()) {
        qCInfo(lcPayment).noquote() << "🎁 Special order completed:"
                                    << answer.value(QStringLiteral("specialOrderType")).toVariant().toString();
        removeCartKey(job);
        co_return;
    }
    const QJsonValue id = answer.value(QStringLiteral("id"));
    if (!id.isUndefined() && !id.isNull()) {
        run.setStatus(QStringLiteral("Gutschein wird eingelöst..."));
        if (redemption)
            co_await redeemKept(*redemption);
    }
    co_await openDrawer(false, job.opensDrawer);
    run.setStatus(QStringLiteral("Küchenbon wird gedruckt..."));
    co_await printKitchenTickets(job);
    removeCartKey(job);
    co_await handOutReceipt(run, answer);
    if (job.receiptMode != u"qr" && job.paymentMethodId) {
        m_uses.preferences.setString(lastPaymentMethodKey(job.branchId), *job.paymentMethodId);
        qCInfo(lcPayment).noquote() << "Saved last payment method:" << job.paymentMethodName;
    }
}

QCoro::Task<void> PaymentController::afterSpecialBooking(PaymentRun &run, QJsonObject answer)
{
    const BookingJob &job = run.job();
    qCInfo(lcPayment).noquote() << QStringLiteral("🎁 Special order result: %1 / %2")
                                       .arg(answer.value(QStringLiteral("isSpecialOrder")).toVariant().toString(),
                                            answer.value(QStringLiteral("specialOrderType")).toVariant().toString());
    removeCartKey(job);
    if (job.receiptMode == u"print" && job.isDepositReturn()) {
        // The receipt and the drawer run on while the checkout shows its success.
        trackBackground([](PaymentController *self, QJsonObject a, ReceiptContext c) -> QCoro::Task<void> {
            const PaymentNotice n = co_await printCheckoutReceipt(self->m_uses.printers, a, c, true);
            if (n.kind == MessageKind::Error)
                qCWarning(lcPayment).noquote() << "Deposit-return print error (non-blocking):" << n.message;
            emit self->notice(n);
        }(this, answer, receiptContextOf(job)));
        trackBackground(openDrawer(true, true));
    }
    co_return;
}

QCoro::Task<void> PaymentController::redeemKept(QString storeKey)
{
    const QJsonObject body = m_store.redemption(storeKey);
    if (body.isEmpty()) {
        m_store.forget(storeKey);
        co_return;
    }
    try {
        co_await m_uses.api.post(QStringLiteral("/api/pos/voucher/redeem"), body);
        m_store.forget(storeKey);
    } catch (...) {
        QString text;
        // A refusal stays one; anything else is sent again at the next start.
        const bool refused = OrderService::refusedForGood(std::current_exception(), text);
        text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error redeeming voucher:" << text;
        if (refused)
            m_store.forget(storeKey);
        warn(QStringLiteral("Fehler beim Gutschein einlösen: ") + text + kStillBooked +
             (refused ? QString() : QStringLiteral("\nDer Gutschein wird beim nächsten Start erneut eingelöst.")));
    }
}

QCoro::Task<void> PaymentController::openDrawer(bool force, bool opens)
{
    if (!force && !opens)
        co_return;
    try {
        PrinterSettings &settings = m_uses.printers.settings();
        if (!settings.cashDrawerEnabled())
            co_return;
        if (settings.useBackendPrinterSettings()) {
            qCInfo(lcPayment).noquote()
                << "Kassenlade: Backend-Drucker aktiv — Drawer-Kick nur im lokalen Modus unterstützt.";
            co_return;
        }
        const QString type = settings.savedPrinterConnectionType();
        if (type != u"network" && type != u"usb") {
            qCInfo(lcPayment).noquote() << QStringLiteral("Kassenlade: Verbindungstyp \"%1\" unterstützt keinen Drawer-Kick.").arg(type);
            co_return;
        }
        if (!co_await kickCashDrawer(m_uses.printers))
            qCWarning(lcPayment).noquote() << "Kassenlade Fehler (non-fatal): Drawer-Kick nicht angekommen";
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Kassenlade Fehler (non-fatal):" << errorText(std::current_exception());
    }
}

QCoro::Task<void> PaymentController::printKitchenTickets(const BookingJob &job)
{
    if (!job.cart || job.cart->items.empty() || job.kioskMode)
        co_return;
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(job.branchId);
        if (settings.isFallback) {
            // Unknown printers are not "no printers": the waiter must hear of it.
            qCWarning(lcPayment).noquote() << "Kitchen receipts not printed: branch settings could not be read";
            warn(kKitchenFailed + kStillBooked);
            co_return;
        }
        if (outputModeIsMonitorOnly(resolveOutputMode(settings))) {
            qCInfo(lcPayment).noquote() << "Monitor-only mode - skipping kitchen/bar receipt printing during checkout";
            co_return;
        }
        if (!settings.kitchenPrinter && !settings.barPrinter) {
            qCInfo(lcPayment).noquote() << "Kein Küchen-/Thekendrucker konfiguriert → skip";
            co_return;
        }
        std::optional<Cart> cart = job.cart;
        // A part's own lines are the ones it owes: the seat's cart holds the
        // rest of the table, whose units go with the table's next send.
        if (!job.isPart()) {
            try {
                const std::optional<Cart> reloaded = co_await m_uses.carts.getCart(job.seatId);
                qCInfo(lcPayment).noquote()
                    << QStringLiteral("Reloaded cart from server: %1 items").arg(reloaded ? reloaded->items.size() : 0);
                // A booking that took every line closes the cart: the lines this
                // checkout paid are then the ones to look at.
                if (reloaded && !reloaded->items.empty())
                    cart = reloaded;
            } catch (...) {
                qCInfo(lcPayment).noquote() << "Could not reload cart, using local:" << errorText(std::current_exception());
            }
        }
        if (!cart || cart->items.empty()) {
            qCInfo(lcPayment).noquote() << "Cart is null/empty on server - items were already processed, skipping print";
            co_return;
        }
        // A direct sale goes over the counter: its order screen sends nothing either.
        if (job.seatId.kind() == SeatKind::DirectSale) {
            qCInfo(lcPayment).noquote() << "Direct sale - no kitchen/bar receipts";
            co_return;
        }
        // The printed counts say what reached its station, not the cart's
        // status: a "Bezahlen" whose tickets failed leaves its units unprinted
        // on a cart already marked for the checkout, still owed to kitchen and bar.
        const std::vector<CartItem> unsent = sendCopies(cart->items);
        if (unsent.empty()) {
            qCInfo(lcPayment).noquote() << "Every unit already reached its station - skipping duplicate print";
            co_return;
        }
        const TicketSeat seat{job.branchId, job.seatId, ticketTableName(job.seatName, job.seatId), job.kioskMode};
        const QString staff = job.staffName.isEmpty() || job.staffName == u"POS" ? QStringLiteral("POS User") : job.staffName;
        const KitchenPrintResult result =
            co_await m_uses.kitchen.printKitchenReceipts(settings, staff, seat, cart->items);
        if (result.ok) {
            qCInfo(lcPayment).noquote() << "✅ Kitchen receipts printed";
        } else {
            const QString missing = unitsNotPrinted(unsent, result.printed);
            qCWarning(lcPayment).noquote() << "Error printing kitchen receipts: not printed:" << missing;
            warn(kKitchenFailed + kStillBooked +
                 (missing.isEmpty() ? QString() : QStringLiteral("\nNicht an Küche/Theke: ") + missing));
        }
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Error printing kitchen receipts:" << errorText(std::current_exception());
        warn(kKitchenFailed + kStillBooked);
    }
}

QCoro::Task<void> PaymentController::handOutReceipt(PaymentRun &run, QJsonObject answer)
{
    const QString mode = run.job().receiptMode;
    if (mode == u"qr")
        co_return;  // the checkout shows the QR page
    if (mode == u"print") {
        run.setStatus(QStringLiteral("Rechnung wird gedruckt..."));
        PaymentNotice n = co_await printCheckoutReceipt(m_uses.printers, answer, receiptContextOf(run.job()), false);
        if (n.kind == MessageKind::Error) {
            qCWarning(lcPayment).noquote() << "Print error:" << n.message;
            n = PaymentNotice{n.message + kStillBooked, MessageKind::Warning, std::chrono::milliseconds(5000)};
        }
        emit notice(n);
    } else if (mode == u"a4-print") {
        run.setStatus(QStringLiteral("A4 Rechnung wird vorbereitet..."));
        co_await printInvoicePdf(answer);
    } else {
        run.setStatus(QStringLiteral("Rechnung wird geteilt..."));
        co_await shareDigitalReceipt(answer, mode);
    }
}

QCoro::Task<void> PaymentController::printInvoicePdf(QJsonObject answer)
{
    const QJsonValue number = answer.value(QStringLiteral("invoiceNumber"));
    const QString invoiceNumber = number.isUndefined() || number.isNull() ? QString() : number.toVariant().toString();
    try {
        InvoicePdfPrintService service(m_uses.api, m_uses.printers.pdfPrintDialog());
        co_await service.printInvoice(invoiceNumber);
        emit notice(PaymentNotice{QStringLiteral("A4 Rechnung wurde an den Systemdruck übergeben"), MessageKind::Success});
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error printing A4 invoice PDF:" << text;
        warn(QStringLiteral("A4-Druckfehler: ") + text + kStillBooked);
    }
}

QCoro::Task<void> PaymentController::shareDigitalReceipt(QJsonObject answer, QString channel)
{
    try {
        const QString invoice = invoiceNumberOf(answer);
        const QString url = buildReceiptUrl(ApiConfig::baseUrl(), invoice,
                                            answer.value(QStringLiteral("receiptHash")).toString());
        const QString message = receiptMessage(invoice, url);
        const QString subject = receiptSubject(invoice);
        const auto link = channelLink(channel, message, subject);
        // A channel the system cannot open goes to the share sheet instead.
        const ShareOutcome shared = co_await shareReceiptLink(linkOpener(), shareSheet(), link, message, subject);
        if (shared.result == ShareOutcome::Failed)
            throw DomainError(shared.message);
        if (shared.result == ShareOutcome::Done)
            emit notice(PaymentNotice{shared.message, MessageKind::Success});
        else
            warn(shared.message);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error sharing receipt:" << text;
        warn(QStringLiteral("Fehler beim Teilen: ") + text + kStillBooked);
    }
    co_return;
}

}  // namespace velquarin
