// The byte level of the terminal dialogue: frames, BCD fields, commands and
// the parsers of what the terminal reports.
#include "services/terminal/payment_terminal.h"
#include "services/terminal/zvt_protocol.h"

#include "support/qt_printers.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

// Turns spaced hex text into bytes. QByteArray::fromHex() skips characters that are no hex digits,
// so a typing error in a literal shortens the data instead of failing.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A frame is two control bytes, a length and the data: in 06 00 04 12 34 56 9C the 04 counts the
// four bytes behind it. Passwords take three BCD bytes, filled with zeros on the left ("1234"
// gives 00 12 34) or cut to their first six digits. Amounts take six BCD bytes, in cents, so 250
// ends in 02 50. Receipt numbers take two, so 42 gives 00 42.
TEST(ZvtFrames, CommandsEncodeToTheirWireBytes)
{
    struct Case {
        const char *name;
        ZvtFrame frame;
        const char *wire;
    };
    const Case cases[] = {
        {"ack", buildAck(), "80 00 00"},
        {"registration", buildRegistration("123456"), "06 00 04 12 34 56 9C"},
        {"registration, 4-digit password", buildRegistration("1234"), "06 00 04 00 12 34 9C"},
        {"registration, 8-digit password cut to 6", buildRegistration("12345678"), "06 00 04 12 34 56 9C"},
        {"sale 1,00", buildAuthorisationSale(100), "06 01 0C 04 00 00 00 00 01 00 49 09 78 19 40"},
        {"sale 0", buildAuthorisationSale(0), "06 01 0C 04 00 00 00 00 00 00 49 09 78 19 40"},
        {"sale max", buildAuthorisationSale(999'999'999'999LL), "06 01 0C 04 99 99 99 99 99 99 49 09 78 19 40"},
        {"reversal 42", buildReversal("000000", 42), "06 30 06 00 00 00 87 00 42"},
        {"reversal 9999", buildReversal("1", 9999), "06 30 06 00 00 01 87 99 99"},
        {"refund 2,50", buildRefund(250, "000000"), "06 31 0D 00 00 00 04 00 00 00 00 02 50 49 09 78"},
        {"top-up", buildTopUp("000000"), "06 09 03 00 00 00"},
        {"totals", buildTurnoverTotals("000000"), "06 10 03 00 00 00"},
        {"end of day", buildEndOfDay("010203"), "06 50 03 01 02 03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex text, so that a failure prints readable bytes.
        EXPECT_EQ(c.frame.encode().toHex(' '), hex(c.wire).toHex(' '));
        // What goes out comes back as the same frame.
        const auto decoded = ZvtFrame::tryDecodeWithLength(c.frame.encode());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->frame, c.frame);
        EXPECT_EQ(decoded->consumed, c.frame.encode().size());
    }
}

TEST(ZvtFrames, PasswordsAndAmountsOutsideTheFieldsAreRefused)
{
    // Only ASCII digits pass: a letter, a space in the middle and full-width Unicode digits are
    // each refused, although the last are digits to Unicode.
    for (const char *password : {"12a4", "12 456", "abcdef", "１２３"})
        EXPECT_THROW(buildRegistration(password), ZvtFormatError) << password;
    // The limits come from the field widths. Six BCD bytes hold twelve digits, so
    // 1,000,000,000,000 cents is one too many, and two bytes hold a receipt number up to 9999. A
    // sign has no place in BCD.
    EXPECT_THROW(buildAuthorisationSale(-1), ZvtFormatError);
    EXPECT_THROW(buildAuthorisationSale(1'000'000'000'000LL), ZvtFormatError);
    EXPECT_THROW(buildReversal("000000", 10000), ZvtFormatError);
    // The error text never carries the password.
    try {
        buildRegistration("98x765");
    } catch (const ZvtFormatError &e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains("98x765"));
    }
}

// FF in the length byte announces two more length bytes, low byte first. 254 is therefore the last
// size with a one-byte length, and 255 is already written as FF FF 00. 300 is 0x012C and gives FF
// 2C 01; 65535 is the most that two bytes can say.
TEST(ZvtFrames, LongLengthFormAboveTwoHundredFiftyFourBytes)
{
    struct Case {
        int size;
        const char *header;
    };
    for (const Case c : {Case{254, "04 0f fe"}, Case{255, "04 0f ff ff 00"}, Case{300, "04 0f ff 2c 01"},
                         Case{65535, "04 0f ff ff ff"}}) {
        SCOPED_TRACE(c.size);
        const ZvtFrame frame{0x04, 0x0F, QByteArray(c.size, '\x5A')};
        const QByteArray wire = frame.encode();
        EXPECT_EQ(wire.left(c.size > 254 ? 5 : 3).toHex(' '), QByteArray(c.header));
        // A complete ack behind the frame must be neither swallowed nor counted: consumed ends
        // exactly where this frame does, so the caller can go on from there.
        const auto decoded = ZvtFrame::tryDecodeWithLength(wire + hex("80 00 00"));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->frame, frame);
        EXPECT_EQ(decoded->consumed, wire.size());
        // One missing byte is enough for no result; a frame is not handed out in part.
        EXPECT_FALSE(ZvtFrame::tryDecodeWithLength(wire.chopped(1)));
    }
}

TEST(ZvtFrames, IncompleteBuffersDecodeToNothingAndTheRestStays)
{
    struct Case {
        const char *name;
        const char *buffer;
        std::optional<const char *> frame;  // wire form of the first frame
    };
    // The decoder goes by length alone, so a control field it does not know still gives a frame.
    // In the one and a half frames, the ack takes three bytes; the rest announces three data bytes
    // and holds two, so it has to wait for more input.
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"control field only", "06 0F", std::nullopt},
        {"empty data block", "06 0F 00", "06 0F 00"},
        {"four of five data bytes", "04 0F 05 01 02 03 04", std::nullopt},
        {"long form, length cut off", "04 0F FF 01", std::nullopt},
        {"long form, data missing", "04 0F FF 02 00 01", std::nullopt},
        {"one and a half frames", "80 00 00 06 D1 03 00 41", "80 00 00"},
        {"unknown control field", "FE ED 01 99 80", "FE ED 01 99"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = ZvtFrame::tryDecodeWithLength(hex(c.buffer));
        ASSERT_EQ(decoded.has_value(), c.frame.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->frame.encode().toHex(' '), hex(*c.frame).toHex(' '));
            // Encoding the expected frame again gives the byte count because the frames here use
            // the short length form, as their input does.
            EXPECT_EQ(decoded->consumed, hex(*c.frame).size());
        }
    }
}

TEST(ZvtFrames, AmountInCentsRoundsThePlainProduct)
{
    struct Case {
        double euros;
        qint64 cents;
    };
    for (const Case c : {Case{1.00, 100}, Case{19.99, 1999}, Case{0.125, 13}, Case{0.285, 28}, Case{0, 0},
                         Case{0.005, 1}, Case{1234.56, 123456}, Case{0.1 + 0.2, 30}}) {
        PaymentRequest request;
        request.amount = c.euros;
        EXPECT_EQ(request.amountCents(), c.cents) << c.euros;
    }
}

// A field the constructor was not given stays absent, so a caller can tell "no message" from an
// empty one.
TEST(PaymentTerminalResults, NamedConstructorsSetTheirStatusAndNothingElse)
{
    const auto failed = PaymentTerminalResult::failed("kaputt");
    EXPECT_EQ(failed.status(), PaymentTerminalStatus::failed);
    EXPECT_TRUE(failed.raw().isEmpty());
    EXPECT_FALSE(failed.transactionCode());
    const auto cancelled = PaymentTerminalResult::cancelled();
    EXPECT_EQ(cancelled.status(), PaymentTerminalStatus::cancelled);
    EXPECT_FALSE(cancelled.message());
    const auto ok = PaymentTerminalResult::success(QJsonObject{{"a", 1}}, QString("42"), 1.5);
    EXPECT_EQ(ok.status(), PaymentTerminalStatus::success);
    EXPECT_FALSE(ok.message());
    EXPECT_EQ(ok.transactionCode(), "42");
    EXPECT_EQ(ok.tipAmount(), 1.5);
    EXPECT_EQ(PaymentTerminalResult::notConfigured("x").status(), PaymentTerminalStatus::notConfigured);
    EXPECT_EQ(PaymentTerminalResult::unsupported("x").status(), PaymentTerminalStatus::unsupported);
    EXPECT_EQ(toString(PaymentTerminalStatus::notConfigured), "PaymentTerminalStatus.notConfigured");
}

// A status information as a terminal sends it after an approved sale.
const char *const kApproved =
    "27 00"                          // result code 0
    "04 00 00 00 00 12 50"           // amount 12,50
    "0B 00 01 23"                    // trace 123
    "0C 18 30 05"                    // time 18:30:05
    "0D 12 14"                       // date 14.12.
    "0E 28 12"                       // expiry (skipped)
    "17 00 01"                       // card sequence number (skipped)
    "19 70"                          // payment type (skipped)
    "22 F0 F8 67 99 99 EE EE EE 12 34"  // masked PAN
    "29 52 50 01 23"                 // terminal id
    "2A 56 51 53 49 4D 30 30 30 30 30 30 30 30 30 31"  // VU number "VQSIM0000000001"
    "49 09 78"                       // currency (skipped)
    "87 00 42"                       // receipt 42
    "88 00 00 07"                    // turnover 7
    "8A 06"                          // card type
    "8B F1 F0 4D 61 73 74 65 72 63 61 72 64"  // "Mastercard"
    "3B A0 00 00 00 04 10 10 00"     // AID, binary
    "06 04 1F 10 01 00"              // TLV container (skipped)
    "8C 01 A0 00 BA 01 02 03 04 05"; // skipped fields

// Whole records are compared, so a field that appears without being expected fails a case just as
// a missing one does.
TEST(ZvtStatusInformationParser, RealBlocksDecodeToTheirRecord)
{
    ZvtStatusInformation approved;
    approved.resultCode = 0;
    approved.amountCents = 1250;
    approved.traceNumber = 123;
    // Time and date stay digit strings in the order sent; as numbers they would lose leading
    // zeros.
    approved.time = "183005";
    approved.date = "1214";
    // The prefix F0 F8 announces eight bytes, hence sixteen digits. The nibble E stands for a
    // masked digit and is read as an asterisk.
    approved.pan = "679999******1234";
    approved.terminalId = "52500123";
    approved.vuNumber = "VQSIM0000000001";
    approved.receiptNumber = 42;
    approved.turnoverNumber = 7;
    approved.cardType = 6;
    approved.cardName = "Mastercard";
    // An AID with unprintable content is given as lower-case hex; compare textAid, where the
    // printable characters are taken as text.
    approved.aid = "a000000004101000";

    ZvtStatusInformation declined;
    declined.resultCode = 5;
    declined.amountCents = 990;
    // F0 F1 F7 announces 17 bytes, of which the first and last are spaces; the text is kept
    // without them.
    declined.additionalText = "Karte abgelehnt";
    // The block carries 0D 12 14 first and AA 26 12 14 after it; the later date with the year
    // wins.
    declined.date = "261214";
    declined.originalTraceNumber = 77;

    ZvtStatusInformation onlyResult;
    onlyResult.resultCode = 0;

    // In 87 0A 42 the nibble A is no decimal digit. The receipt number stays absent, but the
    // field's width is known, so the walk goes on and still reads the amount of 5 cents.
    ZvtStatusInformation badReceipt;
    badReceipt.resultCode = 0;
    badReceipt.amountCents = 5;

    ZvtStatusInformation textAid;
    textAid.aid = "A0CARD";
    // Fifteen spaces are trimmed to an empty text.
    textAid.vuNumber = "";

    // 82 announces two length bytes, high byte first: 01 00 is 256. This is the reverse of the
    // order in the frame header.
    ZvtStatusInformation longTlv;
    longTlv.receiptNumber = 3;

    ZvtStatusInformation declinedOnly;
    declinedOnly.resultCode = 5;

    ZvtStatusInformation resultAndReceipt;
    resultAndReceipt.resultCode = 0;
    resultAndReceipt.receiptNumber = 42;
    resultAndReceipt.cardName = "Mastercard";

    ZvtStatusInformation approvedReceipt42;
    approvedReceipt42.resultCode = 0;
    approvedReceipt42.receiptNumber = 42;

    // How a walk that did not reach the end of the data says so.
    auto unread = [](ZvtStatusInformation info, int tag, qsizetype bytesBehind) {
        // An unknown tag has no known length, so nothing behind it can be read. The count leaves
        // out the tag itself: behind 99 in the first such case stand seven bytes.
        info.unreadTag = tag;
        info.unreadBytes = bytesBehind;
        return info;
    };
    auto malformed = [](ZvtStatusInformation info) {
        // What was read before the break stays in the record, so a result code can be present
        // although the block is malformed. Callers have to look at the flag as well as the code.
        info.malformed = true;
        return info;
    };
    ZvtStatusInformation refused;
    refused.resultCode = 0x6C;
    ZvtStatusInformation refusedWithText = refused;
    // The announced length F1 F2 F0 is 120: 117 times A and then 27 00 41. Read as text, 27 is an
    // apostrophe and the zero byte becomes a space.
    refusedWithText.additionalText = QString(117, u'A') + QStringLiteral("' A");
    ZvtStatusInformation receipt7;
    receipt7.receiptNumber = 7;

    struct Case {
        const char *name;
        QByteArray data;
        ZvtStatusInformation expected;
    };
    const Case cases[] = {
        {"approved sale", hex(kApproved), approved},
        {"declined with text, year date replaces month date",
         hex("27 05 04 00 00 00 00 09 90 0D 12 14 AA 26 12 14 37 00 00 77"
             "3C F0 F1 F7 20 4B 61 72 74 65 20 61 62 67 65 6C 65 68 6E 74 20"),
         declined},
        {"unknown tag ends the walk", hex("27 00 99 04 00 00 00 00 12 50"), unread(onlyResult, 0x99, 7)},
        {"unknown tag at the very end", hex("27 00 87 00 42 99"), unread(approvedReceipt42, 0x99, 0)},
        // Fields of the ZVT table the till does not read are stepped over by
        // their length class: LLL-variable, LL-variable, fixed.
        {"LLL field in front of the result code", hex("AF F0 F0 F3 01 02 03 27 05"), declinedOnly},
        {"LL and fixed fields behind the result code, NUL-padded card name",
         hex("27 00 A7 F0 F2 9F 27 D2 01 8B F1 F1 4D 61 73 74 65 72 63 61 72 64 00 87 00 42"), resultAndReceipt},
        {"bad BCD nibble skips the field", hex("27 00 87 0A 42 04 00 00 00 00 00 05"), badReceipt},
        {"printable AID, blank VU number",
         hex("3B 00 41 30 43 41 52 44 01 2A 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20"), textAid},
        {"TLV container with 82 length", QByteArray(hex("06 82 01 00")) + QByteArray(256, '\x11') + hex("87 00 03"), longTlv},
        {"TLV length byte missing", hex("06 81"), malformed({})},
        {"PAN prefix cut off", hex("22 F1"), malformed({})},
        {"PAN prefix malformed", hex("27 00 22 01 05 11 22"), malformed(onlyResult)},
        {"fixed field runs past the end", hex("27 00 04 00 00 12"), malformed(onlyResult)},
        // 81..84: one to four length bytes follow, high byte first.
        {"TLV length 83: three length bytes", hex("06 83 00 00 02 11 22 87 00 07"), receipt7},
        {"TLV length 84: four length bytes", hex("06 84 00 00 00 01 11 87 00 07"), receipt7},
        {"TLV length 84 far past the end", hex("27 00 06 84 7F FF FF FF 11"), malformed(onlyResult)},
        {"TLV length 80 is no length", hex("27 6C 06 80 27 00"), malformed(refused)},
        {"TLV length 85 is no length", hex("27 6C 06 85 00 00 00 00 00 27 00"), malformed(refused)},
        // A refused sale whose text holds the bytes of an approval: read by
        // its true lengths, the 27 00 in the text is text.
        {"refusal with an approval's bytes inside its fields",
         hex("06 83 00 00 05 1F 0A 01 02 03 27 6C 3C F1 F2 F0") + QByteArray(117, 'A') + hex("27 00 41"),
         refusedWithText},
        {"a second result code", hex("27 6C 27 00"), malformed(refused)},
        {"a second result code after other fields", hex("27 00 87 00 07 27 6C"),
         malformed([] {
             // The first result code is the one that stays: here 0, with 6C coming later. In the
             // case before it 6C comes first and a later 00 does not turn the refusal into an
             // approval. The flag marks both.
             ZvtStatusInformation i;
             i.resultCode = 0;
             i.receiptNumber = 7;
             return i;
         }())},
        // Two amounts: the record names none the approval is known for.
        {"a second amount", hex("27 00 04 00 00 00 00 38 00 04 00 00 00 00 45 00"), malformed(onlyResult)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseStatusInformation(c.data), c.expected)
            << QJsonDocument(parseStatusInformation(c.data).toJson()).toJson().toStdString();
    }

    // A full card number in the PAN field (20 digits) is read whole, but
    // leaves the till masked.
    const ZvtStatusInformation full = parseStatusInformation(hex("22 F1 F0 12 34 56 78 90 12 34 56 78 90"));
    // The record itself holds the digits in clear, and the masking happens in toJson(). Code that
    // logs or stores the pan member directly would bypass it.
    EXPECT_EQ(full.pan, "12345678901234567890");
    EXPECT_EQ(full.toJson().value("pan").toString(), "****************7890");
}

TEST(ZvtStatusInformationParser, JsonHoldsThePresentFieldsOnly)
{
    const auto info = parseStatusInformation(hex("27 00 04 00 00 00 00 12 50 87 00 42"));
    EXPECT_EQ(info.toJson(), (QJsonObject{{"resultCode", 0}, {"amountCents", 1250}, {"receiptNumber", 42}}));
    // Bytes behind a tag nothing defines may name another amount: the one
    // read before is not handed on. A tag at the very end hides nothing.
    EXPECT_EQ(parseStatusInformation(hex("27 00 04 00 00 00 00 38 00 87 00 01 99 01 02")).toJson(),
              (QJsonObject{{"resultCode", 0}, {"receiptNumber", 1}}));
    // The same bytes without 01 02 at the end: the tag is still unknown but has nothing behind it,
    // so the amount of 3800 stays.
    EXPECT_EQ(parseStatusInformation(hex("27 00 04 00 00 00 00 38 00 87 00 01 99")).toJson(),
              (QJsonObject{{"resultCode", 0}, {"amountCents", 3800}, {"receiptNumber", 1}}));
    const QJsonObject approved = parseStatusInformation(hex(kApproved)).toJson();
    // The JSON keeps the last four digits only, so even the leading 679999 that the terminal had
    // left readable is masked.
    EXPECT_EQ(approved.value("pan").toString(), "************1234");
    EXPECT_EQ(approved.value("cardName").toString(), "Mastercard");
    EXPECT_EQ(approved.value("terminalId").toString(), "52500123");
    // Thirteen fields are set in the approved record. The count makes sure that none of the
    // skipped ones and no marker of an incomplete walk slips into the JSON.
    EXPECT_EQ(approved.size(), 13);
}

TEST(ZvtPrintText, LinesKeepPrintableLatin1BytesOnly)
{
    struct Case {
        const char *name;
        QByteArray block;
        QStringList lines;
    };
    // Tag 07 holds a line, 06, 24 and 25 hold further tags. A value longer than its container ends
    // that container only: 25 04 covers 07 09 41 42, where nine bytes are announced and two are
    // there, and the walk goes on behind it with C. An empty 07 00 is a blank line on the receipt
    // and is kept.
    const Case cases[] = {
        {"one line in two containers", hex("06 0A 25 08 07 06 48 41 4C 4C 4F 0D"), {"HALLO"}},
        {"lines in order, umlaut kept, empty line kept",
         hex("06 0E 24 0C 07 03 46 FC 72 07 00 07 03 45 55 52"), {"Für", "", "EUR"}},
        {"two-byte tag skipped", hex("06 09 1F 20 01 00 07 03 41 42 43"), {"ABC"}},
        {"value past the end ends that level", hex("06 07 07 02 41 42 07 09 43"), {"AB"}},
        {"enclosing level goes on", hex("25 04 07 09 41 42 07 01 43"), {"C"}},
        {"81 length", QByteArray(hex("06 81 83 07 81 80")) + QByteArray(128, 'x'), {QString(128, u'x')}},
        {"83 length", hex("06 83 00 00 06 07 83 00 00 01 41"), {"A"}},
        {"80 is no length: the level ends", hex("07 01 41 07 80 42 07 01 43"), {"A"}},
        {"cut tag", hex("1F"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePrintTextBlock(c.block), c.lines);
    }
    // Control characters are dropped in both ranges, below 20 and from 7F to 9F, while A0 and
    // above stay.
    EXPECT_EQ(zvtPrintLine(hex("00 4B 61 72 74 65 09 0A 7F 80 9F A0 FF")), QString::fromLatin1("Karte\xA0\xFF"));
    // FF alone gives an empty line, although the same byte is kept behind other text.
    EXPECT_EQ(zvtPrintLine(hex("FF")), "");
}

// Codes 1 to 99 share one text that names the code in decimal. From 0x64 on codes have texts of
// their own, and one without a text, such as 0x69, is shown in hex so that it can still be looked
// up.
TEST(ZvtResultTexts, EveryCodeHasAGermanText)
{
    struct Case {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {0x00, "kein Fehler"},
        {1, "vom Autorisierungssystem abgelehnt (Host-Code 1)"},
        {42, "vom Autorisierungssystem abgelehnt (Host-Code 42)"},
        {99, "vom Autorisierungssystem abgelehnt (Host-Code 99)"},
        {0x64, "Karte nicht lesbar"},
        {0x6A, "Umsatzspeicher voll — Tagesabschluss nötig"},
        {0x6C, "Abbruch (Timeout oder Abbruch-Taste)"},
        {0x71, "Guthaben nicht ausreichend"},
        {0x9B, "Fehler bei Übertragung zum Host"},
        {0x69, "Fehlercode 0x69"},
        {0x70, "Fehlercode 0x70"},
        {0x0A + 0xF0, "Fehlercode 0xfa"},
        {0xFF, "Fehlercode 0xff"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zvtErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
}

// Truncated, corrupted and hostile blocks: the parsers end, never crash,
// and a frame decoder fed garbage never holds more than one frame.
TEST(ZvtParsersFuzz, TruncatedAndCorruptedInputEndsCleanly)
{
    const QByteArray approved = hex(kApproved);
    const QByteArray block = hex("06 0E 24 0C 07 03 46 FC 72 07 00 07 03 45 55 52");
    // Cuts at every position, from nothing to the whole block, so each field is broken off at each
    // of its bytes. No result is compared; the calls only have to return.
    for (qsizetype cut = 0; cut <= approved.size(); ++cut)
        parseStatusInformation(approved.left(cut));
    for (qsizetype cut = 0; cut <= block.size(); ++cut)
        parsePrintTextBlock(block.left(cut));

    // Containers nested as deep as a 64 KiB frame allows.
    QByteArray nested;
    // Builds 16000 empty containers from the outside in. Each header is four bytes long and its
    // length covers the headers still to come: 63996 for the first, 0 for the last. A walk that
    // uses much stack for each level would fail here.
    for (int inner = 4 * 15999; inner >= 0; inner -= 4)
        nested += hex("25 82") + char(inner >> 8) + char(inner & 0xFF);
    EXPECT_TRUE(parsePrintTextBlock(nested).isEmpty());

    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(34);
    for (int round = 0; round < 2000; ++round) {
        QByteArray data = round % 2 ? approved : block;
        // Up to four bytes change, since a position can be hit twice or get its old value back.
        // Both parsers then read the same data, so each also meets the other's format.
        for (int flips = 0; flips < 4; ++flips)
            data[random.bounded(int(data.size()))] = char(random.bounded(256));
        parseStatusInformation(data);
        parsePrintTextBlock(data);

        // A stream of random bytes: frames come off the front one by one.
        QByteArray stream(int(random.bounded(1, 600)), Qt::Uninitialized);
        for (char &c : stream)
            c = char(random.bounded(256));
        QByteArrayView rest(stream);
        while (const auto decoded = ZvtFrame::tryDecodeWithLength(rest)) {
            // The smallest frame is two control bytes and a length byte. Without this check a
            // decoder that consumed nothing would keep the loop running for ever.
            ASSERT_GT(decoded->consumed, 2);
            rest = rest.sliced(decoded->consumed);
        }
        EXPECT_LT(rest.size(), kZvtMaxFrameBytes);
    }
}

}  // namespace
