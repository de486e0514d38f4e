#pragma once
// The byte level of the ZVT dialogue between the till (ECR) and a card
// terminal: APDU framing, packed-BCD fields, the command frames the till
// sends, and the parsers of what the terminal reports (status information,
// print lines, result codes). Pure functions, no I/O.
#include "error/domain_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velquarin {

// A value that cannot be put into a ZVT field (a password with a non-digit,
// an amount out of range). The text never holds the value itself.
class ZvtFormatError : public DomainError {
public:
    using DomainError::DomainError;
};

// One ZVT APDU: CLASS INSTR LEN DATA.
struct ZvtFrame {
    quint8 classByte = 0;
    quint8 instrByte = 0;
    QByteArray data;

    bool is(quint8 cls, quint8 instr) const { return classByte == cls && instrByte == instr; }
    bool isAck() const { return is(0x80, 0x00); }
    // CLASS INSTR, two lower-case hex digits each ("06 0f").
    QString controlField() const;

    // LEN is one byte for 0..254 data bytes, else FF and the length low byte first.
    QByteArray encode() const;

    struct Decoded;
    // One frame at the front of `buffer`, or nothing while it is incomplete.
    // Never fails; bytes after the frame stay for the next call.
    static std::optional<Decoded> tryDecodeWithLength(QByteArrayView buffer);

    friend bool operator==(const ZvtFrame &, const ZvtFrame &) = default;
};

struct ZvtFrame::Decoded {
    qsizetype consumed = 0;
    ZvtFrame frame;
};

// The largest frame the long length form can carry (header included).
inline constexpr qsizetype kZvtMaxFrameBytes = 5 + 0xFFFF;

// ---- packed BCD ----
// The amount in cents as 6 BCD bytes (0 .. 999 999 999 999).
QByteArray zvtAmountBcd(qint64 cents);
// The password padded on the left with "0" to 6 digits, cut to its first 6,
// as 3 BCD bytes. Throws ZvtFormatError for a non-digit.
QByteArray zvtPasswordBcd(const QString &password);
// A receipt number 0..9999 as 2 BCD bytes.
QByteArray zvtReceiptNumberBcd(int receiptNumber);

// ---- commands to the terminal ----
ZvtFrame buildAck();
ZvtFrame buildRegistration(const QString &password);
ZvtFrame buildAuthorisationSale(qint64 amountCents);
ZvtFrame buildReversal(const QString &password, int receiptNumber);
ZvtFrame buildRefund(qint64 amountCents, const QString &password);
ZvtFrame buildTopUp(const QString &password);
ZvtFrame buildTurnoverTotals(const QString &password);
ZvtFrame buildEndOfDay(const QString &password);
// Repeat receipt: the terminal reports its last transaction again.
ZvtFrame buildRepeatReceipt(const QString &password);

// ---- what the terminal reports ----
struct ZvtStatusInformation {
    std::optional<int> resultCode;
    std::optional<qint64> amountCents;
    std::optional<qint64> traceNumber;
    std::optional<qint64> originalTraceNumber;
    std::optional<qint64> receiptNumber;
    std::optional<qint64> turnoverNumber;
    std::optional<QString> terminalId;
    std::optional<QString> vuNumber;
    std::optional<QString> pan;
    std::optional<QString> cardName;
    std::optional<int> cardType;
    std::optional<QString> aid;
    std::optional<QString> time;
    std::optional<QString> date;
    std::optional<QString> additionalText;

    // How the walk over the fields ended, when not at the end of the data:
    // at a tag whose length nothing defines (what followed it is unread),
    // or on bytes that are no valid field (a length form that does not
    // exist, a field cut off, a second result code). Neither goes to JSON.
    std::optional<int> unreadTag;
    qsizetype unreadBytes = 0;  // behind `unreadTag`, never read
    bool malformed = false;
    bool readWhole() const { return !unreadTag && !malformed; }
    // The walk stopped at an unknown tag with bytes behind it: they may name
    // the amount again (another one, or a second), so the amount read before
    // does not say what the approval is for.
    bool amountUnreadable() const { return unreadTag && unreadBytes > 0; }

    // The present fields only, and no amount the record cannot vouch for
    // (amountUnreadable()). The card number leaves the till masked to its
    // last four digits: this form goes to the server, receipts and logs.
    QJsonObject toJson() const;

    friend bool operator==(const ZvtStatusInformation &, const ZvtStatusInformation &) = default;
};

// Every character but the last four becomes "*".
QString maskCardNumber(const QString &pan);

// The data block of a 04 0F frame. Never fails: malformed or truncated
// input ends the walk with what was read before, and says so.
ZvtStatusInformation parseStatusInformation(const QByteArray &data);
// The text lines of a 06 D3 print text block, in order.
QStringList parsePrintTextBlock(const QByteArray &data);
// The printable bytes (20..7E, A0..FF) as Latin-1 text; the rest is dropped.
QString zvtPrintableText(const QByteArray &bytes);
// The line of a 06 D1 frame: the printable bytes behind the attribute byte.
QString zvtPrintLine(const QByteArray &data);
// German text for a terminal result code.
QString zvtErrorText(int code);

}  // namespace velquarin
