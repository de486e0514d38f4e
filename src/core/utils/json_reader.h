#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <concepts>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <stdexcept>
#include <vector>

namespace velquarin {

// A record could not be read from JSON. The message names the record and the
// key so the caller's log tells what the server sent wrong.
class JsonFormatError : public std::runtime_error {
public:
    explicit JsonFormatError(const QString &message);
    // `shown`: what the waiter reads (German, naming what did not read);
    // the message is the reader's diagnosis, for the log.
    JsonFormatError(const QString &message, QString shown);
    QString message() const { return QString::fromUtf8(what()); }
    const QString &shown() const { return m_shown; }

private:
    QString m_shown;
};

// Strict reading of one JSON object into a record.
//  - require*: a missing key, null, or a value of another kind throws
//    JsonFormatError and so fails the whole record;
//  - opt*:     missing or null gives std::nullopt; another kind throws;
//  - *Or:      missing or null gives the default; another kind throws.
// Integers accept any integral number (QJson stores 2.0 as 2) and refuse 2.5;
// every integer is read for its target type (requireInt<int>, optTruncated<int>)
// and a number outside that type's range (or beyond ±2^53, where a JSON
// number stops being exact) fails the record the same way.
// Numbers (*Double, *Money) and quantities (*Quantity) are amounts, rates
// and counts of things: one bound, ±kMaxMoney, holds for all of them, and a
// number beyond it fails the record the same way (no sum, cent or label made
// of it can overflow).
class JsonReader {
public:
    JsonReader(const QJsonObject &object, QString recordName);

    const QJsonObject &object() const { return m_obj; }
    bool has(const QString &key) const;  // present and not null

    QString requireString(const QString &key) const;
    std::optional<QString> optString(const QString &key) const;
    QString stringOr(const QString &key, const QString &fallback = {}) const;

    template <std::integral T = qint64>
    T requireInt(const QString &key) const
    {
        return static_cast<T>(integer(key, required(key), false, lowest<T>(), highest<T>()));
    }
    template <std::integral T = qint64>
    std::optional<T> optInt(const QString &key) const
    {
        const auto v = value(key);  // one lookup: QJsonObject searches its keys linearly
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return static_cast<T>(integer(key, v, false, lowest<T>(), highest<T>()));
    }
    template <std::integral T = qint64>
    T intOr(const QString &key, std::type_identity_t<T> fallback) const
    {
        return optInt<T>(key).value_or(fallback);
    }
    // Any number, cut to its whole part (2.9 gives 2), for keys that servers
    // send as a plain number; the cut value must fit T.
    template <std::integral T = qint64>
    std::optional<T> optTruncated(const QString &key) const
    {
        const auto v = value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return static_cast<T>(integer(key, v, true, lowest<T>(), highest<T>()));
    }

    // A count the server sends as any number: the nearest whole number,
    // halves away from zero. A number no count can be (beyond int) fails the
    // record rather than wrapping around.
    int requireCount(const QString &key) const;
    std::optional<int> optCount(const QString &key) const;

    // A quantity of things: an integer within ±kMaxMoney.
    qint64 requireQuantity(const QString &key) const;
    std::optional<qint64> optQuantity(const QString &key) const;
    qint64 quantityOr(const QString &key, qint64 fallback) const;
    // A number of units a cart holds or a station printed: as a quantity,
    // never below 0 (a line of -5 is no order anyone can make or cancel).
    qint64 requireUnits(const QString &key) const;
    std::optional<qint64> optUnits(const QString &key) const;

    // A euro amount: a number within ±kMaxMoney (as every number).
    double requireMoney(const QString &key) const;
    std::optional<double> optMoney(const QString &key) const;
    double moneyOr(const QString &key, double fallback) const;

    double requireDouble(const QString &key) const;
    std::optional<double> optDouble(const QString &key) const;
    double doubleOr(const QString &key, double fallback) const;

    bool requireBool(const QString &key) const;
    std::optional<bool> optBool(const QString &key) const;
    bool boolOr(const QString &key, bool fallback) const;

    QJsonObject requireObject(const QString &key) const;
    std::optional<QJsonObject> optObject(const QString &key) const;

    QJsonArray requireArray(const QString &key) const;
    std::optional<QJsonArray> optArray(const QString &key) const;

    // Reads every entry of a list of objects with `read`; an entry that is not
    // an object, or that `read` refuses, fails the record.
    template <typename T>
    std::vector<T> requireList(const QString &key,
                               const std::function<T(const QJsonObject &)> &read) const
    {
        return readList<T>(key, requireArray(key), read);
    }
    template <typename T>
    std::optional<std::vector<T>> optList(const QString &key,
                                          const std::function<T(const QJsonObject &)> &read) const
    {
        const auto arr = optArray(key);
        if (!arr)
            return std::nullopt;
        return readList<T>(key, *arr, read);
    }
    template <typename T>
    std::vector<T> listOr(const QString &key,
                          const std::function<T(const QJsonObject &)> &read) const
    {
        return optList<T>(key, read).value_or(std::vector<T>{});
    }

    // A figure made of numbers of this record (a line's price × quantity,
    // what its lines come to) holds to the same bound: beyond it the record
    // fails on `key` as a number read beyond it would. Answers the figure.
    double bounded(const QString &key, double value) const;

    [[noreturn]] void fail(const QString &key, const QString &problem) const;

private:
    static constexpr qint64 kExactLimit = 9007199254740991;  // 2^53 - 1
    template <typename T>
    static constexpr qint64 lowest()
    {
        return std::max<qint64>(std::numeric_limits<T>::min(), -kExactLimit);
    }
    template <typename T>
    static constexpr qint64 highest()
    {
        return static_cast<qint64>(std::min<quint64>(std::numeric_limits<T>::max(), kExactLimit));
    }
    qint64 integer(const QString &key, const QJsonValue &v, bool truncate, qint64 min, qint64 max) const;
    int count(const QString &key, const QJsonValue &v) const;

    QJsonValue value(const QString &key) const;
    QJsonValue required(const QString &key) const;
    template <typename T>
    std::vector<T> readList(const QString &key, const QJsonArray &arr,
                            const std::function<T(const QJsonObject &)> &read) const
    {
        std::vector<T> out;
        out.reserve(arr.size());
        for (qsizetype i = 0; i < arr.size(); ++i) {
            if (!arr.at(i).isObject())
                fail(key, QStringLiteral("entry %1 is not an object").arg(i));
            out.push_back(read(arr.at(i).toObject()));
        }
        return out;
    }

    QJsonObject m_obj;
    QString m_record;
};

// Helpers for writers.

// A list of records as a JSON list (each entry's toJson()).
template <typename T>
QJsonArray toJsonArray(const std::vector<T> &records)
{
    QJsonArray out;
    for (const auto &r : records)
        out.append(r.toJson());
    return out;
}

// Writes `key` only when the value is present (optional keys are left out).
template <typename T>
void insertIfPresent(QJsonObject &out, const QString &key, const std::optional<T> &value)
{
    if (value)
        out.insert(key, *value);
}
template <typename T>
void insertIfPresent(QJsonObject &out, const QString &key, const std::optional<std::vector<T>> &records)
{
    if (records)
        out.insert(key, toJsonArray(*records));
}

QJsonValue toJsonOrNull(const std::optional<QString> &v);
QJsonValue toJsonOrNull(const std::optional<double> &v);
QJsonValue toJsonOrNull(const std::optional<qint64> &v);
QJsonValue toJsonOrNull(const std::optional<bool> &v);

// The text a JSON value of any kind stands for, where a list of names or
// codes may hold other kinds: a string as it is, a number in its shortest
// exact form ("2", "1.5", "4006381333931"), "true"/"false", a list or an
// object as compact JSON, null as "null"; an absent value as empty text.
QString jsonValueText(const QJsonValue &v);

// Parses JSON text that must hold an object.
QJsonObject parseJsonObject(const QByteArray &text, const QString &what);

}  // namespace velquarin
