// The scan over the reader layer's recording fake: every path of a scan,
// including those a real reader cannot be made to take on purpose.
#include "services/nfc_card_service.h"
#include "support/await.h"
#include "support/nfc_scan.h"
#include "support/recording_nfc_reader.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velquarin;
using velquarin::test::RecordingNfcReader;
using velquarin::test::waitUntil;

namespace {

using Scan = velquarin::test::NfcScan;

// The default identifier is a number as well: 0x04A23B1C is 77740828. A case that expects the
// text's number therefore also shows that the text wins over the identifier.
NfcTag textTag(const QString &text, const QByteArray &uid = QByteArray::fromHex("04A23B1C"))
{
    NfcTag tag;
    tag.ndefMessage = std::vector<NdefRecord>{makeNdefTextRecord(text, "en")};
    tag.nfcAIdentifier = uid;
    return tag;
}

}  // namespace

TEST(NfcCardServiceTest, AvailabilityFailureCountsAsNo)
{
    RecordingNfcReader reader;
    NfcCardService service(reader);
    EXPECT_TRUE(test::await(service.isAvailable()));
    reader.available = false;
    EXPECT_FALSE(test::await(service.isAvailable()));
    reader.available = true;
    // The reader is set available again first, so the false below can come from the throw alone.
    reader.availabilityThrows = true;
    EXPECT_FALSE(test::await(service.isAvailable()));
}

TEST(NfcCardServiceTest, WithoutNfcOrWhenReadingCannotStartTheCallerIsToldOnce)
{
    // No NFC is reported once by a plain false and once by a throw; the caller hears the same
    // single message. starts stays 0 because the scan gives up before starting the reader.
    for (const bool throws : {false, true}) {
        RecordingNfcReader reader;
        reader.available = false;
        reader.availabilityThrows = throws;
        NfcCardService service(reader);
        Scan scan(service);
        ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
        EXPECT_FALSE(*scan.outcome);
        EXPECT_EQ(scan.errors, QStringList{QStringLiteral("NFC ist auf diesem Gerät nicht verfügbar.")});
        EXPECT_EQ(reader.starts, 0);
    }
    RecordingNfcReader reader;
    // A new reader is available by default, so this scan passes the availability check and fails
    // at the start itself, with another message.
    reader.startFails = true;
    NfcCardService service(reader);
    Scan scan(service);
    ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
    EXPECT_FALSE(*scan.outcome);
    EXPECT_EQ(scan.errors, QStringList{QStringLiteral("NFC-Session konnte nicht gestartet werden.")});
}

TEST(NfcCardServiceTest, TagOutcomesStopTheReaderWithTheirPrompt)
{
    struct Case {
        const char *name;
        NfcTag tag;
        std::optional<QString> number;
        std::optional<QString> prompt;
        QString told;  // what the scan's caller is told: why a card cannot be read
    };
    // No NDEF message and an identifier that is present but empty: neither gives a number. The
    // reader shows a prompt, the caller gets no error.
    NfcTag noNumber;
    noNumber.nfcAIdentifier = QByteArray();
    NfcTag badLanguage = textTag(QStringLiteral("1"));
    // The low six bits of a text record's first byte are the length of the language code. 0x3F
    // claims 63 bytes, while the payload holds four: this byte, "en" and "1".
    badLanguage.ndefMessage->front().payload[0] = char(0x3F);
    NfcTag withNul = textTag(QStringLiteral("1"));
    // The explicit length 7 keeps the bytes after the NUL; without it QByteArray would stop at
    // "234".
    withNul.ndefMessage->front().payload.append(QByteArray("234\0de8", 7));
    NfcTag longIdentifier;
    longIdentifier.nfcAIdentifier = QByteArray::fromHex("04112233445566778899");
    // A case that leaves out told expects no error for the caller. The blank text of the second
    // case is trimmed to nothing, so the identifier gives the number.
    const std::vector<Case> cases = {
        {"text record", textTag(QStringLiteral(" 12345 ")), QStringLiteral("12345"), std::nullopt},
        {"identifier only", textTag(QStringLiteral(" ")), QStringLiteral("77740828"), std::nullopt},
        {"no number", noNumber, std::nullopt, QStringLiteral("Kartennummer konnte nicht gelesen werden.")},
        {"language past the payload", badLanguage, std::nullopt, QStringLiteral("Lesefehler"),
         QStringLiteral("Sprachcode länger als der Textdatensatz")},
        {"text holding NUL", withNul, std::nullopt, QStringLiteral("Lesefehler"),
         QStringLiteral("Textdatensatz mit Steuerzeichen")},
        {"identifier of 10 bytes", longIdentifier, std::nullopt, QStringLiteral("Lesefehler"),
         QStringLiteral("Kennung länger als 8 Bytes")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingNfcReader reader;
        NfcCardService service(reader);
        Scan scan(service);
        ASSERT_TRUE(waitUntil([&] { return reader.reading(); }));
        reader.present(c.tag);
        ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
        EXPECT_EQ(scan.number(), c.number);
        // ASSERT, because front() on an empty list is undefined. A good card stops the reader once
        // too, but without a prompt.
        ASSERT_EQ(reader.stops.size(), 1u);
        EXPECT_EQ(reader.stops.front(), c.prompt);
        // Joining checks count and text at once: no errors give an empty string, and a second
        // message would show after the separator.
        EXPECT_EQ(scan.errors.join(" | "), c.told);
    }
}

TEST(NfcCardServiceTest, ReaderErrorEndsInNothingWithoutTellingTheCaller)
{
    RecordingNfcReader reader;
    NfcCardService service(reader);
    Scan scan(service);
    ASSERT_TRUE(waitUntil([&] { return reader.reading(); }));
    // An error from the reader ends the scan without a stop call, unlike a presented tag, which
    // leads to exactly one.
    reader.fail(QStringLiteral("Card was removed."));
    ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
    EXPECT_FALSE(*scan.outcome);
    EXPECT_TRUE(scan.errors.isEmpty());
    EXPECT_TRUE(reader.stops.empty());
}

// A second scan takes the reader over; the first one must not wait for ever
// (its caller would keep its scan button disabled).
TEST(NfcCardServiceTest, SecondScanEndsTheWaitingOneWithNothing)
{
    RecordingNfcReader reader;
    NfcCardService service(reader);
    Scan first(service);
    // The first scan must have started the reader before the second begins, or there would be no
    // waiting scan to take over.
    ASSERT_TRUE(waitUntil([&] { return reader.starts == 1; }));
    Scan second(service);
    ASSERT_TRUE(waitUntil([&] { return first.finished() && reader.starts == 2; }));
    EXPECT_FALSE(*first.outcome);
    reader.present(textTag(QStringLiteral("4711")));
    ASSERT_TRUE(waitUntil([&] { return second.finished(); }));
    EXPECT_EQ(second.number(), QStringLiteral("4711"));
    EXPECT_TRUE(first.errors.isEmpty());
}
