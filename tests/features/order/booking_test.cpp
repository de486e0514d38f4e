/*
 * Follows a product from the choice of its sides to the line on the server. The first tests need
 * no screen: they cover the rules of side groups and the catalogue filter on data built by hand.
 * The booking tests open a seat, await each booking and then read the screen's cart, the cart
 * panel or the server's cart. Most of the rules concern which lines join, how deposits follow
 * their product and which quantities count as new.
 */
#include "order_fixture.h"

#include "order/presentation/order_catalog.h"
#include "widgets/side_group_selection.h"

#include <QAbstractItemModel>
#include "widgets/side_group_selection.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// The id is also the name, so the result names in the tables show which side was picked.
// Sub-options stay unset when none are given, instead of becoming an empty list.
Side side(const QString &id, double price, std::vector<SideSubOption> subs = {}, std::optional<qint64> freeSubs = {},
          const char *mode = "multi")
{
    Side s;
    s.id = id;
    s.name = id;
    s.price = price;
    s.tax = 10;
    if (!subs.empty())
        s.subOptions = std::move(subs);
    s.subOptionsFreeQuantity = freeSubs;
    s.subOptionsSelectMode = QString::fromLatin1(mode);
    return s;
}

Product productWith(double price, std::vector<SideGroup> groups)
{
    Product p;
    p.id = "/product/p";
    p.name = "P";
    p.price = price;
    p.sideGroups = std::move(groups);
    return p;
}

// The order of the sides is the order in which the group lists them, which the badge test uses
// when it reads side b by its position.
SideGroup groupOf(const QString &id, bool required, qint64 min, qint64 max, std::optional<qint64> free, QStringList sides)
{
    SideGroup g;
    g.id = id;
    g.name = "Gruppe " + id;
    g.required = required;
    g.minSelect = min;
    g.maxSelect = max;
    g.freeQuantity = free;
    g.sides = std::move(sides);
    return g;
}

// Limits, free sides, sub-options and the result, one row per rule.
TEST(SideGroupSelectionTest, RulesOfTheGroups)
{
    // Side d costs nothing itself, so a price in its row comes from the sub-options alone. Senf
    // has no price, which is different from an entry that is missing.
    const std::vector<Side> sides{side("a", 3.5), side("b", 2.0), side("c", 1.0),
                                  side("d", 0, {{"k", "Ketchup", 0.5}, {"m", "Mayo", 0.3}, {"s", "Senf", {}}}, 2)};
    struct Case {
        const char *name;
        SideGroup group;
        // Played in order as taps, so a side named twice is ticked and then unticked.
        QStringList ticks;  // "side" or "side/sub"
        bool canConfirm;
        // Includes the product's own 8.0, so a row without a ticked side expects exactly that.
        double total;
        QStringList resultNames;
        std::vector<double> resultPrices;
    };
    // Required and minimum each block on their own, as the first two rows show. With one free
    // place, a (3.5) and b (2.0) cost 8 + 0 + 2 = 10; unticking a passes the place to b, and the
    // total falls to 8. In the row with sub-options, Ketchup and Mayo fill the quantity of 2 and
    // the third tick changes nothing: 8 + 0.5 + 0.3 = 8.8.
    const Case cases[] = {
        {"required, nothing ticked", groupOf("g", true, 0, 2, {}, {"a", "b"}), {}, false, 8.0, {}, {}},
        {"optional with a minimum", groupOf("g", false, 1, 2, {}, {"a", "b"}), {}, false, 8.0, {}, {}},
        {"within the limits", groupOf("g", true, 1, 2, {}, {"a", "b"}), {"a"}, true, 11.5, {"a"}, {3.5}},
        {"a full group takes no more", groupOf("g", false, 0, 2, {}, {"a", "b", "c"}), {"a", "b", "c"}, true, 13.5,
         {"a", "b"}, {3.5, 2.0}},
        {"the first ticked is free", groupOf("g", false, 0, 3, 1, {"a", "b"}), {"a", "b"}, true, 10.0, {"a", "b"}, {0, 2.0}},
        {"unticking moves the free place", groupOf("g", false, 0, 3, 1, {"a", "b"}), {"a", "b", "a"}, true, 8.0, {"b"}, {0}},
        {"99 means no upper limit", groupOf("g", false, 0, 99, {}, {"a", "b", "c"}), {"a", "b", "c"}, true, 14.5,
         {"a", "b", "c"}, {3.5, 2.0, 1.0}},
        {"sub-options in the name and price", groupOf("g", false, 0, 1, 1, {"d"}), {"d", "d/k", "d/m", "d/s"}, true, 8.8,
         {"d (Ketchup, Mayo)"}, {0.8}},
        {"maxSelect 0 keeps everything off", groupOf("g", false, 0, 0, {}, {"a"}), {"a"}, true, 8.0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SideGroupSelection selection;
        selection.start(productWith(8.0, {c.group}), sides);
        // A tick without a slash toggles the side, one with a slash toggles a sub-option of that
        // side. The side has to be ticked first, as in "d", "d/k".
        for (const QString &t : c.ticks) {
            const QStringList parts = t.split('/');
            if (parts.size() == 1)
                selection.toggleSide("g", parts[0]);
            else
                selection.toggleSubOption("g", parts[0], parts[1]);
        }
        EXPECT_EQ(selection.canConfirm(), c.canConfirm);
        EXPECT_DOUBLE_EQ(selection.totalPrice(), c.total);
        const auto result = selection.result();
        QStringList names;
        std::vector<double> prices;
        for (const auto &s : result) {
            names << s.name;
            prices.push_back(s.price);
            EXPECT_EQ(s.groupName, "Gruppe g");
        }
        EXPECT_EQ(names, c.resultNames);
        // The price lists are compared exactly, unlike the total, so a new row needs prices whose
        // sums come out as the same double.
        EXPECT_EQ(prices, c.resultPrices);
    }
}

TEST(SideGroupSelectionTest, DescriptionsBadgesAndSingleChoiceSubOptions)
{
    EXPECT_EQ(SideGroupSelection::groupDescription(groupOf("g", true, 1, 1, {}, {})), "Pflichtauswahl · Wähle 1");
    // The maximum of 99 is shown as infinity, matching the rule that 99 sets no limit. The free
    // quantity is added to the text when there is one.
    EXPECT_EQ(SideGroupSelection::groupDescription(groupOf("g", false, 0, 99, 2, {})), "0–∞ Auswahl · 2 gratis");

    SideGroupSelection selection;
    selection.start(productWith(8.0, {groupOf("g", true, 1, 2, {}, {"a", "b", "d"})}),
                    {side("a", 1), side("b", 1), side("d", 0, {{"k", "K", 0.5}, {"m", "M", {}}}, {}, "single")});
    // Reads the groups anew on each call, because a map taken earlier would not follow later
    // ticks.
    auto badge = [&] { return selection.groups()[0].toMap(); };
    EXPECT_EQ(badge()["badgeText"], "0/2");
    EXPECT_EQ(badge()["badgeColor"], "orange");
    selection.toggleSide("g", "a");
    selection.toggleSide("g", "d");
    EXPECT_EQ(badge()["badgeText"], "2/2");
    EXPECT_EQ(badge()["badgeColor"], "green");
    EXPECT_FALSE(badge()["sides"].toList()[1].toMap()["enabled"].toBool());  // b: the group is full
    selection.toggleSubOption("g", "d", "k");
    selection.toggleSubOption("g", "d", "k");  // single choice: stays chosen
    selection.toggleSubOption("g", "d", "m");  // replaces it
    // Position 1 is d, after a. M has no price and is still named, and K is gone because M
    // replaced it.
    EXPECT_EQ(selection.result()[1].name, "d (M)");
    selection.toggleSide("g", "d");  // unticking drops the sub-options
    selection.toggleSide("g", "d");
    EXPECT_EQ(selection.result()[1].name, "d");
}

TEST(CatalogFilterTest, WhatTheCataloguePanelShows)
{
    CatalogData c;
    c.categories = {Category{"c1", "Eins"}, Category{"c2", "Zwei"}, Category{"off", "Aus"}};
    // A switched-off category hides its products. Together with "missing", which names no category
    // at all, it gives two ways for a product to be out of reach.
    c.categories[2].isActive = false;
    auto product = [](const char *id, const char *name, const char *category) {
        Product p;
        p.id = id;
        p.name = name;
        p.category = category;
        return p;
    };
    // Three names contain "Cola", but just p1 lies in an active category, so the search below
    // shows whether hidden products slip through.
    c.products = {product("p1", "Cola", "c1"), product("p2", "Bier", "c2"), product("p3", "Cola Zero", "off"),
                  product("p4", "Colada", "missing"), product("r", "Pfand zurück", "c1")};
    c.products[4].isDepositArticle = true;
    c.products[4].depositKind = "return";
    MetaCategory meta;
    meta.id = "m";
    meta.categoryIds = {"c2"};
    c.metaCategories = {meta};
    auto ids = [&](CatalogFilter f) {
        QStringList out;
        for (const Product *p : filterProducts(c, f))
            out << p->id;
        return out;
    };
    // The values are, in order: deposit returns alone, search text, all categories, category and
    // meta category. A return article also shows in its own category, so r appears next to p1.
    EXPECT_EQ(ids({false, "", false, "c1", {}}), QStringList({"p1", "r"}));
    // Capitals do not matter, and p3 and p4 stay hidden although their names match.
    EXPECT_EQ(ids({false, "COLA", false, "c2", {}}), QStringList({"p1"}));  // a search ignores the category
    EXPECT_EQ(ids({true, "", false, "c1", {}}), QStringList({"r"}));
    // Both conditions apply together: the one return article has no "cola" in its name.
    EXPECT_EQ(ids({true, "cola", false, "c1", {}}), QStringList());
    EXPECT_EQ(ids({false, "", true, {}, {}}), QStringList({"p1", "p2", "r"}));
    // The meta category narrows the full list to its own categories, here c2 and so p2.
    EXPECT_EQ(ids({false, "", true, {}, QString("m")}), QStringList({"p2"}));
}

class BookingTest : public test::OrderScreenTest {};

TEST_F(BookingTest, DepositPricesAndTheAutomaticDepositLine)
{
    auto &screen = openSeat("105");
    auto &booking = screen.booking();
    EXPECT_DOUBLE_EQ(OrderBooking::effectivePrice(product("/product/pfand-rueckgabe")), -0.3);
    Product deposit = product("/product/pfand-flasche");
    // The sign follows the kind of deposit and not the stored number: a deposit is charged, so
    // -0.25 becomes 0.25, while the return article above pays money back and stays negative.
    deposit.price = -0.25;
    deposit.depositKind = "deposit";
    EXPECT_DOUBLE_EQ(OrderBooking::effectivePrice(deposit), 0.25);

    // The price is entered as a plain 5 and booked as -5, because the article is a return. The
    // text typed with it becomes the name of the line.
    test::await(booking.addFlexiblePrice(product("/product/pfand-rueckgabe"), 1, 5, "Kiste"));
    ASSERT_FALSE(screen.cart().items.empty()) << "the screen shows no line";
    EXPECT_DOUBLE_EQ(screen.cart().items.back().price, -5);
    EXPECT_EQ(screen.cart().items.back().name, "Kiste");

    // Six deposits per crate: two crates and then one more must give a single deposit line of (2 +
    // 1) x 6 = 18.
    Product crate = product("/product/cola");
    crate.depositQuantity = 6;
    test::await(booking.addProduct(crate, 2));
    test::await(booking.addProduct(crate, 1));
    // Searches on each call, since every booking may change the lines. The reference it returns
    // should be read at once and not kept across a booking.
    auto depositLine = [&]() -> const LocalCartItem & {
        const auto &items = screen.cart().items;
        const auto it = std::find_if(items.begin(), items.end(), [](const LocalCartItem &l) {
            return l.isAutoAddedDeposit == true;
        });
        EXPECT_NE(it, items.end());
        return *it;
    };
    EXPECT_EQ(depositLine().quantity, 18);
    EXPECT_DOUBLE_EQ(depositLine().price, 0.3);  // the deposit product's own price
    EXPECT_EQ(depositLine().triggeredByProductId, "/product/cola");

    // Plus on the product raises its deposit by one unit, minus lowers it.
    const auto &items = screen.cart().items;
    // Plus and minus take the position of the line, so it is looked up rather than assumed: the
    // return booked earlier is in the cart too. The position is used twice, which holds because
    // neither step removes a line in front of it.
    const int cola = int(std::find_if(items.begin(), items.end(), [](const LocalCartItem &l) {
                             return l.productId == "/product/cola";
                         }) - items.begin());
    test::await(booking.increaseCartItem(cola));
    EXPECT_EQ(depositLine().quantity, 19);
    test::await(screen.kitchen().removeFromCart(cola));
    EXPECT_EQ(depositLine().quantity, 18);
}

TEST_F(BookingTest, WithoutACatalogueAProductIsBookedWithoutItsDeposit)
{
    auto &screen = openSeat("105");
    const Product cola = product("/product/cola");
    // With an empty catalogue there is no deposit product to find. The booking must still go
    // through, with the product as its one line.
    screen.core().uses.catalog.setValue(CatalogData{});
    test::await(screen.booking().addProduct(cola, 1));
    ASSERT_EQ(screen.cart().items.size(), 1u);
    EXPECT_EQ(screen.cart().items[0].productId, "/product/cola");
}

TEST_F(BookingTest, EqualLinesJoinLinesWithOtherNotesOrSidesDoNot)
{
    auto &screen = openSeat("105");
    auto &booking = screen.booking();
    const Product schnitzel = product("/product/schnitzel");
    const auto offered = booking.offeredSides(schnitzel);
    // The cases below need two different sides, to swap their order and to leave one out.
    ASSERT_GE(offered.size(), 2u);
    test::await(booking.addProduct(schnitzel, 1, SideChoice{{offered[0], offered[1]}, std::nullopt}));
    // The same two sides in another order, and an empty note instead of none: both differences
    // must be ignored, so the quantity goes to 2 and no second line appears.
    test::await(booking.addProduct(schnitzel, 1, SideChoice{{offered[1], offered[0]}, QString()}));
    EXPECT_EQ(screen.cart().items.size(), 1u);
    ASSERT_FALSE(screen.cart().items.empty()) << "the screen shows no line";
    EXPECT_EQ(screen.cart().items[0].quantity, 2);
    // Now one thing differs each time: a note, one side fewer, no sides at all. Each opens a line
    // of its own, which makes four.
    test::await(booking.addProduct(schnitzel, 1, SideChoice{{offered[0], offered[1]}, QString("ohne Salz")}));
    test::await(booking.addProduct(schnitzel, 1, SideChoice{{offered[0]}, std::nullopt}));
    test::await(booking.addProduct(schnitzel, 1));  // a plain tap never joins a line with sides
    EXPECT_EQ(screen.cart().items.size(), 4u);
    // Quantity 0 must not leave an empty line behind.
    test::await(booking.addProduct(product("/product/mineral"), 0));
    EXPECT_EQ(screen.cart().items.size(), 4u);
}

TEST_F(BookingTest, CartPanelFiguresAndMarks)
{
    auto &screen = openSeat("105");
    auto sideOf = [](const char *id, double price, std::optional<QString> group) {
        Side s = side(id, price);
        s.groupName = group;
        return s;
    };
    // Ordered, printed and accepted are 3, 2 and 1 on purpose: counting from the printed quantity
    // would give 1 new item, counting from the accepted one gives 2, so a mix-up shows.
    LocalCartItem a;
    a.lineId = "a";
    a.productId = "/product/schnitzel";
    a.name = "Wiener Schnitzel";
    a.price = 8.5;
    a.quantity = 3;
    a.printedQuantity = 2;
    a.acceptedQuantity = 1;
    a.sides = {sideOf("s1", 1.0, "Soße"), sideOf("s2", -0.5, std::nullopt), sideOf("s3", 0, "Soße")};
    // Same product as a, but with a note and no sides. That makes it a line of its own, while
    // cancellations counted per product still concern both.
    LocalCartItem b = a;
    b.lineId = "b";
    b.sides = {};
    b.notes = "ohne Salz";
    b.quantity = 1;
    b.printedQuantity = 1;
    b.acceptedQuantity = std::nullopt;
    LocalCartItem deposit;
    deposit.lineId = "d";
    deposit.productId = "/product/pfand-flasche";
    deposit.price = 0.1;
    deposit.quantity = 3;
    // The lines are put in directly, past the booking, so the change has to be announced by hand
    // before the panel's figures are read.
    screen.core().cart.items = {a, b, deposit};
    screen.core().linesChanged();

    // (8.50 + 1.00 - 0.50) x 3 + 8.50 + 0.10 x 3 = 35.80
    EXPECT_DOUBLE_EQ(test::cartPart(screen).total(), 35.8);
    EXPECT_EQ(test::cartPart(screen).totalText(), "€35,80");
    // Counts units and not lines, the deposit included: 3 + 1 + 3.
    EXPECT_EQ(test::cartPart(screen).itemCount(), 7);
    const auto groups = OrderCartPart::groupedSides(a.sides);
    // Sides are gathered under their group even when they are not neighbours: s1 and s3 share
    // "Soße" with s2 between them. The side without a group comes in a second entry.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].toMap()["group"], "Soße");
    EXPECT_EQ(groups[0].toMap()["sides"].toList().size(), 2);
    // The text carries no minus; the separate flag tells that 0.50 is taken off.
    EXPECT_EQ(groups[1].toMap()["sides"].toList()[0].toMap()["priceText"], "€0,50");
    EXPECT_TRUE(groups[1].toMap()["sides"].toList()[0].toMap()["negative"].toBool());

    // The stand-in's branch sends orders to printers and monitor ("both"):
    // what is new is what the kitchen has not accepted yet.
    ASSERT_TRUE(test::waitUntil([&] { return screen.session()->isMonitorEnabled(); }));
    // 3 ordered less 1 accepted. Without waiting for the monitor setting above, the count could
    // still be based on another quantity.
    EXPECT_EQ(test::cartPart(screen).newItemsCount(a), 2);
    EXPECT_EQ(OrderCartPart::formatNewItemsLabel(2), "2 neu");
    EXPECT_EQ(OrderCartPart::formatNewItemsLabel(1), "neu");
    // Acceptance of the whole cart outweighs the quantities of the lines, so nothing is new
    // although a still has 1 of 3 accepted.
    screen.core().cart.isAcceptedByKitchen = true;
    EXPECT_EQ(test::cartPart(screen).newItemsCount(a), 0);

    // Taking off a printed unit queues it; every line of the product shows it.
    test::await(screen.kitchen().removeFromCart(1));  // b: its one printed unit goes
    EXPECT_EQ(screen.kitchen().pendingCancellationCount("/product/schnitzel"), 1);
    auto *model = qobject_cast<QAbstractItemModel *>(test::cartPart(screen).linesModel());
    // The line of b had a single unit and is gone, so a and the deposit remain.
    ASSERT_EQ(model->rowCount(), 2);
    // The role is looked up by its name, so the test does not depend on the numbers the model
    // gives its roles.
    const int cancel = model->roleNames().key("cancelCount");
    // Line a shows the cancelled unit of b because both are the same product; the deposit line
    // stays at 0.
    EXPECT_EQ(model->index(0, 0).data(cancel).toInt(), 1);
    EXPECT_EQ(model->index(1, 0).data(cancel).toInt(), 0);
}

// What the till books comes back from the server as it was booked.
TEST_F(BookingTest, ABookedLineWithSidesAndANoteReadsBackFromTheServer)
{
    auto &screen = openSeat("105");
    const Product burger = product("/product/burger");
    // Checked before the first group is taken, since front() on an empty list is undefined.
    ASSERT_TRUE(burger.sideGroups && !burger.sideGroups->empty());
    SideGroupSelection selection;
    // The choice runs through the same selection that the first tests cover, with the real
    // catalogue, so its names and prices are what the server's line must match.
    selection.start(burger, catalog().sides);
    const SideGroup &first = burger.sideGroups->front();
    selection.toggleSide(first.id, first.sides.front());
    const auto chosen = selection.result();
    test::await(screen.booking().addProduct(burger, 1, SideChoice{chosen, QString("medium")}));

    // Read from the server and not from the screen, so a value lost on the way there or back is
    // noticed.
    const auto cart = serverCart("105");
    ASSERT_TRUE(cart);
    ASSERT_EQ(cart->items.size(), 1u);
    const CartItem &line = cart->items[0];
    EXPECT_EQ(line.productName, "Hausburger");
    EXPECT_DOUBLE_EQ(line.price, 14.5);
    EXPECT_DOUBLE_EQ(line.tax, 10);
    EXPECT_EQ(line.notes, "medium");
    ASSERT_TRUE(line.sides);
    ASSERT_EQ(line.sides->size(), chosen.size());
    EXPECT_EQ((*line.sides)[0].id, chosen[0].id);
    EXPECT_EQ((*line.sides)[0].name, chosen[0].name);
    EXPECT_DOUBLE_EQ((*line.sides)[0].price, chosen[0].price);
    // The side keeps the name of its group, not the id, so the cart can be grouped without the
    // catalogue.
    EXPECT_EQ((*line.sides)[0].groupName, first.name);
}

}  // namespace
}  // namespace velquarin
