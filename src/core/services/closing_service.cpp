#include "services/closing_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "utils/preferences.h"

#include <QJsonDocument>
#include <QUuid>

namespace velquarin {

namespace {

QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

}  // namespace

QCoro::Task<HttpResponse> ClosingService::createTurnover(BranchId branch, QJsonObject body)
{
    co_return co_await createOnce(QStringLiteral("/api/pos/turnover/create"),
                                  QStringLiteral("turnover_create_") + branch.toPrefKey(), std::move(body));
}

QCoro::Task<std::optional<HttpResponse>> ClosingService::resendTurnover(BranchId branch)
{
    const QString slot = QStringLiteral("turnover_create_") + branch.toPrefKey();
    const QJsonObject pending =
        QJsonDocument::fromJson(m_prefs.getString(QStringLiteral("pending_") + slot).value_or(QString()).toUtf8()).object();
    const QJsonObject body = QJsonDocument::fromJson(pending.value(QStringLiteral("request")).toString().toUtf8()).object();
    if (pending.value(QStringLiteral("key")).toString().isEmpty() || body.isEmpty())
        co_return std::nullopt;
    co_return co_await createOnce(QStringLiteral("/api/pos/turnover/create"), slot, body);
}

QCoro::Task<HttpResponse> ClosingService::createShiftClosure(BranchId branch, QJsonObject body)
{
    co_return co_await createOnce(QStringLiteral("/api/pos/shift-closure/create"),
                                  QStringLiteral("shift_closure_create_") + branch.toPrefKey(), std::move(body));
}

QCoro::Task<HttpResponse> ClosingService::createOnce(QString path, QString slot, QJsonObject body)
{
    const QString prefKey = QStringLiteral("pending_") + slot;
    const QJsonObject pending = QJsonDocument::fromJson(m_prefs.getString(prefKey).value_or(QString()).toUtf8()).object();
    QString key = pending.value(QStringLiteral("key")).toString();
    // The invoices still awaiting their correction may change between two
    // tries: the kept request is the one the server may have made a
    // closing of, so it is sent again as it was.
    const QJsonObject kept = QJsonDocument::fromJson(pending.value(QStringLiteral("request")).toString().toUtf8()).object();
    const auto withoutAwaited = [](QJsonObject o) {
        o.remove(QStringLiteral("awaitingCorrection"));
        return compact(o);
    };
    if (!key.isEmpty() && !kept.isEmpty() && withoutAwaited(kept) == withoutAwaited(body))
        body = kept;
    if (key.isEmpty() || pending.value(QStringLiteral("request")).toString() != compact(body)) {
        key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_prefs.setString(prefKey, compact({{QStringLiteral("key"), key}, {QStringLiteral("request"), compact(body)}}));
        m_prefs.sync();
    }
    QJsonObject sent = body;
    sent.insert(QStringLiteral("idempotencyKey"), key);
    for (int attempt = 1;; ++attempt) {
        try {
            HttpResponse response = co_await m_api.post(path, sent);
            // The server's own answer settles the key; a page of another
            // shape (a proxy's) may stand in front of a closing it made.
            if (response.data.isObject())
                m_prefs.remove(prefKey);
            co_return response;
        } catch (const ApiError &e) {
            const bool lost = !e.response();
            // A refusal settles the key: nothing was made, the next request
            // is a new one. A server error (a proxy's 502 after the server
            // stored the closing) keeps it, as a lost answer does.
            const int status = lost ? 0 : e.response()->status;
            if (status >= 400 && status < 500)
                m_prefs.remove(prefKey);
            if (!lost || attempt >= 2)
                throw;
        }
    }
}

}  // namespace velquarin
