#include "closing/presentation/closing_screen_state.h"

#include "models/routes.h"
#include "services/closing_service.h"

#include "closing/presentation/closing_view.h"
#include "services/closing_reports.h"
#include "models/ids.h"
#include "network/api_client.h"
#include "providers/app_context.h"
#include "providers/closing_providers.h"
#include "routing/router.h"
#include "screen/screen_failure.h"
#include "services/payment/payment_controller.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QVariantMap>

#include <cmath>

namespace velquarin {

Q_LOGGING_CATEGORY(lcClosing, "Closing")

namespace {

const QString kNoOrders = QStringLiteral("Keine Bestellungen für den Abschluss vorhanden.");
const QString kCreateFailed = QStringLiteral("Fehler beim Erstellen: ");

// A text of the server's JSON as the waiter may read it; empty for markup
// or JSON in it, which never reach the screen.
QString readableText(const QString &text)
{
    static const QRegularExpression markup(QStringLiteral("<\\s*/?\\s*[A-Za-z!][^>]*>"));
    const QString trimmed = text.trimmed();
    if (trimmed.contains(markup) || trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        return {};
    return trimmed;
}

// An "error" or "details" value in words: a text as it reads, a number as
// written, a list's or an object's texts and numbers joined with ", ".
QString valueWords(const QJsonValue &v)
{
    if (v.isString())
        return readableText(v.toString());
    if (v.isDouble() || v.isBool())
        return jsonValueText(v);
    QStringList parts;
    const QJsonArray items = v.isArray() ? v.toArray() : QJsonArray::fromVariantList(v.toObject().toVariantMap().values());
    for (const QJsonValue &item : items) {
        if (item.isString() || item.isDouble() || item.isBool()) {
            const QString words = valueWords(item);
            if (!words.isEmpty())
                parts << words;
        }
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

QString unsentVoucherUsesText(const KeptVoucherUses &kept)
{
    if (kept.empty())
        return {};
    QStringList parts;
    if (!kept.onTheirWay.isEmpty())
        parts << QStringLiteral("Noch nicht beim Server eingelöst (wird weiter gesendet): ") +
                     kept.onTheirWay.join(QStringLiteral(", ")) +
                     QStringLiteral(". Der Abschluss zählt ihren Anteil als Gutschein, nicht als Geld einer anderen "
                                    "Zahlungsart.");
    if (!kept.uncorrected.isEmpty())
        parts << QStringLiteral("Vom Server abgelehnt, Storno der Rechnung noch nicht gesendet (wird weiter gesendet): ") +
                     kept.uncorrected.join(QStringLiteral(", ")) +
                     QStringLiteral(". Der Abschluss zählt diese Rechnungen nicht; sie kommen mit ihrem Storno in einen "
                                    "späteren Abschluss.");
    return parts.join(u'\n') + QStringLiteral(" Trotzdem abschließen?");
}

QJsonObject withUncorrectedInvoices(QJsonObject body, const KeptVoucherUses &kept)
{
    if (!kept.uncorrectedOrders.isEmpty())
        body.insert(QStringLiteral("awaitingCorrection"), QJsonArray::fromStringList(kept.uncorrectedOrders));
    return body;
}

ClosingScreenState::ClosingScreenState(QObject *parent) : ScreenState(parent) {}

ClosingScreenState::~ClosingScreenState() { dispose(); }

void ClosingScreenState::setBranchId(const QString &text)
{
    const BranchId id = BranchId::from(text);
    if (id != m_branchId) {
        m_branchId = id;
        emit branchChanged();
    }
}

QString ClosingScreenState::title() const
{
    return detailMode() ? QStringLiteral("Tagesabschluss Detail") : QStringLiteral("Tagesabschluss");
}

QString ClosingScreenState::createQuestion() const
{
    return QStringLiteral("Möchten Sie einen Tagesabschluss für ") + dateLabel() + QStringLiteral(" erstellen?");
}

void ClosingScreenState::onAttached()
{
    m_owedConnection = connect(&context().closingReports(), &ClosingReports::owedChanged, this, [this] {
        emit owedReportsChanged();
        emit openChanged();  // a kept closing settles through the create button
    });
    emit owedReportsChanged();
    m_date = QDate::currentDate();
    emit modeChanged();
    // The figures may be hours old: an opened screen always asks again.
    watchOpenFigures(true);
    watchHistory(true);
}

void ClosingScreenState::onDisposed()
{
    disconnect(m_openConnection);
    disconnect(m_historyConnection);
    disconnect(m_detailConnection);
    disconnect(m_owedConnection);
}

void ClosingScreenState::watchOpenFigures(bool reload)
{
    AsyncValue<ClosingData> &value = context().closingDataProvider(m_branchId, formattedDate());
    disconnect(m_openConnection);
    m_open = &value;
    m_openConnection = connect(&value, &AsyncValueBase::changed, this, &ClosingScreenState::openChanged);
    if (reload || value.hasError())
        value.invalidate();
    else
        value.ensureLoaded();
    emit openChanged();
}

void ClosingScreenState::watchHistory(bool reload)
{
    AsyncValue<std::vector<TurnoverHistoryEntry>> &value = context().turnoverHistoryProvider(m_branchId);
    disconnect(m_historyConnection);
    m_historyValue = &value;
    m_historyConnection = connect(&value, &AsyncValueBase::changed, this, &ClosingScreenState::historyChanged);
    if (reload || value.hasError())
        value.invalidate();
    else
        value.ensureLoaded();
    emit historyChanged();
}

void ClosingScreenState::watchDetail()
{
    disconnect(m_detailConnection);
    m_detail = nullptr;
    if (m_selectedTurnoverId) {
        AsyncValue<ClosingData> &value = context().turnoverDetailProvider(*m_selectedTurnoverId);
        m_detail = &value;
        m_detailConnection = connect(&value, &AsyncValueBase::changed, this, &ClosingScreenState::detailChanged);
        if (value.hasError())
            value.invalidate();
        else
            value.ensureLoaded();
    }
    emit detailChanged();
}

ClosingScreenState::Status ClosingScreenState::openStatus() const { return closingValueStatus<Status>(m_open.data()); }

QVariantMap ClosingScreenState::openPanel() const
{
    return openStatus() == Status::Data ? closing_view::openPanel(*m_open->value()) : QVariantMap();
}

bool ClosingScreenState::keptUnconfirmed() const
{
    return isShown() && context().closingReports().unsettled(m_branchId, ClosingKind::Day);
}

bool ClosingScreenState::canCreate() const
{
    if (m_isCreating)
        return false;
    return keptUnconfirmed() || (openStatus() == Status::Data && m_open->value()->summary.paidOrders > 0);
}

QString ClosingScreenState::createButtonText() const
{
    if (keptUnconfirmed())
        return QStringLiteral("Offenen Tagesabschluss klären");
    const bool paid = openStatus() == Status::Data && m_open->value()->summary.paidOrders > 0;
    return paid ? QStringLiteral("Tagesabschluss erstellen") : QStringLiteral("Keine Rechnungen vorhanden");
}

void ClosingScreenState::settleKept()
{
    if (isShown() && !m_isCreating)
        runDetached(settleKeptClosing());
}

QCoro::Task<void> ClosingScreenState::settleKeptClosing()
{
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    setCreating(true);
    const SettledClosing settled = co_await closing_view::settleBeforeNew(
        self, context.closingReports(), toasts(), m_branchId, ClosingKind::Day, false);
    if (settled.outcome == SettledClosing::Outcome::Made || settled.outcome == SettledClosing::Outcome::MaybeMade) {
        context.invalidateClosingData();
        context.invalidateTurnoverHistory();
    }
    if (alive(self))
        setCreating(false);
}

void ClosingScreenState::setCreating(bool creating)
{
    if (creating != m_isCreating) {
        m_isCreating = creating;
        emit creatingChanged();
        emit openChanged();
    }
}

void ClosingScreenState::back()
{
    if (!isShown())
        return;
    if (detailMode()) {
        // Back on the main mode the screen is about today again, not the
        // day of the closing just looked at.
        m_selectedTurnoverId.reset();
        m_date = QDate::currentDate();
        emit modeChanged();
        watchDetail();
        watchOpenFigures(false);
        return;
    }
    if (router().canPop())
        router().pop();
    else
        router().go(routes::map(m_branchId));
}

void ClosingScreenState::refresh()
{
    if (!isShown())
        return;
    context().invalidateClosingData();
    context().invalidateTurnoverHistory();
    if (m_detail)
        m_detail->invalidate();
}

void ClosingScreenState::retryHistory()
{
    if (isShown())
        context().invalidateTurnoverHistory();
}

void ClosingScreenState::openHistoryEntry(const QString &turnoverId)
{
    if (!isShown() || !m_historyValue || !m_historyValue->value())
        return;
    for (const TurnoverHistoryEntry &e : *m_historyValue->value()) {
        if (e.id != turnoverId)
            continue;
        const auto day = closingIsoDay(e.date);
        if (!day)
            return;
        m_date = *day;
        m_selectedTurnoverId = e.id;
        emit modeChanged();
        watchDetail();
        watchOpenFigures(false);
        return;
    }
}

void ClosingScreenState::confirmCreate(bool print)
{
    if (!isShown() || m_isCreating)
        return;
    runDetached([](ClosingScreenState *self, bool print) -> QCoro::Task<void> {
        co_await self->createTurnover(print);
    }(this, print));
}

void ClosingScreenState::printTurnover(const QString &turnoverId)
{
    if (isShown())
        runDetached(printTurnoverReceipt(turnoverId));
}

QCoro::Task<std::optional<QString>> ClosingScreenState::createTurnover(bool printWanted)
{
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    setCreating(true);
    std::optional<QString> created;
    try {
        const std::optional<User> user = context.authNotifier().state().user;
        if (!user)
            throw ScreenFailure(QStringLiteral("Nicht angemeldet"));
        // A closing is the waiter's tap: one whose answer never came is
        // settled on its own first, and this tap makes no other.
        const SettledClosing settled = co_await closing_view::settleBeforeNew(
            self, context.closingReports(), toasts(), m_branchId, ClosingKind::Day);
        if (settled.outcome != SettledClosing::Outcome::NothingKept) {
            if (settled.outcome == SettledClosing::Outcome::Made) {
                context.invalidateClosingData();
                context.invalidateTurnoverHistory();
            }
            if (alive(self))
                setCreating(false);
            co_return std::nullopt;
        }
        if (!alive(self))
            co_return std::nullopt;
        // The voucher uses the till keeps go first, so the closing counts
        // what arrives; what still did not is named before it is made.
        const KeptVoucherUses unsent = co_await context.paymentController().sendKeptRedemptions();
        if (!alive(self))
            co_return std::nullopt;
        if (unsent != m_namedUnsent) {
            m_namedUnsent = unsent;
            emit unsentVoucherUsesChanged();
            if (!unsent.empty()) {
                setCreating(false);
                emit createAskedAgain();
                co_return std::nullopt;
            }
        }
        QString staffName = (user->firstName + u' ' + user->lastName).trimmed();
        if (staffName.isEmpty())
            staffName = user->email;
        const BranchId branch = m_branchId;
        // An invoice whose voucher use the server refused is corrected
        // (cancelled) later: the closing counts nothing of it until then.
        const QJsonObject body = withUncorrectedInvoices({{QStringLiteral("date"), formattedDate()},
                                                          {QStringLiteral("branchId"), branch.key()},
                                                          {QStringLiteral("staffId"), StaffId::from(user->id).key()},
                                                          {QStringLiteral("staffName"), staffName},
                                                          {QStringLiteral("isAutomated"), false}},
                                                         unsent);
        const QString date = formattedDate();
        // The closing is kept as not confirmed (its report owed when wanted)
        // from before the create leaves: a till ended before the answer or
        // the report's bytes still knows of it.
        ClosingReports &reports = context.closingReports();
        reports.expect(branch, date, ClosingKind::Day, printWanted);
        // Whichever way this ends (the screen may be gone by then), a
        // closing or report still owed is named from then on.
        const auto tried = qScopeGuard([&reports, branch, date] { reports.tried(branch, date); });
        ClosingService service(context.apiClient(), context.preferences());
        HttpResponse response;
        try {
            response = co_await service.createTurnover(branch, body);
        } catch (const ApiError &) {
            // An answer that says the closing was not made (a refusal, a
            // 503) frees its key: nothing of it is owed. One that leaves it
            // open keeps it named as not confirmed.
            if (!service.kept(branch, ClosingKind::Day))
                reports.drop(branch, date);
            throw;
        }
        const CreateAnswer answer = readCreateAnswer(response, ClosingKind::Day);
        if (answer.outcome == CreateAnswer::Outcome::Made)
            reports.made(branch, date, *answer.id);
        else if (answer.outcome == CreateAnswer::Outcome::MadeWithoutId && printWanted)
            reports.madeWithoutId(branch, date);
        else if (!service.kept(branch, ClosingKind::Day))
            reports.drop(branch, date);
        else  // the server may have made it: the closing stays unconfirmed, named, until settled
            throw std::runtime_error(unreadableCreateText(response.status, answer.reason, ClosingKind::Day).toStdString());
        if (answer.outcome == CreateAnswer::Outcome::Failed)
            throw ScreenFailure(answer.reason.isEmpty() ? QStringLiteral("Unbekannter Fehler") : answer.reason);
        // The closing exists: whatever became of the screen, the cached
        // figures and history are out of date.
        context.invalidateClosingData();
        context.invalidateTurnoverHistory();
        if (!alive(self))
            co_return std::nullopt;
        // Only what the answer says: without a count of orders (none, or
        // no whole number) the toast names none.
        const qint64 count = response.object()
                                 .value(QStringLiteral("turnoverData"))
                                 .toObject()
                                 .value(QStringLiteral("includedOrderCount"))
                                 .toInteger(-1);
        toasts().showAppToast(QStringLiteral("Tagesabschluss erfolgreich erstellt!") +
                                  (count >= 0 ? QStringLiteral(" %1 Bestellungen eingeschlossen.").arg(count) : QString()),
                              MessageKind::Success);
        if (answer.id) {
            created = answer.id;
            m_selectedTurnoverId = created;
            emit modeChanged();
            watchDetail();
        }
        // Made without its id, it has no report here (madeWithoutId named where to print it).
        if (printWanted && created)
            co_await printTurnoverReceipt(*created);
    } catch (...) {
        const QString text = formatTurnoverCreateError(std::current_exception());
        qCWarning(lcClosing).noquote() << text;
        if (alive(self))
            toasts().showAppToast(text, MessageKind::Error);
    }
    if (alive(self))
        setCreating(false);
    co_return created;
}

QCoro::Task<void> ClosingScreenState::printTurnoverReceipt(QString turnoverId)
{
    QPointer<ScreenState> self(this);
    const std::optional<QString> failure = co_await context().closingReports().printStored(m_branchId, turnoverId);
    if (failure && alive(self))
        toasts().showAppToast(*failure, MessageKind::Error);
}

QStringList ClosingScreenState::owedReports() const
{
    QStringList out;
    if (!isShown())
        return out;
    for (const OwedClosingReport &r : context().closingReports().named(m_branchId))
        out << r.text();
    return out;
}

QVariantList ClosingScreenState::owedReportEntries() const
{
    if (!isShown())
        return {};
    return closing_view::owedReportEntries(context().closingReports().named(m_branchId));
}

void ClosingScreenState::printOwedReport(const QString &key)
{
    if (!isShown())
        return;
    runDetached(closing_view::actOnOwedReport(this, context().closingReports(), toasts(), key, NamedAction::Print));
}

void ClosingScreenState::owedReportArrived(const QString &key)
{
    if (!isShown())
        return;
    runDetached(closing_view::actOnOwedReport(this, context().closingReports(), toasts(), key, NamedAction::Arrived));
}

void ClosingScreenState::printOwedReports()
{
    if (!isShown())
        return;
    runDetached([](ClosingScreenState *self) -> QCoro::Task<void> {
        QPointer<ScreenState> alive(self);
        ClosingReports &reports = self->context().closingReports();
        for (const OwedClosingReport &report : reports.named(self->m_branchId)) {
            // Only what has no byte out: one that may have come out waits
            // for its own action, and an unconfirmed closing has no report.
            if (!report.turnoverId || report.state != PrintState::Owed)
                continue;
            const std::optional<QString> failure = co_await reports.printOwed(report);
            if (!ScreenState::alive(alive))
                co_return;
            if (failure)
                self->toasts().showAppToast(*failure, MessageKind::Error);
        }
    }(this));
}

QString ClosingScreenState::formatTurnoverCreateError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        if (const auto &response = e.response()) {
            QStringList candidates;
            if (response->data.isObject()) {
                const QJsonObject body = response->data.toObject();
                // A server that answers in the waiter's language names the
                // case in "code".
                if (body.value(QStringLiteral("code")).toString().contains(QLatin1String("No new orders")))
                    return kNoOrders;
                for (const char *key : {"error", "details"}) {
                    const QJsonValue v = body.value(QLatin1String(key));
                    if (!v.isUndefined() && !v.isNull())
                        candidates << valueWords(v);
                }
            } else if (response->data.isString() &&
                       response->data.toString().contains(QLatin1String("No new orders"))) {
                return kNoOrders;
            }
            // A body that is not the server's JSON (a gateway's text or HTML
            // page) is never shown: its status speaks.
            candidates.removeIf([](const QString &c) { return c.trimmed().isEmpty(); });
            const QString joined = candidates.join(QStringLiteral(" — "));
            if (joined.contains(QLatin1String("No new orders")))
                return kNoOrders;
            if (!joined.isEmpty())
                return kCreateFailed + joined;
            if (response->status == 400)
                return kCreateFailed + QStringLiteral("Ungültige Anfrage. Bitte Daten aktualisieren und erneut versuchen.");
            return kCreateFailed + QStringLiteral("Server antwortete mit Status %1.").arg(response->status);
        }
    } catch (...) {
    }
    const QString text = errorText(error);
    return text.contains(QLatin1String("No new orders")) ? kNoOrders : kCreateFailed + text;
}

}  // namespace velquarin
