#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velquarin {

class Preferences;

// The one strict reader of the stores the till keeps across a quit (their
// list is KeptStores). A record, or any part of one, that does not read as
// it was written (a cut text, a value of another kind, a list that is no
// list, a key missing) is never acted on: guessed at, it could print,
// book or drop what it stands for. It is moved whole, as it was stored, to
// the store's aside key, where no store looks, before anything writes the
// store again; SetAsideRecords names it to the waiter, at once and at every
// start, until the waiter marks it seen.

// Whether one record reads as written. `id`: its id in a store of records
// by id (empty in the other shapes).
using RecordReads = std::function<bool(const QString &id, const QJsonValue &record)>;

// `<store key>_unreadable`: a JSON array of the texts set aside.
QString unreadableAsideKey(const QString &storeKey);
// Adds `records` (texts, as they were stored) to the store's aside key;
// nothing happens for none. The same text is kept once.
void setAsideUnreadable(Preferences &store, const QString &storeKey, const QStringList &records);

// The line of `key` when the file holds no text there as the store wrote
// it (Preferences::unreadableText: its quotes lost, its kind mark changed,
// a value of another type): moved whole, as the file holds it, to
// `asideKey` (when given, its one text there; else the store's aside key),
// and `key` removed. Whether it was. Each reader below does this first.
bool setAsideUnreadableLine(Preferences &store, const QString &key, const QString &asideKey = {});

// The records by id of `key` (one JSON object) that read; what does not is
// set aside first: the whole text when it is no object, else each entry as
// {"<id>": record}. The store is written without it.
QJsonObject readableRecords(Preferences &store, const QString &key, const RecordReads &reads);
// The same for a store that is one JSON array of records. With `most`, a
// list of more records than the till ever keeps there is damaged as a
// whole (not written by this till): set aside whole, and nothing of it read.
QJsonArray readableList(Preferences &store, const QString &key, const RecordReads &reads, qsizetype most = 0);
// The one record kept under `key` (a JSON object), when it reads; one that
// does not is moved whole to `asideKey` (when given, its one text there;
// else the store's aside key) and `key` is removed.
std::optional<QJsonObject> readableRecord(Preferences &store, const QString &key, const RecordReads &reads,
                                          const QString &asideKey = {});

// A text of a store as JSON: none when it does not parse as one document.
std::optional<QJsonValue> parsedStore(const QString &text);

}  // namespace velquarin
