#pragma once
// Bounds of what the stand-in accepts, checked before anything is stored: a
// hostile or broken request gets a German 400 (or 413) and changes nothing.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <optional>

namespace velquarin::dev {

inline constexpr qsizetype kMaxBodyBytes = 1024 * 1024;  // larger bodies: 413, never parsed
// Paths that take pictures (an expense's receipt photo, the pages of a
// supplier invoice) accept more.
inline constexpr qsizetype kMaxUploadBodyBytes = 40 * 1024 * 1024;
inline bool isUploadPath(const QString &path)
{
    return path == QLatin1String("/api/expenses/add") || path == QLatin1String("/api/qv/invoices/upload");
}
inline constexpr qsizetype kMaxIdLength = 200;           // ids in paths, queries and bodies
inline constexpr qint64 kMaxQuantity = 100000;           // units of one line or one split entry
inline constexpr qsizetype kMaxCartLines = 1000;
inline constexpr double kMaxUnitPrice = 1000000;          // euros, either sign (deposit returns are negative)

// A quantity or count as the stand-in takes it: an integer 1..kMaxQuantity.
inline std::optional<qint64> validCount(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!(d >= 1 && d <= double(kMaxQuantity)) || std::floor(d) != d)
        return std::nullopt;
    return static_cast<qint64>(d);
}

inline QString countRangeText()
{
    return QStringLiteral("muss eine ganze Zahl von 1 bis %1 sein").arg(kMaxQuantity);
}

// Money as the stand-in takes it wherever it enters: a number of whole
// cents within kMaxUnitPrice. Prices may be negative (deposit returns);
// tips, payments and redemptions may not.
enum class MoneySign { Any, NotNegative, Positive };

inline bool wholeCents(double euros)
{
    const double cents = euros * 100.0;
    return std::abs(cents - std::round(cents)) < 1e-6;
}

// Why `v` is no amount of money of that sign, or nothing.
inline std::optional<QString> moneyRefusal(const QJsonValue &v, MoneySign sign = MoneySign::Any)
{
    const double d = v.toDouble();
    if (!v.isDouble() || !(std::abs(d) <= kMaxUnitPrice))
        return QStringLiteral("muss ein Betrag von höchstens %1 € sein").arg(qint64(kMaxUnitPrice));
    if (!wholeCents(d))
        return QStringLiteral("muss ein Betrag in ganzen Cent sein");
    if (sign == MoneySign::NotNegative && d < 0)
        return QStringLiteral("darf nicht negativ sein");
    if (sign == MoneySign::Positive && !(d > 0))
        return QStringLiteral("muss größer als 0 sein");
    return std::nullopt;
}

// A tax rate in percent: 0..100.
inline bool validTaxRate(const QJsonValue &v) { return v.isDouble() && v.toDouble() >= 0 && v.toDouble() <= 100; }

// Free text a till writes (notes, reasons, names): at most this many characters.
inline constexpr qsizetype kMaxTextLength = 2000;

// The first text field of a JSON object (at any depth) longer than
// kMaxTextLength, or an empty text. Picture data ("data:..." and base64
// fields of uploads) is measured by the body size alone.
inline QString overlongText(const QJsonValue &v, const QString &key = {})
{
    if (v.isString())
        return v.toString().size() > kMaxTextLength && !v.toString().startsWith(QLatin1String("data:")) ? key : QString();
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (const QString inner = overlongText(it.value(), it.key()); !inner.isEmpty())
                return inner;
        }
    } else if (v.isArray()) {
        for (const auto &e : v.toArray()) {
            if (const QString inner = overlongText(e, key); !inner.isEmpty())
                return inner;
        }
    }
    return {};
}

}  // namespace velquarin::dev
