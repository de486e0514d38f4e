// The table map's seat menu: the menu of an occupied table, deleting its cart
// (with the kitchen's cancellation ticket) and moving it to another table,
// against the in-process stand-in and a kitchen printer simulator.
#include "map/presentation/seat_menu.h"
#include "map/presentation/table_map_screen_state.h"

#include "printer_simulator.h"

#include "dev_json.h"
#include "support/http_relay.h"
#include "support/kitchen_fixture.h"
#include "support/screen_state_fixture.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/printing/printer_provider.h"
#include "services/printing/printer_io.h"
#include "toast/toasts.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::cartLine;

class SeatMenuTest : public test::ScreenStateTest<TableMapScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signIn();
        await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        kitchen = test::kitchenPrinterForBranch1(context(), server());
        ASSERT_TRUE(kitchen);
    }
    void TearDown() override
    {
        m_screen.reset();
        await(context().kitchenDispatcher().whenIdle());
        context().printers().hub().availability().clear();
        kitchen.reset();
        ScreenStateTest::TearDown();
    }

    TableMapScreenState &openMap()
    {
        auto &screen = openScreen([](TableMapScreenState &s) {
            s.setBranchId("1");
            s.setIntervals(1h, 1h);
        });
        EXPECT_TRUE(test::waitUntil([&] { return screen.status() == TableMapScreenState::Status::Map; }));
        return screen;
    }

    // Puts lines on a seat's server cart and lets the map load them.
    Cart cartOn(const QString &seat, std::vector<CartItem> lines)
    {
        CartService &carts = context().cartService();
        const QString id = await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(seat), "/staff/1", "Anna Berger"));
        await(carts.updateCart(id, std::move(lines)));
        return test::supplied(await(carts.getCart(SeatId::from(seat))));
    }
    void reloadMap()
    {
        auto &provider = context().mapDataProvider(BranchId::from(u"1"));
        const int before = int(server().received("GET", "/api/pos/map-data").size());
        provider.invalidate();
        EXPECT_TRUE(test::waitUntil([&] {
            return int(server().received("GET", "/api/pos/map-data").size()) > before && !provider.isLoading();
        }));
    }
    qint64 quantityOn(const QString &seat)
    {
        qint64 sum = 0;
        if (const auto cart = await(context().cartService().getCart(SeatId::from(seat))))
            for (const CartItem &l : cart->items)
                sum += l.quantity;
        return sum;
    }
    // Waits for the menu's background work and the map reload it starts.
    void settle()
    {
        await(context().kitchenDispatcher().whenIdle());
        test::waitUntil([&] { return !context().mapDataProvider(BranchId::from(u"1")).isLoading(); });
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
};

TEST_F(SeatMenuTest, TheMenuOfAnOccupiedTableAndItsPaymentRoute)
{
    cartOn("/seat/103", {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 1, std::nullopt, 10, 12.5)});
    TableMapScreenState &screen = openMap();
    SeatMenu &menu = *screen.seatMenu();
    QSignalSpy opened(&menu, &SeatMenu::opened);

    EXPECT_FALSE(menu.open("/seat/104"));  // a free table has no menu
    EXPECT_FALSE(menu.open("/seat/999"));
    EXPECT_EQ(opened.size(), 0);

    ASSERT_TRUE(menu.open("103"));  // the open-tables list names seats without "/seat/"
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(menu.seatId(), "/seat/103");  // the ticket log gets the full id
    EXPECT_EQ(menu.seatName(), "Tisch 3");
    EXPECT_EQ(menu.totalText(), "12.50");

    menu.pay();
    EXPECT_EQ(m_scope->router().location(), "/checkout/1/user/103/103");
}

TEST_F(SeatMenuTest, PickerGroupsEveryActiveSeatButTheSourceAndMarksTheOccupied)
{
    const auto data = MapData::fromJson(QJsonObject{
        {"branch", QJsonObject{{"id", "/branch/1"}, {"name", "B"}}},
        {"sections", QJsonArray{QJsonObject{{"id", "/section/t"}, {"name", "terrasse"}},
                                QJsonObject{{"id", "/section/b"}, {"name", "Bar"}}}},
        {"seats", QJsonArray{QJsonObject{{"id", "/seat/1"}, {"name", "T1"}, {"section", "/section/t"}},
                             QJsonObject{{"id", "/seat/2"}, {"name", "B1"}, {"section", "/section/b"}},
                             QJsonObject{{"id", "/seat/3"}, {"name", "X"}, {"section", "/section/gone"}},
                             QJsonObject{{"id", "/seat/4"}, {"name", "T2"}, {"section", "/section/t"}, {"active", false}},
                             QJsonObject{{"id", "/seat/5"}, {"name", "T3"}, {"section", "/section/t"}},
                             QJsonObject{{"id", "/seat/6"}, {"name", "Y"}}}},
        {"carts", QJsonArray{QJsonObject{{"id", "c"}, {"seatId", "5"}, {"status", "checkout"}, {"createdAt", "T"}, {"updatedAt", "T"},
                                         {"items", QJsonArray{QJsonObject{{"productId", "p"}, {"productName", "P"},
                                                                          {"quantity", 1}, {"price", 1}, {"tax", 10}}}}},
                             QJsonObject{{"id", "d"}, {"seatId", "/seat/2"}, {"status", "active"}, {"createdAt", "T"},
                                         {"updatedAt", "T"}, {"items", QJsonArray{}}}}}});
    const auto groups = groupPickerSeats(data, [](const Seat &s) { return s.active && s.id != SeatId::from(u"/seat/1"); });
    auto seat = [](QStringView id, const QString &name, bool occupied) { return PickerSeat{SeatId::from(id), name, occupied}; };
    const std::vector<PickerGroup> expected{
        {"Hauptbereich", {seat(u"/seat/3", "X", false), seat(u"/seat/6", "Y", false)}},
        {"Bar", {seat(u"/seat/2", "B1", false)}},       // a cart without lines does not occupy
        {"terrasse", {seat(u"/seat/5", "T3", true)}},   // lower case after upper case
    };
    EXPECT_EQ(groups, expected);

    SeatPicker picker;
    picker.open("t", groups, {});
    picker.setSearchText("T3");  // narrows every tab; the counts follow
    QStringList counts;
    for (const QVariant &s : picker.sections())
        counts << s.toMap().value("name").toString() + "=" + s.toMap().value("count").toString();
    EXPECT_EQ(counts, (QStringList{"Hauptbereich=0", "Bar=0", "terrasse=1"}));
}

// A guest's bill goes only to seats that hold guest bills: never onto a
// special-booking seat (finished there it would be booked as a staff meal),
// the voucher sale, the deposit return or a pre-order.
TEST_F(SeatMenuTest, ThePickerOffersOnlySeatsThatHoldGuestBills)
{
    cartOn("/seat/109", {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 1)});
    TableMapScreenState &screen = openMap();
    SeatMenu &menu = *screen.seatMenu();
    ASSERT_TRUE(menu.open("/seat/109"));
    menu.showTransferDialog();
    QStringList sections, offered;
    for (const PickerGroup &g : menu.picker()->groups()) {
        sections << g.name;
        for (const PickerSeat &s : g.seats)
            offered << s.id.toServer();
    }
    EXPECT_FALSE(sections.contains("Sonderbuchungen")) << sections.join(",").toStdString();
    EXPECT_FALSE(sections.contains("Vorbestellungen")) << sections.join(",").toStdString();
    for (const QString &id : offered)
        EXPECT_FALSE(id.startsWith("/seat/special-") || id.startsWith("/seat/pre-order-")) << id.toStdString();
    EXPECT_TRUE(offered.contains("/seat/110"));
    EXPECT_TRUE(offered.contains("/seat/customer-1"));  // a customer's bill is a guest bill
    EXPECT_FALSE(offered.contains("/seat/109"));
}

TEST_F(SeatMenuTest, MovingToAFreeAndToAnOccupiedTable)
{
    cartOn("/seat/101", {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 2, 2)});
    cartOn("/seat/102", {cartLine("b", "/product/bier", "Bier 0,5 l", 1, 1, 20)});
    const Cart target = cartOn("/seat/110", {cartLine("c", "/product/cola", "Cola", 3)});
    prefs().setString("cart_1_101", "{}");
    TableMapScreenState &screen = openMap();
    SeatMenu &menu = *screen.seatMenu();
    toasts.clear();

    // To a free table: the whole cart goes, printed counts with it.
    ASSERT_TRUE(menu.open("/seat/101"));
    QSignalSpy pickerOpened(menu.picker(), &SeatPicker::opened);
    menu.showTransferDialog();
    ASSERT_EQ(pickerOpened.size(), 1);
    EXPECT_EQ(menu.picker()->title(), "Tisch Tisch 1 umbuchen");
    menu.picker()->pick("/seat/105", "Tisch 5");
    ASSERT_TRUE(test::waitUntil([&] { return toasts.count() == 1; }));
    settle();
    EXPECT_EQ(toasts.texts(), QStringList{"Tisch Tisch 1 wurde auf Tisch 5 umgebucht"});
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Success);
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(u"/seat/101"))));
    const auto moved = await(context().cartService().getCart(SeatId::from(u"/seat/105")));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->items.at(0).printedQuantity, 2);
    EXPECT_FALSE(prefs().containsKey("cart_1_101"));  // the local copy of the moved cart
    EXPECT_TRUE(tablemap::activeCartForSeat(SeatId::from(u"/seat/105"), **context().mapDataProvider(BranchId::from(u"1")).value()));

    // To an occupied table: the stand-in adds the lines to the cart there.
    ASSERT_TRUE(menu.open("/seat/102"));
    menu.showTransferDialog();
    bool offeredOccupied = false;
    for (const PickerGroup &g : menu.picker()->groups())
        for (const PickerSeat &s : g.seats)
            offeredOccupied |= s.id.toServer() == "/seat/110" && s.occupied;
    EXPECT_TRUE(offeredOccupied);
    menu.picker()->pick("/seat/110", "Tisch 10");
    ASSERT_TRUE(test::waitUntil([&] { return toasts.count() == 2; }));
    settle();
    const auto joined = await(context().cartService().getCart(SeatId::from(u"/seat/110")));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->id, target.id);
    EXPECT_EQ(quantityOn("/seat/110"), 4);
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(u"/seat/102"))));
}

// A move whose answer was lost is sent again: the same cart state gives the
// same key, and the stand-in moves once.
TEST_F(SeatMenuTest, TheSameTransferSentTwiceMovesOnce)
{
    const Cart source = cartOn("/seat/106", {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 2)});
    TableMapScreenState &screen = openMap();
    SeatMenu &menu = *screen.seatMenu();
    Seat from, to;
    from.id = SeatId::from(u"/seat/106");
    from.name = "Tisch 6";
    to.id = SeatId::from(u"/seat/107");
    to.name = "Tisch 7";
    await(menu.transferCart(from, to, source));
    // Meanwhile another waiter starts a new order on the source table.
    cartOn("/seat/106", {cartLine("n", "/product/cola", "Cola", 1)});
    server().injectReply("GET", "/api/pos/cart", dev::DevReply::json(QJsonObject{{"cart", QJsonValue()}}), 1);
    await(menu.transferCart(from, to, source));  // the floor data's cart: same id and stamp

    const auto ops = server().received("POST", "/api/pos/cart-operations");
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[0].json().value("idempotencyKey"), ops[1].json().value("idempotencyKey"));
    EXPECT_EQ(ops[1].json().value("staffId"), "/staff/1");
    EXPECT_EQ(quantityOn("/seat/107"), 2);
    EXPECT_EQ(quantityOn("/seat/106"), 1);  // the new order stays
}

TEST_F(SeatMenuTest, AFailedMoveSaysWhyAndKeepsEverything)
{
    const Cart source = cartOn("/seat/108", {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 1)});
    prefs().setString("cart_1_108", "{}");
    TableMapScreenState &screen = openMap();
    toasts.clear();
    const int loads = int(server().received("GET", "/api/pos/map-data").size());
    server().injectReply("POST", "/api/pos/cart-operations", dev::DevReply::error(500, "kaputt"));
    Seat from, to;
    from.id = SeatId::from(u"/seat/108");
    from.name = "Tisch 8";
    to.id = SeatId::from(u"/seat/109");
    to.name = "Tisch 9";
    await(screen.seatMenu()->transferCart(from, to, source));
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts()[0].startsWith("Fehler beim Umbuchen: ")) << toasts.texts()[0].toStdString();
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Error);
    EXPECT_TRUE(prefs().containsKey("cart_1_108"));
    EXPECT_EQ(quantityOn("/seat/108"), 1);
    test::spin(30ms);  // shows that the map is not refreshed
    EXPECT_EQ(int(server().received("GET", "/api/pos/map-data").size()), loads);
}

TEST_F(SeatMenuTest, DeletingAPrintedCartPrintsOneFullStorno)
{
    cartOn("/seat/104", {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 3, 2),
                         cartLine("b", "/product/kaiserschmarrn", "Kaiserschmarrn", 1)});
    TableMapScreenState &screen = openMap();
    SeatMenu &menu = *screen.seatMenu();
    toasts.clear();
    ASSERT_TRUE(menu.open("/seat/104"));
    menu.deleteCart();
    ASSERT_TRUE(test::waitUntil([&] { return toasts.count() == 1; }));
    settle();
    EXPECT_EQ(toasts.texts(), QStringList{"Warenkorb von Tisch Tisch 4 wurde gelöscht"});
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(u"/seat/104"))));
    EXPECT_FALSE(tablemap::activeCartForSeat(SeatId::from(u"/seat/104"), **context().mapDataProvider(BranchId::from(u"1")).value()));
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->jobs().size() >= 1; }));
    test::spin(50ms);  // shows that no second job follows
    ASSERT_EQ(kitchen->jobs().size(), 1);
    const QString ticket = kitchen->jobs().first().text;
    EXPECT_TRUE(ticket.contains("STORNO"));
    EXPECT_TRUE(ticket.contains("2x Wiener Schnitzel")) << ticket.toStdString();  // the printed units only
    EXPECT_FALSE(ticket.contains("Kaiserschmarrn"));
    EXPECT_TRUE(ticket.contains("Tisch 4"));

    // A refused clear keeps the cart, prints nothing and says why.
    cartOn("/seat/104", {cartLine("c", "/product/schnitzel", "Wiener Schnitzel", 1, 1)});
    reloadMap();
    ASSERT_TRUE(menu.open("/seat/104"));
    server().injectReply("POST", "/api/pos/cart/clear-seat", dev::DevReply::error(500, "kaputt"));
    menu.deleteCart();
    ASSERT_TRUE(test::waitUntil([&] { return toasts.count() == 2; }));
    EXPECT_EQ(toasts.texts()[1], "Fehler beim Löschen: Der Server antwortete mit Status 500");
    EXPECT_EQ(quantityOn("/seat/104"), 1);
    await(context().kitchenDispatcher().whenIdle());
    EXPECT_EQ(kitchen->jobs().size(), 1);
}

// The waiter confirms "Warenkorb löschen?" for the cart the map showed while
// another till has added a printed dish: nothing is deleted unseen, the
// waiter is told and asked again, and the second "Löschen" clears the cart
// as it is now, with one STORNO for every printed unit.
TEST_F(SeatMenuTest, ClearingACartThatChangedMeanwhileAsksAgain)
{
    cartOn("/seat/105", {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 2, 2)});
    TableMapScreenState &screen = openMap();
    SeatMenu &menu = *screen.seatMenu();
    toasts.clear();
    QSignalSpy askedAgain(&menu, &SeatMenu::clearRefused);
    ASSERT_TRUE(menu.open("/seat/105"));
    const QString shownTotal = menu.totalText();

    const Cart now = test::supplied(await(context().cartService().getCart(SeatId::from(u"/seat/105"))));
    std::vector<CartItem> lines = now.items;
    lines.push_back(cartLine("b", "/product/kaiserschmarrn", "Kaiserschmarrn", 1, 1));
    await(context().cartService().updateCart(now.id, lines));

    menu.deleteCart();
    ASSERT_TRUE(test::waitUntil([&] { return toasts.count() == 1; }));
    EXPECT_EQ(askedAgain.size(), 1);
    EXPECT_EQ(toasts.texts()[0],
              "Der Warenkorb von Tisch Tisch 5 wurde inzwischen geändert – bitte prüfen und erneut löschen.");
    EXPECT_EQ(quantityOn("/seat/105"), 3);
    EXPECT_NE(menu.totalText(), shownTotal);  // the dialog asks about the cart as it is now
    settle();
    EXPECT_TRUE(kitchen->jobs().isEmpty());

    menu.deleteCart();
    ASSERT_TRUE(test::waitUntil([&] { return toasts.count() == 2; }));
    EXPECT_EQ(toasts.texts()[1], "Warenkorb von Tisch Tisch 5 wurde gelöscht");
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(u"/seat/105"))));
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->jobs().size() >= 1; }));
    settle();
    ASSERT_EQ(kitchen->jobs().size(), 1);
    const QString ticket = kitchen->jobs().first().text;
    EXPECT_TRUE(ticket.contains("STORNO"));
    EXPECT_TRUE(ticket.contains("2x Wiener Schnitzel")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("1x Kaiserschmarrn")) << ticket.toStdString();
}

// Three Wiener Schnitzel surely at the kitchen; the map shows them. The
// waiter long-presses the table, "Warenkorb löschen":
//  - the server clears the cart, its answer is lost on the way back: the
//    delete is read back by its cart, and its STORNO 3 prints all the same;
//  - the other till moved the table to Tisch 28 before the tap (the map has
//    not read since): the server cleared nothing, the three stand on Tisch 28
//    to be paid there: no STORNO, and the waiter is told.
TEST_F(SeatMenuTest, ADeleteFromTheMapCancelsWhatTheServerCleared)
{
    const struct {
        const char *name;
        bool answerLost;
        int cancelled;  // Wiener Schnitzel on STORNO tickets
    } cases[] = {
        {"answer lost", true, 3},
        {"moved meanwhile at the other till", false, 0},
    };
    int seatNo = 103;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seat = QStringLiteral("/seat/%1").arg(++seatNo);
        const Cart cart = cartOn(seat, {cartLine("a", "/product/schnitzel", "Wiener Schnitzel", 3, 3)});
        const qsizetype from = kitchen->jobs().size();
        test::HttpRelay relay(server().port());
        context().serverConfig().setServerUrl(relay.url());
        m_screen.reset();
        TableMapScreenState &screen = openMap();
        context().mapDataProvider(BranchId::from(u"1")).invalidate();  // the map shows this case's cart
        ASSERT_TRUE(test::waitUntil([&] { return !context().mapDataProvider(BranchId::from(u"1")).isLoading(); }));
        SeatMenu &menu = *screen.seatMenu();
        toasts.clear();
        ASSERT_TRUE(menu.open(seat));
        if (c.answerLost) {
            relay.loseNextAnswer("POST /api/pos/cart/clear-seat");
        } else {
            await(CartOperationsService(context().apiClient())
                      .transferTable("/branch/1", cart.id, cart.updatedAt, SeatId::from(seat), "/staff/2",
                                     SeatId::from(u"/seat/128")));
        }
        menu.deleteCart();
        ASSERT_TRUE(test::waitUntil([&] { return toasts.count() >= 1; }));
        if (c.cancelled > 0)
            ASSERT_TRUE(test::waitUntil([&] { return kitchen->jobs().size() > from; }));
        await(context().kitchenDispatcher().whenIdle());
        EXPECT_EQ(relay.waitingRules(), 0);
        context().serverConfig().setServerUrl(server().baseUrl());
        EXPECT_FALSE(await(CartService(context().network()).getCart(SeatId::from(seat))));
        int cancelled = 0;
        const QRegularExpression units(QStringLiteral("(\\d+)x Wiener Schnitzel"));
        for (qsizetype i = from; i < kitchen->jobs().size(); ++i) {
            const QString &text = kitchen->jobs()[i].text;
            for (auto it = units.globalMatch(text); it.hasNext() && text.contains("STORNO");)
                cancelled += it.next().captured(1).toInt();
        }
        EXPECT_EQ(cancelled, c.cancelled) << toasts.texts().join(" | ").toStdString();
        if (!c.answerLost) {
            const Cart there = test::supplied(await(CartService(context().network()).getCart(SeatId::from(u"/seat/128"))));
            ASSERT_EQ(there.items.size(), 1u);
            EXPECT_EQ(there.items.front().quantity, 3);  // still to be paid there
        }
    }
}

}  // namespace
}  // namespace velquarin
