// A till on the table map is ended (SIGKILL) while a guest's QR order or a
// due pre-order is on its way to its station, and started again on the same
// preferences: the units reach the printer once, judged by the printer's own
// record and the server's.
#include "network/http_client.h"
#include "support/guest_phone.h"
#include "printer_simulator.h"
#include "services/cart/cart_service.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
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

class TillEndedOnTheMap : public test::DevServerTest {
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
        ASSERT_EQ(test::guestQrOrder(server().baseUrl(),
                                     {{"seatId", seat},
                                      {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}, {"quantity", colas}}}}})
                      .status,
                  200);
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

    // Branch 1's kitchen tickets print on `kitchen`; it has no other station printer.
    void printKitchenOn(const sim::PrinterSimulator &kitchen)
    {
        const QJsonObject printer{{"id", "/printer/kitchen"}, {"name", "K"}, {"ipAddress", "127.0.0.1"},
                                  {"model", "tm-m30"}, {"port", kitchen.port()}};
        const QJsonObject settings{{"id", "/pos-settings/x"}, {"branchId", "/branch/1"}, {"monitorEnabled", false},
                                   {"orderOutputMode", "printer-only"}, {"kitchenPrinter", printer}, {"erpEnabled", false}};
        dev::exec(server().db(), QStringLiteral("INSERT OR REPLACE INTO pos_settings(branch_id, data) VALUES ('/branch/1', ?)"),
                  {dev::jsonText(settings)});
    }

    sim::PrinterSimulator m_printer;
};

// Ended after the claim reached the server but before its answer came
// back: the cart shows the units printed, as another till's ticket of the
// same order would leave it, so the next start names the order to the
// waiter ("Drucken", "Angekommen") and prints nothing by itself. Ended while
// the ticket's bytes were out and the printer's answer not yet: the next
// start does not print it again but gives its units back (the waiter is
// told to ask at the bar).
TEST_F(TillEndedOnTheMap, AKillBetweenAQrClaimAndItsTicketNeitherLosesNorSilentlyDoublesIt)
{
    const struct {
        const char *name;
        const char *seat;
        bool loseClaimAnswer;  // else the ticket is under way
        int colas;             // on the tickets in the end
        qint64 printed;        // on the server in the end
    } cases[] = {
        {"claim answer lost", "/seat/107", true, 0, 2},
        {"ticket under way", "/seat/108", false, 2, 0},
    };
    test::HttpRelay relay(server().port());
    int colas = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TillProcess till;
        till.start({"--server", relay.url()});
        ASSERT_TRUE(test::waitUntil([&] { return !server().received("GET", "/api/pos/map-data").isEmpty(); }, 60s)) << till.log();
        // The claim lands and its answer is held; or the ticket's bytes are
        // out and the printer's answer to them is held. The till is ended then.
        if (c.loseClaimAnswer)
            relay.holdNextAnswer("PUT /api/pos/cart", test::HttpRelay::Answer::Lose);
        else
            m_printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
        guestOrders(c.seat, 2);
        ASSERT_TRUE(test::waitUntil([&] {
            return printedOnServer(c.seat) == 2 && (c.loseClaimAnswer ? relay.held() == 1 : m_printer.heldStatusAnswers() > 0);
        })) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        relay.releaseHeld();
        m_printer.releaseStatusAnswers();

        till.start({"--server", server().baseUrl()});
        colas += c.colas;
        test::waitUntil([&] { return colasOnTickets() >= colas && printedOnServer(c.seat) == c.printed; }, 20s);
        if (c.loseClaimAnswer) {
            EXPECT_TRUE(till.waitFor("möglicherweise schon von einer anderen Kasse gedruckt: 2× Cola", 20s)) << till.log();
        }
        test::spin(1s);  // shows that nothing more prints
        EXPECT_EQ(colasOnTickets(), colas) << till.log();
        EXPECT_EQ(printedOnServer(c.seat), c.printed);
        till.process.kill();
        till.waitForEnd(10s);
        server().clearReceived();
    }
}

// A guest's QR line of 3 colas, 1 of them sent by a waiter before: the QR
// ticket of the other 2 fails, their give-back lands on the server, and the
// till is ended before its answer comes back. The next start gives back
// nothing twice: the waiter's printed cola stays printed.
TEST_F(TillEndedOnTheMap, AKillAfterAQrGiveBackLandedGivesItBackOnce)
{
    const QString seat = QStringLiteral("/seat/109");
    guestOrders(seat, 3);
    auto cart = test::await(context().cartService().getCart(SeatId::from(seat)));
    ASSERT_TRUE(cart && cart->items.size() == 1);
    cart->items[0].printedQuantity = 1;
    test::await(context().cartService().updateCart(cart->id, cart->items, std::nullopt, cart->updatedAt));
    m_printer.setFault(sim::PrinterSimulator::Fault::PaperOut);

    test::HttpRelay relay(server().port());
    relay.delayNext("PUT /api/pos/cart", 0);  // the claim
    relay.holdNextAnswer("PUT /api/pos/cart", test::HttpRelay::Answer::Lose);  // the give-back lands, its answer is held
    test::TillProcess till;
    till.start({"--server", relay.url()});
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1 && printedOnServer(seat) == 1; }, 60s)) << till.log();
    till.process.kill();
    ASSERT_TRUE(till.waitForEnd(10s));
    m_printer.setFault(sim::PrinterSimulator::Fault::None);
    server().clearReceived();

    till.start({"--server", server().baseUrl()});
    test::waitUntil([&] { return !server().received("PUT", "/api/pos/cart").isEmpty(); }, 30s);
    test::spin(1s);  // shows that nothing more is given back
    EXPECT_EQ(printedOnServer(seat), 1) << till.log();
    EXPECT_EQ(m_printer.jobs().size(), 0);
    till.process.kill();
    till.waitForEnd(10s);
}

// The pre-order's mark (the claim made before its ticket prints) is held on
// its way to the server when the till is ended: nothing has printed. The
// next start asks the claim again with its own key, and the ticket prints once.
TEST_F(TillEndedOnTheMap, AKillBeforeAPreOrdersMarkLandedPrintsItOnce)
{
    sim::PrinterSimulator kitchen;
    ASSERT_TRUE(kitchen.listen());
    printKitchenOn(kitchen);
    const QJsonObject preOrder{{"id", "9"}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/105"},
                               {"items", QJsonArray{QJsonObject{{"productId", "/product/schnitzel"},
                                                                {"productName", "Wiener Schnitzel"},
                                                                {"quantity", 2}, {"price", 16.9}, {"tax", 10}}}}};
    dev::exec(server().db(),
              QStringLiteral("INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES ('/pre-order/9', '/branch/1', 0, ?)"),
              {dev::jsonText(preOrder)});
    auto tickets = [&] {
        int n = 0;
        for (const auto &job : kitchen.jobs())
            n += job.text.contains(u"Mitarbeiter: ") ? 1 : 0;
        return n;
    };
    auto marks = [&] { return server().received("POST", "/api/pos/pre-orders/9/mark-printed").size(); };

    test::HttpRelay relay(server().port());
    relay.holdNext("mark-printed", test::HttpRelay::Answer::Lose);
    test::TillProcess till;
    till.start({"--server", relay.url()});
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }, 60s)) << till.log();
    till.process.kill();
    ASSERT_TRUE(till.waitForEnd(10s));
    ASSERT_EQ(marks(), 0);
    ASSERT_EQ(tickets(), 0);  // claimed first: nothing prints before the mark's answer

    // The claim is asked again with the new run's first poll, which comes
    // at a random point up to 35 s after the start.
    const auto firstPoll = PreOrderAutoPrintController::kFirstPollDelay + PreOrderAutoPrintController::kFirstPollSpread;
    till.start({"--server", server().baseUrl()});
    ASSERT_TRUE(test::waitUntil([&] { return marks() > 0 && tickets() >= 1; }, firstPoll + 15s)) << till.log();
    test::spin(1s);  // shows that it prints no second time
    EXPECT_EQ(tickets(), 1) << till.log();
    EXPECT_EQ(dev::scalar(server().db(), QStringLiteral("SELECT printed_kitchen FROM pre_orders WHERE id = '/pre-order/9'")).toInt(), 1);
}

// A due pre-order's kitchen ticket, the till killed (SIGKILL) before its
// bytes went out (the printer's status before the job never came) or after
// them (the status after never came), and started again on the same
// preferences: before, nothing came out and the next start prints it by
// itself, once, naming nothing; after, it came out, so the next start does
// not print it but names it to the waiter, and the map's "Jetzt drucken"
// prints it (here the kitchen says it is missing) once and takes the warning
// back.
TEST_F(TillEndedOnTheMap, APreOrderTicketCutBeforeItsBytesPrintsOnceAndOneCutAfterIsKeptForTheWaiter)
{
    sim::PrinterSimulator kitchen;
    ASSERT_TRUE(kitchen.listen());
    printKitchenOn(kitchen);
    const auto schnitzel = [&] {
        int n = 0;
        for (const auto &job : kitchen.jobs())
            n += job.text.contains(u"2x Wiener Schnitzel") ? 1 : 0;
        return n;
    };
    const auto firstPoll = PreOrderAutoPrintController::kFirstPollDelay + PreOrderAutoPrintController::kFirstPollSpread;
    const struct {
        const char *name;
        QString id;
        bool afterTheBytes;
    } cases[] = {
        {"killed before its bytes", "11", false},
        {"killed after its bytes", "12", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject preOrder{{"id", c.id}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/105"},
                                   {"items", QJsonArray{QJsonObject{{"productId", "/product/schnitzel"},
                                                                    {"productName", "Wiener Schnitzel"},
                                                                    {"quantity", 2}, {"price", 16.9}, {"tax", 10}}}}};
        dev::exec(server().db(), QStringLiteral("DELETE FROM pre_orders"));
        dev::exec(server().db(),
                  QStringLiteral("INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES (?, '/branch/1', 0, ?)"),
                  {"/pre-order/" + c.id, dev::jsonText(preOrder)});
        const int before = schnitzel();
        // Held while the till lives: the printer's word before the job, or
        // the one after its bytes.
        kitchen.holdStatusAnswers(c.afterTheBytes ? sim::PrinterSimulator::StatusHold::AfterData
                                                  : sim::PrinterSimulator::StatusHold::All);
        const int connections = kitchen.connections();
        const int data = kitchen.dataConnections();
        test::TillProcess till;
        till.start({"--server", server().baseUrl()});
        ASSERT_TRUE(test::waitUntil([&] {
            return c.afterTheBytes ? kitchen.dataConnections() > data : kitchen.connections() > connections;
        }, firstPoll + 60s)) << till.log();
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        kitchen.releaseStatusAnswers();
        // The bytes that went out came out (the kill ended the job at the printer).
        ASSERT_EQ(schnitzel(), before + (c.afterTheBytes ? 1 : 0));

        till.start({"--server", server().baseUrl()});
        if (c.afterTheBytes) {
            ASSERT_TRUE(till.waitFor("NOTICE Vorbestellung Tisch 105: Bon KÜCHE beim Beenden unterbrochen – bitte in der "
                                     "Küche nachfragen, ob er ankam: 2× Wiener Schnitzel",
                                     firstPoll + 60s))
                << till.log();
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return schnitzel() == before + 1; }, firstPoll + 60s)) << till.log();
        }
        till.process.kill();
        ASSERT_TRUE(till.waitForEnd(10s));
        EXPECT_EQ(schnitzel(), before + 1);
        EXPECT_EQ(till.output().contains("NOTICE"), c.afterTheBytes) << till.log();

        if (c.afterTheBytes) {
            till.start({"--quit-when-idle", "--owed", "print"});
            ASSERT_TRUE(till.waitFor("IDLE", 60s)) << till.log();
            ASSERT_TRUE(till.waitForEnd(30s)) << till.log();
            EXPECT_EQ(schnitzel(), before + 2) << till.log();
            EXPECT_TRUE(till.output().contains("WITHDRAWN")) << till.log();
            EXPECT_FALSE(till.output().contains("NOTICE")) << till.log();
        }
    }
}

}  // namespace
}  // namespace velquarin
