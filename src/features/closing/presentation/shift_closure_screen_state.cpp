/*
 * Drives the interim closing screen of one branch: its history list, the dialog that picks staff
 * members, and the creation and printing of a closing. History and staff come from shared async
 * values; their change signals rebuild the list or tell the dialog to read again. A creation runs
 * from the dialog through sending kept voucher uses, the PIN check and the settling of an earlier
 * unanswered closing to the server call, and ClosingReports records each stage. The work runs in
 * coroutines that can outlast the screen, so they check that it is alive before they touch its
 * display.
 */
#include "closing/presentation/shift_closure_screen_state.h"

#include "models/routes.h"
#include "services/closing_service.h"

#include "auth/presentation/staff_pin_dialog.h"
#include "closing/presentation/closing_view.h"
#include "services/closing_reports.h"
#include "closing/presentation/closing_screen_state.h"
#include "models/ids.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "providers/app_context.h"
#include "providers/closing_providers.h"
#include "providers/staff_identity.h"
#include "routing/router.h"
#include "screen/screen_failure.h"
#include "services/payment/payment_controller.h"
#include "toast/toasts.h"
#include "utils/async.h"

#include <QDate>
#include <QScopeGuard>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>

namespace velquarin {

Q_LOGGING_CATEGORY(lcShiftClosure, "ShiftClosure")

namespace {

using Status = ShiftClosureScreenState::Status;

// Loading is tested first, so a retry shows as loading although an old error or value is still
// held. After the error test a value is certain to exist, which makes the dereference on the last
// line valid.
template <typename T>
Status statusOf(const AsyncValue<T> *value)
{
    if (!value || value->isLoading() || (!value->hasError() && !value->value()))
        return Status::Loading;
    if (value->hasError())
        return Status::Error;
    return value->value()->empty() ? Status::Empty : Status::Data;
}

// A failed or never started load starts (again).
template <typename T>
void reloadIfFailed(AsyncValue<T> &value)
{
    // A failed value that is already loading again is not invalidated a second time; it takes the
    // other branch and its running load goes on.
    if (value.hasError() && !value.isLoading())
        value.invalidate();
    else
        value.ensureLoaded();
}

// The server refuses a closing that would cover nothing (nothing new since
// the chosen members' last one), as it does the day closing; a server that
// answers in the waiter's language names the case in "code".
bool nothingNewToClose(std::exception_ptr error, const QString &reason)
{
    // The fixed phrase is looked for in the error text first and then in the "code" field of the
    // server's answer, so the case is found even when the text is translated.
    const QLatin1String noNewOrders("No new orders");
    if (reason.contains(noNewOrders))
        return true;
    // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be
    // null, which holds because the caller passes the exception it is just handling. Anything
    // other than an ApiError leaves the answer at false.
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return e.response() && e.response()->object().value(QStringLiteral("code")).toString().contains(noNewOrders);
    } catch (...) {
    }
    return false;
}

}  // namespace

// The history model gets a function that yields a card's identity, the closure id, and one reader
// per named field.
ShiftClosureScreenState::ShiftClosureScreenState(QObject *parent)
    : ScreenState(parent),
      m_history([](const HistoryCard &c) { return c.closureId; },
                {{"closureId", [](const HistoryCard &c) { return QVariant(c.closureId); }},
                 {"dateText", [](const HistoryCard &c) { return QVariant(c.dateText); }},
                 {"subtitle", [](const HistoryCard &c) { return QVariant(c.subtitle); }},
                 {"revenue", [](const HistoryCard &c) { return QVariant(c.revenue); }},
                 {"timeText", [](const HistoryCard &c) { return QVariant(c.timeText); }}})
{
}

// Called here because a virtual call still reaches this class's onDisposed while this destructor
// runs; from the base destructor it no longer would.
ShiftClosureScreenState::~ShiftClosureScreenState() { dispose(); }

// Compares parsed ids, so a different text for the same branch raises no signal. The history value
// is chosen in onAttached, not here, so the id has to be set before the screen is attached.
void ShiftClosureScreenState::setBranchId(const QString &text)
{
    const BranchId id = BranchId::from(text);
    if (id != m_branchId) {
        m_branchId = id;
        emit branchChanged();
    }
}

void ShiftClosureScreenState::onAttached()
{
    AsyncValue<std::vector<ShiftClosureHistoryEntry>> &value = context().shiftClosureHistoryProvider(m_branchId);
    m_historyValue = &value;
    // Connected before the load is started, so a change raised while it starts is not missed. The
    // direct rebuild afterwards shows what the shared value already holds.
    m_historyConnection = connect(&value, &AsyncValueBase::changed, this, &ShiftClosureScreenState::rebuildHistory);
    reloadIfFailed(value);
    rebuildHistory();
    m_owedConnection = connect(&context().closingReports(), &ClosingReports::owedChanged, this,
                               &ShiftClosureScreenState::owedReportsChanged);
    // owedReportEntries returns an empty list until the screen is shown, so whoever read it
    // earlier is told to read again.
    emit owedReportsChanged();
}

// The watched objects are shared and outlive the screen, so its connections are cut here. The
// staff connection is unset if the dialog was never opened, and disconnecting it then does
// nothing.
void ShiftClosureScreenState::onDisposed()
{
    disconnect(m_historyConnection);
    disconnect(m_staffConnection);
    disconnect(m_owedConnection);
}

// The creation time is shown in local time, which can move the day: 23:30 UTC reads as 00:30 of
// the next day in a zone one hour ahead. A time that cannot be parsed leaves timeText empty and
// shows the entry's plain date.
ShiftClosureScreenState::HistoryCard ShiftClosureScreenState::historyCard(const ShiftClosureHistoryEntry &entry)
{
    HistoryCard card;
    card.closureId = entry.id;
    const QDateTime created = QDateTime::fromString(entry.createdAt, Qt::ISODateWithMs);
    if (created.isValid()) {
        const QDateTime local = created.toLocalTime();
        card.dateText = local.toString(QStringLiteral("dd.MM.yyyy"));
        card.timeText = local.toString(QStringLiteral("HH:mm"));
    } else {
        card.dateText = entry.date;
    }
    card.subtitle = QStringLiteral("%1 Rechnungen").arg(entry.totalOrders);
    if (!entry.staffNames.isEmpty())
        card.subtitle += QStringLiteral(" • ") + entry.staffNames.join(QStringLiteral(", "));
    card.revenue = closing_view::amount(entry.totalRevenue);
    return card;
}

// Without a value the list is emptied. The signal is sent even when the cards stay the same, since
// the status and error text are read from the same value and may have changed.
void ShiftClosureScreenState::rebuildHistory()
{
    std::vector<HistoryCard> cards;
    if (m_historyValue && m_historyValue->value()) {
        for (const ShiftClosureHistoryEntry &e : *m_historyValue->value())
            cards.push_back(historyCard(e));
    }
    m_history.apply(cards);
    emit historyChanged();
}

ShiftClosureScreenState::Status ShiftClosureScreenState::historyStatus() const { return statusOf(m_historyValue.data()); }

QString ShiftClosureScreenState::historyError() const
{
    // The pointer can be used here because a missing value counts as Loading and never as Error.
    return historyStatus() == Status::Error ? errorText(m_historyValue->error()) : QString();
}

ShiftClosureScreenState::Status ShiftClosureScreenState::dialogStatus() const { return statusOf(m_staffValue.data()); }

// Rows exist only in the Data state. The ticks are worked out from m_chosen on each call, which is
// why toggling only has to emit dialogChanged.
QVariantList ShiftClosureScreenState::dialogRows() const
{
    QVariantList rows;
    if (dialogStatus() != Status::Data)
        return rows;
    for (const StaffMember &m : *m_staffValue->value())
        rows << QVariantMap{{QStringLiteral("id"), m.id}, {QStringLiteral("name"), m.fullName()},
                            {QStringLiteral("ticked"), isChosen(StaffId::from(m.id))}};
    return rows;
}

AsyncValue<std::vector<StaffMember>> &ShiftClosureScreenState::staffList()
{
    return context().staffProvider(m_branchId);
}

// Waits for the branch's staff, after restarting a load that had failed. Both callers await it
// inside a try block, so a failed load ends up in their error handling.
QCoro::Task<std::vector<StaffMember>> ShiftClosureScreenState::loadStaffList()
{
    AsyncValue<std::vector<StaffMember>> &value = staffList();
    reloadIfFailed(value);
    co_return co_await value.future();
}

// While the flag is set, openCreateDialog and settleKept do nothing, so a second creation or
// settling is not started from there.
void ShiftClosureScreenState::setCreating(bool creating)
{
    if (creating != m_isCreating) {
        m_isCreating = creating;
        emit creatingChanged();
    }
}

void ShiftClosureScreenState::back()
{
    if (!isShown())
        return;
    // With no page beneath this one there is nothing to pop, so the branch's map page is opened
    // instead.
    if (router().canPop())
        router().pop();
    else
        router().go(routes::map(m_branchId));
}

void ShiftClosureScreenState::refresh()
{
    // Only marks the shared history as out of date; the list follows through the changed signal
    // connected in onAttached.
    if (isShown())
        context().invalidateShiftClosureHistory();
}

void ShiftClosureScreenState::openCreateDialog()
{
    if (!isShown() || m_isCreating)
        return;
    // Each opening starts afresh with just the signed-in staff member ticked, if there is one.
    // That tick can be removed like any other.
    m_chosen.clear();
    const AuthState auth = context().authNotifier().state();
    if (auth.selectedStaffId)
        m_chosen << *auth.selectedStaffId;
    AsyncValue<std::vector<StaffMember>> &value = staffList();
    // Drops the connection of an earlier opening; otherwise each reopening would add one more and
    // dialogChanged would fire several times per change.
    disconnect(m_staffConnection);
    m_staffValue = &value;
    m_staffConnection = connect(&value, &AsyncValueBase::changed, this, &ShiftClosureScreenState::dialogChanged);
    reloadIfFailed(value);
    m_dialogOpen = true;
    emit dialogChanged();
}

// Works on parsed ids, as isChosen does in dialogRows, so the tick and the toggle agree on who is
// meant.
void ShiftClosureScreenState::toggleStaff(const QString &text)
{
    if (!m_dialogOpen)
        return;
    const StaffId staffId = StaffId::from(text);
    if (isChosen(staffId))
        m_chosen.removeAll(staffId);
    else
        m_chosen << staffId;
    emit dialogChanged();
}

// finishCreateDialog clears m_dialogOpen before anything else, so a second close reported for the
// same dialog is ignored.
void ShiftClosureScreenState::closeCreateDialog(const QString &result)
{
    if (m_dialogOpen && isShown())
        runDetached(finishCreateDialog(result));
}

QString ShiftClosureScreenState::unsentVoucherUses() const { return unsentVoucherUsesText(m_namedUnsent); }

// Takes the dialog's result to a finished creation. Any result other than "print" or "no-print"
// counts as cancelled and ends here without a message.
QCoro::Task<void> ShiftClosureScreenState::finishCreateDialog(QString result)
{
    QPointer<ScreenState> self(this);
    m_dialogOpen = false;
    emit dialogChanged();
    if (result != QLatin1String("print") && result != QLatin1String("no-print"))
        co_return;
    if (m_chosen.isEmpty()) {
        toasts().showAppToast(QStringLiteral("Bitte mindestens einen Mitarbeiter wählen"), MessageKind::Warning);
        co_return;
    }
    // The voucher uses the till keeps go first, so the closing counts what
    // arrives; what still did not is named before it is made.
    const KeptVoucherUses unsent = co_await context().paymentController().sendKeptRedemptions();
    if (!alive(self))
        co_return;
    // Asks again only when the kept uses differ from those last named. If the first confirmation
    // finds two, they are named and the dialog reopens; a second one that finds the same two goes
    // on, and one that finds none goes on as well.
    if (unsent != m_namedUnsent) {
        m_namedUnsent = unsent;
        if (!unsent.empty()) {
            m_dialogOpen = true;
            emit dialogChanged();
            co_return;
        }
    }
    // Copied because opening the dialog again would clear m_chosen while the PIN dialog is
    // waiting.
    const QList<StaffId> chosen = m_chosen;
    const bool confirmed = co_await verifyPosPin();
    if (!confirmed || !alive(self))
        co_return;
    co_await createShiftClosure(result == QLatin1String("print"), chosen);
}

// Asks for the PIN of the signed-in staff member, not of those ticked. Each step that fails shows
// its own message and returns false; true also means that the screen is still alive.
QCoro::Task<bool> ShiftClosureScreenState::verifyPosPin()
{
    QPointer<ScreenState> self(this);
    // Used after awaits too, so it checks the screen itself before it shows a toast.
    const auto fail = [&](const QString &text) {
        if (alive(self))
            toasts().showAppToast(text, MessageKind::Error);
    };
    const AuthState auth = context().authNotifier().state();
    if (!auth.selectedStaffId) {
        fail(QStringLiteral("Nicht angemeldet"));
        co_return false;
    }
    std::vector<StaffMember> staff;
    try {
        staff = co_await loadStaffList();
    } catch (...) {
        qCWarning(lcShiftClosure).noquote() << "Staff list failed:" << errorText(std::current_exception());
        fail(QStringLiteral("Mitarbeiter konnten nicht geladen werden."));
        co_return false;
    }
    if (!alive(self))
        co_return false;
    // The signed-in id is looked up in this branch's list, so somebody signed in but not listed
    // there is turned down.
    const std::optional<StaffMember> member = findStaffMember(staff, *auth.selectedStaffId);
    if (!member) {
        fail(QStringLiteral("Mitarbeiter nicht gefunden"));
        co_return false;
    }
    const QString pin = member->posPin.value_or(QString());
    // A member without a PIN is refused before the dialog opens, since there would be nothing to
    // compare the input with.
    if (pin.isEmpty()) {
        fail(QStringLiteral("Kein POS-PIN gesetzt"));
        co_return false;
    }
    const QString name = member->fullName();
    const bool accepted = co_await StaffPinDialog::show(scope(), pin, name);
    co_return accepted && alive(self);
}

// Returns the id of the new closing, or none when it failed, when an earlier closing was settled
// instead, or when the server made it without naming an id. Errors do not leave the coroutine;
// they end as a toast and a log line.
QCoro::Task<std::optional<QString>> ShiftClosureScreenState::createShiftClosure(bool print, QList<StaffId> staffIds)
{
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    // A copy, so that each step, from settling to printing, names the same branch even if
    // setBranchId is called during an await.
    const BranchId branch = m_branchId;
    setCreating(true);
    std::optional<QString> created;
    try {
        const std::optional<User> user = context.authNotifier().state().user;
        if (!user)
            throw ScreenFailure(QStringLiteral("Nicht angemeldet"));
        // A closing is the waiter's tap: one whose answer never came is
        // settled on its own first, and this tap makes no other.
        ClosingReports &reports = context.closingReports();
        const SettledClosing settled =
            co_await closing_view::settleBeforeNew(self, reports, toasts(), branch, ClosingKind::Interim);
        // settleBeforeNew has already told the waiter the result. This early return skips the end
        // of the method, so the creating flag has to be reset here as well.
        if (settled.outcome != SettledClosing::Outcome::NothingKept) {
            if (settled.outcome == SettledClosing::Outcome::Made)
                context.invalidateShiftClosureHistory();
            if (alive(self))
                setCreating(false);
            co_return std::nullopt;
        }
        const std::vector<StaffMember> staff = co_await loadStaffList();
        // Each chosen member once, in the list's own id form when listed.
        QStringList ids;
        QSet<StaffId> chosen;
        // Walks the ids in the order they were ticked and skips repeats. An id that is not in the
        // staff list is still sent, in the form toServer gives it.
        for (const StaffId &id : staffIds) {
            if (chosen.contains(id))
                continue;
            chosen.insert(id);
            const std::optional<StaffMember> member = findStaffMember(staff, id);
            ids << (member ? member->id : id.toServer());
        }
        QJsonArray names;
        // Names follow the order of the staff list, and a chosen id without a listed member adds
        // none: two ids with one of them listed give two ids but one name.
        for (const StaffMember &m : staff) {
            if (chosen.contains(StaffId::from(m.id)))
                names.append(m.fullName());
        }
        // Worked out once and used for the request and for each journal call below, so that they
        // name the same entry even when midnight passes during the request.
        const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // The kept voucher uses last named in the dialog go along, so the server can leave out
        // invoices that still await their correction.
        const QJsonObject body = withUncorrectedInvoices(
            {{QStringLiteral("date"), date},
             {QStringLiteral("branchId"), branch.key()},
             {QStringLiteral("staffIds"), QJsonArray::fromStringList(ids)},
             {QStringLiteral("staffNames"), names},
             {QStringLiteral("createdByStaffId"), StaffId::from(user->id).key()},
             {QStringLiteral("createdByStaffName"), (user->firstName + u' ' + user->lastName).trimmed()}},
            m_namedUnsent);
        // Kept as not confirmed (its report owed when wanted) from before
        // the create leaves, as the day closing is.
        reports.expect(branch, date, ClosingKind::Interim, print);
        // Runs on each way out of the try block, exceptions included, and so after the entry has
        // been marked as made or dropped and after any printing. It holds copies of the branch and
        // date.
        const auto tried = qScopeGuard([&reports, branch, date] { reports.tried(branch, date, ClosingKind::Interim); });
        ClosingService service(context.apiClient(), context.preferences());
        HttpResponse response;
        try {
            response = co_await service.createShiftClosure(branch, body);
        } catch (const ApiError &) {
            // Not made (a refusal, a 503): nothing of it is owed; left open:
            // named as not confirmed.
            if (!service.kept(branch, ClosingKind::Interim))
                reports.drop(branch, date, ClosingKind::Interim);
            // Passed on so that the outer handler words the toast; this inner one only tidies the
            // journal.
            throw;
        }
        // An answer that arrived can still mean several things. With an id the entry becomes a
        // made closing; made without an id, it is marked so if a print was wanted. Otherwise the
        // entry is dropped when the service keeps nothing, and if it does keep the request the
        // answer counts as unreadable and the entry stays open.
        const CreateAnswer answer = readCreateAnswer(response, ClosingKind::Interim);
        const std::optional<QString> madeId = answer.id;
        if (answer.outcome == CreateAnswer::Outcome::Made)
            reports.made(branch, date, *madeId, ClosingKind::Interim);
        else if (answer.outcome == CreateAnswer::Outcome::MadeWithoutId && print)
            reports.madeWithoutId(branch, date, ClosingKind::Interim);
        else if (!service.kept(branch, ClosingKind::Interim))
            reports.drop(branch, date, ClosingKind::Interim);
        else
            throw std::runtime_error(
                unreadableCreateText(response.status, answer.reason, ClosingKind::Interim).toStdString());
        // Reached with Failed only when nothing was kept, so the refusal is final and its reason
        // can be shown.
        if (answer.outcome == CreateAnswer::Outcome::Failed)
            throw ScreenFailure(answer.reason.isEmpty() ? QStringLiteral("Fehler beim Erstellen") : answer.reason);
        // The closing exists: the cached history is out of date, shown or not.
        context.invalidateShiftClosureHistory();
        // Set before printing, so a print that fails does not hide the id of a closing that
        // exists.
        created = madeId;
        if (alive(self))
            toasts().showAppToast(QStringLiteral("Zwischenabschluss erstellt"), MessageKind::Success);
        // Printing needs the id; a closing made without one is announced above but not printed
        // here.
        if (print && madeId) {
            // Owed until it prints, shown or not: one that did not is named
            // here with its own "Bericht drucken", and kept for the next start.
            const OwedClosingReport report{branch, date, madeId, PrintState::Owed, ClosingKind::Interim};
            const std::optional<QString> failure = co_await reports.printOwed(report);
            if (failure && alive(self))
                toasts().showAppToast(*failure, MessageKind::Error);
        }
    } catch (...) {
        // Handles errors from settling, loading staff, the request and its answer alike. "Nothing
        // new to close" gets its own plain sentence; the rest show the reason after a common
        // prefix.
        const QString reason = serverErrorText(std::current_exception());
        const QString text = nothingNewToClose(std::current_exception(), reason)
                                 ? QStringLiteral("Keine Bestellungen für den Abschluss vorhanden.")
                                 : QStringLiteral("Fehler beim Erstellen: ") + reason;
        qCWarning(lcShiftClosure).noquote() << text;
        if (alive(self))
            toasts().showAppToast(text, MessageKind::Error);
    }
    // The flag belongs to the screen, so it is left alone once the screen is gone.
    if (alive(self))
        setCreating(false);
    co_return created;
}

// Only interim closings of this branch are listed; day closings are asked for under their own
// kind.
QVariantList ShiftClosureScreenState::owedReportEntries() const
{
    if (!isShown())
        return {};
    return closing_view::owedReportEntries(context().closingReports().named(m_branchId, ClosingKind::Interim));
}

void ShiftClosureScreenState::printOwedReport(const QString &key)
{
    if (isShown())
        runDetached(closing_view::actOnOwedReport(this, context().closingReports(), toasts(), key, NamedAction::Print));
}

void ShiftClosureScreenState::owedReportArrived(const QString &key)
{
    if (isShown())
        runDetached(
            closing_view::actOnOwedReport(this, context().closingReports(), toasts(), key, NamedAction::Arrived));
}

void ShiftClosureScreenState::settleKept()
{
    // Not started while a creation or another settling is running, because both use the creating
    // flag.
    if (isShown() && !m_isCreating)
        runDetached(settleKeptClosing());
}

// Settles the kept closing without making a new one. The final false leaves out the sentence that
// no new closing was created, as none was asked for here.
QCoro::Task<void> ShiftClosureScreenState::settleKeptClosing()
{
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    setCreating(true);
    const SettledClosing settled = co_await closing_view::settleBeforeNew(
        self, context.closingReports(), toasts(), m_branchId, ClosingKind::Interim, false);
    // MaybeMade refreshes the history too, since the closing may now stand in it. This happens
    // whether or not the screen is still shown.
    if (settled.outcome == SettledClosing::Outcome::Made || settled.outcome == SettledClosing::Outcome::MaybeMade)
        context.invalidateShiftClosureHistory();
    if (alive(self))
        setCreating(false);
}

void ShiftClosureScreenState::printClosure(const QString &closureId)
{
    if (isShown())
        runDetached(printShiftClosureReceipt(closureId));
}

// Prints a stored closing from the history. The id is taken by value because the call is detached
// and its argument may be gone before the print ends.
QCoro::Task<void> ShiftClosureScreenState::printShiftClosureReceipt(QString closureId)
{
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    const BranchId branchId = m_branchId;
    std::optional<QString> failure;
    // A failure can come back as a text or be thrown; both end up in the same variable, so there
    // is one place that shows it.
    try {
        // Through the journal: a named report of it printed here is settled.
        failure = co_await context.closingReports().printStored(branchId, closureId, ClosingKind::Interim);
    } catch (...) {
        failure = QStringLiteral("Druck fehlgeschlagen: ") + errorText(std::current_exception());
    }
    if (failure && alive(self))
        toasts().showAppToast(*failure, MessageKind::Error);
}

}  // namespace velquarin
