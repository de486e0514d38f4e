#pragma once
#include <QByteArray>
#include <QString>

namespace velquarin {

// Code page 858 (code page 850 with the euro sign at D5), the character
// table every ESC/POS stream of the till selects with ESC t 19.
//
// The one mapping of text to printer bytes, for every document. Encoding
// never fails: ASCII passes unchanged, every character the code page holds
// gets its byte, a character it lacks prints as the plain text nearest to it
// (dashes as "-", typographic quotes and apostrophes as ' and ", … as "...",
// • as ".", → as ">", ⇒ as "=>", ‰ as "o/oo", the fraction slash of "⅓" as
// "/", a letter without the accent, stroke or hook the page lacks, a wide
// space as a blank); anything else prints as "?" (a character outside the
// BMP as "??"). One character may take several columns: layouts measure
// the bytes (printedWidth).
// Control characters print as blanks.
QByteArray encodeCp858(QStringView text);
// The character that the printer prints for a byte (bytes below 0x80 are ASCII).
QChar cp858ToUnicode(unsigned char byte);
QString decodeCp858(const QByteArray &bytes);

}  // namespace velquarin
