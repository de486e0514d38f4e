/*
 * Drives the till's map, cart and order services against a development server and checks both what
 * they return and what was sent. Most tests follow one path: openCart puts lines on a seat,
 * checkout builds a request for that seat, the order service books it, and the answer or a fresh
 * read of cart and map shows the result. The server's carts and bookings are the state that the
 * steps of a test share. Injected replies replace the server's own answer where a test needs a
 * failure or a fixed body.
 */
#include "config/server_config.h"
#include "models/bonier.h"
#include "models/order.h"
#include "models/user.h"
#include "providers/async_value.h"
#include "services/cart/cart_service.h"
#include "services/map_service.h"
#include "services/order_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"
#include "support/dev_server_fixture.h"
#include "support/http_relay.h"
#include "support/log_capture.h"

using namespace velquarin;
using velquarin::test::await;

namespace {

class MapCheckoutTest : public test::DevServerTest {
protected:
    // The price is per unit and includes the tax, whose rate is given in percent: 4.9 at 20
    // carries about 0.82 of tax. Sides and lineId stay unset, so a test that needs them sets them
    // on the returned item.
    CartItem line(const char *product, const char *name, qint64 quantity, double price, double tax)
    {
        CartItem i;
        i.productId = product;
        i.productName = name;
        i.quantity = quantity;
        i.price = price;
        i.tax = tax;
        return i;
    }
    // Opens a cart on a seat through the cart paths and writes its lines.
    QString openCart(const QString &seatId, std::vector<CartItem> items)
    {
        const QString id = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(seatId), QString("/staff/1"),
                                                                      QString("Anna Berger")));
        await(context().cartService().updateCart(id, std::move(items)));
        return id;
    }
    // Takes the seat's bare key, such as "103", for a cart opened on "/seat/103". Neither a cart
    // id nor an idempotency key is set here, so tests that depend on one add it.
    CheckoutRequest checkout(const QString &seat, const QString &payment = "/payment/cash")
    {
        CheckoutRequest r;
        r.seat = seat;
        r.payment = payment;
        r.checkoutStaffId = "/staff/1";
        return r;
    }
};

TEST_F(MapCheckoutTest, SeedFloorOfTheMainBranch)
{
    const MapData m = await(context().mapService().getMapData(BranchId::from(u"/branch/1")));
    EXPECT_EQ(m.branch.name, "Velquarin Hauptstraße");
    EXPECT_EQ(m.branch.city, "Wien");
    EXPECT_EQ(m.seats.size(), 30u + 5 + 7 + 4);  // tables, special bookings, pre-orders, customers
    EXPECT_EQ(m.sections.size(), 7u);
    EXPECT_FALSE(m.floorPlanLines.empty());
    EXPECT_GE(m.staff.size(), 3u);
    EXPECT_TRUE(m.carts.empty());
    for (const auto &s : m.seats) {
        // Every table stands on the floor plan.
        if (!s.section.contains("-bookings"))
            EXPECT_TRUE(s.x && s.y && s.width && s.height) << s.id.key().toStdString();
    }
    // Either spelling of the branch goes as its key, as the route carries it.
    ASSERT_FALSE(server().received("GET", "/api/pos/map-data").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("GET", "/api/pos/map-data").last().query, "branchId=1");
}

TEST_F(MapCheckoutTest, SeedStaffWithAndWithoutPins)
{
    const auto resp = await(context().apiClient().get("/api/pos/staff/1"));
    std::vector<StaffMember> staff;
    for (const auto &v : resp.object().value("staff").toArray())
        staff.push_back(StaffMember::fromJson(v.toObject()));
    ASSERT_EQ(staff.size(), 4u);
    EXPECT_EQ(staff[0].posPin, "1111");
    // A missing PIN and an empty one must stay distinct through fromJson: entry 2 has no value at
    // all, entry 3 has a value that is the empty text.
    EXPECT_FALSE(staff[2].posPin);
    EXPECT_EQ(staff[3].posPin, "");
    EXPECT_THROW(await(context().apiClient().get("/api/pos/staff/99")), ApiError);
}

TEST_F(MapCheckoutTest, CartsWrittenByOneTillShowInTheMapOfAnother)
{
    openCart("/seat/101", {line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    // A second till: its own context on the same stand-in.
    test::TempPreferences otherPrefs;
    // otherPrefs is declared first so that it outlives the context opened on it; locals are
    // destroyed in reverse order.
    AppContext other(otherPrefs.open());
    const MapDataRef m = await(other.mapDataProvider(BranchId::from(u"1")).future());
    ASSERT_EQ(m->carts.size(), 1u);
    EXPECT_EQ(m->carts[0].seatId.toServer(), "/seat/101");
    EXPECT_EQ(m->carts[0].items[0].productName, "Bier 0,5 l");

    // A refresh sees the next cart.
    openCart("/seat/117", {line("/product/espresso", "Espresso", 1, 2.8, 20)});
    // Bound by reference, so that invalidate acts on the context's own provider, which already
    // holds the map with a single cart and would otherwise have no reason to ask again.
    auto &provider = other.mapDataProvider(BranchId::from(u"1"));
    provider.invalidate();
    EXPECT_EQ(await(provider.future())->carts.size(), 2u);
}

TEST_F(MapCheckoutTest, FailuresAreLoggedAndRaised)
{
    test::LogCapture log;
    EXPECT_THROW(await(context().mapService().getMapData(BranchId::from(u"99"))), ApiError);
    EXPECT_TRUE(log.contains("[MapService] ❌ Error fetching map data: "));
    EXPECT_TRUE(log.contains("[MapService] Stack trace: "));

    // Valid JSON, but short of what a map needs, so the load fails while reading the body, with
    // JsonFormatError and not ApiError. The reply serves one request only: the load after
    // invalidate gets the seed's 30 + 5 + 7 + 4 = 46 seats again.
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::json(QJsonObject{{"branch", QJsonObject{{"id", "b"}, {"name", "n"}}},
                                                                                  {"sections", QJsonArray{}},
                                                                                  {"seats", QJsonArray{}}}));
    auto &provider = context().mapDataProvider(BranchId::from(u"1"));
    EXPECT_THROW(await(provider.future()), JsonFormatError);
    EXPECT_TRUE(provider.hasError());
    provider.invalidate();
    EXPECT_EQ(await(provider.future())->seats.size(), 46u);
}

// The refresh path: the same answer again keeps the value it gave before
// (nothing is read twice); a changed answer is read anew.
TEST_F(MapCheckoutTest, AnUnchangedAnswerGivesTheSameValue)
{
    auto &service = context().mapService();
    const MapDataRef first = await(service.loadMapData(BranchId::from(u"1")));
    EXPECT_EQ(await(service.loadMapData(BranchId::from(u"1"))), first);

    openCart("/seat/101", {line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    const MapDataRef changed = await(service.loadMapData(BranchId::from(u"1")));
    // The new cart alters the server's answer, which ends the reuse. The changed value then
    // becomes the one that later loads give back, as the last load of this block shows.
    EXPECT_NE(changed, first);
    ASSERT_EQ(changed->carts.size(), 1u);
    EXPECT_EQ(await(service.loadMapData(BranchId::from(u"1"))), changed);

    // An unreadable answer fails on the worker and reaches the caller.
    server().injectReply("GET", "/api/pos/map-data", dev::DevReply::json(QJsonArray{1, 2}));
    EXPECT_THROW(await(service.loadMapData(BranchId::from(u"1"))), JsonFormatError);
}

TEST_F(MapCheckoutTest, CheckoutTurnsTheSeatsCartIntoAnInvoice)
{
    CartItem schnitzel = line("/product/schnitzel", "Wiener Schnitzel", 1, 16.9, 10);
    CartItemSide fries{"/side/pommes", "Pommes frites", 3.5, std::nullopt, std::nullopt, std::nullopt};
    // Sides are charged with their line: 16.90 + 3.50 makes the unit price of 20.40 expected
    // below, and the side is taxed at the line's 10 %.
    schnitzel.sides = std::vector<CartItemSide>{fries};
    const QString cartId = openCart("/seat/103", {schnitzel, line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});

    CheckoutRequest r = checkout("103");
    r.cartId = cartId;
    r.tipAmount = 1.2;
    const QJsonObject answer = await(context().orderService().checkout(r));
    const Order order = Order::fromJson(answer);

    EXPECT_EQ(order.seatId.toServer(), "/seat/103");
    EXPECT_EQ(order.seatName, "Tisch 3");
    EXPECT_EQ(order.sectionName, "Fenster");
    EXPECT_EQ(order.staffName, "Anna Berger");
    EXPECT_EQ(order.paymentMethod, "Bar");
    EXPECT_DOUBLE_EQ(order.total, 30.2);  // 16.90 + 3.50 + 2 × 4.90
    // The tip of 1.20 is reported apart and stays out of both totals; adding it would give 31.40.
    EXPECT_DOUBLE_EQ(order.tip, 1.2);
    EXPECT_DOUBLE_EQ(order.payableTotal(), 30.2);
    // Tax is taken out of the gross amount and rounded per rate: 20.40 × 10 / 110 gives 1.85 and
    // 9.80 × 20 / 120 gives 1.63. That leaves a subtotal of 26.72 under the total of 30.20.
    EXPECT_DOUBLE_EQ(order.tax, 1.85 + 1.63);  // 20.40 at 10 %, 9.80 at 20 %
    EXPECT_NEAR(order.subtotal + order.tax, order.total, 1e-9);
    ASSERT_EQ(order.items.size(), 2u);
    EXPECT_DOUBLE_EQ(order.items[0].unitPrice, 20.4);
    EXPECT_EQ(order.items[1].quantityLabel(), "2");
    EXPECT_EQ(answer.value("taxes").toArray().size(), 2);
    EXPECT_EQ(answer.value("receiptHash").toString().size(), 40);
    EXPECT_FALSE(answer.value("isSpecialOrder").toBool());

    // The cart is closed: the seat is free on the map and has no open cart.
    EXPECT_FALSE(await(context().cartService().getCart(SeatId::from(u"/seat/103"))));
    EXPECT_TRUE(await(context().mapService().getMapData(BranchId::from(u"/branch/1"))).carts.empty());

    // The next invoice takes the next number.
    openCart("/seat/104", {line("/product/espresso", "Espresso", 1, 2.8, 20)});
    const Order next = Order::fromJson(await(context().orderService().checkout(checkout("104"))));
    EXPECT_EQ(next.invoiceNumber.toInt(), order.invoiceNumber.toInt() + 1);
}

TEST_F(MapCheckoutTest, RetryWithTheSameKeyBooksOnce)
{
    openCart("/seat/105", {line("/product/bier", "Bier 0,5 l", 1, 4.9, 20)});
    CheckoutRequest r = checkout("105");
    // The first call closes the cart, so the repeat has nothing left to book and succeeds only
    // because its key is known. Comparing the whole answer also covers the invoice number, which a
    // second booking would have changed.
    r.idempotencyKey = "attempt-42";
    const QJsonObject first = await(context().orderService().checkout(r));
    const QJsonObject again = await(context().orderService().checkout(r));
    EXPECT_EQ(again, first);

    // A new attempt (new key) on the now empty seat is refused, not booked.
    r.idempotencyKey = "attempt-43";
    EXPECT_THROW(await(context().orderService().checkout(r)), ApiError);
}

TEST_F(MapCheckoutTest, SplitBillBooksTheNamedLinesAndLeavesTheRestOpen)
{
    CartItem beer = line("/product/bier", "Bier 0,5 l", 3, 4.9, 20);
    // The line id must be set before the cart is written, since the split below refers to it as
    // "id:" followed by this value.
    beer.lineId = "l-beer";
    CartItem soup = line("/product/tomatensuppe", "Tomatensuppe", 1, 5.9, 10);
    openCart("/seat/106", {beer, soup});

    CheckoutRequest r = checkout("106", "/payment/card");
    // Two of the three beers are paid: 2 × 4.90 = 9.80. Their line stays in the cart with 3 − 2 =
    // 1, and the soup, which is not named, is untouched.
    r.splitItems = QJsonArray{QJsonObject{{"identifier", "id:l-beer"}, {"count", 2}}};
    const Order paid = Order::fromJson(await(context().orderService().checkout(r)));
    EXPECT_DOUBLE_EQ(paid.total, 9.8);

    const auto rest = await(context().cartService().getCart(SeatId::from(u"/seat/106")));
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->items.size(), 2u);
    EXPECT_EQ(rest->items[0].quantity, 1);
    EXPECT_EQ(rest->items[1].productName, "Tomatensuppe");
}

TEST_F(MapCheckoutTest, ManualDiscountLowersTheTotal)
{
    openCart("/seat/107", {line("/product/kaiserschmarrn", "Kaiserschmarrn", 2, 8.9, 10)});
    CheckoutRequest r = checkout("107");
    // Ten percent off the whole sum: 2 × 8.90 = 17.80, less 1.78, leaves 16.02.
    r.manualDiscount = ManualDiscount{"percent", 10};
    const Order order = Order::fromJson(await(context().orderService().checkout(r)));
    EXPECT_DOUBLE_EQ(order.total, 16.02);
}

TEST_F(MapCheckoutTest, RefusedCheckouts)
{
    for (const auto &[seat, payment, status] : std::vector<std::tuple<QString, QString, int>>{
             {"108", "/payment/cash", 404},        // no open cart
             {"101", "/payment/invoice", 400},     // disabled method
             {"101", "/payment/unknown", 400}}) {
        // Seat 101 needs a cart so that the payment method is what gets refused. It is opened in
        // the second round and, as that checkout fails, found again in the third, so it is not
        // created twice.
        if (seat == "101" && !await(context().cartService().getCart(SeatId::from(u"/seat/101"))))
            openCart("/seat/101", {line("/product/bier", "Bier", 1, 4.9, 20)});
        try {
            await(context().orderService().checkout(checkout(seat, payment)));
            ADD_FAILURE() << "booked " << seat.toStdString() << " " << payment.toStdString();
        } catch (const ApiError &e) {
            // The status is checked through the message, whose prefix tells a 404 from a 400.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Der Server antwortete mit Status %1 - ").arg(status)))
                << e.what();
        }
    }
    // Nothing was booked: the cart of 101 is still open.
    EXPECT_TRUE(await(context().cartService().getCart(SeatId::from(u"/seat/101"))));
}

TEST_F(MapCheckoutTest, PaidCartAppearsInTheSeatsTicketLog)
{
    openCart("/seat/109", {line("/product/melange", "Melange", 2, 3.9, 20)});
    await(context().orderService().checkout(checkout("109")));
    auto entriesOf = [&](const char *activeOnly) {
        const QueryParameters q{{"seatId", "109"}, {"activeOnly", activeOnly}, {"sinceLastClosing", "false"}, {"branchId", "/branch/1"}};
        const auto resp = await(context().apiClient().get("/api/pos/bonier-protokoll", q));
        std::vector<BonierEntry> out;
        for (const auto &v : resp.object().value("entries").toArray())
            out.push_back(BonierEntry::fromJson(v.toObject()));
        return out;
    };
    const auto all = entriesOf("false");
    // Both Melange units form one entry with a quantity of 2, and opening the cart adds no entry
    // of its own to this list.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].action, BonierAction::cartPaid);
    EXPECT_EQ(all[0].staffName, "Anna Berger");
    EXPECT_EQ(all[0].items[0].quantity, 2);
    // The paid cart is no longer the seat's open cart.
    EXPECT_TRUE(entriesOf("true").empty());
}

TEST_F(MapCheckoutTest, CheckoutTimeLimitRaisesATimeout)
{
    // With this reply queued, the request needs no cart on seat 101. A refusal for lack of one
    // would also be an ApiError and could be mistaken for the timeout.
    server().injectReply("POST", "/api/cart/checkout", dev::DevReply::json(QJsonObject{}));
    // The answer is held on its way back beyond the limit, at any load.
    test::HttpRelay relay(server().port());
    relay.holdNextAnswer("/api/cart/checkout");
    context().serverConfig().setServerUrl(relay.url());
    OrderService slow(context().network());
    slow.setTimeLimit(std::chrono::milliseconds(100));
    EXPECT_THROW(await(slow.checkout(checkout("101"))), ApiError);
}

// A booking kept across a restart is sent again from its stored body: read
// back it is the request that was sent, every part of it.
TEST(CheckoutBody, AKeptBodyReadsBackAsTheRequestItWasWrittenFrom)
{
    CheckoutRequest bare;
    bare.seat = "101";
    bare.payment = "/payment/cash";
    bare.idempotencyKey = "k1";
    CheckoutRequest full = bare;
    full.cartId = "/cart/7";
    full.checkoutStaffId = "/staff/1";
    full.customerId = "/customer/3";
    full.splitItems = QJsonArray{QJsonObject{{"identifier", "id:l1"}, {"quantity", 1}}};
    full.transactionCode = "TX-1";
    full.tipAmount = 1.5;
    full.paymentSplits = std::vector<PaymentSplit>{{"/payment/cash", 10}, {"/payment/card", 6.9}};
    full.voucherCode = "ZEHN";
    full.manualDiscount = ManualDiscount{"percent", 10};
    full.paymentDetails = QJsonObject{{"provider", "ZVT"}};
    for (const CheckoutRequest &request : {bare, full}) {
        const QJsonObject body = OrderService::checkoutBody(request);
        // The path goes from body to request and back to body: a value lost or altered by
        // checkoutRequest makes the second body differ. The joined keys tell which of the two
        // requests failed.
        EXPECT_EQ(OrderService::checkoutBody(OrderService::checkoutRequest(body)), body) << body.keys().join(',').toStdString();
    }
}

TEST_F(MapCheckoutTest, VoucherCodeAndCardDataNeverReachTheLog)
{
    // The stand-in echoes both in its answer (the voucher when it knows it:
    // a percentage voucher of its seed); the whole bodies are logged.
    openCart("/seat/110", {line("/product/bier", "Bier 0,5 l", 1, 4.9, 20)});
    CheckoutRequest r = checkout("110", "/payment/card");
    r.voucherCode = "RABATT10";
    // The number appears twice, as a field of its own and inside a line of free text, so masking
    // by field name alone would not keep it out of the log.
    r.paymentDetails = QJsonObject{{"provider", "zvt"},
                                   {"statusInformation", QJsonObject{{"cardNumber", "4111111111111111"}}},
                                   {"receiptLines", QJsonArray{"Karte 4111111111111111"}}};
    test::LogCapture log;
    test::DebugLogging bodies({"OrderService"});
    const QJsonObject answer = await(context().orderService().checkout(r));
    ASSERT_EQ(answer.value("voucherCode").toString(), "RABATT10");  // really echoed
    // Shows that the body did go to the log. Without this and the echo check, the two absence
    // checks below could pass on a log that had no chance to hold the data.
    EXPECT_TRUE(log.contains("[OrderService] Response body: "));
    EXPECT_FALSE(log.joined().contains("RABATT10"));
    EXPECT_FALSE(log.joined().contains("4111111111111111"));
}

}  // namespace
