/*
 * Turns till values into ZVT frames and reads terminal frames back into values. Outgoing, a
 * builder checks its arguments, packs them as BCD and hands over a ZvtFrame, whose encode() adds
 * the length. Incoming, tryDecodeWithLength() cuts a frame off the received bytes, and its data
 * then goes to the status or print parser according to the control bytes. Bad input from the till
 * throws ZvtFormatError, while bad input from the terminal ends the parse and keeps what was read
 * before it. The helpers share no changing state, so the calls need no particular order.
 */
#include "services/terminal/zvt_protocol.h"

#include <QHash>
#include <QSet>

namespace velquarin {

namespace {

// The cast keeps bytes from 0x80 up positive where char is signed. There is no range check here:
// callers compare the position with the size first.
quint8 byteAt(const QByteArray &bytes, qsizetype i) { return static_cast<quint8>(bytes.at(i)); }

QString hex2(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')); }

// `digits` decimal digits as packed BCD, high nibble first.
QByteArray bcdFromDigits(const QString &digits)
{
    // Expects an even number of ASCII digits, since the loop takes them in pairs. The callers pad
    // to 12, 6 or 4 digits for that reason. "1234" becomes the two bytes 12 34.
    QByteArray out;
    out.reserve(digits.size() / 2);
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        out.append(static_cast<char>(((digits.at(i).unicode() - u'0') << 4) | (digits.at(i + 1).unicode() - u'0')));
    return out;
}

bool isAsciiDigits(const QString &text)
{
    // Compares with the ASCII range because QChar::isDigit() would also accept digits of other
    // scripts, which the subtraction of '0' in bcdFromDigits() cannot turn into a nibble.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Packed BCD as a number; absent when a nibble is above 9.
std::optional<qint64> bcdToInt(const QByteArray &bytes)
{
    // Each byte adds two decimal places: 12 34 gives 12, then 12 * 100 + 34 = 1234. The longest
    // field read this way has 6 bytes, so 12 digits, which fits qint64 easily.
    qint64 value = 0;
    for (const char c : bytes) {
        const int high = (static_cast<quint8>(c) >> 4) & 0x0F;
        const int low = static_cast<quint8>(c) & 0x0F;
        if (high > 9 || low > 9)
            return std::nullopt;
        value = value * 100 + high * 10 + low;
    }
    return value;
}

// Packed BCD as digit text; a nibble above 9 (masked or filler) gives "*".
QString bcdDigits(const QByteArray &bytes)
{
    // Gives two characters for each byte, so positions survive masking: 67 EF becomes "67**".
    // Leading zeros stay too, which is why dates and terminal ids are kept as text and not as
    // numbers.
    QString out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        for (const int nibble : {(static_cast<quint8>(c) >> 4) & 0x0F, static_cast<quint8>(c) & 0x0F})
            out.append(nibble <= 9 ? QChar(u'0' + nibble) : QChar(u'*'));
    }
    return out;
}

// Terminals pad text fields with NUL as well as blanks.
QString textField(const QByteArray &bytes)
{
    // NUL has to become a blank first, because trimmed() strips white space only and would stop at
    // a NUL.
    QString text = QString::fromLatin1(bytes);
    text.replace(QChar(u'\0'), QChar(u' '));
    return text.trimmed();
}

// The AID: its printable bytes as text, or all eight as hex when none is printable.
QString aidText(const QByteArray &bytes)
{
    // One printable byte is enough to choose the text form, and the unprintable ones are then
    // dropped: 31 32 followed by six zero bytes gives "12".
    QString printable;
    for (const char c : bytes) {
        const auto b = static_cast<quint8>(c);
        if (b >= 0x20 && b <= 0x7E)
            printable.append(QChar(b));
    }
    return printable.isEmpty() ? QString::fromLatin1(bytes.toHex()) : printable;
}

// How long a field of the status information is, by its tag: the terminal
// may send fields this till does not read, and the walk must step over
// those to reach the result code and receipt number behind them.
enum class FieldKind { Unknown, Fixed, LlVar, LllVar, Tlv };
struct FieldLength {
    FieldKind kind = FieldKind::Unknown;
    int bytes = 0;  // Fixed only
};

// The walk in parseStatusInformation() depends on these lengths: a wrong one shifts every later
// field, and a missing tag ends the walk there. A tag handled in its switch must be listed as
// fixed here, and the cases that take byte 0 of the value need a length of at least 1.
FieldLength fieldLength(quint8 tag)
{
    static const QHash<quint8, int> fixed{
        {0x01, 1}, {0x02, 1}, {0x03, 1}, {0x04, 6}, {0x05, 1}, {0x0B, 3}, {0x0C, 3}, {0x0D, 2}, {0x0E, 2},
        {0x17, 2}, {0x19, 1}, {0x27, 1}, {0x29, 4}, {0x2A, 15}, {0x37, 3}, {0x3A, 2}, {0x3B, 8}, {0x3D, 3},
        {0x49, 2}, {0x87, 2}, {0x88, 3}, {0x8A, 1}, {0x8C, 1}, {0xA0, 1}, {0xAA, 3}, {0xBA, 5}, {0xD0, 1},
        {0xD2, 1}, {0xD3, 1}, {0xE0, 1}, {0xE9, 1}, {0xEA, 1}, {0xEB, 8}, {0xF0, 1}, {0xF9, 1}, {0xFA, 1},
        {0xFB, 1}, {0xFC, 1},
    };
    static const QSet<quint8> llVar{0x22, 0x23, 0x2D, 0x8B, 0xA7, 0xD1, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
                                    0xE7, 0xE8, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8};
    static const QSet<quint8> lllVar{0x24, 0x2E, 0x3C, 0x60, 0x92, 0x9A, 0xAF};
    if (tag == 0x06)
        return {FieldKind::Tlv};
    if (const auto it = fixed.constFind(tag); it != fixed.cend())
        return {FieldKind::Fixed, *it};
    if (llVar.contains(tag))
        return {FieldKind::LlVar};
    if (lllVar.contains(tag))
        return {FieldKind::LllVar};
    return {};
}

// Length of an LLVAR (2 bytes) or LLLVAR (3 bytes) prefix: F0..F9 each, one
// decimal digit in the low nibble. Absent when malformed or cut off.
std::optional<int> varLength(const QByteArray &data, qsizetype pos, int prefixBytes)
{
    // The whole prefix must be there before a byte of it is read. Whether the value behind it also
    // fits is for the caller to check.
    if (pos + prefixBytes > data.size())
        return std::nullopt;
    int length = 0;
    for (int i = 0; i < prefixBytes; ++i) {
        const quint8 b = byteAt(data, pos + i);
        if (b < 0xF0 || (b & 0x0F) > 9)
            return std::nullopt;
        // F1 F9 gives 1, then 1 * 10 + 9 = 19 bytes of value.
        length = length * 10 + (b & 0x0F);
    }
    return length;
}

// A BER-style length at `pos`: 81 to 84 say that one to four length bytes
// follow (high byte first), a byte below 80 is the length itself; 80 and
// anything above 84 are no length. Moves `pos` behind it.
struct BerLength {
    enum class Read { Ok, CutOff, Malformed };
    Read read = Read::CutOff;
    qsizetype length = 0;
};

// `end` is the limit of the enclosing block, not of the whole array, so a nested length cannot
// borrow bytes from behind its container. The returned length is not yet compared with what is
// left; both callers do that before they use it.
BerLength berLength(const QByteArray &data, qsizetype &pos, qsizetype end)
{
    if (pos >= end)
        return {};
    const quint8 first = byteAt(data, pos++);
    if (first < 0x80)
        return {BerLength::Read::Ok, first};
    if (first == 0x80 || first > 0x84)
        return {BerLength::Read::Malformed};
    const int bytes = first - 0x80;
    // Too few length bytes count as cut off, not malformed. `pos` already stands behind the first
    // byte then, so a caller must not go on from it.
    if (end - pos < bytes)
        return {};
    qsizetype length = 0;
    // 82 01 2C announces two bytes and gives 1 * 256 + 44 = 300.
    for (int i = 0; i < bytes; ++i)
        length = length * 256 + byteAt(data, pos++);
    return {BerLength::Read::Ok, length};
}

// Real print text blocks nest two or three containers; a block built to
// nest deeper is not a receipt and must not exhaust the stack.
constexpr int kMaxTlvDepth = 16;

void walkPrintBlock(const QByteArray &data, qsizetype begin, qsizetype end, int depth, QStringList &lines)
{
    // Leaves out only the container that is too deep. Lines collected so far stay, and the level
    // above goes on behind that container.
    if (depth > kMaxTlvDepth)
        return;
    qsizetype pos = begin;
    while (pos < end) {
        int tag = byteAt(data, pos++);
        // Low five bits all set mean that the tag has a second byte. Both go into one number, so
        // 1F 07 becomes 0x1F07 and is not taken for the text line tag 07.
        if ((tag & 0x1F) == 0x1F) {
            if (pos >= end)
                return;
            tag = tag * 256 + byteAt(data, pos++);
        }
        const BerLength length = berLength(data, pos, end);
        // A broken length ends this level only, because nothing tells where its next element
        // starts. The level above knows its own valueEnd and continues there. The check also keeps
        // `valueEnd` within `end` for the recursion.
        if (length.read != BerLength::Read::Ok || length.length > end - pos)
            return;
        const qsizetype valueEnd = pos + length.length;
        if (tag == 0x06 || tag == 0x24 || tag == 0x25)
            walkPrintBlock(data, pos, valueEnd, depth + 1, lines);
        else if (tag == 0x07)
            lines.append(zvtPrintableText(data.mid(pos, length.length)));
        // Set from the announced length, whatever the recursion managed to read, so elements of
        // other tags are stepped over in the same way.
        pos = valueEnd;
    }
}

}  // namespace

QString ZvtFrame::controlField() const { return hex2(classByte) + u' ' + hex2(instrByte); }

QByteArray ZvtFrame::encode() const
{
    QByteArray out;
    out.reserve(data.size() + 5);
    out.append(static_cast<char>(classByte));
    out.append(static_cast<char>(instrByte));
    // 255 bytes already need the long form, since FF in the length place is its marker. 300 data
    // bytes are announced as FF 2C 01.
    if (data.size() <= 254) {
        out.append(static_cast<char>(data.size()));
    } else {
        out.append(static_cast<char>(0xFF));
        out.append(static_cast<char>(data.size() & 0xFF));
        out.append(static_cast<char>((data.size() >> 8) & 0xFF));
    }
    out.append(data);
    return out;
}

std::optional<ZvtFrame::Decoded> ZvtFrame::tryDecodeWithLength(QByteArrayView buffer)
{
    const auto at = [&buffer](qsizetype i) { return static_cast<quint8>(buffer.at(i)); };
    // Class, instruction and the first length byte are needed before anything can be decided.
    if (buffer.size() < 3)
        return std::nullopt;
    qsizetype header = 3;
    qsizetype length = at(2);
    if (length == 0xFF) {
        if (buffer.size() < 5)
            return std::nullopt;
        // FF 2C 01 gives 1 * 256 + 44 = 300 data bytes, and with the header of 5 the frame
        // consumes 305.
        length = at(4) * 256 + at(3);
        header = 5;
    }
    if (buffer.size() < header + length)
        return std::nullopt;
    // toByteArray() copies the data, so the frame stays valid after the caller changes or frees
    // its receive buffer.
    return Decoded{header + length, ZvtFrame{at(0), at(1), buffer.sliced(header, length).toByteArray()}};
}

QByteArray zvtAmountBcd(qint64 cents)
{
    // The range check also guards the width: a minus sign or a thirteenth digit would break the
    // fixed 6 bytes. 1234 cents become 00 00 00 00 12 34.
    if (cents < 0 || cents > 999'999'999'999LL)
        throw ZvtFormatError("Betrag kann nicht an das Terminal übertragen werden (0 bis 9.999.999.999,99 €)");
    return bcdFromDigits(QStringLiteral("%1").arg(cents, 12, 10, QLatin1Char('0')));
}

QByteArray zvtPasswordBcd(const QString &password)
{
    // "12" becomes "000012" and an empty password "000000". The fixed 6 digits let the builders
    // put the password in front of other fields without a tag or a length.
    const QString padded = password.rightJustified(6, u'0').left(6);
    if (!isAsciiDigits(padded))
        throw ZvtFormatError("Das Terminal-Passwort darf nur Ziffern enthalten");
    return bcdFromDigits(padded);
}

QByteArray zvtReceiptNumberBcd(int receiptNumber)
{
    if (receiptNumber < 0 || receiptNumber > 9999)
        throw ZvtFormatError("Belegnummer außerhalb von 0 bis 9999");
    // Receipt 42 becomes 00 42.
    return bcdFromDigits(QStringLiteral("%1").arg(receiptNumber, 4, 10, QLatin1Char('0')));
}

namespace {
// Built during static initialisation, so builders that use it must not be called from the
// initialiser of a global in another source file.
const QByteArray kEuro = QByteArray::fromHex("0978");
QByteArray amountField(qint64 cents) { return QByteArray(1, '\x04') + zvtAmountBcd(cents); }
QByteArray currencyField() { return QByteArray(1, '\x49') + kEuro; }
}  // namespace

ZvtFrame buildAck() { return {0x80, 0x00, {}}; }

ZvtFrame buildRegistration(const QString &password)
{
    return {0x06, 0x00, zvtPasswordBcd(password) + QByteArray(1, '\x9C')};
}

ZvtFrame buildAuthorisationSale(qint64 amountCents)
{
    // The data is 7 bytes of amount, 3 of currency and 2 more, 12 in all, so the encoded length
    // byte is 0C. This command carries no password.
    return {0x06, 0x01, amountField(amountCents) + currencyField() + QByteArray::fromHex("1940")};
}

ZvtFrame buildReversal(const QString &password, int receiptNumber)
{
    // The receipt number alone says which payment is meant; no amount is sent along.
    return {0x06, 0x30, zvtPasswordBcd(password) + QByteArray(1, '\x87') + zvtReceiptNumberBcd(receiptNumber)};
}

ZvtFrame buildRefund(qint64 amountCents, const QString &password)
{
    // The password has to stay in front, because it has no tag and is found by its position alone.
    return {0x06, 0x31, zvtPasswordBcd(password) + amountField(amountCents) + currencyField()};
}

// This command and the three below carry nothing but the password. One with a non-digit throws
// here, before there is a frame to send.
ZvtFrame buildTopUp(const QString &password) { return {0x06, 0x09, zvtPasswordBcd(password)}; }
ZvtFrame buildTurnoverTotals(const QString &password) { return {0x06, 0x10, zvtPasswordBcd(password)}; }
ZvtFrame buildEndOfDay(const QString &password) { return {0x06, 0x50, zvtPasswordBcd(password)}; }
ZvtFrame buildRepeatReceipt(const QString &password) { return {0x06, 0x20, zvtPasswordBcd(password)}; }

QString maskCardNumber(const QString &pan)
{
    if (pan.size() <= 4)
        return pan;
    // "1234567890" becomes "******7890". The length is kept, and a "*" that bcdDigits() put in for
    // a filler nibble counts as a character like any other.
    return QString(pan.size() - 4, u'*') + pan.right(4);
}

QJsonObject ZvtStatusInformation::toJson() const
{
    QJsonObject out;
    // Tests whether the field is present, not its value, so a result code of 0 is written out.
    auto put = [&out](const char *key, const auto &value) {
        if (value)
            out.insert(QLatin1String(key), *value);
    };
    put("resultCode", resultCode);
    if (!amountUnreadable())
        put("amountCents", amountCents);
    put("traceNumber", traceNumber);
    put("originalTraceNumber", originalTraceNumber);
    put("receiptNumber", receiptNumber);
    put("turnoverNumber", turnoverNumber);
    put("terminalId", terminalId);
    put("vuNumber", vuNumber);
    if (pan)
        out.insert(QStringLiteral("pan"), maskCardNumber(*pan));
    put("cardName", cardName);
    put("cardType", cardType);
    put("aid", aid);
    put("time", time);
    put("date", date);
    put("additionalText", additionalText);
    return out;
}

ZvtStatusInformation parseStatusInformation(const QByteArray &data)
{
    ZvtStatusInformation info;
    qsizetype pos = 0;
    // Separate flags are needed because a field whose BCD is unreadable leaves its optional empty,
    // yet must still count as the first one when a second follows.
    bool amountSeen = false;
    bool receiptSeen = false;
    // Each return leaves the record with what was read up to there.
    auto malformed = [&info] {
        info.malformed = true;
        return info;
    };
    while (pos < data.size()) {
        const quint8 tag = byteAt(data, pos++);
        const FieldLength field = fieldLength(tag);
        if (field.kind == FieldKind::Unknown) {
            // Nothing says how long it is: what follows cannot be read.
            info.unreadTag = tag;
            // `pos` is already behind the tag. An unknown tag as the very last byte therefore
            // gives 0, and amountUnreadable() stays false because nothing was lost.
            info.unreadBytes = data.size() - pos;
            return info;
        }
        if (field.kind == FieldKind::Tlv) {
            const BerLength length = berLength(data, pos, data.size());
            if (length.read != BerLength::Read::Ok || length.length > data.size() - pos)
                return malformed();
            // The container is stepped over as a whole; no field of the record is taken from
            // inside it.
            pos += length.length;
            continue;
        }
        if (field.kind == FieldKind::LlVar || field.kind == FieldKind::LllVar) {
            const int prefix = field.kind == FieldKind::LllVar ? 3 : 2;
            const auto length = varLength(data, pos, prefix);
            // The prefix counts towards the room needed: with F0 F5 at `pos`, 2 + 5 = 7 bytes must
            // be left.
            if (!length || pos + prefix + *length > data.size())
                return malformed();
            const QByteArray value = data.mid(pos + prefix, *length);
            pos += prefix + *length;
            // The values with a variable length are simply replaced when their tag comes again, so
            // the last one stands.
            if (tag == 0x22)
                info.pan = bcdDigits(value);
            else if (tag == 0x8B)
                info.cardName = textField(value);
            else if (tag == 0x3C)
                info.additionalText = textField(value);
            continue;
        }
        if (pos + field.bytes > data.size())
            return malformed();
        const QByteArray value = data.mid(pos, field.bytes);
        pos += field.bytes;
        switch (tag) {
        case 0x04:
            // Like the result code: one approval is for one amount and one
            // receipt number; a second of either makes the record untrustworthy.
            if (amountSeen) {
                // Neither of two amounts is the one the approval is for.
                info.amountCents.reset();
                return malformed();
            }
            amountSeen = true;
            // Unreadable BCD leaves the amount absent and the walk goes on, since the field's
            // length was still right.
            if (const auto v = bcdToInt(value))
                info.amountCents = v;
            break;
        case 0x0B:
            if (const auto v = bcdToInt(value))
                info.traceNumber = v;
            break;
        case 0x0C:
            info.time = bcdDigits(value);
            break;
        // Both tags fill the same field, 0D with 4 digits and AA with 6, so readers must cope with
        // either length. If both are sent, the later one stands.
        case 0x0D:
        case 0xAA:
            info.date = bcdDigits(value);
            break;
        case 0x27:
            // One transaction has one result: a second one makes the whole
            // record untrustworthy, whichever of the two is right.
            if (info.resultCode)
                return malformed();
            // The raw byte, not BCD: 6C is code 108, the form zvtErrorText() expects.
            info.resultCode = byteAt(value, 0);
            break;
        case 0x29:
            info.terminalId = bcdDigits(value);
            break;
        case 0x2A:
            info.vuNumber = textField(value);
            break;
        case 0x37:
            if (const auto v = bcdToInt(value))
                info.originalTraceNumber = v;
            break;
        case 0x3B:
            info.aid = aidText(value);
            break;
        case 0x87:
            if (receiptSeen)
                return malformed();
            receiptSeen = true;
            if (const auto v = bcdToInt(value))
                info.receiptNumber = v;
            break;
        case 0x88:
            if (const auto v = bcdToInt(value))
                info.turnoverNumber = v;
            break;
        case 0x8A:
            info.cardType = byteAt(value, 0);
            break;
        default:  // not read
            break;
        }
    }
    return info;
}

QString zvtPrintableText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<quint8>(c);
        // Leaves out the control ranges below 20 and from 7F to 9F. QChar(b) is right for the rest
        // because Latin-1 bytes equal their Unicode code points.
        if ((b >= 0x20 && b <= 0x7E) || b >= 0xA0)
            out.append(QChar(b));
    }
    return out;
}

// mid(1) of empty data is empty, so a frame without an attribute byte gives an empty line.
QString zvtPrintLine(const QByteArray &data) { return zvtPrintableText(data.mid(1)); }

QStringList parsePrintTextBlock(const QByteArray &data)
{
    // A damaged block still gives the lines read before the damage, with no sign that some are
    // absent.
    QStringList lines;
    walkPrintBlock(data, 0, data.size(), 0, lines);
    return lines;
}

QString zvtErrorText(int code)
{
    if (code == 0)
        return QStringLiteral("kein Fehler");
    // Host codes end at 99, which is 0x63, so this range must be handled before the switch, whose
    // first case is 0x64 = 100.
    if (code >= 1 && code <= 99)
        return QStringLiteral("vom Autorisierungssystem abgelehnt (Host-Code %1)").arg(code);
    switch (code) {
    case 0x64: return QStringLiteral("Karte nicht lesbar");
    case 0x65: return QStringLiteral("Kartendaten nicht vorhanden");
    case 0x66: return QStringLiteral("Verarbeitungsfehler");
    case 0x67: return QStringLiteral("Funktion für ec-/Maestro-Karten nicht erlaubt");
    case 0x68: return QStringLiteral("Funktion für Kreditkarten nicht erlaubt");
    case 0x6A: return QStringLiteral("Umsatzspeicher voll — Tagesabschluss nötig");
    case 0x6B: return QStringLiteral("Funktion deaktiviert");
    case 0x6C: return QStringLiteral("Abbruch (Timeout oder Abbruch-Taste)");
    case 0x6E: return QStringLiteral("Karte gesperrt");
    case 0x6F: return QStringLiteral("falsche Währung");
    case 0x71: return QStringLiteral("Guthaben nicht ausreichend");
    case 0x72: return QStringLiteral("Chip-Fehler");
    case 0x73: return QStringLiteral("Kartendaten fehlerhaft");
    case 0x78: return QStringLiteral("Karte abgelaufen");
    case 0x79: return QStringLiteral("Karte noch nicht gültig");
    case 0x7A: return QStringLiteral("Karte unbekannt");
    case 0x83: return QStringLiteral("Funktion nicht möglich");
    case 0x9A: return QStringLiteral("Protokollfehler");
    case 0x9B: return QStringLiteral("Fehler bei Übertragung zum Host");
    // A code that is not listed is still shown: 0x70 gives "Fehlercode 0x70".
    default: return QStringLiteral("Fehlercode 0x") + hex2(code);
    }
}

}  // namespace velquarin
