// The rules that decide where a line goes and what counts as printed.
#include "services/kitchen/kitchen_tickets.h"

#include "support/kitchen_fixture.h"

#include <gtest/gtest.h>

using namespace velquarin;
using test::cartLine;

// Each row runs one pair of settings through the resolver, then feeds the resolved text to both
// predicates, so a change in how a mode is spelled shows up in what it does.
TEST(KitchenTickets, OutputModes)
{
    struct Case {
        std::optional<QString> mode;
        bool monitorEnabled;
        const char *resolved;
        bool monitorOnly;
        bool usesMonitor;
    };
    // A mode with text in it wins over the flag: "monitor" uses the monitor though the flag is
    // false. "  BOTH " comes back trimmed and in lower case. Blank text counts as unset, and only
    // then does the flag choose between "monitor-only" and "printer-only". Unknown text passes
    // through and uses no monitor.
    const Case cases[] = {
        {QStringLiteral("monitor"), false, "monitor", true, true},
        {QStringLiteral("monitor-only"), false, "monitor-only", true, true},
        {QStringLiteral("  BOTH "), false, "both", false, true},
        {QStringLiteral("Printer-Only"), true, "printer-only", false, false},
        {QStringLiteral("monitor only"), true, "monitor only", false, false},  // not the hyphen: prints
        {QStringLiteral("   "), true, "monitor-only", true, true},
        {std::nullopt, true, "monitor-only", true, true},
        {std::nullopt, false, "printer-only", false, false},
    };
    for (const Case &c : cases) {
        POSSettings s;
        s.orderOutputMode = c.mode;
        s.monitorEnabled = c.monitorEnabled;
        const QString mode = resolveOutputMode(s);
        SCOPED_TRACE(c.mode.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(mode, QLatin1String(c.resolved));
        EXPECT_EQ(outputModeIsMonitorOnly(mode), c.monitorOnly);
        EXPECT_EQ(outputModeUsesMonitor(mode), c.usesMonitor);
        // The shortcut from settings must agree with resolving first and asking afterwards, hence
        // the same expected column.
        EXPECT_EQ(monitorEnabledFor(s), c.usesMonitor);
    }
    EXPECT_FALSE(monitorEnabledFor(std::nullopt));  // settings still loading count as printing only
}

TEST(KitchenTickets, StationByTaxCatalogueFirst)
{
    CatalogData catalog;
    Product beer;
    beer.id = QStringLiteral("/product/bier");
    beer.tax = 20;
    catalog.products.push_back(beer);

    struct Case {
        const char *productId;
        double lineTax;
        Station expected;
    };
    // "/product/x" is not in the catalogue, so the line's own tax decides, and of these rates 20
    // alone means the bar. The rate is a percentage: 0.2 is not read as 20 %.
    const Case cases[] = {
        {"/product/x", 20, Station::Bar},      {"/product/x", 10, Station::Kitchen},
        {"/product/x", 0, Station::Kitchen},   {"/product/x", 19, Station::Kitchen},
        {"/product/x", 0.2, Station::Kitchen}, {"/product/bier", 10, Station::Bar},  // the catalogue's 20 wins
    };
    for (const Case &c : cases) {
        CartItem line = cartLine(QStringLiteral("l"), QLatin1String(c.productId), QStringLiteral("X"), 1);
        line.tax = c.lineTax;
        EXPECT_EQ(stationOf(line, &catalog), c.expected) << c.productId << " " << c.lineTax;
    }
    // Without a catalogue the line's tax still decides, so a null pointer is a valid argument
    // here.
    CartItem warehouse = cartLine(QStringLiteral("w"), QStringLiteral("/warehouse/7"), QStringLiteral("Sekt"), 1);
    warehouse.tax = 20;
    EXPECT_EQ(stationOf(warehouse, nullptr), Station::Bar);
}

TEST(KitchenTickets, TicketLineAndTableName)
{
    // Three ordered and one printed leave 2 units for the ticket, and 2 × 14.5 gives the 29.0
    // expected below. The side's 1.5 is not added on top.
    CartItem line = cartLine(QStringLiteral("l"), QStringLiteral("/p"), QStringLiteral("Burger"), 3, 1, 10, 14.5);
    line.notes = QStringLiteral("ohne Zwiebel");
    line.sides = std::vector<CartItemSide>{{QStringLiteral("/side/k"), QStringLiteral("Käse"), 1.5}};
    const ReceiptItem item = ticketLine(line, unprintedUnits(line));
    EXPECT_EQ(item.quantity, 2);
    EXPECT_DOUBLE_EQ(item.total, 29.0);
    EXPECT_EQ(item.notes, QStringLiteral("ohne Zwiebel"));
    // Stops the test here if there are no modifiers, since the next line dereferences them.
    ASSERT_TRUE(item.modifiers);
    EXPECT_EQ(item.modifiers->first().name, QStringLiteral("Käse"));
    EXPECT_FALSE(item.taxRate);

    // A table name is used as it stands; an empty or missing one falls back to "Tisch" and the
    // seat id, which need not be a number.
    EXPECT_EQ(ticketTableName(QStringLiteral("Terrasse 4"), SeatId::from(u"12")), QStringLiteral("Terrasse 4"));
    EXPECT_EQ(ticketTableName(QString(), SeatId::from(u"12")), QStringLiteral("Tisch 12"));
    EXPECT_EQ(ticketTableName(std::nullopt, SeatId::from(u"kiosk")), QStringLiteral("Tisch kiosk"));

    // The second line has 2 of 2 printed and drops out. The copy of the first carries its 2 open
    // units as the whole quantity with nothing printed, so counting its unprinted units again
    // still gives 2.
    const auto copies = sendCopies({line, cartLine(QStringLiteral("p"), QStringLiteral("/p"), QStringLiteral("B"), 2, 2)});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].quantity, 2);
    EXPECT_EQ(copies[0].printedQuantity, 0);
}

// Printed records raise a line to what was printed, never further: units
// added while the ticket printed stay unprinted, a record applied twice
// (a retried write) changes nothing, a line that is gone marks nothing.
TEST(KitchenTickets, PrintedRecordsRaiseByWhatWasPrinted)
{
    const CartItem soup = cartLine(QStringLiteral("a"), QStringLiteral("/p/soup"), QStringLiteral("Suppe"), 3, 1);
    // The target is absolute: 1 already printed plus 2 now makes 3. That is why applying the
    // record again cannot count the units twice.
    const PrintedUnits two = printedUnitsOf(soup, 2);
    EXPECT_EQ(two.target, 3);

    struct Case {
        const char *name;
        qint64 quantityNow;
        std::optional<qint64> printedNow;
        qint64 expected;
    };
    // The result is the larger of the printed count and the target 3, capped at the present
    // quantity: with 2 left and 1 printed it is 2, with 4 of 5 printed it stays 4.
    const Case cases[] = {
        {"as printed", 3, 1, 3},
        {"a unit tapped while printing", 4, 1, 3},
        {"already written once", 3, 3, 3},
        {"a unit taken off meanwhile", 2, 1, 2},
        {"other till printed more", 5, 4, 4},
    };
    for (const Case &c : cases) {
        std::vector<CartItem> lines{soup};
        lines[0].quantity = c.quantityNow;
        lines[0].printedQuantity = c.printedNow;
        applyPrintedUnits(lines, {two});
        EXPECT_EQ(lines[0].printedQuantity.value_or(0), c.expected) << c.name;
    }

    // Without line ids a record names the line of the same product, sides and notes.
    CartItem plain = cartLine(QString(), QStringLiteral("/p/x"), QStringLiteral("X"), 2);
    // Takes the id away altogether, so matching has to go by content; the copy made next inherits
    // this.
    plain.lineId.reset();
    CartItem noted = plain;
    noted.notes = QStringLiteral("scharf");
    // The line without notes stands first, so a match by product alone would mark the wrong one.
    std::vector<CartItem> lines{plain, noted};
    applyPrintedUnits(lines, {printedUnitsOf(noted, 2)});
    EXPECT_FALSE(lines[0].printedQuantity);
    EXPECT_EQ(lines[1].printedQuantity, 2);

    // Same dish, different line id: a record that has an id must not fall back to matching by
    // product.
    std::vector<CartItem> gone{cartLine(QStringLiteral("b"), QStringLiteral("/p/soup"), QStringLiteral("Suppe"), 3)};
    applyPrintedUnits(gone, {two});
    EXPECT_FALSE(gone[0].printedQuantity);

    // Nor does a record of a waiter's line name a guest's QR line of the same dish.
    CartItem guests = plain;
    guests.orderedViaQR = true;
    // The guest's line comes first, so ignoring the origin would mark it instead of the waiter's.
    std::vector<CartItem> both{guests, plain};
    applyPrintedUnits(both, {printedUnitsOf(plain, 2)});
    EXPECT_FALSE(both[0].printedQuantity);
    EXPECT_EQ(both[1].printedQuantity, 2);
}

// The same line in another's copy of the cart: by line id, else by origin,
// product, sides and notes, lines of one kind taken in order.
TEST(KitchenTickets, LinesArePairedByIdElseByWhatTheyAre)
{
    auto unnamed = [](const char *product, std::optional<QString> notes = std::nullopt, bool guest = false) {
        CartItem line = cartLine(QString(), QString::fromLatin1(product), QStringLiteral("X"), 1);
        line.lineId.reset();
        line.notes = std::move(notes);
        if (guest)
            line.orderedViaQR = true;
        return line;
    };
    const std::vector<CartItem> ours{cartLine(QStringLiteral("a"), QStringLiteral("/p/a"), QStringLiteral("A"), 1),
                                     unnamed("/p/x"), unnamed("/p/x", QStringLiteral("scharf")), unnamed("/p/x"),
                                     unnamed("/p/x", std::nullopt, true), unnamed("/p/y")};
    const std::vector<CartItem> theirs{unnamed("/p/x", std::nullopt, true), unnamed("/p/x"),
                                       unnamed("/p/x", QStringLiteral("scharf")),
                                       cartLine(QStringLiteral("a"), QStringLiteral("/p/a"), QStringLiteral("A"), 1),
                                       unnamed("/p/x")};
    // Position is the index in ours, value the index in theirs, -1 for no partner. The two plain
    // "/p/x" lines at 1 and 3 take 1 and 4 in order; the guest's line at 4 finds 0, and "/p/y"
    // finds nothing.
    EXPECT_EQ(pairLines(ours, theirs), (std::vector<std::ptrdiff_t>{3, 1, 2, 4, 0, -1}));
}
