/*
 * Holds the route, builds the core and its helpers on attachment, and starts loading once branch
 * and seat are both known; from then on the route setters are ignored. Screen and helpers share
 * one core state, whose changed() is passed on as stateChanged() so that the view and its texts
 * are read again. Actions such as processPayment() check that state, then start the payment flow
 * detached, over the payment adapter. The flow can come back for a tip: showTipDialog() waits
 * until answerTip() is called, by the view or on disposal.
 */
#include "checkout/presentation/checkout_screen_state.h"

#include "checkout/models/payment_split.h"
#include "checkout/payment/checkout_payment_adapter.h"

#include "checkout/payment/payment_flow.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "providers/device_settings.h"
#include "services/payment/payment_controller.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/money.h"

#include <QPointer>
#include <QTimer>

namespace velquarin {

CheckoutUses checkoutUses(AppContext &app)
{
    // The card service goes in as a function, so it is fetched when used and not when this struct
    // is built. The context is captured by reference and must outlive the struct.
    return CheckoutUses{
        .preferences = app.preferences(),
        .apiClient = app.apiClient(),
        .cartService = app.cartService(),
        .mapService = app.mapService(),
        .paymentService = app.paymentService(),
        .customers = app.customerProvider(),
        .nfcCardService = [&app]() -> NfcCardService & { return app.nfcCardService(); },
        .zvtTerminalDirectory = app.zvtTerminalDirectory(),
        .paymentProviderRegistry = app.paymentProviderRegistry(),
        .app = &app,
    };
}

PaymentFlowUses paymentFlowUses(AppScope &scope)
{
    AppContext &app = scope.context();
    // mapData takes the branch at the call, and holds the context by reference as checkoutUses()
    // does.
    return PaymentFlowUses{
        .router = scope.router(),
        .toasts = scope.toasts(),
        .paymentController = app.paymentController(),
        .paymentProviderRegistry = app.paymentProviderRegistry(),
        .zvtTerminalDirectory = app.zvtTerminalDirectory(),
        .paymentService = app.paymentService(),
        .authNotifier = app.authNotifier(),
        .currentStaff = app.currentStaffProvider(),
        .lockAfterCheckout = app.deviceLockAfterCheckoutProvider(),
        .mapData = [&app](const BranchId &branch) -> AsyncValue<MapDataRef> & { return app.mapDataProvider(branch); },
    };
}

CheckoutScreenState::CheckoutScreenState(QObject *parent) : ScreenState(parent) {}

CheckoutScreenState::~CheckoutScreenState()
{
    // Once the base destructor runs, this class's onDisposed() can no longer be reached, so a
    // screen destroyed while shown does its leaving work here, with its members still alive.
    // Without a core it was not attached and has nothing to wind up.
    if (m_core && isShown())
        onDisposed();
}

void CheckoutScreenState::setBranchId(const QString &id)
{
    const BranchId branch = BranchId::from(id);
    // Either id may come first: whichever completes the pair starts the screen, provided it is
    // attached.
    if (m_started || branch == m_route.branchId)
        return;
    m_route.branchId = branch;
    emit routeChanged();
    startWhenRouteKnown();
}

void CheckoutScreenState::setSeatId(const QString &id)
{
    const SeatId seat = SeatId::from(id);
    if (m_started || seat == m_route.seatId)
        return;
    m_route.seatId = seat;
    emit routeChanged();
    startWhenRouteKnown();
}

void CheckoutScreenState::setIsSplit(bool split)
{
    // Setting this does not start the screen. It has to arrive before an attached screen knows
    // both branch and seat, since later values are dropped.
    if (m_started || split == m_route.isSplit)
        return;
    m_route.isSplit = split;
    emit routeChanged();
}

void CheckoutScreenState::setExpectedUpdatedAt(const QString &stamp)
{
    if (m_started)
        return;
    // An empty stamp is stored as no value; expectedUpdatedAt() turns that back into an empty
    // string.
    m_route.expectedUpdatedAt = stamp.isEmpty() ? std::nullopt : std::optional<QString>(stamp);
    emit routeChanged();
}

void CheckoutScreenState::onAttached()
{
    // The core comes first because the helpers refer to it, and the progress view before the
    // adapter that takes it. The class declares them in the same order, so they are destroyed in
    // reverse and the core goes last.
    m_core = std::make_unique<CheckoutCore>(checkoutUses(context()), &router(), m_route);
    CheckoutCore &core = *m_core;
    core.timings = m_timings;
    QPointer<ScreenState> self(this);
    core.isShown = [self] { return ScreenState::alive(self); };
    connect(&core, &CheckoutCore::changed, this, &CheckoutScreenState::stateChanged);
    core.snack = [this](const QString &text, MessageKind kind) { toasts().show(text, kind); };
    m_loading = std::make_unique<CheckoutLoading>(core);
    m_flow = std::make_unique<CheckoutProgressView>(core);
    m_flow->askTip = [this](double amount) { return showTipDialog(amount); };
    m_payment = std::make_unique<CheckoutPaymentAdapter>(core, *m_flow);
    m_leaving = std::make_unique<CheckoutLeaving>(core);
    followBookingsElsewhere(this, m_payment.get(), paymentFlowUses(scope()));
    // A card sale of this checkout still open (its booking, or its outcome
    // at the terminal, after a restart): the hold shows once it has loaded.
    connect(&core, &CheckoutCore::changed, this, [this] {
        // Runs on each changed() but acts once, at the first change that finds the checkout view
        // showing.
        if (m_openSaleLooked || view() != View::Checkout)
            return;
        // Set before the payment starts: its progress fires changed() too and would lead back
        // here.
        m_openSaleLooked = true;
        const CheckoutSnapshot s = m_payment->paymentSnapshot();
        // Calls the free function, not the member of the same name, so canPay() is not asked for a
        // sale that is already open.
        if (context().paymentController().openCardSale(s.branchId, s.seatId, bookedCartId(s)))
            runDetached(velquarin::processPayment(this, m_payment.get(), paymentFlowUses(scope()), QStringLiteral("print")));
    });
    // The voucher section's card buttons show once the company has customer
    // cards switched on.
    auto cardsEnabled = [this] {
        const auto company = companySettings();
        // Missing settings or a missing customerCard count as switched off.
        const bool on = company && company->customerCard && company->customerCard->enabled;
        if (on != m_core->state.customerCardsEnabled) {
            m_core->state.customerCardsEnabled = on;
            emit m_core->changed();
        }
    };
    watchCompanySettings(cardsEnabled);
    // Sets the flag now, without waiting for a settings change.
    cardsEnabled();
    emit coreChanged();
    startWhenRouteKnown();
}

// The view may hand the route in after the state was attached; the screen
// starts once branch and seat are known.
void CheckoutScreenState::startWhenRouteKnown()
{
    if (!m_core || m_started || m_route.branchId.isEmpty() || m_route.seatId.isEmpty())
        return;
    // Set before loading begins, so that the start happens once and the route can no longer change
    // under it.
    m_started = true;
    CheckoutCore &core = *m_core;
    // The core was built with the route as it stood at attachment; the ids may have come since, so
    // it is copied again before loading starts.
    core.route = m_route;
    core.state.isSpecialOrder = m_route.isSpecialOrder();
    core.state.customerId = m_route.customerId();
    QPointer<CheckoutScreenState> self(this);
    // The branch shown is set once the first frame is up.
    QTimer::singleShot(0, this, [self] {
        // The screen may be closed before the timer fires; then the current branch is left alone.
        if (self && self->isShown())
            self->context().currentBranchIdProvider().set(self->m_route.branchId);
    });
    m_loading->start();
    emit routeChanged();
    emit stateChanged();
}

void CheckoutScreenState::onDisposed()
{
    // Left while an approved sale waits for its booking (the table was
    // closed under it, its answer may have been lost): the server is asked
    // once more, so the record goes as soon as it confirms.
    if (m_payment && cardBookingOpen() && !cardSaleUnclear()) {
        // A sale of unclear outcome is not resent, since it is not known to be approved.
        const CheckoutSnapshot s = m_payment->paymentSnapshot();
        context().paymentController().resend(s.branchId, s.seatId, bookedCartId(s));
    }
    if (m_loading)
        m_loading->stop();
    // showTipDialog() waits without a time limit, so leaving has to answer for the guest. An
    // invalid value counts as cancelled.
    if (m_tipOpen)
        answerTip(QVariant());
}

// ---- what is shown -------------------------------------------------------------

CheckoutScreenState::View CheckoutScreenState::view() const
{
    // The order of the checks decides when several conditions hold. A paid bill wins over
    // everything else, and load trouble comes before loading: with isLoading still set and
    // hasLoadTrouble() true, the result is Trouble, not Loading. Processing shows only when no
    // load is running and no error is set.
    if (!m_core)
        return View::Loading;
    const CheckoutData &s = m_core->state;
    if (s.paymentComplete)
        return View::Success;
    if (m_core->hasLoadTrouble())
        return View::Trouble;
    if (s.isLoading || s.isLoadingPaymentMethods)
        return View::Loading;
    if (s.error)
        return View::Error;
    if (s.isProcessing)
        return View::Processing;
    return View::Checkout;
}

QString CheckoutScreenState::errorText() const
{
    return m_core && m_core->state.error ? *m_core->state.error : QString();
}

QString CheckoutScreenState::troubleText() const
{
    if (!m_core)
        return {};
    return QStringLiteral("Der Server antwortet nicht. Es wird weiter versucht.\n") + m_core->state.lastLoadError;
}

QString CheckoutScreenState::title() const
{
    if (m_core && m_core->state.seat)
        return m_core->state.seat->name;
    // Without a loaded seat there is no name yet, so the kind of the route's seat id decides.
    if (m_route.seatId.kind() == SeatKind::DirectSale)
        return QStringLiteral("Direktverkauf");
    return QStringLiteral("Kasse");
}

// ---- the action buttons --------------------------------------------------------

bool CheckoutScreenState::canCompleteSpecial() const
{
    return m_core && m_core->state.cart && !m_core->state.cart->items.empty();
}

void CheckoutScreenState::processPayment(const QString &receiptMode)
{
    // The qualified name is needed: inside the class, plain processPayment would find this member
    // and not the free function.
    if (m_payment && canPay())
        runDetached(velquarin::processPayment(this, m_payment.get(), paymentFlowUses(scope()), receiptMode));
}

void CheckoutScreenState::processSpecialOrder(bool printReceipt)
{
    if (m_payment && canCompleteSpecial())
        runDetached(velquarin::processSpecialOrder(this, m_payment.get(), paymentFlowUses(scope()), printReceipt));
}

namespace {
// A receipt number as typed off the terminal (1 to 9999), else none.
std::optional<int> typedReceiptNumber(const QString &text)
{
    bool ok = false;
    // " 42 " gives 42, while "0", "10000", "12a" and an empty text give none.
    const int number = text.trimmed().toInt(&ok);
    return ok && number > 0 && number <= 9999 ? std::optional(number) : std::nullopt;
}
}  // namespace

void CheckoutScreenState::rebookCardPayment(const QString &receiptNumber, const QString &slipAmount)
{
    if (!m_payment)
        return;
    // The slip's amount, read as the terminal functions read one: an amount
    // it cannot read is refused, not left out. It counts only where the
    // terminal named none; whether it books the sale is the booking gate's
    // to say, as for any amount.
    const TypedAmount slip = readTypedAmount(slipAmount);
    // An unreadable slip amount stops the booking here, whereas an unreadable receipt number is
    // passed on as none.
    if (!slip.error.isEmpty()) {
        toasts().show(QStringLiteral("Betrag vom Terminal-Beleg: ") + slip.error, MessageKind::Warning);
        return;
    }
    runDetached(velquarin::rebookCardPayment(this, m_payment.get(), paymentFlowUses(scope()),
                                             typedReceiptNumber(receiptNumber), slip.cents));
}

void CheckoutScreenState::reverseCardPayment(const QString &receiptNumber)
{
    if (!m_payment || !cardBookingOpen() || !canReverseCard())
        return;
    // Money goes back to the guest: ask first, as the terminal functions do.
    m_reversalReceipt = typedReceiptNumber(receiptNumber);
    // An unclear sale cannot be reversed without a typed number; for a sale of known outcome the
    // number is optional.
    if (cardSaleUnclear() && !m_reversalReceipt) {
        toasts().show(QStringLiteral("Bitte die Beleg-Nr. vom Terminal eingeben"), MessageKind::Warning);
        return;
    }
    const auto open = context().paymentController().openCardSale(m_route.branchId, m_route.seatId,
                                                                  bookedCartId(m_payment->paymentSnapshot()));
    // Only the question uses this number. With 57 typed it names 57; with nothing typed and 12
    // stored in the open sale it names 12, while m_reversalReceipt stays empty and
    // confirmReversal() passes on none.
    const std::optional<int> receipt =
        m_reversalReceipt ? m_reversalReceipt : (open ? open->job.cardSale->receiptNumber : std::nullopt);
    // A question that is not empty also marks that an answer is awaited: confirmReversal() and
    // cancelReversal() do nothing without one.
    m_reversalQuestion = receipt ? QStringLiteral("Kartenzahlung (Beleg-Nr. %1) am Terminal wirklich stornieren?").arg(*receipt)
                                 : QStringLiteral("Kartenzahlung am Terminal wirklich stornieren?");
    emit stateChanged();
}

void CheckoutScreenState::confirmReversal()
{
    if (m_reversalQuestion.isEmpty())
        return;
    // Cleared before the reversal starts, so a second tap on confirm finds no question and sends
    // nothing.
    m_reversalQuestion.clear();
    emit stateChanged();
    if (m_payment)
        runDetached(velquarin::reverseCardPayment(this, m_payment.get(), paymentFlowUses(scope()), m_reversalReceipt));
}

void CheckoutScreenState::cancelReversal()
{
    if (m_reversalQuestion.isEmpty())
        return;
    // The receipt number may stay behind: the next reverseCardPayment() overwrites it before
    // asking again.
    m_reversalQuestion.clear();
    emit stateChanged();
}

void CheckoutScreenState::markCardNotCharged()
{
    // Open only while the outcome is unclear; a sale known to be approved cannot be marked as not
    // charged from here.
    if (m_payment && cardSaleUnclear())
        markCardSaleNotCharged(m_payment.get(), paymentFlowUses(scope()));
}

void CheckoutScreenState::bookChargedLines()
{
    if (m_payment && cardBookingOpen() && canBookChargedLines())
        runDetached(velquarin::bookChargedCardLines(this, m_payment.get(), paymentFlowUses(scope())));
}

void CheckoutScreenState::back()
{
    if (m_leaving)
        runDetached(m_leaving->handleBackFromCheckout());
}

void CheckoutScreenState::retryLoad()
{
    if (m_loading)
        m_loading->retryNow();
}

// ---- tip dialog ----------------------------------------------------------------

QCoro::Task<std::optional<double>> CheckoutScreenState::showTipDialog(double amount)
{
    // One dialog at a time: a second request while one is open returns at once, as if cancelled.
    if (m_tipOpen || !isShown())
        co_return std::nullopt;
    m_tipOpen = true;
    QPointer<CheckoutScreenState> self(this);
    // The dialog opens once this coroutine waits for its answer.
    QTimer::singleShot(0, this, [this, amount] { emit tipDialogRequested(amount); });
    co_await nextSignal(this, &CheckoutScreenState::tipAnswered, kWaitForever);
    // The screen may have been destroyed during the wait, so this check comes before any member is
    // read.
    if (!self)
        co_return std::nullopt;
    const QVariant tip = m_tipAnswer;
    // No answer and a tip of 0 are different results: an invalid or null value means cancelled, 0
    // means go on without a tip.
    if (!tip.isValid() || tip.isNull())
        co_return std::nullopt;
    // A negative answer is raised to 0, so -2 gives 0.0.
    co_return std::max(tip.toDouble(), 0.0);
}

void CheckoutScreenState::answerTip(const QVariant &tip)
{
    // A late or repeated answer is dropped, so it cannot overwrite the one already given.
    if (!m_tipOpen)
        return;
    m_tipOpen = false;
    // Stored before the signal, because the waiting coroutine reads m_tipAnswer when it resumes.
    m_tipAnswer = tip;
    emit tipAnswered(tip);
}

}  // namespace velquarin
