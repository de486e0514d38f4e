/*
 * Keeps one record per preference key, as compact JSON, that ties a request's fingerprint to a
 * random UUID. A caller takes the key from keyFor() before sending, and afterwards calls
 * answered() with that key, using serverAnswered() to judge a failure. Each method reads the store
 * afresh through pending(), so no copy in memory can go stale.
 */
#include "network/pending_request_key.h"

#include "network/api_error.h"
#include "utils/kept_records.h"
#include "utils/preferences.h"

#include <QJsonDocument>
#include <QUuid>

namespace velquarin {

PendingRequestKey::PendingRequestKey(Preferences &prefs, QString prefKey) : m_prefs(prefs), m_prefKey(std::move(prefKey)) {}

std::optional<PendingRequestKey::Entry> PendingRequestKey::pending() const
{
    // One that does not read is set aside and named until seen: the waiter
    // checks whether its request was booked before sending it anew.
    const std::optional<QJsonObject> stored = readableRecord(m_prefs, m_prefKey, &reads);
    if (!stored)
        return std::nullopt;
    return Entry{stored->value(QStringLiteral("key")).toString(), stored->value(QStringLiteral("fingerprint")).toString(),
                 stored->value(QStringLiteral("kept")).toObject()};
}

// toObject() yields an empty object for any other JSON type, so the lookups are harmless before
// isObject() is tested. A missing `kept` passes; an empty key does not.
bool PendingRequestKey::reads(const QString &, const QJsonValue &record)
{
    const QJsonObject stored = record.toObject();
    const QJsonValue key = stored.value(QStringLiteral("key"));
    const QJsonValue kept = stored.value(QStringLiteral("kept"));
    return record.isObject() && key.isString() && !key.toString().isEmpty() &&
           stored.value(QStringLiteral("fingerprint")).isString() && (kept.isUndefined() || kept.isObject());
}

PendingRequestKey::Entry PendingRequestKey::keyFor(const QString &fingerprint, const QJsonObject &kept)
{
    // On a match the stored `kept` is returned and the argument ignored, so the repeat equals the
    // first sending. Another fingerprint overwrites the record.
    if (auto earlier = pending(); earlier && earlier->fingerprint == fingerprint)
        return *earlier;
    const Entry e{QUuid::createUuid().toString(QUuid::WithoutBraces), fingerprint, kept};
    const QJsonObject stored{{QStringLiteral("fingerprint"), e.fingerprint},
                             {QStringLiteral("key"), e.key},
                             {QStringLiteral("kept"), e.kept}};
    m_prefs.setString(m_prefKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    m_prefs.sync();
    return e;
}

void PendingRequestKey::answered(const QString &key)
{
    // Comparing keys stops a late answer to an earlier request from removing the record of a newer
    // one.
    if (const auto now = pending(); now && now->key == key) {
        m_prefs.remove(m_prefKey);
        m_prefs.sync();
    }
}

// `error` must hold an exception, as rethrowing a null pointer is undefined. An ApiError with
// status 409 gives true; 503, status 0, no response or another exception type gives false.
bool PendingRequestKey::serverAnswered(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return e.response() && e.response()->status > 0 && e.response()->status < 500;
    } catch (...) {
    }
    return false;
}

}  // namespace velquarin
