#pragma once
// Bounds of what the stand-in accepts, checked before anything is stored: a
// hostile or broken request gets a German 400 (or 413) and changes nothing.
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

}  // namespace velquarin::dev
