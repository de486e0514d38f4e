/*
 * Builds NFC tags in memory and checks which card number NfcCardService derives from them, and
 * that NDEF messages survive encoding and parsing. The number comes from the first record if that
 * is a usable text record, otherwise from the tag's identifier. Two outcomes without a number are
 * kept apart: an empty optional when there is nothing to read, and a std::runtime_error when the
 * content must not be taken for a card.
 */
#include "platform/nfc_reader.h"
#include "services/nfc_card_service.h"

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

NdefRecord record(int tnf, const QByteArray &type, const QByteArray &payload) { return NdefRecord{tnf, type, payload}; }

// Builds a text record's payload: a status byte, the language code, then the text. The low six
// bits of the status give the length of the language code. It is passed separately from the code
// itself, so a case can claim a length that does not fit.
NdefRecord text(quint8 status, const QByteArray &language, const QByteArray &body)
{
    return record(1, "T", QByteArray(1, char(status)) + language + body);
}

// An empty expected value means that no number is found and nothing is thrown; with unreadable
// set, an exception is required and expected is ignored.
struct Case {
    const char *name;
    NfcTag tag;
    std::optional<QString> expected;
    bool unreadable = false;  // refused: the scan reads no card
};

// The default identifier 04A23B1C is 77740828 as a number, so a row expecting 77740828 shows that
// the message was passed over and the identifier used.
NfcTag withNdef(std::vector<NdefRecord> records, std::optional<QByteArray> uid = hex("04A23B1C"))
{
    NfcTag t;
    t.ndefMessage = std::move(records);
    t.nfcAIdentifier = std::move(uid);
    return t;
}

NfcTag withUid(const QByteArray &uid)
{
    NfcTag t;
    t.nfcAIdentifier = uid;
    return t;
}

}  // namespace

TEST(NfcCardNumberTest, CardNumberFromTextRecordOrIdentifier)
{
    // Has two identifiers; the NFC-B data 12345678 must win, giving 305419896, and not the NFC-V
    // one.
    NfcTag nfcB;
    nfcB.nfcBApplicationData = hex("12345678");
    nfcB.nfcVIdentifier = hex("04A23B1C");
    // An identifier that is present but empty still counts as the first one, so the NFC-B data
    // behind it is not tried.
    NfcTag emptyFirst;
    emptyFirst.nfcAIdentifier = QByteArray();
    emptyFirst.nfcBApplicationData = hex("12345678");

    // Identifiers are read as signed 64-bit numbers with the highest byte first, hence the
    // negative result once bit 63 is set. Split literals such as "12\x01" "34" keep the digits
    // after them out of the hex escape, and texts holding NUL are given with their length because
    // a plain C string would end there.
    const std::vector<Case> cases = {
        {"text, language of 2 bytes, blanks around", withNdef({text(0x02, "en", " 12345 ")}), QStringLiteral("12345")},
        {"text, language of 5 bytes", withNdef({text(0x05, "de-DE", "778899")}), QStringLiteral("778899")},
        {"encoding bit ignored, bytes as Latin-1", withNdef({text(0x82, "de", "K\xFC" "1")}), QString::fromUtf8("K\xC3\xBC" "1")},
        {"only the first record counts", withNdef({record(1, "U", hex("0465")), text(0x02, "de", "999")}),
         QStringLiteral("77740828")},
        {"first record of another type", withNdef({record(1, "U", hex("046578616D706C65"))}), QStringLiteral("77740828")},
        {"media record named T is no text", withNdef({record(2, "T", hex("02656E31"))}), QStringLiteral("77740828")},
        {"payload of 2 bytes", withNdef({record(1, "T", hex("0131"))}), QStringLiteral("77740828")},
        {"text of blanks only", withNdef({text(0x02, "de", "   ")}), QStringLiteral("77740828")},
        {"language fills the payload", withNdef({text(0x03, "de", "x")}), QStringLiteral("77740828")},
        {"empty message", withNdef({}), QStringLiteral("77740828")},
        {"identifier of 4 bytes", withUid(hex("04A23B1C")), QStringLiteral("77740828")},
        {"identifier 12 34 56 78", withUid(hex("12345678")), QStringLiteral("305419896")},
        {"identifier of 7 bytes", withUid(hex("04112233445566")), QStringLiteral("1144738493519206")},
        {"identifier of 8 bytes, bit 63 set", withUid(hex("E004010012345678")), QStringLiteral("-2304716009489803656")},
        // Eight bytes fill the number: the leading bytes of a longer one
        // would be lost, and two cards read as one.
        {"identifier of 9 bytes", withUid(hex("FFE004010012345678")), std::nullopt, true},
        {"identifier ff x 9 (once -1)", withUid(hex("FFFFFFFFFFFFFFFFFF")), std::nullopt, true},
        {"identifier of 10 bytes", withUid(hex("04112233445566778899")), std::nullopt, true},
        {"another 10 bytes, the same last eight", withUid(hex("FF002233445566778899")), std::nullopt, true},
        {"text holding NUL", withNdef({text(0x02, "de", QByteArray("1234\0de8", 8))}), std::nullopt, true},
        {"text holding another control character", withNdef({text(0x02, "de", "12\x01" "34")}), std::nullopt, true},
        {"text with NUL at its end", withNdef({text(0x02, "de", QByteArray("1234\0", 5))}), std::nullopt, true},
        {"identifier 00 00 00 01", withUid(hex("00000001")), QStringLiteral("1")},
        {"empty identifier", withUid(QByteArray()), std::nullopt},
        {"NFC-B read by its application data", nfcB, QStringLiteral("305419896")},
        {"first present identifier empty", emptyFirst, std::nullopt},
        {"no identifier, no message", NfcTag{}, std::nullopt},
        {"no identifier, text", withNdef({text(0x02, "de", "42")}, std::nullopt), QStringLiteral("42")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal must be an exception; returning an empty optional would not pass for these
        // rows.
        if (c.unreadable)
            EXPECT_THROW(NfcCardService::extractCardNumber(c.tag), std::runtime_error);
        else
            EXPECT_EQ(NfcCardService::extractCardNumber(c.tag), c.expected);
    }
}

TEST(NfcCardNumberTest, ALongIdentifierIsRefusedInGerman)
{
    try {
        NfcCardService::extractCardNumber(withUid(hex("FFE004010012345678")));
        FAIL() << "an identifier of 9 bytes was read as a card number";
    } catch (const std::runtime_error &e) {
        // Compares the characters, so the wording has to stay exactly as it is, umlaut included.
        EXPECT_STREQ(e.what(), "Kennung länger als 8 Bytes");
    }
}

TEST(NfcCardNumberTest, LanguageCodeRunningPastThePayloadIsAReadingFailure)
{
    // The status 0x3F claims 63 language bytes where three bytes follow, and 0x04 claims four
    // where two follow. Unlike a code that exactly fills the payload, which falls back to the
    // identifier, this has to throw.
    EXPECT_THROW(NfcCardService::extractCardNumber(withNdef({text(0x3F, "de", "1")})), std::runtime_error);
    EXPECT_THROW(NfcCardService::extractCardNumber(withNdef({text(0x04, "de", "")})), std::runtime_error);
}

TEST(NfcCardNumberTest, NdefMessagesRoundTripAndBrokenOnesAreRefused)
{
    // The second payload of 300 bytes does not fit the one-byte length of a short record, so the
    // round trip covers the four-byte length as well.
    const std::vector<NdefRecord> records = {makeNdefTextRecord(QStringLiteral("12345"), "en"),
                                             record(1, "U", QByteArray(300, 'a'))};
    const auto parsed = parseNdefMessage(encodeNdefMessage(records));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].type, "T");
    // Status byte 02 for a language code of two bytes, then "en" as 65 6E, then the text.
    EXPECT_EQ(parsed[0].payload, hex("02656E") + "12345");
    EXPECT_EQ(parsed[1].payload.size(), 300);

    const QByteArray good = encodeNdefMessage({makeNdefTextRecord(QStringLiteral("1"))});
    EXPECT_THROW(parseNdefMessage(good.left(good.size() - 1)), std::runtime_error);  // cut short
    EXPECT_THROW(parseNdefMessage(good + good), std::runtime_error);                 // bytes after the end
    EXPECT_THROW(parseNdefMessage(hex("D1010154")), std::runtime_error);             // payload missing
    // Otherwise a complete record with a one-byte payload, so only the absent flag can be the
    // reason for refusing it.
    EXPECT_THROW(parseNdefMessage(hex("5101015458")), std::runtime_error);           // no message-begin flag
    // The four length bytes announce one byte of payload, but the data ends with the type "T".
    EXPECT_THROW(parseNdefMessage(hex("C1010000000154")), std::runtime_error);      // long payload length past the end
}
