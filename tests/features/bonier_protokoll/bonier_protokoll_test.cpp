/*
 * Checks the log of what happened at a seat, from the cart operations that fill it to the cards
 * that show it. The fixture tests write carts through the real services, so the in-process server
 * produces the entries, and then read them back through the service or the screen. The view tests
 * skip the server and hand prepared entries to the static functions of the screen state, which
 * choose the entries to show and turn them into cards. Entries run from newest to oldest
 * throughout, and many expectations rest on that order. Loads are asynchronous, so each openLog(),
 * toggle or reload has to settle before the cards are read.
 */
#include "bonier_protokoll/presentation/bonier_protokoll_screen_state.h"
#include "bonier_protokoll/services/bonier_protokoll_service.h"

#include "models/checkout_request.h"
#include "providers/app_context.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "services/cart/seat_presence_service.h"
#include "services/order_service.h"
#include "utils/async.h"
#include "support/screen_state_fixture.h"

#include <QUrlQuery>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = BonierProtokollScreenState;

// A printed value of 0 leaves printedQuantity unset, so the line counts as not yet sent to the
// kitchen.
CartItem line(const char *product, const char *name, qint64 quantity, double price, qint64 printed = 0)
{
    CartItem i;
    i.productId = product;
    i.productName = name;
    i.quantity = quantity;
    i.price = price;
    i.tax = 20;
    if (printed)
        i.printedQuantity = printed;
    return i;
}

class BonierProtokollTest : public test::ScreenStateTest<Screen> {
protected:
    QString openCart(const QString &seatId)
    {
        return test::await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(seatId), QString("/staff/1"),
                                                              QString("Anna Berger")));
    }
    // Replaces the whole cart. The server logs what changed in the printed quantities between two
    // writes, so the tests build a history by writing the same cart several times.
    void write(const QString &cartId, std::vector<CartItem> items)
    {
        test::await(context().cartService().updateCart(cartId, std::move(items)));
    }
    // Reads the log through the service, past the screen. The last argument is sinceLastClosing:
    // activeOnly true asks for the active order, false for everything since the last closing, just
    // as the screen's own two queries do.
    std::vector<BonierEntry> logOf(const QString &seatId, bool activeOnly)
    {
        BonierProtokollService service(context().apiClient());
        return test::await(service.getEntriesForSeat(SeatId::from(seatId), activeOnly, BranchId::from(u"1"), !activeOnly));
    }
    // The setup hands over seat and branch before the first request goes out. An empty branchId
    // leaves out the floor data, and with it the seat names.
    Screen &openLog(const QString &seatId, const QString &branchId = "1")
    {
        auto &screen = openScreen([&](Screen &s) {
            s.setSeatId(seatId);
            s.setSeatName("Tisch");
            s.setBranchId(branchId);
        });
        EXPECT_TRUE(screen.isLoading());  // from the first frame on
        settle(screen);
        return screen;
    }
    // A failed ASSERT returns only from this function; after a timeout the calling test goes on.
    static void settle(Screen &screen) { ASSERT_TRUE(test::waitUntil([&] { return !screen.isLoading(); })); }
    QStringList titles(const Screen &screen)
    {
        QStringList out;
        for (const auto &c : screen.cards())
            out << c.title;
        return out;
    }
    // Fully decoded, so the seat id appears with its slashes.
    QStringList logQueries()
    {
        QStringList out;
        for (const auto &r : server().received("GET", "/api/pos/bonier-protokoll"))
            out << QUrlQuery(r.query).query(QUrl::FullyDecoded);
        return out;
    }
};

QVariantMap itemAt(const Screen::Card &card, int i) { return card.items.at(i).toMap(); }

TEST_F(BonierProtokollTest, SendCancelMovePayShowUpInTheSeatsLog)
{
    // Anna opens the cart, but the entries for sending and cancelling below carry Max's name,
    // taken from his presence at the seat.
    const QString cart = openCart("/seat/101");
    // Max has the table open on his till while he sends and cancels.
    test::await(context().seatPresenceService().registerPresence(SeatId::from(u"/seat/101"), "/staff/2", "Max Müller"));
    write(cart, {line("/product/bier", "Bier 0,5 l", 2, 4.9), line("/product/schnitzel", "Schnitzel", 1, 14.5)});
    EXPECT_TRUE(logOf("/seat/101", true).empty());  // nothing sent yet
    // Both lines go from nothing printed to fully printed in one write, which makes one entry with
    // two positions.
    write(cart, {line("/product/bier", "Bier 0,5 l", 2, 4.9, 2), line("/product/schnitzel", "Schnitzel", 1, 14.5, 1)});
    // The beer drops from two printed to one: an itemRemoved entry for a single unit.
    write(cart, {line("/product/bier", "Bier 0,5 l", 1, 4.9, 1), line("/product/schnitzel", "Schnitzel", 1, 14.5, 1)});
    test::await(context().seatPresenceService().leavePresence(SeatId::from(u"/seat/101")));
    // Lena moves the table, Anna takes the payment.
    CartOperationsService operations(context().apiClient());
    test::await(operations.transferTable("/branch/1", cart, std::nullopt, SeatId::from(u"/seat/101"), "/staff/3", SeatId::from(u"/seat/102")));
    CheckoutRequest pay;
    pay.seat = "102";
    pay.payment = "/payment/cash";
    pay.checkoutStaffId = "/staff/1";
    test::await(context().orderService().checkout(pay));

    // Forgets the requests of the setup, so that logQueries() sees the screen's loads alone.
    server().clearReceived();
    auto &screen = openLog("/seat/102");
    EXPECT_EQ(screen.error(), "");
    EXPECT_FALSE(screen.hasEntries());  // paid: no active order on the seat

    screen.toggleShowAll();
    settle(screen);
    EXPECT_TRUE(screen.showAll());
    // The last action, the payment, leads, and the first send is at the bottom.
    ASSERT_EQ(titles(screen), QStringList({"Bezahlt", "Transferiert", "Entfernt", "Bestellung #1"}));
    const auto &cards = screen.cards();
    const QStringList kinds{cards[0].kind, cards[1].kind, cards[2].kind, cards[3].kind};
    EXPECT_EQ(kinds, QStringList({"cartPaid", "cartTransferred", "itemRemoved", "itemSentToKitchen"}));
    const QStringList staff{cards[0].staffName, cards[1].staffName, cards[2].staffName, cards[3].staffName};
    EXPECT_EQ(staff, QStringList({"Anna Berger", "Lena Schmidt", "Max Müller", "Max Müller"}));

    const auto &sent = cards[3];
    EXPECT_EQ(sent.positions, "2 Pos.");
    ASSERT_EQ(sent.items.size(), 2);
    EXPECT_EQ(itemAt(sent, 0).value("quantity"), "2×");
    // Quantity times unit price: 2 × 4.90 gives 9.80.
    EXPECT_EQ(itemAt(sent, 0).value("total"), "€9.80");
    EXPECT_EQ(itemAt(sent, 1).value("name"), "Schnitzel");
    ASSERT_EQ(cards[2].items.size(), 1);
    EXPECT_EQ(itemAt(cards[2], 0).value("quantity"), "1×");
    EXPECT_EQ(itemAt(cards[2], 0).value("name"), "Bier 0,5 l");
    EXPECT_EQ(cards[1].move, "Tisch 1 → Tisch 2");
    EXPECT_EQ(cards[0].items.size(), 2);

    // The first load asks for the active order, the switch for everything.
    EXPECT_EQ(logQueries(), QStringList({"seatId=/seat/102&activeOnly=true&sinceLastClosing=false&branchId=1",
                                         "seatId=/seat/102&activeOnly=false&sinceLastClosing=true&branchId=1"}));
    // The seat the table left keeps its part of the story.
    const auto before = logOf("/seat/101", false);
    // Transfer, removal and send; the payment came after the move and belongs to /seat/102.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].action, BonierAction::cartTransferred);
}

TEST_F(BonierProtokollTest, StandInLogsSplitsClearsAndOnlyPrintedChanges)
{
    const QString cart = openCart("/seat/103");
    write(cart, {line("/product/cola", "Cola", 3, 3.5)});
    write(cart, {line("/product/cola", "Cola", 4, 3.5)});  // unprinted changes are not logged
    // Three of four units printed logs a send of 3; the next write raises this to 4 and logs only
    // the difference, 1.
    write(cart, {line("/product/cola", "Cola", 4, 3.5, 3)});
    write(cart, {line("/product/cola", "Cola", 4, 3.5, 4)});
    CartOperationsService operations(context().apiClient());
    // One cola goes to /seat/104. The split leaves two entries, an outgoing one at the source and
    // an incoming one at the target, both under Max as the acting staff member.
    test::await(operations.splitToSeat(BranchId::from(u"/branch/1"), cart, std::nullopt, SeatId::from(u"/seat/103"), {line("/product/cola", "Cola", 1, 3.5)},
                                       "/staff/2", SeatId::from(u"/seat/104")));
    // The seat id is given bare here, yet the entry is expected in the log of /seat/104.
    test::await(context().cartService().clearSeat(SeatId::from(u"104")));

    struct Expected {
        BonierAction action;
        qint64 units;
        const char *staff;
    };
    // Compares a seat's log with the expected rows, newest first. Each entry must hold exactly one
    // line. The ASSERTs leave only this lambda, so the next seat is still checked.
    const auto check = [&](const QString &seat, const std::vector<Expected> &expected) {
        const auto log = logOf(seat, false);
        ASSERT_EQ(log.size(), expected.size()) << seat.toStdString();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(log[i].action, expected[i].action) << seat.toStdString() << " " << i;
            ASSERT_EQ(log[i].items.size(), 1u);
            EXPECT_EQ(log[i].items[0].quantity, expected[i].units) << seat.toStdString() << " " << i;
            EXPECT_EQ(log[i].staffName, expected[i].staff) << seat.toStdString() << " " << i;
        }
    };
    check("/seat/103", {{BonierAction::cartTransferredOut, 1, "Max Müller"},
                        {BonierAction::itemSentToKitchen, 1, "Anna Berger"},
                        {BonierAction::itemSentToKitchen, 3, "Anna Berger"}});
    check("/seat/104", {{BonierAction::cartCleared, 1, "Max Müller"}, {BonierAction::cartTransferredIn, 1, "Max Müller"}});
    ASSERT_FALSE(logOf("/seat/104", false).empty()) << "the stand-in logged nothing for /seat/104";
    // The oldest entry at the target is the incoming split; the clearing came later.
    const auto in = logOf("/seat/104", false).back();
    ASSERT_TRUE(in.metadata);
    ASSERT_TRUE(in.metadata->fromSeatId && in.metadata->toSeatId);
    EXPECT_EQ(in.metadata->fromSeatId->toServer(), "/seat/103");
    EXPECT_EQ(in.metadata->toSeatId->toServer(), "/seat/104");
    // The source's active order is the rest of its cart.
    EXPECT_EQ(logOf("/seat/103", true).size(), 3u);
}

// Builds an entry without a server. Ids count up through the static n, so they are unique within
// the run but depend on the order of calls; no expectation should name one.
BonierEntry entry(const char *cart, BonierAction action, std::vector<BonierEntryItem> items = {},
                  std::optional<BonierMetadata> metadata = std::nullopt)
{
    static int n = 0;
    BonierEntry e;
    e.id = QStringLiteral("/bonier/%1").arg(++n);
    e.cartId = cart;
    e.seatId = SeatId::from(u"/seat/1");
    // Local time, so that the card shows 18:05 in whatever time zone the test runs.
    e.timestamp = QDateTime(QDate(2026, 12, 14), QTime(18, 5), Qt::LocalTime);
    e.staffName = "Anna Berger";
    e.action = action;
    e.items = std::move(items);
    e.metadata = std::move(metadata);
    return e;
}

TEST(BonierProtokollView, WhichEntriesAreShown)
{
    using A = BonierAction;
    struct Case {
        const char *name;
        std::vector<BonierEntry> entries;
        std::vector<QString> shownCarts;
    };
    // Three entries for A and five each for B and C: B and C tie, and the one met first wins, so
    // five entries of B are expected.
    std::vector<BonierEntry> threeCarts;
    for (const auto &[cart, count] : {std::pair{"A", 3}, {"B", 5}, {"C", 5}})
        for (int i = 0; i < count; ++i)
            threeCarts.push_back(entry(cart, A::itemSentToKitchen));
    // Among the shown kinds, seven entries go in and six remain, since itemAdded is dropped. In
    // the last case B wins with two hidden entries against one send of A, so nothing at all is
    // shown.
    const Case cases[] = {
        {"the biggest cart, the first of equals", threeCarts, std::vector<QString>(5, "B")},
        {"hidden kinds", {entry("A", A::itemAdded), entry("A", A::cartCreated), entry("A", A::itemQuantityChanged)}, {}},
        {"shown kinds of one cart",
         {entry("A", A::cartPaid), entry("A", A::cartTransferredIn), entry("A", A::cartTransferredOut),
          entry("A", A::cartTransferred), entry("A", A::cartCleared), entry("A", A::itemRemoved), entry("A", A::itemAdded)},
         std::vector<QString>(6, "A")},
        // Hidden entries count for the choice of the cart.
        {"counted before filtering", {entry("A", A::itemSentToKitchen), entry("B", A::itemAdded), entry("B", A::itemAdded)}, {}},
    };
    for (const Case &c : cases) {
        std::vector<QString> carts;
        for (const auto &e : Screen::relevantEntries(c.entries))
            carts.push_back(e.cartId);
        EXPECT_EQ(carts, c.shownCarts) << c.name;
    }
}

TEST(BonierProtokollView, CardsNumberSendsFromTheBottomAndShowLines)
{
    using A = BonierAction;
    BonierEntryItem beer{"/product/bier", "Bier", 2, 4.5, std::nullopt, QString("ohne Schaum")};
    BonierEntryItem water{"/product/wasser", "Wasser", 1, 2.0, std::nullopt, QString()};
    // The list is newest first, so numbering runs from the end: the last send is #1 and the first
    // is #3, while payments and moves take no number.
    const auto cards = Screen::cardsFor(
        {entry("A", A::itemSentToKitchen, {beer, water}), entry("A", A::cartPaid), entry("A", A::itemSentToKitchen),
         entry("A", A::itemSentToKitchen),
         entry("A", A::cartTransferredOut, {}, BonierMetadata{SeatId::from(u"/seat/101"), SeatId::from(u"/seat/977")}),
         entry("A", A::cartTransferredIn, {}, BonierMetadata{SeatId::from(u"/seat/101"), std::nullopt})},
        {{SeatId::from(u"/seat/101"), "Tisch 1"}});
    ASSERT_EQ(cards.size(), 6u);
    QStringList titles;
    for (const auto &c : cards)
        titles << c.title;
    EXPECT_EQ(titles, QStringList({"Bestellung #3", "Bezahlt", "Bestellung #2", "Bestellung #1", "Umgebucht", "Erhalten"}));
    EXPECT_EQ(cards[0].positions, "2 Pos.");
    EXPECT_EQ(cards[2].positions, "");  // a send without lines
    EXPECT_EQ(cards[0].time, "18:05");
    EXPECT_EQ(itemAt(cards[0], 0), QVariantMap({{"quantity", "2×"}, {"name", "Bier"}, {"hasNote", true}, {"total", "€9.00"}}));
    EXPECT_FALSE(itemAt(cards[0], 1).value("hasNote").toBool());  // an empty note is no note
    EXPECT_EQ(cards[4].move, "Tisch 1 → 977");  // a seat the floor data lacks: the last part of its id
    EXPECT_EQ(cards[5].move, "");                // a move needs both seats
}

TEST(BonierProtokollView, ActionColoursFollowTheTheme)
{
    // The kind is passed as text, the same string a card carries in its kind field, and the flag
    // selects between two colours for it.
    EXPECT_EQ(Screen::actionColor("cartPaid", false), QColor("#388E3C"));
    EXPECT_EQ(Screen::actionColor("cartPaid", true), QColor("#81C784"));
    EXPECT_EQ(Screen::actionColor("itemSentToKitchen", false), QColor("#1E88E5"));
    EXPECT_EQ(Screen::actionColor("itemRemoved", true), QColor("#EF5350"));
}

TEST_F(BonierProtokollTest, FailedLoadsShowTheErrorInsteadOfOlderEntries)
{
    const QString cart = openCart("/seat/105");
    write(cart, {line("/product/bier", "Bier", 1, 4.9, 1)});
    auto &screen = openLog("/seat/105");
    ASSERT_EQ(titles(screen), QStringList({"Bestellung #1"}));

    // The second reply is well-formed JSON with an action spelled in capitals; one unknown action
    // must fail the whole load with a message naming it.
    const struct {
        const char *name;
        dev::DevReply reply;
        const char *message;
    } cases[] = {
        {"server error", dev::DevReply::error(500, "kaputt"), "500"},
        {"unknown action", dev::DevReply::json(QJsonObject{{"entries", QJsonArray{QJsonObject{
                                                {"id", "x"}, {"cartId", "c"}, {"seatId", "/seat/105"},
                                                {"timestamp", "2026-12-14T18:00:00Z"}, {"staffId", "/staff/1"},
                                                {"staffName", "A"}, {"action", "CART-PAID"}, {"items", QJsonArray{}}}}}}),
         "Unknown BonierAction: CART-PAID"},
    };
    for (const auto &c : cases) {
        // Injected for one request: the reload right after it fails, and the following one reaches
        // the server's own log again.
        server().injectReply("GET", "/api/pos/bonier-protokoll", c.reply);
        screen.reload();
        settle(screen);
        EXPECT_TRUE(screen.error().startsWith("Fehler beim Laden: ")) << c.name;
        EXPECT_TRUE(screen.error().contains(c.message)) << c.name << ": " << screen.error().toStdString();
        screen.reload();  // "Erneut versuchen"
        settle(screen);
        EXPECT_EQ(screen.error(), "") << c.name;
        EXPECT_EQ(titles(screen), QStringList({"Bestellung #1"})) << c.name;
    }
}

TEST_F(BonierProtokollTest, SeatNamesNeedTheFloorDataButTheLogDoesNot)
{
    const QString cart = openCart("/seat/106");
    write(cart, {line("/product/bier", "Bier", 1, 4.9, 1)});
    CartOperationsService operations(context().apiClient());
    test::await(operations.transferTable("/branch/1", cart, std::nullopt, SeatId::from(u"/seat/106"), "/staff/1", SeatId::from(u"/seat/107")));

    server().clearReceived();
    // Without a branch no map data is requested, so the move shows the last part of each seat id.
    auto &bare = openLog("/seat/107", "");
    EXPECT_TRUE(server().received("GET", "/api/pos/map-data").isEmpty());
    ASSERT_EQ(bare.cards().size(), 2u);
    EXPECT_EQ(bare.cards()[0].move, "106 → 107");

    m_screen.reset();
    // Only the first map request fails. That must not become a page error: the log appears with
    // bare ids, and the reload brings the names.
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::error(500, "x"));
    auto &failed = openLog("/seat/107");
    EXPECT_EQ(failed.error(), "");
    ASSERT_FALSE(failed.cards().empty()) << "the log shows no card";
    EXPECT_EQ(failed.cards()[0].move, "106 → 107");
    failed.reload();
    settle(failed);
    EXPECT_EQ(failed.cards()[0].move, "Tisch 6 → Tisch 7");
}

TEST_F(BonierProtokollTest, AMoveNamesItsSeatsHoweverTheLogSpellsThem)
{
    // The floor data names the seats "/seat/106" and "/seat/107".
    const QJsonObject moved{{"id", "/bonier/m"}, {"cartId", "c"}, {"seatId", "107"},
                            {"timestamp", "2026-12-14T18:00:00Z"}, {"staffId", "/staff/1"}, {"staffName", "A"},
                            {"action", "cart-transferred"}, {"items", QJsonArray{}},
                            {"metadata", QJsonObject{{"fromSeatId", "106"}, {"toSeatId", "seat/107"}}}};
    // The log writes "106" and "seat/107" where the floor data has a leading "/seat/"; both must
    // still find their names.
    server().injectReply("GET", "/api/pos/bonier-protokoll",
                         dev::DevReply::json(QJsonObject{{"entries", QJsonArray{moved}}}));
    auto &screen = openLog("/seat/107");
    ASSERT_EQ(screen.cards().size(), 1u);
    EXPECT_EQ(screen.cards()[0].move, "Tisch 6 → Tisch 7");
}

TEST_F(BonierProtokollTest, OnlyTheNewestOfOverlappingLoadsSetsThePage)
{
    // The first load (active order) is slow; the switch's load overtakes it.
    int finished = 0;
    auto &screen = openScreen([&](Screen &s) {
        s.setSeatId("/seat/108");
        // With no branch, no floor data request mixes into the loading state.
        s.setBranchId("");
        s.setFetch([&finished](SeatId, bool activeOnly, BranchId, bool) -> QCoro::Task<std::vector<BonierEntry>> {
            // The active-order load starts first but takes 150 ms, the load of everything takes 10
            // ms, so the older answer arrives last.
            co_await sleepFor(activeOnly ? 150ms : 10ms);
            BonierEntry e = entry("A", BonierAction::cartPaid);
            e.id = activeOnly ? "/bonier/active" : "/bonier/all";
            // Counted by reference to a local of the test, which waits for both loads before it
            // ends.
            ++finished;
            co_return std::vector<BonierEntry>{e};
        });
    });
    screen.toggleShowAll();
    // Both answers must be in before the cards are checked, or the late one could still replace
    // them unnoticed.
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    EXPECT_TRUE(test::waitUntil([&] { return !screen.isLoading(); }));
    EXPECT_TRUE(screen.showAll());
    ASSERT_EQ(screen.cards().size(), 1u);
    EXPECT_EQ(screen.cards()[0].entryId, "/bonier/all");
}

}  // namespace
}  // namespace velquarin
