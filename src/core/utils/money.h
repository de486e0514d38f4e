#pragma once
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {
// The largest euro amount, either sign, that records take from outside: far
// beyond any bill and well inside where cents are exact in a double (2^53
// cents) and fit 64 bits. Rates and quantities are held to the same bound.
inline constexpr double kMaxMoney = 1e12;

// Rounds to `decimals` places, halves away from zero (2.675 → 2.68, -0.125 →
// -0.13). The tiny bias absorbs binary representation error of values that
// are exact halves in decimal.
double roundHalfAwayFromZero(double value, int decimals = 2);
// Euro amounts as stored in records: rounded to cents.
inline double roundMoney(double value) { return roundHalfAwayFromZero(value, 2); }
// Integer cents for card terminals. Amounts beyond what 64 bits of cents hold
// (no record carries one) stop at the largest; NaN gives 0.
qint64 toCents(double euros);

// `total` cents split in proportion to `weights` so that the shares add up
// to it exactly: each share is its proportional part rounded down, and the
// cents left over go one each to the largest remainders (the first of equal
// ones first). Weights summing to 0 share in proportion to their sizes; no
// weight at all, or only zeros, gives every share 0 and the first the total.
std::vector<qint64> shareCents(qint64 total, const std::vector<double> &weights);

// The whole percentage `part` is of `whole` (halves away from zero); none
// when `whole` is not above 0 or the share is beyond ±kMaxMoney percent.
std::optional<qint64> wholePercent(double part, double whole);

// The largest amount a card terminal's amount field holds: 6 BCD bytes of cents.
inline constexpr qint64 kMaxTerminalAmountCents = 999'999'999'999LL;

// An amount typed by the waiter (into an amount dialog, off a terminal's
// slip): digits with at most one decimal comma or point and two places, above
// 0 and at most `maxCents`. Anything else gives no cents and the German
// reason; an empty text gives neither (nothing was typed).
struct TypedAmount {
    std::optional<qint64> cents;
    QString error;
};
TypedAmount readTypedAmount(const QString &text, qint64 maxCents = kMaxTerminalAmountCents);

// "12,50": cents, decimal comma, no grouping, never "-0,00".
QString formatAmount(double amount);
// "€12,50" (a negative amount keeps its minus after the "€").
inline QString formatCurrency(double amount) { return QStringLiteral("€") + formatAmount(amount); }
}  // namespace velquarin
