#pragma once
// The idempotency key of a request that moves money and whose answer has not
// arrived yet. It is kept in the preferences store under a key of its own
// ({"fingerprint", "key", "kept"}) before the request leaves, so the same
// request sent again - after a lost answer, a double tap, a restart - carries
// the same key and the server books it once. It goes once the server answered.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>

namespace velquarin {

class Preferences;

class PendingRequestKey {
public:
    struct Entry {
        QString key;
        QString fingerprint;  // what the request is, as its owner compares it
        QJsonObject kept;     // parts sent again exactly as the first time (a time stamp)
    };

    PendingRequestKey(Preferences &prefs, QString prefKey);

    std::optional<Entry> pending() const;
    // The key for a request of this fingerprint: the pending one when the
    // fingerprint matches, else a new one (with `kept`), written to disk
    // before the request is sent.
    Entry keyFor(const QString &fingerprint, const QJsonObject &kept = {});
    // The server answered the request sent with `key`: it is done with.
    void answered(const QString &key);
    // The server answered (a 2xx or a refusal below 500): the request will
    // not be carried out later. No answer, or a 5xx, leaves it open.
    static bool serverAnswered(const std::exception_ptr &error);
    // Whether a kept entry reads as written.
    static bool reads(const QString &id, const QJsonValue &record);

private:
    Preferences &m_prefs;
    QString m_prefKey;
};

}  // namespace velquarin
