#pragma once
#include "utils/json_reader.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace velquarin {

// A list of texts under `key`: missing or null gives none; a value that is
// not a list, or an entry that is not a text, fails the record.
inline std::optional<QStringList> optTextList(const JsonReader &r, const QString &key)
{
    const auto arr = r.optArray(key);
    if (!arr)
        return std::nullopt;
    QStringList out;
    out.reserve(arr->size());
    for (qsizetype i = 0; i < arr->size(); ++i) {
        const QJsonValue v = arr->at(i);
        if (!v.isString())
            r.fail(key, QStringLiteral("entry %1 is not a text").arg(i));
        out.append(v.toString());
    }
    return out;
}

// The same list, required: missing or null fails the record.
inline QStringList requireTextList(const JsonReader &r, const QString &key)
{
    r.requireArray(key);
    return *optTextList(r, key);
}

// A record of a list the till could not read: it is left out, and the
// screen names it instead of failing the whole list.
struct UnreadableRecord {
    QString text;     // shown: "T3: Warenkorb nicht lesbar"
    QString finding;  // for the log: what the reader refused
    bool operator==(const UnreadableRecord &) const = default;
};

// What a screen shows of the records it left out: the first three named, the
// rest counted ("und 2 weitere"), so the notice stays one line. Empty when
// every record read.
inline QString unreadableNotice(const std::vector<UnreadableRecord> &unreadable)
{
    constexpr std::size_t kNamed = 3;
    QStringList texts;
    for (std::size_t i = 0; i < unreadable.size() && i < kNamed; ++i)
        texts << unreadable[i].text;
    if (unreadable.size() > kNamed)
        texts << QStringLiteral("und %1 weitere").arg(unreadable.size() - kNamed);
    return texts.join(QStringLiteral(" · "));
}

// Reads each entry of a list with `read`. An entry that is no object or
// that `read` refuses is left out, and `name(index, raw object)` gives the
// text that names it in `unreadable`: one bad record costs that record, not
// the list it is in. A record that reads costs no more than with a strict
// list (nothing is thrown for it).
template <typename T, typename Name>
std::vector<T> readEach(const QJsonArray &arr, T (*read)(const QJsonObject &), Name &&name,
                        std::vector<UnreadableRecord> &unreadable)
{
    std::vector<T> out;
    out.reserve(arr.size());
    for (qsizetype i = 0; i < arr.size(); ++i) {
        const QJsonValue v = arr.at(i);
        if (!v.isObject()) {
            unreadable.push_back({name(i, QJsonObject()), QStringLiteral("entry %1 is not an object").arg(i)});
            continue;
        }
        const QJsonObject record = v.toObject();
        try {
            out.push_back(read(record));
        } catch (const JsonFormatError &e) {
            unreadable.push_back({name(i, record), e.message()});
        }
    }
    return out;
}

// A text of an unreadable record that may name it (simplified), or empty.
inline QString recordText(const QJsonObject &record, const char *key)
{
    const QJsonValue v = record.value(QLatin1String(key));
    return v.isString() ? v.toString().simplified() : QString();
}

// What names the unreadable entry `index` of a list: `name` (its own name,
// when it has one), else its id, else its place ("Eintrag 3").
inline QString recordName(const QJsonObject &record, qsizetype index, const QString &name = {})
{
    if (!name.isEmpty())
        return name;
    if (const QString id = recordText(record, "id"); !id.isEmpty())
        return id;
    return QStringLiteral("Eintrag %1").arg(index + 1);
}

}  // namespace velquarin
