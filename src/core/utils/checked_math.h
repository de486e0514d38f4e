#pragma once
// Sums of counts that come from outside: every quantity is read within range,
// but a thousand of them can still pass 64 bits. They stop at the limit
// instead of wrapping into nonsense (or undefined behaviour).
#include <QtNumeric>

#include <limits>

namespace velquarin {

inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!qAddOverflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

}  // namespace velquarin
