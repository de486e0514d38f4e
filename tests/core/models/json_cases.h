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

// One JSON text and whether the whole record must read.
struct ReadCase {
    const char *name;
    const char *json;
    bool readable;
};

template <typename Record>
void expectReadable(const std::vector<ReadCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readable)
            EXPECT_NO_THROW(Record::fromJson(obj(c.json)));
        else
            EXPECT_THROW(Record::fromJson(obj(c.json)), JsonFormatError);
    }
}

inline QStringList keysOf(const QJsonObject &o) { return o.keys(); }

inline QStringList sortedKeys(QStringList keys)
{
    keys.sort();
    return keys;
}

}  // namespace velquarin::test
