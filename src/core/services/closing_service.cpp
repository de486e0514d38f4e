#include "services/closing_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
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

QString slotOf(const BranchId &branch, ClosingKind kind)
{
    return (kind == ClosingKind::Day ? QStringLiteral("pending_turnover_create_")
                                     : QStringLiteral("pending_shift_closure_create_")) +
           branch.toPrefKey();
}

struct Kept {
    QString key;
    QJsonObject request;
};

std::optional<Kept> keptIn(const Preferences &prefs, const QString &slot)
{
    const QJsonObject pending = QJsonDocument::fromJson(prefs.getString(slot).value_or(QString()).toUtf8()).object();
    const QString key = pending.value(QStringLiteral("key")).toString();
    const QJsonObject request =
        QJsonDocument::fromJson(pending.value(QStringLiteral("request")).toString().toUtf8()).object();
    if (key.isEmpty() || request.isEmpty())
        return std::nullopt;
    return Kept{key, request};
}

}  // namespace

std::optional<QString> createdClosingId(const HttpResponse &response, ClosingKind kind)
{
    const QJsonValue id = response.object().value(kind == ClosingKind::Day ? QStringLiteral("turnoverId")
                                                                           : QStringLiteral("shiftClosureId"));
    return id.isString() && !id.toString().isEmpty() ? std::optional(id.toString()) : std::nullopt;
}

std::optional<QJsonObject> ClosingService::kept(const BranchId &branch, ClosingKind kind) const
{
    const std::optional<Kept> k = keptIn(m_prefs, slotOf(branch, kind));
    return k ? std::optional(k->request) : std::nullopt;
}

QCoro::Task<HttpResponse> ClosingService::create(BranchId branch, ClosingKind kind, QJsonObject body)
{
    const QString slot = slotOf(branch, kind);
    // A new key would forget the kept one, and with it a closing the server
    // may have made.
    if (keptIn(m_prefs, slot))
        throw std::logic_error("an earlier closing of this kind is not settled yet");
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_prefs.setString(slot, compact({{QStringLiteral("key"), key}, {QStringLiteral("request"), compact(body)}}));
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
    for (int attempt = 1;; ++attempt) {
        try {
            HttpResponse response = co_await m_api.post(path, sent);
            // The server's own answer settles the key; a page of another
            // shape (a proxy's) may stand in front of a closing it made. A
            // kept create asked again is settled only by an answer naming
            // its closing: without the id no report of it can be printed.
            if (resent ? response.status == 200 && createdClosingId(response, kind) : response.data.isObject())
                m_prefs.remove(slot);
            co_return response;
        } catch (const ApiError &e) {
            const bool lost = !e.response();
            // A refusal settles the key: nothing was made, the next request
            // is a new one. A server error (a proxy's 502 after the server
            // stored the closing) keeps it, as a lost answer does. Asked
            // again, a conflict (409) or an unprocessable request (422) says
            // nothing of the closing the first try may have made.
            const int status = lost ? 0 : e.response()->status;
            const bool unclear = resent && (status == 409 || status == 422);
            if (status >= 400 && status < 500 && !unclear)
                m_prefs.remove(slot);
            if (!lost || attempt >= 2)
                throw;
        }
    }
}

}  // namespace velquarin
