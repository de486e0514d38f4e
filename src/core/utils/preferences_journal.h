#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace velquarin {

class Preferences;

// Unfinished work kept in the preferences store under one key: a JSON object
// of records by id (a claim, a ticket under way, a booking), so that a quit
// or crash finishes the work at the next start instead of losing or doubling
// it. Every change is written through to disk at once, and a write the disk
// did not take is reported: a caller about to act on a record (send a claim,
// print) must not go on as if it were kept.
//
// Records are plain JSON values; the journal knows nothing of what they mean.
class PreferencesJournal {
public:
    PreferencesJournal(Preferences &store, QString key);

    const QString &key() const { return m_key; }

    // Every record kept, by id (empty when none, or when the stored text is
    // not a JSON object: the owner reads it through readableRecords first,
    // and a write never goes over such a text before it is set aside).
    QJsonObject records() const;
    QJsonValue record(const QString &id) const { return records().value(id); }
    bool contains(const QString &id) const { return records().contains(id); }

    // Each answers whether the change reached the disk.
    bool keep(const QString &id, const QJsonValue &record);
    bool forget(const QString &id);
    // Every record at once; none removes the key.
    bool replaceAll(const QJsonObject &records);

private:
    Preferences &m_store;
    QString m_key;
};

}  // namespace velquarin
