/*
 * Drives the label-printing screen state against the in-process server and checks which code it
 * offers, what reaches the printer and which toast the user sees. The fixture adds articles with
 * missing, blank and short codes after the sign-in, and a test that needs a printer installs a
 * recording one before opening the screen. The usual path is then lookup, choice of code source,
 * print, and a comparison of the recorded calls or toasts. The last test sends its lookups through
 * the relay to make their answers arrive in the wrong order.
 */
#include "warehouse_fixture.h"

#include "services/printing/printer_provider.h"
#include "support/fake_printers.h"
#include "warehouse/presentation/label_print_screen_state.h"

namespace velquarin {
namespace {

using Screen = LabelPrintScreenState;
using test::await;
using test::waitUntil;
using namespace std::chrono_literals;

class LabelPrintTest : public test::WarehouseScreenTest<Screen> {
protected:
    void SetUp() override
    {
        // patchArticle() writes to the server's database, so the base set-up, which prepares the
        // server and signs in, has to run first.
        WarehouseScreenTest::SetUp();
        patchArticle("/warehouse/20", {{"name", "Nur Nummer"}, {"articleNumber", "N-20"}, {"branch", "/branch/1"}});
        patchArticle("/warehouse/21", {{"name", "Ganz ohne"}, {"branch", "/branch/1"}});
        // Both codes are present but not clean: the barcode is three spaces and the number has a
        // space at each end.
        patchArticle("/warehouse/22", {{"name", "Leerzeichen"}, {"barcode", "   "}, {"articleNumber", " N-22 "},
                                       {"branch", "/branch/1"}});
        // Eight digits with a valid EAN-8 check digit: 3·(9+3+5+7) + 6+8+0 = 86, and 4 more makes
        // 90.
        patchArticle("/warehouse/23", {{"name", "Kurz"}, {"barcode", "96385074"}, {"branch", "/branch/1"},
                                       {"isSellableViaPos", true}, {"sellPrice", 2.5}});
    }

    // Replaces the built-in printer layer before the screen first uses it.
    test::RecordingBuiltInPrinter &recordingPrinter(bool available)
    {
        auto printer = std::make_unique<test::RecordingBuiltInPrinter>();
        printer->available = available;
        // Taken before the move, because the context owns the printer afterwards; the reference
        // holds as long as that printer stays installed.
        auto &ref = *printer;
        context().printers().setBuiltInPrinter(std::move(printer));
        return ref;
    }

    // A failed ASSERT in here leaves this helper but not the calling test, which carries on with
    // its next line.
    void select(Screen &s, const QString &text)
    {
        await(s.lookupArticle(text));
        ASSERT_TRUE(s.hasArticle()) << text.toStdString();
    }
};

TEST(LabelPriceTextTest, TwoDecimalsWithACommaNoneForZero)
{
    EXPECT_EQ(Screen::priceText(12), "€ 12,00");
    EXPECT_EQ(Screen::priceText(2.5), "€ 2,50");
    EXPECT_EQ(Screen::priceText(0), std::nullopt);
    EXPECT_EQ(Screen::priceText(-1), std::nullopt);
}

// Which codes an article has decides the segments, the starting source and
// what printing says without a code.
TEST_F(LabelPrintTest, SegmentsAndCodeSource)
{
    struct Case {
        QString search;
        bool ean, number;
        QString source;
        QString eanLine;
        QString warning;  // when printing with the starting source; empty: it prints
    };
    // The last row shows that two checks differ: three spaces are enough to enable the EAN segment
    // and make it the starting source, yet printing treats them as no EAN at all.
    const std::vector<Case> cases{
        {"Mineralwasser", true, true, "barcode", "EAN: 9001234000017", ""},
        {"Nur Nummer", false, true, "articleNumber", "EAN: —", ""},
        {"Ganz ohne", false, false, "articleNumber", "EAN: —", "warning: Dieser Artikel hat keine Artikelnummer."},
        {"Leerzeichen", true, true, "barcode", "EAN:    ", "warning: Dieser Artikel hat keine EAN-Nummer."},
    };
    auto &printer = recordingPrinter(true);
    auto &s = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        // value(0) below reads the oldest toast, so those of the previous case must be gone.
        toasts.clear();
        select(s, c.search);
        EXPECT_EQ(s.eanSourceEnabled(), c.ean);
        EXPECT_EQ(s.numberSourceEnabled(), c.number);
        EXPECT_EQ(s.codeSource(), c.source);
        EXPECT_EQ(s.eanLine(), c.eanLine);
        printer.calls.clear();
        await(s.printLabels());
        EXPECT_EQ(toastTexts().value(0), c.warning.isEmpty() ? "success: Etikett gedruckt." : c.warning);
        EXPECT_EQ(printer.calls.isEmpty(), !c.warning.isEmpty());
    }
    // The spaces-only barcode: the number prints, trimmed.
    s.setCodeSource("articleNumber");
    printer.calls.clear();
    await(s.printLabels());
    EXPECT_TRUE(printer.calls.contains("barcode|CODE128|N-22"));
}

TEST_F(LabelPrintTest, CopiesStayBetweenOneAndTwentyAndSurviveALookup)
{
    auto &printer = recordingPrinter(true);
    auto &s = open();
    select(s, "9001234000017");
    // Stepping down must not go below 1. The 25 steps up that follow would reach 26, but the count
    // stops at 20.
    s.changeCopies(-1);
    EXPECT_EQ(s.copies(), 1);
    for (int i = 0; i < 25; ++i)
        s.changeCopies(1);
    EXPECT_EQ(s.copies(), 20);
    select(s, "Kurz");
    EXPECT_EQ(s.copies(), 20);
    await(s.printLabels());
    EXPECT_EQ(printer.calls.count("barcode|EAN8|96385074"), 20);
}

// What one label puts on paper, by the code's form.
TEST_F(LabelPrintTest, NamePriceAndBarcodeBySymbology)
{
    auto &printer = recordingPrinter(true);
    auto &s = open();
    // The calls are compared in order and in full. Thirteen digits print as EAN13, eight as EAN8,
    // and an article number as CODE128; the flour has no price line between its name and the feed.
    const std::vector<std::tuple<QString, QString, QStringList>> cases{
        {"9001234000017", "barcode",
         {"text|24|C|1|Mineralwasser 0,5 l Flasche", "text|22|C|0|€ 2,50", "feed|1", "barcode|EAN13|9001234000017",
          "feed|3"}},
        {"9001234000017", "articleNumber",
         {"text|24|C|1|Mineralwasser 0,5 l Flasche", "text|22|C|0|€ 2,50", "feed|1", "barcode|CODE128|W-1001",
          "feed|3"}},
        {"Mehl", "barcode", {"text|24|C|1|Mehl glatt 1 kg", "feed|1", "barcode|EAN13|9001234000048", "feed|3"}},
        {"Kurz", "barcode", {"text|24|C|1|Kurz", "text|22|C|0|€ 2,50", "feed|1", "barcode|EAN8|96385074", "feed|3"}},
    };
    for (const auto &[search, source, calls] : cases) {
        SCOPED_TRACE(search.toStdString());
        select(s, search);
        // This must follow the lookup, which picks a starting source of its own for the new
        // article.
        s.setCodeSource(source);
        printer.calls.clear();
        await(s.printLabels());
        EXPECT_EQ(printer.calls, calls);
        EXPECT_TRUE(s.hasArticle());  // more labels of it can follow
        EXPECT_FALSE(s.printing());
    }
}

// The layer of this platform: no built-in printer.
TEST_F(LabelPrintTest, WithoutTheBuiltInPrinterNothingPrints)
{
    auto &s = open();
    select(s, "9001234000017");
    await(s.printLabels());
    EXPECT_EQ(toastTexts(), QStringList{"error: Kein Sunmi-Bondrucker verfügbar."});
    EXPECT_FALSE(s.printing());
}

TEST_F(LabelPrintTest, UnavailablePrinterIsNotAskedToPrint)
{
    // Here a printer layer exists but reports itself unavailable. The user sees the same toast as
    // with no layer, and the empty log shows that no print call was tried.
    auto &printer = recordingPrinter(false);
    auto &s = open();
    select(s, "9001234000017");
    await(s.printLabels());
    EXPECT_EQ(toastTexts(), QStringList{"error: Kein Sunmi-Bondrucker verfügbar."});
    EXPECT_TRUE(printer.calls.isEmpty());
}

TEST_F(LabelPrintTest, NothingFoundAndOverlappingLookups)
{
    auto &s = open();
    await(s.lookupArticle("gibt es nicht"));
    EXPECT_EQ(toastTexts(), QStringList{"warning: Kein Artikel zu diesem Code gefunden."});
    // The first relay() call also points the till at the relay, so it has to precede both scans.
    // The lookup above went straight to the server, which is why delivered() ends at 2 and not 3.
    relay().holdNextAnswer("barcode=9001234000017");  // until the later lookup has been answered
    s.applyScannedCode("9001234000017");
    s.applyScannedCode("9001234000048");
    // The second article must be on screen while the first answer is still held; releasing it
    // sooner could let the answers arrive in scan order.
    ASSERT_TRUE(waitUntil([&] { return relay().held() == 1 && s.hasArticle() && !s.lookupRunning(); }));
    relay().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return relay().delivered() == 2; }));
    test::spin(300ms);  // shows that the earlier lookup's late answer changes nothing
    ASSERT_TRUE(s.hasArticle());
    EXPECT_EQ(s.article()->id, "/warehouse/4");
    EXPECT_FALSE(s.lookupRunning());
}

}  // namespace
}  // namespace velquarin
