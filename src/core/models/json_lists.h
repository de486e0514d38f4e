#pragma once
#include "utils/json_reader.h"

#include <QStringList>

#include <optional>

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

}  // namespace velquarin
