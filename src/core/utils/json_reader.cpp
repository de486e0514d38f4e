/*
 * Reads single keys of one JSON object as typed values and turns a mismatch into a
 * JsonFormatError. The require methods fetch through required(), which throws on a missing or null
 * key; the opt methods look up through value() and answer nullopt for both. A kind check follows,
 * then a range check for numbers. The Or methods put a fallback on top of the opt ones. Whole
 * numbers meet in integer() or count(), other numbers in bounded(), so the limits are enforced in
 * those three places.
 */
#include "utils/json_reader.h"

#include "utils/money.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace velquarin {

// toStdString() stores the message as UTF-8, which is what message() expects when it reads what()
// back. shown() stays empty with this constructor.
JsonFormatError::JsonFormatError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

JsonFormatError::JsonFormatError(const QString &message, QString shown)
    : std::runtime_error(message.toStdString()), m_shown(std::move(shown))
{
}

// Keeps its own QJsonObject, so the reader does not depend on the caller's object staying alive.
JsonReader::JsonReader(const QJsonObject &object, QString recordName)
    : m_obj(object), m_record(std::move(recordName))
{
}

// Looks at presence only: a value of the wrong kind still counts as there, and the typed read of
// it throws.
bool JsonReader::has(const QString &key) const
{
    const auto v = m_obj.value(key);
    return !v.isUndefined() && !v.isNull();
}

void JsonReader::fail(const QString &key, const QString &problem) const
{
    // The three texts go in with one arg() call, so a "%1" inside a key or problem is left as it
    // is. A missing key "qty" in record "Line" reads: Line: key "qty" is missing.
    throw JsonFormatError(QStringLiteral("%1: key \"%2\" %3").arg(m_record, key, problem));
}

QJsonValue JsonReader::value(const QString &key) const
{
    return m_obj.value(key);
}

// Missing and null both fail but are told apart in the message. Since fail() does not return,
// callers get a value that is neither.
QJsonValue JsonReader::required(const QString &key) const
{
    const auto v = m_obj.value(key);
    if (v.isUndefined())
        fail(key, QStringLiteral("is missing"));
    if (v.isNull())
        fail(key, QStringLiteral("is null"));
    return v;
}

namespace {
// The default covers null and undefined; the readers here turn both away before their kind check,
// so the message normally names one of the five kinds above it.
const char *kindName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return "a flag";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a text";
    case QJsonValue::Array: return "a list";
    case QJsonValue::Object: return "an object";
    default: return "null";
    }
}

}  // namespace

// Expects the key and the value under the names `key` and `v` where it is used. It expands to a
// bare if, so an else written after it would attach to that if.
#define VQ_KIND_CHECK(cond, expected)                                                 \
    if (!(cond))                                                                       \
        fail(key, QStringLiteral("must be %1 but is %2").arg(QLatin1String(expected), \
                                                             QLatin1String(kindName(v))))

QString JsonReader::requireString(const QString &key) const
{
    const auto v = required(key);
    VQ_KIND_CHECK(v.isString(), "a text");
    return v.toString();
}

std::optional<QString> JsonReader::optString(const QString &key) const
{
    const auto v = value(key);  // one lookup: QJsonObject searches its keys linearly
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    VQ_KIND_CHECK(v.isString(), "a text");
    return v.toString();
}

// The fallback stands in for a missing or null key only; an empty string in the JSON is returned
// as it is.
QString JsonReader::stringOr(const QString &key, const QString &fallback) const
{
    return optString(key).value_or(fallback);
}

// Shared by the integer readers, which pass the limits of their target type, so the casts they
// make on the result lose nothing.
qint64 JsonReader::integer(const QString &key, const QJsonValue &v, bool truncate, qint64 min, qint64 max) const
{
    // Checked ahead of the cut so that a text is reported as not being a number; the check for an
    // integer below cannot fail on a finite number once it is cut.
    if (truncate)
        VQ_KIND_CHECK(v.isDouble(), "a number");
    // trunc() cuts towards zero: 2.9 gives 2 and -2.9 gives -2. Without truncate, 2.5 stays 2.5
    // and fails the next check.
    const double d = truncate ? std::trunc(v.toDouble()) : v.toDouble();
    VQ_KIND_CHECK(v.isDouble() && std::floor(d) == d, "an integer");
    // Tested before the cast, since converting a double that does not fit qint64 is undefined
    // behaviour. For int, 2147483647 passes and 2147483648 fails.
    if (!(d >= static_cast<double>(min) && d <= static_cast<double>(max)))
        fail(key, QStringLiteral("is out of range (%1 to %2)").arg(min).arg(max));
    return static_cast<qint64>(d);
}

int JsonReader::count(const QString &key, const QJsonValue &v) const
{
    VQ_KIND_CHECK(v.isDouble(), "a number");
    const double rounded = roundHalfAwayFromZero(v.toDouble(), 0);
    // The limit applies after rounding and is the same on both sides, so -2147483647 is the lowest
    // count. Negative counts are accepted. Written as a negated comparison, it refuses NaN as
    // well.
    if (!(std::fabs(rounded) <= std::numeric_limits<int>::max()))
        fail(key, QStringLiteral("is not a count"));
    return static_cast<int>(rounded);
}

int JsonReader::requireCount(const QString &key) const { return count(key, required(key)); }

std::optional<int> JsonReader::optCount(const QString &key) const
{
    const auto v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return count(key, v);
}

double JsonReader::bounded(const QString &key, double value) const
{
    // The limit itself is allowed. NaN compares false with everything, so the negation makes it
    // fail here too.
    if (!(std::fabs(value) <= kMaxMoney))
        fail(key, QStringLiteral("is beyond %1").arg(kMaxMoney, 0, 'g', 3));
    return value;
}

qint64 JsonReader::requireQuantity(const QString &key) const
{
    return integer(key, required(key), false, -qint64(kMaxMoney), qint64(kMaxMoney));
}

std::optional<qint64> JsonReader::optQuantity(const QString &key) const
{
    const auto v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return integer(key, v, false, -qint64(kMaxMoney), qint64(kMaxMoney));
}

qint64 JsonReader::requireUnits(const QString &key) const
{
    // A lower limit of 0 is the only difference from requireQuantity(); 0 itself is accepted.
    return integer(key, required(key), false, 0, qint64(kMaxMoney));
}

std::optional<qint64> JsonReader::optUnits(const QString &key) const
{
    const auto v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return integer(key, v, false, 0, qint64(kMaxMoney));
}

qint64 JsonReader::quantityOr(const QString &key, qint64 fallback) const
{
    return optQuantity(key).value_or(fallback);
}

// Amounts take the same path as plain numbers, so nothing is rounded to cents here.
double JsonReader::requireMoney(const QString &key) const { return requireDouble(key); }

std::optional<double> JsonReader::optMoney(const QString &key) const { return optDouble(key); }

double JsonReader::moneyOr(const QString &key, double fallback) const { return optMoney(key).value_or(fallback); }

double JsonReader::requireDouble(const QString &key) const
{
    const auto v = required(key);
    VQ_KIND_CHECK(v.isDouble(), "a number");
    return bounded(key, v.toDouble());
}

std::optional<double> JsonReader::optDouble(const QString &key) const
{
    const auto v = value(key);  // one lookup: QJsonObject searches its keys linearly
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    VQ_KIND_CHECK(v.isDouble(), "a number");
    return bounded(key, v.toDouble());
}

double JsonReader::doubleOr(const QString &key, double fallback) const
{
    return optDouble(key).value_or(fallback);
}

bool JsonReader::requireBool(const QString &key) const
{
    const auto v = required(key);
    VQ_KIND_CHECK(v.isBool(), "a flag");
    return v.toBool();
}

std::optional<bool> JsonReader::optBool(const QString &key) const
{
    const auto v = value(key);  // one lookup: QJsonObject searches its keys linearly
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    VQ_KIND_CHECK(v.isBool(), "a flag");
    return v.toBool();
}

bool JsonReader::boolOr(const QString &key, bool fallback) const
{
    return optBool(key).value_or(fallback);
}

QJsonObject JsonReader::requireObject(const QString &key) const
{
    const auto v = required(key);
    VQ_KIND_CHECK(v.isObject(), "an object");
    return v.toObject();
}

std::optional<QJsonObject> JsonReader::optObject(const QString &key) const
{
    const auto v = value(key);  // one lookup: QJsonObject searches its keys linearly
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    VQ_KIND_CHECK(v.isObject(), "an object");
    return v.toObject();
}

QJsonArray JsonReader::requireArray(const QString &key) const
{
    const auto v = required(key);
    VQ_KIND_CHECK(v.isArray(), "a list");
    return v.toArray();
}

std::optional<QJsonArray> JsonReader::optArray(const QString &key) const
{
    const auto v = value(key);  // one lookup: QJsonObject searches its keys linearly
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    VQ_KIND_CHECK(v.isArray(), "a list");
    return v.toArray();
}

#undef VQ_KIND_CHECK

// An empty optional becomes an explicit JSON null, so the key stays in the written object, whereas
// insertIfPresent() leaves it out.
QJsonValue toJsonOrNull(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue toJsonOrNull(const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue toJsonOrNull(const std::optional<qint64> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue toJsonOrNull(const std::optional<bool> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

QString jsonValueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: return v.toVariant().toString();  // integral values without an exponent
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Undefined: break;
    }
    // Reached for an absent value only; a JSON null has already returned the word "null".
    return {};
}

QJsonObject parseJsonObject(const QByteArray &text, const QString &what)
{
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(text, &err);
    // Syntax errors are reported first with the parser's reason; text such as [1] parses and is
    // refused by the next check instead.
    if (err.error != QJsonParseError::NoError)
        throw JsonFormatError(QStringLiteral("%1: invalid JSON (%2)").arg(what, err.errorString()));
    if (!doc.isObject())
        throw JsonFormatError(QStringLiteral("%1: JSON is not an object").arg(what));
    return doc.object();
}

}  // namespace velquarin
