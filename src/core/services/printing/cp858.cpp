#include "services/printing/cp858.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace velquarin {
namespace {

// Bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Reverse table for U+00A0..U+00FF (all present in the code page).
struct Latin1Table {
    std::array<unsigned char, 0x60> bytes{};
    constexpr Latin1Table()
    {
        for (int i = 0; i < 128; ++i) {
            const char16_t c = kUpperHalf[i];
            if (c >= 0xA0 && c <= 0xFF)
                bytes[c - 0xA0] = static_cast<unsigned char>(0x80 + i);
        }
    }
};
constexpr Latin1Table kLatin1;

// Letters with a stroke, bar or hook, which Unicode does not decompose:
// the letter without it ("Ħ" as "H", "ɓ" as "b"). Sorted by character.
constexpr std::pair<char16_t, char> kStrokedLetters[] = {
    {u'\u0110', 'D'}, {u'\u0111', 'd'}, {u'\u0126', 'H'}, {u'\u0127', 'h'}, {u'\u0138', 'k'}, {u'\u0141', 'L'},
    {u'\u0142', 'l'}, {u'\u014A', 'N'}, {u'\u014B', 'n'}, {u'\u0166', 'T'}, {u'\u0167', 't'}, {u'\u0180', 'b'},
    {u'\u0181', 'B'}, {u'\u0182', 'B'}, {u'\u0183', 'b'}, {u'\u0187', 'C'}, {u'\u0188', 'c'}, {u'\u0189', 'D'},
    {u'\u018A', 'D'}, {u'\u018B', 'D'}, {u'\u018C', 'd'}, {u'\u0191', 'F'}, {u'\u0193', 'G'}, {u'\u0197', 'I'},
    {u'\u0198', 'K'}, {u'\u0199', 'k'}, {u'\u019A', 'l'}, {u'\u019D', 'N'}, {u'\u019E', 'n'}, {u'\u01A4', 'P'},
    {u'\u01A5', 'p'}, {u'\u01AB', 't'}, {u'\u01AC', 'T'}, {u'\u01AD', 't'}, {u'\u01AE', 'T'}, {u'\u01B2', 'V'},
    {u'\u01B3', 'Y'}, {u'\u01B4', 'y'}, {u'\u01B5', 'Z'}, {u'\u01B6', 'z'}, {u'\u01E4', 'G'}, {u'\u01E5', 'g'},
    {u'\u0220', 'N'}, {u'\u0224', 'Z'}, {u'\u0225', 'z'}, {u'\u023A', 'A'}, {u'\u023B', 'C'}, {u'\u023C', 'c'},
    {u'\u023D', 'L'}, {u'\u023E', 'T'}, {u'\u023F', 's'}, {u'\u0240', 'z'}, {u'\u0243', 'B'}, {u'\u0244', 'U'},
    {u'\u0246', 'E'}, {u'\u0247', 'e'}, {u'\u0248', 'J'}, {u'\u0249', 'j'}, {u'\u024C', 'R'}, {u'\u024D', 'r'},
    {u'\u024E', 'Y'}, {u'\u024F', 'y'}, {u'\u0253', 'b'}, {u'\u0256', 'd'}, {u'\u0257', 'd'}, {u'\u0260', 'g'},
    {u'\u0266', 'h'}, {u'\u0268', 'i'}, {u'\u0271', 'm'}, {u'\u0272', 'n'}, {u'\u0273', 'n'}, {u'\u027D', 'r'},
    {u'\u0282', 's'}, {u'\u0288', 't'}, {u'\u0289', 'u'}, {u'\u028B', 'v'}, {u'\u0290', 'z'}, {u'\u0291', 'z'},
    {u'\u2C60', 'L'}, {u'\u2C61', 'l'}, {u'\u2C62', 'L'}, {u'\u2C63', 'P'}, {u'\u2C64', 'R'}, {u'\u2C65', 'a'},
    {u'\u2C66', 't'}, {u'\u2C67', 'H'}, {u'\u2C68', 'h'}, {u'\u2C69', 'K'}, {u'\u2C6A', 'k'}, {u'\u2C6B', 'Z'},
    {u'\u2C6C', 'z'}, {u'\u2C6E', 'M'}
};
static_assert(std::is_sorted(std::begin(kStrokedLetters), std::end(kStrokedLetters)));

// The letter a stroked or hooked one prints as, or 0.
char strokedLetterBase(char16_t c)
{
    const auto *end = std::end(kStrokedLetters);
    const auto *it = std::lower_bound(std::begin(kStrokedLetters), end, c,
                                      [](const std::pair<char16_t, char> &e, char16_t key) { return e.first < key; });
    return it != end && it->first == c ? it->second : '\0';
}

// Marks the code page lacks that phones and tablets type, printed as the
// plain text nearest to them: the same for every document, so a note reads
// alike on the kitchen ticket and on the receipt. Empty: a mark that takes
// no room prints nothing. Other characters the page lacks fall back to their
// Unicode decomposition (a letter without its accent, a wide space as a
// blank, "TM" for the trade mark sign) before they print as "?".
const char *lookAlike(char16_t c)
{
    switch (c) {
    case u'\u2018':  // single quotation marks, prime
    case u'\u2019':
    case u'\u201A':
    case u'\u201B':
    case u'\u2032':
    case u'\u2035':
        return "'";
    case u'\u201C':  // double quotation marks, double prime
    case u'\u201D':
    case u'\u201E':
    case u'\u201F':
    case u'\u2033':
    case u'\u2036':
        return "\"";
    case u'\u02B9':  // modifier letter prime, turned comma, apostrophe, reversed comma
    case u'\u02BB':
    case u'\u02BC':
    case u'\u02BD':
        return "'";
    case u'\u02BA':  // modifier letter double prime
        return "\"";
    case u'\u2039':
    case u'\u2190':  // leftwards arrow
        return "<";
    case u'\u203A':
    case u'\u2192':  // rightwards arrow
        return ">";
    case u'\u21D0':  // leftwards double arrow
        return "<=";
    case u'\u21D2':  // rightwards double arrow
        return "=>";
    case u'\u2194':  // left right arrow
        return "<->";
    case u'\u21D4':  // left right double arrow
        return "<=>";
    case u'\u2044':  // fraction slash ("⅓" decomposes to 1, it, 3), division slash
    case u'\u2215':
        return "/";
    case u'\u2030':  // per mille, per ten thousand, as typed without the sign
        return "o/oo";
    case u'\u2031':
        return "o/ooo";
    case u'\u2010':  // hyphens, en and em dash, bar, minus sign
    case u'\u2011':
    case u'\u2012':
    case u'\u2013':
    case u'\u2014':
    case u'\u2015':
    case u'\u2043':
    case u'\u2212':
        return "-";
    case u'\u2026':  // horizontal ellipsis
        return "...";
    case u'\u2022':  // bullet
        return ".";
    case u'\u0131':  // dotless i
        return "i";
    case u'\u0152':
        return "OE";
    case u'\u0153':
        return "oe";
    case u'\u1E9E':  // capital sharp s
        return "SS";
    case u'\u200B':  // zero width space, non-joiner, joiner, word joiner, byte order mark
    case u'\u200C':
    case u'\u200D':
    case u'\u2060':
    case u'\uFEFF':
        return "";
    default:
        return nullptr;
    }
}

void appendUnit(QByteArray &out, char16_t c, int depth = 0)
{
    // Control characters in a note or a product name would reach the
    // printer as commands (ESC p opens the cash drawer, GS V cuts): they
    // print as a blank instead. Line ends are written by the builder.
    if (c < 0x20 || c == 0x7F) {
        out += ' ';
        return;
    }
    if (const char *plain = lookAlike(c)) {
        out += plain;
        return;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    if (c >= 0xA0 && c <= 0xFF) {
        out += static_cast<char>(kLatin1.bytes[c - 0xA0]);
        return;
    }
    if (c == 0x20AC) {
        out += static_cast<char>(0xD5);
        return;
    }
    if (c >= 0x100) {
        // Box drawing, block elements and the florin sign.
        for (int i = 0; i < 128; ++i) {
            if (kUpperHalf[i] == c) {
                out += static_cast<char>(0x80 + i);
                return;
            }
        }
        if (const char base = strokedLetterBase(c)) {
            out += base;
            return;
        }
        const QChar ch(c);
        // An accent that joins no letter the page holds: the letter alone.
        if (ch.isMark())
            return;
        const QString parts = ch.decomposition();
        if (!parts.isEmpty() && depth < 4) {
            for (const QChar part : parts)
                appendUnit(out, part.unicode(), depth + 1);
            return;
        }
    }
    out += '?';
}

}  // namespace

QByteArray encodeCp858(QStringView text)
{
    // An accent typed as a mark of its own ("e" + U+0301) first joins its
    // letter, so the page's "é" prints.
    const bool hasMarks = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x300 && c.isMark(); });
    const QString composed = hasMarks ? text.toString().normalized(QString::NormalizationForm_C) : QString();
    const QStringView units = hasMarks ? QStringView(composed) : text;
    QByteArray out;
    out.reserve(units.size());
    for (const QChar ch : units)
        appendUnit(out, ch.unicode());
    return out;
}

QChar cp858ToUnicode(unsigned char byte)
{
    return byte < 0x80 ? QChar(byte) : QChar(kUpperHalf[byte - 0x80]);
}

QString decodeCp858(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes)
        out.append(cp858ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

}  // namespace velquarin
