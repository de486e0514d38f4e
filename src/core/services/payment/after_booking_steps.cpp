#include "services/payment/after_booking_steps.h"

#include "config/api_config.h"
#include "error/domain_error.h"
#include "models/user.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "platform/share_sheet.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/order_history_service.h"
#include "services/order_service.h"
#include "services/payment/checkout_answer.h"
#include "services/payment/payment_controller.h"
#include "services/payment/pending_bookings.h"
#include "services/pos_settings_service.h"
#include "services/printing/invoice_pdf_print_service.h"
#include "services/printing/print_journal.h"
#include "services/printing/printer_provider.h"
#include "services/printing/unified_printer_service.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/preferences.h"

#include <QPointer>

VQ_LOGGER(lcPayment, "CheckoutScreen")

namespace velquarin {

namespace {

const QString kStillBooked = QStringLiteral("\nRechnung wurde trotzdem erstellt.");
const QString kKitchenFailed = QStringLiteral("Küchenbon konnte nicht gedruckt werden");

// The headline of a payment's tickets that did not print: the stations
// that failed.
QString failedTicketsHeadline(const std::vector<StationFailure> &failed)
{
    const auto failedAt = [&failed](Station station) {
        return std::any_of(failed.begin(), failed.end(), [station](const StationFailure &f) { return f.station == station; });
    };
    if (failedAt(Station::Kitchen) && failedAt(Station::Bar))
        return QStringLiteral("Küchen- und Thekenbon konnten nicht gedruckt werden");
    return failedAt(Station::Bar) ? QStringLiteral("Thekenbon konnte nicht gedruckt werden") : kKitchenFailed;
}

// The key of the warning naming a payment's kept units: withdrawn once they printed.
QString owedNoticeKey(quint64 owedUnits)
{
    return QStringLiteral("kitchen_owed_%1").arg(owedUnits);
}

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

// What the waiter reads about a receipt the till could not print (or that
// an end of the till cut after its first byte: `cut`), and how to print it.
QString receiptNotPrintedText(const QJsonObject &answer, bool cut = false)
{
    return QStringLiteral("Bon zu Rechnung %1 %2 unter „Rechnungen“ mit „Bon drucken“ nachdrucken.")
        .arg(invoiceNumberOf(answer), cut ? QStringLiteral("beim Beenden unterbrochen – falls er fehlt:")
                                          : QStringLiteral("nicht gedruckt – bitte"));
}

QString cartKey(const BookingJob &job)
{
    return QStringLiteral("cart_%1_%2").arg(job.branchId.toPrefKey(), job.seatId.toPrefKey());
}

}  // namespace

AfterBookingSteps::AfterBookingSteps(Uses uses, QObject *parent) : QObject(parent), m_uses(uses)
{
    // The controller sends the kept uses again: it lives as long as the app.
    m_retry.setSingleShot(true);
    // The warning that named a payment's kept units goes once they printed.
    connect(&m_uses.kitchen, &KitchenDispatcher::owedTicketPrinted, this,
            [this](quint64 id) { emit noticeWithdrawn(owedNoticeKey(id)); });
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (PendingBookings(m_uses.preferences).redemptionKeys().isEmpty())
            m_retryRound = 0;  // all landed
        else
            emit redemptionsDue();
    });
}

AfterBookingSteps::~AfterBookingSteps() = default;

ShareSheet &AfterBookingSteps::shareSheet()
{
    if (!m_shareSheet)
        m_shareSheet = std::make_unique<ClipboardShareSheet>();
    return *m_shareSheet;
}

void AfterBookingSteps::setShareSheet(std::unique_ptr<ShareSheet> sheet) { m_shareSheet = std::move(sheet); }

LinkOpener &AfterBookingSteps::linkOpener()
{
    if (!m_linkOpener)
        m_linkOpener = std::make_unique<XdgLinkOpener>();
    return *m_linkOpener;
}

void AfterBookingSteps::setLinkOpener(std::unique_ptr<LinkOpener> opener) { m_linkOpener = std::move(opener); }

void AfterBookingSteps::warn(const QString &message)
{
    emit notice(PaymentNotice{message, MessageKind::Warning, std::chrono::milliseconds(5000)});
}

void AfterBookingSteps::forgetCart(const BookingJob &job)
{
    try {
        m_uses.preferences.remove(cartKey(job));
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Error clearing cart:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> AfterBookingSteps::run(PaymentRun &run, QJsonObject answer, std::optional<QString> redemption,
                                         quint64 owedUnits, std::function<void(QCoro::Task<void>)> runOn)
{
    // Done once: a second path that finds the same booking made (a late
    // answer and the resend after it) does nothing again.
    const QString owedKey = PendingBookings::owedKeyOf(run.job().request.idempotencyKey);
    if (m_doing.contains(owedKey)) {
        if (owedUnits != 0)
            m_uses.kitchen.releaseBookedUnits(owedUnits);
        co_return;
    }
    m_doing.insert(owedKey);
    // Whatever becomes of the steps, units they did not print are named
    // and retried from then on.
    const struct LetGo {
        QPointer<KitchenDispatcher> kitchen;
        quint64 id;
        ~LetGo()
        {
            if (kitchen && id != 0)
                kitchen->releaseBookedUnits(id);
        }
    } letGo{&m_uses.kitchen, owedUnits};
    try {
        if (run.job().kind == BookingJob::Kind::SpecialBooking)
            afterSpecialBooking(run.job(), answer, runOn);
        else
            co_await afterPayment(run, answer, redemption, owedUnits, owedKey);
    } catch (...) {
        // Nothing after the booking may make it look unbooked.
        const QString text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error after booking:" << text;
        warn(QStringLiteral("Fehler nach der Buchung: ") + text + kStillBooked);
    }
}

QCoro::Task<void> AfterBookingSteps::afterPayment(PaymentRun &run, QJsonObject answer, std::optional<QString> redemption,
                                                  quint64 owedUnits, QString owedKey)
{
    const BookingJob &job = run.job();
    if (answer.value(QStringLiteral("isSpecialOrder")).toBool()) {
        qCInfo(lcPayment).noquote() << "🎁 Special order completed:"
                                    << answer.value(QStringLiteral("specialOrderType")).toVariant().toString();
        forgetCart(job);
        co_return;
    }
    // The steps belong to the payment controller: once it has ended (the app
    // quit before they were done) none of them goes on.
    const QPointer<AfterBookingSteps> alive(this);
    const QJsonValue id = answer.value(QStringLiteral("id"));
    bool voucherUnpaid = false;
    if (!id.isUndefined() && !id.isNull()) {
        run.setStatus(QStringLiteral("Gutschein wird eingelöst..."));
        if (redemption)
            voucherUnpaid = co_await redeem(*redemption);
        if (!alive)
            co_return;
    }
    PendingBookings store(m_uses.preferences);
    co_await openDrawer(false, job.opensDrawer, owedKey);
    if (!alive)
        co_return;
    store.stepDone(owedKey, QStringLiteral("drawer"));
    run.setStatus(QStringLiteral("Küchenbon wird gedruckt..."));
    co_await printKitchenTickets(job, owedUnits, voucherUnpaid);
    if (!alive)
        co_return;
    forgetCart(job);
    // An invoice cancelled for its unpaid voucher gets no receipt: the
    // table's next payment does.
    if (voucherUnpaid) {
        store.stepDone(owedKey, QStringLiteral("receipt"));
        co_return;
    }
    co_await handOutReceipt(run, answer, owedKey);
    if (!alive)
        co_return;
    store.stepDone(owedKey, QStringLiteral("receipt"));
    if (job.receiptMode != u"qr" && job.paymentMethodId) {
        m_uses.preferences.setString(PaymentController::lastPaymentMethodKey(job.branchId), *job.paymentMethodId);
        qCInfo(lcPayment).noquote() << "Saved last payment method:" << job.paymentMethodName;
    }
}

void AfterBookingSteps::afterSpecialBooking(const BookingJob &job, const QJsonObject &answer,
                                            const std::function<void(QCoro::Task<void>)> &runOn)
{
    qCInfo(lcPayment).noquote() << QStringLiteral("🎁 Special order result: %1 / %2")
                                       .arg(answer.value(QStringLiteral("isSpecialOrder")).toVariant().toString(),
                                            answer.value(QStringLiteral("specialOrderType")).toVariant().toString());
    forgetCart(job);
    if (job.receiptMode == u"print" && job.isDepositReturn()) {
        // The receipt and the drawer run on while the checkout shows its success.
        runOn([](AfterBookingSteps *self, QJsonObject a, ReceiptContext c) -> QCoro::Task<void> {
            const PaymentNotice n = co_await printCheckoutReceipt(self->m_uses.printers, a, c, true);
            if (n.kind == MessageKind::Error)
                qCWarning(lcPayment).noquote() << "Deposit-return print error (non-blocking):" << n.message;
            emit self->notice(n);
        }(this, answer, receiptContextOf(job)));
        runOn(openDrawer(true, true));
    }
}

QCoro::Task<bool> AfterBookingSteps::redeem(QString storeKey)
{
    PendingBookings store(m_uses.preferences);
    KeptRedemption kept = store.keptRedemption(storeKey);
    if (kept.request.isEmpty()) {
        // Landed meanwhile, or a record that does not read: that one is set
        // aside whole and named until seen (SetAsideRecords), never sent as
        // a guess nor dropped: the voucher may still hold what it paid.
        if (m_uses.preferences.containsKey(storeKey)) {
            qCWarning(lcPayment).noquote() << "Kept voucher use" << storeKey << "does not read: set aside, not sent";
            store.setAsideUnreadable(storeKey);
        }
        withdrawPending(storeKey);
        co_return false;
    }
    // A resend and a map's return may meet: the use is on its way once.
    if (m_redeeming.contains(storeKey))
        co_return false;
    m_redeeming.insert(storeKey);
    const QPointer<AfterBookingSteps> alive(this);
    if (!kept.refusal) {
        std::exception_ptr failure;
        try {
            co_await m_uses.api.post(QStringLiteral("/api/pos/voucher/redeem"), kept.request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return false;  // the app ended meanwhile: kept for the next start
        if (!failure) {
            m_redeeming.remove(storeKey);
            store.forget(storeKey);
            if (store.redemptionKeys().isEmpty()) {
                m_retry.stop();
                m_retryRound = 0;
            }
            if (m_pending.contains(storeKey)) {
                qCInfo(lcPayment).noquote() << "Voucher redeemed after all: invoice" << kept.invoiceNumber;
                withdrawPending(storeKey);
            }
            co_return false;
        }
        QString reason;
        // A refusal stays one; anything else is sent again.
        const bool refused = OrderService::refusedForGood(failure, reason);
        const QString text = errorText(failure);
        qCWarning(lcPayment).noquote() << "Error redeeming voucher:" << text;
        if (!refused) {
            m_redeeming.remove(storeKey);
            // Until it lands the voucher shows its whole balance at every
            // till: the waiter hears of it once, and it stays in view.
            if (!m_pending.contains(storeKey)) {
                m_pending.insert(storeKey);
                emit notice(PaymentNotice{
                    QStringLiteral("Fehler beim Gutschein einlösen: ") + text + kStillBooked +
                        QStringLiteral("\nGutschein %1 (Rechnung %2) noch nicht eingelöst – wird erneut gesendet, "
                                       "bis der Server ihn annimmt.")
                            .arg(kept.request.value(QStringLiteral("code")).toString(), kept.invoiceNumber),
                    MessageKind::Warning, std::chrono::milliseconds(5000), storeKey});
            }
            retryRedemptionsLater();
            co_return false;
        }
        // Refused because its invoice was cancelled meanwhile (the waiter
        // cancelled or restored it): the voucher was never charged and
        // nothing is owed for it, so the use is dropped and said so. Only
        // what the server shows of the invoice decides.
        const std::optional<bool> cancelled = co_await invoiceCancelled(kept.orderId);
        if (!alive)
            co_return false;
        if (!cancelled) {
            m_redeeming.remove(storeKey);
            retryRedemptionsLater();
            co_return false;
        }
        withdrawPending(storeKey);
        if (*cancelled) {
            m_redeeming.remove(storeKey);
            store.forget(storeKey);
            qCInfo(lcPayment).noquote() << "Voucher use dropped: invoice" << kept.invoiceNumber << "is cancelled";
            emit notice(PaymentNotice{QStringLiteral("Gutschein %1 nicht eingelöst: Rechnung %2 ist storniert – der "
                                                     "Gutschein behält seinen Wert.")
                                          .arg(kept.request.value(QStringLiteral("code")).toString(), kept.invoiceNumber),
                                      MessageKind::Info, std::chrono::milliseconds(8000)});
            co_return false;
        }
        // The voucher paid nothing: what it was to pay is still owed, and
        // the booked invoice says otherwise until it is corrected.
        bool usedUp = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiError &e) {
            usedUp = e.status() == 409;
        } catch (...) {
        }
        kept.refusal = (usedUp ? QStringLiteral("bereits eingelöst") : QStringLiteral("nicht eingelöst")) +
                       QStringLiteral(" (") + reason + u')';
        store.markRedemptionRefused(storeKey, *kept.refusal);
    }
    co_await correctUnpaidVoucher(storeKey, kept);
    if (alive)
        m_redeeming.remove(storeKey);
    co_return true;
}

QCoro::Task<std::optional<bool>> AfterBookingSteps::invoiceCancelled(QString orderId)
{
    try {
        OrderHistoryService invoices(m_uses.api);
        const QJsonObject invoice = co_await invoices.invoice(orderId);
        co_return invoice.value(QStringLiteral("isCanceled")).toBool();
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Invoice of a refused voucher use not read:" << errorText(std::current_exception());
    }
    co_return std::nullopt;
}

void AfterBookingSteps::withdrawPending(const QString &storeKey)
{
    if (m_pending.remove(storeKey))
        emit noticeWithdrawn(storeKey);
}

void AfterBookingSteps::retryRedemptionsLater()
{
    if (m_retry.isActive())
        return;  // the next round is set already
    using namespace std::chrono_literals;
    std::chrono::milliseconds pause = m_retryPause;
    for (int i = 0; i < m_retryRound && pause < 5min; ++i)
        pause *= 2;
    ++m_retryRound;
    m_retry.start(std::min<std::chrono::milliseconds>(pause, 5min));
}

QCoro::Task<void> AfterBookingSteps::resumeRedemption(QString storeKey)
{
    co_await redeem(storeKey);
}

QCoro::Task<void> AfterBookingSteps::resumeOwedSteps(QString owedKey)
{
    if (m_doing.contains(owedKey))
        co_return;  // done by the path that found the booking in this run
    m_doing.insert(owedKey);
    PendingBookings store(m_uses.preferences);
    const PendingBookings::OwedSteps owed = store.owedSteps(owedKey);
    if (!owed.readable) {
        // Nothing in it can be trusted: no drawer is kicked and no receipt
        // printed from it. It is set aside as it is, and named (by
        // SetAsideRecords) at every start until the waiter has seen it.
        qCWarning(lcPayment).noquote() << "Owed steps" << owedKey << "do not read: set aside, nothing done";
        store.setAsideUnreadable(owedKey);
        co_return;
    }
    if (owed.answer.isEmpty()) {
        store.forget(owedKey);
        co_return;
    }
    const QPointer<AfterBookingSteps> alive(this);
    qCInfo(lcPayment).noquote() << "Steps owed by invoice" << invoiceNumberOf(owed.answer) << "done now";
    // The voucher's use first: an invoice cancelled for it gets no receipt.
    bool voucherUnpaid = false;
    if (owed.redemption)
        voucherUnpaid = co_await redeem(*owed.redemption);
    if (!alive)
        co_return;
    if (owed.drawer) {
        co_await openDrawer(false, true, owedKey);
        if (!alive)
            co_return;
        store.stepDone(owedKey, QStringLiteral("drawer"));
    }
    const PrintState receipt = owed.receiptAtPrinter ? PrintState::AtPrinter : PrintState::Owed;
    if (owed.receipt && !voucherUnpaid && resumeStepOf(receipt) == ResumeStep::Name) {
        // Its bytes went out before the till ended: it may have come out,
        // so it is not printed twice; the waiter is told to check.
        qCWarning(lcPayment).noquote() << "Receipt of invoice" << invoiceNumberOf(owed.answer)
                                       << "cut after its first byte: not printed again";
        emit notice(PaymentNotice{receiptNotPrintedText(owed.answer, true), MessageKind::Warning,
                                  std::chrono::milliseconds(8000)});
    } else if (owed.receipt && !voucherUnpaid) {
        PaymentRun run(owed.job, QString());
        co_await handOutReceipt(run, owed.answer, owedKey);
        if (!alive)
            co_return;
    }
    store.stepDone(owedKey, QStringLiteral("receipt"));
}

QCoro::Task<void> AfterBookingSteps::correctUnpaidVoucher(QString storeKey, KeptRedemption kept)
{
    // The invoice is cancelled and its table opened again with its lines,
    // as the invoice history's restore does, but owing only the voucher's
    // part: what the guest paid besides (a card's tip included) stays
    // booked on its method, carried by the table's next booking. The
    // closing shows the cancellation and the new invoice, which together
    // hold the money taken. The record stays until the server has taken the
    // correction, so a till ended on the way corrects it at its next start.
    const QString code = kept.request.value(QStringLiteral("code")).toString();
    const double open = kept.request.value(QStringLiteral("amountUsed")).toDouble();
    QString text = QStringLiteral("Gutschein %1 %2 – %3 an %4 noch offen.")
                       .arg(code, kept.refusal->section(QStringLiteral(" ("), 0, 0), formatCurrency(open), kept.tableName);
    const QPointer<AfterBookingSteps> alive(this);
    std::exception_ptr failure;
    OrderHistoryService invoices(m_uses.api);
    try {
        co_await invoices.restore(kept.orderId, open);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    PendingBookings store(m_uses.preferences);
    QString reason;
    if (!failure) {
        store.forget(storeKey);
        qCWarning(lcPayment).noquote() << "Voucher not redeemed after the booking: invoice" << kept.invoiceNumber
                                       << "cancelled and its table opened again";
        text += QStringLiteral("\nRechnung %1 wurde storniert und der Tisch wieder geöffnet: bitte dort neu kassieren.")
                    .arg(kept.invoiceNumber);
        if (kept.paidOtherwise > 0) {
            QStringList how;
            if (!kept.paidWith.isEmpty())
                how << kept.paidWith;
            if (kept.tip > 0)
                how << QStringLiteral("davon ") + formatCurrency(kept.tip) + QStringLiteral(" Trinkgeld");
            text += QStringLiteral("\nBereits bezahlt: ") + formatCurrency(kept.paidOtherwise) +
                    (how.isEmpty() ? QString() : QStringLiteral(" (") + how.join(QStringLiteral(", ")) + u')') + u'.';
        }
    } else if (OrderService::refusedForGood(failure, reason)) {
        store.forget(storeKey);
        qCWarning(lcPayment).noquote() << "Correction of invoice" << kept.invoiceNumber << "refused:" << reason;
        text += QStringLiteral("\nRechnung %1 konnte nicht storniert werden (%2): bitte unter „Rechnungen“ prüfen.")
                    .arg(kept.invoiceNumber, reason);
    } else {
        qCWarning(lcPayment).noquote() << "Correction of invoice" << kept.invoiceNumber
                                       << "not sent:" << errorText(failure);
        retryRedemptionsLater();
        // Said once; the resends that follow stay quiet until it is done.
        if (m_correctionPending.contains(storeKey))
            co_return;
        m_correctionPending.insert(storeKey);
        text += QStringLiteral("\nRechnung %1 wird storniert und der Tisch wieder geöffnet, sobald der Server "
                               "erreichbar ist (spätestens beim nächsten Start).")
                    .arg(kept.invoiceNumber);
    }
    m_correctionPending.remove(storeKey);
    emit notice(PaymentNotice{text, MessageKind::Error, std::chrono::milliseconds(15000)});
}

QCoro::Task<void> AfterBookingSteps::openDrawer(bool force, bool opens, QString owedKey)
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
        std::function<void()> sending;
        if (!owedKey.isEmpty())
            sending = [alive = QPointer<AfterBookingSteps>(this), owedKey] {
                if (alive)
                    PendingBookings(alive->m_uses.preferences).stepDone(owedKey, QStringLiteral("drawer"));
            };
        if (!co_await kickCashDrawer(m_uses.printers, std::move(sending)))
            qCWarning(lcPayment).noquote() << "Kassenlade Fehler (non-fatal): Drawer-Kick nicht angekommen";
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Kassenlade Fehler (non-fatal):" << errorText(std::current_exception());
    }
}

QCoro::Task<void> AfterBookingSteps::printKitchenTickets(const BookingJob &job, quint64 owedUnits, bool tableReopened)
{
    // Nothing owed: no unit left unsent, or a booking that sends nothing
    // (a kiosk, a direct sale over the counter).
    if (owedUnits == 0)
        co_return;
    KitchenDispatcher &kitchen = m_uses.kitchen;
    const QPointer<AfterBookingSteps> alive(this);
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(job.branchId);
        if (!alive)
            co_return;
        if (settings.isFallback) {
            // Unknown printers are not "no printers": the units stay kept and
            // print once the settings can be read.
            qCWarning(lcPayment).noquote() << "Kitchen receipts not printed: branch settings could not be read";
        } else if (outputModeIsMonitorOnly(resolveOutputMode(settings))) {
            qCInfo(lcPayment).noquote() << "Monitor-only mode - skipping kitchen/bar receipt printing during checkout";
            kitchen.setBookedUnits(owedUnits, {});
            co_return;
        } else if (!settings.kitchenPrinter && !settings.barPrinter) {
            qCInfo(lcPayment).noquote() << "Kein Küchen-/Thekendrucker konfiguriert → skip";
            kitchen.setBookedUnits(owedUnits, {});
            co_return;
        } else if (!job.isPart() && !tableReopened) {
            // A part's own lines are the ones it owes: the seat's cart holds
            // the rest of the table, whose units go with the table's next
            // send. A table opened again by a correction holds the paid lines
            // anew. Else the booked cart read again tells what another till
            // printed of it meanwhile; any other cart of the seat (a guest's
            // QR order, a second till opening the table again) is another
            // bill, never the one paid.
            const std::optional<QString> booked = job.request.cartId ? job.request.cartId
                                                  : job.cart           ? std::optional(job.cart->id)
                                                                       : std::nullopt;
            try {
                const std::optional<Cart> reloaded = co_await m_uses.carts.getCart(job.seatId, job.branchId);
                if (!alive)
                    co_return;
                qCInfo(lcPayment).noquote()
                    << QStringLiteral("Reloaded cart from server: %1 items").arg(reloaded ? reloaded->items.size() : 0);
                if (reloaded && booked && reloaded->id == *booked)
                    kitchen.setBookedUnits(owedUnits, sendCopies(reloaded->items));
                else if (reloaded)
                    qCInfo(lcPayment).noquote() << "The seat's cart is not the booked one - printing the booked lines";
            } catch (...) {
                qCInfo(lcPayment).noquote() << "Could not reload cart, using local:" << errorText(std::current_exception());
            }
        }
        const std::vector<CartItem> unsent = kitchen.bookedUnits(owedUnits);
        if (unsent.empty()) {
            qCInfo(lcPayment).noquote() << "Every unit already reached its station - skipping duplicate print";
            co_return;
        }
        // The table is closed now: no later send carries these units, so the
        // dispatcher keeps what a station could not print until it prints.
        const KitchenPrintResult result = co_await kitchen.printBookedUnits(owedUnits, settings);
        if (!alive)
            co_return;
        if (result.ok) {
            qCInfo(lcPayment).noquote() << "✅ Kitchen receipts printed";
            co_return;
        }
        const QString missing = unitsNotPrinted(unsent, result.printed);
        const bool kept = !kitchen.bookedUnits(owedUnits).empty();
        qCWarning(lcPayment).noquote() << "Error printing kitchen receipts: not printed:" << missing;
        const QString text = failedTicketsHeadline(result.failed) + kStillBooked +
                             (missing.isEmpty() ? QString() : QStringLiteral("\nNicht an Küche/Theke: ") + missing);
        if (!kept) {
            warn(text);
            co_return;
        }
        // Stays in view until the units have printed, or is tapped away.
        emit notice(PaymentNotice{text + QStringLiteral("\nWird nachgedruckt, sobald der Drucker wieder antwortet."),
                                  MessageKind::Warning, std::chrono::milliseconds(5000), owedNoticeKey(owedUnits)});
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Error printing kitchen receipts:" << errorText(std::current_exception());
        if (alive)
            warn(kKitchenFailed + kStillBooked);
    }
}

QCoro::Task<void> AfterBookingSteps::handOutReceipt(PaymentRun &run, QJsonObject answer, QString owedKey)
{
    const QString mode = run.job().receiptMode;
    if (mode == u"qr")
        co_return;  // the checkout shows the QR page
    if (mode == u"print") {
        run.setStatus(QStringLiteral("Rechnung wird gedruckt..."));
        const QPointer<AfterBookingSteps> alive(this);
        // From its first byte it may come out: a till ended after that does
        // not print it again at its next start.
        std::function<void()> sending = [alive, owedKey] {
            if (alive)
                PendingBookings(alive->m_uses.preferences).receiptAtPrinter(owedKey);
        };
        PaymentNotice n = co_await printCheckoutReceipt(m_uses.printers, answer, receiptContextOf(run.job()), false,
                                                        std::move(sending));
        if (!alive)
            co_return;
        if (n.kind != MessageKind::Success) {
            // Named with the way to print it: the guest's receipt is never
            // dropped without a word.
            qCWarning(lcPayment).noquote() << "Print error:" << n.message;
            n = PaymentNotice{n.message + kStillBooked + u'\n' + receiptNotPrintedText(answer), MessageKind::Warning,
                              std::chrono::milliseconds(8000)};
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

QCoro::Task<void> AfterBookingSteps::printInvoicePdf(QJsonObject answer)
{
    const QJsonValue number = answer.value(QStringLiteral("invoiceNumber"));
    const QString invoiceNumber = number.isUndefined() || number.isNull() ? QString() : number.toVariant().toString();
    const QPointer<AfterBookingSteps> alive(this);
    try {
        InvoicePdfPrintService service(m_uses.api, m_uses.printers.pdfPrintDialog());
        co_await service.printInvoice(invoiceNumber);
        if (!alive)
            co_return;
        emit notice(PaymentNotice{QStringLiteral("A4 Rechnung wurde an den Systemdruck übergeben"), MessageKind::Success});
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error printing A4 invoice PDF:" << text;
        if (alive)
            warn(QStringLiteral("A4-Druckfehler: ") + text + kStillBooked);
    }
}

QCoro::Task<void> AfterBookingSteps::shareDigitalReceipt(QJsonObject answer, QString channel)
{
    const QPointer<AfterBookingSteps> alive(this);
    try {
        const QString invoice = invoiceNumberOf(answer);
        const QString url = buildReceiptUrl(ApiConfig::baseUrl(), invoice,
                                            answer.value(QStringLiteral("receiptHash")).toString());
        const QString message = receiptMessage(invoice, url);
        const QString subject = receiptSubject(invoice);
        const auto link = channelLink(channel, message, subject);
        // A channel the system cannot open goes to the share sheet instead.
        const ShareOutcome shared = co_await shareReceiptLink(linkOpener(), shareSheet(), link, message, subject);
        if (!alive)
            co_return;
        if (shared.result == ShareOutcome::Failed)
            throw DomainError(shared.message);
        if (shared.result == ShareOutcome::Done)
            emit notice(PaymentNotice{shared.message, MessageKind::Success});
        else
            warn(shared.message);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error sharing receipt:" << text;
        if (alive)
            warn(QStringLiteral("Fehler beim Teilen: ") + text + kStillBooked);
    }
    co_return;
}

}  // namespace velquarin
