// What the stand-in hands out and takes in at its doors: a guest's answer,
// the branch a counter seat's or a moved bill is booked to, a body without
// its token, what all connections hold at once (bodies, heads, the
// connections themselves), a line's price, and the checkout's manual
// discount.
#include "dev_server.h"

#include "cart_store.h"
#include "config/api_config.h"
#include "dev_json.h"
#include "dev_limits.h"
#include "features/closing/closing_fixture.h"
#include "network/api_client.h"
#include "network/http_client.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "services/order_service.h"
#include "support/await.h"
#include "support/dev_server_fixture.h"
#include "support/guest_phone.h"
#include "support/raw_connection.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace velquarin;
using velquarin::test::await;
using velquarin::test::RawConnection;

namespace {

class StandInDoorsTest : public test::DevServerTest {
protected:
    HttpResponse post(const QString &path, const QJsonObject &body)
    {
        HttpClient http(context().network());
        return await(http.send(serverRequest("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact))));
    }
    QString cartOf(const char *seat, const char *branch)
    {
        const HttpResponse r = post("/api/pos/cart", {{"seatId", seat}, {"branchId", branch}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.object().value("cartId").toString();
    }
    QString branchOfCart(const QString &cartId)
    {
        return dev::scalar(server().db(), "SELECT branch_id FROM carts WHERE id = ?", {cartId}).toString();
    }
    qint64 rows(const char *table)
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toLongLong();
    }
    static CartItem beer() { return test::line("/product/bier", "Bier", 2, 4.9, 20); }

    using Peers = std::vector<std::unique_ptr<RawConnection>>;
    // `count` strangers on `to`, each having sent `bytes` and nothing more;
    // each is taken in before the next comes, as strangers arriving one
    // after another are (a burst beyond the listen queue is the kernel's).
    static Peers strangers(dev::DevServer &to, qsizetype count, const QByteArray &bytes)
    {
        Peers peers;
        auto *listener = to.findChild<QTcpServer *>();
        EXPECT_NE(listener, nullptr);
        qsizetype taken = 0;
        const auto counting = QObject::connect(listener, &QTcpServer::newConnection, [&] { ++taken; });
        for (qsizetype i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<RawConnection>(to.port()));
            peers.back()->send(bytes);
            EXPECT_TRUE(test::waitUntil([&] { return taken > i; }));
        }
        QObject::disconnect(counting);
        return peers;
    }
    static qsizetype answered(const Peers &peers)
    {
        return std::count_if(peers.begin(), peers.end(), [](const auto &p) { return p->answered(); });
    }
    static qsizetype closed(const Peers &peers)
    {
        return std::count_if(peers.begin(), peers.end(), [](const auto &p) { return p->closed(); });
    }
    // The one answered peer's answer: the server is busy. Its answer is
    // read: no other peer is answered then.
    static void expectBusy(const Peers &peers)
    {
        const auto busy = std::find_if(peers.begin(), peers.end(), [](const auto &p) { return p->answered(); });
        ASSERT_NE(busy, peers.end());
        const auto [status, body] = (*busy)->answer(test::kWaitLimit);
        EXPECT_EQ(status, 503);
        EXPECT_EQ(body.value("error").toString(), "Der Server ist gerade ausgelastet. Bitte in einem Moment erneut versuchen.");
    }
    // The strangers go, and so does the till's kept connection: the server
    // holds none.
    void closeAll(Peers &peers)
    {
        for (auto &p : peers)
            p->close();
        context().network().clearConnectionCache();
        ASSERT_TRUE(test::waitUntil([&] { return server().findChildren<QTcpSocket *>().isEmpty(); }));
    }
};

// A guest whose order met a changed table learns that and what to do, and
// nothing of the order that stands there: not its lines, notes or staff.
TEST_F(StandInDoorsTest, AGuestsConflictAnswerShowsNoOneElsesOrder)
{
    CartService &carts = context().cartService();
    CartItem noted = beer();
    noted.notes = "Allergie: Nüsse (Herr Maier)";
    for (const char *seat : {"/seat/103", "/seat/201"}) {
        const QString branch = QString(seat) == "/seat/201" ? "/branch/2" : "/branch/1";
        const QString cartId = await(carts.createCart(BranchId::from(branch), SeatId::from(QString(seat)),
                                                      QString("/staff/1"), QString("Anna Berger")));
        await(carts.updateCart(cartId, {noted}));
    }
    for (const char *seat : {"/seat/103", "/seat/201"}) {
        SCOPED_TRACE(seat);
        const HttpResponse r = test::guestQrOrder(
            server().baseUrl(),
            {{"seatId", seat}, {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}, {"quantity", 1}}}},
             {"expectedUpdatedAt", "x"}});
        EXPECT_EQ(r.status, 409);
        const QJsonObject answer = r.object();
        EXPECT_EQ(answer.keys(), (QStringList{"code", "error"})) << r.body.toStdString();
        EXPECT_EQ(answer.value("error").toString(),
                  "Die Bestellung an diesem Tisch hat sich inzwischen geändert. Bitte laden Sie die Seite neu und bestellen Sie erneut.");
        for (const char *secret : {"Nüsse", "Anna", "staff", "cart-", "Bier"})
            EXPECT_FALSE(QString::fromUtf8(r.body).contains(QString::fromUtf8(secret))) << secret;
        const auto cart = await(carts.getCart(SeatId::from(QString(seat))));
        ASSERT_TRUE(cart);
        EXPECT_EQ(cart->items.size(), 1u);  // the guest's lines were not added
    }
}

// A counter seat, which every branch has, holds one open cart per branch,
// and a bill is booked to the branch whose cart it is. A move keeps a bill
// in its branch: across branches it is refused.
TEST_F(StandInDoorsTest, ACounterSeatsOrAMovedBillStaysInItsBranch)
{
    for (const char *seat : {"/seat/kiosk", "/seat/direct-sale"}) {
        SCOPED_TRACE(seat);
        const QString first = cartOf(seat, "/branch/1");
        EXPECT_EQ(cartOf(seat, "/branch/1"), first);  // a second opener in the branch gets the same cart
        const QString second = cartOf(seat, "/branch/2");
        EXPECT_NE(second, first);
        EXPECT_EQ(branchOfCart(first), "/branch/1");
        EXPECT_EQ(branchOfCart(second), "/branch/2");
        EXPECT_EQ(cartOf(seat, "/branch/2"), second);
        // The till names its branch when it reads a counter seat.
        for (const char *branch : {"/branch/2", "2"}) {
            const auto read = await(context().cartService().getCart(SeatId::from(QString(seat)), BranchId::from(QString(branch))));
            ASSERT_TRUE(read) << branch;
            EXPECT_EQ(read->id, second) << branch;
        }

        // Branch 2's bill is booked to branch 2; branch 1's cart keeps its lines.
        await(context().cartService().updateCart(second, {beer()}));
        await(context().cartService().updateCart(first, {test::line("/product/cola", "Cola", 1, 3.5, 20)}));
        CheckoutRequest pay = test::paidWith("/payment/cash");
        pay.seat = QString(seat).mid(6);
        pay.cartId = second;
        const QJsonObject invoice = await(context().orderService().checkout(pay));
        EXPECT_EQ(invoice.value("branchId").toString(), "/branch/2");
        EXPECT_DOUBLE_EQ(invoice.value("total").toDouble(), 9.8);
        const auto open = dev::cartById(server().db(), first);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->value("status").toString(), "active");
        EXPECT_EQ(open->value("items").toArray().size(), 1);
    }

    // Branch 3's kiosk bill onto a free table of branch 1: refused, as a
    // whole move and as a split; the bill stays where it was.
    const QString kiosk3 = cartOf("/seat/kiosk", "/branch/3");
    await(context().cartService().updateCart(kiosk3, {beer()}));
    const QJsonObject move{{"operation", "transfer"}, {"sourceCartId", kiosk3}, {"sourceSeatId", "/seat/kiosk"},
                           {"targetSeatId", "/seat/101"}, {"staffId", "/staff/7"}, {"branchId", "/branch/3"}};
    QJsonObject split = move;
    split.insert("operation", "split");
    split.insert("splitItems", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"}, {"quantity", 1},
                                                      {"price", 4.9}, {"tax", 20}, {"printedQuantity", 0}}});
    for (const QJsonObject &operation : {move, split}) {
        SCOPED_TRACE(operation.value("operation").toString().toStdString());
        const HttpResponse r = post("/api/pos/cart-operations", operation);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.object().value("error").toString(), "Der Zielplatz /seat/101 gehört zu einer anderen Filiale.");
        const auto stays = dev::cartById(server().db(), kiosk3);
        ASSERT_TRUE(stays);
        EXPECT_EQ(stays->value("seatId").toString(), "/seat/kiosk");
        EXPECT_EQ(stays->value("items").toArray().size(), 1);
        EXPECT_FALSE(dev::openCartOfSeat(server().db(), "/seat/101").has_value());
    }

    // Branch 1's kiosk bill moves onto table 101 of its own branch, as the
    // till's move sends it, and is booked there.
    const QString kiosk1 = cartOf("/seat/kiosk", "/branch/1");
    await(context().cartService().updateCart(kiosk1, {beer()}));
    CartOperationsService operations(context().apiClient());
    await(operations.transferTable("/branch/1", kiosk1, std::nullopt, SeatId::from(u"/seat/kiosk"), "/staff/1",
                                   SeatId::from(u"/seat/101")));
    const auto moved = dev::openCartOfSeat(server().db(), "/seat/101");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->value("id").toString(), kiosk1);
    EXPECT_EQ(moved->value("branchId").toString(), "/branch/1");
    CheckoutRequest pay = test::paidWith("/payment/cash");
    pay.seat = "101";
    pay.cartId = kiosk1;
    EXPECT_EQ(await(context().orderService().checkout(pay)).value("branchId").toString(), "/branch/1");

    // Clearing branch 1's kiosk with the stamp its till showed leaves branch 3's bill.
    const QString again = cartOf("/seat/kiosk", "/branch/1");
    await(context().cartService().updateCart(again, {beer()}));
    const auto shown = dev::cartById(server().db(), again);
    ASSERT_TRUE(shown);
    await(context().cartService().clearSeat(SeatId::from(u"/seat/kiosk"), shown->value("updatedAt").toString()));
    const auto cleared = dev::cartById(server().db(), again);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->value("status").toString(), "completed");
    const auto other = dev::cartById(server().db(), kiosk3);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->value("status").toString(), "active");
    EXPECT_EQ(other->value("items").toArray().size(), 1);
}

// A body sent without the token is refused from its head: the 401 comes
// while not one byte of the body has been sent, on the uploads' paths too.
TEST_F(StandInDoorsTest, ABodyWithoutItsTokenIsRefusedFromItsHead)
{
    const struct {
        const char *name;
        QByteArray head;
    } cases[] = {
        {"expense photo, no token", "POST /api/expenses/add HTTP/1.1\r\nHost: x\r\nContent-Length: 41942040\r\n\r\n"},
        {"supplier invoice, no token", "POST /api/qv/invoices/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 41942040\r\n\r\n"},
        {"wrong token", "POST /api/expenses/add HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer falsch\r\n"
                        "Content-Length: 41942040\r\n\r\n"},
        {"another spelling of the path", "POST //api/expenses/add HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n"},
        {"in chunks", "POST /api/qv/invoices/upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection peer(server().port());
        peer.send(c.head);  // and nothing of the body
        const auto [status, body] = peer.answer(test::kWaitLimit);
        ASSERT_NE(status, 0) << "no answer before the body";
        EXPECT_EQ(status, 401);
        EXPECT_EQ(body.value("error").toString(), "Nicht berechtigt: Der Zugangsschlüssel fehlt oder ist falsch.");
    }
    // With its token the expense still goes through, and a guest's order needs none.
    const HttpResponse expense =
        post("/api/expenses/add", {{"date", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}, {"description", "Milch"},
                                   {"category", "Wareneinkauf"}, {"amount", 12.5}, {"taxRate", 0.1},
                                   {"paymentMethod", "/payment/cash"}, {"branchId", "/branch/1"}, {"staffName", "Anna Berger"},
                                   {"supplier", QJsonValue()}, {"invoiceNumber", QJsonValue()}, {"notes", QJsonValue()}});
    EXPECT_EQ(expense.status, 201) << expense.body.toStdString();
    EXPECT_EQ(test::guestQrOrder(server().baseUrl(),
                                 {{"seatId", "/seat/107"}, {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}}}}})
                  .status,
              200);
}

// Requests sent one after another in one write (pipelined) are each
// answered, in order: a request the door refuses from its head is answered
// after every request before it, which is done; a body that arrives after
// the request before it was answered is read as that body.
TEST_F(StandInDoorsTest, PipelinedRequestsAreAnsweredInOrder)
{
    const QByteArray token = "Authorization: Bearer " + ApiConfig::apiToken().toLatin1() + "\r\n";
    const auto put = [&](const QString &cartId, const CartItem &line) {
        const QByteArray body = QJsonDocument(QJsonObject{{"cartId", cartId}, {"items", QJsonArray{line.toJson()}}})
                                    .toJson(QJsonDocument::Compact);
        return "PUT /api/pos/cart HTTP/1.1\r\nHost: x\r\n" + token +
               "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const auto linesOf = [&](const QString &cartId) {
        return QJsonDocument::fromJson(dev::scalar(server().db(), "SELECT items FROM carts WHERE id = ?", {cartId}).toString().toUtf8())
            .array()
            .size();
    };
    const QByteArray health = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";

    {
        SCOPED_TRACE("a cart write, then a body without its token");
        const QString cartId = cartOf("/seat/112", "/branch/1");
        RawConnection peer(server().port());
        peer.send(put(cartId, beer()) +
                  "POST /api/pos/cart HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        const auto [written, writeAnswer] = peer.answer(test::kWaitLimit);
        EXPECT_EQ(written, 200) << QJsonDocument(writeAnswer).toJson().toStdString();
        const auto [refused, refusal] = peer.answer(test::kWaitLimit);
        EXPECT_EQ(refused, 401);
        EXPECT_EQ(refusal.value("error").toString(), "Nicht berechtigt: Der Zugangsschlüssel fehlt oder ist falsch.");
        EXPECT_EQ(linesOf(cartId), 1);
    }
    {
        SCOPED_TRACE("a body split behind an answered request");
        const QString cartId = cartOf("/seat/113", "/branch/1");
        const QByteArray write = put(cartId, beer());
        RawConnection peer(server().port());
        peer.send(health + write.left(write.size() - 5));
        EXPECT_EQ(peer.answer(test::kWaitLimit).first, 200);
        peer.send(write.right(5) + health);
        const auto [written, writeAnswer] = peer.answer(test::kWaitLimit);
        EXPECT_EQ(written, 200) << QJsonDocument(writeAnswer).toJson().toStdString();
        EXPECT_EQ(peer.answer(test::kWaitLimit).first, 200);
        EXPECT_EQ(linesOf(cartId), 1);
    }
}

// What strangers' bodies (sent without the token) may hold together is
// bounded (128 MB): one more announced body beyond it is answered 503 from
// its head. The tills' bodies have a bound of their own: a till's cart
// writes and checkout go through while strangers hold theirs. A connection
// that goes gives its share back.
// A request that asks to end the connection ("Connection: close", or
// HTTP/1.0 without "keep-alive") is its last: the stand-in answers it, then
// closes the connection, and a request sent behind it gets no answer (the
// client sends it again on a new connection). One that keeps it keeps it.
TEST_F(StandInDoorsTest, ARequestThatEndsTheConnectionIsItsLastAnswer)
{
    const QByteArray health = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        const char *name;
        QByteArray first;
        bool ends;
    };
    const Case cases[] = {
        {"HTTP/1.1 with Connection: close", "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true},
        {"close among other tokens, any case", "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: TE, Close\r\n\r\n", true},
        {"HTTP/1.0", "GET /api/health HTTP/1.0\r\n\r\n", true},
        {"HTTP/1.0 with Connection: keep-alive", "GET /api/health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
        {"HTTP/1.1", health, false},
    };
    for (const Case &c : cases) {
        for (const bool another : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (another ? ", another request behind it" : ", alone"));
            RawConnection peer(server().port());
            peer.send(another ? c.first + health : c.first);
            const auto [status, body] = peer.answer(test::kWaitLimit);
            EXPECT_EQ(status, 200);
            EXPECT_EQ(body.value("status").toString(), "ok");
            if (c.ends) {
                EXPECT_TRUE(test::waitUntil([&] { return peer.closed(); }));
                EXPECT_FALSE(peer.answered()) << "a request behind it was answered";
            } else {
                if (another)
                    EXPECT_EQ(peer.answer(test::kWaitLimit).first, 200);
                // Still open: one more request is answered on it.
                peer.send(health);
                EXPECT_EQ(peer.answer(test::kWaitLimit).first, 200);
                EXPECT_FALSE(peer.closed());
            }
        }
    }
}

TEST_F(StandInDoorsTest, BodiesInFlightTogetherStayWithinOneBound)
{
    // A guest's body of 1 MB announced, held back, 129 times.
    Peers peers = strangers(server(), 129,
                            "POST /guest/qr-order HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Content-Length: 1048576\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return answered(peers) == 1; })) << answered(peers) << " of 129 answered";
    expectBusy(peers);

    const QJsonObject invoice = test::book(context(), "112", {beer()});
    EXPECT_DOUBLE_EQ(invoice.value("total").toDouble(), 9.8);
    EXPECT_EQ(answered(peers), 0);

    // The held connections go; their share is free again.
    closeAll(peers);
    EXPECT_EQ(test::guestQrOrder(server().baseUrl(),
                                 {{"seatId", "/seat/107"}, {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}}}}})
                  .status,
              200);
}

// Unfinished heads are bounded on all connections together, beyond a share
// of each connection's own that a till's head never outgrows: a head
// beyond it is answered 503, a till's request goes through meanwhile, and
// what the heads held is free again once their connections close.
TEST_F(StandInDoorsTest, UnfinishedHeadsTogetherStayWithinOneBound)
{
    const QByteArray head = "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(60 * 1000, 'a');  // no end
    const qsizetype fit = dev::kMaxHeadsInFlightBytes / (head.size() - dev::kHeadAllowanceBytes);
    for (const char *round : {"first", "again after they closed"}) {
        SCOPED_TRACE(round);
        Peers peers = strangers(server(), fit + 1, head);
        ASSERT_TRUE(test::waitUntil([&] { return answered(peers) >= 1; })) << "no head refused of " << fit + 1;
        expectBusy(peers);
        EXPECT_FALSE(cartOf("/seat/112", "/branch/1").isEmpty());
        EXPECT_EQ(answered(peers), 0);
        closeAll(peers);
    }
}

// A connection that sends nothing for the idle time is closed, wherever it
// stopped: before its first byte, inside a head, after a head announcing a
// body.
TEST_F(StandInDoorsTest, ASilentConnectionIsClosed)
{
    // The stand-in's own idle time is a minute; this one is short.
    dev::DevServer quick(dev::DevServer::Options{.idleTimeout = std::chrono::milliseconds(500)});
    ASSERT_NE(quick.start(), 0);
    Peers silent = strangers(quick, 1, {});
    Peers unfinished = strangers(quick, 1, "GET /api/health HTTP/1.1\r\nHost: x\r\n");
    Peers announced = strangers(quick, 1,
                                "POST /guest/qr-order HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                "Content-Length: 1048576\r\n\r\n");
    for (const Peers *peers : {&silent, &unfinished, &announced})
        EXPECT_TRUE(test::waitUntil([&] { return closed(*peers) == 1; }));
    EXPECT_EQ(answered(announced), 0);
    ASSERT_TRUE(test::waitUntil([&] { return quick.findChildren<QTcpSocket *>().isEmpty(); }));
}

// The connections held at once are bounded: one beyond the bound closes the
// one silent longest, so strangers holding every connection cannot keep a
// till out.
TEST_F(StandInDoorsTest, AConnectionBeyondTheBoundClosesTheOneSilentLongest)
{
    dev::DevServer small(dev::DevServer::Options{.maxConnections = 8});
    ASSERT_NE(small.start(), 0);
    Peers peers = strangers(small, 8, "GET /api/health HTTP/1.1\r\nHost: x\r\n");  // heads that never end

    HttpClient http(context().network());
    const HttpResponse r = await(http.send(serverRequest("POST", small.baseUrl() + "/api/pos/cart", {},
                                                         R"({"seatId": "/seat/112", "branchId": "1"})")));
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return closed(peers) >= 1; }));
    EXPECT_EQ(closed(peers), 1);
    EXPECT_EQ(answered(peers), 0);
    EXPECT_TRUE(test::waitUntil([&] { return small.findChildren<QTcpSocket *>().size() <= 8; }));
    context().network().clearConnectionCache();
}

// A line's price is one rule for till and stand-in: (price + its sides'
// prices) × quantity. A side's price holds the surcharges of the options
// chosen under it, so the options' own prices (and the line's modifiers)
// are not counted again. What the till shows is booked, and a card charge
// of it is taken.
TEST_F(StandInDoorsTest, ALineIsBookedAtThePriceTheTillShows)
{
    CartItem burger = test::line("/product/burger", "Burger", 3, 3.7, 10);
    CartItemSide fries;
    fries.id = "/side/pommes";
    fries.name = "Pommes (Mayo)";
    fries.price = 0.5;
    fries.subOptions = std::vector<CartItemSideSubOption>{{"/side/pommes/mayo", "Mayo", 0.3}};
    burger.sides = std::vector<CartItemSide>{fries};
    burger.modifiers = std::vector<CartItemModifier>{{"/modifier/kaese", "Käse", 0.8, "addition"}};
    const QString cartId = cartOf("/seat/112", "/branch/1");
    // Written through PUT /api/pos/cart, as any client writes it.
    await(context().cartService().updateCart(cartId, {burger, beer()}));

    const auto cart = await(context().cartService().getCart(SeatId::from(u"/seat/112")));
    ASSERT_TRUE(cart);
    // What the till shows for the table: its lines' totals.
    double shown = 0;
    for (const CartItem &line : cart->items)
        shown += lineGross(line);
    EXPECT_DOUBLE_EQ(shown, 3 * 4.2 + 9.8);

    CheckoutRequest pay = test::paidWith("/payment/card");
    pay.seat = "112";
    pay.cartId = cartId;
    pay.transactionCode = "0042";
    pay.chargedAmount = shown;
    const QJsonObject invoice = await(context().orderService().checkout(pay));
    EXPECT_DOUBLE_EQ(invoice.value("total").toDouble(), shown);
    const QJsonObject line = invoice.value("items").toArray().at(0).toObject();
    EXPECT_DOUBLE_EQ(line.value("unitPrice").toDouble(), 4.2);
    EXPECT_DOUBLE_EQ(line.value("total").toDouble(), 12.6);
}

// A counter seat holds a cart per branch, and the branch counts on every
// path: a checkout naming a branch but no cart books that branch's; a
// clear without a stamp clears only the branch's the till names; a request
// naming neither is refused and changes nothing.
TEST_F(StandInDoorsTest, ACounterSeatsBranchCountsOnEveryPath)
{
    const QString one = cartOf("/seat/kiosk", "/branch/1");
    await(context().cartService().updateCart(one, {beer()}));
    const QString two = cartOf("/seat/kiosk", "/branch/2");
    await(context().cartService().updateCart(two, {test::line("/product/cola", "Cola", 1, 3.5, 20)}));
    const auto status = [&](const QString &cartId) {
        const auto cart = dev::cartById(server().db(), cartId);
        return cart ? cart->value("status").toString() : QString();
    };

    const QString neither = "An /seat/kiosk hat jede Filiale einen eigenen Warenkorb: Bitte die Filiale (\"branchId\") angeben.";
    for (const auto &[path, body] : {std::pair{"/api/cart/checkout", QJsonObject{{"seat", "kiosk"}, {"payment", "/payment/cash"}}},
                                     std::pair{"/api/pos/cart/clear-seat", QJsonObject{{"seatId", "/seat/kiosk"}}}}) {
        SCOPED_TRACE(path);
        const HttpResponse r = post(path, body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.object().value("error").toString(), neither);
        EXPECT_EQ(status(one), "active");
        EXPECT_EQ(status(two), "active");
        EXPECT_EQ(rows("invoices"), 0);
    }

    // Branch 1 named with branch 2's cart: refused.
    const HttpResponse crossed = post("/api/cart/checkout", {{"seat", "kiosk"}, {"payment", "/payment/cash"}, {"cartId", two},
                                                             {"branchId", "/branch/1"}});
    EXPECT_EQ(crossed.status, 400) << crossed.body.toStdString();
    EXPECT_EQ(rows("invoices"), 0);

    const HttpResponse paid = post("/api/cart/checkout", {{"seat", "kiosk"}, {"payment", "/payment/cash"}, {"branchId", "/branch/2"}});
    ASSERT_EQ(paid.status, 200) << paid.body.toStdString();
    EXPECT_EQ(paid.object().value("branchId").toString(), "/branch/2");
    EXPECT_DOUBLE_EQ(paid.object().value("total").toDouble(), 3.5);
    EXPECT_EQ(status(one), "active");

    // The till clears its branch's counter cart without a stamp (as after a
    // failed voucher sale): branch 2's new bill stays.
    const QString again = cartOf("/seat/kiosk", "/branch/2");
    await(context().cartService().updateCart(again, {beer()}));
    await(context().cartService().clearSeat(SeatId::from(u"/seat/kiosk"), std::nullopt, BranchId::from(u"/branch/1")));
    EXPECT_EQ(status(one), "completed");
    EXPECT_EQ(status(again), "active");
}

// The manual discount enters by the money rule: an amount in whole cents
// above 0 and within the money bound, a percentage above 0 and at most 100,
// each a number, of a kind the checkout knows. A refusal books nothing.
TEST_F(StandInDoorsTest, AManualDiscountTakesOnlyWholeCentsWithinItsRange)
{
    const QString cartId = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/112"),
                                                                    QString("/staff/1"), QString("Anna Berger")));
    await(context().cartService().updateCart(cartId, {beer()}));
    const auto checkout = [&](const QJsonValue &discount) {
        return post("/api/cart/checkout", {{"seat", "112"}, {"payment", "/payment/cash"}, {"cartId", cartId},
                                           {"checkoutStaffId", "/staff/1"}, {"manualDiscount", discount}});
    };
    const struct {
        const char *name;
        QJsonValue discount;
        QString message;
    } refused[] = {
        {"half a cent", QJsonObject{{"kind", "amount"}, {"value", 0.005}},
         "Ungültiger Rabatt: Der Betrag muss ein Betrag in ganzen Cent sein."},
        {"a billionth of a euro", QJsonObject{{"kind", "amount"}, {"value", 1e-9}},
         "Ungültiger Rabatt: Der Betrag muss ein Betrag in ganzen Cent sein."},
        {"less than any cent", QJsonObject{{"kind", "amount"}, {"value", 1e-13}},
         "Ungültiger Rabatt: Der Betrag muss größer als 0 sein."},
        {"an amount as text", QJsonObject{{"kind", "amount"}, {"value", "5"}},
         "Ungültiger Rabatt: Der Betrag muss ein Betrag von höchstens 1000000 € sein."},
        {"above the money bound", QJsonObject{{"kind", "amount"}, {"value", 1000000.01}},
         "Ungültiger Rabatt: Der Betrag muss ein Betrag von höchstens 1000000 € sein."},
        {"a negative amount", QJsonObject{{"kind", "amount"}, {"value", -1}},
         "Ungültiger Rabatt: Der Betrag muss größer als 0 sein."},
        {"1e300 percent", QJsonObject{{"kind", "percent"}, {"value", 1e300}},
         "Ungültiger Rabatt: Der Prozentsatz muss eine Zahl über 0 und höchstens 100 sein."},
        {"a percentage as text", QJsonObject{{"kind", "percent"}, {"value", "5"}},
         "Ungültiger Rabatt: Der Prozentsatz muss eine Zahl über 0 und höchstens 100 sein."},
        {"no percentage", QJsonObject{{"kind", "percent"}, {"value", 0}},
         "Ungültiger Rabatt: Der Prozentsatz muss eine Zahl über 0 und höchstens 100 sein."},
        {"an unknown kind", QJsonObject{{"kind", "euro"}, {"value", 5}},
         "Ungültiger Rabatt: Die Art muss \"percent\" oder \"amount\" sein."},
        {"no object", QJsonValue("5"), "Ungültiger Rabatt: Er muss ein Objekt mit \"kind\" und \"value\" sein."},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = checkout(c.discount);
        EXPECT_EQ(r.status, 400) << r.body.toStdString();
        EXPECT_EQ(r.object().value("error").toString(), c.message);
        EXPECT_EQ(rows("invoices"), 0);
    }
    // Whole cents, a percentage with decimals and an amount above the bill
    // (held to the bill, as the till shows it) are booked.
    const HttpResponse booked = checkout(QJsonObject{{"kind", "amount"}, {"value", 1.25}});
    ASSERT_EQ(booked.status, 200) << booked.body.toStdString();
    EXPECT_DOUBLE_EQ(booked.object().value("discount").toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(booked.object().value("total").toDouble(), 8.55);
    const struct {
        QJsonObject discount;
        double booked;
    } accepted[] = {{{{"kind", "percent"}, {"value", 50.5}}, 4.95}, {{{"kind", "amount"}, {"value", 150}}, 9.8}};
    for (const auto &c : accepted) {
        SCOPED_TRACE(QJsonDocument(c.discount).toJson().toStdString());
        const QJsonObject invoice = test::book(context(), "113", {beer()}, [&] {
            CheckoutRequest pay = test::paidWith("/payment/cash");
            pay.manualDiscount = ManualDiscount{c.discount.value("kind").toString(), c.discount.value("value").toDouble()};
            return pay;
        }());
        EXPECT_DOUBLE_EQ(invoice.value("discount").toDouble(), c.booked);
    }
}

}  // namespace
