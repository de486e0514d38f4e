#pragma once
#include <QString>

#include <cmath>
#include <cstdint>

namespace velquarin {

// A quantity as staff read it: whole ones as integers ("2"), others with up
// to three decimals and a decimal comma ("1,5", "0,125").
inline QString quantityLabel(double quantity)
{
    constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53
    if (quantity == std::round(quantity) && std::abs(quantity) < kMaxExactInteger)
        return QString::number(static_cast<qint64>(quantity));
    QString text = QString::number(quantity, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text.replace(u'.', u',');
}

}  // namespace velquarin
