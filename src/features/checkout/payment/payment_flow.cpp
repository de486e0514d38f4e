#include "checkout/payment/payment_flow.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "network/api_error.h"
#include "providers/async_value.h"
#include "providers/device_settings.h"
#include "models/ids.h"
#include "models/map_data.h"
#include "models/user.h"
#include "routing/router.h"
#include "screen/screen_state.h"
#include "services/payment/checkout_answer.h"
#include "services/payment/payment_controller.h"
#include "services/payment_service.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/sumup_service.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "toast/toasts.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

VQ_LOGGER(lcCheckout, "Checkout")

namespace velquarin {

namespace {

void toast(const PaymentFlowUses &app, const QString &message, MessageKind kind, int ms)
{
    app.toasts.show(message, kind, std::chrono::milliseconds(ms));
}

// Ends an early refusal: the message, and the checkout ready again.
void refuse(const PaymentFlowUses &app, PaymentScreen *payment, const QString &message, MessageKind kind, int ms = 4000)
{
    if (!message.isEmpty())
        toast(app, message, kind, ms);
    payment->setProcessing(false);
}

struct StaffInfo {
    std::optional<QString> checkoutStaffId;  // as stored
    StaffId id = StaffId::from(u"unknown");
    QString name;
};

// The signed-in staff member, else the signed-in account. The member is
// known to the till whatever the staff list's read gives: when the list
// cannot be read now, the payment books for the member chosen at this till
// (named as last read, else as the account), it never fails on that read.
QCoro::Task<StaffInfo> staffInfo(PaymentFlowUses app)
{
    std::optional<StaffMember> staff;
    bool read = true;
    try {
        staff = co_await app.currentStaff.future();
    } catch (...) {
        read = false;
        qCWarning(lcCheckout).noquote() << "Mitarbeiter nicht lesbar, gebucht wird für den angemeldeten:"
                                        << errorText(std::current_exception());
    }
    const AuthState state = app.authNotifier.state();
    if (!read && state.selectedStaffId) {
        const auto &known = app.currentStaff.value();
        if (known && *known && StaffId::from((*known)->id) == *state.selectedStaffId)
            staff = **known;
    }
    StaffInfo info;
    if (staff) {
        info.checkoutStaffId = staff->id;
        info.id = StaffId::from(staff->id);
        info.name = staff->fullName();
        co_return info;
    }
    if (const auto &user = state.user) {
        info.id = StaffId::from(user->id);
        info.name = (user->firstName + u' ' + user->lastName).trimmed();
    }
    if (!read && state.selectedStaffId) {
        info.checkoutStaffId = state.selectedStaffId->toServer();
        info.id = *state.selectedStaffId;
    }
    co_return info;
}

// The checkout was left while its payment ran (another checkout of the
// table showed the booking and took the till to the map, or the waiter
// left): nothing is shown or navigated for it any more, but it no longer
// says the payment runs once its run has ended.
void endLeftCheckout(const QPointer<ScreenState> &self, PaymentScreen *payment, const BookingOutcome &outcome)
{
    if (!self)
        return;  // the screen object has gone with its payment state
    if (outcome.booked())
        payment->showPaymentComplete(outcome.answer);
    else if (!outcome.approvedUnbooked && !outcome.saleUnclear)
        payment->setProcessing(false);
}

// Follows a run of the app's controller while the screen is shown.
QCoro::Task<BookingOutcome> follow(ScreenState *screen, PaymentScreen *payment, PaymentRun *run)
{
    QObject::connect(run, &PaymentRun::statusChanged, screen, [payment](const QString &status) {
        payment->setProcessingStatus(status);
    });
    co_return co_await PaymentRun::result(run);
}

// Hands the job to the app's controller and follows it. The booking and
// its steps go on when the screen goes.
QCoro::Task<BookingOutcome> book(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app, BookingJob job)
{
    PaymentRun *run = app.paymentController.start(std::move(job));
    co_return co_await follow(screen, payment, run);
}

// The request and job fields every payment of the checkout shares.
void fillPaymentJob(BookingJob &job, const CheckoutSnapshot &s, const QString &receiptMode, const StaffInfo &staff)
{
    CheckoutRequest &r = job.request;
    r.seat = s.seatId.key();
    r.cartId = bookedCartId(s);
    r.checkoutStaffId = staff.checkoutStaffId;
    if (!s.splitItems.isEmpty())
        r.splitItems = s.splitItems;
    r.customerId = s.customerId;
    r.voucherCode = percentageVoucherCodeForCheckout(s);
    r.manualDiscount = manualDiscountForCheckout(s);

    job.kind = BookingJob::Kind::Payment;
    job.branchId = s.branchId;
    job.seatId = s.seatId;
    job.receiptMode = receiptMode;
    job.cart = s.cart;
    job.splitPart = s.splitPart;
    job.kioskMode = s.kioskMode;
    job.seatName = s.seatName;
    job.voucherCode = s.voucherCode;
    job.voucherAmount = s.voucherAmount;
    job.voucherType = s.voucherType;
    job.grossTotal = s.grossTotal;
    job.amountDue = s.amountDue;
    job.staffId = staff.id;
    job.staffName = staff.name.isEmpty() ? QStringLiteral("POS") : staff.name;
    // The invoice names what its value voucher pays, so a closing made
    // before the voucher's use arrives counts that part as the voucher's.
    if (job.redeemsValueVoucher())
        r.valueVoucherAmount = roundMoney(job.voucherAmount);
}

const QString kApprovedOpen = QStringLiteral("Zahlung genehmigt – Rechnung wird gebucht...");

QString seatNameOf(const CheckoutSnapshot &s) { return s.seatName.value_or(s.seatId.key()); }
const QString kFinishFailed = QStringLiteral("Fehler beim Abschließen: ");
const QString kSumUpFailed = QStringLiteral("Fehler bei der SumUp Zahlung: ");

// A payment on the SumUp reader: it has its own messages, and the checkout
// shows no step texts while it runs.
bool isSumUpSale(const BookingJob &job) { return job.cardSale && job.cardSale->providerId == u"sumup"; }

// The QR page of a booked invoice; the checkout is not left otherwise.
void showQrPage(const PaymentFlowUses &app, PaymentScreen *payment, const BranchId &branchId, const QJsonObject &answer,
                const QString &amount)
{
    payment->setProcessing(false);
    const QJsonValue number = answer.value(QStringLiteral("invoiceNumber"));
    app.router.go(routes::checkoutQr(branchId, number.isUndefined() || number.isNull() ? QString() : invoiceNumberOf(answer),
                                  answer.value(QStringLiteral("receiptHash")).toString(), amount));
}

// The guest's card is charged (or may be) and the booking is open: the
// checkout stays in its processing view (it cannot be left) and offers
// "Erneut buchen", or the choices for a sale of unknown outcome.
void holdApprovedSale(const PaymentFlowUses &app, PaymentScreen *payment, const CheckoutSnapshot &s, const QString &error,
                      const QString &failed = kFinishFailed)
{
    if (!error.isEmpty())
        toast(app, failed + error, MessageKind::Error, 6000);
    const auto open = app.paymentController.openCardSale(s.branchId, s.seatId, bookedCartId(s));
    const bool unclear = open && !open->approved;
    payment->setProcessing(true);
    // Named as the sale was kept (and as the waiter was told at a start):
    // the checkout may show it before its seat has loaded. The hold says
    // its own state, as the terminal functions' list does.
    const QString held = open ? heldSaleText(*open, open->job.seatName.value_or(seatNameOf(s))) : QString();
    payment->setProcessingStatus(held.isEmpty() ? kApprovedOpen : held);
    payment->setCardSaleChoices(unclear, open && (unclear || open->bookingRefused),
                                open ? open->reportedReceiptNumber : std::nullopt,
                                open && open->approved && !open->chargeMismatch.isEmpty(),
                                open && open->amountUnread);
    payment->setCardBookingOpen(true);
}

// What the checkout shows once the run of a card payment (`job`) has ended.
void showCardOutcome(ScreenState *screen, PaymentScreen *payment, const PaymentFlowUses &app, const CheckoutSnapshot &s,
                     const BookingJob &job, const BookingOutcome &outcome)
{
    const bool sumUp = isSumUpSale(job);
    const QString &failed = sumUp ? kSumUpFailed : kFinishFailed;
    if (outcome.booked()) {
        payment->setCardBookingOpen(false);
        if (sumUp && job.receiptMode == u"qr" && !outcome.repeated) {
            showQrPage(app, payment, s.branchId, outcome.answer,
                       readerQrAmount(outcome.answer, job.cardSale->dialogTip, job.voucherAmount, job.amountDue));
            return;
        }
        payment->showPaymentComplete(outcome.answer);
        redirectAfterCheckout(screen, app, s.branchId, s.seatId, s.isSplit, false);
    } else if (outcome.approvedUnbooked) {
        holdApprovedSale(app, payment, s, outcome.error, failed);
    } else if (outcome.saleUnclear) {
        if (!outcome.error.isEmpty())
            toast(app, outcome.error, MessageKind::Error, 6000);
        holdApprovedSale(app, payment, s, {});
    } else if (outcome.saleStatus) {
        const bool cancelled = *outcome.saleStatus == PaymentTerminalStatus::cancelled;
        refuse(app, payment, outcome.error, cancelled && !sumUp ? MessageKind::Warning : MessageKind::Error);
    } else {
        refuse(app, payment, failed + outcome.error, MessageKind::Error);
    }
}

// A card payment for the app's controller: the sale of the amount due plus
// the tip on `provider`, then the booking with the sale's data.
BookingJob cardPaymentJob(const CheckoutSnapshot &s, const QString &receiptMode, const StaffInfo &staff,
                          const QString &providerId, std::shared_ptr<PaymentTerminalProvider> provider, double tip)
{
    BookingJob job;
    fillPaymentJob(job, s, receiptMode, staff);
    job.request.payment = s.selectedMethod ? s.selectedMethod->id : QString();
    job.paymentMethodName = s.selectedMethod ? s.selectedMethod->name : QString();
    CardSale sale;
    sale.providerId = providerId;
    sale.displayName = provider->displayName();
    sale.provider = std::move(provider);
    sale.dialogTip = tip;
    sale.request.amount = s.amountDue + tip;
    sale.request.orderId = QStringLiteral("order-%1").arg(QDateTime::currentMSecsSinceEpoch());
    sale.request.title = QStringLiteral("Bestellung ") + s.seatName.value_or(s.seatId.key());
    if (s.cart) {
        for (const CartItem &line : s.cart->items)
            sale.request.lineItems.append(PaymentLineItem{int(line.quantity)});
    }
    sale.request.preferTapToPay = providerId.endsWith(QLatin1String("-tap-to-pay"));
    job.cardSale = sale;
    return job;
}

// The payment on a card terminal: the app's controller runs the sale and,
// once approved, the booking with the terminal's data. An approved sale is
// booked even when the screen has gone meanwhile.
QCoro::Task<void> processTerminalPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app,
                                         CheckoutSnapshot s, QString providerId, QString receiptMode, double tip,
                                         std::shared_ptr<PaymentTerminalProvider> overrideProvider)
{
    QPointer<ScreenState> self(screen);
    std::shared_ptr<PaymentTerminalProvider> provider = overrideProvider;
    if (!provider) {
        if (PaymentTerminalProvider *known = app.paymentProviderRegistry.get(providerId))
            provider = unownedProvider(known);
    }
    if (!provider) {
        qCWarning(lcCheckout).noquote() << QStringLiteral("Unknown terminal provider \"%1\"").arg(providerId);
        refuse(app, payment,
               QStringLiteral("Terminal-Provider \"%1\" ist in der App nicht bekannt. Zahlung wurde nicht abgeschlossen.")
                   .arg(providerId),
               MessageKind::Error);
        co_return;
    }
    const QString name = provider->displayName();
    const bool supported = co_await provider->isSupported();
    if (!ScreenState::alive(self))
        co_return;
    if (!supported) {
        qCWarning(lcCheckout).noquote() << QStringLiteral("Provider \"%1\" not supported on this platform").arg(providerId);
        refuse(app, payment, name + QStringLiteral(" ist auf diesem Gerät nicht verfügbar. Zahlung wurde nicht abgeschlossen."),
               MessageKind::Error);
        co_return;
    }
    const bool configured = co_await provider->isConfigured();
    if (!ScreenState::alive(self))
        co_return;
    if (!configured) {
        refuse(app, payment, name + QStringLiteral(" ist nicht konfiguriert. Bitte im Backoffice einrichten."),
               MessageKind::Warning);
        co_return;
    }
    // Read before the sale: once the card is charged nothing may keep the
    // booking from being sent.
    const StaffInfo staff = co_await staffInfo(app);
    if (!ScreenState::alive(self))
        co_return;

    BookingJob job = cardPaymentJob(s, receiptMode, staff, providerId, provider, tip);
    const BookingJob started = job;
    payment->setProcessingStatus(name + QStringLiteral(" Zahlung wird gestartet..."));
    const BookingOutcome outcome = co_await book(screen, payment, app, std::move(job));
    if (!ScreenState::alive(self)) {
        // The checkout went while the booking ran (the table was closed
        // under it): nobody holds the approval, so the server is asked once
        // more for the answer that went missing.
        if (outcome.approvedUnbooked)
            app.paymentController.resend(s.branchId, s.seatId, bookedCartId(s));
        endLeftCheckout(self, payment, outcome);
        co_return;
    }
    showCardOutcome(screen, payment, app, s, started, outcome);
}

// The payment on the SumUp reader, run by the app's controller like a card
// sale: an approved payment is booked once, even when the screen has gone,
// and a failed booking is only booked again. The checkout keeps its first
// status line until the success view.
QCoro::Task<void> processSumUpPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app,
                                      CheckoutSnapshot s, QString receiptMode, double tip)
{
    QPointer<ScreenState> self(screen);
    try {
        SumUpService &sumUp = app.paymentProviderRegistry.sumUpService();
        const bool available = co_await sumUp.isAvailable();
        if (!ScreenState::alive(self))
            co_return;
        if (!available) {
            refuse(app, payment, QStringLiteral("SumUp ist nicht verfügbar. Bitte überprüfen Sie die Einstellungen."),
                   MessageKind::Warning);
            co_return;
        }
        const StaffInfo staff = co_await staffInfo(app);
        if (!ScreenState::alive(self))
            co_return;
        BookingJob job = cardPaymentJob(s, receiptMode, staff, sumUp.id(), unownedProvider(&sumUp), tip);
        const BookingJob started = job;
        const QPointer<PaymentRun> run = app.paymentController.start(std::move(job));
        const BookingOutcome outcome = co_await PaymentRun::result(run);
        if (!ScreenState::alive(self))
            co_return;
        showCardOutcome(screen, payment, app, s, started, outcome);
    } catch (...) {
        const QString text = serverErrorText(std::current_exception());
        qCWarning(lcCheckout).noquote() << "❌ SumUp payment error:" << text;
        if (ScreenState::alive(self))
            refuse(app, payment, kSumUpFailed + text, MessageKind::Error);
    }
}

}  // namespace

std::optional<QString> bookedCartId(const CheckoutSnapshot &s)
{
    if (!s.splitItems.isEmpty())
        return s.splitCartId;
    return s.cart ? std::optional(s.cart->id) : std::nullopt;
}

std::optional<ManualDiscount> manualDiscountForCheckout(const CheckoutSnapshot &s)
{
    if (s.discountValue > 0)
        return ManualDiscount{s.discountType, s.discountValue};
    return std::nullopt;
}

std::optional<QString> percentageVoucherCodeForCheckout(const CheckoutSnapshot &s)
{
    if (s.voucherType == u"percentage" && s.voucherAmount > 0)
        return s.voucherCode;
    return std::nullopt;
}

void redirectAfterCheckout(ScreenState *screen, const PaymentFlowUses &app, const BranchId &branch, const SeatId &seat,
                           bool isSplit, bool backToOrder)
{
    // The screen's own timer: a screen that goes first takes the way out with it.
    QTimer::singleShot(isSplit ? 2000 : 1000, screen, [screen, app, branch, seat, backToOrder] {
        if (!screen->isShown())
            return;
        if (backToOrder) {
            app.router.go(routes::orderRefreshed(branch, seat, QDateTime::currentMSecsSinceEpoch()));
        } else if (app.lockAfterCheckout.value()) {
            app.authNotifier.clearStaffSelection();
            app.router.go(routes::selectStaff());
        } else {
            app.mapData(branch).invalidate();
            app.router.go(routes::map(branch));
        }
    });
}

QCoro::Task<void> processPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app, QString receiptMode)
{
    if (payment->isProcessing())
        co_return;  // one payment at a time, however fast the taps come
    QPointer<ScreenState> self(screen);
    payment->setProcessing(true);
    payment->setProcessingStatus(QStringLiteral("Zahlungsinformationen werden geprüft..."));
    CheckoutSnapshot s = payment->paymentSnapshot();
    const double amount = s.amountDue;
    if (app.paymentController.openCardSale(s.branchId, s.seatId, bookedCartId(s))) {
        // The guest has paid by card already (or may have): book that or
        // clear it up at the terminal, never charge again.
        holdApprovedSale(app, payment, s, {});
        co_return;
    }

    try {
        if (amount < 0 && s.seatId.kind() != SeatKind::DepositReturn) {
            refuse(app, payment, QStringLiteral("Reine Pfandretoure bitte über Kassenausgang/Retoure buchen."),
                   MessageKind::Warning);
            co_return;
        }
        if (s.splitMode) {
            if (!s.splitsValid) {
                refuse(app, payment, QStringLiteral("Split-Zahlungen stimmen nicht mit dem Betrag überein."),
                       MessageKind::Error);
                co_return;
            }
            for (const PaymentSplitEntry &e : s.splits) {
                if (e.method && e.method->isSumUp) {
                    refuse(app, payment, QStringLiteral("SumUp ist bei Split-Zahlungen nicht verfügbar."),
                           MessageKind::Error);
                    co_return;
                }
            }
        }

        // The voucher method stands for what a checked voucher pays (that
        // is off the amount due already): money still due is paid otherwise.
        double onVoucher = 0;
        if (s.splitMode) {
            for (const PaymentSplitEntry &e : s.splits) {
                if (e.method && e.method->isVoucher())
                    onVoucher += e.amount;
            }
        } else if (s.selectedMethod && s.selectedMethod->isVoucher()) {
            onVoucher = amount;
        }
        if (roundMoney(onVoucher) > 0) {
            refuse(app, payment,
                   QStringLiteral("Mit Gutschein kann nur bezahlt werden, was ein geprüfter Gutschein deckt. Bitte für ") +
                       formatCurrency(onVoucher) + QStringLiteral(" eine andere Zahlungsart wählen."),
                   MessageKind::Error);
            co_return;
        }

        double tip = 0;
        if (!s.splitMode && amount > 0 && s.selectedMethod && s.selectedMethod->isTip) {
            const std::optional<double> chosen = co_await payment->askTip(amount);
            if (!ScreenState::alive(self))
                co_return;
            if (!chosen) {
                refuse(app, payment, {}, MessageKind::Info);
                co_return;
            }
            tip = *chosen;
        }
        if (!ScreenState::alive(self))
            co_return;

        if (!s.splitMode && s.selectedMethod) {
            try {
                const auto methods = co_await app.paymentService.getPaymentMethods();
                for (const PaymentMethod &m : methods) {
                    if (m.id == s.selectedMethod->id) {
                        s.selectedMethod = m;
                        break;
                    }
                }
            } catch (...) {
                qCWarning(lcCheckout).noquote() << "Payment refresh before checkout failed:"
                                                << errorText(std::current_exception());
            }
            if (!ScreenState::alive(self))
                co_return;
            payment->replaceSelectedMethod(*s.selectedMethod);
        }

        // A card method mapped to a branch terminal on this device pays there.
        if (amount > 0 && !s.splitMode && s.selectedMethod) {
            std::optional<ZvtTerminalConfig> terminal;
            std::shared_ptr<PaymentTerminalProvider> mapped;
            try {
                const QString methodId = s.selectedMethod->id;
                terminal = co_await app.zvtTerminalDirectory.getTerminalForPayment(methodId, s.branchId.toServer());
                if (terminal)
                    mapped = app.paymentProviderRegistry.getForTerminal(*terminal);
            } catch (...) {
                qCWarning(lcCheckout).noquote() << "Terminal mapping lookup failed:" << errorText(std::current_exception());
                mapped = nullptr;
            }
            if (!ScreenState::alive(self))
                co_return;
            if (mapped) {
                qCInfo(lcCheckout).noquote() << QStringLiteral("Using mapped terminal %1 (%2:%3) for %4")
                                                    .arg(terminal->name, terminal->host)
                                                    .arg(terminal->port)
                                                    .arg(s.selectedMethod->name);
                const QString terminalId = terminal->id;
                co_await processTerminalPayment(screen, payment, app, s, terminalId, receiptMode, tip, mapped);
                co_return;
            }
        }

        const std::optional<QString> provider =
            s.selectedMethod ? s.selectedMethod->resolvedTerminalProvider() : std::nullopt;
        if (s.selectedMethod)
            qCInfo(lcCheckout).noquote() << QStringLiteral("payment=%1 isCard=%2 isTip=%3 provider=%4")
                                                .arg(s.selectedMethod->name)
                                                .arg(s.selectedMethod->isCard ? "true" : "false")
                                                .arg(s.selectedMethod->isTip ? "true" : "false")
                                                .arg(provider.value_or(QStringLiteral("null")));
        // Card payments run on a terminal; without one nothing is charged or booked.
        if (amount > 0 && !s.splitMode && s.selectedMethod && s.selectedMethod->isCard && !provider) {
            refuse(app, payment,
                   QStringLiteral("Kartenzahlung hat keinen Terminal-Provider. Rechnung wurde nicht abgeschlossen."),
                   MessageKind::Error);
            co_return;
        }
        if (amount > 0 && provider) {
            if (*provider == u"sumup") {
                co_await processSumUpPayment(screen, payment, app, s, receiptMode, tip);
                co_return;
            }
            const QString providerId = *provider;
            const std::shared_ptr<PaymentTerminalProvider> fromRegistry;
            co_await processTerminalPayment(screen, payment, app, s, providerId, receiptMode, tip, fromRegistry);
            co_return;
        }

        // The direct booking: cash, methods without a terminal, nothing to
        // pay, split payments.
        BookingJob job;
        std::vector<PaymentSplit> splits;
        QString paymentId;
        if (s.splitMode) {
            for (const PaymentSplitEntry &e : s.splits) {
                if (e.method)
                    splits.push_back(PaymentSplit{e.method->id, e.amount});
            }
            paymentId = splits.empty() ? QString() : splits.front().paymentId;
            for (const PaymentSplitEntry &e : s.splits)
                job.opensDrawer = job.opensDrawer || (e.method && e.method->isCash);
        } else {
            paymentId = s.selectedMethod ? s.selectedMethod->id : QString();
            job.opensDrawer = s.selectedMethod && s.selectedMethod->isCash;
            job.paymentMethodId = s.selectedMethod ? std::optional(s.selectedMethod->id) : std::nullopt;
            job.paymentMethodName = s.selectedMethod ? s.selectedMethod->name : QString();
        }
        payment->setProcessingStatus(QStringLiteral("Rechnung wird erstellt..."));
        const StaffInfo staff = co_await staffInfo(app);
        if (!ScreenState::alive(self))
            co_return;

        fillPaymentJob(job, s, receiptMode, staff);
        CheckoutRequest &r = job.request;
        r.payment = paymentId;
        if (s.splitMode)
            r.paymentSplits = splits;
        if (tip > 0)
            r.tipAmount = tip;

        const BookingOutcome outcome = co_await book(screen, payment, app, std::move(job));
        if (!ScreenState::alive(self)) {
            endLeftCheckout(self, payment, outcome);
            co_return;
        }
        if (!outcome.booked()) {
            refuse(app, payment, QStringLiteral("Fehler beim Abschließen: ") + outcome.error, MessageKind::Error);
            co_return;
        }
        if (outcome.isSpecialOrder()) {
            toast(app, QStringLiteral("Sonderbuchung erfolgreich abgesendet"), MessageKind::Success, 4000);
            payment->showPaymentComplete(outcome.answer);
            redirectAfterCheckout(screen, app, s.branchId, s.seatId, s.isSplit, false);
            co_return;
        }
        if (receiptMode == u"qr" && !outcome.repeated) {
            showQrPage(app, payment, s.branchId, outcome.answer, qrAmount(outcome.answer, s.voucherAmount));
            co_return;
        }
        payment->showPaymentComplete(outcome.answer);
        redirectAfterCheckout(screen, app, s.branchId, s.seatId, s.isSplit, s.isSplit);
    } catch (...) {
        const QString text = serverErrorText(std::current_exception());
        qCWarning(lcCheckout).noquote() << "❌ Checkout error:" << text;
        if (ScreenState::alive(self))
            refuse(app, payment, QStringLiteral("Fehler beim Abschließen: ") + text, MessageKind::Error);
    }
}

QCoro::Task<void> rebookCardPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app,
                                    std::optional<int> receiptNumber, std::optional<qint64> slipCents)
{
    if (!payment->isCardBookingOpen())
        co_return;  // one tap at a time
    QPointer<ScreenState> self(screen);
    const CheckoutSnapshot s = payment->paymentSnapshot();
    const std::optional<QString> cartId = bookedCartId(s);
    PaymentController &controller = app.paymentController;
    const std::optional<OpenCardSale> open = controller.openCardSale(s.branchId, s.seatId, cartId);
    if (open && !open->approved && !receiptNumber) {
        toast(app, QStringLiteral("Bitte die Beleg-Nr. vom Terminal eingeben"), MessageKind::Warning, 4000);
        co_return;
    }
    payment->setCardBookingOpen(false);
    try {
        PaymentRun *run = open ? controller.rebook(s.branchId, s.seatId, cartId, receiptNumber, slipCents) : nullptr;
        if (!run) {
            // Nothing open any more: booked meanwhile, or cleared up.
            if (const auto booked = cartId ? controller.bookedCart(*cartId) : std::nullopt) {
                payment->showPaymentComplete(*booked);
                redirectAfterCheckout(screen, app, s.branchId, s.seatId, s.isSplit, false);
            } else {
                payment->setProcessing(false);
            }
            co_return;
        }
        BookingOutcome outcome;
        if (isSumUpSale(open->job)) {
            const QPointer<PaymentRun> guard(run);
            outcome = co_await PaymentRun::result(guard);
        } else {
            outcome = co_await follow(screen, payment, run);
        }
        if (ScreenState::alive(self))
            showCardOutcome(screen, payment, app, s, open->job, outcome);
    } catch (...) {
        const QString text = serverErrorText(std::current_exception());
        qCWarning(lcCheckout).noquote() << "❌ Checkout error:" << text;
        if (ScreenState::alive(self))
            holdApprovedSale(app, payment, s, text);
    }
}

QCoro::Task<void> reverseCardPayment(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app,
                                     std::optional<int> receiptNumber)
{
    if (!payment->isCardBookingOpen())
        co_return;
    QPointer<ScreenState> self(screen);
    const CheckoutSnapshot s = payment->paymentSnapshot();
    payment->setCardBookingOpen(false);
    payment->setProcessingStatus(QStringLiteral("Zahlung wird am Terminal storniert..."));
    const PaymentTerminalResult result = co_await app.paymentController.reverseOpenSale(
        s.branchId, s.seatId, bookedCartId(s), receiptNumber);
    if (!ScreenState::alive(self))
        co_return;
    if (result.isSuccess()) {
        toast(app, QStringLiteral("Kartenzahlung storniert – es wurde nichts gebucht"), MessageKind::Success, 4000);
        payment->setProcessing(false);
    } else {
        toast(app, QStringLiteral("Stornierung fehlgeschlagen: ") + result.message().value_or(QString()),
              MessageKind::Error, 6000);
        holdApprovedSale(app, payment, s, {});
    }
}

QCoro::Task<void> bookChargedCardLines(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app)
{
    if (!payment->isCardBookingOpen())
        co_return;  // one tap at a time
    QPointer<ScreenState> self(screen);
    const CheckoutSnapshot s = payment->paymentSnapshot();
    const std::optional<QString> cartId = bookedCartId(s);
    PaymentController &controller = app.paymentController;
    const std::optional<OpenCardSale> open = controller.openCardSale(s.branchId, s.seatId, cartId);
    if (!open)
        co_return;
    payment->setCardBookingOpen(false);
    try {
        PaymentRun *run = controller.bookChargedLines(s.branchId, s.seatId, cartId);
        if (!run) {
            holdApprovedSale(app, payment, s, {});
            co_return;
        }
        const BookingOutcome outcome = co_await follow(screen, payment, run);
        if (ScreenState::alive(self))
            showCardOutcome(screen, payment, app, s, open->job, outcome);
    } catch (...) {
        const QString text = serverErrorText(std::current_exception());
        qCWarning(lcCheckout).noquote() << "❌ Checkout error:" << text;
        if (ScreenState::alive(self))
            holdApprovedSale(app, payment, s, text);
    }
}

void markCardSaleNotCharged(PaymentScreen *payment, const PaymentFlowUses &app)
{
    if (!payment->isCardBookingOpen())
        return;
    const CheckoutSnapshot s = payment->paymentSnapshot();
    if (!app.paymentController.markNotCharged(s.branchId, s.seatId, bookedCartId(s)))
        return;
    toast(app, QStringLiteral("Kartenzahlung als nicht belastet vermerkt – die Rechnung ist offen"), MessageKind::Info, 4000);
    payment->setCardBookingOpen(false);
    payment->setProcessing(false);
}

void followBookingsElsewhere(ScreenState *screen, PaymentScreen *payment, const PaymentFlowUses &app)
{
    QObject::connect(&app.paymentController, &PaymentController::bookingConfirmed, screen,
                     [screen, payment, app](const BranchId &branchId, const SeatId &seatId, const QString &cartId,
                                               const QJsonObject &answer) {
                         // A hold, or a checkout told its booking failed
                         // whose answer was only lost or late: found booked.
                         if (!screen->isShown() || (!payment->isCardBookingOpen() && payment->isProcessing()))
                             return;
                         const CheckoutSnapshot s = payment->paymentSnapshot();
                         if (branchId != s.branchId || seatId != s.seatId || bookedCartId(s).value_or(QString()) != cartId)
                             return;
                         qCInfo(lcCheckout).noquote() << "Payment booked meanwhile - showing its success";
                         payment->setCardBookingOpen(false);
                         payment->showPaymentComplete(answer);
                         redirectAfterCheckout(screen, app, s.branchId, s.seatId, s.isSplit, false);
                     });
    // A hold changed elsewhere (a reversal in the terminal functions) shows
    // what it is now, or lets the checkout go on once the sale is gone.
    QObject::connect(&app.paymentController, &PaymentController::openSalesChanged, screen, [screen, payment, app] {
        if (!screen->isShown() || !payment->isCardBookingOpen())
            return;
        const CheckoutSnapshot s = payment->paymentSnapshot();
        if (app.paymentController.openCardSale(s.branchId, s.seatId, bookedCartId(s))) {
            holdApprovedSale(app, payment, s, {});
        } else {
            payment->setCardBookingOpen(false);
            payment->setProcessing(false);
        }
    });
}

QCoro::Task<void> processSpecialOrder(ScreenState *screen, PaymentScreen *payment, PaymentFlowUses app, bool printReceipt)
{
    if (payment->isProcessing())
        co_return;
    QPointer<ScreenState> self(screen);
    payment->setProcessing(true);
    payment->setProcessingStatus(QStringLiteral("Sonderbuchung wird abgesendet..."));
    const CheckoutSnapshot s = payment->paymentSnapshot();
    try {
        const StaffInfo staff = co_await staffInfo(app);
        if (!ScreenState::alive(self))
            co_return;
        BookingJob job;
        job.kind = BookingJob::Kind::SpecialBooking;
        job.request.seat = s.seatId.key();
        job.request.payment = s.paymentMethods.empty() ? QStringLiteral("none") : s.paymentMethods.front().id;
        if (s.cart)
            job.request.cartId = s.cart->id;
        job.request.checkoutStaffId = staff.checkoutStaffId;
        job.branchId = s.branchId;
        job.seatId = s.seatId;
        job.receiptMode = printReceipt ? QStringLiteral("print") : QString();
        job.cart = s.cart;
        job.kioskMode = s.kioskMode;
        job.seatName = s.seatName;
        job.paymentMethodName = s.selectedMethod ? s.selectedMethod->name : QString();
        job.amountDue = s.amountDue;
        job.staffId = staff.id;
        job.staffName = staff.name;

        const BookingOutcome outcome = co_await book(screen, payment, app, std::move(job));
        if (!ScreenState::alive(self)) {
            endLeftCheckout(self, payment, outcome);
            co_return;
        }
        if (!outcome.booked()) {
            refuse(app, payment, QStringLiteral("Fehler beim Absenden: ") + outcome.error, MessageKind::Error);
            co_return;
        }
        toast(app, QStringLiteral("Sonderbuchung erfolgreich abgesendet"), MessageKind::Success, 4000);
        payment->showPaymentComplete(outcome.answer);
        redirectAfterCheckout(screen, app, s.branchId, s.seatId, s.isSplit, false);
    } catch (...) {
        const QString text = serverErrorText(std::current_exception());
        qCWarning(lcCheckout).noquote() << "❌ Special order error:" << text;
        if (ScreenState::alive(self))
            refuse(app, payment, QStringLiteral("Fehler beim Absenden: ") + text, MessageKind::Error);
    }
}

}  // namespace velquarin
