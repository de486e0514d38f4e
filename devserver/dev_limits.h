#pragma once
// Bounds of what the stand-in accepts, checked before anything is stored: a
// hostile or broken request gets a German 400 (or 413) and changes nothing.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "utils/checked_math.h"

#include <algorithm>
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
// What the bodies of all requests in flight may come to: room for three
// uploads at once. Bodies sent with the token and bodies sent without it
// each have this much, so strangers holding connections open can neither
// take the server's memory nor lock the tills out. A body announced beyond
// its share is answered 503 from its head.
inline constexpr qint64 kMaxBodiesInFlightBytes = 128 * 1024 * 1024;
// A request's head may hold this much (431 beyond it).
inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Each connection's head may hold this much of its own (a till's head is
// far smaller); what heads hold beyond that, on every connection together,
// stays within kMaxHeadsInFlightBytes (503 beyond it).
inline constexpr qsizetype kHeadAllowanceBytes = 8 * 1024;
inline constexpr qint64 kMaxHeadsInFlightBytes = 8 * 1024 * 1024;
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

// Whole cents up to the error of the decimal written as a double (19.99 is
// 1998.9999999999998 cents); a fraction of a cent beyond that is none.
inline bool wholeCents(double euros)
{
    const double cents = euros * 100.0;
    return std::abs(cents - std::round(cents)) <= 1e-10 * std::max(1.0, std::abs(cents));
}

// Why `v` is no amount of money of that sign, or nothing.
inline std::optional<QString> moneyRefusal(const QJsonValue &v, MoneySign sign = MoneySign::Any)
{
    const double d = v.toDouble();
    if (!v.isDouble() || !(std::abs(d) <= kMaxUnitPrice))
        return QStringLiteral("muss ein Betrag von höchstens %1 € sein").arg(qint64(kMaxUnitPrice));
    if (!wholeCents(d))
        return QStringLiteral("muss ein Betrag in ganzen Cent sein");
    // The sign of the amount as it is booked, in cents.
    const double cents = std::round(d * 100.0);
    if (sign == MoneySign::NotNegative && cents < 0)
        return QStringLiteral("darf nicht negativ sein");
    if (sign == MoneySign::Positive && !(cents > 0))
        return QStringLiteral("muss größer als 0 sein");
    return std::nullopt;
}

// What one line (quantity × unit price with its modifiers, sides and their
// options) and one bill (its lines' amounts, every price counted as a
// positive sum, so deposit returns cannot hide a larger bill; its tip on
// top) may come to. Far inside what a double
// holds to the cent, so every sum a bill, a day's closing or a till keeps of
// it stays exact; a closing never has to clip one.
inline constexpr double kMaxBillAmount = 1000000000;

// What a line may come to in whole cents, counted as the till counts it
// when it reads a cart: the unit price, the line's modifiers, its sides and
// their options, each at its full amount whatever its sign, times the
// quantity. A cart the stand-in stores is then one every till can read (a
// till that cannot read a cart cannot show or pay its table). Its inputs
// passed the money and count rules; the sum still stops at 64 bits however
// many entries.
inline qint64 lineAmountCents(const QJsonObject &line)
{
    const auto cents = [](const QJsonValue &v) {
        const double c = std::round(std::abs(v.toDouble()) * 100.0);
        return std::isfinite(c) ? qint64(std::min(c, 1e15)) : qint64(0);
    };
    const auto pricesOf = [&](qint64 sum, const QJsonValue &list) {
        for (const auto &entry : list.toArray())
            sum = saturatingAdd(sum, cents(entry.toObject().value(QStringLiteral("price"))));
        return sum;
    };
    qint64 unit = cents(line.value(QStringLiteral("price")));
    unit = pricesOf(unit, line.value(QStringLiteral("modifiers")));
    for (const auto &s : line.value(QStringLiteral("sides")).toArray()) {
        const QJsonObject side = s.toObject();
        unit = saturatingAdd(unit, cents(side.value(QStringLiteral("price"))));
        unit = pricesOf(unit, side.value(QStringLiteral("subOptions")));
    }
    const double quantity = std::abs(line.value(QStringLiteral("quantity")).toDouble());
    const double amount = double(unit) * (std::isfinite(quantity) ? quantity : 0);
    return qint64(std::min(amount, 9e18));
}

inline QString billBoundText() { return QString::number(qint64(kMaxBillAmount)); }

// Why these lines cannot be one bill, or nothing: a line, or all lines
// together, beyond kMaxBillAmount. `extraCents` (a tip) counts on top.
inline std::optional<QString> billAmountRefusal(const QJsonArray &lines, qint64 extraCents = 0)
{
    const auto bound = qint64(kMaxBillAmount * 100);
    qint64 sum = extraCents;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qint64 amount = lineAmountCents(lines.at(i).toObject());
        if (amount > bound)
            return QStringLiteral("Position %1 ergibt mehr als %2 €.").arg(i + 1).arg(billBoundText());
        sum = saturatingAdd(sum, amount);
    }
    if (sum > bound)
        return QStringLiteral("Die Rechnung ergibt mehr als %1 €.").arg(billBoundText());
    return std::nullopt;
}

// A tax rate in percent: 0..100.
inline bool validTaxRate(const QJsonValue &v) { return v.isDouble() && v.toDouble() >= 0 && v.toDouble() <= 100; }

// Free text a till writes (notes, reasons, names): at most this many characters.
inline constexpr qsizetype kMaxTextLength = 2000;

// The first text field of a JSON object (at any depth) longer than
// kMaxTextLength, or an empty text. Every text counts, whatever it starts
// with: only a picture field (pictureField()) is left out by the caller and
// bounded by its own route.
inline QString overlongText(const QJsonValue &v, const QString &key = {})
{
    if (v.isString())
        return v.toString().size() > kMaxTextLength ? key : QString();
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

// The one top-level key of a JSON body on `path` that holds a picture as a
// data URL (an expense's receipt photo), or an empty text. Its route bounds
// it (expense_routes.cpp); no other text may carry a picture.
inline QString pictureField(const QString &path)
{
    return path == QLatin1String("/api/expenses/add") ? QStringLiteral("receiptImageUrl") : QString();
}

}  // namespace velquarin::dev
