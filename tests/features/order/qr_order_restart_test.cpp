// A till on the table map is ended (SIGKILL) while a guest's QR order is on
// its way to the bar, and started again on the same preferences: the units
// reach the branch printer once, judged by the printer's own record.
#include "network/http_client.h"
#include "printer_simulator.h"
#include "services/cart/cart_service.h"
#include "support/dev_server_fixture.h"
#include "support/http_relay.h"
#include "till_process.h"

#include "dev_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class QrOrderRestart : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        ASSERT_TRUE(m_printer.listen());
        dev::exec(server().db(),
                  QStringLiteral("UPDATE branches SET data = json_set(data, '$.printer.port', ?) WHERE id = '/branch/1'"),
                  {m_printer.port()});
    }

    void guestOrders(const QString &seat, int colas)
    {
        QNetworkAccessManager phone;
        HttpClient http(phone);
        HttpRequest order;
        order.method = "POST";
        order.url = QUrl(server().baseUrl() + QStringLiteral("/guest/qr-order"));
        order.headers = {{"Content-Type", "application/json"}};
        order.body = QJsonDocument(QJsonObject{{"seatId", seat},
                                               {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}, {"quantity", colas}}}}})
                         .toJson();
        ASSERT_EQ(test::await(http.send(order)).status, 200);
    }
    qint64 printedOnServer(const QString &seat)
    {
        const auto cart = test::await(context().cartService().getCart(SeatId::from(seat)));
        return cart && !cart->items.empty() ? cart->items[0].printedQuantity.value_or(0) : -1;
    }
    int colasOnTickets() const
    {
        int n = 0;
        for (const auto &job : m_printer.jobs())
            n += job.text.contains(u"2x Cola 0,33 l") ? 2 : 0;
        return n;
    }

    sim::PrinterSimulator m_printer;
};

// The claim reached the server, its answer never came back to the till
// before it was ended; or the ticket's bytes were out and the printer's
// answer not yet.
TEST_F(QrOrderRestart, AKillBetweenClaimAndTicketNeitherLosesNorDoublesTheOrder)
{
    test::HttpRelay relay(server().port());
    test::TillProcess till;
    till.start({"--server", relay.url()});
    ASSERT_TRUE(test::waitUntil([&] { return !server().received("GET", "/api/pos/map-data").isEmpty(); }, 60s)) << till.log();
    relay.loseNextAnswer("PUT /api/pos/cart", 30000);
    guestOrders("/seat/107", 2);
    ASSERT_TRUE(test::waitUntil([&] { return printedOnServer("/seat/107") == 2; }, 30s)) << till.log();
    test::spin(300ms);
    till.process.kill();
    ASSERT_TRUE(till.waitForEnd(10s));

    till.start({"--server", server().baseUrl()});
    test::waitUntil([&] { return colasOnTickets() > 0; }, 20s);
    test::spin(1s);
    EXPECT_EQ(colasOnTickets(), 2) << till.log();
    EXPECT_EQ(printedOnServer("/seat/107"), 2);
}

}  // namespace
}  // namespace velquarin
