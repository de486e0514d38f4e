#include "order_fixture.h"
#include "other_till.h"

#include "support/http_relay.h"
#include "support/log_capture.h"

#include "config/server_config.h"
#include "dev_json.h"
#include "services/cart/seat_presence_service.h"
#include "utils/preferences.h"


#include <random>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class PresenceTest : public test::OrderScreenTest {};

TEST_F(PresenceTest, TheFirstOtherDeviceIsListedSilentlyASecondIsAnnouncedLeavingRemovesThisDevice)
{
    auto &screen = openSeat("105");
    toasts.clear();
    ASSERT_TRUE(test::waitUntil([&] { return !server().received("POST", "/api/pos/seat-presence").isEmpty(); }));
    EXPECT_FALSE(screen.cartSync().isPolling());

    SeatPresenceService anna(context().apiClient());
    test::await(anna.registerPresence(SeatId::from(u"/seat/105"), "/staff/2", "Anna Berger"));
    ASSERT_TRUE(test::waitUntil([&] { return test::headerPart(screen).otherClients().size() == 1; }));
    EXPECT_TRUE(screen.cartSync().isPolling());  // the server asks to poll while others are there
    EXPECT_EQ(test::headerPart(screen).otherClientNames(), "Anna Berger");
    EXPECT_TRUE(toasts.empty());

    SeatPresenceService ben(context().apiClient());
    test::await(ben.registerPresence(SeatId::from(u"/seat/105"), "/staff/3", "Ben Weiß"));
    ASSERT_TRUE(test::waitUntil([&] { return test::headerPart(screen).otherClients().size() == 2; }));
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.shown[0].text, "Ben Weiß hat diesen Tisch geöffnet");
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Info);

    const QString me = context().seatPresenceService().clientId();
    screen.dispose();
    ASSERT_TRUE(test::waitUntil([&] { return !server().received("DELETE", "/api/pos/seat-presence").isEmpty(); }));
    const auto answer = test::await(anna.registerPresence(SeatId::from(u"/seat/105"), "/staff/2", "Anna Berger"));
    for (const auto &c : answer.clients)
        EXPECT_NE(c.clientId, me);
    EXPECT_FALSE(screen.cartSync().isPolling());
}

// The screen's first registration is held on its way (the relay) until
// after the screen has closed and asked to leave the table: the leave goes
// after it, so the till is not listed at the table afterwards, and nothing
// registers it again.
TEST_F(PresenceTest, ARegistrationOnItsWayWhenTheScreenClosesLandsBeforeTheLeave)
{
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    relay.holdNext("POST /api/pos/seat-presence");
    OrderTimings timings = test::shortTimings();
    timings.presenceInterval = 1h;  // the screen's first registration is its only one
    auto &screen = openSeat("106", timings);
    ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; }));
    test::LogCapture log;
    screen.dispose();
    // Released once the leave is on its way, or waits for the registration.
    ASSERT_TRUE(test::waitUntil([&] {
        return !server().received("DELETE", "/api/pos/seat-presence").isEmpty() ||
               log.contains("after the registration on its way");
    }));
    relay.releaseHeld();

    // The registration has landed and been answered, and the leave has landed.
    ASSERT_TRUE(test::waitUntil([&] {
        return server().received("POST", "/api/pos/seat-presence").size() == 1 &&
               relay.delivered("POST /api/pos/seat-presence") == 1 &&
               !server().received("DELETE", "/api/pos/seat-presence").isEmpty();
    }));
    const QString me = context().seatPresenceService().clientId();
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM seat_presence WHERE client_id = ?", {me}).toInt(), 0);
    EXPECT_EQ(server().received("DELETE", "/api/pos/seat-presence").size(), 1);
    EXPECT_EQ(server().received("POST", "/api/pos/seat-presence").size(), 1);
}

TEST_F(PresenceTest, KioskSeatsNeitherRegisterNorLeave)
{
    for (const QString seat : {"kiosk", "direct-sale"}) {
        server().clearReceived();
        auto &screen = openSeat(seat);
        test::spin(100ms);  // shows that it does not register
        screen.dispose();
        test::spin(30ms);  // nor leave
        EXPECT_TRUE(server().received("POST", "/api/pos/seat-presence").isEmpty());
        EXPECT_TRUE(server().received("DELETE", "/api/pos/seat-presence").isEmpty());
    }
}

// Two tills on table 5 book at the same time. Every write either lands or
// its till shows the server's state with the conflict message; at the end
// both show the same lines, and every line a till saved is on the server.
TEST_F(PresenceTest, TwoTillsOneTable)
{
    OrderTimings timings = test::shortTimings();
    timings.presenceInterval = 100ms;
    timings.pollInterval = 50ms;
    // The 3 s quiet time after a write passes in 300 ms.
    auto &a = openSeat("105", timings, test::fastClock(10));
    test::OtherTill tillB(server().baseUrl());
    auto &b = tillB.open("105", timings, test::fastClock(10));
    ASSERT_TRUE(test::waitUntil([&] { return a.cartSync().isPolling() && b.cartSync().isPolling(); }));

    struct Till {
        OrderScreenState *screen;
        QStringList products;
        QStringList saved;  // lines this till reports as stored
        int refused = 0;
        int refusedUnwarned = 0;  // refusals without the conflict message since the tap
        const test::ToastRecorder *told = nullptr;
        int warned() const { return int(told->texts().count(CartSync::kConflictMessage)); }
    };
    Till tills[2] = {{&a, {"/product/mineral", "/product/espresso", "/product/melange"}, {}, 0, 0, &toasts},
                     {&b, {"/product/apfelstrudel", "/product/kaiserschmarrn"}, {}, 0, 0, &tillB.toasts}};

    // Interleaved taps; each till retries a refused product once the
    // adopted state is shown, as a waiter would.
    std::mt19937 random(5);
    int pending = 0;
    for (int round = 0; round < 3; ++round) {
        for (auto &t : tills) {
            if (round >= t.products.size())
                continue;
            const Product &p = product(t.products[round]);
            ++pending;
            [](Till &till, const Product &prod, int &pendingCount) -> QCoro::Task<void> {
                for (int attempt = 0; attempt < 10; ++attempt) {
                    const int warnedBefore = till.warned();
                    try {
                        co_await till.screen->booking().addProduct(prod, 1);
                        till.saved << prod.id;
                        break;
                    } catch (const CartConflictException &) {
                        ++till.refused;
                        if (till.warned() == warnedBefore)
                            ++till.refusedUnwarned;
                    }
                }
                --pendingCount;
            }(t, p, pending);
            test::spin(std::chrono::milliseconds(random() % 15));  // the tills' taps interleave at random, on purpose
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return pending == 0; }));

    const auto server = serverCart("105");
    ASSERT_TRUE(server);
    QStringList onServer;
    for (const auto &l : server->items)
        onServer << l.productId;
    for (const auto &t : tills) {
        EXPECT_EQ(t.refusedUnwarned, 0);  // every refusal was shown
        EXPECT_LE(t.warned(), t.refused);
        for (const QString &p : t.saved)
            EXPECT_TRUE(onServer.contains(p)) << p.toStdString() << " server: " << onServer.join(",").toStdString()
                                              << " saved: " << t.saved.join(",").toStdString();
    }
    EXPECT_EQ(onServer.size(), 5) << tills[0].saved.join(",").toStdString() << " refused " << tills[0].refused << " | "
                                  << tills[1].saved.join(",").toStdString() << " refused " << tills[1].refused;

    // Within a poll interval or so (after the quiet time) both tills show the server's lines.
    auto shown = [](OrderScreenState &s) {
        QStringList ids;
        for (const auto &l : s.cart().items)
            ids << l.productId;
        ids.sort();
        return ids;
    };
    onServer.sort();
    EXPECT_TRUE(test::waitUntil([&] { return shown(a) == onServer && shown(b) == onServer; }))
        << shown(a).join(",").toStdString() << " | " << shown(b).join(",").toStdString();
}

}  // namespace
}  // namespace velquarin
