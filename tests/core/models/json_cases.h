#pragma once
// Table-driven reading checks for records with a static fromJson.
#include "support/qt_printers.h"
#include "utils/json_reader.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace velquarin::test {

inline QJsonObject obj(const char *json)
{
    return parseJsonObject(QByteArray(json), QStringLiteral("test case"));
}

// `base` with keys replaced; a value of QJsonValue::Undefined removes its key.
inline QJsonObject changed(QJsonObject base, std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    for (const auto &[k, v] : changes) {
        if (v.isUndefined())
            base.remove(QLatin1String(k));
        else
            base.insert(QLatin1String(k), v);
    }
    return base;
}

// One JSON object (or its text) and whether the whole record must read.
struct ReadCase {
    ReadCase(const char *name, const char *text, bool readable) : name(name), json(obj(text)), readable(readable) {}
    ReadCase(const char *name, QJsonObject json, bool readable) : name(name), json(std::move(json)), readable(readable) {}
    const char *name;
    QJsonObject json;
    bool readable;
};

template <typename Record>
void expectReadable(const std::vector<ReadCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readable)
            EXPECT_NO_THROW(Record::fromJson(c.json));
        else
            EXPECT_THROW(Record::fromJson(c.json), JsonFormatError);
    }
}

inline QStringList keysOf(const QJsonObject &o) { return o.keys(); }

inline QStringList sortedKeys(QStringList keys)
{
    keys.sort();
    return keys;
}

}  // namespace velquarin::test
