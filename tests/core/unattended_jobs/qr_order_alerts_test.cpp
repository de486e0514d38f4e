// QR orders placed the way a guest's phone places them, noticed by the
// till after a map data load, printed on the branch printer (a simulator)
// and recorded as printed in the server cart.
#include "services/printing/printer_provider.h"
#include "support/guest_phone.h"
#include "printer_simulator.h"

#include "network/api_client.h"
#include "network/http_client.h"
#include "support/recording_haptics.h"
#include "providers/app_context.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "services/map_service.h"
#include "services/printing/printer_io.h"
#include "services/printing/printer_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "utils/preferences.h"

#include "support/dev_server_fixture.h"
#include "support/cups_queue.h"
#include "support/log_capture.h"
#include "config/server_config.h"
#include "support/http_relay.h"
#include "support/temp_preferences.h"

#include "dev_json.h"

#include <QNetworkAccessManager>
#include <QJsonDocument>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

class QrOrderAlertsTest : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        context().printers().hub().settings().closePause = 5ms;
        context().printers().hub().availability().clear();
        ASSERT_TRUE(m_printer.listen());
        // The branch's receipt printer is this test's simulator.
        dev::exec(server().db(),
                  QStringLiteral("UPDATE branches SET data = json_set(data, '$.printer.port', ?) WHERE id = '/branch/1'"),
                  {m_printer.port()});
        auto haptics = std::make_unique<test::RecordingHaptics>();
        m_haptics = haptics.get();
        context().setHaptics(std::move(haptics));
        // The alerts alone, over what they use, printing on the branch printer.
        // A claim it cannot settle is named by the kitchen dispatcher, as in the app.
        const auto nameUnconfirmed = [this](const TicketSeat &seat, std::vector<CartItem> lines, const QString &cartId) {
            context().kitchenDispatcher().keepUnconfirmedClaim(seat, QStringLiteral("QR-Code Gast"), std::move(lines), cartId);
        };
        m_alerts = std::make_unique<QrOrderAlerts>(QrOrderAlerts::Uses{.notifications = context().qrOrderNotificationService(),
                                                                       .printers = context().printers(),
                                                                       .carts = context().cartService(),
                                                                       .preferences = context().preferences(),
                                                                       .nameUnconfirmed = nameUnconfirmed});
        m_alerts->setBranchPrinter([&printers = context().printers()](BranchId branch) {
            return printers.branchPrinterService(branch);
        });
        QObject::connect(m_alerts.get(), &QrOrderAlerts::markFinished,
                         [this](const QString &, bool written) { m_marks.append(written); });
    }

    void TearDown() override
    {
        m_alerts.reset();
        DevServerTest::TearDown();
    }

    // The guest's phone: POST /guest/qr-order.
    QJsonObject guestOrders(const char *seat, QJsonArray items)
    {
        const HttpResponse response =
            test::guestQrOrder(server().baseUrl(), {{"seatId", QLatin1String(seat)}, {"items", items}});
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        return response.data.toObject();
    }
    static QJsonArray cola(int quantity) { return {QJsonObject{{"productId", "/product/cola"}, {"quantity", quantity}}}; }

    MapData load(const char *branch = "1") { return test::await(context().mapService().getMapData(BranchId::from(QString::fromLatin1(branch)))); }

    // One map refresh: the check with a map that stays shown while
    // `shownFor` notices are shown.
    QList<QrOrderNotice> refresh(const MapData &data, int shownFor = 1000, const char *branch = "1")
    {
        QList<QrOrderNotice> notices;
        m_alerts->checkForNewQrOrders(
            BranchId::from(QString::fromLatin1(branch)), data, [&] { return notices.size() < shownFor; },
            [&](const NewQrOrderInfo &, const QrOrderNotice &notice) { notices.append(notice); });
        return notices;
    }
    Cart serverCart(const char *seat)
    {
        return test::supplied(test::await(context().cartService().getCart(SeatId::from(QString::fromLatin1(seat)))));
    }
    QStringList tickets() const
    {
        QStringList out;
        for (const auto &job : m_printer.jobs())
            out.append(job.text);
        return out;
    }

    sim::PrinterSimulator m_printer;
    std::unique_ptr<QrOrderAlerts> m_alerts;
    test::RecordingHaptics *m_haptics = nullptr;
    QList<bool> m_marks;
};

TEST_F(QrOrderAlertsTest, AGuestOrderIsAnnouncedPrintedAndMarkedOnceAcrossRefreshesAndRestarts)
{
    guestOrders("/seat/107", cola(2));
    const auto notices = refresh(load());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, QStringLiteral("Neue QR-Bestellung - Tisch 7"));
    EXPECT_EQ(notices[0].subtitle, QStringLiteral("2 Artikel"));
    EXPECT_EQ(notices[0].route, QStringLiteral("/order/1/107"));
    ASSERT_TRUE(test::waitUntil([&] { return m_marks.size() == 1; }));
    EXPECT_TRUE(m_marks[0]);
    ASSERT_EQ(m_printer.jobs().size(), 1);
    EXPECT_TRUE(tickets()[0].contains(u"2x Cola 0,33 l")) << tickets()[0].toStdString();
    EXPECT_TRUE(tickets()[0].contains(u"Mitarbeiter: QR-Code Gast"));
    EXPECT_TRUE(tickets()[0].contains(u"Tisch: Tisch 7"));
    ASSERT_TRUE(test::waitUntil([&] { return m_haptics->heavy == 2; }));

    Cart cart = serverCart("/seat/107");
    ASSERT_EQ(cart.items.size(), 1u);
    EXPECT_EQ(cart.items[0].printedQuantity, 2);
    EXPECT_TRUE(cart.items[0].orderedViaQR.value_or(false));
    EXPECT_TRUE(cart.items[0].addedAt);  // what was read is written back
    EXPECT_TRUE(cart.items[0].lineId);

    // Refreshes of the same data stay silent.
    EXPECT_TRUE(refresh(load()).isEmpty());
    EXPECT_TRUE(refresh(load()).isEmpty());

    // The guest adds one more: a ticket with 1.
    guestOrders("107", cola(1));
    const auto more = refresh(load());
    ASSERT_EQ(more.size(), 1);
    EXPECT_EQ(more[0].subtitle, QStringLiteral("1 Artikel"));
    ASSERT_TRUE(test::waitUntil([&] { return m_marks.size() == 2; }));
    ASSERT_EQ(m_printer.jobs().size(), 2);
    EXPECT_TRUE(tickets()[1].contains(u"1x Cola 0,33 l")) << tickets()[1].toStdString();
    cart = serverCart("/seat/107");
    ASSERT_EQ(cart.items.size(), 2u);
    EXPECT_EQ(cart.items[0].printedQuantity, 2);
    EXPECT_EQ(cart.items[1].printedQuantity, 1);

    // The till restarts: a new app over the same preferences prints nothing again.
    AppContext restarted(m_tempPrefs.open());
    restarted.setHaptics(std::make_unique<test::RecordingHaptics>());
    int noticesAfterRestart = 0;
    restarted.qrOrderAlerts().checkForNewQrOrders(BranchId::from(u"1"), load(), [] { return true; },
                                                  [&](const auto &, const auto &) { ++noticesAfterRestart; });
    test::spin(200ms);  // shows that no notice and no job follow
    EXPECT_EQ(noticesAfterRestart, 0);
    EXPECT_EQ(m_printer.jobs().size(), 2);
}

// A guest's drink printed at table 7 goes with the table onto occupied
// table 5, and one unit is then split off to table 3: the later refreshes
// see the line in other carts, announce nothing and print nothing again.
TEST_F(QrOrderAlertsTest, AMovedOrSplitQrLineIsNotAnnouncedOrPrintedAgain)
{
    guestOrders("/seat/107", cola(3));
    ASSERT_EQ(refresh(load()).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_marks.size() == 1 && m_marks[0]; }));

    CartService &carts = context().cartService();
    const QString five = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/105"), "/staff/1", "Anna Berger"));
    CartItem soup;
    soup.lineId = QStringLiteral("soup-1");
    soup.productId = QStringLiteral("/product/suppe");
    soup.productName = QStringLiteral("Suppe");
    soup.quantity = 1;
    soup.price = 5;
    soup.tax = 10;
    test::await(carts.updateCart(five, {soup}));
    CartOperationsService operations(context().apiClient());
    const Cart seven = serverCart("/seat/107");
    test::await(operations.transferTable("1", seven.id, seven.updatedAt, SeatId::from(u"/seat/107"), "/staff/1", SeatId::from(u"/seat/105")));
    Cart moved = serverCart("/seat/105");
    ASSERT_EQ(moved.items.size(), 2u);
    EXPECT_TRUE(refresh(load()).isEmpty());

    CartItem one = moved.items[1];
    one.quantity = 1;
    test::await(operations.splitToSeat(BranchId::from(u"1"), moved.id, moved.updatedAt, SeatId::from(u"/seat/105"), {one}, "/staff/1", SeatId::from(u"/seat/103")));
    EXPECT_TRUE(refresh(load()).isEmpty());
    test::spin(200ms);  // shows that no job follows
    EXPECT_EQ(m_printer.jobs().size(), 1);
}

TEST_F(QrOrderAlertsTest, TwoCartsInOneRefreshGiveTwoNoticesTwoTicketsAndOneSignal)
{
    guestOrders("/seat/107", cola(2));
    guestOrders("/seat/108", QJsonArray{QJsonObject{{"productId", "/product/bier"}, {"quantity", 3}}});
    const auto notices = refresh(load());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].title, QStringLiteral("Neue QR-Bestellung - Tisch 7"));
    EXPECT_EQ(notices[1].title, QStringLiteral("Neue QR-Bestellung - Tisch 8"));
    ASSERT_TRUE(test::waitUntil([&] { return m_marks.size() == 2 && m_printer.jobs().size() == 2; }));
    const QString both = tickets().join(u'\n');
    EXPECT_TRUE(both.contains(u"2x Cola 0,33 l"));
    EXPECT_TRUE(both.contains(u"3x Bier 0,5 l"));
    test::spin(150ms);  // shows that no more impacts follow
    ASSERT_FALSE(serverCart("/seat/108").items.empty()) << "the stand-in holds no line on /seat/108";
    EXPECT_EQ(m_haptics->heavy, 2);  // one signal: two impacts
    EXPECT_EQ(serverCart("/seat/108").items[0].printedQuantity, 3);
}

TEST_F(QrOrderAlertsTest, OrdersAfterTheMapClosedGetNoNoticeNoTicketAndStayAnnounced)
{
    guestOrders("/seat/107", cola(2));
    guestOrders("/seat/108", cola(1));
    const MapData data = load();
    EXPECT_EQ(refresh(data, 1).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_marks.size() == 1; }));
    test::spin(100ms);  // shows that no second job follows
    EXPECT_EQ(m_printer.jobs().size(), 1);
    EXPECT_TRUE(refresh(load()).isEmpty());
    // Not printed by the alert: the order screen's next send prints it.
    ASSERT_FALSE(serverCart("/seat/108").items.empty()) << "the stand-in holds no line on /seat/108";
    EXPECT_EQ(serverCart("/seat/108").items[0].printedQuantity.value_or(0), 0);
}

TEST_F(QrOrderAlertsTest, AnotherTillsWriteIsAdoptedAndThePrintedCountCappedAtTheQuantity)
{
    guestOrders("/seat/107", cola(2));
    const MapData data = load();
    // Between the load and the write another till takes one Cola off.
    Cart current = serverCart("/seat/107");
    std::vector<CartItem> lowered = current.items;
    ASSERT_FALSE(lowered.empty()) << "the stand-in holds no line on /seat/107";
    lowered[0].quantity = 1;
    test::await(context().cartService().updateCart(current.id, lowered, current.status, current.updatedAt));

    ASSERT_EQ(refresh(data).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_marks.size() == 1; }));
    EXPECT_TRUE(m_marks[0]);
    const Cart after = serverCart("/seat/107");
    ASSERT_FALSE(after.items.empty()) << "the stand-in holds no line on /seat/107";
    EXPECT_EQ(after.items[0].quantity, 1);
    EXPECT_EQ(after.items[0].printedQuantity, 1);
    const auto puts = server().received("PUT", QStringLiteral("/api/pos/cart"));
    ASSERT_EQ(puts.size(), 3);  // the other till, the refused write, the re-applied one
    EXPECT_EQ(puts[1].status, 409);
    EXPECT_EQ(puts[2].status, 200);
}

TEST_F(QrOrderAlertsTest, WithoutABranchPrinterTheNoticeStaysAndNothingIsMarked)
{
    dev::exec(server().db(), QStringLiteral("UPDATE branches SET data = json_remove(data, '$.printer') WHERE id = '/branch/1'"));
    test::LogCapture log;
    guestOrders("/seat/107", cola(2));
    EXPECT_EQ(refresh(load()).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[TableMapScreen] No printer configured for QR order")); }));
    test::spin(100ms);  // shows that nothing prints or is marked
    EXPECT_TRUE(m_printer.jobs().isEmpty());
    EXPECT_TRUE(m_marks.isEmpty());
    EXPECT_TRUE(server().received("PUT", QStringLiteral("/api/pos/cart")).isEmpty());
}

// A guest's ticket takes the device every kitchen ticket takes: on a till
// whose own printer (a real CUPS queue) prints kitchen and bar, it prints
// there and not on the branch printer.
TEST_F(QrOrderAlertsTest, TheTicketGoesWhereEveryKitchenTicketGoes)
{
    sim::PrinterSimulator local;
    ASSERT_TRUE(local.listen());
    test::CupsTestQueue queue(local.port());
    ASSERT_TRUE(queue.created());
    context().printers().settings().saveUsbPrinterConfig(queue.name());
    guestOrders("/seat/107", cola(2));
    EXPECT_EQ(refresh(load()).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return local.jobs().size() == 1 && m_marks.size() == 1; }));
    EXPECT_TRUE(local.jobs()[0].text.contains(u"2x Cola 0,33 l")) << local.jobs()[0].text.toStdString();
    EXPECT_TRUE(m_marks[0]);
    ASSERT_FALSE(serverCart("/seat/107").items.empty()) << "the stand-in holds no line on /seat/107";
    EXPECT_EQ(serverCart("/seat/107").items[0].printedQuantity, 2);
    EXPECT_TRUE(m_printer.jobs().isEmpty());
}

TEST_F(QrOrderAlertsTest, GuestOrdersAreCheckedLikeEveryCartWrite)
{
    const QJsonObject placed = guestOrders("/seat/107", cola(1));
    // A stale stamp is refused; unknown products and seats are refused and store nothing.
    auto post = [&](const QJsonObject &body) { return test::guestQrOrder(server().baseUrl(), body).status; };
    guestOrders("/seat/107", cola(1));
    EXPECT_EQ(post({{"seatId", "/seat/107"}, {"items", cola(1)}, {"expectedUpdatedAt", placed.value("updatedAt")}}), 409);
    EXPECT_EQ(post({{"seatId", "/seat/107"}, {"items", QJsonArray{QJsonObject{{"productId", "/product/nix"}}}}}), 400);
    EXPECT_EQ(post({{"seatId", "/seat/107"}, {"items", QJsonArray{QJsonObject{{"productId", "/product/cola"}, {"quantity", 1.5}}}}}), 400);
    EXPECT_EQ(post({{"seatId", "/seat/9999"}, {"items", cola(1)}}), 404);
    EXPECT_EQ(serverCart("/seat/107").items.size(), 2u);
}

}  // namespace

// The units of a guest's order are claimed in the cart before the ticket
// prints, so they reach the bar once however the ticket goes: a second till
// sees the order while the printer is slow, the claim's answer is lost
// (once, and its repeat finds the units shown printed; twice, and the next
// refresh finds them so: another till's ticket would leave them alike, so
// they are named to the waiter, not printed by itself), the printer is out
// of paper (the units are given back for the order screen's next send).
TEST_F(QrOrderAlertsTest, EachUnitReachesTheBarOnceWhenTillsPrintersOrAnswersFail)
{
    const struct {
        const char *name;
        const char *seat;
        bool secondTill;
        int lostClaimAnswers;
        sim::PrinterSimulator::Fault fault;
        int tickets;
        qint64 printed;  // on the server afterwards
        bool named;      // for the waiter's "Drucken" or "Angekommen"
    } cases[] = {
        {"a second till while the printer is slow", "/seat/107", true, 0, sim::PrinterSimulator::Fault::None, 1, 2, false},
        {"the claim's answer lost", "/seat/108", false, 1, sim::PrinterSimulator::Fault::None, 0, 2, true},
        {"the claim's answer lost twice", "/seat/110", false, 2, sim::PrinterSimulator::Fault::None, 0, 2, true},
        {"out of paper", "/seat/109", false, 0, sim::PrinterSimulator::Fault::PaperOut, 0, 0, false},
    };
    test::TempPreferences otherPrefs;
    AppContext other(otherPrefs.open());
    other.setHaptics(std::make_unique<test::RecordingHaptics>());
    other.printers().hub().settings().closePause = 5ms;
    int otherMarks = 0;
    QObject::connect(&other.qrOrderAlerts(), &QrOrderAlerts::markFinished, [&] { ++otherMarks; });
    test::HttpRelay relay(server().port());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype jobsBefore = m_printer.jobs().size();
        const qsizetype marksBefore = m_marks.size() + otherMarks;
        m_printer.setFault(c.fault);
        guestOrders(c.seat, cola(2));
        if (c.lostClaimAnswers > 0)
            context().serverConfig().setServerUrl(relay.url());
        for (int i = 0; i < c.lostClaimAnswers; ++i)
            relay.loseNextAnswer("PUT /api/pos/cart");
        // The second till sees the order while this till's ticket prints
        // (the printer's answers held).
        if (c.secondTill)
            m_printer.holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);
        EXPECT_EQ(refresh(load()).size(), 1);
        qsizetype writers = 1;
        if (c.secondTill) {
            int notices = 0;
            other.qrOrderAlerts().checkForNewQrOrders(BranchId::from(u"1"), load(), [] { return true; },
                                                      [&](const auto &, const auto &) { ++notices; });
            EXPECT_EQ(notices, 1);  // both waiters are told
            // One till's ticket is under way; the other till's claim has met it.
            ASSERT_TRUE(test::waitUntil([&] {
                return m_printer.heldStatusAnswers() > 0 && m_marks.size() + otherMarks > marksBefore;
            }));
            m_printer.releaseStatusAnswers();
            writers = 2;
        }
        if (c.lostClaimAnswers < 2) {
            ASSERT_TRUE(test::waitUntil([&] { return m_marks.size() + otherMarks == marksBefore + writers; }));
        }
        test::spin(200ms);  // shows that no more marks follow
        context().serverConfig().setServerUrl(server().baseUrl());
        EXPECT_TRUE(refresh(load()).isEmpty());
        test::waitUntil([&] { return m_printer.jobs().size() - jobsBefore == c.tickets; }, 5s);
        test::spin(200ms);  // shows that no more jobs follow
        EXPECT_EQ(m_printer.jobs().size() - jobsBefore, c.tickets) << tickets().join(u"\n----\n").toStdString();
        ASSERT_FALSE(serverCart(c.seat).items.empty()) << "the stand-in holds no line on the seat";
        EXPECT_EQ(serverCart(c.seat).items[0].printedQuantity.value_or(0), c.printed);
        const QStringList named = context().kitchenDispatcher().owedTickets(BranchId::from(u"/branch/1"));
        EXPECT_EQ(named.filter(u"2× Cola").size(), c.named ? 1 : 0) << named.join(u"; ").toStdString();
        for (const auto &entry : context().kitchenDispatcher().owedEntries(BranchId::from(u"/branch/1")))
            context().kitchenDispatcher().actOnOwed(entry.id, NamedAction::Arrived);
    }
}

// A till updated between a QR claim and its ticket finds the claim as the
// version before the claim cycle kept it ("claiming" with the stamp before
// the claim, or "printing" with the claimed lines' copies) and settles it:
// a claim whose units the cart shows printed is named to the waiter (another
// till's ticket leaves the cart the same), never printed by itself; a
// ticket that was under way is not printed again, its units are given back
// and the waiter is told to ask at the bar.
TEST_F(QrOrderAlertsTest, AClaimKeptByTheVersionBeforeIsSettledOnceAfterAnUpdate)
{
    const struct {
        const char *name;
        const char *seat;
        const char *seatName;
        const char *phase;
        int tickets;
        qint64 printed;  // on the server afterwards
        bool asked;      // the waiter is told to ask at the bar
    } cases[] = {
        {"claim's answer lost, its units shown printed", "/seat/107", "Tisch 7", "claiming", 0, 2, false},
        {"ticket under way", "/seat/108", "Tisch 8", "printing", 0, 0, true},
    };
    QJsonObject open;
    for (const auto &c : cases) {
        guestOrders(c.seat, cola(2));
        const Cart before = serverCart(c.seat);
        ASSERT_EQ(before.items.size(), 1u);
        std::vector<CartItem> lines = before.items;
        lines[0].printedQuantity = 2;  // the claim landed
        test::await(context().cartService().updateCart(before.id, lines, std::nullopt, before.updatedAt));
        const bool printing = QLatin1String(c.phase) == "printing";
        ASSERT_FALSE(serverCart(c.seat).items.empty()) << "the stand-in holds no line on the seat";
        const CartItem unit = (printing ? serverCart(c.seat) : before).items[0].copyWith(2);
        open.insert(QStringLiteral("claim-") + QLatin1String(c.seat).mid(6),
                    QJsonObject{{"phase", c.phase},
                                {"branchId", BranchId::from(u"1").toRoute()},
                                {"cartId", before.id},
                                {"seatId", SeatId::from(QString::fromLatin1(c.seat)).toServer()},
                                {"seatName", c.seatName},
                                {"stamp", before.updatedAt},
                                {"units", QJsonArray{unit.toJson()}}});
    }
    context().preferences().setString(QrOrderAlerts::kOpenClaimsPreference,
                                      QString::fromUtf8(QJsonDocument(open).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(context().preferences().sync());

    AppContext updated(m_tempPrefs.open());
    updated.setHaptics(std::make_unique<test::RecordingHaptics>());
    updated.printers().hub().settings().closePause = 5ms;
    QStringList notices;
    updated.qrOrderAlerts().checkForNewQrOrders(BranchId::from(u"1"), load(), [] { return true; },
                                                [&](const auto &, const QrOrderNotice &n) { notices.append(n.title); });
    test::waitUntil([&] {
        return !serverCart("/seat/108").items.empty() && serverCart("/seat/108").items[0].printedQuantity == 0 &&
               !updated.kitchenDispatcher().owedTickets(BranchId::from(u"/branch/1")).isEmpty();
    }, 5s);
    test::spin(300ms);  // shows that no job follows
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QStringLiteral("Tisch: ") + QLatin1String(c.seatName);
        EXPECT_EQ(tickets().filter(table).size(), c.tickets) << tickets().join(u"\n----\n").toStdString();
        EXPECT_EQ(tickets().filter(table).filter(u"2x Cola 0,33 l").size(), c.tickets);
        ASSERT_FALSE(serverCart(c.seat).items.empty()) << "the stand-in holds no line on the seat";
        EXPECT_EQ(serverCart(c.seat).items[0].printedQuantity.value_or(0), c.printed);
        const QString asked = QStringLiteral("QR-Bestellung - %1: Druck nicht bestätigt").arg(QLatin1String(c.seatName));
        EXPECT_EQ(notices.contains(asked), c.asked) << notices.join(u"; ").toStdString();
    }
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(updated.preferences().containsKey(QrOrderAlerts::kOpenClaimsPreference));
    EXPECT_EQ(updated.kitchenDispatcher().owedTickets(BranchId::from(u"/branch/1")),
              QStringList{QStringLiteral("Tisch 7: 2× Cola 0,33 l (Antwort des Servers fehlte – erst am Bondrucker der Filiale nachfragen)")});
}
