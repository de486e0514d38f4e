#include "services/cart/fnv1a_hash.h"

namespace velquarin {

QString fnv1aHashHex(QStringView text)
{
    quint32 hash = 0x811c9dc5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 16777619u;  // unsigned: wraps to the low 32 bits
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

}  // namespace velquarin
