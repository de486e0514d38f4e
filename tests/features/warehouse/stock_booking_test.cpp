/*
 * Exercises the stock-booking screen state end to end: a code is looked up, a mode and a quantity
 * are set, and the booking is posted to the in-process server. The tests then compare the toast,
 * what is left on the screen, the request bodies and the stored stock. A successful booking clears
 * code, quantity and article but keeps the mode, while a refused one keeps them all for another
 * try. Slow or lost answers come from the relay, and refusals are injected at the server.
 */
#include "warehouse_fixture.h"

#include "warehouse/presentation/stock_booking_screen_state.h"
#include "warehouse/presentation/warehouse_hub_screen_state.h"

#include <QSignalSpy>

namespace velquarin {
namespace {

using Screen = StockBookingScreenState;
using test::await;
using test::waitUntil;

class StockBookingTest : public test::WarehouseScreenTest<Screen> {
protected:
    // Looks `code` up and waits for the article.
    void select(Screen &s, const QString &code)
    {
        // lookupArticle() takes the code as an argument, so the field is filled separately; this
        // lets a test see whether a booking clears or keeps it.
        s.setCodeText(code);
        await(s.lookupArticle(code));
        ASSERT_TRUE(s.hasArticle()) << code.toStdString();
    }
};

TEST(StockQuantityFormatTest, WholeNumbersWithoutDecimalsOthersWithTwo)
{
    // 0.125 is exact in binary and lies halfway between two results; it must go up to 0.13, where
    // rounding half to even would give 0.12. The decimal sign is a point here, although typed
    // quantities may use a comma.
    for (const auto &[value, text] : std::vector<std::pair<double, QString>>{
             {12, "12"}, {0, "0"}, {3.5, "3.50"}, {5.25, "5.25"}, {0.125, "0.13"}, {1500, "1500"}})
        EXPECT_EQ(Screen::formatQuantity(value), text) << value;
}

TEST_F(StockBookingTest, HubTilesPushTheirPages)
{
    // The fixture's open() builds the booking screen, so the hub is created and attached by hand.
    auto hub = std::make_unique<WarehouseHubScreenState>();
    hub->setBranchId("1");
    hub->attach(*m_scope);
    // The hub's own route is put in place first, so that pop() has somewhere to return to.
    m_scope->router().go("/warehouse/1");
    for (const QString page : {"stock", "label", "create", "edit-picker"}) {
        hub->open(page);
        EXPECT_EQ(m_scope->router().location(), "/warehouse/1/" + page);
        m_scope->router().pop();
        EXPECT_EQ(m_scope->router().location(), "/warehouse/1");
    }
    // An unknown page name must leave the location as it was.
    hub->open("nirgendwo");
    EXPECT_EQ(m_scope->router().location(), "/warehouse/1");
}

// Oil has 12 Stk. What the field holds decides what is sent, or that nothing is.
TEST_F(StockBookingTest, QuantityTextDecidesWhatIsBooked)
{
    struct Case {
        QString mode;
        QString text;
        std::optional<double> sent;
        QString toast;
    };
    // A comma counts as the decimal sign and outer spaces are ignored, so "1,5" gives 12 + 1.5 =
    // 13.50. In set mode 0 is a valid quantity that replaces the 12, whereas an empty field is
    // refused and not read as 0.
    const std::vector<Case> cases{
        {"receive", "1,5", 1.5, "success: Kürbiskernöl 250 ml: 12 → 13.50 Stk"},
        {"receive", " 2 ", 2, "success: Kürbiskernöl 250 ml: 12 → 14 Stk"},
        {"receive", "1.2.3", std::nullopt, "warning: Bitte eine gültige Stückzahl eingeben."},
        {"set", "", std::nullopt, "warning: Bitte eine gültige Stückzahl eingeben."},
        {"set", "0", 0, "success: Kürbiskernöl 250 ml: 12 → 0 Stk"},
    };
    auto &s = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Puts the stock back to 12, because the cases that book change it and the expected toasts
        // all start from 12.
        await(context().warehouseLookupService().bookStock("set", "/warehouse/2", 12));
        // Drops the requests made so far, so that the count below covers just the screen's own
        // booking.
        server().clearReceived();
        toasts.clear();
        select(s, "9001234000024");
        s.setMode(c.mode);
        s.setQuantityText(c.text);
        await(s.bookQuantity());
        ASSERT_EQ(toastTexts().size(), 1);
        EXPECT_EQ(toastTexts().last(), c.toast);
        const auto sent = bodies("POST", "/api/pos/warehouse-stock");
        // A refused text stays in the field with the article still selected, so the user can
        // correct it without scanning again.
        if (!c.sent) {
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_TRUE(s.hasArticle());
            EXPECT_EQ(s.quantityText(), c.text);
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].value("quantity").toDouble(), *c.sent);
        EXPECT_EQ(sent[0].value("mode").toString(), c.mode);
        EXPECT_EQ(sent[0].value("warehouseId").toString(), "/warehouse/2");
        // Ready for the next scan; the mode stays.
        EXPECT_FALSE(s.hasArticle());
        EXPECT_EQ(s.codeText(), "");
        EXPECT_EQ(s.quantityText(), "");
        EXPECT_EQ(s.mode(), c.mode);
    }
}

TEST_F(StockBookingTest, GoodsReceiptToastAndFocusForTheNextScan)
{
    auto &s = open();
    // The stock is set before the lookup, so that the article arrives on the screen with 3.50.
    await(context().warehouseLookupService().bookStock("set", "/warehouse/4", 3.5));
    select(s, "9001234000048");
    EXPECT_EQ(s.stockLine(), "Aktueller Bestand: 3.50 kg");
    EXPECT_EQ(s.articleNumberLine(), "Art.-Nr.: L-3001");
    s.setMode("receive");
    EXPECT_EQ(s.quantityLabel(), "Zugang (kg)");
    s.setQuantityText("1,75");
    // Created after the lookup, so the single signal counted below comes from the booking.
    QSignalSpy focus(&s, &Screen::codeFocusRequested);
    await(s.bookQuantity());
    // 3.5 + 1.75 = 5.25; both figures have decimals and therefore show two places.
    EXPECT_EQ(toastTexts(), QStringList{"success: Mehl glatt 1 kg: 3.50 → 5.25 kg"});
    EXPECT_EQ(focus.size(), 1);
    EXPECT_FALSE(s.bookingRunning());
    EXPECT_EQ(storedStock("/warehouse/4"), 5.25);
}

// Codes the barcode lookup does not know fall back to the search (articles
// not sold at the till included); nothing found clears the article.
TEST_F(StockBookingTest, LookupFallsBackToSearchAndWarnsWhenNothingIsFound)
{
    auto &s = open();
    select(s, "Kaffeebohnen");
    EXPECT_EQ(s.article()->id, "/warehouse/5");
    const auto lookups = server().received("GET", "/api/pos/warehouse-lookup");
    // One lookup of an unknown barcode costs two requests: the text goes out as barcode= first and
    // then as q=.
    ASSERT_EQ(lookups.size(), 2);
    EXPECT_TRUE(lookups[0].query.contains("barcode=Kaffeebohnen"));
    EXPECT_TRUE(lookups[1].query.contains("q=Kaffeebohnen"));
    for (const auto &r : lookups)
        EXPECT_TRUE(r.query.contains("includeNonSellable=true"));

    s.setQuantityText("3");
    await(s.lookupArticle("gibt es nicht"));
    EXPECT_FALSE(s.hasArticle());
    EXPECT_FALSE(s.lookupRunning());
    EXPECT_EQ(s.quantityText(), "3");
    EXPECT_EQ(toastTexts(), QStringList{"warning: Kein verkaufbarer Lagerartikel zu diesem Code gefunden."});
    await(s.lookupArticle("   "));
    // Two requests for the coffee and two for the unknown code make 4; the blank text must not add
    // a fifth.
    EXPECT_EQ(server().received("GET", "/api/pos/warehouse-lookup").size(), 4);
}

TEST_F(StockBookingTest, RefusedBookingKeepsEverythingForAnotherTry)
{
    // The 404 and 500 replies give fixed texts, so "weg" and "kaputt" must not reach the user. The
    // 423 reply passes the server's own message through.
    const std::vector<std::pair<dev::DevReply, QString>> cases{
        {dev::DevReply::error(404, "weg"), "error: Artikel nicht gefunden."},
        {dev::DevReply::error(423, "Inventur läuft"), "error: Inventur läuft"},
        {dev::DevReply::text(500, "kaputt"), "error: Buchung fehlgeschlagen."},
    };
    auto &s = open();
    for (const auto &[reply, toast] : cases) {
        SCOPED_TRACE(toast.toStdString());
        toasts.clear();
        select(s, "9001234000017");
        s.setMode("receive");
        s.setQuantityText("6");
        // Injected after the lookup and for POST, so the article is found normally and it is the
        // booking that fails.
        server().injectReply("POST", "/api/pos/warehouse-stock", reply);
        await(s.bookQuantity());
        EXPECT_EQ(toastTexts(), QStringList{toast});
        EXPECT_TRUE(s.hasArticle());
        EXPECT_EQ(s.codeText(), "9001234000017");
        EXPECT_EQ(s.quantityText(), "6");
        EXPECT_EQ(s.mode(), "receive");
        EXPECT_FALSE(s.bookingRunning());
    }
    // No refusal may have booked: adding 6 three times would have given 66.
    EXPECT_EQ(storedStock("/warehouse/1"), 48);
}

// Scanning A then B while A's answer is slow: the card, the field and the
// booking are B's.
TEST_F(StockBookingTest, OverlappingLookupsTheLaterScanWins)
{
    auto &s = open();
    // relay() redirects the till on its first call, so it has to come before the scans whose
    // answers it is to hold.
    relay().holdNextAnswer("barcode=9001234000017");  // until B's lookup has been answered
    s.applyScannedCode("9001234000017");
    s.applyScannedCode("9001234000048");
    ASSERT_TRUE(waitUntil([&] { return server().received("GET", "/api/pos/warehouse-lookup").size() == 2; }));
    // The card must already show B while A's answer is still held; that order is what makes A the
    // late one after the release.
    ASSERT_TRUE(waitUntil([&] { return s.hasArticle() && relay().held() == 1; }));
    EXPECT_EQ(s.article()->id, "/warehouse/4");
    relay().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return relay().delivered() == 2; }));  // A's late answer
    test::spin(std::chrono::milliseconds(300));  // shows that it changes nothing
    EXPECT_EQ(s.codeText(), "9001234000048");
    ASSERT_TRUE(s.hasArticle());
    EXPECT_EQ(s.article()->id, "/warehouse/4");
    EXPECT_FALSE(s.lookupRunning());
    s.setQuantityText("1");
    s.setMode("receive");
    await(s.bookQuantity());
    // One more on top of 25 for B, and the 48 of A untouched, show that the booking went to the
    // article on the card.
    EXPECT_EQ(storedStock("/warehouse/4"), 26);
    EXPECT_EQ(storedStock("/warehouse/1"), 48);
}

// The server booked 24 but its answer never came back: the retry books
// nothing more and shows the first booking's figures.
TEST_F(StockBookingTest, RetryAfterALostAnswerBooksOnce)
{
    auto &s = open();
    select(s, "9001234000017");
    s.setMode("receive");
    s.setQuantityText("24");
    // The request itself gets through, so the stock rises from 48 to 72 although the screen
    // reports a failure.
    relay().loseNextAnswer("/api/pos/warehouse-stock");
    await(s.bookQuantity());
    EXPECT_EQ(toastTexts(), QStringList{"error: Buchung fehlgeschlagen."});
    EXPECT_EQ(storedStock("/warehouse/1"), 72);

    // Nothing is typed in between: the failed attempt kept the article and the 24. A second real
    // booking would bring the stock to 96 already here.
    await(s.bookQuantity());
    EXPECT_EQ(storedStock("/warehouse/1"), 72);
    ASSERT_FALSE(toastTexts().empty()) << "the screen showed no toast";
    EXPECT_EQ(toastTexts().last(), "success: Mineralwasser 0,5 l Flasche: 48 → 72 Stk");
    const auto sent = bodies("POST", "/api/pos/warehouse-stock");
    ASSERT_EQ(sent.size(), 2);
    // Checked before the comparison, since two missing keys would also be equal.
    EXPECT_FALSE(sent[0].value("idempotencyKey").toString().isEmpty());
    EXPECT_EQ(sent[0].value("idempotencyKey"), sent[1].value("idempotencyKey"));

    // The next delivery is a booking of its own.
    select(s, "9001234000017");
    // The success emptied the field, so the quantity is typed again, while the mode is still
    // receive: 72 + 24 = 96.
    s.setQuantityText("24");
    await(s.bookQuantity());
    EXPECT_EQ(storedStock("/warehouse/1"), 96);
    ASSERT_FALSE(bodies("POST", "/api/pos/warehouse-stock").empty()) << "the till sent no such request";
    EXPECT_NE(bodies("POST", "/api/pos/warehouse-stock").last().value("idempotencyKey"),
              sent[0].value("idempotencyKey"));
}

}  // namespace
}  // namespace velquarin
