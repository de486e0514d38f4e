// The bytes that reach the printer are the contract: golden tables.
#include "services/printing/cp858.h"
#include "services/printing/escpos_builder.h"
#include "services/printing/print_format.h"
#include "services/printing/print_layouts.h"
#include "services/printing/printer_service.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

// Pins the bytes produced by the code page encoder, the command builder, the logo preparation and
// the kitchen ticket layout, and the text of the price, date and rate helpers. The tests climb
// from single characters to single commands to a whole ticket, so a change in a lower layer also
// shows up in the ticket's bytes. A builder remembers the style it last wrote, so what a line
// emits depends on the calls before it, and cases that must not affect each other get a fresh
// builder. Expected bytes are written as spaced hex text; empty text stands for "nothing is
// written".
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TEST(Cp858, EncodesTheWholeCodePageAndNeverFails)
{
    // The bytes are code page 858, neither Latin-1 nor UTF-8: ü is 81 and ß is E1, so "Grüße"
    // takes five bytes. A replacement may be longer than its source, as with the ellipsis, which
    // becomes three full stops.
    const struct {
        QString text;
        const char *bytes;
    } cases[] = {
        {QStringLiteral("Grüße"), "47 72 81 E1 65"},
        {QStringLiteral("€ 5"), "D5 20 35"},
        {QStringLiteral("ÄÖÜäöüß"), "8E 99 9A 84 94 81 E1"},
        // é, ñ, ø and the no-break space have their own glyphs in code page 858.
        {QStringLiteral("Café"), "43 61 66 82"},
        {QStringLiteral("Jürgen"), "4A 81 72 67 65 6E"},
        {QStringLiteral("Añø\u00A0"), "41 A4 9B FF"},
        // Not in the code page: its nearest plain text, never a control byte
        // (more in Cp858.CharactersTheCodePageLacksPrintAsTheirNearest).
        {QStringLiteral("\u2026"), "2E 2E 2E"},
        {QStringLiteral("\u201C\u201D"), "22 22"},
        {QStringLiteral("\u0131"), "69"},  // dotless i: its code-page-850 slot holds the euro sign
        {QStringLiteral("Łukasz"), "4C 75 6B 61 73 7A"},
        // Nothing near it: one "?" per UTF-16 unit.
        {QString::fromUtf8("\xF0\x9F\x8D\x95"), "3F 3F"},  // pizza emoji, two code units
        {QStringLiteral("\u4E2D"), "3F"},
        {QStringLiteral("\u0085"), "3F"},
        {QStringLiteral("\u2500"), "C4"},  // box drawing is in the table too
        // Typographic marks print as the plain mark they stand for.
        {QStringLiteral("’•→"), "27 2E 3E"},
        // Control characters never reach the printer as commands (ESC p
        // would open the drawer, GS V cut the paper).
        {QStringLiteral("A\x1Bp") + QChar(0) + QChar(0x19) + u'B', "41 20 70 20 20 42"},
        {QStringLiteral("Ohne\nZwiebeln\t\x7F"), "4F 68 6E 65 20 5A 77 69 65 62 65 6C 6E 20 20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Both sides go through the same spaced upper-case hex, so a mismatch prints as readable
        // bytes instead of raw control characters.
        EXPECT_EQ(encodeCp858(c.text).toHex(' ').toUpper(), hex(c.bytes).toHex(' ').toUpper());
    }
}

TEST(Cp858, EveryLatin1CharacterRoundTrips)
{
    // The counter must be wider than a byte: an 8-bit one would wrap from FF to 0 and the loop
    // would never end.
    for (char16_t c = 0xA0; c <= 0xFF; ++c) {
        const QByteArray b = encodeCp858(QString(QChar(c)));
        ASSERT_EQ(b.size(), 1);
        // Tells a character that was lost to the "?" replacement from one that landed in the wrong
        // slot, which the next check catches.
        EXPECT_NE(b[0], '?') << int(c);
        // Plain char may be signed, which would turn bytes from 80 up into negative values; the
        // cast keeps them at 128 to 255.
        EXPECT_EQ(cp858ToUnicode(static_cast<unsigned char>(b[0])), QChar(c)) << int(c);
    }
    EXPECT_EQ(decodeCp858(hex("D5 84 E1")), QStringLiteral("€äß"));
}

TEST(EscPosBuilder, TextLineWritesPositionStyleKanjiCancelTextAndLineFeed)
{
    EscPosBuilder b;
    b.textLine(QStringLiteral("Jürgen"));
    // 1B 24 00 00 moves to the left edge and 1C 2E leaves Kanji mode, in which a high byte such as
    // 81 would be read as half of a two-byte character. No style bytes appear because the default
    // style equals the one a new builder assumes.
    EXPECT_EQ(b.bytes(), hex("1B 24 00 00 1C 2E 4A 81 72 67 65 6E 0A"));

    // Typographic marks the code page lacks print as their plain stand-in,
    // those it holds (´, ») as themselves, and the euro sign prints instead
    // of failing the job.
    EscPosBuilder t;
    t.textLine(QStringLiteral("’´»•€"));
    EXPECT_EQ(t.bytes(), hex("1B 24 00 00 1C 2E 27 EF AF 2E D5 0A"));
}

TEST(EscPosBuilder, OnlyChangedStyleAttributesAreWritten)
{
    const struct {
        const char *name;
        LineStyle first;
        LineStyle second;
        // Just the style part of the second line, which sits between the position command and the
        // Kanji cancel. Changes come in the order alignment, bold, size. The size byte holds width
        // minus one in its high half and height minus one in its low half, so 11 is double both
        // ways and 10 is double width alone.
        const char *secondStyleBytes;
    } cases[] = {
        {"centred then normal", LineStyle::centred(), LineStyle::normal(), "1B 61 30"},
        {"centred twice", LineStyle::centred(), LineStyle::centred(), ""},
        {"normal then bold", LineStyle::normal(), LineStyle::bolded(), "1B 45 01"},
        {"normal then bold large", LineStyle::normal(), LineStyle::boldLarge(), "1B 45 01 1D 21 11"},
        {"bold large then bold centred large", LineStyle::boldLarge(), LineStyle::boldCentredLarge(), "1B 61 31"},
        {"bold centred large then normal", LineStyle::boldCentredLarge(), LineStyle::normal(), "1B 61 30 1B 45 00 1D 21 00"},
        {"double width only", LineStyle::normal(), LineStyle{PrintAlign::Right, false, 1, 2}, "1B 61 32 1D 21 10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EscPosBuilder b;
        b.encodedLine("x", c.first);
        // Whatever follows this offset belongs to the second line, so the first line's own style
        // bytes stay out of the comparison.
        const qsizetype start = b.bytes().size();
        b.encodedLine("y", c.second);
        EXPECT_EQ(b.bytes().mid(start), hex("1B 24 00 00") + hex(c.secondStyleBytes) + hex("1C 2E 79 0A"));
    }
}

TEST(EscPosBuilder, RawJustificationDoesNotChangeTheRememberedStyle)
{
    EscPosBuilder b;
    // Raw bytes pass through without being interpreted, so code that centres this way cannot count
    // on the next normal line to move the text back to the left.
    b.raw({0x1B, 0x61, 0x01});
    b.encodedLine("A", LineStyle::normal());  // printer is centred, builder thinks left: nothing written
    EXPECT_EQ(b.bytes(), hex("1B 61 01 1B 24 00 00 1C 2E 41 0A"));
}

TEST(EscPosBuilder, FeedCutAndOpening)
{
    // The line count travels in one byte. 256 and -1 therefore write nothing at all, rather than
    // wrapping to 00 or FF.
    const struct {
        int lines;
        const char *bytes;
    } feeds[] = {{0, "1B 64 00"}, {1, "1B 64 01"}, {255, "1B 64 FF"}, {256, ""}, {-1, ""}};
    for (const auto &f : feeds) {
        EscPosBuilder b;
        b.feed(f.lines);
        EXPECT_EQ(b.bytes(), hex(f.bytes)) << f.lines;
    }
    EscPosBuilder b;
    b.reset();
    b.selectCodePage858();
    b.cut();
    // The cut brings its own five line feeds, because the cutter sits beyond the print head and
    // would otherwise slice through the last printed lines.
    EXPECT_EQ(b.bytes(), hex("1B 40 1B 74 13 0A 0A 0A 0A 0A 1D 56 30"));
}

TEST(EscPosBuilder, QrCodeCommands)
{
    EscPosBuilder b;
    ASSERT_TRUE(b.qrCode(QStringLiteral("Aé")));
    // The four 1D 28 6B blocks set the module size, set the error correction, store the data and
    // print it, in that order. The store length 05 counts three header bytes plus two data bytes.
    // The é goes out as Latin-1 E9, not as 82, its code page 858 byte.
    EXPECT_EQ(b.bytes(), hex("1B 61 31 1C 2E"
                             "1D 28 6B 03 00 31 43 03"
                             "1D 28 6B 03 00 31 45 33"
                             "1D 28 6B 05 00 31 50 30 41 E9"
                             "1D 28 6B 03 00 31 51 30"));

    EscPosBuilder longData;
    ASSERT_TRUE(longData.qrCode(QString(300, u'x')));
    const qsizetype store = longData.bytes().indexOf(hex("31 50 30"));
    // The length is low byte first: 300 characters plus 3 header bytes make 303, hex 012F, hence
    // 2F 01 just before the store header.
    EXPECT_EQ(longData.bytes().mid(store - 2, 2), hex("2F 01"));

    // Data the QR code cannot carry writes nothing, not even a style change.
    EscPosBuilder refused;
    // The euro sign has a byte in code page 858 but none in Latin-1, so text that prints well on a
    // line can still be refused here.
    EXPECT_FALSE(refused.qrCode(QStringLiteral("Summe 5 €")));
    EXPECT_TRUE(refused.bytes().isEmpty());
}

TEST(EscPosBuilder, RasterImageHeaderAndBits)
{
    QImage logo(200, 100, QImage::Format_Grayscale8);
    logo.fill(255);
    EscPosBuilder b;
    b.rasterImage(logo);
    // Width is counted in bytes and height in dots, both low byte first: 200 / 8 = 25 is 19 00,
    // and 100 rows is 64 00.
    EXPECT_EQ(b.bytes().left(13), hex("1B 61 31 1C 2E 1D 76 30 00 19 00 64 00"));
    EXPECT_EQ(b.bytes().size(), 13 + 25 * 100);

    // Grey below 128 prints; the leftmost pixel is the high bit; a partial
    // byte is filled with white.
    QImage small(10, 1, QImage::Format_Grayscale8);
    small.fill(255);
    small.scanLine(0)[0] = 0;
    small.scanLine(0)[1] = 127;
    small.scanLine(0)[2] = 128;
    small.scanLine(0)[9] = 10;
    EscPosBuilder s;
    s.rasterImage(small);
    // Ten pixels need two bytes per row. Pixels 0 and 1 set the top two bits, giving C0; pixel 2,
    // at exactly 128, stays white; pixel 9 is the second bit of the second byte, giving 40. The
    // five skipped bytes are the centring and the Kanji cancel.
    EXPECT_EQ(s.bytes().mid(5), hex("1D 76 30 00 02 00 01 00 C0 40"));
}

TEST(ReceiptLogo, WideImagesShrinkTo384AndColourAloneDecides)
{
    // The height follows the width: 500 * 384 / 1000 = 192. These images are never filled, which
    // is fine as long as nothing but their size is checked.
    EXPECT_EQ(prepareLogoImage(QImage(1000, 500, QImage::Format_RGB32)).size(), QSize(384, 192));
    EXPECT_EQ(prepareLogoImage(QImage(200, 100, QImage::Format_RGB32)).size(), QSize(200, 100));
    EXPECT_EQ(prepareLogoImage(QImage(100, 30, QImage::Format_RGB32)).size(), QSize(100, 30));  // never enlarged

    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 0, 0));          // transparent, stored black
    argb.setPixel(1, 0, qRgba(255, 255, 255, 255));  // white
    const QImage grey = prepareLogoImage(argb);
    EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
    // Transparency does not count as white: the pixel is judged by its stored black and prints.
    EXPECT_LT(grey.constScanLine(0)[0], 128);
    EXPECT_GE(grey.constScanLine(0)[1], 128);

    // Weighted grey: pure green (0.587 * 255 = 150) does not print, pure red (76) does.
    QImage colours(2, 1, QImage::Format_RGB32);
    colours.setPixel(0, 0, qRgb(0, 255, 0));
    colours.setPixel(1, 0, qRgb(255, 0, 0));
    const QImage g = printerGreyscale(colours);
    EXPECT_EQ(g.constScanLine(0)[0], 150);
    EXPECT_EQ(g.constScanLine(0)[1], 76);
}

TEST(PrintFormat, PricesDatesTimesAndRates)
{
    const struct {
        double value;
        const char *text;
    } prices[] = {{0, "0,00"}, {3.5, "3,50"}, {-12, "-12,00"}, {1234.5, "1234,50"}, {2.675, "2,68"}, {-0.001, "0,00"}};
    // 2.675 is held in binary as slightly less than that, yet must round up to 2,68. A value that
    // rounds to zero loses its minus sign, and thousands get no separator.
    for (const auto &p : prices)
        EXPECT_EQ(formatPrintPrice(p.value), QString::fromUtf8(p.text)) << p.value;
    EXPECT_EQ(formatPrintEuro(12.5), QStringLiteral("€ 12,50"));

    EXPECT_EQ(formatPrintDate(QDateTime(QDate(2027, 1, 1), QTime(0, 7))), QStringLiteral("01.01.2027"));
    EXPECT_EQ(formatPrintTime(QDateTime(QDate(2027, 1, 1), QTime(0, 7))), QStringLiteral("00:07"));
    EXPECT_EQ(formatPrintDate(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), QStringLiteral("05.03.2026"));
    EXPECT_EQ(formatPrintTime(QDateTime(QDate(2026, 3, 5), QTime(21, 45))), QStringLiteral("21:45"));

    // A whole rate prints without decimals, any fraction with two.
    EXPECT_EQ(formatTaxRateLabel(20), QStringLiteral("20"));
    EXPECT_EQ(formatTaxRateLabel(5.5), QStringLiteral("5,50"));
    EXPECT_EQ(padRight(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
    EXPECT_EQ(padLeft(QStringLiteral("abcdef"), 4), QStringLiteral("abcdef"));  // never shortened
}

TEST(KitchenTicketBytes, SmallTicketByteForByte)
{
    KitchenTicket t;
    t.items = {ReceiptItem{QStringLiteral("Schnitzel"), 2, 0, 0, QStringLiteral("ohne Salz"),
                           QList<ReceiptSide>{{QStringLiteral("Pommes"), 3.5}}}};
    t.staffName = QStringLiteral("Jürgen");
    t.tableName = QStringLiteral("7");
    t.time = QDateTime(QDate(2026, 1, 9), QTime(7, 5));
    // Only the word STORNO reaches the paper for this title; the stars and KÜCHE do not appear in
    // the expected bytes.
    t.title = QStringLiteral("*** STORNO KÜCHE ***");
    // 48 characters is the full line of the wide profile, so this must change together with the
    // profile used below.
    const QByteArray rule48 = QByteArray(48, '-');

    QByteArray expected = hex("1B 40 1B 74 13");
    expected += hex("1B 24 00 00 1B 45 01 1C 2E") + "STORNO\n";
    // Bold is still on from the headline, so this line adds only the double size; the staff line
    // then has to switch both off.
    expected += hex("1B 24 00 00 1D 21 11 1C 2E") + "Tisch: 7\n";
    // The name is given as code page bytes because a literal ü in this source would be two UTF-8
    // bytes. The call to prepend binds before the plus signs, so the label lands directly in front
    // of the name.
    expected += hex("1B 24 00 00 1B 45 00 1D 21 00 1C 2E") + hex("4A 81 72 67 65 6E") .prepend("Mitarbeiter: ") + "\n";
    expected += hex("1B 24 00 00 1C 2E") + "09.01.2026 07:05\n";
    expected += hex("1B 24 00 00 1C 2E") + rule48 + "\n";
    expected += hex("1B 64 01");
    expected += hex("1B 24 00 00 1B 45 01 1C 2E") + "2x Schnitzel\n";
    expected += hex("1B 24 00 00 1B 45 00 1C 2E") + "  > ohne Salz\n";  // the note arrow's stand-in
    // The side costs 3.5 in the data, but the ticket carries no prices.
    expected += hex("1B 24 00 00 1C 2E") + "  + Pommes\n";
    expected += hex("1B 64 01");
    expected += hex("1B 24 00 00 1C 2E") + rule48 + "\n";
    // Three lines of feed come from the layout, the five line feeds after them from the cut
    // itself.
    expected += hex("1B 64 03 0A 0A 0A 0A 0A 1D 56 30");
    EXPECT_EQ(buildKitchenTicket(PrinterProfile::wide(), t).toHex(' '), expected.toHex(' '));
}

}  // namespace
