/*
 * Drives a customer card sheet: a card number arrives by NFC or typing, lookupCard fills the card
 * state from the service, and runAction then credits the card through topUp or emits redeemed with
 * a code and a sum. Setters and coroutines write the same members and report through the one
 * changed signal. The coroutines run detached, so each takes a QPointer before its first co_await
 * and checks alive before it touches members again, as the sheet may have closed meanwhile. A
 * lookup has to come before either action, because these work with m_cardNumber and m_cardCode,
 * not with the typed number.
 */
#include "card_top_up/presentation/card_top_up_screen_state.h"

#include "auth/auth_notifier.h"
#include "models/expense.h"
#include "models/ids.h"
#include "models/user.h"
#include "services/kept_stores.h"
#include "network/pending_request_key.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "services/customer_card_service.h"
#include "services/nfc_card_service.h"
#include "services/payment_service.h"
#include "utils/async.h"
#include "utils/money.h"

#include <QJsonObject>
#include <QPointer>

#include <functional>

namespace velquarin {

namespace {
const QString kStandard = QStringLiteral("standard");
const QString kInternal = QStringLiteral("internal");
const QString kInvalidAmount = QStringLiteral("Bitte einen gültigen Betrag eingeben.");
// The most the back office credits in one top-up: a larger amount is
// refused here, naming the bound, rather than sent to fail there.
constexpr double kMaxTopUp = 10000;
const QString kTopUpTooHigh = QStringLiteral("Höchstens 10.000,00 EUR pro Aufladung.");
// The top-up whose answer has not arrived yet (PendingRequestKey). A
// repeat of the same top-up, also after the sheet was closed or the app
// restarted, sends the same key, so the card is credited once.
const QString kPendingTopUpKey = kept_requests::cardTopUp();


// Rounds before formatting, so that halves go away from zero: 12.5 gives "13".
QString wholePercent(double percent) { return QString::number(roundHalfAwayFromZero(percent, 0), 'f', 0); }

// Two top-ups count as the same when these five fields match. Staff and customer name are left
// out, so a repeat by another staff member still finds the pending key. The amount is fixed to two
// decimals (12.5 becomes "12.50"). A pending fingerprint outlives a restart, so changing the
// fields or their order makes a repeated top-up look like a different one.
QString fingerprintOf(const CardTopUpRequest &r)
{
    return QStringList{r.cardNumber, QString::number(r.paidAmount, 'f', 2), r.guestType, r.paymentId, r.branchId}
        .join(u'|');
}
}  // namespace

CardTopUpScreenState::CardTopUpScreenState(QObject *parent) : ScreenState(parent) {}

CardTopUpScreenState::~CardTopUpScreenState() = default;

// The flag is set even for an empty value, so that onAttached does not replace a deliberate "no
// settings" with those of the company.
void CardTopUpScreenState::setCardSettings(std::optional<CustomerCardSettings> settings)
{
    m_cardSettings = std::move(settings);
    m_cardSettingsGiven = true;
    emit changed();
}

void CardTopUpScreenState::onAttached()
{
    if (!m_cardSettingsGiven) {
        // Takes the company settings only if they are already loaded; nothing here waits for them.
        // Without them the bonus falls back to 20 percent and the label to "Intern".
        auto &company = context().companySettingsProvider();
        if (!company.isLoading() && !company.hasError() && company.value() && *company.value())
            m_cardSettings = (*company.value())->customerCard;
    }
    emit changed();
    runDetached(loadPaymentMethods());
}

void CardTopUpScreenState::setBranchId(const QString &id)
{
    if (m_branchId == id)
        return;
    m_branchId = id;
    emit changed();
}

void CardTopUpScreenState::setAmountDue(double amount)
{
    m_amountDue = amount;
    emit changed();
}

// Equal text returns early, so a field that writes its own value back does not set off another
// round of signals.
void CardTopUpScreenState::setCardNumberInput(const QString &text)
{
    if (m_cardNumberInput == text)
        return;
    m_cardNumberInput = text;
    emit changed();
}

void CardTopUpScreenState::setAmountInput(const QString &text)
{
    if (m_amountInput == text)
        return;
    m_amountInput = text;
    emit changed();
}

// Anything other than "internal" becomes "standard".
void CardTopUpScreenState::setGuestType(const QString &type)
{
    const QString value = type == kInternal ? kInternal : kStandard;
    if (m_guestType == value)
        return;
    m_guestType = value;
    emit changed();
}

void CardTopUpScreenState::setAction(const QString &action)
{
    // A card the server does not know yet can only be topped up.
    const bool redeem = action == u"redeem" && known();
    if (m_redeem == redeem)
        return;
    m_redeem = redeem;
    emit changed();
}

// Keeps m_selectedMethod at -1 (no choice) or at a valid index, which topUp relies on when it
// indexes m_methods without a check. Other values are ignored.
void CardTopUpScreenState::setSelectedMethodIndex(int index)
{
    if (index < -1 || index >= int(m_methods.size()) || index == m_selectedMethod)
        return;
    m_selectedMethod = index;
    emit changed();
}

double CardTopUpScreenState::bonusPercent() const { return m_cardSettings ? m_cardSettings->internalBonusPercent : 20.0; }

QString CardTopUpScreenState::bonusPercentText() const { return wholePercent(bonusPercent()); }

QString CardTopUpScreenState::internalLabel() const
{
    return m_cardSettings ? m_cardSettings->internalGuestLabel : QStringLiteral("Intern");
}

bool CardTopUpScreenState::internalGuest() const { return m_guestType == kInternal; }

// Writes a decimal comma and no grouping: 1234.5 gives "1234,50 EUR".
QString CardTopUpScreenState::eur(double amount)
{
    return QString::number(roundMoney(amount), 'f', 2).replace(u'.', u',') + QStringLiteral(" EUR");
}

std::optional<double> CardTopUpScreenState::typedAmount() const
{
    // Whole cents, as the expense field takes an amount: "1e2" or "12,345"
    // is no amount and is refused here, not sent for the server to refuse.
    return readExpenseAmount(m_amountInput);
}

void CardTopUpScreenState::setError(const QString &text)
{
    m_error = text;
    emit changed();
}

// A failed load shows no error text: the list and the selection stay as they were, and with
// nothing selected executeTopUp asks for a payment method.
QCoro::Task<void> CardTopUpScreenState::loadPaymentMethods()
{
    QPointer<ScreenState> self(this);
    std::vector<PaymentMethod> methods;
    bool loaded = false;
    try {
        methods = co_await context().paymentService().getPaymentMethods();
        loaded = true;
    } catch (...) {
    }
    if (!alive(self))
        co_return;
    if (loaded) {
        m_methods = std::move(methods);
        // Preselects the first method whose name contains "bar" in any case, else the first one.
        // "Karte" followed by "Barzahlung" selects index 1; an empty list gives -1.
        m_selectedMethod = m_methods.empty() ? -1 : 0;
        for (std::size_t i = 0; i < m_methods.size(); ++i) {
            if (m_methods[i].name.toLower().contains(u"bar")) {
                m_selectedMethod = int(i);
                break;
            }
        }
    }
    // Cleared after a failure too, or the sheet would show loading for ever.
    m_loadingMethods = false;
    emit changed();
}

void CardTopUpScreenState::scanNfc()
{
    if (!scanEnabled())
        return;
    runDetached(scan());
}

QCoro::Task<void> CardTopUpScreenState::scan()
{
    QPointer<ScreenState> self(this);
    m_scanning = true;
    m_error.reset();
    m_success.reset();
    emit changed();
    // Named before the co_await: g++ 12 miscompiles a lambda turned into a
    // std::function inside a co_await expression.
    std::function<void(const QString &)> onError = [this, self](const QString &text) {
        if (alive(self))
            setError(text);
    };
    const std::optional<NfcScanResult> result = co_await context().nfcCardService().scanOnce(std::move(onError));
    if (!alive(self))
        co_return;
    // Ending without a card leaves m_error alone, so a text set by onError stays visible, and so
    // does the card looked up before.
    if (!result) {
        m_scanning = false;
        emit changed();
        co_return;
    }
    const QString number = result->cardNumber;
    // Needs no signal of its own: lookupCard clears m_scanning and emits changed before it waits
    // for the service.
    m_cardNumberInput = number;
    co_await lookupCard(number);
}

void CardTopUpScreenState::lookupManual()
{
    if (m_lookingUp)
        return;
    const QString number = m_cardNumberInput.trimmed();
    if (number.isEmpty()) {
        setError(QStringLiteral("Bitte Kartennummer eingeben."));
        return;
    }
    runDetached(lookupCard(number));
}

// The number is taken by value because the coroutine outlives the call; a reference could dangle
// after the first suspension.
QCoro::Task<void> CardTopUpScreenState::lookupCard(QString number)
{
    QPointer<ScreenState> self(this);
    m_scanning = false;
    m_lookingUp = true;
    m_error.reset();
    m_success.reset();
    // The previous card's data goes before the request starts, so its balance or code never stands
    // beside the new number. The guest type stays as chosen until a found card brings its own.
    m_cardNumber = number;
    m_voucherId.reset();
    m_cardCode.reset();
    m_balance.reset();
    m_customerName.reset();
    m_blocked = false;
    emit changed();

    std::optional<CardLookupAnswer> answer;
    // An exception leaves answer empty, which keeps a failed query apart from the reply that the
    // card is not known.
    try {
        CustomerCardService service(context().apiClient());
        answer = co_await service.lookup(number);
    } catch (...) {
    }
    if (!alive(self))
        co_return;
    if (answer && answer->found) {
        m_voucherId = answer->voucherId;
        m_cardCode = answer->code;
        m_balance = answer->remainingValue;
        m_guestType = answer->guestType;
        m_customerName = answer->customerName;
        m_blocked = answer->isVoided;
    } else {
        // An unknown card shows a balance of 0 and no error, since it can still be topped up:
        // m_cardNumber stays set although there is no voucher id.
        m_balance = 0;
        if (!answer)
            m_error = QStringLiteral("Karte konnte nicht abgefragt werden.");
    }
    if (!known())
        m_redeem = false;  // no selector for a card the server does not know
    m_lookingUp = false;
    emit changed();
}

void CardTopUpScreenState::runAction()
{
    if (m_busy)
        return;
    if (m_redeem)
        executeRedeem();
    else
        executeTopUp();
}

// Checks everything topUp dereferences or indexes without looking: the card number, the amount and
// the selected method. Start topUp only through here.
void CardTopUpScreenState::executeTopUp()
{
    if (!m_cardNumber || m_busy)
        return;
    const std::optional<double> amount = typedAmount();
    if (!amount) {
        setError(kInvalidAmount);
        return;
    }
    // The bound itself is allowed: 10000.00 passes, 10000.01 is refused.
    if (*amount > kMaxTopUp) {
        setError(kTopUpTooHigh);
        return;
    }
    if (m_selectedMethod < 0) {
        setError(QStringLiteral("Bitte Zahlungsart wählen."));
        return;
    }
    runDetached(topUp());
}

QCoro::Task<void> CardTopUpScreenState::topUp()
{
    QPointer<ScreenState> self(this);
    m_busy = true;
    m_error.reset();
    m_success.reset();
    emit changed();

    // The request, the guest type and the bonus are read before the first co_await, so edits made
    // while waiting change neither what is sent nor what the success text says.
    CardTopUpRequest request;
    request.cardNumber = *m_cardNumber;
    request.paidAmount = *typedAmount();
    request.guestType = m_guestType;
    request.paymentId = m_methods[std::size_t(m_selectedMethod)].id;
    request.branchId = m_branchId;
    request.customerName = m_customerName;
    const bool internal = m_guestType == kInternal;
    const double bonus = bonusPercent();
    AppContext &ctx = context();

    std::optional<StaffMember> staff;
    // Failing to read the staff member does not stop the top-up; the id then comes from the
    // selected staff member, the signed-in user or finally "unknown".
    try {
        staff = co_await ctx.currentStaffProvider().future();
    } catch (...) {
    }
    if (!alive(self))
        co_return;  // nothing was sent
    const AuthState auth = ctx.authNotifier().state();
    if (staff)
        request.staffId = StaffId::from(staff->id).key();
    else if (auth.selectedStaffId)
        request.staffId = auth.selectedStaffId->key();
    else if (auth.user)
        request.staffId = StaffId::from(auth.user->id).key();
    else
        request.staffId = QStringLiteral("unknown");
    if (staff)
        request.staffName = staff->firstName + u' ' + staff->lastName;
    else if (auth.user)
        request.staffName = auth.user->firstName + u' ' + auth.user->lastName;
    else
        request.staffName = QStringLiteral("POS");

    // The same top-up again (its answer was lost) goes with the same key. A
    // different one while a top-up is unanswered first asks whether that one
    // was credited: if so it is reported and nothing else is credited.
    PendingRequestKey pending(ctx.preferences(), kPendingTopUpKey);
    const QString fingerprint = fingerprintOf(request);
    CustomerCardService service(ctx.apiClient());
    std::optional<CardTopUpAnswer> answer;
    bool earlierCredited = false;
    try {
        // Suppose 20 EUR went unanswered and 50 EUR is now asked for. If the 20 were credited,
        // they are reported and the 50 need another tap; if not, the old key is closed and the 50
        // go out under a new one. Should findTopUp throw, nothing is sent and the old key stays,
        // so the next tap asks again.
        if (const auto earlier = pending.pending(); earlier && earlier->fingerprint != fingerprint) {
            answer = co_await service.findTopUp(earlier->key);
            pending.answered(earlier->key);
            earlierCredited = answer.has_value();
        }
        if (!earlierCredited) {
            request.idempotencyKey = pending.keyFor(fingerprint).key;
            answer = co_await service.topUp(request);
            // Closed only once the reply is here. Doing it earlier would lose the key when the
            // answer gets lost, and a repeat could credit the card twice.
            pending.answered(request.idempotencyKey);
        }
    } catch (...) {
        // An empty key means the failure came before anything was sent, so there is nothing to
        // close. A failure the server itself answered settles the request; without an answer the
        // outcome is open and the key must stay for the repeat.
        if (!request.idempotencyKey.isEmpty() && PendingRequestKey::serverAnswered(std::current_exception()))
            pending.answered(request.idempotencyKey);
    }
    // Comes after the key handling, which uses only locals, so a top-up is settled even when the
    // sheet was closed in the meantime.
    if (!alive(self))
        co_return;
    // The earlier top-up may belong to another card, so the balance shown is not touched. The
    // typed amount stays for the next tap.
    if (earlierCredited) {
        m_success = QStringLiteral("Die vorige Aufladung wurde bereits gebucht: ") + eur(answer->creditedAmount) +
                    QStringLiteral(". Für eine weitere Aufladung bitte erneut tippen.");
    } else if (answer) {
        // A first top-up can make an unknown card known: the voucher id and code from the answer
        // allow redeeming from now on.
        m_balance = answer->newRemainingValue;
        m_voucherId = answer->voucherId;
        m_cardCode = answer->code;
        if (!known())
            m_redeem = false;
        QString text = QStringLiteral("Aufgeladen: ") + eur(answer->creditedAmount);
        if (internal)
            text += QStringLiteral(" (+") + wholePercent(bonus) + QStringLiteral("% Bonus)");
        text += QStringLiteral("\nNeues Guthaben: ") + eur(answer->newRemainingValue);
        m_success = text;
        // With the field empty, a second tap ends at the invalid amount message instead of
        // crediting the card again.
        m_amountInput.clear();
    } else {
        m_error = QStringLiteral("Aufladen fehlgeschlagen.");
    }
    m_busy = false;
    emit changed();
}

// Books nothing itself and leaves m_balance unchanged; it only works out the sum and hands it over
// with the card's code.
void CardTopUpScreenState::executeRedeem()
{
    if (!m_cardCode)
        return;
    const std::optional<double> amount = typedAmount();
    if (!amount) {
        setError(kInvalidAmount);
        return;
    }
    // The margin lets rounding noise in doubles pass but is far below a cent: with a balance of
    // 12.30, 12.31 is refused. What slips through is cut to the balance below.
    if (m_balance && *amount > *m_balance + 0.001) {
        setError(QStringLiteral("Betrag überschreitet Guthaben (") + eur(*m_balance) + QStringLiteral(")."));
        return;
    }
    // The card never gives more than it holds, nor more than the bill asks.
    double handed = *amount;
    if (m_balance)
        handed = std::min(handed, *m_balance);
    // A negative amount due means there is no bill, hence no limit. With 20 typed, 25 on the card
    // and 12.40 due, 12.40 is handed over.
    if (m_amountDue >= 0)
        handed = std::min(handed, m_amountDue);
    emit redeemed(*m_cardCode, roundMoney(handed));
}

}  // namespace velquarin
