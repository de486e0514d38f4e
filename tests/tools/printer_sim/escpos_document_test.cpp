/*
 * Builds ESC/POS byte streams, mostly with the printing service's EscPosBuilder, reads them back
 * with parseEscPos and checks the document, its text and its picture. sample() supplies the job
 * that is parsed both whole and one byte at a time. The other jobs carry what a reader can trip
 * over: unknown or cut-off commands, image data that looks like a command, and sizes far beyond
 * real paper.
 */
#include "escpos_document.h"
#include "escpos_render.h"

#include "services/printing/escpos_builder.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velquarin;
using namespace velquarin::sim;

namespace {

QByteArray sample()
{
    EscPosBuilder b;
    b.reset();
    b.selectCodePage858();
    b.textLine(QStringLiteral("Grüße"), LineStyle::boldCentredLarge());
    b.textLine(QStringLiteral("links"));
    b.textLine(QStringLiteral("rechts €"), LineStyle{PrintAlign::Right, true, 1, 1});
    b.feed(2);
    b.qrCode(QStringLiteral("sig"));
    QImage img(16, 2, QImage::Format_Grayscale8);
    img.fill(0);
    b.rasterImage(img);
    b.raw({0x10, 0x04, 0x01});
    b.cut();
    return b.bytes();
}

TEST(EscPosDocument, ReadsStylesTextAndPlaceholders)
{
    const EscPosDocument doc = parseEscPos(sample());
    // 19 is 0x13, the argument of ESC t that selectCodePage858() writes.
    EXPECT_EQ(doc.codePage, 19);
    // The query is kept apart from the blocks and leaves no line in the text.
    EXPECT_EQ(doc.statusQueries, QList<int>{1});
    EXPECT_TRUE(doc.warnings.isEmpty()) << doc.warnings.join(u';').toStdString();

    const auto lines = doc.textLines();
    ASSERT_EQ(lines.size(), 3 + 2 + 5);  // text, fed lines, the line feeds before the cut
    EXPECT_EQ(lines[0].plainText(), QStringLiteral("Grüße"));
    EXPECT_EQ(lines[0].align, PrintAlign::Center);
    EXPECT_TRUE(lines[0].isBold());
    EXPECT_EQ(lines[0].maxWidth(), 2);
    EXPECT_EQ(lines[1].plainText(), QStringLiteral("links"));
    EXPECT_FALSE(lines[1].isBold());
    EXPECT_EQ(lines[2].align, PrintAlign::Right);
    EXPECT_TRUE(lines[3].spans.isEmpty());  // the two fed lines

    // The two columns before the bar hold B for bold and the width factor when above 1. Centring
    // counts printed columns: five double-width letters fill 10 of the 20, so 5 spaces lead.
    const QString text = renderText(doc, 20);
    const QStringList expected{
        QStringLiteral("B2|     Grüße"),
        QStringLiteral("  |links"),
        QStringLiteral("B |            rechts €"),
        QStringLiteral("  |"),
        QStringLiteral("  |"),
        QStringLiteral("  |   [QR-Code: sig]"),
        QStringLiteral("  |    [Bild 16x2]"),
        QStringLiteral("  |"),
        QStringLiteral("  |"),
        QStringLiteral("  |"),
        QStringLiteral("  |"),
        QStringLiteral("  |"),
        QStringLiteral("  |~~~~~~~~~~~~~~~~~~~~ [Schnitt]"),
    };
    EXPECT_EQ(text, expected.join(u'\n') + u'\n');

    const QImage png = renderPng(doc, 20);
    // 12 dots for each of the 20 columns plus 24 dots beyond them: 264.
    EXPECT_EQ(png.width(), 20 * 12 + 24);
    EXPECT_GT(png.height(), 5 * 24);
}

TEST(EscPosDocument, WrapsLongLinesAndReportsWhatItCannotRead)
{
    EscPosBuilder b;
    b.textLine(QString(10, u'x') + QString(4, u'y'));
    b.raw({0x1B, 0x99});  // unknown
    // The header ends after the low byte of the height, so even the size of the image is unknown.
    b.raw({0x1D, 0x76, 0x30, 0x00, 0x10, 0x00, 0xFF});  // raster cut short
    const EscPosDocument doc = parseEscPos(b.bytes());
    EXPECT_EQ(renderText(doc, 12).split(u'\n').mid(0, 2),
              (QStringList{QStringLiteral("  |xxxxxxxxxxyy"), QStringLiteral("  |yy")}));
    ASSERT_EQ(doc.warnings.size(), 3);
    EXPECT_TRUE(doc.warnings[0].contains(QStringLiteral("1B 99")));
    EXPECT_TRUE(doc.warnings[1].contains(QStringLiteral("unvollständiger Befehl")));
    // Unlike sample(), this job never selects code page 858.
    EXPECT_TRUE(doc.warnings[2].contains(QStringLiteral("Codepage 858")));
}

TEST(EscPosDocument, StatusQueryBytesInsideImageDataAreData)
{
    EscPosBuilder b;
    QImage img(16, 1, QImage::Format_Grayscale8);
    img.fill(255);
    // Row bits 0x10 0x04: the pattern of DLE EOT.
    img.scanLine(0)[3] = 0;
    // The high bit is the leftmost dot: pixel 3 gives 0x80 >> 3 = 0x10, and pixel 13, the sixth
    // dot of the second byte, gives 0x80 >> 5 = 0x04.
    img.scanLine(0)[13] = 0;
    b.rasterImage(img);
    // Stops here if the builder packs the dots otherwise; the check after it would then pass
    // without testing anything.
    ASSERT_TRUE(b.bytes().endsWith(QByteArray::fromHex("1004")));
    EXPECT_TRUE(parseEscPos(b.bytes()).statusQueries.isEmpty());
}

// The simulator reads a job as it arrives: byte by byte gives the same
// document as the whole job, and a status query is seen as soon as its last
// byte is there.
TEST(EscPosDocument, ReadingAsTheBytesArriveGivesTheSameDocument)
{
    const QByteArray bytes = sample();
    EscPosStream stream;
    // Counts the bytes up to and including the query's last one; a query starting at index 100
    // gives 103, reached when i is 102.
    const qsizetype queryEnd = bytes.indexOf(QByteArray::fromHex("100401")) + 3;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        stream.feed(bytes.mid(i, 1));
        EXPECT_EQ(stream.statusQueries().size(), i + 1 >= queryEnd ? 1 : 0) << "after byte " << i;
    }
    const EscPosDocument doc = stream.finish();
    EXPECT_EQ(renderText(doc), renderText(parseEscPos(bytes)));
    EXPECT_TRUE(doc.warnings.isEmpty());
}

// A few bytes must not expand into gigabytes of paper: such a job is refused
// as a whole, nothing of it rendered.
TEST(EscPosDocument, JobsThatExpandBeyondAnyPaperAreRefused)
{
    const QByteArray zeroWidthImage = QByteArray::fromHex("1d763000" "0000" "ffff");  // 0 x 65535 from no data
    // Three bytes ask for 255 lines; 400000 of them, 1.2 MB, would be 102 million lines.
    const QByteArray feed255 = QByteArray::fromHex("1b64ff");
    const QByteArray wideImageHeader = QByteArray::fromHex("1d763000" "0101" "0100");  // 257 bytes = 2056 dots wide
    const QByteArray tallImageHeader = QByteArray::fromHex("1d763000" "0100" "ffff");  // 8 x 65535
    struct Case {
        const char *name;
        QByteArray job;
        const char *reason;
    } cases[] = {
        {"zero-width image, 8 KB of it", zeroWidthImage.repeated(1000), "ohne Breite oder Höhe"},
        {"ESC d 255, 1.2 MB of it", feed255.repeated(400000), "Punktzeilen Papier"},
        {"image wider than any paper", wideImageHeader, "breiter als"},
        {"image taller than any paper, data never sent", tallImageHeader, "Punktzeilen Papier"},
    };
    for (const Case &c : cases) {
        // The text on both sides must go too: blocks stays empty although Kopf was readable by
        // itself.
        const EscPosDocument doc = parseEscPos(QByteArray("Kopf\n") + c.job + QByteArray("Fuss\n"));
        EXPECT_TRUE(doc.unreadable.contains(QString::fromUtf8(c.reason))) << c.name << ": " << doc.unreadable.toStdString();
        EXPECT_TRUE(doc.blocks.isEmpty()) << c.name;
        EXPECT_LT(renderPng(doc).height(), 100) << c.name;
        EXPECT_TRUE(renderText(doc).contains(QStringLiteral("! Druckauftrag nicht lesbar"))) << c.name;
    }
    // What a real job does stays readable: one full feed of 255 lines.
    const EscPosDocument fed = parseEscPos(feed255);
    EXPECT_TRUE(fed.unreadable.isEmpty());
    EXPECT_EQ(fed.textLines().size(), 255);
}

}  // namespace
