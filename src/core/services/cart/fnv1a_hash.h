#pragma once
#include <QString>

namespace velquarin {

// 32-bit FNV-1a over the text's UTF-16 code units (each unit XORed in whole,
// not split into bytes), as 8 lower-case hex digits. Equal to the byte-wise
// FNV-1a for text up to U+00FF only; order lines, checkout split identifiers
// and the cart-line merge all key on this exact value.
QString fnv1aHashHex(QStringView text);

}  // namespace velquarin
