#include "utils/preferences_journal.h"

#include "utils/kept_records.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonDocument>

VQ_LOGGER(lcJournal, "PreferencesJournal")

namespace velquarin {

PreferencesJournal::PreferencesJournal(Preferences &store, QString key) : m_store(store), m_key(std::move(key)) {}

QJsonObject PreferencesJournal::records() const
{
    const std::optional<QString> text = m_store.getString(m_key);
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

bool PreferencesJournal::keep(const QString &id, const QJsonValue &record)
{
    QJsonObject all = records();
    all.insert(id, record);
    return replaceAll(all);
}

bool PreferencesJournal::forget(const QString &id)
{
    QJsonObject all = records();
    if (!all.contains(id))
        return true;
    all.remove(id);
    return replaceAll(all);
}

bool PreferencesJournal::replaceAll(const QJsonObject &records)
{
    // A stored text that is no object is no empty store: it is set aside
    // whole before anything is written over it.
    if (const std::optional<QString> text = m_store.getString(m_key); text && !text->isEmpty()) {
        const std::optional<QJsonValue> stored = parsedStore(*text);
        if (!stored || !stored->isObject())
            setAsideUnreadable(m_store, m_key, {*text});
    }
    if (records.isEmpty()) {
        if (m_store.containsKey(m_key))
            m_store.remove(m_key);
    } else {
        m_store.setString(m_key, QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
    }
    // A till ended right after must find the record at its next start.
    const bool written = m_store.sync();
    if (!written)
        qCWarning(lcJournal).noquote() << "Offene Arbeit konnte nicht gespeichert werden:" << m_key;
    return written;
}

}  // namespace velquarin
