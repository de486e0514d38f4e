#pragma once
#include <QByteArray>
#include <QString>

namespace velquarin {

// Code page 858 (code page 850 with the euro sign at D5), the character
// table every ESC/POS stream of the till selects with ESC t 19.
//
// The one mapping of text to printer bytes, for every document. Encoding
// never fails: ASCII passes unchanged, every character the code page holds
// gets its byte, a few typographic marks it lacks print as the plain mark
// they stand for (’ as ', • as ., → as >), anything else prints as "?".
// Each UTF-16 code unit gives one byte (a character outside the BMP gives
// "??").
QByteArray encodeCp858(QStringView text);
// The character that the printer prints for a byte (bytes below 0x80 are ASCII).
QChar cp858ToUnicode(unsigned char byte);
QString decodeCp858(const QByteArray &bytes);

}  // namespace velquarin
