/*
 * Sends well-formed, oversized and malformed requests to the development server and checks what it
 * answers and what it stores. Most tests follow one pattern: remember the database state, send a
 * request beyond a bound, compare status and German message, show that the state is unchanged, and
 * then show that a value at or within the bound is taken. The two fixtures build on each other,
 * the first adding a cart and a standard line, the second raw connections, uploads and row counts.
 * Requests go through the till's own services, through a plain HTTP client that returns error
 * statuses, or as raw bytes where a client would repair them. State is often read directly from
 * the server's database, so the checks do not rest on the routes under test.
 */
#include "dev_server.h"

#include "dev_json.h"
#include "features/closing/closing_fixture.h"
#include "models/map_data.h"
#include "network/api_client.h"
#include "network/http_client.h"
#include "services/cart/cart_service.h"
#include "services/map_service.h"
#include "services/order_service.h"
#include "support/await.h"
#include "support/dev_server_fixture.h"
#include "support/qt_printers.h"
#include "support/raw_connection.h"
#include "utils/vat_breakdown.h"

#include <QBuffer>
#include <QDateTime>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velquarin;
using velquarin::test::await;
using velquarin::test::RawConnection;

namespace {

TEST(DevServer, BearerTokenGuardsEveryApiPathButHealthAndLogo)
{
    dev::DevServer server;
    server.recordRequests();
    ASSERT_NE(server.start(), 0);
    QNetworkAccessManager network;
    HttpClient http(network);
    // Sends one GET and returns its status alone. An empty `auth` leaves the header out entirely,
    // which is a different case from a wrong token.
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
    // Refused requests are recorded like accepted ones. Index 3 is the fourth call above, the
    // unknown path, kept with the 401 it was answered with.
    ASSERT_EQ(server.received().size(), 5);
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
    // Recording starts here and does not reach back: after two requests the list holds one.
    server.recordRequests();
    EXPECT_EQ(await(http.send(r)).status, 200);
    EXPECT_EQ(server.received().size(), 1);
}

// Helpers for tests that need a refusal's status and text, and a cart whose content is known.
class StandInLimitsTest : public test::DevServerTest {
protected:
    // Returns the response whatever its status, so a refusal can be examined. The cart service, in
    // contrast, turns a refusal into an ApiError.
    HttpResponse send(const QByteArray &method, const QString &path, const QByteArray &body)
    {
        HttpClient http(context().network());
        return await(http.send(serverRequest(method, path, {}, body)));
    }
    qint64 carts() { return dev::scalar(server().db(), "SELECT COUNT(*) FROM carts").toLongLong(); }
    // An answer without an "error" text gives an empty string, so a comparison with an expected
    // message fails instead of passing by accident.
    static QString refusal(const HttpResponse &r) { return r.object().value("error").toString(); }
    // Two beers on /seat/112, as a till writes them.
    QString cartWithTwoBeers()
    {
        CartService &service = context().cartService();
        const QString cartId = await(service.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/112"), QString("/staff/1"), QString("Anna")));
        await(service.updateCart(cartId, {beer()}));
        return cartId;
    }
    // One line of 2 × 4.90 €, so a bill of 9.80 €. The line id "l-beer" is what split requests
    // name as "id:l-beer".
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
    // 2 MB in one field is twice the body limit of 1024 KB, so the answer is 413 for the body and
    // not 400 for the field.
    const QByteArray hugeSeat = R"({"branchId":"/branch/1","seatId":")" + QByteArray(2 * 1024 * 1024, '7') + R"("})";
    const HttpResponse huge = send("POST", "/api/pos/cart", hugeSeat);
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(refusal(huge), "Die Anfrage ist zu groß (höchstens 1024 KB).");

    // 201 characters are one more than an id may have, in a body far below the size limit, so here
    // it is the field's own bound that answers. The GET below meets the same bound in the query.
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
    // The qualified call is needed: the variable is in scope within its own initializer and hides
    // the fixture's beer().
    const CartItem beer = StandInLimitsTest::beer();

    CartItem huge = beer;
    // This is 2^53 - 1, which a JSON number held as a double still carries exactly, so the
    // quantity bound refuses it and not a rounding error. The second case has 1,100 lines where a
    // cart takes 1,000.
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
    // Each count is above the largest signed 64-bit value (about 9.22e18), and their sum of
    // 1.86e19 is also above the unsigned one (about 1.84e19). Added up in integers they could wrap
    // to something that looks payable.
    r.splitItems = QJsonArray{QJsonObject{{"identifier", "id:l-beer"}, {"count", 9.3e18}},
                              QJsonObject{{"identifier", "id:l-beer"}, {"count", 9.3e18}}};
    // Caught by hand because the message matters too; ADD_FAILURE covers the case that nothing is
    // thrown.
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

// A reduction that leaves half a cent on each of two rates: the invoice's
// rates add up to the reduced bill, each as the till's receipt has it.
TEST_F(StandInLimitsTest, AReducedBillsRatesAddUpToItAsTheTillSharesThem)
{
    // The lines come to 18.45 + 17.95 = 36.40 €. Half of it is 18.20, but the halves are 9.225 and
    // 8.975, and rounding both up gives 18.21. Ten percent off leaves 32.76, with shares of 16.605
    // and 16.155 that round up to 32.77. One rate has to give up the cent, and server and till
    // must choose the same one.
    CheckoutRequest halfOff = test::paidWith("/payment/cash");
    halfOff.manualDiscount = ManualDiscount{"percent", 50};
    CheckoutRequest tenPercent = test::paidWith("/payment/cash");
    tenPercent.voucherCode = "ZEHN";
    const struct {
        const char *name;
        CheckoutRequest pay;
        double payable;
    } cases[] = {{"50 % off", halfOff, 18.2}, {"percentage voucher", tenPercent, 32.76}};
    int seat = 112;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case books on a seat of its own, 112 and then 113, so the second does not meet the
        // first one's cart.
        const QJsonObject invoice = test::book(context(), QString::number(seat++),
                                               {test::line("/product/schnitzel", "Wiener Schnitzel", 1, 18.45, 20),
                                                test::line("/product/strudel", "Apfelstrudel", 1, 17.95, 10)},
                                               c.pay);
        // The expected shares come from the till's own function, fed with the gross amount per
        // rate and the reduced total.
        const VatBreakdown till = vatBreakdown({{20, 18.45}, {10, 17.95}}, c.payable);
        // Rates are compared as text, so a mismatch prints readable values and noise in the last
        // digits of a double does not count.
        const auto text = [](double rate, double gross, double tax) { return QString("%1 %: %2 / %3").arg(rate).arg(gross).arg(tax); };
        QStringList booked, expected;
        qint64 grossCents = 0;
        for (const auto &t : invoice.value("taxes").toArray()) {
            const QJsonObject rate = t.toObject();
            booked << text(rate.value("rate").toDouble(), rate.value("gross").toDouble(), rate.value("tax").toDouble());
            // Rounded to whole cents before adding, so that the sum is exact.
            grossCents += std::llround(rate.value("gross").toDouble() * 100);
        }
        for (const VatRateShare &r : till.rates)
            expected << text(r.rate, r.gross, r.tax);
        EXPECT_EQ(grossCents, std::llround(c.payable * 100));
        // Comparing the lists also compares their order, so the invoice must name its rates in the
        // till's order.
        EXPECT_EQ(booked, expected);
        EXPECT_DOUBLE_EQ(invoice.value("tax").toDouble(), till.tax);
        EXPECT_DOUBLE_EQ(invoice.value("subtotal").toDouble(), till.net);
    }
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
    // Compact JSON, so that the body's size is close to that of the values a test puts in.
    static QByteArray text(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
    // A table name cannot be bound as an SQL parameter, so it is put into the text; callers pass
    // literals.
    qint64 rows(const char *table)
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toLongLong();
    }
    // Reads through the till's cart service, so the cart must also be readable for a till. No cart
    // and an empty cart both give an empty vector.
    std::vector<CartItem> linesOf(const QString &seat)
    {
        const auto cart = await(context().cartService().getCart(SeatId::from(seat)));
        return cart ? cart->items : std::vector<CartItem>{};
    }
    // The lines carry no ids and no prices, as a guest's order does; giving each line an id is
    // left to the server.
    static QJsonArray colas(int lines)
    {
        QJsonArray items;
        for (int i = 0; i < lines; ++i)
            items.append(QJsonObject{{"productId", "/product/cola"}, {"quantity", 2}});
        return items;
    }
    // A supplier invoice of one page, as the till uploads it.
    HttpResponse uploadInvoice(const QByteArray &branchId, bool withUploader = true)
    {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        // The part with a file name also gets a content type; the plain form fields go without
        // one.
        const auto field = [&](const QByteArray &disposition, const QByteArray &body) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (disposition.contains("filename"))
                part.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
            part.setBody(body);
            multipart->append(part);
        };
        field(R"(form-data; name="branchId")", branchId);
        if (withUploader)
            field(R"(form-data; name="uploadedBy")", "Anna");
        // FF D8 FF is how a JPEG begins, and the rest is filler. The server takes such a page, as
        // the upload answered with 201 further down shows.
        field(R"(form-data; name="file"; filename="seite-1.jpg")", QByteArray("\xFF\xD8\xFF page"));
        HttpRequest r = serverRequest("POST", "/api/qv/invoices/upload");
        // Removes the type set for a JSON body. A multipart body needs a type that names its
        // boundary, and a second header would contradict it.
        r.headers.removeIf([](const auto &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        r.multipart = multipart;
        return await(HttpClient(context().network()).send(r));
    }
    // Raw bytes to the server on a connection of their own; the answer's
    // status and body, or status 0 when none came within `limit`.
    std::pair<int, QJsonObject> raw(const QByteArray &request, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        QTcpSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, server().port());
        // Written before the connection stands: the socket keeps the bytes and sends them once it
        // is connected.
        socket.write(request);
        // An answer is complete when its head has ended and the body is as long as announced. The
        // name is searched in lower case because header names ignore case; 15 is the length of
        // "content-length:" and 4 that of the blank line. An answer without a length never counts
        // as complete and runs into the limit.
        const auto complete = [&] {
            const qsizetype head = answer.indexOf("\r\n\r\n");
            if (head < 0)
                return false;
            const QByteArray lower = answer.left(head).toLower();
            const qsizetype at = lower.indexOf("content-length:");
            return at >= 0 && answer.size() - head - 4 >= lower.mid(at + 15, lower.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        };
        if (!test::waitUntil(complete, limit))
            return {0, {}};
        const qsizetype head = answer.indexOf("\r\n\r\n");
        // The status is the second word of the first line: "HTTP/1.1 413 ..." gives 413. A body
        // that is no JSON object gives an empty one.
        return {answer.split(' ').value(1).toInt(), QJsonDocument::fromJson(answer.mid(head + 4)).object()};
    }
};

TEST_F(HostileRequestsTest, GuestOrdersAreBoundedLikeCartWrites)
{
    const QString quantityRule = "Position 1: Die Menge muss eine ganze Zahl von 1 bis 100000 sein.";
    // The first quantity is 2^63, one more than a signed 64-bit number holds; 100001 is one above
    // the bound and 0 one below it. The last body has valid lines but one too many, so it gets the
    // other message.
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
    // A line without an id would enter the set as an empty string. The two checks below then tell
    // apart an id given twice, which makes the set smaller, and an id that is missing.
    for (const auto &line : lines)
        ids.insert(line.lineId.value_or(QString()));
    EXPECT_EQ(ids.size(), 1000);
    EXPECT_FALSE(ids.contains(QString()));
    // The bound counts the cart and the order together: the order of one line is fine by itself,
    // but 1,000 + 1 is too many.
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
    // 1,100 × 9e15 is 9.9e18, above the 9.22e18 that a signed 64-bit sum can hold, so counting
    // these lines in integers would wrap.
    for (int i = 0; i < 1100; ++i)
        absurd.append(QJsonObject{{"lineId", QString("l-%1").arg(i)}, {"productId", "/product/bier"}, {"productName", "Bier"},
                                  {"price", 4.9}, {"tax", 20}, {"quantity", 9e15}});
    dev::exec(server().db(),
              "INSERT INTO carts (id, seat_id, branch_id, staff_name, status, items, created_at, updated_at)"
              " VALUES ('cart-absurd', '/seat/112', '/branch/1', 'Anna', 'active', ?, 'x', 'x')",
              {QString::fromUtf8(QJsonDocument(absurd).toJson(QJsonDocument::Compact))});
    // The split itself asks for one ordinary beer, so the refusal can only come from the stored
    // source cart.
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
    // A complete booking except for its items, which bookingWith adds; the cases differ in one
    // line and nothing else.
    const QJsonObject booking{{"type", "personal"}, {"branchId", "/branch/1"}, {"staffId", "/staff/1"},
                              {"staffName", "Anna Berger"}, {"notes", ""}};
    // Product and quantity are JSON values, so a case can pass a number no integer type would
    // hold.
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
    // The statuses follow the cause: 404 for a seat, branch or member that does not exist, 400 for
    // something that exists but does not fit, as /seat/201 of another branch, or for a value out
    // of range. The unknown product is also a 400, because it is one position within a booking.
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
    // The counts are taken anew for each case, so a row stored by one case is reported there and
    // not in all that follow.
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
        // Matters for the move and the split, which name this seat as their source: the cart must
        // keep its id and its one line.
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
    // The stock lies inside the article's JSON, so it is taken out by the database. The result
    // stays a QVariant, which lets the unchanged value be compared as it is.
    const auto stock = [&] {
        return dev::scalar(server().db(), "SELECT json_extract(data, '$.stock') FROM warehouse_articles WHERE id = '/warehouse/4'");
    };
    const QVariant before = stock();
    // Both modes are covered, since one adds to the stock and the other replaces it. Beside
    // numbers far out of range stand 100001, one above the bound, and "5", a text that must not be
    // read as a number.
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
    // The answer gives the new total and not the amount received: the earlier stock plus 1.5.
    EXPECT_DOUBLE_EQ(receipt.object().value("newStock").toDouble(), before.toDouble() + 1.5);
    const HttpResponse zero = post("/api/pos/warehouse-stock", R"({"mode":"set","warehouseId":"/warehouse/4","quantity":0})");
    ASSERT_EQ(zero.status, 200);
    // "set" replaces the stock where "receive" would have added to it, and 0 is still within the
    // bound.
    EXPECT_EQ(stock().toDouble(), 0);
}

// A write carrying a key does its work once: the same request again gets the
// first answer, the key on another request or an empty key is refused, and
// neither stores anything.
TEST_F(HostileRequestsTest, KeyedWritesBookOnceAndRefuseTheirKeyForAnotherRequest)
{
    // Takes the body by value, so each call changes a copy and the base request stays as it was
    // for the next one.
    const auto with = [](QJsonObject body, const char *key, QJsonValue value) {
        body.insert(key, value);
        return body;
    };
    const QJsonObject booking{{"type", "personal"}, {"branchId", "/branch/1"}, {"staffId", "/staff/1"},
                              {"staffName", "Anna Berger"}, {"notes", ""},
                              {"items", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"},
                                                               {"quantity", 2}, {"price", 4.9}, {"tax", 20}}}}};
    const QJsonObject stock{{"mode", "receive"}, {"warehouseId", "/warehouse/4"}, {"quantity", 1.5}};
    // The two routes change different things, so `state` holds the query that shows it: a row
    // count for the booking, the stock itself for the goods receipt. `changed` is the same request
    // with one value altered.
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
        // The path is part of the key, so the two cases cannot meet each other's key.
        const QString key = QStringLiteral("key of ") + QLatin1String(c.path);
        const HttpResponse first = post(c.path, text(with(c.body, "idempotencyKey", key)));
        ASSERT_EQ(first.status, 200) << first.body.toStdString();
        const QVariant after = state();
        // Shows that the query notices a carried-out request; without this the last check would
        // prove nothing.
        EXPECT_NE(after, before);

        // The answer is the same byte for byte. For the goods receipt this means the stock as it
        // stood after the first booking.
        const HttpResponse again = post(c.path, text(with(c.body, "idempotencyKey", key)));
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, first.body);
        // A key stands for one request, so with other content it must not be answered with the
        // first result nor booked as new: 409, while an empty key is a plain 400.
        const HttpResponse other = post(c.path, text(with(c.changed, "idempotencyKey", key)));
        EXPECT_EQ(other.status, 409);
        EXPECT_EQ(refusal(other), c.conflict);
        const HttpResponse empty = post(c.path, text(with(c.body, "idempotencyKey", "")));
        EXPECT_EQ(empty.status, 400);
        EXPECT_EQ(refusal(empty), "\"idempotencyKey\" muss ein nicht leerer Text sein.");
        // Compared after three further requests, so it covers the repeat, the conflict and the
        // empty key at once.
        EXPECT_EQ(state(), after);
    }
}

TEST_F(HostileRequestsTest, AnUploadWithoutItsUploaderIsRefusedAndNoAnswerShowsSql)
{
    const auto upload = [&](bool withUploader) { return uploadInvoice("/branch/1", withUploader); };
    const HttpResponse anonymous = upload(false);
    EXPECT_EQ(anonymous.status, 400);
    EXPECT_EQ(refusal(anonymous), "Der Name des Hochladenden fehlt oder ist ungültig.");
    EXPECT_EQ(rows("qv_invoices"), 0);

    // A failure inside the server is answered in German; the statement stays in its log.
    dev::exec(server().db(), "DROP TABLE qv_pages");
    // The upload is valid, so it gets as far as storing its page, and there the table is missing.
    const HttpResponse broken = upload(true);
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(refusal(broken), "Interner Fehler des Servers.");
    EXPECT_FALSE(broken.body.contains("INSERT")) << broken.body.toStdString();
    // The invoice's own table still exists, yet it holds no row: an upload that fails halfway
    // leaves no invoice without its pages.
    EXPECT_EQ(rows("qv_invoices"), 0);
}

TEST_F(HostileRequestsTest, ReleaseAddressesComeFromTheServerNotTheHostHeader)
{
    HttpClient http(context().network());
    HttpRequest r;
    r.url = QUrl(server().baseUrl() + "/releases/latest");
    // Replaces the host that the client would fill in from the URL. If the server built its links
    // from this header, they would lead to that host.
    r.headers.append({QByteArray("Host"), QByteArray("evil.example")});
    const HttpResponse feed = await(http.send(r));
    ASSERT_EQ(feed.status, 200);
    const QJsonObject release = feed.object();
    EXPECT_TRUE(release.value("html_url").toString().startsWith(server().baseUrl() + "/releases/"));
    const QJsonArray assets = release.value("assets").toArray();
    // Without an asset the loop below would check nothing and still pass.
    ASSERT_FALSE(assets.isEmpty());
    for (const auto &asset : assets)
        EXPECT_TRUE(asset.toObject().value("browser_download_url").toString().startsWith(server().baseUrl() + "/releases/download/"))
            << asset.toObject().value("browser_download_url").toString().toStdString();
}

// The token is checked on the path the routes match; a target that is not
// "/..." is refused before anything else reads it.
TEST_F(HostileRequestsTest, ATargetWithoutItsLeadingSlashIsRefused)
{
    const qint64 before = carts();
    const QByteArray cart = R"({"seatId":"/seat/112","branchId":"/branch/1"})";
    // Sent as raw bytes because an HTTP client would write a correct target. Neither request has a
    // token, so the 400 instead of a 401 shows that the target's form is checked first. The POST
    // carries a valid cart body with its true length, so nothing else about it is wrong.
    const QByteArray requests[] = {
        "GET api/pos/map-data?branchId=/branch/1 HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST api/pos/cart HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(cart.size()) + "\r\n\r\n" + cart,
    };
    for (const QByteArray &request : requests) {
        SCOPED_TRACE(request.left(40).toStdString());
        const auto [status, body] = raw(request);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(body.value("error").toString(), "Ungültiges Anfrageziel: Der Pfad muss mit \"/\" beginnen.");
    }
    EXPECT_EQ(carts(), before);
    // The same GET with its slash is an ordinary API path and gets the 401 of a missing token.
    EXPECT_EQ(raw("GET /api/pos/map-data?branchId=/branch/1 HTTP/1.1\r\nHost: x\r\n\r\n").first, 401);
}

// A body larger than its path takes is refused from its Content-Length, or
// once that much has arrived without one, never read whole.
TEST_F(HostileRequestsTest, AnOversizedBodyIsRefusedBeforeItIsReadWhole)
{
    const QString message = "Die Anfrage ist zu groß (höchstens 1024 KB).";
    // The head announces 200 MB (200 × 1024 × 1024 bytes) and not one byte of body follows, so any
    // answer at all shows that the server did not wait for it.
    const auto [announced, announcedBody] =
        raw("POST /guest/qr-order HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 209715200\r\n\r\n");
    EXPECT_EQ(announced, 413);
    EXPECT_EQ(announcedBody.value("error").toString(), message);

    QByteArray chunked = "POST /guest/qr-order HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n";
    // 20 chunks of 64 KB make 1.25 MB, above the limit of 1 MB. Each chunk is led by its size in
    // hex, here 10000. The closing chunk is missing, so a server that waited for the end would
    // never answer.
    const QByteArray chunk(64 * 1024, ' ');
    for (int i = 0; i < 20; ++i)  // 1.25 MB and no last chunk
        chunked += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    const auto [streamed, streamedBody] = raw(chunked);
    EXPECT_EQ(streamed, 413);
    EXPECT_EQ(streamedBody.value("error").toString(), message);
    // After both refusals the server still takes an ordinary order on the same route.
    EXPECT_EQ(post("/guest/qr-order", text({{"seatId", "/seat/107"}, {"items", colas(1)}})).status, 200);
}

// Money enters by one rule: at most 1,000,000 € in whole cents, tax rates
// 0..100, tips not negative, split parts above 0 and no more than the bill.
// Text fields are bounded too. Each refusal stores nothing.
TEST_F(HostileRequestsTest, MoneyAndTextEnterOnlyWithinTheirBounds)
{
    const QString cartId = cartWithTwoBeers();
    const QJsonObject beer{{"lineId", "l-beer"}, {"productId", "/product/bier"}, {"productName", "Bier"},
                           {"quantity", 2}, {"price", 4.9}, {"tax", 20}};
    // Changes one key of an otherwise valid line, so the message can only be about that key.
    const auto lineWith = [&](const char *key, QJsonValue value) {
        QJsonObject line = beer;
        line.insert(key, value);
        return text({{"cartId", cartId}, {"items", QJsonArray{line}}});
    };
    // A side's price is nested within the line and needs a check of its own; the line's price
    // stays at 4.90.
    const QJsonArray hugeSide{QJsonObject{{"id", "/side/pommes"}, {"name", "Pommes"}, {"price", 1e300}}};
    // 0.004 is within the range but no whole cent, so it gets a message of its own. The note of
    // 900 KB stays below the body limit of 1024 KB, so the text bound of 2,000 characters answers
    // and not a 413.
    const struct {
        const char *name;
        QByteArray body;
        QString message;
    } lines[] = {
        {"price 1e300", lineWith("price", 1e300), "Position 1: Der Preis muss ein Betrag von höchstens 1000000 € sein."},
        {"price 2^63", lineWith("price", 9223372036854775808.0), "Position 1: Der Preis muss ein Betrag von höchstens 1000000 € sein."},
        {"largest price", lineWith("price", 1.7976931348623157e308), "Position 1: Der Preis muss ein Betrag von höchstens 1000000 € sein."},
        {"price 0.004", lineWith("price", 0.004), "Position 1: Der Preis muss ein Betrag in ganzen Cent sein."},
        {"side 1e300", lineWith("sides", hugeSide), "Position 1: Der Preis einer Beilage muss ein Betrag von höchstens 1000000 € sein."},
        {"tax -100", lineWith("tax", -100), "Position 1: Der Steuersatz muss zwischen 0 und 100 liegen."},
        {"tax 1000", lineWith("tax", 1000), "Position 1: Der Steuersatz muss zwischen 0 und 100 liegen."},
        {"tax 1e308", lineWith("tax", 1e308), "Position 1: Der Steuersatz muss zwischen 0 und 100 liegen."},
        {"printed -5", lineWith("printedQuantity", -5),
         "Position 1: \"printedQuantity\" muss eine ganze Zahl von 0 bis 100000 sein."},
        {"note of 900 KB", lineWith("notes", QString(900 * 1024, u'x')), "Feld \"notes\" ist zu lang (höchstens 2000 Zeichen)."},
    };
    for (const auto &c : lines) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = send("PUT", "/api/pos/cart", c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), c.message);
        const auto items = linesOf("/seat/112");
        ASSERT_EQ(items.size(), 1u);
        // The price is still that of the first cart and no printed quantity has come in, so a
        // refused write changes no part of the line.
        EXPECT_DOUBLE_EQ(items[0].price, 4.9);
        EXPECT_FALSE(items[0].printedQuantity.has_value());
    }
    // A deposit return stays negative.
    EXPECT_EQ(send("PUT", "/api/pos/cart", lineWith("price", -0.25)).status, 200);
    // Puts the price back, because the checkout cases below count on a bill of 9.80 €.
    EXPECT_EQ(send("PUT", "/api/pos/cart", lineWith("price", 4.9)).status, 200);

    // The checkout of the two beers (9,80 €).
    const auto checkoutWith = [&](const char *key, QJsonValue value) {
        QJsonObject body{{"seat", "112"}, {"payment", "/payment/cash"}, {"cartId", cartId}};
        body.insert(key, value);
        return text(body);
    };
    // Two parts on different means of payment, so that each case can spoil one part and leave the
    // other in order.
    const auto splits = [](double first, double second) {
        return QJsonArray{QJsonObject{{"paymentId", "/payment/cash"}, {"amount", first}},
                          QJsonObject{{"paymentId", "/payment/card"}, {"amount", second}}};
    };
    // 10.8 and -1 add up to exactly 9.80, so the sign is what is refused and not the sum. 1e-9
    // fails as no whole cent, while 1e-13 is so small that it counts as 0 and gets that message. 5
    // + 5 is 10.00 and goes 0.20 beyond the bill.
    const struct {
        const char *name;
        QByteArray body;
        QString message;
    } checkouts[] = {
        {"tip 1e300", checkoutWith("tipAmount", 1e300), "Das Trinkgeld muss ein Betrag von höchstens 1000000 € sein."},
        {"largest tip", checkoutWith("tipAmount", 1.7976931348623157e308), "Das Trinkgeld muss ein Betrag von höchstens 1000000 € sein."},
        {"tip -50", checkoutWith("tipAmount", -50), "Das Trinkgeld darf nicht negativ sein."},
        {"tip \"5\"", checkoutWith("tipAmount", "5"), "Das Trinkgeld muss ein Betrag von höchstens 1000000 € sein."},
        {"tip 0.004", checkoutWith("tipAmount", 0.004), "Das Trinkgeld muss ein Betrag in ganzen Cent sein."},
        {"split 1e300", checkoutWith("paymentSplits", splits(1e300, 1)),
         "Ungültige Teilzahlung: Der Betrag muss ein Betrag von höchstens 1000000 € sein."},
        {"split -1", checkoutWith("paymentSplits", splits(10.8, -1)), "Ungültige Teilzahlung: Der Betrag muss größer als 0 sein."},
        {"split 1e-9", checkoutWith("paymentSplits", splits(9.8, 1e-9)),
         "Ungültige Teilzahlung: Der Betrag muss ein Betrag in ganzen Cent sein."},
        {"split below a cent", checkoutWith("paymentSplits", splits(9.8, 1e-13)),
         "Ungültige Teilzahlung: Der Betrag muss größer als 0 sein."},
        {"splits above the bill", checkoutWith("paymentSplits", splits(5, 5)),
         "Die Teilzahlungen ergeben mehr als den Rechnungsbetrag (9,80 €)."},
        {"no payment at a table", text({{"seat", "112"}, {"payment", "none"}, {"cartId", cartId}}),
         "Ohne Zahlung wird nur eine Sonderbuchung gebucht."},
    };
    for (const auto &c : checkouts) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = post("/api/cart/checkout", c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), c.message);
        EXPECT_EQ(rows("invoices"), 0);
        // A refused checkout must leave the cart as well, or the guests' open bill would be lost
        // without an invoice.
        EXPECT_EQ(linesOf("/seat/112").size(), 1u);
    }
    // 4.80 + 5.00 meets the bill exactly, the largest sum that split parts may have.
    const HttpResponse paid = post("/api/cart/checkout", checkoutWith("paymentSplits", splits(4.8, 5)));
    ASSERT_EQ(paid.status, 200) << paid.body.toStdString();
    EXPECT_EQ(rows("invoices"), 1);
}

// A checkout key books one checkout: the same checkout again answers its
// invoice, the key on another checkout is refused and books nothing.
TEST_F(HostileRequestsTest, ACheckoutKeyAnswersOnlyItsOwnCheckout)
{
    cartWithTwoBeers();
    // A second cart on another seat, so that the key can be tried on a checkout that would be
    // valid under a key of its own.
    await(context().cartService().updateCart(
        await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/113"), QString("/staff/1"), QString("Anna"))),
        {beer()}));
    // Kept as bytes because the repeat at the end must be the same request.
    const QByteArray first = R"({"seat":"112","payment":"/payment/cash","idempotencyKey":"K"})";
    const HttpResponse booked = post("/api/cart/checkout", first);
    ASSERT_EQ(booked.status, 200) << booked.body.toStdString();
    const qint64 invoices = rows("invoices");

    const HttpResponse other = post("/api/cart/checkout", R"({"seat":"113","payment":"/payment/card","tipAmount":99,"idempotencyKey":"K"})");
    EXPECT_EQ(other.status, 409);
    EXPECT_EQ(refusal(other), "Dieser Buchungsschlüssel gehört zu einer anderen Zahlung.");
    // A number is no key at all, so this is a 400 about the form and not the 409 of a key that
    // belongs to another payment.
    const HttpResponse notText = post("/api/cart/checkout", R"({"seat":"113","payment":"/payment/cash","idempotencyKey":5})");
    EXPECT_EQ(notText.status, 400);
    EXPECT_EQ(refusal(notText), "\"idempotencyKey\" muss ein Text sein.");
    EXPECT_EQ(rows("invoices"), invoices);
    // The other seat's cart is still open after both refusals and can be paid with a key of its
    // own.
    EXPECT_EQ(linesOf("/seat/113").size(), 1u);

    const HttpResponse again = post("/api/cart/checkout", first);
    EXPECT_EQ(again.status, 200);
    // The same invoice id and an unchanged count together show that the repeat answered the first
    // booking and did not make a second one.
    EXPECT_EQ(again.object().value("id"), booked.object().value("id"));
    EXPECT_EQ(rows("invoices"), invoices);
}

// One charge at the terminal is one invoice: a second checkout naming the
// same receipt of the same terminal is refused; the first one's replay is not.
TEST_F(HostileRequestsTest, ATerminalReceiptIsBookedOnce)
{
    // The receipt number alone does not name a charge, since each terminal counts for itself. The
    // terminal's id and its address stand beside it so that both ways of recognising it can be
    // tried.
    const QJsonObject details{{"provider", "ZVT"},
                              {"statusInformation", QJsonObject{{"receiptNumber", 17}, {"terminalId", "52500001"}}},
                              {"terminalAddress", "127.0.0.1:22000"}};
    CheckoutRequest card = test::paidWith("/payment/card");
    card.transactionCode = "17";
    card.paymentDetails = details;
    card.idempotencyKey = "card-17";
    const QJsonObject invoice = test::book(context(), "112", {beer()}, card);

    const QString cartId = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/113"),
                                                                    QString("/staff/1"), QString("Anna")));
    await(context().cartService().updateCart(cartId, {beer()}));
    // Has a key, seat and cart of its own, so neither the key rule nor an empty cart can be what
    // refuses it.
    QJsonObject again{{"seat", "113"}, {"payment", "/payment/card"}, {"cartId", cartId}, {"transactionCode", "17"},
                      {"paymentDetails", details}, {"idempotencyKey", "card-17-again"}};
    const HttpResponse twice = post("/api/cart/checkout", text(again));
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(refusal(twice), QString("Die Belegnummer 17 des Terminals gehört bereits zu Rechnung %1.")
                                  .arg(invoice.value("invoiceNumber").toString()));
    EXPECT_EQ(rows("invoices"), 1);
    EXPECT_EQ(linesOf("/seat/113").size(), 1u);
    // The same terminal under another setting's name is the same terminal:
    // by the ID it reported, or, where a record names none, by its address
    // (the host it reaches and its port, however written); by an ID the till
    // read from the device, or one its journal knows the device by from
    // before a restart.
    const QJsonObject sameTerminal[] = {
        {{"provider", "Theke"}, {"statusInformation", QJsonObject{{"terminalId", "52500001"}}}},
        {{"provider", "Theke"}, {"confirmedAtTerminal", true}, {"terminalAddress", "127.0.0.1:22000"}},
        {{"provider", "Theke"}, {"confirmedAtTerminal", true}, {"terminalAddress", " LOCALHOST:22000"}},
        {{"provider", "Theke"}, {"confirmedAtTerminal", true}, {"terminalAddress", "127.0.0.1:22010"},
         {"terminalIds", QJsonArray{"52500001"}}},
        {{"provider", "Theke"}, {"statusInformation", QJsonObject{{"terminalId", "52500999"}}},
         {"terminalAddress", "127.0.0.1:22000"}, {"terminalIds", QJsonArray{"52500999", "52500001"}}},
    };
    for (const QJsonObject &named : sameTerminal) {
        again.insert("paymentDetails", named);
        const HttpResponse renamed = post("/api/cart/checkout", text(again));
        EXPECT_EQ(renamed.status, 409) << text(named).toStdString();
        EXPECT_EQ(rows("invoices"), 1);
    }

    // The first checkout's answer lost: asked again, it answers its invoice.
    const QJsonObject replay = await(context().orderService().checkout([&] {
        CheckoutRequest r = card;
        r.seat = "112";
        r.cartId = invoice.value("cartId").toString();
        r.checkoutStaffId = QStringLiteral("/staff/1");
        return r;
    }()));
    EXPECT_EQ(replay.value("id"), invoice.value("id"));
    // Another terminal's receipt 17 is another charge.
    again.insert("paymentDetails", QJsonObject{{"provider", "ZVT"}, {"statusInformation", QJsonObject{{"terminalId", "52500002"}}}});
    EXPECT_EQ(post("/api/cart/checkout", text(again)).status, 200);

    // Receipt numbers have four digits and start again: the same terminal's
    // 17 on an invoice older than two days is an earlier round's charge.
    const QString later = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/114"),
                                                                   QString("/staff/1"), QString("Anna")));
    await(context().cartService().updateCart(later, {beer()}));
    // Names the first terminal and its receipt 17 again, so the age of the earlier invoice is what
    // decides.
    const QJsonObject wrapped{{"seat", "114"}, {"payment", "/payment/card"}, {"cartId", later}, {"transactionCode", "17"},
                              {"paymentDetails", details}, {"idempotencyKey", "card-17-wrapped"}};
    // Moves the first invoice back by two days and one minute, just past the two days within which
    // a receipt number counts as the same charge.
    dev::exec(server().db(), QStringLiteral("UPDATE invoices SET created_at = ? WHERE id = ?"),
              {QDateTime::currentDateTimeUtc().addDays(-2).addSecs(-60).toString(Qt::ISODateWithMs), invoice.value("id").toString()});
    const HttpResponse afterWrap = post("/api/cart/checkout", text(wrapped));
    EXPECT_EQ(afterWrap.status, 200) << afterWrap.body.toStdString();
    // The first booking, the one of the other terminal and the one after the wrap.
    EXPECT_EQ(rows("invoices"), 3);
}

// A card booking names what the terminal charged: a bill (with its tip,
// less what a value voucher pays after the booking) that the charge does not
// cover is refused with both amounts and books nothing.
TEST_F(HostileRequestsTest, ACardChargeBooksOnlyTheBillItCovers)
{
    const QString cartId = cartWithTwoBeers();
    // Checked before the next line calls front(), which is undefined on an empty vector.
    ASSERT_FALSE(linesOf("/seat/112").empty()) << "the stand-in holds no line on the seat";
    const double bill = linesOf("/seat/112").front().price * double(linesOf("/seat/112").front().quantity);
    // The charge covers the bill of 9.80 € but not the tip of 1.00 €, so 10.80 € is due and 1.00 €
    // is missing.
    QJsonObject card{{"seat", "112"}, {"payment", "/payment/card"}, {"cartId", cartId}, {"transactionCode", "21"},
                     {"tipAmount", 1.0}, {"chargedAmount", bill}, {"idempotencyKey", "charge-21"}};
    const HttpResponse refused = post("/api/cart/checkout", text(card));
    EXPECT_EQ(refused.status, 409);
    const QString told = refusal(refused);
    // Both amounts must be in the message, "9,80" and "10,80", written with a decimal comma.
    EXPECT_TRUE(told.contains(QString::number(bill, 'f', 2).replace(u'.', u',')) &&
                told.contains(QString::number(bill + 1, 'f', 2).replace(u'.', u',')))
        << told.toStdString();
    EXPECT_EQ(rows("invoices"), 0);

    card.insert("idempotencyKey", "charge-21-voucher");
    // 6.80 € charged and 3.00 € by voucher make 9.80 €, still short of the 10.80 € due: the
    // voucher lowers what the card has to cover, but the tip stays uncovered.
    card.insert("chargedAmount", bill - 3.0);
    card.insert("valueVoucherAmount", 3.0);
    EXPECT_EQ(post("/api/cart/checkout", text(card)).status, 409);
    EXPECT_EQ(rows("invoices"), 0);

    card.insert("idempotencyKey", "charge-21-covered");
    card.insert("valueVoucherAmount", 3.0);
    // 9.80 + 1.00 - 3.00 = 7.80 € on the card, and with the voucher's 3.00 € the 10.80 € are
    // covered.
    card.insert("chargedAmount", bill + 1.0 - 3.0);
    const HttpResponse booked = post("/api/cart/checkout", text(card));
    EXPECT_EQ(booked.status, 200) << booked.body.toStdString();
    EXPECT_EQ(rows("invoices"), 1);
}

// Carts only for seats a map lists, guest orders not onto special bookings,
// supplier invoices only for a branch that exists.
TEST_F(HostileRequestsTest, ReferencesToWhatDoesNotExistOrIsNotTheirsAreRefused)
{
    const struct {
        const char *path;
        QByteArray body;
        int status;
        QString message;
    } cases[] = {
        {"/api/pos/cart", R"({"seatId":"../../etc/passwd","branchId":"/branch/1"})", 400, "Ungültiger Tisch: /seat/../../etc/passwd"},
        {"/api/pos/cart", R"({"seatId":"/seat/..","branchId":"/branch/1"})", 400, "Ungültiger Tisch: /seat/.."},
        {"/api/pos/cart", R"({"seatId":"/seat/1\u00002","branchId":"/branch/1"})", 400, QString("Ungültiger Tisch: /seat/1") + QChar(0) + "2"},
        {"/api/pos/cart", R"({"seatId":"/seat/99999","branchId":"/branch/1"})", 404, "Unbekannter Tisch: /seat/99999"},
        {"/guest/qr-order", text({{"seatId", "/seat/special-bruch-1"}, {"items", colas(1)}}), 400,
         "An diesem Platz kann nicht bestellt werden: /seat/special-bruch-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const HttpResponse r = post(c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(refusal(r), c.message);
        EXPECT_EQ(carts(), 0);
    }
    // The counter's seats belong to the tills, not to a map.
    for (const char *seat : {"/seat/direct-sale", "/seat/kiosk"})
        EXPECT_EQ(post("/api/pos/cart", text({{"seatId", seat}, {"branchId", "/branch/1"}})).status, 200) << seat;
    // A branch that does not exist and a text that is no branch id get the same 404 from the
    // upload.
    for (const QByteArray branch : {"/branch/999", "../../etc"}) {
        SCOPED_TRACE(branch.toStdString());
        const HttpResponse r = uploadInvoice(branch);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(refusal(r), "Filiale nicht gefunden.");
    }
    EXPECT_EQ(rows("qv_invoices"), 0);
    // The bare number is accepted as the id of a branch, and a stored upload answers 201.
    EXPECT_EQ(uploadInvoice("1").status, 201);  // as the till sends its branch
}

// Articles are kept within the bounds a stock booking has; the sale price
// follows the money rule.
TEST_F(HostileRequestsTest, WarehouseArticlesAreBoundedLikeStockBookings)
{
    // A form that is valid as it stands; each case replaces one value, and the last request sends
    // it unchanged to show that nothing else was refused.
    const QJsonObject form{{"name", "Hafermilch"}, {"unit", "l"}, {"branch", "/branch/1"}, {"stock", 4}, {"minStock", 1},
                           {"price", 1.2}, {"supplier", ""}, {"category", ""}, {"isSellableViaPos", true},
                           {"sellPrice", 3.5}, {"sellTax", 10}};
    const auto with = [&](const char *key, QJsonValue value, QJsonObject body) {
        body.insert(key, value);
        return body;
    };
    const QJsonObject update = with("warehouseId", "/warehouse/4", form);
    const struct {
        const char *key;
        QJsonValue value;
        QString message;
    } cases[] = {
        {"stock", -1, "\"stock\" muss eine Zahl von 0 bis 100000 sein."},
        {"minStock", 1e300, "\"minStock\" muss eine Zahl von 0 bis 100000 sein."},
        {"price", 1e300, "\"price\" muss eine Zahl von 0 bis 1000000 sein."},
        {"sellPrice", "abc", "\"sellPrice\" muss ein Betrag von höchstens 1000000 € sein."},
        {"sellPrice", -3.5, "\"sellPrice\" darf nicht negativ sein."},
        {"sellTax", 1000, "\"sellTax\" muss zwischen 0 und 100 liegen."},
    };
    const auto article = [&] { return dev::scalar(server().db(), "SELECT data FROM warehouse_articles WHERE id = '/warehouse/4'"); };
    const QVariant before = article();
    const qint64 articles = rows("warehouse_articles");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Creating and updating must keep the same bounds, or an article could be changed to what
        // it could not be created with. The two bodies differ by the warehouseId.
        for (const auto &[path, body] : {std::pair{"/api/pos/warehouse-create", form}, std::pair{"/api/pos/warehouse-update", update}}) {
            const HttpResponse r = post(path, text(with(c.key, c.value, body)));
            EXPECT_EQ(r.status, 400) << path;
            EXPECT_EQ(refusal(r), c.message) << path;
        }
    }
    EXPECT_EQ(rows("warehouse_articles"), articles);
    // The whole stored JSON is compared, so a value taken over in part would show as well.
    EXPECT_EQ(article(), before);
    EXPECT_EQ(post("/api/pos/warehouse-create", text(form)).status, 200);
}

// Answers a waiter may see are German; where tills match a text, it stands
// in "code" beside the message.
TEST_F(HostileRequestsTest, AnswersAreGerman)
{
    HttpClient http(context().network());
    // Takes the token as a switch, since one case needs a request without it. The header is
    // removed by a search that ignores case, so its spelling does not matter.
    const auto request = [&](const QByteArray &method, const QString &path, const QByteArray &body, bool token) {
        HttpRequest r = serverRequest(method, path, {}, body);
        if (!token)
            r.headers.removeIf([](const auto &h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
        return await(http.send(r));
    };
    // The cases cover one kind of refusal each: no token, missing fields, wrong password, unknown
    // path, wrong method, and a closing on a day without invoices. The first is sent without the
    // token and the others with it, so that they get past the 401.
    const struct {
        QByteArray method;
        QString path;
        QByteArray body;
        bool token;
        int status;
        QString message;
    } cases[] = {
        {"GET", "/api/pos/me", {}, false, 401, "Nicht berechtigt: Der Zugangsschlüssel fehlt oder ist falsch."},
        {"POST", "/api/pos/login", R"({"username":"anna"})", true, 400, "Benutzername und Passwort sind erforderlich."},
        {"POST", "/api/pos/login", R"({"username":"anna","password":"falsch"})", true, 401, "Benutzername oder Passwort ist falsch."},
        {"GET", "/api/pos/nothing-here", {}, true, 404, "Nicht gefunden: /api/pos/nothing-here"},
        {"DELETE", "/api/pos/cart", {}, true, 405, "Methode DELETE ist hier nicht erlaubt."},
        {"POST", "/api/pos/turnover/create", text({{"date", test::today()}, {"branchId", "/branch/1"}}), true, 400,
         QString("Keine neuen Rechnungen bis %1.").arg(test::today())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const HttpResponse r = request(c.method, c.path, c.body, c.token);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(refusal(r), c.message);
    }
    // Sent once more because the loop does not keep its answers. The refused closing stored
    // nothing, so it gets the same answer.
    const HttpResponse none =
        request("POST", "/api/pos/turnover/create", text({{"date", test::today()}, {"branchId", "/branch/1"}}), true);
    EXPECT_EQ(none.object().value("code").toString(), "No new orders");
}

// Invoices an older stand-in stored with absurd amounts: the figures stop
// at the money bound instead of wrapping, and the closing is made.
TEST_F(HostileRequestsTest, ClosingFiguresOfAbsurdStoredAmountsDoNotWrap)
{
    // A real invoice serves as the pattern, so the absurd copies differ from it in their amounts,
    // id and number alone and otherwise read like any other.
    const QJsonObject invoice = test::book(context(), "112", {beer()});
    QJsonObject absurd = invoice;
    absurd.insert("tip", 1e300);
    absurd.insert("total", 1.7976931348623157e308);
    absurd.insert("paymentSplits", QJsonArray{QJsonObject{{"paymentId", "/payment/cash"}, {"amount", -1e300}}});
    for (int i = 0; i < 3; ++i) {
        absurd.insert("id", QString("/order/absurd-%1").arg(i));
        // Written directly into the table because the checkout would refuse such amounts. The id
        // goes both into the column and into the JSON.
        dev::exec(server().db(), "INSERT INTO invoices(id, branch_id, seat_id, invoice_number, created_at, data) VALUES (?, ?, ?, ?, ?, ?)",
                  {absurd.value("id").toString(), "/branch/1", "/seat/112", 5000 + i, invoice.value("createdAt").toString(),
                   dev::jsonText(absurd)});
    }
    const HttpResponse figures = send("GET", "/api/pos/closing/1/" + test::today(), {});
    ASSERT_EQ(figures.status, 200);
    const QJsonObject summary = figures.object().value("summary").toObject();
    // Each stored amount is counted with at most 1e12, so the three tips come to 3e12. The revenue
    // is the same for the three totals plus the 9.80 € of the real invoice.
    EXPECT_DOUBLE_EQ(summary.value("totalTips").toDouble(), 3e12);
    EXPECT_DOUBLE_EQ(summary.value("totalRevenue").toDouble(), 9.8 + 3e12);
    const HttpResponse closing =
        post("/api/pos/turnover/create", text({{"date", test::today()}, {"branchId", "/branch/1"}, {"idempotencyKey", "day"}}));
    EXPECT_EQ(closing.status, 200) << closing.body.toStdString();
}

// The body limit is decided on the request as the server's HTTP parser
// reads it: blanks in the request line, a missing version, lines ending in
// LF alone, a head arriving in pieces and bytes after a request that ended
// the connection all meet the same limit, named in the answer.
TEST_F(HostileRequestsTest, TheBodyLimitHoldsForEveryFormTheParserReads)
{
    const QString limit = "Die Anfrage ist zu groß (höchstens 1024 KB).";
    const QByteArray rest = "Host: x\r\nContent-Type: application/json\r\nContent-Length: 209715200\r\n\r\n";
    // Each head announces 200 MB and no body follows. The cases vary what a simpler reading of the
    // head could miss: the place of the path, the missing version, the line ends, a length folded
    // onto the next line, and blank lines before the request. If the length or the path were
    // missed, no 413 would come.
    const struct {
        const char *name;
        QByteArray request;
    } announced[] = {
        {"two blanks before the path", "POST  /guest/qr-order HTTP/1.1\r\n" + rest},
        {"two blanks before the version", "POST /guest/qr-order  HTTP/1.1\r\n" + rest},
        {"no version", "POST /guest/qr-order\r\n" + rest},
        {"lines ending in LF", "POST /guest/qr-order HTTP/1.1\nHost: x\nContent-Length: 209715200\n\n"},
        {"a folded length", "POST /guest/qr-order HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n 209715200\r\n\r\n"},
        {"blank lines first", "\r\n\r\nPOST /guest/qr-order HTTP/1.1\r\n" + rest},
    };
    for (const auto &c : announced) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = raw(c.request);
        EXPECT_EQ(status, 413);
        EXPECT_EQ(body.value("error").toString(), limit);
    }

    // A head the parser would give up on is refused before it reads any of it,
    // so nothing is left to read the rest of the connection into memory.
    const auto [controlled, controlledBody] = raw("POST /guest/qr\x01order HTTP/1.1\r\n" + rest);
    EXPECT_EQ(controlled, 400);
    EXPECT_EQ(controlledBody.value("error").toString(), "Ungültige Anfrage: Der Kopf der Anfrage enthält Steuerzeichen.");

    // A head longer than 64 KB, its first piece read before the rest arrives.
    {
        RawConnection connection(server().port());
        // 66 KB of one header without the end of the head, so the limit of 64 KB is passed while
        // the request is still incomplete.
        connection.send("POST /guest/qr-order HTTP/1.1\r\nX-Pad: " + QByteArray(66 * 1024, 'p'));
        // True once the request is answered or one of the server's sockets has a read transaction
        // open, which means the parser has begun on the first piece. Without this wait both pieces
        // could arrive as one and the case would not be tested.
        const auto parserRead = [&] {
            const auto sockets = server().findChildren<QTcpSocket *>();
            return connection.answered() ||
                   std::any_of(sockets.begin(), sockets.end(), [](QTcpSocket *s) { return s->isTransactionStarted(); });
        };
        ASSERT_TRUE(test::waitUntil(parserRead));
        connection.send("\r\n" + rest);
        const auto [status, body] = connection.answer();
        EXPECT_EQ(status, 431);
        EXPECT_EQ(body.value("error").toString(), "Der Kopf der Anfrage ist zu groß (höchstens 64 KB).");
    }

    // An HTTP/1.0 request without a length ends with its head and ends the
    // connection: what follows is no body of it, nor of anything else; the
    // connection closes after its answer.
    {
        RawConnection connection(server().port());
        connection.send("POST /guest/qr-order HTTP/1.0\r\nHost: x\r\n\r\n");
        EXPECT_EQ(connection.answer().first, 400);  // no order in it
        // 1.25 MB, more than the limit, on a connection whose request is already answered. A
        // server that still collected bytes here would store them or answer a second time.
        connection.send(QByteArray(1280 * 1024, 'x'));
        EXPECT_TRUE(test::waitUntil([&] { return connection.closed(); }));
        // No second answer: the extra bytes were not read as another request.
        EXPECT_FALSE(connection.answered());
    }
    // The till's own requests, and an upload's larger limit, are untouched.
    EXPECT_EQ(post("/guest/qr-order", text({{"seatId", "/seat/107"}, {"items", colas(1)}})).status, 200);
    // This route has a limit of 40960 KB, which is 40 MB; the 50 MB announced here go beyond it.
    // The message names that limit, so it is chosen by the path.
    const auto [upload, uploadBody] =
        raw("POST /api/expenses/add HTTP/1.1\r\nHost: x\r\nContent-Length: 52428800\r\n\r\n");
    EXPECT_EQ(upload, 413);
    EXPECT_EQ(uploadBody.value("error").toString(), "Die Anfrage ist zu groß (höchstens 40960 KB).");
}

// Only the receipt photo of an expense holds a picture; every other text,
// however it begins, keeps the text limit. The photo keeps its own.
TEST_F(HostileRequestsTest, OnlyTheReceiptPhotoTakesAPictureLongerThanAText)
{
    const QString cartId = cartWithTwoBeers();
    // About 900 KB, below the body limit of 1024 KB and far above the 2,000 characters of a text,
    // so the field's bound answers.
    const QString picture = "data:image/jpeg;base64," + QString(900 * 1024, u'A');
    const QJsonObject expense{{"date", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                              {"description", "Milch"}, {"category", "Wareneinkauf"}, {"amount", 12.5},
                              {"taxRate", 0.1}, {"paymentMethod", "/payment/cash"}, {"branchId", "/branch/1"},
                              {"staffName", "Anna Berger"}, {"supplier", QJsonValue()}, {"invoiceNumber", QJsonValue()},
                              {"notes", QJsonValue()}};
    const auto with = [](QJsonObject body, const char *key, QJsonValue value) {
        body.insert(key, value);
        return body;
    };
    const QJsonObject line{{"lineId", "l-beer"}, {"productId", "/product/bier"}, {"productName", "Bier"},
                           {"quantity", 2}, {"price", 4.9}, {"tax", 20}};
    // The picture stands in staffName, a field the server stores with the booking, while the rest
    // of the booking is valid.
    const QJsonObject booking{{"type", "personal"}, {"branchId", "/branch/1"}, {"staffId", "/staff/1"},
                              {"staffName", picture}, {"notes", ""},
                              {"items", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"},
                                                               {"quantity", 1}, {"price", 4.9}, {"tax", 20}}}}};
    // Covers notes, a product name, a staff name and "memo", a key that the expense form does not
    // have. The product name is cut to 500 KB and still begins like a picture, so the beginning
    // alone gives no exception.
    const struct {
        const char *path;
        QByteArray body;
        const char *field;
    } cases[] = {
        {"/guest/qr-order", text({{"seatId", "/seat/107"},
                                  {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}, {"notes", picture}}}}}),
         "notes"},
        {"/api/pos/cart", text({{"cartId", cartId}, {"items", QJsonArray{with(line, "notes", picture)}}}), "notes"},
        {"/api/pos/cart", text({{"cartId", cartId}, {"items", QJsonArray{with(line, "productName", picture.left(500 * 1024))}}}),
         "productName"},
        {"/api/pos/special-order", text(booking), "staffName"},
        {"/api/expenses/add", text(with(expense, "memo", picture)), "memo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.field);
        HttpClient http(context().network());
        // The cart is written by PUT and the other routes by POST, so the method is chosen from
        // the path.
        const HttpResponse r = await(http.send(serverRequest(QByteArray(c.path) == "/api/pos/cart" ? "PUT" : "POST", c.path, {}, c.body)));
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), QString("Feld \"%1\" ist zu lang (höchstens 2000 Zeichen).").arg(c.field));
    }
    EXPECT_TRUE(linesOf("/seat/107").empty());
    // Looks at the stored text itself, where a remainder of the picture would show by its "data:".
    EXPECT_FALSE(dev::scalar(server().db(), "SELECT items FROM carts WHERE id = ?", {cartId}).toString().contains("data:"));
    EXPECT_EQ(rows("special_orders"), 0);
    EXPECT_EQ(rows("expenses"), 0);

    // The photo itself is a picture: beyond the text limit, within its own.
    QImage photo(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPEG", 95));
    const QString dataUrl = "data:image/jpeg;base64," + QString::fromLatin1(jpeg.toBase64());
    ASSERT_GT(dataUrl.size(), 2000);
    const HttpResponse saved = post("/api/expenses/add", text(with(expense, "receiptImageUrl", dataUrl)));
    EXPECT_EQ(saved.status, 201) << saved.body.toStdString();
    // 6 MB of base64 stand for 4.5 MB of picture, above the 4 MB allowed. The body is larger than
    // 1024 KB but within this route's 40 MB, so it is read and the photo's own rule answers.
    const HttpResponse tooBig = post("/api/expenses/add",
                                     text(with(expense, "receiptImageUrl", "data:image/jpeg;base64," + QString(6 * 1024 * 1024, u'A'))));
    EXPECT_EQ(tooBig.status, 400);
    EXPECT_EQ(refusal(tooBig), "Das Belegfoto ist zu groß (höchstens 4 MB).");
    EXPECT_EQ(rows("expenses"), 1);
}

// A line and a bill come to at most 1,000,000,000 €: what a bill, a day's
// closing and the till keep of it stays exact to the cent, so a closing
// counts every bill whole.
TEST_F(HostileRequestsTest, ALineAndABillStayWithinWhatAClosingCountsExactly)
{
    const QString cartId = cartWithTwoBeers();
    // Sides are added only when there are any, so a plain line does not carry the key.
    const auto lineOf = [](qint64 quantity, double price, QJsonArray sides = {}) {
        QJsonObject line{{"productId", "/product/bier"}, {"productName", "Bier"}, {"quantity", quantity},
                         {"price", price}, {"tax", 20}};
        if (!sides.isEmpty())
            line.insert("sides", sides);
        return line;
    };
    QJsonArray elevenMillionLines, tenSides;
    // Each line is 100,000 × 1,000,000 = 1e11 €, a hundred times the bound by itself. Quantity and
    // price are each at their own maximum, so their product has to be checked too; the first line
    // already fails.
    for (int i = 0; i < 11; ++i)
        elevenMillionLines.append(lineOf(100000, 1000000));
    for (int i = 0; i < 10; ++i)
        tenSides.append(QJsonObject{{"id", "/side/pommes"}, {"name", "Pommes"}, {"price", 1000000}});
    // The ten sides raise one piece to 11,000,000 €, so 1,000 pieces make 1.1e10 €. Two lines of
    // 6e8 € are each within the bound and together 1.2e9 €. The deposit return would bring the
    // bill to 0, but is refused, so amounts count without their sign.
    const struct {
        const char *name;
        QJsonArray items;
        QString message;
    } refused[] = {
        {"eleven lines of 100,000 × 1,000,000 €", elevenMillionLines, "Position 1 ergibt mehr als 1000000000 €."},
        // Without its sides the line would be the largest bill taken below.
        {"ten sides of 1,000,000 €", QJsonArray{lineOf(1000, 1000000, tenSides)}, "Position 1 ergibt mehr als 1000000000 €."},
        {"two lines of 600,000,000 €", QJsonArray{lineOf(600, 1000000), lineOf(600, 1000000)},
         "Die Rechnung ergibt mehr als 1000000000 €."},
        {"a deposit return beside them", QJsonArray{lineOf(1000, 1000000), lineOf(1000, -1000000)},
         "Die Rechnung ergibt mehr als 1000000000 €."},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = send("PUT", "/api/pos/cart", text({{"cartId", cartId}, {"items", c.items}}));
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), c.message);
        EXPECT_EQ(linesOf("/seat/112").size(), 1u);
    }

    // The largest bill: taken, booked and counted whole; a cent of tip more is refused.
    ASSERT_EQ(send("PUT", "/api/pos/cart", text({{"cartId", cartId}, {"items", QJsonArray{lineOf(1000, 1000000)}}})).status, 200);
    // The bill is exactly at the bound, so 0.01 € of tip goes beyond it. This shows that the tip
    // counts towards the bill.
    const QByteArray tipped = text({{"seat", "112"}, {"payment", "/payment/cash"}, {"cartId", cartId}, {"tipAmount", 0.01}});
    const HttpResponse tooMuch = post("/api/cart/checkout", tipped);
    EXPECT_EQ(tooMuch.status, 400);
    EXPECT_EQ(refusal(tooMuch), "Die Rechnung ergibt mehr als 1000000000 €.");
    const HttpResponse paid = post("/api/cart/checkout", text({{"seat", "112"}, {"payment", "/payment/cash"}, {"cartId", cartId}}));
    ASSERT_EQ(paid.status, 200) << paid.body.toStdString();
    EXPECT_DOUBLE_EQ(paid.object().value("total").toDouble(), 1e9);
    const HttpResponse figures = send("GET", "/api/pos/closing/1/" + test::today(), {});
    ASSERT_EQ(figures.status, 200);
    const QJsonObject summary = figures.object().value("summary").toObject();
    // This is the day's one invoice, so the closing's revenue and tax must equal those of the
    // invoice to the cent.
    EXPECT_DOUBLE_EQ(summary.value("totalRevenue").toDouble(), 1e9);
    EXPECT_DOUBLE_EQ(summary.value("totalTax").toDouble(), paid.object().value("tax").toDouble());

    // Two carts of 600,000,000 € each do not become one bill by a move.
    const QString first = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/113"),
                                                                    QString("/staff/1"), QString("Anna")));
    const QString second = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/114"),
                                                                     QString("/staff/1"), QString("Anna")));
    for (const QString &cart : {first, second})
        ASSERT_EQ(send("PUT", "/api/pos/cart", text({{"cartId", cart}, {"items", QJsonArray{lineOf(600, 1000000)}}})).status, 200);
    // Each cart is within the bound, but together they would hold 1.2e9 €. The check therefore has
    // to look at the target as it would be after the move.
    const HttpResponse merged = post("/api/pos/cart-operations",
                                     text({{"operation", "transfer"}, {"sourceSeatId", "/seat/114"}, {"targetSeatId", "/seat/113"}}));
    EXPECT_EQ(merged.status, 400);
    EXPECT_EQ(refusal(merged), "Am Zielplatz: Die Rechnung ergibt mehr als 1000000000 €.");
    // Both carts keep their one line: nothing was moved and nothing was lost on the way.
    EXPECT_EQ(linesOf("/seat/113").size(), 1u);
    EXPECT_EQ(linesOf("/seat/114").size(), 1u);
}

// A cart the stand-in keeps is one every till can read: a line's modifiers
// count in its line and bill bounds as the till counts them, so no stored
// cart closes its branch's floor plan; a refused write keeps nothing.
TEST_F(HostileRequestsTest, ModifiersCountInTheBoundsAsTheTillCountsThem)
{
    // Taken before the writes, as the measure for the map at the end.
    const std::size_t seatsBefore = await(context().mapService().getMapData(BranchId::from(u"/branch/1"))).seats.size();
    ASSERT_GT(seatsBefore, 0u);
    const QString cartId = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/119"),
                                                                     QString("/staff/1"), QString("Anna")));
    // Builds a line with `modifiers` additions of the same price, each under an id of its own.
    const auto lineOf = [](qint64 quantity, double price, int modifiers, double modifierPrice) {
        QJsonArray list;
        for (int i = 0; i < modifiers; ++i)
            list.append(QJsonObject{{"id", QString("/modifier/%1").arg(i)}, {"name", "Extra"}, {"price", modifierPrice}, {"type", "add"}});
        return QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"}, {"quantity", quantity},
                           {"price", price}, {"tax", 20}, {"modifiers", list}};
    };
    // With its modifiers the first line is 100,000 × 9,000,000.01 €, about 9e11 €. In the refund
    // case price and modifier would cancel out to 0, but without their signs they make 1,000 ×
    // 2,000,000 = 2e9 €. The last two lines cost nothing themselves and reach 6e8 € each through
    // their modifier.
    const struct {
        const char *name;
        QJsonArray items;
        QString message;
    } refused[] = {
        // Counted without its modifiers this was a bill of 2,000 €.
        {"two lines of 100,000 × 0,01 € with nine modifiers of 1,000,000 €",
         QJsonArray{lineOf(100000, 0.01, 9, 1000000), lineOf(100000, 0.01, 9, 1000000)}, "Position 1 ergibt mehr als 1000000000 €."},
        {"a refund modifier counts at its full amount", QJsonArray{lineOf(1000, 1000000, 1, -1000000)},
         "Position 1 ergibt mehr als 1000000000 €."},
        {"two lines of 600,000,000 € made of modifiers", QJsonArray{lineOf(600, 0, 1, 1000000), lineOf(600, 0, 1, 1000000)},
         "Die Rechnung ergibt mehr als 1000000000 €."},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = send("PUT", "/api/pos/cart", text({{"cartId", cartId}, {"items", c.items}}));
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), c.message);
        // The cart was created empty and still holds an empty list, so no refused line was stored.
        EXPECT_EQ(dev::scalar(server().db(), "SELECT items FROM carts WHERE id = ?", {cartId}).toString(), "[]");
    }
    // The branch's map still reads whole, the refused cart nowhere in it.
    const MapData map = await(context().mapService().getMapData(BranchId::from(u"/branch/1")));
    EXPECT_EQ(map.seats.size(), seatsBefore);

    // The largest line of modifiers is taken and read back by the till.
    ASSERT_EQ(send("PUT", "/api/pos/cart", text({{"cartId", cartId}, {"items", QJsonArray{lineOf(1000, 0, 1, 1000000)}}})).status, 200);
    ASSERT_EQ(linesOf("/seat/119").size(), 1u);
}

// A cart belongs to the branch its seat belongs to; the counter's seats,
// which no map lists, name a branch that exists.
TEST_F(HostileRequestsTest, ACartBelongsToTheBranchOfItsSeat)
{
    // A seat on a map is compared with its own branch, so an unknown branch, a malformed one and
    // another existing one get the same message. A counter seat has no branch of its own and must
    // name one that exists; leaving it out is refused too.
    const struct {
        QJsonObject body;
        QString message;
    } refused[] = {
        {{{"seatId", "/seat/129"}, {"branchId", "/branch/999"}}, "Der Tisch /seat/129 gehört zu einer anderen Filiale."},
        {{{"seatId", "/seat/112"}, {"branchId", "../../etc"}}, "Der Tisch /seat/112 gehört zu einer anderen Filiale."},
        {{{"seatId", "/seat/112"}, {"branchId", "/branch/2"}}, "Der Tisch /seat/112 gehört zu einer anderen Filiale."},
        {{{"seatId", "/seat/kiosk"}}, "Ein Warenkorb an /seat/kiosk braucht eine bestehende Filiale."},
        {{{"seatId", "/seat/direct-sale"}, {"branchId", "/branch/999"}}, "Ein Warenkorb an /seat/direct-sale braucht eine bestehende Filiale."},
        {{{"seatId", "/seat/kiosk"}, {"branchId", "../../etc"}}, "Ein Warenkorb an /seat/kiosk braucht eine bestehende Filiale."},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(text(c.body).toStdString());
        const HttpResponse r = post("/api/pos/cart", text(c.body));
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), c.message);
    }
    EXPECT_EQ(carts(), 0);
    // The seat's own branch, named as the till names it or not at all; a
    // counter seat in the branch the till works in.
    const auto branchOf = [&](const char *seat) {
        return dev::scalar(server().db(), "SELECT branch_id FROM carts WHERE seat_id = ?", {QString(seat)}).toString();
    };
    // "1" is stored as /branch/1. The next cart names no branch and gets /branch/2 from its seat,
    // while the kiosk takes the branch that the request names.
    EXPECT_EQ(post("/api/pos/cart", text({{"seatId", "/seat/112"}, {"branchId", "1"}})).status, 200);
    EXPECT_EQ(post("/api/pos/cart", text({{"seatId", "/seat/201"}})).status, 200);
    EXPECT_EQ(post("/api/pos/cart", text({{"seatId", "/seat/kiosk"}, {"branchId", "3"}})).status, 200);
    EXPECT_EQ(branchOf("/seat/112"), "/branch/1");
    EXPECT_EQ(branchOf("/seat/201"), "/branch/2");
    EXPECT_EQ(branchOf("/seat/kiosk"), "/branch/3");
}

// A voucher pays only a bill that stands: booked, paid, not cancelled, no
// special booking, in a branch that takes vouchers. Else it keeps its value.
TEST_F(HostileRequestsTest, AVoucherPaysOnlyABillThatStands)
{
    const auto balance = [&] {
        return dev::scalar(server().db(), "SELECT remaining_value FROM vouchers WHERE code = 'GUTSCHEIN20'").toDouble();
    };
    // Redeems 5 € of the voucher's 20 €, so the amount is covered and the invoice is what decides.
    const auto redeem = [&](const QJsonValue &orderId) {
        return post("/api/pos/voucher/redeem", text({{"code", "GUTSCHEIN20"}, {"orderId", orderId}, {"amountUsed", 5}}));
    };
    // Booked and then cancelled through the routes, so the invoice exists but no longer stands.
    const QJsonObject cancelled = test::book(context(), "112", {beer()});
    ASSERT_EQ(post("/api/pos/orders/cancel", text({{"orderId", cancelled.value("id")}, {"reason", "Irrtum"}})).status, 200);
    // A special booking is made without payment, so it has no amount a voucher could pay.
    CheckoutRequest none = test::paidWith("none");
    const QJsonObject special = test::book(context(), "special-bruch-1", {beer()}, none);
    QJsonObject elsewhere = test::book(context(), "113", {beer()});
    elsewhere.insert("branchId", "/branch/999");
    // Changes the branch in the column and in the JSON, so that both agree whichever the server
    // reads.
    dev::exec(server().db(), "UPDATE invoices SET branch_id = '/branch/999', data = ? WHERE id = ?",
              {dev::jsonText(elsewhere), elsewhere.value("id").toString()});
    const struct {
        const char *name;
        QJsonValue orderId;
        QString message;
    } refused[] = {
        {"a cancelled invoice", cancelled.value("id"), "Die Rechnung ist storniert."},
        {"a special booking", special.value("id"), "Diese Rechnung ist keine bezahlte Rechnung eines Gastes."},
        {"an invoice of no branch", elsewhere.value("id"), "Die Filiale dieser Rechnung nimmt keine Gutscheine an."},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = redeem(c.orderId);
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(refusal(r), c.message);
        // The balance is checked after each refusal, since a voucher debited before the invoice is
        // checked would lose its value here.
        EXPECT_DOUBLE_EQ(balance(), 20);
    }
    EXPECT_EQ(rows("voucher_redemptions"), 0);
    const QJsonObject standing = test::book(context(), "114", {beer()});
    EXPECT_EQ(redeem(standing.value("id")).status, 200);
    // 20 - 5 = 15: the same request takes the 5 € once the invoice stands.
    EXPECT_DOUBLE_EQ(balance(), 15);
}

// Every route that takes money takes whole cents within the money bound.
TEST_F(HostileRequestsTest, EveryRouteThatTakesMoneyTakesWholeCentsWithinTheBound)
{
    // The four builders below make requests that are valid except for the amount, so a refusal is
    // about the money.
    const auto booking = [](double price) {
        return text({{"type", "personal"}, {"branchId", "/branch/1"}, {"staffId", "/staff/1"}, {"staffName", "Anna Berger"},
                     {"notes", ""},
                     {"items", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"productName", "Bier"},
                                                      {"quantity", 1}, {"price", price}, {"tax", 20}}}}});
    };
    const auto expense = [](double amount) {
        return text({{"date", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}, {"description", "Milch"},
                     {"category", "Wareneinkauf"}, {"amount", amount}, {"taxRate", 0.1}, {"paymentMethod", "/payment/cash"},
                     {"branchId", "/branch/1"}, {"staffName", "Anna Berger"}, {"supplier", QJsonValue()},
                     {"invoiceNumber", QJsonValue()}, {"notes", QJsonValue()}});
    };
    const auto sale = [](double amount) {
        return text({{"type", "value"}, {"amount", amount}, {"paymentId", "/payment/cash"}, {"branchId", "/branch/1"},
                     {"staffId", "/staff/1"}, {"staffName", "Anna Berger"}});
    };
    const auto topUp = [](double amount) {
        return text({{"cardNumber", "77740828"}, {"paidAmount", amount}, {"guestType", "standard"}, {"paymentId", "/payment/cash"},
                     {"branchId", "/branch/1"}, {"staffId", "1"}, {"staffName", "Anna Berger"}});
    };
    // Amounts such as 4.199 and 10.005 look ordinary and fail for their fraction of a cent;
    // 1,000,000.01 has whole cents and is one cent above the bound. Each route puts its own words
    // before the same rule.
    const struct {
        const char *name;
        const char *path;
        QByteArray body;
        QString message;
    } refused[] = {
        {"special order at 0.004", "/api/pos/special-order", booking(0.004), "Position 1: Der Preis muss ein Betrag in ganzen Cent sein."},
        {"special order at 4.199", "/api/pos/special-order", booking(4.199), "Position 1: Der Preis muss ein Betrag in ganzen Cent sein."},
        {"expense of 0.004", "/api/expenses/add", expense(0.004), "Ungültiger Betrag: Er muss ein Betrag in ganzen Cent sein."},
        {"expense of 1,000,000.01", "/api/expenses/add", expense(1000000.01),
         "Ungültiger Betrag: Er muss ein Betrag von höchstens 1000000 € sein."},
        {"voucher sold for 10.005", "/api/pos/voucher/sell", sale(10.005),
         "Ungültiger Gutschein: Der Betrag muss ein Betrag in ganzen Cent sein."},
        {"top-up of 0.005", "/api/pos/voucher/card/topup", topUp(0.005), "Der Betrag muss ein Betrag in ganzen Cent sein."},
        {"top-up of 10.005", "/api/pos/voucher/card/topup", topUp(10.005), "Der Betrag muss ein Betrag in ganzen Cent sein."},
    };
    // One count for each table the four routes write to, so a row stored by the wrong route would
    // be noticed as well.
    const auto stored = [&] {
        return QList<qint64>{rows("special_orders"), rows("expenses"), rows("vouchers"), rows("card_topups")};
    };
    const QList<qint64> before = stored();
    // A card's money lies in the voucher it points to. A top-up that changed this value without
    // storing its own row would not show in the counts, so the balance is compared separately.
    const QVariant cardBalance =
        dev::scalar(server().db(), "SELECT v.remaining_value FROM customer_cards c JOIN vouchers v ON v.code = c.voucher_code"
                                   " WHERE c.card_number = '77740828'");
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = post(c.path, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), c.message);
        EXPECT_EQ(stored(), before);
    }
    EXPECT_EQ(dev::scalar(server().db(), "SELECT v.remaining_value FROM customer_cards c JOIN vouchers v ON v.code = c.voucher_code"
                                         " WHERE c.card_number = '77740828'"),
              cardBalance);
    // Whole cents within the bound still go through.
    EXPECT_EQ(post("/api/pos/special-order", booking(4.19)).status, 200);
    // Exactly 1,000,000 €, the highest amount taken. An expense answers 201, the other three
    // routes 200.
    EXPECT_EQ(post("/api/expenses/add", expense(1000000)).status, 201);
    EXPECT_EQ(post("/api/pos/voucher/sell", sale(10.01)).status, 200);
    EXPECT_EQ(post("/api/pos/voucher/card/topup", topUp(10.01)).status, 200);
}

// A bound on a value holds on every route that changes it: a stock reached
// by bookings, a cart reached by restoring an invoice onto its seat.
TEST_F(HostileRequestsTest, ABoundHoldsOnEveryRouteThatChangesItsValue)
{
    const auto stock = [&] {
        return dev::scalar(server().db(), "SELECT json_extract(data, '$.stock') FROM warehouse_articles WHERE id = '/warehouse/4'");
    };
    const QVariant before = stock();
    // 100,000 is allowed as the quantity of one booking, but added to a stock that already holds
    // something it goes beyond what the stock may be. The message is about the stock and not the
    // quantity.
    const HttpResponse past = post("/api/pos/warehouse-stock", R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":100000})");
    EXPECT_EQ(past.status, 400);
    EXPECT_EQ(refusal(past), "Der Bestand darf höchstens 100000 betragen.");
    EXPECT_EQ(stock(), before);
    // One below the bound, so the first receipt of 1 reaches exactly 100,000 and is taken, and the
    // same booking again would make 100,001 and is refused.
    ASSERT_EQ(post("/api/pos/warehouse-stock", R"({"mode":"set","warehouseId":"/warehouse/4","quantity":99999})").status, 200);
    EXPECT_EQ(post("/api/pos/warehouse-stock", R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":1})").status, 200);
    EXPECT_EQ(post("/api/pos/warehouse-stock", R"({"mode":"receive","warehouseId":"/warehouse/4","quantity":1})").status, 400);
    EXPECT_EQ(stock().toDouble(), 100000);

    // A 1,000-line invoice restored onto its seat, which holds 1,000 lines again.
    std::vector<CartItem> thousand;
    // 1,000 lines with different ids, the most a cart may hold.
    for (int i = 0; i < 1000; ++i) {
        CartItem line = beer();
        line.lineId = QString("l-%1").arg(i);
        line.quantity = 1;
        thousand.push_back(line);
    }
    const QJsonObject invoice = test::book(context(), "112", thousand);
    // The booking above has used up the seat's cart, so a new one is made and filled with the same
    // 1,000 lines.
    const QString cartId = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/112"),
                                                                    QString("/staff/1"), QString("Anna")));
    await(context().cartService().updateCart(cartId, thousand));
    // Restoring would put 1,000 lines beside 1,000. The request itself is in order and the state
    // of the table forbids it, hence 409 and not 400.
    const HttpResponse restored = post("/api/pos/orders/restore", text({{"orderId", invoice.value("id")}}));
    EXPECT_EQ(restored.status, 409);
    EXPECT_EQ(refusal(restored), "Am Tisch wären es zu viele Positionen (höchstens 1000); die Rechnung bleibt gebucht.");
    EXPECT_EQ(linesOf("/seat/112").size(), 1000u);
    // The cancellation mark must still be unset. If the invoice were cancelled before the cart is
    // checked, its lines would be on neither the bill nor the table.
    EXPECT_FALSE(dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM invoices WHERE id = ?", {invoice.value("id").toString()}))
                     .value("isCanceled")
                     .toBool());
    // Onto a free seat it goes back whole.
    await(context().cartService().updateCart(cartId, {}));
    EXPECT_EQ(post("/api/pos/orders/restore", text({{"orderId", invoice.value("id")}})).status, 200);
    EXPECT_EQ(linesOf("/seat/112").size(), 1000u);

    // A pre-order loaded onto its table, which holds 1,000 lines.
    const QString table = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/105"),
                                                                   QString("/staff/1"), QString("Anna")));
    // Fills /seat/105, the table of the pre-order that is loaded below, up to the bound.
    await(context().cartService().updateCart(table, thousand));
    const HttpResponse loaded = post("/api/pos/pre-orders/load-to-cart", R"({"preOrderId":"/pre-order/2","branchId":"1"})");
    EXPECT_EQ(loaded.status, 409);
    EXPECT_EQ(refusal(loaded), "Am Tisch wären es zu viele Positionen (höchstens 1000).");
    EXPECT_EQ(linesOf("/seat/105").size(), 1000u);
}

// A key of the wrong kind is answered in German, naming the key.
TEST_F(HostileRequestsTest, AKeyOfTheWrongKindIsAnsweredInGerman)
{
    // One case for each JSON kind other than text, as the message names the kind it found, and one
    // for a key that is missing altogether. The last case shows the same wording on another route
    // and another key.
    const struct {
        const char *path;
        QByteArray body;
        QString message;
    } cases[] = {
        {"/api/pos/cart", R"({"seatId":5})", "Ungültige Anfrage: Feld \"seatId\" muss ein Text sein, ist aber eine Zahl."},
        {"/api/pos/cart", R"({"seatId":["/seat/112"]})", "Ungültige Anfrage: Feld \"seatId\" muss ein Text sein, ist aber eine Liste."},
        {"/api/pos/cart", R"({"seatId":{}})", "Ungültige Anfrage: Feld \"seatId\" muss ein Text sein, ist aber ein Objekt."},
        {"/api/pos/cart", R"({"seatId":true})", "Ungültige Anfrage: Feld \"seatId\" muss ein Text sein, ist aber ein Wahrheitswert."},
        {"/api/pos/cart", R"({"branchId":"/branch/1"})", "Ungültige Anfrage: Feld \"seatId\" fehlt."},
        {"/api/pos/cart-operations",
         R"({"operation":"transfer","sourceSeatId":"/seat/112","targetSeatId":"/seat/113","idempotencyKey":5})",
         "Ungültige Anfrage: Feld \"idempotencyKey\" muss ein Text sein, ist aber eine Zahl."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const HttpResponse r = post(c.path, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(refusal(r), c.message);
    }
    // No cart was stored by any of the refused requests.
    EXPECT_EQ(carts(), 0);
}

}  // namespace
