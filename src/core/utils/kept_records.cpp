/*
 * Reads JSON kept under a key of a Preferences store and sorts out what can no longer be used. The
 * three readers share one path: a line the store reports as unreadable is moved away first, then
 * the text is parsed, then the caller's `reads` judges the records. Refused parts are written to
 * an aside key before rewrite() replaces or removes the store's own text, and that order must
 * stay, or a refused record would be gone before its copy exists. When nothing is refused, the
 * store is not written.
 */
#include "utils/kept_records.h"

#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonDocument>

VQ_LOGGER(lcKept, "KeptRecords")

namespace velquarin {

namespace {

// QJsonDocument holds only objects and arrays, so scalars need the detour below. Strings keep
// their quotes, which keeps the text "5" distinct from the number 5.
QString compact(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A scalar as the element of a one-element array, without the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// Writes the store anew, or removes it when nothing is left.
void rewrite(Preferences &store, const QString &key, const std::optional<QJsonValue> &value)
{
    // No value means the key is removed, so an emptied store reads as absent next time instead of
    // as {} or [].
    if (!value)
        store.remove(key);
    else
        store.setString(key, compact(*value));
    if (!store.sync())
        qCWarning(lcKept).noquote() << "Gespeicherte Einträge konnten nicht geschrieben werden:" << key;
}

// `text`, a store's one record as it was kept, to `asideKey` (its one
// text there) or, none given, to the store's aside key.
void setAsideWhole(Preferences &store, const QString &key, const QString &text, const QString &asideKey)
{
    if (asideKey.isEmpty()) {
        setAsideUnreadable(store, key, {text});
    } else {
        // Not synced here: both callers run rewrite() next, and its sync() covers this text too.
        store.setString(asideKey, text);
        qCWarning(lcKept).noquote() << "Unlesbarer Eintrag" << key << "beiseitegelegt unter" << asideKey;
    }
}

}  // namespace

// True tells the reader that the key has just been cleared and there is nothing left to parse.
bool setAsideUnreadableLine(Preferences &store, const QString &key, const QString &asideKey)
{
    const std::optional<QString> line = store.unreadableText(key);
    if (!line)
        return false;
    setAsideWhole(store, key, *line, asideKey);
    rewrite(store, key, std::nullopt);
    return true;
}

QString unreadableAsideKey(const QString &storeKey) { return storeKey + QStringLiteral("_unreadable"); }

void setAsideUnreadable(Preferences &store, const QString &storeKey, const QStringList &records)
{
    if (records.isEmpty())
        return;
    const QString asideKey = unreadableAsideKey(storeKey);
    // An absent aside key gives empty text, which does not parse, so the branches below then
    // decide whether there is older text to carry over or the list starts empty.
    const std::optional<QJsonValue> before = parsedStore(store.getString(asideKey).value_or(QString()));
    QJsonArray aside;
    if (before && before->isArray())
        aside = before->toArray();
    else if (const std::optional<QString> text = store.getString(asideKey); text && !text->isEmpty())
        aside.append(*text);  // the aside key itself damaged: kept as one more text
    else if (const std::optional<QString> line = store.unreadableText(asideKey))
        aside.append(*line);  // so is its line in the file
    // A till ended after the aside was written and before its store was
    // written over sets the same record aside again: kept once.
    for (const QString &record : records) {
        // Records are compared as text. With ["a"] already aside, setting aside "a" and "b" leaves
        // ["a","b"].
        if (!aside.contains(QJsonValue(record)))
            aside.append(record);
    }
    store.setString(asideKey, compact(aside));
    qCWarning(lcKept).noquote() << records.size() << "unlesbare Einträge aus" << storeKey << "beiseitegelegt unter"
                                << asideKey;
    if (!store.sync())
        qCWarning(lcKept).noquote() << "Unlesbare Einträge konnten nicht beiseitegelegt werden:" << storeKey;
}

// Empty text, damaged text and anything but an object or a list at the top all give nullopt, so
// callers need one check for all of them.
std::optional<QJsonValue> parsedStore(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return std::nullopt;
}

QJsonObject readableRecords(Preferences &store, const QString &key, const RecordReads &reads)
{
    if (setAsideUnreadableLine(store, key))
        return {};
    const std::optional<QString> text = store.getString(key);
    if (!text || text->isEmpty())
        return {};
    const std::optional<QJsonValue> doc = parsedStore(*text);
    // Valid JSON of the wrong shape, such as a list where an object is expected, is treated like
    // damaged text.
    if (!doc || !doc->isObject()) {
        // Cut as it was written: set aside whole before anything writes the store.
        setAsideUnreadable(store, key, {*text});
        rewrite(store, key, std::nullopt);
        return {};
    }
    QJsonObject all = doc->toObject();
    QStringList unreadable;
    for (auto it = all.begin(); it != all.end();) {
        if (reads(it.key(), it.value())) {
            ++it;
            continue;
        }
        // Taken before erase(), which invalidates the iterator. Wrapped as a one-entry object so
        // the key is kept with its value, as in {"t1":5}.
        unreadable << compact(QJsonObject{{it.key(), it.value()}});
        it = all.erase(it);
    }
    if (!unreadable.isEmpty()) {
        setAsideUnreadable(store, key, unreadable);
        rewrite(store, key, all.isEmpty() ? std::nullopt : std::optional<QJsonValue>(all));
    }
    return all;
}

QJsonArray readableList(Preferences &store, const QString &key, const RecordReads &reads, qsizetype most)
{
    if (setAsideUnreadableLine(store, key))
        return {};
    const std::optional<QString> text = store.getString(key);
    if (!text || text->isEmpty())
        return {};
    const std::optional<QJsonValue> doc = parsedStore(*text);
    // A `most` of 0 or less means no limit. With 100, a list of 100 is read, while one of 101 is
    // set aside whole as a single text, without asking `reads` about any entry.
    if (!doc || !doc->isArray() || (most > 0 && doc->toArray().size() > most)) {
        setAsideUnreadable(store, key, {*text});
        rewrite(store, key, std::nullopt);
        return {};
    }
    QJsonArray readable;
    QStringList unreadable;
    for (const QJsonValue &record : doc->toArray()) {
        // List entries have no key, so `reads` gets an empty one. Accepted entries keep their
        // order.
        if (reads(QString(), record))
            readable.append(record);
        else
            unreadable << compact(record);
    }
    if (!unreadable.isEmpty()) {
        setAsideUnreadable(store, key, unreadable);
        rewrite(store, key, readable.isEmpty() ? std::nullopt : std::optional<QJsonValue>(readable));
    }
    return readable;
}

std::optional<QJsonObject> readableRecord(Preferences &store, const QString &key, const RecordReads &reads,
                                          const QString &asideKey)
{
    if (setAsideUnreadableLine(store, key, asideKey))
        return std::nullopt;
    const std::optional<QString> text = store.getString(key);
    // Only an absent text counts as no record here; an empty one goes on to the parser, fails
    // there and is set aside.
    if (!text)
        return std::nullopt;
    const std::optional<QJsonValue> doc = parsedStore(*text);
    // The record stands or falls as a whole: `reads` judges the entire object, and a refusal moves
    // the original text, not a rewritten form of it.
    if (doc && doc->isObject() && reads(QString(), *doc))
        return doc->toObject();
    setAsideWhole(store, key, *text, asideKey);
    rewrite(store, key, std::nullopt);
    return std::nullopt;
}

}  // namespace velquarin
