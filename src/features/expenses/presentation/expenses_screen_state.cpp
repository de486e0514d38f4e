/*
 * Runs the recording of an expense: payment methods load on attach, the member confirms a PIN, and
 * the draft is sent to the server with an idempotency key. Confirming and saving share one busy
 * flag, so neither starts while the other runs. Saving needs a valid draft, a confirmed PIN and a
 * payment method; success clears all of these for the next expense. Since the screen can go away
 * during a wait, each coroutine checks that it is alive before touching its state again.
 */
#include "expenses/presentation/expenses_screen_state.h"

#include "models/routes.h"
#include "services/kept_stores.h"
#include "services/expense_service.h"

#include "auth/presentation/staff_pin_dialog.h"
#include "models/ids.h"
#include "network/api_client.h"
#include "network/pending_request_key.h"
#include "providers/app_context.h"
#include "providers/closing_providers.h"
#include "providers/staff_identity.h"
#include "routing/router.h"
#include "screen/screen_failure.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/log_redaction.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace velquarin {

Q_LOGGING_CATEGORY(lcExpenses, "Expenses")

namespace {

// The expense sent and not yet answered (see PendingRequestKey).
const QString kPendingExpenseKey = kept_requests::expense();

// Optional fields left empty are sent as JSON null, not as "".
QJsonValue textOrNull(const QString &text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

}  // namespace

ExpensesScreenState::ExpensesScreenState(QObject *parent) : ScreenState(parent) {}

// Called here so that dispose() runs while this class's members still exist.
ExpensesScreenState::~ExpensesScreenState() { dispose(); }

void ExpensesScreenState::setBranchId(const QString &id)
{
    const BranchId branch = BranchId::from(id);
    if (branch != m_branchId) {
        m_branchId = branch;
        emit branchChanged();
    }
}

// The form accepts only these texts and the chosen one is sent unchanged, so rewording an entry
// also changes what the server receives.
QStringList ExpenseDraft::categories()
{
    return {QStringLiteral("Getränke"),  QStringLiteral("Lebensmittel"),        QStringLiteral("Bürobedarf"),
            QStringLiteral("Reinigung"), QStringLiteral("Reparatur & Wartung"), QStringLiteral("Marketing"),
            QStringLiteral("Sonstiges")};
}

// Label and fraction: choosing "20%" puts 0.2 in the draft, and that is sent as taxRate.
std::vector<std::pair<QString, double>> ExpenseDraft::vatRates()
{
    return {{QStringLiteral("10%"), 0.1}, {QStringLiteral("20%"), 0.2}, {QStringLiteral("0%"), 0.0}};
}

// Silent until submitExpense() sets validated; from then on the message comes and goes as the text
// is edited.
QString ExpenseDraft::descriptionError() const
{
    return validated && description.isEmpty() ? QStringLiteral("Bitte Beschreibung eingeben") : QString();
}

QString ExpenseDraft::amountError() const { return validated ? expenseAmountError(amount) : QString(); }

QString ExpensesScreenState::staffName() const
{
    return m_member ? m_member->fullName() : QStringLiteral("Benutzer");
}

// Emits after every edit without comparing, so callers wanting no needless signal compare first.
void ExpensesScreenState::editDraft(const std::function<void(ExpenseDraft &)> &edit)
{
    edit(m_draft);
    emit formChanged();
}

// Cash is tested before card, so a method flagged as both gets the cash icon. With no method
// chosen, no row is selected.
QVariantList ExpensesScreenState::paymentMethodRows() const
{
    QVariantList rows;
    for (const ExpensePaymentMethod &m : m_methods) {
        const QString icon = m.isCash ? QStringLiteral("payments")
                             : m.isCard ? QStringLiteral("credit_card")
                                        : QStringLiteral("account_balance_wallet");
        rows << QVariantMap{{QStringLiteral("id"), m.id},
                            {QStringLiteral("name"), m.name},
                            {QStringLiteral("icon"), icon},
                            {QStringLiteral("selected"), m_paymentMethodId == m.id}};
    }
    return rows;
}

void ExpensesScreenState::onAttached() { runDetached(loadPaymentMethods()); }

void ExpensesScreenState::startIdle(QCoro::Task<void> task)
{
    if (isShown())
        runDetached(std::move(task));
}

void ExpensesScreenState::setBusy(bool busy)
{
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

// With nothing to pop, the branch's map is opened instead, so the button still leads somewhere.
void ExpensesScreenState::back()
{
    if (!isShown())
        return;
    if (router().canPop())
        router().pop();
    else
        router().go(routes::map(m_branchId));
}

void ExpensesScreenState::scanInvoice()
{
    if (isShown())
        router().push(routes::invoiceCapture(m_branchId));
}

// Only an id among the loaded methods is taken; an unknown one leaves the choice as it was.
void ExpensesScreenState::choosePaymentMethod(const QString &id)
{
    for (const ExpensePaymentMethod &m : m_methods) {
        if (m.id == id) {
            m_paymentMethodId = id;
            emit formChanged();
        }
    }
}

// A failure is only logged and the methods already held stay. Nothing is thrown on, which matters
// because onAttached() runs this detached.
QCoro::Task<void> ExpensesScreenState::loadPaymentMethods()
{
    QPointer<ScreenState> self(this);
    AsyncValue<std::vector<ExpensePaymentMethod>> &value = context().expensePaymentMethodsProvider();
    // Kept for the run once loaded; a failure is not kept: the screen asks again.
    if (value.hasError() && !value.isLoading())
        value.invalidate();
    try {
        const std::vector<ExpensePaymentMethod> methods = co_await value.future();
        if (!alive(self))
            co_return;
        m_methods = methods;
        // Without a default in the list, the current choice is left alone, and saving asks for one
        // if there is none.
        const auto preset = std::find_if(methods.begin(), methods.end(), [](const auto &m) { return m.isDefault; });
        if (preset != methods.end())
            m_paymentMethodId = preset->id;
        emit formChanged();
    } catch (...) {
        qCWarning(lcExpenses).noquote() << "Error loading payment methods: " + errorText(std::current_exception());
    }
}

// Sets m_pinConfirmed and m_member together, either at once for a member without a PIN or after
// the dialog accepts. Leaving by cancel or error still reaches the end, where busy is cleared.
QCoro::Task<void> ExpensesScreenState::confirmPin()
{
    if (m_busy)
        co_return;
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    setBusy(true);
    try {
        // The member is looked up in the staff of the branch chosen at sign-in, not of m_branchId.
        const AuthState auth = context.authNotifier().state();
        if (!auth.selectedStaffId || !auth.selectedBranchId)
            throw ScreenFailure(QStringLiteral("Nicht angemeldet"));
        // Fetched again on every press: a PIN changed meanwhile counts.
        AsyncValue<std::vector<StaffMember>> &list = context.staffProvider(*auth.selectedBranchId);
        list.invalidate();
        const std::vector<StaffMember> staff = co_await list.future();
        const std::optional<StaffMember> member = findStaffMember(staff, *auth.selectedStaffId);
        if (!member)
            throw ScreenFailure(QStringLiteral("Mitarbeiter nicht gefunden"));
        if (alive(self)) {
            // A missing PIN and an empty one are treated alike: no dialog is shown.
            if (member->posPin.value_or(QString()).isEmpty()) {
                m_pinConfirmed = true;
                m_member = member;
                emit pinChanged();
                toasts().showAppToast(QStringLiteral("Kein POS-PIN gesetzt – Sie können Ausgaben direkt erfassen."),
                                      MessageKind::Info);
            } else {
                const QString pin = *member->posPin;
                const QString name = member->fullName();
                // Cancelled: nothing changes and nothing is said.
                const bool accepted = co_await StaffPinDialog::show(scope(), pin, name);
                if (accepted && alive(self)) {
                    m_pinConfirmed = true;
                    m_member = member;
                    emit pinChanged();
                    toasts().showAppToast(QStringLiteral("POS-PIN verifiziert – Sie können jetzt Ausgaben erfassen."),
                                          MessageKind::Success);
                }
            }
        }
    } catch (...) {
        if (alive(self))
            toasts().showAppToast(QStringLiteral("Fehler bei PIN-Verifizierung: ") + serverErrorText(std::current_exception()),
                                  MessageKind::Error);
    }
    if (alive(self))
        setBusy(false);
}

// Checks run from the form outwards: fields, PIN, user, payment method. The first two return
// before busy is set; later failures must clear it.
QCoro::Task<void> ExpensesScreenState::submitExpense()
{
    if (m_busy)
        co_return;
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    // Set before the checks, because both error texts stay empty while it is false.
    m_draft.validated = true;
    emit formChanged();
    if (!m_draft.descriptionError().isEmpty() || !m_draft.amountError().isEmpty())
        co_return;
    if (!m_pinConfirmed) {
        toasts().showAppToast(QStringLiteral("Bitte zuerst PIN verifizieren"), MessageKind::Error);
        co_return;
    }
    setBusy(true);
    PendingRequestKey pending(context.preferences(), kPendingExpenseKey);
    // Declared outside the try so the handler can see it; it stays empty if the failure came
    // before a key was made.
    std::optional<QString> key;
    try {
        const std::optional<User> user = context.authNotifier().state().user;
        if (!user)
            throw ScreenFailure(QStringLiteral("Nicht angemeldet"));
        if (!m_paymentMethodId) {
            toasts().showAppToast(QStringLiteral("Bitte Zahlungsart auswählen"), MessageKind::Error);
            // This return skips the end of the method, so busy is cleared here; otherwise saving
            // and confirming would stay blocked.
            setBusy(false);
            co_return;
        }
        const QString staff = m_member ? m_member->fullName() : user->firstName + u' ' + user->lastName;
        // The date is left out on purpose until the fingerprint is taken: with the current time
        // inside, no two attempts would match. The amount is dereferenced untested and relies on
        // the amountError() check above.
        QJsonObject body{
            {QStringLiteral("description"), m_draft.description},
            {QStringLiteral("category"), m_draft.category},
            {QStringLiteral("amount"), *readExpenseAmount(m_draft.amount)},
            {QStringLiteral("taxRate"), m_draft.vatRate},
            {QStringLiteral("paymentMethod"), *m_paymentMethodId},
            {QStringLiteral("supplier"), textOrNull(m_draft.supplier)},
            {QStringLiteral("invoiceNumber"), textOrNull(m_draft.invoiceNumber)},
            {QStringLiteral("notes"), textOrNull(m_draft.notes)},
            {QStringLiteral("branchId"), m_branchId.toServer()},
            {QStringLiteral("staffName"), staff},
            {QStringLiteral("receiptImageUrl"), m_photo ? QJsonValue(*m_photo) : QJsonValue(QJsonValue::Null)}};
        // The same expense saved again (a lost answer, a restart) goes with
        // the same key and time, so the server stores it once.
        const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // Covers every field in the body, photo and staff name included, so changing an amount
        // from 10 to 12 makes it a different expense.
        const QString fingerprint = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        const PendingRequestKey::Entry sent = pending.keyFor(fingerprint, {{QStringLiteral("date"), now}});
        key = sent.key;
        // A kept date wins over the current one: an expense first sent at 12:00 and repeated at
        // 12:05 still carries 12:00. The current time is used when no text is kept.
        body.insert(QStringLiteral("date"), sent.kept.value(QStringLiteral("date")).toString(now));
        body.insert(QStringLiteral("idempotencyKey"), sent.key);
        // The body can hold a photo and a name, so it is logged only through redactedBodyForLog().
        qCDebug(lcExpenses).noquote() << "Expense:"
                                      << redactedBodyForLog(QJsonDocument(body).toJson(QJsonDocument::Compact));
        co_await ExpenseService(context.apiClient()).add(body);
        // Comes before the alive check, since the request is settled even if the screen has closed
        // meanwhile.
        pending.answered(sent.key);
        if (alive(self)) {
            toasts().showAppToast(QStringLiteral("Ausgabe erfolgreich erfasst"), MessageKind::Success);
            resetForm();
        }
    } catch (...) {
        // An error that the server itself returned also settles the request. Without an answer the
        // key stays pending, as the expense may have been stored, and a repeat must reuse it.
        if (key && PendingRequestKey::serverAnswered(std::current_exception()))
            pending.answered(*key);
        const QString text = QStringLiteral("Fehler beim Speichern: ") + serverErrorText(std::current_exception());
        qCWarning(lcExpenses).noquote() << text;
        if (alive(self))
            toasts().showAppToast(text, MessageKind::Error);
    }
    if (alive(self))
        setBusy(false);
}

// The fresh draft also has validated unset, so the emptied form shows no errors. Dropping the
// confirmation means each saved expense needs a new PIN check; the loaded methods remain.
void ExpensesScreenState::resetForm()
{
    m_draft = ExpenseDraft{};
    m_paymentMethodId.reset();  // the default method is not chosen again
    m_photo.reset();
    m_pinConfirmed = false;
    m_member.reset();
    emit formChanged();
    emit photoChanged();
    emit pinChanged();
}

// An empty result leaves any earlier photo in place and says nothing; a new picture replaces it.
QCoro::Task<void> ExpensesScreenState::pickPhoto(ImageSource source)
{
    QPointer<ScreenState> self(this);
    const bool camera = source == ImageSource::Camera;
    try {
        const ImagePickOptions options{1920, 85};
        const std::optional<QByteArray> jpeg = co_await context().imagePicker().pickImage(source, options);
        if (!jpeg || !alive(self))
            co_return;
        // Kept as a data URL, so submitExpense() can send the picture inside the JSON body as
        // receiptImageUrl with no separate upload.
        m_photo = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64());
        emit photoChanged();
        toasts().showAppToast(camera ? QStringLiteral("Foto aufgenommen") : QStringLiteral("Bild ausgewählt"),
                              MessageKind::Success);
    } catch (...) {
        if (alive(self))
            toasts().showAppToast((camera ? QStringLiteral("Fehler beim Aufnehmen: ") : QStringLiteral("Fehler beim Auswählen: ")) +
                                      errorText(std::current_exception()),
                                  MessageKind::Error);
    }
}

void ExpensesScreenState::removeImage()
{
    if (m_photo) {
        m_photo.reset();
        emit photoChanged();
    }
}

}  // namespace velquarin
