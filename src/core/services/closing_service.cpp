#include "services/closing_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "services/printing/print_journal.h"
#include "utils/kept_records.h"
#include "utils/preferences.h"

#include <QJsonDocument>
#include <QUuid>

#include <stdexcept>

namespace velquarin {

namespace {

QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QString pathOf(ClosingKind kind)
{
    return kind == ClosingKind::Day ? QStringLiteral("/api/pos/turnover/create")
                                    : QStringLiteral("/api/pos/shift-closure/create");
}

QString slotOf(const BranchId &branch, ClosingKind kind) { return ClosingService::keptPrefix(kind) + branch.toPrefKey(); }

const QString kKey = QStringLiteral("key");
const QString kRequest = QStringLiteral("request");
const QString kAnswer = QStringLiteral("answer");

struct Kept {
    QString key;
    QJsonObject request;
    std::optional<int> answer;  // the first try's status, when one came
};

// The slot's record: none when the slot is empty; an unreadable one (a cut
// text, a key or request missing or of another kind) is no record either,
// keptText() tells it apart from an empty slot.
std::optional<Kept> keptOf(const QJsonValue &record)
{
    if (!record.isObject())
        return std::nullopt;
    const QJsonObject pending = record.toObject();
    const QJsonValue key = pending.value(kKey);
    const QJsonValue requestText = pending.value(kRequest);
    const QJsonValue answer = pending.value(kAnswer);
    if (!key.isString() || key.toString().isEmpty() || !requestText.isString())
        return std::nullopt;
    if (!answer.isUndefined() && (!answer.isDouble() || answer.toDouble() != answer.toInt()))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument request = QJsonDocument::fromJson(requestText.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !request.isObject() || request.object().isEmpty())
        return std::nullopt;
    return Kept{key.toString(), request.object(),
                answer.isDouble() ? std::optional<int>(answer.toInt()) : std::nullopt};
}

std::optional<Kept> keptIn(const Preferences &prefs, const QString &slot)
{
    const std::optional<QJsonValue> stored = parsedStore(prefs.getString(slot).value_or(QString()));
    return stored ? keptOf(*stored) : std::nullopt;
}

// The slot's text; a line the file holds as no text, as the file holds it:
// such a create does not read, and may have made a closing.
QString keptText(const Preferences &prefs, const QString &slot)
{
    if (const std::optional<QString> text = prefs.getString(slot))
        return *text;
    return prefs.unreadableText(slot).value_or(QString());
}

}  // namespace

QString ClosingService::keptPrefix(ClosingKind kind)
{
    return kind == ClosingKind::Day ? QStringLiteral("pending_turnover_create_")
                                    : QStringLiteral("pending_shift_closure_create_");
}

bool ClosingService::keptReads(const QString &, const QJsonValue &record) { return keptOf(record).has_value(); }

std::optional<QString> createdClosingId(const HttpResponse &response, ClosingKind kind)
{
    const QJsonValue id = response.object().value(kind == ClosingKind::Day ? QStringLiteral("turnoverId")
                                                                           : QStringLiteral("shiftClosureId"));
    return id.isString() && !id.toString().isEmpty() ? std::optional(id.toString()) : std::nullopt;
}

CreateAnswer readCreateAnswer(const HttpResponse &response, ClosingKind kind)
{
    const QString idKey = kind == ClosingKind::Day ? QStringLiteral("turnoverId") : QStringLiteral("shiftClosureId");
    CreateAnswer out;
    if (!response.data.isObject()) {
        out.reason = QStringLiteral("keine lesbare Antwort");
        return out;
    }
    const QJsonObject answer = response.data.toObject();
    if (response.status != 200) {
        out.outcome = CreateAnswer::Outcome::Failed;
        const QJsonValue error = answer.value(QStringLiteral("error"));
        out.reason = error.isString() ? error.toString() : QString();
        return out;
    }
    const QJsonValue id = answer.value(idKey);
    if (id.isUndefined() || id.isNull()) {
        out.outcome = CreateAnswer::Outcome::MadeWithoutId;
    } else if (id.isString() && !id.toString().trimmed().isEmpty()) {
        out.outcome = CreateAnswer::Outcome::Made;
        out.id = id.toString();
    } else {
        out.reason = id.isString() ? QStringLiteral("„%1“ ist leer").arg(idKey)
                                   : QStringLiteral("„%1“ ist kein Text").arg(idKey);
    }
    return out;
}

QString unreadableCreateText(int status, const QString &reason, ClosingKind kind)
{
    return QStringLiteral("Die Antwort des Servers war nicht lesbar (Status %1%2); der %3 ist nicht bestätigt")
        .arg(status)
        .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)
        .arg(kind == ClosingKind::Day ? QStringLiteral("Tagesabschluss") : QStringLiteral("Zwischenabschluss"));
}

bool leavesClosingOpen(const std::exception_ptr &error, bool askedAgain)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        if (!e.response())
            return true;  // no answer
        const int status = e.response()->status;
        // A server that failed (500) may have stored the closing first; a
        // gateway's 502 or 504 says nothing of what the server behind it
        // did. 503 is the server's own word that it did not take the
        // request. Asked again, no answer but the closing's own says what
        // the first try made.
        if (status == 500 || status == 502 || status == 504)
            return true;
        // A success other than the 200 a create answers says nothing sure
        // of what was made: left open like a 500, settled by asking again.
        if (status >= 200 && status <= 299)
            return true;
        return askedAgain && (status >= 500 || status == 409 || status == 422);
    } catch (...) {
    }
    return true;  // not even an answer the client could read
}

std::optional<QJsonObject> ClosingService::kept(const BranchId &branch, ClosingKind kind) const
{
    const std::optional<Kept> k = keptIn(m_prefs, slotOf(branch, kind));
    return k ? std::optional(k->request) : std::nullopt;
}

std::optional<int> ClosingService::keptAnswer(const BranchId &branch, ClosingKind kind) const
{
    const std::optional<Kept> k = keptIn(m_prefs, slotOf(branch, kind));
    return k ? k->answer : std::nullopt;
}

bool ClosingService::keptUnreadable(const BranchId &branch, ClosingKind kind) const
{
    const QString slot = slotOf(branch, kind);
    return !keptText(m_prefs, slot).isEmpty() && !keptIn(m_prefs, slot);
}

void ClosingService::setKeptAside(const BranchId &branch, ClosingKind kind)
{
    if (!keptUnreadable(branch, kind))
        return;
    const QString slot = slotOf(branch, kind);
    velquarin::setAsideUnreadable(m_prefs, slot, {keptText(m_prefs, slot)});
    m_prefs.remove(slot);
    m_prefs.sync();
}

QCoro::Task<HttpResponse> ClosingService::create(BranchId branch, ClosingKind kind, QJsonObject body)
{
    const QString slot = slotOf(branch, kind);
    // A new key would forget the kept one, and with it a closing the server
    // may have made; a record that does not read is set aside first.
    if (!keptText(m_prefs, slot).isEmpty())
        throw std::logic_error("an earlier closing of this kind is not settled yet");
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_prefs.setString(slot, compact({{kKey, key}, {kRequest, compact(body)}}));
    m_prefs.sync();
    co_return co_await send(pathOf(kind), slot, key, std::move(body), false);
}

QCoro::Task<std::optional<HttpResponse>> ClosingService::resend(BranchId branch, ClosingKind kind)
{
    const QString slot = slotOf(branch, kind);
    const std::optional<Kept> kept = keptIn(m_prefs, slot);
    if (!kept)
        co_return std::nullopt;
    co_return co_await send(pathOf(kind), slot, kept->key, kept->request, true);
}

QCoro::Task<HttpResponse> ClosingService::send(QString path, QString slot, QString key, QJsonObject body, bool resent)
{
    // The invoices still awaiting their correction may change between two
    // tries: the kept request is the one the server may have made a
    // closing of, so it is sent again as it was.
    QJsonObject sent = body;
    sent.insert(QStringLiteral("idempotencyKey"), key);
    const ClosingKind kind = path == pathOf(ClosingKind::Day) ? ClosingKind::Day : ClosingKind::Interim;
    // The first try's status, when it was answered and left the closing
    // open: the waiter is told later whether an answer came at all.
    const auto noteAnswer = [&](int status) {
        if (resent)
            return;
        QJsonObject record{{kKey, key}, {kRequest, compact(body)}, {kAnswer, status}};
        m_prefs.setString(slot, compact(record));
        m_prefs.sync();
    };
    for (int attempt = 1;; ++attempt) {
        const bool askedAgain = resent || attempt > 1;
        try {
            HttpResponse response = co_await m_api.post(path, sent);
            if (response.status != 200)
                throw ApiError::badStatus(response);  // left open below, like a 500
            // Asked again, only an answer naming the closing settles it:
            // without the id no report of it can be printed. At the first
            // try any readable answer says what became of it.
            const CreateAnswer answer = readCreateAnswer(response, kind);
            const bool settles = askedAgain ? answer.outcome == CreateAnswer::Outcome::Made
                                            : answer.outcome != CreateAnswer::Outcome::Unreadable;
            if (settles)
                m_prefs.remove(slot);
            else if (attempt == 1)
                noteAnswer(response.status);
            co_return response;
        } catch (const ApiError &e) {
            const bool lost = !e.response();
            if (!leavesClosingOpen(std::current_exception(), askedAgain))
                m_prefs.remove(slot);
            else if (!lost && attempt == 1)
                noteAnswer(e.response()->status);
            if (!lost || attempt >= 2)
                throw;
        }
    }
}

}  // namespace velquarin
