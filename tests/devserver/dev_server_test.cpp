#include "dev_server.h"

#include "dev_json.h"
#include "models/map_data.h"
#include "network/api_client.h"
#include "network/http_client.h"
#include "services/cart/cart_service.h"
#include "services/map_service.h"
#include "services/order_service.h"
#include "support/await.h"
#include "support/dev_server_fixture.h"
#include "support/qt_printers.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

TEST(DevServer, BearerTokenGuardsEveryApiPathButHealthAndLogo)
{
    dev::DevServer server;
    server.recordRequests();
    ASSERT_NE(server.start(), 0);
    QNetworkAccessManager network;
    HttpClient http(network);
    auto get = [&](const QString &path, const QByteArray &auth) {
        HttpRequest r;
        r.url = QUrl(server.baseUrl() + path);
        if (!auth.isEmpty())
            r.headers.append({"Authorization", auth});
        return await(http.send(r)).status;
    };
    EXPECT_EQ(get("/api/health", {}), 200);
    EXPECT_EQ(get("/api/pos/me", {}), 401);
    EXPECT_EQ(get("/api/pos/me", "Bearer wrong"), 401);
    EXPECT_EQ(get("/api/pos/unknown", {}), 401);  // unknown paths do not leak past the check
    EXPECT_EQ(get("/api/pos/company-logo", {}), 200);
    EXPECT_EQ(server.received().size(), 5);
    EXPECT_EQ(server.received().at(3).status, 401);
}

TEST(DevServer, KeepsRequestsOnlyWhenAskedTo)
{
    dev::DevServer server;
    ASSERT_NE(server.start(), 0);
    QNetworkAccessManager network;
    HttpClient http(network);
    HttpRequest r;
    r.url = QUrl(server.baseUrl() + "/api/health");
    EXPECT_EQ(await(http.send(r)).status, 200);
    EXPECT_TRUE(server.received().isEmpty());
    server.recordRequests();
    EXPECT_EQ(await(http.send(r)).status, 200);
    EXPECT_EQ(server.received().size(), 1);
}

class StandInLimitsTest : public test::DevServerTest {
protected:
    HttpResponse send(const QByteArray &method, const QString &path, const QByteArray &body)
    {
        HttpClient http(context().network(), shortLimits());
        return await(http.send(serverRequest(method, path, {}, body)));
    }
    qint64 carts() { return dev::scalar(server().db(), "SELECT COUNT(*) FROM carts").toLongLong(); }
    static QString refusal(const HttpResponse &r) { return r.object().value("error").toString(); }
};

TEST_F(StandInLimitsTest, OversizedBodiesAndIdsAreRefusedBeforeAnythingIsStored)
{
    const qint64 before = carts();
    const QByteArray hugeSeat = R"({"branchId":"/branch/1","seatId":")" + QByteArray(2 * 1024 * 1024, '7') + R"("})";
    const HttpResponse huge = send("POST", "/api/pos/cart", hugeSeat);
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(refusal(huge), "Die Anfrage ist zu groß (höchstens 1024 KB).");

    const QByteArray longSeat = R"({"branchId":"/branch/1","seatId":")" + QByteArray(201, '7') + R"("})";
    const HttpResponse longId = send("POST", "/api/pos/cart", longSeat);
    EXPECT_EQ(longId.status, 400);
    EXPECT_EQ(refusal(longId), "Kennung \"seatId\" ist zu lang (höchstens 200 Zeichen).");
    EXPECT_EQ(send("GET", "/api/pos/cart?seatId=" + QString(201, u'7'), {}).status, 400);
    EXPECT_EQ(carts(), before);
}

TEST_F(StandInLimitsTest, QuantitiesAndSplitCountsAreBounded)
{
    CartService &service = context().cartService();
    const QString cartId = await(service.createCart("/branch/1", "/seat/112", QString("/staff/1"), QString("Anna")));
    CartItem beer;
    beer.productId = "/product/bier";
    beer.productName = "Bier";
    beer.price = 4.9;
    beer.tax = 20;
    beer.lineId = "l-beer";
    beer.quantity = 2;
    await(service.updateCart(cartId, {beer}));

    CartItem huge = beer;
    huge.quantity = 9007199254740991;
    const std::vector<std::vector<CartItem>> refused{{huge}, std::vector<CartItem>(1100, beer)};
    for (const auto &items : refused) {
        SCOPED_TRACE(items.size());
        EXPECT_THROW(await(service.updateCart(cartId, items)), std::runtime_error);
    }

    // Counts that sum past 64 bits.
    CheckoutRequest r;
    r.seat = "112";
    r.payment = "/payment/cash";
    r.splitItems = QJsonArray{QJsonObject{{"identifier", "id:l-beer"}, {"count", 9.3e18}},
                              QJsonObject{{"identifier", "id:l-beer"}, {"count", 9.3e18}}};
    try {
        await(context().orderService().checkout(r));
        ADD_FAILURE() << "booked";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Failed to process checkout: 400 - ")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Ungültige Teilrechnung")) << e.what();
    }
    // Nothing changed: the line is still there and the map still reads.
    const auto cart = await(service.getCart("/seat/112"));
    ASSERT_TRUE(cart);
    ASSERT_EQ(cart->items.size(), 1u);
    EXPECT_EQ(cart->items[0].quantity, 2);
    EXPECT_NO_THROW(await(context().mapService().getMapData("/branch/1")));
}

}  // namespace
