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

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSet>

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
    // Two beers on /seat/112, as a till writes them.
    QString cartWithTwoBeers()
    {
        CartService &service = context().cartService();
        const QString cartId = await(service.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/112"), QString("/staff/1"), QString("Anna")));
        await(service.updateCart(cartId, {beer()}));
        return cartId;
    }
    static CartItem beer()
    {
        CartItem beer;
        beer.productId = "/product/bier";
        beer.productName = "Bier";
        beer.price = 4.9;
        beer.tax = 20;
        beer.lineId = "l-beer";
        beer.quantity = 2;
        return beer;
    }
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
    const QString cartId = cartWithTwoBeers();
    const CartItem beer = StandInLimitsTest::beer();

    CartItem huge = beer;
    huge.quantity = 9007199254740991;
    const std::vector<std::vector<CartItem>> refused{{huge}, std::vector<CartItem>(1100, beer)};
    for (const auto &items : refused) {
        SCOPED_TRACE(items.size());
        EXPECT_THROW(await(service.updateCart(cartId, items)), ApiError);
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
    } catch (const ApiError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Der Server antwortete mit Status 400 - ")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Ungültige Teilrechnung")) << e.what();
    }
    // Nothing changed: the line is still there and the map still reads.
    const auto cart = await(service.getCart(SeatId::from(u"/seat/112")));
    ASSERT_TRUE(cart);
    ASSERT_EQ(cart->items.size(), 1u);
    EXPECT_EQ(cart->items[0].quantity, 2);
    EXPECT_NO_THROW(await(context().mapService().getMapData(BranchId::from(u"/branch/1"))));
}

// Requests a guest's phone or anyone on the network can send: each refused
// with a German message, nothing stored, the server still up.
class HostileRequestsTest : public StandInLimitsTest {
protected:
    HttpResponse post(const QString &path, const QByteArray &body)
    {
        HttpClient http(context().network());  // a 1,000-line write may take a while on a loaded machine
        return await(http.send(serverRequest("POST", path, {}, body)));
    }
    static QByteArray text(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
    qint64 rows(const char *table)
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toLongLong();
    }
    std::vector<CartItem> linesOf(const QString &seat)
    {
        const auto cart = await(context().cartService().getCart(SeatId::from(seat)));
        return cart ? cart->items : std::vector<CartItem>{};
    }
    static QJsonArray colas(int lines)
    {
        QJsonArray items;
        for (int i = 0; i < lines; ++i)
            items.append(QJsonObject{{"productId", "/product/cola"}, {"quantity", 2}});
        return items;
    }
};

TEST_F(HostileRequestsTest, GuestOrdersAreBoundedLikeCartWrites)
{
    const QString quantityRule = "Position 1: Die Menge muss eine ganze Zahl von 1 bis 100000 sein.";
    const std::pair<QByteArray, QString> refused[] = {
        {R"({"seatId":"/seat/107","items":[{"productId":"/product/cola","quantity":9223372036854775808}]})", quantityRule},
        {R"({"seatId":"/seat/107","items":[{"productId":"/product/cola","quantity":100001}]})", quantityRule},
        {R"({"seatId":"/seat/107","items":[{"productId":"/product/cola","quantity":1e15}]})", quantityRule},
        {R"({"seatId":"/seat/107","items":[{"productId":"/product/cola","quantity":0}]})", quantityRule},
        {text({{"seatId", "/seat/107"}, {"items", colas(1001)}}), "Zu viele Positionen (höchstens 1000)."},
    };
    const qint64 cartsBefore = carts();
    for (const auto &[body, message] : refused) {
        SCOPED_TRACE(body.left(120).toStdString());
        const HttpResponse r = post("/guest/qr-order", body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), message);
    }
    EXPECT_EQ(carts(), cartsBefore);

    // A full cart in one request, each line with its own id; one line more is refused.
    ASSERT_EQ(post("/guest/qr-order", text({{"seatId", "/seat/107"}, {"items", colas(1000)}})).status, 200);
    const auto lines = linesOf("/seat/107");
    ASSERT_EQ(lines.size(), 1000u);
    QSet<QString> ids;
    for (const auto &line : lines)
        ids.insert(line.lineId.value_or(QString()));
    EXPECT_EQ(ids.size(), 1000);
    EXPECT_FALSE(ids.contains(QString()));
    const HttpResponse more = post("/guest/qr-order", text({{"seatId", "/seat/107"}, {"items", colas(1)}}));
    EXPECT_EQ(more.status, 400);
    EXPECT_EQ(refusal(more), "Zu viele Positionen (höchstens 1000).");
    EXPECT_EQ(linesOf("/seat/107").size(), 1000u);
}

TEST_F(HostileRequestsTest, ASplitCountsStoredQuantitiesWithoutWrapping)
{
    // A cart no route takes any more (1,100 lines of 9e15 beers), stored as
    // an older stand-in could have stored it: its quantities are beyond what a
    // cart line reads (±1e12), so the split is refused before anything is
    // counted, and nothing moves.
    QJsonArray absurd;
    for (int i = 0; i < 1100; ++i)
        absurd.append(QJsonObject{{"lineId", QString("l-%1").arg(i)}, {"productId", "/product/bier"}, {"productName", "Bier"},
                                  {"price", 4.9}, {"tax", 20}, {"quantity", 9e15}});
    dev::exec(server().db(),
              "INSERT INTO carts (id, seat_id, branch_id, staff_name, status, items, created_at, updated_at)"
              " VALUES ('cart-absurd', '/seat/112', '/branch/1', 'Anna', 'active', ?, 'x', 'x')",
              {QString::fromUtf8(QJsonDocument(absurd).toJson(QJsonDocument::Compact))});
    const QJsonObject split{
        {"operation", "split"}, {"sourceSeatId", "/seat/112"}, {"targetSeatId", "/seat/113"}, {"branchId", "/branch/1"},
        {"splitItems", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"}, {"price", 4.9},
                                              {"tax", 20}, {"quantity", 1}}}}};
    const HttpResponse r = post("/api/pos/cart-operations", text(split));
    EXPECT_EQ(r.status, 400) << r.body.toStdString();
    EXPECT_TRUE(refusal(r).startsWith("Ungültige Anfrage")) << r.body.toStdString();
    EXPECT_TRUE(linesOf("/seat/113").empty());
}

TEST_F(HostileRequestsTest, WritesNamingWhatDoesNotExistAreRefused)
{
    CartService &carts = context().cartService();
    const QString cartId = cartWithTwoBeers();
    const QJsonObject booking{{"type", "personal"}, {"branchId", "/branch/1"}, {"staffId", "/staff/1"},
                              {"staffName", "Anna Berger"}, {"notes", ""}};
    const auto bookingWith = [&](QJsonValue product, QJsonValue quantity, double price, double tax) {
        QJsonObject b = booking;
        b.insert("items", QJsonArray{QJsonObject{{"productId", product}, {"productName", "X"}, {"quantity", quantity},
                                                 {"price", price}, {"tax", tax}}});
        return text(b);
    };
    struct Case {
        const char *name;
        QString path;
        QByteArray body;
        int status;
        QString message;
    };
    const Case cases[] = {
        {"move to a seat no map lists", "/api/pos/cart-operations",
         text({{"operation", "transfer"}, {"sourceSeatId", "/seat/112"}, {"targetSeatId", "/seat/does-not-exist"}}), 404,
         "Unbekannter Zielplatz: /seat/does-not-exist"},
        {"split to a seat of another branch", "/api/pos/cart-operations",
         text({{"operation", "split"}, {"sourceSeatId", "/seat/112"}, {"targetSeatId", "/seat/201"},
               {"splitItems", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"},
                                                     {"price", 4.9}, {"tax", 20}, {"quantity", 1}}}}}),
         400, "Der Zielplatz /seat/201 gehört zu einer anderen Filiale."},
        {"clock-in at an unknown branch", "/api/pos/time-tracking/clock-in",
         text({{"staffId", "/staff/1"}, {"branchId", "/branch/does-not-exist"}}), 404, "Unbekannte Filiale."},
        {"booking of 1e300", "/api/pos/special-order", bookingWith("/product/bier", 1e300, 4.9, 20), 400,
         "Position 1: Die Menge muss eine ganze Zahl von 1 bis 100000 sein."},
        {"booking of 2^70", "/api/pos/special-order", bookingWith("/product/bier", 1180591620717411303424.0, 4.9, 20),
         400, "Position 1: Die Menge muss eine ganze Zahl von 1 bis 100000 sein."},
        {"booking of an unknown product", "/api/pos/special-order", bookingWith("/product/nope", 1, 4.9, 20), 400,
         "Position 1: Unbekanntes Produkt."},
        {"booking at an absurd price", "/api/pos/special-order", bookingWith("/product/bier", 1, -1e300, 1e300), 400,
         "Ungültige Position in der Sonderbuchung."},
        {"interim closing of a member no branch has", "/api/pos/shift-closure/create",
         text({{"date", QDate::currentDate().toString(Qt::ISODate)}, {"branchId", "/branch/1"},
               {"staffIds", QJsonArray{"/staff/nobody"}}}),
         404, "Unbekannter Mitarbeiter: /staff/nobody"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 entries = rows("time_entries");
        const qint64 bookings = rows("special_orders");
        const qint64 closings = rows("shift_closures");
        const HttpResponse r = post(c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(refusal(r), c.message);
        EXPECT_EQ(rows("time_entries"), entries);
        EXPECT_EQ(rows("special_orders"), bookings);
        EXPECT_EQ(rows("shift_closures"), closings);
        const auto cart = await(carts.getCart(SeatId::from(u"/seat/112")));
        ASSERT_TRUE(cart);
        EXPECT_EQ(cart->id, cartId);
        EXPECT_EQ(cart->items.size(), 1u);
    }
    // The till's own booking of a catalogue product still goes through.
    EXPECT_EQ(post("/api/pos/special-order", bookingWith("/product/bier", 2, 4.9, 20)).status, 200);
}

TEST_F(HostileRequestsTest, StockBookingsTakeOnlyQuantitiesAStockCanHave)
{
    const auto stock = [&] {
        return dev::scalar(server().db(), "SELECT json_extract(data, '$.stock') FROM warehouse_articles WHERE id = '/warehouse/4'");
    };
    const QVariant before = stock();
    const char *refused[] = {
        R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":1e300})",
        R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":-1})",
        R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":-1e300})",
        R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":9223372036854775808})",
        R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":100001})",
        R"({"mode":"set","warehouseId":"/warehouse/4","quantity":-5})",
        R"({"mode":"set","warehouseId":"/warehouse/4","quantity":1.7e308})",
        R"({"mode":"set","warehouseId":"/warehouse/4","quantity":"5"})",
    };
    for (const char *body : refused) {
        SCOPED_TRACE(body);
        const HttpResponse r = post("/api/pos/warehouse-stock", body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), "Die Menge muss eine Zahl von 0 bis 100000 sein.");
        EXPECT_EQ(stock(), before);
    }
    // What the booking screen sends still books: a receipt of 1.5 kg, a count set to 0.
    const HttpResponse receipt = post("/api/pos/warehouse-stock", R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":1.5})");
    ASSERT_EQ(receipt.status, 200) << receipt.body.toStdString();
    EXPECT_DOUBLE_EQ(receipt.object().value("newStock").toDouble(), before.toDouble() + 1.5);
    const HttpResponse zero = post("/api/pos/warehouse-stock", R"({"mode":"set","warehouseId":"/warehouse/4","quantity":0})");
    ASSERT_EQ(zero.status, 200);
    EXPECT_EQ(stock().toDouble(), 0);
}

// A write carrying a key does its work once: the same request again gets the
// first answer, the key on another request or an empty key is refused, and
// neither stores anything.
TEST_F(HostileRequestsTest, KeyedWritesBookOnceAndRefuseTheirKeyForAnotherRequest)
{
    const auto with = [](QJsonObject body, const char *key, QJsonValue value) {
        body.insert(key, value);
        return body;
    };
    const QJsonObject booking{{"type", "personal"}, {"branchId", "/branch/1"}, {"staffId", "/staff/1"},
                              {"staffName", "Anna Berger"}, {"notes", ""},
                              {"items", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"},
                                                               {"quantity", 2}, {"price", 4.9}, {"tax", 20}}}}};
    const QJsonObject stock{{"mode", "receive"}, {"warehouseId", "/warehouse/4"}, {"quantity", 1.5}};
    const struct {
        const char *path;
        QJsonObject body;
        QJsonObject changed;
        QString state;  // what one carried-out request changes
        QString conflict;
    } cases[] = {
        {"/api/pos/special-order", booking, with(booking, "notes", "anders"), "SELECT COUNT(*) FROM special_orders",
         "Diese Sonderbuchung wurde bereits mit anderen Angaben gebucht."},
        {"/api/pos/warehouse-stock", stock, with(stock, "quantity", 3),
         "SELECT json_extract(data, '$.stock') FROM warehouse_articles WHERE id = '/warehouse/4'",
         "Diese Buchung wurde bereits mit anderen Angaben gebucht."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto state = [&] { return dev::scalar(server().db(), c.state); };
        const QVariant before = state();
        const QString key = QStringLiteral("key of ") + QLatin1String(c.path);
        const HttpResponse first = post(c.path, text(with(c.body, "idempotencyKey", key)));
        ASSERT_EQ(first.status, 200) << first.body.toStdString();
        const QVariant after = state();
        EXPECT_NE(after, before);

        const HttpResponse again = post(c.path, text(with(c.body, "idempotencyKey", key)));
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, first.body);
        const HttpResponse other = post(c.path, text(with(c.changed, "idempotencyKey", key)));
        EXPECT_EQ(other.status, 409);
        EXPECT_EQ(refusal(other), c.conflict);
        const HttpResponse empty = post(c.path, text(with(c.body, "idempotencyKey", "")));
        EXPECT_EQ(empty.status, 400);
        EXPECT_EQ(refusal(empty), "\"idempotencyKey\" muss ein nicht leerer Text sein.");
        EXPECT_EQ(state(), after);
    }
}

TEST_F(HostileRequestsTest, AnUploadWithoutItsUploaderIsRefusedAndNoAnswerShowsSql)
{
    const auto upload = [&](bool withUploader) {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [&](const QByteArray &disposition, const QByteArray &body) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            part.setBody(body);
            multipart->append(part);
        };
        field(R"(form-data; name="branchId")", "/branch/1");
        if (withUploader)
            field(R"(form-data; name="uploadedBy")", "Anna");
        field(R"(form-data; name="file"; filename="seite-1.jpg")", QByteArray("\xFF\xD8\xFF page"));
        HttpRequest r = serverRequest("POST", "/api/qv/invoices/upload");
        r.headers.removeIf([](const auto &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        r.multipart = multipart;
        return await(HttpClient(context().network()).send(r));
    };
    const HttpResponse anonymous = upload(false);
    EXPECT_EQ(anonymous.status, 400);
    EXPECT_EQ(refusal(anonymous), "Der Name des Hochladenden fehlt oder ist ungültig.");
    EXPECT_EQ(rows("qv_invoices"), 0);

    // A failure inside the server is answered in German; the statement stays in its log.
    dev::exec(server().db(), "DROP TABLE qv_pages");
    const HttpResponse broken = upload(true);
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(refusal(broken), "Interner Fehler des Servers.");
    EXPECT_FALSE(broken.body.contains("INSERT")) << broken.body.toStdString();
    EXPECT_EQ(rows("qv_invoices"), 0);
}

TEST_F(HostileRequestsTest, ReleaseAddressesComeFromTheServerNotTheHostHeader)
{
    HttpClient http(context().network());
    HttpRequest r;
    r.url = QUrl(server().baseUrl() + "/releases/latest");
    r.headers.append({QByteArray("Host"), QByteArray("evil.example")});
    const HttpResponse feed = await(http.send(r));
    ASSERT_EQ(feed.status, 200);
    const QJsonObject release = feed.object();
    EXPECT_TRUE(release.value("html_url").toString().startsWith(server().baseUrl() + "/releases/"));
    const QJsonArray assets = release.value("assets").toArray();
    ASSERT_FALSE(assets.isEmpty());
    for (const auto &asset : assets)
        EXPECT_TRUE(asset.toObject().value("browser_download_url").toString().startsWith(server().baseUrl() + "/releases/download/"))
            << asset.toObject().value("browser_download_url").toString().toStdString();
}

}  // namespace
