// Scans over the real stack: pcscd with the vpcd driver, our virtual card
// connected to it, the PC/SC reader layer and the card service.
#include "services/nfc_card_service.h"
#include "support/await.h"
#include "support/nfc_scan.h"
#include "support/pcsc_daemon.h"
#include "virtual_nfc_card.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

using namespace velquarin;
using velquarin::sim::VirtualCardProfile;
using velquarin::sim::VirtualNfcCard;
using velquarin::test::PcscDaemon;
using velquarin::test::waitUntil;

namespace {

using Scan = velquarin::test::NfcScan;

class PcscNfcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcscDaemon &daemon = PcscDaemon::forThisProcess();
        ASSERT_TRUE(daemon.running()) << daemon.failure().toStdString();
        card = std::make_unique<VirtualNfcCard>(daemon.vpcdPort());
        reader = makePcscNfcReader();
        service = std::make_unique<NfcCardService>(*reader);
    }
    void TearDown() override
    {
        service.reset();
        reader.reset();
        if (card)
            remove();
        card.reset();
    }
    // Inserts the card and waits until pcscd powered it (the ATR was asked).
    void insert(const VirtualCardProfile &profile)
    {
        card->insert(profile);
        ASSERT_TRUE(waitUntil([&] { return card->isInserted(); }));
    }

    // Removes the card and waits until pcscd noticed, so that the next scan
    // does not meet the card that just left.
    void remove()
    {
        card->remove();
        ASSERT_TRUE(PcscDaemon::forThisProcess().waitForCard(false));
    }

    std::unique_ptr<VirtualNfcCard> card;
    std::unique_ptr<NfcReader> reader;
    std::unique_ptr<NfcCardService> service;
};

}  // namespace

TEST_F(PcscNfcTest, ReadsTheTextRecordOfAType4Tag)
{
    EXPECT_TRUE(test::await(service->isAvailable()));
    Scan scan(*service);
    insert(VirtualCardProfile::withText(QByteArray::fromHex("04A23B1C"), QStringLiteral(" 12345 "), "en"));
    ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
    EXPECT_EQ(scan.number(), QStringLiteral("12345"));
    EXPECT_TRUE(scan.errors.isEmpty());
}

TEST_F(PcscNfcTest, CardsWithoutTextAreReadByTheirIdentifier)
{
    // A long text needs several reads (the tag answers at most 59 bytes each).
    const QString longText = QStringLiteral("9").repeated(150);
    struct Case {
        const char *name;
        VirtualCardProfile profile;
        QString number;
    };
    VirtualCardProfile plain;
    plain.identifier = QByteArray::fromHex("E004010012345678");
    plain.type4 = false;
    VirtualCardProfile emptyNdef;
    emptyNdef.identifier = QByteArray::fromHex("12345678");
    const std::vector<Case> cases = {
        {"not a Type 4 tag, bit 63 set", plain, QStringLiteral("-2304716009489803656")},
        {"Type 4 tag with an empty NDEF file", emptyNdef, QStringLiteral("305419896")},
        {"long text record", VirtualCardProfile::withText(QByteArray::fromHex("04A23B1C"), longText), longText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The card lies on the reader before the scan starts.
        insert(c.profile);
        Scan scan(*service);
        ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
        EXPECT_EQ(scan.number(), c.number);
        remove();
    }
}

// A card whose number cannot be taken tells the one who scanned why, once,
// and reads as nothing; the reader reads the next card as usual.
TEST_F(PcscNfcTest, AnIdentifierLongerThanTheNumberHoldsIsToldToTheScan)
{
    VirtualCardProfile tenBytes;
    tenBytes.identifier = QByteArray::fromHex("04A23B1C5D6E7F801122");
    tenBytes.type4 = false;
    Scan scan(*service);
    insert(tenBytes);
    ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
    EXPECT_FALSE(*scan.outcome);
    EXPECT_EQ(scan.errors.join(" | ").toStdString(), "Kennung länger als 8 Bytes");
    remove();

    Scan next(*service);
    insert(VirtualCardProfile::withText(QByteArray::fromHex("04A23B1C"), QStringLiteral("4711")));
    ASSERT_TRUE(waitUntil([&] { return next.finished(); }));
    EXPECT_EQ(next.number(), QStringLiteral("4711"));
    EXPECT_TRUE(next.errors.isEmpty());
}

TEST_F(PcscNfcTest, WithoutACardTheScanWaitsUntilOneComes)
{
    Scan scan(*service);
    // Nothing completes while the field stays empty: no time limit, no error.
    QTest::qWait(1500);
    EXPECT_FALSE(scan.finished());
    EXPECT_TRUE(scan.errors.isEmpty());
    insert(VirtualCardProfile::withText(QByteArray::fromHex("04A23B1C"), QStringLiteral("4711")));
    ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
    EXPECT_EQ(scan.number(), QStringLiteral("4711"));
}

TEST_F(PcscNfcTest, CardRemovedMidReadGivesNothingNeverTheIdentifier)
{
    // Each leaving point: after the identifier, inside the capability
    // container, inside the NDEF file. A half-read tag must not fall back to
    // its identifier: that would be another card number than its text.
    for (const int leaveAt : {1, 3, 5}) {
        SCOPED_TRACE(leaveAt);
        VirtualCardProfile profile =
            VirtualCardProfile::withText(QByteArray::fromHex("04A23B1C"), QStringLiteral("9").repeated(150));
        profile.leaveAtApdu = leaveAt;
        Scan scan(*service);
        insert(profile);
        ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
        EXPECT_FALSE(*scan.outcome);
        EXPECT_TRUE(scan.errors.isEmpty());
        EXPECT_FALSE(card->isInserted());
        remove();
    }
    // The reader reads the next card as usual.
    Scan next(*service);
    insert(VirtualCardProfile::withText(QByteArray::fromHex("04A23B1C"), QStringLiteral("12345")));
    ASSERT_TRUE(waitUntil([&] { return next.finished(); }));
    EXPECT_EQ(next.number(), QStringLiteral("12345"));
}

// Without pcscd, and with pcscd but no reader, the scan says NFC is not
// available. The PC/SC client binds to one daemon per process, so each case
// runs in a child process of this test program.
TEST(PcscNfcUnavailableTest, NoServiceOrNoReaderReportsNfcUnavailable)
{
    const QByteArray mode = qgetenv("VQ_PCSC_CHILD");
    if (!mode.isEmpty()) {
        if (mode == "no-reader") {
            PcscDaemon &daemon = PcscDaemon::forThisProcess(false);
            ASSERT_TRUE(daemon.running()) << daemon.failure().toStdString();
        }
        auto reader = makePcscNfcReader();
        NfcCardService service(*reader);
        Scan scan(service);
        ASSERT_TRUE(waitUntil([&] { return scan.finished(); }));
        EXPECT_FALSE(*scan.outcome);
        EXPECT_EQ(scan.errors, QStringList{QStringLiteral("NFC ist auf diesem Gerät nicht verfügbar.")});
        return;
    }
    for (const char *child : {"no-service", "no-reader"}) {
        SCOPED_TRACE(child);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VQ_PCSC_CHILD"), QString::fromLatin1(child));
        env.insert(QStringLiteral("PCSCLITE_CSOCK_NAME"), QStringLiteral("/nonexistent/vq-pcscd.comm"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=PcscNfcUnavailableTest.NoServiceOrNoReaderReportsNfcUnavailable")});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}
