// Keyboard-wedge scans, the direct-sale search and the scan sheet, against
// the in-process stand-in's warehouse.
#include "order_fixture.h"

#include "order/presentation/direct_sale_catalog.h"
#include "order/presentation/warehouse_scan_sheet.h"
#include "order/presentation/wedge_scanner.h"

#include "support/qml_driver.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::await;
using dev::DevReply;
using Key = WedgeScanDetector::Key;

// One key-down of a sequence: the key, its character, the time since the
// previous key.
struct Press {
    // Character for keys that bring text, Enter or Tab for a possible end of a scan, Other for
    // keys such as a modifier pressed alone.
    Key key;
    QString text;
    // Counted back to the key before, so the first press of a sequence can carry a long gap to set
    // it apart from what was typed earlier.
    qint64 gapMs;
};

// Builds an evenly timed sequence. A negative endGap gives the ending key the same gap as the
// characters, and nullopt for the end leaves the burst open so that a test can append more
// presses. For example, typed("12345", 10, Key::Enter, 900) yields five characters 10 ms apart and
// an Enter 900 ms after the last.
std::vector<Press> typed(const QString &chars, qint64 gapMs, std::optional<Key> end = Key::Enter, qint64 endGap = -1)
{
    std::vector<Press> out;
    for (const QChar c : chars)
        out.push_back({Key::Character, QString(c), gapMs});
    if (end)
        out.push_back({*end, QString(), endGap < 0 ? gapMs : endGap});
    return out;
}

// Typing at these gaps, one after another (milliseconds).
std::vector<Press> typedWithGaps(const QString &chars, const std::vector<qint64> &gaps)
{
    // The gaps repeat when the text is longer than the list, so {10} puts 10 ms before each key.
    // The list must not be empty, because its size is the divisor of the index. Tab and newline
    // become ending keys without text, which lets them stand in the middle of a sequence too.
    std::vector<Press> out;
    for (int i = 0; i < chars.size(); ++i)
        out.push_back({chars[i] == u'\t' ? Key::Tab : chars[i] == u'\n' ? Key::Enter : Key::Character,
                       chars[i] == u'\t' || chars[i] == u'\n' ? QString() : QString(chars[i]),
                       gaps[size_t(i) % gaps.size()]});
    return out;
}

// The detector against a field that receives every key it does not consume;
// a scan puts the field back as it was before its burst.
TEST(WedgeScanDetectorTest, TimedKeySequences)
{
    // The expectations cover three sides of one run: the codes reported, the text left in the
    // field, and whether the last key was kept from the field.
    struct Case {
        const char *name;
        std::vector<Press> presses;
        QStringList scans;
        QString fieldText;  // what the focused field holds afterwards
        bool lastConsumed;
    };
    // The modifier falls between "AB" and "-12", and the Enter that typed() adds by default closes
    // the sequence. The dash comes 5 + 10 ms after the B, so the two halves must join to one code,
    // "AB-12".
    std::vector<Press> shiftInside = typed("AB", 10, std::nullopt);
    shiftInside.push_back({Key::Other, QString(), 5});  // a modifier of its own
    for (const Press &p : typed("-12", 10))
        shiftInside.push_back(p);
    // The cases pin the limits from both sides: 60 ms between keys is a scan and 61 ms is not,
    // four characters ("3456") are enough and three ("abc") are not. The ending key has to be as
    // prompt as the characters.
    const Case cases[] = {
        {"scanner: 13 digits 10 ms apart and Enter", typed("9001234000017", 10), {"9001234000017"}, "", true},
        {"typing 200 ms apart reaches the field, Enter too", typed("9001234000017", 200), {}, "9001234000017\n", false},
        {"three characters and Enter are typing", typed("abc", 5), {}, "abc\n", false},
        {"a gap of exactly 60 ms still belongs to the scan", typed("123456", 60), {"123456"}, "", true},
        {"a gap of 61 ms starts anew", typed("123456", 61), {}, "123456\n", false},
        {"keys without a character count for the gap only", shiftInside, {"AB-12"}, "", true},
        {"Tab ends a scan like Enter", typed("4006381333931", 8, Key::Tab), {"4006381333931"}, "", true},
        {"Tab after typing moves on", typed("ab", 300, Key::Tab), {}, "ab\t", false},
        {"a slow Enter after a fast code is typing", typed("12345", 10, Key::Enter, 900), {}, "12345\n", false},
        {"a scan after typing leaves the typed text", [] {
             // The first two presses are the typed "12". Index 2 is therefore the "3", and its 500
             // ms pause cuts the scan off from the typing before it.
             auto p = typed("12", 10, std::nullopt);
             for (const Press &q : typed("3456", 10))
                 p.push_back(q);
             p[2].gapMs = 500;
             return p;
         }(), {"3456"}, "12", true},
        {"a dot is no code character: no scan, nothing lost", typedWithGaps("9001.234\n", {10}), {}, "9001.234\n", false},
        {"a dot spoils the fast rest too", typedWithGaps("9.12345678\n", {10}), {}, "9.12345678\n", false},
        {"Tab inside a burst ends it as typing", typedWithGaps("12\t34\n", {10}), {}, "12\t34\n", false},
        {"fast typing of a note keeps every character",
         typedWithGaps("ohne Zitrone", {45, 50, 40, 75, 55, 80, 42, 65, 50, 70, 48, 60}), {}, "ohne Zitrone", false},
        {"fast typing ended by Enter goes on the typist's burst",
         typedWithGaps("ohne Zitrone\n", {50, 50, 50, 50, 50, 50, 70, 45, 50, 40, 55, 60, 50}), {}, "ohne Zitrone\n", false},
        {"letters typed right before a fast digit run are the person's", [] {
             // The 70 ms before the "1" is over the 60 ms limit, yet "12345" must not count as a
             // scan of its own. A pause that short is still a person's rhythm, whereas the 200 ms
             // and 500 ms pauses in the neighbouring cases do separate a scan from what came
             // before.
             auto p = typedWithGaps("Tisch12345\n", {70, 70, 70, 70, 70, 70, 10, 10, 10, 10, 10});
             p[0].gapMs = 500;
             return p;
         }(), {}, "Tisch12345\n", false},
        {"a fresh burst after the spoiled one is a scan again", [] {
             // "1.2" fills indexes 0 to 2, so index 3 is the "9". Its 200 ms pause ends the burst
             // that the dot spoiled, and the detector must recover without being reset from
             // outside.
             auto p = typedWithGaps("1.2", {10});
             for (const Press &q : typed("98765", 10))
                 p.push_back(q);
             p[3].gapMs = 200;
             return p;
         }(), {"98765"}, "1.2", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new detector for each case, because it remembers the burst in progress and would carry
        // it over into the next sequence.
        WedgeScanDetector detector;
        QString field;
        QString beforeBurst;
        QStringList scans;
        qint64 now = 1000;
        bool consumed = false;
        for (const Press &p : c.presses) {
            now += p.gapMs;
            const auto outcome = detector.keyDown(p.key, p.text, now);
            // The copy is taken before the key's own text is appended below, so it holds what
            // stood in the field ahead of the burst's first character.
            if (outcome.burstStarts)
                beforeBurst = field;
            // The characters of a scan have already reached the field by the time its ending key
            // proves it to be one, so they are taken back here. With "12" typed and "3456"
            // scanned, the field holds "123456" when Enter comes and returns to "12".
            if (outcome.code) {
                scans << *outcome.code;
                field = beforeBurst;
            }
            // Overwritten with each press, so after the loop it tells about the last key alone.
            // For a scan that is the Enter or Tab, which must not reach the field as well.
            consumed = outcome.consumed;
            if (!consumed)
                field += p.key == Key::Enter ? QStringLiteral("\n") : p.key == Key::Tab ? QStringLiteral("\t") : p.text;
        }
        EXPECT_EQ(scans, c.scans);
        EXPECT_EQ(field, c.fieldText);
        EXPECT_EQ(consumed, c.lastConsumed);
    }
}

// The filter on the application: the window's key events are judged once,
// by their own time stamps; characters reach the focused text field as they
// come, and a scan leaves the field as it was before its burst.
TEST(WedgeScanFilterTest, KeepsScannerInputOutOfTheFocusedField)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput { width: 200; height: 30; focus: true }", QUrl());
    auto *input = qobject_cast<QQuickItem *>(component.create());
    ASSERT_TRUE(input) << component.errorString().toStdString();
    QQuickWindow view;
    view.resize(220, 40);
    // This sets the visual parent only. The item still belongs to the test, which deletes it at
    // the end.
    input->setParentItem(view.contentItem());
    view.show();
    // The item can take the active focus, and with it the key events, only in a window that is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    input->forceActiveFocus();

    // A clock of the test's own that is written into the key events as their time stamp. The real
    // time between two sendEvent calls plays no part in what the filter sees.
    quint64 now = 1'000'000;
    WedgeScanFilter filter;
    filter.install();
    QStringList scans;
    QObject::connect(&filter, &WedgeScanFilter::scanned, [&](const QString &code) { scans << code; });
    auto type = [&](const QString &chars, quint64 gap) {
        for (const QChar c : chars)
            test::sendKeyAt(&view, c, now += gap);
    };

    // Typing goes through.
    type("Cola", 150);
    EXPECT_EQ(input->property("text").toString(), "Cola");

    // The scanner while the field has the focus: the UI thread stalls in the
    // middle of the code, the keys' own times keep it one scan, and the field
    // is as it was before.
    now += 1000;
    type("900123", 10);
    test::spin(200ms);  // stands for the stalled UI thread: the keys' own times count
    type("4000017", 10);
    EXPECT_EQ(input->property("text").toString(), "Cola9001234000017");  // nothing held back yet
    now += 10;
    // The keypad's Enter, while the screen tests below end their scans with Key_Return. Both have
    // to close a scan.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r");
    enter.setTimestamp(now);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_EQ(scans, QStringList{"9001234000017"});
    EXPECT_EQ(input->property("text").toString(), "Cola");
    // The restored field has its cursor behind the four letters of "Cola", so the person can go on
    // typing where they stopped.
    EXPECT_EQ(input->property("cursorPosition").toInt(), 4);

    // A held key repeats: the repeats are not judged.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1", true);
    EXPECT_FALSE(filter.handleKey(repeat));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_FALSE(filter.handleKey(release));

    // Suspended (the scan sheet reads the scanner itself): keys pass.
    filter.setSuspended(true);
    // Emptied so that the text compared below comes from the suspended phase alone. Eight
    // characters and Enter at 5 ms would be a scan if the filter were judging.
    input->setProperty("text", QString());
    now += 1000;
    type("12345678\n", 5);
    // The TextInput has a single line, so the Enter that now passes through adds no character to
    // the text.
    EXPECT_EQ(input->property("text").toString(), "12345678");
    EXPECT_EQ(scans.size(), 1);
    // The filter is taken off the application before the item it may have been watching is
    // deleted.
    filter.remove();
    delete input;
}

// Scans go straight into the screen's own filter through handleKey, with made-up time stamps, so
// no window or focus is needed here.
class ScanScreenTest : public test::OrderScreenTest {
protected:
    OrderScreenState &open(const QString &seat)
    {
        auto &s = openSeat(seat);
        return s;
    }
    // A scanner typing `code` and Enter 10 ms apart into the screen's filter.
    void scan(OrderScreenState &s, const QString &code, qint64 *clock)
    {
        // The caller owns the clock and passes it on from scan to scan, which keeps the time
        // stamps rising. A second scan then starts only 10 ms after the Enter of the first, so
        // that Enter must have closed the burst or the two codes would run together.
        for (const QChar c : code) {
            *clock += 10;
            // The key is worked out as an offset from Key_0, so this helper takes codes made of
            // digits only.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
            press.setTimestamp(quint64(*clock));
            s.wedge().handleKey(press);
        }
        *clock += 10;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        enter.setTimestamp(quint64(*clock));
        // A consumed Enter is the sign that the filter took the keys for a scan and not for
        // typing.
        EXPECT_TRUE(s.wedge().handleKey(enter));
    }
    static constexpr MessageKind kWarning = MessageKind::Warning;
};

TEST_F(ScanScreenTest, DirectSaleSearchOutcomes)
{
    // The cases run in order on one screen and build on each other: the line count is the state of
    // the cart after all cases so far. The first two book the same bottle, the third adds the oil,
    // and the rest must leave the two lines as they are.
    struct Case {
        const char *name;
        QString query;
        qint64 lines;  // cart lines afterwards
        QString snack;  // empty: none
    };
    const Case cases[] = {
        {"a code books the bottle", "  9001234000017 ", 1, ""},
        {"the same code again raises its line", "9001234000017", 1, ""},
        {"a name only one article answers", "Kürbiskernöl", 2, ""},
        {"an article without stock", "9001234000031", 2, "\"Hausgemachte Marmelade\" ist nicht auf Lager."},
        {"an unknown code", "1234567890123", 2, "Kein eindeutiger Artikel gefunden für \"1234567890123\""},
        {"a code-like text that several articles answer", "900123400", 2,
         "Kein eindeutiger Artikel gefunden für \"900123400\""},
        {"a four-letter query is only searched as text", "F-20", 2, "Kein eindeutiger Artikel gefunden für \"F-20\""},
    };
    auto &s = open("direct-sale");
    QSignalSpy cleared(s.session(), &OrderSession::searchFieldCleared);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        // Cleared for each case, so after the loop the server's record holds the requests of the
        // last case only. The check on "barcode=" below relies on the four-letter query standing
        // last in the table.
        server().clearReceived();
        const int clearedBefore = cleared.count();
        await(s.scanning().submitDirectSaleSearch(c.query));
        EXPECT_FALSE(test::directSalePart(s).isSearching());
        EXPECT_EQ(static_cast<qint64>(s.cart().items.size()), c.lines);
        // No snack expected means that the article was booked. A refused search is expected to
        // show exactly one warning instead.
        if (c.snack.isEmpty()) {
            EXPECT_TRUE(toasts.empty());
            EXPECT_EQ(cleared.count(), clearedBefore + 1);  // the field is emptied after a booking
        } else {
            ASSERT_EQ(toasts.count(), 1);
            EXPECT_EQ(toasts.pairs()[0], std::make_pair(c.snack, kWarning));
        }
    }
    // Four characters never go to the code lookup.
    bool codeLookup = false;
    for (const auto &r : server().received("GET", "/api/pos/warehouse-lookup"))
        codeLookup = codeLookup || r.query.contains("barcode=");
    EXPECT_FALSE(codeLookup);

    ASSERT_FALSE(s.cart().items.empty()) << "the screen shows no line";
    const LocalCartItem &bottle = s.cart().items.at(0);
    EXPECT_EQ(bottle.name, "Mineralwasser 0,5 l Flasche");
    // One from the trimmed code of the first case and one from its repetition.
    EXPECT_EQ(bottle.quantity, 2);
    EXPECT_DOUBLE_EQ(bottle.price, 2.5);
    EXPECT_DOUBLE_EQ(bottle.tax, 20);
    EXPECT_EQ(bottle.sourceWarehouseId, "/warehouse/1");
    EXPECT_EQ(bottle.productId, "/warehouse/1");
    EXPECT_TRUE(bottle.lineId && !bottle.lineId->isEmpty());
    EXPECT_DOUBLE_EQ(s.cart().items.at(1).tax, 10);
    // Direct sale saves with the next save, not here.
    EXPECT_TRUE(server().received("POST", "/api/pos/cart").isEmpty());
}

TEST_F(ScanScreenTest, DirectSaleAdmitsOneSearchAtATime)
{
    auto &s = open("direct-sale");
    // Started but not awaited, so the search is still under way when the second one is submitted.
    auto first = s.scanning().submitDirectSaleSearch("9001234000017");
    test::directSalePart(s).submitSearch("9001234000017");  // ignored: the first still runs
    EXPECT_TRUE(test::directSalePart(s).isSearching());
    await(std::move(first));
    ASSERT_EQ(s.cart().items.size(), 1u);
    // A second search let through would have raised the same line to 2.
    EXPECT_EQ(s.cart().items[0].quantity, 1);
}

TEST_F(ScanScreenTest, ScannedCodeOnATableIsBookedAndSaved)
{
    qint64 clock = 1000;
    auto &s = open("105");
    scan(s, "9001234000017", &clock);
    // The first scan has to be stored and the saving finished before the next one, so that the
    // second meets a settled cart.
    ASSERT_TRUE(test::waitUntil([&] { return serverCart("105").has_value() && !s.isSaving(); }));
    scan(s, "9001234000017", &clock);
    // One line with quantity 2 shows that the repeated scan raised the stored line instead of
    // adding another.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto cart = serverCart("105");
        return cart && cart->items.size() == 1 && cart->items[0].quantity == 2;
    }));
    EXPECT_EQ(serverCart("105")->items[0].sourceWarehouseId, "/warehouse/1");

    // A line of the same article with a note is not raised.
    ASSERT_FALSE(s.core().cart.items.empty()) << "the screen shows no line";
    s.core().cart.items[0].notes = "kalt";
    await(s.scanning().handleScannedCode("9001234000017"));
    EXPECT_EQ(s.cart().items.size(), 2u);

    toasts.clear();
    await(s.scanning().handleScannedCode("1234567890123"));
    // Each call is awaited before the next begins, which fixes the order of the two toasts
    // compared below.
    await(s.scanning().handleScannedCode("9001234000031"));
    ASSERT_EQ(toasts.count(), 2);
    EXPECT_EQ(toasts.pairs()[0],
              std::make_pair(QStringLiteral("Kein Artikel mit Barcode \"1234567890123\" gefunden."), kWarning));
    EXPECT_EQ(toasts.pairs()[1],
              std::make_pair(QStringLiteral("\"Hausgemachte Marmelade\" ist nicht auf Lager."), kWarning));
}

TEST_F(ScanScreenTest, FailingSaveAfterAScanIsReported)
{
    auto &s = open("106");
    server().injectReply("POST", "/api/pos/cart", DevReply::error(500, "kaputt"), 5);
    await(s.scanning().handleScannedCode("9001234000017"));
    ASSERT_FALSE(toasts.empty());
    // Only the beginning is compared, because the text goes on with the error's own wording.
    // Unlike an unknown code or missing stock, a failed save is an error and not a warning.
    EXPECT_TRUE(toasts.last().text.startsWith("Scan fehlgeschlagen: ")) << toasts.last().text.toStdString();
    EXPECT_EQ(toasts.last().kind, MessageKind::Error);
}

// The scan sheet: code first, then text; the field is reset for the next scan.
TEST_F(ScanScreenTest, ScanSheet)
{
    WarehouseScanSheetState sheet;
    sheet.setService(&context().warehouseLookupService(), BranchId::from(u"1"));
    // Both spies live through the whole test, so their counts add up over the rounds: finished
    // stands at 1 after the direct hit, at 2 after the choice from the list, and must stay there.
    QSignalSpy finished(&sheet, &WarehouseScanSheetState::finished);
    QSignalSpy reset(&sheet, &WarehouseScanSheetState::inputReset);

    sheet.open();
    await(sheet.onSubmit("  9001234000031 "));  // a hit without stock still closes the sheet
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(sheet.chosen()->name, "Hausgemachte Marmelade");

    sheet.open();
    server().clearReceived();
    await(sheet.onSubmit("Kürbi"));  // five characters: text search only
    // A single request shows that no code lookup went ahead of the text search.
    EXPECT_EQ(server().received("GET", "/api/pos/warehouse-lookup").size(), 1u);
    ASSERT_EQ(sheet.results().size(), 1u);
    // Still 1 although two submits have run: the direct hit closed the sheet without asking for a
    // reset, and only the text search that left it open did.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(sheet.busy());
    sheet.choose(0);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(sheet.chosen()->id, "/warehouse/2");

    sheet.open();
    await(sheet.onSubmit("W-999999"));  // looks like a code, then the text search finds nothing
    EXPECT_EQ(sheet.error(), "Kein Artikel gefunden für „W-999999\"");
    EXPECT_TRUE(sheet.results().empty());

    // An answer after the sheet closed is dropped.
    sheet.open();
    // The sheet is closed while the lookup is still running. The code does exist, so without the
    // check for a closed sheet the answer would raise finished a third time.
    auto late = sheet.onSubmit("9001234000017");
    sheet.close();
    await(std::move(late));
    EXPECT_EQ(finished.count(), 2);
}

TEST(ScanSheetSubtitleTest, Parts)
{
    struct Case {
        std::optional<QString> barcode;
        double stock;
        QString unit;
        bool available;
        QString subtitle;
    };
    // The stock is rounded to a whole number, 12.6 to 13. A missing barcode and an empty one both
    // drop the code part, and an empty unit leaves no blank behind the number.
    const Case cases[] = {
        {"9001234000017", 12.6, "Stk", true, "Code: 9001234000017 · Bestand: 13 Stk"},
        {std::nullopt, 12.6, "", true, "Bestand: 13"},
        {"", 0, "kg", false, "Bestand: 0 kg · Ausverkauft"},
    };
    for (const auto &c : cases) {
        WarehouseLookupItem item;
        item.barcode = c.barcode;
        item.stock = c.stock;
        item.unit = c.unit;
        item.available = c.available;
        EXPECT_EQ(WarehouseScanSheetState::subtitleFor(item), c.subtitle);
    }
}

// What the direct-sale grid shows for a choice and a query.
TEST(DirectSaleViewTest, ChoiceAndQuery)
{
    CatalogData catalog;
    // Name and id are the same here, which lets the expected lists below name categories directly.
    // The position decides the order of the chips.
    auto category = [](const char *id, bool quick, qint64 position, bool active = true) {
        Category c;
        c.id = id;
        c.name = id;
        c.isQuickSection = quick;
        c.position = position;
        c.isActive = active;
        return c;
    };
    // "alt" comes first by position but is inactive, and "speisen" is active but no quick section.
    // Neither may turn up as a chip.
    catalog.categories = {category("kaffee", true, 2), category("snacks", true, 1), category("speisen", false, 0),
                          category("alt", true, 0, false)};
    auto product = [](const char *id, const char *cat, bool active = true) {
        Product p;
        p.id = id;
        p.name = id;
        p.category = cat;
        p.isActive = active;
        return p;
    };
    catalog.products = {product("Espresso", "kaffee"), product("Chips", "snacks"), product("Schnitzel", "speisen"),
                        product("Altbier", "alt"), product("Cola-Flasche", "speisen")};
    WarehouseCatalog warehouse;
    warehouse.categories = {{"/category/__shop__", "Shop"}};
    WarehouseLookupItem water;
    water.id = "/warehouse/1";
    water.name = "Mineralwasser Flasche";
    water.posCategory = "/category/__shop__";
    WarehouseLookupItem oil;
    oil.id = "/warehouse/2";
    oil.name = "Kürbiskernöl";
    // This category is not among the warehouse's own categories above, so the oil gets no chip and
    // is found only under all articles.
    oil.posCategory = "/category/feinkost";
    warehouse.items = {water, oil};

    struct Case {
        const char *name;
        std::optional<QString> choice;
        QString query;
        QStringList products;
        QStringList articles;
    };
    // Products keep the catalogue's order, not that of the category positions: Espresso comes
    // before Chips although snacks has the lower position. Queries are trimmed and ignore case, as
    // " FLASCHE " shows, and a query looks beyond the chosen quick category, so "s" under snacks
    // also finds the Schnitzel.
    const Case cases[] = {
        {"nothing chosen: quick products and every article", std::nullopt, "", {"Espresso", "Chips"},
         {"Mineralwasser Flasche", "Kürbiskernöl"}},
        {"a query: matching products of any active category first", std::nullopt, " FLASCHE ", {"Cola-Flasche"},
         {"Mineralwasser Flasche"}},
        {"a quick category and a query: no articles", "snacks", "s", {"Espresso", "Chips", "Schnitzel", "Cola-Flasche"}, {}},
        {"a warehouse category: only its articles", "/category/__shop__", "", {}, {"Mineralwasser Flasche"}},
        {"a quick category: its products", "kaffee", "", {"Espresso"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DirectSaleView view = directSaleView(&catalog, warehouse, c.choice, c.query);
        QStringList products, articles;
        // The view holds pointers to products and articles, so the catalogue and the warehouse
        // must stay alive and unchanged while it is read.
        for (const Product *p : view.products)
            products << p->name;
        for (const WarehouseLookupItem *a : view.articles)
            articles << a->name;
        EXPECT_EQ(products, c.products);
        EXPECT_EQ(articles, c.articles);
    }
    QStringList chips;
    for (const auto &chip : directSaleChips(&catalog, warehouse))
        chips << chip.name;
    // The entry for everything leads, then the warehouse's categories, then the quick sections by
    // position: snacks with 1 before kaffee with 2.
    EXPECT_EQ(chips, (QStringList{"Alle Artikel", "Shop", "snacks", "kaffee"}));
    EXPECT_FALSE(isKnownDirectSaleChoice(&catalog, warehouse, "speisen"));
}

}  // namespace
}  // namespace velquarin
